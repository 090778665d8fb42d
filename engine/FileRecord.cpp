// Layout: doc/snapshot-format.md, "File section".
#include "engine/FileRecord.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/VersionInfo.h"
#include "tools/Trace.h"

namespace {

// Reads of 64 KiB: the CRC is the same for any chunk size, and larger reads
// cost fewer system calls on big files.
constexpr size_t kCrcChunk = 64 * 1024;

// Whether the user's language is Japanese (the language part of the locale
// the program runs under, as Wine derives the Windows user language).
bool UserLanguageIsJapanese() {
  // Computed once per process, on the first call. The first of LC_ALL, LC_MESSAGES and LANG that
  // is set and non-empty decides. So LANG=ja_JP.UTF-8 alone gives true, but LC_ALL=C with that
  // same LANG gives false, because LC_ALL is looked at first.
  static const bool japanese = [] {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      std::string value = GetEnv(name);
      if (!value.empty()) return value.rfind("ja", 0) == 0;
    }
    return false;
  }();
  return japanese;
}

}  // namespace

// The name is cut to one byte less than cFileName holds. Every other field keeps the value of a
// default-constructed record.
CFileRecord CFileRecord::ForDirectory(std::string_view name) {
  CFileRecord r;
  r.m_findData.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  size_t n = std::min(name.size(), sizeof r.m_findData.cFileName - 1);
  std::memcpy(r.m_findData.cFileName, name.data(), n);
  return r;
}

// The reset matters because the file phase reuses one record for every entry. Without it, a link
// would carry the version text and CRC of the file written before it.
void CFileRecord::SetFindData(const FindData& data) {
  m_findData = data;
  m_version.clear();
  m_crc = 0;
  m_contentFlag = 0;
  m_content.clear();
  m_seen = false;
}

bool HasVersionExtension(std::string_view path) {
  static constexpr std::array<std::string_view, 13> kExtensions = {
      ".DLL", ".COM", ".OCX", ".SCR", ".VXD", ".VBX", ".SYS", ".QTC", ".ACM", ".CPL", ".DRV", ".EXE", ".386"};
  // Finds the last dot or path separator; when it is a separator, the final name has no dot. The
  // extension must be exactly a dot and three bytes. "KERNEL.dll" gives ".DLL" and matches, while
  // "A.DLL\README" and "X.EXEX" do not.
  size_t dot = path.find_last_of(".\\/");
  if (dot == std::string_view::npos || path[dot] != '.') return false;
  std::string_view ext = path.substr(dot);
  if (ext.size() != 4) return false;
  std::string upper = UpperAscii(ext);
  return std::find(kExtensions.begin(), kExtensions.end(), upper) != kExtensions.end();
}

std::string ReadVersionText(CFileSystem& fs, std::string_view fullPath) {
  if (!HasVersionExtension(fullPath)) return std::string();
  std::unique_ptr<CReadableFile> file;
  if (!fs.OpenForRead(fullPath, file)) return std::string();
  VersionInfo info;
  if (!ReadVersionInfo(*file, fullPath, info)) return std::string();
  std::string text;
  // The US English Unicode table is tried before the Windows code page one, and the first
  // non-empty FileVersion wins. When neither has one, the text stays empty.
  for (const char* table : {"040904B0", "040904E4"}) {
    const std::string* value = info.FindString(table, "FileVersion");
    if (value && !value->empty()) {
      text = *value;
      break;
    }
  }
  // A Japanese system appends " バージョン情報" in code page 932, whose bytes
  // all lie outside the printable range and become blanks below.
  if (UserLanguageIsJapanese())
    text += "\x20\x82\xCC\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93\x8F\xEE\x95\xF1";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
  return text;
}

