// The guided recording in the window program: the wizard's pages walked
// with scripted answers on a temporary machine whose setup is a host script,
// the step kept in the settings at every page, a run resumed after a
// simulated restart, and the wizard and restore commands while a run is in
// progress.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <deque>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "Wizard/gui/ChoiceWindowBtn.h"
#include "Wizard/gui/VovozevEvaroz.h"
#include "database/DelvaneDBDoc.h"
#include "engine/SnapshotEngine.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "platform/HostFile.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "talk/ScriptedProgress.h"
#include "tests/gui/GuiTestUtil.h"
#include "tests/gui/WizardTestUtil.h"

namespace {

bool FileThere(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names the installation with the next queued name; an empty one cancels.
class CQueuedNames : public IInstallNameDialog {
 public:
  std::deque<std::string> names;
  int asked = 0;
  bool Ask(const std::vector<std::string>&, std::string& name, std::string&) override {
    ++asked;
    if (names.empty()) return false;
    name = names.front();
    names.pop_front();
    return !name.empty();
  }
};

class CTestApp {
 public:
  explicit CTestApp(std::vector<std::string> args = {}) : m_app(std::move(args)) {
    m_app.SetMessages(&m_messages);
    m_app.SetProgressFactory([this] { return std::make_unique<CScriptedProgress>(&m_messages); });
    m_app.SetNameDialog(&m_names);
  }
  ~CTestApp() { m_app.ExitInstance(); }
  CSentrackApp& App() { return m_app; }
  CScriptedMessageBox& Messages() { return m_messages; }
  CQueuedNames& Names() { return m_names; }

 private:
  CScriptedMessageBox m_messages;
  CQueuedNames m_names;
  CSentrackApp m_app;
};

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override { m_machine.SelectTestFolder(); }

  // A setup that is a host script: it writes C:\Test\installed.txt.
  std::string MakeSetup() {
    const std::string path = m_machine.Dir() / "setup.sh";
    WriteTestFile(path, "#!/bin/sh\necho installed > \"$WINEPREFIX/drive_c/Test/installed.txt\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  int32_t Step(CTestApp& t) { return t.App().Settings().GetWizardStep(); }
  std::vector<std::string> Installations(CTestApp& t) {
    CScriptedMessageBox messages;
    std::string path;
    EXPECT_TRUE(LocateDefaultDatabase(t.App().Settings(), t.App().FileSystem(), messages, path));
    CDelvaneDBDoc doc(messages);
    EXPECT_TRUE(doc.OpenDatabase(path));
    std::vector<std::string> names;
    for (const auto& inst : doc.Installations()) names.push_back(inst.name);
    return names;
  }
  // Takes the snapshot of a run interrupted after it, as a restart leaves it.
  void SnapshotBeforeRestart(int32_t step) {
    {
      CTestApp t({"-snapshot"});
      t.App().InitInstance();
      ASSERT_EQ(t.App().ExitCode(), 0) << ::testing::PrintToString(t.Messages().Messages());
    }
    m_machine.WithSettings([step](CSettings& s) { ASSERT_TRUE(s.SetWizardStep(step)); });
  }

  CGuiTestMachine m_machine;
};

TEST_F(WizardTest, ANormalRunRecordsTheSetupAndBuildsItsPacklet) {
  const std::string setup = MakeSetup();
  const std::string packlet = m_machine.Dir() / "Sample.exe";
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  t.Names().names = {"Sample"};
  std::vector<int32_t> steps;
  CScript script;
  script.Then([&] {
    auto* sheet = OnPage(kPageConfigure);
    if (!sheet) return false;
    steps.push_back(Step(t));
    auto* summary = sheet->ActivePage()->findChild<QPlainTextEdit*>("1002");
    EXPECT_TRUE(summary && summary->toPlainText().contains("C:\\Test")) << summary->toPlainText().toStdString();
    EXPECT_EQ(sheet->windowTitle().toStdString(), "Legen Sie fest, welche Installationsaktionen überwacht werden sollen");
    EXPECT_FALSE(sheet->Button(kIdWizardBack)->isEnabled());
    GrabToFile(sheet, "wizard-configure");
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageSnapshot);
    if (!sheet) return false;
    steps.push_back(Step(t));
    GrabToFile(sheet, "wizard-snapshot");
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageRunInstall);
    if (!sheet) return false;
    steps.push_back(Step(t));
    EXPECT_TRUE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
    sheet->ActivePage()->findChild<QComboBox*>("1008")->setEditText(QString::fromStdString(setup));
    GrabToFile(sheet, "wizard-run-install");
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageAnalyze);
    if (!sheet) return false;
    steps.push_back(Step(t));
    EXPECT_TRUE(FileThere(m_machine.Host("drive_c/Test/installed.txt"))) << "the setup ran before this page";
    EXPECT_NE(t.App().Frame()->ActiveDocument(), nullptr) << "the database is open again";
    GrabToFile(sheet, "wizard-analyze");
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageBuildPacklet);
    if (!sheet) return false;
    steps.push_back(Step(t));
    EXPECT_EQ(t.App().Settings().GetWizardInstallation(), 0);
    EXPECT_NE(t.App().Settings().GetWizardDatabase(), "");
    GrabToFile(sheet, "wizard-build-packlet");
    sheet->ActivePage()->findChild<QPushButton*>("1015")->click();
    return true;
  });
  SavePackletAs(script, packlet);
  script.Then([&] {
    auto* sheet = OnPage(kPageBuildPacklet);
    if (!sheet || !FileThere(packlet)) return false;
    Click(sheet, kIdWizardFinish);
    return true;
  });
  t.App().Frame()->SendCommand(kCmdWizard);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(steps, (std::vector<int32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(Step(t), -1);
  EXPECT_EQ(t.App().Settings().GetWizardInstallation(), -1);
  EXPECT_EQ(Installations(t), (std::vector<std::string>{"Sample"}));
  EXPECT_TRUE(FileThere(packlet));
  EXPECT_FALSE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
}

// A run is resumed after a restart from the step it left: Step 1 starts at
// the snapshot, Step 3 (the setup was started) at the recording.
TEST_F(WizardTest, AResumedRunShowsThePagesFromItsStepOn) {
  const struct {
    int32_t step;
    std::vector<uint32_t> pages;
  } cases[] = {
      {1, {kPageSnapshot, kPageRunInstall, kPageAnalyze, kPageBuildPacklet}},
      {3, {kPageAnalyze, kPageBuildPacklet}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    SnapshotBeforeRestart(c.step);
    CTestApp t;
    t.Messages().Answer(MsgAnswer::kYes);  // go on where it was interrupted
    std::vector<uint32_t> pages;
    CScript script;
    script.Then([&] {
      CVovozevEvarozSheet* sheet = Wizard();
      if (!sheet || !sheet->isVisible()) return false;
      for (int i = 0; i < sheet->PageCount(); ++i) pages.push_back(sheet->Page(i)->PageId());
      sheet->Button(kIdCancel)->click();
      return true;
    });
    ASSERT_TRUE(t.App().InitInstance());
    for (int i = 0; i < 200 && !script.Done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(pages, c.pages);
    ASSERT_FALSE(t.Messages().Messages().empty());
    EXPECT_EQ(t.Messages().Messages()[0].rfind("Es hat offenbar einen Neustart gegeben.", 0), 0u);
    EXPECT_EQ(Step(t), -1) << "a cancelled run ends";
  }
}

// Declining the resume ends the run and brings back the databases it closed
// for its setup, the active one on top.
TEST_F(WizardTest, DecliningTheResumeReopensTheDatabases) {
  SnapshotBeforeRestart(3);
  CTestApp t;
  t.Messages().Answer(MsgAnswer::kNo);
  ASSERT_TRUE(t.App().InitInstance());
  std::string defaultPath;
  CScriptedMessageBox quiet;
  ASSERT_TRUE(LocateDefaultDatabase(t.App().Settings(), t.App().FileSystem(), quiet, defaultPath));
  t.App().CloseDatabasesForSetup();
  EXPECT_EQ(t.App().Frame()->ActiveDocument(), nullptr);
  EXPECT_TRUE(t.App().Settings().ShouldReopenDatabases());
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(Step(t), -1);
  ASSERT_NE(t.App().Frame()->ActiveDocument(), nullptr);
  EXPECT_EQ(t.App().Frame()->ActiveDocument()->GetPathName(), defaultPath);
  EXPECT_FALSE(t.App().Settings().ShouldReopenDatabases()) << "the list is used once";
}

// The run-setup page: a setup that cannot be started is said and the page
// stays; Back removes the snapshot after asking; no program means the user
// installs by hand.
TEST_F(WizardTest, TheSetupPageSaysWhatItCannotStartAndGoesBackOnlyWhenAllowed) {
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  CScript script;
  script.Then(PressOn(kPageConfigure, kIdWizardNext));
  script.Then(PressOn(kPageSnapshot, kIdWizardNext));
  script.Then([&] {
    auto* sheet = OnPage(kPageRunInstall);
    if (!sheet) return false;
    sheet->ActivePage()->findChild<QComboBox*>("1008")->setEditText("C:\\fehlt\\setup.exe /S");
    Click(sheet, kIdWizardNext);
    EXPECT_EQ(OnPage(kPageRunInstall), sheet) << "the page stays";
    EXPECT_EQ(Step(t), 2);
    // Back, declined: the snapshot stays; confirmed: it goes.
    t.Messages().Answer(MsgAnswer::kNo);
    Click(sheet, kIdWizardBack);
    EXPECT_EQ(OnPage(kPageRunInstall), sheet);
    EXPECT_TRUE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
    t.Messages().Answer(MsgAnswer::kYes);
    Click(sheet, kIdWizardBack);
    EXPECT_FALSE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
    EXPECT_EQ(Step(t), 1);
    return true;
  });
  script.Then(PressOn(kPageSnapshot, kIdWizardNext));
  script.Then([&] {
    auto* sheet = OnPage(kPageRunInstall);
    if (!sheet) return false;
    EXPECT_TRUE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings())) << "taken anew";
    sheet->ActivePage()->findChild<QComboBox*>("1008")->setEditText("");
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageAnalyze);
    if (!sheet) return false;
    sheet->Button(kIdCancel)->click();
    return true;
  });
  t.App().Frame()->SendCommand(kCmdWizard);
  EXPECT_TRUE(script.Done());
  const std::vector<std::string> shown = t.Messages().Messages();
  ASSERT_GE(shown.size(), 4u) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown[0].rfind("Das Setup-Programm konnte nicht gestartet werden: ", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find("C:\\fehlt\\setup.exe"), std::string::npos) << shown[0];
  EXPECT_EQ(shown[1].rfind("Dadurch wird der soeben erstellte Schnappschuss entfernt.", 0), 0u) << shown[1];
  EXPECT_EQ(shown.back().rfind("Installieren Sie die Software jetzt", 0), 0u) << shown.back();
  EXPECT_EQ(Step(t), -1);
  EXPECT_TRUE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()))
      << "a cancelled run keeps its snapshot for the next analysis";
}

