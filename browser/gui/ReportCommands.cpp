/*
 * Turns report tables and tree views into files and printouts: HTML and text exports through a
 * save dialog, and tree prints paged onto a printer or into a PDF file. The questions put to the
 * user go through ReportDialogs, so StandardReportDialogs supplies the real file, text-option,
 * printer and page-setup dialogs while callers may pass others. A page layout accepted in
 * RunPrinterSetup is kept in one process-wide slot, and ApplyPrinterSetup applies it to every
 * printer or PDF writer made afterwards, until ResetPrinterSetup clears it. RunPrintJob uses the
 * default printer when there is one and otherwise offers a PDF file, painting through a callback
 * such as PaintTree over VisibleTreeLines.
 */
#include "browser/gui/ReportCommands.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QPdfWriter>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTreeView>

#include <optional>

#include "framework/Application.h"
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "platform/HostFileSystem.h"
#include "platform/UserAccount.h"
#include "talk/Messages.h"

namespace {

// Dialog 179: "Other" enables its one-character field; the quote presets.
class CTextExportDialog : public CDialog {
 public:
  explicit CTextExportDialog(QWidget* parent) : CDialog(kTextExportDialog, parent) {}
  CTextExportOptions Options() const { return m_options; }

 protected:
  // Tab is preselected, and the one-character field follows the Other button now and on every
  // toggle. Any control may be missing from the form, and whatever is absent is skipped.
  bool OnInitDialog() override {
    auto* other = Item<QAbstractButton>(kIdDelimiterOther);
    auto* tab = Item<QAbstractButton>(kIdDelimiterTab);
    QWidget* field = Item(kIdDelimiterChar);
    auto follow = [other, field] {
      if (field) field->setEnabled(other && other->isChecked());
    };
    if (other) connect(other, &QAbstractButton::toggled, this, follow);
    if (tab) tab->setChecked(true);
    follow();
    if (auto* quote = Item<QComboBox>(kIdQuoteChar)) {
      // Entry 0 is the "no quote" text, followed by the double and the single quote; index 0
      // starts with no quote.
      quote->addItems({QString::fromStdString(FormatString(kTextNoQuote)), "\"", "'"});
      quote->setCurrentIndex(0);
    }
    return true;
  }
  void OnOK() override {
    auto* other = Item<QAbstractButton>(kIdDelimiterOther);
    auto* field = Item<QLineEdit>(kIdDelimiterChar);
    auto* quote = Item<QComboBox>(kIdQuoteChar);
    auto* headings = Item<QAbstractButton>(kIdHeadingsFirst);
    // Missing controls count as unchecked or empty. The options are stored only on OK, so after a
    // cancel Options() returns the defaults.
    m_options = TextExportOptionsOf(other && other->isChecked(), field ? field->text().toStdString() : "",
                                    quote ? quote->currentText().toStdString() : "",
                                    headings && headings->isChecked());
    EndDialog(kIdOk);
  }

 private:
  CTextExportOptions m_options;
};

// Writes a report to a file the user chooses; says why when it cannot.
bool SaveReport(QWidget* parent, const std::string& reportTitle, const char* extension, uint32_t filter,
                const std::string& text, IMessageBox& messages, const ReportDialogs& dialogs) {
  std::string path;
  // A cancel returns false without a message.
  if (!dialogs.chooseFile || !dialogs.chooseFile(parent, reportTitle, extension, filter, path)) return false;
  // A write failure names the path and the reason, then returns false just as a cancel does.
  if (Status s = HostFileSystem().ReplaceFile(path, text); !s) {
    messages.ShowString(kTextReportNotCreated, MsgButtons::kOk, {path, s.Message()});
    return false;
  }
  return true;
}

// Without a message box in the context, the application-wide one is used.
IMessageBox& MessagesOf(const ReportContext& context) { return context.messages ? *context.messages : AppMessages(); }

// The page of the printer setup, for the prints of this run.
std::optional<QPageLayout>& ChosenPage() {
  // A function-local static: one slot for the whole process, empty until RunPrinterSetup succeeds.
  static std::optional<QPageLayout> page;
  return page;
}

// The printer the prints use: the default one, else PDF output.
void UsePrintersPrinter(QPrinter& printer, const ReportDialogs& dialogs) {
  // A missing hasDefaultPrinter counts as no printer, so PDF output is used; the saved layout is
  // then applied so the setup starts from the last choice.
  if (!(dialogs.hasDefaultPrinter && dialogs.hasDefaultPrinter())) printer.setOutputFormat(QPrinter::PdfFormat);
  ApplyPrinterSetup(printer);
}

}  // namespace

