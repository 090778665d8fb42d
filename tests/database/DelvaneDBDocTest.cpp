// The database document: creating, opening, refusing bad files, the list of
// installations, renaming and deleting installations, and Default.dvc.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "database/DelvaneDBDoc.h"
#include "database/ParentDirectoryList.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

// Rows of two installations in every table that holds installations, and a
// saved search. Installation 2 is called O'Brien.
const char kTwoInstallations[] =
    "INSERT INTO install VALUES (1, 'First', 'one'), (2, 'O''Brien', 'two');"
    "INSERT INTO RegistryUpdate VALUES (1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\A', 'v', '', '\"x\"', 1),"
    "  (2, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\B', 'w', '', '\"y\"', 1);"
    "INSERT INTO IniUpdateItem VALUES (1, NULL, 0, 0, 'a', '', '1'), (2, NULL, 0, 0, 'b', '', '2');"
    "INSERT INTO iniupdate VALUES (1, '', 'C:\\windows\\win.ini', '', '', 0), (2, '', 'C:\\x.ini', '', '', 0);"
    "INSERT INTO added_files VALUES (1, 'a.dll', 1, 'A', 45306.5, '', 0, ''), (2, 'b.dll', 2, 'A', 45306.5, '', 0, '');"
    "INSERT INTO deleted_files VALUES (1, 'c.txt', 1, 'A', 45306.5, '', 0, ''), (2, 'd.txt', 1, 'A', 45306.5, '', 0, '');"
    "INSERT INTO updated_files VALUES (1, 'e.ini', 1, 'A', 1, 2, 'A', 2, '', '', 0, 0, '', ''),"
    "  (2, 'f.ini', 1, 'A', 1, 2, 'A', 2, '', '', 0, 0, '', '');"
    "INSERT INTO FileParentDirectories VALUES (1, 'C:', 0, -1, 1, 1, 1), (2, 'C:', 0, -1, 1, 1, 1);"
    "INSERT INTO IniFileSections VALUES (1, 0, 0, 'S'), (2, 0, 0, 'T');"
    "INSERT INTO SearchParams (bFindAll, sSearchName) VALUES (1, 'saved');"
    "INSERT INTO FileDetail VALUES (1, 'e.ini', 'x', 'y', 0), (2, 'f.ini', 'x', 'y', 0);";

// The ten tables that carry an instnum column, with FileDetail last, so that RowCounts can pass 9
// to leave out FileDetail after that table has been dropped.
const char* const kInstallationTables[] = {"install",       "RegistryUpdate", "IniUpdateItem", "iniupdate",
                                           "added_files",   "deleted_files",  "updated_files", "FileParentDirectories",
                                           "IniFileSections", "FileDetail"};

// How many rows of each installation table (the first `tables` of them)
// carry the number.
std::string RowCounts(const std::string& path, int instnum, size_t tables = std::size(kInstallationTables)) {
  // The counts are joined with commas in table order. For installation 1 of kTwoInstallations this
  // gives "1,1,1,1,1,1,1,1,1,1". With tables = 9, FileDetail is not queried, which matters because
  // SqlValue fails the test on a missing table.
  std::string out;
  for (size_t i = 0; i < tables; ++i) {
    const char* table = kInstallationTables[i];
    // The comma is skipped only before the first count. The number is an int, so it goes into the
    // query text as digits.
    out += (out.empty() ? "" : ",") +
           SqlValue(path, "SELECT count(*) FROM " + std::string(table) + " WHERE instnum = " + std::to_string(instnum));
  }
  return out;
}

