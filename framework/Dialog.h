// A dialog from the resources: the form of dialog n (a Qt Designer form
// whose controls are named by their numbers) in a window of its own,
// shown modally (DoModal) or modeless (CreateModeless).
//
// Buttons are commands: a click on button n runs the dialog's handler of
// command n (CCmdTarget::OnCommand). Without one, button 1 (OK) and 2
// (Cancel) run OnOK and OnCancel, and 6 (Yes) and 7 (No) end the dialog with
// their number. Escape and the window's close button are Cancel.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "framework/CmdTarget.h"
#include "platform/Status.h"

// The numbers of the standard buttons, which are also a dialog's results.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Puts a loaded form into host as its only content, edge to edge.
void EmbedForm(QWidget* host, QWidget* form);
// Calls clicked with the number of each button of the form named by a
// number when it is clicked.
void ConnectNumberedButtons(QWidget* form, QObject* context, const std::function<void(uint32_t)>& clicked);

class CDialog : public QDialog, public CCmdTarget {
 public:
  explicit CDialog(uint32_t id, QWidget* parent = nullptr);

  uint32_t DialogId() const { return m_id; }

  // Loads the form once. On failure the dialog stays empty and the status
  // names the dialog.
  Status Create();
  // Loads the form, runs OnInitDialog and shows the dialog modally; returns
  // the number it ended with. When the form cannot be loaded, tells the user
  // which resource is missing and returns -1 without showing anything.
  int DoModal();
  // Loads the form, runs OnInitDialog and shows the dialog without waiting.
  // The failure is returned, not shown.
  Status CreateModeless();
  // Ends the dialog with a result (hides a modeless one).
  void EndDialog(int result) { done(result); }

  // The control named n, or null.
  QWidget* Item(uint32_t n) const;
  template <typename T>
  T* Item(uint32_t n) const {
    return qobject_cast<T*>(Item(n));
  }
  // The loaded form; null before Create.
  QWidget* Form() const { return m_form; }

 protected:
  // After the form is loaded, before the dialog is shown; false ends a
  // modal dialog at once with Cancel.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(kIdOk); }
  virtual void OnCancel() { EndDialog(kIdCancel); }
  void reject() override { OnCancel(); }

 private:
  void OnButton(uint32_t n);

  uint32_t m_id;
  QWidget* m_form = nullptr;
  bool m_initialized = false;
};
