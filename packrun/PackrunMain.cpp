// packrun: the package installer. A package is a copy of this program with
// records and data appended (doc/package-format.md); the stub-length field
// below tells where they begin. packrun lists,
// verifies packages and installs them into a Wine prefix from a terminal.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ByteIo.h"
#include "packrun/Package.h"
#include "packrun/PackageTool.h"
#include "packrun/PageFlow.h"
#include "packrun/windows/PackrunWindows.h"
#include "talk/Messages.h"
#include "platform/HostFileSystem.h"
#include "packrun/Installer.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "platform/RemovableMedia.h"

// The stub-length field: the marker and the length of the stub, which the
// package maker sets in its copy of this program. It is the only place where
// the marker stands in this program's file.
extern "C" {
__attribute__((used)) volatile const unsigned char g_packrunStubField[10] = {'w', 'w', 'g', 'T', ')', 'H', 0, 0, 0, 0};
}

namespace {

void PrintUsage(FILE* to) {
  std::fprintf(to, "%s\n", FormatString(50600).c_str());
}

// A mistake on the command line: said, with the usage.
int Mistake(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  PrintUsage(stderr);
  return 2;
}

uint32_t OwnStubLength() {
  uint8_t field[4];
  for (int i = 0; i < 4; ++i) field[i] = g_packrunStubField[6 + i];
  return GetLe32(field);
}

std::string OwnPath() {
  std::string path = ProgramPath();
  return path.empty() ? std::string("/proc/self/exe") : path;
}

// Answers every question with its default button, printing it.
class CDefaultAnswers : public IMessageBox {
 public:
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton) override {
    MsgAnswer a = ButtonAnswer(buttons, defaultButton);
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    return a;
  }
};

int Install(CPackage& package, const std::string& prefixDir, long component, const std::string& installDir,
            bool yes, bool run, bool useWine) {
  if (component >= 0) {
    Status s = package.SelectComponent(size_t(component));
    if (!s) {
      std::fprintf(stderr, "packrun: %s\n", s.Message().c_str());
      return 2;
    }
  }
  CPrefix prefix;
  Status s = prefixDir.empty() ? CPrefix::Locate(prefix) : CPrefix::Open(prefixDir, prefix);
  if (!s) {
    std::fprintf(stderr, "%s\n", FormatString(50385, {prefixDir, s.Message()}).c_str());
    return 1;
  }
  CRegistry registry;
  if (!(s = CRegistry::Open(prefix, registry))) {
    std::fprintf(stderr, "%s\n", FormatString(50385, {prefix.Root(), s.Message()}).c_str());
    return 1;
  }
  WindowsVersion version;
  GetWindowsVersion(registry, version);
  CPrefixFileSystem fs(prefix);
  CConsoleMessageBox console;
  CDefaultAnswers defaults;
  IMessageBox& questions = yes ? static_cast<IMessageBox&>(defaults) : console;
  CInstaller installer(package, prefix, fs, registry, questions);
  installer.SetNtFamily(version.IsNtFamily());
  // The other components' uninstallers run before anything is placed.
  WineTools startTools;
  CProgramRunner startRunner;
  installer.SetWine(&startRunner, useWine && FindWine(startTools) ? &startTools : nullptr);
  if (!installDir.empty()) installer.SetInstallDir(installDir);
  installer.SetProgress([](int percent, const std::string& path) {
    std::fprintf(stdout, "%s\n", FormatString(50383, {percent, path}).c_str());
  });
  s = installer.Start();
  if (s && installer.CheckTarget() == kInstallOk) {
    while (installer.InstallNext()) {
    }
  }
  Status finished = installer.Finish();
  for (const std::string& p : installer.Problems()) std::fprintf(stderr, "%s\n", p.c_str());
  const size_t problemsShown = installer.Problems().size();
  if (installer.ErrorState() != kInstallOk) {
    std::string message = installer.ErrorState() == kInstallRefused ? s.Message() : installer.ErrorMessage();
    std::fprintf(stderr, "%s\n", FormatString(50380, {message}).c_str());
    return 1;
  }
  for (const auto& [file, backup] : installer.PatchedFiles()) {
    std::fprintf(stdout, "%s\n", FormatString(50605, {file, backup}).c_str());
  }
  if (!finished) return 1;
  WineTools tools;
  const bool haveWine = useWine && FindWine(tools);
  CProgramRunner runner;
  installer.SetWine(&runner, haveWine ? &tools : nullptr);
  // A restart would end the program: it is then not started.
  const bool restartWanted = installer.RestartWanted();
  Status after = installer.AfterPages(run && !restartWanted);
  for (size_t i = problemsShown; i < installer.Problems().size(); ++i) {
    std::fprintf(stderr, "%s\n", installer.Problems()[i].c_str());
  }
  // Restarting a prefix ends only its own programs: yes is the default.
  if (restartWanted && questions.Show(installer.RestartQuestion(), MsgButtons::kYesNo, 0) == MsgAnswer::kYes) {
    Status restarted = installer.RestartPrefix(runner, haveWine);
    if (!restarted) {
      std::fprintf(stderr, "%s\n", FormatString(50607, {prefix.Root(), restarted.Message()}).c_str());
      return 1;
    }
    std::fprintf(stdout, "%s\n", FormatString(50606, {prefix.Root()}).c_str());
  }
  if (installer.RestartNeeded()) std::fprintf(stdout, "%s\n", FormatString(50395, {prefix.Root()}).c_str());
  if (!after) return 1;
  std::fprintf(stdout, "%s\n", FormatString(50384).c_str());
  return 0;
}

