// The explorer window of a database with recorded installations, in the
// running program: the tree and its model, the title and the bold path of
// the selection, expanding and collapsing, the context menus, and renaming
// and deleting with their questions answered in advance.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <unistd.h>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/InstallationTree.h"
#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/TreeModel.h"
#include "database/gui/DelvaneDocument.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/gui/ExplorerTestUtil.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// The window with the tree opened a little, as the README shows it.
void ArrangeForPicture(CMainFrame* frame, CDelvaneTreeView* view) {
  // Sizes the frame, minimises every other subwindow and places this one, so the pictures look the
  // same on every run.
  frame->resize(900, 560);
  frame->show();
  QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
  ASSERT_TRUE(sub);
  for (QMdiSubWindow* other : frame->MdiArea()->subWindowList())
    if (other != sub) other->showMinimized();
  sub->setGeometry(10, 10, 640, 400);
  // Expanding and then collapsing everything loads every item. Afterwards the tree is collapsed,
  // so later Find calls open only the paths they walk.
  view->ExpandAll();
  view->CollapseAll();
}

class ExplorerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_machine.Dir() / "Aufgezeichnet.dvc";
    ASSERT_NO_FATAL_FAILURE(OpenSampleExplorer(m_path, m_messages, m_app, m_view));
    // Kept for the tests that check the model directly.
    m_model = m_view->Model();
  }
  // Checks the model now (which expands every item) and at every change.
  void TestModel() {
    // Fatal mode stops the test at the first inconsistency the tester finds. It stays alive until
    // TearDown, which resets it before the program and its model are torn down.
    m_tester = std::make_unique<QAbstractItemModelTester>(m_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    m_tester.reset();
    if (m_app) m_app->ExitInstance();
  }

  // The row of the item with that path of labels, expanding on the way.
  QModelIndex Find(const std::vector<std::string>& labels) { return FindRow(m_view, labels); }
  std::vector<std::string> Rows(const QModelIndex& parent) {
    std::vector<std::string> rows;
    for (int row = 0; row < m_model->rowCount(parent); ++row)
      rows.push_back(m_model->index(row, 0, parent).data().toString().toStdString());
    return rows;
  }
  std::string Title() { return m_view->parentWidget()->windowTitle().toStdString(); }
  // An item counts as bold when the font in its FontRole data is bold.
  bool Bold(const QModelIndex& index) { return index.data(Qt::FontRole).value<QFont>().bold(); }
  void Select(const std::vector<std::string>& labels) { m_view->Tree()->setCurrentIndex(Find(labels)); }

  CGuiTestMachine m_machine;
  std::string m_path;
  CScriptedMessageBox m_messages;
  std::unique_ptr<CSentrackApp> m_app;
  CDelvaneTreeView* m_view = nullptr;
  CTreeModel* m_model = nullptr;
  std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(ExplorerWindowTest, TheTreeShowsTheInstallationsAndExpandsOnDemand) {
  // The searches row always comes after the installations.
  EXPECT_EQ(Rows({}), (std::vector<std::string>{"Office", "Paint", "Suchen..."}));
  QModelIndex office = Find({"Office"});
  // An expand button before the first expansion, children after it.
  EXPECT_TRUE(m_model->hasChildren(office));
  // hasChildren is true while rowCount is still 0, because the rows are made only on the first
  // expansion.
  EXPECT_EQ(m_model->rowCount(office), 0);
  EXPECT_FALSE(m_model->data(office, Qt::DecorationRole).isNull());
  m_view->Tree()->expand(office);
  EXPECT_EQ(Rows(office), (std::vector<std::string>{"Alle Dateien", "INI-Dateien", "Registry"}));
  m_view->Tree()->collapse(office);
  // Collapsing and expanding again must not add the same rows a second time.
  m_view->Tree()->expand(office);
  EXPECT_EQ(m_model->rowCount(office), 3);

  // A category without directories loses its button when expanded.
  QModelIndex paintDeleted = Find({"Paint", "Alle Dateien", "Gelöschte Dateien"});
  EXPECT_TRUE(m_model->hasChildren(paintDeleted));
  m_view->Tree()->expand(paintDeleted);
  // Once expanded and found to have no directories, the category no longer reports children.
  EXPECT_FALSE(m_model->hasChildren(paintDeleted));

  // The selection: its path is the title and is drawn in bold.
  Select({"Office", "Alle Dateien", "Hinzugefügte Dateien"});
  EXPECT_EQ(Title(), "Office - Alle Dateien - Hinzugefügte Dateien");
  // Every item along the selected path is bold, and no item off that path is.
  EXPECT_TRUE(Bold(Find({"Office"})));
  EXPECT_TRUE(Bold(Find({"Office", "Alle Dateien"})));
  EXPECT_TRUE(Bold(Find({"Office", "Alle Dateien", "Hinzugefügte Dateien"})));
  EXPECT_FALSE(Bold(Find({"Office", "INI-Dateien"})));
  EXPECT_FALSE(Bold(Find({"Paint"})));
  // Selecting deeper moves the bold path. "Alle Dateien" is no longer on it.
  Select({"Office", "Registry", "Hinzugefügte Registry", "HKEY_LOCAL_MACHINE"});
  EXPECT_EQ(Title(), "Office - Registry - Hinzugefügte Registry - HKEY_LOCAL_MACHINE");
  EXPECT_FALSE(Bold(Find({"Office", "Alle Dateien"})));
  // A registry key is neither an installation nor something that can be renamed.
  EXPECT_TRUE(m_view->IsRegistryItemSelected());
  EXPECT_FALSE(m_view->IsInstallationSelected());
  EXPECT_FALSE(m_view->CanRenameSelection());

  // Expand all reaches the deepest directory; collapse all selects the
  // top-level item of the selection.
  m_view->ExpandAll();
  // Find expands each item on the way down, and ExpandAll has already opened the parent of the
  // deepest directory.
  QModelIndex data = Find({"Office", "Alle Dateien", "Hinzugefügte Dateien", "C:", "Program Files", "Office", "Data"});
  EXPECT_TRUE(data.isValid());
  EXPECT_TRUE(m_view->Tree()->isExpanded(data.parent()));
  // Collapsing all moves the selection up to its top-level installation, and the title follows.
  m_view->CollapseAll();
  EXPECT_FALSE(m_view->Tree()->isExpanded(Find({"Office"})));
  EXPECT_EQ(m_view->Selected()->GetLabel(), "Office");
  EXPECT_EQ(Title(), "Office");
  // ExpandSelection opens everything below the selection, down to the registry categories.
  m_view->ExpandSelection();
  EXPECT_TRUE(m_view->Tree()->isExpanded(Find({"Office", "Registry", "Gelöschte Registry"})));
  m_view->CollapseSelection();
  EXPECT_FALSE(m_view->Tree()->isExpanded(Find({"Office"})));
  EXPECT_EQ(m_view->Selected()->GetLabel(), "Office");
  // From here on, every change to the model is checked as it happens.
  TestModel();

  // Rows added in a detail list (hint 3): their new directory shows.
  auto* officeItem = dynamic_cast<CInstallContainer*>(m_model->ItemAt(Find({"Office"})));
  ASSERT_TRUE(officeItem);
  int32_t key = -1;
  // key receives the directory's number. The new directory is added to the installation's data,
  // but the tree changes only after the hint below.
  ASSERT_TRUE(officeItem->FindOrAddParentDir("C:\\Neu", true, false, false, key));
  // The rows-changed hint makes the view read the installation again, and the new directory
  // appears after the existing one.
  m_view->GetDocument()->UpdateAllViews(nullptr, kHintRowsChanged);
  EXPECT_EQ(Rows(Find({"Office", "Alle Dateien", "Hinzugefügte Dateien", "C:"})),
            (std::vector<std::string>{"Program Files", "Neu"}));

  // A newly recorded installation comes in before the searches.
  auto* doc = dynamic_cast<CDelvaneDocument*>(m_view->GetDocument());
  ASSERT_TRUE(doc);
  // A new installation is placed after the existing ones and before the searches row.
  doc->Database().AddInstallation(3, "Neu");
  EXPECT_EQ(Rows({}), (std::vector<std::string>{"Office", "Paint", "Neu", "Suchen..."}));
}

TEST_F(ExplorerWindowTest, ContextMenusComeFromTheLanguageLibrary) {
  struct Case {
    std::vector<std::string> path;
    std::vector<std::string> items;
  };
  // Only the installation's menu offers renaming and deleting; only the registry adds the export.
  const Case cases[] = {
      {{"Office"},
       {"&Alles markieren", "&Umbenennen", "&Löschen", "Detail als &HTML exportieren", "Detail als &TEXT exportieren",
        "Detail &drucken", "&Erweitern", "&Reduzieren"}},
      {{"Office", "Alle Dateien"},
       {"&Alles markieren", "Detail als &HTML exportieren", "Detail als &TEXT exportieren", "Detail &drucken",
        "&Erweitern", "&Reduzieren"}},
      {{"Office", "Registry"},
       {"&Alles markieren", "Detail als &HTML exportieren", "Detail als &TEXT exportieren", "Detail &drucken",
        "Registry &exportieren", "&Erweitern", "&Reduzieren"}},
  };
  for (const Case& c : cases) {
    QModelIndex index = Find(c.path);
    // Scrolls the item into view so that the centre of its visual rect lies on the tree.
    m_view->Tree()->scrollTo(index);
    QPoint at = m_view->Tree()->visualRect(index).center();
    std::vector<std::string> items;
    bool renameEnabled = false;
    // The menu runs its own event loop inside the signal. This timer fires within that loop,
    // records the popup's actions and closes it, so the emit returns. If no popup is open, nothing
    // is recorded.
    QTimer::singleShot(20, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) {
          items.push_back(action->text().toStdString());
          if (action->text() == "&Umbenennen") renameEnabled = action->isEnabled();
        }
      menu->close();
    });
    emit m_view->Tree()->customContextMenuRequested(at);
    EXPECT_EQ(items, c.items);
    // The item clicked is the one the menu acts on.
    EXPECT_EQ(m_view->Selected()->GetLabel(), c.path.back());
    // Only the installation's menu contains renaming, so its enabled state is checked only there.
    if (c.path.size() == 1) EXPECT_TRUE(renameEnabled);
  }
  // From the keyboard: the selection's menu.
  Select({"Office"});
  std::vector<std::string> keyboardItems;
  QTimer::singleShot(20, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) keyboardItems.push_back(action->text().toStdString());
      menu->close();
    }
  });
  // The keyboard event carries Paint's position, yet the menu must be the selection's (Office's)
  // menu, and the selection must not move.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, m_view->Tree()->visualRect(Find({"Paint"})).center());
  QApplication::sendEvent(m_view->Tree(), &key);
  EXPECT_EQ(keyboardItems, cases[0].items);
  EXPECT_EQ(m_view->Selected()->GetLabel(), "Office");

  // INI files and searches have no menu of their own.
  QModelIndex ini = Find({"Office", "INI-Dateien"});
  bool shown = false;
  QTimer::singleShot(20, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      shown = true;
      popup->close();
    }
  });
  emit m_view->Tree()->customContextMenuRequested(m_view->Tree()->visualRect(ini).center());
  // Waits past the 20 ms timer, since no menu loop runs here to fire it.
  QTest::qWait(40);
  EXPECT_FALSE(shown);
}

