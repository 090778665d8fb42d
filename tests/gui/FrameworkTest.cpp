// The framework over Qt: resources as widgets and their failures, dialogs
// by number, menus and accelerators wired to routed commands, document
// templates, property sheets and file filters.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "framework/AnimateCtrl.h"
#include "framework/ChildFrame.h"
#include "framework/CommandActions.h"
#include "framework/Dialog.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/FileDialog.h"
#include "framework/FrameWnd.h"
#include "framework/PropertySheet.h"
#include "framework/RecentFileList.h"
#include "framework/View.h"
#include "platform/HostFile.h"
#include "tests/TestUtil.h"
#include "tests/gui/FrameworkTestUtil.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// The fixture installs a set of test resources: dialogs, bitmaps, animations, menus, accelerators,
// a toolbar and a string. m_app collects messages in a scripted box.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dialog 500 has buttons 1, 2 and 1000, line edit 1001, and label 1002, whose resourceBitmap
    // property names bitmap 600.
    m_res.Add(RESOURCE_DIALOG, 500,
              CTestResources::Form(500, "Prüfdialog",
                                   CTestResources::Button(1, "OK") + CTestResources::Button(2, "Abbrechen") +
                                       CTestResources::Button(1000, "Eigener") +
                                       "<item><widget class=\"QLineEdit\" name=\"1001\"/></item>"
                                       "<item><widget class=\"QLabel\" name=\"1002\"><property name=\"resourceBitmap\" "
                                       "stdset=\"0\"><number>600</number></property></widget></item>"));
    // Deliberately cut-off XML, so reading dialog 501 fails.
    m_res.Add(RESOURCE_DIALOG, 501, "<ui version=\"4.0\"><widget class=\"QWidget\"");
    // Label 1002 names bitmap 999, which is never added, so loading the form fails on that
    // control.
    m_res.Add(RESOURCE_DIALOG, 502,
              CTestResources::Form(502, "x",
                                   "<item><widget class=\"QLabel\" name=\"1002\"><property name=\"resourceBitmap\" "
                                   "stdset=\"0\"><number>999</number></property></widget></item>"));
    // Pages 503 and 504 differ only in caption. Each has checkbox 1010, which the test page class
    // wires to SetModified.
    m_res.Add(RESOURCE_DIALOG, 503,
              CTestResources::Form(503, "Seite A", "<item><widget class=\"QCheckBox\" name=\"1010\"/></item>"));
    m_res.Add(RESOURCE_DIALOG, 504,
              CTestResources::Form(504, "Seite B", "<item><widget class=\"QCheckBox\" name=\"1010\"/></item>"));
    m_res.Add(RESOURCE_BITMAP, 600, CTestResources::Png(16, 16, Qt::red));
    // Not image data, so decoding bitmap 601 fails.
    m_res.Add(RESOURCE_BITMAP, 601, "kein Bild");
    // A 30 × 10 image cut into 3 frames gives 10 × 10 frames, as the first test checks.
    m_res.Add(RESOURCE_ANIMATION, 900, CTestResources::Png(30, 10, Qt::blue, 3, 40));
    // Lacks the frame-count arguments of 900, so its load fails as "does not say how many frames".
    m_res.Add(RESOURCE_ANIMATION, 901, CTestResources::Png(30, 10, Qt::blue));
    // A width of 31 does not divide by 3 frames.
    m_res.Add(RESOURCE_ANIMATION, 902, CTestResources::Png(31, 10, Qt::blue, 3, 40));
    m_res.Add(RESOURCE_MENU, 700,
              "POPUP \"&Datei\"\n ITEM 4000 \"&Eins\\tStrg+K\"\n SEPARATOR\n POPUP \"Mehr\"\n  ITEM 4001 \"&Zwei\"\n END\n"
              "END\nPOPUP \"&Ansicht\"\n ITEM 59393 \"S&tatusleiste\"\nEND\n");
    // Ctrl+K sends command 4000, the same command as menu item "&Eins".
    m_res.Add(RESOURCE_ACCELERATOR, 700, "Ctrl+K 4000\n");
    m_res.Add(RESOURCE_ICON, 700, CTestResources::Png(32, 32, Qt::green));
    m_res.Add(RESOURCE_MENU, 701, "POPUP \"&Datei\"\n ITEM 4000 \"x\"\nEND\n");
    // "Strg+K" is not accepted as a key name, so loading frame 701 fails.
    m_res.Add(RESOURCE_ACCELERATOR, 701, "Strg+K 4000\n");
    // Two buttons need two images, but bitmap 702 holds a single 16 × 16 image, so loading the
    // toolbar fails.
    m_res.Add(RESOURCE_TOOLBAR, 702, "SIZE 16 16\nBUTTON 4000\nSEPARATOR\nBUTTON 4001\n");
    m_res.Add(RESOURCE_BITMAP, 702, CTestResources::Png(16, 16, Qt::red));
    // Fields are split on newlines: empty, "Test", "Testdatei", "Testdateien", ".tst". The
    // template's filter is built from the last two.
    m_res.Add(RESOURCE_STRING, 800, "\nTest\nTestdatei\nTestdateien\n.tst");
    // Resources added later need another Install, as in the accelerator test.
    m_res.Install();
  }

  CTestResources m_res;
  CTestApplication m_app;
};

