// What a setup leaves for the next start of the machine, and that start
// carried out without Wine: the pending renames of the registry and of
// WININIT.INI in their order, a failing one said while the rest go on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/TestUtil.h"

namespace {

// Each test gets a new prefix, a registry opened from it, a file system rooted in it and a program
// runner, so pending work never carries over from one test to the next.
class PendingRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), m_registry));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "Dir/in.txt"}) {
      ASSERT_TRUE(MakeHostDirs(m_prefix.Host("drive_c/tmp/Dir")));
      // Each file holds its own name as contents, so a later read shows which file ended up where:
      // c.txt reading "b.txt" proves that b.txt replaced it.
      WriteTestFile(m_prefix.Host(std::string("drive_c/tmp/") + name), name);
    }
  }
  // Entries come in pairs of source and target. As the expected lines below show, an empty target
  // means delete, and a target starting with "!" means the source replaces it.
  void SetPendingRenames(const std::vector<std::string>& strings) {
    CRegKey key;
    ASSERT_TRUE(m_registry.CreateKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", key));
    ASSERT_TRUE(m_registry.SetValue(key, "PendingFileRenameOperations", CRegValue::MultiString(strings)));
  }
  void SetRunOnce() {
    CRegKey key;
    ASSERT_TRUE(m_registry.CreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", key));
    ASSERT_TRUE(m_registry.SetValue(key, "Finish", CRegValue::String("C:\\tmp\\finish.exe")));
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    return ::stat(m_prefix.Host("drive_c/" + relative).c_str(), &st) == 0;
  }
  // Renames come first, in the order they were found, then the run-once entries. An empty target
  // reads as "deleted"; otherwise the replace flag picks the wording.
  std::vector<std::string> Describe(const PendingRestartWork& work) {
    std::vector<std::string> lines;
    for (const PendingRename& r : work.renames)
      lines.push_back(r.from + (r.to.empty() ? " deleted" : (r.replace ? " replaces " : " moves to ") + r.to));
    for (const std::string& r : work.runOnce) lines.push_back("run once " + r);
    return lines;
  }

  CTestPrefix m_prefix;
  CRegistry m_registry;
  CPrefixFileSystem m_fs{m_prefix.Prefix()};
  CProgramRunner m_runner;
};

TEST_F(PendingRestartTest, RenamesOfTheRegistryAndWinInitAreFoundAndCarriedOutInOrder) {
  PendingRestartWork work;
  ASSERT_TRUE(FindPendingRestartWork(m_registry, m_fs, work));
  // With nothing written yet, the search succeeds and reports no work.
  EXPECT_FALSE(work.Any());

  // As a setup leaves them: a file to delete, a file to replace another, a
  // directory to remove once its file went; WININIT.INI as Windows 95 reads it.
  SetPendingRenames({"\\??\\C:\\tmp\\a.txt", "", "\\??\\C:\\tmp\\b.txt", "!\\??\\C:\\tmp\\c.txt",
                     "\\??\\C:\\tmp\\Dir\\in.txt", "", "\\??\\C:\\tmp\\Dir", ""});
  // A WININIT.INI line is target=source, with NUL as the target for a delete. The expected list
  // puts these after the registry pairs.
  WriteTestFile(m_prefix.Host("drive_c/windows/wininit.ini"),
                "[rename]\r\nNUL=C:\\tmp\\d.txt\r\nC:\\tmp\\e2.txt=C:\\tmp\\e.txt\r\n");
  SetRunOnce();
  ASSERT_TRUE(FindPendingRestartWork(m_registry, m_fs, work));
  EXPECT_EQ(Describe(work), (std::vector<std::string>{
                                "C:\\tmp\\a.txt deleted", "C:\\tmp\\b.txt replaces C:\\tmp\\c.txt",
                                "C:\\tmp\\Dir\\in.txt deleted", "C:\\tmp\\Dir deleted", "C:\\tmp\\d.txt deleted",
                                "C:\\tmp\\e.txt replaces C:\\tmp\\e2.txt",
                                "run once HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Finish"}));

  Status s = RestartMachine(m_prefix.Prefix(), m_registry, m_fs, m_runner, false);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_FALSE(Exists("tmp/a.txt"));
  EXPECT_FALSE(Exists("tmp/b.txt"));
  EXPECT_EQ(ReadTestFile(m_prefix.Host("drive_c/tmp/c.txt")), "b.txt");
  // Dir can go only because the delete of Dir\in.txt comes before it in the list.
  EXPECT_FALSE(Exists("tmp/Dir"));
  EXPECT_FALSE(Exists("tmp/d.txt"));
  EXPECT_EQ(ReadTestFile(m_prefix.Host("drive_c/tmp/e2.txt")), "e.txt");
  EXPECT_FALSE(Exists("windows/wininit.ini"));
  // Once carried out, WININIT.INI is kept only under the name WININIT.BAK.
  EXPECT_TRUE(Exists("windows/WININIT.BAK"));
  // The renames are done, also in the hive on disk; the program to run once
  // needs Wine and waits.
  CRegistry reread;
  // Opening a second registry from the same prefix reads the hive from disk, which shows the
  // rename list was cleared there too and not only in memory.
  ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), reread));
  ASSERT_TRUE(FindPendingRestartWork(reread, m_fs, work));
  EXPECT_EQ(Describe(work), (std::vector<std::string>{
                                "run once HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Finish"}));
}