TEST_F(ExplorerWindowTest, RenameGoesThroughTheDialogUntilTheNameIsUsable) {
  TestModel();
  Select({"Office"});
  // Never in place.
  EXPECT_FALSE(m_model->flags(Find({"Office"})) & Qt::ItemIsEditable);
  m_view->Tree()->edit(Find({"Office"}));
  EXPECT_EQ(QApplication::focusWidget() ? qobject_cast<QLineEdit*>(QApplication::focusWidget()) : nullptr, nullptr);

  std::vector<std::string> presets;
  std::string title;
  // answer(name) returns a callback that records the dialog's title and its preset text, types
  // name and clicks the button named "1". The locals it captures by reference live until
  // RenameSelected returns.
  auto answer = [&](const char* name) {
    return [&, name](QWidget* modal) {
      title = modal->windowTitle().toStdString();
      auto* edit = modal->findChild<QLineEdit*>("1000");
      auto* ok = modal->findChild<QPushButton*>("1");
      ASSERT_TRUE(edit && ok);
      presets.push_back(edit->text().toStdString());
      // Only the first dialog is grabbed as a picture.
      if (presets.size() == 1) GrabToFile(modal, "rename-dialog");
      edit->setText(name);
      ok->click();
    };
  };
  // Taken, then holding a slash, then good: the dialog comes back with what
  // was typed until the name is usable.
  AnswerNextModal([&](QWidget* modal) {
    answer("paint")(modal);
    AnswerNextModal([&](QWidget* again) {
      answer("Office/2024")(again);
      AnswerNextModal(answer("Office 2024"));
    });
  });
  EXPECT_TRUE(m_view->RenameSelected());
  EXPECT_EQ(title, "Umbenennen");
  // Each reopened dialog shows the name that was just refused.
  EXPECT_EQ(presets, (std::vector<std::string>{"Office", "paint", "Office/2024"}));
  ASSERT_EQ(m_messages.Messages().size(), 2u) << ::testing::PrintToString(m_messages.Messages());
  EXPECT_EQ(m_messages.Messages()[0],
            "Eine andere Installation heißt bereits \"paint\". Bitte wählen Sie einen anderen Namen.");
  // Only the start of the second message is fixed, with the refused name in quotes.
  EXPECT_EQ(m_messages.Messages()[1].rfind("der Name \"Office/2024\" enthält eines der Zeichen", 0), 0u);
  EXPECT_EQ(SqlValue(m_path, "SELECT descr FROM install WHERE instnum = 1"), "Office 2024");
  EXPECT_EQ(Rows({}), (std::vector<std::string>{"Office 2024", "Paint", "Suchen..."}));
  // The new name shows at once in the tree and in the title.
  EXPECT_EQ(Title(), "Office 2024");

  // Cancel changes nothing.
  AnswerNextModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>("1000")->setText("Anders");
    // The button named "2" cancels; RenameSelected then returns false and the stored name is
    // unchanged.
    modal->findChild<QPushButton*>("2")->click();
  });
  EXPECT_FALSE(m_view->RenameSelected());
  EXPECT_EQ(SqlValue(m_path, "SELECT descr FROM install WHERE instnum = 1"), "Office 2024");
}

