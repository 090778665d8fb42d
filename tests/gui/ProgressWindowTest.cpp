// The progress window and the message box in windows: what they show, the
// main window disabled while a progress window exists, Cancel asked and
// answered, and the answers of the message box's buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "framework/AnimateCtrl.h"
#include "framework/QtMessageBox.h"
#include "framework/QtProgressWindow.h"
#include "framework/Resources.h"
#include "tests/gui/FrameworkTestUtil.h"
#include "tests/gui/GuiTestUtil.h"
#include "tools/LanguageLibrary.h"

namespace {

// The language library beside the test program is the resource source.
class ProgressWindowTest : public ::testing::Test {
 protected:
  // The default language library supplies both the text source and the resource table. If it fails
  // to load, the test stops here.
  void SetUp() override {
    ASSERT_TRUE(m_language.Load(CLanguageLibrary::kDefaultFileName));
    SetTextSource(m_language.AsTextSource());
    CResources::Get().SetLanguageTable(&m_language.Resources(), m_language.FileName());
  }
  // Both are reset because they point into m_language, which is destroyed along with the fixture.
  void TearDown() override {
    CResources::Get().SetLanguageTable(nullptr);
    SetTextSource({});
  }
  QLabel* Line(CQtProgressWindow& p, int n) { return p.Window()->findChild<QLabel*>(QString::number(1150 + n)); }

  CLanguageLibrary m_language;
  CScriptedMessageBox m_messages;
};

TEST_F(ProgressWindowTest, ShowsTitleLinesBarAndAnimationWithTheMainWindowDisabled) {
  QMainWindow main;
  main.show();
  {
    // The braces destroy this window before the case below, where the main window is already
    // disabled.
    CQtProgressWindow progress(&m_messages, &main);
    progress.Create();
    ASSERT_NE(progress.Window(), nullptr);
    EXPECT_TRUE(progress.Window()->isVisible());
    // The main window is disabled for as long as the progress window exists.
    EXPECT_FALSE(main.isEnabled());
    EXPECT_EQ(progress.Window()->windowTitle().toStdString(), "Sentrack 2.5c - Fortschritt...");

    // In the snapshot style the bar is hidden and the animation is shown and playing. SetTitle
    // replaces only the part after "Sentrack 2.5c - ".
    progress.SetStyle(IProgressWindow::Style::kSnapshot);
    progress.SetTitle("Backupdatei-Info", true);
    progress.SetLine(1, "12 Verzeichnisse mit 345 Dateien durchsucht");
    progress.SetLine(2, "C:\\Programme\\<kein> & HTML");
    EXPECT_EQ(progress.Window()->windowTitle().toStdString(), "Sentrack 2.5c - Backupdatei-Info");
    EXPECT_EQ(Line(progress, 1)->text().toStdString(), "12 Verzeichnisse mit 345 Dateien durchsucht");
    EXPECT_EQ(Line(progress, 2)->textFormat(), Qt::PlainText);
    auto* bar = progress.Window()->findChild<QProgressBar*>("1155");
    auto* animation = progress.Window()->findChild<QLabel*>("1156");
    ASSERT_TRUE(bar && animation);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(animation->isVisible());
    ASSERT_NE(CAnimateCtrl::Of(animation), nullptr);
    EXPECT_TRUE(CAnimateCtrl::Of(animation)->IsPlaying());
    GrabToFile(progress.Window(), "progress-snapshot");

    // The analysis style swaps the two controls: the bar is shown, and the animation is stopped
    // and hidden. A range of 0..200 with position 50 gives maximum 200 and value 50.
    progress.SetStyle(IProgressWindow::Style::kAnalysis);
    progress.SetRange(0, 200);
    progress.SetPos(50);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(animation->isVisible());
    EXPECT_FALSE(CAnimateCtrl::Of(animation)->IsPlaying());
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 50);
    GrabToFile(progress.Window(), "progress-analysis");

    // Destroy sets Window() back to null and enables the main window again.
    progress.Destroy();
    EXPECT_EQ(progress.Window(), nullptr);
    EXPECT_TRUE(main.isEnabled());
  }
  // A main window that was disabled before stays disabled.
  main.setEnabled(false);
  // Destroy enables the main window again only if it was enabled when Create ran.
  CQtProgressWindow progress(&m_messages, &main);
  progress.Create();
  progress.Destroy();
  EXPECT_FALSE(main.isEnabled());
}

