/*
 * Builds a Qt widget from a parsed dialog template. The constructor fixes one font, derives base
 * units from that font's metrics, and then handles each item: MakeControl picks a Qt widget by the
 * item's class and style bits, Area places it, and the widget is mapped by its id. Control,
 * SetText and Text look controls up in that map and act by their Qt type. They do nothing, or
 * return empty text, for a missing id or an unhandled kind.
 */
#include "packrun/windows/TemplateWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBrowser>

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Button styles (the low four bits).
enum { kBsPush = 0, kBsDefPush = 1, kBsCheck = 2, kBsAutoCheck = 3, kBsRadio = 4, kBs3State = 5, kBsAuto3State = 6,
       kBsGroup = 7, kBsAutoRadio = 9 };
// Edit styles.
constexpr uint32_t kEsCenter = 0x1, kEsRight = 0x2, kEsMultiline = 0x4, kEsPassword = 0x20, kEsReadOnly = 0x800;
// Static styles (the low five bits).
enum { kSsLeft = 0, kSsCenter = 1, kSsRight = 2, kSsIcon = 3, kSsBlackRect = 4, kSsWhiteFrame = 9, kSsSimple = 0xB,
       kSsLeftNoWrap = 0xC, kSsBitmap = 0xE, kSsEtchedHorz = 0x10, kSsEtchedVert = 0x11, kSsEtchedFrame = 0x12 };

}  // namespace

