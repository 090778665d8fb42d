// The detail lists of the explorer window in the running program: what the
// list of each kind of category shows, sorting by a heading, deleting and
// cutting rows, new and edited rows through their dialogs, and files dropped
// on a list, with the questions answered in advance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <unistd.h>

#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/ExplorerListView.h"
#include "browser/gui/RegistryExportCommand.h"
#include "browser/gui/TreeModel.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "shell/SentrackApp.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/gui/ExplorerTestUtil.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// Each test opens the sample database in a running program through OpenSampleExplorer and drives
// its detail lists.
class DetailListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_machine.Dir() / "Listen.dvc";
    // ASSERT_NO_FATAL_FAILURE ends SetUp as soon as one of the helper's own assertions has failed.
    ASSERT_NO_FATAL_FAILURE(OpenSampleExplorer(m_path, m_messages, m_app, m_view));
  }
  void TearDown() override {
    if (m_app) m_app->ExitInstance();
  }

  // Selects the item with that path of labels and waits for its rows.
  CExplorerListView* Show(const std::vector<std::string>& labels) {
    QModelIndex parent;
    CTreeModel* model = m_view->Model();
    for (const std::string& label : labels) {
      // Each item on the way is expanded first, because the model lists no children under an item
      // until it has been expanded.
      if (parent.isValid()) m_view->Tree()->expand(parent);
      QModelIndex found;
      for (int row = 0; row < model->rowCount(parent); ++row)
        if (model->index(row, 0, parent).data().toString().toStdString() == label) found = model->index(row, 0, parent);
      // A missing label fails the test and returns null without changing the selection.
      if (!found.isValid()) {
        ADD_FAILURE() << "no row " << label;
        return nullptr;
      }
      parent = found;
    }
    m_view->Tree()->setCurrentIndex(parent);
    CExplorerListView* list = m_view->ListView();
    // Waits at most 500 steps of 5 ms, about 2.5 seconds, for the list to finish loading. After
    // that the list is returned whether or not loading has finished.
    for (int i = 0; list && list->IsLoading() && i < 500; ++i) QTest::qWait(5);
    return list;
  }
  // One column's display text, in the table model's current row order, so it reflects any sorting.
  static std::vector<std::string> Column(CExplorerListView* list, int column) {
    std::vector<std::string> cells;
    QAbstractItemModel* model = list->Table()->model();
    for (int r = 0; r < model->rowCount(); ++r) cells.push_back(model->index(r, column).data().toString().toStdString());
    return cells;
  }
  static std::vector<std::string> Headings(CExplorerListView* list) {
    std::vector<std::string> headings;
    QAbstractItemModel* model = list->Table()->model();
    for (int c = 0; c < model->columnCount(); ++c)
      headings.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
    return headings;
  }

  CGuiTestMachine m_machine;
  std::string m_path;
  CScriptedMessageBox m_messages;
  std::unique_ptr<CSentrackApp> m_app;
  CDelvaneTreeView* m_view = nullptr;
};

