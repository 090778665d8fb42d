// Files of the host named by host paths: install databases, packages and
// their volumes, lock files, the program's own folder; everything that lies
// outside the machine's drives or is named by the user as a host path. The
// core and the programs reach such files only through this interface, so
// that tests can wrap it (CFaultInjectingHostFileSystem) and make any call
// fail. Windows paths on the machine's drives go through CFileSystem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Status.h"

class CHostLock;

// What GetStatus tells of a host path.
struct HostFileStatus {
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymlink = false;  // only when links are not followed
  uint64_t size = 0;
  FileIdentity identity;
};

class CHostFileSystem {
 public:
  enum class WriteMode {
    kTruncate,   // created when missing, else emptied
    kAppend,     // created when missing; each Append is one write at the end
    kCreateNew,  // AlreadyExists when anything is at the path
  };

  virtual ~CHostFileSystem() = default;

  // Opens a regular file for reading. NotFound when missing; NotSupported
  // for a directory or anything else that is no regular file.
  virtual Status OpenForRead(const std::string& path, std::unique_ptr<CReadableFile>& file) = 0;
  // Opens a file for writing (mode 0666 less the umask when made).
  virtual Status OpenForWrite(const std::string& path, WriteMode mode, std::unique_ptr<CWritableFile>& file) = 0;
  // Reads a whole file; InvalidArgument when it is larger than maxBytes.
  virtual Status ReadFile(const std::string& path, std::string& out, size_t maxBytes = size_t(-1)) = 0;
  // Replaces path by data: written to a temporary file beside it, flushed and
  // renamed over it; the old file survives any failure unchanged.
  virtual Status ReplaceFile(const std::string& path, std::string_view data) = 0;
  // Status of path; NotFound when nothing is there. Without followLinks a
  // symbolic link is described itself.
  virtual Status GetStatus(const std::string& path, HostFileStatus& status, bool followLinks = true) = 0;
  // Removes a file (not a directory); NotFound when it is missing.
  virtual Status DeleteFile(const std::string& path) = 0;
  // Renames from to to (replacing to) and, with flushDirectory, flushes the
  // directory, so that the rename survives a crash (many files placed at
  // once leave that to the system).
  virtual Status Rename(const std::string& from, const std::string& to, bool flushDirectory = true) = 0;
  // Creates a directory and its missing parents (mode 0777 less the umask).
  virtual Status MakeDirectories(const std::string& path) = 0;
  // The names in a directory, without "." and "..", in no particular order.
  virtual Status ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // The absolute path without symbolic links, "." or "..".
  virtual Status RealPath(const std::string& path, std::string& resolved) = 0;
  // Lets everyone run the file (mode 0755).
  virtual Status SetExecutable(const std::string& path) = 0;
  // Creates a new directory in parent whose name is prefix followed by six
  // random characters (mkdtemp: nobody can have chosen it before), mode
  // 0700; made gets its path.
  virtual Status MakeTempDirectory(const std::string& parent, const std::string& prefix, std::string& made) = 0;
  // Removes an empty directory; NotFound when it is missing.
  virtual Status RemoveDirectory(const std::string& path) = 0;
  // The bytes an unprivileged user may still write on the file system that
  // holds path (statvfs).
  virtual Status GetFreeSpace(const std::string& path, uint64_t& freeBytes) = 0;
  // Takes an advisory lock on path (CHostLock::Acquire: waitMs, create).
  virtual Status Lock(const std::string& path, bool exclusive, int waitMs, bool create, CHostLock& lock) = 0;
};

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

// The host's real file system.
CHostFileSystem& HostFileSystem();

// The value of an environment variable, or "" when unset.
std::string GetEnv(const char* name);
// The home directory: $HOME, else the password database.
std::string HomeDir();
// The directory of the running executable (from /proc/self/exe).
std::string ProgramDir();

// The streams of a terminal program.
enum class StdStream { kIn, kOut, kErr };
// True when the stream is connected to a terminal.
bool IsTerminal(StdStream stream);
// The width of the terminal on standard error in columns; 0 when unknown.
int TerminalColumns();
// The full host path of the running executable.
std::string ProgramPath();
