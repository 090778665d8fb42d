// The machine: a Wine prefix. Finds or creates it, knows its drives, and maps
// Windows paths to host paths and back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/WinTypes.h"

class CRegistry;

struct CDrive {
  char letter = 0;          // 'C'
  std::string linkTarget;   // the dosdevices link as written ("../drive_c")
  std::string hostRoot;     // canonical host directory; empty when the target is missing
  uint32_t type = DRIVE_NO_ROOT_DIR;
};

class CPrefix {
 public:
  CPrefix();

  // The prefix to use: WINEPREFIX when set, else ~/.wine when it exists, else
  // the embedded default, which is created when missing.
  static Status Locate(CPrefix& out);
  // Opens an existing prefix; fails when the directory is missing or is not a
  // prefix (no dosdevices folder and no system.reg). The registry is not read
  // here: drive types are read from it when first needed.
  static Status Open(const std::string& dir, CPrefix& out);
  // Creates a prefix with the standard layout in dir (missing or empty).
  static Status Create(const std::string& dir, CPrefix& out);
  // $XDG_DATA_HOME/sentrack (default ~/.local/share/sentrack).
  static std::string DataDir();
  // The embedded default prefix: DataDir()/machine.
  static std::string DefaultDir();

  const std::string& Root() const { return m_root; }
  // The Windows user of the prefix (the folder under drive_c/users).
  const std::string& UserName() const { return m_user; }

  // Drive letters A..Z found in dosdevices/, in letter order.
  std::vector<CDrive> Drives() const;
  // The Windows path of a host file or folder: its real path below the
  // host root of a drive (the drive whose root is the longest match wins,
  // so C: beats a Z: that maps "/"). NotFound when it lies on no drive.
  Status WindowsPathOfHost(const std::string& hostPath, std::string& winPath) const;
  // The drive of a letter; NotFound when the prefix has no such drive.
  Status GetDrive(char letter, CDrive& drive) const;
  // Drive type of a root such as "C:\" or "C:"; DRIVE_NO_ROOT_DIR when unknown.
  uint32_t GetDriveType(std::string_view root) const;
  // Free and total bytes of the file system that holds the drive of a path.
  Status GetDiskFreeSpace(std::string_view winPath, uint64_t& freeBytes, uint64_t& totalBytes) const;
  // Drive types configured in the registry ("hd", "network", "cdrom",
  // "floppy"), by upper-case letter; they take precedence over the default rule.
  void SetDriveTypeNames(std::map<char, std::string> names);
  // Takes the drive types configured for Wine (HKLM\Software\Wine\Drives)
  // from an open registry of this prefix, so that a command that reads the
  // registry anyway does not read the machine's hive a second time for them.
  void ReadDriveTypes(CRegistry& registry);

  // Maps a Windows path to a host path, matching each existing component
  // ignoring case (an exact match first). Components that do not exist yet are
  // kept as written, so the result may name a file to be created.
  Status ToHostPath(std::string_view winPath, std::string& hostPath) const;
  // Maps a host path back to a Windows path through the drive whose root holds
  // it (the deepest root wins). NotFound when no drive holds the path.
  Status ToWinPath(std::string_view hostPath, std::string& winPath) const;

 private:
  struct Impl;
  std::string m_root;
  std::string m_user;
  std::shared_ptr<Impl> m_impl;
};
