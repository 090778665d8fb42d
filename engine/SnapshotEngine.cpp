// The engine's frame: opening, checking and closing the snapshot file
// (doc/snapshot-format.md), the run driver, progress and the change counters.
#include "engine/SnapshotEngine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>

#include "engine/ChangeRecorder.h"
#include "engine/FileRecord.h"
#include "talk/ProgressWindow.h"
#include "engine/RegistrySection.h"
#include "platform/ByteIo.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/LockFile.h"
#include "platform/WinPath.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tools/SkipLibrary.h"
#include "tools/TimeSpan.h"
#include "tools/Trace.h"

namespace {

// Each byte becomes two lowercase hex digits, high half first: the byte 0xA5 gives "a5", and 16
// bytes give 32 characters.
std::string HexText(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    text += kDigits[(uint8_t(c) >> 4) & 15];
    text += kDigits[uint8_t(c) & 15];
  }
  return text;
}

// A scan directory line is a Windows path; longer lines are refused.
constexpr uint64_t kMaxScanDirLine = 65536;

// The machine record's end: the offset of its text, then a mark. A file
// that ends in neither mark has no machine record. The second mark also says
// that the registry section records each place of the registry once
// (engine/RegistryScope.h); files with the first recorded every selected
// root whole.
constexpr char kMachineRecordMark[] = "DVMACHN2";
constexpr char kMachineRecordMarkRootsWhole[] = "DVMACHN1";
// The mark's length without the terminating zero of the char array.
constexpr uint64_t kMachineRecordMarkSize = sizeof kMachineRecordMark - 1;
// Both marks have the same length, so one read of that size tells them apart.
static_assert(sizeof kMachineRecordMarkRootsWhole == sizeof kMachineRecordMark);
// The tail that ends the machine record: a 4-byte offset followed by the mark.
constexpr uint64_t kMachineRecordTail = 4 + kMachineRecordMarkSize;
// A host directory's path is at most PATH_MAX bytes.
constexpr uint64_t kMaxMachineText = 4096;

