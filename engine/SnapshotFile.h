// The snapshot file "snapshot.dvs": its fixed header and the two streams the
// engine writes and reads it with. The layout is described in
// doc/snapshot-format.md; this file and the section readers and writers of
// the engine's phases are the code that document names.
//
// The writer works like a buffered stdio stream: writes are collected in a
// buffer, earlier bytes can be patched (counts that are known only after a
// directory or key has been written), and the first failure sticks, so a
// phase checks Error() once after a record instead of after every integer.
//
// The reader treats the file as hostile: every read is checked against the
// bytes that remain, no buffer is allocated from a length before that check,
// and every failure is a Corruption status naming the file, the offset and
// what was expected there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Status.h"

class CFileSystem;
class CReadableFile;
class CWritableFile;

constexpr char kSnapshotFileName[] = "snapshot.dvs";
// The check record that ends a snapshot: the CRC-32 of every byte before it,
// their number, the snapshot's identity (16 random bytes) and this mark.
constexpr char kCheckRecordMark[] = "DVCHECK1";
constexpr uint64_t kCheckRecordSize = 4 + 8 + 16 + 8;
// A snapshot is written to a temporary file "dvsXXXX.tmp" beside it first.
constexpr char kSnapshotTempPrefix[] = "dvs";
// The lock file of the backup directory: one snapshot or analysis at a time.
// Its extension is that of the lock files the skip rules leave out.
constexpr char kSnapshotLockName[] = "snapshot.ldb";
// The banner at offset 0 of every snapshot file, zero-padded to kBannerSize.
constexpr char kSnapshotBanner[] = "DV Engine 2.5";
constexpr size_t kBannerSize = 25;
constexpr int kHeaderCounterCount = 7;
// Entries of the INI offset table; also the most INI blocks a file holds.
constexpr int kMaxIniBlocks = 3000;
constexpr uint64_t kIniCountOffset = kBannerSize + 4 * kHeaderCounterCount;  // 53
constexpr uint64_t kIniTableOffset = kIniCountOffset + 4;                     // 57
constexpr uint64_t kSnapshotHeaderSize = kIniTableOffset + 4 * kMaxIniBlocks; // 12057
static_assert(kSnapshotHeaderSize == 12057);

// The seven header counters, in file order.
enum HeaderCounter : int {
  kSelectionOffset = 0,     // offset of the selection block
  kFileSectionOffset = 1,   // offset of the file section
  kEntriesSeen = 2,         // files and subdirectories seen by the file phase
  kDirectoryRecords = 3,    // directory records in the file section
  kRegistryOffset = 4,      // offset of the registry section
  kKeyRecords = 5,          // key records in the registry section
  kMarkerRecords = 6,       // ".." and "\\" markers in the registry section
};

// The smallest records of each section, for checking counts against the
// bytes of a file: a directory record is a path length, F and D; a key
// record a name length, V and S; a marker a length and two characters.
constexpr uint64_t kMinDirectoryRecord = 12;
constexpr uint64_t kMinKeyRecord = 12;
constexpr uint64_t kMinMarkerRecord = 6;
// An INI block is at least three line feeds (path, time, size).
constexpr uint64_t kMinIniBlock = 3;

struct SnapshotHeader {
  // The banner text: the 25-byte field up to its first zero byte.
  std::string banner = kSnapshotBanner;
  std::array<int32_t, kHeaderCounterCount> counters{};
  int32_t iniCount = 0;
  std::array<int32_t, kMaxIniBlocks> iniOffsets{};
  // Whether the file ends in a check record: kCheckRecordMark in the last
  // eight bytes of the banner field, after the banner's zero, where readers
  // of the banner do not look.
  bool checked = false;

  // The 12057 bytes of the header (banner zero-padded, the whole table).
  std::string Encode() const;
  // Reads the header from its 12057 bytes; fails only when fewer are given.
  static Status Decode(std::string_view bytes, SnapshotHeader& out);
  // Checks a decoded header against the file it came from: the banner, the
  // offsets and counts against the file's size, the INI count and the used
  // INI table entries. The message names the file (path) and the field.
  Status Validate(uint64_t fileSize, std::string_view path) const;
};

