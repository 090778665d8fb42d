// The commands of sentrack-cli. The command line is read by CLI11 through
// CCliProgram (CommandLine.cpp), which gives every command its help and its
// errors in the texts of the language library; each command lives in its own
// file and adds itself with an Add...Command function.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliText.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "settings/Settings.h"

namespace CLI {
class App;
class Option;
class Validator;
}  // namespace CLI
// Refuses an empty option value (said as "--db needs a value").
extern const CLI::Validator kCliNotEmpty;

struct CliOptions {
  std::string prefixDir;  // --prefix; empty for the default machine
  std::string language;   // --lang; empty for the setting or the locale
};

// What carries a command out once its command line is read; returns the
// exit status.
using CliRunner = std::function<int()>;

class CCliFormatter;

// The command line of sentrack-cli: the global options, the commands with
// their texts, and reading and running them. Exit status 2 for every usage
// mistake, said as "sentrack-cli COMMAND: PROBLEM" and a pointer to the
// command's help.
class CCliProgram {
 public:
  CCliProgram();
  ~CCliProgram();

  const CliOptions& Options() const { return m_options; }
  CLI::App& Top() { return *m_app; }

  // Adds the command `name` below parent with its texts; run is what a
  // command line that names it does. A command without a runner needs one
  // of its own commands.
  CLI::App* AddCommand(CLI::App& parent, const char* name, CliText brief, CliText synopsis, CliText description,
                       CliRunner run = {});
  // Sets what a command line that names the command does.
  void SetRunner(const CLI::App& command, CliRunner run) { m_runners[&command] = std::move(run); }
  // The options that several commands share.
  CLI::Option* AddYesOption(CLI::App& command, bool& yes, CliText description = kCliYesOption);
  CLI::Option* AddDbOption(CLI::App& command, std::string& file, CliText description = kCliDbOption);

  // Reads the command line (the arguments after the program's name) and
  // runs the command it names; returns the exit status.
  int Run(const std::vector<std::string>& args);

 private:
  std::unique_ptr<CLI::App> m_app;
  std::shared_ptr<CCliFormatter> m_formatter;
  std::map<const CLI::App*, CliRunner> m_runners;
  CliOptions m_options;
  bool m_version = false;
};

// The words of a command line that no option or argument of the command
// took, in order ("--" left out): the registry's switches ("/v NAME").
std::vector<std::string> CommandWords(const CLI::App& command);

// The full name of a command as messages name it ("reg query").
std::string CommandName(const CLI::App& command);

// A command's answer to arguments it cannot take: "sentrack-cli COMMAND:
// PROBLEM" and where its help is, on standard error; returns the exit
// status 2.
int UsageError(std::string_view command, const std::string& problem);

// The installation number N of a command's arguments: 0 with n set when
// text is one; otherwise the usage error is said and its exit status (2)
// returned.
int InstallationArgument(const char* command, const std::string& text, int32_t& n);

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

// A text from a file or the registry as the terminal may show it: control
// characters written as \n, \r, \t, \0 or \xNN, characters that turn the
// text's direction as \u{NNNN}, bytes that are no UTF-8 as \xNN (see
// TerminalText in database/InstallName.h).
std::string Printable(std::string_view text);

// Numbers and dates as the user's locale writes them: digits grouped by the
// settings' thousands separator (the locale's, else ","), date and time by
// the locale's LC_TIME formats.
std::string LocaleNumber(unsigned long long number);
// With one decimal and the locale's decimal mark ("1.5", "1,5").
std::string LocaleDecimal(double number);
std::string LocaleDateTime(int year, int month, int day, int hour, int minute, int second);

void AddMachineCommand(CCliProgram& program);
void AddRegCommand(CCliProgram& program);
void AddSnapshotCommand(CCliProgram& program);
void AddAnalyzeCommand(CCliProgram& program);
void AddDiffCommand(CCliProgram& program);
void AddExportRegCommand(CCliProgram& program);
void AddSearchCommand(CCliProgram& program);
void AddReportCommand(CCliProgram& program);
void AddPackageCommand(CCliProgram& program);
// list, show, rename and delete.
void AddDatabaseCommands(CCliProgram& program);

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
