#include "platform/LockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The id of the living process named in an open lock file; 0 when it names
// none (not written yet, or the holder has ended).
long LivingHolder(int fd) {
  char text[32] = {};
  ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
  return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM) ? pid : 0;
}

}  // namespace

Status CLockFile::TryLock(const std::string& hostPath, std::string_view what) {
  Unlock();
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::FromErrno(errno, "cannot open the lock file " + hostPath);
  // The holder writes its id right after it took the lock, and may end
  // between our try and our look at the file: try again a few times before
  // saying who holds it.
  long holder = 0;
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    int err = errno;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return Status::FromErrno(err, "cannot lock " + hostPath);
    }
    holder = LivingHolder(fd);
    if (holder > 0 || attempt >= 50) {
      ::close(fd);
      std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
      return Status::Busy(std::string(what) + " is running already" + who +
                          "; wait until it has ended, then try again");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
