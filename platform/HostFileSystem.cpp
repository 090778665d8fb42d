/*
 * Implements CHostFileSystem with direct POSIX calls, one instance created on first use by
 * HostFileSystem(). Each method turns errno into a Status, mapping a missing path to NotFound and
 * an existing one under exclusive creation to AlreadyExists. Reading a whole file, atomic
 * replacement, directory creation and locking delegate to the helpers in HostFile.cpp, so both
 * paths share one behaviour. Terminal queries and the program's path are answered here too.
 */
#include "platform/HostFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/HostFile.h"
#include "platform/HostFind.h"

namespace {

class CRealHostFileSystem : public CHostFileSystem {
 public:
  // The file is opened without blocking, checked to be a regular file, and only then switched back
  // to blocking mode for ordinary reads.
  Status OpenForRead(const std::string& path, std::unique_ptr<CReadableFile>& file) override {
    file.reset();
    // Without blocking, so that a pipe at the path cannot stop the program.
    int fd = OpenHostPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Status::FromErrno(errno, "cannot open " + path);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return Status::FromErrno(err, "cannot read " + path);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::NotSupported("cannot open " + path + ": it is " +
                                  (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = MakeHostReadableFile(fd, path, uint64_t(st.st_size));
    return Status::Ok();
  }

  // kTruncate empties an existing file, kAppend keeps it and writes at its end, and kCreateNew
  // fails with EEXIST, reported as AlreadyExists.
  Status OpenForWrite(const std::string& path, WriteMode mode, std::unique_ptr<CWritableFile>& file) override {
    file.reset();
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    switch (mode) {
      case WriteMode::kTruncate: flags |= O_TRUNC; break;
      case WriteMode::kAppend: flags |= O_APPEND; break;
      case WriteMode::kCreateNew: flags |= O_EXCL; break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return Status::AlreadyExists(path + " already exists");
      return Status::FromErrno(errno, "cannot create " + path);
    }
    file = MakeHostWritableFile(fd, path);
    return Status::Ok();
  }

  Status ReadFile(const std::string& path, std::string& out, size_t maxBytes) override {
    return ReadHostFile(path, out, maxBytes);
  }

  Status ReplaceFile(const std::string& path, std::string_view data) override {
    return WriteHostFileAtomic(path, data);
  }

  Status GetStatus(const std::string& path, HostFileStatus& status, bool followLinks) override {
    // Reset first, so a failure leaves every field at its default.
    status = HostFileStatus();
    struct stat st{};
    if (StatHostPath(path, st, followLinks) != 0) {
      // ENOTDIR means some part of the path is not a directory, so nothing can be at the path
      // either.
      if (errno == ENOENT || errno == ENOTDIR) return Status::NotFound(path + " does not exist");
      return Status::FromErrno(errno, "cannot read " + path);
    }
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.isSymlink = S_ISLNK(st.st_mode);
    status.size = uint64_t(st.st_size);
    // Device and inode together tell whether two paths name the same file.
    status.identity = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return Status::Ok();
  }

  Status DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) return Status::NotFound(path + " does not exist");
      return Status::FromErrno(errno, "cannot delete " + path);
    }
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to, bool flushDirectory) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Status::FromErrno(errno, "cannot rename " + from + " to " + to);
    if (!flushDirectory) return Status::Ok();
    // The directory flush is best effort: rename has already succeeded, so failing to open or
    // flush the directory is not reported.
    int fd = ::open(HostDirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return Status::Ok();
  }

  Status MakeDirectories(const std::string& path) override { return MakeHostDirs(path); }

  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) return Status::FromErrno(errno, "cannot list " + path);
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return Status::Ok();
  }

  Status RealPath(const std::string& path, std::string& resolved) override {
    resolved.clear();
    // With a null buffer, realpath allocates the result itself, so it is copied and freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return Status::FromErrno(errno, "cannot resolve " + path);
    resolved = real;
    std::free(real);
    return Status::Ok();
  }

  Status SetExecutable(const std::string& path) override {
    if (::chmod(path.c_str(), 0755) != 0) return Status::FromErrno(errno, "cannot make " + path + " executable");
    return Status::Ok();
  }

  Status Lock(const std::string& path, bool exclusive, int waitMs, bool create, CHostLock& lock) override {
    return lock.Acquire(path, exclusive, waitMs, create);
  }

  Status MakeTempDirectory(const std::string& parent, const std::string& prefix, std::string& made) override {
    made.clear();
    // With parent "/tmp" and prefix "x-" the pattern is "/tmp/x-XXXXXX"; mkdtemp overwrites the
    // X's in place, hence the writable pattern.data().
    std::string pattern = (parent.empty() || parent.back() == '/' ? parent : parent + "/") + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return Status::FromErrno(errno, "cannot create a folder in " + parent);
    made = pattern;
    return Status::Ok();
  }

  Status RemoveDirectory(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) {
      if (errno == ENOENT) return Status::NotFound(path + " does not exist");
      return Status::FromErrno(errno, "cannot remove " + path);
    }
    return Status::Ok();
  }

  Status GetFreeSpace(const std::string& path, uint64_t& freeBytes) override {
    freeBytes = 0;
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0) return Status::FromErrno(errno, "cannot query the free space of " + path);
    // Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096 bytes
    // give 4096000.
    freeBytes = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
    return Status::Ok();
  }
};

}  // namespace

CHostFileSystem& HostFileSystem() {
  // A function-local static, created once on first call with thread-safe initialization.
  static CRealHostFileSystem real;
  return real;
}

bool IsTerminal(StdStream stream) {
  int fd = stream == StdStream::kIn ? STDIN_FILENO : stream == StdStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  return ::isatty(fd) != 0;
}

int TerminalColumns() {
  winsize ws{};
  // Asks standard error's terminal for its size; 0 when it is not a terminal or the query fails.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0) return ws.ws_col;
  return 0;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // Like ProgramDir, but failure gives an empty string instead of ".".
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}
