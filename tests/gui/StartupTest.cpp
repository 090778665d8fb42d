// Start-up of the window program on a temporary machine, with every
// question answered in advance: the order of the steps, the language
// library's failures, the single-instance rule and the command-line options.
#include <gtest/gtest.h>
#include "framework/Dialog.h"
#include <QElapsedTimer>
#include <QCheckBox>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QMdiArea>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "database/DelvaneDBDoc.h"
#include "talk/ProgressWindow.h"
#include "talk/ScriptedProgress.h"
#include "engine/SnapshotEngine.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/Resources.h"
#include "platform/HostFile.h"
#include "shell/ControlPanel.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "tests/gui/GuiTestUtil.h"

#include <unistd.h>

namespace {

using Steps = std::vector<std::string>;

// A scripted progress window that counts how often one is shown.
class CCountingProgress : public CScriptedProgress {
 public:
  // The counter belongs to the caller, which must outlive this window; it is counted before the
  // base window is created.
  CCountingProgress(IMessageBox* messages, int* shown) : CScriptedProgress(messages), m_shown(shown) {}
  void Create() override {
    ++*m_shown;
    CScriptedProgress::Create();
  }

 private:
  int* m_shown;
};

// The program on the test's machine, with scripted messages and progress.
class CTestApp {
 public:
  // The program starts with the given arguments, and its messages and progress windows are
  // scripted before any call to InitInstance.
  explicit CTestApp(std::vector<std::string> args = {}) : m_app(std::move(args)) {
    m_app.SetMessages(&m_messages);
    // Every progress window the program makes shares the scripted messages and adds one to
    // m_progressWindows.
    m_app.SetProgressFactory([this] { return std::make_unique<CCountingProgress>(&m_messages, &m_progressWindows); });
  }
  // ExitInstance always runs here, even when InitInstance failed or was never called.
  ~CTestApp() { m_app.ExitInstance(); }
  CSentrackApp& App() { return m_app; }
  CScriptedMessageBox& Messages() { return m_messages; }
  // How many progress windows were shown.
  int ProgressWindows() const { return m_progressWindows; }

 private:
  // Declared before m_app, so the message box is built before, and destroyed after, the program
  // that holds a pointer to it.
  CScriptedMessageBox m_messages;
  CSentrackApp m_app;
  int m_progressWindows = 0;
};

// Returns a button's text; any other widget, or null, gives an empty string.
std::string Text(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  return "";
}

class StartupTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary machine that the program starts on.
  CGuiTestMachine m_machine;
};

