#include "cli/Commands.h"

#include <cstdio>

const std::vector<CliCommand>& CliCommands() {
  static const std::vector<CliCommand> commands = {
      {"machine", RunMachineCommand},
      {"reg", RunRegCommand},
      {"snapshot", RunSnapshotCommand},
      {"list", RunListCommand},
      {"show", RunShowCommand},
      {"rename", RunRenameCommand},
      {"delete", RunDeleteCommand},
  };
  return commands;
}

bool OpenMachine(const CliOptions& options, CPrefix& prefix) {
  Status s = options.prefixDir.empty() ? CPrefix::Locate(prefix) : CPrefix::Open(options.prefixDir, prefix);
  if (!s) {
    std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
    return false;
  }
  return true;
}
