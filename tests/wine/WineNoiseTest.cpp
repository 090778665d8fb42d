// Wine's own noise: a prefix made by Wine, a snapshot, a Windows program run
// in it that installs nothing, and an analysis that must report nothing.
// Runs only where Wine is installed (Debian's wine64; scripts/deps installs
// it), and is labelled "wine" in CTest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/ChangeRecorder.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tests/engine/CoreTestUtil.h"
#include "tools/Messages.h"
#include "tools/SkipLibrary.h"

extern char** environ;

namespace {

bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// A program on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  std::string path = GetEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

// Wine's loader and its server: wine64 or wine on PATH, else where Debian's
// wine64 package puts them; the server beside the loader, else on PATH.
bool FindWine(std::string& wine, std::string& server) {
  wine = FindOnPath("wine64");
  if (wine.empty()) wine = FindOnPath("wine");
  if (wine.empty() && IsExecutable("/usr/lib/wine/wine64")) wine = "/usr/lib/wine/wine64";
  if (wine.empty()) return false;
  server = wine.substr(0, wine.rfind('/') + 1) + "wineserver";
  if (!IsExecutable(server)) server = FindOnPath("wineserver");
  return !server.empty();
}

// Runs a program with the process's environment, its output appended to
// log, and waits for it at most timeoutSeconds (then kills it). The exit
// status, or -1 when it could not be started or had to be killed.
int RunLogged(const std::vector<std::string>& args, const std::string& log, int timeoutSeconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Writes every call down as one line.
class CListRecorder : public IChangeRecorder {
 public:
  std::vector<std::string> calls;
  void RecordAddedFile(const std::string& directory, const CFileRecord& current) override {
    calls.push_back("added file " + directory + "\\" + std::string(current.Name()));
  }
  void RecordDeletedFile(const std::string& directory, const CFileRecord& snapshot) override {
    calls.push_back("deleted file " + directory + "\\" + std::string(snapshot.Name()));
  }
  void RecordModifiedFile(const std::string& directory, const CFileRecord& snapshot, const CFileRecord&) override {
    calls.push_back("modified file " + directory + "\\" + std::string(snapshot.Name()));
  }
  void RecordAddedValue(const std::string& keyPath, const CRegValueRecord& current) override {
    calls.push_back("added " + Value(keyPath, current));
  }
  void RecordDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) override {
    calls.push_back("deleted " + Value(keyPath, snapshot));
  }
  void RecordModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                           const CRegValueRecord& current) override {
    calls.push_back("modified " + Value(keyPath, snapshot) + " -> " +
                    FormatRegistryValue(current.Data(), current.Type(), true, false));
  }
  void RecordIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                     const std::string& before, const std::string& after) override {
    calls.push_back("INI " + iniPath + " [" + section + "] " + item + ": " + before + " -> " + after);
  }

 private:
  static std::string Value(const std::string& keyPath, const CRegValueRecord& r) {
    if (r.NameLength() == 0) return "key " + keyPath;
    return "value " + keyPath + " " + std::string(r.Name()) + " = " +
           FormatRegistryValue(r.Data(), r.Type(), true, false);
  }
};