// Each test gets a temporary directory of its own, plus one message box that records what every
// document built on it shows.
class DelvaneDBDocTest : public ::testing::Test {
 protected:
  // A new database at name with the rows of sql.
  std::string MakeDatabase(const std::string& name, const std::string& sql) {
    // The file always lands in the test's temporary directory, and its path is returned.
    return MakeInstallDatabase(m_dir / name, sql);
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
};

TEST_F(DelvaneDBDocTest, NewDatabaseReplacesAFileAndOpensWithoutQuestionOrInstallations) {
  // The file already holds two installations, so the test can show that creating a new database
  // empties it rather than keeping its rows.
  std::string path = MakeDatabase("new.dvc", kTwoInstallations);
  {
    // The inner scope destroys the document before the file is checked through a connection of its
    // own.
    CDelvaneDBDoc doc(m_messages);
    ASSERT_TRUE(doc.CreateNewDatabase(path));
    EXPECT_TRUE(doc.IsOpen());
    EXPECT_EQ(doc.GetInstallationCount(), 0u);
    EXPECT_NE(doc.FileDetailSet(), nullptr);
  }
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM install"), "0");
  // A freshly created file carries format version 1.2 in dbver.
  EXPECT_EQ(SqlValue(path, "SELECT version FROM dbver"), "1.2");

  std::vector<int> hints;
  CDelvaneDBDoc doc(m_messages);
  // Each view notification appends its hint, so the vector records both which hints came and in
  // what order.
  doc.SetViewUpdate([&](CDelvaneDBDoc::Hint hint, const CDelvaneDBDoc::CInstallation*) { hints.push_back(hint); });
  ASSERT_TRUE(doc.OpenDatabase(path));
  // A file in the current format opens without any message or question.
  EXPECT_TRUE(m_messages.History().empty());
  EXPECT_FALSE(doc.IsReadOnly());
  EXPECT_EQ(doc.GetVersion(), "1.2");
  EXPECT_EQ(doc.GetInstallationCount(), 0u);
  EXPECT_FALSE(doc.HasSearchItem());
  // With no installations the highest number is -1.
  EXPECT_EQ(doc.GetHighestInstallationNumber(), -1);
  // Opening sends exactly one notification, kHintOpened.
  EXPECT_EQ(hints, std::vector<int>{CDelvaneDBDoc::kHintOpened});

  // The first recorded installation brings the search item with it.
  doc.AddInstallation(0, "Recorded");
  // Adding one installation notifies three times, with hints 1, 2 and 4 in this order.
  EXPECT_EQ(hints, (std::vector<int>{1, 2, 4}));
  EXPECT_TRUE(doc.HasSearchItem());
  // Number 0 counts as a real installation: the highest number goes from -1 to 0.
  EXPECT_EQ(doc.GetMostRecentInstallation(), 0);
  EXPECT_EQ(doc.GetHighestInstallationNumber(), 0);

  // A path where no file can be made: 50030 with the path, nothing open.
  std::string nowhere = m_dir / "missing/dir/x.dvc";
  // A database was open before this call; the failed create leaves nothing open, as the next line
  // checks.
  EXPECT_FALSE(doc.CreateNewDatabase(nowhere));
  EXPECT_FALSE(doc.IsOpen());
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  // rfind with position 0 only checks that the message begins with the German text naming the
  // path.
  EXPECT_EQ(m_messages.Messages()[0].rfind("Neue Datenbank " + nowhere + " konnte nicht erstellt werden", 0), 0u)
      << m_messages.Messages()[0];
}

TEST_F(DelvaneDBDocTest, InstallationsAreListedInRowOrderWithTheHighestNumber) {
  // The rows go in out of number order (3, 1, 7), so the checks below show that the list follows
  // row order and does not sort by number. One name is shaped like a query condition, and 7 has a
  // NULL long description.
  std::string path = MakeDatabase("list.dvc",
                                  "INSERT INTO install VALUES (3, 'Third', ''), (1, 'x'' OR ''1''=''1', ''),"
                                  " (7, 'Seventh', NULL)");
  CDelvaneDBDoc doc(m_messages);
  ASSERT_TRUE(doc.OpenDatabase(path));
  ASSERT_EQ(doc.GetInstallationCount(), 3u);
  // Index 0 is the first row, number 3, not the lowest number.
  EXPECT_EQ(doc.GetInstallation(0).instnum, 3);
  EXPECT_EQ(doc.GetInstallation(1).name, "x' OR '1'='1");
  EXPECT_EQ(doc.GetInstallation(2).name, "Seventh");
  // A file that already holds installations opens with the search item present.
  EXPECT_TRUE(doc.HasSearchItem());
  EXPECT_EQ(doc.GetHighestInstallationNumber(), 7);
  ASSERT_NE(doc.FindInstallation(1), nullptr);
  // FindInstallation looks up by installation number; 2 is not in this file.
  EXPECT_EQ(doc.FindInstallation(2), nullptr);
  // The first removal of 3 succeeds; the second finds nothing and returns false.
  EXPECT_TRUE(doc.RemoveInstallation(3));
  EXPECT_FALSE(doc.RemoveInstallation(3));
  EXPECT_EQ(doc.GetInstallationCount(), 2u);

  // Names with quotes are compared as names, never as query text.
  EXPECT_FALSE(doc.IsNameFree("x' OR '1'='1", -1));
  EXPECT_TRUE(doc.IsNameFree("x' OR '1'='1", 1)) << "its own name";
  // Names are compared ignoring case and trailing blanks, so "SEVENTH  " matches "Seventh".
  EXPECT_FALSE(doc.IsNameFree("SEVENTH  ", -1)) << "case and trailing blanks do not make a new name";
  EXPECT_TRUE(doc.IsNameFree("O'Brien", -1));
  // A quoted fragment that would match everything if pasted into a query matches no name here.
  EXPECT_TRUE(doc.IsNameFree("' OR ''='", -1));
  EXPECT_TRUE(m_messages.History().empty());
}

TEST_F(DelvaneDBDocTest, DeleteRemovesEveryRowOfOneInstallationAndNothingElse) {
  std::string path = MakeDatabase("delete.dvc", kTwoInstallations);
  CDelvaneDBDoc doc(m_messages);
  ASSERT_TRUE(doc.OpenDatabase(path));
  // Before the delete, every installation table holds one row for installation 1.
  EXPECT_EQ(RowCounts(path, 1), "1,1,1,1,1,1,1,1,1,1");
  Status s = doc.DeleteInstallation(1);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(RowCounts(path, 1), "0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(RowCounts(path, 2), "1,1,1,1,1,1,1,1,1,1");
  // SearchParams has no instnum, so the saved search is kept.
  EXPECT_EQ(SqlValue(path, "SELECT sSearchName FROM SearchParams"), "saved");
  ASSERT_EQ(doc.GetInstallationCount(), 1u);
  EXPECT_EQ(doc.GetInstallation(0).name, "O'Brien");
  EXPECT_EQ(doc.GetHighestInstallationNumber(), 2) << "numbers are not given back";

  s = doc.DeleteInstallation(1);
  // Deleting a number that is already gone gives NotFound and no message.
  EXPECT_TRUE(s.IsNotFound()) << s.Message();

  // Deleting the last one takes the search item with it.
  ASSERT_TRUE(doc.DeleteInstallation(2));
  EXPECT_FALSE(doc.HasSearchItem());
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM install"), "0");
  EXPECT_TRUE(m_messages.History().empty());
}

TEST_F(DelvaneDBDocTest, ADeleteThatFailsHalfwayLeavesEveryRow) {
  std::string path = MakeDatabase("halfway.dvc", kTwoInstallations);
  CDelvaneDBDoc doc(m_messages);
  ASSERT_TRUE(doc.OpenDatabase(path));
  // The last table goes away under the document: nine tables are done when
  // the tenth fails.
  RunSql(path, "DROP TABLE FileDetail");
  // The delete fails at FileDetail. The message names that table.
  Status s = doc.DeleteInstallation(1);
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("FileDetail"), std::string::npos) << s.Message();
  // Only the first nine tables can be counted now. Since all their rows are still there, the rows
  // deleted before the failure were put back, so the delete acts as one unit.
  EXPECT_EQ(RowCounts(path, 1, 9), "1,1,1,1,1,1,1,1,1");
  // The document's own list also keeps installation 1 after the failed delete.
  EXPECT_NE(doc.FindInstallation(1), nullptr);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  // The failure is also shown to the user, once, as a message beginning "Error: ".
  EXPECT_EQ(m_messages.Messages()[0].rfind("Error: ", 0), 0u);
}

TEST_F(DelvaneDBDocTest, RenameChangesOneNameAndRefusesNamesThatCannotBe) {
  std::string path = MakeDatabase("rename.dvc", kTwoInstallations);
  CDelvaneDBDoc doc(m_messages);
  ASSERT_TRUE(doc.OpenDatabase(path));
  // These names hold query-like text, brackets, percent and hash signs, and non-ASCII UTF-8.
  // "first" differs from "First" only by case, and it is accepted because an installation's own
  // name does not count against it.
  for (const char* name : {"x OR 1=1; DROP TABLE install --", "Tool [1] # % (x86) \xC3\xA9", "first"}) {
    Status s = doc.RenameInstallation(1, name);
    ASSERT_TRUE(s) << name << ": " << s.Message();
    // The stored descr is exactly the given name, and installation 2 is untouched each time.
    EXPECT_EQ(SqlValue(path, "SELECT descr FROM install WHERE instnum = 1"), name);
    EXPECT_EQ(SqlValue(path, "SELECT descr FROM install WHERE instnum = 2"), "O'Brien");
    EXPECT_EQ(doc.FindInstallation(1)->name, name);
  }
  ASSERT_TRUE(doc.RenameInstallation(1, "Padded   "));
  // Trailing blanks are cut off before the name is stored.
  EXPECT_EQ(SqlValue(path, "SELECT descr FROM install WHERE instnum = 1"), "Padded");

  // Each refused rename gives the installation number, the name, the expected status code and a
  // piece of the expected message. "padded " for installation 2 clashes with installation 1's
  // "Padded", since case and trailing blanks are ignored, and the message quotes the trimmed name.
  // A blank name trims to empty, number 9 does not exist, and 256 characters are too long for
  // descr.
  const struct {
    int instnum;
    std::string name;
    Status::Code code;
    const char* message;
  } refused[] = {
      {2, "padded ", Status::Code::kAlreadyExists, "already holds another installation called \"padded\""},
      {1, "   ", Status::Code::kInvalidArgument, "eine Installation braucht einen Namen, der nicht leer ist"},
      {9, "Nine", Status::Code::kNotFound, "has no installation number 9"},
      {1, std::string(256, 'n'), Status::Code::kInvalidArgument, "descr"},
      // Names that could not be shown or printed as they are, or that hold a
      // character a name must not hold.
      {1, "two\nlines", Status::Code::kInvalidArgument, "der Name \"two\\nlines\" enthält ein Steuerzeichen"},
      {1, "tab\there", Status::Code::kInvalidArgument, "enthält ein Steuerzeichen"},
      {1, "a|b", Status::Code::kInvalidArgument, "der Name \"a|b\" enthält eines der Zeichen"},
      {1, "O'Brien's", Status::Code::kInvalidArgument, "nicht enthalten darf"},
      {1, "bad \xC3(", Status::Code::kInvalidArgument, "ist kein UTF-8-Text"},
  };
  for (const auto& c : refused) {
    Status s = doc.RenameInstallation(c.instnum, c.name);
    ASSERT_FALSE(s) << c.name;
    // Both the status code and a piece of the message must match. A message may be English or
    // German, depending on the case.
    EXPECT_EQ(s.GetCode(), c.code) << s.Message();
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << s.Message();
  }
  // The text that does not fit is refused where the user sees it, naming the column.
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  // Only the too-long name raises a message box, and it names the column. The other refusals come
  // back only as a Status.
  EXPECT_NE(m_messages.Messages()[0].find("descr"), std::string::npos) << m_messages.Messages()[0];
  // None of the refused renames changed a stored name.
  EXPECT_EQ(SqlValue(path, "SELECT group_concat(descr, '|') FROM install"), "Padded|O'Brien");
}

TEST_F(DelvaneDBDocTest, BadFilesAreRefusedWithAMessageAndLeftAsTheyWere) {
  // name labels the case in failure output. message is a piece of the expected text, and it may
  // hold %s for the path.
  struct Case {
    const char* name;
    std::string path;
    const char* message;
  };
  // The "newer" message carries the file's version and the current one, 2.0 and 1.2. Its %s is
  // replaced by the path below.
  std::vector<Case> cases = {
      {"text", m_dir / "notes.dvc", "is not an install database: it is not an SQLite database file"},
      {"empty", m_dir / "empty.dvc", "is not an install database: it has no table dbver"},
      {"newer", MakeDatabase("newer.dvc", "UPDATE dbver SET version = '2.0'"),
       "Das Format der Datenbank %s ist unbekannt; es konnten keine Umwandlungsprogramme gefunden werden.  "
       "Fehlernr. 2.0:1.2"},
      {"no column", MakeDatabase("nocolumn.dvc", "ALTER TABLE added_files DROP COLUMN post_crc"),
       "is damaged: table added_files has no column post_crc"},
      {"no table", MakeDatabase("notable.dvc", "DROP TABLE IniFileSections"), "has no table IniFileSections"},
      {"missing", m_dir / "missing.dvc", "does not exist"},
      {"directory", m_dir.Path(), "is not a file"},
  };
  // These two files are written after the list is built, because only their paths are needed
  // there. The MakeDatabase cases already exist.
  WriteTestFile(m_dir / "notes.dvc", "This is a text file, not a database.\n");
  WriteTestFile(m_dir / "empty.dvc", "");
  for (const Case& c : cases) {
    std::string before;
    // Neither "missing" nor "directory" has file content to read, so their before stays empty.
    if (std::string(c.name) != "missing" && std::string(c.name) != "directory") before = ReadTestFile(c.path);
    CScriptedMessageBox messages;
    CDelvaneDBDoc doc(messages);
    bool notified = false;
    // A failed open must send no view notification.
    doc.SetViewUpdate([&](CDelvaneDBDoc::Hint, const CDelvaneDBDoc::CInstallation*) { notified = true; });
    EXPECT_FALSE(doc.OpenDatabase(c.path)) << c.name;
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_EQ(doc.InstallSet(), nullptr);
    EXPECT_FALSE(notified);
    ASSERT_EQ(messages.History().size(), 1u) << c.name;
    // Every refusal is a plain notice with only an OK button, never a question such as the offer
    // to convert.
    EXPECT_EQ(messages.History()[0].buttons, MsgButtons::kOk) << "no question: " << c.name;
    std::string expected = c.message;
    size_t at = expected.find("%s");
    // Only the "newer" case has a %s, and here it is replaced by the path being opened.
    if (at != std::string::npos) expected.replace(at, 2, c.path);
    EXPECT_NE(messages.Messages()[0].find(expected), std::string::npos) << c.name << ": " << messages.Messages()[0];
    EXPECT_NE(messages.Messages()[0].find(c.path), std::string::npos) << messages.Messages()[0];
    // A program that tells the reason in its own words gets it instead of
    // the texts that ask to report an error.
    CScriptedMessageBox quiet;
    // A second document with a failure report callback must show nothing in its message box and
    // hand the reason to the callback once.
    CDelvaneDBDoc reporting(quiet);
    std::vector<std::string> reasons;
    reporting.SetOpenFailureReport([&](const Status& s) { reasons.push_back(s.Message()); });
    EXPECT_FALSE(reporting.OpenDatabase(c.path)) << c.name;
    EXPECT_TRUE(quiet.History().empty()) << c.name;
    ASSERT_EQ(reasons.size(), 1u) << c.name;
    EXPECT_NE(reasons[0].find(c.path), std::string::npos) << reasons[0];
    // The empty file is compared too, even though its before text is empty. The missing file and
    // the directory are skipped.
    if (!before.empty() || std::string(c.name) == "empty") {
      EXPECT_EQ(ReadTestFile(c.path), before) << c.name;
    }
  }
  struct stat st{};
  // Neither of the two failed opens of missing.dvc created the file.
  EXPECT_NE(::stat((m_dir / "missing.dvc").c_str(), &st), 0) << "opening creates nothing";
}

TEST_F(DelvaneDBDocTest, ALockedFileIsRefusedAndAWriteLockStopsChangesOnly) {
  std::string path = MakeDatabase("locked.dvc", kTwoInstallations);
  // A separate plain SQLite connection plays the other program holding locks on the file.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // Another program writes: the file opens and reads, a change waits and
  // then gives up, nothing changed.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    CDelvaneDBDoc doc(m_messages);
    ASSERT_TRUE(doc.OpenDatabase(path));
    // A 50 ms busy timeout lets the blocked changes give up quickly.
    doc.GetDatabase()->SetBusyTimeout(50);
    EXPECT_EQ(doc.GetInstallationCount(), 2u);
    Status s = doc.DeleteInstallation(1);
    EXPECT_EQ(s.GetCode(), Status::Code::kBusy) << s.Message();
    EXPECT_NE(s.Message().find("is locked by another program"), std::string::npos);
    s = doc.RenameInstallation(1, "New");
    EXPECT_EQ(s.GetCode(), Status::Code::kBusy) << s.Message();
    // The refused rename leaves the name in the document's list unchanged as well.
    EXPECT_EQ(doc.FindInstallation(1)->name, "First");
  }
  // Held exclusively: even opening fails, with the reason.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The earlier messages are cleared so that the count below sees only the open failure.
  m_messages.Clear();
  {
    CDelvaneDBDoc doc(m_messages);
    EXPECT_FALSE(doc.OpenDatabase(path));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_NE(m_messages.Messages()[0].find(path + " is locked by another program"), std::string::npos)
        << m_messages.Messages()[0];
  }
  // Rolling back releases the lock, so that RowCounts can read the file and show nothing changed.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(RowCounts(path, 1), "1,1,1,1,1,1,1,1,1,1");
  EXPECT_EQ(SqlValue(path, "SELECT descr FROM install WHERE instnum = 1"), "First");
}

