// The recorder of an analysis (CInstallContainer), driven the way the
// engine drives it: one call per difference. The rows are checked with plain
// SQL, column by column; a recording that fails at any row, is abandoned, or
// whose process is killed leaves the database exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"
#include "tools/Trace.h"

namespace {

// 2024-01-15 12:00:00 UTC, stored as 45306.5 when local time is UTC.
constexpr int64_t kNoon = 1705320000;

// Defaults describe an ordinary archive file stamped at noon, with an empty name, no version and
// CRC 0, so each test sets only the fields it checks. When content is not empty, its length
// replaces sizeLow and the record is marked as carrying contents.
struct FileFields {
  std::string name = "";
  uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE;
  int64_t unixTime = kNoon;
  uint32_t sizeHigh = 0;
  uint32_t sizeLow = 0;
  std::string version = "";
  uint32_t crc = 0;
  std::string content = "";  // kept by the record when not empty (content flag 1)
};

// Each test gets a new database file in its own temporary directory, with TZ forced to UTC so that
// date columns come out as fixed OLE numbers such as 45306.5.
class InstallContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset must follow the change of TZ, or the C library keeps converting with the zone it
    // loaded before.
    m_env.Set("TZ", "UTC");
    ::tzset();
    m_path = m_dir / "test.dvc";
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_path));
  }

  // Records installation 1, "First": a file and an INI item.
  void RecordFirst() {
    // Installation 1 acts as existing data that later recordings must leave alone. The second
    // FinishRecording checks that a container can be finished only once.
    CInstallContainer first(m_doc, 1);
    ASSERT_TRUE(first.BeginRecording());
    first.RecordAddedFile("C:\\Keep", File({.name = "kept.dll"}));
    first.RecordIniItem("C:\\keep.ini", "S", "i", "", "v");
    first.SetName("First");
    ASSERT_TRUE(first.FinishRecording());
    ASSERT_FALSE(first.FinishRecording()) << "finished once";
  }

  // A file record as a snapshot holds it, read back from its bytes.
  CFileRecord File(const FileFields& f) {
    // Bytes are laid out as a snapshot stores a file: name length and name, attributes, FILETIME
    // low and high words, size high, size low, content flag, version length and version, CRC, then
    // the contents. The record is then read back through CSnapshotReader, so the tests receive the
    // same record the engine reads.
    std::string bytes;
    auto u32 = [&bytes](uint32_t v) { PutLe32(bytes, v); };
    FILETIME t = FileTimeFromUnix(f.unixTime, 0);
    u32(uint32_t(f.name.size()));
    bytes += f.name;
    u32(f.attributes);
    u32(t.dwLowDateTime);
    u32(t.dwHighDateTime);
    u32(f.sizeHigh);
    // With captured contents the low size word is the content length, so sizeLow is ignored:
    // content "old text" gives 8.
    u32(f.content.empty() ? f.sizeLow : uint32_t(f.content.size()));
    u32(f.content.empty() ? 0 : 1);
    u32(uint32_t(f.version.size()));
    bytes += f.version;
    u32(f.crc);
    bytes += f.content;
    // Every call overwrites the same C:\record.bin on the test machine, so each record must be
    // read before the next one is built.
    WriteTestFile(m_machine.Host("drive_c/record.bin"), bytes);
    CSnapshotReader reader;
    CFileRecord record;
    Status s = reader.Open(m_machine.Fs(), "C:\\record.bin");
    // If the read fails, the EXPECT reports it, and a default record is still returned so the test
    // can go on.
    if (s) s = record.ReadFrom(reader);
    EXPECT_TRUE(s) << s.Message();
    return record;
  }

  // Destroyed last, when TZ is as it was again.
  struct TimeZoneReset {
    ~TimeZoneReset() { ::tzset(); }
  } m_timeZoneReset;
  CTestMachine m_machine;
  CEnvGuard m_env;
  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  // m_doc holds m_messages by reference, so m_messages must be declared above it.
  CDelvaneDBDoc m_doc{m_messages};
  std::string m_path;
};

