/*
 * Names and counts the setup programs among the running processes. Count walks the process list,
 * reduces each path to its upper-case file name, and counts the names IsSetupProgramName accepts.
 * It compares the processes with those stored by the call before, so trace lines go only to new
 * processes.
 */
#include "tools/SetupPrograms.h"

#include "platform/CaseFold.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

std::string ProgramFileName(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return UpperAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsSetupProgramName(std::string_view name) {
  // A name holding an excluded word is refused whatever else it holds. "SETUP.EXE" passes, and
  // "INSTALL.TXT" fails on its ending.
  for (std::string_view word : {"DELVANE", "SENTRACK", "FANREL"})
    if (name.find(word) != std::string_view::npos) return false;
  bool looksLikeSetup = false;
  for (std::string_view word : {"_ISDEL.EXE", "SETUP", "INSTALL"})
    looksLikeSetup = looksLikeSetup || name.find(word) != std::string_view::npos;
  if (!looksLikeSetup || name.size() < 3) return false;
  std::string_view tail = name.substr(name.size() - 3);
  return tail == "EXE" || tail == "COM" || tail == "BAT";
}

SetupCount CSetupProgramCounter::Count(bool setupTrace) {
  SetupCount result;
  std::set<Key> seen;
  bool listed = m_walk([&](const ProcessEntry& process) {
    // A process is new when its pid, task and path were not all seen last time, so a program
    // restarted under a new pid counts as new again.
    Key key{process.pid, process.task, process.name};
    bool isNew = !m_previous.count(key);
    seen.insert(std::move(key));
    std::string name = ProgramFileName(process.name);
    if (setupTrace && isNew) result.trace += FormatText("   %s\n", {name});
    if (IsSetupProgramName(name)) {
      ++result.count;
      if (isNew) {
        std::string upperPath = UpperAscii(process.name);
        SENTRACK_TRACE(TraceSwitch::kGeneric,
                       FormatText("AppName (%s) with PathName (%s) caused counter to increase to %d",
                                  {name, upperPath, result.count}));
        if (setupTrace) result.trace += FormatText(" Increasing counter to %d\n", {result.count});
      }
    }
    return true;
  });
  // When the walk fails, the stored set becomes empty and the count is 0, so the next successful
  // walk reports every process as new.
  if (!listed) seen.clear();
  result.changed = seen != m_previous;
  m_previous = std::move(seen);
  if (!listed) result.count = 0;
  return result;
}