// Gives "nothing" for an empty list. Otherwise the items are joined with ", ", so {"a", "b"} gives
// "a, b".
std::string JoinList(const std::vector<std::string>& items) {
  if (items.empty()) return "nothing";
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Gives the roots' long names in the order ParseRegistryRoots returns their numbers.
std::vector<std::string> RootNames(const std::string& registryToScan) {
  std::vector<std::string> names;
  for (int index : CSettings::ParseRegistryRoots(registryToScan)) names.push_back(RegRootName(kSnapshotRegistryRoots[index]));
  return names;
}

bool SameNoCase(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // The lists must have the same length and be equal item by item, ignoring letter case. Order
  // counts.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return EqualsNoCase(x, y); });
}

bool Exists(CFileSystem& fs, const std::string& path) {
  // An empty path counts as missing, and the file system is not asked about it.
  return !path.empty() && fs.GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// m_settings and m_appSettings both start at the caller's settings. OpenForReading later points
// m_settings at the settings recorded in the snapshot, while m_appSettings keeps the current ones,
// and CheckSnapshotFits compares the two.
CSnapshotEngine::CSnapshotEngine(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages,
                                 IProgressWindow* progress, const CSkipLibrary* skip)
    : m_settings(&settings),
      m_appSettings(&settings),
      m_fs(fs),
      m_registry(registry),
      m_messages(messages),
      m_progress(progress),
      m_skip(skip),
      m_iniOffsets(size_t(kMaxIniBlocks), 0),
      m_includeVersion(settings.GetIncludeVersion()),
      m_includeCrc(settings.GetIncludeCrc()),
      m_ignorePatterns(settings.IgnorePatterns()) {}

const CSkipLibrary& CSnapshotEngine::Skip() const {
  // A library that is not loaded answers keep to every question.
  static const CSkipLibrary kNoRules;
  // With no library, the shared static kNoRules stands in.
  return m_skip ? *m_skip : kNoRules;
}

CSnapshotEngine::~CSnapshotEngine() {
  // An open writer goes through CloseFile, which keeps the file only after a run and header that
  // both succeeded. Otherwise the temp file is deleted.
  if (m_writer.IsOpen() || m_reader.IsOpen()) CloseFile();
}

int32_t CSnapshotEngine::IniOffset(int index) const {
  // An index outside 0 to kMaxIniBlocks - 1 gives 0.
  return index < 0 || index >= kMaxIniBlocks ? 0 : m_iniOffsets[size_t(index)];
}

// ---------------------------------------------------------------------------
// The file

Status CSnapshotEngine::OpenForWriting() {
  m_status = Status::Ok();
  if (m_writer.IsOpen() || m_reader.IsOpen())
    return m_status = Status::InvalidArgument("snapshot file " + m_path + " is already open");
  if (m_path.empty()) return m_status = Status::InvalidArgument("no snapshot path was given");
  // A name of its own beside the snapshot: a name shared by every run would
  // let one run's file replace another's.
  Status s = m_fs.GetTempFileName(WinDirName(m_path), kSnapshotTempPrefix, m_tempPath);
  if (s) s = m_writer.Open(m_fs, m_tempPath);
  // Deletes a temp file that got a name but could not be opened.
  if (!s && !m_tempPath.empty()) m_fs.DeleteFile(m_tempPath);
  if (!s) return m_status = s;

  // This first header holds the counters as they are now. WriteHeader rewrites it at offset 0
  // after the run, with the final counters and the checked flag set.
  SnapshotHeader header;
  header.banner = m_banner;
  header.counters = m_counters;
  header.iniCount = m_iniFound;
  m_writer.PutBytes(header.Encode());
  m_scanDirs = ScanDirectoryListFor(*m_settings);
  // The selection block's offset goes into the counters, which reach the file when the header is
  // rewritten.
  m_counters[kSelectionOffset] = int32_t(m_writer.Offset());
  m_settings->WriteSelectionBlock(m_writer);
  // A count and then one line per directory; OpenForReading reads this back in the same layout.
  m_writer.PutI32(int32_t(m_scanDirs.size()));
  for (const std::string& dir : m_scanDirs) m_writer.PutLine(dir);
  s = m_writer.Flush();
  if (!s) {
    // Abandon comes before DeleteFile, so nothing half-written stays beside the snapshot.
    m_writer.Abandon();
    m_fs.DeleteFile(m_tempPath);
    return m_status = s;
  }
  return Status::Ok();
}

Status CSnapshotEngine::ReadHeader() {
  if (!m_reader.IsOpen()) return Status::InvalidArgument("no snapshot file is open for reading");
  // A file shorter than the header is refused before any decoding.
  if (m_reader.Size() < kSnapshotHeaderSize)
    return m_reader.CorruptAt(0, "the file is " + std::to_string(m_reader.Size()) +
                                     " bytes long, shorter than its " + std::to_string(kSnapshotHeaderSize) +
                                     "-byte header");
  std::string bytes;
  Status s = m_reader.Seek(0, "the header");
  if (s) s = m_reader.ReadBytes(kSnapshotHeaderSize, bytes, "the header");
  SnapshotHeader header;
  if (s) s = SnapshotHeader::Decode(bytes, header);
  if (s) s = header.Validate(m_reader.Size(), m_path);
  if (!s) return s;
  m_banner = header.banner;
  m_counters = header.counters;
  m_iniRecorded = header.iniCount;
  // Offsets past iniCount are zeroed, so nothing is left over from an earlier file.
  std::fill(m_iniOffsets.begin(), m_iniOffsets.end(), 0);
  for (int i = 0; i < header.iniCount; ++i) m_iniOffsets[size_t(i)] = header.iniOffsets[size_t(i)];
  return Status::Ok();
}

Status CSnapshotEngine::AppendCheckRecord() {
  // The flush puts everything written on disk, so CrcOfFile sees every byte. A shorter read means
  // the file on disk holds less than was written.
  Status s = m_writer.Flush();
  const uint64_t size = m_writer.Offset();
  uint32_t crc = 0;
  uint64_t read = 0;
  if (s) s = CrcOfFile(m_fs, m_tempPath, size, crc, read);
  if (s && read != size)
    s = Status::IOError(m_tempPath + " holds " + std::to_string(read) + " of the " + std::to_string(size) +
                        " bytes written");
  if (!s) return s;
  // The identity is 16 bytes taken from four random 32-bit words. HexText turns it into the 32
  // characters kept in m_identity.
  std::random_device random;
  std::string identity;
  while (identity.size() < 16) {
    uint32_t word = random();
    identity.append(reinterpret_cast<const char*>(&word), 4);
  }
  // The record's layout: crc, size low word, size high word, 16 identity bytes, then the 8-byte
  // mark. ReadCheckRecord reads it back in this order.
  m_writer.PutU32(crc);
  m_writer.PutU32(uint32_t(size));
  m_writer.PutU32(uint32_t(size >> 32));
  m_writer.PutBytes(identity);
  m_writer.PutBytes(std::string_view(kCheckRecordMark, 8));
  m_identity = HexText(identity);
  return m_writer.Flush();
}

Status CSnapshotEngine::ReadCheckRecord() {
  m_identity.clear();
  m_checked = false;
  const uint64_t size = m_reader.Size();
  // A file too short to hold a check record is taken as unchecked, without error.
  if (size < kSnapshotHeaderSize + kCheckRecordSize) return Status::Ok();
  const uint64_t at = size - kCheckRecordSize;
  std::string record;
  Status s = m_reader.Seek(at, "the check record");
  if (s) s = m_reader.ReadBytes(kCheckRecordSize, record, "the check record");
  if (!s) return s;
  // The mark sits in the record's last 8 bytes.
  if (record.compare(kCheckRecordSize - 8, 8, kCheckRecordMark) != 0) {
    // Written before snapshots carried a check, unless its header says it
    // ends in one: then it was cut short or added to.
    std::string header;
    s = m_reader.Seek(0, "the header");
    if (s) s = m_reader.ReadBytes(kSnapshotHeaderSize, header, "the header");
    SnapshotHeader decoded;
    if (s) s = SnapshotHeader::Decode(header, decoded);
    // A header that claims a check while the mark is missing means the file's end was changed.
    if (s && decoded.checked)
      return m_reader.CorruptAt(size, "the file was cut short or added to: it does not end in the check record its "
                                      "header announces");
    return s;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(record.data());
  const uint32_t stored = GetLe32(p);
  // The size is rebuilt from its low and high words. It must equal the record's own offset: a
  // 1000-byte body gives a covered count of 1000, and the record starts at 1000.
  const uint64_t covered = uint64_t(GetLe32(p + 4)) | uint64_t(GetLe32(p + 8)) << 32;
  if (covered != at)
    return m_reader.CorruptAt(at, "the check record covers " + std::to_string(covered) + " bytes, but " +
                                      std::to_string(at) + " come before it: the file was cut or added to");
  uint32_t crc = 0;
  uint64_t read = 0;
  s = CrcOfFile(m_fs, m_path, at, crc, read);
  if (s && read != at) s = m_reader.CorruptAt(read, "the file ended while its check sum was worked out");
  if (!s) return s;
  if (crc != stored)
    return m_reader.CorruptAt(at, "the contents do not match the file's check sum: bytes were changed since it was "
                                  "written");
  m_reader.LimitTo(at);
  // The identity starts at byte 12, after the crc and the two size words.
  m_identity = HexText(record.substr(12, 16));
  m_checked = true;
  return Status::Ok();
}

Status CSnapshotEngine::OpenForReading() {
  m_status = Status::Ok();
  if (m_writer.IsOpen() || m_reader.IsOpen())
    return m_status = Status::InvalidArgument("snapshot file " + m_path + " is already open");
  Status s = m_reader.Open(m_fs, m_path);
  if (!s) return m_status = s;
  auto recorded = std::make_unique<CSettings>();
  std::vector<std::string> dirs;
  // The check record is read first, so a file whose bytes were changed is refused before its
  // header is trusted.
  s = ReadCheckRecord();
  if (s) s = ReadHeader();
  if (s) s = m_reader.Seek(uint64_t(m_counters[kSelectionOffset]), "the selection block");
  if (s) s = recorded->ReadSelectionBlock(m_reader);
  int32_t count = 0;
  // Each directory takes at least its line feed.
  if (s) s = m_reader.ReadCount(count, 1, "the number of scan directories");
  for (int32_t i = 0; s && i < count; ++i) {
    std::string dir;
    s = m_reader.ReadLine(dir, kMaxScanDirLine, "scan directory " + std::to_string(i));
    dirs.push_back(std::move(dir));
  }
  if (s) s = ReadMachineRecord();
  // On failure the reader closes and m_settings keeps pointing at the current settings. The
  // recorded settings are adopted only when every read succeeded.
  if (!s) {
    m_reader.Close();
    return m_status = s;
  }
  m_ownedSettings = std::move(recorded);
  m_settings = m_ownedSettings.get();
  m_scanDirs = std::move(dirs);
  return Status::Ok();
}

void CSnapshotEngine::WriteMachineRecord() {
  // The offset is capped at INT32_MAX, the most an int32 can hold. CheckWritten already fails a
  // file that grows past that.
  int32_t offset = int32_t(std::min<uint64_t>(m_writer.Offset(), INT32_MAX));
  m_writer.PutLengthText(MachineIdentity());
  m_writer.PutI32(offset);
  m_writer.PutBytes(
      std::string_view(m_registryPlacesOnce ? kMachineRecordMark : kMachineRecordMarkRootsWhole, kMachineRecordMarkSize));
}

Status CSnapshotEngine::ReadMachineRecord() {
  m_recordedMachine.clear();
  m_registryPlacesOnce = false;
  const uint64_t size = m_reader.Size();
  // A file too short to hold a header, 4 more bytes and the tail has no machine record.
  // m_registryPlacesOnce then stays false, so the file is read as recording whole roots.
  if (size < kSnapshotHeaderSize + 4 + kMachineRecordTail) return Status::Ok();
  const uint64_t tail = size - kMachineRecordTail;
  int32_t offset = 0;
  std::string mark;
  Status s = m_reader.Seek(tail, "the machine record");
  if (s) s = m_reader.ReadI32(offset, "the offset of the machine record");
  if (s) s = m_reader.ReadBytes(kMachineRecordMarkSize, mark, "the machine record's mark");
  const bool placesOnce = mark == std::string_view(kMachineRecordMark, kMachineRecordMarkSize);
  // A tail that ends in neither mark means the file has no machine record; the result is Ok unless
  // the reads themselves failed.
  if (!s || (!placesOnce && mark != std::string_view(kMachineRecordMarkRootsWhole, kMachineRecordMarkSize))) return s;
  // The offset must lie after the header and leave 4 bytes before the tail.
  if (offset < int32_t(kSnapshotHeaderSize) || uint64_t(offset) + 4 > tail)
    return m_reader.CorruptAt(tail, "the machine record's offset " + std::to_string(offset) +
                                        " lies outside the file's sections");
  std::string machine;
  s = m_reader.Seek(uint64_t(offset), "the machine record");
  if (s) s = m_reader.ReadLengthText(machine, kMaxMachineText, "the machine record");
  // The text must end exactly where the tail begins.
  if (s && m_reader.Offset() != tail)
    s = m_reader.CorruptAt(uint64_t(offset), "the machine record does not end where its offset says");
  // Both fields change only together, after the whole record was read.
  if (s) {
    m_recordedMachine = std::move(machine);
    m_registryPlacesOnce = placesOnce;
  }
  return s;
}

std::string CSnapshotEngine::MachineIdentity() const {
  std::string identity;
  // An empty identity means unknown; CheckSnapshotFits then skips the machine comparison.
  if (!m_fs.GetCanonicalLocation("C:\\", identity)) return "";
  return identity;
}

Status CSnapshotEngine::CheckSnapshotFits() const {
  if (!m_reader.IsOpen()) return Status::InvalidArgument("no snapshot file is open for reading");
  std::vector<std::string> problems;
  const std::string machine = MachineIdentity();
  // Machines are compared only when both identities are known.
  const bool otherMachine = !m_recordedMachine.empty() && !machine.empty() && m_recordedMachine != machine;
  if (otherMachine) {
    problems.push_back("it was taken on another machine, whose drive C: is " + m_recordedMachine +
                       " (this machine's is " + machine + ")");
  }
  const std::vector<std::string> dirsNow = ScanDirectoryListFor(*m_appSettings);
  if (!SameNoCase(dirsNow, m_scanDirs)) {
    problems.push_back("it scanned the directories " + JoinList(m_scanDirs) + "; the settings now select " +
                       JoinList(dirsNow));
  }
  // m_settings now holds the recorded settings. Root names are compared exactly and in order.
  const std::vector<std::string> rootsThen = RootNames(m_settings->GetRegistryToScan());
  const std::vector<std::string> rootsNow = RootNames(m_appSettings->GetRegistryToScan());
  if (rootsThen != rootsNow) {
    problems.push_back("it scanned the registry roots " + JoinList(rootsThen) + "; the settings now select " +
                       JoinList(rootsNow));
  }
  std::vector<std::string> dropped;
  // Only patterns the snapshot used that the settings have since dropped are reported. Patterns
  // added since do not appear in this list.
  for (const std::string& pattern : m_settings->IgnorePatterns()) {
    auto same = [&pattern](const std::string& p) { return EqualsNoCase(p, pattern); };
    if (std::none_of(m_ignorePatterns.begin(), m_ignorePatterns.end(), same)) dropped.push_back("\"" + pattern + "\"");
  }
  if (!dropped.empty()) {
    problems.push_back("it left out what the ignore pattern" + std::string(dropped.size() == 1 ? " " : "s ") +
                       JoinList(dropped) + " matched, which the settings no longer hold");
  }
  if (problems.empty()) return Status::Ok();
  std::string text = "The snapshot " + m_path + " does not fit this machine and its settings:";
  for (const std::string& problem : problems) text += "\n- " + problem;
  text += "\nAn analysis would take what the snapshot left out for changes. ";
  text += otherMachine
              ? "Analyse it on the machine it was taken on, or take a new snapshot here before the next installation."
              : "Restore these settings and analyse again, or take a new snapshot before the next installation.";
  return Status::InvalidArgument(std::move(text));
}

Status CSnapshotEngine::WriteHeader() {
  if (!m_writer.IsOpen()) return Status::InvalidArgument("no snapshot file is open for writing");
  SnapshotHeader header;
  header.banner = m_banner;
  header.checked = true;
  header.counters = m_counters;
  // iniCount is capped at kMaxIniBlocks, the number of offset slots.
  header.iniCount = std::min(m_iniFound, int32_t(kMaxIniBlocks));
  for (int i = 0; i < header.iniCount; ++i) header.iniOffsets[size_t(i)] = m_iniOffsets[size_t(i)];
  m_writer.WriteAt(0, header.Encode());
  Status s = m_writer.Flush();
  if (!s) return s;
  // m_headerWritten is set only after a run that succeeded, and CloseFile needs both flags to keep
  // the file.
  m_headerWritten = m_runSucceeded;
  return Status::Ok();
}

Status CSnapshotEngine::CloseFile() {
  if (m_reader.IsOpen()) {
    m_reader.Close();
    return Status::Ok();
  }
  if (!m_writer.IsOpen()) return Status::NotFound("no snapshot file is open");
  // Both flags are reset here, so a second CloseFile after a close that succeeded finds no writer
  // open and returns NotFound.
  bool complete = m_runSucceeded && m_headerWritten;
  m_runSucceeded = m_headerWritten = false;
  if (!complete) {
    m_writer.Abandon();
    m_fs.DeleteFile(m_tempPath);
    return Status::Ok();
  }
  // The check record is appended, the file is closed, and the temp file replaces m_path. If any
  // step fails, the temp file is deleted and an older snapshot at m_path stays in place.
  Status s = AppendCheckRecord();
  if (s) s = m_writer.Close(true);
  if (s) s = m_fs.MoveFile(m_tempPath, m_path, true);
  if (!s) m_fs.DeleteFile(m_tempPath);
  return s;
}

bool CSnapshotEngine::RemoveSnapshotFile() {
  if (m_writer.IsOpen() || m_reader.IsOpen()) CloseFile();
  if (m_path.empty()) return true;
  m_fs.DeleteFile(m_path);
  // True when no file is left at m_path, including when none was there.
  return !Exists(m_fs, m_path);
}

bool CSnapshotEngine::MoveSnapshotFile(const std::string& newPath) {
  if (m_writer.IsOpen() || m_reader.IsOpen()) CloseFile();
  // A move is tried first. If it fails, the file is copied and the original is deleted, and the
  // result of that delete is not looked at.
  if (m_fs.MoveFile(m_path, newPath, false)) return true;
  if (!m_fs.CopyFile(m_path, newPath, true)) return false;
  m_fs.DeleteFile(m_path);
  return true;
}

// ---------------------------------------------------------------------------
// The run

bool CSnapshotEngine::Run(Mode mode, IChangeRecorder* recorder) {
  m_status = Status::Ok();
  // Both flags are cleared at the start, so a run that fails cannot leave a file marked complete.
  m_runSucceeded = m_headerWritten = false;
  if (mode == Mode::kSnapshot ? !m_writer.IsOpen() : !m_reader.IsOpen())
    return Fail(Status::InvalidArgument(std::string("no snapshot file is open for ") +
                                        (mode == Mode::kSnapshot ? "writing" : "reading")));
  m_mode = mode;
  m_recorder = recorder;
  if (mode == Mode::kAnalysis && !recorder) {
    m_messages.ShowMessage(kNoRecorderMessage);
    // AsShown marks the message as already shown, so TakeSnapshot does not show it again.
    return Fail(Status::InvalidArgument(kNoRecorderMessage).AsShown());
  }
  // Nothing is reported from a snapshot that would make the report wrong.
  if (mode == Mode::kAnalysis) {
    Status fits = CheckSnapshotFits();
    if (!fits) return Fail(std::move(fits));
  }
  // The registry as it is now: a program that runs for long read the hives
  // before Wine's programs changed them.
  if (Status fresh = m_registry.Refresh(); !fresh) return Fail(std::move(fresh));

  if (m_progress) {
    m_progress->Create();
    m_progress->SetStyle(mode == Mode::kSnapshot ? IProgressWindow::Style::kSnapshot
                                                 : IProgressWindow::Style::kAnalysis);
    m_progress->SetTitle(FormatString(kTextSnapshotInfo), true);
  }
  // The change counters start from zero on each run.
  m_changes = ChangeCounters();
  ClearLines();

  // The phases run in the order file system, ini files, registry. Each one runs only when the one
  // before it succeeded.
  bool ok = mode == Mode::kSnapshot ? ScanFileSystem() : CompareFileSection();
  ClearLines();
  if (ok) ok = mode == Mode::kSnapshot ? StoreIniFiles() : CompareIniFiles();
  if (ok) ok = mode == Mode::kSnapshot ? ScanRegistry() : CompareRegistrySection();
  if (ok && mode == Mode::kSnapshot) {
    // The machine record goes last, so its tail is what ReadMachineRecord finds at the end of the
    // data covered by the check record.
    WriteMachineRecord();
    ok = CheckWritten();
  }

  ClearLines();
  if (m_progress) m_progress->Destroy();
  m_recorder = nullptr;
  // This flag, together with the header, decides whether CloseFile keeps the file.
  m_runSucceeded = ok;
  return ok;
}

// ---------------------------------------------------------------------------
// Helpers for the phases

bool CSnapshotEngine::Fail(Status status) {
  // Only the first failure is kept. For example, a cancel followed by a failed write still reports
  // the cancel.
  if (m_status.IsOk()) m_status = std::move(status);
  return false;
}

bool CSnapshotEngine::CheckWritten() {
  Status s = m_writer.Error();
  // A writer without errors still fails once the file passes INT32_MAX bytes, because the section
  // offsets are stored as int32.
  if (s && m_writer.Offset() > uint64_t(INT32_MAX))
    s = Status::NotSupported("snapshot file " + m_path +
                             " would grow past 2 GiB, the most its offsets can address; leave large trees out "
                             "of the snapshot with ignore patterns");
  if (s) return true;
  // A full disk is shown here, and the status is marked as shown so no second message follows.
  if (s.GetCode() == Status::Code::kDiskFull) {
    m_messages.ShowString(kTextDiskFull, MsgButtons::kOk);
    return Fail(s.AsShown());
  }
  return Fail(s);
}

bool CSnapshotEngine::Cancelled() {
  if (!m_progress || !m_progress->IsCancelled()) return false;
  Fail(Status::Cancelled("cancelled by the user"));
  return true;
}

bool CSnapshotEngine::AddIniFile(const std::string& path) {
  // The cap on ini blocks holds only while a snapshot is taken. An analysis lists every file it
  // finds.
  if (m_mode == Mode::kSnapshot && m_iniFound >= kMaxIniBlocks) return false;
  m_iniFiles.push_back(path);
  ++m_iniFound;
  return true;
}

void CSnapshotEngine::ShowTitle(const std::string& text, bool clearLines) {
  if (m_progress) m_progress->SetTitle(text, clearLines);
}
void CSnapshotEngine::ShowLine(int line, const std::string& text) {
  if (m_progress) m_progress->SetLine(line, text);
}
void CSnapshotEngine::ClearLines() {
  if (m_progress) m_progress->ClearLines();
}
void CSnapshotEngine::BarRange(int low, int high) {
  if (m_progress) m_progress->SetRange(low, high);
}
void CSnapshotEngine::BarPos(int pos) {
  if (m_progress) m_progress->SetPos(pos);
}
void CSnapshotEngine::BarStep(int step) {
  if (m_progress) m_progress->SetStep(step);
}
void CSnapshotEngine::BarStepIt() {
  if (m_progress) m_progress->StepIt();
}

void CSnapshotEngine::ReportAddedFile(const std::string& directory, const CFileRecord& current) {
  // Counters go up before the recorder is called. Run refuses an analysis without a recorder, so
  // m_recorder is set during the phases.
  ++m_changes.filesAdded;
  m_recorder->RecordAddedFile(directory, current);
}
void CSnapshotEngine::ReportDeletedFile(const std::string& directory, const CFileRecord& snapshot) {
  ++m_changes.filesDeleted;
  m_recorder->RecordDeletedFile(directory, snapshot);
}
void CSnapshotEngine::ReportModifiedFile(const std::string& directory, const CFileRecord& snapshot,
                                         const CFileRecord& current) {
  ++m_changes.filesUpdated;
  m_recorder->RecordModifiedFile(directory, snapshot, current);
}
void CSnapshotEngine::ReportAddedValue(const std::string& keyPath, const CRegValueRecord& current) {
  ++m_changes.registryAdded;
  m_recorder->RecordAddedValue(keyPath, current);
}
void CSnapshotEngine::ReportDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) {
  ++m_changes.registryDeleted;
  m_recorder->RecordDeletedValue(keyPath, snapshot);
}
void CSnapshotEngine::ReportModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                                          const CRegValueRecord& current) {
  ++m_changes.registryUpdated;
  m_recorder->RecordModifiedValue(keyPath, snapshot, current);
}
void CSnapshotEngine::ReportIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                                    const std::string& before, const std::string& after) {
  // Ini items go to the recorder without touching any change counter.
  m_recorder->RecordIniItem(iniPath, section, item, before, after);
}

