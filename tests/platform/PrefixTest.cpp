/*
 * Tests of the Wine prefix. They cover how Locate picks or creates it from WINEPREFIX, HOME and
 * XDG_DATA_HOME, with CEnvScope putting those variables back after each test. They check that a
 * plain directory is refused, how drives are listed from dosdevices links with their types and
 * free space, and how Windows paths map to host paths and back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Prefix.h"
#include "tests/TestUtil.h"

namespace {

// Sets environment variables for the lifetime of a test and restores them.
class CEnvScope {
 public:
  // The current value is saved before the change so the destructor can restore it.
  void Set(const char* name, const std::string& value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    ::unsetenv(name);
  }
  // Each name saved is put back as it was before the test: set to its old value if it existed,
  // otherwise unset.
  ~CEnvScope() {
    for (auto& [name, value] : m_saved) {
      if (value.first) ::setenv(name.c_str(), value.second.c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  void Save(const char* name) {
    // Only the first save of a name counts. Otherwise a second Set, as WINEPREFIX gets in
    // LocatePrefersWineprefixThenDotWine, would record the test's value and restore that.
    if (m_saved.count(name)) return;
    const char* v = std::getenv(name);
    // The flag tells an unset variable from one set to an empty string.
    m_saved[name] = {v != nullptr, v ? v : ""};
  }
  std::map<std::string, std::pair<bool, std::string>> m_saved;
};

bool IsLink(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling link still counts.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(PrefixTest, LocateCreatesTheEmbeddedDefaultWithTheWineLayout) {
  CTempDir home;
  CEnvScope env;
  // With WINEPREFIX unset and HOME a fresh directory with no .wine, Locate falls through to the
  // default under XDG_DATA_HOME.
  env.Unset("WINEPREFIX");
  env.Set("HOME", home.Path());
  env.Set("XDG_DATA_HOME", home / "data");
  CPrefix prefix;
  Status s = CPrefix::Locate(prefix);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(prefix.Root(), home / "data/sentrack/machine");
  for (const char* dir : {"drive_c/windows/system32", "drive_c/windows/Fonts", "drive_c/windows/temp",
                          "drive_c/Program Files"})
    EXPECT_EQ(::access((prefix.Root() + "/" + dir).c_str(), F_OK), 0) << dir;
  EXPECT_TRUE(IsLink(prefix.Root() + "/dosdevices/c:"));
  EXPECT_TRUE(IsLink(prefix.Root() + "/dosdevices/z:"));
  // rfind from position 0 returns 0 only when the file starts with the header.
  EXPECT_EQ(ReadTestFile(prefix.Root() + "/system.reg").rfind("WINE REGISTRY Version 2\n", 0), 0u);
  EXPECT_EQ(::access((prefix.Root() + "/drive_c/users/" + prefix.UserName()).c_str(), F_OK), 0);

  // A second start finds the same prefix and does not rebuild it.
  WriteTestFile(prefix.Root() + "/drive_c/marker.txt", "x");
  // The marker written after the first Locate must survive, which shows the second call opened the
  // prefix and did not rebuild it.
  CPrefix again;
  ASSERT_TRUE(CPrefix::Locate(again));
  EXPECT_EQ(again.Root(), prefix.Root());
  EXPECT_EQ(ReadTestFile(prefix.Root() + "/drive_c/marker.txt"), "x");
}

TEST(PrefixTest, LocatePrefersWineprefixThenDotWine) {
  CTempDir home;
  CEnvScope env;
  env.Set("HOME", home.Path());
  env.Set("XDG_DATA_HOME", home / "data");
  CPrefix made;
  ASSERT_TRUE(CPrefix::Create(home / ".wine", made));
  ASSERT_TRUE(CPrefix::Create(home / "other", made));

  // Both .wine and other are valid prefixes, so which one is chosen depends only on WINEPREFIX.
  env.Unset("WINEPREFIX");
  CPrefix p;
  ASSERT_TRUE(CPrefix::Locate(p));
  EXPECT_EQ(p.Root(), home / ".wine");

  env.Set("WINEPREFIX", home / "other");
  ASSERT_TRUE(CPrefix::Locate(p));
  EXPECT_EQ(p.Root(), home / "other");

  // WINEPREFIX naming something that is missing is an error, not a new prefix.
  env.Set("WINEPREFIX", home / "missing");
  Status s = CPrefix::Locate(p);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find(home / "missing"), std::string::npos);
  // access failing shows that nothing was created at the missing path.
  EXPECT_NE(::access((home / "missing").c_str(), F_OK), 0);
}

TEST(PrefixTest, RefusesADirectoryThatIsNotAPrefix) {
  CTempDir dir;
  WriteTestFile(dir / "notaprefix/readme.txt", "hello");
  CPrefix p;
  Status s = CPrefix::Open(dir / "notaprefix", p);
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("is not a Wine prefix"), std::string::npos) << s.Message();
  // Create is refused as well on an existing directory that is not a prefix, and readme.txt is
  // left as it was.
  s = CPrefix::Create(dir / "notaprefix", p);
  EXPECT_FALSE(s);
  EXPECT_EQ(ReadTestFile(dir / "notaprefix/readme.txt"), "hello");
}

TEST(PrefixTest, DrivesWithTypesDanglingLinksAndFreeSpace) {
  CTestPrefix t;
  const CPrefix& p = t.Prefix();
  // e: points nowhere, d: points to a real directory, and d:: is a device entry that must not add
  // a second D.
  ASSERT_EQ(::symlink("/nonexistent/target", t.Host("dosdevices/e:").c_str()), 0);
  ASSERT_TRUE(MakeHostDirs(t.Dir() / "cd"));
  ASSERT_EQ(::symlink((t.Dir() / "cd").c_str(), t.Host("dosdevices/d:").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/sr0", t.Host("dosdevices/d::").c_str()), 0);  // raw device entries are not drives

  std::vector<CDrive> drives = p.Drives();
  std::string letters;
  for (const auto& d : drives) letters += d.letter;
  // The letters come back in alphabetical order, and the dangling E: is still listed.
  EXPECT_EQ(letters, "CDEZ");

  EXPECT_EQ(p.GetDriveType("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(p.GetDriveType("D:"), DRIVE_FIXED);
  EXPECT_EQ(p.GetDriveType("E:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(p.GetDriveType("Z:\\"), DRIVE_REMOTE);  // the host root is never a fixed disk by default
  EXPECT_EQ(p.GetDriveType("Q:\\"), DRIVE_NO_ROOT_DIR);

  // The copy is configured, so p keeps its defaults. A lower-case 'd' is accepted like an
  // upper-case letter.
  CPrefix configured = p;
  configured.SetDriveTypeNames({{'d', "cdrom"}, {'Z', "hd"}});
  EXPECT_EQ(configured.GetDriveType("D:\\"), DRIVE_CDROM);
  EXPECT_EQ(configured.GetDriveType("Z:\\"), DRIVE_FIXED);

  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(p.GetDiskFreeSpace("C:\\windows", freeBytes, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  // A drive whose link target is missing has no free space to report, and the path error names the
  // target.
  Status s = p.GetDiskFreeSpace("E:\\", freeBytes, total);
  EXPECT_FALSE(s);
  std::string host;
  s = p.ToHostPath("E:\\x", host);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("/nonexistent/target"), std::string::npos) << s.Message();
}

TEST(PrefixTest, MapsWindowsPathsIgnoringCaseAndBack) {
  CTestPrefix t;
  const CPrefix& p = t.Prefix();
  WriteTestFile(t.Host("drive_c/Program Files/Acme Tools/Bin/Tool.DLL"), "x");
  WriteTestFile(t.Host("drive_c/windows/system.ini"), "x");
  WriteTestFile(t.Host("drive_c/Mixed/readme"), "x");
  // Both spellings exist, which can only happen on a case-sensitive host.
  WriteTestFile(t.Host("drive_c/Mixed/README"), "x");

  struct Case {
    const char* win;
    const char* host;  // relative to the prefix
  } cases[] = {
      {"C:\\Program Files\\Acme Tools\\Bin\\Tool.DLL", "drive_c/Program Files/Acme Tools/Bin/Tool.DLL"},
      {"c:\\PROGRAM FILES\\acme tools\\bin\\tool.dll", "drive_c/Program Files/Acme Tools/Bin/Tool.DLL"},
      {"\\\\?\\C:\\WINDOWS\\SYSTEM.INI", "drive_c/windows/system.ini"},
      {"C:/windows/./Temp/../system.ini", "drive_c/windows/system.ini"},
      {"C:\\Mixed\\README", "drive_c/Mixed/README"},  // the exact match wins
      {"C:\\Mixed\\readme", "drive_c/Mixed/readme"},
      {"C:\\WINDOWS\\New Dir\\New.txt", "drive_c/windows/New Dir/New.txt"},  // not there yet: kept as written
      {"C:\\", "drive_c"},
  };
  // Each case must map to exactly that host path. Components are matched ignoring case but keep
  // their spelling on disk, "\\?\" and forward slashes are accepted, "." and ".." are resolved,
  // and a part that does not exist yet is kept as written.
  for (const auto& c : cases) {
    std::string host;
    ASSERT_TRUE(p.ToHostPath(c.win, host)) << c.win;
    EXPECT_EQ(host, t.Host(c.host)) << c.win;
  }

  std::string win;
  ASSERT_TRUE(p.ToWinPath(t.Host("drive_c/Program Files/Acme Tools/Bin/Tool.DLL"), win));
  EXPECT_EQ(win, "C:\\Program Files\\Acme Tools\\Bin\\Tool.DLL");
  ASSERT_TRUE(p.ToWinPath(t.Host("drive_c"), win));
  EXPECT_EQ(win, "C:\\");
  // A path that goes through the dosdevices link for c: maps back to drive C: as well.
  ASSERT_TRUE(p.ToWinPath(t.Host("dosdevices/c:/windows"), win));
  EXPECT_EQ(win, "C:\\windows");
  ASSERT_TRUE(p.ToWinPath("/usr/share", win));  // outside drive C: the host root drive holds it
  EXPECT_EQ(win, "Z:\\usr\\share");
  ASSERT_TRUE(p.ToWinPath(t.Host("drive_c/not yet/there.txt"), win));
  EXPECT_EQ(win, "C:\\not yet\\there.txt");
  // A relative host path has no Windows form and is refused.
  EXPECT_FALSE(p.ToWinPath("relative/path", win));
}
