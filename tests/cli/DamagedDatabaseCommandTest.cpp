// sentrack-cli on an install database that fails SQLite's quick_check: list
// and show still read it, rename, delete and analyze stop with the advice
// how to save the data, and the file keeps every byte.
#include <gtest/gtest.h>

#include "tests/cli/CliPrefixTest.h"
#include "tests/database/DatabaseTestUtil.h"
#include "talk/Messages.h"

namespace {

class DamagedDatabaseCommandTest : public CCliPrefixTest {};

TEST_F(DamagedDatabaseCommandTest, ReadsButChangesNothing) {
  const std::string db = MakeInstallDatabase(
      m_prefix.Dir() / "damaged.dvc",
      "INSERT INTO install VALUES (1, 'First', 'one'), (2, 'Second', 'two');"
      "INSERT INTO added_files VALUES (1, 'a.dll', 1, 'A', 45306.5, '', 0, ''), (2, 'b.dll', 2, 'A', 45306.5, '', 0, '');");
  DamageIndexPage(db, "key_added_files_parent_directory_key");
  const std::string before = ReadTestFile(db);
  ASSERT_EQ(Run({"snapshot", "--yes"}).status, 0);

  // The message of the open: damaged, opened for reading, how to save the data.
  const std::string opened = FormatString(kTextDatabaseDamaged, {db, ""}).substr(0, 30);
  CliRun r = Run({"list", "--db", db});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tFirst\n2\tSecond\n");
  EXPECT_NE(r.err.find(opened), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".recover"), std::string::npos) << r.err;
  r = Run({"show", "--db", db, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Installation 2: Second"), std::string::npos) << r.out;

  const std::string refused = FormatString(kTextDatabaseDamagedUnchanged, {db, ""}).substr(0, 30);
  const std::vector<std::string> changes[] = {
      {"rename", "--db", db, "1", "New"},
      {"delete", "--db", db, "1", "--yes"},
      {"analyze", "--db", db, "--name", "App", "--yes"},
  };
  for (const std::vector<std::string>& args : changes) {
    r = Run(args);
    EXPECT_NE(r.status, 0) << args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find(opened), std::string::npos) << args[0] << "\n" << r.err;
    if (args[0] != "analyze") {
      EXPECT_NE(r.err.find("sentrack-cli " + args[0] + ": " + refused), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadTestFile(db), before) << args[0];
  }
  EXPECT_EQ(Run({"list", "--db", db}).out, "1\tFirst\n2\tSecond\n");
}

}  // namespace
