// The analyse command: a snapshot of a small machine, changes made by the
// test, and the installation the analysis records in a new database, named
// from the name file or through a scripted name dialog. Every way it can
// stop leaves the database as it was.
#include <gtest/gtest.h>

#include <cctype>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <ctime>
#include <string>
#include <vector>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "database/DelvaneDBDoc.h"
#include "talk/ScriptedProgress.h"
#include "platform/FaultInjection.h"
#include "platform/LockFile.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

// Answers in turn; each call is written down with the presets it got.
class CScriptedNameDialog : public IInstallNameDialog {
 public:
  // One scripted reply: ok is what Ask returns, name replaces the caller's name, and a non-empty
  // description replaces the caller's description.
  struct Answer {
    bool ok;
    std::string name;
    std::string description;  // "" keeps the preset
  };
  // Consumed from the front, one per Ask; once it is empty, Ask returns false as a cancelled
  // dialog would.
  std::vector<Answer> answers;
  // These three grow by one entry on every Ask, whatever the answer, so entry i holds the
  // suggestion list and the presets the dialog was shown on its i-th call.
  std::vector<std::vector<std::string>> suggestions;
  std::vector<std::string> presetNames;
  std::vector<std::string> presetDescriptions;

  // Records first and answers second, so a call with no answer left is still written down. An ok
  // answer whose name is refused lets the caller ask again, which is how one analysis can step
  // through several scripted names.
  bool Ask(const std::vector<std::string>& list, std::string& name, std::string& description) override {
    suggestions.push_back(list);
    presetNames.push_back(name);
    presetDescriptions.push_back(description);
    if (answers.empty()) return false;
    Answer a = answers.front();
    answers.erase(answers.begin());
    name = a.name;
    if (!a.description.empty()) description = a.description;
    return a.ok;
  }
};

// A file system whose backup drive is nearly full.
class CNearlyFullFileSystem : public CFaultInjectingFileSystem {
 public:
  using CFaultInjectingFileSystem::CFaultInjectingFileSystem;
  // 9,999,999 free bytes is just under 10 MB, enough to trigger the analysis's disk-space warning;
  // the total is reported as 2^40 bytes.
  Status GetDiskFreeSpace(std::string_view, uint64_t& freeBytes, uint64_t& totalBytes) override {
    freeBytes = 9999999;
    totalBytes = 1ull << 40;
    return Status::Ok();
  }
};