TEST_F(DetailListViewTest, EachCategoryShowsItsColumnsAndSortsByAHeading) {
  CExplorerListView* files = Show({"Office", "Alle Dateien", "Hinzugefügte Dateien"});
  ASSERT_TRUE(files);
  EXPECT_EQ(Headings(files), (std::vector<std::string>{"Dateiname", "Größe nach", "Attrib. nach", "Datum nach",
                                                       "Version nach", "CRC danach"}));
  // Before any sort the rows appear in their stored order, a directory between two files.
  EXPECT_EQ(Column(files, 0), (std::vector<std::string>{"C:\\Program Files\\Office\\word.exe",
                                                        "C:\\Program Files\\Office\\Data",
                                                        "C:\\Program Files\\Office\\Data\\normal.dot"}));
  // Numbers stand right.
  EXPECT_EQ(files->Table()->model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
  m_view->parentWidget()->resize(900, 400);
  GrabToFile(m_view->parentWidget(), "detail-list-files");

  // A click on a heading sorts; a second one reverses.
  emit files->Table()->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(Column(files, 1), (std::vector<std::string>{"0KB", "1KB", "5KB"}));
  emit files->Table()->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(Column(files, 1), (std::vector<std::string>{"5KB", "1KB", "0KB"}));

  CExplorerListView* registry = Show({"Office", "Registry"});
  ASSERT_TRUE(registry);
  EXPECT_EQ(Headings(registry), (std::vector<std::string>{"Schlüssel", "Wert", "Datum vor", "Datum nach"}));
  // Column 1 of the registry list holds the value names.
  EXPECT_EQ(Column(registry, 1), (std::vector<std::string>{"Path", "Last", "LogPixels"}));
  GrabToFile(m_view->parentWidget(), "detail-list-registry");

  CExplorerListView* ini = Show({"Office", "INI-Dateien", "C:\\Windows\\win.ini"});
  ASSERT_TRUE(ini);
  EXPECT_EQ(Headings(ini), (std::vector<std::string>{"Abschnitt", "Objekt", "Datum vor", "Datum nach"}));
  // Column 1 of an INI file's list holds the object names.
  EXPECT_EQ(Column(ini, 1), (std::vector<std::string>{"Office", "LPT9:"}));
  GrabToFile(m_view->parentWidget(), "detail-list-ini");
  EXPECT_EQ(m_messages.Unanswered(), 0);
}

TEST_F(DetailListViewTest, DeleteAsksFirstAndCutPutsTheRowsOnTheClipboard) {
  CExplorerListView* ini = Show({"Office", "INI-Dateien"});
  ASSERT_TRUE(ini);
  // Row 1 is the second of the three INI rows.
  ini->Table()->selectRow(1);
  m_messages.Answer(MsgAnswer::kNo);
  // With No as the answer, nothing is deleted and the list keeps all three rows.
  ini->DeleteSelected(true);
  EXPECT_EQ(ini->Table()->model()->rowCount(), 3);
  ASSERT_FALSE(m_messages.Messages().empty());
  // The question includes the number of selected rows.
  EXPECT_EQ(m_messages.Messages().back(), "Soll(en) diese(s) 1 Objekt( ) gelöscht werden?");
  m_messages.Answer(MsgAnswer::kYes);
  ini->DeleteSelected(true);
  // After Yes, only the other two items remain, both in the list and, below, in the database.
  EXPECT_EQ(Column(ini, 2), (std::vector<std::string>{"Office", "Lang"}));
  EXPECT_EQ(SqlValue(m_path, "SELECT group_concat(item) FROM IniUpdateItem WHERE instnum = 1"), "Office,Lang");

  // Cut: the rows as text, then the same question.
  ini->SelectAll();
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(m_view->OnCmdMsg(kCmdCut));
  // Each row becomes one line with its cells separated by tabs and a newline after the last line.
  // The empty fourth cell leaves two tabs in a row.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "C:\\Windows\\win.ini\tFonts\tOffice\t\toffice.fon\n"
            "C:\\Program Files\\Office\\office.ini\tSettings\tLang\t\tde\n");
  // Cutting asks the same question as deleting, with the count of two.
  EXPECT_EQ(m_messages.Messages().back(), "Soll(en) diese(s) 2 Objekt(s ) gelöscht werden?");
  // Cutting also deletes: the list and the stored rows both end empty.
  EXPECT_EQ(ini->Table()->model()->rowCount(), 0);
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM IniUpdateItem WHERE instnum = 1"), "0");
}

