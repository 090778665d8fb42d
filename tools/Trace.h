// The debug trace: lines appended to "C:\DEBUG.TXT" on the machine's C:
// drive when the user turned the matching switch on in the settings section
// Debug. Off by default; the switches are read once at start-up.
//
// A line is "<source file> : <line> - <message>" and a line feed unless the
// message already ends with one. The file is opened for appending and closed
// again for every line, so a crash loses nothing; a line that cannot be
// written is lost without a word.
#pragma once

#include <array>
#include <string>
#include <string_view>

class CFileSystem;

// The seven switches, in the order the settings object keeps them.
enum class TraceSwitch { kGeneric, kHelp, kFile, kIni, kReg, kExe, kSetup };
constexpr int kTraceSwitchCount = 7;
using TraceSwitches = std::array<bool, kTraceSwitchCount>;

// The trace file of the machine.
constexpr char kTraceFile[] = "C:\\DEBUG.TXT";

class CTrace {
 public:
  // The machine the trace file lives on; without one nothing is written.
  void SetFileSystem(CFileSystem* fs) { m_fs = fs; }
  void SetSwitches(const TraceSwitches& switches) { m_switches = switches; }
  bool IsOn(TraceSwitch sw) const { return m_switches[static_cast<int>(sw)]; }
  // Appends one trace line when the switch is on; sourceFile may be a full
  // path, only its last component is written.
  void Line(TraceSwitch sw, const char* sourceFile, int line, std::string_view message);

 private:
  CFileSystem* m_fs = nullptr;
  TraceSwitches m_switches{};
};

// The trace line of a message: "<name> : <line> - <message>" with a line feed.
std::string FormatTraceLine(const char* sourceFile, int line, std::string_view message);
// Appends text to a file of the machine, creating it; the file is opened and
// closed for this one call. False when the file cannot be written.
bool AppendToMachineFile(CFileSystem& fs, std::string_view winPath, std::string_view text);

// The process's trace, configured at start-up.
CTrace& ProcessTrace();

#define SENTRACK_TRACE(sw, message) ProcessTrace().Line((sw), __FILE__, __LINE__, (message))