class AnalyzeInstallationTest : public ::testing::Test {
 protected:
  // Files are scanned only under C:\App, with registry selection "02", no ignore patterns and
  // C:\Snaps as the backup directory. old.txt exists before any snapshot, so it never counts as
  // added. Each test then starts from a new, empty database at m_path.
  void SetUp() override {
    m_settings.LoadSnapshotSelection();
    ASSERT_TRUE(m_settings.SetScanFiles(true));
    ASSERT_TRUE(m_settings.SetAllFixedDisks(false));
    ASSERT_TRUE(m_settings.SetFileScanDir(0, "C:\\App"));
    ASSERT_TRUE(m_settings.SetRegistryToScan("02"));
    ASSERT_TRUE(m_settings.SaveIgnorePatterns({}));
    ASSERT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Snaps")));
    ASSERT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
    WriteTestFile(m_machine.Host("drive_c/App/old.txt"), "old");
    m_path = m_dir / "analysis.dvc";
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_path));
  }

  // Takes the snapshot that the analysis later compares against, in C:\Snaps, then clears its
  // messages so that each test sees only the messages of the analysis.
  void TakeSnapshot() {
    Status s = ::TakeSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr);
    ASSERT_TRUE(s) << s.Message();
    m_messages.Clear();
  }
  // What a setup does: a new file and an uninstall entry.
  void Install(const std::string& displayName = "My \"App\" 1.0") {
    // The new directory Bin and app.exe give the two added files. The key MyApp with its
    // DisplayName value gives the added registry entries counted in the summary.
    WriteTestFile(m_machine.Host("drive_c/App/Bin/app.exe"), "program");
    CRegKey key;
    ASSERT_TRUE(m_machine.Registry().CreateKey(
        HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MyApp", key));
    ASSERT_TRUE(m_machine.Registry().SetValue(key, "DisplayName", CRegValue::String(displayName)));
  }
  // Uses the fixture's progress window, scripted name dialog and a status callback that counts
  // refreshes. A different file system or progress window can be passed in, and result, when
  // given, receives the number, name and summary.
  Status Analyze(CFileSystem* fs = nullptr, AnalyzeResult* result = nullptr, IProgressWindow* progress = nullptr) {
    AnalyzeEnvironment env(m_settings, fs ? *fs : m_machine.Fs(), m_machine.Registry(), m_skip);
    env.progress = progress ? progress : &m_progress;
    env.nameDialog = &m_dialog;
    env.statusRefresh = [this] { ++m_statusRefreshes; };
    return AnalyzeInstallation(m_doc, env, result);
  }
  // True while snapshot.dvs is in the backup directory; tests use it to see whether a finished or
  // failed analysis kept or removed the snapshot.
  bool SnapshotExists() {
    struct stat st;
    return ::stat(m_machine.Host("drive_c/Snaps/snapshot.dvs").c_str(), &st) == 0;
  }
  // Host path of name.txt in the backup directory. It names the next installation without the
  // dialog and is gone after an analysis has read it.
  std::string NameFile() const { return m_machine.Host("drive_c/Snaps/name.txt"); }

  // Declaration order matters: m_settings, m_progress and m_doc are built from members declared
  // above them, which C++ constructs first.
  CTestMachine m_machine;
  CSettings m_settings{m_machine.Registry()};
  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CTestSkipLibrary m_skip;
  CScriptedProgress m_progress{&m_messages};
  CScriptedNameDialog m_dialog;
  CDelvaneDBDoc m_doc{m_messages};
  std::string m_path;
  // Counted by env.statusRefresh; one successful analysis refreshes once.
  int m_statusRefreshes = 0;
};

TEST_F(AnalyzeInstallationTest, TheNameDialogIsAskedUntilTheNameIsUsable) {
  // An installation numbered 4 called Taken exists before the document opens. So the new one gets
  // number 5, and a name that differs from Taken only in case is refused.
  RunSql(m_path, "INSERT INTO install VALUES (4, 'Taken', '')");
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  std::vector<CDelvaneDBDoc::Hint> hints;
  // Collects each view hint the document sends, so the test can check that a successful analysis
  // sends exactly one new-installation hint.
  m_doc.SetViewUpdate([&hints](CDelvaneDBDoc::Hint hint, const CDelvaneDBDoc::CInstallation*) { hints.push_back(hint); });
  TakeSnapshot();
  Install();

  // Four tries in order: a blank name, a name with the forbidden apostrophe, a name clashing with
  // Taken apart from case (typed together with a description), and finally a usable name.
  m_dialog.answers = {{true, "   ", ""},
                      {true, "O'Brien", ""},
                      {true, "taken", "My notes:\r\n\tline {1} \\ é"},
                      {true, "My App", ""}};
  AnalyzeResult result;
  Status s = Analyze(nullptr, &result);
  ASSERT_TRUE(s) << s.Message();

  // The suggestion is the stored DisplayName without its quotes.
  ASSERT_EQ(m_dialog.suggestions.size(), 4u);
  EXPECT_EQ(m_dialog.suggestions[0], (std::vector<std::string>{"My App 1.0"}));
  // Each ask is preset with the previous answer: the blank name comes back empty, while the
  // refused O'Brien and taken are offered again for editing.
  EXPECT_EQ(m_dialog.presetNames, (std::vector<std::string>{"", "", "O'Brien", "taken"}));
  // The generated description starts with the six counts, here two files and three registry
  // entries. The install time follows and varies, so only the prefix is compared.
  EXPECT_EQ(m_dialog.presetDescriptions[0].rfind("The installation performed the following activity:\r\n\t2 files "
                                                 "added\r\n\t0 files deleted\r\n\t0 files updated\r\n\t3 registry "
                                                 "entries added\r\n\t0 registry entries deleted\r\n\t0 registry "
                                                 "entries updated\r\n\r\n\tInstalled ",
                                                 0),
            0u)
      << m_dialog.presetDescriptions[0];
  // The description typed along with the refused name taken is kept as the preset of the last ask,
  // and so it is what gets stored.
  EXPECT_EQ(m_dialog.presetDescriptions[3], "My notes:\r\n\tline {1} \\ é");
  // Only the forbidden-character refusal goes through the message box; the blank and duplicate
  // names are refused without a message here.
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{"Der Installationsname darf die folgenden Zeichen nicht enthalten\n\t\t\\/:*'?\"<>|"}));

  EXPECT_EQ(result.instnum, 5);
  EXPECT_EQ(result.name, "My App");
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM install WHERE instnum = 5"),
            (SqlRows{{"5", "My App",
                      "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\froman Times New Roman;}}\n"
                      "{\\colortbl\\red0\\green0\\blue0;}\n"
                      "\\deflang1033\\pard\\tx360\\tx720\\tx1080\\tx1440\\tx1800\\tx2160\\tx2520\\tx2880\\tx3240"
                      "\\tx3600\\tx3960\\tx4320\\tx4680\\tx5040\\tx5400\\tx5760\\tx6120\\tx6480\\plain\\f3\\fs20 "
                      "My notes:\\par \\tab line \\{1\\} \\\\ \\u233?\n\\par }"}}));
  // Bin is recorded as a directory of size 0, and app.exe with the 7 bytes of "program".
  EXPECT_EQ(RunSql(m_path, "SELECT filename, post_attrib, post_size FROM added_files WHERE instnum = 5 ORDER BY rowid"),
            (SqlRows{{"Bin", "D", "0"}, {"app.exe", "A", "7"}}));
  // Each parent directory gets a key, and parent_parent_key points to its parent's key: C: is 0
  // with -1 for no parent, C:\App is 1 under 0, and C:\App\Bin is 2 under 1.
  EXPECT_EQ(RunSql(m_path, "SELECT parent_directory, parent_directory_key, parent_parent_key FROM "
                           "FileParentDirectories WHERE instnum = 5 ORDER BY rowid"),
            (SqlRows{{"C:", "0", "-1"}, {"C:\\App", "1", "0"}, {"C:\\App\\Bin", "2", "1"}}));
  // The rows of update type 1 are the Uninstall key, MyApp and the DisplayName value. The value's
  // data is recorded wrapped in quotes, with the inner quotes left as they are.
  EXPECT_EQ(RunSql(m_path, "SELECT keyname, value, postcopy FROM RegistryUpdate WHERE instnum = 5 AND update_type = 1"),
            (SqlRows{{"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "", ""},
                     {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MyApp", "", ""},
                     {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MyApp",
                      "DisplayName", "\"My \"App\" 1.0\""}}));

  // The snapshot has served; the installation is in the list.
  EXPECT_FALSE(SnapshotExists());
  // The list now holds two installations, Taken and the new one at index 1.
  ASSERT_EQ(m_doc.GetInstallationCount(), 2u);
  EXPECT_EQ(m_doc.GetInstallation(1).name, "My App");
  // The new number becomes the most recent, and the view, the status refresh and the progress
  // window each get exactly one notice.
  EXPECT_EQ(m_doc.GetMostRecentInstallation(), 5);
  EXPECT_EQ(hints, (std::vector<CDelvaneDBDoc::Hint>{CDelvaneDBDoc::kHintNewInstallation}));
  EXPECT_EQ(m_statusRefreshes, 1);
  EXPECT_EQ(m_progress.Created(), 1);
}

TEST_F(AnalyzeInstallationTest, ANameFileNamesTheInstallationWithoutADialog) {
  TakeSnapshot();
  // Nothing changed: an installation all the same, with six zero counts.
  WriteTestFile(NameFile(), "\xEF\xBB\xBFSame Name   \r\nsecond line\r\n");
  // The bytes before the text, the trailing spaces and the second line of the name file are all
  // dropped, so the name is Same Name. An empty database gives the first installation the number
  // 0.
  AnalyzeResult result;
  ASSERT_TRUE(Analyze(nullptr, &result));
  EXPECT_EQ(result.instnum, 0);
  EXPECT_TRUE(m_dialog.suggestions.empty());
  EXPECT_EQ(SqlValue(m_path, "SELECT descr FROM install WHERE instnum = 0"), "Same Name");
  std::string summary = SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = 0");
  EXPECT_EQ(summary.rfind("The installation performed the following activity:\r\n\t0 files added\r\n\t0 files "
                          "deleted\r\n\t0 files updated\r\n\t0 registry entries added\r\n\t0 registry entries "
                          "deleted\r\n\t0 registry entries updated\r\n\r\n\tInstalled ",
                          0),
            0u)
      << summary;
  // The result carries the same summary text that was stored as longdescr.
  EXPECT_EQ(summary, result.summary);
  struct stat st;
  EXPECT_NE(::stat(NameFile().c_str(), &st), 0) << "the name file is used once";

  // A name another installation has is taken as it stands.
  // A name that another installation has, from the name file or from the
  // caller, is checked like one typed in: the dialog asks, with the name and
  // the reason; without a dialog the analysis fails and keeps the snapshot.
  TakeSnapshot();
  Install();
  // "same name" differs from Same Name only in case and still clashes. The dialog is asked once,
  // with the reason shown, and its answer is recorded as number 1.
  ASSERT_TRUE(WriteNameFile(m_machine.Fs(), m_settings, "same name"));
  m_dialog.answers = {{true, "Second Name", ""}};
  ASSERT_TRUE(Analyze(nullptr, &result));
  EXPECT_EQ(result.instnum, 1);
  ASSERT_EQ(m_dialog.suggestions.size(), 1u);
  EXPECT_NE(m_messages.Messages().back().find("already holds another installation called \"same name\""),
            std::string::npos)
      << m_messages.Messages().back();
  // With no name dialog in the environment, a given name that is a duplicate, contains the
  // forbidden |, or spans two lines makes the analysis fail. keepSnapshotOnFailure keeps the
  // snapshot so the test can check it and then delete it before the next pass takes a new one.
  for (const std::string& given : {std::string("Same Name"), std::string("Bad|Name"), std::string("Two\nLines")}) {
    SCOPED_TRACE(given);
    TakeSnapshot();
    Install();
    AnalyzeEnvironment env(m_settings, m_machine.Fs(), m_machine.Registry(), m_skip);
    env.name = given;
    env.keepSnapshotOnFailure = true;
    Status s = AnalyzeInstallation(m_doc, env, &result);
    EXPECT_FALSE(s);
    EXPECT_TRUE(SnapshotExists());
    ASSERT_TRUE(DeleteSnapshotFile(m_machine.Fs(), m_settings));
  }
  // The three failed passes recorded nothing: only the two installations remain.
  EXPECT_EQ(RunSql(m_path, "SELECT instnum, descr FROM install ORDER BY rowid"),
            (SqlRows{{"0", "Same Name"}, {"1", "Second Name"}}));
}

// The program may end between storing an installation and deleting its
// snapshot. The same snapshot analysed again is recorded again only when the
// user says so; once its installation is deleted, it is an ordinary snapshot.
TEST_F(AnalyzeInstallationTest, ASnapshotRecordedBeforeIsRecordedAgainOnlyWhenTheUserSaysSo) {
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  TakeSnapshot();
  Install();
  // Saved so the very same snapshot can be put back after the analysis removes it, as if the
  // program had ended before deleting it.
  const std::string snapshot = ReadTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"));
  AnalyzeEnvironment env(m_settings, m_machine.Fs(), m_machine.Registry(), m_skip);
  env.name = "First";
  ASSERT_TRUE(AnalyzeInstallation(m_doc, env));
  EXPECT_FALSE(SnapshotExists());
  // SnapshotUses links the snapshot's identity to the installation recorded from it; this row is
  // what lets a repeated analysis of the same snapshot be recognised.
  EXPECT_EQ(RunSql(m_path, "SELECT identity, instnum FROM SnapshotUses").size(), 1u);

  WriteTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"), snapshot);
  const SqlRows before = DumpInstallDatabase(m_path);
  m_messages.Clear();
  // Answering No to the repeat question cancels, leaving database and snapshot unchanged; the
  // question names the earlier installation by number and name.
  m_messages.Answer(MsgAnswer::kNo);
  env.name = "Second";
  Status s = AnalyzeInstallation(m_doc, env);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled) << s.Message();
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0].rfind("Dieser Schnappschuss wurde bereits als Installation 0 (First)", 0), 0u)
      << m_messages.Messages()[0];
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_TRUE(SnapshotExists());

  // Yes records the same snapshot again, as number 1.
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(AnalyzeInstallation(m_doc, env));
  EXPECT_EQ(RunSql(m_path, "SELECT instnum, descr FROM install ORDER BY rowid"), (SqlRows{{"0", "First"}, {"1", "Second"}}));

  // Deleted, its installations no longer stand in the way.
  ASSERT_TRUE(m_doc.DeleteInstallation(0));
  ASSERT_TRUE(m_doc.DeleteInstallation(1));
  // Once both installations are deleted, the put-back snapshot is analysed without any question.
  WriteTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"), snapshot);
  m_messages.Clear();
  env.name = "Third";
  ASSERT_TRUE(AnalyzeInstallation(m_doc, env));
  EXPECT_TRUE(m_messages.Messages().empty());
}