// A setup that is there but cannot be started (the system refuses the
// process) is said; the page stays with the snapshot's step and the
// databases open again.
class CRefusingRunner : public CProgramRunner {
 public:
  Status Start(const ProgramRun&, std::unique_ptr<CStartedProgram>&) override {
    return Status::Busy("no process can be made now");
  }
};

TEST_F(WizardTest, ASetupThatCannotBeStartedKeepsThePageAndTheDatabases) {
  const std::string setup = MakeSetup();
  CTestApp t;
  CRefusingRunner refusing;
  t.App().SetProgramRunner(&refusing);
  ASSERT_TRUE(t.App().InitInstance());
  CScript script;
  script.Then(PressOn(kPageConfigure, kIdWizardNext));
  script.Then(PressOn(kPageSnapshot, kIdWizardNext));
  script.Then([&] {
    auto* sheet = OnPage(kPageRunInstall);
    if (!sheet) return false;
    sheet->ActivePage()->findChild<QComboBox*>("1008")->setEditText(QString::fromStdString(setup));
    Click(sheet, kIdWizardNext);
    EXPECT_EQ(OnPage(kPageRunInstall), sheet) << "the page stays";
    EXPECT_EQ(Step(t), 2);
    EXPECT_NE(t.App().Frame()->ActiveDocument(), nullptr) << "the databases are open again";
    static_cast<QDialog*>(sheet)->reject();
    return true;
  });
  t.App().Frame()->SendCommand(kCmdWizard);
  EXPECT_TRUE(script.Done());
  ASSERT_FALSE(t.Messages().Messages().empty());
  EXPECT_EQ(t.Messages().Messages().back(),
            "Das Setup-Programm konnte nicht gestartet werden: no process can be made now");
  EXPECT_FALSE(FileThere(m_machine.Host("drive_c/Test/installed.txt")));
}

