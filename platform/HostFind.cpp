#include "platform/HostFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <cstring>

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

uint32_t HostAttributesAt(int dirfd, const char* entry, std::string_view name, bool isDir, unsigned mode) {
  uint32_t attrs = isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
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
  return StatFindDataAt(AT_FDCWD, hostPath.c_str(), hostPath, name, data, identity, isSymlink);
}

Status StatFindDataAt(int dirfd, const char* entry, std::string_view pathForMessages, std::string_view name,
                      FindData& data, FileIdentity* identity, bool* isSymlink) {
  struct statx stx;
  unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  bool link = false;
  if (::statx(dirfd, entry, AT_STATX_DONT_SYNC, mask, &stx) != 0) {
    int err = errno;
    // A dangling symbolic link is reported as the link itself.
    if (err != ENOENT || ::statx(dirfd, entry, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask, &stx) != 0)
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
  bool isDir = S_ISDIR(stx.stx_mode);
  data = FindData();
  data.dwFileAttributes = HostAttributesAt(dirfd, entry, name, isDir, stx.stx_mode);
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
  if (identity) *identity = FileIdentity{(uint64_t(stx.stx_dev_major) << 32) | stx.stx_dev_minor, stx.stx_ino};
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

// devtmpfs reports tmpfs' magic; /dev is known by its place.
bool IsDevPath(const std::string& hostDir) { return hostDir == "/dev" || hostDir.rfind("/dev/", 0) == 0; }
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Whether the file system of an open directory is a pseudo one. Remembered per
// device, so that a walk asks the kernel once per file system.
bool IsPseudoDevice(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  static std::mutex mutex;
  static std::unordered_map<dev_t, bool> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(st.st_dev);
    if (it != known.end()) return it->second;
  }
  struct statfs fs;
  bool pseudo = ::fstatfs(fd, &fs) == 0 && IsPseudoMagic(static_cast<unsigned long>(fs.f_type));
  std::lock_guard<std::mutex> lock(mutex);
  known[st.st_dev] = pseudo;
  return pseudo;
}
}  // namespace

bool IsPseudoFileSystem(const std::string& hostDir) {
  struct statfs fs;
  if (::statfs(hostDir.c_str(), &fs) != 0) return false;
  return IsPseudoMagic(static_cast<unsigned long>(fs.f_type)) || IsDevPath(hostDir);
}

Status CHostDirectoryListing::Open(const std::string& hostDir, std::string_view pattern, bool dotEntries) {
  m_dir = hostDir;
  m_names.clear();
  m_types.clear();
  m_next = 0;
  m_current = nullptr;
  m_dotEntries = dotEntries;
  Close();
  int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, "cannot list " + hostDir);
  if (IsDevPath(hostDir) || IsPseudoDevice(fd)) {
    ::close(fd);
    return Status::NotSupported(hostDir + " is on a pseudo file system and is not listed");
  }
  m_dirfd = fd;
  bool matchAll = pattern == "*" || pattern == "*.*";
  std::vector<std::pair<std::string, unsigned char>> entries;
  // getdents64 straight on the descriptor, which stays open for the stat
  // calls of Next.
  alignas(8) char buf[32768];
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, "cannot list " + hostDir);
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
  if (m_names.empty() && !m_dotEntries) return Status::NotFound("no entries match " + hostDir + "/" + std::string(pattern));
  return Status::Ok();
}

void CHostDirectoryListing::Close() {
  if (m_dirfd >= 0) ::close(m_dirfd);
  m_dirfd = -1;
}

bool CHostDirectoryListing::Next(FindData& data) {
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
    if (index >= m_names.size()) return false;
    ++m_next;
    const std::string& name = m_names[index];
    unsigned char type = m_types[index];
    bool* linkOut = type == DT_UNKNOWN ? &m_isSymlink : nullptr;
    if (!StatFindDataAt(m_dirfd, name.c_str(), m_dir, name, data, &m_identity, linkOut)) continue;  // vanished
    if (type != DT_UNKNOWN) m_isSymlink = type == DT_LNK;
    m_current = name.c_str();
    SetName(data.cAlternateFileName, sizeof data.cAlternateFileName, m_shortNames[index]);
    return true;
  }
}

Status CHostDirectoryListing::OpenEntry(std::unique_ptr<CReadableFile>& file) {
  file.reset();
  if (m_dirfd < 0 || !m_current) return Status::InvalidArgument("no entry of " + m_dir + " to open");
  std::string path = m_dir + "/" + m_current;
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
