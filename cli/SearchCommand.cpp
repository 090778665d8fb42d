// sentrack-cli search: the window program's searches from a terminal. Either
// one text looked for in every cell of every file, registry value and INI
// item (--text), or criteria on files (--name, --size, --date, --version,
// --attrib), registry values (--registry) and INI items (--ini), which must
// all hold. --saved runs a search stored in the database; --save stores the
// one given (it then shows in the window's search item).
//
// Output: one line per match, in the order the window lists them,
// "INSTALLATION<tab>CATEGORY<tab>PLACE": the file's path, the key and
// value name, or the INI file, section and item (separated by tabs).
//
// Exit status: 0 searched (also without a match); 1 an installation could
// not be read, or the search could not be stored; 2 wrong arguments or no
// install database.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/Search.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DelvaneDBDoc.h"
#include "talk/ConsoleProgress.h"

namespace {

// Every usage error and message from this file names this word after "sentrack-cli".
constexpr char kCommand[] = "search";

// Empty strings mean the option was not given, because each text option except --match,
// --delimiter-like --quote is checked non-empty; --match defaults to "containing" and applies to
// --text, --name, --registry and --ini alike, and version is bound to --file-version.
struct SearchArgs {
  std::string text, name, registry, ini;
  std::string match = "containing";
  std::string size, date, version, attrib;
  std::string saved, save;
  std::string dbFile;
  bool yes = false;
};

// Matches the word exactly and case-sensitively, so "Exact" fails; on failure match is left
// unwritten and the caller reports the bad word.
bool ParseMatch(const std::string& text, ETextMatch& match) {
  static const std::pair<const char*, ETextMatch> kinds[] = {{"containing", ETextMatch::kContaining},
                                                             {"starting", ETextMatch::kStartingWith},
                                                             {"ending", ETextMatch::kEndingWith},
                                                             {"exact", ETextMatch::kExactly}};
  for (const auto& [word, kind] : kinds) {
    if (text == word) {
      match = kind;
      return true;
    }
  }
  return false;
}

// "less:A", "greater:A", "equal:A" or "between:A:B" into the comparison and
// its bounds' texts.
bool ParseComparison(const std::string& text, EComparison& type, std::string& low, std::string& high) {
  // Only the first colon splits off the word, so "less:a:b" gives low "a:b"; for "between:10:20"
  // the rest "10:20" splits again into low "10" and high "20"; high is only written for between.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string word = text.substr(0, colon), rest = text.substr(colon + 1);
  if (word == "between") {
    const size_t second = rest.find(':');
    if (second == std::string::npos) return false;
    type = EComparison::kBetween;
    low = rest.substr(0, second);
    high = rest.substr(second + 1);
    return true;
  }
  low = rest;
  if (word == "less") type = EComparison::kLess;
  else if (word == "greater") type = EComparison::kGreater;
  else if (word == "equal") type = EComparison::kEqual;
  else return false;
  return true;
}

// The criteria of the command line; false after a usage error was printed
// (rc holds the exit status).
bool CriteriaOf(const SearchArgs& args, CSearchCriteria& c, int& rc) {
  ETextMatch match;
  if (!ParseMatch(args.match, match)) {
    rc = UsageError(kCommand, CliString(kCliSearchBadMatch, {Printable(args.match)}));
    return false;
  }
  // Any criterion option other than --text and --match makes the search an advanced one.
  const bool advanced = !args.name.empty() || !args.size.empty() || !args.date.empty() || !args.version.empty() ||
                        !args.attrib.empty() || !args.registry.empty() || !args.ini.empty();
  // --text and the advanced criteria exclude each other, and at least one of the two kinds must be
  // given.
  if (!args.text.empty() && advanced) {
    rc = UsageError(kCommand, CliString(kCliSearchTextAlone));
    return false;
  }
  if (args.text.empty() && !advanced) {
    rc = UsageError(kCommand, CliString(kCliSearchNoCriteria));
    return false;
  }
  // The stored name comes from --save and stays empty when the search is not saved.
  c.name = args.save;
  // A --text search returns here, so --match feeds only findAllType and none of the advanced
  // fields.
  c.findAll = !args.text.empty();
  if (c.findAll) {
    c.findAllType = match;
    c.findAllValue = args.text;
    return true;
  }
  // The comma operator sets both the match kind and the text; one --match serves every text
  // criterion.
  if (!args.name.empty()) c.fileNameType = match, c.fileNameValue = args.name;
  if (!args.registry.empty()) c.registryType = match, c.registryValue = args.registry;
  if (!args.ini.empty()) c.iniType = match, c.iniValue = args.ini;
  // Shared by --size and --date, so the date parse sees any high text that a size between left
  // behind.
  std::string low, high;
  // Returns false so callers can both set rc and leave with "return bad(...)".
  auto bad = [&rc](const char* option, const std::string& value) {
    rc = UsageError(kCommand, CliString(kCliSearchBadComparison, {option, Printable(value)}));
    return false;
  };
  if (!args.size.empty()) {
    if (!ParseComparison(args.size, c.sizeType, low, high)) return bad("--size", args.size);
    // Both bounds always go through ParseSearchSize; --size is the first to write high, so without
    // between its high text is the empty string.
    for (auto [text, bound] : {std::pair{&low, &c.size}, std::pair{&high, &c.sizeHigh}}) {
      if (Status s = ParseSearchSize(*text, *bound); !s) {
        rc = UsageError(kCommand, s.Message());
        return false;
      }
    }
  }
  if (!args.date.empty()) {
    if (!ParseComparison(args.date, c.dateType, low, high)) return bad("--date", args.date);
    for (auto [text, bound] : {std::pair{&low, &c.date}, std::pair{&high, &c.dateHigh}}) {
      // For dates an empty high text is skipped, while an empty low text, as in "less:", still
      // reaches ParseSearchDate and can fail.
      if (text->empty() && bound == &c.dateHigh) continue;
      if (!ParseSearchDate(*text, *bound)) {
        rc = UsageError(kCommand, FormatString(kTextBadSearchDate, {Printable(*text)}));
        return false;
      }
    }
  }
  if (!args.version.empty()) {
    // Version bounds are kept as text, unparsed: "between:1.0:2.0" stores "1.0" and "2.0".
    if (!ParseComparison(args.version, c.versionType, c.version, c.versionHigh)) return bad("--version", args.version);
  }
  // Letters are case-insensitive and only ever set a flag to true, so "rR" equals "R"; any other
  // character rejects the whole value.
  for (char letter : args.attrib) {
    switch (letter) {
      case 'R': case 'r': c.readOnly = true; break;
      case 'H': case 'h': c.hidden = true; break;
      case 'S': case 's': c.system = true; break;
      case 'A': case 'a': c.archive = true; break;
      default:
        rc = UsageError(kCommand, CliString(kCliSearchBadAttrib, {Printable(args.attrib)}));
        return false;
    }
  }
  return true;
}

// How many cells after the category word name a match's place.
size_t PlaceCells(const std::string& category) {
  // Compares the first cell with the localized category words: registry rows name key and value,
  // INI rows file, section and item, and every other row one path.
  if (category == FormatString(kTextRegistry)) return 2;
  if (category == FormatString(kTextIniEntry)) return 3;
  return 1;
}

int Search(const CliOptions& options, const SearchArgs& args) {
  CSearchCriteria criteria;
  // With --saved the criteria options are never read, so they are ignored rather than rejected;
  // only --save alongside it is an error.
  if (args.saved.empty()) {
    int rc = 0;
    if (!CriteriaOf(args, criteria, rc)) return rc;
  } else if (!args.save.empty()) {
    return UsageError(kCommand, CliString(kCliSearchSavedAndSave));
  }

  CCliMessageBox messages(args.yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  // The database is opened only after the arguments passed, so usage errors exit 2 without
  // touching it.
  if (!OpenCommandDatabase(kCommand, options, args.dbFile, CommandDatabase::kExisting, doc)) return 2;

  if (!args.saved.empty()) {
    std::vector<CSearchCriteria> stored;
    // If several stored searches share the name, the first one read wins because of the break.
    Status s = CSearchContainer::ReadSearches(doc, stored);
    if (!s) return std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand, s.Message().c_str()), 1;
    bool found = false;
    for (CSearchCriteria& c : stored) {
      if (c.name == args.saved) {
        criteria = std::move(c);
        found = true;
        break;
      }
    }
    if (!found) {
      std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand,
                   CliString(kCliSearchNoSuchSearch, {Printable(args.saved), doc.GetPathName()}).c_str());
      return 1;
    }
  } else if (!args.save.empty()) {
    // The search is stored before it runs, so it stays saved even when reading an installation
    // fails afterwards.
    if (Status s = CSearchContainer::StoreSearch(doc, criteria); !s) {
      std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand, s.Message().c_str());
      return 1;
    }
  }

  CInstallationTree tree(doc);
  tree.Rebuild();
  CSearch search(doc, criteria);
  // The run's status is checked only after printing, so rows found before a failure are still
  // written, then the exit status is 1.
  Status s = search.Run(tree.Installations());
  const CListFormat format;
  for (size_t r = 0; r < search.GetRowCount(); ++r) {
    const auto* row = static_cast<const CSearchDetail*>(search.GetRow(r));
    std::string line = Printable(row->GetColumnText(0, format));
    const std::vector<std::string>& cells = row->Cells();
    // Prints cells 0 through place, bounded by the row's size: an INI row {INI word, file,
    // section, item, value} gives four cells, dropping the value.
    const size_t place = cells.empty() ? 0 : PlaceCells(cells[0]);
    for (size_t i = 0; i < cells.size() && i <= place; ++i) line += "\t" + Printable(cells[i]);
    std::printf("%s\n", line.c_str());
  }
  if (!s) {
    std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand, s.Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// The callback holds the shared args, keeping them alive after this returns; TakeLast lets a
// repeated option keep its last value.
void AddSearchCommand(CCliProgram& program) {
  auto args = std::make_shared<SearchArgs>();
  CLI::App* command = program.AddCommand(program.Top(), kCommand, kCliSearchBrief, kCliSearchSynopsis,
                                         kCliSearchDescription, [&program, args] { return Search(program.Options(), *args); });
  const auto single = CLI::MultiOptionPolicy::TakeLast;
  command->add_option("--text", args->text, CliString(kCliSearchTextOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--match", args->match, CliString(kCliSearchMatchOption))
      ->option_text("containing|starting|ending|exact")
      ->multi_option_policy(single);
  command->add_option("--name", args->name, CliString(kCliSearchNameOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--size", args->size, CliString(kCliSearchSizeOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--date", args->date, CliString(kCliSearchDateOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--file-version", args->version, CliString(kCliSearchVersionOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--attrib", args->attrib, CliString(kCliSearchAttribOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--registry", args->registry, CliString(kCliSearchRegistryOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--ini", args->ini, CliString(kCliSearchIniOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--saved", args->saved, CliString(kCliSearchSavedOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--save", args->save, CliString(kCliSearchSaveOption))->check(kCliNotEmpty)->multi_option_policy(single);
  program.AddDbOption(*command, args->dbFile);
  program.AddYesOption(*command, args->yes);
}
