// sentrack: the window program. Holds the wiring only; start-up is
// CSentrackApp's (shell/SentrackApp.h).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/SentrackApp.h"

int main(int argc, char** argv) {
  // Without a display Qt would end the program with a message that does
  // not say what to do.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs(
        "sentrack: there is no display to show the windows on.\n"
        "Run it on a desktop, or without one as\n"
        "  QT_QPA_PLATFORM=offscreen sentrack -snapshot\n"
        "(windows are then drawn in memory only; sentrack-cli works in a terminal).\n",
        stderr);
    return 2;
  }
  QApplication qt(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  CSentrackApp app(args);
  return app.Run();
}