// Two analyses or snapshots of one backup directory cannot run at once: the
// second says which process runs and leaves everything as it was.
TEST_F(AnalyzeInstallationTest, ASecondRunWhileOneRunsIsRefusedNamingTheFirst) {
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  TakeSnapshot();
  Install();
  const SqlRows before = DumpInstallDatabase(m_path);
  CLockFile running;
  // This process now holds the snapshot lock of the backup directory.
  ASSERT_TRUE(LockSnapshot(m_machine.Fs(), m_settings, running));
  // A leftover of a killed snapshot goes when the lock is next taken.
  WriteTestFile(m_machine.Host("drive_c/Snaps/dvs1A2B.tmp"), "half a snapshot");
  // Another process holds the lock (this one's own lock would not stop it).
  pid_t child = ::fork();
  // The child makes the second attempt and reports through its exit status: 0 only if the lock was
  // refused as busy, with a message naming the parent process. _exit ends the child without
  // running atexit handlers or flushing the stdio buffers it inherited, so the parent's test
  // output is not repeated.
  if (child == 0) {
    CLockFile second;
    Status s = LockSnapshot(m_machine.Fs(), m_settings, second);
    ::_exit(s.GetCode() == Status::Code::kBusy && s.Message().find("process " + std::to_string(::getppid())) !=
                                                      std::string::npos
                ? 0
                : 1);
  }
  // waitpid must return the child itself; status then tells whether it exited normally and with
  // which code.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run was refused, naming this process";
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_TRUE(SnapshotExists());
  running.Unlock();
  struct stat st;
  // Neither the refused attempt nor the unlock removed the leftover file.
  EXPECT_EQ(::stat(m_machine.Host("drive_c/Snaps/dvs1A2B.tmp").c_str(), &st), 0);
  m_dialog.answers = {{true, "After", ""}};
  // This analysis takes the lock again, and taking it removes the leftover.
  ASSERT_TRUE(Analyze());
  EXPECT_NE(::stat(m_machine.Host("drive_c/Snaps/dvs1A2B.tmp").c_str(), &st), 0) << "the leftover went";
}

