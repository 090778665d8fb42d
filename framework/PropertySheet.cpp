/*
 * Wraps dialog forms from the resources as pages and shows them in one modal sheet, either as tabs
 * with OK, Cancel and Apply or as a wizard stack with Back, Next, Finish and Cancel. Pages load
 * their form once when added, and the sheet builds its layout and buttons on the first AddPage, so
 * wizard mode must be chosen before that. Every page change goes through Activate, which asks the
 * page being left, initialises a page on its first showing and then asks the page being shown.
 * m_switching marks the index changes the sheet makes itself, so that the tab widget's signal does
 * not start a second activation.
 */
#include "framework/PropertySheet.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "framework/Dialog.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

// ---- CPropertyPage ---------------------------------------------------------

CPropertyPage::CPropertyPage(uint32_t id) : m_id(id) {}

// Calling it again is harmless: once a form is loaded it returns Ok without loading it twice.
Status CPropertyPage::Load() {
  if (m_form) return Status::Ok();
  QWidget* form = nullptr;
  if (Status s = CResources::Get().LoadForm(m_id, this, form); !s) return s;
  m_form = form;
  // The form's window title becomes the page's tab caption.
  m_caption = form->windowTitle();
  EmbedForm(this, form);
  // Each number the form's buttons report is handed to OnCmdMsg, so page subclasses handle their
  // buttons as commands.
  ConnectNumberedButtons(form, this, [this](uint32_t n) { OnCmdMsg(n); });
  return Status::Ok();
}

QWidget* CPropertyPage::Item(uint32_t n) const {
  // Controls are found by an object name that is their decimal number; before Load there is no
  // form and every lookup gives null.
  return m_form ? m_form->findChild<QWidget*>(QString::number(n)) : nullptr;
}

void CPropertyPage::SetModified(bool changed) {
  m_modified = changed;
  // The sheet recounts the modified pages, so clearing one page's flag disables Apply only when no
  // other page is still changed.
  if (m_sheet) m_sheet->PageModified();
}


// ---- CPropertySheet --------------------------------------------------------

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
}

Status CPropertySheet::AddPage(CPropertyPage* page) {
  // The page is owned from here on, even on failure: a page whose form will not load is deleted,
  // and the caller must not use it again.
  if (Status s = page->Load(); !s) {
    delete page;
    return s;
  }
  // Only the first page builds the layout and buttons; whether a tab widget or a stack is made
  // depends on m_wizard at that moment.
  if (!m_tabs && !m_stack) {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto addButton = [&](uint32_t text, int id) {
      auto* b = new QPushButton(QString::fromStdString(FormatString(text)), this);
      b->setObjectName(QString::number(id));
      buttons->addWidget(b);
      return b;
    };
    if (m_wizard) {
      m_stack = new QStackedWidget(this);
      layout->addWidget(m_stack);
      m_back = addButton(kTextButtonBack, kIdWizardBack);
      m_next = addButton(kTextButtonNext, kIdWizardNext);
      m_finish = addButton(kTextButtonFinish, kIdWizardFinish);
      m_cancel = addButton(kTextButtonCancel, kIdCancel);
      connect(m_back, &QPushButton::clicked, this, [this] { OnBack(); });
      connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
      connect(m_finish, &QPushButton::clicked, this, [this] { OnFinish(); });
      // Next shows until a page asks for Finish through SetWizardButtons.
      m_finish->hide();
    } else {
      m_tabs = new QTabWidget(this);
      layout->addWidget(m_tabs);
      m_ok = addButton(kTextButtonOk, kIdOk);
      m_cancel = addButton(kTextButtonCancel, kIdCancel);
      m_apply = addButton(kTextButtonApply, kIdApply);
      m_apply->setEnabled(false);
      m_ok->setDefault(true);
      connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
      connect(m_apply, &QPushButton::clicked, this, [this] { OnApplyNow(); });
      connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Index changes the sheet makes itself are ignored here; a change the user makes that a
        // page refuses puts the previous tab back, guarded so that this does not recurse.
        if (m_switching || index == m_current) return;
        int previous = m_current;
        if (!Activate(index)) {
          m_switching = true;
          m_tabs->setCurrentIndex(previous);
          m_switching = false;
        }
      });
    }
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    layout->addLayout(buttons);
  }
  page->m_sheet = this;
  m_pages.push_back(page);
  // Adding the first tab makes it current and raises currentChanged; the guard keeps that from
  // activating a page before DoModal.
  m_switching = true;
  if (m_tabs) m_tabs->addTab(page, page->Caption());
  else m_stack->addWidget(page);
  m_switching = false;
  return Status::Ok();
}

CPropertyPage* CPropertySheet::Page(int index) const {
  return index >= 0 && index < PageCount() ? m_pages[size_t(index)] : nullptr;
}

