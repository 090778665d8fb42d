// The difference window of a modified text file (dialog 102), opened the
// way a double click on a modified file opens it: the stored contents of
// the file in the recorded database, aligned in two coloured lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/ExplorerListView.h"
#include "browser/gui/FileDifferenceDialog.h"
#include "browser/gui/TreeModel.h"
#include "database/DelvaneDBDoc.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/Resources.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/gui/GuiTestUtil.h"
#include "tools/LanguageLibrary.h"

namespace {

// Expected background colours, as the row table below pairs them: white for a line present on both
// sides, red for a line only before, green for a line only after, and grey for the empty row
// placed opposite a one-sided line.
const QColor kWhite(255, 255, 255), kRed(255, 0, 0), kGreen(0, 255, 0), kGrey(192, 192, 192);

// Each test starts from a fresh database with one installation holding three modified files, all
// named win.ini: two with recorded text, one recorded only by size.
class FileDifferenceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // German is loaded before recording, so the first and third tests compare German texts; the
    // second test loads English over it.
    UseLanguage(kGermanLibraryFileName);
    m_path = m_dir / "diff.dvc";
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_path));
    // The container for installation 1 gets the test machine's file system, and
    // RecordModifiedTextFile is given the same machine.
    CInstallContainer setup(m_doc, 1, &m_machine.Fs());
    ASSERT_TRUE(setup.BeginRecording());
    // The file of the picture, and a namesake in another directory.
    RecordModifiedTextFile(setup, m_machine, "C:\\Windows", "win.ini", kWinIniBefore, WinIniAfter());
    RecordModifiedTextFile(setup, m_machine, "C:\\Program Files\\App", "win.ini", "[App]\r\n", "[App]\r\nx=1\r\n");
    // Recorded with sizes only (10 and 20) and no text, so this file has no stored contents; the
    // third test relies on that.
    setup.RecordModifiedFile("C:\\Temp", RecordedFile("win.ini", 10), RecordedFile("win.ini", 20));
    setup.SetName("Setup");
    // On a failed finish, the recording status message is printed with the failure.
    ASSERT_TRUE(setup.FinishRecording()) << setup.RecordingStatus().Message();
    m_doc.AddInstallation(1, "Setup");
  }
  void TearDown() override {
    // CResources is a singleton that was given a pointer into m_language, a member destroyed with
    // the fixture, so the table and the text source are cleared here first.
    CResources::Get().SetLanguageTable(nullptr);
    SetTextSource({});
  }
  // A failing ASSERT here returns only from this helper; the caller keeps running with the fatal
  // failure recorded.
  void UseLanguage(const char* library) {
    ASSERT_TRUE(m_language.Load(library));
    SetTextSource(m_language.AsTextSource());
    CResources::Get().SetLanguageTable(&m_language.Resources(), m_language.FileName());
  }
  // C:\Windows has key 1 (after C:), C:\Program Files\App 3, C:\Temp 4.
  static constexpr int32_t kWindows = 1, kApp = 3, kTemp = 4;

  // Ten lines, each ending in CRLF; WinIniAfter has twelve, with eight lines in common.
  static constexpr char kWinIniBefore[] =
      "; for 16-bit app support\r\n[fonts]\r\n[extensions]\r\n[mci extensions]\r\n[files]\r\n[Mail]\r\nMAPI=1\r\n"
      "[MCI Extensions.BAK]\r\naif=MPEGVideo\r\naifc=MPEGVideo\r\n";
  // 5 + 4995 + 4 = 5004 characters in one line, to test the cut display and the tooltip.
  static std::string LongLine() { return "Path=" + std::string(4995, 'p') + "\\end"; }
  // Built at run time because it appends LongLine.
  static std::string WinIniAfter() {
    return "; for 16-bit app support\r\n[fonts]\r\nArial=arial.ttf\r\n[extensions]\r\n[mci extensions]\r\n"
           "[files]\r\n[Mail]\r\nMAPI=0\r\n[MCI Extensions.BAK]\r\naifc=MPEGVideo\r\n[App]\r\n" + LongLine() + "\r\n";
  }

  // The test machine whose file system the recording container reads.
  CTestMachine m_machine;
  CLanguageLibrary m_language;
  CTempDir m_dir;
  // Collects the messages shown, so tests can compare them instead of a box opening.
  CScriptedMessageBox m_messages;
  // Members are initialised in declaration order, so m_messages exists before m_doc is given it.
  // Members are destroyed in reverse order, so m_dir outlives m_doc.
  CDelvaneDBDoc m_doc{m_messages};
  std::string m_path;
};

