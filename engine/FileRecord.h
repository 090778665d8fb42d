// CFileRecord: one directory entry of the file section of a snapshot (find
// data, version text, CRC-32), and the directory record that holds such
// entries. Byte layout: doc/snapshot-format.md, "File section".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Status.h"
#include "platform/WinTypes.h"

class CFileSystem;
class CFindFile;
class CSnapshotReader;
class CSnapshotWriter;

// The longest full path a snapshot records: what Windows programs reach
// through "\\?\" paths. Deeper entries are left out of a snapshot.
constexpr size_t kMaxScanPath = 32767;
// The longest directory path a reader accepts (the engine's path buffer).
constexpr uint64_t kMaxRecordedPath = 65536;
// The longest version text a reader accepts; version resources are smaller.
constexpr uint64_t kMaxVersionText = 65536;
// The smallest file record: name length, attributes, time, two size words,
// content flag, version length and CRC.
constexpr uint64_t kMinFileRecord = 36;

class CFileRecord {
 public:
  CFileRecord() = default;
  virtual ~CFileRecord() = default;
  CFileRecord(const CFileRecord&) = default;
  CFileRecord& operator=(const CFileRecord&) = default;

  // The record of a whole directory as the comparison reports it: the
  // directory attribute, the name, zero times and sizes, no version, CRC 0.
  static CFileRecord ForDirectory(std::string_view name);

  // Takes a directory entry as the listing gave it; clears version, CRC,
  // content and the seen flag.
  void SetFindData(const FindData& data);
  const FindData& GetFindData() const { return m_findData; }

  // Sets the version text and the CRC of the file at fullPath (its find data
  // must be in the record already). Files whose listed size is 0 are never
  // opened (an empty file has CRC 0, and pipes and devices list as empty);
  // at most the listed size is read, so a file that grows while it is read
  // cannot hold the scan. Failures give an empty version or CRC 0. A
  // listing whose last entry is this file opens it more cheaply.
  void FillDetails(CFileSystem& fs, std::string_view fullPath, bool includeVersion, bool includeCrc,
                   CFindFile* listing = nullptr);
  // Sets the version text and the CRC worked out elsewhere (a walk's listing).
  void SetDetails(std::string version, uint32_t crc) {
    m_version = std::move(version);
    m_crc = crc;
  }
  // Appends the file record (content flag 0).
  void WriteTo(CSnapshotWriter& writer) const;
  // Reads one file record; Corruption (naming the offset) for a name that is
  // empty, longer than 259 bytes or holds a zero byte, and for any length
  // that runs past the end of the file. Clears the seen flag.
  Status ReadFrom(CSnapshotReader& reader);
  // Same last-write time, size, attributes and CRC, and the same name and
  // version text ignoring letter case.
  bool IsSameAs(const CFileRecord& other) const;

  std::string_view Name() const { return m_findData.cFileName; }
  uint32_t Attributes() const { return m_findData.dwFileAttributes; }
  bool IsDirectory() const { return (m_findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  const FILETIME& LastWriteTime() const { return m_findData.ftLastWriteTime; }
  uint32_t SizeHigh() const { return m_findData.nFileSizeHigh; }
  uint32_t SizeLow() const { return m_findData.nFileSizeLow; }
  uint64_t Size() const { return (uint64_t(m_findData.nFileSizeHigh) << 32) | m_findData.nFileSizeLow; }
  const std::string& Version() const { return m_version; }
  uint32_t Crc() const { return m_crc; }
  // True when Content() holds the file's contents (only snapshot files of
  // other writers carry them).
  bool HasContent() const { return m_contentFlag != 0; }
  const std::string& Content() const { return m_content; }
  bool IsSeen() const { return m_seen; }
  void SetSeen(bool seen) { m_seen = seen; }

 private:
  FindData m_findData;
  std::string m_version;
  uint32_t m_crc = 0;
  int32_t m_contentFlag = 0;
  std::string m_content;
  bool m_seen = false;
};

// The version text of a file: its FileVersion string (US English, Unicode
// or Windows code page table) with every byte outside 0x20..0x7E made a
// blank; empty for other extensions than the 13 of program files and
// libraries, and when the file has no readable version resource.
std::string ReadVersionText(CFileSystem& fs, std::string_view fullPath);
// True when the extension of the path is one whose files carry a version
// text (.DLL, .EXE, .SYS, ...), ignoring letter case.
bool HasVersionExtension(std::string_view path);
// The CRC-32 (zlib's) of the first maxBytes bytes of a file (fewer when it
// ends before), and how many bytes that was; the failure when it cannot be
// opened or read. With a listing, the file is its last entry.
Status CrcOfFile(CFileSystem& fs, std::string_view fullPath, uint64_t maxBytes, uint32_t& crc, uint64_t& read,
                 CFindFile* listing = nullptr);
// The same, 0 when it cannot be opened or read (with a trace line).
uint32_t ComputeFileCrc(CFileSystem& fs, std::string_view fullPath, uint64_t maxBytes, CFindFile* listing = nullptr);

// One directory record of the file section, read back.
struct DirectoryRecord {
  std::string path;                  // no trailing backslash ("C:", "C:\WINDOWS")
  std::vector<CFileRecord> files;    // the F file records in file order
  std::vector<std::string> subdirs;  // the D subdirectory names in file order
};

// Reads the directory record at the reader's offset. Every count and length
// is checked against the bytes that remain; Corruption names the offset.
Status ReadDirectoryRecord(CSnapshotReader& reader, DirectoryRecord& out);
