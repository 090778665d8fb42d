// The progress window of long operations in windows (dialog 150): a title,
// four lines, a bar and animation 304 in the same place, and a Cancel
// button; the Qt implementation of talk/ProgressWindow.h. While it exists
// the main window is disabled, and every update that lets pending events
// through (SetPos, StepIt, IsCancelled) keeps the windows painted and the
// Cancel button working.
#pragma once

#include <QDialog>
#include <QPointer>

#include "talk/ProgressWindow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class CAnimateCtrl;

class CQtProgressWindow : public CProgressModel {
 public:
  // messages asks the confirmation of Cancel (text 50141); mainWindow is
  // disabled while the window exists (may be null).
  CQtProgressWindow(IMessageBox* messages, QWidget* mainWindow);
  // Destroys the window if the operation did not.
  ~CQtProgressWindow() override;

  void Create() override;
  void Destroy() override;

  // The window while it exists, else null (for tests and grabs).
  QDialog* Window() const { return m_window; }
  // What the Cancel button does: asks, and remembers a Yes.
  void PressCancelButton() { PressCancel(); }

 protected:
  void Changed() override;
  void Pump() override;

 private:
  class CWindow;
  void BuildFallback(QWidget* form);

  QPointer<QWidget> m_mainWindow;
  bool m_mainWasEnabled = false;
  QPointer<QDialog> m_window;
  QLabel* m_lines[kLines] = {};
  QProgressBar* m_bar = nullptr;
  QLabel* m_animationLabel = nullptr;
  CAnimateCtrl* m_animation = nullptr;
  Style m_shownStyle = Style::kAnalysis;
  bool m_styleShown = false;
};
