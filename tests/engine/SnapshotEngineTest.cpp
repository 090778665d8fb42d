/*
 * Tests the snapshot engine on a simulated machine, from the exact bytes of a snapshot taken with
 * an empty selection down to how opening refuses damaged files. EngineTest gives each test
 * settings bound to the machine's registry and a backup directory C:\Snaps that records nothing,
 * and Take runs the whole snapshot with scripted dialogs and a scripted progress window.
 * DamagedFileTest writes hand-built bytes straight to the snapshot's host path and opens them
 * through OpenForReading, so each refusal can be matched to its reason. For a snapshot to appear,
 * the engine must be opened for writing, run, given its header and closed, in that order; without
 * the header the close drops the file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <functional>

#include "engine/ChangeRecorder.h"
#include "talk/ScriptedProgress.h"
#include "engine/SnapshotEngine.h"
#include "tests/engine/SnapshotDump.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/FaultInjection.h"
#include "tests/engine/CoreTestUtil.h"
#include "talk/Messages.h"

namespace {

// Counts every callback of every kind in one counter, so a test can assert that an analysis
// reported nothing at all by finding it still at 0.
class CCountingRecorder : public IChangeRecorder {
 public:
  void RecordAddedFile(const std::string&, const CFileRecord&) override { ++calls; }
  void RecordDeletedFile(const std::string&, const CFileRecord&) override { ++calls; }
  void RecordModifiedFile(const std::string&, const CFileRecord&, const CFileRecord&) override { ++calls; }
  void RecordAddedValue(const std::string&, const CRegValueRecord&) override { ++calls; }
  void RecordDeletedValue(const std::string&, const CRegValueRecord&) override { ++calls; }
  void RecordModifiedValue(const std::string&, const CRegValueRecord&, const CRegValueRecord&) override { ++calls; }
  void RecordIniItem(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    ++calls;
  }
  int calls = 0;
};

// Reads the little-endian 32-bit value at offset; the caller keeps offset + 4 within bytes. For
// example, offset 25 of a written snapshot yields the selection block offset 12057.
int32_t Le32At(const std::string& bytes, size_t offset) {
  return int32_t(GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset));
}

// Stores v by its unsigned bits, so -1 becomes four 0xff bytes; the damage cases rely on this to
// write negative counters into a header.
void SetLe32At(std::string& bytes, size_t offset, int32_t v) { SetLe32(bytes, offset, uint32_t(v)); }

// A machine with Sentrack's settings, a backup directory C:\Snaps and a
// selection that takes nothing (no files, no registry roots).
class EngineTest : public ::testing::Test {
 protected:
  // Loads the selection first and then switches off file scanning and registry roots, so the
  // snapshot records nothing. The host directory is created before the backup directory is pointed
  // at C:\Snaps, so it exists when Take runs.
  EngineTest() : m_settings(m_machine.Registry()) {
    m_settings.LoadSnapshotSelection();
    EXPECT_TRUE(m_settings.SetScanFiles(false));
    EXPECT_TRUE(m_settings.SetRegistryToScan(""));
    EXPECT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Snaps")));
    EXPECT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
  }
  // The host-side path of C:\Snaps\snapshot.dvs; tests read, write and stat it directly, bypassing
  // CFileSystem.
  std::string SnapshotHost() const { return m_machine.Host("drive_c/Snaps/snapshot.dvs"); }
  bool HostExists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  // The file system is a parameter so that a test can pass a fault-injecting wrapper around the
  // machine's own.
  Status Take(CFileSystem& fs) { return TakeSnapshot(m_settings, fs, m_machine.Registry(), m_messages, &m_progress); }

  CTestMachine m_machine;
  CSettings m_settings;
  CScriptedMessageBox m_messages;
  // Created with the message box so that a cancel is confirmed through the same scripted dialogs;
  // it is declared after m_messages, so it is built after it.
  CScriptedProgress m_progress{&m_messages};
};

TEST_F(EngineTest, EmptySelectionSnapshotIsCompleteAndReadsBack) {
  ASSERT_TRUE(Take(m_machine.Fs()));
  EXPECT_TRUE(m_messages.Messages().empty());
  EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty());

  std::string bytes = ReadTestFile(SnapshotHost());
  // Header, five switches, "\n" for no roots, "0\n" for no patterns, and a
  // scan directory count of 0; then the machine record: the host directory
  // of drive C: as counted text, the record's offset and its mark.
  const size_t end = 12057 + 20 + 1 + 2 + 4;
  const std::string machine = m_machine.Host("drive_c");
  // After end come the machine's length (4), the machine text, the record's offset (4) and the
  // 8-byte mark, then the check record.
  ASSERT_EQ(bytes.size(), end + 4 + machine.size() + 4 + 8 + kCheckRecordSize);
  // The banner; in the rest of its field, the note that a check record ends the file.
  EXPECT_EQ(bytes.substr(0, 25), std::string("DV Engine 2.5") + std::string(4, '\0') + "DVCHECK1");
  // The counters sit at 25 + 4 * i: selection, file section, entries seen, directory records,
  // registry section, key records and markers.
  EXPECT_EQ(Le32At(bytes, 25), 12057);       // selection block
  EXPECT_EQ(Le32At(bytes, 29), int32_t(end)); // file section: empty, at the end
  EXPECT_EQ(Le32At(bytes, 33), 0);
  EXPECT_EQ(Le32At(bytes, 37), 0);
  EXPECT_EQ(Le32At(bytes, 41), int32_t(end)); // registry section: empty
  EXPECT_EQ(Le32At(bytes, 45), 0);
  EXPECT_EQ(Le32At(bytes, 49), 0);
  // After the INI count at 53 comes the INI offset table at 57, 3000 entries of 4 bytes each.
  EXPECT_EQ(Le32At(bytes, 53), 0);            // INI count
  // The table's 3000 × 4 = 12000 bytes run up to the selection block at 12057, all zero because no
  // INI block was recorded.
  EXPECT_EQ(bytes.substr(57, 12000), std::string(12000, '\0'));
  EXPECT_EQ(bytes.substr(12057, end - 12057),
            std::string("\0\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0", 20) + "\n0\n" + std::string(4, '\0'));
  EXPECT_EQ(Le32At(bytes, end), int32_t(machine.size()));
  EXPECT_EQ(bytes.substr(end + 4, machine.size()), machine);
  // The offset field points back at the record's start, 12084 here, which is the value
  // MachineRecordOffset returns.
  EXPECT_EQ(Le32At(bytes, end + 4 + machine.size()), int32_t(end));
  EXPECT_EQ(bytes.substr(end + 8 + machine.size(), 8), "DVMACHN2");
  // The check record: the CRC-32 of every byte before it, their number, the
  // snapshot's identity, the mark.
  const size_t checkAt = end + 16 + machine.size();
  // The CRC covers bytes 0 to checkAt - 1, that is the whole file before the check record.
  EXPECT_EQ(uint32_t(Le32At(bytes, checkAt)), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(checkAt))));
  EXPECT_EQ(Le32At(bytes, checkAt + 4), int32_t(checkAt));
  EXPECT_EQ(Le32At(bytes, checkAt + 8), 0);
  // The mark starts 28 bytes into the check record and runs to the end of the file.
  EXPECT_EQ(bytes.substr(checkAt + 28), "DVCHECK1");

  // Taking one snapshot creates and destroys exactly one progress window, whose title changes once
  // after the first.
  EXPECT_EQ(m_progress.Created(), 1);
  EXPECT_EQ(m_progress.Destroyed(), 1);
  ASSERT_EQ(m_progress.TitleHistory().size(), 2u);
  EXPECT_EQ(m_progress.TitleHistory()[0], "Sentrack 2.5c - Fortschritt...");
  EXPECT_EQ(m_progress.TitleHistory()[1], "Sentrack 2.5c - Backupdatei-Info");
  EXPECT_EQ(m_progress.GetStyle(), IProgressWindow::Style::kSnapshot);

  // The analysis reads it back and reports nothing.
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, &m_progress, nullptr);
  engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
  ASSERT_TRUE(engine.OpenForReading());
  EXPECT_EQ(engine.Banner(), "DV Engine 2.5");
  EXPECT_EQ(engine.IniFilesRecorded(), 0);
  EXPECT_TRUE(engine.ScanDirectories().empty());
  EXPECT_FALSE(engine.Settings().GetScanFiles());
  EXPECT_EQ(engine.Settings().GetRegistryToScan(), "");
  CCountingRecorder recorder;
  // A recorder is required for an analysis; its status message explains a failure.
  ASSERT_TRUE(engine.Run(CSnapshotEngine::Mode::kAnalysis, &recorder)) << engine.LastStatus().Message();
  EXPECT_EQ(recorder.calls, 0);
  const CSnapshotEngine::ChangeCounters& changes = engine.Changes();
  EXPECT_EQ(changes.filesAdded + changes.filesDeleted + changes.filesUpdated + changes.registryAdded +
                changes.registryDeleted + changes.registryUpdated,
            0);
  // The same progress window was switched to the analysis style by Run in kAnalysis mode.
  EXPECT_EQ(m_progress.GetStyle(), IProgressWindow::Style::kAnalysis);
  EXPECT_TRUE(engine.CloseFile());
  // An analysed snapshot is deleted by its caller.
  EXPECT_TRUE(engine.RemoveSnapshotFile());
  EXPECT_FALSE(HostExists(SnapshotHost()));
  EXPECT_FALSE(SnapshotFileExists(m_machine.Fs(), m_settings));
}

// The older file is only 17 bytes and was just written, so the age text is "nicht sehr" and the
// question reads "nicht sehr alt". Answering No cancels before any progress window exists.
TEST_F(EngineTest, ExistingSnapshotIsKeptOnNoAndReplacedOnYes) {
  WriteTestFile(SnapshotHost(), "an older snapshot");
  m_messages.Answer(MsgAnswer::kNo);
  EXPECT_EQ(Take(m_machine.Fs()).GetCode(), Status::Code::kCancelled);
  EXPECT_EQ(ReadTestFile(SnapshotHost()), "an older snapshot");
  ASSERT_EQ(m_messages.History().size(), 1u);
  EXPECT_EQ(m_messages.History()[0].buttons, MsgButtons::kYesNo);
  EXPECT_NE(m_messages.History()[0].text.find("Dieser Schnappschuss ist nicht sehr alt."), std::string::npos);
  EXPECT_EQ(m_progress.Created(), 0);

  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(Take(m_machine.Fs()));
  EXPECT_EQ(ReadTestFile(SnapshotHost()).substr(0, 13), "DV Engine 2.5");
}

// With file scanning on, Run writes more after the header, so there is a second write for the
// fault to hit.
TEST_F(EngineTest, FailedRunLeavesTheOlderSnapshotInPlace) {
  WriteTestFile(SnapshotHost(), "an older snapshot");
  ASSERT_TRUE(m_settings.SetScanFiles(true));  // C: is a fixed disk
  m_messages.Answer(MsgAnswer::kYes);
  // The header and selection are written when the file is opened; the
  // next write fails.
  CFaultInjectingFileSystem faulty(m_machine.Fs());
  faulty.FailAfter(FsOp::kWrite, 1, Status::IOError("the disk went away"), true, "\\Snaps\\dvs");
  Status s = Take(faulty);
  EXPECT_EQ(s.GetCode(), Status::Code::kIOError);
  // The reason is shown; the older file is untouched; nothing is left over.
  ASSERT_EQ(m_messages.Messages().size(), 2u);
  EXPECT_EQ(m_messages.Messages()[1], s.Message());
  EXPECT_EQ(ReadTestFile(SnapshotHost()), "an older snapshot");
  EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty());
  EXPECT_EQ(m_progress.Destroyed(), 1);
}

// Each case fails one kind of operation every time it is tried. A full disk shows the formatted
// disk-full text, while the others show the status message itself. In every case the older
// snapshot survives and no temporary file remains.
TEST_F(EngineTest, WriteFaultsShowTheirMessageAndLoseNothing) {
  struct Case {
    const char* what;
    FsOp op;
    Status error;
    std::string message;
  } cases[] = {
      {"disk full", FsOp::kWrite, Status::DiskFull("no space left"), FormatString(kTextDiskFull)},
      {"rename refused", FsOp::kMoveFile, Status::IOError("cannot rename"), "cannot rename"},
      {"cannot create", FsOp::kOpenForWrite, Status::AccessDenied("cannot create the file"),
       "cannot create the file"},
  };
  for (const Case& c : cases) {
    WriteTestFile(SnapshotHost(), "an older snapshot");
    CFaultInjectingFileSystem faulty(m_machine.Fs());
    faulty.FailAlways(c.op, c.error, "\\Snaps\\dvs");
    // Cleared per case so that Messages()[1] belongs to this case's run and not to an earlier one.
    m_messages.Clear();
    m_messages.Answer(MsgAnswer::kYes);
    Status s = Take(faulty);
    EXPECT_EQ(s.GetCode(), c.error.GetCode()) << c.what;
    ASSERT_EQ(m_messages.Messages().size(), 2u) << c.what;
    EXPECT_EQ(m_messages.Messages()[1], c.message) << c.what;
    EXPECT_EQ(ReadTestFile(SnapshotHost()), "an older snapshot") << c.what;
    EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty()) << c.what;
  }
}

// The missing directory is reported with a single OK message and is not created on the host.
TEST_F(EngineTest, MissingBackupDirectoryIsReported) {
  ASSERT_TRUE(m_settings.SetBackupDir("C:\\Nowhere"));
  EXPECT_TRUE(Take(m_machine.Fs()).IsNotFound());
  ASSERT_EQ(m_messages.History().size(), 1u);
  EXPECT_EQ(m_messages.History()[0].text,
            "Schnappschuss-Verzeichnis wurde nicht gefunden.  Überprüfen Sie, ob Sie Sentrack korrekt konfiguriert "
            "haben.");
  EXPECT_EQ(m_messages.History()[0].buttons, MsgButtons::kOk);
  EXPECT_FALSE(HostExists(m_machine.Host("drive_c/Nowhere")));
}

// Without an open file, Run, WriteHeader and CloseFile all fail, and none of them shows a message.
// After opening for reading, only the analysis without a recorder shows the internal error, and
// its status is marked as shown.
TEST_F(EngineTest, RunNeedsAnOpenFileAndAnAnalysisARecorder) {
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, &m_progress, nullptr);
  EXPECT_FALSE(engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr));
  EXPECT_FALSE(engine.LastStatus().IsOk());
  EXPECT_FALSE(engine.WriteHeader());
  EXPECT_TRUE(engine.CloseFile().IsNotFound());

  ASSERT_TRUE(Take(m_machine.Fs()));
  engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
  ASSERT_TRUE(engine.OpenForReading());
  EXPECT_FALSE(engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr));
  EXPECT_FALSE(engine.Run(CSnapshotEngine::Mode::kAnalysis, nullptr));
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>{"Internal Error: no pInstall in Document"});
  EXPECT_TRUE(engine.LastStatus().WasShown());
  EXPECT_TRUE(engine.CloseFile());
}

// Opening for writing creates one temporary file and never the snapshot itself. Only WriteHeader
// followed by CloseFile moves it into place.
TEST_F(EngineTest, SnapshotIsInPlaceOnlyAfterHeaderAndClose) {
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr, nullptr);
  engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
  ASSERT_TRUE(engine.OpenForWriting());
  EXPECT_EQ(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).size(), 1u);
  EXPECT_FALSE(HostExists(SnapshotHost()));
  ASSERT_TRUE(engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr));
  EXPECT_FALSE(HostExists(SnapshotHost()));
  // Closing without the header would leave an incomplete file: it is dropped.
  ASSERT_TRUE(engine.CloseFile());
  EXPECT_FALSE(HostExists(SnapshotHost()));
  EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty());

  ASSERT_TRUE(engine.OpenForWriting());
  ASSERT_TRUE(engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr));
  ASSERT_TRUE(engine.WriteHeader());
  ASSERT_TRUE(engine.CloseFile());
  EXPECT_TRUE(HostExists(SnapshotHost()));
  EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty());
  EXPECT_TRUE(SnapshotFileExists(m_machine.Fs(), m_settings));
}

// The recorded selection becomes the engine's settings; the flags and
// patterns it compares with stay those of the application.
TEST_F(EngineTest, ReadingTakesTheRecordedSelection) {
  ASSERT_TRUE(Take(m_machine.Fs()));
  ASSERT_TRUE(m_settings.SetIncludeCrc(true));
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"*.LOG"}));
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr, nullptr);
  engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
  ASSERT_TRUE(engine.OpenForReading());
  EXPECT_NE(&engine.Settings(), &m_settings);
  EXPECT_FALSE(engine.Settings().GetIncludeCrc());
  EXPECT_TRUE(engine.Settings().IgnorePatterns().empty());
  EXPECT_TRUE(engine.IncludeCrc());
  EXPECT_EQ(engine.IgnorePatterns(), std::vector<std::string>{"*.LOG"});
  EXPECT_TRUE(engine.CloseFile());
}

// The first move carries the bytes over unchanged and removes the source. The second move finds
// the destination taken, so it is refused and both files keep their contents.
TEST_F(EngineTest, MoveSnapshotFile) {
  ASSERT_TRUE(Take(m_machine.Fs()));
  std::string original = ReadTestFile(SnapshotHost());
  ASSERT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Other")));
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr, nullptr);
  engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
  EXPECT_TRUE(engine.MoveSnapshotFile("C:\\Other\\snapshot.dvs"));
  EXPECT_EQ(ReadTestFile(m_machine.Host("drive_c/Other/snapshot.dvs")), original);
  EXPECT_FALSE(HostExists(SnapshotHost()));

  // An existing file at the destination is never overwritten.
  WriteTestFile(SnapshotHost(), "second");
  EXPECT_FALSE(engine.MoveSnapshotFile("C:\\Other\\snapshot.dvs"));
  EXPECT_EQ(ReadTestFile(m_machine.Host("drive_c/Other/snapshot.dvs")), original);
  EXPECT_EQ(ReadTestFile(SnapshotHost()), "second");
}

// Only a non-empty file counts as a snapshot. Deleting succeeds again when the file is already
// gone.
TEST_F(EngineTest, EmptyFileIsNoSnapshot) {
  WriteTestFile(SnapshotHost(), "");
  EXPECT_FALSE(SnapshotFileExists(m_machine.Fs(), m_settings));
  WriteTestFile(SnapshotHost(), "x");
  EXPECT_TRUE(SnapshotFileExists(m_machine.Fs(), m_settings));
  EXPECT_TRUE(DeleteSnapshotFile(m_machine.Fs(), m_settings));
  EXPECT_FALSE(HostExists(SnapshotHost()));
  EXPECT_TRUE(DeleteSnapshotFile(m_machine.Fs(), m_settings));
}

TEST_F(EngineTest, AgeOfTheSnapshotFile) {
  WriteTestFile(SnapshotHost(), "x");
  struct utimbuf times;
  // The file is 2 days, 2 hours, 2 minutes and 30 seconds old. Seconds are dropped, and the
  // 30-second margin keeps a slow test run inside the same minute.
  times.actime = times.modtime = std::time(nullptr) - (2 * 86400 + 2 * 3600 + 2 * 60 + 30);
  ASSERT_EQ(::utime(SnapshotHost().c_str(), &times), 0);
  EXPECT_EQ(FormatSnapshotAge(m_machine.Fs(), m_settings), "2 days 02 hours 02 minutes ");
}

// Under a minute, including negative ages, the text is "nicht sehr". Zero parts are left out, as
// in 12 days 59 minutes. Days are not padded, hours and minutes take two digits, singular units
// have no s, and every piece ends in a space.
TEST(SnapshotAge, PiecesForDaysHoursMinutes) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "nicht sehr"},
      {59, "nicht sehr"},
      {-5, "nicht sehr"},
      {60, "01 minute "},
      {3600, "01 hour "},
      {86400 + 3600 + 60 + 1, "1 day 01 hour 01 minute "},
      {2 * 86400 + 2 * 3600 + 2 * 60, "2 days 02 hours 02 minutes "},
      {12 * 86400 + 59 * 60, "12 days 59 minutes "},
      {23 * 3600 + 30 * 60, "23 hours 30 minutes "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSnapshotAgeSeconds(c.seconds), c.text) << c.seconds;
}

// Each text joins a stem to the filler for its count. At 0 the plural filler turns "Datei" into
// "Dateis" and "Eintr" into "Eintries"; the counts 1 and 2 show the singular and plural fillers.
TEST_F(EngineTest, ProgressTextsUseTheirFillers) {
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr, nullptr);
  EXPECT_EQ(engine.FilesChangedText(), "0 Dateis hinzugefügt, 0 Dateis gelöscht, 0 Dateis aktualisiert");
  EXPECT_EQ(engine.RegistryChangedText(),
            "0 Registry-Eintries hinzugefügt, 0 Registry-Eintries gelöscht, 0 Registry-Eintries aktualisiert");
  EXPECT_EQ(engine.DirectoriesScannedText(), "0 Verzeichnisse mit 0 Dateien durchsucht");
  EXPECT_EQ(engine.IniFoundText(), "0 INI-Dateis gefunden");
  EXPECT_EQ(engine.KeysScannedText(), "Insgesamt wurden 0 Schlüssel und 0 Registry-Einträge durchsucht");
  EXPECT_STREQ(CSnapshotEngine::FileFiller(1), " ");
  EXPECT_STREQ(CSnapshotEngine::EntryFiller(1), "y ");
  EXPECT_STREQ(CSnapshotEngine::EntryFiller(2), "ies ");
}

// ---------------------------------------------------------------------------
// Damaged files: a good file built field by field, then one field damaged
// per case.

// Selection: IncludeCRC 1, AllFixedDisks 0, SCANFILES 1, INCLUDEVERSION 0,
// SCANINI 1, roots "0102", patterns *.TMP and C:\TEMP; scan directories C:
// and D:\Data. Offsets: selection 12057, roots line 12077, pattern count
// 12082, patterns 12084 and 12090, scan count 12098, directories 12102 and
// 12105, end 12113.
std::string GoodFile() {
  std::string body;
  // The five switches IncludeCRC 1, AllFixedDisks 0, SCANFILES 1, INCLUDEVERSION 0 and SCANINI 1,
  // each 4 bytes, fill 12057 to 12076.
  for (int32_t v : {1, 0, 1, 0, 1}) PutLe32(body, uint32_t(v));
  // "0102\n" takes 5 bytes, ending at 12082, and "2\n" takes 2, ending at 12084. "*.TMP\n" takes 6
  // bytes, ending at 12090, and "C:\TEMP\n" takes 8, ending at 12098, where the scan count begins.
  body += "0102\n2\n*.TMP\nC:\\TEMP\n";
  PutLe32(body, 2);
  body += "C:\nD:\\Data\n";
  SnapshotHeader header;
  int32_t end = int32_t(kSnapshotHeaderSize + body.size());
  // The file and registry sections both sit at the end (12113) and are empty, and every count is
  // 0.
  header.counters = {12057, end, 0, 0, end, 0, 0};
  return header.Encode() + body;
}

class DamagedFileTest : public EngineTest {
 protected:
  // The stream is closed at the end of the inner block, so the bytes are on disk before the engine
  // reads them. Directories and patterns are kept only when opening succeeds.
  Status Open(const std::string& bytes) {
    {
      std::ofstream out(SnapshotHost(), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr, nullptr);
    engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
    Status s = engine.OpenForReading();
    if (s) {
      m_dirs = engine.ScanDirectories();
      m_patterns = engine.Settings().IgnorePatterns();
    }
    return s;
  }
  std::vector<std::string> m_dirs, m_patterns;
};

TEST_F(DamagedFileTest, GoodFileOpens) {
  std::string good = GoodFile();
  // 12057 + 20 + 5 + 2 + 6 + 8 + 4 + 3 + 8 = 12113.
  ASSERT_EQ(good.size(), 12113u);
  ASSERT_TRUE(Open(good));
  EXPECT_EQ(m_dirs, (std::vector<std::string>{"C:", "D:\\Data"}));
  EXPECT_EQ(m_patterns, (std::vector<std::string>{"*.TMP", "C:\\TEMP"}));
  // Bytes after the banner's terminating zero are not compared.
  std::string tail = good;
  // Bytes 14 to 18 follow the banner's zero at 13.
  tail.replace(14, 5, "junk!");
  EXPECT_TRUE(Open(tail));
}

TEST_F(DamagedFileTest, EachDamagedFieldIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  // Makes a damage that sets header counter i, at offset 25 + 4 * i, to v.
  auto counter = [](int i, int32_t v) { return [=](std::string& b) { SetLe32At(b, 25 + 4 * size_t(i), v); }; };
  // Cuts the file and moves the (empty) sections to the new end, so the
  // damage is found where it lies.
  auto cutAt = [](size_t size) {
    return [=](std::string& b) {
      b.resize(size);
      SetLe32At(b, 29, int32_t(size));
      SetLe32At(b, 41, int32_t(size));
    };
  };
  // Cut points follow GoodFile's offsets. 12080 falls in the roots line (12077–12081), 12093 in
  // pattern 1 (from 12090), 12100 in the scan count (12098–12101) and 12110 in directory 1 (from
  // 12105). A selection offset of 12100 leaves 13 bytes for 20 switch bytes. A pattern count of 3
  // swallows the scan count's line as a third pattern, so the count is then read from "D:\D". An
  // INI offset of 12112 leaves one byte.
  const Case cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, "shorter than its 12057-byte header"},
      {"cut in the header", [](std::string& b) { b.resize(12056); }, "shorter than its 12057-byte header"},
      {"cut after the header", cutAt(12057), "does not fit"},
      {"cut in the switches", cutAt(12070), "does not fit"},
      {"cut in the roots line", cutAt(12080), "no line feed"},
      {"cut in a pattern", cutAt(12093), "ignore pattern 1: the line has no line feed"},
      {"cut in the scan count", cutAt(12100), "the number of scan directories: needs 4 bytes"},
      {"cut in a directory", cutAt(12110), "scan directory 1: the line has no line feed"},
      {"other version", [](std::string& b) { b[12] = '6'; }, "the banner is \"DV Engine 2.6\""},
      {"lower case", [](std::string& b) { b.replace(0, 2, "dv"); }, "the banner"},
      {"text after the banner", [](std::string& b) { b[13] = 'X'; }, "the banner is \"DV Engine 2.5X\""},
      {"banner without zero", [](std::string& b) { b.replace(13, 12, std::string(12, 'x')); }, "the banner"},
      {"selection offset in the header", counter(0, 100), "offset of the selection block is 100"},
      {"selection offset past the end", counter(0, 20000), "offset of the selection block is 20000"},
      {"selection offset negative", counter(0, -1), "offset of the selection block is negative"},
      {"selection too near the end", counter(0, 12100), "does not fit"},
      {"file section past the end", counter(1, 12114), "offset of the file section is 12114"},
      {"entries seen negative", counter(2, -7), "count of entries seen is negative"},
      {"directory records beyond the file", counter(3, 1), "1 directory records cannot fit"},
      {"directory records absurd", counter(3, 0x7fffffff), "directory records cannot fit"},
      {"registry section past the end", counter(4, 99999999), "offset of the registry section"},
      {"key records beyond the file", counter(5, 3), "3 key records and 0 markers cannot fit"},
      {"markers beyond the file", counter(6, 1), "0 key records and 1 markers cannot fit"},
      {"INI count over 3000", [](std::string& b) { SetLe32At(b, 53, 3001); }, "the INI count is 3001"},
      {"INI count negative", [](std::string& b) { SetLe32At(b, 53, -1); }, "the INI count is -1"},
      {"INI offset zero", [](std::string& b) { SetLe32At(b, 53, 1); }, "INI block 0 is said to start at 0"},
      {"INI offset past the end",
       [](std::string& b) {
         SetLe32At(b, 53, 2);
         SetLe32At(b, 57, 12057);
         SetLe32At(b, 61, 12112);
       },
       "INI block 1 is said to start at 12112"},
      {"switch not 0 or 1", [](std::string& b) { SetLe32At(b, 12057 + 8, 7); }, "SCANFILES is 7, expected 0 or 1"},
      {"pattern count not a number", [](std::string& b) { b[12082] = 'x'; }, "is not a decimal number"},
      {"pattern count absurd", [](std::string& b) { b.replace(12082, 1, "99999999"); },
       "pattern count 99999999 is more than"},
      {"pattern count too high", [](std::string& b) { b[12082] = '3'; }, "scan directories is"},
      {"scan count negative", [](std::string& b) { SetLe32At(b, 12098, -2); }, "scan directories is negative"},
      {"scan count absurd", [](std::string& b) { SetLe32At(b, 12098, 1000); }, "scan directories is 1000"},
      {"scan count one too many", [](std::string& b) { SetLe32At(b, 12098, 3); }, "scan directory 2"},
  };
  for (const Case& c : cases) {
    std::string bytes = GoodFile();
    c.damage(bytes);
    Status s = Open(bytes);
    // Every refusal is a corruption whose message names the snapshot by its Windows path.
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.what << ": " << s.Message();
    EXPECT_NE(s.Message().find(c.reason), std::string::npos) << c.what << ": " << s.Message();
    EXPECT_NE(s.Message().find("C:\\Snaps\\snapshot.dvs"), std::string::npos) << c.what << ": " << s.Message();
  }
}

TEST_F(DamagedFileTest, RefusalIsShownWithTheFormatMessage) {
  std::string bytes = GoodFile();
  // A changed first byte breaks the banner, so the reason is found at offset 0.
  bytes[0] = 'X';
  Status s = Open(bytes);
  ASSERT_FALSE(s);
  ShowSnapshotInvalid(m_messages, s);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  const std::string text = m_messages.Messages()[0];
  EXPECT_EQ(text.rfind("Der aktuelle Schnappschuss hat ein ungültiges Format.", 0), 0u);
  EXPECT_NE(text.find("offset 0: the banner"), std::string::npos);
  // A missing file gets the same message at analysis.
  EXPECT_TRUE(DeleteSnapshotFile(m_machine.Fs(), m_settings));
  CSnapshotEngine engine(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr, nullptr);
  engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
  // A missing file is reported as not found rather than as corruption.
  EXPECT_TRUE(engine.OpenForReading().IsNotFound());
}

// Every byte outside the zero table, set to a few telling values, and every
// length of the file: opening either succeeds or refuses with a reason, and
// never reads outside the file (run under the sanitizers).
TEST_F(DamagedFileTest, MutationsNeverReadOutOfBounds) {
  const std::string good = GoodFile();
  std::vector<size_t> offsets;
  // Offsets 0 to 56 cover the banner field, the counters and the INI count; the 12000-byte table
  // is skipped.
  for (size_t i = 0; i < 57; ++i) offsets.push_back(i);
  for (size_t i = 12057; i < good.size(); ++i) offsets.push_back(i);
  for (size_t offset : offsets) {
    for (char v : {'\0', '\xff', '\x7f', '\n', '9'}) {
      std::string bytes = good;
      bytes[offset] = v;
      Status s = Open(bytes);
      EXPECT_TRUE(s.IsOk() || s.GetCode() == Status::Code::kCorruption) << offset << ": " << s.Message();
    }
  }
  // Lengths are tried in steps of 1000 up to 12000 and then at each byte up to 12112. Every proper
  // prefix must be refused as corruption.
  for (size_t size = 0; size < good.size(); size += (size < 12000 ? 1000 : 1)) {
    Status s = Open(good.substr(0, size));
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << size;
  }
}

// ---------------------------------------------------------------------------
// The writer and reader

TEST_F(EngineTest, WriterPatchesBytesOnDiskAndInItsBuffer) {
  std::string win = "C:\\Snaps\\w.bin";
  CSnapshotWriter writer;
  ASSERT_TRUE(writer.Open(m_machine.Fs(), win));
  std::string chunk(1024, 'a');
  // 256 × 1024 = 262144 bytes of 'a', then 10 digits, bring the offset to 262154.
  for (int i = 0; i < 256; ++i) writer.PutBytes(chunk);  // 256 KiB: the buffer goes to disk
  writer.PutBytes("0123456789");
  ASSERT_EQ(writer.Offset(), 262154u);
  writer.PatchI32(0, 0x04030201);
  // 262142 and 262143 are already on disk, while 262144 and 262145 overwrite "01" in the buffer.
  writer.WriteAt(262142, "XXXX");  // two bytes on disk, two in the buffer
  // Overwrites "6789", the last four bytes, with 0xff each.
  writer.PatchI32(262150, -1);
  ASSERT_TRUE(writer.Close(true));
  std::string bytes = ReadTestFile(m_machine.Host("drive_c/Snaps/w.bin"));
  ASSERT_EQ(bytes.size(), 262154u);
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x01\x02\x03\x04" "a"));
  EXPECT_EQ(bytes.substr(262140), std::string("aaXXXX2345") + std::string(4, '\xff'));

  CSnapshotReader reader;
  ASSERT_TRUE(reader.Open(m_machine.Fs(), win));
  int32_t v = 0;
  ASSERT_TRUE(reader.ReadI32(v, "first"));
  EXPECT_EQ(v, 0x04030201);
  ASSERT_TRUE(reader.Seek(262150, "last"));
  ASSERT_TRUE(reader.ReadI32(v, "last"));
  EXPECT_EQ(v, -1);
  // At 262154 no 4 bytes remain.
  EXPECT_EQ(reader.ReadI32(v, "past the end").GetCode(), Status::Code::kCorruption);
  ASSERT_TRUE(reader.Seek(0, "start"));
  std::string text;
  // The length prefix read at 0 is 0x04030201 = 67305985, over the limit of 1000.
  Status s = reader.ReadLengthText(text, 1000, "a name");
  EXPECT_NE(s.Message().find("the length of a name is 67305985, more than 1000"), std::string::npos) << s.Message();
  // 262155 lies one byte past the file's 262154 bytes.
  EXPECT_EQ(reader.Seek(262155, "beyond").GetCode(), Status::Code::kCorruption);
}

// ---------------------------------------------------------------------------
// Progress windows

TEST(ScriptedProgress, CancelCountsOnlyWhenConfirmed) {
  CScriptedMessageBox messages;
  CScriptedProgress progress(&messages);
  progress.Create();
  // Cancel is pressed at the second query; the confirmation is asked once, and its default No
  // leaves the operation running.
  progress.PressCancelAtQuery(2);
  EXPECT_FALSE(progress.IsCancelled());
  EXPECT_FALSE(progress.IsCancelled());  // asked, default answer No
  EXPECT_FALSE(progress.IsCancelled());
  ASSERT_EQ(messages.History().size(), 1u);
  EXPECT_EQ(messages.History()[0].text, "Möchten Sie den Vorgang wirklich abbrechen?");
  EXPECT_EQ(messages.History()[0].buttons, MsgButtons::kYesNo);
  EXPECT_EQ(messages.History()[0].answer, MsgAnswer::kNo);

  CScriptedProgress confirmed(&messages);
  // Yes is queued before the cancel at the first query, so the cancel is confirmed and stays in
  // force on later queries.
  messages.Answer(MsgAnswer::kYes);
  confirmed.Create();
  confirmed.PressCancelAtQuery(1);
  EXPECT_TRUE(confirmed.IsCancelled());
  EXPECT_TRUE(confirmed.IsCancelled());
}

TEST(ScriptedProgress, BarAndLines) {
  CScriptedProgress progress;
  progress.Create();
  progress.SetRange(0, 3);
  progress.SetStep(1);
  progress.StepIt();
  progress.StepIt();
  progress.StepIt();
  EXPECT_EQ(progress.Pos(), 3);
  progress.StepIt();
  // The range is 0 to 3 with step 1; the fourth step passes 3 and the bar wraps back to 0.
  EXPECT_EQ(progress.Pos(), 0);  // past the end the bar starts over
  progress.SetPos(99);
  // SetPos clamps 99 to the range's end, 3.
  EXPECT_EQ(progress.Pos(), 3);
  progress.SetLine(2, "zwei");
  progress.SetLine(5, "ignored");
  EXPECT_EQ(progress.Line(2), "zwei");
  progress.SetTitle("Titel", true);
  EXPECT_EQ(progress.Title(), "Sentrack 2.5c - Titel");
  EXPECT_EQ(progress.Line(2), "");
  EXPECT_EQ(progress.LineHistory(2), std::vector<std::string>{"zwei"});
}

}  // namespace
