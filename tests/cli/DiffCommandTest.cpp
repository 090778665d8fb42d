// sentrack-cli diff: the differences since the snapshot as lines, nothing
// recorded, the snapshot kept, and diff's exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/RegValueRecord.h"
#include "platform/Registry.h"
#include "tests/TestUtil.h"
#include "tests/cli/CliPrefixTest.h"
#include "tests/engine/CoreTestUtil.h"

using namespace std::string_literals;

namespace {

// 2024-01-15 12:00:00 UTC.
constexpr time_t kNoon = 1705320000;

// Fixture that writes files on the machine's C: drive with a fixed modification time, and knows
// where the snapshot lives.
class DiffCommandTest : public CCliPrefixTest {
 protected:
  void File(const std::string& relative, const std::string& text, time_t modified = kNoon) {
    const std::string host = m_prefix.Host("drive_c/" + relative);
    WriteTestFile(host, text);
    // Access and modification time are both set to modified, with 0 nanoseconds. This way the
    // dates in the diff lines are the same on any host.
    timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << relative;
  }
  // The file that snapshot --yes writes and that diff must leave in place.
  std::string Snapshot() const { return m_prefix.Dir() / "data/sentrack/Snapshots/snapshot.dvs"; }
};

TEST_F(DiffCommandTest, PrintsEachDifferenceAndKeepsTheSnapshot) {
  // With no snapshot, diff cannot compare and fails with status 2.
  CliRun r = Run({"diff"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("there is no snapshot to compare the machine with"), std::string::npos) << r.err;

  File("App/keep.txt", "keep");
  File("App/gone.txt", "gone");
  File("App/app.ini", "[S]\nA=1\nB=2\n");
  // Old will be modified and Gone deleted after the snapshot.
  ASSERT_EQ(Run({"reg", "add", "HKLM\\Software\\Test", "/v", "Old", "/t", "REG_DWORD", "/d", "1", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "add", "HKLM\\Software\\Test", "/v", "Gone", "/d", "g", "/f"}).status, 0);
  r = Run({"snapshot", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;

  // An unchanged machine gives status 0 and no lines. The zero counts go to standard error.
  r = Run({"diff"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("0 added, 0 deleted, 0 modified files; 0 added, 0 deleted, 0 modified registry entries"),
            std::string::npos)
      << r.err;

  // A new size and a time 60 seconds later, so the date moves from 12:00:00 to 12:01:00.
  File("App/keep.txt", "kept!", kNoon + 60);
  ASSERT_EQ(::unlink(m_prefix.Host("drive_c/App/gone.txt").c_str()), 0);
  File("App/New/setup.log", "line\n");
  File("App/app.ini", "[S]\nA=2\nB=2\nC=tab\there\n", kNoon + 60);
  ASSERT_EQ(Run({"reg", "add", "HKLM\\Software\\Test", "/v", "Old", "/t", "REG_DWORD", "/d", "2", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "delete", "HKLM\\Software\\Test", "/v", "Gone", "/f"}).status, 0);
  // /ve sets the default value, which diff shows as @ under the new key.
  ASSERT_EQ(Run({"reg", "add", "HKLM\\Software\\Test\\Sub", "/ve", "/d", "x", "/f"}).status, 0);

  // In the order found: the file section (the listing of C:\App), the INI
  // file, the registry. IncludeCRC is off by default.
  const std::string expected =
      "added directory\tC:\\App\\New\t\tdirectory\n"
      "added file\tC:\\App\\New\\setup.log\t\t5 bytes, 2024-01-15 12:00:00, A\n"
      "modified file\tC:\\App\\app.ini\t12 bytes, 2024-01-15 12:00:00, A\t23 bytes, 2024-01-15 12:01:00, A\n"
      "modified file\tC:\\App\\keep.txt\t4 bytes, 2024-01-15 12:00:00, A\t5 bytes, 2024-01-15 12:01:00, A\n"
      "deleted file\tC:\\App\\gone.txt\t4 bytes, 2024-01-15 12:00:00, A\t\n"
      "modified ini\tC:\\App\\app.ini [S] A\t1\t2\n"
      "added ini\tC:\\App\\app.ini [S] C\t\ttab\\there\n"
      "modified value\tHKEY_LOCAL_MACHINE\\Software\\Test\\Old\tREG_DWORD dword:00000001\tREG_DWORD dword:00000002\n"
      "deleted value\tHKEY_LOCAL_MACHINE\\Software\\Test\\Gone\tREG_SZ \"g\"\t\n"
      "added key\tHKEY_LOCAL_MACHINE\\Software\\Test\\Sub\t\tkey\n"
      "added value\tHKEY_LOCAL_MACHINE\\Software\\Test\\Sub\\@\t\tREG_SZ \"x\"\n";
  // Status 1 means differences were found. Files: 2 added (the New directory and setup.log), 1
  // deleted, 2 modified. Registry: 2 added (key Sub and its @), 1 deleted, 1 modified. The INI
  // value's tab prints as \t so each line keeps its field tabs. The second run must match the
  // first, so diff records nothing and uses nothing up.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first diff" : "the same again: nothing was used up");
    r = Run({"diff"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("2 added, 1 deleted, 2 modified files; 2 added, 1 deleted, 1 modified registry entries"),
              std::string::npos)
        << r.err;
    struct stat st;
    // The snapshot file still exists after each run.
    EXPECT_EQ(::stat(Snapshot().c_str(), &st), 0);
  }

  // Settings changed since the snapshot: trouble, with the reason.
  ASSERT_EQ(Run({"reg", "add", "HKCU\\Software\\Quorvel\\DV Engine\\SnapshotSelection", "/v", "REGISTRYTOSCAN", "/d",
                 "02", "/f"})
                .status,
            0);
  // Status 2 with no lines. The message compares the roots the snapshot scanned with those the
  // setting now selects.
  r = Run({"diff"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("it scanned the registry roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "
                       "HKEY_USERS, HKEY_CURRENT_CONFIG; the settings now select HKEY_LOCAL_MACHINE"),
            std::string::npos)
      << r.err;

  // A snapshot whose file section is damaged (its offset points into the
  // middle of a record): trouble, with the offset.
  ASSERT_EQ(Run({"reg", "add", "HKCU\\Software\\Quorvel\\DV Engine\\SnapshotSelection", "/v", "REGISTRYTOSCAN", "/d",
                 "0001020304", "/f"})
                .status,
            0);
  std::string bytes = ReadTestFile(Snapshot());
  // One byte is overwritten in place, so the file keeps its length and only its content is
  // damaged.
  bytes[29] = '\x7f';
  WriteTestFile(Snapshot(), bytes);
  r = Run({"diff"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("snapshot.dvs, offset "), std::string::npos) << r.err;
  // An unknown option is a usage mistake, status 2.
  EXPECT_EQ(Run({"diff", "--bogus"}).status, 2);
}

TEST_F(DiffCommandTest, RegistryTextValuesAreShownAsTextAndWithRawAsStored) {
  // The snapshot is taken first, so every value added below counts as a difference.
  ASSERT_EQ(Run({"snapshot", "--yes"}).status, 0);
  const std::string key = "HKLM\\Software\\Acme";
  ASSERT_EQ(Run({"reg", "add", key, "/v", "Home", "/t", "REG_EXPAND_SZ", "/d", "%USERPROFILE%\\Acme", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "add", key, "/v", "Paths", "/t", "REG_MULTI_SZ", "/d", "C:\\A\\0Gr\xC3\xBC\xC3\x9F" "e", "/f"})
                .status,
            0);
  ASSERT_EQ(Run({"reg", "add", key, "/v", "Tab", "/t", "REG_EXPAND_SZ", "/d", "a\tb", "/f"}).status, 0);
  {
    // Text-typed data that is no string: the hive keeps its bytes.
    CRegistry registry;
    // Writes into the hive directly, storing three bytes typed REG_EXPAND_SZ.
    ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), registry));
    CRegKey acme;
    ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Acme", acme));
    ASSERT_TRUE(registry.SetValue(acme, "Odd", CRegValue::Binary("\x25\x00\x41"s, REG_EXPAND_SZ)));
    // Flush puts the value into the hive file before diff reads it.
    ASSERT_TRUE(registry.Flush());
  }
  const std::string path = "added value\tHKEY_LOCAL_MACHINE\\Software\\Acme\\";
  // The same formatter the database test uses gives the stored forms that --raw must print.
  const std::string home = FormatRegistryValue("%USERPROFILE%\\Acme\0"s, REG_EXPAND_SZ, true, false);
  const std::string paths = FormatRegistryValue("C:\\A\0Gr\xC3\xBC\xC3\x9F" "e\0\0"s, REG_MULTI_SZ, true, false);
  const struct {
    bool raw;
    std::vector<std::string> lines;
  } cases[] = {
      {false,
       {path + "Home\t\tREG_EXPAND_SZ \"%USERPROFILE%\\Acme\"\n",
        path + "Paths\t\tREG_MULTI_SZ [\"C:\\A\", \"Gr\xC3\xBC\xC3\x9F" "e\"]\n",
        path + "Tab\t\tREG_EXPAND_SZ \"a\\tb\"\n",
        path + "Odd\t\tREG_EXPAND_SZ hex(2):25,00,41,\n"}},
      {true,
       {path + "Home\t\tREG_EXPAND_SZ " + home + "\n",
        path + "Paths\t\tREG_MULTI_SZ " + paths + "\n",
        path + "Tab\t\tREG_EXPAND_SZ hex(2):61,09,62,00,\n",
        path + "Odd\t\tREG_EXPAND_SZ hex(2):25,00,41,\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw ? "--raw" : "readable");
    CliRun r = Run(c.raw ? std::vector<std::string>{"diff", "--raw"} : std::vector<std::string>{"diff"});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // Every line keeps its four fields.
    size_t lines = 0;
    // Counts the tabs per line. Four fields mean three tabs, so a tab inside a value, such as
    // Tab's a\tb, must be escaped or the count breaks.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
      EXPECT_EQ(std::count(r.out.begin() + long(at), r.out.begin() + long(end), '\t'), 3) << r.out.substr(at, end - at);
    }
    // Five lines: the added key Acme and its four values.
    EXPECT_EQ(lines, 5u) << r.out;  // the key and its four values
  }
}

}  // namespace