// The analyse page goes on only when the installation was recorded: a
// cancelled name dialog keeps the page and the snapshot, and without a
// database dialog 164 asks first.
TEST_F(WizardTest, TheAnalysePageGoesOnOnlyWhenTheInstallationWasRecorded) {
  SnapshotBeforeRestart(3);
  WriteTestFile(m_machine.Host("drive_c/Test/neu.txt"), "installiert");
  CTestApp t;
  t.Messages().Answer(MsgAnswer::kYes);
  t.Names().names = {"", "Zweiter Versuch"};
  bool asked164 = false;
  CScript script;
  script.Then([&] {
    auto* sheet = OnPage(kPageAnalyze);
    if (!sheet) return false;
    // No database: dialog 164 asks, and its Cancel keeps the page.
    for (const auto& docTemplate : t.App().Frame()->DocTemplates()) docTemplate->CloseAllDocuments();
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == Wizard()) return false;
    asked164 = modal->findChild<QPushButton*>("1110") != nullptr;
    GrabToFile(modal, "wizard-open-or-new-database");
    modal->findChild<QPushButton*>("2")->click();
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageAnalyze);
    if (!sheet || !asked164) return false;
    std::string path;
    CScriptedMessageBox quiet;
    EXPECT_TRUE(LocateDefaultDatabase(t.App().Settings(), t.App().FileSystem(), quiet, path));
    EXPECT_TRUE(t.App().OpenDatabase(path));
    Click(sheet, kIdWizardNext);  // the name dialog is cancelled
    EXPECT_EQ(OnPage(kPageAnalyze), sheet);
    EXPECT_TRUE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings()));
    EXPECT_EQ(Step(t), 4);
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageBuildPacklet);
    if (!sheet) return false;
    EXPECT_FALSE(sheet->Button(kIdWizardBack)->isEnabled());
    Click(sheet, kIdWizardFinish);
    return true;
  });
  ASSERT_TRUE(t.App().InitInstance());
  for (int i = 0; i < 500 && !script.Done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(asked164);
  EXPECT_EQ(Installations(t), (std::vector<std::string>{"Zweiter Versuch"}));
  EXPECT_NE(::testing::PrintToString(t.Messages().Messages()).find("VovozevEvaroz hat das Protokollieren"),
            std::string::npos);
  EXPECT_EQ(Step(t), -1);
}