TEST_F(InstallContainerTest, EachDifferenceBecomesItsRowsColumnByColumn) {
  {
    // The file system is passed so that captured contents can be compared with the file on the
    // test machine.
    CInstallContainer container(m_doc, 1, &m_machine.Fs());
    ASSERT_TRUE(container.BeginRecording());
    container.RecordAddedFile("C:\\Example", File({.name = "example.dll",
                                                   .attributes = 0x21,
                                                   .sizeLow = 73728,
                                                   .version = "1.0.0.1",
                                                   .crc = 0x0BADF00D}));
    // A whole new directory comes first as a record of its own.
    container.RecordAddedFile("C:\\Example", CFileRecord::ForDirectory("Data"));
    // A name made of SQL text is stored exactly as written, as its added_files row shows.
    container.RecordAddedFile("C:\\Example\\Data", File({.name = "x' OR '1'='1", .sizeLow = 0}));
    // Attributes 0x23 are read-only, hidden and archive, written as "RHA". In the same way, 0x21
    // above becomes "RA" and the default archive attribute becomes "A".
    container.RecordDeletedFile("C:\\Windows", File({.name = "old.ini", .attributes = 0x23, .sizeLow = 10}));
    // The lower-case "C:\windows" joins the directory "C:\Windows" recorded for the deleted file.
    // Its new time is 12 hours later: 45306.5 + 43200/86400 = 45307.
    container.RecordModifiedFile("C:\\windows\\system32",
                                 File({.name = "shared.dll", .sizeLow = 100, .version = "1.0", .crc = 0xabcd}),
                                 File({.name = "shared.dll", .unixTime = kNoon + 43200, .sizeLow = 200,
                                       .version = "2.0", .crc = 0x1234}));
    // A file of 4 GB + 5 bytes: low word minus high word.
    container.RecordAddedFile("C:\\Example", File({.name = "huge.bin", .sizeHigh = 1, .sizeLow = 5}));

    const std::string uninstall = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ex";
    // A default-constructed value records the key itself, with empty name and data columns.
    container.RecordAddedValue(uninstall, CRegValueRecord());
    // Type 1 data loses its trailing NUL and is written in double quotes. Type 4 is written as
    // dword: plus eight hex digits, and type 3 as hex: bytes, each followed by a comma.
    container.RecordAddedValue(uninstall, CRegValueRecord("DisplayName", std::string("Example 1.0\0", 12), 1));
    container.RecordAddedValue("HKEY_CURRENT_USER\\Software\\Example", CRegValueRecord("@", std::string("\x0a\0\0\0", 4), 4));
    container.RecordDeletedValue("HKEY_CURRENT_USER\\Software\\Old", CRegValueRecord("Bytes", "\x01\x02\xff", 3));
    // The old type-2 value is written as hex(2): bytes, including the final 00, while the new
    // type-1 value is quoted text. The last column is 1 for added, 3 for deleted and 2 for
    // modified.
    container.RecordModifiedValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Example",
                                  CRegValueRecord("Path", std::string("C:\\Old\0", 7), 2),
                                  CRegValueRecord("Path", std::string("C:\\New\0", 7), 1));
    // A path without a known root gets an empty root column.
    container.RecordAddedValue("NoRoot", CRegValueRecord("v", "", 0));

    // INI files get keys in the order they first appear (win.ini 0, app.ini 1, "win.ini;Other" 2).
    // Each (file, section) pair gets its own key, so "Example" in app.ini is section 2, not 0.
    container.RecordIniItem("C:\\windows\\win.ini", "Example", "Installed", "", "1");
    container.RecordIniItem("C:\\windows\\win.ini", "Other", "Gone", "old", "");
    container.RecordIniItem("C:\\windows\\win.ini", "Example", "Changed", "a", "b");
    container.RecordIniItem("C:\\App\\app.ini", "Example", "Path", "", "C:\\App");
    // A path holding ";" is a file of its own, not a section of another.
    container.RecordIniItem("C:\\windows\\win.ini;Other", "X", "y", "", "z");
    // The section name "Other;X" stays whole, as section 4 of win.ini.
    container.RecordIniItem("C:\\windows\\win.ini", "Other;X", "y", "", "z");

    container.SetName("Example; DROP TABLE install --");
    container.SetLongDescription("The installation performed\r\n\tsomething");
    ASSERT_TRUE(container.FinishRecording()) << container.RecordingStatus().Message();
    EXPECT_FALSE(container.IsRecording());
  }
  // A successful recording shows no message box. The streamed first message only explains a
  // failure.
  EXPECT_TRUE(m_messages.History().empty()) << m_messages.Messages()[0];

  EXPECT_EQ(RunSql(m_path, "SELECT * FROM install"),
            (SqlRows{{"1", "Example; DROP TABLE install --", "The installation performed\r\n\tsomething"}}));
  // Columns are instnum, path, key, parent key, and the added, deleted and updated marks. C:
  // carries all three because each kind of change lies somewhere below it, and each directory
  // keeps the case in which it was first seen.
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM FileParentDirectories ORDER BY rowid"),
            (SqlRows{{"1", "C:", "0", "-1", "1", "1", "1"},
                     {"1", "C:\\Example", "1", "0", "1", "0", "0"},
                     {"1", "C:\\Example\\Data", "2", "1", "1", "0", "0"},
                     {"1", "C:\\Windows", "3", "0", "0", "1", "1"},
                     {"1", "C:\\windows\\system32", "4", "3", "0", "0", "1"}}))
      << "C:\\windows is C:\\Windows";
  // The size column holds the low word minus the high word, so huge.bin shows 5 - 1 = 4. The
  // next-to-last column is the directory key.
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM added_files ORDER BY rowid"),
            (SqlRows{{"1", "example.dll", "73728", "RA", "45306.5", "1.0.0.1", "1", "badf00d"},
                     {"1", "Data", "0", "D", "-109205", "", "1", ""},
                     {"1", "x' OR '1'='1", "0", "A", "45306.5", "", "2", ""},
                     {"1", "huge.bin", "4", "A", "45306.5", "", "1", ""}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM deleted_files"),
            (SqlRows{{"1", "old.ini", "10", "RHA", "45306.5", "", "3", ""}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM updated_files"),
            (SqlRows{{"1", "shared.dll", "100", "A", "45306.5", "200", "A", "45307", "2.0", "1.0", "4", "0", "abcd",
                      "1234"}}));
  // No record carried captured contents, so no detail rows are written.
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM FileDetail"), "0");
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM RegistryUpdate ORDER BY rowid"),
            (SqlRows{{"1", "HKEY_LOCAL_MACHINE",
                      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ex", "", "", "",
                      "1"},
                     {"1", "HKEY_LOCAL_MACHINE",
                      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ex", "DisplayName",
                      "", "\"Example 1.0\"", "1"},
                     {"1", "HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Software\\Example", "@", "", "dword:0000000a", "1"},
                     {"1", "HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Software\\Old", "Bytes", "hex:01,02,ff,", "", "3"},
                     {"1", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Example", "Path",
                      "hex(2):43,3a,5c,4f,6c,64,00,", "\"C:\\New\"", "2"},
                     {"1", "", "NoRoot", "v", "", "", "1"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM iniupdate ORDER BY rowid"),
            (SqlRows{{"1", "", "C:\\windows\\win.ini", "", "", "0"},
                     {"1", "", "C:\\App\\app.ini", "", "", "1"},
                     {"1", "", "C:\\windows\\win.ini;Other", "", "", "2"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM IniFileSections ORDER BY rowid"),
            (SqlRows{{"1", "0", "0", "Example"},
                     {"1", "0", "1", "Other"},
                     {"1", "1", "2", "Example"},
                     {"1", "2", "3", "X"},
                     {"1", "0", "4", "Other;X"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM IniUpdateItem ORDER BY rowid"),
            (SqlRows{{"1", "NULL", "0", "0", "Installed", "", "1"},
                     {"1", "NULL", "0", "1", "Gone", "old", ""},
                     {"1", "NULL", "0", "0", "Changed", "a", "b"},
                     {"1", "NULL", "1", "2", "Path", "", "C:\\App"},
                     {"1", "NULL", "2", "3", "y", "", "z"},
                     {"1", "NULL", "0", "4", "y", "", "z"}}));

  // A container of the recorded installation reads its directories and INI
  // keys back, and goes on numbering after them.
  CInstallContainer again(m_doc, 1);
  // Loading rebuilds the directory map from the rows. A known key's path gets a trailing
  // backslash, and an unknown key such as 9 gives "\".
  ASSERT_TRUE(again.LoadParentDirectories());
  EXPECT_EQ(again.GetParentDirectoryPath(4), "C:\\windows\\system32\\");
  EXPECT_EQ(again.GetParentDirectoryPath(9), "\\");
  ASSERT_TRUE(again.LoadIniMaps());
  EXPECT_EQ(again.IniFileKeys().at("C:\\App\\app.ini"), 1);
  // Section keys are looked up by file and section, so "Other;X" is found only under win.ini.
  EXPECT_EQ(again.IniSectionKeys().at({"C:\\windows\\win.ini", "Other;X"}), 4);
  int32_t key = -1;
  // "c:\EXAMPLE" matches "C:\Example" without regard to case, so only "new" is added, taking key 5
  // after the five loaded keys 0 to 4.
  ASSERT_TRUE(again.FindOrAddParentDir("c:\\EXAMPLE\\new", false, true, false, key));
  EXPECT_EQ(key, 5);
  // Outside a recording the row is written at once. The new file gets INI key 3 after 0 to 2, and
  // the new section gets key 5 after 0 to 4.
  again.RecordIniItem("C:\\Other.ini", "S", "i", "", "v");
  ASSERT_TRUE(again.RecordingStatus());
  EXPECT_EQ(SqlValue(m_path, "SELECT inifile_key || ',' || inisection_key FROM IniUpdateItem WHERE item = 'i'"), "3,5");
}

TEST_F(InstallContainerTest, DirectoriesAreNumberedParentsFirstAndMarkedUpToTheRoot) {
  // Outside a recording every row goes to the file at once, so plain SQL
  // can watch the tree grow.
  CInstallContainer container(m_doc, 7);
  // Each missing ancestor is added before its child, so keys run 0 to 3 from the root down, and
  // the root's parent key is -1.
  container.RecordAddedFile("C:\\A\\B\\C", File({.name = "new.txt"}));
  EXPECT_EQ(RunSql(m_path, "SELECT parent_directory, parent_directory_key, parent_parent_key, "
                           "parent_directory_addedind, parent_directory_deletedind FROM FileParentDirectories "
                           "ORDER BY rowid"),
            (SqlRows{{"C:", "0", "-1", "1", "0"},
                     {"C:\\A", "1", "0", "1", "0"},
                     {"C:\\A\\B", "2", "1", "1", "0"},
                     {"C:\\A\\B\\C", "3", "2", "1", "0"}}));
  // A deletion under C:\A\D marks D and every ancestor up to C: as deleted, but leaves C:\A\B and
  // C:\A\B\C unmarked.
  container.RecordDeletedFile("C:\\A\\D", File({.name = "gone.txt"}));
  // The lower-case path reuses key 3 instead of adding a second directory.
  container.RecordAddedFile("c:\\a\\b\\c", File({.name = "second.txt"}));
  ASSERT_TRUE(container.RecordingStatus());
  EXPECT_EQ(RunSql(m_path, "SELECT parent_directory, parent_directory_key, parent_parent_key, "
                           "parent_directory_addedind, parent_directory_deletedind FROM FileParentDirectories "
                           "ORDER BY rowid"),
            (SqlRows{{"C:", "0", "-1", "1", "1"},
                     {"C:\\A", "1", "0", "1", "1"},
                     {"C:\\A\\B", "2", "1", "1", "0"},
                     {"C:\\A\\B\\C", "3", "2", "1", "0"},
                     {"C:\\A\\D", "4", "1", "0", "1"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT filename, parent_directory_key FROM added_files ORDER BY rowid"),
            (SqlRows{{"new.txt", "3"}, {"second.txt", "3"}}));
  EXPECT_EQ(SqlValue(m_path, "SELECT parent_directory_key FROM deleted_files"), "4");

  // A modified file marks the same tree through the cache of the last
  // directory and without it.
  container.RecordModifiedFile("C:\\A\\D", File({.name = "f"}), File({.name = "f"}));
  int32_t key = -1;
  // With only the third flag set, the call marks C:\A\B and its ancestors as updated and returns
  // the existing key 2.
  ASSERT_TRUE(container.FindOrAddParentDir("C:\\A\\B", false, false, true, key));
  EXPECT_EQ(key, 2);
  EXPECT_EQ(RunSql(m_path, "SELECT parent_directory_updatedind FROM FileParentDirectories ORDER BY rowid"),
            (SqlRows{{"1"}, {"1"}, {"1"}, {"0"}, {"1"}}));
}

TEST_F(InstallContainerTest, CapturedContentsGiveAFileDetailRowWhenTheFileCanBeRead) {
  // The file on disk holds 13 bytes with a NUL inside. The detail row keeps only "new text", the
  // part before the NUL.
  WriteTestFile(m_machine.Host("drive_c/App/readme.txt"), std::string("new text\0tail", 13));
  CInstallContainer container(m_doc, 1, &m_machine.Fs());
  ASSERT_TRUE(container.BeginRecording());
  // Captured old contents together with a readable current file give a FileDetail row and
  // file_detail_exists 1.
  container.RecordModifiedFile("C:\\App", File({.name = "readme.txt", .content = "old text"}),
                               File({.name = "readme.txt", .sizeLow = 13}));
  // The file vanished before it could be read: no detail.
  container.RecordModifiedFile("C:\\App", File({.name = "gone.txt", .content = "old"}),
                               File({.name = "gone.txt", .sizeLow = 3}));
  // Without captured contents the file is not read.
  container.RecordModifiedFile("C:\\App", File({.name = "readme.txt"}), File({.name = "readme.txt", .sizeLow = 13}));
  container.SetName("Detail");
  ASSERT_TRUE(container.FinishRecording()) << container.RecordingStatus().Message();
  // The row names the file's directory, C:\App (key 1 after C: 0).
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM FileDetail"), (SqlRows{{"1", "readme.txt", "old text", "new text", "1"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT filename, file_detail_exists FROM updated_files ORDER BY rowid"),
            (SqlRows{{"readme.txt", "1"}, {"gone.txt", "0"}, {"readme.txt", "0"}}));
}

TEST_F(InstallContainerTest, ARecordingThatFailsAtAnyRowLeavesTheDatabaseAsItWas) {
  // An installation that is already there must survive untouched.
  RecordFirst();
  // DumpInstallDatabase captures every installation table, so any stray or missing row shows up in
  // the comparisons below.
  const SqlRows before = DumpInstallDatabase(m_path);
  const CFileRecord good = File({.name = "file.dll", .version = "1.0", .crc = 7});
  // A 256-character name is refused when its row is written, so the failure falls on a chosen
  // difference.
  const CFileRecord tooLong = File({.name = std::string(256, 'n')});
  const CRegValueRecord value("Name", std::string("text\0", 5), 1);

  // Difference k is a file when k % 3 is 0 and an INI item when it is 2. Here 0 and 57 are files
  // and 299, the last difference, is an INI item. For k = 1 nothing in the loop fails, and the
  // 256-character name makes the install row fail instead.
  for (int k : {0, 1, 57, 299}) {
    SCOPED_TRACE("failing at difference " + std::to_string(k));
    m_messages.Clear();
    CInstallContainer container(m_doc, 2);
    int failures = 0;
    // The handler counts failures of difference rows. A refused install row does not call it, so
    // the expected count is 0 when k % 3 is 1.
    container.SetFailureHandler([&failures] { ++failures; });
    ASSERT_TRUE(container.BeginRecording());
    for (int i = 0; i < 300; ++i) {
      // The 300 differences cycle through 7 directories and 5 sections, so keys are reused as well
      // as added.
      const std::string dir = "C:\\Program Files\\App\\Dir" + std::to_string(i % 7);
      switch (i % 3) {
        case 0: container.RecordAddedFile(dir, i == k ? tooLong : good); break;
        case 1: container.RecordAddedValue("HKEY_CURRENT_USER\\Software\\App\\" + std::to_string(i), value); break;
        default:
          container.RecordIniItem("C:\\app.ini", "S" + std::to_string(i % 5),
                                  i == k ? std::string(256, 'i') : "item" + std::to_string(i), "", "v");
      }
    }
    if (k % 3 == 1) container.SetName(std::string(256, 'x'));  // the install row itself is refused
    Status s = container.FinishRecording();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << s.Message();
    const char* column = k % 3 == 0 ? "filename" : k % 3 == 1 ? "descr" : "item";
    EXPECT_NE(s.Message().find(std::string("column ") + column), std::string::npos) << s.Message();
    EXPECT_EQ(failures, k % 3 == 1 ? 0 : 1);
    ASSERT_FALSE(m_messages.Messages().empty());
    EXPECT_EQ(m_messages.Messages()[0].rfind("Error: ", 0), 0u) << m_messages.Messages()[0];
    // Whichever row failed, the database matches the dump taken before, including installation 1.
    EXPECT_EQ(DumpInstallDatabase(m_path), before);
  }

  // Given up halfway without a failure: the same.
  {
    // Destroying the container without finishing it rolls back what was recorded and leaves no
    // transaction open.
    CInstallContainer container(m_doc, 2);
    ASSERT_TRUE(container.BeginRecording());
    container.RecordAddedFile("C:\\Gone", good);
    container.RecordAddedValue("HKEY_CURRENT_USER\\Software\\Gone", value);
  }
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_EQ(m_doc.GetDatabase()->TransactionDepth(), 0);

  // Rows of the number without an install row (an older program's leftovers)
  // go when the recording begins, and come back if it is abandoned.
  RunSql(m_path, "INSERT INTO added_files (instnum, filename) VALUES (2, 'stale')");
  const SqlRows withStale = DumpInstallDatabase(m_path);
  {
    CInstallContainer container(m_doc, 2);
    ASSERT_TRUE(container.BeginRecording());
    // BeginRecording has removed the stale row. Abandoning brings it back, as the comparison with
    // withStale shows.
    ASSERT_TRUE(container.AbandonRecording());
  }
  EXPECT_EQ(DumpInstallDatabase(m_path), withStale);
  CInstallContainer container(m_doc, 2);
  ASSERT_TRUE(container.BeginRecording());
  container.RecordAddedFile("C:\\New", good);
  container.SetName("Second");
  ASSERT_TRUE(container.FinishRecording());
  // Only the new file remains for number 2: finishing made the removal of the stale row permanent.
  EXPECT_EQ(RunSql(m_path, "SELECT filename FROM added_files WHERE instnum = 2"), (SqlRows{{"file.dll"}}));
}

TEST_F(InstallContainerTest, AKilledRecordingLeavesTheDatabaseAsItWas) {
  RecordFirst();
  const CFileRecord file = File({.name = "file.dll", .version = "1.0", .crc = 7});
  // The database is closed so that the second document opens the file alone.
  m_doc.CloseDatabase();
  const SqlRows before = DumpInstallDatabase(m_path);

  // The lambda leaves with _exit codes 2 to 4 if its setup fails. Its process is killed after
  // ready() is called at difference 20000 of 30000, with the recording still open.
  ASSERT_TRUE(KillWhenReady([&](const std::function<void()>& ready) {
    CScriptedMessageBox messages;
    CDelvaneDBDoc doc(messages);
    if (!doc.OpenDatabase(m_path)) ::_exit(2);
    CInstallContainer container(doc, 2);
    if (!container.BeginRecording()) ::_exit(3);
    for (int i = 0; i < 30000; ++i) {
      container.RecordAddedFile("C:\\Program Files\\App\\Dir" + std::to_string(i % 50), file);
      container.RecordAddedValue("HKEY_CURRENT_USER\\Software\\App",
                                 CRegValueRecord("V" + std::to_string(i), std::string("\x01\0\0\0", 4), 4));
      if (i == 20000) {
        if (!container.RecordingStatus()) ::_exit(4);
        ready();
      }
    }
  }));

  // After reopening, only installation 1 exists, the dump is unchanged, and SQLite's integrity
  // check passes.
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_EQ(SqlValue(m_path, "PRAGMA integrity_check"), "ok");
  ASSERT_EQ(m_doc.GetInstallationCount(), 1u);
  EXPECT_EQ(m_doc.GetHighestInstallationNumber(), 1);
}

TEST_F(InstallContainerTest, ARecordingNeedsAWritableDatabaseAndDeletesOnlyWhenAsked) {
  RecordFirst();
  {
    CInstallContainer second(m_doc, 2);
    ASSERT_TRUE(second.BeginRecording());
    // A container that is already recording refuses a second BeginRecording.
    ASSERT_FALSE(second.BeginRecording());
  }
  CInstallContainer container(m_doc, 1);
  container.SetName("First");
  // The name set above appears in the confirmation text. Answering No leaves the single added file
  // of installation 1 in place.
  m_messages.Answer(MsgAnswer::kNo);
  EXPECT_FALSE(container.DeleteWithConfirm(true));
  EXPECT_EQ(m_messages.Messages().back(), "Sollen die Daten für die Installation First wirklich gelöscht werden?");
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM added_files"), "1");
  // With false no question is asked, and both the installation's rows and its install row are
  // removed.
  EXPECT_TRUE(container.DeleteWithConfirm(false));
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM added_files"), "0");
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM install"), "0");

  m_doc.SetReadOnly(true);
  CInstallContainer readOnly(m_doc, 3);
  Status s = readOnly.BeginRecording();
  // A read-only document refuses to record, with kAccessDenied.
  EXPECT_EQ(s.GetCode(), Status::Code::kAccessDenied) << s.Message();
  m_doc.CloseDatabase();
  CInstallContainer closed(m_doc, 3);
  // With the database closed, recording cannot begin, and later records leave RecordingStatus
  // failed instead of writing.
  EXPECT_FALSE(closed.BeginRecording());
  closed.RecordAddedFile("C:\\X", File({.name = "x"}));
  EXPECT_FALSE(closed.RecordingStatus());
}

TEST_F(InstallContainerTest, TheFileTraceFollowsTheDirectoryTree) {
  TraceSwitches switches{};
  switches[int(TraceSwitch::kFile)] = true;
  // Trace lines go to DEBUG.TXT on drive C of the test machine, and only while the file switch is
  // on.
  ProcessTrace().SetFileSystem(&m_machine.Fs());
  ProcessTrace().SetSwitches(switches);
  {
    CInstallContainer container(m_doc, 1);
    ASSERT_TRUE(container.BeginRecording());
    container.RecordAddedFile("C:\\A", File({.name = "a"}));
    // Recorded under "C:\a", the deleted file finds "C:\A" at position 1, which the trace reports
    // as already found.
    container.RecordDeletedFile("C:\\a", File({.name = "b"}));
  }
  // Switches and file system are cleared so that later tests write no trace.
  ProcessTrace().SetSwitches({});
  ProcessTrace().SetFileSystem(nullptr);
  std::string trace = ReadTestFile(m_machine.Host("drive_c/DEBUG.TXT"));
  for (const char* line : {"InstallContainer.cpp : ", "Trying to FindOrAddParentDir for C:\\A\n",
                           " Adding C: at position 0\n", " Adding C:\\A at position 1\n",
                           " Setting key at position 0 to added\n", " Cool, C:\\a was already found at pos 1\n",
                           " Setting key at position 1 to deleted\n", " Done working on 1\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  }
}

}  // namespace
