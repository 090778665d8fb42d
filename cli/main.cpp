// sentrack-cli: the engine and the install databases from a terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace {
void PrintUsage() {
  std::fputs(
      "usage: sentrack-cli [--prefix DIR] COMMAND [ARGS]\n"
      "commands:\n"
      "  machine      show the drives and special folders of the machine\n"
      "  reg          the registry of the machine: reg query|add|delete KEY ..., and\n"
      "               reg copy-hive FILE [OUT] (round-trip check of a hive file)\n"
      "  snapshot     take, check or delete the snapshot of the machine\n"
      "  analyze      record what changed since the snapshot as a new installation\n"
      "               [--name NAME] [--db FILE] [--yes] (a missing FILE is made)\n"
      "  diff         print what changed since the snapshot, recording nothing [--raw] [--yes]\n"
      "  list         list the installations of an install database [--db FILE] [--yes]\n"
      "  show N       show the recorded changes of installation N [--raw] [--db FILE] [--yes]\n"
      "  rename N NAME  rename installation N [--db FILE] [--yes]\n"
      "  delete N     delete installation N with all its rows [--db FILE] [--yes]\n"
      "--raw shows registry values as an install database stores them (hex(2):...);\n"
      "--yes answers questions yes (such as converting a database of an older format).\n",
      stderr);
}
}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--prefix") {
      if (i + 1 >= argc) {
        std::fputs("sentrack-cli: --prefix needs a directory\n", stderr);
        return 2;
      }
      options.prefixDir = argv[++i];
    } else if (a == "-h" || a == "--help") {
      PrintUsage();
      return 0;
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) {
    PrintUsage();
    return 2;
  }
  std::string command = args.front();
  args.erase(args.begin());
  for (const CliCommand& c : CliCommands()) {
    if (command == c.name) return c.run(options, args);
  }
  std::fprintf(stderr, "sentrack-cli: unknown command \"%s\"\n", command.c_str());
  PrintUsage();
  return 2;
}
