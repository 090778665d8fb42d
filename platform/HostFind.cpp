#include "platform/HostFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/ShortName.h"
#include "platform/WinPath.h"

namespace {

void SetName(char* dst, size_t cap, std::string_view name) {
  size_t n = std::min(name.size(), cap - 1);
  std::memcpy(dst, name.data(), n);
  dst[n] = 0;
}

}  // namespace

uint32_t ParseDosAttrib(std::string_view value) {
  // Wine writes "0x" and hex digits; Samba may add binary data after a zero.
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  uint32_t bits = 0;
  for (size_t i = 2; i < value.size() && i < 10; ++i) {
    char c = value[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) break;
    bits = (bits << 4) | uint32_t(d);
  }
  return bits;
}

namespace {

// getxattrat(2) (Linux 6.13) reads an attribute relative to a directory
// descriptor, which spares a full path lookup per entry in long listings.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

ssize_t GetXattrAt(int dirfd, const char* entry, const char* attr, char* buf, size_t size) {
  if (dirfd == AT_FDCWD) return ::getxattr(entry, attr, buf, size);
  static std::atomic<bool> haveSyscall{true};
  if (haveSyscall.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<uintptr_t>(buf), uint32_t(size), 0};
    long n = ::syscall(SYS_getxattrat, dirfd, entry, 0, attr, &args, sizeof args);
    if (n >= 0 || errno != ENOSYS) return ssize_t(n);
    haveSyscall.store(false, std::memory_order_relaxed);
  }
  std::string path = "/proc/self/fd/" + std::to_string(dirfd) + "/" + entry;
  return ::getxattr(path.c_str(), attr, buf, size);
}

}  // namespace

