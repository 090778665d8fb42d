/*
 * Writes and reads the package archive: a stub, then ZIP-style local entries, a central directory
 * and an end record, all little-endian, with every offset counted from the start of the whole
 * file. The writer is used as Begin, then AddFile or AddBytes once per entry, then Finish. Every
 * byte goes through Write, which advances m_offset and latches the first error in m_failed, so
 * each later call returns that error. Add streams an entry through raw deflate and then patches
 * its local header in place with the CRC and sizes. ReadPackletDirectory looks only at the last 22
 * bytes for the end record, and ExtractPackletEntry checks each entry's output against the
 * directory's size and CRC.
 */
#include "packlet/PackletArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/FileSystem.h"

namespace {

// 64 KiB: the most read from a source per chunk, and the size of the deflate and inflate output
// buffers.
constexpr size_t kBlock = 64 * 1024;
// Fixed part of a local header before the name; the patch in Add rewrites exactly these bytes.
constexpr size_t kLocalHeaderSize = 30;
// Fixed part of a central header before its name, extra field and comment; Finish writes exactly
// this many bytes per entry before the name.
constexpr size_t kCentralHeaderSize = 46;
// An end record with no comment; the reader expects the file to end with exactly these bytes.
constexpr size_t kEndRecordSize = 22;
constexpr uint16_t kVersion = 20;  // 2.0: deflate
// Largest value a 32-bit field holds; Write never lets m_offset pass it, so the later casts of
// offsets to uint32_t keep their value.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// Little-endian: 0x1234 appends 0x34, then 0x12.
void Put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// Reads little-endian at b[at]; the caller must have checked that at + 1 (at + 3 for Get32) lies
// inside b.
uint16_t Get16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

uint32_t Get32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Local header with an empty extra field, followed by the name. Add writes it twice: first with
// zero CRC and sizes, then its first kLocalHeaderSize bytes again once those are known.
std::string LocalHeader(const PackletEntry& e) {
  std::string h(kPackletLocalHeader, 4);
  Put16(h, kVersion);
  Put16(h, 0);  // flags: sizes and CRC stand in the header
  Put16(h, e.method);
  Put16(h, e.dosTime);
  Put16(h, e.dosDate);
  Put32(h, e.crc);
  Put32(h, e.compressedSize);
  Put32(h, e.size);
  Put16(h, uint16_t(e.name.size()));
  Put16(h, 0);  // no extra field
  return h + e.name;
}

// Fills out with exactly n bytes from offset, looping because ReadAt may return fewer; a read of
// zero bytes before n are in means the file is shorter than its records claim.
Status ReadExactly(CReadableFile& file, uint64_t offset, size_t n, std::string& out) {
  out.assign(n, '\0');
  size_t done = 0;
  while (done < n) {
    size_t got = 0;
    Status s = file.ReadAt(offset + done, out.data() + done, n - done, got);
    if (!s) return s;
    if (got == 0) return Status::Corruption("the package ends at offset " + std::to_string(offset + done));
    done += got;
  }
  return Status::Ok();
}

}  // namespace