// ---- Resources --------------------------------------------------------------

TEST_F(FrameworkTest, FormsLoadWithNamedControlsAndTheirImages) {
  QWidget* form = nullptr;
  // On success the caller owns the created form, which is why the unique_ptr takes it.
  Status s = CResources::Get().LoadForm(500, nullptr, form);
  ASSERT_TRUE(s) << s.Message();
  std::unique_ptr<QWidget> owner(form);
  EXPECT_EQ(form->windowTitle().toStdString(), "Prüfdialog");
  auto* label = form->findChild<QLabel*>("1002");
  ASSERT_NE(label, nullptr);
  // The label's image comes from bitmap 600 through its resourceBitmap property.
  EXPECT_EQ(label->pixmap().size(), QSize(16, 16));
  EXPECT_NE(form->findChild<QLineEdit*>("1001"), nullptr);

  // An animation is cut into its frames and played in a loop.
  QLabel target;
  CAnimateCtrl player(&target);
  ASSERT_TRUE(player.Open(900));
  EXPECT_EQ(player.FrameCount(), 3);
  EXPECT_EQ(target.pixmap().size(), QSize(10, 10));
  player.Play();
  EXPECT_TRUE(player.IsPlaying());
  // Waits at most 200 × 10 ms for playback to move off frame 0.
  for (int i = 0; i < 200 && player.CurrentFrame() == 0; ++i) QTest::qWait(10);
  EXPECT_NE(player.CurrentFrame(), 0);
  player.Stop();
}

TEST_F(FrameworkTest, DamagedOrMissingResourcesNameTheResource) {
  QWidget* form = nullptr;
  QImage image;
  CAnimationFrames frames;
  ToolbarLayout layout;
  std::vector<QPixmap> images;
  // Each status is computed as the array is built, in the listed order. The test only requires the
  // expected text to appear within the message.
  const struct {
    Status status;
    const char* says;
  } cases[] = {
      {CResources::Get().LoadForm(999, nullptr, form), "test.dll has no dialog 999"},
      {CResources::Get().LoadForm(501, nullptr, form), "test.dll, dialog 501 cannot be read"},
      {CResources::Get().LoadForm(502, nullptr, form), "test.dll, dialog 502: control 1002: test.dll has no bitmap 999"},
      {CResources::Get().LoadImage(RESOURCE_BITMAP, 601, image), "test.dll, bitmap 601 is not a readable PNG image"},
      {CResources::Get().LoadAnimation(901, frames), "test.dll, animation 901 does not say how many frames"},
      {CResources::Get().LoadAnimation(902, frames), "no multiple of its frame count"},
      {CResources::Get().LoadToolbar(702, layout, images), "test.dll, bitmap 702 holds fewer images than toolbar 702"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status) << c.says;
    EXPECT_NE(c.status.Message().find(c.says), std::string::npos) << c.status.Message();
  }
  // Every LoadForm call above fails and leaves form null.
  EXPECT_EQ(form, nullptr);
  EXPECT_TRUE(images.empty());
  // A text that no source has shows its number rather than nothing.
  EXPECT_EQ(CResources::Get().String(4711).toStdString(), "[text 4711]");
}

// ---- Dialogs ------------------------------------------------------------------

class CTestDialog : public CDialog {
 public:
  // Command 1000 ends the dialog with 1000, so custom buttons can return their own number.
  CTestDialog(uint32_t id) : CDialog(id) {
    OnCommand(1000, [this] { EndDialog(1000); });
  }
  // Sets the edit before the dialog appears; the test reads it from inside the modal callback.
  bool OnInitDialog() override {
    Item<QLineEdit>(1001)->setText("vorbelegt");
    return true;
  }
};

