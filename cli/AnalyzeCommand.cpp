// sentrack-cli analyze: compares the machine with its snapshot and records
// the differences as a new installation of an install database, with the
// analyse command of the main program (DelvaneObjects/AnalyzeInstallation.h).
//
// The name comes from --name (written to the name file first, as the main
// program's "-analyze=NAME" does), else from the name file, else it is asked
// on the terminal with the uninstall names the installation registered as
// suggestions. Without a terminal one of the first two is needed; the
// command says so before it touches anything.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DBValue.h"
#include "database/DelvaneDBDoc.h"
#include "talk/ConsoleProgress.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tools/SkipLibrary.h"
#include "tools/Trace.h"

namespace {

// The name dialog on the terminal: the suggestions by number, then the name.
class CConsoleNameDialog : public IInstallNameDialog {
 public:
  bool Ask(const std::vector<std::string>& suggestions, std::string& name, std::string&) override {
    // A name comes back only when it was refused: for its characters (said
    // already) or because another installation has it.
    if (!name.empty() && CheckInstallationName(name) == ENameProblem::kNone) {
      std::fprintf(stderr, "%s\n", CliString(kCliNameTaken, {Printable(name)}).c_str());
    }
    std::fprintf(stderr, "%s\n", CliString(kCliNameQuestion).c_str());
    for (size_t i = 0; i < suggestions.size(); ++i) {
      std::fprintf(stderr, "  %zu) %s\n", i + 1, Printable(suggestions[i]).c_str());
    }
    // Enter takes the first suggestion.
    std::string preset = suggestions.empty() ? std::string() : suggestions.front();
    std::fputs((preset.empty() ? CliString(kCliNamePrompt) : CliString(kCliNamePromptPreset, {Printable(preset)})).c_str(),
               stderr);
    std::fflush(stderr);
    std::string line;
    std::cin.clear();
    if (!std::getline(std::cin, line)) return false;  // end of input: Cancel
    if (line.empty()) {
      name = preset;
      return true;
    }
    // A number picks a suggestion.
    size_t pick = 0;
    if (line.find_first_not_of("0123456789") == std::string::npos && line.size() < 6) pick = std::stoul(line);
    name = pick >= 1 && pick <= suggestions.size() ? suggestions[pick - 1] : line;
    return true;
  }
};

struct AnalyzeArgs {
  std::string dbFile;
  std::string name;
  bool haveName = false;
  bool yes = false;
};

int Usage(const std::string& problem) { return UsageError("analyze", problem); }

int RunAnalyze(const CliOptions& options, const AnalyzeArgs& args) {
  const std::string& dbFile = args.dbFile;
  const std::string& name = args.name;
  const bool haveName = args.haveName;
  const bool yes = args.yes;

  CliEngineMachine machine;
  if (!OpenEngineMachine(options, machine)) return 1;
  CSettings& settings = *machine.settings;
  CPrefixFileSystem& fs = *machine.fs;
  Status s;

  // Checked before anything is recorded: a name that cannot be asked for
  // would only be missed once the analysis is done.
  const bool terminal = IsTerminal(StdStream::kIn);
  if (haveName) {
    Status usable = CheckInstallationNameStatus(name);
    if (!usable) return Usage(usable.Message());
    std::string stored = name;
    TrimRight(stored);
    for (const CFieldDef& field : CDelvaneDBSet::Definition().fields) {
      if (field.name == "descr" && TextLength(stored) > size_t(field.size)) {
        return Usage(CliString(kCliNameTooLong, {static_cast<long long>(TextLength(stored)), "descr", "install", field.size}));
      }
    }
  } else if (!terminal && ReadNameFile(fs, settings).empty()) {
    std::fprintf(stderr, "sentrack-cli analyze: %s\n", CliString(kCliNoNameSource, {GetNameFilePath(settings)}).c_str());
    return 2;
  }

  CCliMessageBox messages(yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  if (!OpenCommandDatabase("analyze", options, dbFile, CommandDatabase::kCreateMissing, doc)) return 2;

  ProcessTrace().SetFileSystem(&fs);
  ProcessTrace().SetSwitches(settings.GetTraceSwitches());
  CConsoleProgress progress(&messages);
  CConsoleNameDialog dialog;
  AnalyzeEnvironment env{settings, fs, machine.registry, ProcessSkipLibrary()};
  env.progress = &progress;
  env.nameDialog = terminal ? &dialog : nullptr;
  if (haveName) env.name = name;
  // A retry needs the snapshot: --yes does not remove it after a failure.
  env.keepSnapshotOnFailure = yes;
  env.restart = [&machine, &fs] {
    CProgramRunner runner;
    return RestartMachine(machine.prefix, machine.registry, fs, runner);
  };
  AnalyzeResult result;
  s = AnalyzeInstallation(doc, env, &result);
  ProcessTrace().SetFileSystem(nullptr);
  if (!s) {
    // Failures were shown by the analysis; a stop of the user's is said here.
    if (!s.WasShown()) std::fprintf(stderr, "sentrack-cli analyze: %s\n", s.Message().c_str());
    return 1;
  }

  std::string summary;
  for (char c : result.summary) {
    if (c != '\r') summary += c;
  }
  std::printf("%s\n%s\n", CliString(kCliRecorded, {result.instnum, Printable(result.name), doc.GetPathName()}).c_str(),
              summary.c_str());
  return 0;
}

}  // namespace

void AddAnalyzeCommand(CCliProgram& program) {
  auto args = std::make_shared<AnalyzeArgs>();
  CLI::App* command = program.AddCommand(program.Top(), "analyze", kCliAnalyzeBrief, kCliAnalyzeSynopsis,
                                         kCliAnalyzeDescription,
                                         [&program, args] { return RunAnalyze(program.Options(), *args); });
  command->add_option("--name", args->name, CliString(kCliNameOption))
      ->option_text("NAME")
      ->check(kCliNotEmpty)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->each([args](const std::string&) { args->haveName = true; });
  program.AddDbOption(*command, args->dbFile, kCliAnalyzeDbOption);
  program.AddYesOption(*command, args->yes, kCliAnalyzeYesOption);
}
