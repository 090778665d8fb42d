/*
 * Shows the program's questions and messages as modal QMessageBox windows. Show and ShowWithIcon
 * pick an icon, ShowWithCheckBox may add a check box, and all three go through Run. Run builds the
 * box, maps the MsgButtons choice to labelled buttons through ButtonsOf, and turns the button that
 * was pressed, or the way the box was closed, back into a MsgAnswer.
 */
#include "framework/QtMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "framework/Application.h"

namespace {

struct ButtonInfo {
  MsgAnswer answer;
  uint32_t label;
  QMessageBox::ButtonRole role;
};

std::vector<ButtonInfo> ButtonsOf(MsgButtons buttons) {
  const ButtonInfo ok{MsgAnswer::kOk, kTextButtonOk, QMessageBox::AcceptRole};
  const ButtonInfo cancel{MsgAnswer::kCancel, kTextButtonCancel, QMessageBox::RejectRole};
  const ButtonInfo yes{MsgAnswer::kYes, kTextButtonYes, QMessageBox::YesRole};
  const ButtonInfo no{MsgAnswer::kNo, kTextButtonNo, QMessageBox::NoRole};
  switch (buttons) {
    case MsgButtons::kOk: return {ok};
    case MsgButtons::kOkCancel: return {ok, cancel};
    case MsgButtons::kYesNo: return {yes, no};
    case MsgButtons::kYesNoCancel: return {yes, no, cancel};
    case MsgButtons::kAbortRetryIgnore:
      return {{MsgAnswer::kAbort, kTextButtonAbort, QMessageBox::RejectRole},
              {MsgAnswer::kRetry, kTextButtonRetry, QMessageBox::AcceptRole},
              {MsgAnswer::kIgnore, kTextButtonIgnore, QMessageBox::DestructiveRole}};
  }
  // Reached only for a value outside the cases above; such a box gets a single OK button.
  return {ok};
}

}  // namespace

MsgAnswer CQtMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  // Only a box with nothing but OK counts as a message; any other set of buttons shows the
  // question icon.
  return ShowWithIcon(text, buttons, buttons == MsgButtons::kOk ? Icon::kInformation : Icon::kQuestion, defaultButton);
}

MsgAnswer CQtMessageBox::ShowWithIcon(std::string_view text, MsgButtons buttons, Icon icon, int defaultButton) {
  return Run(text, {}, buttons, icon, defaultButton, nullptr);
}

MsgAnswer CQtMessageBox::ShowWithCheckBox(std::string_view text, std::string_view caption, MsgButtons buttons,
                                          bool& dontShowAgain) {
  // The flag is cleared first, so that it reads false when no check box is offered.
  dontShowAgain = false;
  const bool owned = m_parent || (CApplication::Current() && CApplication::Current()->MainFrame());
  return Run(text, caption, buttons, buttons == MsgButtons::kOk ? Icon::kInformation : Icon::kQuestion, 0,
             owned ? &dontShowAgain : nullptr);
}

MsgAnswer CQtMessageBox::Run(std::string_view text, std::string_view caption, MsgButtons buttons, Icon icon,
                             int defaultButton, bool* dontShowAgain) {
  std::string title(caption);
  // The title comes from the caption, else from the string table, else from the built-in title.
  if (title.empty() && !LoadText(kTextAppTitle, title)) title = kAppTitle;
  QWidget* parent = m_parent ? m_parent : QApplication::activeWindow();
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(title));
  QCheckBox* check = nullptr;
  if (dontShowAgain) {
    check = new QCheckBox(QString::fromStdString(FormatString(kTextDontShowAgain)), &box);
    box.setCheckBox(check);
  }
  box.setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  // Plain text, so that markup characters in a message are shown as they are.
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case Icon::kNone: break;
    case Icon::kInformation: box.setIcon(QMessageBox::Information); break;
    case Icon::kQuestion: box.setIcon(QMessageBox::Question); break;
    case Icon::kWarning: box.setIcon(QMessageBox::Warning); break;
    case Icon::kError: box.setIcon(QMessageBox::Critical); break;
  }
  std::vector<ButtonInfo> infos = ButtonsOf(buttons);
  std::vector<QPushButton*> pushButtons;
  for (const ButtonInfo& info : infos) pushButtons.push_back(box.addButton(QString::fromStdString(FormatString(info.label)), info.role));
  // A default index outside the buttons is ignored, and Qt's own choice stands.
  if (defaultButton >= 0 && size_t(defaultButton) < pushButtons.size())
    box.setDefaultButton(pushButtons[size_t(defaultButton)]);
  // Escape answers Cancel where there is one; a box without one cannot be
  // closed but by its buttons, as its question must be answered.
  for (size_t i = 0; i < infos.size(); ++i)
    if (infos[i].answer == MsgAnswer::kCancel || infos.size() == 1) box.setEscapeButton(pushButtons[i]);
  box.exec();
  // The check box is read however the box ended, closing it included.
  if (check) *dontShowAgain = check->isChecked();
  for (size_t i = 0; i < infos.size(); ++i)
    if (box.clickedButton() == pushButtons[i]) return infos[i].answer;
  // Closed some other way (the window manager): the answer of Escape, else
  // the default.
  return buttons == MsgButtons::kYesNo ? ButtonAnswer(buttons, defaultButton)
                                       : (infos.size() == 1 ? MsgAnswer::kOk : MsgAnswer::kCancel);
}
