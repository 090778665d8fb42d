/*
 * Answers message boxes for command-line commands. Plain messages, and abort/retry/ignore without
 * a terminal, go to the console box. With --yes the text is printed and Yes or OK comes back. A
 * terminal asks the user. Otherwise the text is printed with a note, the box is marked unanswered,
 * and No or Cancel returns.
 */
#include "cli/CliMessageBox.h"


#include <cstdio>

#include "cli/CliText.h"
#include "platform/HostFileSystem.h"

MsgAnswer CCliMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  if (buttons == MsgButtons::kOk) return m_console.Show(text, buttons, defaultButton);
  // A question without Yes or OK takes its default button unasked.
  if (buttons == MsgButtons::kAbortRetryIgnore && !IsTerminal(StdStream::kIn)) {
    return m_console.Show(text, buttons, defaultButton);
  }
  bool hasYes = buttons == MsgButtons::kYesNo || buttons == MsgButtons::kYesNoCancel;
  // --yes wins even when a terminal is present.
  if (m_answerYes) {
    std::fprintf(stderr, "%.*s\n%s\n", int(text.size()), text.data(),
                 CliString(hasYes ? kCliAnsweredYes : kCliAnsweredOk).c_str());
    return hasYes ? MsgAnswer::kYes : MsgAnswer::kOk;
  }
  if (IsTerminal(StdStream::kIn)) return m_console.Show(text, buttons, defaultButton);
  std::fprintf(stderr, "%.*s\nsentrack-cli: %s\n", int(text.size()), text.data(), CliString(kCliNoTerminal).c_str());
  m_unanswered = true;
  // Only OK/Cancel gets Cancel; every other button set gets No.
  return buttons == MsgButtons::kOkCancel ? MsgAnswer::kCancel : MsgAnswer::kNo;
}
