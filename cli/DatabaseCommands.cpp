// sentrack-cli list, show, rename and delete: the installations of an install
// database, through the database document of the main program.
//
// Output of "list": one line per installation, "NUMBER<tab>NAME", in the
// order of the file. Output of "show": the installation's number and name,
// its description, then the recorded changes by category (files added,
// deleted and modified with their details; registry values added, deleted
// and modified; INI items), each category headed by its name and count.
// Registry values are shown as a person reads them (ReadableRegistryValue:
// a REG_EXPAND_SZ as its text, a REG_MULTI_SZ as its strings), or with
// --raw as the file stores them. Texts from the file are printed with
// control characters written as \n, \r, \t, \0 or \xNN, so a hostile file
// cannot drive the terminal.
//
// Exit status: 0 done; 1 the installation or the change was refused (no
// such number, a name that is taken, a locked file); 2 wrong arguments (a
// number that is none among them) or no install database to work on.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DelvaneDBDoc.h"
#include "database/InstallationPaths.h"
#include "database/ValueFormats.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/HostFind.h"
#include "platform/Registry.h"
#include "talk/ConsoleProgress.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

// A failure the document already told (through the message box) is not
// printed twice.
int Fail(const char* command, const Status& s) {
  if (!s.WasShown()) std::fprintf(stderr, "sentrack-cli %s: %s\n", command, s.Message().c_str());
  return 1;
}

bool ParseInstallationNumber(const std::string& text, int32_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

// ---- show ------------------------------------------------------------------

std::string Field(const CBoundField& field, const std::string& text) { return field.IsNull() ? "-" : text; }

std::string SizeText(const CLongField& size) {
  // Stored as the low size word minus the high one: unsigned below 4 GB.
  return Field(size, LocaleNumber(uint32_t(size.Get())));
}

std::string DateText(const CDateField& date) {
  CivilTime t;
  if (date.IsNull()) return "-";
  if (!CivilFromOleDate(date.Get(), t)) return "?";
  return LocaleDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string Text(const CTextField& field) { return Field(field, Printable(field.Get())); }

// "    size " and the like: a label between the fields of a line.
std::string Label(CliText label) { return "    " + CliString(label) + " "; }

struct Line {
  std::string sortKey;
  std::string text;
};

void PrintSection(CliText title, std::vector<Line>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return CompareNoCase(a.sortKey, b.sortKey) < 0; });
  std::printf("%s: %s\n", CliString(title).c_str(), LocaleNumber(lines.size()).c_str());
  for (const Line& line : lines) std::printf("    %s\n", line.text.c_str());
}


