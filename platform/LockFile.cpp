#include "platform/LockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The id of the living process named in the lock file; 0 when it names
// none (not written yet, or the holder has ended).
long LivingHolder(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
  return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM) ? pid : 0;
}

}  // namespace

Status CLockFile::TryLock(const std::string& hostPath, std::string_view what) {
  Unlock();
  // The holder writes its id right after it took the lock, and may end
  // between our try and our look at the file: try again a few times before
  // saying who holds it.
  for (int attempt = 0;; ++attempt) {
    Status s = m_lock.Acquire(hostPath, true, 0);
    if (s) break;
    if (s.GetCode() != Status::Code::kBusy) return s;
    long holder = LivingHolder(hostPath);
    if (holder > 0 || attempt >= 50) {
      std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
      return Status::Busy(std::string(what) + " is running already" + who +
                          "; wait until it has ended, then try again");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The lock holds all the same when the name of its holder cannot be written.
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    ::close(fd);
  }
  return Status::Ok();
}

void CLockFile::Unlock() { m_lock.Release(); }
