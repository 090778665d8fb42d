// sentrack-cli analyze from first use to a recorded installation: snapshot,
// a new file and registry value, analyze, and the rows of the default
// database checked with plain SQL.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "tests/TestUtil.h"
#include "tests/cli/CliPrefixTest.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

// 2024-01-15 12:00:00 UTC.
constexpr time_t kNoon = 1705320000;

class AnalyzeCommandTest : public CCliPrefixTest {
 protected:
  // The fixture points XDG_DATA_HOME at <prefix dir>/data, so sentrack's data files lie under
  // data/sentrack.
  std::string Data(const std::string& relative) const { return m_prefix.Dir() / ("data/sentrack/" + relative); }
  // stat succeeds for files and directories alike; the result only tells whether the path is
  // there.
  bool Exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
};

TEST_F(AnalyzeCommandTest, RecordsWhatChangedSinceTheSnapshot) {
  CliRun r = Run({"snapshot", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string file = m_prefix.Host("drive_c/Program Files/Test/app.txt");
  WriteTestFile(file, "hello");
  // The access and modification times are both set to kNoon, so the recorded date is fixed; with
  // TZ set to UTC it shows as 12:00:00.
  timespec times[2] = {{kNoon, 0}, {kNoon, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  r = Run({"reg", "add", "HKLM\\Software\\Test", "/v", "Version", "/d", "1.0", "/f"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = Run({"analyze", "--name", "Test", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string db = Data("Databases/Default.dvc");
  // rfind(..., 0) == 0 checks that the output starts with this text. The two files are the Test
  // directory and app.txt, and the two registry entries are the key and its value.
  EXPECT_EQ(r.out.rfind("Recorded installation 0 \"Test\" in " + db + "\n"
                        "The installation performed the following activity:\n\t2 files added\n\t0 files deleted\n"
                        "\t0 files updated\n\t2 registry entries added\n\t0 registry entries deleted\n"
                        "\t0 registry entries updated\n\n\tInstalled ",
                        0),
            0u)
      << r.out;
  EXPECT_FALSE(Exists(Data("Snapshots/snapshot.dvs"))) << "a snapshot serves one analysis";
  EXPECT_FALSE(Exists(Data("Snapshots/name.txt")));

  // The first installation of a file has number 0.
  SqlRows install = RunSql(db, "SELECT instnum, descr, longdescr FROM install");
  ASSERT_EQ(install.size(), 1u);
  EXPECT_EQ(install[0][0], "0");
  EXPECT_EQ(install[0][1], "Test");
  // The stored long description uses CRLF line ends, while standard output uses \n.
  EXPECT_EQ(install[0][2].rfind("The installation performed the following activity:\r\n\t2 files added\r\n", 0), 0u);
  // C: gets number 0 with parent -1, and each deeper directory points at the one above it: 1 → 0,
  // then 2 → 1.
  EXPECT_EQ(RunSql(db, "SELECT * FROM FileParentDirectories ORDER BY rowid"),
            (SqlRows{{"0", "C:", "0", "-1", "1", "0", "0"},
                     {"0", "C:\\Program Files", "1", "0", "1", "0", "0"},
                     {"0", "C:\\Program Files\\Test", "2", "1", "1", "0", "0"}}));
  // The directory row has attributes D, and app.txt has 5 bytes. 45306.5 is kNoon as an OLE date,
  // and the seventh column is the number of the parent directory (1, then 2).
  EXPECT_EQ(RunSql(db, "SELECT * FROM added_files ORDER BY rowid"),
            (SqlRows{{"0", "Test", "0", "D", "-109205", "", "1", ""},
                     {"0", "app.txt", "5", "A", "45306.5", "", "2", ""}}));
  // The key is one row with an empty value name and empty data; its value is a second row whose
  // data is quoted.
  EXPECT_EQ(RunSql(db, "SELECT * FROM RegistryUpdate ORDER BY rowid"),
            (SqlRows{{"0", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\Software\\Test", "", "", "", "1"},
                     {"0", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\Software\\Test", "Version", "", "\"1.0\"", "1"}}));
  for (const char* table : {"deleted_files", "updated_files", "iniupdate", "IniFileSections", "IniUpdateItem",
                            "FileDetail", "SearchParams"}) {
    EXPECT_EQ(SqlValue(db, std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // A newly made database gets version 1.2.
  EXPECT_EQ(SqlValue(db, "SELECT version FROM dbver"), "1.2");

  r = Run({"show", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Show prints dates as month/day/two-digit year.
  for (const char* line : {"Installation 0: Test\n", "Added files: 2\n", "    C:\\Program Files\\Test    directory\n",
                           "    C:\\Program Files\\Test\\app.txt    size 5    attributes A    date 01/15/24 12:00:00\n",
                           "Added registry values: 2\n", "    HKEY_LOCAL_MACHINE\\Software\\Test    (key)\n",
                           "    HKEY_LOCAL_MACHINE\\Software\\Test    Version = \"1.0\"\n", "Deleted files: 0\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_EQ(Run({"list"}).out, "0\tTest\n");
}

TEST_F(AnalyzeCommandTest, RefusesBeforeRecordingAnything) {
  const std::string db = MakeInstallDatabase(m_prefix.Dir() / "other.dvc", "");
  // Without a snapshot.
  CliRun r = Run({"analyze", "--name", "X", "--db", db});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("There is no snapshot to compare the machine with"), std::string::npos) << r.err;
  ASSERT_EQ(Run({"snapshot", "--yes"}).status, 0);
  const SqlRows before = RunSql(db, "SELECT count(*) FROM install");

  // No terminal to ask for the name on, and no name given.
  r = Run({"analyze", "--db", db, "--yes"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("give the name with --name NAME"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"analyze", "--name"}).status, 2);
  EXPECT_EQ(Run({"analyze", "--name", "a\nb"}).status, 2);
  EXPECT_EQ(Run({"analyze", "extra"}).status, 2);
  // None of these refusals records an installation or uses up the snapshot.
  EXPECT_EQ(RunSql(db, "SELECT count(*) FROM install"), before);
  EXPECT_TRUE(Exists(Data("Snapshots/snapshot.dvs")));

  // A name that does not fit its column is refused before the analysis.
  r = Run({"analyze", "--db", db, "--name", std::string(256, 'n'), "--yes"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("column descr"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"analyze", "--db", db, "--name", "   "}).status, 2);
  EXPECT_EQ(RunSql(db, "SELECT count(*) FROM install"), before);
  EXPECT_TRUE(Exists(Data("Snapshots/snapshot.dvs")));

  // A recording that fails keeps the snapshot without a terminal or --yes:
  // here the database is locked by another program.
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE gives the other connection the write lock until the ROLLBACK after the run,
    // so recording fails.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    r = Run({"analyze", "--db", db, "--name", "Locked"});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The analysis cannot be recorded in " + db), std::string::npos) << r.err;
  EXPECT_EQ(RunSql(db, "SELECT count(*) FROM install"), before);
  EXPECT_TRUE(Exists(Data("Snapshots/snapshot.dvs")));
  EXPECT_FALSE(Exists(Data("Snapshots/name.txt")));

  // The name file names it when no --name is given.
  WriteTestFile(Data("Snapshots/name.txt"), "From the file\n");
  r = Run({"analyze", "--db", db});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Run({"list", "--db", db}).out, "0\tFrom the file\n");
}

TEST_F(AnalyzeCommandTest, DbMakesANewDatabaseAndConvertsAnOlderOneWithYes) {
  ASSERT_EQ(Run({"snapshot", "--yes"}).status, 0);
  const std::string snapshot = Data("Snapshots/snapshot.dvs");

  // No folder for the file, an older file without --yes: said plainly,
  // nothing recorded, the snapshot kept.
  const std::string nowhere = m_prefix.Dir() / "nofolder";
  CliRun r = Run({"analyze", "--name", "App", "--db", nowhere + "/new.dvc"});
  // The missing folder is reported with status 2 and is not created.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("sentrack-cli analyze: cannot make a new install database " + nowhere +
                       "/new.dvc: there is no folder " + nowhere + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(nowhere));
  const std::string old = MakeOldInstallDatabase(m_prefix.Dir() / "old.dvc", "1.1");
  // Without --yes, a version 1.1 database is left as it is and the snapshot is kept.
  r = Run({"analyze", "--name", "App", "--db", old});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run the command again with --yes"), std::string::npos) << r.err;
  EXPECT_EQ(SqlValue(old, "SELECT version FROM dbver"), "1.1");
  EXPECT_TRUE(Exists(snapshot));

  const std::string fresh = m_prefix.Dir() / "new.dvc";
  // A new file at a path in an existing folder is created without --yes, and Default.dvc is not
  // made.
  r = Run({"analyze", "--name", "App", "--db", fresh});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Recorded installation 0 \"App\" in " + fresh + "\n", 0), 0u) << r.out;
  EXPECT_EQ(RunSql(fresh, "SELECT instnum, descr FROM install"), (SqlRows{{"0", "App"}}));
  EXPECT_FALSE(Exists(Data("Databases/Default.dvc")));

  // The previous analysis used up the snapshot, so a fresh one is needed.
  ASSERT_EQ(Run({"snapshot", "--yes"}).status, 0);
  // With --yes the old database is converted to 1.2, and its first recorded installation gets
  // number 0.
  r = Run({"analyze", "--name", "Converted", "--db", old, "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SqlValue(old, "SELECT version FROM dbver"), "1.2");
  EXPECT_EQ(RunSql(old, "SELECT instnum, descr FROM install"), (SqlRows{{"0", "Converted"}}));
}

}  // namespace
