// A file system that passes every call to another one and makes chosen calls
// fail with a chosen error, for tests of error paths (a full disk on the k-th
// write, an unreadable directory, a vanished file).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"

// The calls that can be made to fail. The host file system's calls count as
// their like of the machine's (GetStatus as kGetFileStatus, MakeDirectories
// as kCreateDirectories, OpenForWrite in append mode as kOpenForAppend).
enum class FsOp {
  kFindFirst, kFindNext, kGetFileStatus, kSetAttributes, kSetFileTimes, kCopyFile, kMoveFile, kDeleteFile,
  kCreateDirectory, kRemoveDirectory, kOpenForRead, kOpenForWrite, kRead, kWrite, kSync, kClose,
  kGetTempPath, kGetTempFileName, kGetDiskFreeSpace,
  kOpenForAppend, kCreateDirectories, kLockFile, kGetCanonicalLocation,
  kReadFile, kReplaceFile, kRename, kListDirectory, kSetExecutable, kToHostPath, kCheckInUse,
};

// Which calls fail, and how many were made: the rules both wrappers keep.
class CFaultPlan {
 public:
  // The call of op after `successes` successful ones fails with error (once,
  // or every time from then on when `sticky`). A non-empty pathPart limits the
  // rule to calls whose (first) path contains it, ignoring letter case. For
  // kFindNext a failure ends the listing early.
  void FailAfter(FsOp op, int successes, Status error, bool sticky = false, std::string pathPart = "");
  // Every call of op (on paths containing pathPart) fails with error.
  void FailAlways(FsOp op, Status error, std::string pathPart = "") { FailAfter(op, 0, std::move(error), true, std::move(pathPart)); }
  void Reset();
  // How many calls of op were made so far.
  int Calls(FsOp op) const;
  // Checks the rules for one call; returns the injected error or Ok. Used by
  // the wrapped files and listings as well.
  Status Check(FsOp op, std::string_view path);

 private:
  struct Rule {
    FsOp op;
    int remaining;  // successful calls still allowed
    Status error;
    bool sticky;
    std::string pathPart;
    bool spent = false;
  };
  mutable std::mutex m_mutex;
  std::vector<Rule> m_rules;
  std::map<FsOp, int> m_calls;
};

class CFaultInjectingFileSystem : public CFileSystem, public CFaultPlan {
 public:
  explicit CFaultInjectingFileSystem(CFileSystem& base) : m_base(base) {}

  Status FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) override;
  // Counts and fails as FindFirst of winPattern.
  Status FindFirstIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name, std::string_view winPattern,
                     std::unique_ptr<CFindFile>& find, FindData& first) override;
  Status GetFileStatus(std::string_view winPath, FindData& data) override;
  Status SetAttributes(std::string_view winPath, uint32_t attributes) override;
  Status SetFileTimes(std::string_view winPath, const FILETIME* creation, const FILETIME* lastAccess,
                      const FILETIME* lastWrite) override;
  Status CopyFile(std::string_view from, std::string_view to, bool failIfExists) override;
  Status MoveFile(std::string_view from, std::string_view to, bool replaceExisting) override;
  Status DeleteFile(std::string_view winPath) override;
  Status CreateDirectory(std::string_view winPath) override;
  Status RemoveDirectory(std::string_view winPath) override;
  Status OpenForRead(std::string_view winPath, std::unique_ptr<CReadableFile>& file) override;
  Status OpenForWrite(std::string_view winPath, std::unique_ptr<CWritableFile>& file) override;
  Status GetTempPath(std::string& winPath) override;
  Status GetTempFileName(std::string_view dir, std::string_view prefix, std::string& winPath) override;
  Status GetProgramDirectory(std::string& winPath) override { return m_base.GetProgramDirectory(winPath); }
  uint32_t GetDriveType(std::string_view root) override { return m_base.GetDriveType(root); }
  Status GetDiskFreeSpace(std::string_view winPath, uint64_t& freeBytes, uint64_t& totalBytes) override;
  Status ToHostPath(std::string_view winPath, std::string& hostPath) override;
  Status OpenForAppend(std::string_view winPath, std::unique_ptr<CWritableFile>& file) override;
  Status CreateDirectories(std::string_view winPath) override;
  Status LockFile(std::string_view winPath, std::string_view what, CLockFile& lock) override;
  Status GetCanonicalLocation(std::string_view winPath, std::string& location) override;
  // An injected failure (Busy) makes the file in use.
  Status CheckInUse(std::string_view winPath) override;

 private:
  CFileSystem& m_base;
};

// The same for files named by host paths.
class CFaultInjectingHostFileSystem : public CHostFileSystem, public CFaultPlan {
 public:
  explicit CFaultInjectingHostFileSystem(CHostFileSystem& base = HostFileSystem()) : m_base(base) {}

  Status OpenForRead(const std::string& path, std::unique_ptr<CReadableFile>& file) override;
  Status OpenForWrite(const std::string& path, WriteMode mode, std::unique_ptr<CWritableFile>& file) override;
  Status ReadFile(const std::string& path, std::string& out, size_t maxBytes) override;
  Status ReplaceFile(const std::string& path, std::string_view data) override;
  Status GetStatus(const std::string& path, HostFileStatus& status, bool followLinks) override;
  Status DeleteFile(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to, bool flushDirectory = true) override;
  Status MakeDirectories(const std::string& path) override;
  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  Status RealPath(const std::string& path, std::string& resolved) override;
  Status SetExecutable(const std::string& path) override;
  Status Lock(const std::string& path, bool exclusive, int waitMs, bool create, CHostLock& lock) override;
  // Counts and fails as kCreateDirectory, kRemoveDirectory and kGetDiskFreeSpace.
  Status MakeTempDirectory(const std::string& parent, const std::string& prefix, std::string& made) override;
  Status RemoveDirectory(const std::string& path) override;
  Status GetFreeSpace(const std::string& path, uint64_t& freeBytes) override;

 private:
  CHostFileSystem& m_base;
};