TEST_F(StartupTest, NormalStartShowsTheControlPanelWithTheLibrarysTexts) {
  CTestApp t;
  // On failure, the messages that were shown are printed with the test output.
  ASSERT_TRUE(t.App().InitInstance()) << ::testing::PrintToString(t.Messages().Messages());
  // Steps records the start-up stages in the order they ran, ending with the posted messages.
  EXPECT_EQ(t.App().Steps(), (Steps{"settings", "language", "single instance", "control panel", "main frame",
                                     "document template", "open Default.dvc", "posted"}));
  EXPECT_TRUE(t.Messages().Messages().empty()) << ::testing::PrintToString(t.Messages().Messages());

  CControlPanel* panel = t.App().Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->IsLoading());
  EXPECT_EQ(t.App().PrimaryWindow(), panel);
  EXPECT_EQ(panel->windowTitle().toStdString(), "Sentrack 2.5c Control Panel");
  EXPECT_EQ(Text(panel->Item(kPanelSnapshot)), "Manuellen Schnappschuss des PC erstellen");
  EXPECT_EQ(Text(panel->Item(kPanelAnalyze)), "Analyse der Änderungen seit letztem Schnappschuss durchführen");
  EXPECT_FALSE(panel->Item<QAbstractButton>(kPanelSnapshot)->icon().isNull());
  // The default texture ("Sky") is the panel's background.
  EXPECT_EQ(panel->palette().brush(QPalette::Window).style(), Qt::TexturePattern);
  // Without a snapshot there is nothing to analyse; a snapshot can be taken.
  EXPECT_FALSE(panel->Item(kPanelAnalyze)->isEnabled());
  EXPECT_TRUE(panel->Item(kPanelSnapshot)->isEnabled());
  EXPECT_TRUE(panel->Item(kPanelExit)->isEnabled());

  CMainFrame* frame = t.App().Frame();
  ASSERT_NE(frame, nullptr);
  // The main frame is built during start-up but stays hidden while the panel is the primary
  // window.
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle().toStdString(), "Sentrack 2.5c");
  ASSERT_FALSE(frame->menuBar()->actions().isEmpty());
  EXPECT_EQ(frame->menuBar()->actions()[0]->text().toStdString(), "&Datei");
  // Default.dvc is open in its window.
  ASSERT_EQ(t.App().DatabaseTemplate()->Documents().size(), 1u);
  EXPECT_EQ(t.App().DatabaseTemplate()->Documents()[0]->GetTitle(), "Default.dvc");
  EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);

  // The posted messages arrive once the event loop runs: the status pane.
  QApplication::processEvents();
  EXPECT_EQ(frame->statusBar()->findChild<QLabel*>("pane0")->text().toStdString(), "Kein Schnappschuss.");
  GrabToFile(panel, "control-panel");

  // Button 1107 makes the main frame the primary window.
  panel->Item<QAbstractButton>(kPanelInstallations)->click();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(t.App().PrimaryWindow(), frame);
  GrabToFile(frame, "main-frame");
  // ... and the toolbar's control panel command shows the panel again.
  EXPECT_TRUE(frame->SendCommand(kCmdShowControlPanel));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(StartupTest, MissingLanguageLibraryEndsBeforeAnyWindow) {
  // The setting is written before the program starts, so the language step reads the missing
  // library name.
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetLanguageDll("fehlt.dll")); });
  CTestApp t;
  EXPECT_FALSE(t.App().InitInstance());
  EXPECT_EQ(t.Messages().Messages(), (Steps{"NO LANGUAGE DLL AVAILABLE. COULD NOT LOAD: fehlt.dll"}));
  // A failed language step is not recorded; start-up stops after "settings" with exit code 1.
  EXPECT_EQ(t.App().Steps(), (Steps{"settings"}));
  EXPECT_EQ(t.App().ExitCode(), 1);
  EXPECT_EQ(t.App().Panel(), nullptr);
  EXPECT_EQ(VisibleWindows(), 0);
}

TEST_F(StartupTest, LibrariesThatAreNoLanguageLibraryEndWithAMessageNamingWhatIsMissing) {
  // Each library is paired with the messages it must raise in order; each expected text only has
  // to be contained in the message shown.
  const struct {
    const char* file;
    Steps messages;
  } cases[] = {
      // No export and no resources: both are said, and no window opens.
      {"elidex.dll",
       {"Language DLL may be corrupt...", "elidex.dll has no dialog 152"}},
      // A damaged resource table is refused whole.
      {"bad_table_outside.dll",
       {"Language DLL may be corrupt...",
        "bad_table_outside.dll: string 2 of its resource table points outside the library",
        "bad_table_outside.dll has no dialog 152"}},
  };
  for (const auto& c : cases) {
    // Each case rewrites the setting and starts a fresh program, so the cases do not affect each
    // other.
    m_machine.WithSettings([&](CSettings& s) { ASSERT_TRUE(s.SetLanguageDll(c.file)); });
    CTestApp t;
    EXPECT_FALSE(t.App().InitInstance()) << c.file;
    std::vector<std::string> shown = t.Messages().Messages();
    ASSERT_EQ(shown.size(), c.messages.size()) << ::testing::PrintToString(shown);
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_NE(shown[i].find(c.messages[i]), std::string::npos) << shown[i];
    EXPECT_EQ(t.App().ExitCode(), 1);
    EXPECT_EQ(VisibleWindows(), 0);
  }
}