TEST_F(DetailListViewTest, NewAndEditedRowsGoThroughTheirDialogs) {
  CExplorerListView* added = Show({"Office", "Registry", "Hinzugefügte Registry"});
  ASSERT_TRUE(added);
  // AnswerNextModal's callback fills in the dialog once it opens; the command below returns after
  // the dialog closes.
  AnswerNextModal([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("1031")->setText("Software\\New");
    dialog->findChild<QLineEdit*>("1032")->setText("Count");
    auto* type = dialog->findChild<QComboBox*>("1036");
    type->setCurrentIndex(3);  // DWORD
    dialog->findChild<QPlainTextEdit*>("1037")->setPlainText("2a");
    // The before line is hidden in the added category.
    EXPECT_FALSE(dialog->findChild<QComboBox*>("1033")->isVisibleTo(dialog));
    dialog->findChild<QPushButton*>("1")->click();
  });
  ASSERT_TRUE(m_view->OnCmdMsg(kCmdNewRow));
  // The new row is appended last, and its key is shown with HKEY_LOCAL_MACHINE in front.
  EXPECT_EQ(Column(added, 0).back(), "HKEY_LOCAL_MACHINE\\Software\\New");
  // The value typed as "2a" is shown as dword:0000002a, eight hex digits.
  EXPECT_EQ(Column(added, 2).back(), "dword:0000002a");
  EXPECT_EQ(SqlValue(m_path, "SELECT postcopy || '/' || update_type FROM RegistryUpdate WHERE value = 'Count'"),
            "dword:0000002a/1");

  // Editing a file: a wrong directory is refused and the dialog stays open;
  // then the version is stored.
  CExplorerListView* files = Show({"Office", "Alle Dateien", "Hinzugefügte Dateien"});
  ASSERT_TRUE(files);
  files->Table()->selectRow(0);
  AnswerNextModal([this](QWidget* dialog) {
    auto* dir = dialog->findChild<QLineEdit*>("1000");
    const std::string old = dir->text().toStdString();
    // A directory without a drive is refused. The dialog stays visible and reports the error, so
    // the callback can correct the entry and click again.
    dir->setText("Program Files");
    dialog->findChild<QPushButton*>("1")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(m_messages.Messages().back(), "Ungültiges Verzeichnisformat");
    // The old directory with two backslashes appended is accepted, and the path shown afterwards
    // is the same as before.
    dir->setText(QString::fromStdString(old) + "\\\\");
    dialog->findChild<QLineEdit*>("1023")->setText("1.2.3.4");
    dialog->findChild<QPushButton*>("1")->click();
  });
  ASSERT_TRUE(m_view->OnCmdMsg(kCmdEditRow));
  // The version is stored in the database and shown in column 4 of the edited row.
  EXPECT_EQ(SqlValue(m_path, "SELECT post_version FROM added_files WHERE filename = 'word.exe'"), "1.2.3.4");
  EXPECT_EQ(files->Table()->model()->index(0, 4).data().toString().toStdString(), "1.2.3.4");
  EXPECT_EQ(files->Table()->model()->index(0, 0).data().toString().toStdString(), "C:\\Program Files\\Office\\word.exe");
}

