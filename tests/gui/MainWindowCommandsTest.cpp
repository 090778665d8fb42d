// The commands of the main window and the control panel in the running
// program: every menu item, toolbar button and icon-menu item has a handler
// and is enabled exactly when it can act (with no database window, and in
// a database window with nothing, an installation, a registry category or
// a file category selected); New and Open; the Packlet button with its
// choice of installation; the printer setup; the status pane after the
// analysis used the snapshot up.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPagedPaintDevice>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>

#include <map>
#include <set>

#include <sys/stat.h>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "DelvaneObjects/PackletBuilder.h"
#include "packlet/PackletArchive.h"
#include "platform/HostFileSystem.h"
#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/ReportCommands.h"
#include "browser/gui/TreeModel.h"
#include "database/gui/DelvaneDocument.h"
#include "engine/SnapshotEngine.h"
#include "framework/CommandActions.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/PropertySheet.h"
#include "platform/HostFile.h"
#include "shell/ControlPanel.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "talk/ScriptedProgress.h"
#include "tests/gui/ExplorerTestUtil.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// The states of the table's columns.
enum State { kNoWindow, kNothing, kInstallation, kRegistry, kFiles, kStates };
const char* const kStateNames[] = {"no database window", "nothing selected", "an installation",
                                   "a registry category", "a file category"};

// One command: enabled in each state (1) or not (0).
struct Expected {
  uint32_t command;
  int enabled[kStates];
};

// Every command of menu 128, toolbar 3 and menu 175.
const Expected kCommands[] = {
    // command                       none nothing inst  reg  files
    {kCmdNewDatabase,                {1,   1,     1,    1,   1}},
    {kCmdOpenDatabase,               {1,   1,     1,    1,   1}},
    {kCmdFileClose,                  {0,   1,     1,    1,   1}},
    {kCmdExportHtml,                 {0,   0,     0,    1,   1}},
    {kCmdExportText,                 {0,   0,     0,    1,   1}},
    {kCmdPrintTree,                  {0,   1,     1,    1,   1}},
    {kCmdPreviewTree,                {0,   1,     1,    1,   1}},
    {kCmdPrintDetail,                {0,   0,     1,    1,   1}},
    {kCmdPreviewDetail,              {0,   0,     1,    1,   1}},
    {kCmdPrinterSetup,               {1,   1,     1,    1,   1}},
    {kCmdRecentFile1,                {1,   1,     1,    1,   1}},
    {kCmdExit,                       {1,   1,     1,    1,   1}},
    {kCmdDelete,                     {0,   0,     1,    0,   0}},
    {kCmdRename,                     {0,   0,     1,    0,   0}},
    {kCmdSelectAll,                  {0,   0,     0,    1,   1}},
    {kCmdViewToolbar,                {1,   1,     1,    1,   1}},
    {kCmdViewStatusBar,              {1,   1,     1,    1,   1}},
    {kCmdExpandAll,                  {0,   1,     1,    1,   1}},
    {kCmdCollapseAll,                {0,   1,     1,    1,   1}},
    {kCmdExpandSelection,            {0,   0,     1,    1,   1}},
    {kCmdCollapseSelection,          {0,   0,     1,    1,   1}},
    {kCmdTakeSnapshot,               {1,   1,     1,    1,   1}},
    {kCmdAnalyze,                    {0,   0,     0,    0,   0}},  // no snapshot yet
    {kCmdBuildPacklet,               {0,   0,     1,    0,   0}},
    {kCmdExportRegistry,             {0,   0,     0,    1,   0}},
    {kCmdConfigure,                  {1,   1,     1,    1,   1}},
    {kCmdUpdates,                    {1,   1,     1,    1,   1}},
    {kCmdHelpTopics,                 {1,   1,     1,    1,   1}},
    {kCmdStartupHelp,                {1,   1,     1,    1,   1}},
    {kCmdTour,                       {1,   1,     1,    1,   1}},
    {kCmdAbout,                      {1,   1,     1,    1,   1}},
    {kCmdShowControlPanel,           {1,   1,     1,    1,   1}},
    {kCmdHelp,                       {1,   1,     1,    1,   1}},
    {kCmdWizard,                     {1,   1,     1,    1,   1}},
    {kCmdRestore,                    {1,   1,     1,    1,   1}},
};

