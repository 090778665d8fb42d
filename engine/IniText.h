// INI files in a snapshot: the INI blocks (doc/snapshot-format.md, "INI
// blocks") read back, and the three ways the comparison splits INI text
// into sections, items and values.
//
// The line rules all readers share: a line is the text before a line feed
// (a last line without one is not used); trailing carriage returns and line
// feeds are removed; empty lines are skipped; a line starting with '[' is a
// section line whose name is the line without its first and last
// character ("[boot]" gives "boot", "[Paths]x" gives "Paths]"); nothing is
// trimmed and letter case is kept. INI text ends at its first zero byte,
// as it does for a C program, so a binary file reads the same from the
// snapshot and from the disk. Lines have no length limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

class CFileSystem;
class CSnapshotReader;

// The most bytes of one INI file a snapshot stores: configuration files
// are far smaller, and a file is held in memory while it is copied. A larger
// file is recorded with size 0 and no contents; so is one that cannot be
// read.
constexpr uint64_t kMaxIniFileBytes = uint64_t(16) << 20;

// The three lines that start an INI block.
struct IniBlockHeader {
  std::string path;
  int64_t modified = 0;        // seconds since 1970 (the file's last write)
  uint64_t size = 0;           // bytes of contents that follow
  uint64_t contentsOffset = 0; // where they start in the snapshot file
};

// Reads the path, time and size lines of the block at offset. Corruption
// (naming the offset) for a line without its line feed, a time or size that
// is not a decimal number, or contents that run past the end of the file.
Status ReadIniBlockHeader(CSnapshotReader& reader, uint64_t offset, IniBlockHeader& out);
// Reads the stored contents of a block whose header was read (exactly
// header.size bytes).
Status ReadIniBlockContents(CSnapshotReader& reader, const IniBlockHeader& header, std::string& contents);

struct IniItem {
  std::string section;
  std::string item;
  std::string value;
  bool operator==(const IniItem&) const = default;
};

// Which lines give items.
enum class IniLines {
  // Lines with '=' (item before the first '=', value after it); others are
  // ignored. The new-file and changed-file readers.
  kWithEquals,
  // Every non-empty line that is not a section line; one without '=' gives
  // an empty item and the whole line as value. The stored-contents reader.
  kAll,
};

// The items of INI text in line order, each with the section it is in ("" before the first section line).
std::vector<IniItem> SplitIniText(std::string_view text, IniLines lines);
// The items of stored contents as the vanished-file report reads them.
inline std::vector<IniItem> ReadStoredIniItems(std::string_view contents) {
  return SplitIniText(contents, IniLines::kAll);
}
// The items of a live INI file, lines with '=' only (the new-file and
// changed-file readers). A file that cannot be read, or is larger than
// kMaxIniFileBytes, gives no items and the reason.
Status ReadLiveIniItems(CFileSystem& fs, std::string_view path, std::vector<IniItem>& items);
