// The detail pane of an edit item (an installation's description): a
// rich-text editor with a row of tools for bold, italic, underline, size and
// colour. The item's text is RTF (browser/RichText.h); the editor shows it
// through the document model and hands every change back to the item as
// the RTF that WriteRtf makes, so the database keeps the program's own RTF,
// never the window system's. An item without a text of its own shows its
// invitation (text 50115) as a grey hint that typing replaces; nothing is
// stored until the user writes.
#pragma once

#include <QWidget>

#include "browser/RichText.h"

class CTreeItem_DetailEdit;
class QComboBox;
class QTextCharFormat;
class QTextDocument;
class QTextEdit;
class QToolButton;

// The texts of the editor.
constexpr uint32_t kTextCloseWithoutDescription = 50321;  // %s = installation, reason: close anyway?
constexpr uint32_t kTextBold = 50322;
constexpr uint32_t kTextItalic = 50323;
constexpr uint32_t kTextUnderline = 50324;
constexpr uint32_t kTextFontSize = 50325;
constexpr uint32_t kTextTextColour = 50326;
constexpr uint32_t kTextFormatting = 50327;
constexpr uint32_t kTextDescriptionOf = 50328;  // %s = the item's label
constexpr uint32_t kTextDescriptionLost = 50329;  // %s = installation, reason: closed without it

// The model shown in a Qt document (which is replaced), and back.
void RichToTextDocument(const CRichDocument& rich, QTextDocument& doc);
CRichDocument TextDocumentToRich(const QTextDocument& doc);

class CExplorerEditView : public QWidget {
 public:
  explicit CExplorerEditView(QWidget* parent = nullptr);
  ~CExplorerEditView() override;

  // Shows the item's text (loaded first when need be); with readOnly the
  // text cannot be changed (a database open read-only). A null item empties
  // the editor: it no longer reaches any item.
  void Attach(CTreeItem_DetailEdit* item, bool readOnly);
  CTreeItem_DetailEdit* Item() const { return m_item; }
  QTextEdit* Editor() const { return m_editor; }
  // The RTF text the reader found damaged or not RTF, with why; empty when
  // it read cleanly.
  const std::string& ReadProblem() const { return m_readProblem; }

  // The tools, for the selection (or what is typed next).
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  void SetPointSize(double points);
  void SetColor(const QColor& color);
  // Asks for a colour and sets it.
  void ChooseColor();

 private:
  void OnContentsChanged();
  void ShowFormat(const QTextCharFormat& format);
  void Merge(const QTextCharFormat& format);

  CTreeItem_DetailEdit* m_item = nullptr;
  QTextEdit* m_editor;
  QWidget* m_tools;
  QToolButton* m_bold;
  QToolButton* m_italic;
  QToolButton* m_underline;
  QComboBox* m_size;
  QToolButton* m_color;
  std::string m_readProblem;
  // Set while the item's text is put into the editor: no change to hand back.
  bool m_loading = false;
};
