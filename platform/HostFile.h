// Small helpers over host paths, used by the platform's own files (hives,
// prefix layout). Everything else goes through CFileSystem with Windows paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Status.h"

// Reads a whole file; fails with InvalidArgument when it is larger than maxBytes.
Status ReadHostFile(const std::string& path, std::string& out, size_t maxBytes = size_t(-1));
// Replaces a file by writing a temporary file in the same directory
// (path + ".tmp" and six digits), flushing it to disk and renaming it over the
// old one; the old file survives any failure unchanged. The temporary file is
// locked (CHostLock, exclusive) while it is written, so that a cleaner can
// tell a leftover of a killed writer from a file being written.
Status WriteHostFileAtomic(const std::string& path, std::string_view data);

// An advisory lock (flock) on a host file, held until Release, destruction,
// or the end of the process (also a killed one). Two holders exclude each
// other also inside one process when each took the lock itself. Move-only.
class CHostLock {
 public:
  CHostLock() = default;
  ~CHostLock() { Release(); }
  CHostLock(CHostLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  CHostLock& operator=(CHostLock&& other) noexcept;
  CHostLock(const CHostLock&) = delete;
  CHostLock& operator=(const CHostLock&) = delete;

  // Takes the lock on path, exclusive or shared, waiting up to waitMs
  // milliseconds while another holds a lock that conflicts (0: no waiting).
  // With create a missing file is made (empty, mode 0666 less the umask);
  // without it a missing file is NotFound. Only a regular file is locked;
  // anything else is refused at once, without blocking. Busy when the lock
  // is still held by another after waitMs; any other failure names the path.
  // A lock held already by this object is let go first.
  Status Acquire(const std::string& path, bool exclusive, int waitMs, bool create = true);
  bool IsHeld() const { return m_fd >= 0; }
  // Lets the lock go; nothing when none is held.
  void Release();

 private:
  int m_fd = -1;
};
// Creates a directory and its missing parents (mode 0777 less the umask).
Status MakeHostDirs(const std::string& path);
// Removes a file or a whole directory tree without following symbolic links.
Status RemoveHostTree(const std::string& path);
// The value of an environment variable, or "" when unset.
std::string GetEnv(const char* name);
// The home directory: $HOME, else the password database.
std::string HomeDir();
// The directory of the running executable (from /proc/self/exe).
std::string ProgramDir();
