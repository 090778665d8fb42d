#include "platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/CaseFold.h"

namespace {

// Generous limits: a command line or environment beyond them is cut, which
// only loses arguments and variables nobody looks at.
constexpr size_t kMaxCmdline = 64 * 1024;
constexpr size_t kMaxEnviron = 1024 * 1024;

// Reads a /proc file (its size says nothing) up to max bytes; false when it
// cannot be opened.
bool ReadProcFile(const std::string& path, size_t max, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[8192];
  while (out.size() < max) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, size_t(got));
  }
  ::close(fd);
  if (out.size() > max) out.resize(max);
  return true;
}

// The NUL-separated pieces of a command line or environment; trailing empty
// pieces (Wine pads the rewritten command line with NULs) are dropped.
std::vector<std::string> SplitNul(const std::string& bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    parts.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Wine's loader as the executable of a Windows process.
bool IsWineLoader(const std::string& exe) {
  std::string name = BaseName(exe);
  return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

std::string EnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return "";
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether two host directories are one: by identity where both exist, else
// by their text.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return StripTrailingSlashes(a) == StripTrailingSlashes(b);
}

// The program a winevdm.exe command line runs: the value of "--app-name",
// else its first argument that is no option.
std::string WinevdmProgram(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--app-name" && i + 1 < args.size()) return args[i + 1];
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      if (args[i] == "--app-name") ++i;
      continue;
    }
    return args[i];
  }
  return "";
}

bool IsPid(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

}  // namespace

bool IsWindowsProgramPath(const std::string& arg) {
  if (arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
      (arg[2] == '\\' || arg[2] == '/'))
    return true;
  return arg.size() >= 2 && arg[0] == '\\' && arg[1] == '\\';
}

bool EnumerateProcesses(const ProcessListOptions& options, const std::function<bool(const ProcessEntry&)>& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(options.procRoot.c_str()), ::closedir);
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir.get())) {
    if (!IsPid(entry->d_name)) continue;
    const std::string base = options.procRoot + "/" + entry->d_name;
    std::string bytes;
    // A process that ended since the listing has no command line left.
    if (!ReadProcFile(base + "/cmdline", kMaxCmdline, bytes)) continue;
    std::vector<std::string> args = SplitNul(bytes);
    std::string exe;
    {
      char target[4096];
      ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
      if (n > 0) exe.assign(target, size_t(n));
    }
    // Before Wine rewrites it, a starting Windows process still shows the
    // loader as its first argument and the program after it.
    if (!args.empty() && IsWineLoader(args[0])) args.erase(args.begin());
    bool wine = !args.empty() && (IsWineLoader(exe) || IsWindowsProgramPath(args[0]));
    ProcessEntry process;
    process.pid = std::atoi(entry->d_name);
    if (wine) {
      std::string env;
      if (!ReadProcFile(base + "/environ", kMaxEnviron, env)) continue;  // another user's
      std::vector<std::string> vars = SplitNul(env);
      std::string prefix = EnvValue(vars, "WINEPREFIX");
      if (prefix.empty()) {
        std::string home = EnvValue(vars, "HOME");
        if (home.empty()) continue;
        prefix = home + "/.wine";
      }
      if (!SameDirectory(prefix, options.prefixRoot)) continue;
      process.name = args[0];
      process.wine = true;
      if (!visit(process)) return true;
      if (EqualsNoCase(BaseName(args[0]), "winevdm.exe")) {
        std::string program = WinevdmProgram(args);
        if (!program.empty()) {
          ProcessEntry task = process;
          task.task = 1;
          task.name = program;
          if (!visit(task)) return true;
        }
      }
      continue;
    }
    process.name = exe;
    if (!visit(process)) return true;
  }
  return true;
}

bool FindFilesHeldByPrefix(const ProcessListOptions& options, std::set<HeldFile>& held) {
  return EnumerateProcesses(options, [&](const ProcessEntry& process) {
    if (!process.wine || process.task != 0) return true;
    const std::string base = options.procRoot + "/" + std::to_string(process.pid);
    // Mapped files: "start-end perms offset major:minor inode path".
    std::string maps;
    if (ReadProcFile(base + "/maps", 64 << 20, maps)) {
      size_t start = 0;
      while (start < maps.size()) {
        size_t end = maps.find('\n', start);
        if (end == std::string::npos) end = maps.size();
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        std::string line = maps.substr(start, end - start);
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0) {
          held.insert({uint64_t(makedev(major, minor)), uint64_t(inode)});
        }
        start = end + 1;
      }
    }
    // Open descriptors: the files they lead to.
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir((base + "/fd").c_str()), ::closedir);
    if (fds) {
      while (dirent* fd = ::readdir(fds.get())) {
        if (!IsPid(fd->d_name)) continue;
        struct stat st;
        if (::stat((base + "/fd/" + fd->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          held.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)});
        }
      }
    }
    return true;
  });
}
