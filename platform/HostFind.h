// Directory listings and find data from the host file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

// Attribute bits as Wine reports them: DIRECTORY or ARCHIVE by type, READONLY
// when the owner may not write, HIDDEN for dot names, plus the bits stored in
// the user.DOSATTRIB extended attribute.
// entry is relative to dirfd (or absolute with AT_FDCWD).
uint32_t HostAttributesAt(int dirfd, const char* entry, std::string_view name, bool isDir, unsigned mode);
// The bits of a user.DOSATTRIB value ("0x21"); 0 when absent or unreadable.
uint32_t ParseDosAttrib(std::string_view value);
// Fills data (without short name) for hostPath; name is the entry name to
// report. NotFound when the entry vanished.
Status StatFindData(const std::string& hostPath, std::string_view name, FindData& data, FileIdentity* identity,
                    bool* isSymlink);
// The same for an entry relative to an open directory (AT_FDCWD: a path);
// pathForMessages names it in errors.
Status StatFindDataAt(int dirfd, const char* entry, std::string_view pathForMessages, std::string_view name,
                      FindData& data, FileIdentity* identity, bool* isSymlink);
// True when the directory lies on a pseudo file system (proc, sysfs, devpts,
// cgroup, debugfs, ...) that a scan must never descend.
bool IsPseudoFileSystem(const std::string& hostDir);

// A readable file over an open descriptor, which it closes; path names it
// in messages.
std::unique_ptr<CReadableFile> MakeHostReadableFile(int fd, std::string path, uint64_t size);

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
  bool Next(FindData& data) override;
  FileIdentity Identity() const override { return m_identity; }
  bool IsSymlink() const override { return m_isSymlink; }
  Status OpenEntry(std::unique_ptr<CReadableFile>& file) override;

 private:
  void Close();
  std::string m_dir;
  int m_dirfd = -1;
  std::vector<std::string> m_names;
  std::vector<unsigned char> m_types;  // d_type of each name
  std::vector<std::string> m_shortNames;
  size_t m_next = 0;
  const char* m_current = nullptr;  // name of the entry last returned
  bool m_dotEntries = false;
  FileIdentity m_identity;
  bool m_isSymlink = false;
};