// Text reads the display text of column 0. Colour reads the BackgroundRole brush of the same cell.
std::string Text(QListView* list, int row) { return list->model()->index(row, 0).data().toString().toStdString(); }
QColor Colour(QListView* list, int row) {
  return list->model()->index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color();
}

// AnswerNextModal registers a callback for the next modal window. Every check below runs inside it
// while the dialog is open, and ShowFileDifference at the end opens that dialog.
TEST_F(FileDifferenceDialogTest, TheWindowShowsTheAlignedLinesOfTheFileInColour) {
  bool shown = false;
  AnswerNextModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<CFileDifferenceDialog*>(modal);
    ASSERT_TRUE(dialog);
    shown = true;
    // Closed whatever the checks find, so that a failure cannot leave it open.
    struct Closer {
      CFileDifferenceDialog* dialog;
      ~Closer() { dialog->EndDialog(kIdCancel); }
    } closer{dialog};
    // The title is a German prefix followed by the directory and the file name joined with a
    // backslash.
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Dateiunterschiede für C:\\Windows\\win.ini");
    EXPECT_TRUE(dialog->isMaximized());
    QListView* before = dialog->BeforeList();
    QListView* after = dialog->AfterList();
    ASSERT_TRUE(before && after);
    // 8 common lines + 2 removed (MAPI=1, aif=MPEGVideo) + 4 added (Arial, MAPI=0, [App], the long
    // line) = 14 aligned rows per side.
    ASSERT_EQ(before->model()->rowCount(), 14);
    ASSERT_EQ(after->model()->rowCount(), 14);
    // Row by row: the text on each side and its colour.
    struct Row {
      const char* left;
      QColor leftColour;
      const char* right;
      QColor rightColour;
    } rows[] = {
        {"; for 16-bit app support", kWhite, "; for 16-bit app support", kWhite},
        {"[fonts]", kWhite, "[fonts]", kWhite},
        {"", kGrey, "Arial=arial.ttf", kGreen},
        {"[extensions]", kWhite, "[extensions]", kWhite},
        {"[mci extensions]", kWhite, "[mci extensions]", kWhite},
        {"[files]", kWhite, "[files]", kWhite},
        {"[Mail]", kWhite, "[Mail]", kWhite},
        {"MAPI=1", kRed, "", kGrey},
        {"", kGrey, "MAPI=0", kGreen},
        {"[MCI Extensions.BAK]", kWhite, "[MCI Extensions.BAK]", kWhite},
        {"aif=MPEGVideo", kRed, "", kGrey},
        {"aifc=MPEGVideo", kWhite, "aifc=MPEGVideo", kWhite},
        {"", kGrey, "[App]", kGreen},
    };
    for (int r = 0; r < int(std::size(rows)); ++r) {
      EXPECT_EQ(Text(before, r), rows[r].left) << "row " << r;
      EXPECT_EQ(Colour(before, r), rows[r].leftColour) << "row " << r;
      EXPECT_EQ(Text(after, r), rows[r].right) << "row " << r;
      EXPECT_EQ(Colour(after, r), rows[r].rightColour) << "row " << r;
      // Along with the background, every row of the before list must have black text.
      EXPECT_EQ(before->model()->index(r, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    }
    // The long line: drawn up to its end mark, whole in its tooltip.
    const std::string drawn = Text(after, 13);
    // QString counts UTF-16 units, so the end mark counts as one character here: the cut text plus
    // its mark.
    EXPECT_EQ(QString::fromStdString(drawn).size(), CFileDifferenceDialog::kMostShownCharacters + 1);
    // rfind with a start position of 0 matches only at the front, so this checks that the line
    // starts with "Path=ppp".
    EXPECT_EQ(drawn.rfind("Path=ppp", 0), 0u);
    // In the UTF-8 std::string, the same mark takes the last three bytes.
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "\xE2\x80\xA6");
    // The tooltip role holds the whole 5004-character line, uncut.
    EXPECT_EQ(after->model()->index(13, 0).data(Qt::ToolTipRole).toString().toStdString(), LongLine());

    // Hovering: the long line shows itself whole, a line the list shows
    // whole has no tooltip.
    auto tipAt = [](QListView* list, int row) {
      // Any earlier tip is hidden first, so isVisible reflects only this event.
      QToolTip::hideText();
      const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
      // A ToolTip help event at the row's centre, with the global position mapped from the
      // viewport, the way a hover delivers it.
      QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &help);
      return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // Row 2 ("Arial=arial.ttf") fits within the list, so no tip appears.
    EXPECT_EQ(tipAt(after, 2), "");
    // The check only requires the full line to appear somewhere in the tip text.
    EXPECT_NE(tipAt(after, 13).find(LongLine()), std::string::npos);
    QToolTip::hideText();

    // Side by side, equally wide; only the list with the long line scrolls
    // sideways, as far as its widest line.
    EXPECT_LE(std::abs(before->width() - after->width()), 1);
    // The before list lies wholly to the left of the after list.
    EXPECT_LT(before->geometry().right(), after->geometry().left());
    EXPECT_GT(before->width(), dialog->width() / 3);
    // Every before line fits, so there is no sideways range at all.
    EXPECT_EQ(before->horizontalScrollBar()->maximum(), 0);
    // The sideways range must exceed the width of 3000 'p' glyphs, so scrolling reaches far into
    // the long line.
    EXPECT_GT(after->horizontalScrollBar()->maximum(), after->fontMetrics().horizontalAdvance(QString(3000, 'p')));
    // The headings and the accessible names of the lists.
    EXPECT_EQ(dialog->Item<QLabel>(1200)->text().toStdString(), "&Vor");
    EXPECT_EQ(dialog->Item<QLabel>(1201)->text().toStdString(), "&Nach");
    EXPECT_FALSE(before->accessibleName().isEmpty());
    EXPECT_FALSE(after->accessibleName().isEmpty());

    // Scrolling one list scrolls the other to the same top line.
    dialog->showNormal();
    // At this small size, 14 rows cannot fit, so both lists get a vertical scroll range.
    dialog->resize(700, 200);
    QApplication::processEvents();
    // Needed so that setting the value to 3 is not clamped, which would make the sync check below
    // meaningless.
    ASSERT_GT(before->verticalScrollBar()->maximum(), 3);
    before->verticalScrollBar()->setValue(3);
    EXPECT_EQ(after->verticalScrollBar()->value(), 3);
    // The row at the after list's top-left is row 3, so the sync follows the top line, not only
    // the scroll value.
    EXPECT_EQ(after->indexAt(QPoint(2, 2)).row(), 3);
    after->verticalScrollBar()->setValue(after->verticalScrollBar()->maximum());
    // Both lists have 14 rows, so after the other list jumps to its end, this one must report the
    // same value.
    EXPECT_EQ(before->verticalScrollBar()->value(), after->verticalScrollBar()->maximum());
    // The screenshot is taken maximised and scrolled back to the top.
    dialog->showMaximized();
    before->verticalScrollBar()->setValue(0);
    GrabToFile(dialog, "file-difference-de-102");
    EXPECT_TRUE(dialog->Item<QPushButton>(1));
  });
  // Opens the dialog modally for installation 1, directory key kWindows and the name, with no
  // parent. The callback above runs during this call.
  ShowFileDifference(nullptr, m_doc, 1, kWindows, "win.ini", m_messages);
  EXPECT_TRUE(shown);
  // A successful open shows no message.
  EXPECT_TRUE(m_messages.Messages().empty());
}

