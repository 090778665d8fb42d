#include "cli/CliMessageBox.h"

#include <unistd.h>

#include <cstdio>

MsgAnswer CCliMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  if (buttons == MsgButtons::kOk) return m_console.Show(text, buttons, defaultButton);
  bool hasYes = buttons == MsgButtons::kYesNo || buttons == MsgButtons::kYesNoCancel;
  if (m_answerYes) {
    std::fprintf(stderr, "%.*s\n-> %s (--yes)\n", int(text.size()), text.data(), hasYes ? "ja" : "ok");
    return hasYes ? MsgAnswer::kYes : MsgAnswer::kOk;
  }
  if (::isatty(STDIN_FILENO)) return m_console.Show(text, buttons, defaultButton);
  std::fprintf(stderr, "%.*s\nsentrack-cli: there is no terminal to answer this question on; "
               "run the command again with --yes to answer yes\n", int(text.size()), text.data());
  m_unanswered = true;
  return buttons == MsgButtons::kOkCancel ? MsgAnswer::kCancel : MsgAnswer::kNo;
}