TEST_F(StartupTest, SecondInstanceEndsQuietly) {
  // The machine root is held as if another copy were running.
  CSingleInstance first;
  ASSERT_TRUE(first.Acquire(m_machine.Root()));
  {
    CTestApp t({"-snapshot"});
    EXPECT_FALSE(t.App().InitInstance());
    EXPECT_TRUE(t.Messages().Messages().empty());
    // The second instance stops right after the language step, so the -snapshot option never runs
    // and no progress window appears.
    EXPECT_EQ(t.App().Steps(), (Steps{"settings", "language", "second instance"}));
    EXPECT_EQ(t.App().ExitCode(), 0);
    EXPECT_EQ(t.ProgressWindows(), 0);
    EXPECT_EQ(VisibleWindows(), 0);
  }
  // Once the first ends, the next start runs.
  first.Release();
  CTestApp t;
  EXPECT_TRUE(t.App().InitInstance());
  // A second copy beside it ends.
  CTestApp second;
  EXPECT_FALSE(second.App().InitInstance());
  EXPECT_EQ(second.App().Steps().back(), "second instance");
}

TEST_F(StartupTest, SnapshotOptionTakesASnapshotAndEnds) {
  m_machine.SelectNothing();
  // The option is accepted regardless of case; the other tests use "-snapshot" and "-ANALYZE".
  CTestApp t({"-Snapshot"});
  EXPECT_FALSE(t.App().InitInstance()) << "a command-line option ends the program";
  EXPECT_TRUE(t.Messages().Messages().empty()) << ::testing::PrintToString(t.Messages().Messages());
  EXPECT_EQ(t.App().ExitCode(), 0);
  EXPECT_EQ(t.App().Steps().back(), "option");
  EXPECT_EQ(t.ProgressWindows(), 1);
  // Started with an option the panel stays hidden.
  EXPECT_FALSE(t.App().Panel()->isVisible());
  std::string snapshot;
  // The path the program uses for the snapshot is turned into a path on the host to read the file.
  ASSERT_TRUE(m_machine.Prefix().ToHostPath(GetSnapshotFilePath(t.App().Settings()), snapshot));
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(snapshot, bytes)) << snapshot;
  // The file starts with a 13-byte header text.
  EXPECT_EQ(bytes.substr(0, 13), "DV Engine 2.5");
}

TEST_F(StartupTest, UnrecognisedArgumentShowsThePanelAndTheNextOptionStillRuns) {
  m_machine.SelectNothing();
  // The unknown argument does not stop the option after it; the panel stays the primary window.
  CTestApp t({"-unbekannt", "-snapshot"});
  EXPECT_FALSE(t.App().InitInstance());
  EXPECT_EQ(t.App().ExitCode(), 0);
  EXPECT_EQ(t.ProgressWindows(), 1);
  EXPECT_EQ(t.App().PrimaryWindow(), t.App().Panel());
}

TEST_F(StartupTest, ExistingSnapshotIsKeptWhenTheQuestionIsAnsweredNo) {
  m_machine.SelectNothing();
  {
    // The first run creates a snapshot, so the second run asks before replacing it.
    CTestApp t({"-snapshot"});
    t.App().InitInstance();
    ASSERT_EQ(t.App().ExitCode(), 0);
  }
  CTestApp t({"-snapshot"});
  t.Messages().Answer(MsgAnswer::kNo);
  EXPECT_FALSE(t.App().InitInstance());
  ASSERT_EQ(t.Messages().History().size(), 1u);
  // rfind with position 0 checks that the message starts with this text.
  EXPECT_EQ(t.Messages().History()[0].text.rfind("Sie haben bereits einen Schnappschuss erstellt.", 0), 0u);
  EXPECT_EQ(t.ProgressWindows(), 0);
  // Declined: the program reports that the command did not run.
  EXPECT_EQ(t.App().ExitCode(), 1);
}

// A machine whose snapshot covers one folder, C:\Test, and nothing else.
// The installations of the default database, read with the core's document.
std::vector<std::string> RecordedInstallations(CSentrackApp& app) {
  // Reads the default database with its own message box, so the program's message history is
  // untouched.
  CScriptedMessageBox messages;
  std::string path;
  // EXPECT rather than ASSERT: when opening fails the list stays empty and the comparison below
  // fails.
  EXPECT_TRUE(LocateDefaultDatabase(app.Settings(), app.FileSystem(), messages, path));
  CDelvaneDBDoc doc(messages);
  EXPECT_TRUE(doc.OpenDatabase(path)) << ::testing::PrintToString(messages.Messages());
  std::vector<std::string> names;
  for (const auto& inst : doc.Installations()) names.push_back(inst.name);
  return names;
}

