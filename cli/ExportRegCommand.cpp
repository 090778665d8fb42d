// sentrack-cli export-reg: the registry changes of one recorded installation
// written as a REGEDIT4 file, as the window program's registry export
// writes them (browser/RegistryScript.h), in the machine's ANSI code page.
// Rows are taken in recording order. Without --before or --after the
// state is the one after the installation, except for the deleted
// entries, which only have the one before. With --relocate the well-known
// folders of the machine become folder tokens (doc/folder-substitutions.md).
//
// Exit status: 0 written; 1 no such installation, nothing to export in that
// state, a value the file cannot carry, or the file could not be written
// (an existing file then stays as it was); 2 wrong arguments or no install
// database.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <memory>

#include "browser/RegistryScript.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DAOTables.h"
#include "database/DelvaneDBDoc.h"
#include "platform/CodePage.h"
#include "platform/FolderSubstitutions.h"
#include "platform/HostFileSystem.h"
#include "talk/ConsoleProgress.h"

namespace {

constexpr char kCommand[] = "export-reg";

struct ExportRegArgs {
  std::string number;    // N
  std::string file;      // FILE
  bool before = false;   // --before
  bool after = false;    // --after
  std::string category = "all";  // --category
  bool relocate = false; // --relocate
  std::string dbFile;    // --db
  bool yes = false;      // --yes
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand, message.c_str());
  return 1;
}

int ExportReg(const CliOptions& options, const ExportRegArgs& args) {
  int32_t n = 0;
  if (int status = InstallationArgument(kCommand, args.number, n)) return status;
  if (args.file.empty()) return UsageError(kCommand, CliString(kCliMissingArgument, {"FILE"}));
  if (args.before && args.after) return UsageError(kCommand, CliString(kCliExportRegBothStates));
  int kind = 0;  // every kind
  if (args.category == "added") {
    kind = RegistryScriptRow::kAdded;
  } else if (args.category == "deleted") {
    kind = RegistryScriptRow::kDeleted;
  } else if (args.category == "modified") {
    kind = RegistryScriptRow::kModified;
  } else if (args.category != "all") {
    return UsageError(kCommand, CliString(kCliExportRegBadCategory, {Printable(args.category)}));
  }
  const RegistryState state = args.before || (!args.after && kind == RegistryScriptRow::kDeleted)
                                  ? RegistryState::kBefore
                                  : RegistryState::kAfter;

  // The machine gives the code page and, with --relocate, the folders.
  CPrefix prefix;
  if (!OpenMachine(options, prefix)) return 2;
  CRegistry registry;
  Status s = CRegistry::Open(prefix, registry);
  if (!s) return Fail(s.Message());
  RegistryScriptOptions script;
  if (!(s = ReadAnsiCodePage(registry, script.codePage))) return Fail(s.Message());
  CFolderSubstitutions substitutions;
  if (args.relocate) {
    CPrefixFileSystem files(prefix);
    if (!(s = CFolderSubstitutions::Build(registry, files, substitutions))) return Fail(s.Message());
    script.filter = [&substitutions](std::string_view text) { return substitutions.Substitute(text); };
  }

  CCliMessageBox messages(args.yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  if (!OpenCommandDatabase(kCommand, options, args.dbFile, CommandDatabase::kExisting, doc)) return 2;
  if (!doc.FindInstallation(n)) return Fail(CliString(kCliNoSuchInstallation, {doc.GetPathName(), n}));

  std::vector<RegistryScriptRow> rows;
  s = ForEachRowOf(*doc.RegistryUpdateSet(), n, [&](CDAORegistryUpdateSet& set) {
    const int rowKind = set.m_update_type.Get();
    if (kind != 0 && rowKind != kind) return;
    RegistryScriptRow row;
    row.kind = rowKind;
    row.key = set.m_keyname.Get();
    row.valueName = set.m_value.Get();
    row.preData = rowKind == RegistryScriptRow::kAdded ? kNoPreData : set.m_precopy.Get();
    row.postData = rowKind == RegistryScriptRow::kDeleted ? kNoPostData : set.m_postcopy.Get();
    rows.push_back(std::move(row));
  });
  if (!s) return s.WasShown() ? 1 : Fail(s.Message());
  if (CountRegistryScriptRows(rows, state) == 0) return Fail(FormatString(kTextRegNothingToExport));

  std::string text;
  if (!(s = WriteRegistryScript(text, rows, state, script))) return Fail(s.Message());
  if (!(s = HostFileSystem().ReplaceFile(args.file, text))) {
    return Fail(FormatString(kTextRegExportNotCreated) + " " +
                FormatString(kTextRegExportFileProblem, {args.file, s.Message()}));
  }
  return 0;
}

}  // namespace

void AddExportRegCommand(CCliProgram& program) {
  auto args = std::make_shared<ExportRegArgs>();
  CLI::App* command =
      program.AddCommand(program.Top(), kCommand, kCliExportRegBrief, kCliExportRegSynopsis,
                         kCliExportRegDescription, [&program, args] { return ExportReg(program.Options(), *args); });
  command->add_option("N", args->number, CliString(kCliNumberArgument));
  command->add_option("FILE", args->file, CliString(kCliExportRegFileArgument));
  command->add_flag("--before", args->before, CliString(kCliExportRegBeforeOption));
  command->add_flag("--after", args->after, CliString(kCliExportRegAfterOption));
  command->add_option("--category", args->category, CliString(kCliExportRegCategoryOption))
      ->option_text("added|deleted|modified|all")
      ->check(kCliNotEmpty)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_flag("--relocate", args->relocate, CliString(kCliExportRegRelocateOption));
  program.AddDbOption(*command, args->dbFile);
  program.AddYesOption(*command, args->yes);
}
