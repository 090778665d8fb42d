// sentrack-cli report: a detail list of the window program written as an
// HTML page, a delimited text file or a PDF document (printed through the
// PDF library, tools/ReportPdfLibrary.h), as its commands write them
// (browser/Report.h, doc/report-formats.md): one category of installation
// N, or the results of a saved search (--search). The HTML page has the
// appearance of a freshly shown list.
//
// Exit status: 0 written; 1 no such installation or search, the rows could
// not be read, or the file could not be written (an existing file then stays
// as it was); 2 wrong arguments or no install database.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <memory>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/Report.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DelvaneDBDoc.h"
#include "platform/HostFileSystem.h"
#include "platform/UserAccount.h"
#include "talk/ConsoleProgress.h"
#include "tools/ReportPdfLibrary.h"

namespace {

constexpr char kCommand[] = "report";

struct ReportArgs {
  std::string number;  // N
  std::string file;    // OUT
  bool html = false, text = false, pdf = false;
  std::string category = "files";
  std::string search;
  std::string delimiter;  // "" for a tab
  std::string quote;
  bool headings = false;
  std::string dbFile;
  bool yes = false;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand, message.c_str());
  return 1;
}

// The list of a category of an installation, made for the report alone.
std::unique_ptr<CTreeItem_DetailReport> CategoryList(CInstallContainer& install, const std::string& category) {
  if (category == "files") return std::make_unique<CAllFilesContainer>(install);
  if (category == "added-files") return std::make_unique<CAddedFilesContainer>(install);
  if (category == "deleted-files") return std::make_unique<CDeletedFilesContainer>(install);
  if (category == "modified-files") return std::make_unique<CModifiedFilesContainer>(install);
  if (category == "registry") return std::make_unique<CRegistryContainer>(install);
  if (category == "added-registry") return std::make_unique<CAddedRegistryContainer>(install);
  if (category == "deleted-registry") return std::make_unique<CDeletedRegistryContainer>(install);
  if (category == "modified-registry") return std::make_unique<CModifiedRegistryContainer>(install);
  if (category == "ini") return std::make_unique<CINIFilesContainer>(install);
  return nullptr;
}

// The file's name without its directory: the document's title.
std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Report(const CliOptions& options, const ReportArgs& args) {
  // With --search the one word given is OUT.
  std::string number = args.number, file = args.file;
  if (!args.search.empty() && file.empty()) std::swap(number, file);
  if (int(args.html) + int(args.text) + int(args.pdf) != 1) return UsageError(kCommand, CliString(kCliReportOneFormat));
  if (number.empty() == args.search.empty()) return UsageError(kCommand, CliString(kCliReportNumberOrSearch));
  int32_t n = 0;
  if (!number.empty()) {
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc() || end != number.data() + number.size())
      return UsageError(kCommand, CliString(kCliNotInstallationNumber, {Printable(number)}));
  }
  if (file.empty()) return UsageError(kCommand, CliString(kCliMissingArgument, {"OUT"}));

  CCliMessageBox messages(args.yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  if (!OpenCommandDatabase(kCommand, options, args.dbFile, CommandDatabase::kExisting, doc)) return 2;
  CInstallationTree tree(doc);
  tree.Rebuild();

  std::unique_ptr<CTreeItem_DetailReport> list;
  if (!args.search.empty()) {
    CSearchContainer* searches = tree.GetSearchContainer();
    if (searches && !searches->IsPopulated()) searches->Populate();
    for (size_t i = 0; searches && i < searches->GetChildCount() && !list; ++i) {
      auto* search = dynamic_cast<CSearch*>(searches->GetChild(i));
      if (search && search->GetCriteria().name == args.search) {
        // Run beside the tree's installations, as the window runs it.
        list = std::make_unique<CSearch>(doc, search->GetCriteria());
        if (Status s = static_cast<CSearch&>(*list).Run(tree.Installations()); !s) return Fail(s.Message());
        list->SetLoaded();
      }
    }
    if (!list) return Fail(CliString(kCliSearchNoSuchSearch, {Printable(args.search), doc.GetPathName()}));
  } else {
    CInstallContainer* install = nullptr;
    for (CInstallContainer* item : tree.Installations()) {
      if (item->GetInstallationNumber() == n) install = item;
    }
    if (!install) return Fail(CliString(kCliNoSuchInstallation, {doc.GetPathName(), n}));
    list = CategoryList(*install, args.category);
    if (!list) return UsageError(kCommand, CliString(kCliReportBadCategory, {Printable(args.category)}));
    if (Status s = list->LoadAll(); !s) return Fail(s.Message());
  }

  const CReportTable table = ReportTableOf(*list, CListFormat{});
  std::string out;
  if (args.html) {
    const CHtmlReportInfo info{LoggedOnUserName(), kAppTitle, FileTitle(doc.GetPathName()), list->GetReportTitle()};
    out = HtmlReport(table, CPrintAppearance::Defaults(SystemColors{}), info);
  } else if (args.pdf) {
    int pages = 0;
    if (Status s = WriteReportPdf(table, out, pages); !s)
      return Fail(s.IsNotFound() ? CliString(kCliReportNoPdf, {s.Message()}) : s.Message());
  } else {
    out = TextReport(table, TextExportOptionsOf(!args.delimiter.empty(), args.delimiter, args.quote, args.headings));
  }
  if (Status s = HostFileSystem().ReplaceFile(file, out); !s)
    return Fail(FormatString(kTextReportNotCreated, {file, s.Message()}));
  return 0;
}

}  // namespace

void AddReportCommand(CCliProgram& program) {
  auto args = std::make_shared<ReportArgs>();
  CLI::App* command = program.AddCommand(program.Top(), kCommand, kCliReportBrief, kCliReportSynopsis,
                                         kCliReportDescription, [&program, args] { return Report(program.Options(), *args); });
  const auto single = CLI::MultiOptionPolicy::TakeLast;
  command->add_option("N", args->number, CliString(kCliNumberArgument));
  command->add_option("OUT", args->file, CliString(kCliReportFileArgument));
  command->add_flag("--html", args->html, CliString(kCliReportHtmlOption));
  command->add_flag("--text", args->text, CliString(kCliReportTextOption));
  command->add_flag("--pdf", args->pdf, CliString(kCliReportPdfOption));
  command->add_option("--category", args->category, CliString(kCliReportCategoryOption))
      ->option_text("files|added-files|deleted-files|modified-files|registry|added-registry|deleted-registry|"
                    "modified-registry|ini")
      ->check(kCliNotEmpty)
      ->multi_option_policy(single);
  command->add_option("--search", args->search, CliString(kCliReportSearchOption))->check(kCliNotEmpty)->multi_option_policy(single);
  command->add_option("--delimiter", args->delimiter, CliString(kCliReportDelimiterOption))->multi_option_policy(single);
  command->add_option("--quote", args->quote, CliString(kCliReportQuoteOption))->multi_option_policy(single);
  command->add_flag("--headings", args->headings, CliString(kCliReportHeadingsOption));
  program.AddDbOption(*command, args->dbFile);
  program.AddYesOption(*command, args->yes);
}
