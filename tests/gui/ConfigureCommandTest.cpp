// The window program's configure command (the option, the control panel's
// button) and its setup detection, on a temporary machine with every
// question answered in advance.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Wizard/gui/VovozevEvaroz.h"
#include "engine/SnapshotEngine.h"
#include "platform/HostFile.h"
#include "settings/gui/Configuration.h"
#include "shell/ControlPanel.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "talk/ScriptedProgress.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// m_messages is declared before m_app, so it is built first and destroyed last, outliving the app
// that points to it and the progress factory that captures this. The destructor calls ExitInstance
// while both members are still alive.
class CTestApp {
 public:
  explicit CTestApp(std::vector<std::string> args = {}) : m_app(std::move(args)) {
    m_app.SetMessages(&m_messages);
    m_app.SetProgressFactory([this] { return std::make_unique<CScriptedProgress>(&m_messages); });
  }
  ~CTestApp() { m_app.ExitInstance(); }
  CSentrackApp& App() { return m_app; }
  CScriptedMessageBox& Messages() { return m_messages; }

 private:
  CScriptedMessageBox m_messages;
  CSentrackApp m_app;
};

// Runs script on the sheet once it is shown.
void OnSheet(const std::function<void(CConfigurationSheet&)>& script) {
  // If another window comes up, the failure is recorded and a QDialog is rejected, so the modal
  // ends instead of waiting. A modal that is no QDialog is left open.
  AnswerNextModal([script](QWidget* modal) {
    auto* sheet = dynamic_cast<CConfigurationSheet*>(modal);
    if (!sheet) {
      ADD_FAILURE() << "the modal window is no configuration sheet: " << modal->windowTitle().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    script(*sheet);
  });
}

class ConfigureCommandTest : public ::testing::Test {
 protected:
  // SelectNothing runs before each test builds its app on the machine.
  void SetUp() override { m_machine.SelectNothing(); }
  CGuiTestMachine m_machine;
};

TEST_F(ConfigureCommandTest, TheOptionWarnsSavesAndTakesTheSnapshotThatBecameStale) {
  {
    // The first app takes a snapshot and is destroyed at the end of the block, before the
    // configure run starts.
    CTestApp first({"-snapshot"});
    first.App().InitInstance();
    ASSERT_EQ(first.App().ExitCode(), 0);
  }
  CTestApp t({"-configure"});
  ConfigurationContext choosers;
  choosers.chooseFolder = [](const std::string&, const std::string&, bool, std::string& folder) {
    folder = "C:\\windows";
    return true;
  };
  t.App().SetConfigurationChoosers(choosers);
  // Only one answer is queued, for the question about replacing the snapshot.
  t.Messages().Answer(MsgAnswer::kYes);  // replace the snapshot
  OnSheet([](CConfigurationSheet& sheet) {
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Konfiguration");
    ASSERT_TRUE(sheet.SetActivePage(2));
    // This click adds the folder the chooser returns to the ignore patterns, which is what makes
    // the snapshot stale.
    sheet.Page(2)->Item<QAbstractButton>(1046)->click();
    sheet.Button(kIdOk)->click();
  });
  // A command run ends in InitInstance with false, with exit code 0 meaning success.
  EXPECT_FALSE(t.App().InitInstance());
  EXPECT_EQ(t.App().ExitCode(), 0);
  std::vector<std::string> shown = t.Messages().Messages();
  ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
  // rfind with position 0 only matches at the start, so these checks test that each message begins
  // with the given text.
  EXPECT_EQ(shown[0].rfind("WARNUNG: Durch Ändern der Einstellungen wird der aktuelle Schnappschuss ungültig.", 0), 0u);
  EXPECT_EQ(shown[1].rfind("Sie haben bereits einen Schnappschuss erstellt.", 0), 0u);
  EXPECT_EQ(t.App().Settings().IgnorePatterns(), std::vector<std::string>{"C:\\windows"});
}

TEST_F(ConfigureCommandTest, WithoutADisplayTheOptionSaysItNeedsOne) {
  CTestApp t({"-configure"});
  t.App().SetHeadless(true);
  EXPECT_FALSE(t.App().InitInstance());
  // Without a display the option fails with exit code 1 and a single message.
  EXPECT_EQ(t.App().ExitCode(), 1);
  EXPECT_EQ(t.Messages().Messages(),
            std::vector<std::string>{
                "Die Konfiguration braucht einen Bildschirm: Starten Sie sentrack -configure auf einem Desktop."});
}

TEST_F(ConfigureCommandTest, TheControlPanelsButtonOpensTheSheet) {
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  auto* button = t.App().Panel()->Item<QAbstractButton>(kPanelConfigure);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  bool shown = false;
  OnSheet([&](CConfigurationSheet& sheet) {
    shown = true;
    // The panel opens the full sheet with all six pages.
    EXPECT_EQ(sheet.PageCount(), 6);
    sheet.Button(kIdCancel)->click();
  });
  button->click();
  EXPECT_TRUE(shown);
  // No snapshot was due: none was taken, nothing was said.
  EXPECT_TRUE(t.Messages().Messages().empty()) << ::testing::PrintToString(t.Messages().Messages());
  EXPECT_FALSE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
}

// A process that looks like Wine running C:\TEMP\SETUP.EXE on a prefix.
class CSetupChild {
 public:
  // The child is /bin/sleep for 60 seconds, but its argv[0] is the setup's path and its
  // environment holds only the given WINEPREFIX.
  explicit CSetupChild(const std::string& prefix) {
    std::string env = "WINEPREFIX=" + prefix;
    char argv0[] = "C:\\TEMP\\SETUP.EXE";
    char seconds[] = "60";
    char* argv[] = {argv0, seconds, nullptr};
    char* envp[] = {env.data(), nullptr};
    if (posix_spawn(&m_pid, "/bin/sleep", nullptr, nullptr, argv, envp) != 0) m_pid = -1;
    // Until its exec has ended the child is a copy of this program, or its
    // environment cannot be read yet.
    for (int tries = 0; tries < 200 && m_pid > 0; ++tries) {
      std::string environment;
      // Polls up to 200 times, 10 ms apart (about two seconds), until the child's environment
      // shows WINEPREFIX. If the spawn failed, m_pid is -1 and the loop never runs.
      if (ReadHostFile("/proc/" + std::to_string(m_pid) + "/environ", environment) &&
          environment.find("WINEPREFIX=") != std::string::npos)
        break;
      ::usleep(10000);
    }
  }
  ~CSetupChild() { End(); }
  // Kills and reaps the child so it leaves no zombie. Setting m_pid to -1 makes a second call, as
  // from the destructor, do nothing.
  void End() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  bool Started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

TEST_F(ConfigureCommandTest, TheRunningProgramNoticesASetupStartingAndEnding) {
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  CMainFrame* frame = t.App().Frame();
  ASSERT_NE(frame->Detector(), nullptr);
  // The detector must be armed before any setup process exists.
  EXPECT_TRUE(frame->Detector()->Armed());

  // The child carries the machine's root as its prefix, so the detector counts it as a setup on
  // this machine.
  CSetupChild setup(m_machine.Root());
  ASSERT_TRUE(setup.Started());
  // The setup was found: the wizard's first pages, up to the snapshot.
  std::vector<uint32_t> pages;
  std::string text;
  AnswerNextModal([&](QWidget* modal) {
    auto* sheet = dynamic_cast<CVovozevEvarozSheet*>(modal);
    ASSERT_TRUE(sheet);
    for (int i = 0; i < sheet->PageCount(); ++i) pages.push_back(sheet->Page(i)->PageId());
    text = sheet->ActivePage()->Item<QLabel>(kIdWizardText)->text().toStdString();
    GrabToFile(sheet, "wizard-setup-starting");
    sheet->Button(kIdWizardNext)->click();
    sheet->Button(kIdWizardNext)->click();
    sheet->Button(kIdWizardFinish)->click();
  });
  // One poll finds the setup and runs the wizard's first pages. The script goes through to Finish,
  // which takes the snapshot.
  frame->PollSetupPrograms();
  EXPECT_EQ(pages, (std::vector<uint32_t>{kPageSetupStarting, kPageConfigure, kPageSnapshot}));
  EXPECT_NE(text.find("hat ein Anwendungs-Setup gefunden"), std::string::npos) << text;
  EXPECT_TRUE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
  // Finishing leaves the wizard at step 2, with one setup process counted and the detector waiting
  // for it to end.
  EXPECT_EQ(t.App().Settings().GetWizardStep(), 2);
  EXPECT_EQ(frame->Detector()->Baseline(), 1);
  EXPECT_TRUE(frame->Detector()->SetupWait());
  EXPECT_EQ(frame->ActiveDocument(), nullptr) << "the databases are closed while the setup runs";

  // While it runs nothing more happens; when it ends the recording pages
  // follow (cancelled here, which ends the run).
  pages.clear();
  // The setup is still running, so this poll shows no wizard.
  frame->PollSetupPrograms();
  EXPECT_TRUE(pages.empty());
  setup.End();
  AnswerNextModal([&](QWidget* modal) {
    auto* sheet = dynamic_cast<CVovozevEvarozSheet*>(modal);
    ASSERT_TRUE(sheet);
    for (int i = 0; i < sheet->PageCount(); ++i) pages.push_back(sheet->Page(i)->PageId());
    EXPECT_NE(frame->ActiveDocument(), nullptr) << "the databases are open again";
    sheet->Button(kIdCancel)->click();
  });
  // After the child is killed, the poll shows the recording pages. Cancelling them sets the step
  // to -1 and stops the wait.
  frame->PollSetupPrograms();
  EXPECT_EQ(pages, (std::vector<uint32_t>{kPageAnalyze, kPageBuildPacklet}));
  EXPECT_EQ(t.App().Settings().GetWizardStep(), -1);
  EXPECT_FALSE(frame->Detector()->SetupWait());
}

}  // namespace