// Answers the next modal window of class T with answer; fails the test when
// another kind of window comes.
template <typename T>
void AnswerModal(std::function<void(T*)> answer) {
  AnswerNextModal([answer](QWidget* modal) {
    T* window = nullptr;
    if constexpr (QtPrivate::HasQ_OBJECT_Macro<T>::Value) window = qobject_cast<T*>(modal);
    else window = dynamic_cast<T*>(modal);
    if (!window) {
      ADD_FAILURE() << "unexpected window: " << modal->metaObject()->className() << " "
                    << modal->windowTitle().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    answer(window);
  });
}

class MainWindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_machine.Dir() / "Aufgezeichnet.dvc";
    m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetString(kSectionSettings, "UpdatePage", "https://example.org/")); });
    ASSERT_NO_FATAL_FAILURE(OpenSampleExplorer(m_path, m_messages, m_app, m_view));
    m_frame = m_app->Frame();
    // The sample database's window is the active one.
    m_frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(m_view->parentWidget()));
    ASSERT_EQ(m_frame->ActiveView(), m_view);
  }
  void TearDown() override {
    ResetPrinterSetup();
    if (m_app) m_app->ExitInstance();
  }

  // The state of the command through the frame's routing; false when no
  // window object handles it.
  bool Enabled(uint32_t command) {
    CCmdUI ui(command);
    return m_frame->RouteUpdate(ui) && ui.IsEnabled();
  }
  // Selects the item with that path of labels, expanding on the way.
  void Select(const std::vector<std::string>& labels) {
    QModelIndex row = FindRow(m_view, labels);
    ASSERT_TRUE(row.isValid());
    m_view->Tree()->setCurrentIndex(row);
    // The list shows all its rows.
    if (CExplorerListView* list = m_view->ListView()) {
      ASSERT_TRUE(list->LoadAllNow());
    }
  }
  CSentrackApp& App() { return *m_app; }
  CControlPanel& Panel() { return *m_app->Panel(); }

  CGuiTestMachine m_machine;
  std::string m_path;
  CScriptedMessageBox m_messages;
  std::unique_ptr<CSentrackApp> m_app;
  CDelvaneTreeView* m_view = nullptr;
  CMainFrame* m_frame = nullptr;
};

