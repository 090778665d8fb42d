// sentrack-cli list, show, rename and delete on a temporary machine.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "engine/RegValueRecord.h"
#include "tests/TestUtil.h"
#include "tests/cli/CliPrefixTest.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"

using namespace std::string_literals;

namespace {

// One installation with a change in every category (the worked example of
// doc/database-format.md and more), and a second one.
const char kExample[] =
    "INSERT INTO install VALUES (1, 'Example 1.0', 'The installation performed the following activity:' ||"
    "  char(13, 10, 9) || '1 file added'), (2, 'Other', '');"
    "INSERT INTO FileParentDirectories VALUES (1, 'C:', 0, -1, 1, 1, 1), (1, 'C:\\Example', 1, 0, 1, 0, 0),"
    "  (1, 'C:\\windows', 2, 0, 0, 1, 1), (2, 'D:', 0, -1, 1, 0, 0);"
    "INSERT INTO added_files VALUES (1, 'example.dll', 73728, 'RA', 45306.5, '1.0.0.1', 1, 'badf00d'),"
    "  (1, 'Example', 0, 'D', 0, '', 0, ''), (2, 'd.txt', 1, 'A', 45306.5, '', 0, '');"
    "INSERT INTO deleted_files VALUES (1, 'old.ini', -1, 'A', 45000.25, '', 2, '');"
    "INSERT INTO updated_files VALUES (1, 'win.ini', 100, 'A', 45306.5, 120, 'RA', 45307.25, '4.1', '4.0', 2, 1,"
    "  'abc', 'def');"
    "INSERT INTO RegistryUpdate VALUES"
    "  (1, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Example', 'Path', '', '\"C:\\Example\"', 1),"
    "  (1, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Example', '', '', '', 1),"
    "  (1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\Software\\Old', 'Gone', 'hex:01,02', '', 3),"
    "  (1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\X', '@', 'dword:00000001', 'dword:00000002', 2),"
    "  (2, 'HKEY_USERS', 'HKEY_USERS\\.DEFAULT', 'v', '', '\"2\"', 1);"
    "INSERT INTO iniupdate VALUES (1, '', 'C:\\windows\\win.ini', '', '', 0);"
    "INSERT INTO IniFileSections VALUES (1, 0, 0, 'Example'), (1, 0, 1, 'Other');"
    "INSERT INTO IniUpdateItem VALUES (1, NULL, 0, 0, 'Installed', '', '1'), (1, NULL, 0, 1, 'Old', 'x', '');"
    "INSERT INTO FileDetail VALUES (1, 'win.ini', 'a', 'b', 2);";

// Compared whole with `show 1` on kExample. The CR LF TAB in the description starts a new line
// that is indented further. Sizes get thousands separators, and the deleted file's size -1 prints
// as 4,294,967,295. The row's version columns hold 4.1 then 4.0 but print as 4.0 -> 4.1. Empty INI
// old or new text prints as (none). win.ini, the one file with a FileDetail row, ends in "contents
// recorded".
const char kExampleShown[] =
    "Installation 1: Example 1.0\n"
    "Description:\n"
    "    The installation performed the following activity:\n"
    "        1 file added\n"
    "\n"
    "Added files: 2\n"
    "    C:\\Example    directory\n"
    "    C:\\Example\\example.dll    size 73,728    attributes RA    date 01/15/24 12:00:00    version 1.0.0.1"
    "    CRC badf00d\n"
    "Deleted files: 1\n"
    "    C:\\windows\\old.ini    size 4,294,967,295    attributes A    date 03/15/23 06:00:00\n"
    "Modified files: 1\n"
    "    C:\\windows\\win.ini    size 100 -> 120    attributes A -> RA    date 01/15/24 12:00:00 -> "
    "01/16/24 06:00:00    version 4.0 -> 4.1    CRC abc -> def    contents recorded\n"
    "Added registry values: 2\n"
    "    HKEY_LOCAL_MACHINE\\SOFTWARE\\Example    (key)\n"
    "    HKEY_LOCAL_MACHINE\\SOFTWARE\\Example    Path = \"C:\\Example\"\n"
    "Deleted registry values: 1\n"
    "    HKEY_CURRENT_USER\\Software\\Old    Gone = hex:01,02\n"
    "Modified registry values: 1\n"
    "    HKEY_CURRENT_USER\\X    @: dword:00000001 -> dword:00000002\n"
    "INI items: 2\n"
    "    C:\\windows\\win.ini    [Example]    Installed: (none) -> 1\n"
    "    C:\\windows\\win.ini    [Other]    Old: x -> (none)\n";

// Fixture over the temporary machine in m_prefix. It adds the path of the default database and a
// helper that builds install databases next to it.
class DatabaseCommandTest : public CCliPrefixTest {
 protected:
  // The file that list, show, rename and delete use when no --db is given. The first test shows
  // that list creates it.
  std::string DefaultDatabase() const { return m_prefix.Dir() / "data/sentrack/Databases/Default.dvc"; }
  // A new install database with rows.
  std::string MakeDatabase(const std::string& name, const std::string& sql) {
    // MakeInstallDatabase creates a database in the current format and runs sql in it. The file is
    // placed under the prefix folder.
    return MakeInstallDatabase(m_prefix.Dir() / name, sql);
  }
};

TEST_F(DatabaseCommandTest, DefaultDatabaseIsMadeOnFirstUseAndTheCommandsWorkOnIt) {
  // On a fresh machine, the first command creates the default database at format 1.2 and lists
  // nothing.
  CliRun r = Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(SqlValue(DefaultDatabase(), "SELECT version FROM dbver"), "1.2");
  // Rows are written straight into the file, past the CLI, so list and show read data stored by
  // another writer.
  RunSql(DefaultDatabase(), kExample);

  r = Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One line per installation: number, TAB, name.
  EXPECT_EQ(r.out, "1\tExample 1.0\n2\tOther\n");
  r = Run({"show", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kExampleShown);
  // A complete installation shows with nothing on standard error.
  EXPECT_EQ(r.err, "");

  // Names that hold quotes stay names.
  for (const char* name : {"x OR 1=1; DROP TABLE install --", "OBrien"}) {
    // Each name must be stored as data, never as SQL text. The check at 97 reads the table
    // directly to prove the table still exists.
    r = Run({"rename", "1", name});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the start is compared, because the message goes on to quote the old and new names.
    EXPECT_EQ(r.out.find("Renamed installation 1 from"), 0u) << r.out;
    EXPECT_EQ(Run({"list"}).out, "1\t" + std::string(name) + "\n2\tOther\n");
  }
  // After both renames, installation 1 holds the last name and installation 2 is untouched.
  EXPECT_EQ(SqlValue(DefaultDatabase(), "SELECT group_concat(descr, '|') FROM install"), "OBrien|Other");

  // The message names what was deleted, by number and by its last name.
  r = Run({"delete", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Deleted installation 1 \"OBrien\"\n");
  EXPECT_EQ(Run({"list"}).out, "2\tOther\n");
  // Every table keyed by instnum must lose the rows of installation 1. A table that delete skipped
  // would keep rows here and fail the count.
  for (const char* table : {"install", "RegistryUpdate", "IniUpdateItem", "iniupdate", "added_files", "deleted_files",
                            "updated_files", "FileParentDirectories", "IniFileSections", "FileDetail"}) {
    EXPECT_EQ(SqlValue(DefaultDatabase(), std::string("SELECT count(*) FROM ") + table + " WHERE instnum = 1"), "0")
        << table;
  }
  // Installation 2's registry row stays, so only the chosen number is removed.
  EXPECT_EQ(SqlValue(DefaultDatabase(), "SELECT count(*) FROM RegistryUpdate WHERE instnum = 2"), "1");
}

TEST_F(DatabaseCommandTest, DbNamesTheFileAndTheDefaultIsLeftAlone) {
  std::string path = MakeDatabase("mine.dvc", kExample);
  // --db points at a separate file. The stat at 123 proves that none of these commands made the
  // default database.
  CliRun r = Run({"list", "--db", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tExample 1.0\n2\tOther\n");
  r = Cli({"show", "--db", path, "2"});  // no machine needed
  ASSERT_EQ(r.status, 0) << r.err;
  // Installation 2's one added file joins to directory D: through FileParentDirectories. Only the
  // start of the line is checked.
  EXPECT_NE(r.out.find("Added files: 1\n    D:\\d.txt    size 1"), std::string::npos) << r.out;
  // The -- ends option parsing, so --dashes-- is taken as NAME rather than as an unknown option.
  r = Run({"rename", "--db", path, "2", "--", "--dashes--"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SqlValue(path, "SELECT descr FROM install WHERE instnum = 2"), "--dashes--");
  struct stat st{};
  EXPECT_NE(::stat(DefaultDatabase().c_str(), &st), 0) << "no default database was made";
}

TEST_F(DatabaseCommandTest, BadArgumentsAndBadFilesFailClearlyAndChangeNothing) {
  std::string path = MakeDatabase("mine.dvc", kExample);
  // A text file with the .dvc ending, to be refused as not SQLite.
  std::string text = m_prefix.Dir() / "notes.dvc";
  WriteTestFile(text, "not a database\n");
  // A valid database whose dbver claims 2.0.
  std::string newer = MakeDatabase("newer.dvc", "UPDATE dbver SET version = '2.0'");
  // The name holds byte 27, used by the terminal check at 176.
  std::string evil = MakeDatabase("evil.dvc", "INSERT INTO install VALUES (1, 'red' || char(27) || '[31m', '')");
  const std::string missing = m_prefix.Dir() / "missing.dvc";
  // Status 2 covers usage mistakes and files that are no usable install database. Status 1 covers
  // a usable file where the request cannot be carried out: no such number, a duplicate, empty or
  // too long name, or a lock.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of what is printed on standard error
  } cases[] = {
      {{"list", "extra", "--db", path}, 2, "sentrack-cli list: unexpected argument \"extra\""},
      {{"show", "--db", path}, 2, "sentrack-cli show: N is missing"},
      {{"rename", "1", "--db", path}, 2, "sentrack-cli rename: NAME is missing"},
      {{"delete", "1", "--db"}, 2, "sentrack-cli delete: --db needs a value"},
      {{"list", "--dbx", path}, 2, "unknown option \"--dbx\""},
      {{"show", "1x", "--db", path}, 2, "\"1x\" is not an installation number"},
      {{"show", "99999999999", "--db", path}, 2, "is not an installation number"},
      {{"delete", "9", "--db", path}, 1, path + " has no installation number 9"},
      {{"rename", "1", "OTHER", "--db", path}, 1, "already holds another installation called \"OTHER\""},
      {{"rename", "1", "", "--db", path}, 1, "a name that is not empty"},
      {{"rename", "1", std::string(300, 'x'), "--db", path}, 1, "descr"},
      {{"list", "--raw", "--db", path}, 2, "unknown option \"--raw\""},
      // A file that is no install database is the user's mistake, said as such.
      {{"list", "--db", missing}, 2, "sentrack-cli list: there is no install database at " + missing + "\n"},
      {{"show", "1", "--db", missing}, 2, "sentrack-cli show: there is no install database at " + missing},
      {{"rename", "1", "X", "--db", missing}, 2, "sentrack-cli rename: there is no install database at " + missing},
      {{"delete", "1", "--db", missing, "--yes"}, 2, "sentrack-cli delete: there is no install database at " + missing},
      {{"list", "--db", m_prefix.Dir() / "nofolder/x.dvc"}, 2, "there is no install database at"},
      {{"list", "--db", m_prefix.Dir().Path()}, 2, m_prefix.Dir().Path() + " is a folder, not an install database"},
      {{"list", "--db", text}, 2, "sentrack-cli list: " + text + " is not an install database: it is not an SQLite "
                                  "database file\n"},
      {{"show", "1", "--db", newer}, 2, newer + " has the format version 2.0, which this program does not know"},
  };
  std::string before = ReadTestFile(path);
  for (const auto& c : cases) {
    CliRun r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    // A substring check, because the full messages carry more text.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // These are the user's mistakes, so the message must not point at Support.
    EXPECT_EQ(r.err.find("Support"), std::string::npos) << "not a fault to report: " << r.err;
    // Failures print nothing on standard output.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadTestFile(path), before);
  EXPECT_EQ(ReadTestFile(text), "not a database\n");
  struct stat st{};
  // Opening a missing path must not create the file, nor the nofolder directory.
  EXPECT_NE(::stat(missing.c_str(), &st), 0) << "nothing is made";
  EXPECT_NE(::stat((m_prefix.Dir() / "nofolder").c_str(), &st), 0);

  // What a file holds cannot drive the terminal.
  CliRun r = Run({"list", "--db", evil});
  ASSERT_EQ(r.status, 0) << r.err;
  // The escape byte comes out as the four characters \x1B, so file text cannot send control
  // sequences.
  EXPECT_EQ(r.out, "1\tred\\x1B[31m\n");

  // Another program writes to the file: reading works, changing waits and fails.
  sqlite3* other = nullptr;
  // A second connection. BEGIN IMMEDIATE takes SQLite's reserved lock, which lets others read but
  // keeps them from writing.
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Reading is not blocked by the other writer.
  EXPECT_EQ(Run({"list", "--db", path}).status, 0);
  // delete cannot get its write lock. It ends with status 1 and names the lock as the reason.
  r = Run({"delete", "1", "--db", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path + " is locked by another program"), std::string::npos) << r.err;
  // Release the lock and close before checking that the failed delete left the file as it was.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(ReadTestFile(path), before);
}

TEST_F(DatabaseCommandTest, ShowPrintsRegistryValuesAsTheyReadAndWithRawAsStored) {
  // What the recorder stores, and UTF-16 text and broken data of other writers.
  const std::string home = FormatRegistryValue("%USERPROFILE%\\Acme\0"s, REG_EXPAND_SZ, true, false);
  // Two strings separated by NUL and ended by a double NUL, as a multi-string holds them.
  const std::string paths = FormatRegistryValue("C:\\A\0Gr\xC3\xBC\xC3\x9F" "e\0\0"s, REG_MULTI_SZ, true, false);
  const std::string tab = FormatRegistryValue("a\tb\0"s, REG_EXPAND_SZ, true, false);
  // Written by hand as another writer might store text: an even count of bytes, which show decodes
  // (seen at 219).
  const std::string wide = "hex(2):e4,00,00,00,";
  // Three bytes, an odd count, so show cannot decode it and prints it as stored (seen at 217).
  const std::string odd = "hex(2):25,00,41,";
  // Builds one RegistryUpdate tuple under a fixed key. The last column is the kind: 1 added, 2
  // modified, 3 deleted, as the sections at 212 show.
  auto row = [](const char* name, const std::string& pre, const std::string& post, int kind) {
    return "(1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\Software\\Acme', '" + std::string(name) + "', '" + pre +
           "', '" + post + "', " + std::to_string(kind) + ")";
  };
  const std::string path = MakeDatabase(
      "reg.dvc", "INSERT INTO install VALUES (1, 'Acme', '');"
                 "INSERT INTO RegistryUpdate VALUES " + row("Home", "", home, 1) + ", " + row("Paths", "", paths, 1) +
                     ", " + row("Num", "", "dword:0000000a", 1) + ", " + row("Wide", wide, tab, 2) + ", " +
                     row("Odd", odd, "", 3) + ";");
  // The start of every registry line: indent, key, then four spaces.
  const std::string key = "    HKEY_CURRENT_USER\\Software\\Acme    ";
  CliRun r = Run({"show", "1", "--db", path});
  ASSERT_EQ(r.status, 0) << r.err;
  // Text types print quoted, a tab prints as \t and a multi-string prints as a bracketed list. Num
  // is no text and prints as stored. The values were inserted as Home, Paths, Num but print as
  // Home, Num, Paths.
  EXPECT_NE(r.out.find("Added registry values: 3\n" +
                       key + "Home = \"%USERPROFILE%\\Acme\"\n" +
                       key + "Num = dword:0000000a\n" +
                       key + "Paths = [\"C:\\A\", \"Gr\xC3\xBC\xC3\x9F" "e\"]\n"
                       "Deleted registry values: 1\n" +
                       key + "Odd = hex(2):25,00,41,\n"
                       "Modified registry values: 1\n" +
                       key + "Wide: \"\xC3\xA4\" -> \"a\\tb\"\n"),
            std::string::npos)
      << r.out;

  // With --raw, every value prints exactly as the row stores it.
  r = Run({"show", "--raw", "1", "--db", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Added registry values: 3\n" +
                       key + "Home = " + home + "\n" +
                       key + "Num = dword:0000000a\n" +
                       key + "Paths = " + paths + "\n"
                       "Deleted registry values: 1\n" +
                       key + "Odd = " + odd + "\n"
                       "Modified registry values: 1\n" +
                       key + "Wide: " + wide + " -> " + tab + "\n"),
            std::string::npos)
      << r.out;
  // Confirms that home is stored in hex(2) form, so the quoted line at 212 came from decoding it.
  EXPECT_EQ(home.rfind("hex(2):25,55,53,45,52,", 0), 0u) << home;
}

TEST_F(DatabaseCommandTest, YesConvertsAnOlderDatabaseWithoutATerminal) {
  // Each command with the start of its output after conversion.
  const struct {
    std::vector<std::string> args;
    std::string out;  // the start of what the command prints
  } commands[] = {
      {{"list"}, "1\tOld App\n"},
      {{"show", "1"}, "Installation 1: Old App\n"},
      {{"rename", "1", "New Name"}, "Renamed installation 1 from \"Old App\" to \"New Name\"\n"},
      {{"delete", "1"}, "Deleted installation 1 \"Old App\"\n"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args[0]);
    // A new 1.1-format file for each command, so a conversion done by one cannot affect the next.
    const std::string path = MakeOldInstallDatabase(m_prefix.Dir() / (c.args[0] + ".dvc"), "1.1",
                                                    "INSERT INTO install VALUES (1, 'Old App', '');");
    const std::string before = ReadTestFile(path);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--db", path});
    CliRun r = Run(args);
    // Without --yes and with no terminal to ask on, the command refuses with status 2, and the
    // file stays byte for byte the same.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("The format of the database " + path + " is too old"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("run the command again with --yes"), std::string::npos) << r.err;
    EXPECT_EQ(ReadTestFile(path), before);

    // --yes approves the conversion. The command then runs, and the file afterwards reads as
    // format 1.2.
    args.push_back("--yes");
    r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the start is compared, because show prints more than the header.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(SqlValue(path, "SELECT version FROM dbver"), "1.2");
  }
}

}  // namespace
