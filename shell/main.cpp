// sentrack: the window program. Holds the wiring only; start-up is
// CSentrackApp's (shell/SentrackApp.h).
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "talk/ConsoleProgress.h"
#include "shell/SentrackApp.h"
#include "talk/Messages.h"

int main(int argc, char** argv) {
  // Without a display Qt would end the program with a message that does
  // not say what to do.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    // Said in the user's language from the built-in texts: the language
    // library is chosen later, from settings that need the machine.
    std::fprintf(stderr, "sentrack: %s\n", FormatString(kTextNoDisplay).c_str());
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
