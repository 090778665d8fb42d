// Converting files of the older formats 1.0 to 1.1i: fixtures of each older
// layout built with plain SQL, opened through the document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/DelvaneDBDoc.h"
#include "talk/ScriptedProgress.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// Every table with its columns and types, and the indexes, of a file.
SqlRows Layout(const std::string& path) {
  SqlRows rows = RunSql(path,
                        "SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p "
                        "WHERE m.type = 'table' ORDER BY m.name, p.name");
  // Indexes get an empty third column so their rows have the same width as the column rows they
  // are appended to.
  SqlRows indexes = RunSql(path, "SELECT tbl_name, name, '' FROM sqlite_master WHERE type = 'index' ORDER BY name");
  rows.insert(rows.end(), indexes.begin(), indexes.end());
  return rows;
}

// Hands the conversion a window that the test keeps after the conversion
// has let go of it.
class CProgressProxy : public IProgressWindow {
 public:
  // Every call is forwarded to target. The conversion owns and destroys only the proxy, while the
  // scripted window behind it stays in m_windows for the test to inspect.
  explicit CProgressProxy(IProgressWindow& target) : m_target(target) {}
  void Create() override { m_target.Create(); }
  void Destroy() override { m_target.Destroy(); }
  void SetStyle(Style style) override { m_target.SetStyle(style); }
  void SetTitle(std::string_view text, bool clearLines) override { m_target.SetTitle(text, clearLines); }
  void SetLine(int line, std::string_view text) override { m_target.SetLine(line, text); }
  void SetRange(int low, int high) override { m_target.SetRange(low, high); }
  void SetPos(int pos) override { m_target.SetPos(pos); }
  void SetStep(int step) override { m_target.SetStep(step); }
  void StepIt() override { m_target.StepIt(); }
  bool IsCancelled() override { return m_target.IsCancelled(); }

 private:
  IProgressWindow& m_target;
};

class ConversionTest : public ::testing::Test {
 protected:
  // Builds a file in m_dir with the tables of the given older version, then runs rows as SQL on
  // it.
  std::string MakeOld(const std::string& name, const std::string& version, const std::string& rows = "") {
    return MakeOldInstallDatabase(m_dir / name, version, rows);
  }

  // The layout a new file of the current format has.
  SqlRows CurrentLayout() {
    // A new file in the current format with no rows; every converted file's Layout must equal its
    // Layout.
    return Layout(MakeInstallDatabase(m_dir / "current.dvc", ""));
  }