int CPropertySheet::ActiveIndex() const { return m_current; }

bool CPropertySheet::Activate(int index) {
  CPropertyPage* next = Page(index);
  if (!next) return false;
  // The page being left is asked first; when it refuses, the next page is neither initialised nor
  // shown.
  if (CPropertyPage* current = Page(m_current); current && !current->OnKillActive()) return false;
  if (!next->m_shown) {
    next->m_shown = true;
    next->OnInitPage();
  }
  // Back by default on every page but the first; a later page may say
  // otherwise, the first never goes back.
  if (m_wizard && m_back) m_back->setEnabled(index > 0);
  // When the new page refuses, m_current keeps the old index and the widget is not switched,
  // although the old page's OnKillActive has already run.
  if (!next->OnSetActive()) return false;
  if (m_wizard && m_back && index == 0) m_back->setEnabled(false);
  m_current = index;
  m_switching = true;
  if (m_tabs) m_tabs->setCurrentIndex(index);
  else m_stack->setCurrentIndex(index);
  m_switching = false;
  return true;
}

bool CPropertySheet::SetActivePage(int index) { return Activate(index); }

void CPropertySheet::SetWizardButtons(int flags) {
  if (!m_wizard || !m_back) return;
  m_back->setEnabled(flags & kWizardBack);
  bool finish = flags & kWizardFinish;
  m_next->setVisible(!finish);
  m_next->setEnabled(flags & kWizardNext);
  m_finish->setVisible(finish);
  m_finish->setEnabled(finish);
  (finish ? m_finish : m_next)->setDefault(true);
}

int CPropertySheet::DoModal() {
  if (m_pages.empty()) return -1;
  // With no current page, activating page 0 asks no page to be left; when page 0 refuses, the
  // sheet never shows and the answer is Cancel.
  m_current = -1;
  if (!Activate(0)) return kIdCancel;
  if (!m_mayHide) return exec();
  // Qt's own modal loop ends when the dialog is hidden; this one ends only
  // when the sheet is done.
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  int result = kIdCancel;
  auto ended = connect(this, &QDialog::finished, &loop, [&](int r) {
    result = r;
    loop.quit();
  });
  show();
  loop.exec(QEventLoop::DialogExec);
  disconnect(ended);
  return result;
}

QPushButton* CPropertySheet::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

void CPropertySheet::PageModified() {
  // Wizards have no Apply button, so this does nothing for them.
  if (!m_apply) return;
  bool any = false;
  for (CPropertyPage* p : m_pages) any = any || p->IsModified();
  m_apply->setEnabled(any);
}

bool CPropertySheet::ApplyAll() {
  // The current page must agree to be left before anything is committed, as OK and Apply both
  // leave it.
  if (CPropertyPage* current = ActivePage(); current && !current->OnKillActive()) return false;
  for (int i = 0; i < PageCount(); ++i) {
    CPropertyPage* page = m_pages[size_t(i)];
    // Pages never shown were never initialised and are skipped.
    if (!page->m_shown) continue;
    if (!page->OnApply()) {
      // The refusing page is shown so that the user can correct it; pages before it stay
      // committed.
      Activate(i);
      return false;
    }
  }
  // The flags are cleared only when every page has applied.
  for (CPropertyPage* p : m_pages) p->m_modified = false;
  PageModified();
  return true;
}

void CPropertySheet::OnOk() {
  if (ApplyAll()) done(kIdOk);
}

void CPropertySheet::OnApplyNow() {
  // Apply leaves the current page shown; it was only checked, not left.
  if (ApplyAll()) {
    // OnKillActive ran in ApplyAll while the page stays shown, so OnSetActive runs again to match.
    if (CPropertyPage* current = ActivePage()) current->OnSetActive();
  }
}

void CPropertySheet::OnBack() {
  CPropertyPage* current = ActivePage();
  // There is no going back from page 0; the page may also refuse.
  if (!current || m_current == 0 || !current->OnWizardBack()) return;
  Activate(m_current - 1);
}

void CPropertySheet::OnNext() {
  CPropertyPage* current = ActivePage();
  // Next does nothing on the last page.
  if (!current || m_current + 1 >= PageCount() || !current->OnWizardNext()) return;
  Activate(m_current + 1);
}

void CPropertySheet::OnFinish() {
  CPropertyPage* current = ActivePage();
  if (current && !current->OnWizardFinish()) return;
  // A wizard's Finish ends the dialog with its own result, kIdWizardFinish, not kIdOk.
  done(kIdWizardFinish);
}

void CPropertySheet::reject() {
  for (CPropertyPage* p : m_pages)
    if (p->m_shown) p->OnCancel();
  done(kIdCancel);
}
