// The commands of sentrack-cli. Each command lives in its own file and adds
// itself to the table in Commands.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "settings/Settings.h"

struct CliOptions {
  std::string prefixDir;  // --prefix; empty for the default machine
};

struct CliCommand {
  const char* name;
  int (*run)(const CliOptions& options, const std::vector<std::string>& args);
};

const std::vector<CliCommand>& CliCommands();

// Opens the machine named by --prefix or the default one; prints the error
// and returns false when it cannot.
bool OpenMachine(const CliOptions& options, CPrefix& prefix);

// The machine of a command that runs the snapshot engine: its prefix,
// registry and file system, and the settings with what the program's
// installer sets up on first use (the backup directory) and the snapshot
// selection loaded.
struct CliEngineMachine {
  CPrefix prefix;
  CRegistry registry;
  std::unique_ptr<CPrefixFileSystem> fs;
  std::unique_ptr<CSettings> settings;
};
// Opens it; prints the error and returns false when it cannot.
bool OpenEngineMachine(const CliOptions& options, CliEngineMachine& machine);

// A command's answer to arguments it cannot take: "sentrack-cli COMMAND:
// PROBLEM" (left out when problem is empty) and the usage text on standard
// error; returns the exit status 2.
int UsageError(const char* command, const char* usage, const std::string& problem);

// A text from a file or the registry as the terminal may show it: control
// characters written as \n, \r, \t, \0 or \xNN, characters that turn the
// text's direction as \u{NNNN}, bytes that are no UTF-8 as \xNN (see
// TerminalText in database/InstallName.h).
std::string Printable(std::string_view text);

int RunMachineCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunRegCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunSnapshotCommand(const CliOptions& options, const std::vector<std::string>& args);

class CDelvaneDBDoc;
// What a database command does when --db names a file that does not exist:
// kExisting says there is no install database there, kCreateMissing makes
// a new, empty one when its folder exists.
enum class CommandDatabase { kExisting, kCreateMissing };
// Opens the install database of a database command in doc: dbFile (--db),
// else Default.dvc in the database directory of the machine's settings,
// created on first use. False when it cannot; why was printed (naming the
// command) or shown through the document's message box, in plain words: a
// file that is missing or no install database is the user's mistake.
bool OpenCommandDatabase(const char* command, const CliOptions& options, const std::string& dbFile,
                         CommandDatabase which, CDelvaneDBDoc& doc);
int RunListCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunShowCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunRenameCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunDeleteCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunAnalyzeCommand(const CliOptions& options, const std::vector<std::string>& args);
int RunDiffCommand(const CliOptions& options, const std::vector<std::string>& args);