// raw: registry values in their stored form.
Status ShowInstallation(CDelvaneDBDoc& doc, const CDelvaneDBDoc::CInstallation& inst, bool raw) {
  const int32_t n = inst.instnum;
  std::printf("%s\n", CliString(kCliInstallationHeading, {n, Printable(inst.name)}).c_str());

  std::string description;
  Status s = ForEachRowOf(*doc.InstallSet(), n, [&](CDelvaneDBSet& set) {
    if (description.empty()) description = set.m_longdescr.Get();
  });
  if (!s) return s;
  // The description's own lines and tabs are kept; other control
  // characters are shown escaped.
  std::printf("%s\n", CliString(kCliDescriptionHeading).c_str());
  std::string line;
  for (size_t i = 0; i <= description.size(); ++i) {
    char c = i < description.size() ? description[i] : '\n';
    if (c == '\n') {
      if (i < description.size() || !line.empty()) std::printf("    %s\n", Printable(line).c_str());
      line.clear();
    } else if (c == '\t') {
      line += "    ";
    } else if (c != '\r') {
      line += c;
    }
  }
  std::printf("\n");

  CInstallationPaths paths;
  if (!(s = paths.Load(doc, n))) return s;
  auto fullPath = [&](const CLongField& key, const CTextField& name) { return paths.FilePath(key, name.Get()); };
  // One added or deleted file with the state it had then. A whole directory
  // that came or went is a row of its own with attribute D.
  auto fileState = [&](const CLongField& key, const CTextField& name, const CLongField& size,
                       const CTextField& attributes, const CDateField& date, const CTextField& version,
                       const CTextField& crc) {
    std::string path = fullPath(key, name);
    Line line{path, Printable(path)};
    if (attributes.Get().find('D') != std::string::npos) {
      line.text += "    " + CliString(kCliDirectory);
      return line;
    }
    line.text += Label(kCliSizeLabel) + SizeText(size) + Label(kCliAttributesLabel) + Text(attributes) +
                 Label(kCliDateLabel) + DateText(date);
    if (!version.Get().empty()) line.text += Label(kCliVersionLabel) + Printable(version.Get());
    if (!crc.Get().empty()) line.text += "    CRC " + Printable(crc.Get());
    return line;
  };

  std::vector<Line> lines;
  s = ForEachRowOf(*doc.AddedFilesSet(), n, [&](CDAOAddedFiles& set) {
    lines.push_back(fileState(set.m_parent_directory_key, set.m_filename, set.m_post_size, set.m_post_attrib,
                              set.m_post_date, set.m_post_version, set.m_post_crc));
  });
  if (!s) return s;
  PrintSection(kCliAddedFiles, lines);

  lines.clear();
  s = ForEachRowOf(*doc.DeletedFilesSet(), n, [&](CDAODeletedFiles& set) {
    lines.push_back(fileState(set.m_parent_directory_key, set.m_filename, set.m_pre_size, set.m_pre_attrib,
                              set.m_pre_date, set.m_pre_version, set.m_pre_crc));
  });
  if (!s) return s;
  PrintSection(kCliDeletedFiles, lines);

  lines.clear();
  s = ForEachRowOf(*doc.UpdatedFilesSet(), n, [&](CDAOUpdatedFiles& set) {
    std::string path = fullPath(set.m_parent_directory_key, set.m_filename);
    Line line{path, Printable(path)};
    line.text += Label(kCliSizeLabel) + SizeText(set.m_pre_size) + " -> " + SizeText(set.m_post_size) +
                 Label(kCliAttributesLabel) + Text(set.m_pre_attrib) + " -> " + Text(set.m_post_attrib) +
                 Label(kCliDateLabel) + DateText(set.m_pre_date) + " -> " + DateText(set.m_post_date);
    if (!set.m_pre_version.Get().empty() || !set.m_post_version.Get().empty()) {
      line.text += Label(kCliVersionLabel) + Printable(set.m_pre_version.Get()) + " -> " + Printable(set.m_post_version.Get());
    }
    if (!set.m_pre_crc.Get().empty() || !set.m_post_crc.Get().empty()) {
      line.text += "    CRC " + Printable(set.m_pre_crc.Get()) + " -> " + Printable(set.m_post_crc.Get());
    }
    if (set.m_file_detail_exists.Get() == 1) line.text += "    " + CliString(kCliContentsRecorded);
    lines.push_back(std::move(line));
  });
  if (!s) return s;
  PrintSection(kCliModifiedFiles, lines);

  // Registry rows: the key, then the value name ("" for the key itself).
  auto data = [raw](const CTextField& stored) {
    return Printable(raw ? stored.Get() : ReadableRegistryValue(stored.Get()));
  };
  auto registryLine = [](CDAORegistryUpdateSet& set, const std::string& data) {
    const std::string& key = set.m_keyname.Get();
    const std::string& value = set.m_value.Get();
    return Line{key + "\\" + value,
                Printable(key) + "    " + (value.empty() ? CliString(kCliKeyItself) : Printable(value) + data)};
  };
  lines.clear();
  s = ForEachRowOf(*doc.AddedRegistrySet(), n, [&](CDAOAddedRegistrySet& set) {
    lines.push_back(registryLine(set, " = " + data(set.m_postcopy)));
  });
  if (!s) return s;
  PrintSection(kCliAddedValues, lines);
  lines.clear();
  s = ForEachRowOf(*doc.DeletedRegistrySet(), n, [&](CDAODeletedRegistrySet& set) {
    lines.push_back(registryLine(set, " = " + data(set.m_precopy)));
  });
  if (!s) return s;
  PrintSection(kCliDeletedValues, lines);
  lines.clear();
  s = ForEachRowOf(*doc.ModifiedRegistrySet(), n, [&](CDAOModifiedRegistrySet& set) {
    lines.push_back(registryLine(set, ": " + data(set.m_precopy) + " -> " + data(set.m_postcopy)));
  });
  if (!s) return s;
  PrintSection(kCliModifiedValues, lines);

  // INI items: file and section through their keys.
  lines.clear();
  s = ForEachRowOf(*doc.IniUpdateItemSet(), n, [&](CDAOIniUpdateItemSet& set) {
    const std::string* file = paths.IniFile(set.m_inifile_key);
    const std::string* section = paths.Section(set.m_inisection_key);
    std::string path = file ? *file : "?";
    std::string name = section ? *section : "?";
    auto value = [](const std::string& v) { return v.empty() ? CliString(kCliNoValue) : Printable(v); };
    lines.push_back(Line{path + "\n" + name,
                         Printable(path) + "    [" + Printable(name) + "]    " + Printable(set.m_item.Get()) + ": " +
                             value(set.m_precopy.Get()) + " -> " + value(set.m_postcopy.Get())});
  });
  if (!s) return s;
  PrintSection(kCliIniItems, lines);
  return Status::Ok();
}

