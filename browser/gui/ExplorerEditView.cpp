/*
 * Converts between the program's rich-text model (paragraphs of formatted runs) and a Qt text
 * document, and builds the editor pane that shows an item's RTF text and writes every change back
 * to it. Attach reads the item's RTF with ReadRtf and pours it into the editor through
 * RichToTextDocument, while m_loading keeps the resulting change signals from reaching the item.
 * After that, every edit fires contentsChanged, and OnContentsChanged turns the whole document
 * back into the model with TextDocumentToRich and hands WriteRtf's output to the item. The tool
 * buttons, the size box and the keyboard shortcuts all go through Merge, and ShowFormat keeps the
 * tools matching the format at the cursor.
 */
#include "browser/gui/ExplorerEditView.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "browser/TreeItem.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

namespace {

// The size of text that carries none of its own: the size the descriptions
// of recorded installations are written in.
constexpr double kDefaultPoints = 10.0;

QTextCharFormat FormatOf(const CRichRun& run) {
  QTextCharFormat f;
  f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(run.italic);
  f.setFontUnderline(run.underline);
  f.setFontPointSize(run.halfPoints / 2.0);
  if (run.hasColor) f.setForeground(QColor(run.color.red, run.color.green, run.color.blue));
  if (!run.font.empty()) f.setFontFamilies(QStringList{QString::fromStdString(run.font)});
  return f;
}

CRichRun RunOf(const QTextCharFormat& f, const QFont& base) {
  CRichRun run;
  run.bold = f.fontWeight() >= QFont::DemiBold;
  run.italic = f.fontItalic();
  run.underline = f.fontUnderline();
  double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : base.pointSizeF();
  if (points <= 0) points = kDefaultPoints;
  run.halfPoints = int(std::lround(points * 2));
  // A colour is recorded only when the format sets a brush that actually paints; otherwise the run
  // keeps the editor's text colour.
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
    QColor c = f.foreground().color();
    run.hasColor = true;
    run.color = CRichColor{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
  }
  // The first family in the list wins; the single-family property is read only when the list is
  // empty.
  QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty()) run.font = families.front().toStdString();
  else if (f.hasProperty(QTextFormat::FontFamily)) run.font = f.stringProperty(QTextFormat::FontFamily).toStdString();
  return run;
}

QString Text(uint32_t id) { return CResources::Get().String(id); }

}  // namespace

// Each paragraph after the first begins with insertBlock. The cleared document already holds one
// empty block, which takes the first paragraph; a break before it would add a blank first line. An
// empty model leaves just that one empty block.
void RichToTextDocument(const CRichDocument& rich, QTextDocument& doc) {
  doc.clear();
  QTextCursor cursor(&doc);
  bool first = true;
  for (const CRichParagraph& p : rich.paragraphs) {
    if (!first) cursor.insertBlock();
    first = false;
    for (const CRichRun& run : p.runs) cursor.insertText(QString::fromStdString(run.text), FormatOf(run));
  }
}

// Each block becomes a paragraph and each fragment (a stretch of equal format) becomes a run.
// Empty blocks still produce a paragraph, so blank lines are kept. The result is passed through
// Normalize before it is returned.
CRichDocument TextDocumentToRich(const QTextDocument& doc) {
  CRichDocument rich;
  const QFont base = doc.defaultFont();
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    CRichParagraph p;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QString text = fragment.text();
      // Objects (pictures pasted in) have no place in a description.
      text.remove(QChar::ObjectReplacementCharacter);
      CRichRun run = RunOf(fragment.charFormat(), base);
      run.text = text.toStdString();
      p.runs.push_back(std::move(run));
    }
    rich.paragraphs.push_back(std::move(p));
  }
  // A document without any text is one empty block: it holds nothing.
  if (rich.paragraphs.size() == 1 && rich.paragraphs[0].PlainText().empty()) rich.paragraphs.clear();
  rich.Normalize();
  return rich;
}

