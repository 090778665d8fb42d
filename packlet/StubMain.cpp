// The Packlet stub: a Packlet is a copy of this program with an archive of
// one recorded installation appended (doc/packlet-format.md). Run as
// ./NAME it replays that installation into a Wine prefix: WINEPREFIX, or
// the one --prefix names, else ~/.wine.
//
//   NAME [--prefix DIR] [--yes] [--list] [--package FILE]
//
// It links only the platform layer and talk/, and talks on the terminal.
#include <cstdio>
#include <string>

#include "packlet/PackletInstaller.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Prefix.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "talk/Messages.h"

namespace {

std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "packlet";
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Answers every question with its default button, printing it: --yes.
class CDefaultAnswers : public IMessageBox {
 public:
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton) override {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    return ButtonAnswer(buttons, defaultButton);
  }
};

void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramName(argv[0]);
  std::string prefixDir, packagePath;
  bool yes = false, list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::printf("%s\n", FormatString(kTextStubUsage, {program}).c_str());
      return 0;
    }
    if ((a == "--prefix" || a == "--package") && i + 1 < argc) {
      (a == "--prefix" ? prefixDir : packagePath) = argv[++i];
    } else if (a == "--yes" || a == "-y") {
      yes = true;
    } else if (a == "--list") {
      list = true;
    } else {
      Say(FormatString(kTextStubBadArgument, {program, a}));
      return 2;
    }
  }
  if (packagePath.empty()) packagePath = ProgramPath();

  // The prefix first: it gives the code page of a package that names none.
  CPrefix prefix;
  if (prefixDir.empty()) prefixDir = GetEnv("WINEPREFIX");
  if (prefixDir.empty()) prefixDir = HomeDir() + "/.wine";
  Status s = CPrefix::Open(prefixDir, prefix);
  // --list needs no prefix.
  if (!s && !list) {
    Say(FormatString(kTextStubPrefixUnusable, {prefixDir, s.Message()}));
    return 1;
  }
  const bool havePrefix = bool(s);
  CRegistry registry;
  uint32_t codePage = kDefaultAnsiCodePage;
  if (havePrefix) {
    if (!(s = CRegistry::Open(prefix, registry))) {
      Say(FormatString(kTextStubPrefixUnusable, {prefix.Root(), s.Message()}));
      return 1;
    }
    ReadAnsiCodePage(registry, codePage);
  }

  CPackletPackage package;
  if (!(s = package.Open(HostFileSystem(), packagePath, codePage))) {
    Say(s.GetCode() == Status::Code::kNotFound ? FormatString(kTextStubNoPackage, {s.Message()}) : s.Message());
    return 1;
  }
  if (list) {
    std::fputs(package.Describe().c_str(), stdout);
    return 0;
  }

  CPrefixFileSystem files(prefix);
  CConsoleMessageBox console;
  CDefaultAnswers defaults;
  IMessageBox& questions = yes ? static_cast<IMessageBox&>(defaults) : console;
  CPackletInstaller installer(package, prefix, files, registry, HostFileSystem(), questions);
  if (!(s = installer.Check())) {
    Say(FormatString(kTextStubFailed, {s.Message()}));
    return 1;
  }
  // The automatic installation and --yes go ahead; otherwise the user is
  // asked, and without a terminal to ask on nothing is installed.
  if (!package.Options().quiet && !yes &&
      console.ShowString(kTextStubInstallInto, MsgButtons::kYesNo, {packagePath, prefix.Root()}, 1) != MsgAnswer::kYes)
    return 1;
  installer.SetProgress([](const std::string& path) { std::fprintf(stdout, "%s\n", path.c_str()); });
  s = installer.Install();
  for (const std::string& note : installer.Notes()) Say(note);
  if (!s) {
    Say(FormatString(kTextStubFailed, {s.Message()}));
    return 1;
  }
  const CPackletInstaller::Counts& done = installer.Done();
  std::printf("%s\n", FormatString(kTextStubInstalled, {done.files, done.directories, done.values, done.iniItems,
                                                         prefix.Root()})
                          .c_str());
  // A restart as the prefix knows it: what waits for its next start.
  if (installer.RestartNeeded()) {
    const KitOptions& options = package.Options();
    bool restart = options.forceRestart;
    if (!restart && !options.neverRestart && !options.quiet)
      restart = questions.ShowString(kTextRestartToComplete, MsgButtons::kYesNo, {}, 1) == MsgAnswer::kYes;
    if (restart) {
      WineTools tools;
      CProgramRunner runner;
      if (!(s = RestartMachine(prefix, registry, files, runner, FindWine(tools)))) {
        Say(FormatString(kTextStubFailed, {s.Message()}));
        return 1;
      }
    } else {
      Say(FormatString(kTextStubRestartWaits, {prefix.Root()}));
    }
  }
  return 0;
}
