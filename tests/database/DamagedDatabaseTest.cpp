// A database that fails SQLite's quick_check: it opens read-only with the
// message that says how to save its data, can still be read, and nothing is
// ever written into it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "database/DelvaneDBDoc.h"
#include "platform/CaseFold.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// Two installations with rows in the indexed table.
const char kRows[] =
    "INSERT INTO install VALUES (1, 'First', 'one'), (2, 'Second', 'two');"
    "INSERT INTO FileParentDirectories VALUES (1, 'C:', 0, -1, 1, 0, 0), (2, 'C:', 0, -1, 1, 0, 0);"
    "INSERT INTO added_files VALUES (1, 'a.dll', 1, 'A', 45306.5, '', 0, ''), (1, 'b.dll', 2, 'A', 45306.5, '', 0, ''),"
    "  (2, 'c.dll', 3, 'A', 45306.5, '', 0, '');";

// The index whose page the tests damage: no command of the program reads
// through it, so the installations can still be read.
constexpr char kDamagedIndex[] = "key_added_files_parent_directory_key";

bool Exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(DamagedDatabaseTest, OpensReadOnlyStillReadsAndRefusesEveryChange) {
  CTempDir dir;
  const std::string path = MakeInstallDatabase(dir / "damaged.dvc", kRows);
  const std::string page =
      SqlValue(path, "SELECT rootpage FROM sqlite_master WHERE name = '" + std::string(kDamagedIndex) + "'");
  DamageIndexPage(path, kDamagedIndex);
  const std::string before = ReadTestFile(path);

  CScriptedMessageBox messages;
  {
    CDelvaneDBDoc doc(messages);
    ASSERT_TRUE(doc.OpenDatabase(path));
    EXPECT_TRUE(doc.IsDamaged());
    EXPECT_TRUE(doc.IsReadOnly());
    ASSERT_EQ(doc.GetInstallationCount(), 2u);
    EXPECT_EQ(doc.GetInstallation(1).name, "Second");

    // One message: damaged, what quick_check found, and how to save the data.
    const std::string report = doc.GetDatabase()->DamageReport();
    EXPECT_NE(FoldCase(report).find("page " + page), std::string::npos) << report;
    ASSERT_EQ(messages.Messages(), std::vector<std::string>{FormatString(kTextDatabaseDamaged, {path, report})});
    for (const char* part : {"beschädigt", "nur zum Lesen", "Kopieren Sie die Datei", ".recover", "Sicherung"}) {
      EXPECT_NE(messages.Messages()[0].find(part), std::string::npos) << part;
    }

    // Every change is refused with the same advice, also when someone
    // clears the read-only flag.
    doc.SetReadOnly(false);
    const std::string refusal = FormatString(kTextDatabaseDamagedUnchanged, {path, report});
    for (const Status& s : {doc.DeleteInstallation(1), doc.RenameInstallation(2, "New"), doc.DeleteInstallationRows(2)}) {
      EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << s.Message();
      EXPECT_EQ(s.Message(), refusal);
    }
    EXPECT_EQ(doc.GetInstallationCount(), 2u);
    // Nothing gets past the document either: the connection itself is
    // read-only.
    EXPECT_FALSE(doc.GetDatabase()->Execute("DELETE FROM install", "deleting the installations"));
  }
  EXPECT_EQ(ReadTestFile(path), before);
  EXPECT_FALSE(Exists(path + "-journal"));
}

TEST(DamagedDatabaseTest, ADamagedFileOfAnOlderFormatIsNotConverted) {
  CTempDir dir;
  const std::string path = MakeOldInstallDatabase(
      dir / "old.dvc", "1.1",
      "INSERT INTO install VALUES (1, 'First', 'one');"
      "INSERT INTO added_files VALUES (1, 'a.dll', 1, 'A', 45306.5, '', 0), (1, 'b.dll', 2, 'A', 45306.5, '', 0);");
  DamageIndexPage(path, kDamagedIndex);
  const std::string before = ReadTestFile(path);

  CScriptedMessageBox messages;
  messages.Answer(MsgAnswer::kYes);  // should the conversion question come
  CDelvaneDBDoc doc(messages);
  EXPECT_FALSE(doc.OpenDatabase(path));
  EXPECT_FALSE(doc.IsOpen());
  ASSERT_EQ(messages.History().size(), 1u);
  const std::string& text = messages.History()[0].text;
  EXPECT_EQ(messages.History()[0].buttons, MsgButtons::kOk);
  EXPECT_EQ(text.rfind(FormatString(kTextDatabaseDamagedUnchanged, {path, ""}).substr(0, 40), 0), 0u) << text;
  EXPECT_NE(text.find(".recover"), std::string::npos) << text;
  EXPECT_EQ(ReadTestFile(path), before);
  EXPECT_FALSE(Exists(path + "-journal"));
}

}  // namespace