// A buffered writer of a snapshot file.
class CSnapshotWriter {
 public:
  CSnapshotWriter();
  ~CSnapshotWriter();
  CSnapshotWriter(const CSnapshotWriter&) = delete;
  CSnapshotWriter& operator=(const CSnapshotWriter&) = delete;

  // Creates (or truncates) the file at a Windows path.
  Status Open(CFileSystem& fs, std::string_view winPath);
  bool IsOpen() const { return m_file != nullptr; }
  const std::string& Path() const { return m_path; }
  // The offset at which the next Put lands.
  uint64_t Offset() const { return m_flushed + m_buffer.size(); }

  void PutI32(int32_t v);
  void PutU32(uint32_t v);
  void PutBytes(std::string_view bytes);
  // A 4-byte length and the bytes, no terminating zero.
  void PutLengthText(std::string_view text);
  // The text and one line feed.
  void PutLine(std::string_view text);
  // Overwrites bytes written earlier (or writes beyond the end).
  void WriteAt(uint64_t offset, std::string_view bytes);
  void PatchI32(uint64_t offset, int32_t v);

  // The first failure since Open; writes after it do nothing. A full disk
  // is reported with the code kDiskFull.
  const Status& Error() const { return m_error; }
  // Writes the buffer to the file.
  Status Flush();
  // Flushes, optionally forces the bytes to disk, and closes.
  Status Close(bool sync);
  // Closes without caring about errors (the file is being thrown away).
  void Abandon();

 private:
  void Fail(Status s);

  std::unique_ptr<CWritableFile> m_file;
  std::string m_path;
  std::string m_buffer;
  uint64_t m_flushed = 0;  // bytes already handed to the file
  Status m_error;
};

// A buffered, bounds-checked reader of a snapshot file.
class CSnapshotReader {
 public:
  CSnapshotReader();
  ~CSnapshotReader();
  CSnapshotReader(const CSnapshotReader&) = delete;
  CSnapshotReader& operator=(const CSnapshotReader&) = delete;

  // Opens the file at a Windows path for reading.
  Status Open(CFileSystem& fs, std::string_view winPath);
  bool IsOpen() const { return m_file != nullptr; }
  void Close();
  const std::string& Path() const { return m_path; }
  uint64_t Size() const { return m_size; }
  // Makes the file end at size for every read from now on (the check record
  // after it is not part of the sections); size must not exceed Size().
  void LimitTo(uint64_t size) {
    if (size < m_size) m_size = size;
  }
  uint64_t Offset() const { return m_offset; }
  uint64_t Remaining() const { return m_size - m_offset; }

  // Moves to an offset; Corruption when it lies beyond the end of the file.
  Status Seek(uint64_t offset, std::string_view what);
  // The next integers; what names the field for the message.
  Status ReadU32(uint32_t& v, std::string_view what);
  Status ReadI32(int32_t& v, std::string_view what);
  // A count stored as a signed integer: fails when it is negative or when
  // count × minRecordSize bytes do not remain in the file.
  Status ReadCount(int32_t& v, uint64_t minRecordSize, std::string_view what);
  // Exactly n bytes; n is checked against what remains before anything is
  // allocated.
  Status ReadBytes(uint64_t n, std::string& out, std::string_view what);
  // A 4-byte length and that many bytes; fails when the length exceeds
  // maxLen or what remains.
  Status ReadLengthText(std::string& out, uint64_t maxLen, std::string_view what);
  // The bytes up to the next line feed, which is read and dropped; fails
  // when no line feed follows within maxLen bytes or before the end.
  Status ReadLine(std::string& out, uint64_t maxLen, std::string_view what);

  // A Corruption status: "snapshot file <path>, offset <n>: <what>".
  Status Corrupt(std::string_view what) const { return CorruptAt(m_offset, what); }
  Status CorruptAt(uint64_t offset, std::string_view what) const;

 private:
  // Makes at least n bytes (n ≤ buffer capacity) available from m_offset.
  Status Fill(size_t n);

  std::unique_ptr<CReadableFile> m_file;
  std::string m_path;
  uint64_t m_size = 0;
  uint64_t m_offset = 0;
  std::string m_buffer;       // bytes of the file from m_bufferStart
  uint64_t m_bufferStart = 0;
};
