// The message box of sentrack-cli commands that may ask the user: messages
// go to standard error; a question is asked on the terminal, answered Yes
// at once with --yes, and without a terminal and without --yes it is
// printed and answered No (Cancel where there is no No), so the command
// stops and says how to go on.
#pragma once

#include "talk/Messages.h"

class CCliMessageBox : public IMessageBox {
 public:
  explicit CCliMessageBox(bool answerYes) : m_answerYes(answerYes) {}
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton = 0) override;
  // True when a question could not be asked (no terminal, no --yes).
  bool Unanswered() const { return m_unanswered; }

 private:
  CConsoleMessageBox m_console;
  bool m_answerYes;
  bool m_unanswered = false;
};