namespace {

// The attribute bits that follow from the type, the mode and the name.
uint32_t ModeAttributes(std::string_view name, bool isDir, unsigned mode) {
  uint32_t attrs = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  return attrs;
}

// A device as identities number it: major above, minor below.
uint64_t DeviceNumber(uint64_t devMajor, uint64_t devMinor) { return (devMajor << 32) | devMinor; }
uint64_t DeviceNumber(dev_t dev) { return DeviceNumber(major(dev), minor(dev)); }

FileIdentity IdentityOf(const struct stat& st) { return FileIdentity{DeviceNumber(st.st_dev), uint64_t(st.st_ino)}; }

constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

// Find data from a statx result (without short name).
void FillFindData(const struct statx& stx, uint32_t attributes, std::string_view name, FindData& data) {
  bool isDir = S_ISDIR(stx.stx_mode);
  data = FindData();
  data.dwFileAttributes = attributes;
  data.ftLastWriteTime = FileTimeFromUnix(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  data.ftLastAccessTime = FileTimeFromUnix(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  // Creation time: the birth time where the file system keeps one, else the
  // last-write time (the change time moves on every chmod).
  data.ftCreationTime = (stx.stx_mask & STATX_BTIME) ? FileTimeFromUnix(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec)
                                                      : data.ftLastWriteTime;
  if (!isDir) {
    data.nFileSizeHigh = uint32_t(stx.stx_size >> 32);
    data.nFileSizeLow = uint32_t(stx.stx_size & 0xFFFFFFFFu);
  }
  SetName(data.cFileName, sizeof data.cFileName, name);
}

// Splits a host path into the directory that holds its last part and that
// part, for *at calls on paths the host cannot take in one piece.
std::pair<std::string, std::string> SplitHostPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::string HostDirectoryOf(const std::string& hostPath) { return SplitHostPath(hostPath).first; }

int OpenHostPath(const std::string& hostPath, int flags) {
  if (hostPath.size() < PATH_MAX) return ::open(hostPath.c_str(), flags | O_CLOEXEC);
  int dirfd = AT_FDCWD;
  size_t pos = 0;
  while (hostPath.size() - pos >= PATH_MAX) {
    // The longest piece that ends before a '/' and that the host takes.
    size_t cut = hostPath.rfind('/', pos + PATH_MAX - 2);
    if (cut == std::string::npos || cut < pos) {
      if (dirfd != AT_FDCWD) ::close(dirfd);
      errno = ENAMETOOLONG;
      return -1;
    }
    if (cut == pos && pos > 0) {  // "//"
      ++pos;
      continue;
    }
    std::string piece = cut == 0 ? std::string("/") : hostPath.substr(pos, cut - pos);
    int next = ::openat(dirfd, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    if (dirfd != AT_FDCWD) ::close(dirfd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    dirfd = next;
    pos = cut + 1;
  }
  int fd = ::openat(dirfd, hostPath.c_str() + pos, flags | O_CLOEXEC);
  int err = errno;
  if (dirfd != AT_FDCWD) ::close(dirfd);
  errno = err;
  return fd;
}

int StatHostPath(const std::string& hostPath, struct stat& st, bool follow) {
  if (hostPath.size() < PATH_MAX) return follow ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st);
  auto [dir, name] = SplitHostPath(hostPath);
  int dirfd = OpenHostPath(dir, O_PATH | O_DIRECTORY);
  if (dirfd < 0) return -1;
  int r = ::fstatat(dirfd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  int err = errno;
  ::close(dirfd);
  errno = err;
  return r;
}

uint32_t HostAttributesAt(int dirfd, const char* entry, std::string_view name, bool isDir, unsigned mode) {
  uint32_t attrs = ModeAttributes(name, isDir, mode);
  char buf[64];
  ssize_t n = GetXattrAt(dirfd, entry, "user.DOSATTRIB", buf, sizeof buf);
  if (n > 0) {
    uint32_t stored = ParseDosAttrib(std::string_view(buf, size_t(n)));
    attrs |= stored & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  }
  return attrs;
}

Status StatFindData(const std::string& hostPath, std::string_view name, FindData& data, FileIdentity* identity,
                    bool* isSymlink) {
  if (hostPath.size() < PATH_MAX)
    return StatFindDataAt(AT_FDCWD, hostPath.c_str(), hostPath, name, data, identity, isSymlink);
  auto [dir, entry] = SplitHostPath(hostPath);
  int dirfd = OpenHostPath(dir, O_PATH | O_DIRECTORY);
  if (dirfd < 0) return Status::FromErrno(errno, "cannot read " + hostPath);
  Status s = StatFindDataAt(dirfd, entry.c_str(), hostPath, name, data, identity, isSymlink);
  ::close(dirfd);
  return s;
}

Status StatFindDataAt(int dirfd, const char* entry, std::string_view pathForMessages, std::string_view name,
                      FindData& data, FileIdentity* identity, bool* isSymlink) {
  struct statx stx;
  bool link = false;
  if (::statx(dirfd, entry, AT_STATX_DONT_SYNC, kStatxMask, &stx) != 0) {
    int err = errno;
    // A dangling symbolic link is reported as the link itself.
    if (err != ENOENT || ::statx(dirfd, entry, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStatxMask, &stx) != 0)
      return Status::FromErrno(err, "cannot read " + std::string(pathForMessages));
    link = true;
  }
  if (isSymlink) {
    if (!link) {
      struct stat lst;
      link = ::fstatat(dirfd, entry, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
    }
    *isSymlink = link;
  }
  FillFindData(stx, HostAttributesAt(dirfd, entry, name, S_ISDIR(stx.stx_mode), stx.stx_mode), name, data);
  if (identity) *identity = FileIdentity{DeviceNumber(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino};
  return Status::Ok();
}

namespace {
bool IsPseudoMagic(unsigned long magic) {
  switch (magic) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x73636673:  // securityfs
    case 0x74726163:  // tracefs
    case 0xcafe4a11:  // bpf
    case 0x6165676c:  // pstore
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case 0x958458f6:  // hugetlbfs
    case 0x42494e4d:  // binfmt_misc
    case 0xf97cff8c:  // selinuxfs
    case 0xde5e81e4:  // efivarfs
    case 0x0187:      // autofs
      return true;
    default:
      return false;
  }
}

// devtmpfs reports tmpfs' magic; /dev is known by its place, or, where it is
// a mount of its own, by its device.
bool IsDevPath(const std::string& hostDir) { return hostDir == "/dev" || hostDir.rfind("/dev/", 0) == 0; }
std::optional<dev_t> DevMountDevice() {
  static const std::optional<dev_t> device = []() -> std::optional<dev_t> {
    struct stat root, dev;
    if (::stat("/", &root) != 0 || ::stat("/dev", &dev) != 0 || dev.st_dev == root.st_dev) return std::nullopt;
    return dev.st_dev;
  }();
  return device;
}
const std::optional<FileIdentity>& HostRootIdentity() {
  static const std::optional<FileIdentity> identity = []() -> std::optional<FileIdentity> {
    struct stat st;
    if (::stat("/", &st) != 0) return std::nullopt;
    return IdentityOf(st);
  }();
  return identity;
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Whether the file system of a directory open at fd, whose identity is known,
// is a pseudo one. Remembered per device, so that a walk asks the kernel once
// per file system; each thread keeps the last answer, as a walk rarely leaves
// its file system.
bool IsPseudoDevice(int fd, const FileIdentity& identity) {
  const uint64_t device = identity.device;
  thread_local uint64_t lastDevice = ~uint64_t(0);
  thread_local bool lastPseudo = false;
  if (device == lastDevice) return lastPseudo;
  bool pseudo;
  if (DevMountDevice() && device == DeviceNumber(*DevMountDevice())) {
    pseudo = true;
  } else {
    static std::mutex mutex;
    static std::unordered_map<uint64_t, bool> known;
    std::unique_lock<std::mutex> lock(mutex);
    auto it = known.find(device);
    if (it != known.end()) {
      pseudo = it->second;
    } else {
      lock.unlock();
      struct statfs fs;
      pseudo = ::fstatfs(fd, &fs) == 0 && IsPseudoMagic(static_cast<unsigned long>(fs.f_type));
      lock.lock();
      known[device] = pseudo;
    }
  }
  lastDevice = device;
  lastPseudo = pseudo;
  return pseudo;
}

// The directories of walks that hold a descriptor and are not in use, the
// one used last first; the mutex guards every CHostDirectory's descriptor.
struct OpenDirectories {
  std::recursive_mutex mutex;
  std::list<CHostDirectory*> idle;
  size_t open = 0;
};
OpenDirectories& Directories() {
  static OpenDirectories directories;
  return directories;
}

// The identity of what is open at fd; when it cannot be read, fd is closed
// and the error names what.
Status IdentityOrClose(int fd, const std::string& what, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    id = IdentityOf(st);
    return Status::Ok();
  }
  int err = errno;
  ::close(fd);
  return Status::FromErrno(err, what);
}

// The identities of the directory open at fd (which this closes) and of every
// directory above it, nearest first, up to the host's root.
Status AncestryOf(int fd, const std::string& what, std::vector<FileIdentity>& chain) {
  chain.clear();
  const std::string failed = "cannot find the directories above " + what;
  FileIdentity id;
  Status s = IdentityOrClose(fd, failed, id);
  if (!s) return s;
  // A bound that no real tree reaches, against a file system that lies.
  for (size_t level = 0; level < (size_t(1) << 20); ++level) {
    chain.push_back(id);
    int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    ::close(fd);
    if (up < 0) return Status::FromErrno(err, failed);
    s = IdentityOrClose(up, failed, id);
    if (!s) return s;
    if (id == chain.back()) {  // the root is its own parent
      ::close(up);
      return Status::Ok();
    }
    fd = up;
  }
  ::close(fd);
  return Status::IOError("the directories above " + what + " do not end");
}

}  // namespace

bool IsPseudoFileSystem(const std::string& hostDir) {
  struct statfs fs;
  if (::statfs(hostDir.c_str(), &fs) != 0) return false;
  return IsPseudoMagic(static_cast<unsigned long>(fs.f_type)) || IsDevPath(hostDir);
}

CHostDirectory::~CHostDirectory() {
  OpenDirectories& all = Directories();
  std::lock_guard<std::recursive_mutex> lock(all.mutex);
  if (m_fd >= 0) {
    if (m_idle) all.idle.erase(m_idlePlace);
    ::close(m_fd);
    --all.open;
  }
  // Lets go of the directories above one at a time: a deep chain released
  // by recursion could run out of stack.
  std::shared_ptr<CHostDirectory> parent = std::move(m_parent);
  while (parent && parent.use_count() == 1) {
    std::shared_ptr<CHostDirectory> above = std::move(parent->m_parent);
    parent.reset();
    parent = std::move(above);
  }
}

size_t CHostDirectory::OpenCount() {
  OpenDirectories& all = Directories();
  std::lock_guard<std::recursive_mutex> lock(all.mutex);
  return all.open;
}

void CHostDirectory::MarkIdle() {
  if (m_idle || m_fd < 0) return;
  OpenDirectories& all = Directories();
  all.idle.push_front(this);
  m_idlePlace = all.idle.begin();
  m_idle = true;
}

void CHostDirectory::MarkBusy() {
  if (!m_idle) return;
  Directories().idle.erase(m_idlePlace);
  m_idle = false;
}

// Takes fd as this directory's descriptor, closing the descriptor of the
// idle directory used longest ago when the limit is reached.
void CHostDirectory::Adopt(int fd) {
  OpenDirectories& all = Directories();
  while (all.open >= kMaxOpenDirectories && !all.idle.empty()) {
    CHostDirectory* oldest = all.idle.back();
    all.idle.pop_back();
    oldest->m_idle = false;
    ::close(oldest->m_fd);
    oldest->m_fd = -1;
    --all.open;
  }
  m_fd = fd;
  m_fresh = true;
  ++all.open;
  MarkIdle();
}

Status CHostDirectory::Wrap(int fd, std::shared_ptr<CHostDirectory> parent, std::string name, bool isDev,
                            const std::string& where, std::shared_ptr<CHostDirectory>& out,
                            const FileIdentity* known) {
  FileIdentity identity;
  if (known) {
    identity = *known;
  } else if (Status s = IdentityOrClose(fd, "cannot list " + where, identity); !s) {
    return s;
  }
  auto dir = std::make_shared<CHostDirectory>();
  dir->m_parent = std::move(parent);
  dir->m_name = std::move(name);
  dir->m_identity = identity;
  dir->m_isDev = isDev;
  std::lock_guard<std::recursive_mutex> lock(Directories().mutex);
  dir->Adopt(fd);
  out = std::move(dir);
  return Status::Ok();
}

Status CHostDirectory::Open(const std::string& hostPath, std::shared_ptr<CHostDirectory>& out) {
  out.reset();
  int fd = OpenHostPath(hostPath, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Status::FromErrno(errno, "cannot list " + hostPath);
  return Wrap(fd, nullptr, hostPath, IsDevPath(hostPath), hostPath, out);
}

Status CHostDirectory::OpenIn(const std::shared_ptr<CHostDirectory>& parent, const std::string& name,
                              const std::string& where, std::shared_ptr<CHostDirectory>& out,
                              const FileIdentity* known) {
  out.reset();
  // The pinned parent keeps its descriptor while the others' calls go on.
  int parentFd = -1;
  Status s = parent->Pin(parentFd);
  if (!s) {
    std::string message = "cannot list " + where + ": " + s.Message();
    return s.IsNotFound() ? Status::NotFound(message) : Status::IOError(message);
  }
  int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = errno;
  parent->Unpin();
  if (fd < 0) return Status::FromErrno(err, "cannot list " + where);
  bool isDev = parent->m_isDev || (name == "dev" && HostRootIdentity() && parent->m_identity == *HostRootIdentity());
  return Wrap(fd, parent, name, isDev, where, out, known);
}

Status CHostDirectory::Pin(int& fd) {
  std::lock_guard<std::recursive_mutex> lock(Directories().mutex);
  if (m_fd < 0) {
    Status s = Reopen();
    if (!s) return s;
  }
  if (m_pins++ == 0) MarkBusy();
  fd = m_fd;
  return Status::Ok();
}

void CHostDirectory::Unpin() {
  std::lock_guard<std::recursive_mutex> lock(Directories().mutex);
  if (m_pins > 0 && --m_pins == 0) MarkIdle();
}

// Opens this directory again, and the closed ones above it, from the
// nearest one still open (or by path), each checked to be the directory it
// was.
Status CHostDirectory::Reopen() {
  std::vector<CHostDirectory*> closed;
  for (CHostDirectory* d = this; d && d->m_fd < 0; d = d->m_parent.get()) closed.push_back(d);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    CHostDirectory* d = *it;
    int fd;
    if (CHostDirectory* parent = d->m_parent.get()) {
      // The parent stays open while its child is opened from it.
      ++parent->m_pins;
      parent->MarkBusy();
      fd = ::openat(parent->m_fd, d->m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int err = errno;
      if (--parent->m_pins == 0) parent->MarkIdle();
      errno = err;
    } else {
      fd = OpenHostPath(d->m_name, O_RDONLY | O_DIRECTORY);
    }
    if (fd < 0) return Status::FromErrno(errno, "cannot open the directory " + d->m_name + " again");
    FileIdentity identity;
    Status s = IdentityOrClose(fd, "cannot open the directory " + d->m_name + " again", identity);
    if (!s) return s;
    if (identity != d->m_identity) {
      ::close(fd);
      return Status::IOError("the directory " + d->m_name + " was replaced during the scan");
    }
    d->Adopt(fd);
  }
  return Status::Ok();
}

Status CHostDirectoryListing::Open(const std::string& hostDir, std::string_view pattern, bool dotEntries) {
  Close();
  m_dir = hostDir;
  m_separator = '/';
  Status s = CHostDirectory::Open(hostDir, m_directory);
  if (!s) return s;
  return List(pattern, dotEntries);
}

Status CHostDirectoryListing::OpenIn(const std::shared_ptr<CHostDirectory>& parent, const std::string& name,
                                     std::string_view pattern, std::string winDir, bool dotEntries,
                                     const FileIdentity* known) {
  Close();
  m_dir = std::move(winDir);
  m_separator = '\\';
  Status s = CHostDirectory::OpenIn(parent, name, m_dir, m_directory, known);
  if (!s) return s;
  s = List(pattern, dotEntries);
  // Without "." and "..", an empty directory is a listing without entries.
  if (!dotEntries && s.IsNotFound() && m_names.empty() && m_dirfd >= 0) return Status::Ok();
  return s;
}

Status CHostDirectoryListing::List(std::string_view pattern, bool dotEntries) {
  m_names.clear();
  m_types.clear();
  m_next = 0;
  m_current = nullptr;
  m_dotEntries = dotEntries;
  int fd = -1;
  Status s = m_directory->Pin(fd);
  if (!s) return s;
  m_dirfd = fd;
  if (m_directory->IsDev() || IsPseudoDevice(fd, m_directory->Identity()))
    return Status::NotSupported(m_dir + " is on a pseudo file system and is not listed");
  bool matchAll = pattern == "*" || pattern == "*.*";
  std::vector<std::pair<std::string, unsigned char>> entries;
  // getdents64 straight on the descriptor, which stays open for the stat
  // calls of Next; from the start, in case the directory was listed before.
  if (!m_directory->TakeFresh() && ::lseek(fd, 0, SEEK_SET) != 0)
    return Status::FromErrno(errno, "cannot list " + m_dir);
  alignas(8) char buf[32768];
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, "cannot list " + m_dir);
    }
    if (n == 0) break;
    for (long pos = 0; pos < n;) {
      auto* e = reinterpret_cast<const LinuxDirent64*>(buf + pos);
      pos += e->d_reclen;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (matchAll || MatchFindPattern(pattern, name)) entries.emplace_back(name, e->d_type);
    }
  }
  // A stable order, so that short names and repeated listings agree.
  std::sort(entries.begin(), entries.end());
  m_names.reserve(entries.size());
  m_types.reserve(entries.size());
  for (auto& [name, type] : entries) {
    m_names.push_back(std::move(name));
    m_types.push_back(type);
  }
  m_shortNames = MakeShortNames(m_names);
  if (dotEntries) {
    bool dotMatches = matchAll || MatchFindPattern(pattern, ".");
    if (!dotMatches) m_dotEntries = false;
  }
  if (m_names.empty() && !m_dotEntries)
    return Status::NotFound("no entries match " + m_dir + m_separator + std::string(pattern));
  return Status::Ok();
}

void CHostDirectoryListing::Close() {
  if (m_dirfd >= 0) m_directory->Unpin();
  m_dirfd = -1;
  m_current = nullptr;
}

std::string CHostDirectoryListing::EntryPath() const {
  return m_dir + m_separator + (m_current ? m_current : "");
}

bool CHostDirectoryListing::Next(FindData& data) {
  if (m_dirfd < 0) return false;
  for (;;) {
    if (m_dotEntries && m_next < 2) {
      // "." describes the directory itself, ".." its parent.
      bool self = m_next == 0;
      ++m_next;
      const char* entry = self ? "." : "..";
      if (StatFindDataAt(m_dirfd, entry, m_dir, entry, data, &m_identity, nullptr)) {
        m_isSymlink = false;
        m_current = entry;
        return true;
      }
      continue;
    }
    size_t index = m_next - (m_dotEntries ? 2 : 0);
    if (index >= m_names.size()) {
      // The end: the directory's descriptor may be closed from now on, and
      // the names are no longer needed.
      Close();
      std::vector<std::string>().swap(m_names);
      std::vector<std::string>().swap(m_shortNames);
      std::vector<unsigned char>().swap(m_types);
      return false;
    }
    ++m_next;
    const std::string& name = m_names[index];
    unsigned char type = m_types[index];
    bool* linkOut = type == DT_UNKNOWN ? &m_isSymlink : nullptr;
    if (!StatFindDataAt(m_dirfd, name.c_str(), m_dir, name, data, &m_identity, linkOut)) continue;  // vanished
    if (type != DT_UNKNOWN) m_isSymlink = type == DT_LNK;
    m_current = name.c_str();
    m_currentIndex = index;
    SetName(data.cAlternateFileName, sizeof data.cAlternateFileName, m_shortNames[index]);
    return true;
  }
}

Status CHostDirectoryListing::OpenEntry(std::unique_ptr<CReadableFile>& file) {
  file.reset();
  if (m_dirfd < 0 || !m_current) return Status::InvalidArgument("no entry of " + m_dir + " to open");
  std::string path = EntryPath();
  int fd = ::openat(m_dirfd, m_current, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Status::FromErrno(errno, "cannot open " + path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::AccessDenied("cannot open " + path + ": it is not a regular file");
  }
  file = MakeHostReadableFile(fd, std::move(path), uint64_t(st.st_size));
  return Status::Ok();
}

bool CHostDirectoryListing::DirectoryIdentity(FileIdentity& id) const {
  if (!m_directory) return false;
  id = m_directory->Identity();
  return true;
}

Status CHostDirectoryListing::LinkData(FindData& data) {
  data = FindData();
  if (m_dirfd < 0 || !m_current) return Status::InvalidArgument("no entry of " + m_dir + " to read");
  struct statx stx;
  if (::statx(m_dirfd, m_current, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStatxMask, &stx) != 0)
    return Status::FromErrno(errno, "cannot read " + EntryPath());
  if (!S_ISLNK(stx.stx_mode)) return Status::InvalidArgument(EntryPath() + " is not a symbolic link");
  // A link carries no attributes of its own: those of a file with its name
  // and mode (user extended attributes cannot be set on a link).
  std::string_view name = m_current;
  FillFindData(stx, ModeAttributes(name, false, stx.stx_mode), name, data);
  if (m_currentIndex < m_shortNames.size())
    SetName(data.cAlternateFileName, sizeof data.cAlternateFileName, m_shortNames[m_currentIndex]);
  return Status::Ok();
}

Status CHostDirectoryListing::HostAncestry(bool ofEntry, std::vector<FileIdentity>& chain) {
  chain.clear();
  if (m_dirfd < 0 || (ofEntry && !m_current)) return Status::InvalidArgument("no entry of " + m_dir + " to place");
  const char* entry = ofEntry ? m_current : ".";
  int fd = ::openat(m_dirfd, entry, O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string what = ofEntry ? EntryPath() : m_dir;
  if (fd < 0) return Status::FromErrno(errno, "cannot read " + what);
  return AncestryOf(fd, what, chain);
}