// Directory paths as long as Windows allows are recorded, also in a file
// whose path columns are declared 255 characters long (every file so far).
TEST_F(AnalyzeInstallationTest, DirectoryPathsLongerThan255CharactersAreRecorded) {
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  // The column is declared VARCHAR(255), but SQLite does not enforce declared lengths, so what is
  // tested is that the analysis itself accepts the longer path.
  EXPECT_NE(SqlValue(m_path, "SELECT sql FROM sqlite_master WHERE name = 'FileParentDirectories'")
                .find("\"parent_directory\" VARCHAR(255)"),
            std::string::npos);
  TakeSnapshot();
  // Eight segments of 50 letters, a to h, under C:\App give a Windows path of 6 + 8 × 51 = 414
  // characters.
  std::string deep = "drive_c/App";
  std::string winDeep = "C:\\App";
  for (int i = 0; i < 8; ++i) {
    deep += "/" + std::string(50, char('a' + i));
    winDeep += "\\" + std::string(50, char('a' + i));
  }
  WriteTestFile(m_machine.Host(deep + "/file.txt"), "x");
  WriteTestFile(m_machine.Host(deep + "/deep.ini"), "[S]\nA=1\n");
  AnalyzeEnvironment env(m_settings, m_machine.Fs(), m_machine.Registry(), m_skip);
  env.name = "Deep";
  Status s = AnalyzeInstallation(m_doc, env);
  ASSERT_TRUE(s) << s.Message();
  // The deepest directory is recorded once under its full path, and the INI file beneath it keeps
  // its full path as well.
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM FileParentDirectories WHERE parent_directory = '" + winDeep + "'"),
            "1");
  EXPECT_EQ(SqlValue(m_path, "SELECT inifile FROM iniupdate"), winDeep + "\\deep.ini");
}

