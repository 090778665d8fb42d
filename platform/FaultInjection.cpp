/*
 * Injects failures into file-system calls for tests. Every wrapped call first asks
 * CFaultPlan::Check, which counts it and either returns an injected error, in which case the base
 * file system is never called, or lets the call through. Files and listings opened through a
 * wrapper are wrapped as well, with the path they were opened by, so their reads, writes, syncs,
 * closes and listing steps keep consulting the same plan. Each wrapping file system is its own
 * plan, and wrapped files and listings hold a reference to it, so they must not outlive it.
 * FailAfter, Reset, Calls and Check all lock one mutex.
 */
#include "platform/FaultInjection.h"

#include "platform/CaseFold.h"

namespace {

// A listing whose steps are checked as kFindNext against the pattern, and whose per-entry calls
// are checked against the full path of the entry last returned.
class CFaultyFind : public CFindFile {
 public:
  // first is the name of the entry FindFirst already returned, so EntryPath is right before any
  // Next.
  CFaultyFind(std::unique_ptr<CFindFile> base, CFaultInjectingFileSystem& fs, std::string path, std::string first)
      : m_base(std::move(base)), m_fs(fs), m_path(std::move(path)), m_current(std::move(first)) {}
  bool Next(FindData& data) override {
    // An injected failure returns false without calling the base, which ends the listing; the step
    // is counted even when the base has no entries left.
    if (!m_fs.Check(FsOp::kFindNext, m_path)) return false;
    if (!m_base->Next(data)) return false;
    m_current = data.cFileName;
    return true;
  }
  // Identity, IsSymlink, Directory and DirectoryIdentity pass straight through and are neither
  // counted nor failed.
  FileIdentity Identity() const override { return m_base->Identity(); }
  bool IsSymlink() const override { return m_base->IsSymlink(); }
  // Counts and fails as OpenForRead of the entry's full path.
  Status OpenEntry(std::unique_ptr<CReadableFile>& file) override;
  std::shared_ptr<CDirHandle> Directory() const override { return m_base->Directory(); }
  bool DirectoryIdentity(FileIdentity& id) const override { return m_base->DirectoryIdentity(id); }
  // Both count and fail as GetFileStatus of the entry's full path.
  Status LinkData(FindData& data) override;
  Status HostAncestry(bool ofEntry, std::vector<FileIdentity>& chain) override;

 private:
  std::unique_ptr<CFindFile> m_base;
  CFaultInjectingFileSystem& m_fs;
  std::string EntryPath() const;
  std::string m_path;     // the listed pattern
  std::string m_current;  // name of the entry last returned
};

// A readable file whose Read and ReadAt are checked as kRead by the path it was opened with; Seek
// and Size are not checked.
class CFaultyReadable : public CReadableFile {
 public:
  CFaultyReadable(std::unique_ptr<CReadableFile> base, CFaultPlan& fs, std::string path)
      : m_base(std::move(base)), m_fs(fs), m_path(std::move(path)) {}
  Status Read(void* buf, size_t n, size_t& got) override {
    Status s = m_fs.Check(FsOp::kRead, m_path);
    if (!s) return s;
    return m_base->Read(buf, n, got);
  }
  Status Seek(uint64_t offset) override { return m_base->Seek(offset); }
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t& got) override {
    Status s = m_fs.Check(FsOp::kRead, m_path);
    if (!s) return s;
    return m_base->ReadAt(offset, buf, n, got);
  }
  uint64_t Size() const override { return m_base->Size(); }

 private:
  std::unique_ptr<CReadableFile> m_base;
  CFaultPlan& m_fs;
  std::string m_path;
};