std::string CSnapshotEngine::DirectoriesScannedText() const {
  return FormatString(kTextDirsScanned, {m_counters[kDirectoryRecords], m_counters[kEntriesSeen]});
}

std::string CSnapshotEngine::IniFoundText() const {
  return FormatString(kTextIniFound, {m_iniFound, FileFiller(m_iniFound)});
}

std::string CSnapshotEngine::FilesChangedText() const {
  const ChangeCounters& c = m_changes;
  return FormatString(kTextFilesChanged, {c.filesAdded, FileFiller(c.filesAdded), c.filesDeleted,
                                          FileFiller(c.filesDeleted), c.filesUpdated, FileFiller(c.filesUpdated)});
}

std::string CSnapshotEngine::KeysScannedText() const {
  return FormatString(kTextKeysScanned, {m_counters[kKeyRecords], m_valuesScanned});
}

std::string CSnapshotEngine::RegistryChangedText() const {
  const ChangeCounters& c = m_changes;
  return FormatString(kTextRegistryChanged,
                      {c.registryAdded, EntryFiller(c.registryAdded), c.registryDeleted,
                       EntryFiller(c.registryDeleted), c.registryUpdated, EntryFiller(c.registryUpdated)});
}

// ---------------------------------------------------------------------------
// The snapshot file without an engine, and the take-snapshot command