TEST_F(StartupTest, AnalyzeWithANameRecordsTheInstallationWithoutAsking) {
  m_machine.SelectTestFolder();
  {
    CTestApp t({"-snapshot"});
    t.App().InitInstance();
    ASSERT_EQ(t.App().ExitCode(), 0) << ::testing::PrintToString(t.Messages().Messages());
  }
  // A new file in the folder the snapshot covers is the change that the analysis records.
  WriteTestFile(m_machine.Host("drive_c/Test/neu.txt"), "installiert");
  {
    CTestApp t({"-analyze=MeinProgramm"});
    EXPECT_FALSE(t.App().InitInstance());
    EXPECT_EQ(t.App().ExitCode(), 0) << ::testing::PrintToString(t.Messages().Messages());
    EXPECT_EQ(t.ProgressWindows(), 1);
    // A successful analysis uses up both the snapshot and the name file.
    EXPECT_FALSE(SnapshotFileExists(t.App().FileSystem(), t.App().Settings())) << "a snapshot serves one analysis";
    EXPECT_EQ(ReadNameFile(t.App().FileSystem(), t.App().Settings()), "") << "the name file is used up";
    EXPECT_EQ(RecordedInstallations(t.App()), (std::vector<std::string>{"MeinProgramm"}));
  }

  // Without a snapshot the analysis has nothing to compare with: it says so
  // and the program ends with a failure.
  CTestApp again({"-analyze=Zweites"});
  EXPECT_FALSE(again.App().InitInstance());
  EXPECT_EQ(again.App().ExitCode(), 1);
  ASSERT_FALSE(again.Messages().Messages().empty());
  EXPECT_NE(again.Messages().Messages().back().find("There is no snapshot to compare the machine with"),
            std::string::npos)
      << again.Messages().Messages().back();
  // The failed analysis adds nothing to the database.
  EXPECT_EQ(RecordedInstallations(again.App()), (std::vector<std::string>{"MeinProgramm"}));
}

TEST_F(StartupTest, AnalyzeWithoutANameAsksInTheNameDialog) {
  m_machine.SelectTestFolder();
  {
    CTestApp t({"-snapshot"});
    t.App().InitInstance();
    ASSERT_EQ(t.App().ExitCode(), 0);
  }
  WriteTestFile(m_machine.Host("drive_c/Test/neu.txt"), "installiert");
  CTestApp t({"-ANALYZE"});
  std::string title;
  bool stayedOpen = false;
  // Registered before InitInstance; it runs when the analysis opens its name dialog. The controls
  // are found by their object names "1088" and "1".
  AnswerNextModal([&](QWidget* modal) {
    title = modal->windowTitle().toStdString();
    auto* name = modal->findChild<QComboBox*>("1088");
    auto* ok = modal->findChild<QPushButton*>("1");
    ASSERT_TRUE(name && ok);
    GrabToFile(modal, "install-name");
    // A name with a slash is refused, and the dialog stays.
    name->setEditText("Mein/Programm");
    ok->click();
    stayedOpen = modal->isVisible();
    name->setEditText("Aus dem Dialog");
    ok->click();
  });
  EXPECT_FALSE(t.App().InitInstance());
  EXPECT_EQ(title, "Wie heißt die von Ihnen installierte Software?");
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(t.Messages().Messages().size(), 1u) << ::testing::PrintToString(t.Messages().Messages());
  // That single message comes from the refused slash.
  EXPECT_EQ(t.Messages().Messages()[0].rfind("Der Installationsname darf die folgenden Zeichen nicht enthalten", 0), 0u);
  EXPECT_EQ(t.App().ExitCode(), 0);
  EXPECT_EQ(RecordedInstallations(t.App()), (std::vector<std::string>{"Aus dem Dialog"}));
}

