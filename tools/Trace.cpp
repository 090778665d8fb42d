#include "tools/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileSystem.h"

std::string FormatTraceLine(const char* sourceFile, int line, std::string_view message) {
  std::string_view name = sourceFile ? sourceFile : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  out.append(name).append(" : ").append(std::to_string(line)).append(" - ").append(message);
  if (message.empty() || message.back() != '\n') out.push_back('\n');
  return out;
}

bool AppendToMachineFile(CFileSystem& fs, std::string_view winPath, std::string_view text) {
  // The file system interface has no appending open; appending through the
  // host file keeps each line one write, so lines of two processes never mix.
  std::string host;
  if (!fs.ToHostPath(winPath, host)) return false;
  int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

void CTrace::Line(TraceSwitch sw, const char* sourceFile, int line, std::string_view message) {
  if (!IsOn(sw) || !m_fs) return;
  AppendToMachineFile(*m_fs, kTraceFile, FormatTraceLine(sourceFile, line, message));
}

CTrace& ProcessTrace() {
  static CTrace trace;
  return trace;
}