// The arguments of a database command.
struct DatabaseArgs {
  std::string dbFile;  // --db FILE
  bool yes = false;    // --yes
  bool raw = false;    // --raw (show)
  std::string number;  // N
  std::string name;    // NAME (rename)
  bool haveName = false;
};

using DatabaseBody = std::function<int(CDelvaneDBDoc&, CCliMessageBox&, const DatabaseArgs&, int32_t)>;

// Checks the arguments, opens the database and runs body on it with the
// installation number.
int RunOnDatabase(const char* command, const CliOptions& options, const DatabaseArgs& args, bool takesNumber,
                  const DatabaseBody& body) {
  int32_t number = 0;
  if (takesNumber && args.number.empty()) return UsageError(command, CliString(kCliMissingArgument, {"N"}));
  if (takesNumber && !ParseInstallationNumber(args.number, number))
    return UsageError(command, CliString(kCliNotInstallationNumber, {Printable(args.number)}));
  if (std::string_view(command) == "rename" && !args.haveName)
    return UsageError(command, CliString(kCliMissingArgument, {"NAME"}));
  CCliMessageBox messages(args.yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  if (!OpenCommandDatabase(command, options, args.dbFile, CommandDatabase::kExisting, doc)) return 2;
  return body(doc, messages, args, number);
}

// The installation of a number; prints why there is none.
const CDelvaneDBDoc::CInstallation* FindInstallation(const char* command, CDelvaneDBDoc& doc, int32_t n) {
  const CDelvaneDBDoc::CInstallation* inst = doc.FindInstallation(n);
  if (!inst) {
    std::fprintf(stderr, "sentrack-cli %s: %s\n", command,
                 CliString(kCliNoSuchInstallation, {doc.GetPathName(), n}).c_str());
  }
  return inst;
}

}  // namespace

bool OpenCommandDatabase(const char* command, const CliOptions& options, const std::string& dbFile,
                         CommandDatabase which, CDelvaneDBDoc& doc) {
  // A file that is no install database is the user's mistake here, not a
  // fault to report.
  doc.SetOpenFailureReport([command](const Status& s) {
    std::fprintf(stderr, "sentrack-cli %s: %s\n", command, s.Message().c_str());
  });
  std::string path = dbFile;
  if (!path.empty()) {
    CHostFileSystem& files = HostFileSystem();
    HostFileStatus st;
    Status s = files.GetStatus(path, st);
    if (s && st.isDirectory) {
      std::fprintf(stderr, "sentrack-cli %s: %s\n", command, CliString(kCliDatabaseIsFolder, {path}).c_str());
      return false;
    }
    if (s.IsNotFound() && which == CommandDatabase::kExisting) {
      std::fprintf(stderr, "sentrack-cli %s: %s\n", command, CliString(kCliNoDatabase, {path}).c_str());
      return false;
    }
    if (s.IsNotFound()) {
      std::string folder = HostDirectoryOf(path);
      s = files.GetStatus(folder, st);
      if (s.IsNotFound() || (s && !st.isDirectory)) {
        std::fprintf(stderr, "sentrack-cli %s: %s\n", command,
                     CliString(kCliNoFolderForDatabase, {path, folder}).c_str());
        return false;
      }
      if (!s) {
        std::fprintf(stderr, "sentrack-cli %s: %s\n", command, s.Message().c_str());
        return false;
      }
      // Made as the window program's new-database command makes one, then
      // opened as any other file.
      if (!doc.CreateNewDatabase(path)) return false;
      doc.CloseDatabase();
      std::fprintf(stderr, "sentrack-cli %s: %s\n", command, CliString(kCliDatabaseMade, {path}).c_str());
    } else if (!s) {
      std::fprintf(stderr, "sentrack-cli %s: %s\n", command, s.Message().c_str());
      return false;
    }
  } else {
    CPrefix prefix;
    if (!OpenMachine(options, prefix)) return false;
    CRegistry registry;
    Status s = CRegistry::Open(prefix, registry);
    CSettings settings(registry);
    CPrefixFileSystem machine(prefix);
    if (s) s = LocateDefaultDatabase(settings, machine, doc.Messages(), path);
    if (!s) {
      std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
      return false;
    }
  }
  // The document tells why a file cannot be opened.
  return doc.OpenDatabase(path);
}

