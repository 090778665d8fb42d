// mkpackage: makes a package for packrun from a text description
// (doc/package-format.md, "Package descriptions").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "packrun/PackageBuilder.h"
#include "packrun/PackageDescription.h"
#include "platform/HostFileSystem.h"

namespace {
void PrintUsage(FILE* to) {
  std::fputs(
      "usage: mkpackage [--stub PACKRUN] [--volume-size BYTES] [--level 0-9] DESCRIPTION OUTPUT\n"
      "Writes OUTPUT, a copy of packrun that carries the package DESCRIPTION describes;\n"
      "with a volume size, data that does not fit goes to OUTPUT's .D01, .D02, ...\n"
      "  --stub PACKRUN      the packrun program to copy (default: packrun beside mkpackage)\n"
      "  --volume-size BYTES the largest size of each file\n"
      "  --level N           compression level of the file data (default 9)\n",
      to);
}

// Accepts decimal, 0x hex or leading-0 octal, since strtoull gets base 0. The whole text must be
// used and the value must be at most max, so with max 9 "7" passes while "10" and "7x" fail. An
// empty text fails through the *text test.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long& v) {
  char* end = nullptr;
  v = std::strtoull(text, &end, 0);
  return *text && *end == '\0' && v <= max;
}
}  // namespace

int main(int argc, char** argv) {
  std::string stub = ProgramDir() + "/packrun";
  unsigned long long volumeSize = 0;
  // -1 marks a level that was not given, just as volumeSize 0 marks no size, which is why
  // --volume-size rejects 0.
  long long level = -1;
  std::string args[2];
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's operand from the next argument and moves i past it; when the operand is
    // missing the program ends at once with status 2.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mkpackage: %s needs %s\n", a.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      PrintUsage(stdout);
      return 0;
    } else if (a == "--stub") {
      stub = value("a file");
    } else if (a == "--volume-size") {
      if (!ParseNumber(value("a size"), ~0ull, volumeSize) || volumeSize == 0) {
        std::fputs("mkpackage: --volume-size needs a size in bytes\n", stderr);
        return 2;
      }
    } else if (a == "--level") {
      unsigned long long v = 0;
      if (!ParseNumber(value("a level"), 9, v)) {
        std::fputs("mkpackage: --level needs a number from 0 to 9\n", stderr);
        return 2;
      }
      level = (long long)v;
    } else if (!a.empty() && a[0] != '-' && positional < 2) {
      args[positional++] = a;
    } else {
      std::fprintf(stderr, "mkpackage: unexpected argument \"%s\"\n", a.c_str());
      PrintUsage(stderr);
      return 2;
    }
  }
  if (positional != 2) {
    PrintUsage(stderr);
    return 2;
  }
  CPackageInput input;
  Status s = LoadDescription(args[0], input);
  if (s) {
    // Applied after the description is loaded, so command-line values win over described ones; 0
    // and -1 leave the described values in place.
    if (volumeSize) input.volumeSize = volumeSize;
    if (level >= 0) input.level = int(level);
    s = WritePackage(stub, input, args[1]);
  }
  // Exit status is 0 on success, 2 for usage errors and 1 when loading or writing fails.
  if (!s) {
    std::fprintf(stderr, "mkpackage: %s\n", s.Message().c_str());
    return 1;
  }
  return 0;
}
