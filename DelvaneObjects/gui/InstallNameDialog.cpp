/*
 * Asks for an installation's name and description in dialog kNameDialog. Ask fills the combo box
 * with the suggestions and preselects the given name, or else the first suggestion. It runs the
 * dialog modally and copies both texts back only on OK. OnOK keeps the dialog open for an empty
 * name or one with a forbidden character. The advanced button hides and shows the description
 * part, keeping the full size in m_fullSize so it can be restored.
 */
#include "DelvaneObjects/gui/InstallNameDialog.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "framework/Application.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

namespace {
constexpr uint32_t kNameDialog = 105;
constexpr uint32_t kNameCombo = 1088;
constexpr uint32_t kDescription = 1078;
constexpr uint32_t kDescriptionPart = 1076;
constexpr uint32_t kAdvanced = 1077;
}  // namespace

CInstallNameDialog::CInstallNameDialog(QWidget* parent) : CDialog(kNameDialog, parent) {
  OnCommand(kAdvanced, [this] { ToggleDescription(); });
}

bool CInstallNameDialog::Ask(const std::vector<std::string>& suggestions, std::string& name, std::string& description) {
  // A creation failure is shown and reported as false, the same as a cancel.
  if (Status s = Create(); !s) {
    AppMessages().ShowMessage(s.Message());
    return false;
  }
  auto* combo = Item<QComboBox>(kNameCombo);
  auto* edit = Item<QPlainTextEdit>(kDescription);
  if (!combo || !edit) {
    AppMessages().ShowMessage(CResources::Get().SourceName() + ", dialog 105 has no name box 1088 or description 1078");
    return false;
  }
  if (auto* advanced = Item<QPushButton>(kAdvanced)) advanced->setText(CResources::Get().String(kTextAdvanced));
  combo->clear();
  for (const std::string& s : suggestions) combo->addItem(QString::fromStdString(s));
  combo->setEditText(QString::fromStdString(name.empty() && !suggestions.empty() ? suggestions.front() : name));
  edit->setPlainText(QString::fromStdString(description));
  combo->setFocus();
  // name and description stay untouched unless the user confirms.
  if (DoModal() != kIdOk) return false;
  name = combo->currentText().toStdString();
  description = edit->toPlainText().toStdString();
  return true;
}

void CInstallNameDialog::OnOK() {
  std::string name = Item<QComboBox>(kNameCombo)->currentText().toStdString();
  // An empty name neither closes the dialog nor shows a message.
  if (name.empty()) return;
  if (HasForbiddenNameCharacter(name)) {
    AppMessages().ShowMessage(FormatString(kTextNameHasBadCharacters) + kForbiddenNameCharacters);
    return;
  }
  CDialog::OnOK();
}

void CInstallNameDialog::ToggleDescription() {
  QWidget* part = Item(kDescriptionPart);
  QWidget* frame = Item(1075);
  // If either item is missing, nothing changes and m_shrunk keeps its value.
  if (!part || !frame) return;
  m_shrunk = !m_shrunk;
  if (m_shrunk) {
    // The size is saved before shrinking, so expanding restores whatever size the user had.
    m_fullSize = size();
    part->hide();
    part->setEnabled(false);
    adjustSize();
    resize(width(), frame->sizeHint().height() + 2 * 14);
  } else {
    part->setEnabled(true);
    part->show();
    resize(m_fullSize);
  }
}
