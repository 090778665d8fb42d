#include "framework/Application.h"

#include <QApplication>

#include "talk/ProgressWindow.h"
#include "framework/FrameWnd.h"
#include "framework/QtMessageBox.h"
#include "framework/QtProgressWindow.h"
#include "talk/Messages.h"

namespace {
CApplication* g_current = nullptr;
}  // namespace

CApplication::CApplication() { g_current = this; }

CApplication::~CApplication() {
  if (g_current == this) g_current = nullptr;
}

CApplication* CApplication::Current() { return g_current; }

std::string CApplication::AppName() {
  if (g_current && !g_current->m_appName.empty()) return g_current->m_appName;
  std::string title;
  return LoadText(kTextAppTitle, title) ? title : std::string(kAppTitle);
}

int CApplication::Run() {
  // The program decides when it ends: a hidden control panel or a frame
  // in the notification area still counts as running.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!InitInstance() || m_quitRequested) return ExitInstance();
  m_running = true;
  int code = QApplication::exec();
  m_running = false;
  if (code != 0 && m_exitCode == 0) m_exitCode = code;
  return ExitInstance();
}

void CApplication::Quit(int exitCode) {
  m_exitCode = exitCode;
  m_quitRequested = true;
  // Before the event loop runs (start-up) there is nothing to end: Run
  // does not start it. An exit posted now would end some later loop.
  if (m_running)
    QMetaObject::invokeMethod(qApp, [exitCode] { QApplication::exit(exitCode); }, Qt::QueuedConnection);
}

IMessageBox& CApplication::Messages() {
  if (m_messages) return *m_messages;
  if (!m_qtMessages) m_qtMessages = std::make_unique<CQtMessageBox>();
  return *m_qtMessages;
}

std::unique_ptr<IProgressWindow> CApplication::NewProgressWindow() {
  if (m_progressFactory) return m_progressFactory();
  return std::make_unique<CQtProgressWindow>(&Messages(), m_mainFrame);
}

IMessageBox& AppMessages() {
  if (CApplication* app = CApplication::Current()) return app->Messages();
  static CQtMessageBox messages;
  return messages;
}