// Opens an unwritable file and checks what the document does with it: 0 when
// all is as it should be, else the number of the check that failed.
int CheckUnwritable(const std::string& current, const std::string& older) {
  // One message box serves both documents. It is cleared between them so each check sees only its
  // own messages.
  CScriptedMessageBox messages;
  {
    CDelvaneDBDoc doc(messages);
    if (!doc.OpenDatabase(current)) return 1;
    if (!doc.IsReadOnly() || doc.GetInstallationCount() != 2) return 2;
    // The only message is the read-only notice, formatted without arguments.
    if (messages.Messages() != std::vector<std::string>{FormatString(kTextDatabaseReadOnly)}) return 3;
    // Changes to a read-only file fail with kAccessDenied, not kBusy or kCorruption.
    if (doc.DeleteInstallation(1).GetCode() != Status::Code::kAccessDenied) return 4;
    if (doc.RenameInstallation(1, "x").GetCode() != Status::Code::kAccessDenied) return 5;
  }
  // An older file that cannot be written cannot be converted: no question.
  messages.Clear();
  CDelvaneDBDoc doc(messages);
  if (doc.OpenDatabase(older)) return 6;
  // Exactly one message with only an OK button: the conversion question is never asked.
  if (messages.History().size() != 1 || messages.History()[0].buttons != MsgButtons::kOk) return 7;
  if (messages.Messages()[0].find("ist aber schreibgeschützt und kann daher nicht konvertiert werden") == std::string::npos)
    return 8;
  return 0;
}

