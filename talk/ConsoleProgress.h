// The progress window of sentrack-cli: one status line on the terminal (a
// bar in analysis style, a spinner in snapshot style, then the first text
// line), redrawn at most ten times a second. Quiet when standard error is
// not a terminal. Ctrl-C while it exists is its Cancel button: the question
// is asked through the message box, and a Yes cancels.
#pragma once

#include <chrono>
#include <csignal>

#include "talk/ProgressWindow.h"

class CConsoleProgress : public CProgressModel {
 public:
  // messages asks Cancel's confirmation (normally a CConsoleMessageBox).
  explicit CConsoleProgress(IMessageBox* messages);
  ~CConsoleProgress() override;

  void Create() override;
  void Destroy() override;

 protected:
  void Changed() override;
  void Pump() override;

 private:
  void Draw(bool force);
  void Erase();

  bool m_terminal;
  bool m_drawn = false;
  bool m_handlerInstalled = false;
  struct sigaction m_oldAction {};
  unsigned m_spin = 0;
  std::chrono::steady_clock::time_point m_lastDraw{};
};