TEST_F(MainWindowCommandsTest, EveryCommandIsEnabledExactlyWhenItCanAct) {
  // Every item of the menus and the toolbar is in the table.
  std::set<uint32_t> table;
  for (const Expected& e : kCommands) table.insert(e.command);
  std::set<uint32_t> shown;
  for (QAction* a : m_frame->menuBar()->actions())
    if (a->menu())
      for (QAction* item : a->menu()->actions())
        if (!item->isSeparator()) shown.insert(item->data().toUInt());
  for (QToolBar* bar : m_frame->findChildren<QToolBar*>())
    for (QAction* button : bar->actions())
      if (!button->isSeparator()) shown.insert(button->data().toUInt());
  std::vector<MenuItem> tray;
  ASSERT_TRUE(CResources::Get().LoadMenu(175, tray));
  for (const MenuItem& item : tray[0].items)
    if (item.kind == MenuItem::Kind::kCommand) shown.insert(item.command);
  // The recent files after the first one are the first one's.
  for (uint32_t command : shown)
    if (command <= kCmdRecentFile1 || command >= kCmdRecentFile1 + kRecentFiles)
      EXPECT_TRUE(table.count(command)) << command << " is not in the table";

  auto check = [&](State state) {
    for (const Expected& e : kCommands)
      EXPECT_EQ(Enabled(e.command), e.enabled[state] != 0) << e.command << " with " << kStateNames[state];
  };
  ASSERT_EQ(m_view->Selected(), nullptr);
  check(kNothing);
  ASSERT_NO_FATAL_FAILURE(Select({"Office"}));
  check(kInstallation);
  ASSERT_NO_FATAL_FAILURE(Select({"Office", "Registry", "Hinzugefügte Registry", "HKEY_LOCAL_MACHINE"}));
  check(kRegistry);
  ASSERT_NO_FATAL_FAILURE(Select({"Office", "Alle Dateien", "Hinzugefügte Dateien"}));
  check(kFiles);
  // The menu items follow when the frame brings them up to date.
  m_frame->UpdateCommandUI();
  for (QAction* a : m_frame->Actions()->Actions(kCmdExportRegistry)) EXPECT_FALSE(a->isEnabled());
  ASSERT_NO_FATAL_FAILURE(Select({"Office", "Registry", "Hinzugefügte Registry", "HKEY_LOCAL_MACHINE"}));
  m_frame->UpdateCommandUI();
  for (QAction* a : m_frame->Actions()->Actions(kCmdExportRegistry)) EXPECT_TRUE(a->isEnabled());
  m_frame->CloseAllDocuments();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(m_frame->ActiveView(), nullptr);
  check(kNoWindow);

  // With a snapshot the analysis needs a database window.
  ASSERT_TRUE(m_frame->SendCommand(kCmdTakeSnapshot));
  EXPECT_FALSE(Enabled(kCmdAnalyze));
  ASSERT_TRUE(App().OpenDatabase(m_path));
  EXPECT_TRUE(Enabled(kCmdAnalyze));
}

