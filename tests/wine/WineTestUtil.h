// Running Wine in tests: finding it, running its programs with their output
// in a log, a prefix made by Wine with the host's fonts set by the test, and
// snapshots and analyses of that prefix written down as one line per change.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "talk/Messages.h"
#include "tools/SkipLibrary.h"

extern char** environ;

inline bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// A program on PATH, or "" when there is none.
inline std::string FindOnPath(const std::string& name) {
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
inline bool FindWine(std::string& wine, std::string& server) {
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
inline int RunLogged(const std::vector<std::string>& args, const std::string& log, int timeoutSeconds) {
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

// Builds a Windows program from a tool's source in dir; "" with the reason
// in why when the tool is missing or failed.
inline std::string Build(const std::vector<std::string>& command, const std::string& dir, const std::string& output,
                  std::string& why) {
  std::string tool = FindOnPath(command.front());
  if (tool.empty()) {
    why = command.front() + " is not installed";
    return "";
  }
  std::vector<std::string> args = command;
  args.front() = tool;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd) || ::chdir(dir.c_str()) != 0) {
    why = "cannot enter " + dir;
    return "";
  }
  int rc = RunLogged(args, dir + "/build.log", 120);
  if (::chdir(cwd) != 0) rc = -1;
  if (rc != 0) {
    why = command.front() + " failed: " + ReadTestFile(dir + "/build.log");
    return "";
  }
  return dir + "/" + output;
}

// Writes every call down as one line: "added file C:\X\a.txt", "added key
// HKEY_...", "added value HKEY_... Name = data", "modified value ... -> data",
// "INI C:\windows\win.ini [S] item: before -> after".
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

// A prefix made by Wine (wineboot -i) in a temporary directory, with HOME and
// the XDG directories there too (Wine writes menu entries and icons below
// them) and the host's fonts those of a folder the test fills (FONTCONFIG_FILE
// names a configuration with that folder only), so that what a test sees does
// not depend on the machine it runs on. The prefix's wineserver is ended
// after each step and when the test ends.
class CWinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FindWine(m_wine, m_server)) GTEST_SKIP() << "Wine is not installed (Debian's wine64 package)";
    Status loaded = m_skip.Load();
    ASSERT_TRUE(loaded) << loaded.Message();
    m_prefixDir = m_dir / "prefix";
    m_log = m_dir / "wine.log";
    m_fontDir = m_dir / "fonts";
    m_env.Set("HOME", m_dir / "home");
    m_env.Set("XDG_DATA_HOME", m_dir / "home/.local/share");
    m_env.Set("XDG_CONFIG_HOME", m_dir / "home/.config");
    m_env.Set("XDG_CACHE_HOME", m_dir / "home/.cache");
    m_env.Set("XDG_RUNTIME_DIR", m_dir / "runtime");
    m_env.Set("WINEPREFIX", m_prefixDir);
    m_env.Set("WINEDEBUG", "-all");
    m_env.Set("FONTCONFIG_FILE", m_dir / "fonts.conf");
    m_env.Unset("DISPLAY");
    m_env.Unset("WAYLAND_DISPLAY");
    ASSERT_TRUE(MakeHostDirs(m_dir / "home"));
    ASSERT_TRUE(MakeHostDirs(m_dir / "runtime"));
    ASSERT_TRUE(MakeHostDirs(m_fontDir));
    ::chmod((m_dir / "runtime").c_str(), 0700);
    WriteTestFile(m_dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                        "<fontconfig>\n  <dir>" + m_fontDir + "</dir>\n  <cachedir>" +
                                            std::string(m_dir / "fontcache") + "</cachedir>\n</fontconfig>\n");
    ASSERT_EQ(Wine({"wineboot", "-i"}, 180), 0) << ReadTestFile(m_log);
  }
  void TearDown() override {
    // The server must be gone before the prefix is: a new prefix made on the
    // same inode would otherwise meet the old server.
    if (!m_server.empty()) {
      RunLogged({m_server, "-k"}, m_log, 30);
      RunLogged({m_server, "-w"}, m_log, 30);
    }
  }

  // Runs a Windows program (or Wine's own) in the prefix and waits for the
  // prefix's server to end. Its exit status.
  int Wine(std::vector<std::string> args, int timeoutSeconds = 120) {
    args.insert(args.begin(), m_wine);
    int rc = RunLogged(args, m_log, timeoutSeconds);
    if (RunLogged({m_server, "-w"}, m_log, 60) != 0) return -1;
    return rc;
  }
  // Adds fonts to the host's font folder: copies of the fonts Debian's
  // fonts-dejavu-core puts in /usr/share/fonts. False when there are none.
  bool AddHostFonts() {
    const std::string source = "/usr/share/fonts/truetype/dejavu";
    int copied = 0;
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf", "DejaVuSans-Bold.ttf"}) {
      std::string text = ReadTestFile(source + "/" + name);
      if (text.empty()) continue;
      WriteTestFile(m_fontDir + "/" + name, text);
      ++copied;
    }
    return copied > 0;
  }

  // The installer's selection: every fixed disk, every registry root, CRCs;
  // snapshots in C:\Snaps. Opens the machine's registry anew, as Wine left it.
  void OpenMachine() {
    ASSERT_TRUE(CPrefix::Open(m_prefixDir, m_prefix));
    m_fs = std::make_unique<CPrefixFileSystem>(m_prefix);
    m_registry = std::make_unique<CRegistry>();
    ASSERT_TRUE(CRegistry::Open(m_prefix, *m_registry));
    m_settings = std::make_unique<CSettings>(*m_registry);
    m_settings->LoadSnapshotSelection();
  }
  void TakeSnapshot() {
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    ASSERT_TRUE(m_settings->SetScanFiles(true));
    ASSERT_TRUE(m_settings->SetAllFixedDisks(true));
    ASSERT_TRUE(m_settings->SetRegistryToScan("0001020304"));
    ASSERT_TRUE(m_settings->SetIncludeCrc(true));
    ASSERT_TRUE(MakeHostDirs(m_prefixDir + "/drive_c/Snaps"));
    ASSERT_TRUE(m_settings->SetBackupDir("C:\\Snaps"));
    m_messages.Answer(MsgAnswer::kYes);
    Status s = ::TakeSnapshot(*m_settings, *m_fs, *m_registry, m_messages, nullptr);
    ASSERT_TRUE(s) << s.Message();
  }
  // Analyses the snapshot against the prefix as Wine left it; the calls in
  // the order made.
  void Analyse(CListRecorder& recorder) {
    CRegistry after;
    ASSERT_TRUE(CRegistry::Open(m_prefix, after));
    CSnapshotEngine engine(*m_settings, *m_fs, after, m_messages, nullptr, &m_skip);
    engine.SetSnapshotPath(GetSnapshotFilePath(*m_settings));
    Status opened = engine.OpenForReading();
    ASSERT_TRUE(opened) << opened.Message();
    EXPECT_TRUE(engine.Run(CSnapshotEngine::Mode::kAnalysis, &recorder)) << engine.LastStatus().Message();
    engine.CloseFile();
    EXPECT_GT(engine.Counter(kKeyRecords), 1000) << "the whole registry was compared";
    EXPECT_GT(engine.Counter(kEntriesSeen), 500) << "the whole of drive C: was compared";
  }

  CTempDir m_dir;
  CEnvGuard m_env;
  std::string m_wine, m_server, m_prefixDir, m_log, m_fontDir;
  CPrefix m_prefix;
  std::unique_ptr<CPrefixFileSystem> m_fs;
  std::unique_ptr<CRegistry> m_registry;
  std::unique_ptr<CSettings> m_settings;
  CScriptedMessageBox m_messages;
  CSkipLibrary m_skip;
};

// The calls sorted, for comparing sets of changes.
inline std::vector<std::string> Sorted(std::vector<std::string> calls) {
  std::sort(calls.begin(), calls.end());
  return calls;
}