// A writable file whose Append and WriteAt are checked as kWrite, Sync as kSync and Close as
// kClose.
class CFaultyWritable : public CWritableFile {
 public:
  CFaultyWritable(std::unique_ptr<CWritableFile> base, CFaultPlan& fs, std::string path)
      : m_base(std::move(base)), m_fs(fs), m_path(std::move(path)) {}
  Status Append(std::string_view data) override {
    Status s = m_fs.Check(FsOp::kWrite, m_path);
    return s ? m_base->Append(data) : s;
  }
  Status WriteAt(uint64_t offset, std::string_view data) override {
    Status s = m_fs.Check(FsOp::kWrite, m_path);
    return s ? m_base->WriteAt(offset, data) : s;
  }
  Status Sync() override {
    Status s = m_fs.Check(FsOp::kSync, m_path);
    return s ? m_base->Sync() : s;
  }
  Status Close() override {
    Status s = m_fs.Check(FsOp::kClose, m_path);
    // The base is closed whatever the plan says; an injected error then replaces the base's
    // result.
    Status c = m_base->Close();
    return s ? c : s;
  }

 private:
  std::unique_ptr<CWritableFile> m_base;
  CFaultPlan& m_fs;
  std::string m_path;
};

std::string CFaultyFind::EntryPath() const {
  // The pattern's directory part up to the last backslash or slash, plus the current name: pattern
  // C:\dir\*.txt with current a.txt gives C:\dir\a.txt; a pattern without a separator gives the
  // bare name.
  size_t slash = m_path.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1)) + m_current;
}

Status CFaultyFind::LinkData(FindData& data) {
  Status s = m_fs.Check(FsOp::kGetFileStatus, EntryPath());
  return s ? m_base->LinkData(data) : s;
}

Status CFaultyFind::HostAncestry(bool ofEntry, std::vector<FileIdentity>& chain) {
  // ofEntry checks the entry's full path; otherwise the listed pattern itself.
  Status s = m_fs.Check(FsOp::kGetFileStatus, ofEntry ? EntryPath() : m_path);
  return s ? m_base->HostAncestry(ofEntry, chain) : s;
}

Status CFaultyFind::OpenEntry(std::unique_ptr<CReadableFile>& file) {
  std::string path = EntryPath();
  Status s = m_fs.Check(FsOp::kOpenForRead, path);
  if (!s) return s;
  std::unique_ptr<CReadableFile> base;
  s = m_base->OpenEntry(base);
  // The entry's file is wrapped with the same path, so its reads match the same path rules.
  if (s) file = std::make_unique<CFaultyReadable>(std::move(base), m_fs, path);
  return s;
}

}  // namespace

void CFaultPlan::FailAfter(FsOp op, int successes, Status error, bool sticky, std::string pathPart) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // pathPart is folded once here and Check folds the call's path, so the substring test ignores
  // letter case. Rules accumulate; a new one never replaces an older one.
  m_rules.push_back(Rule{op, successes, std::move(error), sticky, FoldCase(pathPart)});
}

void CFaultPlan::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Clears rules and counts both, so Calls starts again from zero.
  m_rules.clear();
  m_calls.clear();
}

int CFaultPlan::Calls(FsOp op) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_calls.find(op);
  return it == m_calls.end() ? 0 : it->second;
}

Status CFaultPlan::Check(FsOp op, std::string_view path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Every call is counted before the rules are looked at, whether it then fails or succeeds;
  // counts are per op, not per path.
  ++m_calls[op];
  // Folded at most once per call, and only when a rule with a path part is reached.
  std::string folded;
  for (Rule& r : m_rules) {
    // Rules are tried in the order they were added; a non-sticky rule that has fired is skipped
    // from then on.
    if (r.op != op || r.spent) continue;
    if (!r.pathPart.empty()) {
      if (folded.empty()) folded = FoldCase(path);
      if (folded.find(r.pathPart) == std::string::npos) continue;
    }
    // A matching rule with calls left lets this one through and the search goes on, so one call
    // can use up the allowance of several rules. With FailAfter(kWrite, 2, e): writes 1 and 2 take
    // remaining from 2 to 0, write 3 returns e, and write 4 succeeds again.
    if (r.remaining > 0) {
      --r.remaining;
      continue;
    }
    // A sticky rule stays at zero remaining and fails every later matching call; the first rule to
    // fire wins, and the rules after it are neither tried nor decremented.
    if (!r.sticky) r.spent = true;
    return r.error;
  }
  return Status::Ok();
}

