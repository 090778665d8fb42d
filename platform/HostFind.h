// Directory listings and find data from the host file system.
#pragma once

#include <sys/stat.h>

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

// Attribute bits as Wine reports them: DIRECTORY or ARCHIVE by type, READONLY
// when the owner may not write, HIDDEN for dot names, plus the bits stored in
// the user.DOSATTRIB extended attribute.
// entry is relative to dirfd (or absolute with AT_FDCWD).
uint32_t HostAttributesAt(int dirfd, const char* entry, std::string_view name, bool isDir, unsigned mode);
// The bits of a user.DOSATTRIB value ("0x21"); 0 when absent or unreadable.
uint32_t ParseDosAttrib(std::string_view value);
// Fills data (without short name) for hostPath (of any length); name is the
// entry name to report. NotFound when the entry vanished.
Status StatFindData(const std::string& hostPath, std::string_view name, FindData& data, FileIdentity* identity,
                    bool* isSymlink);
// The same for an entry relative to an open directory (AT_FDCWD: a path);
// pathForMessages names it in errors.
Status StatFindDataAt(int dirfd, const char* entry, std::string_view pathForMessages, std::string_view name,
                      FindData& data, FileIdentity* identity, bool* isSymlink);
// Opens a host path of any length with open(2) flags: in one piece when the
// host takes it, else piece by piece from directory descriptors, each piece
// shorter than PATH_MAX. -1 with errno set when it fails.
int OpenHostPath(const std::string& hostPath, int flags);
// The directory that holds a host path's last part: "." for a bare name,
// "/" for a part right below the root.
std::string HostDirectoryOf(const std::string& hostPath);
// stat(2), or lstat(2) without follow, of a host path of any length; -1
// with errno set when it fails.
int StatHostPath(const std::string& hostPath, struct stat& st, bool follow);
// True when the directory lies on a pseudo file system (proc, sysfs, devpts,
// cgroup, debugfs, ...) that a scan must never descend.
bool IsPseudoFileSystem(const std::string& hostDir);

// A readable file over an open descriptor, which it closes; path names it
// in messages.
std::unique_ptr<CReadableFile> MakeHostReadableFile(int fd, std::string path, uint64_t size);
// A writable file over an open descriptor, which it closes.
std::unique_ptr<CWritableFile> MakeHostWritableFile(int fd, std::string path);

// A host directory of a walk (CDirHandle). Its descriptor stays open while
// fewer than kMaxOpenDirectories directories of walks are open; beyond that
// the one used longest ago is closed, and opened again from its parent by
// name (or by its path) when it is needed, which must then give the same
// directory (device and inode). Walks thus reach any depth with a bounded
// number of descriptors.
class CHostDirectory : public CDirHandle {
 public:
  static constexpr size_t kMaxOpenDirectories = 128;
  CHostDirectory() = default;
  ~CHostDirectory() override;
  CHostDirectory(const CHostDirectory&) = delete;
  CHostDirectory& operator=(const CHostDirectory&) = delete;

  // Opens the directory at a host path of any length.
  static Status Open(const std::string& hostPath, std::shared_ptr<CHostDirectory>& out);
  // Opens the subdirectory `name` of parent (symbolic links followed);
  // where names it in messages. known: its identity when the caller has it.
  static Status OpenIn(const std::shared_ptr<CHostDirectory>& parent, const std::string& name,
                       const std::string& where, std::shared_ptr<CHostDirectory>& out,
                       const FileIdentity* known = nullptr);
  // A descriptor of the directory, opened again when it was closed; it stays
  // open until the matching Unpin.
  Status Pin(int& fd);
  void Unpin();
  const FileIdentity& Identity() const { return m_identity; }
  // True for /dev and what lies below it (devtmpfs reports tmpfs' magic).
  bool IsDev() const { return m_isDev; }
  // True once after the descriptor was opened: it reads from the start.
  bool TakeFresh() { return std::exchange(m_fresh, false); }
  // How many directories of walks hold a descriptor now.
  static size_t OpenCount();

 private:
  // Makes the directory open at fd (closed on failure) a directory of walks.
  static Status Wrap(int fd, std::shared_ptr<CHostDirectory> parent, std::string name, bool isDev,
                     const std::string& where, std::shared_ptr<CHostDirectory>& out,
                     const FileIdentity* known = nullptr);
  Status Reopen();
  void Adopt(int fd);
  void MarkIdle();
  void MarkBusy();
  std::shared_ptr<CHostDirectory> m_parent;  // null for a directory opened by path
  std::string m_name;                        // in the parent, or the host path
  FileIdentity m_identity;
  bool m_isDev = false;
  int m_fd = -1;
  bool m_fresh = false;  // m_fd was opened and not read yet
  int m_pins = 0;
  bool m_idle = false;  // open, unpinned, and in the list of idle directories
  std::list<CHostDirectory*>::iterator m_idlePlace;
};

// A find-first/find-next listing of one host directory.
class CHostDirectoryListing : public CFindFile {
 public:
  CHostDirectoryListing() = default;
  ~CHostDirectoryListing() override { Close(); }
  CHostDirectoryListing(const CHostDirectoryListing&) = delete;
  CHostDirectoryListing& operator=(const CHostDirectoryListing&) = delete;
  // Reads the names of hostDir that match pattern; with dotEntries the
  // listing starts with "." and "..".
  Status Open(const std::string& hostDir, std::string_view pattern, bool dotEntries);
  // The same for the subdirectory `name` of parent, with "." and "..";
  // winDir names it in messages.
  Status OpenIn(const std::shared_ptr<CHostDirectory>& parent, const std::string& name, std::string_view pattern,
                std::string winDir, bool dotEntries = true, const FileIdentity* known = nullptr);
  bool Next(FindData& data) override;
  FileIdentity Identity() const override { return m_identity; }
  bool IsSymlink() const override { return m_isSymlink; }
  Status OpenEntry(std::unique_ptr<CReadableFile>& file) override;
  std::shared_ptr<CDirHandle> Directory() const override { return m_directory; }
  bool DirectoryIdentity(FileIdentity& id) const override;
  Status LinkData(FindData& data) override;
  Status HostAncestry(bool ofEntry, std::vector<FileIdentity>& chain) override;

 private:
  Status List(std::string_view pattern, bool dotEntries);
  void Close();
  std::string EntryPath() const;
  std::string m_dir;  // the directory in messages: a host path, or a Windows path
  char m_separator = '/';
  std::shared_ptr<CHostDirectory> m_directory;
  int m_dirfd = -1;  // m_directory's descriptor, pinned while the listing runs
  std::vector<std::string> m_names;
  std::vector<unsigned char> m_types;  // d_type of each name
  std::vector<std::string> m_shortNames;
  size_t m_next = 0;
  const char* m_current = nullptr;  // name of the entry last returned
  size_t m_currentIndex = 0;        // its index in m_names (for its short name)
  bool m_dotEntries = false;
  FileIdentity m_identity;
  bool m_isSymlink = false;
};
