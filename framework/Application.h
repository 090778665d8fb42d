// The application object: one per process. It runs the start-up of its
// derived class (InitInstance), then the event loop, then ExitInstance, and
// is the last target of command routing. It also hands out the ways the
// program talks to the user: the message box and progress windows, which
// tests replace by scripted ones.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "talk/ProgressWindow.h"
#include "framework/CmdTarget.h"

class CMDIFrameWnd;
class IMessageBox;

class CApplication : public CCmdTarget {
 public:
  using ProgressFactory = std::function<std::unique_ptr<IProgressWindow>()>;

  // A QApplication must exist; there is one application object at a time.
  CApplication();
  ~CApplication() override;
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // The application object of the process, or null.
  static CApplication* Current();
  // The name windows and messages show: the current application's, else
  // the application title text.
  static std::string AppName();
  void SetAppName(std::string name) { m_appName = std::move(name); }

  // Start-up. False ends the program at once with ExitInstance's code.
  virtual bool InitInstance() = 0;
  // After the event loop (or a failed start-up); returns the exit code.
  virtual int ExitInstance() { return m_exitCode; }
  // InitInstance, the event loop until Quit, then ExitInstance.
  int Run();
  // Ends the event loop with that exit code once pending events are handled.
  void Quit(int exitCode = 0);
  void SetExitCode(int exitCode) { m_exitCode = exitCode; }
  int ExitCode() const { return m_exitCode; }

  // The main frame; the application does not own it.
  CMDIFrameWnd* MainFrame() const { return m_mainFrame; }
  void SetMainFrame(CMDIFrameWnd* frame) { m_mainFrame = frame; }

  // The message box of the program: windows, unless one was set (tests).
  IMessageBox& Messages();
  void SetMessages(IMessageBox* messages) { m_messages = messages; }
  // A new progress window: a window disabling the main frame, unless a
  // factory was set (tests).
  std::unique_ptr<IProgressWindow> NewProgressWindow();
  void SetProgressFactory(ProgressFactory factory) { m_progressFactory = std::move(factory); }

 private:
  std::string m_appName;
  CMDIFrameWnd* m_mainFrame = nullptr;
  IMessageBox* m_messages = nullptr;
  std::unique_ptr<IMessageBox> m_qtMessages;
  ProgressFactory m_progressFactory;
  int m_exitCode = 0;
  bool m_running = false;
  bool m_quitRequested = false;
};

// The message box of the current application, or a window's message box
// when there is no application object.
IMessageBox& AppMessages();
