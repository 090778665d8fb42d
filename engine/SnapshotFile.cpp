// Layout: doc/snapshot-format.md.
#include "engine/SnapshotFile.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteIo.h"
#include "platform/FileSystem.h"

namespace {

constexpr size_t kWriteBuffer = 256 * 1024;
constexpr size_t kReadBuffer = 64 * 1024;

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

// ---------------------------------------------------------------------------
// Header

std::string SnapshotHeader::Encode() const {
  std::string out(kBannerSize, '\0');
  std::memcpy(out.data(), banner.data(), std::min(banner.size(), kBannerSize));
  // The mark goes in bytes 17 to 24 only when the banner is shorter than 17 bytes, so at least one
  // zero byte always separates the banner from the mark. For example, "DV Engine 2.5" has 13
  // bytes, which leaves bytes 13 to 16 zero. Only the mark's eight characters are copied, not its
  // terminator.
  if (checked && banner.size() < kBannerSize - 8) std::memcpy(out.data() + kBannerSize - 8, kCheckRecordMark, 8);
  for (int32_t c : counters) PutLe32(out, uint32_t(c));
  PutLe32(out, uint32_t(iniCount));
  // All kMaxIniBlocks entries are written, including unused ones past iniCount. This keeps the
  // header at a fixed 12057 bytes: 25 + 28 + 4 + 12000.
  for (int32_t o : iniOffsets) PutLe32(out, uint32_t(o));
  return out;
}

// Checks only the length. Negative counters, a wrong banner and out-of-range offsets all decode
// successfully and are caught only by Validate.
Status SnapshotHeader::Decode(std::string_view bytes, SnapshotHeader& out) {
  if (bytes.size() < kSnapshotHeaderSize)
    return Status::Corruption("the header needs " + Num(kSnapshotHeaderSize) + " bytes, " + Num(bytes.size()) +
                              " given");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // A banner with no zero in its 25 bytes takes the whole field, and then checked stays false.
  size_t bannerLen = 0;
  while (bannerLen < kBannerSize && p[bannerLen] != 0) ++bannerLen;
  out.banner.assign(bytes.data(), bannerLen);
  out.checked = bannerLen < kBannerSize - 8 && bytes.substr(kBannerSize - 8, 8) == kCheckRecordMark;
  size_t pos = kBannerSize;
  for (int32_t& c : out.counters) {
    c = int32_t(GetLe32(p + pos));
    pos += 4;
  }
  out.iniCount = int32_t(GetLe32(p + pos));
  pos += 4;
  // Every table entry is read, even those past iniCount. Validate checks only the first iniCount
  // entries.
  for (int32_t& o : out.iniOffsets) {
    o = int32_t(GetLe32(p + pos));
    pos += 4;
  }
  return Status::Ok();
}

// The checks run in a fixed order and the first failure is returned. The offset in each message is
// the offset of the header field, not of the data it points to.
Status SnapshotHeader::Validate(uint64_t fileSize, std::string_view path) const {
  std::string where = "snapshot file " + std::string(path) + ", ";
  auto bad = [&](uint64_t offset, const std::string& what) {
    return Status::Corruption(where + "offset " + Num(offset) + ": " + what);
  };
  if (banner != kSnapshotBanner) {
    std::string shown;
    // Non-printable bytes are shown as '?' so the message stays readable.
    for (char c : banner) shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return bad(0, "the banner is \"" + shown + "\", expected \"" + kSnapshotBanner + "\"");
  }
  static const char* const kNames[kHeaderCounterCount] = {
      "the offset of the selection block", "the offset of the file section", "the count of entries seen",
      "the count of directory records",    "the offset of the registry section", "the count of key records",
      "the count of marker records"};
  // Rejecting negative counters first makes the later uint64_t casts safe; a negative value would
  // otherwise wrap to a huge number.
  for (int i = 0; i < kHeaderCounterCount; ++i) {
    if (counters[i] < 0) return bad(kBannerSize + 4 * i, std::string(kNames[i]) + " is negative (" + std::to_string(counters[i]) + ")");
  }
  // An offset equal to fileSize passes this check, because it points at an empty section at the
  // very end.
  for (int i : {int(kSelectionOffset), int(kFileSectionOffset), int(kRegistryOffset)}) {
    uint64_t v = uint64_t(counters[i]);
    if (v < kSnapshotHeaderSize || v > fileSize)
      return bad(kBannerSize + 4 * i, std::string(kNames[i]) + " is " + Num(v) + ", outside the file's " +
                                          Num(kSnapshotHeaderSize) + ".." + Num(fileSize));
  }
  // The selection block holds at least its five integers and two lines.
  if (uint64_t(counters[kSelectionOffset]) + 22 > fileSize)
    return bad(kBannerSize, "the selection block at " + Num(uint64_t(counters[kSelectionOffset])) +
                                " does not fit in the file of " + Num(fileSize) + " bytes");
  // This subtraction cannot underflow, because the loop above has already ensured the offset is at
  // most fileSize.
  uint64_t fileSection = fileSize - uint64_t(counters[kFileSectionOffset]);
  // Even INT32_MAX × 12 fits in 64 bits. For example, a file section starting at 12057 in a
  // 12100-byte file leaves 43 bytes, so at most 3 directory records fit.
  if (uint64_t(counters[kDirectoryRecords]) * kMinDirectoryRecord > fileSection)
    return bad(kBannerSize + 4 * kDirectoryRecords,
               std::to_string(counters[kDirectoryRecords]) + " directory records cannot fit in the " +
                   Num(fileSection) + " bytes after the file section's start");
  uint64_t registrySection = fileSize - uint64_t(counters[kRegistryOffset]);
  if (uint64_t(counters[kKeyRecords]) * kMinKeyRecord + uint64_t(counters[kMarkerRecords]) * kMinMarkerRecord >
      registrySection)
    return bad(kBannerSize + 4 * kKeyRecords,
               std::to_string(counters[kKeyRecords]) + " key records and " + std::to_string(counters[kMarkerRecords]) +
                   " markers cannot fit in the " + Num(registrySection) + " bytes after the registry section's start");
  if (iniCount < 0 || iniCount > kMaxIniBlocks)
    return bad(kIniCountOffset, "the INI count is " + std::to_string(iniCount) + ", expected 0.." +
                                    std::to_string(kMaxIniBlocks));
  for (int i = 0; i < iniCount; ++i) {
    int64_t o = iniOffsets[size_t(i)];
    // o is 64-bit and signed, so a negative entry fails the first comparison instead of wrapping.
    // For example, with fileSize 12060, an offset of 12057 passes (12057 + 3 = 12060) and 12058
    // fails.
    if (o < int64_t(kSnapshotHeaderSize) || uint64_t(o) + kMinIniBlock > fileSize)
      return bad(kIniTableOffset + 4 * uint64_t(i), "INI block " + std::to_string(i) + " is said to start at " +
                                                        std::to_string(o) + ", outside the file's " +
                                                        Num(kSnapshotHeaderSize) + ".." + Num(fileSize));
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Writer

CSnapshotWriter::CSnapshotWriter() = default;
// Abandon drops any bytes still in the buffer and ignores errors. A writer destroyed without Close
// therefore leaves an incomplete file.
CSnapshotWriter::~CSnapshotWriter() { Abandon(); }

Status CSnapshotWriter::Open(CFileSystem& fs, std::string_view winPath) {
  // A file still open from an earlier Open is closed without flushing.
  Abandon();
  m_path = std::string(winPath);
  m_buffer.clear();
  m_flushed = 0;
  // Clears the sticky error so that a failure on the previous file does not block this one.
  m_error = Status::Ok();
  Status s = fs.OpenForWrite(winPath, m_file);
  // On failure IsOpen() is false, so every later Put does nothing. m_error stays Ok, and the
  // failure is reported only through the returned status.
  if (!s) {
    m_file.reset();
    return s;
  }
  m_buffer.reserve(kWriteBuffer);
  return Status::Ok();
}

// Keeps the first failure. Later ones are dropped, so Error() names the original cause.
void CSnapshotWriter::Fail(Status s) {
  if (m_error.IsOk()) m_error = std::move(s);
}

void CSnapshotWriter::PutI32(int32_t v) { PutU32(uint32_t(v)); }

void CSnapshotWriter::PutU32(uint32_t v) {
  if (!m_file || !m_error.IsOk()) return;
  PutLe32(m_buffer, v);
  // Any Flush failure is recorded through Fail, which turns all later Puts into no-ops.
  if (m_buffer.size() >= kWriteBuffer) Flush();
}

void CSnapshotWriter::PutBytes(std::string_view bytes) {
  if (!m_file || !m_error.IsOk()) return;
  // Large writes skip the buffer. Pending bytes are flushed first so that file order matches call
  // order.
  if (bytes.size() >= kWriteBuffer) {
    if (!Flush()) return;
    Status s = m_file->Append(bytes);
    if (!s) return Fail(s);
    // m_flushed must count these bytes, or Offset() and WriteAt would be off by their length.
    m_flushed += bytes.size();
    return;
  }
  m_buffer.append(bytes);
  if (m_buffer.size() >= kWriteBuffer) Flush();
}

void CSnapshotWriter::PutLengthText(std::string_view text) {
  PutU32(uint32_t(text.size()));
  PutBytes(text);
}

void CSnapshotWriter::PutLine(std::string_view text) {
  PutBytes(text);
  PutBytes("\n");
}

// Used for counts patched in after their records have been written.
void CSnapshotWriter::WriteAt(uint64_t offset, std::string_view bytes) {
  if (!m_file || !m_error.IsOk()) return;
  // The part before the buffer goes to the file; the rest lands in the buffer.
  if (offset < m_flushed) {
    // head is the number of bytes that fall before the buffer, which are already in the file. For
    // example, with m_flushed 1000, a 4-byte write at 998 sends 2 bytes to the file at 998 and
    // puts 2 bytes at buffer index 0.
    size_t head = size_t(std::min<uint64_t>(bytes.size(), m_flushed - offset));
    Status s = m_file->WriteAt(offset, bytes.substr(0, head));
    if (!s) return Fail(s);
    bytes.remove_prefix(head);
    offset += head;
  }
  if (bytes.empty()) return;
  size_t at = size_t(offset - m_flushed);
  // Writing past the buffered end grows the buffer and zero-fills any gap, so Offset() moves
  // forward.
  if (at + bytes.size() > m_buffer.size()) m_buffer.resize(at + bytes.size(), '\0');
  std::memcpy(m_buffer.data() + at, bytes.data(), bytes.size());
}

void CSnapshotWriter::PatchI32(uint64_t offset, int32_t v) {
  std::string bytes;
  PutLe32(bytes, uint32_t(v));
  WriteAt(offset, bytes);
}

// Returns the sticky error without touching the file, so a failed writer never appends more bytes.
Status CSnapshotWriter::Flush() {
  if (!m_file) return Status::InvalidArgument("snapshot file " + m_path + " is not open");
  if (!m_error.IsOk()) return m_error;
  if (!m_buffer.empty()) {
    Status s = m_file->Append(m_buffer);
    if (!s) {
      Fail(s);
      return m_error;
    }
    // m_flushed advances only after a successful Append.
    m_flushed += m_buffer.size();
    m_buffer.clear();
  }
  return Status::Ok();
}

// Closing a writer that is not open succeeds.
Status CSnapshotWriter::Close(bool sync) {
  if (!m_file) return Status::Ok();
  Status s = Flush();
  // Sync runs only if the flush succeeded.
  if (s && sync) s = m_file->Sync();
  Status c = m_file->Close();
  // An error from Close is reported only when nothing earlier failed.
  if (s && !c) s = c;
  // The file is released even when the close fails.
  m_file.reset();
  m_buffer.clear();
  if (!s) Fail(s);
  return s;
}

void CSnapshotWriter::Abandon() {
  if (!m_file) return;
  m_file->Close();
  m_file.reset();
  m_buffer.clear();
}

// ---------------------------------------------------------------------------
// Reader

CSnapshotReader::CSnapshotReader() = default;
CSnapshotReader::~CSnapshotReader() = default;

// Close resets all position and buffer state from any previous file.
Status CSnapshotReader::Open(CFileSystem& fs, std::string_view winPath) {
  Close();
  m_path = std::string(winPath);
  Status s = fs.OpenForRead(winPath, m_file);
  if (!s) {
    m_file.reset();
    return s;
  }
  // The size is read once here. Later growth of the file is not seen, and shrinking shows up as a
  // short read in Fill.
  m_size = m_file->Size();
  m_offset = 0;
  m_buffer.clear();
  m_bufferStart = 0;
  return Status::Ok();
}

void CSnapshotReader::Close() {
  m_file.reset();
  m_size = 0;
  m_offset = 0;
  m_buffer.clear();
  m_bufferStart = 0;
}

Status CSnapshotReader::CorruptAt(uint64_t offset, std::string_view what) const {
  return Status::Corruption("snapshot file " + m_path + ", offset " + Num(offset) + ": " + std::string(what));
}

// An offset equal to the size is allowed (end of file). The message reports the current position,
// and the buffer is kept for Fill to reuse.
Status CSnapshotReader::Seek(uint64_t offset, std::string_view what) {
  if (!m_file) return Status::InvalidArgument("snapshot file " + m_path + " is not open");
  if (offset > m_size)
    return CorruptAt(m_offset, std::string(what) + " at " + Num(offset) + " lies beyond the end of the file (" +
                                   Num(m_size) + " bytes)");
  m_offset = offset;
  return Status::Ok();
}

Status CSnapshotReader::Fill(size_t n) {
  // Nothing is read when the buffer already covers m_offset to m_offset + n.
  if (m_offset >= m_bufferStart && m_offset + n <= m_bufferStart + m_buffer.size()) return Status::Ok();
  size_t want = std::max(n, kReadBuffer);
  // Reads at least kReadBuffer bytes, clipped to what remains. For example, with m_size 12100,
  // m_offset 12090 and n 4, 10 bytes are read.
  want = size_t(std::min<uint64_t>(want, m_size - m_offset));
  Status s = m_file->Seek(m_offset);
  if (!s) return s;
  m_buffer.resize(want);
  size_t got = 0;
  // Read may return fewer bytes than asked, and a part of 0 means the end of the file.
  while (got < want) {
    size_t part = 0;
    s = m_file->Read(m_buffer.data() + got, want - got, part);
    if (!s) {
      // Emptying the buffer stops later calls from reusing partly read bytes.
      m_buffer.clear();
      return s;
    }
    if (part == 0) break;
    got += part;
  }
  m_buffer.resize(got);
  m_bufferStart = m_offset;
  // Callers check Remaining() before calling Fill, so a shortfall here means the file lost bytes
  // after Open.
  if (got < n) return CorruptAt(m_offset + got, "the file ended early while reading (it shrank while open)");
  return Status::Ok();
}

Status CSnapshotReader::ReadU32(uint32_t& v, std::string_view what) {
  if (!m_file) return Status::InvalidArgument("snapshot file " + m_path + " is not open");
  if (Remaining() < 4)
    return Corrupt(std::string(what) + ": needs 4 bytes, the file ends after " + Num(Remaining()));
  Status s = Fill(4);
  if (!s) return s;
  // Fill(4) guarantees these four bytes are in the buffer at m_offset - m_bufferStart.
  v = GetLe32(reinterpret_cast<const uint8_t*>(m_buffer.data()) + (m_offset - m_bufferStart));
  m_offset += 4;
  return Status::Ok();
}

Status CSnapshotReader::ReadI32(int32_t& v, std::string_view what) {
  uint32_t u = 0;
  Status s = ReadU32(u, what);
  // On failure v still receives 0 from u.
  v = int32_t(u);
  return s;
}

Status CSnapshotReader::ReadCount(int32_t& v, uint64_t minRecordSize, std::string_view what) {
  // at is saved before the read so that messages point at the count itself.
  uint64_t at = m_offset;
  Status s = ReadI32(v, what);
  if (!s) return s;
  if (v < 0) return CorruptAt(at, std::string(what) + " is negative (" + std::to_string(v) + ")");
  // Remaining() no longer includes the count's own 4 bytes. For example, with 100 bytes left and
  // minRecordSize 12, a count of 9 needs 108 and fails.
  if (uint64_t(v) * minRecordSize > Remaining())
    return CorruptAt(at, std::string(what) + " is " + std::to_string(v) + ", more than the " + Num(Remaining()) +
                             " bytes left in the file can hold");
  return Status::Ok();
}

Status CSnapshotReader::ReadBytes(uint64_t n, std::string& out, std::string_view what) {
  if (!m_file) return Status::InvalidArgument("snapshot file " + m_path + " is not open");
  // This check comes before reserve, so a forged length cannot cause a huge allocation.
  if (n > Remaining())
    return Corrupt(std::string(what) + ": needs " + Num(n) + " bytes, the file ends after " + Num(Remaining()));
  out.clear();
  out.reserve(size_t(n));
  while (n > 0) {
    // Chunks of at most kReadBuffer bytes keep each Fill request within the buffer's size.
    size_t part = size_t(std::min<uint64_t>(n, kReadBuffer));
    Status s = Fill(part);
    if (!s) return s;
    out.append(m_buffer.data() + (m_offset - m_bufferStart), part);
    m_offset += part;
    n -= part;
  }
  return Status::Ok();
}

Status CSnapshotReader::ReadLengthText(std::string& out, uint64_t maxLen, std::string_view what) {
  uint64_t at = m_offset;
  uint32_t len = 0;
  Status s = ReadU32(len, std::string("the length of ") + std::string(what));
  if (!s) return s;
  // Checking maxLen first lets the message give the limit and the offset of the length field.
  if (len > maxLen)
    return CorruptAt(at, "the length of " + std::string(what) + " is " + Num(len) + ", more than " + Num(maxLen));
  if (len > Remaining())
    return CorruptAt(at, "the length of " + std::string(what) + " is " + Num(len) + ", more than the " +
                             Num(Remaining()) + " bytes left in the file");
  return ReadBytes(len, out, what);
}

Status CSnapshotReader::ReadLine(std::string& out, uint64_t maxLen, std::string_view what) {
  if (!m_file) return Status::InvalidArgument("snapshot file " + m_path + " is not open");
  uint64_t start = m_offset;
  out.clear();
  for (;;) {
    // Also stops a line that runs up to a LimitTo boundary.
    if (m_offset >= m_size)
      return CorruptAt(start, std::string(what) + ": the line has no line feed before the end of the file");
    Status s = Fill(1);
    if (!s) return s;
    const char* p = m_buffer.data() + (m_offset - m_bufferStart);
    size_t avail = size_t(m_bufferStart + m_buffer.size() - m_offset);
    const void* lf = std::memchr(p, '\n', avail);
    // Without a line feed in the buffer, all of it is taken. The next pass refills from the new
    // offset and keeps searching.
    size_t take = lf ? size_t(static_cast<const char*>(lf) - p) : avail;
    // The line feed is not counted, so with maxLen 10 a 10-byte line passes and an 11-byte line
    // fails.
    if (out.size() + take > maxLen)
      return CorruptAt(start, std::string(what) + ": the line is longer than " + Num(maxLen) + " bytes");
    out.append(p, take);
    m_offset += take;
    if (lf) {
      // Skips the line feed so the next read starts after it.
      ++m_offset;
      return Status::Ok();
    }
  }
}