Status CFaultInjectingFileSystem::FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find,
                                            FindData& first) {
  // Checked before forwarding, so an injected failure leaves the base untouched and find and first
  // unset.
  Status s = Check(FsOp::kFindFirst, winPattern);
  if (!s) return s;
  std::unique_ptr<CFindFile> base;
  s = m_base.FindFirst(winPattern, base, first);
  // The first entry's name seeds the listing wrapper's current name.
  if (s) find = std::make_unique<CFaultyFind>(std::move(base), *this, std::string(winPattern), first.cFileName);
  return s;
}

Status CFaultInjectingFileSystem::FindFirstIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name,
                                              std::string_view winPattern, std::unique_ptr<CFindFile>& find,
                                              FindData& first) {
  // Without a directory this is FindFirst, which a test's file system may
  // hook as well.
  if (!dir) return FindFirst(winPattern, find, first);
  // With a directory, the check uses winPattern alone; name is not matched against rules.
  Status s = Check(FsOp::kFindFirst, winPattern);
  if (!s) return s;
  std::unique_ptr<CFindFile> base;
  s = m_base.FindFirstIn(dir, name, winPattern, base, first);
  if (s) find = std::make_unique<CFaultyFind>(std::move(base), *this, std::string(winPattern), first.cFileName);
  return s;
}

Status CFaultInjectingFileSystem::GetFileStatus(std::string_view winPath, FindData& data) {
  Status s = Check(FsOp::kGetFileStatus, winPath);
  return s ? m_base.GetFileStatus(winPath, data) : s;
}

Status CFaultInjectingFileSystem::SetAttributes(std::string_view winPath, uint32_t attributes) {
  Status s = Check(FsOp::kSetAttributes, winPath);
  return s ? m_base.SetAttributes(winPath, attributes) : s;
}

Status CFaultInjectingFileSystem::SetFileTimes(std::string_view winPath, const FILETIME* creation,
                                               const FILETIME* lastAccess, const FILETIME* lastWrite) {
  Status s = Check(FsOp::kSetFileTimes, winPath);
  return s ? m_base.SetFileTimes(winPath, creation, lastAccess, lastWrite) : s;
}

Status CFaultInjectingFileSystem::CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  // Copy and move are matched by their source path only, so a pathPart naming the destination
  // never fires.
  Status s = Check(FsOp::kCopyFile, from);
  return s ? m_base.CopyFile(from, to, failIfExists) : s;
}

Status CFaultInjectingFileSystem::MoveFile(std::string_view from, std::string_view to, bool replaceExisting) {
  Status s = Check(FsOp::kMoveFile, from);
  return s ? m_base.MoveFile(from, to, replaceExisting) : s;
}

Status CFaultInjectingFileSystem::DeleteFile(std::string_view winPath) {
  Status s = Check(FsOp::kDeleteFile, winPath);
  return s ? m_base.DeleteFile(winPath) : s;
}

Status CFaultInjectingFileSystem::CreateDirectory(std::string_view winPath) {
  Status s = Check(FsOp::kCreateDirectory, winPath);
  return s ? m_base.CreateDirectory(winPath) : s;
}

Status CFaultInjectingFileSystem::RemoveDirectory(std::string_view winPath) {
  Status s = Check(FsOp::kRemoveDirectory, winPath);
  return s ? m_base.RemoveDirectory(winPath) : s;
}

Status CFaultInjectingFileSystem::OpenForRead(std::string_view winPath, std::unique_ptr<CReadableFile>& file) {
  Status s = Check(FsOp::kOpenForRead, winPath);
  if (!s) return s;
  std::unique_ptr<CReadableFile> base;
  s = m_base.OpenForRead(winPath, base);
  if (s) file = std::make_unique<CFaultyReadable>(std::move(base), *this, std::string(winPath));
  return s;
}