// A display the windows can use. A local X display or a Wayland display is
// checked by its socket: the window system would end the program when it
// cannot reach the display, and the terminal can still do the work.
bool HaveDisplay() {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  if (!env("QT_QPA_PLATFORM").empty()) return true;
  HostFileStatus st;
  const std::string wayland = env("WAYLAND_DISPLAY");
  if (!wayland.empty()) {
    const std::string socket = wayland[0] == '/' ? wayland : env("XDG_RUNTIME_DIR") + "/" + wayland;
    if (HostFileSystem().GetStatus(socket, st)) return true;
  }
  const std::string x = env("DISPLAY");
  if (x.empty()) return false;
  if (x[0] != ':') return true;  // a remote display: tried
  const std::string number = x.substr(1, x.find('.') == std::string::npos ? std::string::npos : x.find('.') - 1);
  return bool(HostFileSystem().GetStatus("/tmp/.X11-unix/X" + number, st));
}

// Runs the pages through the window library: the one PACKRUN_WINDOWS names,
// else the one beside this program, else the installed one. -1 when none
// can be loaded or the package has no windows: the terminal then does the
// work.
int RunWindows(const PackrunWindowsRequest& request) {
  std::vector<std::string> candidates;
  if (const char* named = std::getenv("PACKRUN_WINDOWS"); named && *named) {
    candidates.push_back(named);
  } else {
    const std::string own = ProgramPath();
    candidates.push_back(own.substr(0, own.rfind('/') + 1) + kPackrunWindowsLibrary);
#ifdef PACKRUN_WINDOWS_INSTALLED
    candidates.push_back(PACKRUN_WINDOWS_INSTALLED);
#endif
  }
  void* handle = nullptr;
  for (size_t i = 0; !handle && i < candidates.size(); ++i) handle = ::dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return -1;
  auto run = reinterpret_cast<PackrunWindowsRunFunction>(::dlsym(handle, kPackrunWindowsEntry));
  // The library stays loaded: the window system may still hold its code.
  return run ? run(&request) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::string path;
  std::string prefixDir;
  std::string installDir;
  long component = -1;
  bool yes = false;
  bool run = false;
  bool temporaryCopy = false;
  bool useWine = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if ((a == "--prefix" || a == "--component" || a == "--dir") && i + 1 >= argc) {
      return Mistake(FormatString(50601, {a}));
    }
    if (a == "--prefix") {
      prefixDir = argv[++i];
    } else if (a == "--dir") {
      installDir = argv[++i];
    } else if (a == "--component") {
      char* end = nullptr;
      component = std::strtol(argv[++i], &end, 10);
      if (!end || *end || component < 0) return Mistake(FormatString(50602, {std::string(argv[i])}));
    } else if (a == "--yes") {
      yes = true;
    } else if (a == "--no-wine") {
      useWine = false;
    } else if (a == "--run") {
      run = true;
    } else if ((a == "--list" || a == "--verify") && command.empty()) {
      command = a;
    } else if (a.size() >= 2 && (a[0] == '/' || (a[0] == '-' && a[1] != '-')) &&
               (std::toupper(static_cast<unsigned char>(a[1])) == 'S' || std::toupper(static_cast<unsigned char>(a[1])) == 'D')) {
      // The installer's own options: /S"package" and /DEL.
      InstallerOptions options;
      ParseInstallerOptions(a, options);
      if (!options.packagePath.empty()) path = options.packagePath;
      temporaryCopy = temporaryCopy || options.temporaryCopy;
    } else if (a[0] != '-' && path.empty()) {
      path = a;
    } else {
      return Mistake(FormatString(50603, {a}));
    }
  }

  // Started from a removable medium, packrun runs from a temporary copy of
  // itself that reads the package where it is, so that the medium can be
  // changed for the next volume. When the copy cannot be made or started,
  // packrun goes on from the medium.
  if (!temporaryCopy && path.empty() && command.empty() && OwnStubLength() > 0 && IsOnRemovableMedia(OwnPath())) {
    std::string copy;
    if (MakeTemporaryProgramCopy(OwnPath(), OwnStubLength(), copy)) {
      std::vector<std::string> args{copy, "/S\"" + OwnPath() + "\"", "/DEL"};
      for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
      ReplaceProgram(args);
      HostFileSystem().DeleteFile(copy);
    }
  }

  CPackage package;
  Status s;
  if (path.empty()) {
    uint32_t stubLength = OwnStubLength();
    if (stubLength == 0) {
      std::fprintf(stderr, "%s\n", FormatString(50604).c_str());
      return 1;
    }
    s = package.Load(OwnPath(), stubLength);
  } else {
    s = package.Load(path);
  }
  if (!s) {
    const std::string& text = package.String(6, 31);
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    std::fprintf(stderr, "packrun: %s\n", s.Message().c_str());
    return 1;
  }
  // A temporary copy of packrun removes its own file at once: Linux lets a
  // running program's file go.
  if (temporaryCopy && !path.empty()) HostFileSystem().DeleteFile(OwnPath());
  if (command.empty() && !yes && HaveDisplay()) {
    PackrunWindowsRequest request{kPackrunWindowsVersion, package.Path().c_str(), path.empty() ? OwnStubLength() : 0,
                                  prefixDir.c_str(), int(component), installDir.c_str(), argc, argv};
    int status = RunWindows(request);
    if (status >= 0) return status;
  }
  if (command.empty()) return Install(package, prefixDir, component, installDir, yes, run, useWine);
  if (command == "--list") {
    std::fputs(ListPackage(package).c_str(), stdout);
    return 0;
  }
  // Ask for missing volumes only when someone can answer.
  CConsoleMessageBox console;
  std::string report;
  s = VerifyPackage(package, IsTerminal(StdStream::kIn) ? &console : nullptr, report);
  std::fputs(report.c_str(), stdout);
  if (!s) {
    std::fprintf(stderr, "packrun: %s\n", s.Message().c_str());
    return 1;
  }
  return 0;
}