TEST_F(MainWindowCommandsTest, ControlPanelButtonsFollowTheirCommands) {
  auto enabled = [this](uint32_t button) {
    Panel().UpdateButtons();
    return Panel().Item(button)->isEnabled();
  };
  for (uint32_t button : {kPanelInstallations, kPanelConfigure, kPanelSnapshot, kPanelHelp, kPanelExit, kPanelUpdates})
    EXPECT_TRUE(enabled(button)) << button;
  EXPECT_FALSE(enabled(kPanelAnalyze)) << "no snapshot";
  // The Packlet button needs a database window with an installation,
  // whatever its selection.
  EXPECT_TRUE(enabled(kPanelPacklet));
  ASSERT_NO_FATAL_FAILURE(Select({"Office", "Registry"}));
  EXPECT_TRUE(enabled(kPanelPacklet));
  m_frame->CloseAllDocuments();
  EXPECT_FALSE(enabled(kPanelPacklet));
  // An empty database offers no installation to build.
  std::string empty = m_machine.Dir() / "Leer.dvc";
  {
    CDelvaneDBDoc doc(m_messages);
    ASSERT_TRUE(doc.CreateNewDatabase(empty));
  }
  ASSERT_TRUE(App().OpenDatabase(empty));
  EXPECT_FALSE(enabled(kPanelPacklet));
  // Clicking it then does nothing.
  qobject_cast<QAbstractButton*>(Panel().Item(kPanelPacklet))->click();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Types the name into Qt's file dialog and accepts it.
void AnswerFileDialog(QFileDialog* dialog, const std::string& name) {
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(edit);
  edit->setText(QString::fromStdString(name));
  static_cast<QDialog*>(dialog)->accept();
}

TEST_F(MainWindowCommandsTest, PackletButtonBuildsTheInstallationChosenInDialog166) {
  // Paint's file, as the installation left it.
  MakeHostDirs(m_machine.Host("drive_c/Paint"));
  WriteTestFile(m_machine.Host("drive_c/Paint/paint.exe"), "Paint 1.0");
  const std::string packlet = m_machine.Dir() / "Paint-Paket.exe";
  std::vector<std::string> names;
  bool okAtFirst = true, okAfterChoice = false;
  std::string title;
  AnswerModal<CSelectInstallationDialog>([&](CSelectInstallationDialog* dialog) {
    title = dialog->windowTitle().toStdString();
    auto* list = dialog->Item<QListWidget>(kSelectInstallationList);
    auto* ok = dialog->Item<QPushButton>(kIdOk);
    ASSERT_TRUE(list && ok);
    for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
    okAtFirst = ok->isEnabled();
    list->setCurrentRow(1);
    okAfterChoice = ok->isEnabled();
    GrabToFile(dialog, "select-installation-166");
    // Then the Packlet's file and its options.
    AnswerModal<QFileDialog>([&](QFileDialog* files) {
      AnswerFileDialog(files, packlet);
      AnswerModal<CPropertySheet>([](CPropertySheet* sheet) { sheet->Button(kIdOk)->click(); });
    });
    ok->click();
  });
  Panel().UpdateButtons();
  qobject_cast<QAbstractButton*>(Panel().Item(kPanelPacklet))->click();
  EXPECT_EQ(title, "Installation auswählen");
  EXPECT_EQ(names, (std::vector<std::string>{"Office", "Paint"}));
  EXPECT_FALSE(okAtFirst);
  EXPECT_TRUE(okAfterChoice);
  // The Packlet of Paint is there: its stub and the archive after it.
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(packlet, bytes)) << ::testing::PrintToString(m_messages.Messages());
  std::string_view stub;
  ASSERT_TRUE(FindPackletStub(stub));
  EXPECT_EQ(bytes.substr(0, stub.size()), stub);
  std::unique_ptr<CReadableFile> in;
  std::vector<PackletEntry> entries;
  ASSERT_TRUE(HostFileSystem().OpenForRead(packlet, in));
  ASSERT_TRUE(ReadPackletDirectory(*in, entries));
  bool hasPaint = false;
  for (const PackletEntry& e : entries) {
    std::string data;
    if (ReadPackletEntry(*in, e, data) && data == "Paint 1.0") hasPaint = true;
  }
  EXPECT_TRUE(hasPaint) << "Paint's file is in the Packlet";
  EXPECT_TRUE(Panel().isEnabled());

  // Cancel builds nothing.
  AnswerModal<CSelectInstallationDialog>([](CSelectInstallationDialog* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  qobject_cast<QAbstractButton*>(Panel().Item(kPanelPacklet))->click();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowCommandsTest, NewAndOpenAskForTheFileAndOpenTheDatabase) {
  struct Asked {
    bool open;
    std::string title, startDir;
  };
  std::vector<Asked> asked;
  std::string answer;
  App().SetDatabaseChooser([&](QWidget*, bool open, const std::string& title, const std::string& startDir,
                               std::string& path) {
    asked.push_back({open, title, startDir});
    path = answer;
    return !answer.empty();
  });
  CDocTemplate& databases = *App().DatabaseTemplate();
  const size_t windows = databases.Documents().size();

  // New: an empty database in its window, first in the recent files.
  answer = m_machine.Dir() / "Neu.dvc";
  EXPECT_TRUE(m_frame->SendCommand(kCmdNewDatabase));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].open);
  EXPECT_EQ(asked[0].title, "Neue Datenbank erstellen");
  EXPECT_EQ(asked[0].startDir, App().DatabaseFolder());
  EXPECT_FALSE(asked[0].startDir.empty());
  ASSERT_EQ(databases.Documents().size(), windows + 1);
  auto* created = dynamic_cast<CDelvaneDocument*>(databases.FindDocument(answer));
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->Database().IsOpen());
  EXPECT_EQ(created->Database().GetInstallationCount(), 0u);
  EXPECT_EQ(m_frame->ActiveDocument(), created);
  EXPECT_EQ(App().RecentFiles().Files().front(), answer);
  EXPECT_TRUE(m_messages.Messages().empty()) << ::testing::PrintToString(m_messages.Messages());

  // Over a file that no window has: the file is replaced by an empty database.
  {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(m_path, bytes));
    answer = m_machine.Dir() / "Alt.dvc";
    WriteTestFile(answer, bytes);
  }
  EXPECT_TRUE(m_frame->SendCommand(kCmdNewDatabase));
  auto* replaced = dynamic_cast<CDelvaneDocument*>(databases.FindDocument(answer));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->Database().GetInstallationCount(), 0u);
  databases.CloseDocument(replaced);

  // Not over a database that is open in a window: the window keeps it.
  answer = m_path;
  EXPECT_TRUE(m_frame->SendCommand(kCmdNewDatabase));
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_NE(m_messages.Messages()[0].find(m_path), std::string::npos) << m_messages.Messages()[0];
  EXPECT_NE(m_messages.Messages()[0].find("in einem Fenster geöffnet"), std::string::npos);
  EXPECT_EQ(m_view->Model()->rowCount({}), 3) << "Office, Paint and the searches stay";

  // A folder that does not exist: said with the file's name.
  answer = m_machine.Dir() / "fehlt/Neu.dvc";
  EXPECT_TRUE(m_frame->SendCommand(kCmdNewDatabase));
  ASSERT_EQ(m_messages.Messages().size(), 2u);
  EXPECT_EQ(m_messages.Messages()[1].rfind("Neue Datenbank " + answer + " konnte nicht erstellt werden", 0), 0u)
      << m_messages.Messages()[1];
  EXPECT_EQ(databases.Documents().size(), windows + 1);

  // Open: a copy of the recorded database.
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(m_path, bytes));
  answer = m_machine.Dir() / "Kopie.dvc";
  WriteTestFile(answer, bytes);
  EXPECT_TRUE(m_frame->SendCommand(kCmdOpenDatabase));
  EXPECT_TRUE(asked.back().open);
  EXPECT_EQ(asked.back().title, "Datenbank öffnen");
  auto* copy = dynamic_cast<CDelvaneDocument*>(databases.FindDocument(answer));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Database().GetInstallationCount(), 2u);
  EXPECT_EQ(App().RecentFiles().Files().front(), answer);

  // A file that is not there is said plainly.
  answer = m_machine.Dir() / "Weg.dvc";
  EXPECT_TRUE(m_frame->SendCommand(kCmdOpenDatabase));
  ASSERT_EQ(m_messages.Messages().size(), 3u);
  EXPECT_EQ(m_messages.Messages()[2], "Die Datenbank " + answer + " gibt es nicht.");

  // Cancel does nothing.
  const size_t open = databases.Documents().size();
  answer.clear();
  EXPECT_TRUE(m_frame->SendCommand(kCmdOpenDatabase));
  EXPECT_TRUE(m_frame->SendCommand(kCmdNewDatabase));
  EXPECT_EQ(databases.Documents().size(), open);
  EXPECT_EQ(m_messages.Messages().size(), 3u);
}

