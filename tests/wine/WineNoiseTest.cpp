// Wine's own noise: a prefix made by Wine, a snapshot, the host's fonts
// changed, a Windows program run in it that installs nothing, and an analysis
// that must report nothing. Runs only where Wine is installed (Debian's
// wine64; scripts/deps installs it), and is labelled "wine" in CTest.
#include "tests/wine/WineTestUtil.h"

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

}  // namespace
