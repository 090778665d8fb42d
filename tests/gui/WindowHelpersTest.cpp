// The main window's helpers in the running program: the tiled background of
// its client area, the notification-area icon's menu and default command,
// and the message box with its "don't show again" check box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "browser/SuppressibleMessage.h"
#include "browser/gui/WindowHelpers.h"
#include "framework/QtMessageBox.h"
#include "framework/Resources.h"
#include "settings/Settings.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

class WindowHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<CSentrackApp>(std::vector<std::string>{});
    m_app->SetMessages(&m_messages);
    ASSERT_TRUE(m_app->InitInstance());
  }
  void TearDown() override {
    if (m_app) m_app->ExitInstance();
  }

  CGuiTestMachine m_machine;
  CScriptedMessageBox m_messages;
  std::unique_ptr<CSentrackApp> m_app;
};

// Every pixel of the area's picture is the bitmap's pixel at the same place
// modulo its size: tiled from the top-left corner.
void ExpectTiled(QMdiArea& area, const QImage& texture) {
  QImage shown = area.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shown.isNull());
  const QImage tile = texture.convertToFormat(QImage::Format_RGB32);
  int wrong = 0;
  for (int y = 0; y < shown.height(); y += 3)
    for (int x = 0; x < shown.width(); x += 3)
      if (shown.pixel(x, y) != tile.pixel(x % tile.width(), y % tile.height())) ++wrong;
  EXPECT_EQ(wrong, 0) << shown.width() << "x" << shown.height();
}

TEST_F(WindowHelpersTest, TheClientAreaTilesItsTextureFromTheTopLeftCorner) {
  CMainFrame* frame = m_app->Frame();
  frame->CloseAllDocuments();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  frame->resize(700, 500);
  frame->show();
  const QImage texture = frame->Background().Texture().toImage();
  ASSERT_FALSE(texture.isNull()) << "texture 404 of the program";
  ASSERT_GT(frame->MdiArea()->viewport()->width(), texture.width());
  ExpectTiled(*frame->MdiArea(), texture);
  GrabToFile(frame, "main-frame-background");

  // An area smaller than the bitmap shows its top-left part.
  QMdiArea small;
  small.resize(60, 40);
  CBMPMdiClient background(&small);
  ASSERT_TRUE(background.SetTexture(404));
  small.show();
  ExpectTiled(small, texture);

  // A colour goes before the texture, until it is taken away again.
  EXPECT_EQ(background.SetColor(QColor(10, 20, 30)), std::nullopt);
  QImage filled = small.viewport()->grab().toImage();
  EXPECT_EQ(QColor(filled.pixel(30, 20)), QColor(10, 20, 30));
  EXPECT_EQ(background.SetColor(std::nullopt), QColor(10, 20, 30));
  ExpectTiled(small, texture);
  EXPECT_FALSE(background.SetTexture(9999));
}

TEST_F(WindowHelpersTest, TheTrayIconsMenuRestoresOnADoubleClick) {
  std::vector<uint32_t> sent;
  CSystemTray tray(*m_app->Frame()->Actions(), [&](uint32_t command) { sent.push_back(command); });
  Status why;
  // Offscreen there is no notification area: nothing is shown, yet the
  // icon's menu is there.
  EXPECT_FALSE(tray.Create("Sentrack", QIcon(), 175, &why));
  EXPECT_TRUE(why) << why.Message();
  EXPECT_FALSE(tray.IsShown());
  ASSERT_TRUE(tray.Menu());
  std::vector<std::string> items;
  std::vector<bool> bold;
  for (QAction* action : tray.Menu()->actions())
    if (!action->isSeparator()) {
      items.push_back(action->text().toStdString());
      bold.push_back(action->font().bold());
    }
  EXPECT_EQ(items, (std::vector<std::string>{"&Wiederherstellen", "VovozevEvaroz", "&Beenden"}));
  EXPECT_EQ(bold, (std::vector<bool>{true, false, false}));

  tray.SetDefaultMenuItem(32837, false);
  EXPECT_EQ(tray.DefaultCommand(), 32837u);
  emit tray.Icon()->activated(QSystemTrayIcon::DoubleClick);
  emit tray.Icon()->activated(QSystemTrayIcon::Context);
  EXPECT_EQ(sent, (std::vector<uint32_t>{32837}));
  // By position: the fourth entry, after the separator, is Exit.
  tray.SetDefaultMenuItem(3, true);
  EXPECT_EQ(tray.DefaultCommand(), 32850u);
  EXPECT_TRUE(tray.Menu()->actions()[3]->font().bold());
  EXPECT_FALSE(tray.Menu()->actions()[0]->font().bold());

  // An icon never shown is not shown by Show either.
  tray.Hide();
  tray.Show();
  EXPECT_FALSE(tray.IsShown());
  EXPECT_FALSE(tray.IsHidden());
  EXPECT_FALSE(tray.Create("Sentrack", QIcon(), 4711, &why));
  EXPECT_FALSE(why);
}

TEST_F(WindowHelpersTest, TheCheckBoxIsOfferedOnceThereIsAMainWindowAndKeepsTheAnswer) {
  CQtMessageBox box;
  std::string checkText;
  AnswerNextModal([&](QWidget* modal) {
    auto* check = modal->findChild<QCheckBox*>();
    ASSERT_TRUE(check);
    checkText = check->text().toStdString();
    GrabToFile(modal, "dont-show-again");
    // Two clicks leave it off, a third ticks it.
    check->click();
    check->click();
    EXPECT_FALSE(check->isChecked());
    check->click();
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->text() == "&Nein") button->click();
  });
  MsgAnswer answer = ShowSuppressibleMessage(box, m_app->Settings(), "Wenig Platz. Weiter?", "Nicht genügend Speicherplatz",
                                             MsgButtons::kYesNo, "SNAPSHOTDISKSPACE");
  EXPECT_EQ(answer, MsgAnswer::kNo);
  EXPECT_EQ(checkText, "&Nicht mehr anzeigen");
  EXPECT_EQ(m_app->Settings().GetSuppressedAnswer("SNAPSHOTDISKSPACE"), 7);
  EXPECT_EQ(ShowSuppressibleMessage(box, m_app->Settings(), "Wenig Platz. Weiter?", "", MsgButtons::kYesNo,
                                    "SNAPSHOTDISKSPACE"),
            MsgAnswer::kNo);

  // Before there is a main window the box comes without one.
  m_app->SetMainFrame(nullptr);
  bool offered = true;
  AnswerNextModal([&](QWidget* modal) {
    offered = modal->findChild<QCheckBox*>() != nullptr;
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->text() == "&Ja") button->click();
  });
  bool ticked = true;
  EXPECT_EQ(box.ShowWithCheckBox("Früh", "", MsgButtons::kYesNo, ticked), MsgAnswer::kYes);
  EXPECT_FALSE(offered);
  EXPECT_FALSE(ticked);
  m_app->SetMainFrame(m_app->Frame());
}

}  // namespace
