// Counting the running setup programs: the processes whose file name looks
// like a setup program's, for setup detection (Wizard/SetupDetection.h).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/ProcessList.h"

// The file name of a reported program path: the text after its last
// backslash (or slash, for a host path), in upper case.
std::string ProgramFileName(std::string_view path);
// True when an upper-case file name is a setup program's: it holds none of
// "DELVANE", "SENTRACK", "FANREL", one of "_ISDEL.EXE", "SETUP", "INSTALL",
// and ends with "EXE", "COM" or "BAT".
bool IsSetupProgramName(std::string_view upperName);

// One count of the setup programs.
struct SetupCount {
  int count = 0;
  // The process list differs from the one of the count before.
  bool changed = false;
  // The lines for "c:\numsetup.txt" (only with the Setup trace on): the
  // processes that appeared since the count before, each "   <name>\n",
  // and after a setup program " Increasing counter to <n>\n".
  std::string trace;
};

// Counts the setup programs among the processes a walk reports, keeping
// the list of the walk before so that the traces tell only what changed:
// a poll every two seconds would otherwise write every process again.
class CSetupProgramCounter {
 public:
  // A walk over the processes (EnumerateProcesses with the machine's
  // options in the program); false when the processes cannot be listed.
  using Walk = std::function<bool(const std::function<bool(const ProcessEntry&)>&)>;
  explicit CSetupProgramCounter(Walk walk) : m_walk(std::move(walk)) {}

  // 0 when the processes cannot be listed. With setupTrace the lines for
  // "c:\numsetup.txt" are collected; a new setup program is also told to
  // the Generic debug trace.
  SetupCount Count(bool setupTrace);

 private:
  using Key = std::tuple<int, int, std::string>;
  Walk m_walk;
  std::set<Key> m_previous;
};

// The trace file of setup detection, on the machine's drive C:.
constexpr char kSetupTraceFile[] = "c:\\numsetup.txt";