Status CrcOfFile(CFileSystem& fs, std::string_view fullPath, uint64_t maxBytes, uint32_t& crc, uint64_t& read,
                 CFindFile* listing) {
  crc = 0;
  read = 0;
  std::unique_ptr<CReadableFile> file;
  // A listing is tried first. Only a NotSupported answer falls back to opening by path; any other
  // failure of OpenEntry is returned as it is.
  Status s = listing ? listing->OpenEntry(file) : Status::NotSupported("");
  if (s.GetCode() == Status::Code::kNotSupported) s = fs.OpenForRead(fullPath, file);
  if (!s) return s;
  // One 64 KiB buffer per thread, allocated on the first call and reused by every later call on
  // that thread.
  thread_local std::unique_ptr<char[]> buffer(new char[kCrcChunk]);
  uLong sum = crc32(0L, Z_NULL, 0);
  // Reading stops at maxBytes or at the first read that returns nothing. With maxBytes 150000, the
  // chunks are 65536, 65536 and 18928 bytes.
  while (read < maxBytes) {
    size_t got = 0;
    s = file->Read(buffer.get(), size_t(std::min<uint64_t>(maxBytes - read, kCrcChunk)), got);
    if (!s) return s;
    if (got == 0) break;
    sum = crc32(sum, reinterpret_cast<const Bytef*>(buffer.get()), uInt(got));
    read += got;
  }
  // crc is set only here, so a failed read leaves it 0, while read still counts the bytes summed
  // before the failure.
  crc = uint32_t(sum);
  return Status::Ok();
}

uint32_t ComputeFileCrc(CFileSystem& fs, std::string_view fullPath, uint64_t maxBytes, CFindFile* listing) {
  // A zero limit returns 0 without opening the file, the same value crc32 gives for no bytes.
  if (maxBytes == 0) return 0;
  uint32_t crc = 0;
  uint64_t read = 0;
  Status s = CrcOfFile(fs, fullPath, maxBytes, crc, read, listing);
  if (!s) {
    SENTRACK_TRACE(TraceSwitch::kFile, "No CRC for " + std::string(fullPath) + ": " + s.Message());
    return 0;
  }
  return crc;
}

void CFileRecord::FillDetails(CFileSystem& fs, std::string_view fullPath, bool includeVersion, bool includeCrc,
                              CFindFile* listing) {
  // An empty file has neither a version nor contents: it is not opened.
  m_version = includeVersion && Size() > 0 ? ReadVersionText(fs, fullPath) : std::string();
  // The find data must already be set, since both the version gate and the CRC limit come from
  // Size().
  m_crc = includeCrc ? ComputeFileCrc(fs, fullPath, Size(), listing) : 0;
}

void CFileRecord::WriteTo(CSnapshotWriter& writer) const {
  // One record is one write to the writer's buffer.
  thread_local std::string bytes;
  bytes.clear();
  std::string_view name = Name();
  // The field order must match ReadFrom exactly: name length and bytes with no terminator,
  // attributes, time low then high, size high then low, content flag, version length and bytes,
  // then the CRC.
  PutLe32(bytes, uint32_t(name.size()));
  bytes.append(name);
  PutLe32(bytes, m_findData.dwFileAttributes);
  PutLe32(bytes, m_findData.ftLastWriteTime.dwLowDateTime);
  PutLe32(bytes, m_findData.ftLastWriteTime.dwHighDateTime);
  PutLe32(bytes, m_findData.nFileSizeHigh);
  PutLe32(bytes, m_findData.nFileSizeLow);
  PutLe32(bytes, 0);  // the content flag: contents are never kept
  PutLe32(bytes, uint32_t(m_version.size()));
  bytes.append(m_version);
  PutLe32(bytes, m_crc);
  writer.PutBytes(bytes);
}