TEST_F(FrameworkTest, DialogsEndWithTheNumberOfTheButtonAndNameAMissingForm) {
  const struct {
    uint32_t button;
    int result;
  } cases[] = {{1, kIdOk}, {2, kIdCancel}, {1000, 1000}};
  for (const auto& c : cases) {
    CTestDialog dialog(500);
    std::string initial;
    AnswerNextModal([&](QWidget* modal) {
      // Read before the click, since clicking ends the dialog.
      initial = modal->findChild<QLineEdit*>("1001")->text().toStdString();
      modal->findChild<QPushButton*>(QString::number(c.button))->click();
    });
    EXPECT_EQ(dialog.DoModal(), c.result) << c.button;
    EXPECT_EQ(initial, "vorbelegt");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Prüfdialog");
  }
  CTestDialog escape(500);
  // Escape ends the dialog with the same result as Cancel.
  AnswerNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(escape.DoModal(), kIdCancel);

  CTestDialog missing(999);
  // A missing form makes DoModal return -1 and shows one message naming the dialog.
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(m_app.Scripted().Messages(), (std::vector<std::string>{"test.dll has no dialog 999"}));
}

// ---- Frames, menus, accelerators and command routing ----------------------------

class CTestView : public CView {
 public:
  // Counts command 4001, which nothing else handles.
  CTestView() { OnCommand(4001, [this] { ++handled; }); }
  int handled = 0;
};

TEST_F(FrameworkTest, MenuItemsSendRoutedCommandsAndUnhandledOnesAreDisabled) {
  int appHandled = 0;
  m_app.Handle(4000, [&] { ++appHandled; });
  CMDIFrameWnd frame;
  // Loads menu, accelerator table and icon 700.
  ASSERT_TRUE(frame.LoadFrame(700));
  frame.CreateStatusBar(1);
  // The frame is registered as the main frame for routing and unregistered at the end, because it
  // is a local destroyed with the test.
  m_app.SetMainFrame(&frame);
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

  ASSERT_EQ(frame.menuBar()->actions().size(), 2);
  QMenu* file = frame.menuBar()->actions()[0]->menu();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->actions()[0]->text().toStdString(), "&Eins\tStrg+K");

  // Enables each action according to whether something on the route handles its command.
  frame.UpdateCommandUI();
  auto state = [&](uint32_t id) { return frame.Actions()->Actions(id)[0]->isEnabled(); };
  EXPECT_TRUE(state(4000)) << "handled by the application";
  EXPECT_FALSE(state(4001)) << "nobody handles it without a view";
  EXPECT_TRUE(state(kCmdViewStatusBar)) << "the frame's own";
  EXPECT_TRUE(frame.Actions()->Actions(kCmdViewStatusBar)[0]->isChecked());

  // A menu item sends its command once the menu has closed.
  file->actions()[0]->trigger();
  EXPECT_EQ(appHandled, 0);
  QApplication::processEvents();
  EXPECT_EQ(appHandled, 1);
  // The accelerator sends the same command.
  QTest::keyClick(&frame, Qt::Key_K, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(appHandled, 2);

  // A document window's view comes first in the routing.
  auto* child = new CMDIChildWnd;
  auto* view = new CTestView;
  child->SetView(view);
  frame.MdiArea()->addSubWindow(child);
  child->show();
  frame.MdiArea()->setActiveSubWindow(child);
  frame.UpdateCommandUI();
  EXPECT_TRUE(state(4001));
  // SendCommand reports whether a handler took the command; 4711 has none.
  EXPECT_TRUE(frame.SendCommand(4001));
  EXPECT_EQ(view->handled, 1);
  EXPECT_FALSE(frame.SendCommand(4711));
  m_app.SetMainFrame(nullptr);
}

TEST_F(FrameworkTest, AcceleratorsThatNameNoKeyAreRefused) {
  CMDIFrameWnd frame;
  Status s = frame.LoadFrame(701);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.Message(), "accelerator table 701: \"Strg+K\" names no key");
  // A frame without its icon says which.
  m_res.Add(RESOURCE_MENU, 703, "POPUP \"a\"\n ITEM 1 \"b\"\nEND\n");
  m_res.Add(RESOURCE_ACCELERATOR, 703, "F2 1\n");
  m_res.Install();
  CMDIFrameWnd noIcon;
  EXPECT_EQ(noIcon.LoadFrame(703).Message(), "test.dll has no icon 703");
}

// ---- Documents ----------------------------------------------------------------

// Opens files that hold "gut"; refuses others with a message.
class CTestDocument : public CDocument {
 public:
  // Opening succeeds only when the file's whole content is "gut"; otherwise it shows a message and
  // returns false.
  bool OnOpenDocument(const std::string& path) override {
    std::string text;
    if (!ReadHostFile(path, text) || text != "gut") {
      AppMessages().ShowMessage("kaputt: " + path);
      return false;
    }
    return true;
  }
  void OnCloseDocument() override { ++closed; }
  // Shared by every instance; reset by the test before it counts.
  static inline int closed = 0;
};

