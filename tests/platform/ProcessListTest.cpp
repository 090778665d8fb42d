// The process walk of setup detection: a folder laid out like /proc with
// Wine and native processes, and real children on the real /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/ProcessList.h"
#include "tests/TestUtil.h"

namespace {

struct FakeProcess {
  std::string pid;
  std::vector<std::string> args;  // the command line
  std::vector<std::string> env;   // "NAME=value"
  std::string exe;                // target of the exe link; "" for none
};

std::string Joined(const std::vector<std::string>& parts, size_t padding = 0) {
  std::string out;
  for (const std::string& p : parts) out += p + '\0';
  return out + std::string(padding, '\0');
}

void AddProcess(const std::string& root, const FakeProcess& p) {
  std::string dir = root + "/" + p.pid;
  // Wine pads the command line it rewrote with NULs.
  WriteTestFile(dir + "/cmdline", Joined(p.args, 8));
  WriteTestFile(dir + "/environ", Joined(p.env));
  if (!p.exe.empty()) {
    ASSERT_EQ(::symlink(p.exe.c_str(), (dir + "/exe").c_str()), 0);
  }
}

std::multimap<int, std::pair<int, std::string>> Walk(const ProcessListOptions& options) {
  std::multimap<int, std::pair<int, std::string>> seen;
  EXPECT_TRUE(EnumerateProcesses(options, [&](const ProcessEntry& e) {
    seen.insert({e.pid, {e.task, e.name}});
    return true;
  }));
  return seen;
}

TEST(ProcessListTest, ReportsWindowsProgramsOfThePrefixAndNativeProgramsByTheirExecutable) {
  CTempDir dir;
  const std::string proc = dir / "proc", prefix = dir / "pfx", other = dir / "other", home = dir / "home";
  ASSERT_TRUE(MakeHostDirs(prefix));
  ASSERT_TRUE(MakeHostDirs(other));
  ASSERT_TRUE(MakeHostDirs(home + "/.wine"));
  const std::string wine = "/usr/lib/wine/wine64";
  AddProcess(proc, {"10", {"C:\\TEMP\\SETUP.EXE", "/s"}, {"WINEPREFIX=" + prefix, "HOME=" + home}, wine});
  // The prefix written with a trailing slash is the same prefix.
  AddProcess(proc, {"11", {"./INSTALL.EXE"}, {"WINEPREFIX=" + prefix + "/"}, wine});
  // Another prefix's setup, and one of ~/.wine (no WINEPREFIX).
  AddProcess(proc, {"12", {"C:\\TEMP\\SETUP.EXE"}, {"WINEPREFIX=" + other}, wine});
  AddProcess(proc, {"13", {"C:\\TEMP\\SETUP.EXE"}, {"HOME=" + home}, wine});
  // A 16-bit setup inside winevdm.exe.
  AddProcess(proc, {"14", {"C:\\windows\\system32\\winevdm.exe", "--app-name", "A:\\SETUP.EXE", "A:\\SETUP.EXE"},
                    {"WINEPREFIX=" + prefix}, wine});
  // A process still starting shows the loader first.
  AddProcess(proc, {"15", {wine, "D:\\SETUP.EXE"}, {"WINEPREFIX=" + prefix}, wine});
  // Native programs, one without a readable executable.
  AddProcess(proc, {"20", {"bash"}, {}, "/usr/bin/bash"});
  AddProcess(proc, {"21", {"kworker"}, {}, ""});
  // Not processes: other entries of /proc.
  WriteTestFile(proc + "/self/cmdline", Joined({"x"}));
  WriteTestFile(proc + "/uptime", "1 2");

  auto seen = Walk({proc, prefix});
  std::multimap<int, std::pair<int, std::string>> expected = {
      {10, {0, "C:\\TEMP\\SETUP.EXE"}},
      {11, {0, "./INSTALL.EXE"}},
      {14, {0, "C:\\windows\\system32\\winevdm.exe"}},
      {14, {1, "A:\\SETUP.EXE"}},
      {15, {0, "D:\\SETUP.EXE"}},
      {20, {0, "/usr/bin/bash"}},
      {21, {0, ""}},
  };
  EXPECT_EQ(seen, expected);

  // From the point of view of ~/.wine its process is the one reported.
  auto fromHome = Walk({proc, home + "/.wine"});
  EXPECT_EQ(fromHome.count(13), 1u);
  EXPECT_EQ(fromHome.count(10), 0u);
}

TEST(ProcessListTest, TheWalkEndsWhenTheCallerSaysSoAndFailsWithoutAProcessFolder) {
  CTempDir dir;
  for (int pid = 1; pid <= 5; ++pid) AddProcess(dir / "proc", {std::to_string(pid), {"x"}, {}, "/bin/x"});
  int calls = 0;
  EXPECT_TRUE(EnumerateProcesses({dir / "proc", dir.Path()}, [&](const ProcessEntry&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(EnumerateProcesses({dir / "missing", dir.Path()}, [](const ProcessEntry&) { return true; }));
}

// A running child whose argv[0] is a Windows program path, as Wine shows
// its processes.
class CChild {
 public:
  CChild(const std::string& argv0, const std::string& prefix) {
    std::string envPrefix = "WINEPREFIX=" + prefix;
    char* argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>("30"), nullptr};
    char* envp[] = {envPrefix.data(), nullptr};
    int rc = ::posix_spawn(&m_pid, "/bin/sleep", nullptr, nullptr, argv, envp);
    if (rc != 0) ADD_FAILURE() << "cannot start /bin/sleep: " << rc;
  }
  ~CChild() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

TEST(ProcessListTest, FindsARealChildByItsWindowsProgramPathOnlyOnItsPrefix) {
  CTempDir dir;
  ASSERT_TRUE(MakeHostDirs(dir / "pfx"));
  ASSERT_TRUE(MakeHostDirs(dir / "elsewhere"));
  CChild setup("C:\\TEMP\\SETUP.EXE", dir / "pfx");
  CChild stranger("C:\\TEMP\\SETUP.EXE", dir / "elsewhere");
  ASSERT_GT(setup.Pid(), 0);
  // The children exist once the spawn returned, but their exec may not have
  // ended (until then the environment cannot be read): wait for both.
  auto execed = [](pid_t pid) {
    std::string environment;
    return ReadHostFile("/proc/" + std::to_string(pid) + "/environ", environment) &&
           environment.find("WINEPREFIX=") != std::string::npos;
  };
  for (int tries = 0; tries < 200 && !(execed(setup.Pid()) && execed(stranger.Pid())); ++tries) ::usleep(10000);
  std::multimap<int, std::pair<int, std::string>> seen = Walk({"/proc", dir / "pfx"});
  auto it = seen.find(setup.Pid());
  ASSERT_NE(it, seen.end());
  EXPECT_EQ(it->second, std::make_pair(0, std::string("C:\\TEMP\\SETUP.EXE")));
  EXPECT_EQ(seen.count(stranger.Pid()), 0u);
  // This test program itself is native, reported by its executable.
  auto self = seen.find(int(::getpid()));
  ASSERT_NE(self, seen.end());
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(self->second.second, std::string(exe, size_t(n)));
}

// A file is in use when a Windows program of the prefix maps it or holds it
// open; programs of other prefixes and native programs do not count.
TEST(ProcessListTest, FilesHeldByThePrefixsProgramsAreInUse) {
  CTestPrefix target;
  CTempDir dir;
  const std::string proc = dir / "proc", other = dir / "other";
  ASSERT_TRUE(MakeHostDirs(other));
  const std::string wine = "/usr/lib/wine/wine64";
  const std::string mapped = target.Host("drive_c/windows/system32/mapped.dll");
  const std::string opened = target.Host("drive_c/windows/system32/opened.dat");
  const std::string elsewhere = target.Host("drive_c/windows/system32/elsewhere.dll");
  const std::string free = target.Host("drive_c/windows/system32/free.dll");
  for (const std::string& f : {mapped, opened, elsewhere, free}) WriteTestFile(f, "MZ");
  auto mapsLine = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    char line[512];
    std::snprintf(line, sizeof line, "7f0000000000-7f0000001000 r-xp 00000000 %02x:%02x %llu    %s\n",
                  major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino), path.c_str());
    return std::string(line);
  };
  AddProcess(proc, {"30", {"C:\\Program Files\\App\\app.exe"}, {"WINEPREFIX=" + target.Prefix().Root()}, wine});
  WriteTestFile(proc + "/30/maps", "00400000-00401000 r--p 00000000 00:00 0 \n" + mapsLine(mapped));
  ASSERT_TRUE(MakeHostDirs(proc + "/30/fd"));
  ASSERT_EQ(::symlink(opened.c_str(), (proc + "/30/fd/7").c_str()), 0);
  // The same file held by another prefix's program and by a native one.
  AddProcess(proc, {"31", {"C:\\app.exe"}, {"WINEPREFIX=" + other}, wine});
  WriteTestFile(proc + "/31/maps", mapsLine(elsewhere));
  AddProcess(proc, {"32", {"cat"}, {}, "/usr/bin/cat"});
  ASSERT_TRUE(MakeHostDirs(proc + "/32/fd"));
  ASSERT_EQ(::symlink(elsewhere.c_str(), (proc + "/32/fd/3").c_str()), 0);

  CPrefixFileSystem fs(target.Prefix());
  fs.SetProcRoot(proc);
  struct Case {
    const char* path;
    bool inUse;
  } cases[] = {
      {"C:\\windows\\system32\\mapped.dll", true},   {"C:\\WINDOWS\\system32\\OPENED.DAT", true},
      {"C:\\windows\\system32\\elsewhere.dll", false}, {"C:\\windows\\system32\\free.dll", false},
      {"C:\\windows\\system32\\missing.dll", false},
  };
  for (const Case& c : cases) {
    Status s = fs.CheckInUse(c.path);
    EXPECT_EQ(s.GetCode() == Status::Code::kBusy, c.inUse) << c.path << ": " << s.Message();
    if (!c.inUse) EXPECT_TRUE(s) << c.path << ": " << s.Message();
  }
}

}  // namespace
