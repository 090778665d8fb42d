// A running wineserver as the platform sees one, for tests of what is
// refused while it runs: its lock held from another process, in the server
// directory of a prefix.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Holds the wineserver's lock from another process, as a running server does.
class CServerLock {
 public:
  explicit CServerLock(const std::string& lockFile) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char ok = 0;
    m_locked = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  ~CServerLock() {
    if (m_pid > 0) {
      ::close(m_release);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  bool Locked() const { return m_locked; }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_locked = false;
};

// The name of the server directory of a prefix ("server-<dev>-<inode>").
inline std::string ServerDirName(const std::string& prefixDir) {
  struct stat st;
  ::stat(prefixDir.c_str(), &st);
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
  return name;
}