// Packs local time into DOS fields: date is (year - 1980) << 9 | month << 5 | day, time is hour <<
// 11 | minute << 5 | second / 2. For example 14:30:46 gives (14 << 11) | (30 << 5) | 23 = 29655;
// an odd second rounds down.
void DosDateTime(const FILETIME& time, uint16_t& dosDate, uint16_t& dosTime) {
  time_t t = time_t(UnixFromFileTime(time).tv_sec);
  struct tm local {};
  // Times before the DOS epoch, or ones localtime_r cannot convert, become year field 0, month 1,
  // day 1, at midnight.
  if (!localtime_r(&t, &local) || local.tm_year < 80) {
    dosDate = uint16_t((0 << 9) | (1 << 5) | 1);
    dosTime = 0;
    return;
  }
  // The year field has seven bits, so tm_year 230 would give 150 and is clamped to 127.
  int year = std::min(local.tm_year - 80, 127);
  dosDate = uint16_t((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  dosTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// A Status is true when ok, so !m_failed means an earlier step failed, and that error is returned
// unchanged.
Status CPackletArchiveWriter::Write(std::string_view bytes) {
  if (!m_failed) return m_failed;
  // Refusing the bytes that would pass 4 GiB keeps every offset, the directory's position and its
  // size within their 32-bit fields; the refusal is latched too.
  if (m_offset + bytes.size() > kMax32) {
    return m_failed = Status::NotSupported("the package would grow past 4 GiB, more than its archive can address");
  }
  Status s = m_out->Append(bytes);
  if (!s) return m_failed = s;
  // Counts only bytes Append accepted, so m_offset is where the next record starts.
  m_offset += bytes.size();
  return s;
}

// Resets all state, so one writer can build several packages in turn. The stub is counted in
// m_offset, which is why stored offsets are measured from the start of the whole file.
Status CPackletArchiveWriter::Begin(CWritableFile& out, std::string_view stub) {
  m_out = &out;
  m_offset = 0;
  m_entries.clear();
  m_failed = Status::Ok();
  return Write(stub);
}

// next fills chunk and sets last on its final call; each chunk goes into the CRC and size, is
// deflated raw (no zlib header, as -MAX_WBITS asks) and its output written as it appears. Any
// failure here leaves a partial entry on disk, so it latches m_failed and the package can only be
// abandoned.
Status CPackletArchiveWriter::Add(std::string_view name, const FILETIME& modified, uint32_t attributes,
                                  const std::function<Status(std::string& chunk, bool& last)>& next) {
  if (!m_failed) return m_failed;
  // The name length and the entry count are 16-bit fields in the records.
  if (name.empty() || name.size() > 0xFFFF) return Status::InvalidArgument("an archive entry needs a name");
  if (m_entries.size() >= 0xFFFF) {
    return m_failed = Status::NotSupported("a package holds at most 65535 files");
  }
  PackletEntry e;
  e.name = std::string(name);
  e.localHeaderOffset = uint32_t(m_offset);
  // Only the low byte, the DOS attribute bits, is kept.
  e.attributes = attributes & 0xFF;
  DosDateTime(modified, e.dosDate, e.dosTime);
  // The header is written now and completed once the sizes are known.
  Status s = Write(LocalHeader(e));
  if (!s) return s;

  z_stream z{};
  // The header is already on disk when this fails, so the package is incomplete and the failure is
  // latched.
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return m_failed = Status::IOError("the compressor could not start");
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0, compressed = 0;
  std::string chunk, packed(kBlock, '\0');
  bool last = false;
  while (s && !last) {
    chunk.clear();
    s = next(chunk, last);
    if (!s) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    size += chunk.size();
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = uInt(chunk.size());
    int rc;
    // Drains the compressor into packed. Without Z_FINISH the loop stops once deflate leaves room
    // in packed, which means it took all the input; on the last chunk it repeats until
    // Z_STREAM_END so the final block is written.
    do {
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = uInt(packed.size());
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      size_t made = packed.size() - z.avail_out;
      compressed += made;
      if (made) s = Write(std::string_view(packed.data(), made));
    } while (s && (z.avail_out == 0 || (last && rc != Z_STREAM_END)));
    // Checked after each chunk, since the uncompressed size must fit the 32-bit size field.
    if (size > kMax32) s = Status::NotSupported(e.name + " is larger than the 4 GiB an archive entry holds");
  }
  deflateEnd(&z);
  if (!s) {
    // Latches the error unless Write already latched one, so the first error is kept.
    if (m_failed) m_failed = s;  // the file is incomplete whatever failed
    return s;
  }
  e.crc = uint32_t(crc);
  e.size = uint32_t(size);
  e.compressedSize = uint32_t(compressed);
  // Rewrites only the fixed part, which now holds CRC and sizes; the name after it is unchanged.
  // The output must support positioned writes.
  s = m_out->WriteAt(e.localHeaderOffset, LocalHeader(e).substr(0, kLocalHeaderSize));
  if (!s) return m_failed = s;
  // Only entries written whole enter the directory.
  m_entries.push_back(std::move(e));
  return Status::Ok();
}

Status CPackletArchiveWriter::AddFile(std::string_view name, CReadableFile& source, const FILETIME& modified,
                                      const std::function<bool()>& cancelled, uint32_t attributes) {
  // Refused before any byte is written, so this does not latch m_failed; the check inside Add
  // still covers a source that grows while it is read.
  if (source.Size() >= kMax32)
    return Status::NotSupported(std::string(name) + " is 4 GiB or larger, more than an archive entry holds");
  // The lambda captures by reference and runs only during Add, while name, source and cancelled
  // are alive. cancelled is asked before each block; a read of zero bytes marks the end, so the
  // last chunk is empty and only flushes the compressor.
  return Add(name, modified, attributes, [&](std::string& chunk, bool& last) {
    if (cancelled && cancelled()) return Status::Cancelled("the package was cancelled while adding " + std::string(name));
    chunk.resize(kBlock);
    size_t got = 0;
    Status s = source.Read(chunk.data(), chunk.size(), got);
    if (!s) return s.Prefixed("cannot read " + std::string(name));
    chunk.resize(got);
    last = got == 0;
    return Status::Ok();
  });
}

// All of data is one chunk marked last, so empty data still gives an entry of size 0.
Status CPackletArchiveWriter::AddBytes(std::string_view name, std::string_view data, const FILETIME& modified) {
  return Add(name, modified, 0, [data](std::string& chunk, bool& last) {
    chunk.assign(data);
    last = true;
    return Status::Ok();
  });
}

// Builds the central directory in memory, one header plus name per entry in the order added, and
// writes it and the end record through Write, so the 4 GiB limit covers them too.
Status CPackletArchiveWriter::Finish() {
  if (!m_failed) return m_failed;
  const uint64_t directoryAt = m_offset;
  std::string directory;
  for (const PackletEntry& e : m_entries) {
    directory.append(kPackletCentralHeader, 4);
    Put16(directory, kVersion);  // made by
    Put16(directory, kVersion);  // needed
    // Flags 0, as in the local headers.
    Put16(directory, 0);
    Put16(directory, e.method);
    Put16(directory, e.dosTime);
    Put16(directory, e.dosDate);
    Put32(directory, e.crc);
    Put32(directory, e.compressedSize);
    Put32(directory, e.size);
    Put16(directory, uint16_t(e.name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, e.attributes);  // external attributes: DOS attributes
    Put32(directory, e.localHeaderOffset);
    directory += e.name;
  }
  Status s = Write(directory);
  if (!s) return s;
  std::string end(kPackletEndRecord, 4);
  // Disk numbers 0; the reader refuses any split archive.
  Put16(end, 0);
  Put16(end, 0);
  // Entries on this disk and in total must be equal for the reader; Add caps the count at 65535.
  Put16(end, uint16_t(m_entries.size()));
  Put16(end, uint16_t(m_entries.size()));
  Put32(end, uint32_t(directory.size()));
  Put32(end, uint32_t(directoryAt));
  // The reader finds the end record only as the last 22 bytes, so the comment must stay empty.
  Put16(end, 0);  // no comment
  return Write(end);
}

// entries is cleared first; on a failure it keeps the entries read before the fault. The end
// record must be the last 22 bytes, single-disk, with its directory ending right at it, and each
// central header must fit in the directory and point at data before it.
Status ReadPackletDirectory(CReadableFile& file, std::vector<PackletEntry>& entries) {
  entries.clear();
  const uint64_t size = file.Size();
  if (size < kEndRecordSize) return Status::NotFound("the file is too short to hold a package");
  // The end record closes the file: the archive has no comment. Nothing
  // before it is searched, so bytes of the stub never count.
  std::string end;
  Status s = ReadExactly(file, size - kEndRecordSize, kEndRecordSize, end);
  if (!s) return s;
  // A nonzero comment length counts as no package rather than as damage.
  if (end.compare(0, 4, kPackletEndRecord, 4) != 0 || Get16(end, 20) != 0)
    return Status::NotFound("the file carries no package (no end record at offset " +
                            std::to_string(size - kEndRecordSize) + ")");
  const uint64_t endAt = size - kEndRecordSize;
  // End record layout: disk numbers at 4 and 6, entries on this disk at 8, total at 10, directory
  // size at 12, its offset at 16, comment length at 20.
  const uint16_t count = Get16(end, 10);
  const uint32_t directorySize = Get32(end, 12);
  const uint32_t directoryAt = Get32(end, 16);
  if (Get16(end, 4) != 0 || Get16(end, 6) != 0 || Get16(end, 8) != count)
    return Status::Corruption("the end record at offset " + std::to_string(endAt) + " describes a split archive");
  // Added in 64 bits so two large 32-bit values cannot wrap. A 1000-byte stub with an empty
  // archive gives directoryAt 1000, size 0 and endAt 1000.
  if (uint64_t(directoryAt) + directorySize != endAt)
    return Status::Corruption("the archive's directory at offset " + std::to_string(directoryAt) + " (" +
                              std::to_string(directorySize) + " bytes) does not end at its end record at offset " +
                              std::to_string(endAt));
  // Each entry needs at least 46 bytes, so 3 entries need 138; a count the directory cannot hold
  // is refused before reading it.
  if (uint64_t(count) * kCentralHeaderSize > directorySize)
    return Status::Corruption("the end record at offset " + std::to_string(endAt) + " counts " +
                              std::to_string(count) + " entries, more than its directory holds");
  std::string directory;
  if (!(s = ReadExactly(file, directoryAt, directorySize, directory))) return s;
  size_t pos = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const std::string where = "offset " + std::to_string(directoryAt + pos);
    // pos advances only by amounts checked below, so it never passes directory.size() and the
    // subtraction cannot wrap.
    if (directory.size() - pos < kCentralHeaderSize || directory.compare(pos, 4, kPackletCentralHeader, 4) != 0)
      return Status::Corruption("no directory entry at " + where + " of the package");
    PackletEntry e;
    // Central header layout: method 10, time 12, date 14, CRC 16, compressed size 20, size 24,
    // name, extra and comment lengths 28, 30, 32, external attributes 38, local header offset 42.
    e.method = Get16(directory, pos + 10);
    e.dosTime = Get16(directory, pos + 12);
    e.dosDate = Get16(directory, pos + 14);
    e.crc = Get32(directory, pos + 16);
    e.compressedSize = Get32(directory, pos + 20);
    e.size = Get32(directory, pos + 24);
    const size_t nameLength = Get16(directory, pos + 28);
    // The extra field and comment are skipped, not kept.
    const size_t skip = size_t(Get16(directory, pos + 30)) + Get16(directory, pos + 32);
    e.attributes = Get32(directory, pos + 38);
    e.localHeaderOffset = Get32(directory, pos + 42);
    if (directory.size() - pos - kCentralHeaderSize < nameLength + skip)
      return Status::Corruption("the directory entry at " + where + " runs past the directory");
    e.name = directory.substr(pos + kCentralHeaderSize, nameLength);
    // A lower bound, since the local header's own name is not counted; EntryDataOffset later
    // checks the true data position against the file size.
    if (uint64_t(e.localHeaderOffset) + kLocalHeaderSize + e.compressedSize > directoryAt)
      return Status::Corruption("the directory entry at " + where + " places " + e.name +
                                " beyond the archive's data");
    pos += kCentralHeaderSize + nameLength + skip;
    entries.push_back(std::move(e));
  }
  return Status::Ok();
}

namespace {

// Where an entry's data begins, after its local header.
Status EntryDataOffset(CReadableFile& file, const PackletEntry& entry, uint64_t& dataAt) {
  // The local header's name and extra lengths, at 26 and 28, may differ from the central header's,
  // so the data position is taken from the local header itself.
  std::string header;
  Status s = ReadExactly(file, entry.localHeaderOffset, kLocalHeaderSize, header);
  if (!s) return s;
  const std::string where = entry.name + " at offset " + std::to_string(entry.localHeaderOffset);
  if (header.compare(0, 4, kPackletLocalHeader, 4) != 0) return Status::Corruption("no local header for " + where);
  dataAt = uint64_t(entry.localHeaderOffset) + kLocalHeaderSize + Get16(header, 26) + Get16(header, 28);
  if (dataAt + entry.compressedSize > file.Size())
    return Status::Corruption("the data of " + where + " runs past the end of the package");
  // Only stored (0) and deflated (8) data can be read; this comes after the position checks, so a
  // damaged header is reported first.
  if (entry.method != 0 && entry.method != 8)
    return Status::NotSupported(where + " is stored with method " + std::to_string(entry.method));
  return Status::Ok();
}

}  // namespace

Status ExtractPackletEntry(CReadableFile& file, const PackletEntry& entry, CWritableFile& out,
                           const std::function<bool()>& cancelled) {
  uint64_t dataAt = 0;
  Status s = EntryDataOffset(file, entry, dataAt);
  if (!s) return s;
  const std::string where = entry.name + " at offset " + std::to_string(entry.localHeaderOffset);
  z_stream z{};
  // inflate is set up only for deflated entries; inflateEnd below runs under the same condition.
  if (entry.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK)
    return Status::IOError("the decompressor could not start");
  uLong crc = crc32(0, nullptr, 0);
  uint64_t made = 0, read = 0;
  std::string in, unpacked(kBlock, '\0');
  int rc = Z_OK;
  // read counts compressed bytes; once the deflate stream ends the loop stops, so compressed bytes
  // after its end are never read.
  while (s && read < entry.compressedSize) {
    if (cancelled && cancelled()) {
      s = Status::Cancelled("cancelled while extracting " + entry.name);
      break;
    }
    const size_t n = size_t(std::min<uint64_t>(kBlock, entry.compressedSize - read));
    if (!(s = ReadExactly(file, dataAt + read, n, in))) break;
    read += n;
    if (entry.method == 0) {
      made += n;
      if (made > entry.size) {
        s = Status::Corruption("the data of " + where + " is longer than its entry says");
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), uInt(n));
      s = out.Append(in);
      continue;
    }
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = uInt(n);
    // Runs inflate until this block's input is used up. Z_BUF_ERROR means no progress was
    // possible; with no output it breaks out to read more input.
    while (s && z.avail_in > 0 && rc != Z_STREAM_END) {
      z.next_out = reinterpret_cast<Bytef*>(unpacked.data());
      z.avail_out = uInt(unpacked.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        s = Status::Corruption("the data of " + where + " is damaged");
        break;
      }
      const size_t got = unpacked.size() - z.avail_out;
      made += got;
      if (made > entry.size) {
        s = Status::Corruption("the data of " + where + " is longer than its entry says");
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(unpacked.data()), uInt(got));
      if (got) s = out.Append(std::string_view(unpacked.data(), got));
      if (got == 0 && rc == Z_BUF_ERROR) break;
    }
    if (rc == Z_STREAM_END) break;
  }
  // What is left in the window once the input ended.
  while (s && entry.method == 8 && rc == Z_OK && made <= entry.size) {
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    z.avail_out = uInt(unpacked.size());
    rc = inflate(&z, Z_FINISH);
    const size_t got = unpacked.size() - z.avail_out;
    if (got == 0) break;
    made += got;
    if (made > entry.size) {
      s = Status::Corruption("the data of " + where + " is longer than its entry says");
      break;
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(unpacked.data()), uInt(got));
    s = out.Append(std::string_view(unpacked.data(), got));
  }
  if (entry.method == 8) inflateEnd(&z);
  if (!s) return s;
  // Deflated data must also have reached its end marker, so a cut-off stream is refused even when
  // it yields entry.size bytes.
  if (made != entry.size || (entry.method == 8 && rc != Z_STREAM_END))
    return Status::Corruption("the data of " + where + " is damaged");
  if (uint32_t(crc) != entry.crc) return Status::Corruption("the CRC of " + where + " does not match its data");
  return Status::Ok();
}

// Refuses before reading anything when the directory claims more than maxBytes, then collects the
// extracted bytes in memory.
Status ReadPackletEntry(CReadableFile& file, const PackletEntry& entry, std::string& data, uint64_t maxBytes) {
  data.clear();
  if (entry.size > maxBytes)
    return Status::Corruption(entry.name + " at offset " + std::to_string(entry.localHeaderOffset) + " claims " +
                              std::to_string(entry.size) + " bytes, more than such an entry holds");
  // Output that only appends to data; extraction only appends, so WriteAt is never needed.
  class CStringSink : public CWritableFile {
   public:
    explicit CStringSink(std::string& to) : m_to(to) {}
    Status Append(std::string_view bytes) override {
      m_to.append(bytes);
      return Status::Ok();
    }
    Status WriteAt(uint64_t, std::string_view) override { return Status::NotSupported("appending only"); }
    Status Sync() override { return Status::Ok(); }
    Status Close() override { return Status::Ok(); }

   private:
    std::string& m_to;
  } sink(data);
  Status s = ExtractPackletEntry(file, entry, sink);
  // data is emptied on failure, so callers never keep part of an entry.
  if (!s) data.clear();
  return s;
}