TEST_F(ProgressWindowTest, CancelAsksAndOnlyYesCancels) {
  // A null parent is accepted, so no window is disabled.
  CQtProgressWindow progress(&m_messages, nullptr);
  progress.Create();
  // The Cancel button's object name is "2".
  auto* cancel = progress.Window()->findChild<QPushButton*>("2");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text().toStdString(), "Abbrechen");

  // The scripted box answers No, so the click asks and the operation is not cancelled.
  m_messages.Answer(MsgAnswer::kNo);
  cancel->click();
  EXPECT_FALSE(progress.IsCancelled());
  // Closing the window is Cancel too, and asks again.
  m_messages.Answer(MsgAnswer::kYes);
  // Closing the window also asks. With Yes, IsCancelled becomes true.
  progress.Window()->close();
  EXPECT_TRUE(progress.IsCancelled());
  // Even after Yes the window stays open; it is the running operation that ends it.
  EXPECT_TRUE(progress.Window()->isVisible()) << "the operation ends the window, not the button";
  // Each of the two attempts recorded one Yes/No question.
  ASSERT_EQ(m_messages.History().size(), 2u);
  EXPECT_EQ(m_messages.History()[0].text, "Möchten Sie den Vorgang wirklich abbrechen?");
  EXPECT_EQ(m_messages.History()[0].buttons, MsgButtons::kYesNo);
}

TEST_F(ProgressWindowTest, WithoutItsDialogTheWindowStillWorks) {
  // A language library without dialog 150: the same controls, laid out by
  // the program.
  CTestResources resources;
  resources.Add(RESOURCE_STRING, 1, "x");
  resources.Install();
  CQtProgressWindow progress(&m_messages, nullptr);
  progress.Create();
  progress.SetLine(3, "drei");
  EXPECT_EQ(Line(progress, 3)->text().toStdString(), "drei");
  EXPECT_NE(progress.Window()->findChild<QPushButton*>("2"), nullptr);
  progress.Destroy();
}

TEST_F(ProgressWindowTest, MessageBoxesAreTitledAndAnswerWithTheButtonChosen) {
  CQtMessageBox messages;
  // The default button is an index into the box's buttons. A null click presses Escape instead;
  // e.g. kYesNo with index 1 makes "&Nein" the default.
  const struct {
    MsgButtons buttons;
    int defaultButton;
    const char* click;  // null: Escape
    MsgAnswer answer;
  } cases[] = {
      {MsgButtons::kYesNo, 1, "&Nein", MsgAnswer::kNo},
      {MsgButtons::kYesNo, 1, "&Ja", MsgAnswer::kYes},
      {MsgButtons::kOkCancel, 0, nullptr, MsgAnswer::kCancel},
      {MsgButtons::kYesNoCancel, 0, "Abbrechen", MsgAnswer::kCancel},
      {MsgButtons::kOk, 0, nullptr, MsgAnswer::kOk},
  };
  for (const auto& c : cases) {
    std::string title, text, defaultText;
    AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle().toStdString();
      text = box->text().toStdString();
      // Left empty when the box has no default button.
      defaultText = box->defaultButton() ? box->defaultButton()->text().toStdString() : "";
      if (!c.click) {
        QTest::keyClick(box, Qt::Key_Escape);
        // Returns after Escape, so no button is clicked as well.
        return;
      }
      for (QAbstractButton* b : box->buttons())
        if (b->text() == c.click) b->click();
    });
    // The text keeps its markup unchanged, and the title is always the program name alone, as the
    // checks below show.
    EXPECT_EQ(messages.Show("Möchten Sie <b>wirklich</b>?", c.buttons, c.defaultButton), c.answer) << c.click;
    EXPECT_EQ(title, "Sentrack 2.5c");
    EXPECT_EQ(text, "Möchten Sie <b>wirklich</b>?");
    if (c.buttons == MsgButtons::kYesNo) {
      EXPECT_EQ(defaultText, "&Nein");
    }
  }
}

}  // namespace
