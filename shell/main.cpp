// sentrack: the window program. Holds the wiring only; start-up is
// CSentrackApp's (shell/SentrackApp.h).
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ConsoleProgress.h"
#include "shell/SentrackApp.h"
#include "tools/Messages.h"

int main(int argc, char** argv) {
  // Without a display Qt would end the program with a message that does
  // not say what to do.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs(
        "sentrack: there is no display to show the windows on.\n"
        "Run it on a desktop, or without one as\n"
        "  QT_QPA_PLATFORM=offscreen sentrack -snapshot\n"
        "(windows are then drawn in memory only, and messages and questions come\n"
        "to the terminal; sentrack-cli works in a terminal too).\n",
        stderr);
    return 2;
  }
  QApplication qt(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Drawn offscreen, no window can be seen or answered: messages and
  // questions go to the terminal, and the progress shows there (Ctrl-C is
  // its Cancel).
  CConsoleMessageBox console;
  CSentrackApp app(args);
  if (QGuiApplication::platformName() == "offscreen") {
    app.SetHeadless(true);
    app.SetMessages(&console);
    app.SetProgressFactory([&console] { return std::make_unique<CConsoleProgress>(&console); });
  }
  return app.Run();
}