namespace {

int List(CDelvaneDBDoc& doc, CCliMessageBox&, const DatabaseArgs&, int32_t) {
  for (const CDelvaneDBDoc::CInstallation& inst : doc.Installations())
    std::printf("%d\t%s\n", inst.instnum, Printable(inst.name).c_str());
  return 0;
}

int Show(CDelvaneDBDoc& doc, CCliMessageBox&, const DatabaseArgs& args, int32_t n) {
  const CDelvaneDBDoc::CInstallation* inst = FindInstallation("show", doc, n);
  if (!inst) return 1;
  Status s = ShowInstallation(doc, *inst, args.raw);
  std::fflush(stdout);
  return s ? 0 : Fail("show", s);
}

int Rename(CDelvaneDBDoc& doc, CCliMessageBox&, const DatabaseArgs& args, int32_t n) {
  const CDelvaneDBDoc::CInstallation* inst = FindInstallation("rename", doc, n);
  if (!inst) return 1;
  std::string old = inst->name;
  Status s = doc.RenameInstallation(n, args.name);
  if (!s) return Fail("rename", s);
  std::printf("%s\n",
              CliString(kCliRenamed, {n, Printable(old), Printable(doc.FindInstallation(n)->name)}).c_str());
  return 0;
}

int Delete(CDelvaneDBDoc& doc, CCliMessageBox&, const DatabaseArgs&, int32_t n) {
  const CDelvaneDBDoc::CInstallation* inst = FindInstallation("delete", doc, n);
  if (!inst) return 1;
  std::string name = inst->name;
  Status s = doc.DeleteInstallation(n);
  if (!s) return Fail("delete", s);
  std::printf("%s\n", CliString(kCliDeleted, {n, Printable(name)}).c_str());
  return 0;
}

}  // namespace

void AddDatabaseCommands(CCliProgram& program) {
  struct Command {
    const char* name;
    CliText brief, synopsis, description;
    DatabaseBody body;
  };
  const Command commands[] = {
      {"list", kCliListBrief, kCliListSynopsis, kCliListDescription, List},
      {"show", kCliShowBrief, kCliShowSynopsis, kCliShowDescription, Show},
      {"rename", kCliRenameBrief, kCliRenameSynopsis, kCliRenameDescription, Rename},
      {"delete", kCliDeleteBrief, kCliDeleteSynopsis, kCliDeleteDescription, Delete},
  };
  for (const Command& c : commands) {
    auto args = std::make_shared<DatabaseArgs>();
    const bool takesNumber = std::string_view(c.name) != "list";
    CLI::App* command = program.AddCommand(
        program.Top(), c.name, c.brief, c.synopsis, c.description,
        [&program, args, name = c.name, body = c.body, takesNumber] {
          return RunOnDatabase(name, program.Options(), *args, takesNumber, body);
        });
    if (takesNumber) command->add_option("N", args->number, CliString(kCliNumberArgument));
    if (std::string_view(c.name) == "rename")
      command->add_option("NAME", args->name, CliString(kCliNewNameArgument))
          ->each([args](const std::string&) { args->haveName = true; });
    if (std::string_view(c.name) == "show") command->add_flag("--raw", args->raw, CliString(kCliRawOption));
    program.AddDbOption(*command, args->dbFile);
    program.AddYesOption(*command, args->yes);
    // The description ends with what FILE must be.
    command->description(CliString(c.description) + " " + CliString(kCliDatabaseDescription));
  }
}
