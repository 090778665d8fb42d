// Running a setup for the guided recording: the command line as an argument
// vector by the kind of program, and the wait for it and the prefix's server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "Wizard/SetupRun.h"
#include "platform/FileSystem.h"
#include "talk/Messages.h"
#include "tests/TestUtil.h"

namespace {

void Executable(const std::string& path, const std::string& text) {
  WriteTestFile(path, text);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST(SetupRunTest, TheKindOfProgramDecidesHowItRuns) {
  CTestPrefix target;
  CTempDir dir;
  CPrefixFileSystem fs(target.Prefix());
  WriteTestFile(target.Host("drive_c/setup/Setup.EXE"), "MZ");
  WriteTestFile(target.Host("drive_c/setup/app.msi"), "msi");
  WriteTestFile(target.Host("drive_c/setup/go.bat"), "@echo off");
  WriteTestFile(dir / "my setup.exe", "MZ");
  Executable(dir / "install.sh", "#!/bin/sh\nexit 0\n");
  WriteTestFile(dir / "readme.txt", "text");
  const WineTools wine{"/usr/bin/wine64", "/usr/bin/wineserver"};
  // The host folder as Wine's Z: drive shows it.
  std::string z = "Z:" + dir.Path();
  for (char& c : z)
    if (c == '/') c = '\\';
  struct Case {
    std::string line;
    bool haveWine;
    std::vector<std::string> args;  // empty: refused with code
    Status::Code code;
  } cases[] = {
      {"C:\\setup\\Setup.EXE /S \"/D=C:\\Program Files\\X\"", true,
       {"/usr/bin/wine64", "C:\\setup\\Setup.EXE", "/S", "/D=C:\\Program Files\\X"}, Status::Code::kOk},
      {"\"C:\\setup\\app.msi\" /qn", true, {"/usr/bin/wine64", "msiexec", "/i", "C:\\setup\\app.msi", "/qn"},
       Status::Code::kOk},
      {"c:\\SETUP\\go.bat", true, {"/usr/bin/wine64", "cmd", "/c", "c:\\SETUP\\go.bat"}, Status::Code::kOk},
      {"\"" + (dir / "my setup.exe") + "\" /silent", true, {"/usr/bin/wine64", z + "\\my setup.exe", "/silent"},
       Status::Code::kOk},
      {dir / "install.sh" + " --yes", false, {dir / "install.sh", "--yes"}, Status::Code::kOk},
      {dir / "readme.txt", true, {}, Status::Code::kInvalidArgument},
      {"C:\\setup\\Setup.EXE", false, {}, Status::Code::kNotSupported},
      {"C:\\setup\\missing.exe", true, {}, Status::Code::kNotFound},
      {"   ", true, {}, Status::Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    Status s = MakeSetupRun(c.line, target.Prefix(), fs, c.haveWine ? &wine : nullptr, run);
    EXPECT_EQ(s.GetCode(), c.code) << c.line << ": " << s.Message();
    if (!s) continue;
    EXPECT_EQ(run.args, c.args) << c.line;
    ASSERT_EQ(run.environment.size(), 1u);
    EXPECT_EQ(run.environment[0].second, target.Prefix().Root());
  }
}

// A runner whose starts fail, as a machine that cannot start more programs.
class CFailingStarts : public CProgramRunner {
 public:
  Status Start(const ProgramRun& run, std::unique_ptr<CStartedProgram>&) override {
    return Status::IOError("cannot start " + run.args[0]);
  }
};

TEST(SetupRunTest, WaitsForTheSetupAndThenForTheServerInSlices) {
  CTestPrefix target;
  CTempDir dir;
  Executable(dir / "setup", "#!/bin/sh\nsleep 0.5\nexit 3\n");
  // The server's wait: a stand-in that notes it ran with -w.
  Executable(dir / "wineserver", "#!/bin/sh\necho \"$1 $WINEPREFIX\" > \"$(dirname \"$0\")/server.log\"\n");
  const WineTools wine{dir / "wine64", dir / "wineserver"};
  CProgramRunner runner;
  ProgramRun run;
  run.args = {dir / "setup"};
  std::unique_ptr<CStartedProgram> setup;
  ASSERT_TRUE(runner.Start(run, setup));
  int ticks = 0, exitCode = 0;
  Status s = WaitForSetup(*setup, runner, target.Prefix(), &wine, [&] { return ++ticks > 0; }, exitCode);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(exitCode, 3);
  EXPECT_GE(ticks, 1) << "the window was kept alive while waiting";
  EXPECT_EQ(ReadTestFile(dir / "server.log"), "-w " + target.Prefix().Root() + "\n");

  // The user ends the wait: the setup goes on.
  Executable(dir / "slow", "#!/bin/sh\nsleep 30\n");
  run.args = {dir / "slow"};
  ASSERT_TRUE(runner.Start(run, setup));
  s = WaitForSetup(*setup, runner, target.Prefix(), &wine, [] { return false; }, exitCode);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  EXPECT_EQ(s.Message(), FormatString(50616));
  EXPECT_FALSE(setup->Ended(exitCode));
  setup->Kill();
  EXPECT_TRUE(setup->Ended(exitCode));

  // The server's wait cannot be started: said.
  CFailingStarts failing;
  run.args = {dir / "setup"};
  ASSERT_TRUE(runner.Start(run, setup));
  s = WaitForSetup(*setup, failing, target.Prefix(), &wine, {}, exitCode);
  EXPECT_EQ(s.GetCode(), Status::Code::kIOError);
  EXPECT_NE(s.Message().find("wineserver"), std::string::npos) << s.Message();
}

}  // namespace
