#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/HostFile.h"
#include "platform/Prefix.h"

std::string CSingleInstance::LockPath(const std::string& prefixDir) {
  // The same machine reached by another spelling of its path is the same
  // machine.
  char real[PATH_MAX];
  std::string key = ::realpath(prefixDir.c_str(), real) ? std::string(real) : prefixDir;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "sentrack-%016llx.lock", static_cast<unsigned long long>(hash));
  std::string dir = GetEnv("XDG_RUNTIME_DIR");
  if (dir.empty()) dir = CPrefix::DataDir();
  return dir + "/" + name;
}

Status CSingleInstance::Acquire(const std::string& prefixDir) {
  Release();
  std::string path = LockPath(prefixDir);
  std::string dir = path.substr(0, path.rfind('/'));
  if (Status s = MakeHostDirs(dir); !s) return s;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Status::FromErrno(errno, "cannot open the lock file " + path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Status::AlreadyExists("Sentrack already runs for " + prefixDir);
    return Status::FromErrno(err, "cannot lock " + path);
  }
  // The running program's number, for whoever looks at the file.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) (void)!::write(fd, pid.data(), pid.size());
  m_fd = fd;
  return Status::Ok();
}

void CSingleInstance::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
}