TEST_F(AnalyzeInstallationTest, CancellingTheNameDialogRecordsNothingAndUsesUpTheNumber) {
  TakeSnapshot();
  Install();
  const SqlRows before = DumpInstallDatabase(m_path);
  // The only scripted answer cancels the dialog.
  m_dialog.answers = {{false, "", ""}};
  Status s = Analyze();
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled) << s.Message();
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  // A cancelled name dialog still removes the snapshot.
  EXPECT_FALSE(SnapshotExists());
  EXPECT_EQ(m_doc.GetInstallationCount(), 0u);

  TakeSnapshot();
  ASSERT_TRUE(WriteNameFile(m_machine.Fs(), m_settings, "Next"));
  AnalyzeResult result;
  ASSERT_TRUE(Analyze(nullptr, &result));
  // Number 0 went to the cancelled analysis and is not given back, so the next installation gets
  // 1.
  EXPECT_EQ(result.instnum, 1);
}

TEST_F(AnalyzeInstallationTest, AFailedAnalysisLeavesTheDatabaseAndAsksAboutTheSnapshot) {
  // With the name file written first, this analysis is recorded as First, number 0, without the
  // dialog. The database dump after it is the baseline for every failure below.
  ASSERT_TRUE(WriteNameFile(m_machine.Fs(), m_settings, "First"));
  TakeSnapshot();
  ASSERT_TRUE(Analyze());
  const SqlRows before = DumpInstallDatabase(m_path);

  // An INI item name longer than its column: the analysis stops at that row.
  TakeSnapshot();
  Install();
  // An item name of 300 characters, longer than the item column allows; the analysis refuses it
  // when it reaches that row.
  WriteTestFile(m_machine.Host("drive_c/App/long.ini"), "[S]\n" + std::string(300, 'k') + "=1\n");
  ASSERT_TRUE(WriteNameFile(m_machine.Fs(), m_settings, "Long"));
  // No answers the final question about the snapshot and so keeps it.
  m_messages.Answer(MsgAnswer::kNo);
  Status s = Analyze();
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("column item"), std::string::npos) << s.Message();
  EXPECT_TRUE(s.WasShown()) << "told once, where it was noticed";
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  // The failed analysis had taken number 1; afterwards the highest number is back at 0.
  EXPECT_EQ(m_doc.GetHighestInstallationNumber(), 0) << "the number is given back";
  EXPECT_TRUE(SnapshotExists());
  struct stat st;
  // The name file is used up even though nothing was recorded.
  EXPECT_NE(::stat(NameFile().c_str(), &st), 0);
  std::vector<std::string> shown = m_messages.Messages();
  // Three messages in order: the column error, the notice that the database stayed unchanged, and
  // the question whether to remove the snapshot as well.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].rfind("Error: table IniUpdateItem, column item", 0), 0u) << shown[0];
  EXPECT_NE(shown[1].find("Die Analyse wurde nicht aufgezeichnet, daher blieb " + m_path + " unverändert: "),
            std::string::npos)
      << shown[1];
  EXPECT_EQ(shown[2], "Sie müssen die Installationsanalyse abbrechen. \n\nSollen die Schnappschuss-Informationen "
                      "auch entfernt werden?");

  // Settings changed since the snapshot: refused before any row, with the
  // difference named; No keeps the snapshot for an analysis under the old
  // settings.
  ASSERT_TRUE(m_settings.SetRegistryToScan("0002"));
  // "0002" selects more registry roots than the snapshot was taken with, so the analysis refuses
  // before writing anything, naming both selections.
  m_messages.Clear();
  m_messages.Answer(MsgAnswer::kNo);
  s = Analyze();
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("it scanned the registry roots HKEY_LOCAL_MACHINE; the settings now select "
                             "HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE"),
            std::string::npos)
      << s.Message();
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_EQ(m_doc.GetHighestInstallationNumber(), 0);
  EXPECT_TRUE(SnapshotExists());
  // The mismatch message, followed by the snapshot question answered No.
  ASSERT_EQ(m_messages.Messages().size(), 2u);
  EXPECT_NE(m_messages.Messages()[0].find("does not fit this machine and its settings"), std::string::npos)
      << m_messages.Messages()[0];
  // Restores the selection the snapshot was taken with, so the next case fails only because of the
  // damaged bytes.
  ASSERT_TRUE(m_settings.SetRegistryToScan("02"));

  // A damaged snapshot: 62461; Yes removes the snapshot.
  std::string bytes = ReadTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"));
  // Overwriting the fourth byte gives the snapshot an invalid format.
  bytes[3] = 'x';
  WriteTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"), bytes);
  m_messages.Clear();
  m_messages.Answer(MsgAnswer::kYes);
  s = Analyze();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.WasShown());
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  // Yes to the snapshot question removed the damaged snapshot.
  EXPECT_FALSE(SnapshotExists());
  shown = m_messages.Messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].rfind("Der aktuelle Schnappschuss hat ein ungültiges Format.", 0), 0u) << shown[0];

  // Cancelled in the middle of a guided recording: no question, the
  // snapshot stays for the wizard.
  TakeSnapshot();
  // With a wizard step set, the analysis runs as part of a guided recording.
  ASSERT_TRUE(m_settings.SetWizardStep(3));
  CScriptedProgress progress(&m_messages);
  // Cancel is pressed the first time the analysis asks the progress window whether it was
  // cancelled.
  progress.PressCancelAtQuery(1);
  m_messages.Clear();
  m_messages.Answer(MsgAnswer::kYes);  // confirms the Cancel
  s = Analyze(nullptr, nullptr, &progress);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled) << s.Message();
  EXPECT_FALSE(s.WasShown()) << "the user's own Cancel is not told back";
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_TRUE(SnapshotExists());
  EXPECT_EQ(m_messages.Messages().size(), 1u) << "only the confirmation of the Cancel";
}