// Here the difference is loaded and the dialog filled directly, with no modal loop.
TEST_F(FileDifferenceDialogTest, EachFileOfTheNameShowsItsOwnDifferenceInBothLanguages) {
  UseLanguage(kEnglishLibraryFileName);
  CFileDifference difference;
  ASSERT_TRUE(LoadFileDifference(m_doc, 1, kApp, "win.ini", difference));
  CFileDifferenceDialog dialog;
  ASSERT_TRUE(dialog.Fill(difference));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "File differences for C:\\Program Files\\App\\win.ini");
  EXPECT_EQ(dialog.Item<QLabel>(1200)->text().toStdString(), "&Before");
  EXPECT_EQ(dialog.Item<QLabel>(1201)->text().toStdString(), "&After");
  // "[App]" is common to both sides; "x=1" is added, so row 1 is green after and grey before.
  ASSERT_EQ(dialog.AfterList()->model()->rowCount(), 2);
  EXPECT_EQ(Text(dialog.AfterList(), 1), "x=1");
  EXPECT_EQ(Colour(dialog.AfterList(), 1), kGreen);
  EXPECT_EQ(Colour(dialog.BeforeList(), 1), kGrey);
  dialog.resize(640, 240);
  dialog.show();
  GrabToFile(&dialog, "file-difference-en-102");
}

