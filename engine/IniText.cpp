// Layout: doc/snapshot-format.md, "INI blocks".
#include "engine/IniText.h"

#include <charconv>
#include <memory>

#include "engine/FileRecord.h"
#include "engine/SnapshotFile.h"
#include "platform/FileSystem.h"

namespace {

// A decimal line holds at most a sign and 19 digits.
constexpr uint64_t kMaxNumberLine = 24;

// Succeeds only when the whole text is one decimal number: from_chars stops at any other
// character, so "12x" fails because ptr stops short of end, and a value beyond int64_t fails with
// result_out_of_range. A leading '-' is refused up front unless allowNegative, so "-5" fails as a
// size.
bool ParseDecimal(const std::string& text, int64_t& value, bool allowNegative) {
  if (text.empty() || (!allowNegative && text[0] == '-')) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

Status ReadIniBlockHeader(CSnapshotReader& reader, uint64_t offset, IniBlockHeader& out) {
  // Reset first, so a block that fails part-way leaves at most the fields read before the failure.
  out = IniBlockHeader();
  Status s = reader.Seek(offset, "an INI block");
  if (s) s = reader.ReadLine(out.path, kMaxRecordedPath, "the path of the INI block at " + std::to_string(offset));
  if (!s) return s;
  std::string line;
  // Remembers where each number line starts, so a corruption report names the start of the bad
  // line rather than where reading stopped.
  uint64_t at = reader.Offset();
  s = reader.ReadLine(line, kMaxNumberLine, "the time of INI block " + out.path);
  if (!s) return s;
  if (!ParseDecimal(line, out.modified, true))
    return reader.CorruptAt(at, "the time of INI block " + out.path + " is not a decimal number");
  at = reader.Offset();
  s = reader.ReadLine(line, kMaxNumberLine, "the size of INI block " + out.path);
  if (!s) return s;
  int64_t size = 0;
  if (!ParseDecimal(line, size, false))
    return reader.CorruptAt(at, "the size of INI block " + out.path + " is not a decimal number");
  // The size was parsed without a sign, so the cast cannot wrap. Checking it against what remains
  // means contentsOffset + size stays inside the file. For example, 10 bytes left and a size line
  // of "12" is corruption.
  if (uint64_t(size) > reader.Remaining())
    return reader.CorruptAt(at, "INI block " + out.path + " says " + line + " bytes of contents follow, but the file "
                                "ends after " + std::to_string(reader.Remaining()));
  out.size = uint64_t(size);
  out.contentsOffset = reader.Offset();
  return Status::Ok();
}

Status ReadIniBlockContents(CSnapshotReader& reader, const IniBlockHeader& header, std::string& contents) {
  // Seeks back to the recorded offset, so the contents can be read after other reads have moved
  // the reader.
  Status s = reader.Seek(header.contentsOffset, "the contents of INI block " + header.path);
  if (s) s = reader.ReadBytes(header.size, contents, "the contents of INI block " + header.path);
  return s;
}

std::vector<IniItem> SplitIniText(std::string_view text, IniLines lines) {
  std::vector<IniItem> items;
  // For example, "a=1\n\0b=2\n" yields only a=1.
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::string section;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;  // a last line without a line feed is not used
    std::string_view line = text.substr(start, lf - start);
    start = lf + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // A lone "[" gives an empty section name rather than an out-of-range substring.
      section.assign(line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view());
      continue;
    }
    // Only the first '=' splits the line, so "a=b=c" gives item "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (lines == IniLines::kAll) items.push_back(IniItem{section, std::string(), std::string(line)});
      continue;
    }
    items.push_back(IniItem{section, std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
  }
  return items;
}

Status ReadLiveIniItems(CFileSystem& fs, std::string_view path, std::vector<IniItem>& items) {
  items.clear();
  FindData data;
  Status s = fs.GetFileStatus(path, data);
  if (!s) return s;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Status::AccessDenied(std::string(path) + " is a directory");
  uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // An empty file has no items (and pipes, which list as empty, are not opened).
  if (size == 0) return Status::Ok();
  if (size > kMaxIniFileBytes)
    return Status::NotSupported(std::string(path) + " is " + std::to_string(size) + " bytes long, more than the " +
                                std::to_string(kMaxIniFileBytes) + " an INI file may have");
  std::unique_ptr<CReadableFile> file;
  s = fs.OpenForRead(path, file);
  if (!s) return s;
  // The buffer is sized from the listed size. A file that shrank ends the loop early and is
  // trimmed by the resize. A file that grew is read only up to the listed size.
  std::string text(size_t(size), '\0');
  size_t have = 0;
  while (have < text.size()) {
    size_t got = 0;
    s = file->Read(text.data() + have, text.size() - have, got);
    if (!s) return s;
    if (got == 0) break;
    have += got;
  }
  text.resize(have);
  // Lines without '=' give no items here.
  items = SplitIniText(text, IniLines::kWithEquals);
  return Status::Ok();
}