// While a run is in progress the wizard command asks whether the wizard
// should stop waiting (50025), else whether to start it again (50026); the
// restore command asks the same from Step 3 on.
TEST_F(WizardTest, TheWizardAndRestoreCommandsEndTheWaitOfARunInProgress) {
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetWizardStep(3)); });
  CTestApp t;
  t.Messages().Answer(MsgAnswer::kNo);  // no resume at start-up... which ends the run
  ASSERT_TRUE(t.App().InitInstance());
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(Step(t), -1);

  t.App().Settings().SetWizardStep(3);
  CMainFrame* frame = t.App().Frame();
  t.Messages().Clear();
  t.Messages().Answer(MsgAnswer::kYes);
  frame->SendCommand(kCmdWizard);
  EXPECT_TRUE(frame->TakeWaitEnded());
  EXPECT_FALSE(frame->TakeWaitEnded()) << "read once";
  t.Messages().Answer(MsgAnswer::kNo);
  t.Messages().Answer(MsgAnswer::kNo);
  frame->SendCommand(kCmdWizard);
  EXPECT_FALSE(frame->TakeWaitEnded());
  EXPECT_EQ(Step(t), 3);
  ASSERT_EQ(t.Messages().Messages().size(), 3u);
  EXPECT_EQ(t.Messages().Messages()[2].rfind("Möchten Sie VovozevEvaroz erneut starten?", 0), 0u);

  t.App().HidePrimary();
  t.Messages().Answer(MsgAnswer::kYes);
  frame->SendCommand(kCmdRestore);
  EXPECT_TRUE(frame->TakeWaitEnded());
  // Without a run the restore command shows the window again.
  t.App().Settings().SetWizardStep(-1);
  frame->SendCommand(kCmdRestore);
  EXPECT_TRUE(t.App().PrimaryWindow()->isVisible());
}

