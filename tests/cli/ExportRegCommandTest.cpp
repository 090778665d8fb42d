// sentrack-cli export-reg on a temporary machine: the file it writes for
// each category and state, relocation, and its refusals with their exit
// status.
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "tests/TestUtil.h"
#include "tests/cli/CliPrefixTest.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// Rows as the recorder stores them: an added key and value, a deleted
// value, a modified default value; and a second installation with a value
// that code page 1252 cannot hold.
const char kRows[] =
    "INSERT INTO install VALUES (1, 'Example', ''), (2, 'Greek', ''), (3, 'Nothing', '');"
    "INSERT INTO RegistryUpdate VALUES"
    "  (1, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Example', '', '', '', 1),"
    "  (1, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Example', 'Path', '',"
    "     '\"C:\\Program Files\\Example\"', 1),"
    "  (1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\Software\\Old', 'Gone', 'hex:01,02,', '', 3),"
    "  (1, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\X', '@', 'dword:00000001', '\"Caf\xC3\xA9\"', 2),"
    "  (2, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER\\X', 'Omega', '', '\"\xCE\xA9\"', 1);";

// Every exported file starts with this header. Lines end in CR LF.
constexpr char kHeader[] = "REGEDIT4\r\n\r\n";
// The key row with an empty value name exports as its header alone, followed by an empty line and
// the separator line.
constexpr char kKeyRow[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\r\n\r\n\r\n";
// A deleted value exports its before data as stored.
constexpr char kDeletedRow[] = "[HKEY_CURRENT_USER\\Software\\Old]\r\n\"Gone\"=hex:01,02,\r\n\r\n";
constexpr char kModifiedBefore[] = "[HKEY_CURRENT_USER\\X]\r\n@=dword:00000001\r\n\r\n";
// The stored two-byte UTF-8 character comes out as one byte in code page 1252.
constexpr char kModifiedAfter[] = "[HKEY_CURRENT_USER\\X]\r\n@=\"Caf\xE9\"\r\n\r\n";

// Each test gets a fresh database from kRows. Export puts the command and --db in front of the
// caller's arguments.
class ExportRegCommandTest : public CCliPrefixTest {
 protected:
  void SetUp() override { m_db = MakeInstallDatabase(m_prefix.Dir() / "example.dvc", kRows); }
  CliRun Export(std::vector<std::string> args) {
    args.insert(args.begin(), {"export-reg", "--db", m_db});
    return Run(args);
  }
  std::string m_db;
  // Members are initialized after the base class, so m_prefix already exists here.
  std::string m_out = m_prefix.Dir() / "out.reg";
};

TEST_F(ExportRegCommandTest, EachCategoryInItsStates) {
  // REGEDIT4 strings double each backslash.
  const std::string pathRow =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\r\n\"Path\"=\"C:\\\\Program Files\\\\Example\"\r\n\r\n";
  // With no options, export writes the after state of all categories, the same as --after
  // --category all: added rows plus the modified value's new data. --before gives the deleted
  // value and the modified value's old data. --relocate replaces C:\Program Files with a token.
  struct Case {
    std::vector<std::string> options;
    std::string script;
  } cases[] = {
      {{}, kHeader + std::string(kKeyRow) + pathRow + kModifiedAfter},
      {{"--after", "--category", "all"}, kHeader + std::string(kKeyRow) + pathRow + kModifiedAfter},
      {{"--before"}, kHeader + std::string(kDeletedRow) + kModifiedBefore},
      {{"--category", "added"}, kHeader + std::string(kKeyRow) + pathRow},
      {{"--category", "deleted"}, kHeader + std::string(kDeletedRow)},
      {{"--category", "modified", "--before"}, kHeader + std::string(kModifiedBefore)},
      // The machine's folders as tokens.
      {{"--category", "added", "--relocate"},
       kHeader + std::string(kKeyRow) +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\r\n\"Path\"=\"%LNDS-CSIDL_PROGRAMFILESDIR%\\\\Example\"\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"1", m_out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliRun r = Export(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // A successful export prints nothing.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(ReadTestFile(m_out), c.script) << ::testing::PrintToString(c.options);
  }
}

TEST_F(ExportRegCommandTest, RefusalsAndTheirExitStatus) {
  // Sentinel content: no refused export may touch an existing file.
  WriteTestFile(m_out, "kept");
  // Installation 3 has no registry rows, and added rows have no before state, so both have nothing
  // to export. Installation 2's Omega value cannot be encoded in the default code page.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"1", m_out, "--before", "--after"}, 2, "sentrack-cli export-reg: --before and --after exclude each other\n"},
      {{"1", m_out, "--category", "new"}, 2,
       "sentrack-cli export-reg: --category takes added, deleted, modified or all, not \"new\"\n"},
      {{"x", m_out}, 2, "sentrack-cli export-reg: \"x\" is not an installation number\n"},
      {{"1"}, 2, "sentrack-cli export-reg: FILE is missing\n"},
      {{"9", m_out}, 1, "sentrack-cli export-reg: " + m_db + " has no installation number 9\n"},
      {{"3", m_out}, 1, "sentrack-cli export-reg: These registry entries cannot be exported\n"},
      {{"1", m_out, "--category", "added", "--before"}, 1,
       "sentrack-cli export-reg: These registry entries cannot be exported\n"},
      {{"2", m_out}, 1,
       "sentrack-cli export-reg: The value Omega under HKEY_CURRENT_USER\\X holds the character \xCE\xA9, which "
       "code page 1252 cannot represent.\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Export(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(ReadTestFile(m_out), "kept");
  }

  // A machine whose code page holds the character; a folder that is not
  // there for the file.
  {
    // Sets the machine's ACP to 1253. The same Omega export then succeeds, and the character
    // becomes one byte.
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), registry));
    CRegKey key;
    ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Nls\\CodePage", key));
    ASSERT_TRUE(registry.SetValue(key, "ACP", CRegValue::String("1253")));
    ASSERT_TRUE(registry.Flush());
  }
  CliRun r = Export({"2", m_out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTestFile(m_out), kHeader + std::string("[HKEY_CURRENT_USER\\X]\r\n\"Omega\"=\"\xD9\"\r\n\r\n"));
  const std::string missing = m_prefix.Dir() / "no/out.reg";
  // The parent folder is missing, so export fails with status 1. The message gives the path and,
  // after the colon, the reason.
  r = Export({"2", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The registry export file could not be created. " + missing + ": "), std::string::npos)
      << r.err;
}

}  // namespace