TEST_F(DelvaneDBDocTest, AFileThatCannotBeWrittenOpensReadOnlyAndRefusesChanges) {
  std::string path = MakeDatabase("readonly.dvc", kTwoInstallations);
  // 1.1i is the newest of the older versions, so the document would otherwise want to convert this
  // file.
  std::string older = MakeDatabase("older.dvc", "UPDATE dbver SET version = '1.1i'");
  // 0444 takes write permission away from everyone, owner included.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(older.c_str(), 0444), 0);
  std::string before = ReadTestFile(path);
  std::string olderBefore = ReadTestFile(older);
  // An ordinary user cannot write these files, so the checks run in this process.
  if (::geteuid() != 0) {
    EXPECT_EQ(CheckUnwritable(path, older), 0);
  } else {
    // Root writes every file: look as an ordinary user.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child switches to an unprivileged group and user id; exit code 99 means the switch
      // failed.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::_exit(CheckUnwritable(path, older));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Neither file changed, whichever process ran the checks.
  EXPECT_EQ(ReadTestFile(path), before);
  EXPECT_EQ(ReadTestFile(older), olderBefore);
}

TEST_F(DelvaneDBDocTest, DirectoryListAddsAncestorsAndCarriesFlagsUp) {
  std::string path = MakeDatabase("dirs.dvc", "");
  CDatabase db(m_messages);
  ASSERT_TRUE(db.Open(path));
  // The list writes its directories under installation number 4.
  CParentDirectoryList list(db, 4);
  int32_t key = -1;
  // Adding C:\A\B\C also adds its ancestors C:, C:\A and C:\A\B, with keys 0, 1 and 2, so the leaf
  // gets key 3.
  ASSERT_TRUE(list.FindOrAdd("C:\\A\\B\\C", CParentDirectoryList::kAdded, key));
  EXPECT_EQ(key, 3);
  // c:\a matches C:\A ignoring case, so only D is new, and it gets key 4.
  ASSERT_TRUE(list.FindOrAdd("c:\\a\\D", CParentDirectoryList::kDeleted, key));
  EXPECT_EQ(key, 4);
  // kModified is added to the existing entry with key 3 and carried up to its ancestors.
  ASSERT_TRUE(list.FindOrAdd("C:\\A\\B\\c", CParentDirectoryList::kModified, key));
  EXPECT_EQ(key, 3) << "found ignoring case";
  // Paths come back from GetPath with a trailing backslash.
  EXPECT_EQ(list.GetPath(1), "C:\\A\\");
  // An unknown key gives a lone backslash.
  EXPECT_EQ(list.GetPath(42), "\\");
  db.Close();
  // The columns are instnum, path, key, parent key (-1 for the root), then the added, deleted and
  // updated flags. Each flag is set on the directory and every ancestor. D has only the deleted
  // flag, and its path keeps the case it was given.
  EXPECT_EQ(RunSql(path, "SELECT * FROM FileParentDirectories ORDER BY parent_directory_key"),
            (SqlRows{{"4", "C:", "0", "-1", "1", "1", "1"},
                     {"4", "C:\\A", "1", "0", "1", "1", "1"},
                     {"4", "C:\\A\\B", "2", "1", "1", "0", "1"},
                     {"4", "C:\\A\\B\\C", "3", "2", "1", "0", "1"},
                     {"4", "c:\\a\\D", "4", "1", "0", "1", "0"}}));

  // A list of the same installation read back knows every directory.
  ASSERT_TRUE(db.Open(path));
  // A new list for installation 4 reads the stored rows back.
  CParentDirectoryList again(db, 4);
  // C:\A\D matches the stored c:\a\D, and kNone adds no flag.
  ASSERT_TRUE(again.FindOrAdd("C:\\A\\D", CParentDirectoryList::kNone, key));
  EXPECT_EQ(key, 4);
  EXPECT_EQ(again.HighestKey(), 4);
}

TEST_F(DelvaneDBDocTest, DefaultDatabaseIsCreatedOnFirstUseAndThenLeftAlone) {
  CTestMachine machine;
  CSettings settings(machine.Registry());
  std::string path;
  // The first call creates Default.dvc in the machine's data directory and records ".\Databases"
  // as the machine default.
  Status s = LocateDefaultDatabase(settings, machine.Fs(), m_messages, path);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(path, machine.DataDir() + "/Databases/Default.dvc");
  EXPECT_EQ(settings.GetMachineDefault("Directories", "DatabaseDir"), ".\\Databases");
  EXPECT_EQ(SqlValue(path, "SELECT version FROM dbver"), "1.2");
  // This row shows whether the next call leaves the existing file alone or recreates it.
  RunSql(path, "INSERT INTO install VALUES (1, 'kept', '')");
  std::string again;
  ASSERT_TRUE(LocateDefaultDatabase(settings, machine.Fs(), m_messages, again));
  EXPECT_EQ(again, path);
  EXPECT_EQ(SqlValue(path, "SELECT descr FROM install"), "kept");
  CDelvaneDBDoc doc(m_messages);
  ASSERT_TRUE(doc.OpenDatabase(path));
  EXPECT_EQ(doc.GetInstallationCount(), 1u);
  doc.CloseDatabase();

  // The user's own directory (missing yet), and a file named in another case.
  ASSERT_TRUE(settings.SetDatabaseDir("C:\\My Databases\\"));
  ASSERT_TRUE(LocateDefaultDatabase(settings, machine.Fs(), m_messages, path));
  // The C: drive maps to drive_c under the test machine's host directory.
  EXPECT_EQ(path, machine.Host("drive_c/My Databases/Default.dvc"));
  std::string upper = machine.Host("drive_c/My Databases/DEFAULT.DVC");
  // After the rename, the file is found under its upper-case name and no second Default.dvc is
  // made.
  ASSERT_EQ(::rename(path.c_str(), upper.c_str()), 0);
  ASSERT_TRUE(LocateDefaultDatabase(settings, machine.Fs(), m_messages, path));
  EXPECT_EQ(path, upper);
  // Neither creating nor finding the default database shows any message.
  EXPECT_TRUE(m_messages.History().empty());
}

}  // namespace