TEST_F(WizardTest, WithoutADisplayTheOptionSaysItNeedsOne) {
  CTestApp t({"-wizard"});
  t.App().SetHeadless(true);
  EXPECT_FALSE(t.App().InitInstance());
  EXPECT_EQ(t.App().ExitCode(), 1);
  ASSERT_EQ(t.Messages().Messages().size(), 1u);
  EXPECT_EQ(t.Messages().Messages()[0], "Der Assistent braucht eine Anzeige: starten Sie sentrack -wizard auf einem Desktop.");
}

// The choice button: enabled once it holds a choice, every choice visible
// below it, Escape closes without a choice, picking one hands its index on.
TEST(ChoiceWindowBtnTest, ShowsEveryChoiceAndHandsOnThePickedIndex) {
  QWidget window;
  auto* button = new QPushButton("&Moment noch...", &window);
  window.resize(300, 200);
  window.show();
  std::vector<int> chosen;
  CChoiceWindowBtn choice(button, [&](int index) { chosen.push_back(index); });
  EXPECT_FALSE(button->isEnabled());
  for (const char* text : {"1 Minute", "2 Minuten", "5 Minuten", "10 Minuten", "30 Minuten", "Unbegrenzt"})
    choice.AddChoice(text);
  EXPECT_TRUE(button->isEnabled());
  button->click();
  ASSERT_TRUE(choice.Popup() && choice.Popup()->isVisible());
  EXPECT_EQ(choice.List()->count(), 6);
  EXPECT_GE(choice.Popup()->width(), button->width());
  EXPECT_GE(choice.List()->viewport()->height(), choice.List()->visualItemRect(choice.List()->item(5)).bottom())
      << "the last choice is seen without scrolling";
  // Below the button, left-aligned (give or take the frame the platform adds).
  const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
  EXPECT_LE((choice.Popup()->geometry().topLeft() - below).manhattanLength(), 8);

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(choice.List(), &escape);
  EXPECT_FALSE(choice.Popup()->isVisible());
  EXPECT_TRUE(chosen.empty());

  button->click();
  choice.List()->setCurrentRow(5);
  QElapsedTimer waited;
  waited.start();
  while (chosen.empty() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(chosen, (std::vector<int>{5}));
  EXPECT_FALSE(choice.Popup()->isVisible());
}

}  // namespace
