#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

Status CLockFile::TryLock(const std::string& hostPath, std::string_view what) {
  Unlock();
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::FromErrno(errno, "cannot open the lock file " + hostPath);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return Status::FromErrno(err, "cannot lock " + hostPath);
    }
    char text[32] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    long holder = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
    return Status::Busy(std::string(what) + " is running already" + who + "; wait until it has ended, then try again");
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
    // The lock holds all the same; only the name of its holder is missing.
  }
  m_fd = fd;
  return Status::Ok();
}

void CLockFile::Unlock() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
}