ReportDialogs StandardReportDialogs() {
  ReportDialogs dialogs;
  dialogs.chooseFile = [](QWidget* parent, const std::string& proposedName, const char* extension, uint32_t filter,
                          std::string& path) {
    CFileDialog dialog(false, extension, QString::fromStdString(proposedName),
                       QString::fromStdString(FormatString(filter)), parent);
    if (dialog.DoModal() != kIdOk) return false;
    path = dialog.GetPathName().toStdString();
    return !path.empty();
  };
  dialogs.textOptions = [](QWidget* parent, CTextExportOptions& options) {
    CTextExportDialog dialog(parent);
    if (dialog.DoModal() != kIdOk) return false;
    options = dialog.Options();
    return true;
  };
  dialogs.hasDefaultPrinter = [] { return !QPrinterInfo::defaultPrinter().isNull(); };
  dialogs.runPrinter = [](QWidget* parent, QPrinter& printer, EPrintMode mode,
                          const std::function<void(QPagedPaintDevice&)>& paint) {
    if (mode == EPrintMode::kPreview) {
      QPrintPreviewDialog preview(&printer, parent);
      // The preview asks for painting whenever it needs pages, so paint may run more than once.
      // Closing the preview still returns true.
      QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&paint](QPrinter* p) { paint(*p); });
      preview.exec();
      return true;
    }
    QPrintDialog dialog(&printer, parent);
    // A rejected print dialog returns false with nothing painted.
    if (dialog.exec() != QDialog::Accepted) return false;
    paint(printer);
    return true;
  };
  dialogs.pageSetup = [](QWidget* parent, QPrinter& printer) {
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
  };
  return dialogs;
}

void ApplyPrinterSetup(QPagedPaintDevice& device) {
  // Only the page size and orientation are carried over from the saved layout, not its margins.
  if (const std::optional<QPageLayout>& page = ChosenPage()) {
    device.setPageSize(page->pageSize());
    device.setPageOrientation(page->orientation());
  }
}

void ResetPrinterSetup() { ChosenPage().reset(); }

bool RunPrinterSetup(QWidget* parent, const ReportDialogs& dialogs) {
  QPrinter printer(QPrinter::HighResolution);
  UsePrintersPrinter(printer, dialogs);
  if (!dialogs.pageSetup || !dialogs.pageSetup(parent, printer)) return false;
  // The layout is stored only when the setup dialog is accepted; a cancel keeps the previous one.
  ChosenPage() = printer.pageLayout();
  return true;
}

bool ExportListAsHtml(QWidget* parent, const CReportTable& table, const std::string& reportTitle,
                      const ReportContext& context, const ReportDialogs& dialogs) {
  const CHtmlReportInfo info{LoggedOnUserName(), kAppTitle, context.documentTitle, reportTitle};
  return SaveReport(parent, reportTitle, "html", kTextHtmlFilter, HtmlReport(table, context.look, info),
                    MessagesOf(context), dialogs);
}

bool ExportListAsText(QWidget* parent, const CReportTable& table, const std::string& reportTitle,
                      const ReportContext& context, const ReportDialogs& dialogs) {
  // The file is chosen before the options are asked for; cancelling either returns false with
  // nothing written.
  std::string path;
  if (!dialogs.chooseFile || !dialogs.chooseFile(parent, reportTitle, "txt", kTextTextFilter, path)) return false;
  CTextExportOptions options;
  if (!dialogs.textOptions || !dialogs.textOptions(parent, options)) return false;
  if (Status s = HostFileSystem().ReplaceFile(path, TextReport(table, options)); !s) {
    MessagesOf(context).ShowString(kTextReportNotCreated, MsgButtons::kOk, {path, s.Message()});
    return false;
  }
  return true;
}

// ---- Printing ------------------------------------------------------------------

std::vector<CTreeLine> VisibleTreeLines(const QTreeView& tree) {
  std::vector<CTreeLine> lines;
  const QAbstractItemModel* model = tree.model();
  if (!model) return lines;
  // Depth-first in display order, column 0 only, descending only into expanded rows; the root's
  // children have depth 0 and their expanded children depth 1.
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex index = model->index(r, 0, parent);
      lines.push_back({depth, index.data(Qt::DisplayRole).toString().toStdString(),
                       index.data(Qt::DecorationRole).value<QIcon>()});
      if (tree.isExpanded(index)) walk(index, depth + 1);
    }
  };
  walk(tree.rootIndex(), 0);
  return lines;
}