Status CFaultInjectingFileSystem::OpenForWrite(std::string_view winPath, std::unique_ptr<CWritableFile>& file) {
  Status s = Check(FsOp::kOpenForWrite, winPath);
  if (!s) return s;
  std::unique_ptr<CWritableFile> base;
  s = m_base.OpenForWrite(winPath, base);
  if (s) file = std::make_unique<CFaultyWritable>(std::move(base), *this, std::string(winPath));
  return s;
}

Status CFaultInjectingFileSystem::GetTempPath(std::string& winPath) {
  // No path: a rule with a non-empty pathPart can never match GetTempPath.
  Status s = Check(FsOp::kGetTempPath, "");
  return s ? m_base.GetTempPath(winPath) : s;
}

Status CFaultInjectingFileSystem::GetTempFileName(std::string_view dir, std::string_view prefix, std::string& winPath) {
  // Matched by the directory, not by the prefix.
  Status s = Check(FsOp::kGetTempFileName, dir);
  return s ? m_base.GetTempFileName(dir, prefix, winPath) : s;
}

Status CFaultInjectingFileSystem::GetDiskFreeSpace(std::string_view winPath, uint64_t& freeBytes, uint64_t& totalBytes) {
  Status s = Check(FsOp::kGetDiskFreeSpace, winPath);
  return s ? m_base.GetDiskFreeSpace(winPath, freeBytes, totalBytes) : s;
}

Status CFaultInjectingFileSystem::OpenForAppend(std::string_view winPath, std::unique_ptr<CWritableFile>& file) {
  Status s = Check(FsOp::kOpenForAppend, winPath);
  if (!s) return s;
  std::unique_ptr<CWritableFile> base;
  s = m_base.OpenForAppend(winPath, base);
  if (s) file = std::make_unique<CFaultyWritable>(std::move(base), *this, std::string(winPath));
  return s;
}

Status CFaultInjectingFileSystem::CreateDirectories(std::string_view winPath) {
  Status s = Check(FsOp::kCreateDirectories, winPath);
  return s ? m_base.CreateDirectories(winPath) : s;
}

Status CFaultInjectingFileSystem::LockFile(std::string_view winPath, std::string_view what, CLockFile& lock) {
  Status s = Check(FsOp::kLockFile, winPath);
  return s ? m_base.LockFile(winPath, what, lock) : s;
}

Status CFaultInjectingFileSystem::ToHostPath(std::string_view winPath, std::string& hostPath) {
  Status s = Check(FsOp::kToHostPath, winPath);
  return s ? m_base.ToHostPath(winPath, hostPath) : s;
}

Status CFaultInjectingFileSystem::CheckInUse(std::string_view winPath) {
  Status s = Check(FsOp::kCheckInUse, winPath);
  return s ? m_base.CheckInUse(winPath) : s;
}

Status CFaultInjectingFileSystem::GetCanonicalLocation(std::string_view winPath, std::string& location) {
  Status s = Check(FsOp::kGetCanonicalLocation, winPath);
  return s ? m_base.GetCanonicalLocation(winPath, location) : s;
}

// The host wrapper keeps its own plan and wraps opened files with the host path.
Status CFaultInjectingHostFileSystem::OpenForRead(const std::string& path, std::unique_ptr<CReadableFile>& file) {
  Status s = Check(FsOp::kOpenForRead, path);
  if (!s) return s;
  std::unique_ptr<CReadableFile> base;
  s = m_base.OpenForRead(path, base);
  if (s) file = std::make_unique<CFaultyReadable>(std::move(base), *this, path);
  return s;
}

