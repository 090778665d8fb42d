// The file system of the machine as Windows programs see it: every path is a
// Windows path on one of the prefix's drives. The core reaches files only
// through this interface, so that tests can wrap it and make calls fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Prefix.h"
#include "platform/Status.h"
#include "platform/WinTypes.h"

// Host identity of a directory entry, for guards against symbolic-link loops.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class CReadableFile;
class CLockFile;

// A directory that was listed, kept by a walk so that its subdirectories are
// listed from it (CFileSystem::FindFirstIn) rather than by their full paths.
class CDirHandle {
 public:
  virtual ~CDirHandle() = default;
};

// One directory listing in progress (find-first/find-next).
class CFindFile {
 public:
  virtual ~CFindFile() = default;
  // Fills the next entry; false at the end. Entries that vanished since the
  // listing was read are skipped.
  virtual bool Next(FindData& data) = 0;
  // Identity of the entry last returned (symbolic links followed).
  virtual FileIdentity Identity() const = 0;
  // True when the entry last returned is a symbolic link on the host.
  virtual bool IsSymlink() const = 0;
  // Opens the entry last returned for reading, found from the listed
  // directory rather than by its full path (cheaper for every file of a long
  // listing). Only regular files are opened; a pipe never blocks the call.
  // NotSupported from listings that cannot; callers then use OpenForRead.
  virtual Status OpenEntry(std::unique_ptr<CReadableFile>& file) {
    file.reset();
    return Status::NotSupported("this listing cannot open its entries");
  }
  // The listed directory, for listing its subdirectories with FindFirstIn;
  // null from listings that cannot.
  virtual std::shared_ptr<CDirHandle> Directory() const { return nullptr; }
  // Host identity of the listed directory itself (a drive root lists no
  // "."); false when the listing cannot tell.
  virtual bool DirectoryIdentity(FileIdentity&) const { return false; }
  // Find data of the entry last returned as the symbolic link it is, not
  // followed: the attributes of a file, the link's own times, and the length
  // of its target as the size. InvalidArgument when that entry is no
  // symbolic link; NotSupported from listings that cannot.
  virtual Status LinkData(FindData& data) {
    data = FindData();
    return Status::NotSupported("this listing cannot read symbolic links");
  }
  // Host identities of the directory the entry last returned leads to
  // (links followed), or with ofEntry false of the listed directory, and of
  // every directory above it up to the host's root, nearest first.
  // NotSupported from listings that cannot tell.
  virtual Status HostAncestry(bool /*ofEntry*/, std::vector<FileIdentity>& chain) {
    chain.clear();
    return Status::NotSupported("this listing cannot tell where its directories lie");
  }
};

class CReadableFile {
 public:
  virtual ~CReadableFile() = default;
  // Reads up to n bytes; got = 0 at the end of the file.
  virtual Status Read(void* buf, size_t n, size_t& got) = 0;
  virtual Status Seek(uint64_t offset) = 0;
  // Reads up to n bytes at offset, leaving the position of Read alone where
  // the file can (got = 0 at or past the end).
  virtual Status ReadAt(uint64_t offset, void* buf, size_t n, size_t& got) {
    Status s = Seek(offset);
    return s ? Read(buf, n, got) : s;
  }
  virtual uint64_t Size() const = 0;
};

class CWritableFile {
 public:
  virtual ~CWritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Writes data at an absolute offset (the file grows as needed).
  virtual Status WriteAt(uint64_t offset, std::string_view data) = 0;
  // Flushes to disk.
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

class CFileSystem {
 public:
  virtual ~CFileSystem() = default;