TEST_F(FrameworkTest, TemplatesOpenEachFileOnceAndCloseDocumentsWithTheirLastWindow) {
  CTempDir dir;
  WriteTestFile(dir / "a.tst", "gut");
  WriteTestFile(dir / "b.tst", "schlecht");
  CMDIFrameWnd frame;
  // The document and view factories are called by the template when it opens a file. Resource
  // string 800 gives the filter.
  CDocTemplate* t = frame.AddDocTemplate(std::make_unique<CDocTemplate>(
      800, [] { return std::make_unique<CTestDocument>(); }, [] { return new CView; }));
  EXPECT_EQ(t->FileFilter().toStdString(), "Testdateien (*.tst)");
  CTestDocument::closed = 0;

  CDocument* a = t->OpenDocumentFile(dir / "a.tst");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTitle(), "a.tst");
  // The same file by another spelling is the same document.
  EXPECT_EQ(t->OpenDocumentFile(dir.Path() + "/./a.tst"), a);
  EXPECT_EQ(t->Documents().size(), 1u);
  EXPECT_EQ(frame.MdiArea()->subWindowList().size(), 1);

  // A refused file adds neither a document nor a window.
  EXPECT_EQ(t->OpenDocumentFile(dir / "b.tst"), nullptr);
  EXPECT_EQ(m_app.Scripted().Messages(), (std::vector<std::string>{"kaputt: " + (dir / "b.tst")}));
  EXPECT_EQ(t->Documents().size(), 1u);
  EXPECT_EQ(frame.MdiArea()->subWindowList().size(), 1);

  // Closing the document's only window closes the document.
  frame.MdiArea()->subWindowList()[0]->close();
  QApplication::processEvents();
  EXPECT_TRUE(t->Documents().empty());
  EXPECT_EQ(CTestDocument::closed, 1);
}

// ---- Property sheets ------------------------------------------------------------

class CTestPage : public CPropertyPage {
 public:
  CTestPage(uint32_t id, std::vector<std::string>& log) : CPropertyPage(id), m_log(log) {
    // Ticking checkbox 1010 marks the page modified, which enables Apply.
    OnCommand(1010, [this] { SetModified(); });
  }
  void OnInitPage() override { m_log.push_back("init " + Caption().toStdString()); }
  bool OnApply() override {
    m_log.push_back("apply " + Caption().toStdString());
    // With refuse = 1: the first call compares 1 and returns false (refuse becomes 0); the next
    // compares 0 and returns true.
    return refuse-- <= 0;
  }
  void OnCancel() override { m_log.push_back("cancel " + Caption().toStdString()); }
  int refuse = 0;

 private:
  std::vector<std::string>& m_log;
};