TEST_F(StartupTest, DatabaseFileOnTheCommandLineIsOpened) {
  // A database made by the first start, opened again under another name.
  std::string copy = m_machine.Dir() / "Kopie.dvc";
  {
    CTestApp t;
    ASSERT_TRUE(t.App().InitInstance());
    std::string defaultPath = t.App().DatabaseTemplate()->Documents()[0]->GetPathName();
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(defaultPath, bytes));
    // A byte copy of the default database under another name.
    WriteTestFile(copy, bytes);
  }
  CTestApp t({copy});
  ASSERT_TRUE(t.App().InitInstance());
  // The named file is opened in addition to the default database and comes first in the list.
  ASSERT_EQ(t.App().DatabaseTemplate()->Documents().size(), 2u);
  EXPECT_EQ(t.App().DatabaseTemplate()->Documents()[0]->GetTitle(), "Kopie.dvc");
  // A file argument is no option: the program keeps running, with the panel.
  EXPECT_EQ(t.App().PrimaryWindow(), t.App().Panel());

  // A damaged database is refused with the database's own message; the
  // program runs on.
  std::string broken = m_machine.Dir() / "Kaputt.dvc";
  WriteTestFile(broken, "no database at all");
  CTestApp damaged({broken});
  // The first program is ended before the next starts; otherwise the single-instance rule would
  // end that start.
  t.App().ExitInstance();
  ASSERT_TRUE(damaged.App().InitInstance());
  ASSERT_FALSE(damaged.Messages().Messages().empty());
  // The message names the file and carries SQLite's own error text.
  EXPECT_NE(damaged.Messages().Messages().back().find(broken), std::string::npos)
      << damaged.Messages().Messages().back();
  EXPECT_NE(damaged.Messages().Messages().back().find("not an SQLite database file"), std::string::npos)
      << damaged.Messages().Messages().back();
  // Only the default database is open after the refusal.
  EXPECT_EQ(damaged.App().DatabaseTemplate()->Documents().size(), 1u);
}

TEST_F(StartupTest, RecentFilesAreKeptAndOfferedInTheFileMenu) {
  std::string copy = m_machine.Dir() / "Kopie.dvc";
  std::string gone = m_machine.Dir() / "Weg.dvc";
  {
    CTestApp t;
    ASSERT_TRUE(t.App().InitInstance());
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(t.App().DatabaseTemplate()->Documents()[0]->GetPathName(), bytes));
    WriteTestFile(copy, bytes);
    WriteTestFile(gone, bytes);
    ASSERT_TRUE(t.App().OpenDatabase(gone));
    ASSERT_TRUE(t.App().OpenDatabase(copy));
    // Default.dvc, Weg.dvc and Kopie.dvc are all in the list.
    EXPECT_EQ(t.App().RecentFiles().Files().size(), 3u);
  }
  // With the file deleted, opening it from the list fails in the next run.
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  // Default.dvc was opened last, and comes first.
  std::vector<std::string> texts;
  QMenu* file = t.App().Frame()->menuBar()->actions()[0]->menu();
  // Recent-file entries are the actions whose data lies in the range kCmdRecentFile1 to
  // kCmdRecentFile1 + kRecentFiles - 1.
  for (QAction* a : file->actions())
    if (a->data().toUInt() >= kCmdRecentFile1 && a->data().toUInt() < kCmdRecentFile1 + kRecentFiles)
      texts.push_back(a->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"&1 Default.dvc", "&2 Kopie.dvc", "&3 Weg.dvc"}));
  // A file that is gone leaves the list when it fails to open.
  EXPECT_TRUE(t.App().Frame()->SendCommand(kCmdRecentFile1 + 2));
  EXPECT_EQ(t.App().RecentFiles().Files().size(), 2u);
  // The third stored entry is emptied, not left at the default "x".
  EXPECT_EQ(t.App().Settings().GetString(kSectionRecentFiles, "File3", "x"), "");
  EXPECT_EQ(t.Messages().Messages().size(), 1u);
  // Opening Kopie.dvc from the list moves it to the front.
  EXPECT_TRUE(t.App().Frame()->SendCommand(kCmdRecentFile1 + 1));
  EXPECT_EQ(t.App().DatabaseTemplate()->Documents().size(), 2u);
  EXPECT_EQ(t.App().RecentFiles().Files()[0], copy);
}

