/*
 * Shows a stored before/after pair of a text file side by side in two lists. Fill decodes and
 * splits both texts, aligns them, and gives each list a CDifferenceListModel over that side's
 * lines and aligned entries. The model prepares each line's drawn text once and reports one item
 * size for every row, taken from the widest line. CDifferenceDelegate decides, each time a tooltip
 * is asked for, whether the whole line is worth showing. Fill may run again on the same dialog: it
 * replaces the models it made and connects the scroll bars only the first time.
 */
#include "browser/gui/FileDifferenceDialog.h"

#include <QAbstractListModel>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

#include <utility>
#include <vector>

#include "database/DelvaneDBDoc.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

namespace {

// Columns between tab stops.
constexpr int kTabWidth = 8;

// kFiller breaks out of the switch to the grey at the end, which is also what any value outside
// the switch gets.
QColor StatusColour(LineStatus status) {
  switch (status) {
    case LineStatus::kSame: return QColor(255, 255, 255);
    case LineStatus::kBeforeOnly: return QColor(255, 0, 0);
    case LineStatus::kAfterOnly: return QColor(0, 255, 0);
    case LineStatus::kFiller: break;
  }
  return QColor(192, 192, 192);
}

// A line as a list draws it: tabs expanded to their stops, and other control
// characters, which would draw as nothing or break the line, made visible
// as the replacement character.
QString DrawableText(const std::string& line) {
  // fromUtf8 works in UTF-16 units, so a character outside the Basic Multilingual Plane counts as
  // two columns toward the next tab stop.
  const QString text = QString::fromUtf8(line);
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == u'\t') {
      // Pads to the next multiple of kTabWidth in the output so far, so a tab adds 1 to 8 spaces:
      // with 3 characters written, 8 - 3 % 8 = 5 spaces bring the column to 8.
      out += QString(kTabWidth - out.size() % kTabWidth, u' ');
    } else if (c.category() == QChar::Other_Control) {
      out += QChar(QChar::ReplacementCharacter);
    } else {
      out += c;
    }
  }
  return out;
}

// The entries of one side. Each entry is as high as a line and as wide as
// the widest line of the side, so that the list scrolls sideways to it.
class CDifferenceListModel : public QAbstractListModel {
 public:
  // Takes both vectors over. m_shown is indexed like m_lines, by line number, while rows follow
  // m_entries, so each line's text is prepared once however many entries refer to it.
  CDifferenceListModel(std::vector<std::string> lines, std::vector<CAlignedLine> entries, const QFontMetrics& metrics,
                       int textMargins, QObject* parent)
      : QAbstractListModel(parent), m_lines(std::move(lines)), m_entries(std::move(entries)) {
    m_shown.reserve(m_lines.size());
    int widest = 0;
    for (const std::string& line : m_lines) {
      QString text = DrawableText(line);
      // A longer line keeps kMostShownCharacters characters plus an ellipsis, so a drawn text is
      // at most kMostShownCharacters + 1 long; the tooltip still uses the uncut line.
      if (text.size() > CFileDifferenceDialog::kMostShownCharacters) {
        text.truncate(CFileDifferenceDialog::kMostShownCharacters);
        text += QChar(0x2026);
      }
      // Widths are measured on the drawn, possibly cut text, so the ellipsis is counted and a very
      // long line cannot make the list arbitrarily wide.
      widest = std::max(widest, metrics.horizontalAdvance(text));
      m_shown.push_back(std::move(text));
    }
    // Every row returns this one size, which setUniformItemSizes relies on. The width adds the
    // delegate's margins so that the widest line fits, and the height is the font height plus 2
    // pixels.
    m_itemSize = QSize(widest + textMargins, metrics.height() + 2);
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_entries.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(m_entries.size())) return {};
    const CAlignedLine& entry = m_entries[size_t(index.row())];
    // An entry whose line is negative or past the last line has no text; it still gets its status
    // colour.
    const bool hasLine = entry.line >= 0 && size_t(entry.line) < m_lines.size();
    switch (role) {
      case Qt::DisplayRole: return hasLine ? m_shown[size_t(entry.line)] : QString();
      // The tooltip text is the whole line with tabs expanded, without the cut applied to the
      // displayed text.
      case Qt::ToolTipRole: return hasLine ? DrawableText(m_lines[size_t(entry.line)]) : QString();
      case Qt::BackgroundRole: return QBrush(StatusColour(entry.status));
      case Qt::ForegroundRole: return QBrush(QColor(0, 0, 0));
      case Qt::SizeHintRole: return m_itemSize;
      default: return {};
    }
  }

 private:
  std::vector<std::string> m_lines;
  std::vector<CAlignedLine> m_entries;
  std::vector<QString> m_shown;
  QSize m_itemSize;
};