TEST_F(FrameworkTest, SheetsApplyTheShownPagesInOrderAndKeepARefusingPage) {
  std::vector<std::string> log;
  {
    // Only the first page is shown; OK applies it alone.
    CPropertySheet sheet("Configuration");
    // Pages come from new. AddPage returns false for a page whose form is missing.
    ASSERT_TRUE(sheet.AddPage(new CTestPage(503, log)));
    ASSERT_TRUE(sheet.AddPage(new CTestPage(504, log)));
    AnswerNextModal([&](QWidget*) {
      EXPECT_FALSE(sheet.Button(kIdApply)->isEnabled());
      sheet.Page(0)->Item<QCheckBox>(1010)->click();
      EXPECT_TRUE(sheet.Button(kIdApply)->isEnabled());
      sheet.Button(kIdOk)->click();
    });
    EXPECT_EQ(sheet.DoModal(), kIdOk);
    // Page B is never shown, so it is neither initialised nor applied.
    EXPECT_EQ(log, (std::vector<std::string>{"init Seite A", "apply Seite A"}));
  }
  log.clear();
  {
    // Both shown; the second refuses once: the sheet stays open on it.
    CPropertySheet sheet("Configuration");
    auto* second = new CTestPage(504, log);
    second->refuse = 1;
    ASSERT_TRUE(sheet.AddPage(new CTestPage(503, log)));
    ASSERT_TRUE(sheet.AddPage(second));
    AnswerNextModal([&](QWidget*) {
      // Showing page 1 and then page 0 initialises both.
      sheet.SetActivePage(1);
      sheet.SetActivePage(0);
      // OK applies A, then B. B refuses, so the sheet stays open with B active.
      sheet.Button(kIdOk)->click();
      EXPECT_TRUE(sheet.isVisible());
      EXPECT_EQ(sheet.ActiveIndex(), 1);
      // The second OK applies both again, and B now accepts.
      sheet.Button(kIdOk)->click();
    });
    EXPECT_EQ(sheet.DoModal(), kIdOk);
    EXPECT_EQ(log, (std::vector<std::string>{"init Seite A", "init Seite B", "apply Seite A", "apply Seite B",
                                             "apply Seite A", "apply Seite B"}));
  }
  log.clear();
  {
    // A wizard goes page by page and ends with Finish; Cancel tells the pages shown.
    CPropertySheet wizard("Wizard");
    wizard.SetWizardMode();
    ASSERT_TRUE(wizard.AddPage(new CTestPage(503, log)));
    ASSERT_TRUE(wizard.AddPage(new CTestPage(504, log)));
    AnswerNextModal([&](QWidget*) {
      EXPECT_FALSE(wizard.Button(kIdWizardBack)->isEnabled());
      wizard.Button(kIdWizardNext)->click();
      EXPECT_EQ(wizard.ActiveIndex(), 1);
      // Back with Finish replaces Next with Finish.
      wizard.SetWizardButtons(kWizardBack | kWizardFinish);
      EXPECT_FALSE(wizard.Button(kIdWizardNext)->isVisible());
      wizard.Button(kIdWizardFinish)->click();
    });
    EXPECT_EQ(wizard.DoModal(), kIdWizardFinish);
    // Finish calls OnApply on no page, so only the two inits are logged.
    EXPECT_EQ(log, (std::vector<std::string>{"init Seite A", "init Seite B"}));
  }
  log.clear();
  {
    CPropertySheet sheet("Configuration");
    ASSERT_TRUE(sheet.AddPage(new CTestPage(503, log)));
    EXPECT_FALSE(sheet.AddPage(new CTestPage(999, log)));
    AnswerNextModal([&](QWidget*) { sheet.Button(kIdCancel)->click(); });
    EXPECT_EQ(sheet.DoModal(), kIdCancel);
    // Cancel reaches only the page that was shown.
    EXPECT_EQ(log, (std::vector<std::string>{"init Seite A", "cancel Seite A"}));
  }
}

// ---- File dialogs ------------------------------------------------------------------

TEST(FileDialogTest, FiltersInTheResourcesFormBecomeQtFilters) {
  // Per the cases, "description|pattern" pairs end with "||". "*.*" becomes "*", and ';'-separated
  // patterns become a space-separated list in parentheses. An empty filter, or a description
  // without a pattern, gives no entry.
  const struct {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"Installationsdatenbanken (*.dvc)|*.dvc|Alle Dateien (*.*)|*.*||",
       {"Installationsdatenbanken (*.dvc)", "Alle Dateien (*)"}},
      {"Registry-Dateien|*.reg;*.txt||", {"Registry-Dateien (*.reg *.txt)"}},
      {"", {}},
      {"Ohne Muster||", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CFileDialog::ConvertFilter(c.filter), c.expected) << c.filter;
}

}  // namespace

namespace {

TEST(RecentFileListTest, NewestFirstEachOnceWithinTheCapacity) {
  CRecentFileList list(3);
  for (const char* f : {"/a/x.dvc", "/b/y.dvc", "/a/x.dvc", "/c/z.dvc", "/d/w&v.dvc"}) list.Add(f);
  // The second "/a/x.dvc" moves to the front instead of being repeated. With a capacity of 3,
  // "/b/y.dvc" falls off the end.
  EXPECT_EQ(list.Files(), (std::vector<std::string>{"/d/w&v.dvc", "/c/z.dvc", "/a/x.dvc"}));
  // The menu shows the file name after "&1 ", with its '&' doubled so it is not read as a
  // mnemonic.
  EXPECT_EQ(list.MenuText(0), "&1 w&&v.dvc");
  list.Add("/e/z.dvc");
  // Two files of one name show their folders.
  EXPECT_EQ(list.MenuText(0), "&1 /e/z.dvc");
  EXPECT_EQ(list.MenuText(2), "&3 /c/z.dvc");
  // An index past the list gives empty text.
  EXPECT_EQ(list.MenuText(3), "");
  // Assign skips empty and repeated entries and keeps the first three.
  list.Assign({"", "/a", "/a", "/b", "/c", "/d"});
  EXPECT_EQ(list.Files(), (std::vector<std::string>{"/a", "/b", "/c"}));
}

}  // namespace