CExplorerEditView::CExplorerEditView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_tools = new QWidget(this);
  m_tools->setAccessibleName(Text(kTextFormatting));
  auto* row = new QHBoxLayout(m_tools);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  auto tool = [&](uint32_t textId, const QString& mark, const QKeySequence& keys) {
    auto* button = new QToolButton(m_tools);
    button->setText(mark);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setAccessibleName(Text(textId));
    button->setToolTip(Text(textId) + " (" + keys.toString(QKeySequence::NativeText) + ")");
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    return button;
  };
  m_bold = tool(kTextBold, "B", QKeySequence::Bold);
  QFont f = m_bold->font();
  f.setBold(true);
  m_bold->setFont(f);
  m_italic = tool(kTextItalic, "I", QKeySequence::Italic);
  f = m_italic->font();
  f.setItalic(true);
  m_italic->setFont(f);
  m_underline = tool(kTextUnderline, "U", QKeySequence::Underline);
  f = m_underline->font();
  f.setUnderline(true);
  m_underline->setFont(f);

  // The box is editable so that any size can be typed; NoInsert keeps typed sizes out of the list.
  m_size = new QComboBox(m_tools);
  m_size->setEditable(true);
  m_size->setAccessibleName(Text(kTextFontSize));
  m_size->setToolTip(Text(kTextFontSize));
  for (int points : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72}) m_size->addItem(QString::number(points));
  m_size->setInsertPolicy(QComboBox::NoInsert);
  m_size->setMinimumContentsLength(3);
  row->addWidget(m_size);

  m_color = new QToolButton(m_tools);
  m_color->setText("A");
  m_color->setAutoRaise(true);
  m_color->setAccessibleName(Text(kTextTextColour));
  m_color->setToolTip(Text(kTextTextColour));
  m_color->setFocusPolicy(Qt::NoFocus);
  row->addWidget(m_color);
  row->addStretch(1);
  layout->addWidget(m_tools);

  m_editor = new QTextEdit(this);
  m_editor->setAcceptRichText(false);  // pasted text comes without foreign formats
  m_editor->setTabChangesFocus(false);
  m_editor->setFrameShape(QFrame::NoFrame);
  // The editor's base size matches kDefaultPoints, so text without its own size reads back through
  // RunOf as 20 half points.
  QFont base = m_editor->document()->defaultFont();
  base.setPointSizeF(kDefaultPoints);
  m_editor->document()->setDefaultFont(base);
  // A tab stop every half inch, as descriptions are written (\deftab720).
  m_editor->setTabStopDistance(m_editor->logicalDpiX() / 2.0);
  layout->addWidget(m_editor, 1);

  connect(m_bold, &QToolButton::clicked, this, [this](bool on) { SetBold(on); });
  connect(m_italic, &QToolButton::clicked, this, [this](bool on) { SetItalic(on); });
  connect(m_underline, &QToolButton::clicked, this, [this](bool on) { SetUnderline(on); });
  connect(m_color, &QToolButton::clicked, this, [this] { ChooseColor(); });
  // A typed size is used only between 1 and 1638 points. Anything else, such as "0" or "abc",
  // makes ShowFormat restore the size at the cursor.
  connect(m_size, &QComboBox::textActivated, this, [this](const QString& text) {
    bool ok = false;
    double points = text.toDouble(&ok);
    if (ok && points >= 1 && points <= 1638) SetPointSize(points);
    else ShowFormat(m_editor->currentCharFormat());
  });
  // The shortcuts belong to the editor as widget shortcuts, so they fire only while it has focus.
  // Each one toggles from its button's checked state, which ShowFormat keeps equal to the cursor's
  // format.
  auto shortcut = [this](const QKeySequence& keys, auto toggle) {
    auto* s = new QShortcut(keys, m_editor, nullptr, nullptr, Qt::WidgetShortcut);
    connect(s, &QShortcut::activated, this, toggle);
  };
  shortcut(QKeySequence::Bold, [this] { SetBold(!m_bold->isChecked()); });
  shortcut(QKeySequence::Italic, [this] { SetItalic(!m_italic->isChecked()); });
  shortcut(QKeySequence::Underline, [this] { SetUnderline(!m_underline->isChecked()); });
  connect(m_editor, &QTextEdit::currentCharFormatChanged, this,
          [this](const QTextCharFormat& format) { ShowFormat(format); });
  connect(m_editor->document(), &QTextDocument::contentsChanged, this, [this] { OnContentsChanged(); });
  ShowFormat(m_editor->currentCharFormat());
}

CExplorerEditView::~CExplorerEditView() {
  // The editor's document goes after this object: its last signals must not
  // reach the item.
  m_item = nullptr;
  disconnect(m_editor->document(), nullptr, this, nullptr);
}