TEST_F(MainWindowCommandsTest, TheWindowsFileDialogOfNewAddsTheExtensionAndStartsInTheDatabaseFolder) {
  App().SetDatabaseChooser(StandardDatabaseChooser());
  std::string title, folder;
  QStringList filters;
  AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle().toStdString();
    folder = dialog->directory().absolutePath().toStdString();
    filters = dialog->nameFilters();
    GrabToFile(dialog, "new-database");
    AnswerFileDialog(dialog, "Eigene");
  });
  EXPECT_TRUE(m_frame->SendCommand(kCmdNewDatabase));
  EXPECT_EQ(title, "Neue Datenbank erstellen");
  EXPECT_EQ(folder, App().DatabaseFolder());
  EXPECT_EQ(filters, (QStringList{"Sentrack-Dateien (*.dvc)", "Alle Dateien (*)"}));
  EXPECT_TRUE(App().DatabaseTemplate()->FindDocument(App().DatabaseFolder() + "/Eigene.dvc"));
}

TEST_F(MainWindowCommandsTest, PrinterSetupChoosesThePageOfTheNextPrints) {
  ReportDialogs dialogs = StandardReportDialogs();
  dialogs.hasDefaultPrinter = [] { return false; };
  bool answered = true;
  dialogs.pageSetup = [&](QWidget*, QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A5));
    printer.setPageOrientation(QPageLayout::Landscape);
    return answered;
  };
  App().SetReportDialogs(dialogs);
  EXPECT_TRUE(m_frame->SendCommand(kCmdPrinterSetup));

  // The next print (here a preview with its PDF file) has that page.
  QPageSize size;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  ReportDialogs print = dialogs;
  print.chooseFile = [&](QWidget*, const std::string&, const char*, uint32_t, std::string& path) {
    path = m_machine.Dir() / "Druck.pdf";
    return true;
  };
  print.runPrinter = [&](QWidget*, QPrinter& printer, EPrintMode, const std::function<void(QPagedPaintDevice&)>&) {
    size = printer.pageLayout().pageSize();
    orientation = printer.pageLayout().orientation();
    return true;
  };
  m_messages.Answer(MsgAnswer::kYes);  // no printer: a PDF file
  EXPECT_TRUE(RunPrintJob(m_view, EPrintMode::kPreview, "Druck", m_messages, print, [](QPagedPaintDevice&) {}));
  EXPECT_EQ(size.id(), QPageSize::A5);
  EXPECT_EQ(orientation, QPageLayout::Landscape);

  // The setup shows the page chosen last; Cancel keeps it.
  dialogs.pageSetup = [&](QWidget*, QPrinter& printer) {
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A5);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    return false;
  };
  App().SetReportDialogs(dialogs);
  EXPECT_TRUE(m_frame->SendCommand(kCmdPrinterSetup));
  m_messages.Answer(MsgAnswer::kYes);
  EXPECT_TRUE(RunPrintJob(m_view, EPrintMode::kPreview, "Druck", m_messages, print, [](QPagedPaintDevice&) {}));
  EXPECT_EQ(size.id(), QPageSize::A5);
}

