/*
 * Loads a dialog form from the resources into a QDialog, wires the form's number-named buttons to
 * command handling, and shows the dialog modally or modeless. Create must succeed before
 * OnInitDialog runs. m_initialized keeps OnInitDialog to a single run per dialog, even when the
 * dialog is shown again.
 */
#include "framework/Dialog.h"

#include <QAbstractButton>
#include <QVBoxLayout>

#include "framework/Application.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

void EmbedForm(QWidget* host, QWidget* form) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
}

// A button whose object name is not a positive number, such as "0" or "okButton", is not
// connected.
void ConnectNumberedButtons(QWidget* form, QObject* context, const std::function<void(uint32_t)>& clicked) {
  for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
    bool ok = false;
    uint32_t n = button->objectName().toUInt(&ok);
    if (ok && n > 0) QObject::connect(button, &QAbstractButton::clicked, context, [clicked, n] { clicked(n); });
  }
}

CDialog::CDialog(uint32_t id, QWidget* parent) : QDialog(parent), m_id(id) {}

Status CDialog::Create() {
  // A second call returns at once, so showing the dialog again does not load a second form.
  if (m_form) return Status::Ok();
  QWidget* form = nullptr;
  if (Status s = CResources::Get().LoadForm(m_id, this, form); !s) return s;
  m_form = form;
  EmbedForm(this, form);
  setWindowTitle(form->windowTitle());
  resize(form->size());
  if (!form->windowIcon().isNull()) setWindowIcon(form->windowIcon());
  ConnectNumberedButtons(form, this, [this](uint32_t n) { OnButton(n); });
  return Status::Ok();
}

int CDialog::DoModal() {
  if (Status s = Create(); !s) {
    AppMessages().ShowMessage(s.Message());
    return -1;
  }
  if (!m_initialized) {
    m_initialized = true;
    // A false OnInitDialog cancels without showing; a later DoModal does not run the
    // initialization again.
    if (!OnInitDialog()) return kIdCancel;
  }
  return exec();
}

Status CDialog::CreateModeless() {
  if (Status s = Create(); !s) return s;
  if (!m_initialized) {
    m_initialized = true;
    OnInitDialog();
  }
  show();
  return Status::Ok();
}

QWidget* CDialog::Item(uint32_t n) const {
  return m_form ? m_form->findChild<QWidget*>(QString::number(n)) : nullptr;
}

void CDialog::OnButton(uint32_t n) {
  // A handler registered for the button's number takes precedence over the standard button
  // behaviour.
  if (OnCmdMsg(n)) return;
  switch (n) {
    case kIdOk: OnOK(); break;
    case kIdCancel: OnCancel(); break;
    case kIdYes:
    case kIdNo: EndDialog(int(n)); break;
    default: break;
  }
}
