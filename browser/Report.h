// Reports of a detail list: what the list shows (its headings and cell
// texts) as an HTML page or a delimited text file, and the layout of a
// printed list: column widths, word wrapping and pages. The formats are
// described in doc/report-formats.md.
//
// Every text is written escaped: HTML texts as entities, text fields
// quoted when they hold the delimiter, a quote or a line break.
//
// Nothing here knows the window system: the layout measures texts through
// ITextMeasure, which the window program answers with its fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/DetailRows.h"
#include "settings/Settings.h"

class CTreeItem_DetailReport;

// Texts of the reports.
enum ReportText : uint32_t {
  kTextPageOf = 50067,           // "Seite %d/%d"
  kTextNoDefaultPrinter = 62455, // the tree cannot print
  kTextNoPrinterUsePdf = 50413,  // question: print to a PDF file instead?
  kTextHtmlFilter = 50414,
  kTextTextFilter = 50415,
  kTextPdfFilter = 50416,
  kTextReportNotCreated = 50417, // %s = file, reason
  kTextNoQuote = 50418,          // the quote preset "{none}"
  kTextNothingToPrint = 50419,
};

// The most bytes of a cell a report takes (cut at a character boundary).
inline constexpr size_t kMaxReportCell = 1019;

enum class EReportAlign { kLeft = 0, kRight = 1, kCenter = 2 };

// What a list shows: headings, their alignment, and the cell texts by row.
struct CReportTable {
  std::vector<std::string> headings;
  std::vector<EReportAlign> align;
  std::vector<std::vector<std::string>> rows;
};
// The table of a report item's loaded rows, in the order the list shows them.
CReportTable ReportTableOf(const CTreeItem_DetailReport& item, const CListFormat& format);

// A font of the print appearance: height in tenths of a point (0: the
// screen's tiny logical font of a fresh list), weight 700 bold or 400.
struct CReportFont {
  std::string face = "Times New Roman";
  int height = 0;
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
};

// How lists print and export: colours 0x00BBGGRR, lengths in tenths of a
// millimetre.
struct CPrintAppearance {
  int32_t headerTextColor = 0xffffff;
  int32_t headerBackgroundColor = 0x7f0000;
  int32_t lineColor = 0x7f0000;
  int32_t bodyTextColor = 0;
  int32_t bodyBackgroundColor = 0xffffff;
  CReportFont headerFont, bodyFont;
  int spacingX = 0, spacingY = 0;
  int paddingX = 10, paddingY = 10;
  int lineWidth = 5;
  int marginLeft = 200, marginTop = 200, marginRight = 200, marginBottom = 200;
  bool repeatHeading = true;
  std::string breakCharacters = " ";

  // The appearance of a fresh list with the system's colours.
  static CPrintAppearance Defaults(const SystemColors& colors);
  // The fresh appearance with the colours and fonts of the Printing settings.
  static CPrintAppearance FromSettings(const PrintSettings& print, const SystemColors& colors);
};

// "#RRGGBB" of a colour value 0x00BBGGRR.
std::string HtmlColor(int32_t color);
// The HTML size (1 to 7) of a font height in tenths of a point.
int HtmlFontSize(int height);
// The text with <, >, &, " and ' as entities.
std::string HtmlEscape(std::string_view text);

// The header of an HTML report.
struct CHtmlReportInfo {
  std::string author;         // the logged-on user
  std::string generator;      // the application's title
  std::string documentTitle;  // the database's file title
  std::string reportTitle;    // GetReportTitle of the list's item; "" for none
};
// The HTML page of a table (UTF-8, lines ended by CR LF).
std::string HtmlReport(const CReportTable& table, const CPrintAppearance& look, const CHtmlReportInfo& info);

// Options of the text export (dialog 179).
struct CTextExportOptions {
  std::string delimiter = "\t";  // one character
  std::string quote;             // one character, or "" for none
  bool headings = false;         // the headings on the first line
};
// The delimiter of dialog 179: tab, or the "Other" text when it is exactly
// one character; the quote: the combo text when it is exactly one character.
CTextExportOptions TextExportOptionsOf(bool other, std::string_view otherText, std::string_view quoteText,
                                       bool headings);
// The delimited text of a table (lines ended by CR LF). A field that holds
// the delimiter, the quote or a line break is quoted (with '"' when there is
// no quote character), the quote doubled inside.
std::string TextReport(const CReportTable& table, const CTextExportOptions& options);

// ---- Printed layout -----------------------------------------------------------

// Measures texts in device units in one of the two fonts.
class ITextMeasure {
 public:
  enum class EFont { kHeader, kBody };
  virtual ~ITextMeasure() = default;
  virtual int TextWidth(EFont font, std::string_view text) = 0;
  virtual int LineHeight(EFont font) = 0;
};

// Breaks a text into lines that fit width: after the last break character
// that lets the line fit, at every line feed, and inside a word that is
// wider than the line. Every line holds at least one character, so a width
// too small for any text still ends.
std::vector<std::string> WrapText(std::string_view text, int width, std::string_view breakCharacters,
                                  ITextMeasure& measure, ITextMeasure::EFont font);

// A printed list in device units.
struct CPrintLayout {
  int left = 0, top = 0, width = 0, height = 0;  // the printable area
  int spacingX = 0, spacingY = 0, paddingX = 0, paddingY = 0, lineWidth = 1;
  std::vector<int> columnWidths;
  int headingHeight = 0;
  std::vector<int> rowHeights;
  std::vector<size_t> pageStarts;  // the first row of every page
};
// Lays a table out on pages of pageWidth x pageHeight device units at
// dpiX x dpiY; lengths of the appearance converted from tenths of a
// millimetre. Columns shrink to the printable width, not below their widest
// heading word unless fifty rounds do not suffice. A row taller than a page
// gets a page of its own (and is cut at its end).
CPrintLayout LayOutTable(const CReportTable& table, const CPrintAppearance& look, int pageWidth, int pageHeight,
                         int dpiX, int dpiY, ITextMeasure& measure);

// Pages of a printed tree: items per page (at least one) and the pages.
struct CTreePages {
  int itemsPerPage = 1;
  int pages = 1;
};
CTreePages TreePages(int items, int itemHeight, int pageHeight, int reservedItems);
