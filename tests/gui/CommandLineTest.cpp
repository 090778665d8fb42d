// The window program's command line: which option wins, the name of
// -analyze, arguments that are none, database files and --prefix.
#include <gtest/gtest.h>

#include "shell/CommandLine.h"

namespace {

TEST(CommandLineTest, OptionsAreRecognisedIgnoringCaseAndTheFirstWins) {
  const struct {
    std::vector<std::string> args;
    uint32_t command;
    bool hasName;
    std::string name;
    bool showPanel;
    std::string file;
  } cases[] = {
      {{}, 0, false, "", false, ""},
      {{"-snapshot"}, kCmdTakeSnapshot, false, "", false, ""},
      {{"-Snapshot"}, kCmdTakeSnapshot, false, "", false, ""},
      {{"-ANALYZE"}, kCmdAnalyze, false, "", false, ""},
      {{"-analyze=MyApp"}, kCmdAnalyze, true, "MyApp", false, ""},
      {{"-analyze=Mein Programm=2"}, kCmdAnalyze, true, "Mein Programm=2", false, ""},
      {{"-analyze="}, kCmdAnalyze, true, "", false, ""},
      // Known by its first eight characters; only "=" brings a name.
      {{"-analyzeX"}, kCmdAnalyze, false, "", false, ""},
      {{"-analyzer=x"}, kCmdAnalyze, false, "", false, ""},
      {{"-analyz"}, 0, false, "", true, ""},
      {{"-configure"}, kCmdConfigure, false, "", false, ""},
      {{"-WIZARD"}, kCmdWizard, false, "", false, ""},
      {{"-wizard", "-snapshot"}, kCmdWizard, false, "", false, ""},
      // Anything else shows the panel, and the next argument is looked at.
      {{"-x", "-snapshot"}, kCmdTakeSnapshot, false, "", true, ""},
      {{"/tmp/a.dvc"}, 0, false, "", true, "/tmp/a.dvc"},
      {{"a.dvc", "b.dvc", "-configure"}, kCmdConfigure, false, "", true, "a.dvc"},
      {{"--prefix", "/tmp/p", "-snapshot"}, kCmdTakeSnapshot, false, "", false, ""},
  };
  for (const auto& c : cases) {
    CommandLine line = ParseCommandLine(c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.command, c.command) << what;
    EXPECT_EQ(line.hasAnalyzeName, c.hasName) << what;
    EXPECT_EQ(line.analyzeName, c.name) << what;
    EXPECT_EQ(line.showPanel, c.showPanel) << what;
    EXPECT_EQ(line.databaseFile, c.file) << what;
    EXPECT_TRUE(line.error.empty()) << what;
  }
  CommandLine prefixed = ParseCommandLine({"--prefix", "/tmp/p"});
  EXPECT_EQ(prefixed.prefixDir, "/tmp/p");
  EXPECT_TRUE(prefixed.arguments.empty());
  EXPECT_EQ(ParseCommandLine({"-snapshot", "--prefix"}).error, "--prefix braucht ein Verzeichnis");
}

}  // namespace
