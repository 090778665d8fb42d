// Wine's own noise: a prefix made by Wine, a snapshot, the host's fonts
// changed, a Windows program run in it that installs nothing, and an analysis
// that must report nothing. Runs only where Wine is installed (Debian's
// wine64; scripts/deps installs it), and is labelled "wine" in CTest.
#include "tests/wine/WineTestUtil.h"

#include "tests/cli/CliRun.h"

namespace {

using CWineNoiseTest = CWinePrefixTest;

TEST_F(CWineNoiseTest, ProgramThatInstallsNothingLeavesNothingToReport) {
  ASSERT_NO_FATAL_FAILURE(TakeSnapshot());
  // Wine registers the host's fonts anew on its next start.
  ASSERT_TRUE(AddHostFonts()) << "no fonts in /usr/share/fonts/truetype/dejavu (Debian's fonts-dejavu-core)";
  ASSERT_EQ(Wine({"cmd", "/c", "exit"}), 0) << ReadTestFile(m_log);
  std::string userHive = ReadTestFile(m_prefixDir + "/user.reg");
  ASSERT_NE(userHive.find("DejaVu Sans (TrueType)"), std::string::npos) << "Wine listed the new host fonts";

  CListRecorder quiet;
  ASSERT_NO_FATAL_FAILURE(Analyse(quiet));
  EXPECT_EQ(quiet.calls, std::vector<std::string>{});

  // What a program writes through Wine is found, each change once (not again
  // under HKEY_USERS\<sid>), and only that.
  ASSERT_EQ(Wine({"reg", "add", "HKCU\\Software\\Example", "/v", "V", "/d", "1", "/f"}), 0) << ReadTestFile(m_log);
  ASSERT_EQ(Wine({"cmd", "/c", "echo x>C:\\made.txt"}), 0) << ReadTestFile(m_log);
  CListRecorder changed;
  ASSERT_NO_FATAL_FAILURE(Analyse(changed));
  EXPECT_EQ(changed.calls, (std::vector<std::string>{"added file C:\\made.txt",
                                                     "added key HKEY_CURRENT_USER\\Software\\Example",
                                                     "added value HKEY_CURRENT_USER\\Software\\Example V = \"1\""}));
}

// While Wine runs in the prefix its wineserver owns the hives. A first
// snapshot there (no settings yet, so the program's defaults are missing)
// only reads them and works.
TEST_F(CWineNoiseTest, FirstSnapshotWorksWhileWineRuns) {
  ASSERT_EQ(RunLogged({m_server, "-p"}, m_log, 60), 0) << ReadTestFile(m_log);
  ASSERT_TRUE(IsWineServerRunning(m_prefixDir)) << ReadTestFile(m_log);
  CliRun r = Cli({"--prefix", m_prefixDir, "snapshot", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("nicht gefunden"), std::string::npos) << r.err;
  r = Cli({"--prefix", m_prefixDir, "snapshot", "info"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Fits: yes"), std::string::npos) << r.out;
  ASSERT_EQ(RunLogged({m_server, "-k"}, m_log, 60), 0) << ReadTestFile(m_log);
  // With Wine stopped, the defaults are written where they belong.
  r = Cli({"--prefix", m_prefixDir, "snapshot", "info"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(ReadTestFile(m_prefixDir + "/userdef.reg").find("Snapshots"), std::string::npos);
}

}  // namespace
