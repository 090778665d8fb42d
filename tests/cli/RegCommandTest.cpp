/*
 * Runs the CLI's reg subcommand against a fresh test prefix and checks what it prints, what it
 * exits with and what ends up in the hive files. Most tests go through Reg, which runs one command
 * to completion with the prefix and subcommand put in front. The concurrency and unreadable-hive
 * tests use CBackgroundCli instead, which spawns the program with its output sent to files and
 * reaps it under a deadline. Each test gets its own fixture and so its own CTestPrefix.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Registry.h"
#include "tests/TestUtil.h"
#include "tests/cli/CliRun.h"

namespace {

// A sentrack-cli started in the background, its output going to files; many
// can run at once. Finish ends it after a deadline, so that a command that
// hangs fails the test instead of stopping it.
class CBackgroundCli {
 public:
  // args is taken by value, so the strings whose buffers go into argv stay alive across
  // posix_spawn. outputBase gains .out and .err to name the two capture files, which are truncated
  // so that a reused base starts empty.
  CBackgroundCli(std::vector<std::string> args, const std::string& outputBase)
      : m_out(outputBase + ".out"), m_err(outputBase + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is /dev/null, so a command that reads input sees end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program path becomes argv[0] as well as the file that posix_spawn executes.
    args.insert(args.begin(), SENTRACK_CLI);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves m_pid at -1, which makes Finish return a default CliRun and the
    // destructor do nothing.
    if (posix_spawn(&m_pid, SENTRACK_CLI, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Polls the child every 5 ms without blocking. Once the seconds have passed it sends SIGKILL,
  // reaps the child and puts the kill note at the start of err, ahead of whatever the child wrote
  // to stderr. A killed child has no normal exit, so status becomes -1.
  CliRun Finish(int seconds) {
    CliRun r;
    if (m_pid < 0) return r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        r.err = "killed after " + std::to_string(seconds) + " s\n";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Cleared so that a second Finish, or the destructor, does not wait on a pid that has already
    // been reaped.
    m_pid = -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadTestFile(m_out);
    r.err += ReadTestFile(m_err);
    return r;
  }
  // A child still running is killed at once: Finish(0) sets the deadline to now, so the first poll
  // that finds it alive ends it.
  ~CBackgroundCli() {
    if (m_pid > 0) Finish(0);
  }

 private:
  pid_t m_pid = -1;
  std::string m_out, m_err;
};

class RegCommandTest : public ::testing::Test {
 protected:
  // Puts --prefix and reg in front, so callers pass only what follows reg, e.g. {"query",
  // "HKCU\Software"}.
  CliRun Reg(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", m_prefix.Prefix().Root(), "reg"});
    return Cli(args);
  }
  // Runs sentrack-cli --prefix <the test prefix> args..., ended after 30 s.
  CliRun RunWithin30s(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", m_prefix.Prefix().Root()});
    // Every call reuses the capture base run in the prefix directory, so each run overwrites the
    // previous run's output files.
    return CBackgroundCli(args, m_prefix.Dir() / "run").Finish(30);
  }
  CTestPrefix m_prefix;
};

}  // namespace

// Each case adds one value under HKCU\Software\Test and gives the line query must print for it:
// four spaces, name, four spaces, type, four spaces, data. The cases show normalisation: no /t
// means REG_SZ, and type names ignore case. /s ; turns x;y into x\0y, the decimal DWORD 4294967295
// prints as 0xffffffff, and the hex bytes 0a0B print upper-cased as 0A0B.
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
    // EXPECT rather than ASSERT, so one failed add still lets the remaining cases run; the
    // expected line tells which case failed.
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.err;
  }
  // Queried under the long root name although the values were added with HKCU; the output's first
  // line also uses the long form.
  CliRun q = Reg({"query", "HKEY_CURRENT_USER\\Software\\Test"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out.substr(0, q.out.find('\n')), "HKEY_CURRENT_USER\\Software\\Test");
  // Each line is searched for between newlines, so one value's line cannot match the start of
  // another's.
  for (const Case& c : cases) EXPECT_NE(q.out.find("\n" + c.line + "\n"), std::string::npos) << c.line << "\n" << q.out;
  // Key path and value name are given in lower case yet match, and the output keeps the spellings
  // as stored, Software\Test and Num.
  CliRun one = Reg({"query", "hkcu\\software\\test", "/v", "num"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "HKEY_CURRENT_USER\\Software\\Test\n    Num    REG_DWORD    0x10\n");
  // The file holds them as Wine writes them.
  std::string user = ReadTestFile(m_prefix.Host("user.reg"));
  // In the file, the backslash in a key name is doubled and a space follows the closing bracket.
  EXPECT_NE(user.find("\n[Software\\\\Test] "), std::string::npos);
  // 0x10 is written after dword: as the eight hex digits 00000010.
  EXPECT_NE(user.find("\n\"Num\"=dword:00000010\n"), std::string::npos) << user;
  // The multi-string keeps its \0 separator and gains a terminating \0 in the file.
  EXPECT_NE(user.find("\n\"Multi\"=str(7):\"a\\0b c\\0\"\n"), std::string::npos) << user;
}

// Builds Vendor\App with an empty subkey Sub and a value V. It then checks that value names
// compare without case, that /f is needed to overwrite, and that deleting a key takes its subkeys
// with it.
TEST_F(RegCommandTest, KeysAndSubkeysDeleteAndOverwrite) {
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\Vendor\\App\\Sub"}).status, 0);
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\Vendor\\App", "/v", "V", "/d", "1"}).status, 0);
  // v differs from V only in case, so it counts as the existing value and the add is refused with
  // a message pointing at /f.
  CliRun exists = Reg({"add", "HKLM\\Software\\Vendor\\App", "/v", "v", "/d", "2"});
  EXPECT_NE(exists.status, 0);
  EXPECT_NE(exists.err.find("/f"), std::string::npos) << exists.err;
  // With /f the data becomes 2, but the name keeps its first spelling V, as the query below shows.
  ASSERT_EQ(Reg({"add", "HKLM\\Software\\Vendor\\App", "/v", "v", "/d", "2", "/f"}).status, 0);
  CliRun q = Reg({"query", "HKLM\\Software\\Vendor\\App"});
  // Without /s, the key's values are followed by a blank line and then by the full names of its
  // direct subkeys.
  EXPECT_EQ(q.out, "HKEY_LOCAL_MACHINE\\Software\\Vendor\\App\n    V    REG_SZ    2\n\n"
                   "HKEY_LOCAL_MACHINE\\Software\\Vendor\\App\\Sub\n");
  CliRun all = Reg({"query", "HKLM\\Software\\Vendor", "/s"});
  // With /s every key in the subtree is printed with its values and a trailing blank line,
  // starting with Vendor even though it holds no values.
  EXPECT_EQ(all.out, "HKEY_LOCAL_MACHINE\\Software\\Vendor\n\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\App\n"
                     "    V    REG_SZ    2\n\nHKEY_LOCAL_MACHINE\\Software\\Vendor\\App\\Sub\n\n");
  ASSERT_EQ(Reg({"delete", "HKLM\\Software\\Vendor\\App", "/v", "V"}).status, 0);
  EXPECT_NE(Reg({"query", "HKLM\\Software\\Vendor\\App", "/v", "V"}).status, 0);
  // Deleting Vendor removes App and Sub beneath it, and the system hive then holds no mention of
  // Vendor at all.
  ASSERT_EQ(Reg({"delete", "HKLM\\Software\\Vendor"}).status, 0);
  CliRun gone = Reg({"query", "HKLM\\Software\\Vendor"});
  EXPECT_NE(gone.status, 0);
  EXPECT_NE(gone.err.find("not found"), std::string::npos) << gone.err;
  EXPECT_EQ(ReadTestFile(m_prefix.Host("system.reg")).find("Vendor"), std::string::npos);
}

// Each command here must exit non-zero and name the reg subcommand in its message. The cases are
// unknown roots, missing keys and values, and an unknown type. They also cover DWORD data that is
// not a number or overflows at 4294967296, three hex digits for binary, and /v with no name. The
// rest are deleting a root or HKU\.DEFAULT, an unknown verb, and no arguments at all.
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
  // The empty case and {"query"} still reach the program with the prefix and reg put in front by
  // Reg.
  for (const auto& args : bad) {
    CliRun r = Reg(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_NE(r.status, 0) << shown;
    EXPECT_NE(r.err.find("sentrack-cli reg"), std::string::npos) << shown << ": " << r.err;
  }
  // None of the refused adds under HKCU\Software\T may have created that key.
  EXPECT_EQ(ReadTestFile(m_prefix.Host("user.reg")).find("[Software\\\\T]"), std::string::npos);
}

// copy-hive reads a hive and writes it back out. The single-argument run below still reports where
// the rewritten form would differ.
TEST_F(RegCommandTest, CopyHiveChecksTheRoundTrip) {
  // A hive as this program's own prefix writes it comes back byte for byte.
  std::string out = m_prefix.Dir() / "copy.reg";
  // Cli is called directly, without Reg, so no --prefix is given and the hive path alone names the
  // input.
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
  // access must fail, because a refused hive leaves no output file.
  EXPECT_NE(::access((m_prefix.Dir() / "never.reg").c_str(), F_OK), 0);
}

TEST_F(RegCommandTest, AddsStartedTogetherKeepEveryValue) {
  // 20 pairs of commands started at once, each writing a key of its own:
  // in the user's hive, the machine's and our own (which none has made yet).
  const int kPairs = 20;
  // keyOf spreads the pairs over three parents by pair % 3. For example, pair 4 side B gives
  // HKLM\Software\Race\B4, and that command stores B4 as Value. Every key is distinct, so any
  // missing value means one writer's rewrite lost another's.
  auto keyOf = [](int pair, char side) {
    static const char* kUnder[] = {"HKCU\\Software\\Race", "HKLM\\Software\\Race", "HKCU\\Software\\Quorvel\\Race"};
    return std::string(kUnder[pair % 3]) + "\\" + side + std::to_string(pair);
  };
  // All 40 processes are started before any is awaited, so their work on the hive files overlaps.
  // The capture base uses running.size() before the push, giving run0 to run39.
  std::vector<std::unique_ptr<CBackgroundCli>> running;
  for (int pair = 0; pair < kPairs; ++pair)
    for (char side : {'A', 'B'})
      running.push_back(std::make_unique<CBackgroundCli>(
          std::vector<std::string>{"--prefix", m_prefix.Prefix().Root(), "reg", "add", keyOf(pair, side), "/v",
                                   "Value", "/d", std::string(1, side) + std::to_string(pair)},
          m_prefix.Dir() / ("run" + std::to_string(running.size()))));
  for (auto& cli : running) {
    // Waiting in start order is enough, since each child runs on its own regardless; 120 s bounds
    // any child that hangs.
    CliRun r = cli->Finish(120);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The hives are read back through CRegistry directly, not through the CLI.
  CRegistry reg;
  ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), reg));
  for (int pair = 0; pair < kPairs; ++pair) {
    for (char side : {'A', 'B'}) {
      RegRoot root;
      std::string path;
      ASSERT_TRUE(ParseRegKeyPath(keyOf(pair, side), root, path));
      CRegKey key;
      CRegValue value;
      Status s = reg.OpenKey(root, path, key);
      if (s) s = reg.QueryValue(key, "Value", value);
      EXPECT_TRUE(s) << keyOf(pair, side) << ": " << s.Message();
      EXPECT_EQ(value.data, std::string(1, side) + std::to_string(pair)) << keyOf(pair, side);
    }
  }
  // Problems must be empty, meaning the hives left by the concurrent rewrites parse without
  // complaint.
  EXPECT_TRUE(reg.Problems().empty());
  // No temporary file is left behind.
  DIR* d = ::opendir(m_prefix.Prefix().Root().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) EXPECT_EQ(std::string(e->d_name).find(".reg.tmp"), std::string::npos) << e->d_name;
  ::closedir(d);
}

TEST_F(RegCommandTest, UnreadableHivesAreNamedAndFailTheCommands) {
  const std::string userReg = m_prefix.Host("user.reg");
  const std::string original = ReadTestFile(userReg);
  const std::string broken = original + "\n[Broken\n";
  const std::string brokenLine = std::to_string(std::count(original.begin(), original.end(), '\n') + 2);
  struct Case {
    const char* what;
    bool fifo;
    std::string said;
  } cases[] = {
      {"a FIFO", true, userReg + ": not a registry hive: it is a named pipe (FIFO)"},
      {"a damaged hive", false, userReg + ":" + brokenLine + ": key line without closing ']'"},
  };
  // Each case first unlinks user.reg, so the damaged-file case replaces the FIFO left behind by
  // the first case.
  for (const Case& c : cases) {
    ::unlink(userReg.c_str());
    if (c.fifo)
      ASSERT_EQ(::mkfifo(userReg.c_str(), 0600), 0);
    else
      WriteTestFile(userReg, broken);
    // What could be read is shown; the hive that could not be is said.
    CliRun machine = RunWithin30s({"machine"});
    // machine exits 1, yet it still prints the C: drive line and the Desktop folder line.
    EXPECT_EQ(machine.status, 1) << c.what << ": " << machine.err;
    EXPECT_NE(machine.err.find(c.said), std::string::npos) << c.what << ": " << machine.err;
    EXPECT_NE(machine.out.find("\n  C:  fixed"), std::string::npos) << c.what << ": " << machine.out;
    EXPECT_NE(machine.out.find("\n  Desktop            C:\\users\\"), std::string::npos) << c.what << ": " << machine.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reg", "query", "HKCU\\Software"}, {"reg", "query", "HKCU\\Software\\Wine"},
          {"reg", "add", "HKCU\\Software\\New", "/v", "x", "/d", "1"}}) {
      CliRun r = RunWithin30s(args);
      // args[2] is the key path, shown to tell the three commands apart.
      EXPECT_NE(r.status, 0) << c.what << ": " << args[2];
      EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << args[2] << ": " << r.err;
    }
    struct stat st;
    // lstat, not stat, so the test sees the FIFO itself. None of the commands may have replaced
    // the unreadable hive.
    ASSERT_EQ(::lstat(userReg.c_str(), &st), 0);
    if (c.fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(ReadTestFile(userReg), broken);
    }
  }
}
