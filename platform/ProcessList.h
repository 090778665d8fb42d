// The processes running on the host, as setup detection looks at them: one
// walk of /proc (or of a folder laid out like it, for tests).
//
// A Wine process is reported by its Windows command line's program (Wine
// sets argv[0] to it, "C:\TEMP\SETUP.EXE", or to the path as it was typed),
// and only when it runs on the given prefix (WINEPREFIX in its environment,
// else ~/.wine of its HOME). A 16-bit program runs inside winevdm.exe: the
// program it runs is reported once more, with task 1. Every other process
// is reported by the host path of its executable (/proc/<pid>/exe), empty
// when that cannot be read (another user's process).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

struct ProcessEntry {
  int pid = 0;
  int task = 0;      // 0 for the process itself, 1 for the program inside winevdm.exe
  std::string name;  // the Windows program path, the host executable, or ""
  bool wine = false;  // a Windows program running on the prefix
};

struct ProcessListOptions {
  std::string procRoot = "/proc";
  // The host directory of the machine's prefix.
  std::string prefixRoot;
};

// Calls visit once per process, in no particular order; visit returns false
// to end the walk. False when the process folder cannot be listed. A process
// that ends during the walk is left out.
bool EnumerateProcesses(const ProcessListOptions& options, const std::function<bool(const ProcessEntry&)>& visit);

// The files (device and inode numbers) that the prefix's Windows programs
// map or hold open. False when the process folder cannot be listed.
struct HeldFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator<(const HeldFile& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};
bool FindFilesHeldByPrefix(const ProcessListOptions& options, std::set<HeldFile>& held);

// True when a command line's first argument is a Windows path ("C:\...",
// "\\server\...") rather than a host path.
bool IsWindowsProgramPath(const std::string& arg);
