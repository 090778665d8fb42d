// Setup detection against real Wine: a Windows program named SETUP.EXE
// running in a prefix made by Wine is counted by its Windows path, and only
// from that prefix.
#include <gtest/gtest.h>

#include "tests/wine/WineTestUtil.h"
#include "tools/SetupPrograms.h"

namespace {

// Wine's own ping.exe: a Windows program that runs a while without a window.
std::string WinePingExe() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows"}) {
    std::string path = std::string(dir) + "/ping.exe";
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

using WineSetupDetectionTest = CWinePrefixTest;

TEST_F(WineSetupDetectionTest, ASetupRunningInThePrefixIsCountedByItsWindowsPath) {
  std::string ping = WinePingExe();
  if (ping.empty()) GTEST_SKIP() << "Wine's ping.exe is not installed";
  WriteTestFile(m_prefixDir + "/drive_c/TEMP/SETUP.EXE", ReadTestFile(ping));

  auto counterFor = [](const std::string& prefixRoot, std::vector<std::string>* names) {
    return CSetupProgramCounter([prefixRoot, names](const std::function<bool(const ProcessEntry&)>& visit) {
      return EnumerateProcesses({"/proc", prefixRoot}, [&](const ProcessEntry& e) {
        if (names && IsSetupProgramName(ProgramFileName(e.name))) names->push_back(e.name);
        return visit(e);
      });
    });
  };
  std::vector<std::string> names;
  CSetupProgramCounter counter = counterFor(m_prefixDir, &names);
  CSetupProgramCounter elsewhere = counterFor(m_dir / "home/.wine", nullptr);
  EXPECT_EQ(counter.Count(false).count, 0);

  // Started the way a user starts a setup: wine64 with the Windows path.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {m_wine, "C:\\TEMP\\SETUP.EXE", "-n", "60", "127.0.0.1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  int count = 0;
  for (int tries = 0; tries < 300 && count == 0; ++tries) {
    names.clear();
    count = counter.Count(false).count;
    if (count == 0) ::usleep(100000);
  }
  EXPECT_EQ(count, 1) << ReadTestFile(m_log);
  EXPECT_EQ(names, std::vector<std::string>{"C:\\TEMP\\SETUP.EXE"});
  EXPECT_EQ(elsewhere.Count(false).count, 0);

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  RunLogged({m_server, "-k"}, m_log, 30);
  RunLogged({m_server, "-w"}, m_log, 30);
  EXPECT_EQ(counter.Count(false).count, 0);
}

}  // namespace
