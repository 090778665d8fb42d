#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/cli/CliRun.h"

namespace {

class RegCommandTest : public ::testing::Test {
 protected:
  CliRun Reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", m_prefix.Prefix().Root(), "reg"});
    return Cli(args);
  }
  CTestPrefix m_prefix;
};

}  // namespace

TEST_F(RegCommandTest, AddedValuesQueryBackInEveryType) {
  struct Case {
    std::vector<std::string> add;
    std::string line;
  } cases[] = {
      {{"/v", "Text", "/t", "REG_SZ", "/d", "hello world"}, "    Text    REG_SZ    hello world"},
      {{"/v", "Plain", "/d", "no type given"}, "    Plain    REG_SZ    no type given"},
      {{"/v", "Exp", "/t", "reg_expand_sz", "/d", "%TEMP%\\x"}, "    Exp    REG_EXPAND_SZ    %TEMP%\\x"},
      {{"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b c"}, "    Multi    REG_MULTI_SZ    a\\0b c"},
      {{"/v", "Sep", "/t", "REG_MULTI_SZ", "/s", ";", "/d", "x;y"}, "    Sep    REG_MULTI_SZ    x\\0y"},
      {{"/v", "Num", "/t", "REG_DWORD", "/d", "0x10"}, "    Num    REG_DWORD    0x10"},
      {{"/v", "Dec", "/t", "REG_DWORD", "/d", "4294967295"}, "    Dec    REG_DWORD    0xffffffff"},
      {{"/v", "Big", "/t", "REG_QWORD", "/d", "0x1122334455667788"}, "    Big    REG_QWORD    0x1122334455667788"},
      {{"/v", "Bin", "/t", "REG_BINARY", "/d", "0a0B"}, "    Bin    REG_BINARY    0A0B"},
      {{"/v", "Nothing", "/t", "REG_NONE", "/d", ""}, "    Nothing    REG_NONE    "},
      {{"/ve", "/d", "default"}, "    (Default)    REG_SZ    default"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"add", "HKCU\\Software\\Test"};
    args.insert(args.end(), c.add.begin(), c.add.end());
    CliRun r = Reg(args);
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.err;
  }
  CliRun q = Reg({"query", "HKEY_CURRENT_USER\\Software\\Test"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out.substr(0, q.out.find('\n')), "HKEY_CURRENT_USER\\Software\\Test");
  for (const Case& c : cases) EXPECT_NE(q.out.find("\n" + c.line + "\n"), std::string::npos) << c.line << "\n" << q.out;
  CliRun one = Reg({"query", "hkcu\\software\\test", "/v", "num"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "HKEY_CURRENT_USER\\Software\\Test\n    Num    REG_DWORD    0x10\n");
  // The file holds them as Wine writes them.
  std::string user = ReadTestFile(m_prefix.Host("user.reg"));
  EXPECT_NE(user.find("\n[Software\\\\Test] "), std::string::npos);
  EXPECT_NE(user.find("\n\"Num\"=dword:00000010\n"), std::string::npos) << user;
  EXPECT_NE(user.find("\n\"Multi\"=str(7):\"a\\0b c\\0\"\n"), std::string::npos) << user;
}

TEST_F(RegCommandTest, KeysAndSubkeysDeleteAndOverwrite) {
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\Vendor\\App\\Sub"}).status, 0);
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\Vendor\\App", "/v", "V", "/d", "1"}).status, 0);
  CliRun exists = Reg({"add", "HKLM\\Software\\Vendor\\App", "/v", "v", "/d", "2"});
  EXPECT_NE(exists.status, 0);
  EXPECT_NE(exists.err.find("/f"), std::string::npos) << exists.err;
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\Vendor\\App", "/v", "v", "/d", "2", "/f"}).status, 0);
  CliRun q = Reg({"query", "HKLM\\Software\\Vendor\\App"});
  EXPECT_EQ(q.out, "HKEY_LOCAL_MACHINE\\Software\\Vendor\\App\n    V    REG_SZ    2\n\n"
                   "HKEY_LOCAL_MACHINE\\Software\\Vendor\\App\\Sub\n");
  CliRun all = Reg({"query", "HKLM\\Software\\Vendor", "/s"});
  EXPECT_EQ(all.out, "HKEY_LOCAL_MACHINE\\Software\\Vendor\n\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\App\n"
                     "    V    REG_SZ    2\n\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\App\\Sub\n\n");
  ASSERT_EQ(Reg({"delete", "HKLM\\Software\\Vendor\\App", "/v", "V"}).status, 0);
  EXPECT_NE(Reg({"query", "HKLM\\Software\\Vendor\\App", "/v", "V"}).status, 0);
  ASSERT_EQ(Reg({"delete", "HKLM\\Software\\Vendor"}).status, 0);
  CliRun gone = Reg({"query", "HKLM\\Software\\Vendor"});
  EXPECT_NE(gone.status, 0);
  EXPECT_NE(gone.err.find("not found"), std::string::npos) << gone.err;
  EXPECT_EQ(ReadTestFile(m_prefix.Host("system.reg")).find("Vendor"), std::string::npos);
}

TEST_F(RegCommandTest, ErrorsExitNonZeroWithAMessage) {
  const std::vector<std::string> bad[] = {
      {"query", "HKXX\\Software"},
      {"query", "HKEY_DYN_DATA\\Config"},
      {"query", "HKLM\\No\\Such\\Key"},
      {"query", "HKLM\\Software", "/v", "missing"},
      {"add", "HKCU\\Software\\T", "/v", "x", "/t", "REG_FOO", "/d", "1"},
      {"add", "HKCU\\Software\\T", "/v", "x", "/t", "REG_DWORD", "/d", "12z"},
      {"add", "HKCU\\Software\\T", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"},
      {"add", "HKCU\\Software\\T", "/v", "x", "/t", "REG_BINARY", "/d", "abc"},
      {"add", "HKCU\\Software\\T", "/v"},
      {"delete", "HKLM"},
      {"delete", "HKU\\.DEFAULT"},
      {"frobnicate", "HKLM"},
      {"query"},
      {},
  };
  for (const auto& args : bad) {
    CliRun r = Reg(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_NE(r.status, 0) << shown;
    EXPECT_NE(r.err.find("sentrack-cli reg"), std::string::npos) << shown << ": " << r.err;
  }
  EXPECT_EQ(ReadTestFile(m_prefix.Host("user.reg")).find("[Software\\\\T]"), std::string::npos);
}

TEST_F(RegCommandTest, CopyHiveChecksTheRoundTrip) {
  // A hive as this program's own prefix writes it comes back byte for byte.
  std::string out = m_prefix.Dir() / "copy.reg";
  CliRun r = Cli({"reg", "copy-hive", m_prefix.Host("system.reg"), out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("written back byte for byte"), std::string::npos) << r.out;
  EXPECT_EQ(ReadTestFile(out), ReadTestFile(m_prefix.Host("system.reg")));
  // Values out of Wine's order are reported with the line where they differ.
  std::string unsorted = m_prefix.Dir() / "unsorted.reg";
  WriteTestFile(unsorted, "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n[A] 1\n#time=19db1ded5d71680\n"
                          "\"b\"=\"1\"\n\"a\"=\"2\"\n");
  r = Cli({"reg", "copy-hive", unsorted});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("differs from line 6"), std::string::npos) << r.err;
  // A damaged hive is refused with its file and line, and nothing is written.
  std::string damaged = m_prefix.Dir() / "damaged.reg";
  WriteTestFile(damaged, "WINE REGISTRY Version 2\n\n[A] 1\n\"v\"=hex:0z\n");
  r = Cli({"reg", "copy-hive", damaged, m_prefix.Dir() / "never.reg"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(damaged + ":4: "), std::string::npos) << r.err;
  EXPECT_NE(::access((m_prefix.Dir() / "never.reg").c_str(), F_OK), 0);
}