Status CFaultInjectingHostFileSystem::OpenForWrite(const std::string& path, WriteMode mode,
                                                   std::unique_ptr<CWritableFile>& file) {
  // Append mode counts as kOpenForAppend, every other mode as kOpenForWrite.
  Status s = Check(mode == WriteMode::kAppend ? FsOp::kOpenForAppend : FsOp::kOpenForWrite, path);
  if (!s) return s;
  std::unique_ptr<CWritableFile> base;
  s = m_base.OpenForWrite(path, mode, base);
  if (s) file = std::make_unique<CFaultyWritable>(std::move(base), *this, path);
  return s;
}

Status CFaultInjectingHostFileSystem::ReadFile(const std::string& path, std::string& out, size_t maxBytes) {
  Status s = Check(FsOp::kReadFile, path);
  return s ? m_base.ReadFile(path, out, maxBytes) : s;
}

Status CFaultInjectingHostFileSystem::ReplaceFile(const std::string& path, std::string_view data) {
  Status s = Check(FsOp::kReplaceFile, path);
  return s ? m_base.ReplaceFile(path, data) : s;
}

Status CFaultInjectingHostFileSystem::GetStatus(const std::string& path, HostFileStatus& status, bool followLinks) {
  Status s = Check(FsOp::kGetFileStatus, path);
  return s ? m_base.GetStatus(path, status, followLinks) : s;
}

Status CFaultInjectingHostFileSystem::DeleteFile(const std::string& path) {
  Status s = Check(FsOp::kDeleteFile, path);
  return s ? m_base.DeleteFile(path) : s;
}

Status CFaultInjectingHostFileSystem::Rename(const std::string& from, const std::string& to, bool flushDirectory) {
  // Matched by the source path only; flushDirectory is passed on unchanged.
  Status s = Check(FsOp::kRename, from);
  return s ? m_base.Rename(from, to, flushDirectory) : s;
}

Status CFaultInjectingHostFileSystem::MakeDirectories(const std::string& path) {
  Status s = Check(FsOp::kCreateDirectories, path);
  return s ? m_base.MakeDirectories(path) : s;
}

Status CFaultInjectingHostFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  Status s = Check(FsOp::kListDirectory, path);
  return s ? m_base.ListDirectory(path, names) : s;
}

Status CFaultInjectingHostFileSystem::RealPath(const std::string& path, std::string& resolved) {
  // RealPath shares kGetCanonicalLocation with the machine file system's GetCanonicalLocation.
  Status s = Check(FsOp::kGetCanonicalLocation, path);
  return s ? m_base.RealPath(path, resolved) : s;
}

Status CFaultInjectingHostFileSystem::SetExecutable(const std::string& path) {
  Status s = Check(FsOp::kSetExecutable, path);
  return s ? m_base.SetExecutable(path) : s;
}

Status CFaultInjectingHostFileSystem::Lock(const std::string& path, bool exclusive, int waitMs, bool create,
                                           CHostLock& lock) {
  Status s = Check(FsOp::kLockFile, path);
  return s ? m_base.Lock(path, exclusive, waitMs, create, lock) : s;
}

Status CFaultInjectingHostFileSystem::MakeTempDirectory(const std::string& parent, const std::string& prefix,
                                                       std::string& made) {
  // Checked once as kCreateDirectory against parent; the name of the made directory is not known
  // until the base returns.
  Status s = Check(FsOp::kCreateDirectory, parent);
  return s ? m_base.MakeTempDirectory(parent, prefix, made) : s;
}

Status CFaultInjectingHostFileSystem::RemoveDirectory(const std::string& path) {
  Status s = Check(FsOp::kRemoveDirectory, path);
  return s ? m_base.RemoveDirectory(path) : s;
}

Status CFaultInjectingHostFileSystem::GetFreeSpace(const std::string& path, uint64_t& freeBytes) {
  // Shares kGetDiskFreeSpace with the machine file system's GetDiskFreeSpace.
  Status s = Check(FsOp::kGetDiskFreeSpace, path);
  return s ? m_base.GetFreeSpace(path, freeBytes) : s;
}
