// The command line of the window program:
//
//   sentrack [--prefix DIR] [-snapshot | -analyze[=NAME] | -configure | -wizard] [DATABASE.dvc] ...
//
// Options are recognised ignoring letter case, and the first one wins:
// "-snapshot", "-analyze" (its first eight characters; a name follows only
// when the ninth is "="), "-configure", "-wizard". Any other argument shows
// the control panel, and the next argument is looked at. The first argument
// that does not begin with "-" is a database file to open. "--prefix DIR"
// names the machine (as for sentrack-cli); it is no argument of the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The commands the options send to the main frame.
constexpr uint32_t kCmdTakeSnapshot = 33773;
constexpr uint32_t kCmdAnalyze = 33774;
constexpr uint32_t kCmdConfigure = 32777;
constexpr uint32_t kCmdWizard = 32814;
constexpr uint32_t kCmdExit = 32850;

struct CommandLine {
  std::string prefixDir;       // --prefix; empty for the default machine
  std::vector<std::string> arguments;  // the others, in order
  std::string databaseFile;    // the first argument without a leading "-"
  uint32_t command = 0;        // the option's command; 0 when none was recognised
  bool hasAnalyzeName = false; // "-analyze=NAME" (NAME may be empty)
  std::string analyzeName;
  bool showPanel = false;      // an argument before the option (or with none) was not recognised
  std::string error;           // what is wrong with the command line ("" when nothing)
};

// Reads the arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
