/*
 * Shows a message box with a "Don't show again" check box, or skips the box when the settings keep
 * an answer under the message's name. A box the user switches off stores the pressed button under
 * that name through SuppressMessage.
 */
#include "browser/SuppressibleMessage.h"

#include <string>

#include "settings/Settings.h"
#include "tools/Trace.h"

namespace {

bool IsAnswerOf(MsgButtons buttons, int32_t value) {
  // Checks button positions 0, 1 and 2 of the button set.
  for (int i = 0; i < 3; ++i) {
    if (int32_t(ButtonAnswer(buttons, i)) == value) return true;
  }
  return false;
}

}  // namespace

MsgAnswer ShowSuppressibleMessage(IMessageBox& box, CSettings& settings, std::string_view text,
                                  std::string_view caption, MsgButtons buttons, std::string_view name) {
  if (!name.empty()) {
    const int32_t kept = settings.GetSuppressedAnswer(name);
    if (kept != 0) {
      // A kept Cancel, or a kept value that none of these buttons gives, yields kClose without
      // showing the box.
      if (kept != int32_t(MsgAnswer::kCancel) && IsAnswerOf(buttons, kept)) return MsgAnswer(kept);
      return MsgAnswer::kClose;
    }
  }
  bool dontShowAgain = false;
  MsgAnswer answer = box.ShowWithCheckBox(text, caption, buttons, dontShowAgain);
  if (!name.empty() && dontShowAgain && answer != MsgAnswer::kCancel && answer != MsgAnswer::kClose) {
    Status s = settings.SuppressMessage(name, int32_t(answer));
    if (!s) SENTRACK_TRACE(TraceSwitch::kGeneric, "the message " + std::string(name) + " stays on: " + s.Message());
  }
  return answer;
}