TEST_F(DetailListViewTest, DroppedFoldersAreAddedWithEverythingBelowThem) {
  // The dropped folder holds a file, a hidden file, and a subfolder with a file and a link that
  // points back up.
  ASSERT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Drop/sub")));
  WriteTestFile(m_machine.Host("drive_c/Drop/a.txt"), "text");
  WriteTestFile(m_machine.Host("drive_c/Drop/.hidden"), "x");
  WriteTestFile(m_machine.Host("drive_c/Drop/sub/b.txt"), "more text");
  // A link back up the tree is followed once, not for ever.
  ASSERT_EQ(::symlink("..", m_machine.Host("drive_c/Drop/sub/up").c_str()), 0);
  CExplorerListView* all = Show({"Paint", "Alle Dateien"});
  ASSERT_TRUE(all);
  // The list must accept drops at all before the drag events can reach it.
  ASSERT_TRUE(all->acceptDrops());
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(m_machine.Host("drive_c/Drop")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(all, &enter);
  // The drag-enter event must be accepted for a real drop to follow.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(all, &drop);
  EXPECT_TRUE(m_messages.Messages().empty());
  // The hidden file is not added. The link appears once as an entry of its own, and nothing below
  // it is repeated.
  EXPECT_EQ(Column(all, 0), (std::vector<std::string>{"C:\\Paint\\paint.exe", "C:\\Drop", "C:\\Drop\\a.txt",
                                                      "C:\\Drop\\sub", "C:\\Drop\\sub\\b.txt",
                                                      "C:\\Drop\\sub\\up"}));
  // The nine bytes of b.txt show as 1KB.
  EXPECT_EQ(Column(all, 2)[4], "1KB");
  // Six stored rows: paint.exe plus the five dropped entries.
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM added_files WHERE instnum = 2"), "6");
  // The tree shows the new folder.
  m_view->Tree()->expand(m_view->Model()->IndexOf(m_view->Selected()));

  // A file on no drive of the machine is refused by name.
  ASSERT_EQ(::unlink((m_machine.Root() + "/dosdevices/z:").c_str()), 0);
  const std::string outside = m_machine.Dir() / "outside.txt";
  WriteTestFile(outside, "x");
  // Calls the drop handler's path entry directly with a single file.
  all->AddDroppedPaths({outside});
  ASSERT_FALSE(m_messages.Messages().empty());
  EXPECT_NE(m_messages.Messages().back().find(outside + " liegt auf keinem Laufwerk"), std::string::npos)
      << m_messages.Messages().back();
  // The refused file adds no row; the count is unchanged.
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM added_files WHERE instnum = 2"), "6");
}

}  // namespace

namespace {

TEST_F(DetailListViewTest, RegistryExportWritesEveryRowInTheOrderTheListShows) {
  CExplorerListView* registry = Show({"Office", "Registry"});
  ASSERT_TRUE(registry);
  // The list is sorted by key first, so the export has to follow that order rather than the stored
  // one.
  emit registry->Table()->horizontalHeader()->sectionClicked(0);  // keys ascending
  const std::string target = m_machine.Dir() / "office.reg";
  RegistryExportDialogs dialogs;
  // Both states are there: "Neu" takes the state after the installation.
  dialogs.chooseState = [](QWidget*) { return kIdExportAfter; };
  // The proposed file name is built from the selection's path and the chosen state. The callback
  // accepts the proposal by setting path to target and returning true.
  dialogs.chooseFile = [target](QWidget*, const std::string& proposed, const std::string&, std::string& path) {
    EXPECT_EQ(proposed, "Office - Registry - Nach Installation.reg");
    path = target;
    return true;
  };
  // The command's state is queried the way a menu would query it before the export runs.
  CCmdUI state(kCmdExportRegistry);
  ASSERT_TRUE(m_view->OnUpdateCmdUI(state));
  EXPECT_TRUE(state.IsEnabled());
  m_view->ExportSelectedRegistry(dialogs);
  // A successful export reports nothing.
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>{});
  const std::string script = ReadTestFile(target);
  // Registry script lines end in CRLF, and the backslashes inside the value are doubled.
  const size_t config = script.find("[HKEY_CURRENT_CONFIG\\Software\\Fonts]\r\n\"LogPixels\"=\"120\"\r\n");
  const size_t machine = script.find("[HKEY_LOCAL_MACHINE\\Software\\Office]\r\n\"Path\"=\"C:\\\\Program Files\\\\Office\"\r\n");
  EXPECT_EQ(script.rfind("REGEDIT4\r\n\r\n", 0), 0u);
  EXPECT_NE(config, std::string::npos) << script;
  EXPECT_NE(machine, std::string::npos) << script;
  // HKEY_CURRENT_CONFIG sorts before HKEY_LOCAL_MACHINE, so the config key must come first in the
  // file.
  EXPECT_LT(config, machine) << "the rows in the list's sorted order";
  EXPECT_EQ(script.find("HKEY_CURRENT_USER"), std::string::npos) << "a deleted value has no state after";
}

}  // namespace