// Shows a line's whole text as its tooltip when the list shows less of it.
class CDifferenceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    // Events other than tooltips, and calls without a view, keep the base behaviour.
    if (event->type() != QEvent::ToolTip || !view) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString shown = index.data(Qt::DisplayRole).toString();
    const QString whole = index.data(Qt::ToolTipRole).toString();
    // Only the part of the item inside the viewport counts, so a line scrolled partly out of sight
    // counts as not fully shown.
    const int visible = option.rect.intersected(view->viewport()->rect()).width();
    const int needed = option.fontMetrics.horizontalAdvance(shown) + TextMargins(view);
    // No tooltip when the row has no line, or when the drawn text is the whole line and fits; any
    // tooltip already up is hidden.
    if (whole.isEmpty() || (shown.size() == whole.size() && needed <= visible)) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    // The text is escaped and wrapped in a pre-wrap paragraph, so expanded spaces and characters
    // such as < show literally while a long line still wraps.
    QToolTip::showText(event->globalPos(), "<p style='white-space:pre-wrap'>" + whole.toHtmlEscaped() + "</p>", view);
    return true;
  }

  // What an item needs beside its text: the delegate's margin on each side.
  static int TextMargins(const QWidget* view) {
    // Twice the focus-frame margin plus one, plus 2. The model adds this same amount to the widest
    // line, so both sides must get it from this function to agree.
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
  }
};

}  // namespace

CFileDifferenceDialog::CFileDifferenceDialog(QWidget* parent) : CDialog(kDialogId, parent) {}

Status CFileDifferenceDialog::Fill(const CFileDifference& difference) {
  // A failure to load the form is returned unchanged.
  if (Status s = Create(); !s) return s;
  QListView* before = BeforeList();
  QListView* after = AfterList();
  if (!before || !after) {
    return Status::NotFound(CResources::Get().SourceName() + ", dialog 102 has no list 1001 or 1002");
  }
  // Each side is decoded and split on its own; the aligned entries of each side hold indexes into
  // that side's line vector.
  std::vector<std::string> beforeLines = SplitLines(DecodeStoredText(difference.before));
  std::vector<std::string> afterLines = SplitLines(DecodeStoredText(difference.after));
  CLineAlignment alignment = AlignLines(beforeLines, afterLines);

  // The vectors are taken by value so that each side's lines and entries are moved into its model.
  auto fill = [](QListView* list, std::vector<std::string> lines, std::vector<CAlignedLine> entries) {
    QAbstractItemModel* old = list->model();
    list->setModel(new CDifferenceListModel(std::move(lines), std::move(entries), list->fontMetrics(),
                                            CDifferenceDelegate::TextMargins(list), list));
    // The old model is deleted only when the list is its parent, as with models made here, and
    // only after setModel has let go of it; a model owned elsewhere is left alone.
    if (old && old->parent() == list) delete old;
    // The delegate is installed once; later fills keep it.
    if (!dynamic_cast<CDifferenceDelegate*>(list->itemDelegate())) list->setItemDelegate(new CDifferenceDelegate(list));
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling by item keeps the vertical scroll values in rows, so a value passed from one bar
    // to the other names the same top row.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Scrolling by pixel lets a wide line be scrolled sideways smoothly.
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both lists keep the same height of view whatever their widest lines,
    // so that their top lines can always be the same.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setTextElideMode(Qt::ElideRight);
  };
  fill(before, std::move(beforeLines), std::move(alignment.before));
  fill(after, std::move(afterLines), std::move(alignment.after));
  // The guard keeps a second Fill from adding a second pair of connections. The pair cannot loop,
  // because setValue with the current value emits no valueChanged.
  if (!m_scrollingTogether) {
    m_scrollingTogether = true;
    connect(before->verticalScrollBar(), &QScrollBar::valueChanged, after->verticalScrollBar(), &QScrollBar::setValue);
    connect(after->verticalScrollBar(), &QScrollBar::valueChanged, before->verticalScrollBar(), &QScrollBar::setValue);
  }
  setWindowTitle(CResources::Get().String(kTextFileDifferenceTitle) + QString::fromStdString(difference.path));
  return Status::Ok();
}

// A failed load skips Fill; a failure from either step is shown as a message and the dialog never
// opens.
void ShowFileDifference(QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, int32_t directoryKey,
                        const std::string& fileName, IMessageBox& messages) {
  CFileDifference difference;
  Status s = LoadFileDifference(doc, instnum, directoryKey, fileName, difference);
  CFileDifferenceDialog dialog(parent);
  if (s) s = dialog.Fill(difference);
  if (!s) {
    messages.ShowMessage(s.Message());
    return;
  }
  // The window state is set before DoModal so that the window opens maximised.
  dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
  dialog.DoModal();
}