// The C:\Temp file has only sizes recorded. A message names it, and the count of visible windows
// stays the same.
TEST_F(FileDifferenceDialogTest, AFileWithoutStoredContentsIsToldAndNoWindowOpens) {
  const int windows = VisibleWindows();
  ShowFileDifference(nullptr, m_doc, 1, kTemp, "win.ini", m_messages);
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>{"Für C:\\Temp\\win.ini sind keine Dateiinhalte gespeichert."});
  EXPECT_EQ(VisibleWindows(), windows);
}

// In the running program: a double click on a modified file with stored
// contents in the list of modified files opens the window of that file,
// not of its namesake.
TEST(FileDifferenceInExplorerTest, ADoubleClickOnAModifiedFileShowsItsOwnDifference) {
  CGuiTestMachine machine;
  const std::string path = machine.Dir() / "Unterschiede.dvc";
  {
    CTestMachine files;
    CScriptedMessageBox messages;
    CDelvaneDBDoc doc(messages);
    ASSERT_TRUE(doc.CreateNewDatabase(path));
    CInstallContainer setup(doc, 1, &files.Fs());
    ASSERT_TRUE(setup.BeginRecording());
    RecordModifiedTextFile(setup, files, "C:\\Windows", "win.ini", "[fonts]\r\n", "[fonts]\r\nArial=1\r\n");
    RecordModifiedTextFile(setup, files, "C:\\Program Files\\App", "win.ini", "[App]\r\n", "[App]\r\nx=1\r\n");
    setup.SetName("Setup");
    ASSERT_TRUE(setup.FinishRecording());
  }
  CScriptedMessageBox messages;
  // The database path is passed as if on the command line, so InitInstance opens it.
  CSentrackApp app(std::vector<std::string>{path});
  app.SetMessages(&messages);
  ASSERT_TRUE(app.InitInstance());
  // The first view of the first document opened by the database template.
  auto* view = dynamic_cast<CDelvaneTreeView*>(app.DatabaseTemplate()->Documents()[0]->Views().at(0));
  ASSERT_TRUE(view);
  // Setup > all files > modified files.
  QModelIndex item;
  CTreeModel* model = view->Model();
  // Each level's item is expanded before its children are searched by label.
  for (const std::string& label : {std::string("Setup"), FormatString(50126), FormatString(50105)}) {
    if (item.isValid()) view->Tree()->expand(item);
    QModelIndex found;
    for (int row = 0; row < model->rowCount(item); ++row)
      if (model->index(row, 0, item).data().toString().toStdString() == label) found = model->index(row, 0, item);
    ASSERT_TRUE(found.isValid()) << label;
    item = found;
  }
  view->Tree()->setCurrentIndex(item);
  CExplorerListView* list = view->ListView();
  ASSERT_TRUE(list);
  // The list fills in the background. It is polled at most 500 × 5 ms, that is 2.5 s.
  for (int i = 0; list->IsLoading() && i < 500; ++i) QTest::qWait(5);
  QTableView* table = list->Table();
  ASSERT_EQ(table->model()->rowCount(), 2);
  int appRow = -1;
  // The row order is not assumed; the App file's row is found by its full path.
  for (int r = 0; r < 2; ++r)
    if (table->model()->index(r, 0).data().toString() == "C:\\Program Files\\App\\win.ini") appRow = r;
  ASSERT_GE(appRow, 0);

  bool shown = false;
  AnswerNextModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<CFileDifferenceDialog*>(modal);
    ASSERT_TRUE(dialog);
    shown = true;
    // The title is the resource text followed by the full path, so the App file must not be
    // confused with its C:\Windows namesake.
    EXPECT_EQ(dialog->windowTitle().toStdString(), FormatString(kTextFileDifferenceTitle) + "C:\\Program Files\\App\\win.ini");
    ASSERT_EQ(dialog->AfterList()->model()->rowCount(), 2);
    EXPECT_EQ(Text(dialog->AfterList(), 1), "x=1");
    dialog->EndDialog(kIdCancel);
  });
  // The frame must be shown and large enough for the table cell to have a visible rectangle to
  // click.
  app.Frame()->resize(900, 600);
  app.Frame()->show();
  QApplication::processEvents();
  const QRect cell = table->visualRect(table->model()->index(appRow, 0));
  ASSERT_TRUE(table->isVisible() && cell.isValid());
  // As a mouse gives it: a click, then the second press as a double click.
  QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_TRUE(shown);
  // gtest evaluates the streamed text only on failure, that is, only when a message exists.
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0];
  app.ExitInstance();
}

}  // namespace