std::string GetSnapshotFilePath(CSettings& settings) {
  return JoinWinPath(settings.BackupDirectory(), kSnapshotFileName);
}

bool SnapshotFileExists(CFileSystem& fs, CSettings& settings) {
  FindData data;
  std::string path = GetSnapshotFilePath(settings);
  // Only a non-directory with a nonzero size counts; an empty file counts as no snapshot.
  return fs.GetFileStatus(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

std::string FormatSnapshotAgeSeconds(int64_t seconds) {
  // A negative age, from a write time in the future, is taken as zero.
  if (seconds < 0) seconds = 0;
  int64_t days = seconds / 86400;
  int64_t hours = seconds / 3600 - days * 24;
  // For 90061 seconds: days = 1, hours = 25 - 24 = 1, and minutes = 1501 - 25 * 60 = 1, so all
  // three pieces appear in the singular.
  int64_t minutes = seconds / 60 - (seconds / 3600) * 60;
  std::string text;
  auto piece = [&](int64_t n, const char* format) {
    // A zero piece is left out. The suffix gives the plural for any number other than 1.
    if (n > 0) text += FormatTimeSpan(FormatText(format, {n == 1 ? " " : "s "}), seconds);
  };
  piece(days, "%%D day%s");
  piece(hours, "%%H hour%s");
  piece(minutes, "%%M minute%s");
  // Under a minute, no piece applies and the fixed text is used.
  if (text.empty()) text = FormatString(kTextNotVeryOld);
  return text;
}

std::string FormatSnapshotAge(CFileSystem& fs, CSettings& settings) {
  FindData data;
  // A file whose status cannot be read is reported as age 0.
  if (!fs.GetFileStatus(GetSnapshotFilePath(settings), data)) return FormatSnapshotAgeSeconds(0);
  timespec written = UnixFromFileTime(data.ftLastWriteTime);
  return FormatSnapshotAgeSeconds(int64_t(std::time(nullptr)) - int64_t(written.tv_sec));
}

bool DeleteSnapshotFile(CFileSystem& fs, CSettings& settings) {
  std::string path = GetSnapshotFilePath(settings);
  fs.DeleteFile(path);
  return !Exists(fs, path);
}

Status MoveSnapshotFileTo(CFileSystem& fs, IMessageBox& messages, const std::string& oldDir, const std::string& newDir) {
  const std::string from = JoinWinPath(oldDir, kSnapshotFileName);
  const std::string to = JoinWinPath(newDir, kSnapshotFileName);
  if (!Exists(fs, from)) return Status::Ok();
  // One file under two names (letter case, two drives on one folder) stays.
  std::string fromPlace, toPlace;
  // When both names lead to one canonical place, the file is left where it is.
  if (Exists(fs, to) && fs.GetCanonicalLocation(from, fromPlace) && fs.GetCanonicalLocation(to, toPlace) &&
      fromPlace == toPlace)
    return Status::Ok();
  bool replace = false;
  if (Exists(fs, to)) {
    // If the user declines, nothing is moved and the result is still Ok.
    if (messages.ShowString(kTextReplaceSnapshot, MsgButtons::kYesNo, {newDir, oldDir}, 1) != MsgAnswer::kYes)
      return Status::Ok();
    replace = true;
  }
  Status s = fs.MoveFile(from, to, replace);
  if (!s) {
    messages.ShowString(kTextSnapshotNotMoved, MsgButtons::kOk, {from, to, s.Message()});
    return s.AsShown();
  }
  return Status::Ok();
}

std::string UncheckedSnapshotText(const std::string& path) {
  return FormatString(kTextUncheckedSnapshot, {path});
}

void ShowSnapshotInvalid(IMessageBox& messages, const Status& reason) {
  messages.ShowMessage(FormatString(kTextSnapshotInvalid) + "\n\n" + reason.Message());
}

Status LockSnapshot(CFileSystem& fs, CSettings& settings, CLockFile& lock) {
  const std::string dir = settings.BackupDirectory();
  // The lock is taken first, so any temp file found afterwards belongs to no running snapshot or
  // analysis.
  Status s = fs.LockFile(JoinWinPath(dir, kSnapshotLockName), "Another snapshot or analysis of this machine", lock);
  if (!s) return s;
  // What runs that ended without cleaning up left behind: no other run can
  // be writing them now.
  std::unique_ptr<CFindFile> find;
  FindData data;
  std::vector<std::string> leftovers;
  // The two patterns are temp names made from kSnapshotTempPrefix and the snapshot's own name with
  // ".tmp".
  for (const std::string& pattern : {std::string(kSnapshotTempPrefix) + "*.tmp", std::string(kSnapshotFileName) + ".tmp"}) {
    if (!fs.FindFirst(JoinWinPath(dir, pattern), find, data)) continue;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) leftovers.push_back(JoinWinPath(dir, data.cFileName));
    } while (find->Next(data));
    // The search handle is released before the next pattern is searched.
    find.reset();
  }
  for (const std::string& path : leftovers) {
    Status removed = fs.DeleteFile(path);
    // A leftover that cannot be deleted is only traced, and the snapshot goes ahead.
    if (!removed) SENTRACK_TRACE(TraceSwitch::kFile, "cannot remove the leftover " + path + ": " + removed.Message());
  }
  return Status::Ok();
}

