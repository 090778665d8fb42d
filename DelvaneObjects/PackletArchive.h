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
  Status AddFile(std::string_view name, CReadableFile& source, const FILETIME& modified,
                 const std::function<bool()>& cancelled = {});
  // Adds an entry with the given contents.
  Status AddBytes(std::string_view name, std::string_view data, const FILETIME& modified);
  // Writes the central directory and the end record. The file is complete
  // (the caller closes it).
  Status Finish();

  const std::vector<PackletEntry>& Entries() const { return m_entries; }

 private:
  Status Add(std::string_view name, const FILETIME& modified,
             const std::function<Status(std::string& chunk, bool& last)>& next);
  Status Write(std::string_view bytes);

  CWritableFile* m_out = nullptr;
  uint64_t m_offset = 0;
  std::vector<PackletEntry> m_entries;
  Status m_failed;
};

// Reads the central directory of a package. Corruption naming the offset
// when the end record, a central header or a local header is not where the
// records say.
Status ReadPackletDirectory(CReadableFile& file, std::vector<PackletEntry>& entries);
// The contents of one entry, checked against its size and CRC.
Status ReadPackletEntry(CReadableFile& file, const PackletEntry& entry, std::string& data);

// The DOS date and time of a file time (local time; 1980-01-01 for earlier
// times).
void DosDateTime(const FILETIME& time, uint16_t& dosDate, uint16_t& dosTime);