Status CFileRecord::ReadFrom(CSnapshotReader& reader) {
  uint64_t start = reader.Offset();
  FindData data;
  std::string name;
  // The name may be at most kMaxPath - 1 bytes. An empty name, or one holding a zero byte, is
  // rejected before it is copied.
  Status s = reader.ReadLengthText(name, uint64_t(kMaxPath - 1), "the name of a file record");
  if (!s) return s;
  if (name.empty()) return reader.CorruptAt(start, "a file record has no name");
  if (name.find('\0') != std::string::npos) return reader.CorruptAt(start, "the name of a file record holds a zero byte");
  std::memcpy(data.cFileName, name.data(), name.size());
  int32_t contentFlag = 0;
  std::string version;
  uint32_t crc = 0;
  // Each read runs only while every earlier one succeeded, so the first failure is the one
  // returned and nothing after it is read.
  s = reader.ReadU32(data.dwFileAttributes, "the attributes of " + name);
  if (s) s = reader.ReadU32(data.ftLastWriteTime.dwLowDateTime, "the last-write time of " + name);
  if (s) s = reader.ReadU32(data.ftLastWriteTime.dwHighDateTime, "the last-write time of " + name);
  if (s) s = reader.ReadU32(data.nFileSizeHigh, "the size of " + name);
  if (s) s = reader.ReadU32(data.nFileSizeLow, "the size of " + name);
  if (s) s = reader.ReadI32(contentFlag, "the content flag of " + name);
  if (s) s = reader.ReadLengthText(version, kMaxVersionText, "the version text of " + name);
  if (s) s = reader.ReadU32(crc, "the CRC of " + name);
  if (!s) return s;
  std::string content;
  if (contentFlag != 0) {
    // The stored contents are (size low - size high) bytes, as the writers
    // that keep contents count them.
    int64_t length = int64_t(data.nFileSizeLow) - int64_t(data.nFileSizeHigh);
    // Stored contents are size low minus size high bytes long: low 100 and high 0 give 100 bytes.
    // A high word above the low one makes the record corrupt.
    if (length < 0)
      return reader.Corrupt("the contents of " + name + " would be " + std::to_string(length) + " bytes long");
    s = reader.ReadBytes(uint64_t(length), content, "the contents of " + name);
    if (!s) return s;
  }
  // Members change only once every field has been read, so a failed read leaves the record as it
  // was.
  m_findData = data;
  m_version = std::move(version);
  m_crc = crc;
  m_contentFlag = contentFlag;
  m_content = std::move(content);
  m_seen = false;
  return Status::Ok();
}

bool CFileRecord::IsSameAs(const CFileRecord& other) const {
  const FindData& a = m_findData;
  const FindData& b = other.m_findData;
  // Content and the seen flag are not compared. Two records whose names differ only in letter case
  // compare equal.
  return a.ftLastWriteTime == b.ftLastWriteTime && a.nFileSizeHigh == b.nFileSizeHigh &&
         a.nFileSizeLow == b.nFileSizeLow && a.dwFileAttributes == b.dwFileAttributes && m_crc == other.m_crc &&
         EqualsNoCase(m_version, other.m_version) && EqualsNoCase(Name(), other.Name());
}

Status ReadDirectoryRecord(CSnapshotReader& reader, DirectoryRecord& out) {
  out.path.clear();
  out.files.clear();
  out.subdirs.clear();
  Status s = reader.ReadLengthText(out.path, kMaxRecordedPath, "the path of a directory record");
  if (!s) return s;
  int32_t fileCount = 0, dirCount = 0;
  s = reader.ReadCount(fileCount, kMinFileRecord, "the number of file records of " + out.path);
  if (s) s = reader.ReadCount(dirCount, 4, "the number of subdirectories of " + out.path);
  if (!s) return s;
  // Each file record needs at least kMinFileRecord (36) bytes, and each subdirectory name at least
  // its 4-byte length. So 1000 files and 10 names need 36040 bytes left. The sum is formed in 64
  // bits.
  if (uint64_t(fileCount) * kMinFileRecord + uint64_t(dirCount) * 4 > reader.Remaining())
    return reader.Corrupt(std::to_string(fileCount) + " file records and " + std::to_string(dirCount) +
                          " subdirectory names of " + out.path + " cannot fit in the rest of the file");
  // Records are added as they are read, so a count never sizes a buffer.
  for (int32_t i = 0; i < fileCount; ++i) {
    out.files.emplace_back();
    s = out.files.back().ReadFrom(reader);
    if (!s) return s;
  }
  for (int32_t i = 0; i < dirCount; ++i) {
    std::string name;
    uint64_t at = reader.Offset();
    s = reader.ReadLengthText(name, uint64_t(kMaxPath - 1), "a subdirectory name of " + out.path);
    if (!s) return s;
    if (name.empty() || name.find('\0') != std::string::npos)
      return reader.CorruptAt(at, "a subdirectory name of " + out.path + " is empty or holds a zero byte");
    out.subdirs.push_back(std::move(name));
  }
  return Status::Ok();
}
