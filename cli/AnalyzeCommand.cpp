// sentrack-cli analyze: compares the machine with its snapshot and records
// the differences as a new installation of an install database, with the
// analyse command of the main program (DelvaneObjects/AnalyzeInstallation.h).
//
// The name comes from --name (written to the name file first, as the main
// program's "-analyze=NAME" does), else from the name file, else it is asked
// on the terminal with the uninstall names the installation registered as
// suggestions. Without a terminal one of the first two is needed; the
// command says so before it touches anything.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DBValue.h"
#include "database/DelvaneDBDoc.h"
#include "engine/ConsoleProgress.h"
#include "platform/FileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tools/Trace.h"

namespace {

const char kUsage[] =
    "usage: sentrack-cli [--prefix DIR] analyze [--name NAME] [--db FILE] [--yes]\n"
    "  Compares the machine with its snapshot and records every difference as a new\n"
    "  installation; the snapshot is deleted once the installation is recorded.\n"
    "  --name NAME  the installation's name (else the name file, else asked)\n"
    "  --db FILE    the install database (else Default.dvc in the database directory);\n"
    "               a new, empty one is made when FILE does not exist yet\n"
    "  --yes        answer yes to questions (such as converting a database of an older\n"
    "               format); without a terminal and without --yes a question stops the command\n";

int Usage(const std::string& problem) { return UsageError("analyze", kUsage, problem); }

// The name dialog on the terminal: the suggestions by number, then the name.
class CConsoleNameDialog : public IInstallNameDialog {
 public:
  bool Ask(const std::vector<std::string>& suggestions, std::string& name, std::string&) override {
    // A name comes back only when it was refused: for its characters (said
    // already) or because another installation has it.
    if (!name.empty() && CheckInstallationName(name) == ENameProblem::kNone) {
      std::fprintf(stderr, "Another installation is already called \"%s\"; choose another name.\n",
                   Printable(name).c_str());
    }
    std::fprintf(stderr, "Wie heißt die von Ihnen installierte Software?\n");
    for (size_t i = 0; i < suggestions.size(); ++i) {
      std::fprintf(stderr, "  %zu) %s\n", i + 1, Printable(suggestions[i]).c_str());
    }
    // Enter takes the first suggestion.
    std::string preset = suggestions.empty() ? std::string() : suggestions.front();
    if (preset.empty()) {
      std::fprintf(stderr, "Name: ");
    } else {
      std::fprintf(stderr, "Name [%s]: ", Printable(preset).c_str());
    }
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

}  // namespace

int RunAnalyzeCommand(const CliOptions& options, const std::vector<std::string>& args) {
  std::string dbFile;
  std::string name;
  bool haveName = false;
  bool yes = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--yes" || a == "-y") {
      yes = true;
    } else if (a == "--db" || a == "--name") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(a + " needs a value");
      (a == "--db" ? dbFile : name) = args[++i];
      if (a == "--name") haveName = true;
    } else {
      return Usage("unexpected argument \"" + Printable(a) + "\"");
    }
  }

  CliEngineMachine machine;
  if (!OpenEngineMachine(options, machine)) return 1;
  CSettings& settings = *machine.settings;
  CPrefixFileSystem& fs = *machine.fs;
  Status s;

  // Checked before anything is recorded: a name that cannot be asked for
  // would only be missed once the analysis is done.
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  if (haveName) {
    Status usable = CheckInstallationNameStatus(name);
    if (!usable) return Usage(usable.Message());
    std::string stored = name;
    TrimRight(stored);
    for (const CFieldDef& field : CDelvaneDBSet::Definition().fields) {
      if (field.name == "descr" && TextLength(stored) > size_t(field.size)) {
        return Usage("the name has " + std::to_string(TextLength(stored)) + " characters; column descr of table "
                     "install holds " + std::to_string(field.size));
      }
    }
  } else if (!terminal && ReadNameFile(fs, settings).empty()) {
    std::fprintf(stderr, "sentrack-cli analyze: there is no terminal to ask for the installation's name on and no "
                         "name file (%s); give the name with --name NAME\n", GetNameFilePath(settings).c_str());
    return 2;
  }

  CCliMessageBox messages(yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  if (!OpenCommandDatabase("analyze", options, dbFile, CommandDatabase::kCreateMissing, doc)) return 2;

  ProcessTrace().SetFileSystem(&fs);
  ProcessTrace().SetSwitches(settings.GetTraceSwitches());
  CConsoleProgress progress(&messages);
  CConsoleNameDialog dialog;
  AnalyzeEnvironment env{settings, fs, machine.registry};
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
    if (s.GetCode() == Status::Code::kCancelled) std::fprintf(stderr, "sentrack-cli analyze: %s\n", s.Message().c_str());
    return 1;
  }

  std::string summary;
  for (char c : result.summary) {
    if (c != '\r') summary += c;
  }
  std::printf("Recorded installation %d \"%s\" in %s\n%s\n", result.instnum, Printable(result.name).c_str(),
              doc.GetPathName().c_str(), summary.c_str());
  return 0;
}
