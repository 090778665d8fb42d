// Version resources of Windows programs and libraries: the VS_VERSIONINFO
// block of a PE32 or PE32+ file, with its fixed file information, its string
// tables and its translations. The fields read, their offsets and a worked
// example are in doc/version-resources.md.
//
// Every way a file can fail to yield a version is a Status, never a crash:
// NotSupported when the file is not a PE file (DOS programs, 16-bit NE/LE
// files, data files), NotFound when it is a PE file without a version
// resource, Corruption (naming the file and offset) when the headers, the
// resource directory or the version block are damaged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Status.h"

// VS_FIXEDFILEINFO as stored, less its signature and structure version.
struct VersionFixedInfo {
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMS = 0;
  uint32_t fileDateLS = 0;
};

// One StringTable of StringFileInfo.
struct VersionStringTable {
  // Language and code page as the file spells them, 8 hex digits ("040904B0").
  std::string key;
  // Name and value of each String, in file order, converted to UTF-8.
  std::vector<std::pair<std::string, std::string>> strings;
};

// One entry of VarFileInfo\Translation.
struct VersionTranslation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

struct VersionInfo {
  bool hasFixedInfo = false;  // false when the block carries no VS_FIXEDFILEINFO
  VersionFixedInfo fixed;
  std::vector<VersionStringTable> stringTables;
  std::vector<VersionTranslation> translations;

  // The file version as four numbers, most significant first (1.2.3.4); zeros without fixed info.
  std::array<uint16_t, 4> FileVersion() const;
  // The product version as four numbers, most significant first.
  std::array<uint16_t, 4> ProductVersion() const;
  // The file version as one number for ordering: fileVersionMS in the high 32 bits.
  uint64_t FileVersionNumber() const;
  // The "FileVersion" string of the first string table, or "" when there is none.
  std::string FileVersionText() const;
  // The value of string `name` in the table whose key is `tableKey`, both
  // compared ignoring case; nullptr when the table or the string is missing.
  const std::string* FindString(std::string_view tableKey, std::string_view name) const;
};

// Reads the version resource of a whole PE image held in memory. `name`
// labels the image in messages. `out` is cleared first and stays empty on failure.
Status ParseVersionInfo(const uint8_t* data, size_t size, VersionInfo& out,
                        std::string_view name = "PE image");

// Parses one VS_VERSIONINFO block (the data of an RT_VERSION resource) of
// `size` bytes; offsets in messages count from the start of the block.
Status ParseVersionBlock(const uint8_t* data, size_t size, VersionInfo& out,
                         std::string_view name = "version block");

// Reads the version resource of a file on the host. Reads only the headers,
// the resource directory entries on the way and the version block (at most
// 64 KiB), so large files cost no more than small ones. Codes as
// ParseVersionInfo; a file that cannot be opened or read gives the errno status.
Status ReadVersionInfo(const std::string& hostPath, VersionInfo& out);
// The same from a file opened through a file system; name names it in
// messages.
Status ReadVersionInfo(CReadableFile& file, std::string_view name, VersionInfo& out);

// Where a setup places a file that carries version information, and where a
// copy of it is now.
struct VersionFileLocation {
  std::string destinationDir;  // where the new file belongs
  std::string currentDir;      // where a copy is now; empty when none is
  bool inUse = false;          // that copy is in use (CFileSystem::CheckInUse)
};

// Finds the place of the file `name` (no folder) for a setup. The current
// copy is looked for in the system directory, the Windows directory and
// the application directory, in that order. A shared file belongs in the
// Windows or system directory where it is now, else in the system
// directory; any other file in the application directory.
VersionFileLocation FindVersionFile(CFileSystem& fs, bool shared, std::string_view name, const std::string& windowsDir,
                                    const std::string& systemDir, const std::string& appDir);
