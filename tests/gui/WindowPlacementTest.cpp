// Which stored window rectangles the main window takes back at start-up.
#include <gtest/gtest.h>

#include "shell/MainFrame.h"

namespace {

TEST(WindowPlacementTest, AStoredRectangleIsUsedWhereverItsTitleIsOnAScreen) {
  // The primary screen, and a second one left of it.
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
  struct Case {
    QRect normal;
    bool used;
  } cases[] = {
      {QRect(0, 0, 800, 600), true},         // at the very corner
      {QRect(100, 80, 800, 600), true},
      {QRect(-1200, 100, 800, 600), true},   // on the screen left of the primary one
      {QRect(-3000, 100, 800, 600), false},  // where no screen is (any more)
      {QRect(1900, 100, 800, 600), false},   // only 20 pixels of the title visible
      {QRect(100, -400, 800, 600), false},   // its title above every screen
      {QRect(100, 80, 0, 600), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMainFrame::PlacementOnScreens(c.normal, screens), c.used)
        << c.normal.x() << "," << c.normal.y() << " " << c.normal.width() << "x" << c.normal.height();
  }
}

}  // namespace