int PaintTree(QPagedPaintDevice& printer, const std::vector<CTreeLine>& lines, const std::string& title) {
  const QRect page = FullPage(printer);
  QPainter painter(&printer);
  // If the painter cannot start on the device, nothing is printed and 0 pages are reported.
  if (!painter.isActive()) return 0;
  // The font is scaled to the device's resolution, so 11 points stays 11 points at high
  // resolution.
  const QFont font(QFont(QStringLiteral("Times New Roman"), 11), &printer);
  painter.setFont(font);
  const QFontMetrics metrics(font, &printer);
  // The item height is 1.25 line spacings: a spacing of 40 device pixels gives 50. The indent is
  // four average character widths.
  const int itemHeight = metrics.lineSpacing() * 5 / 4;
  const int indent = metrics.averageCharWidth() * 4;
  // Three item heights above and below the items hold the title and the
  // page number.
  const CTreePages pages = TreePages(int(lines.size()), itemHeight, page.height(), 6);
  for (int p = 0; p < pages.pages; ++p) {
    if (p > 0) printer.newPage();
    painter.setPen(Qt::black);
    painter.drawText(QRect(indent, 2 * itemHeight, page.width() - 2 * indent, itemHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(QString::fromStdString(title), Qt::ElideRight, page.width() - 2 * indent));
    // Page p holds the items from p * itemsPerPage up to the lesser of the line count and the next
    // page's start: with 20 per page and 45 lines, p = 2 holds 40 to 44.
    const size_t first = size_t(p) * size_t(pages.itemsPerPage);
    const size_t end = std::min(lines.size(), first + size_t(pages.itemsPerPage));
    // Items start three item heights down, under the title drawn in the third item height.
    int y = 3 * itemHeight;
    for (size_t i = first; i < end; ++i) {
      const CTreeLine& line = lines[i];
      // One indent is the left margin and each depth level adds another, so a depth-2 line starts
      // at 3 * indent.
      int x = indent + line.depth * indent;
      if (!line.icon.isNull()) {
        // The icon is a square of three quarters of the item height, offset down by an eighth to
        // centre it; the text then starts one full item height to the right.
        line.icon.paint(&painter, QRect(x, y + itemHeight / 8, itemHeight * 3 / 4, itemHeight * 3 / 4));
        x += itemHeight;
      }
      painter.drawText(QRect(x, y, page.width() - x - indent, itemHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(line.text));
      y += itemHeight;
    }
    // The page number sits in the row three item heights above the bottom edge, centred and
    // counted from 1.
    painter.drawText(QRect(0, page.height() - 3 * itemHeight, page.width(), itemHeight), Qt::AlignCenter,
                     QString::fromStdString(FormatString(kTextPageOf, {p + 1, pages.pages})));
  }
  return pages.pages;
}

bool RunPrintJob(QWidget* parent, EPrintMode mode, const std::string& proposedName, IMessageBox& messages,
                 const ReportDialogs& dialogs, const std::function<void(QPagedPaintDevice&)>& paint) {
  QPrinter printer(QPrinter::HighResolution);
  // The saved layout is applied before any dialog, so print and preview start from it.
  ApplyPrinterSetup(printer);
  // With a default printer, a missing runPrinter returns false.
  if (dialogs.hasDefaultPrinter && dialogs.hasDefaultPrinter())
    return dialogs.runPrinter && dialogs.runPrinter(parent, printer, mode, paint);
  // No printer: a PDF file instead, when the user wants one.
  if (messages.ShowString(kTextNoPrinterUsePdf, MsgButtons::kYesNo) != MsgAnswer::kYes) return false;
  std::string path;
  if (!dialogs.chooseFile || !dialogs.chooseFile(parent, proposedName, "pdf", kTextPdfFilter, path)) return false;
  if (mode == EPrintMode::kPreview) {
    // The preview's own print button writes the PDF file.
    printer.setOutputFormat(QPrinter::PdfFormat);
    ApplyPrinterSetup(printer);
    // The layout is applied again after the switch to PDF output, before the file name is set.
    printer.setOutputFileName(QString::fromStdString(path));
    return dialogs.runPrinter && dialogs.runPrinter(parent, printer, mode, paint);
  }
  // A direct PDF is built in memory and written with one ReplaceFile call, so the file is touched
  // only once the document is complete.
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own block so that it is destroyed before the buffer's bytes are
    // read.
    QPdfWriter writer(&pdf);
    // The PDF is drawn at 300 dots per inch.
    writer.setResolution(300);
    ApplyPrinterSetup(writer);
    writer.setCreator(QString::fromUtf8(kAppTitle));
    paint(writer);
  }
  const QByteArray bytes = pdf.data();
  if (Status s = HostFileSystem().ReplaceFile(path, std::string_view(bytes.constData(), size_t(bytes.size()))); !s) {
    messages.ShowString(kTextReportNotCreated, MsgButtons::kOk, {path, s.Message()});
    return false;
  }
  return true;
}