TEST_F(PendingRestartTest, AFailingRenameIsSaidAndTheOthersAreDone) {
  // Three pairs: a delete of a file that does not exist, a delete that works, and a move that
  // fails through the injected fault.
  SetPendingRenames({"\\??\\C:\\tmp\\missing.txt", "", "\\??\\C:\\tmp\\a.txt", "", "\\??\\C:\\tmp\\b.txt",
                     "\\??\\C:\\tmp\\b2.txt"});
  CFaultInjectingFileSystem faulty(m_fs);
  faulty.FailAlways(FsOp::kMoveFile, Status::AccessDenied("C:\\tmp\\b.txt is in use"));
  Status s = RestartMachine(m_prefix.Prefix(), m_registry, faulty, m_runner, false);
  ASSERT_FALSE(s);
  // One status reports both failures, and the delete of a.txt between them still happened.
  EXPECT_NE(s.Message().find("missing.txt"), std::string::npos) << s.Message();
  EXPECT_NE(s.Message().find("C:\\tmp\\b.txt is in use"), std::string::npos) << s.Message();
  EXPECT_FALSE(Exists("tmp/a.txt"));
  EXPECT_TRUE(Exists("tmp/b.txt"));
}

TEST(ProgramRunnerTest, ExitStatusOutputEnvironmentAndTimeLimit) {
  CTempDir dir;
  CProgramRunner runner;
  ProgramRun run;
  // The value holds a blank and a semicolon so the log shows it reached the shell unchanged.
  run.args = {"/bin/sh", "-c", "echo \"$SENTRACK_TEST_VALUE\"; exit 3"};
  run.environment = {{"SENTRACK_TEST_VALUE", "a b;c"}};
  run.logPath = dir / "log.txt";
  int exitCode = 0;
  ASSERT_TRUE(runner.Run(run, exitCode));
  // Run succeeds even though the program exits with 3; the exit code comes back through exitCode,
  // not as an error.
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(ReadTestFile(dir / "log.txt"), "a b;c\n");

  run.args = {"/bin/sleep", "5"};
  // The same run is reused, so the environment and log path stay set; the one-second limit is
  // shorter than the five-second sleep.
  run.timeoutSeconds = 1;
  Status s = runner.Run(run, exitCode);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("did not end within 1 seconds"), std::string::npos) << s.Message();

  // The limit of one second is still set here, but the run fails because the program does not
  // exist.
  run.args = {dir / "no-such-program"};
  EXPECT_FALSE(runner.Run(run, exitCode));
}

}  // namespace
