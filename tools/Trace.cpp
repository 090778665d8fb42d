/*
 * Builds trace lines and appends them to the machine's trace file through the file system object;
 * the process's trace is one function-local static, created on first use and set up through its
 * setters.
 */
#include "tools/Trace.h"

#include <memory>

#include "platform/FileSystem.h"

std::string FormatTraceLine(const char* sourceFile, int line, std::string_view message) {
  std::string_view name = sourceFile ? sourceFile : "";
  size_t slash = name.find_last_of("/\\");
  // Cuts at the last slash or backslash, so "src\\a.cpp" gives "a.cpp".
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  out.append(name).append(" : ").append(std::to_string(line)).append(" - ").append(message);
  if (message.empty() || message.back() != '\n') out.push_back('\n');
  return out;
}

bool AppendToMachineFile(CFileSystem& fs, std::string_view winPath, std::string_view text) {
  // Each line is one write at the end, so lines of two processes never mix.
  std::unique_ptr<CWritableFile> file;
  if (!fs.OpenForAppend(winPath, file)) return false;
  bool ok = bool(file->Append(text));
  // Closes even when the append failed; either failure gives false.
  return file->Close() && ok;
}

void CTrace::Line(TraceSwitch sw, const char* sourceFile, int line, std::string_view message) {
  if (!IsOn(sw) || !m_fs) return;
  AppendToMachineFile(*m_fs, kTraceFile, FormatTraceLine(sourceFile, line, message));
}

CTrace& ProcessTrace() {
  static CTrace trace;
  return trace;
}
