// The window tests run on Qt's offscreen platform: windows are drawn in
// memory, so they run without a display and can be grabbed to images.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace {
QtMessageHandler g_defaultHandler = nullptr;
// The offscreen platform says at every window what it cannot do (raise it,
// size it by hints); that is no news for these tests.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths: XDG_RUNTIME_DIR"))
    return;
  g_defaultHandler(type, context, message);
}
}  // namespace

int main(int argc, char** argv) {
  g_defaultHandler = qInstallMessageHandler(QuietOffscreen);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