TEST_F(MainWindowCommandsTest, TheWindowsPrinterSetupIsThePageDialog) {
  ReportDialogs dialogs = StandardReportDialogs();
  dialogs.hasDefaultPrinter = [] { return false; };
  App().SetReportDialogs(dialogs);
  bool shown = false;
  AnswerModal<QPageSetupDialog>([&](QPageSetupDialog* dialog) {
    shown = true;
    GrabToFile(dialog, "printer-setup");
    dialog->accept();
  });
  EXPECT_TRUE(m_frame->SendCommand(kCmdPrinterSetup));
  EXPECT_TRUE(shown);
}

TEST_F(MainWindowCommandsTest, TheStatusPaneSaysNoSnapshotOnceTheAnalysisUsedItUp) {
  // A snapshot of nothing, quickly.
  CSettings& settings = App().Settings();
  ASSERT_TRUE(settings.SetScanFiles(false));
  ASSERT_TRUE(settings.SetScanIni(false));
  ASSERT_TRUE(settings.SetRegistryToScan(""));
  settings.LoadSnapshotSelection();
  EXPECT_EQ(m_frame->PaneText(0).toStdString(), "Kein Schnappschuss.");
  ASSERT_TRUE(m_frame->SendCommand(kCmdTakeSnapshot));
  ASSERT_TRUE(SnapshotFileExists(App().FileSystem(), App().Settings()))
      << ::testing::PrintToString(m_messages.Messages());
  EXPECT_EQ(m_frame->PaneText(0).toStdString().rfind("Aktueller Schnappschuss ist ", 0), 0u)
      << m_frame->PaneText(0).toStdString();
  ASSERT_TRUE(WriteNameFile(App().FileSystem(), App().Settings(), "Neues Programm"));
  ASSERT_TRUE(m_frame->SendCommand(kCmdAnalyze));
  ASSERT_FALSE(SnapshotFileExists(App().FileSystem(), App().Settings()))
      << ::testing::PrintToString(m_messages.Messages());
  QApplication::processEvents();
  EXPECT_EQ(m_frame->PaneText(0).toStdString(), "Kein Schnappschuss.");
}

}  // namespace
