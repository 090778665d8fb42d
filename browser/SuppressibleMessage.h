// The message box that the user can switch off for good: it carries a
// "Don't show again" check box, and a message switched off is remembered by
// its name in the settings (section DONTSHOWDIALOGS) with the answer it was
// given, which it gives from then on without being shown.
#pragma once

#include <string_view>

#include "talk/Messages.h"

class CSettings;

// Shows the message named name (empty: a message that cannot be switched
// off) with the check box, unless it was switched off. Returns the button
// pressed; a message that was switched off returns the answer it was
// switched off with, or kClose (8) when that is no answer of these buttons
// (a message switched off by an older program, which kept no answer). A box
// closed by Cancel or by its window is never switched off: that answer was
// no choice to repeat.
MsgAnswer ShowSuppressibleMessage(IMessageBox& box, CSettings& settings, std::string_view text,
                                  std::string_view caption, MsgButtons buttons, std::string_view name);