CTemplateWidget::CTemplateWidget(const DialogTemplate& dialog, QWidget* parent) : QWidget(parent), m_template(dialog) {
  // One font of normal weight for every control, from the template's.
  QFont font = parent ? parent->font() : QWidget::font();
  if (!dialog.face.empty()) font.setFamily(Q(dialog.face));
  // A point size outside 1 to 199 keeps the inherited size.
  if (dialog.pointSize > 0 && dialog.pointSize < 200) font.setPointSize(dialog.pointSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  setFont(font);
  QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The base unit is the average letter width, rounded. For 52 letters of 312 pixels, 312/26 = 12,
  // then (12+1)/2 = 6. The max keeps both units at least 1.
  m_baseX = std::max(1, (letters / 26 + 1) / 2);
  m_baseY = std::max(1, metrics.height());
  if (!dialog.title.empty()) setWindowTitle(Q(dialog.title));
  resize(Area(0, 0, dialog.cx, dialog.cy).size());
  for (const DialogItem& item : dialog.items) {
    QWidget* w = MakeControl(item);
    w->setFont(font);
    w->setGeometry(Area(item.x, item.y, item.cx, item.cy));
    w->setEnabled(!(item.style & kWsDisabled));
    // A control shows only when its style has kWsVisible set.
    w->setVisible(item.style & kWsVisible);
    // Ids 0, 0xFFFF and 0xFFFFFFFF are left out of the map, and when an id repeats, emplace keeps
    // the first control.
    if (item.id != 0 && item.id != 0xFFFF && item.id != 0xFFFFFFFF) m_controls.emplace(item.id, w);
  }
}

QRect CTemplateWidget::Area(int x, int y, int cx, int cy) const {
  // Horizontal values are quarters of m_baseX and vertical ones eighths of m_baseY, each truncated
  // on its own. With m_baseX 6 and m_baseY 16, x 10 and cy 12 become 15 and 24 pixels.
  return QRect(x * m_baseX / 4, y * m_baseY / 8, cx * m_baseX / 4, cy * m_baseY / 8);
}

QWidget* CTemplateWidget::MakeControl(const DialogItem& item) {
  // A title given as a number yields no text.
  const QString text = Q(item.title.isNumber ? std::string() : item.title.text);
  switch (item.kind) {
    case ControlClass::kButton:
      // Push, default push and every unlisted type become push buttons, and only the default push
      // type is made the default.
      switch (item.style & 0xF) {
        case kBsCheck:
        case kBsAutoCheck:
        case kBs3State:
        case kBsAuto3State:
          return new QCheckBox(text, this);
        case kBsRadio:
        case kBsAutoRadio:
          return new QRadioButton(text, this);
        case kBsGroup:
          return new QGroupBox(text, this);
        default: {
          auto* b = new QPushButton(text, this);
          b->setDefault((item.style & 0xF) == kBsDefPush);
          return b;
        }
      }
    case ControlClass::kEdit: {
      if (item.style & kEsMultiline) {
        auto* e = new QPlainTextEdit(text, this);
        e->setReadOnly(item.style & kEsReadOnly);
        return e;
      }
      auto* e = new QLineEdit(text, this);
      e->setReadOnly(item.style & kEsReadOnly);
      if (item.style & kEsPassword) e->setEchoMode(QLineEdit::Password);
      e->setAlignment(item.style & kEsCenter ? Qt::AlignHCenter : item.style & kEsRight ? Qt::AlignRight : Qt::AlignLeft);
      if (!text.isEmpty()) e->setAccessibleName(text);
      return e;
    }
    case ControlClass::kStatic: {
      const uint32_t type = item.style & 0x1F;
      // Types 4 to 9 and from 0x10 upward become frames. The etched horizontal and vertical types
      // become lines, and all others become sunken boxes.
      if ((type >= kSsBlackRect && type <= kSsWhiteFrame) || type >= kSsEtchedHorz) {
        auto* f = new QFrame(this);
        f->setFrameStyle(type == kSsEtchedHorz   ? QFrame::HLine | QFrame::Sunken
                         : type == kSsEtchedVert ? QFrame::VLine | QFrame::Sunken
                                                 : QFrame::Box | QFrame::Sunken);
        return f;
      }
      // Icon and bitmap statics show no text. The plain text format keeps any markup in the text
      // from being interpreted.
      auto* l = new QLabel(type == kSsIcon || type == kSsBitmap ? QString() : text, this);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment((type == kSsCenter ? Qt::AlignHCenter : type == kSsRight ? Qt::AlignRight : Qt::AlignLeft) |
                      Qt::AlignTop);
      l->setWordWrap(type != kSsSimple && type != kSsLeftNoWrap);
      return l;
    }
    case ControlClass::kListBox: return new QListWidget(this);
    case ControlClass::kComboBox: return new QComboBox(this);
    // A control wider than it is tall gets a horizontal scroll bar.
    case ControlClass::kScrollBar: return new QScrollBar(item.cx > item.cy ? Qt::Horizontal : Qt::Vertical, this);
    case ControlClass::kNamed: break;
  }
  // Named classes are compared in lower case, so the case of the class name does not matter.
  const QString name = Q(item.className).toLower();
  if (name == QLatin1String("msctls_progress32")) {
    auto* p = new QProgressBar(this);
    p->setTextVisible(false);
    return p;
  }
  // Any class whose name starts with richedit becomes a read-only browser that holds the title
  // text.
  if (name.startsWith(QLatin1String("richedit"))) {
    auto* t = new QTextBrowser(this);
    t->setPlainText(text);
    return t;
  }
  // A class of its own: a framed area, as its window would have.
  auto* f = new QFrame(this);
  f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  return f;
}

QWidget* CTemplateWidget::Control(uint32_t id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void CTemplateWidget::SetText(uint32_t id, const std::string& text) {
  QWidget* w = Control(id);
  const QString t = Q(text);
  // A missing id gives null, and each qobject_cast passes null on as null, so nothing changes.
  // Every button kind matches QAbstractButton. Lists and combo boxes are left unchanged.
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(t);
  else if (auto* r = qobject_cast<QTextBrowser*>(w)) r->setPlainText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
}

std::string CTemplateWidget::Text(uint32_t id) const {
  QWidget* w = Control(id);
  QString t;
  // Only labels, buttons, line edits and plain text edits report text. Any other kind, or a
  // missing id, gives an empty string.
  if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
  else if (auto* e = qobject_cast<QLineEdit*>(w)) t = e->text();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) t = p->toPlainText();
  return t.toStdString();
}
