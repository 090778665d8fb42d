/*
 * Backs the Windows file system of a prefix with the host's POSIX calls. Most CPrefixFileSystem
 * methods first map the Windows path to a host path through m_prefix.ToHostPath, then turn errno
 * into a Status whose message names the Windows path. Open files are wrapped in CHostReadableFile
 * and CHostWritableFile, which own their descriptors. Listings come from CHostDirectoryListing,
 * either by full path or opened relative to a CHostDirectory listed before; CEntriesOnly drops "."
 * and ".." for the generic ListEntriesIn. Copies are written to a temporary file beside the target
 * and renamed into place.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/HostFile.h"
#include "platform/HostFind.h"
#include "platform/LockFile.h"
#include "platform/ProcessList.h"
#include "platform/SpecialFolders.h"
#include "platform/WinPath.h"

namespace {

// Owns fd and closes it on destruction. Size is taken once when the file is opened and does not
// follow later growth.
class CHostReadableFile : public CReadableFile {
 public:
  CHostReadableFile(int fd, std::string path, uint64_t size) : m_fd(fd), m_path(std::move(path)), m_size(size) {}
  ~CHostReadableFile() override { ::close(m_fd); }
  // Retries only when a signal interrupts the read; a short read is returned as it is, and got = 0
  // means the end of the file.
  Status Read(void* buf, size_t n, size_t& got) override {
    for (;;) {
      ssize_t r = ::read(m_fd, buf, n);
      if (r >= 0) {
        got = size_t(r);
        return Status::Ok();
      }
      if (errno != EINTR) return Status::FromErrno(errno, "cannot read " + m_path);
    }
  }
  // Moves the position that Read uses; ReadAt below does not depend on it.
  Status Seek(uint64_t offset) override {
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) return Status::FromErrno(errno, "cannot seek in " + m_path);
    return Status::Ok();
  }
  // Uses pread, so unlike the default Seek plus Read it leaves the position of Read unchanged and
  // can be mixed with Read calls.
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t& got) override {
    for (;;) {
      ssize_t r = ::pread(m_fd, buf, n, off_t(offset));
      if (r >= 0) {
        got = size_t(r);
        return Status::Ok();
      }
      if (errno != EINTR) return Status::FromErrno(errno, "cannot read " + m_path);
    }
  }
  uint64_t Size() const override { return m_size; }

 private:
  int m_fd;
  std::string m_path;
  uint64_t m_size;
};

// A single write may take fewer bytes than asked, so this loops until all n are written. With
// offset null it writes at the current position, or at the end for O_APPEND descriptors; otherwise
// it uses pwrite and advances *offset. Example: 100 bytes, first call writes 60, second writes 40
// at *offset + 60.
Status WriteFully(int fd, const char* p, size_t n, off_t* offset, const std::string& path) {
  while (n > 0) {
    ssize_t w = offset ? ::pwrite(fd, p, n, *offset) : ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, "cannot write " + path);
    }
    p += w;
    n -= size_t(w);
    if (offset) *offset += w;
  }
  return Status::Ok();
}

// m_fd is -1 once Close ran: Append and WriteAt then fail with InvalidArgument, Sync returns Ok
// and the destructor does not close again.
class CHostWritableFile : public CWritableFile {
 public:
  CHostWritableFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  ~CHostWritableFile() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  Status Append(std::string_view data) override {
    if (m_fd < 0) return Status::InvalidArgument(m_path + " is closed");
    return WriteFully(m_fd, data.data(), data.size(), nullptr, m_path);
  }
  Status WriteAt(uint64_t offset, std::string_view data) override {
    if (m_fd < 0) return Status::InvalidArgument(m_path + " is closed");
    off_t off = off_t(offset);
    return WriteFully(m_fd, data.data(), data.size(), &off, m_path);
  }
  Status Sync() override {
    if (m_fd >= 0 && ::fsync(m_fd) != 0) return Status::FromErrno(errno, "cannot flush " + m_path);
    return Status::Ok();
  }
  // m_fd is cleared before the result is checked, so a failed close is neither retried here nor
  // repeated by the destructor; a second Close returns Ok.
  Status Close() override {
    if (m_fd < 0) return Status::Ok();
    int r = ::close(m_fd);
    m_fd = -1;
    if (r != 0) return Status::FromErrno(errno, "cannot close " + m_path);
    return Status::Ok();
  }

 private:
  int m_fd;
  std::string m_path;
};

// Any failure of StatHostPath, not only a missing file, counts as absent.
bool HostExists(const std::string& path) {
  struct stat st;
  return StatHostPath(path, st, false) == 0;
}

// Copies contents, mode, the DOS attribute and the times of one host file to a
// new file at to (replaced atomically).
Status CopyHostFile(const std::string& from, const std::string& to) {
  // Order matters: open and check the source, write a temporary copy, copy the DOS attribute and
  // times, close, then rename over the target so it is never left half-written.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::FromErrno(errno, "cannot open " + from);
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return Status::AccessDenied(from + " is a directory");
  }
  // The temporary name sits in the target's directory, so the final rename stays on one file
  // system; the process id keeps concurrent copies apart. Example: "b.txt" gives "b.txt.copy4321".
  std::string tmp = to + ".copy" + std::to_string(::getpid());
  // Only the permission bits of the source are kept, further reduced by the umask.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return Status::FromErrno(err, "cannot create " + to);
  }
  Status s;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      s = Status::FromErrno(errno, "cannot read " + from);
      break;
    }
    if (n == 0) break;
    s = WriteFully(out, buf, size_t(n), nullptr, to);
    if (!s) break;
  }
  // The DOS attribute is copied on a best-effort basis: a missing attribute, one longer than 64
  // bytes, or a failed set is ignored.
  char attr[64];
  ssize_t an = ::fgetxattr(in, "user.DOSATTRIB", attr, sizeof attr);
  if (an > 0) ::fsetxattr(out, "user.DOSATTRIB", attr, size_t(an), 0);
  // Times are set after all data is written, since the writes themselves would update the
  // modification time.
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (s && ::futimens(out, times) != 0) s = Status::FromErrno(errno, "cannot set the times of " + to);
  // A close error is reported only when nothing failed before it; otherwise the earlier error
  // stands.
  if (::close(out) != 0 && s) s = Status::FromErrno(errno, "cannot write " + to);
  ::close(in);
  // Renames only on success; on any failure the temporary file is removed and the target keeps its
  // old contents.
  if (s && ::rename(tmp.c_str(), to.c_str()) != 0) s = Status::FromErrno(errno, "cannot replace " + to);
  if (!s) ::unlink(tmp.c_str());
  return s;
}

}  // namespace

std::unique_ptr<CReadableFile> MakeHostReadableFile(int fd, std::string path, uint64_t size) {
  return std::make_unique<CHostReadableFile>(fd, std::move(path), size);
}

std::unique_ptr<CWritableFile> MakeHostWritableFile(int fd, std::string path) {
  return std::make_unique<CHostWritableFile>(fd, std::move(path));
}

// Any failing status, not only NotFound, yields INVALID_FILE_ATTRIBUTES.
uint32_t CFileSystem::GetFileAttributes(std::string_view winPath) {
  FindData data;
  return GetFileStatus(winPath, data) ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// The last path part is the pattern and the rest the directory. Example: "C:\WINDOWS\*.*" lists
// "C:\WINDOWS" with "*.*". When no part remains the directory is a drive root, and Open is told so
// through its third argument.
Status CPrefixFileSystem::FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) {
  find.reset();
  WinPath path;
  Status s = ParseWinPath(winPattern, path);
  if (!s) return s;
  if (path.parts.empty()) return Status::InvalidArgument("no file name pattern in \"" + std::string(winPattern) + "\"");
  std::string pattern = path.parts.back();
  path.parts.pop_back();
  bool isRoot = path.parts.empty();
  std::string hostDir;
  s = m_prefix.ToHostPath(FormatWinPath(path), hostDir);
  if (!s) return s;
  auto listing = std::make_unique<CHostDirectoryListing>();
  s = listing->Open(hostDir, pattern, !isRoot);
  if (!s) {
    // NotFound from Open is reported as a missing directory only when the host directory itself is
    // absent; otherwise Open's own status is passed on.
    if (s.IsNotFound() && !HostExists(hostDir)) return Status::NotFound(FormatWinPath(path) + " does not exist");
    return s;
  }
  // An empty match leaves find null and returns NotFound.
  if (!listing->Next(first)) return Status::NotFound("no entries match " + std::string(winPattern));
  find = std::move(listing);
  return Status::Ok();
}

Status CPrefixFileSystem::FindFirstIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name,
                                      std::string_view winPattern, std::unique_ptr<CFindFile>& find,
                                      FindData& first) {
  // Without a CHostDirectory (null or from another kind of listing) this falls back to listing the
  // full path.
  auto parent = std::dynamic_pointer_cast<CHostDirectory>(dir);
  if (!parent) return FindFirst(winPattern, find, first);
  find.reset();
  size_t separator = winPattern.find_last_of("\\/");
  // The pattern must end in a non-empty part after a separator, and name must be one plain
  // component, neither "." nor "..", so the listing stays directly below the parent. Example:
  // "C:\A\sub\*.*" splits at index 8 into winDir "C:\A\sub" and pattern "*.*".
  if (separator == std::string_view::npos || separator + 1 == winPattern.size() || name.empty() ||
      name.find('/') != std::string_view::npos || name == "." || name == "..")
    return Status::InvalidArgument("cannot list \"" + std::string(winPattern) + "\" below a listed directory");
  std::string winDir(winPattern.substr(0, separator));
  // A subdirectory is never a drive root: it lists "." and ".." first.
  auto listing = std::make_unique<CHostDirectoryListing>();
  Status s = listing->OpenIn(parent, std::string(name), winPattern.substr(separator + 1), std::move(winDir));
  if (!s) return s;
  if (!listing->Next(first)) return Status::NotFound("no entries match " + std::string(winPattern));
  find = std::move(listing);
  return Status::Ok();
}

namespace {

// A listing of FindFirstIn without its "." and ".." entries, the first entry
// given back first.
class CEntriesOnly : public CFindFile {
 public:
  CEntriesOnly(std::unique_ptr<CFindFile> inner, const FindData& first) : m_inner(std::move(inner)), m_first(first) {}
  // Returns the held first entry once, then the inner listing's entries. Only entries marked as
  // directories and named "." or ".." are skipped, so a file with such a name would pass.
  bool Next(FindData& data) override {
    for (;;) {
      if (m_haveFirst) {
        m_haveFirst = false;
        data = m_first;
      } else if (!m_inner->Next(data)) {
        return false;
      }
      std::string_view name = data.cFileName;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (name != "." && name != "..")) return true;
    }
  }
  // Forwarded as they are: while the first entry is current the inner listing has not advanced, so
  // its last entry is still that first entry.
  FileIdentity Identity() const override { return m_inner->Identity(); }
  bool IsSymlink() const override { return m_inner->IsSymlink(); }
  Status OpenEntry(std::unique_ptr<CReadableFile>& file) override { return m_inner->OpenEntry(file); }
  std::shared_ptr<CDirHandle> Directory() const override { return m_inner->Directory(); }
  bool DirectoryIdentity(FileIdentity& id) const override { return m_inner->DirectoryIdentity(id); }
  Status LinkData(FindData& data) override { return m_inner->LinkData(data); }
  Status HostAncestry(bool ofEntry, std::vector<FileIdentity>& chain) override {
    return m_inner->HostAncestry(ofEntry, chain);
  }

 private:
  std::unique_ptr<CFindFile> m_inner;
  FindData m_first;
  bool m_haveFirst = true;
};

}  // namespace

// The generic version lists "winDir\*.*" through FindFirstIn and wraps it; known is not used.
// Example: "C:\A\name" becomes "C:\A\name\*.*".
Status CFileSystem::ListEntriesIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name,
                                  std::string_view winDir, std::unique_ptr<CFindFile>& find, const FileIdentity*) {
  find.reset();
  std::unique_ptr<CFindFile> inner;
  FindData first;
  Status s = FindFirstIn(dir, name, std::string(winDir) + "\\*.*", inner, first);
  if (!s) return s;
  find = std::make_unique<CEntriesOnly>(std::move(inner), first);
  return Status::Ok();
}

Status CPrefixFileSystem::ListEntriesIn(const std::shared_ptr<CDirHandle>& dir, std::string_view name,
                                        std::string_view winDir, std::unique_ptr<CFindFile>& find,
                                        const FileIdentity* known) {
  // The direct route needs a CHostDirectory parent and a single plain component; anything else
  // goes through the generic version.
  auto parent = std::dynamic_pointer_cast<CHostDirectory>(dir);
  if (!parent || name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return CFileSystem::ListEntriesIn(dir, name, winDir, find);
  find.reset();
  auto listing = std::make_unique<CHostDirectoryListing>();
  // Opened with pattern "*.*", passing known so the listing can use the identity the parent found.
  Status s = listing->OpenIn(parent, std::string(name), "*.*", std::string(winDir), false, known);
  if (!s) return s;
  find = std::move(listing);
  return Status::Ok();
}

Status CPrefixFileSystem::GetFileStatus(std::string_view winPath, FindData& data) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  // The entry name is the host path after its last '/'; with no '/' the whole string is used,
  // since npos + 1 wraps to 0. When the host path ends in '/', the name is empty and the Windows
  // path is used instead.
  std::string name = host.substr(host.rfind('/') + 1);
  s = StatFindData(host, name.empty() ? std::string_view(winPath) : std::string_view(name), data, nullptr, nullptr);
  // A NotFound from the host is restated with the Windows path so that callers see the name they
  // passed.
  if (!s && s.IsNotFound()) return Status::NotFound(std::string(winPath) + " does not exist");
  return s;
}

// READONLY clears all three write bits; otherwise only the owner's write bit is added. Example:
// 0664 with READONLY becomes 0444; 0444 without it becomes 0644; 0664 without it stays 0664 and
// chmod is skipped.
Status CPrefixFileSystem::SetAttributes(std::string_view winPath, uint32_t attributes) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return Status::FromErrno(errno, std::string(winPath));
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (wanted != mode && ::chmod(host.c_str(), wanted) != 0)
    return Status::FromErrno(errno, "cannot set the attributes of " + std::string(winPath));
  // Only HIDDEN and SYSTEM are stored, as hex text; HIDDEN plus SYSTEM is written as "0x6". Other
  // bits are dropped.
  uint32_t stored = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (stored) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "0x%x", stored);
    if (::setxattr(host.c_str(), "user.DOSATTRIB", text, size_t(n), 0) != 0)
      return Status::FromErrno(errno, "cannot store the hidden and system attributes of " + std::string(winPath));
  } else if (::removexattr(host.c_str(), "user.DOSATTRIB") != 0 && errno != ENODATA && errno != ENOTSUP) {
    return Status::FromErrno(errno, "cannot clear the attributes of " + std::string(winPath));
  }
  return Status::Ok();
}

// The creation time is ignored. A null pointer becomes UTIME_OMIT, leaving that time unchanged.
// With flags 0, symbolic links are followed.
Status CPrefixFileSystem::SetFileTimes(std::string_view winPath, const FILETIME*, const FILETIME* lastAccess,
                                       const FILETIME* lastWrite) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  timespec times[2];
  times[0] = lastAccess ? UnixFromFileTime(*lastAccess) : timespec{0, UTIME_OMIT};
  times[1] = lastWrite ? UnixFromFileTime(*lastWrite) : timespec{0, UTIME_OMIT};
  if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0)
    return Status::FromErrno(errno, "cannot set the times of " + std::string(winPath));
  return Status::Ok();
}

Status CPrefixFileSystem::CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  std::string src, dst;
  Status s = m_prefix.ToHostPath(from, src);
  if (s) s = m_prefix.ToHostPath(to, dst);
  if (!s) return s;
  // The existence check runs only when failIfExists is set; otherwise CopyHostFile replaces the
  // target through its rename.
  if (failIfExists && HostExists(dst)) return Status::AlreadyExists(std::string(to) + " already exists");
  return CopyHostFile(src, dst);
}

Status CPrefixFileSystem::MoveFile(std::string_view from, std::string_view to, bool replaceExisting) {
  std::string src, dst;
  Status s = m_prefix.ToHostPath(from, src);
  if (s) s = m_prefix.ToHostPath(to, dst);
  if (!s) return s;
  if (!HostExists(src)) return Status::NotFound(std::string(from) + " does not exist");
  // Two names of one file (letter case, two drives on one folder, a bind
  // mount): it is where it should be. Copying it over itself and deleting
  // the source would lose it.
  struct stat a, b;
  // Compared by device and inode, since different strings may name one host file.
  if (::stat(src.c_str(), &a) == 0 && ::stat(dst.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return Status::Ok();
  if (!replaceExisting && HostExists(dst)) return Status::AlreadyExists(std::string(to) + " already exists");
  // A rename within one file system moves even a directory and keeps the inode.
  if (::rename(src.c_str(), dst.c_str()) == 0) return Status::Ok();
  // EXDEV means the paths lie on different file systems; only then does the move fall back to copy
  // and delete. The source is removed only after a complete copy.
  if (errno != EXDEV) return Status::FromErrno(errno, "cannot move " + std::string(from) + " to " + std::string(to));
  s = CopyHostFile(src, dst);
  if (s && ::unlink(src.c_str()) != 0) s = Status::FromErrno(errno, "cannot remove " + std::string(from));
  return s;
}

Status CPrefixFileSystem::DeleteFile(std::string_view winPath) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  struct stat st;
  // lstat, so a symbolic link is judged and deleted as itself rather than as its target.
  if (::lstat(host.c_str(), &st) != 0) return Status::FromErrno(errno, "cannot delete " + std::string(winPath));
  if (S_ISDIR(st.st_mode)) return Status::AccessDenied("cannot delete " + std::string(winPath) + ": it is a directory");
  // Windows refuses to delete read-only files.
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
    return Status::AccessDenied("cannot delete " + std::string(winPath) + ": the file is read-only");
  // Only the directory entry is removed, as with unlink on any file.
  if (::unlink(host.c_str()) != 0) return Status::FromErrno(errno, "cannot delete " + std::string(winPath));
  return Status::Ok();
}

Status CPrefixFileSystem::CreateDirectory(std::string_view winPath) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  // Mode 0777 is reduced by the process umask. A missing parent or an existing path fails with the
  // host's errno.
  if (::mkdir(host.c_str(), 0777) != 0)
    return Status::FromErrno(errno, "cannot create the directory " + std::string(winPath));
  return Status::Ok();
}

Status CPrefixFileSystem::RemoveDirectory(std::string_view winPath) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  if (::rmdir(host.c_str()) != 0) return Status::FromErrno(errno, "cannot remove the directory " + std::string(winPath));
  return Status::Ok();
}

Status CPrefixFileSystem::OpenForRead(std::string_view winPath, std::unique_ptr<CReadableFile>& file) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  // Opened through OpenHostPath; the fd is closed again here if it turns out to be a directory.
  int fd = OpenHostPath(host, O_RDONLY);
  if (fd < 0) return Status::FromErrno(errno, "cannot open " + std::string(winPath));
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::AccessDenied("cannot open " + std::string(winPath) + ": it is a directory");
  }
  // The Windows path, not the host path, is kept for error messages; the size comes from this
  // fstat.
  file = std::make_unique<CHostReadableFile>(fd, std::string(winPath), uint64_t(st.st_size));
  return Status::Ok();
}

Status CPrefixFileSystem::OpenForWrite(std::string_view winPath, std::unique_ptr<CWritableFile>& file) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  // An existing file is truncated to zero; a new one gets 0666 reduced by the umask.
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::FromErrno(errno, "cannot create " + std::string(winPath));
  file = std::make_unique<CHostWritableFile>(fd, std::string(winPath));
  return Status::Ok();
}

Status CPrefixFileSystem::GetTempPath(std::string& winPath) {
  // The user's TEMP folder as the machine sets it, else the Windows one.
  std::string candidates[2];
  // The status of GetSpecialFolderPath is not checked; an empty result is skipped below.
  GetSpecialFolderPath(m_prefix, kFolderTemp, candidates[0]);
  candidates[1] = "C:\\windows\\temp";
  for (const std::string& candidate : candidates) {
    std::string host;
    struct stat st;
    // A candidate is accepted only if it maps to a host path that exists and is a directory.
    if (!candidate.empty() && m_prefix.ToHostPath(candidate, host) && ::stat(host.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      winPath = candidate;
      return Status::Ok();
    }
  }
  return Status::NotFound("the machine " + m_prefix.Root() + " has no temp directory");
}

Status CPrefixFileSystem::GetTempFileName(std::string_view dir, std::string_view prefix, std::string& winPath) {
  std::string hostDir;
  Status s = m_prefix.ToHostPath(dir, hostDir);
  if (!s) return s;
  // One generator per thread, seeded once, so threads neither share nor lock its state.
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string pre(prefix.substr(0, 3));
  // Numbers start at a random 16-bit value and wrap, trying all 65536 once. Example: prefix "abcd"
  // with start 0xFFFE tries "abcFFFE.tmp", "abcFFFF.tmp", then "abc0.tmp"; %X does not pad.
  unsigned start = rng() & 0xFFFF;
  for (unsigned k = 0; k < 0x10000; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%X.tmp", pre.c_str(), (start + k) & 0xFFFF);
    std::string host = hostDir + "/" + name;
    // O_EXCL makes creation fail when the name exists, so a returned name was made by this call;
    // the file is left on disk, empty.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      winPath = JoinWinPath(dir, name);
      return Status::Ok();
    }
    // Any error other than an existing name ends the search at once.
    if (errno != EEXIST) return Status::FromErrno(errno, "cannot create a temporary file in " + std::string(dir));
  }
  return Status::AlreadyExists("no free temporary file name in " + std::string(dir));
}

Status CPrefixFileSystem::GetProgramDirectory(std::string& winPath) {
  // ProgramDir() is a host path; mapping it back may fail if no drive covers it.
  return m_prefix.ToWinPath(ProgramDir(), winPath);
}

Status CPrefixFileSystem::OpenForAppend(std::string_view winPath, std::unique_ptr<CWritableFile>& file) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  // O_APPEND puts each write at the current end, and Append passes no offset, so WriteFully uses
  // plain write.
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Status::FromErrno(errno, "cannot open " + std::string(winPath));
  file = std::make_unique<CHostWritableFile>(fd, std::string(winPath));
  return Status::Ok();
}

Status CPrefixFileSystem::CreateDirectories(std::string_view winPath) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  return s ? MakeHostDirs(host) : s;
}

Status CPrefixFileSystem::LockFile(std::string_view winPath, std::string_view what, CLockFile& lock) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  return s ? lock.TryLock(host, what) : s;
}

// A missing host file or any stat failure counts as not in use.
Status CPrefixFileSystem::CheckInUse(std::string_view winPath) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  if (!s) return s;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return Status::Ok();
  ProcessListOptions options;
  // The process list is read from m_procRoot and limited to programs of this prefix's root.
  options.procRoot = m_procRoot;
  options.prefixRoot = m_prefix.Root();
  std::set<HeldFile> held;
  FindFilesHeldByPrefix(options, held);
  // Held files are matched by device and inode, so any path or link to the same file counts.
  if (held.count({uint64_t(st.st_dev), uint64_t(st.st_ino)})) {
    return Status::Busy(std::string(winPath) + " is in use by a Windows program of the prefix");
  }
  return Status::Ok();
}

Status CPrefixFileSystem::GetCanonicalLocation(std::string_view winPath, std::string& location) {
  std::string host;
  Status s = m_prefix.ToHostPath(winPath, host);
  // The location is the host's real path, so two Windows paths reaching one place give one text.
  return s ? HostFileSystem().RealPath(host, location) : s;
}