Status TakeSnapshot(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages,
                    IProgressWindow* progress) {
  // No skip library is passed, so Skip() answers keep to every question.
  CSnapshotEngine engine(settings, fs, registry, messages, progress, nullptr);
  std::string dir = settings.BackupDirectory();
  uint32_t attributes = dir.empty() ? INVALID_FILE_ATTRIBUTES : fs.GetFileAttributes(dir);
  // The directory must exist and be a directory.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    messages.ShowString(kTextSnapshotDirNotFound, MsgButtons::kOk, {kProgramName});
    return Status::NotFound(dir.empty() ? std::string("no backup directory is configured")
                                        : "the backup directory " + dir + " does not exist")
        .AsShown();
  }
  CLockFile lock;
  if (Status locked = LockSnapshot(fs, settings, lock); !locked) {
    messages.ShowMessage(locked.Message());
    return locked.AsShown();
  }
  // If the user keeps the existing snapshot, the result is a cancel, so no message is shown.
  if (SnapshotFileExists(fs, settings) &&
      messages.ShowString(kTextSnapshotExists, MsgButtons::kYesNo, {FormatSnapshotAge(fs, settings)}) !=
          MsgAnswer::kYes)
    return Status::Cancelled("the existing snapshot was kept");

  engine.SetSnapshotPath(GetSnapshotFilePath(settings));
  Status s = engine.OpenForWriting();
  if (s && engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr)) {
    s = engine.WriteHeader();
    if (s) s = engine.CloseFile();
  } else if (s) {
    // A failed run gives the first failure it recorded.
    s = engine.LastStatus();
  }
  // An unfinished snapshot is thrown away; an older one stays in place.
  engine.CloseFile();
  // The user's own Cancel needs no message.
  if (s || s.WasShown() || s.GetCode() == Status::Code::kCancelled) return s;
  if (s.GetCode() == Status::Code::kDiskFull)
    messages.ShowString(kTextDiskFull, MsgButtons::kOk);
  else
    messages.ShowMessage(s.Message());
  return s.AsShown();
}