// m_loading is set before the editor is cleared, because clearing and refilling both fire
// contentsChanged. A placeholder text goes in only as a grey hint, so the document stays empty and
// nothing is written until the user types. A null item leaves the editor empty and read-only, with
// the tools disabled.
void CExplorerEditView::Attach(CTreeItem_DetailEdit* item, bool readOnly) {
  m_item = item;
  m_readProblem.clear();
  m_loading = true;
  m_editor->clear();
  m_editor->setPlaceholderText(QString());
  m_editor->setAccessibleName(QString());
  if (item) {
    item->EnsureLoaded();
    const std::string text = item->GetText();
    m_editor->setAccessibleName(QString::fromStdString(FormatString(kTextDescriptionOf, {item->GetLabel()})));
    if (item->IsPlaceholderText()) {
      m_editor->setPlaceholderText(QString::fromStdString(text));
    } else {
      CRichDocument rich;
      // Any read status other than corruption is ignored, and whatever ReadRtf filled in is shown.
      Status s = ReadRtf(text, rich);
      // Plain text is a welcome description; only damage is worth noting.
      if (s.GetCode() == Status::Code::kCorruption) m_readProblem = s.Message();
      RichToTextDocument(rich, *m_editor->document());
    }
    // Freshly loaded text is marked unmodified.
    m_editor->document()->setModified(false);
    m_editor->moveCursor(QTextCursor::Start);
  }
  m_editor->setReadOnly(readOnly || !item);
  m_tools->setEnabled(!readOnly && item);
  m_loading = false;
  ShowFormat(m_editor->currentCharFormat());
}

void CExplorerEditView::OnContentsChanged() {
  // Every change converts and writes the whole document, not just the edited part.
  if (m_loading || !m_item || m_editor->isReadOnly()) return;
  m_item->SetText(WriteRtf(TextDocumentToRich(*m_editor->document())));
}

// Focus goes back to the editor so that, after clicking a tool, the user can keep typing over the
// same selection.
void CExplorerEditView::Merge(const QTextCharFormat& format) {
  if (m_editor->isReadOnly()) return;
  // Applies to the selection, or else to what is typed next.
  m_editor->mergeCurrentCharFormat(format);
  m_editor->setFocus();
}

// Normal weight is set explicitly rather than left unset, so the merge removes bold from bold
// text.
void CExplorerEditView::SetBold(bool on) {
  QTextCharFormat f;
  f.setFontWeight(on ? QFont::Bold : QFont::Normal);
  Merge(f);
}

void CExplorerEditView::SetItalic(bool on) {
  QTextCharFormat f;
  f.setFontItalic(on);
  Merge(f);
}

void CExplorerEditView::SetUnderline(bool on) {
  QTextCharFormat f;
  f.setFontUnderline(on);
  Merge(f);
}

void CExplorerEditView::SetPointSize(double points) {
  QTextCharFormat f;
  f.setFontPointSize(points);
  Merge(f);
}

void CExplorerEditView::SetColor(const QColor& color) {
  QTextCharFormat f;
  f.setForeground(color);
  Merge(f);
}

// The dialog starts at the colour under the cursor. A cancelled dialog returns an invalid colour,
// and nothing changes. The dialog title is the tool's text with "..." taken out.
void CExplorerEditView::ChooseColor() {
  QColor current = m_editor->currentCharFormat().foreground().color();
  QColor chosen = QColorDialog::getColor(current, this, Text(kTextTextColour).remove("..."));
  if (chosen.isValid()) SetColor(chosen);
}

// Reads the format through RunOf so that the tools show what would be saved. For example, 21 half
// points shows as "10.5". The size text is replaced only when it differs. The colour button's
// letter is painted in the run's colour, or in the palette's text colour when the run has none.
void CExplorerEditView::ShowFormat(const QTextCharFormat& format) {
  CRichRun run = RunOf(format, m_editor->document()->defaultFont());
  m_bold->setChecked(run.bold);
  m_italic->setChecked(run.italic);
  m_underline->setChecked(run.underline);
  const QString size = QString::number(run.halfPoints / 2.0);
  if (m_size->currentText() != size) m_size->setEditText(size);
  QColor c = run.hasColor ? QColor(run.color.red, run.color.green, run.color.blue) : palette().color(QPalette::Text);
  m_color->setStyleSheet(QString("QToolButton { color: %1; font-weight: bold; }").arg(c.name()));
}
