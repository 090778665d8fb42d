/*
 * Shows a progress model in a window of its own while a long operation runs on the same thread.
 * Create builds the window from dialog 150, or from a layout made here when that form is missing,
 * disables the main window and shows the progress window centred over it. Changed copies the
 * model's title, text lines, range, position and style into the controls, and Pump lets Qt paint
 * the window and deliver Cancel during the work. Destroy deletes the window and enables the main
 * window again if it was enabled before.
 */
#include "framework/QtProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "framework/AnimateCtrl.h"
#include "framework/Dialog.h"
#include "framework/Resources.h"

namespace {
constexpr uint32_t kProgressDialog = 150;
constexpr uint32_t kSnapshotAnimation = 304;
constexpr const char* kLineNames[] = {"1151", "1152", "1153", "1154"};
constexpr const char* kBarName = "1155";
constexpr const char* kAnimationName = "1156";
}  // namespace

// Closing the window or pressing Escape is pressing Cancel: it asks, and
// the operation decides when the window goes.
class CQtProgressWindow::CWindow : public QDialog {
 public:
  CWindow(QWidget* parent, std::function<void()> cancel) : QDialog(parent), m_cancel(std::move(cancel)) {}
  // Escape reaches reject; it reports Cancel to the operation and leaves the window open.
  void reject() override { m_cancel(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The close is refused, so the window stays until Destroy.
    event->ignore();
    m_cancel();
  }

 private:
  std::function<void()> m_cancel;
};

CQtProgressWindow::CQtProgressWindow(IMessageBox* messages, QWidget* mainWindow)
    : CProgressModel(messages), m_mainWindow(mainWindow) {}

// The window is deleted and the main window enabled again even when the owner never calls Destroy.
CQtProgressWindow::~CQtProgressWindow() { Destroy(); }

void CQtProgressWindow::BuildFallback(QWidget* form) {
  // The language library lacks dialog 150: the same controls, laid out
  // here, so that a long operation can still be followed and cancelled.
  auto* layout = new QVBoxLayout(form);
  for (const char* name : kLineNames) {
    auto* label = new QLabel(form);
    label->setObjectName(name);
    layout->addWidget(label);
  }
  auto* bar = new QProgressBar(form);
  bar->setObjectName(kBarName);
  bar->setTextVisible(false);
  layout->addWidget(bar);
  auto* animation = new QLabel(form);
  animation->setObjectName(kAnimationName);
  animation->setAlignment(Qt::AlignCenter);
  animation->setMinimumHeight(48);
  (new CAnimateCtrl(animation))->Open(kSnapshotAnimation);
  layout->addWidget(animation);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(QString::fromStdString(FormatString(kTextButtonCancel)), form);
  cancel->setObjectName("2");
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

void CQtProgressWindow::Create() {
  // Calling Create again replaces any window that is still open.
  Destroy();
  // A window of its own, not a child of the main window: a disabled main
  // window would disable its children too.
  m_window = new CWindow(nullptr, [this] { PressCancel(); });
  // Only Destroy deletes the window; closing it never does.
  m_window->setAttribute(Qt::WA_DeleteOnClose, false);
  // No close button of its own: Cancel is the way out.
  m_window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QWidget* form = nullptr;
  // When LoadForm fails, the window falls back to a form laid out by BuildFallback.
  if (!CResources::Get().LoadForm(kProgressDialog, m_window, form)) {
    form = new QWidget(m_window);
    BuildFallback(form);
  }
  EmbedForm(m_window, form);
  m_window->resize(form->size().expandedTo(QSize(420, 180)));
  for (int i = 0; i < kLines; ++i) {
    m_lines[i] = form->findChild<QLabel*>(kLineNames[i]);
    // Plain text, so that file names and other text in the lines are shown as they are.
    if (m_lines[i]) m_lines[i]->setTextFormat(Qt::PlainText);
  }
  m_bar = form->findChild<QProgressBar*>(kBarName);
  m_animationLabel = form->findChild<QLabel*>(kAnimationName);
  // May be null; every use below checks first.
  m_animation = CAnimateCtrl::Of(m_animationLabel);
  if (QPushButton* cancel = form->findChild<QPushButton*>("2"))
    QObject::connect(cancel, &QPushButton::clicked, m_window, [this] { PressCancel(); });
  m_styleShown = false;

  if (m_mainWindow) {
    // The previous state is kept so that Destroy does not enable a main window that was already
    // disabled.
    m_mainWasEnabled = m_mainWindow->isEnabled();
    m_mainWindow->setEnabled(false);
  }
  CProgressModel::Create();
  if (m_mainWindow && m_mainWindow->isVisible()) {
    QRect over = m_mainWindow->frameGeometry();
    // Example: a main window at 100, 100, 800 by 600 has its centre at 499, 399, so a window of
    // 420 by 180 moves to 289, 309.
    m_window->move(over.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
  }
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
  // Lets the window paint before the operation goes on.
  Pump();
}

void CQtProgressWindow::Destroy() {
  bool existed = m_window != nullptr;
  // The animation is stopped before its label goes with the window.
  if (m_animation) m_animation->Stop();
  delete m_window;
  m_window = nullptr;
  for (QLabel*& line : m_lines) line = nullptr;
  m_bar = nullptr;
  m_animationLabel = nullptr;
  m_animation = nullptr;
  // Re-enables only after a window existed, so a second Destroy, or Destroy without Create, leaves
  // the main window alone.
  if (existed && m_mainWindow && m_mainWasEnabled) m_mainWindow->setEnabled(true);
  CProgressModel::Destroy();
}

void CQtProgressWindow::Changed() {
  if (!m_window) return;
  m_window->setWindowTitle(QString::fromStdString(Title()));
  for (int i = 0; i < kLines; ++i)
    if (m_lines[i]) m_lines[i]->setText(QString::fromStdString(Line(i + 1)));
  if (m_bar) {
    // The range is set only when it differs from the bar's.
    if (m_bar->minimum() != Low() || m_bar->maximum() != High()) m_bar->setRange(Low(), High());
    m_bar->setValue(Pos());
  }
  // Create clears m_styleShown, so a new window always gets its style set once, and later only a
  // change of style reaches these widgets.
  if (!m_styleShown || m_shownStyle != GetStyle()) {
    m_shownStyle = GetStyle();
    m_styleShown = true;
    // A snapshot shows the animation in place of the bar.
    bool snapshot = m_shownStyle == Style::kSnapshot;
    if (m_bar) m_bar->setVisible(!snapshot);
    if (m_animationLabel) m_animationLabel->setVisible(snapshot);
    if (m_animation) {
      if (snapshot) m_animation->Play();
      else m_animation->Stop();
    }
  }
}

void CQtProgressWindow::Pump() {
  // Every pending event is handled here, the Cancel button's clicks included, so the operation
  // must call this often while it works.
  if (m_window) QApplication::processEvents(QEventLoop::AllEvents);
}
