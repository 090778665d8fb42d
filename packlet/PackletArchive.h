// The archive of a Packlet: an installer stub followed by a ZIP archive whose
// central directory headers and end record carry signatures of their own
// ("PK" 0x98 0x97 and "PK" 0x94 0x93; local headers are the standard "PK"
// 0x03 0x04), with every stored offset counted from the start of the whole
// file. Entries are deflated at a middle level (zlib's raw deflate). No
// ZIP64: an entry or archive beyond 4 GiB, or more than 65535 entries, is
// refused. doc/packlet-format.md describes the layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/WinTypes.h"

class CReadableFile;
class CWritableFile;

// Signatures of the records.
constexpr char kPackletLocalHeader[] = "PK\x03\x04";
constexpr char kPackletCentralHeader[] = "PK\x98\x97";
constexpr char kPackletEndRecord[] = "PK\x94\x93";

struct PackletEntry {
  std::string name;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint16_t method = 8;  // 8 deflated, 0 stored
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t localHeaderOffset = 0;  // from the start of the file
  // The file's DOS attributes (FILE_ATTRIBUTE_READONLY, HIDDEN, SYSTEM,
  // ARCHIVE) in the low byte of the external attributes, as the PKZIP note
  // has them for archives made on MS-DOS.
  uint32_t attributes = 0;
};

class CPackletArchiveWriter {
 public:
  // The level of deflate: the middle of zlib's scale.
  static constexpr int kLevel = 5;

  // Starts a package in out, an empty file open for writing: the stub's
  // bytes, after which the entries follow as they are added.
  Status Begin(CWritableFile& out, std::string_view stub);
  // Adds an entry with the contents of source, modified at the given time.
  // cancelled, asked between blocks, stops the entry with Cancelled.
  // attributes are its DOS attributes.
  Status AddFile(std::string_view name, CReadableFile& source, const FILETIME& modified,
                 const std::function<bool()>& cancelled = {}, uint32_t attributes = 0);
  // Adds an entry with the given contents.
  Status AddBytes(std::string_view name, std::string_view data, const FILETIME& modified);
  // The bytes written so far (the stub's included).
  uint64_t Size() const { return m_offset; }
  // Writes the central directory and the end record. The file is complete
  // (the caller closes it).
  Status Finish();

  const std::vector<PackletEntry>& Entries() const { return m_entries; }

 private:
  Status Add(std::string_view name, const FILETIME& modified, uint32_t attributes,
             const std::function<Status(std::string& chunk, bool& last)>& next);
  Status Write(std::string_view bytes);

  CWritableFile* m_out = nullptr;
  uint64_t m_offset = 0;
  std::vector<PackletEntry> m_entries;
  Status m_failed;
};

// Reads the central directory of a package: the end record closes the file
// (the archive has no comment). Corruption naming the offset when the end
// record or a central header is not where the records say, or a record
// points outside the file; NotFound when the file ends in no end record
// (a stub without a package).
Status ReadPackletDirectory(CReadableFile& file, std::vector<PackletEntry>& entries);
// The contents of one entry, checked against its size and CRC. Corruption
// when the entry is larger than maxBytes (texts are read whole, files are
// extracted).
Status ReadPackletEntry(CReadableFile& file, const PackletEntry& entry, std::string& data,
                        uint64_t maxBytes = 64u << 20);
// Writes the contents of one entry to out piece by piece, checked against
// its size and CRC (out then holds what came before the damage: callers
// write to a temporary file). cancelled, asked between pieces, stops with
// Cancelled.
Status ExtractPackletEntry(CReadableFile& file, const PackletEntry& entry, CWritableFile& out,
                           const std::function<bool()>& cancelled = {});

// The DOS date and time of a file time (local time; 1980-01-01 for earlier
// times).
void DosDateTime(const FILETIME& time, uint16_t& dosDate, uint16_t& dosTime);