TEST_F(AnalyzeInstallationTest, NothingStartsWithoutBackupDirectorySnapshotSpaceOrWritableDatabase) {
  const SqlRows before = DumpInstallDatabase(m_path);
  // No snapshot.
  Status s = Analyze();
  // Without a snapshot the analysis reports not-found, CanAnalyzeInstallation is false, and the
  // database stays untouched.
  EXPECT_TRUE(s.IsNotFound()) << s.Message();
  EXPECT_FALSE(CanAnalyzeInstallation(m_doc, m_machine.Fs(), m_settings));

  TakeSnapshot();
  EXPECT_TRUE(CanAnalyzeInstallation(m_doc, m_machine.Fs(), m_settings));
  // Low disk space: No stops; a suppressed warning counts as Yes.
  CNearlyFullFileSystem full(m_machine.Fs());
  m_messages.Clear();
  m_messages.Answer(MsgAnswer::kNo);
  s = Analyze(&full);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0].rfind("WARNUNG: Sentrack benötigt bis zu 10 MB auf dem Laufwerk mit C:\\Snaps.", 0),
            0u);
  // The warning offers a check box for not showing it again.
  EXPECT_TRUE(m_messages.History()[0].checkBox);
  EXPECT_TRUE(SnapshotExists());
  // Switched off with No, the warning keeps answering No: every later
  // analysis stops as the user chose, without asking again.
  m_messages.Clear();
  m_messages.Answer(MsgAnswer::kNo);
  // Ticking the box while answering No stores 7 as the suppressed answer in the settings. The next
  // analysis is then cancelled without showing anything.
  m_messages.TickCheckBox(true);
  EXPECT_EQ(Analyze(&full).GetCode(), Status::Code::kCancelled);
  EXPECT_EQ(m_settings.GetSuppressedAnswer(kDiskSpaceMessageName), 7);
  m_messages.Clear();
  EXPECT_EQ(Analyze(&full).GetCode(), Status::Code::kCancelled);
  EXPECT_TRUE(m_messages.Messages().empty());
  EXPECT_TRUE(SnapshotExists());
  // Clears the suppressed answer so it does not affect the rest of the test.
  ASSERT_TRUE(m_settings.SetInt(kSectionDontShow, kDiskSpaceMessageName, 0));

  // A read-only database.
  m_doc.SetReadOnly(true);
  // A read-only database is refused both by the check and by the analysis, which reports access
  // denied.
  EXPECT_FALSE(CanAnalyzeInstallation(m_doc, m_machine.Fs(), m_settings));
  EXPECT_EQ(Analyze().GetCode(), Status::Code::kAccessDenied);
  m_doc.SetReadOnly(false);

  // No backup directory.
  ASSERT_TRUE(m_settings.SetBackupDir("C:\\Missing"));
  // m_settings has already read C:\Snaps, so a new settings object is needed to see C:\Missing.
  CSettings fresh(m_machine.Registry());  // the backup directory is read once per settings object
  m_messages.Clear();
  AnalyzeEnvironment env(fresh, m_machine.Fs(), m_machine.Registry(), m_skip);
  s = AnalyzeInstallation(m_doc, env);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{"Schnappschuss-Verzeichnis wurde nicht gefunden.  Überprüfen Sie, ob Sie "
                                      "Sentrack korrekt konfiguriert haben."}));

  ASSERT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
  // This time the warning is suppressed through SuppressMessage. The analysis on the nearly full
  // drive then goes through without any message and records an installation.
  ASSERT_TRUE(m_settings.SuppressMessage(kDiskSpaceMessageName));
  ASSERT_TRUE(WriteNameFile(m_machine.Fs(), m_settings, "Roomy enough"));
  CSettings suppressed(m_machine.Registry());
  // Loads the snapshot selection, as SetUp does for m_settings.
  suppressed.LoadSnapshotSelection();
  AnalyzeEnvironment quiet(suppressed, full, m_machine.Registry(), m_skip);
  m_messages.Clear();
  ASSERT_TRUE(AnalyzeInstallation(m_doc, quiet));
  EXPECT_TRUE(m_messages.Messages().empty());
  EXPECT_NE(DumpInstallDatabase(m_path), before);
}