TEST_F(ExplorerWindowTest, DeleteAsksThenRemovesTheInstallationAndItsRows) {
  TestModel();
  Select({"Office", "Alle Dateien"});
  // Categories cannot be deleted: no question, nothing happens.
  QTest::keyClick(m_view->Tree(), Qt::Key_Delete);
  EXPECT_TRUE(m_messages.Messages().empty());

  Select({"Office"});
  auto* office = dynamic_cast<CInstallContainer*>(m_view->Selected());
  ASSERT_TRUE(office);
  // Gives Office a description that has not been stored yet.
  office->SetText("typed, not yet saved");
  // A dump of the whole database, to show that refusing the deletion writes nothing, not even the
  // pending description.
  const SqlRows before = DumpInstallDatabase(m_path);
  m_messages.Answer(MsgAnswer::kNo);
  QTest::keyClick(m_view->Tree(), Qt::Key_Delete);
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{"Sollen die Daten für die Installation Office wirklich gelöscht werden?"}));
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_EQ(Rows({}), (std::vector<std::string>{"Office", "Paint", "Suchen..."}));

  m_messages.Answer(MsgAnswer::kYes);
  // After Yes, the installation and every row belonging to it are removed.
  QTest::keyClick(m_view->Tree(), Qt::Key_Delete);
  EXPECT_EQ(Rows({}), (std::vector<std::string>{"Paint", "Suchen..."}));
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM install WHERE instnum = 1"), "0");
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM added_files WHERE instnum = 1"), "0");
  EXPECT_EQ(SqlValue(m_path, "SELECT descr FROM install"), "Paint");
  // The selection moved on; selecting elsewhere saves no description of
  // the deleted installation.
  ASSERT_TRUE(m_view->Selected());
  EXPECT_NE(m_view->Selected()->GetLabel(), "Office");
  Select({"Suchen..."});
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM install"), "1");

  // The last installation takes the searches with it.
  Select({"Paint"});
  m_messages.Answer(MsgAnswer::kYes);
  // Deleting the last installation also removes the searches row. The selection becomes null and
  // the title falls back to the database file's name.
  EXPECT_TRUE(m_view->DeleteSelected());
  EXPECT_TRUE(Rows({}).empty());
  EXPECT_EQ(m_view->Selected(), nullptr);
  EXPECT_EQ(Title(), "Aufgezeichnet.dvc");
}

