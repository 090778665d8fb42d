// packrun: the package installer. A package is a copy of this program with
// records and data appended (doc/package-format.md); the stub-length field
// below tells where they begin. Until the install steps exist, packrun lists
// and verifies packages.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ByteIo.h"
#include "packrun/Package.h"
#include "packrun/PackageTool.h"
#include "talk/Messages.h"
#include "platform/HostFileSystem.h"

// The stub-length field: the marker and the length of the stub, which the
// package maker sets in its copy of this program. It is the only place where
// the marker stands in this program's file.
extern "C" {
__attribute__((used)) volatile const unsigned char g_packrunStubField[10] = {'w', 'w', 'g', 'T', ')', 'H', 0, 0, 0, 0};
}

namespace {

void PrintUsage(FILE* to) {
  std::fputs(
      "usage: packrun --list [PACKAGE]\n"
      "       packrun --verify [PACKAGE]\n"
      "Without PACKAGE packrun reads the package appended to its own file.\n"
      "  --list    show the components, files, registry and INI entries\n"
      "  --verify  decompress every file and check its length and checksum\n",
      to);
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

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if ((a == "--list" || a == "--verify") && command.empty()) {
      command = a;
    } else if (a[0] != '-' && path.empty()) {
      path = a;
    } else {
      std::fprintf(stderr, "packrun: unexpected argument \"%s\"\n", a.c_str());
      PrintUsage(stderr);
      return 2;
    }
  }

  CPackage package;
  Status s;
  if (path.empty()) {
    uint32_t stubLength = OwnStubLength();
    if (stubLength == 0) {
      std::fputs("packrun: this program carries no package\n", stderr);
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
  if (command.empty()) {
    std::fputs("packrun: installing is not available yet; use --list or --verify\n", stderr);
    return 2;
  }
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