// A setup that left work for the next start (a file to remove, held in
// PendingFileRenameOperations) gets the restart question before anything is
// compared; Yes restarts, and a failing restart is said and the analysis goes
// on. Nothing pending: no question.
struct SRestartCase {
  // what names the case and its test; pending adds a PendingFileRenameOperations value; answer is
  // the reply to the restart question; restartResult is what the restart callback returns;
  // restarts and shown are the expected number of restart calls and the expected beginnings of the
  // messages.
  const char* what;
  bool pending;
  MsgAnswer answer;
  Status restartResult;
  int restarts;
  std::vector<std::string> shown;
};

class AnalyzeRestartTest : public AnalyzeInstallationTest, public ::testing::WithParamInterface<SRestartCase> {};

const char kRestartQuestion[] = "Die Installation der Software ist erst nach dem Neustart abgeschlossen.";

// Each test name is the case's what text with every character that is not a letter or digit
// dropped, since gtest names allow only letters, digits and underscores; "pending, No" becomes
// pendingNo.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeRestartTest,
    ::testing::Values(SRestartCase{"nothing pending", false, MsgAnswer::kYes, Status::Ok(), 0, {}},
                      SRestartCase{"pending, No", true, MsgAnswer::kNo, Status::Ok(), 0, {kRestartQuestion}},
                      SRestartCase{"pending, Yes", true, MsgAnswer::kYes, Status::Ok(), 1, {kRestartQuestion}},
                      SRestartCase{"pending, Yes, the restart fails", true, MsgAnswer::kYes,
                                   Status::IOError("wineboot -r ended with exit status 3"), 1,
                                   {kRestartQuestion, "wineboot -r ended with exit status 3"}}),
    [](const ::testing::TestParamInfo<SRestartCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_P(AnalyzeRestartTest, PendingWorkOfASetupAsksForARestartFirst) {
  const SRestartCase& c = GetParam();
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  TakeSnapshot();
  Install();
  if (c.pending) {
    CRegKey key;
    ASSERT_TRUE(m_machine.Registry().CreateKey(HKEY_LOCAL_MACHINE,
                                               "System\\CurrentControlSet\\Control\\Session Manager", key));
    ASSERT_TRUE(m_machine.Registry().SetValue(
        key, "PendingFileRenameOperations", CRegValue::MultiString({"\\??\\C:\\App\\Bin\\app.exe", ""})));
  }
  m_messages.Answer(c.answer);
  ASSERT_TRUE(WriteNameFile(m_machine.Fs(), m_settings, "Restarted"));
  int restarts = 0;
  AnalyzeEnvironment env(m_settings, m_machine.Fs(), m_machine.Registry(), m_skip);
  env.progress = &m_progress;
  // Counts calls and returns the case's result. Even a failing restart lets the analysis succeed,
  // as the ASSERT_TRUE on s requires for every case.
  env.restart = [&] {
    ++restarts;
    return c.restartResult;
  };
  Status s = AnalyzeInstallation(m_doc, env);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(restarts, c.restarts);
  std::vector<std::string> shown;
  // Each message is cut at its first double space, so only its first sentence is compared with
  // kRestartQuestion or with the restart error.
  for (const std::string& m : m_messages.Messages()) shown.push_back(m.substr(0, m.find("  ")));
  EXPECT_EQ(shown, c.shown);
}

TEST(AnalysisTextsTest, SummaryCountsAndRichText) {
  CSnapshotEngine::ChangeCounters c;
  c.filesAdded = 1;
  c.filesUpdated = 2;
  c.registryAdded = 5;
  c.registryUpdated = 1;
  // One file and one registry entry take the singular; zero and two take the plural.
  EXPECT_EQ(AnalysisSummary(c, "15.01.2024 12:00:00"),
            "The installation performed the following activity:\r\n\t1 file added\r\n\t0 files deleted\r\n\t2 files "
            "updated\r\n\t5 registry entries added\r\n\t0 registry entries deleted\r\n\t1 registry entry "
            "updated\r\n\r\n\tInstalled 15.01.2024 12:00:00");
  std::string rtf = DescriptionToRichText("a\tb\r\nc \xF0\x9F\x98\x80 \xFF");
  EXPECT_EQ(rtf.substr(rtf.find("\\fs20 ")), "\\fs20 a\\tab b\\par c \\u-10179?\\u-8704? \\'ff\n\\par }");
  EXPECT_EQ(RemoveForbiddenNameCharacters("\"C:\\App\" <1|2>?*'/"), "CApp 12");
  EXPECT_TRUE(HasForbiddenNameCharacter("a/b"));
  // Spaces, parentheses and square brackets are allowed in a name.
  EXPECT_FALSE(HasForbiddenNameCharacter("O Brien (x86) [1]"));
}

// The date and time of the summary in the user's formats (LC_ALL, LC_TIME,
// LANG), at the local time of the user's zone.
TEST(AnalysisTextsTest, LocalDateTimeInTheUsersFormats) {
  {
    // CEnvGuard sets the variables for this block only. tzset must follow each change of TZ so
    // that local time uses the new zone.
    CEnvGuard env;
    env.Set("TZ", "UTC");
    ::tzset();
    env.Set("LC_ALL", "C");
    // 1705320000 is 12:00:00 UTC on 15 January 2024. The C locale writes the date as
    // month/day/two-digit year.
    EXPECT_EQ(LocalDateTimeText(1705320000), "01/15/24 12:00:00");
    env.Set("TZ", "Europe/Berlin");
    ::tzset();
    // Berlin is one hour ahead of UTC in January, so the same instant reads 13:00:00.
    EXPECT_EQ(LocalDateTimeText(1705320000), "01/15/24 13:00:00");
    // Only probes whether the German locale is installed; the handle itself is not needed and is
    // freed at once.
    if (locale_t german = ::newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(0))) {
      ::freelocale(german);
      env.Set("LC_ALL", "de_DE.UTF-8");
      // The German format puts the day first and uses a four-digit year.
      EXPECT_EQ(LocalDateTimeText(1705320000), "15.01.2024 13:00:00");
    } else {
      ADD_FAILURE() << "no German locale (scripts/deps generates de_DE.UTF-8)";
    }
  }
  ::tzset();  // the zone of the process again
}

}  // namespace
