/*
 * Attaches a popup list of choices to a push button. The first click builds the frame and its list
 * once (Create); every click refills the list from m_choices and sizes it (ShowPopup). A selection
 * or item click starts a single-shot timer, and its timeout (Choose) hides the popup and reports
 * the current row. Enter, Return and Escape stop that timer through the event filter and close
 * without a choice.
 */
#include "Wizard/gui/ChoiceWindowBtn.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The list's control number in the popup.
constexpr char kListName[] = "1001";
constexpr int kChooseDelayMs = 100;
}  // namespace

// The button is the QObject parent, so this object is deleted with it; the button starts disabled
// until AddChoice.
CChoiceWindowBtn::CChoiceWindowBtn(QPushButton* button, std::function<void(int)> chosen)
    : QObject(button), m_button(button), m_chosen(std::move(chosen)) {
  m_button->setEnabled(false);
  m_timer.setSingleShot(true);
  m_timer.setInterval(kChooseDelayMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { Choose(); });
  connect(m_button, &QPushButton::clicked, this, [this] { ShowPopup(); });
}

void CChoiceWindowBtn::AddChoice(const QString& text) {
  m_choices.push_back(text);
  m_button->setEnabled(true);
}

void CChoiceWindowBtn::Create() {
  // A popup without caption, framed, that closes when the focus leaves it.
  m_popup = new QFrame(m_button->window(), Qt::Popup);
  m_popup->setFrameStyle(QFrame::Panel | QFrame::Raised);
  m_popup->setLineWidth(2);
  auto* layout = new QVBoxLayout(m_popup);
  layout->setContentsMargins(0, 0, 0, 0);
  m_list = new QListWidget(m_popup);
  m_list->setObjectName(kListName);
  m_list->setAccessibleName(m_button->text().remove('&'));
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(m_list);
  m_list->installEventFilter(this);
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    if (!m_list->selectedItems().isEmpty()) m_timer.start();
  });
  connect(m_list, &QListWidget::itemClicked, this, [this] { m_timer.start(); });
}

void CChoiceWindowBtn::ShowPopup() {
  if (m_choices.isEmpty()) return;
  if (!m_popup) Create();
  // Signals are blocked while refilling so that clearing and adding items cannot start the choose
  // timer.
  m_list->blockSignals(true);
  m_list->clear();
  m_list->addItems(m_choices);
  m_list->clearSelection();
  m_list->setCurrentRow(-1);
  m_list->blockSignals(false);
  // Wide enough for the widest choice, tall enough for all of them.
  const QFontMetrics metrics(m_list->font());
  int widest = 0;
  for (const QString& c : m_choices) widest = std::max(widest, metrics.horizontalAdvance(c));
  const int frame = 2 * m_popup->frameWidth() + 2 * m_list->frameWidth();
  // A fixed 12 pixels plus twice the item spacing leave room beside the text, and the popup is
  // never narrower than the button.
  const int indent = 2 * m_list->spacing() + 12;
  const int width = std::max(m_button->width(), widest + indent + frame);
  // The first row's height stands for every row, so all choices fit without the scroll bars that
  // are switched off.
  const int rows = m_list->sizeHintForRow(0) * int(m_choices.size());
  m_popup->resize(width, rows + frame);
  m_popup->move(m_button->mapToGlobal(QPoint(0, m_button->height())));
  m_popup->show();
  m_list->setFocus();
}

bool CChoiceWindowBtn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      m_timer.stop();
      m_popup->hide();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void CChoiceWindowBtn::Choose() {
  if (!m_popup) return;
  m_popup->hide();
  // Read after hiding; a current row of -1 means nothing was picked and no callback is made.
  const int index = m_list->currentRow();
  if (QWidget* parent = m_button->parentWidget()) parent->setFocus();
  if (index >= 0 && m_chosen) m_chosen(index);
}
