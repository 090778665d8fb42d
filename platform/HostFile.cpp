/*
 * Host file helpers built directly on POSIX calls: reading a whole file with a size limit,
 * replacing a file through a locked temporary file, advisory flock locks, creating and removing
 * directory trees, and finding the home and program directories. WriteHostFileAtomic writes,
 * flushes and renames the temporary, then flushes the directory; the original is never touched
 * before the rename. CHostLock owns one descriptor whose closing lets the lock go. The only shared
 * state is a per-thread random generator for temporary names.
 */
#include "platform/HostFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {
// "a/b" gives "a", "/x" gives "/", and "x" gives "."; "/" and "." return themselves, which ends
// the recursion in MakeHostDirs.
std::string DirOf(const std::string& path) {
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) return ".";
  return pos == 0 ? "/" : path.substr(0, pos);
}

// Loops because write may take only part of the data; an interrupted call is retried.
Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, "cannot write " + path);
    }
    data.remove_prefix(size_t(n));
  }
  return Status::Ok();
}
}  // namespace

Status ReadHostFile(const std::string& path, std::string& out, size_t maxBytes) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, "cannot open " + path);
  struct stat st;
  // The size test and the reserve happen up front only for regular files; a pipe or a file that
  // grows is caught by the check inside the loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (size_t(st.st_size) > maxBytes) {
      ::close(fd);
      return Status::InvalidArgument(path + ": file is too large (" + std::to_string(st.st_size) + " bytes)");
    }
    out.reserve(size_t(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Status::FromErrno(err, "cannot read " + path);
    }
    if (n == 0) break;
    if (out.size() + size_t(n) > maxBytes) {
      ::close(fd);
      return Status::InvalidArgument(path + ": file is too large");
    }
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return Status::Ok();
}

Status WriteHostFileAtomic(const std::string& path, std::string_view data) {
  // One generator per thread, seeded once, so threads never share generator state.
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  // Up to 100 random six-digit names are tried; a name already taken leads to another try, while
  // any other open error fails at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", unsigned(rng() % 1000000));
    tmp = path + ".tmp" + digits;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return Status::FromErrno(errno, "cannot create " + tmp);
    if (fd < 0) continue;
    // Locked from the start: a cleaner that took the lock first (and removes
    // the file, or did already) makes us take another name.
    struct stat own;
    // A link count of 0 means a cleaner unlinked the file between the open and the lock, so that
    // name is given up.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &own) != 0 || own.st_nlink == 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return Status::IOError("cannot create a temporary file beside " + path);
  struct stat st;
  // The replacement takes the permission bits of the file it replaces; a new file keeps 0644 less
  // the umask.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  Status s = WriteAll(fd, data, tmp);
  // The data is flushed before the rename so that, after a crash, the name never refers to
  // unwritten data.
  if (s && ::fsync(fd) != 0) s = Status::FromErrno(errno, "cannot flush " + tmp);
  if (::close(fd) != 0 && s) s = Status::FromErrno(errno, "cannot close " + tmp);
  if (s && ::rename(tmp.c_str(), path.c_str()) != 0) s = Status::FromErrno(errno, "cannot replace " + path);
  // The rename is the last step, so on any failure the original is unchanged and only the
  // temporary file is removed.
  if (!s) {
    ::unlink(tmp.c_str());
    return s;
  }
  // Flushing the directory makes the rename itself persist; success is reported once the rename is
  // done.
  int dfd = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::Ok();
}

CHostLock& CHostLock::operator=(CHostLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void CHostLock::Release() {
  // Closing the only descriptor drops the flock.
  if (m_fd >= 0) ::close(m_fd);  // closing the last descriptor lets the lock go
  m_fd = -1;
}

Status CHostLock::Acquire(const std::string& path, bool exclusive, int waitMs, bool create) {
  Release();
  struct stat st;
  // A non-regular path is refused before opening it; the fstat after the open checks the file
  // actually opened, since the path may change between the two calls.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Status::InvalidArgument("cannot lock " + path + ": it is not a regular file");
  // A read-only descriptor is enough for flock; O_NONBLOCK keeps opening a FIFO from blocking.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return Status::FromErrno(errno, "cannot open the lock file " + path);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::InvalidArgument("cannot lock " + path + ": it is not a regular file");
  }
  // Retries back off 1, 2, 4, 8, 16, then 20 ms. With waitMs 0 the deadline is already reached, so
  // the first conflict returns Busy; an interrupted flock is retried.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) break;
    int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd);
      return Status::FromErrno(err, "cannot lock " + path);
    }
    if (err == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Status::Busy(path + " is locked by another program");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  m_fd = fd;
  return Status::Ok();
}

// Recurses to the top first: "a/b/c" makes "a", then "a/b", then "a/b/c". EEXIST is accepted in
// case another process made the directory meanwhile.
Status MakeHostDirs(const std::string& path) {
  if (path.empty()) return Status::InvalidArgument("empty directory name");
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Status::Ok() : Status::AlreadyExists(path + " exists and is not a directory");
  }
  std::string parent = DirOf(path);
  if (parent != path) {
    Status s = MakeHostDirs(parent);
    if (!s) return s;
  }
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return Status::FromErrno(errno, "cannot create " + path);
  return Status::Ok();
}

Status RemoveHostTree(const std::string& path) {
  // FTW_DEPTH visits entries before their directory, so each directory is empty when removed;
  // FTW_PHYS removes links rather than their targets. A path that does not exist counts as
  // removed.
  auto removeOne = [](const char* p, const struct stat*, int, FTW*) -> int { return ::remove(p) == 0 ? 0 : -1; };
  if (::nftw(path.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS) != 0 && errno != ENOENT)
    return Status::FromErrno(errno, "cannot remove " + path);
  return Status::Ok();
}

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeDir() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
  return "/";
}

std::string ProgramDir() {
  char buf[PATH_MAX];
  // readlink does not add a terminating zero, so the length comes from n; on failure "." is used.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return DirOf(std::string(buf, size_t(n)));
}