  // A document whose conversions show their progress in m_progress.
  std::unique_ptr<CDelvaneDBDoc> Document() {
    // The document calls this factory for each conversion. A new scripted window is stored in
    // m_windows and remembered in m_progress, is set to press Cancel at query m_cancelAt when that
    // is non-zero, and is handed over behind a proxy.
    return std::make_unique<CDelvaneDBDoc>(m_messages, [this]() -> std::unique_ptr<IProgressWindow> {
      m_windows.push_back(std::make_unique<CScriptedProgress>(&m_messages));
      m_progress = m_windows.back().get();
      if (m_cancelAt) m_progress->PressCancelAtQuery(m_cancelAt);
      return std::make_unique<CProgressProxy>(*m_progress);
    });
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  std::vector<std::unique_ptr<CScriptedProgress>> m_windows;
  // Stays valid after the document is gone, because m_windows owns the window.
  CScriptedProgress* m_progress = nullptr;  // the window of the last conversion
  // Zero means Cancel is never pressed.
  int m_cancelAt = 0;
};

TEST_F(ConversionTest, AVersion11FileIsConvertedThroughAllFiveSteps) {
  // A 1.1 file with registry rows whose keyname still ends in the value name, files stored under
  // full paths, directory rows with flags but no parent link, and INI rows.
  std::string path = MakeOld(
      "old.dvc", "1.1",
      "INSERT INTO install VALUES (1, 'Old App', 'An old installation'), (2, 'Second', '');"
      "INSERT INTO RegistryUpdate VALUES"
      " (1, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Path', '', '\"C:\\Old\"'),"
      " (1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\Software\\Old\\Gone', '\"x\"', NULL),"
      " (1, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Both', 'NULL', 'NULL'),"
      " (2, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Changed', '\"a\"', '\"b\"'),"
      " (2, '', 'NoBackslash', NULL, 'dword:00000001');"
      "INSERT INTO added_files VALUES (1, 'C:\\Old\\bin\\old.exe', 100, 'A', 45306.5, '1.0', 1),"
      " (1, 'plain.txt', 1, 'A', 45306.5, '', 1);"
      "INSERT INTO updated_files VALUES (1, 'C:\\windows\\win.ini', 10, 'A', 45000, 12, 'A', 45001, '', '', 0);"
      "INSERT INTO deleted_files VALUES (2, 'D:\\Data\\gone.txt', 5, 'RA', 45000, '', 0);"
      "INSERT INTO FileParentDirectories VALUES (1, 'C:\\windows', 0, 0, 0, 1), (1, 'C:\\Old\\bin', 1, 1, 0, 0),"
      " (2, 'D:\\Data', 0, 0, 1, 0);"
      "INSERT INTO iniupdate VALUES (1, '', 'C:\\windows\\win.ini', '', '', 0);"
      "INSERT INTO IniFileSections VALUES (1, 0, 0, 'Old');"
      "INSERT INTO IniUpdateItem VALUES (1, NULL, 0, 0, 'Installed', '', '1');");
  // Yes answers the single question whether to convert.
  m_messages.Answer(MsgAnswer::kYes);
  auto doc = Document();
  ASSERT_TRUE(doc->OpenDatabase(path)) << testing::PrintToString(m_messages.Messages());
  ASSERT_EQ(m_messages.History().size(), 1u);
  EXPECT_EQ(m_messages.History()[0].buttons, MsgButtons::kYesNo);
  EXPECT_EQ(m_messages.Messages()[0], FormatString(kTextConvertDatabase, {path}));
  EXPECT_EQ(doc->GetVersion(), "1.2");
  ASSERT_EQ(doc->GetInstallationCount(), 2u);
  EXPECT_EQ(doc->GetInstallation(0).name, "Old App");

  // The progress window went through every step.
  ASSERT_NE(m_progress, nullptr);
  EXPECT_EQ(m_progress->Created(), 1);
  EXPECT_EQ(m_progress->Destroyed(), 1);
  EXPECT_EQ(m_progress->TitleHistory().back(),
            "Sentrack 2.5c - Konvertierung der Datenbank von Version: 1.1 nach Version 1.2");
  EXPECT_EQ(m_progress->LineHistory(1),
            (std::vector<std::string>{"Converting Registry Updates", "Dateien werden konvertiert",
                                      "Registry wird konvertiert", "Registry-Memoinfo wird konvertiert",
                                      "Verzeichnisinfo wird konvertiert", "Fertig!"}));

  EXPECT_EQ(SqlValue(path, "SELECT group_concat(version) FROM dbver"), "1.2");
  EXPECT_EQ(Layout(path), CurrentLayout());
  // Each keyname is split at its last backslash into key and value name; NoBackslash has none and
  // stays as the key. Update types follow the data: Path, with data only after, becomes 1; Gone,
  // with data only before, becomes 3; Changed, with data before and after, becomes 2.
  EXPECT_EQ(RunSql(path,
                   "SELECT instnum, parent_keyname, keyname, value, precopy, postcopy, update_type FROM RegistryUpdate "
                   "ORDER BY rowid"),
            (SqlRows{{"1", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Old", "Path", "", "\"C:\\Old\"", "1"},
                     {"1", "HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Software\\Old", "Gone", "\"x\"", "NULL", "3"},
                     {"1", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Old", "Both", "NULL", "NULL", "2"},
                     {"2", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Old", "Changed", "\"a\"", "\"b\"", "2"},
                     {"2", "", "NoBackslash", "NULL", "NULL", "dword:00000001", "1"}}));
  // Full paths are reduced to file names, and the new post_crc column is NULL.
  EXPECT_EQ(RunSql(path, "SELECT filename, post_crc FROM added_files ORDER BY rowid"),
            (SqlRows{{"old.exe", "NULL"}, {"plain.txt", "NULL"}}));
  EXPECT_EQ(SqlValue(path, "SELECT filename FROM updated_files"), "win.ini");
  EXPECT_EQ(SqlValue(path, "SELECT filename FROM deleted_files"), "gone.txt");
  // Every directory knows its parent; the missing ancestors were added and
  // carry the flags of what lies below them.
  EXPECT_EQ(RunSql(path,
                   "SELECT instnum, parent_directory, parent_directory_key, parent_parent_key, "
                   "parent_directory_addedind, parent_directory_deletedind, parent_directory_updatedind "
                   "FROM FileParentDirectories ORDER BY instnum, parent_directory_key"),
            (SqlRows{{"1", "C:\\windows", "0", "2", "0", "0", "1"},
                     {"1", "C:\\Old\\bin", "1", "3", "1", "0", "0"},
                     {"1", "C:", "2", "-1", "1", "0", "1"},
                     {"1", "C:\\Old", "3", "2", "1", "0", "0"},
                     {"2", "D:\\Data", "0", "1", "0", "1", "0"},
                     {"2", "D:", "1", "-1", "0", "1", "0"}}));
  EXPECT_EQ(SqlValue(path, "SELECT item FROM IniUpdateItem"), "Installed");

  // The document's record sets work on the converted file.
  CDAOAddedRegistrySet& added = *doc->AddedRegistrySet();
  // A filtered Requery on the converted file finds installation 2's NoBackslash row, and renaming
  // works, so the converted layout is usable through the document.
  added.SetFilter("[instnum]=2");
  ASSERT_TRUE(added.Requery());
  ASSERT_FALSE(added.IsEOF());
  EXPECT_EQ(added.m_keyname.Get(), "NoBackslash");
  EXPECT_TRUE(doc->RenameInstallation(2, "Renamed"));
}

TEST_F(ConversionTest, EachOlderVersionRunsTheStepsFromItsOwn) {
  const std::vector<std::string> lines = {"Converting Registry Updates", "Dateien werden konvertiert",
                                          "Registry wird konvertiert", "Registry-Memoinfo wird konvertiert",
                                          "Verzeichnisinfo wird konvertiert"};
  SqlRows current = CurrentLayout();
  // The index of each version in kOlderDatabaseVersions is the first step it needs: version v runs
  // the steps from lines[v] on. For example, v = 2 starts at Registry wird konvertiert and shows
  // three steps before Fertig!.
  for (int v = 0; v < 5; ++v) {
    std::string version = kOlderDatabaseVersions[v];
    std::string path = MakeOld("v" + version + ".dvc", version, "INSERT INTO install VALUES (1, 'One', '');");
    m_messages.Clear();
    m_messages.Answer(MsgAnswer::kYes);
    auto doc = Document();
    ASSERT_TRUE(doc->OpenDatabase(path)) << version << ": " << testing::PrintToString(m_messages.Messages());
    std::vector<std::string> expected(lines.begin() + v, lines.end());
    expected.push_back("Fertig!");
    EXPECT_EQ(m_progress->LineHistory(1), expected) << version;
    EXPECT_EQ(SqlValue(path, "SELECT version FROM dbver"), "1.2");
    EXPECT_EQ(Layout(path), current) << version;
    EXPECT_EQ(doc->GetInstallationCount(), 1u);
    // Closes the file before it is opened again.
    doc.reset();
    // Converted once: opens without a question from then on.
    m_messages.Clear();
    // Opened without a progress factory; the empty message history shows the file is now taken as
    // current.
    CDelvaneDBDoc again(m_messages);
    EXPECT_TRUE(again.OpenDatabase(path));
    EXPECT_TRUE(m_messages.History().empty()) << version;
  }
}

TEST_F(ConversionTest, RefusedOrImpossibleConversionsLeaveTheFileAsItWas) {
  // name labels the case; version and rows build the file; answers are the scripted replies in
  // order; cancelAt sets the Cancel press; message is the expected beginning of the last message,
  // with $path for the file and $question for the conversion question.
  struct Case {
    const char* name;
    std::string version;
    std::string rows;
    std::vector<MsgAnswer> answers;
    int cancelAt;
    std::string message;  // the last message shown
  };
  std::string many;
  // 1200 registry rows for the cancelled case, whose two Yes answers accept the conversion and
  // then confirm the Cancel.
  for (int i = 0; i < 1200; ++i) many += (many.empty() ? "" : ",") + std::string("(1, 'HKEY_USERS', 'HKEY_USERS\\k', '', 'x')");
  const Case cases[] = {
      {"answered no", "1.1", "", {MsgAnswer::kNo}, 0, "$question"},
      {"no step from 1.0", "1.0", "", {MsgAnswer::kYes}, 0,
       "Umwandlung für $path versucht, aber keine Konvertierungsprogramme gefunden.  Fehlernr. NCF1.0:1.2"},
      {"cancelled", "1.1", "INSERT INTO RegistryUpdate VALUES " + many + ";", {MsgAnswer::kYes, MsgAnswer::kYes}, 1,
       FormatString(kTextReallyCancel)},
      {"table missing at the end", "1.1i", "DROP TABLE IniFileSections;", {MsgAnswer::kYes}, 0,
       "Die Konvertierung von $path aus dem Format 1.1i ist fehlgeschlagen, daher blieb die Datei unverändert: $path "
       "is damaged: it has no table IniFileSections"},
      {"damaged value", "1.1g", "INSERT INTO RegistryUpdate VALUES (1, 'HKEY_USERS', x'00ff', '', '', 1);",
       {MsgAnswer::kYes}, 0,
       "Die Konvertierung von $path aus dem Format 1.1g ist fehlgeschlagen, daher blieb die Datei unverändert: "},
  };
  for (const Case& c : cases) {
    std::string path = MakeOld(std::string(c.name) + ".dvc", c.version, "INSERT INTO install VALUES (1, 'One', '');" + c.rows);
    // The whole file is read, so any change at all made by a refused or failed conversion would
    // show.
    std::string before = ReadTestFile(path);
    m_messages.Clear();
    for (MsgAnswer a : c.answers) m_messages.Answer(a);
    m_cancelAt = c.cancelAt;
    // Reset so that a case in which no window is made leaves it null.
    m_progress = nullptr;
    auto doc = Document();
    EXPECT_FALSE(doc->OpenDatabase(path)) << c.name;
    EXPECT_FALSE(doc->IsOpen());
    EXPECT_EQ(ReadTestFile(path), before) << c.name;
    std::string expected = c.message == "$question" ? FormatString(kTextConvertDatabase, {path}) : c.message;
    // Replaces every occurrence of $path, five characters, with the file's path.
    for (size_t at; (at = expected.find("$path")) != std::string::npos;) expected.replace(at, 5, path);
    ASSERT_FALSE(m_messages.Messages().empty());
    // Prefix match, since the damaged-value message ends with error text that the case does not
    // specify.
    EXPECT_EQ(m_messages.Messages().back().rfind(expected, 0), 0u) << c.name << ": " << m_messages.Messages().back();
    // After No, no window is created; otherwise any window that was made must have been destroyed
    // exactly once.
    if (c.answers[0] == MsgAnswer::kNo) {
      EXPECT_EQ(m_progress, nullptr) << "no window after No";
    } else if (m_progress) {
      EXPECT_EQ(m_progress->Destroyed(), 1) << c.name;
    }
  }
}

}  // namespace
