// Driving the wizard in a test: a script of steps that wait for their page
// (or another modal window) and act on it, run from timers while the
// wizard's modal loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

#include "Wizard/gui/VovozevEvaroz.h"

// Steps run one after the other, each once it can: a step answers false
// while what it waits for is not there yet. Steps may run inside the modal
// windows an earlier step opened.
class CScript {
 public:
  CScript() { Next(); }
  ~CScript() {
    if (!m_steps.empty()) ADD_FAILURE() << m_steps.size() << " steps of the script never ran";
  }
  void Then(std::function<bool()> step) { m_steps.push_back(std::move(step)); }
  bool Done() const { return m_steps.empty(); }

 private:
  // A timer does not fire again while its own tick runs, so each tick is
  // a new one: a step that opened a modal window is answered by the next.
  void Next() { QTimer::singleShot(20, &m_context, [this] { Tick(); }); }
  void Tick() {
    Next();
    if (m_steps.empty()) return;
    if (++m_ticks > 1500) {
      // Closes what it would have answered, so that the test ends.
      if (m_ticks == 1501) ADD_FAILURE() << "the script waited too long";
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
      return;
    }
    std::function<bool()> step = std::move(m_steps.front());
    m_steps.pop_front();
    if (!step()) m_steps.push_front(std::move(step));
  }

  std::deque<std::function<bool()>> m_steps;
  QObject m_context;
  int m_ticks = 0;
};

inline CVovozevEvarozSheet* Wizard() { return dynamic_cast<CVovozevEvarozSheet*>(QApplication::activeModalWidget()); }

// The wizard is on page id; false while it is not.
inline CVovozevEvarozSheet* OnPage(uint32_t id) {
  CVovozevEvarozSheet* sheet = Wizard();
  return sheet && sheet->isVisible() && sheet->ActivePage() && sheet->ActivePage()->PageId() == id ? sheet : nullptr;
}

inline void Click(CVovozevEvarozSheet* sheet, int button) {
  QPushButton* b = sheet->Button(button);
  if (b && b->isVisible() && b->isEnabled()) {
    b->click();
    return;
  }
  ADD_FAILURE() << "button " << button << " cannot be clicked on page " << sheet->ActivePage()->PageId();
  static_cast<QDialog*>(sheet)->reject();
}

// A step that waits for the page and presses a button of the wizard there.
inline std::function<bool()> PressOn(uint32_t page, int button) {
  return [page, button] {
    CVovozevEvarozSheet* sheet = OnPage(page);
    if (!sheet) return false;
    Click(sheet, button);
    return true;
  };
}

// The steps that answer the Packlet's save dialog with path and its options
// sheet with OK.
inline void SavePackletAs(CScript& script, const std::string& path) {
  script.Then([path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return false;
    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();
    return true;
  });
  script.Then([] {
    auto* options = dynamic_cast<CPropertySheet*>(QApplication::activeModalWidget());
    if (!options || dynamic_cast<CVovozevEvarozSheet*>(options)) return false;
    options->Button(kIdOk)->click();
    return true;
  });
}
