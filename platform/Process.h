// Running host programs: always as an argument vector, never through a
// shell, with a few variables added to the environment, standard input from
// /dev/null and the output to a log file (or nowhere), waited for with a
// time limit. Windows programs of a prefix run through Wine's loader.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Status.h"

class CPrefix;

struct ProgramRun {
  std::vector<std::string> args;  // args[0] is the program's path
  // Set in the program's environment, over the process's own.
  std::vector<std::pair<std::string, std::string>> environment;
  // Standard output and error are appended here; "" discards them.
  std::string logPath;
  // Killed after this long; 0 waits as long as it takes.
  int timeoutSeconds = 0;
};

// A program started and not waited for yet.
class CStartedProgram {
 public:
  virtual ~CStartedProgram() = default;
  // True once the program has ended, with its exit code (-1 when a signal
  // ended it); never waits.
  virtual bool Ended(int& exitCode) = 0;
  // Ends the program (and forgets it).
  virtual void Kill() = 0;
  // Waits at most ms milliseconds for the end; true when it ended.
  bool WaitFor(int ms, int& exitCode);
};

// Starts programs and waits for them. Tests wrap it to make runs fail.
class CProgramRunner {
 public:
  virtual ~CProgramRunner() = default;
  // Runs the program to its end and sets exitCode. Fails when it cannot be
  // started, is killed by a signal, or runs past its time limit (then it is
  // killed).
  virtual Status Run(const ProgramRun& run, int& exitCode);
  // Starts the program and returns at once (the time limit is not used).
  virtual Status Start(const ProgramRun& run, std::unique_ptr<CStartedProgram>& started);
};

// Wine's loader and server, found on PATH (wine64, else wine) or where
// Debian's wine64 package puts them; the server beside the loader, else on
// PATH. False when Wine is not installed.
struct WineTools {
  std::string loader;
  std::string server;
};
bool FindWine(WineTools& tools);

// The path of a program on PATH, or "" when there is none.
std::string FindProgramOnPath(const std::string& name);

// The environment that makes Wine work on the prefix (WINEPREFIX).
std::vector<std::pair<std::string, std::string>> WineEnvironment(const CPrefix& prefix);
