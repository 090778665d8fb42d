// The window program speaks the user's language: started with LANG of an
// English and of a German locale (LC_ALL and LC_MESSAGES unset), its control
// panel and its message boxes, stock buttons included, are in that language.
// The pictures go to the grab folder for a look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <algorithm>

#include "framework/QtMessageBox.h"
#include "shell/ControlPanel.h"
#include "shell/SentrackApp.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

struct LanguageCase {
  const char* lang;
  const char* library;
  const char* panelTitle;
  const char* snapshotButton;
  const char* question;
  std::vector<std::string> buttons;  // of a Yes/No/Cancel question
  const char* grab;
};

class GuiLanguageTest : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override { m_builtIn = BuiltInLanguage(); }
  // The texts built in stay as the other tests expect them.
  void TearDown() override { SetBuiltInLanguage(m_builtIn); }
  CGuiTestMachine m_machine;
  CEnvGuard m_env;
  Language m_builtIn = Language::kGerman;
};

TEST_P(GuiLanguageTest, ControlPanelAndMessageBoxesSpeakTheLocalesLanguage) {
  const LanguageCase& c = GetParam();
  m_env.Unset("LC_ALL");
  m_env.Unset("LC_MESSAGES");
  m_env.Set("LANG", c.lang);

  CScriptedMessageBox scripted;
  CSentrackApp app({});
  app.SetMessages(&scripted);
  ASSERT_TRUE(app.InitInstance()) << ::testing::PrintToString(scripted.Messages());
  EXPECT_TRUE(scripted.Messages().empty()) << ::testing::PrintToString(scripted.Messages());
  EXPECT_EQ(app.LanguageLibrary().FileName(), c.library);

  CControlPanel* panel = app.Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle().toStdString(), c.panelTitle);
  auto* snapshot = panel->Item<QAbstractButton>(kPanelSnapshot);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->text().toStdString(), c.snapshotButton);
  GrabToFile(panel, std::string("control-panel-") + c.grab);

  // A question in a real message box: its text and its stock buttons.
  CQtMessageBox box(panel);
  std::string shownText;
  std::vector<std::string> shownButtons;
  AnswerNextModal([&](QWidget* modal) {
    auto* messageBox = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(messageBox, nullptr);
    shownText = messageBox->text().toStdString();
    QList<QAbstractButton*> buttons = messageBox->buttons();
    // In the order they stand in the box.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    for (QAbstractButton* b : buttons) shownButtons.push_back(b->text().toStdString());
    GrabToFile(messageBox, std::string("message-box-") + c.grab);
    buttons.back()->click();
  });
  box.ShowString(kTextSnapshotRecordedBefore, MsgButtons::kYesNoCancel, {3, "Example 1.0"});
  EXPECT_EQ(shownText, c.question);
  std::vector<std::string> sortedShown = shownButtons, sortedExpected = c.buttons;
  std::sort(sortedShown.begin(), sortedShown.end());
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(sortedShown, sortedExpected);
  app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, GuiLanguageTest,
    ::testing::Values(
        LanguageCase{"C.UTF-8", "lexpack-en.dll", "Sentrack 2.5c Control Panel", "Take a manual snapshot of the PC",
                     "This snapshot has already been recorded as installation 3 (Example 1.0) in this database.  "
                     "Record it again anyway?",
                     {"&Yes", "&No", "Cancel"}, "en"},
        LanguageCase{"de_DE.UTF-8", "lexpack.dll", "Sentrack 2.5c Control Panel",
                     "Manuellen Schnappschuss des PC erstellen",
                     "Dieser Schnappschuss wurde bereits als Installation 3 (Example 1.0) in dieser Datenbank "
                     "aufgezeichnet.  Soll er trotzdem noch einmal aufgezeichnet werden?",
                     {"&Ja", "&Nein", "Abbrechen"}, "de"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.grab); });

}  // namespace