TEST_F(StartupTest, UpdatesNeedAPageAndTheAboutBoxShowsTheProgram) {
  {
    CTestApp t;
    ASSERT_TRUE(t.App().InitInstance());
    // Without an update page in the settings, the updates button is disabled.
    EXPECT_FALSE(t.App().Panel()->Item(kPanelUpdates)->isEnabled());
    std::string title, name;
    // The handler reads the about box's title and label "1201", then closes it with button "1".
    AnswerNextModal([&](QWidget* modal) {
      title = modal->windowTitle().toStdString();
      name = modal->findChild<QLabel*>("1201")->text().toStdString();
      GrabToFile(modal, "about");
      modal->findChild<QPushButton*>("1")->click();
    });
    EXPECT_TRUE(t.App().Frame()->SendCommand(kCmdAbout));
    EXPECT_TRUE(t.Messages().Messages().empty()) << ::testing::PrintToString(t.Messages().Messages());
    EXPECT_EQ(title, "Info über Sentrack");
    EXPECT_EQ(name, "Sentrack Version 2.5c");
  }
  m_machine.WithSettings(
      [](CSettings& s) { ASSERT_TRUE(s.SetString(kSectionSettings, "UpdatePage", "https://example.org/sentrack")); });
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  EXPECT_EQ(t.App().UpdatePage(), "https://example.org/sentrack");
  EXPECT_TRUE(t.App().Panel()->Item(kPanelUpdates)->isEnabled());
}

TEST_F(StartupTest, ClosingThePanelOrTheExitCommandEndsTheRunningProgram) {
  {
    CTestApp t;
    // The timer fires only after Run has entered the event loop; the exit command then ends Run
    // with code 0 and every window is closed.
    QTimer::singleShot(50, [&] { t.App().Frame()->SendCommand(kCmdExit); });
    EXPECT_EQ(t.App().Run(), 0);
    EXPECT_EQ(VisibleWindows(), 0);
  }
  CTestApp t;
  // Closing the panel, the primary window, ends the program the same way.
  QTimer::singleShot(50, [&] { t.App().Panel()->close(); });
  EXPECT_EQ(t.App().Run(), 0);
  EXPECT_EQ(VisibleWindows(), 0);
}

TEST_F(StartupTest, TrayModeWithoutANotificationAreaKeepsTheProgramReachable) {
  // Offscreen there is no notification area: hiding would lose the program.
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetRunInSystemTray(true)); });
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  // The tray setting is stored, but the program does not use it here.
  EXPECT_FALSE(t.App().RunsInSystemTray());
  EXPECT_FALSE(t.App().Frame()->HasTrayIcon());
  EXPECT_TRUE(t.App().Panel()->isVisible());
}

// The start-up help asks once after start-up while its setting is on; its
// check box is the setting. The help pages exist in both languages with an
// anchor for every command that opens them.
TEST_F(StartupTest, StartupHelpAsksWhileItsSettingIsOn) {
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetShowHelpOnStartup(true)); });
  CTestApp t;
  ASSERT_TRUE(t.App().InitInstance());
  int shown = 0;
  // The help dialog comes after start-up, out of the event loop, so the handler is registered
  // after InitInstance.
  AnswerNextModal([&](QWidget* modal) {
    ++shown;
    auto* dialog = dynamic_cast<CDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->DialogId(), 157u);
    GrabToFile(modal, "startup-help");
    ASSERT_NE(dialog->Item<QCheckBox>(1135), nullptr);
    // The check box mirrors the setting, so it starts checked.
    EXPECT_TRUE(dialog->Item<QCheckBox>(1135)->isChecked());
    dialog->Item<QCheckBox>(1135)->setChecked(false);
    dialog->Item<QAbstractButton>(7)->click();  // No
  });
  QElapsedTimer timer;
  timer.start();
  while (shown == 0 && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(shown, 1);
  // Unchecking the box before answering turned the setting off.
  EXPECT_FALSE(t.App().Settings().GetShowHelpOnStartup());
  // Off: start-up asks nothing.
  t.App().ShowStartupHelp(true);
  for (Language language : {Language::kGerman, Language::kEnglish}) {
    const std::string page = ReadTestFile(CSentrackApp::HelpPagePath(language));
    ASSERT_FALSE(page.empty()) << CSentrackApp::HelpPagePath(language);
    // Each help page must have an element id for each of these command numbers.
    for (uint32_t context : {kCmdTour, kCmdStartupHelp, uint32_t(32814), uint32_t(33773), uint32_t(32809)}) {
      EXPECT_NE(page.find("id=\"" + std::to_string(context) + "\""), std::string::npos) << context;
    }
  }
}

}  // namespace
