// Property sheets: a window of pages, each page a dialog form from the
// resources, with OK, Cancel and Apply (the configuration), or in wizard
// form with Back, Next, Finish and Cancel (the installation wizard).
//
// A page runs OnInitPage when it is shown the first time, OnSetActive each
// time it is shown and OnKillActive when it is left (false keeps it).
// OK and Apply run OnApply of every page shown so far, in page order; a
// page that answers false is shown and the sheet stays open. Cancel runs
// OnCancel of the pages shown. Marking a page modified enables Apply.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "framework/CmdTarget.h"
#include "platform/Status.h"

class QPushButton;
class QStackedWidget;
class QTabWidget;
class CPropertySheet;

// Button numbers of a sheet, also the result of a wizard's Finish.
constexpr int kIdApply = 12321;
constexpr int kIdWizardBack = 12323;
constexpr int kIdWizardNext = 12324;
constexpr int kIdWizardFinish = 12325;
// The wizard buttons a page asks for.
constexpr int kWizardBack = 1;
constexpr int kWizardNext = 2;
constexpr int kWizardFinish = 4;

class CPropertyPage : public QWidget, public CCmdTarget {
 public:
  explicit CPropertyPage(uint32_t id);

  uint32_t PageId() const { return m_id; }
  // The caption of the page's tab: its form's title.
  QString Caption() const { return m_caption; }
  CPropertySheet* Sheet() const { return m_sheet; }
  // The control named n, or null.
  QWidget* Item(uint32_t n) const;
  template <typename T>
  T* Item(uint32_t n) const {
    return qobject_cast<T*>(Item(n));
  }
  // Marks the page changed (or not); a changed page enables Apply.
  void SetModified(bool changed = true);
  bool IsModified() const { return m_modified; }
  bool WasShown() const { return m_shown; }

  // Runs once, the first time the page is shown.
  virtual void OnInitPage() {}
  // The page is about to be shown; false shows the one before again.
  virtual bool OnSetActive() { return true; }
  // The page is about to be left; false keeps it shown.
  virtual bool OnKillActive() { return true; }
  // OK or Apply: commit the page; false keeps the sheet open on it.
  virtual bool OnApply() { return true; }
  // Cancel.
  virtual void OnCancel() {}
  // Wizard Back and Next: false stays on the page.
  virtual bool OnWizardBack() { return true; }
  virtual bool OnWizardNext() { return true; }
  // Wizard Finish: false keeps the wizard open.
  virtual bool OnWizardFinish() { return true; }

 private:
  friend class CPropertySheet;
  Status Load();

  uint32_t m_id;
  QWidget* m_form = nullptr;
  QString m_caption;
  CPropertySheet* m_sheet = nullptr;
  bool m_modified = false;
  bool m_shown = false;
};

class CPropertySheet : public QDialog {
 public:
  explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr);

  // Adds a page (the sheet owns it from then on); fails, naming the
  // dialog, when its form cannot be loaded.
  Status AddPage(CPropertyPage* page);
  int PageCount() const { return int(m_pages.size()); }
  CPropertyPage* Page(int index) const;
  int ActiveIndex() const;
  CPropertyPage* ActivePage() const { return Page(ActiveIndex()); }
  // Shows page index, running the pages' handlers; false when they refused.
  bool SetActivePage(int index);

  // Wizard form: one page at a time with Back, Next and Finish. Set before
  // pages are added.
  void SetWizardMode() { m_wizard = true; }
  bool IsWizard() const { return m_wizard; }
  // Which wizard buttons are enabled (kWizardBack | kWizardNext | kWizardFinish;
  // Finish replaces Next).
  void SetWizardButtons(int flags);

  // Shows the sheet modally from the first page: kIdOk, kIdCancel or
  // kIdWizardFinish; -1 without pages.
  int DoModal();
  // The sheet may be hidden while it runs (a wizard that waits out of the
  // way): hiding it then does not end it. Set before DoModal.
  void SetMayHide(bool mayHide) { m_mayHide = mayHide; }
  // A button of the sheet by number (kIdOk, kIdCancel, kIdApply, the wizard's).
  QPushButton* Button(int id) const;
  // Enables Apply when a page is modified.
  void PageModified();

 protected:
  void reject() override;

 private:
  bool ApplyAll();
  void OnOk();
  void OnApplyNow();
  void OnBack();
  void OnNext();
  void OnFinish();
  bool Activate(int index);

  bool m_wizard = false;
  bool m_mayHide = false;
  bool m_switching = false;
  int m_current = -1;
  std::vector<CPropertyPage*> m_pages;
  QTabWidget* m_tabs = nullptr;
  QStackedWidget* m_stack = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_apply = nullptr;
  QPushButton* m_back = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_finish = nullptr;
};
