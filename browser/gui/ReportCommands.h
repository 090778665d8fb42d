// The report commands of the explorer window: the list shown exported as
// an HTML page (32863) or a delimited text file (32864, with dialog 179),
// the list or the description printed (32857) and previewed (32858), and
// the tree printed (32865) and previewed (32866).
//
// Printing and preview paint through one routine, so the preview shows
// the pages exactly as they print. Where the machine has no default
// printer the user is told so and may print to a PDF file instead. A file
// that cannot be written is said with its name and the reason.
#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "browser/Report.h"

class IMessageBox;
class QPagedPaintDevice;
class QPrinter;
class QTextDocument;
class QTreeView;

// The commands.
constexpr uint32_t kCmdPrintDetail = 32857;
constexpr uint32_t kCmdPreviewDetail = 32858;
constexpr uint32_t kCmdExportHtml = 32863;
constexpr uint32_t kCmdExportText = 32864;
constexpr uint32_t kCmdPrintTree = 32865;
constexpr uint32_t kCmdPreviewTree = 32866;
// Dialog 179 and its controls.
enum TextExportControl : uint32_t {
  kTextExportDialog = 179,
  kIdDelimiterTab = 1070,
  kIdDelimiterOther = 1071,
  kIdDelimiterChar = 1072,
  kIdQuoteChar = 1073,
  kIdHeadingsFirst = 1074,
};

enum class EPrintMode { kPrint, kPreview };

// The questions of the commands, answered by windows in the program and in
// advance by tests.
struct ReportDialogs {
  // The save dialog: proposed name, default extension, filter text; false
  // when cancelled, else the chosen file's host path.
  std::function<bool(QWidget* parent, const std::string& proposedName, const char* extension, uint32_t filter,
                     std::string& path)>
      chooseFile;
  // Dialog 179; false when cancelled.
  std::function<bool(QWidget* parent, CTextExportOptions& options)> textOptions;
  // True when the machine has a default printer.
  std::function<bool()> hasDefaultPrinter;
  // Shows the printer's print dialog (kPrint) or the preview (kPreview),
  // painting through paint; false when cancelled.
  std::function<bool(QWidget* parent, QPrinter& printer, EPrintMode mode,
                     const std::function<void(QPagedPaintDevice&)>& paint)>
      runPrinter;
  // The printer setup's page dialog on the printer; false when cancelled,
  // else the printer holds the page chosen.
  std::function<bool(QWidget* parent, QPrinter& printer)> pageSetup;
};
ReportDialogs StandardReportDialogs();

// What the commands need of the window.
struct ReportContext {
  IMessageBox* messages = nullptr;
  CPrintAppearance look;         // the list's appearance now (HTML export)
  PrintSettings print;           // the Printing settings (printing loads them)
  SystemColors colors;
  std::string documentTitle;     // the database's file title
};

// The exports; true when the file was written.
bool ExportListAsHtml(QWidget* parent, const CReportTable& table, const std::string& reportTitle,
                      const ReportContext& context, const ReportDialogs& dialogs = StandardReportDialogs());
bool ExportListAsText(QWidget* parent, const CReportTable& table, const std::string& reportTitle,
                      const ReportContext& context, const ReportDialogs& dialogs = StandardReportDialogs());

// The whole paper of the device's page in device units; painting then starts
// at the paper's corner (the margins are the report's own).
QRect FullPage(QPagedPaintDevice& device);

// Paints a table on the printer's pages (the one path of printing and
// preview); returns the number of pages.
int PaintTable(QPagedPaintDevice& printer, const CReportTable& table, const CPrintAppearance& look);

// A line of a printed tree: its depth, text and icon.
struct CTreeLine {
  int depth = 0;
  std::string text;
  QIcon icon;
};
// The expanded items of a tree view, in the order it shows them.
std::vector<CTreeLine> VisibleTreeLines(const QTreeView& tree);
// Paints the lines on pages, each with the title at its top and text 50067
// (page and page count) at its bottom; returns the number of pages.
int PaintTree(QPagedPaintDevice& printer, const std::vector<CTreeLine>& lines, const std::string& title);

// The printer setup (command 57606): the page dialog for the printer the
// prints use (the default one, else PDF files), showing the page chosen
// last. On OK its paper size and orientation hold for every print and
// preview that follows in this run; false when cancelled.
bool RunPrinterSetup(QWidget* parent, const ReportDialogs& dialogs = StandardReportDialogs());
// Puts the page chosen in the printer setup on a printer or PDF writer;
// nothing before one was chosen.
void ApplyPrinterSetup(QPagedPaintDevice& device);
// Forgets the page chosen (the printers' own page again).
void ResetPrinterSetup();

// Chooses the printer (the default one, or where there is none a PDF file
// after question noPrinterText) and prints or previews through paint.
// False when nothing was printed.
bool RunPrintJob(QWidget* parent, EPrintMode mode, const std::string& proposedName, IMessageBox& messages,
                 const ReportDialogs& dialogs,
                 const std::function<void(QPagedPaintDevice&)>& paint);