  // Starts a listing of "dir\pattern" ("C:\WINDOWS\*.*"). A directory that is
  // not a drive root lists "." and ".." first. NotFound when nothing matches;
  // NotSupported for directories on pseudo file systems (/proc, /sys, ...).
  virtual Status FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) = 0;
  // The same for the subdirectory `name` (as a listing returned it) of a
  // directory listed before, found from that directory rather than by its
  // full path, so that a walk lists any depth. winPattern is the full
  // pattern ("C:\A\name\*.*") as FindFirst takes it: its last part is
  // the pattern, and it names the listing in messages. NotFound when name
  // is gone. Without dir, and in this version, FindFirst lists winPattern.
  virtual Status FindFirstIn(const std::shared_ptr<CDirHandle>& /*dir*/, std::string_view /*name*/,
                             std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) {
    return FindFirst(winPattern, find, first);
  }
  // Lists every entry of the subdirectory `name` of a directory listed
  // before but "." and "..", for a walk that has no use for them (reading
  // their find data costs two calls to the host per directory). winDir is
  // the subdirectory's path ("C:\A\name"). An empty directory is a listing
  // that has no entries; NotFound when name is gone. known, when given, is
  // the identity the parent's listing found for name: it is taken for the
  // subdirectory's without asking the host again. By default through
  // FindFirstIn.
  virtual Status ListEntriesIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name, std::string_view winDir,
                               std::unique_ptr<CFindFile>& find, const FileIdentity* known = nullptr);
  // Find data of one file or directory (the name part without path).
  virtual Status GetFileStatus(std::string_view winPath, FindData& data) = 0;
  // Sets READONLY (the write bits), HIDDEN and SYSTEM (stored as Wine does, in
  // the user.DOSATTRIB attribute). ARCHIVE and DIRECTORY follow the file type.
  virtual Status SetAttributes(std::string_view winPath, uint32_t attributes) = 0;
  // Sets the times that are given (null pointers are left unchanged); the
  // creation time cannot be set on Linux and is ignored.
  virtual Status SetFileTimes(std::string_view winPath, const FILETIME* creation, const FILETIME* lastAccess,
                              const FILETIME* lastWrite) = 0;
  // Copies contents, last-write time and attributes. AlreadyExists when the
  // target exists and failIfExists is set.
  virtual Status CopyFile(std::string_view from, std::string_view to, bool failIfExists) = 0;
  // Renames, or copies and deletes across file systems. Ok without a change
  // when both paths name one file.
  virtual Status MoveFile(std::string_view from, std::string_view to, bool replaceExisting) = 0;
  virtual Status DeleteFile(std::string_view winPath) = 0;
  virtual Status CreateDirectory(std::string_view winPath) = 0;
  // Removes an empty directory.
  virtual Status RemoveDirectory(std::string_view winPath) = 0;
  virtual Status OpenForRead(std::string_view winPath, std::unique_ptr<CReadableFile>& file) = 0;
  // Creates or truncates a file for writing.
  virtual Status OpenForWrite(std::string_view winPath, std::unique_ptr<CWritableFile>& file) = 0;
  // The machine's temp directory: the user's TEMP folder, else "C:\windows\temp".
  virtual Status GetTempPath(std::string& winPath) = 0;
  // Creates an empty file "<prefix>XXXX.tmp" with a unique hex number in dir
  // and returns its Windows path.
  virtual Status GetTempFileName(std::string_view dir, std::string_view prefix, std::string& winPath) = 0;
  // The directory of the running program, as a Windows path (usually on Z:).
  virtual Status GetProgramDirectory(std::string& winPath) = 0;
  virtual uint32_t GetDriveType(std::string_view root) = 0;
  virtual Status GetDiskFreeSpace(std::string_view winPath, uint64_t& freeBytes, uint64_t& totalBytes) = 0;
  virtual Status ToHostPath(std::string_view winPath, std::string& hostPath) = 0;
  // Opens a file for appending, made when missing; each Append is one write
  // at the end, so that lines two processes append never mix.
  virtual Status OpenForAppend(std::string_view winPath, std::unique_ptr<CWritableFile>& file) = 0;
  // Creates a directory and its missing parents; Ok when it exists.
  virtual Status CreateDirectories(std::string_view winPath) = 0;
  // Takes the lock file at winPath (made when missing) without waiting, as
  // CLockFile::TryLock does; what names the work the lock guards.
  virtual Status LockFile(std::string_view winPath, std::string_view what, CLockFile& lock) = 0;
  // Where winPath lies with every link resolved: one text for one place,
  // whatever path or drive reached it.
  virtual Status GetCanonicalLocation(std::string_view winPath, std::string& location) = 0;
  // Busy when a running program of the machine holds the file (mapped or
  // open), so that it cannot be replaced now; Ok when none does or the file
  // does not exist. By default nothing holds a file.
  virtual Status CheckInUse(std::string_view /*winPath*/) { return Status::Ok(); }

  // INVALID_FILE_ATTRIBUTES when the file does not exist.
  uint32_t GetFileAttributes(std::string_view winPath);
};

// The real file system of a prefix.
class CPrefixFileSystem : public CFileSystem {
 public:
  explicit CPrefixFileSystem(const CPrefix& prefix) : m_prefix(prefix) {}
  const CPrefix& Prefix() const { return m_prefix; }
  // The process folder the in-use check walks (for tests).
  void SetProcRoot(std::string procRoot) { m_procRoot = std::move(procRoot); }

  Status FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) override;
  Status FindFirstIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name, std::string_view winPattern,
                     std::unique_ptr<CFindFile>& find, FindData& first) override;
  Status ListEntriesIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name, std::string_view winDir,
                       std::unique_ptr<CFindFile>& find, const FileIdentity* known = nullptr) override;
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
  Status GetProgramDirectory(std::string& winPath) override;
  uint32_t GetDriveType(std::string_view root) override { return m_prefix.GetDriveType(root); }
  Status GetDiskFreeSpace(std::string_view winPath, uint64_t& freeBytes, uint64_t& totalBytes) override {
    return m_prefix.GetDiskFreeSpace(winPath, freeBytes, totalBytes);
  }
  Status ToHostPath(std::string_view winPath, std::string& hostPath) override {
    return m_prefix.ToHostPath(winPath, hostPath);
  }
  Status OpenForAppend(std::string_view winPath, std::unique_ptr<CWritableFile>& file) override;
  Status CreateDirectories(std::string_view winPath) override;
  Status LockFile(std::string_view winPath, std::string_view what, CLockFile& lock) override;
  Status GetCanonicalLocation(std::string_view winPath, std::string& location) override;
  // A file is in use when a Windows program running on this prefix maps it
  // or holds it open.
  Status CheckInUse(std::string_view winPath) override;

 private:
  CPrefix m_prefix;
  std::string m_procRoot = "/proc";
};