TEST_F(ExplorerWindowTest, PictureOfTheWindow) {
  ArrangeForPicture(m_app->Frame(), m_view);
  // These Find calls only expand their paths, so that those branches are open in the picture.
  Find({"Office", "Alle Dateien", "Hinzugefügte Dateien", "C:", "Program Files", "Office"});
  Find({"Office", "Registry", "Hinzugefügte Registry"});
  Find({"Office", "INI-Dateien", "C:\\Windows\\win.ini"});
  Select({"Office", "Alle Dateien", "Hinzugefügte Dateien"});
  GrabToFile(m_app->Frame(), "explorer-window-de");
  EXPECT_EQ(Title(), "Office - Alle Dateien - Hinzugefügte Dateien");
}

TEST_F(ExplorerWindowTest, TheDescriptionIsSavedOnDeselectionAndWhenTheWindowCloses) {
  Select({"Paint"});
  auto* paint = dynamic_cast<CInstallContainer*>(m_view->Selected());
  ASSERT_TRUE(paint);
  // The description is set on the item directly, without the editor.
  paint->SetText("Malprogramm");
  Select({"Office"});
  // The column holds exactly the text given to SetText.
  EXPECT_EQ(SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = 2"), "Malprogramm");

  Select({"Paint"});
  paint->SetText("Malprogramm, zweite Fassung");
  m_view->parentWidget()->close();
  // Runs the deferred deletions, so the window is really closed before the column is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = 2"), "Malprogramm, zweite Fassung");
  // After the window closes the template still holds one document, but it is not this database.
  ASSERT_EQ(m_app->DatabaseTemplate()->Documents().size(), 1u);
  EXPECT_NE(m_app->DatabaseTemplate()->Documents()[0]->GetPathName(), m_path);
}

// An installation the program itself recorded (snapshot, changes, analysis
// from the command line) opens in the default database's window as its
// tree.
TEST(ExplorerWindowRecordedTest, AnAnalysedInstallationShowsItsDirectories) {
  CGuiTestMachine machine;
  machine.SelectTestFolder();
  WriteTestFile(machine.Host("drive_c/Test/alt.txt"), "vorher");
  WriteTestFile(machine.Host("drive_c/Test/weg.txt"), "geht");
  // Each call starts a program with those arguments, requires exit code 0 (printing the messages
  // otherwise), and exits it again.
  auto run = [](std::vector<std::string> args) {
    CScriptedMessageBox messages;
    CSentrackApp app(std::move(args));
    app.SetMessages(&messages);
    app.InitInstance();
    EXPECT_EQ(app.ExitCode(), 0) << ::testing::PrintToString(messages.Messages());
    app.ExitInstance();
  };
  // The snapshot records the state before the changes that follow.
  run({"-snapshot"});
  // Changes: a new folder with a subfolder and files, one file grown and one file removed.
  MakeHostDirs(machine.Host("drive_c/Test/Beispiel/Daten"));
  WriteTestFile(machine.Host("drive_c/Test/Beispiel/prog.exe"), "MZ");
  WriteTestFile(machine.Host("drive_c/Test/Beispiel/Daten/a.dat"), "1");
  WriteTestFile(machine.Host("drive_c/Test/alt.txt"), "nachher, länger");
  ASSERT_EQ(::unlink(machine.Host("drive_c/Test/weg.txt").c_str()), 0);
  // The analysis records the changes as an installation named "Beispiel 1.0".
  run({"-analyze=Beispiel 1.0"});

  CScriptedMessageBox messages;
  // With no arguments, the program opens its default database, where the analysis went.
  CSentrackApp app({});
  app.SetMessages(&messages);
  ASSERT_TRUE(app.InitInstance());
  auto* view = dynamic_cast<CDelvaneTreeView*>(app.DatabaseTemplate()->Documents().at(0)->Views().at(0));
  ASSERT_TRUE(view);
  CTreeModel* model = view->Model();
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto rows = [&](const QModelIndex& parent) {
    std::vector<std::string> labels;
    for (int row = 0; row < model->rowCount(parent); ++row)
      labels.push_back(model->index(row, 0, parent).data().toString().toStdString());
    return labels;
  };
  ASSERT_EQ(rows({}), (std::vector<std::string>{"Beispiel 1.0", "Suchen..."}));
  // The installation's first child is its file category.
  QModelIndex files = model->index(0, 0, model->index(0, 0));
  // Under the file category, the added, deleted and modified categories come in that order.
  QModelIndex added = model->index(0, 0, files), deleted = model->index(1, 0, files), modified = model->index(2, 0, files);
  // test(category) is the first child of the category's first child, the drive, which here is the
  // Test folder.
  auto test = [&](const QModelIndex& category) { return model->index(0, 0, model->index(0, 0, category)); };
  EXPECT_EQ(rows(test(added)), (std::vector<std::string>{"Beispiel"}));
  EXPECT_EQ(rows(model->index(0, 0, test(added))), (std::vector<std::string>{"Daten"}));
  // Only a file was removed, so under Test the deleted category shows no directories.
  EXPECT_EQ(rows(model->index(0, 0, deleted)), (std::vector<std::string>{"Test"}));
  EXPECT_TRUE(rows(test(deleted)).empty());
  EXPECT_EQ(rows(model->index(0, 0, modified)), (std::vector<std::string>{"Test"}));
  // Selects the new Beispiel folder, so the title below holds its full path.
  view->Select(model->ItemAt(model->index(0, 0, test(added))));
  EXPECT_EQ(view->Title().toStdString(), "Beispiel 1.0 - Alle Dateien - Hinzugefügte Dateien - C: - Test - Beispiel");
  ArrangeForPicture(app.Frame(), view);
  // ArrangeForPicture collapses everything and so moves the selection up to the installation,
  // which is why Beispiel is selected again.
  view->Select(model->ItemAt(model->index(0, 0, test(added))));
  GrabToFile(app.Frame(), "explorer-window-recorded");
  app.ExitInstance();
}

// In English the categories carry the English library's labels.
TEST(ExplorerWindowLanguageTest, TheEnglishLibraryLabelsTheCategories) {
  CGuiTestMachine machine;
  // The guard puts the environment back when the test ends.
  CEnvGuard env;
  env.Unset("LC_ALL");
  env.Unset("LC_MESSAGES");
  // With LC_ALL and LC_MESSAGES unset, LANG alone sets the locale, which makes the program use
  // English.
  env.Set("LANG", "C.UTF-8");
  // The built-in language is saved here and restored at the end, so later tests keep theirs.
  const Language builtIn = BuiltInLanguage();
  const std::string path = machine.Dir() / "Recorded.dvc";
  {
    CScriptedMessageBox messages;
    CDelvaneDBDoc doc(messages);
    ASSERT_TRUE(doc.CreateNewDatabase(path));
    RecordSampleInstallations(doc);
  }
  {
    CScriptedMessageBox messages;
    CSentrackApp app({path});
    app.SetMessages(&messages);
    ASSERT_TRUE(app.InitInstance());
    auto* view = dynamic_cast<CDelvaneTreeView*>(app.DatabaseTemplate()->Documents()[0]->Views().at(0));
    ASSERT_TRUE(view);
    ArrangeForPicture(app.Frame(), view);
    CTreeModel* model = view->Model();
    std::vector<std::string> rows;
    for (int row = 0; row < model->rowCount(); ++row) rows.push_back(model->index(row, 0).data().toString().toStdString());
    // Even the searches row carries the English label.
    EXPECT_EQ(rows, (std::vector<std::string>{"Office", "Paint", "Searches..."}));
    QModelIndex office = model->index(0, 0);
    view->Tree()->expand(office);
    QModelIndex files = model->index(0, 0, office);
    view->Tree()->expand(files);
    EXPECT_EQ(model->index(0, 0, files).data().toString().toStdString(), "Added Files");
    view->Tree()->expand(model->index(0, 0, files));
    // Selecting the added category shows the English labels of its whole path in the title.
    view->Tree()->setCurrentIndex(model->index(0, 0, files));
    EXPECT_EQ(view->parentWidget()->windowTitle().toStdString(), "Office - All Files - Added Files");
    GrabToFile(app.Frame(), "explorer-window-en");
    app.ExitInstance();
  }
  SetBuiltInLanguage(builtIn);
}

}  // namespace
