// Message boxes in windows: the Qt implementation of the program's message
// interface (talk/Messages.h). Every box is titled with the application
// title ("Sentrack 2.5c") and has the German button labels of the language.
#pragma once

#include <string_view>

#include "talk/Messages.h"

class QWidget;

class CQtMessageBox : public IMessageBox {
 public:
  enum class Icon { kNone, kInformation, kQuestion, kWarning, kError };

  // Boxes are centred over parent, else over the active window.
  explicit CQtMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}

  // A question (more than an OK button) shows the question icon, a message
  // the information icon.
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton = 0) override;
  // The same with a chosen icon (start-up's errors show the error icon).
  MsgAnswer ShowWithIcon(std::string_view text, MsgButtons buttons, Icon icon, int defaultButton = 0);
  // The check box is offered only once the program has a window to own the
  // box (its parent, else the main window): a message of start-up shows
  // without one.
  MsgAnswer ShowWithCheckBox(std::string_view text, std::string_view caption, MsgButtons buttons,
                             bool& dontShowAgain) override;

 private:
  MsgAnswer Run(std::string_view text, std::string_view caption, MsgButtons buttons, Icon icon, int defaultButton,
                bool* dontShowAgain);

  QWidget* m_parent;
};