TEST(WineNoiseTest, ProgramThatInstallsNothingLeavesNothingToReport) {
  std::string wine, server;
  if (!FindWine(wine, server)) GTEST_SKIP() << "Wine is not installed (Debian's wine64 package)";
  ASSERT_TRUE(ProcessSkipLibraryLoadStatus()) << ProcessSkipLibraryLoadStatus().Message();

  CTempDir dir;
  const std::string prefixDir = dir / "prefix";
  const std::string log = dir / "wine.log";
  CEnvGuard env;
  // Wine writes menu entries, icons and its configuration below these.
  env.Set("HOME", dir / "home");
  env.Set("XDG_DATA_HOME", dir / "home/.local/share");
  env.Set("XDG_CONFIG_HOME", dir / "home/.config");
  env.Set("XDG_CACHE_HOME", dir / "home/.cache");
  env.Set("XDG_RUNTIME_DIR", dir / "runtime");
  env.Set("WINEPREFIX", prefixDir);
  env.Set("WINEDEBUG", "-all");
  env.Unset("DISPLAY");
  env.Unset("WAYLAND_DISPLAY");
  ASSERT_TRUE(MakeHostDirs(dir / "home"));
  ASSERT_TRUE(MakeHostDirs(dir / "runtime"));
  ::chmod((dir / "runtime").c_str(), 0700);
  // The server ends before the test does, whatever happens in between.
  struct CServerStop {
    std::string server, log;
    ~CServerStop() { RunLogged({server, "-k"}, log, 30); }
  } stop{server, log};

  ASSERT_EQ(RunLogged({wine, "wineboot", "-i"}, log, 180), 0) << ReadTestFile(log);
  ASSERT_EQ(RunLogged({server, "-w"}, log, 60), 0) << ReadTestFile(log);

  CPrefix prefix;
  ASSERT_TRUE(CPrefix::Open(prefixDir, prefix));
  CPrefixFileSystem fs(prefix);
  CScriptedMessageBox messages;
  CRegistry before;
  ASSERT_TRUE(CRegistry::Open(prefix, before));
  // The installer's selection: every fixed disk, every registry root.
  CSettings settings(before);
  settings.LoadSnapshotSelection();
  ASSERT_TRUE(settings.SetScanFiles(true));
  ASSERT_TRUE(settings.SetAllFixedDisks(true));
  ASSERT_TRUE(settings.SetRegistryToScan("0001020304"));
  ASSERT_TRUE(settings.SetIncludeCrc(true));
  ASSERT_TRUE(MakeHostDirs(prefixDir + "/drive_c/Snaps"));
  ASSERT_TRUE(settings.SetBackupDir("C:\\Snaps"));
  messages.Answer(MsgAnswer::kYes);
  Status s = TakeSnapshot(settings, fs, before, messages, nullptr);
  ASSERT_TRUE(s) << s.Message();

  ASSERT_EQ(RunLogged({wine, "cmd", "/c", "exit"}, log, 120), 0) << ReadTestFile(log);
  ASSERT_EQ(RunLogged({server, "-w"}, log, 60), 0) << ReadTestFile(log);

  // Analyses the snapshot against the hives as Wine left them.
  auto analyse = [&](CListRecorder& recorder) {
    CRegistry after;
    ASSERT_TRUE(CRegistry::Open(prefix, after));
    CSnapshotEngine engine(settings, fs, after, messages, nullptr);
    engine.SetSnapshotPath(GetSnapshotFilePath(settings));
    Status opened = engine.OpenForReading();
    ASSERT_TRUE(opened) << opened.Message();
    EXPECT_TRUE(engine.Run(CSnapshotEngine::Mode::kAnalysis, &recorder)) << engine.LastStatus().Message();
    engine.CloseFile();
    EXPECT_GT(engine.Counter(kKeyRecords), 1000) << "the whole registry was compared";
    EXPECT_GT(engine.Counter(kEntriesSeen), 500) << "the whole of drive C: was compared";
  };
  CListRecorder quiet;
  ASSERT_NO_FATAL_FAILURE(analyse(quiet));
  EXPECT_EQ(quiet.calls, std::vector<std::string>{});

  // What a program writes through Wine is found, and only that.
  ASSERT_EQ(RunLogged({wine, "reg", "add", "HKCU\\Software\\Example", "/v", "V", "/d", "1", "/f"}, log, 120), 0)
      << ReadTestFile(log);
  ASSERT_EQ(RunLogged({wine, "cmd", "/c", "echo x>C:\\made.txt"}, log, 120), 0) << ReadTestFile(log);
  ASSERT_EQ(RunLogged({server, "-w"}, log, 60), 0) << ReadTestFile(log);
  CListRecorder changed;
  ASSERT_NO_FATAL_FAILURE(analyse(changed));
  std::vector<std::string> expected = {"added file C:\\made.txt", "added key HKEY_CURRENT_USER\\Software\\Example",
                                       "added value HKEY_CURRENT_USER\\Software\\Example V = \"1\""};
  EXPECT_EQ(std::vector<std::string>(changed.calls.begin(), changed.calls.begin() + std::min<size_t>(3, changed.calls.size())),
            expected);
  // HKEY_USERS shows the user's hive again under the user's sid.
  ASSERT_EQ(changed.calls.size(), 5u) << ::testing::PrintToString(changed.calls);
  EXPECT_NE(changed.calls[3].find("added key HKEY_USERS\\S-1-5-"), std::string::npos) << changed.calls[3];
  EXPECT_NE(changed.calls[4].find("\\Software\\Example V = \"1\""), std::string::npos) << changed.calls[4];
}

}  // namespace
