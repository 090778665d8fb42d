#include "cli/Commands.h"

#include <cstdio>

#include "database/InstallName.h"

const std::vector<CliCommand>& CliCommands() {
  static const std::vector<CliCommand> commands = {
      {"machine", RunMachineCommand},
      {"reg", RunRegCommand},
      {"snapshot", RunSnapshotCommand},
      {"list", RunListCommand},
      {"show", RunShowCommand},
      {"rename", RunRenameCommand},
      {"delete", RunDeleteCommand},
      {"analyze", RunAnalyzeCommand},
      {"diff", RunDiffCommand},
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

bool OpenEngineMachine(const CliOptions& options, CliEngineMachine& machine) {
  if (!OpenMachine(options, machine.prefix)) return false;
  Status s = CRegistry::Open(machine.prefix, machine.registry);
  if (!s) {
    std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
    return false;
  }
  machine.fs = std::make_unique<CPrefixFileSystem>(machine.prefix);
  machine.settings = std::make_unique<CSettings>(machine.registry);
  // What the program's installer would have set up; without it a new user
  // has no backup directory.
  s = machine.settings->InstallMachineDefaults();
  if (!s) std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
  machine.settings->LoadTraceSwitches();
  machine.settings->LoadSnapshotSelection();
  return true;
}

int UsageError(const char* command, const char* usage, const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "sentrack-cli %s: %s\n", command, problem.c_str());
  std::fputs(usage, stderr);
  return 2;
}

std::string Printable(std::string_view text) { return TerminalText(text); }
