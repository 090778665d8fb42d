// The painting of a printed list, shared by the window program and the
// PDF library of sentrack-cli (browser/pdf).
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "browser/gui/ReportCommands.h"

namespace {

// Unpacks a color whose low byte is red, the next byte green and the third blue; the top byte is
// ignored. For example, 0x0000FF gives red 255, green 0, blue 0.
QColor ColorOf(int32_t c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

// The printer font of an appearance font; a fresh list's tiny screen font
// prints at the program's sizes.
QFont PrinterFont(const CReportFont& f, int defaultPoints, bool defaultBold, QPaintDevice& printer) {
  // A height above zero marks a font set in the appearance, and then it is bold only at weight
  // exactly 700. Otherwise the program's default bold applies.
  QFont font(QString::fromStdString(f.face), -1, (f.height > 0 ? f.weight == 700 : defaultBold) ? QFont::Bold : QFont::Normal,
             f.italic);
  // Heights are tenths of a point, so height 120 prints at 12 points; a height of zero or less
  // prints at defaultPoints.
  font.setPointSizeF(f.height > 0 ? f.height / 10.0 : defaultPoints);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  // Binding the font to the printer makes its metrics use the printer's resolution rather than the
  // screen's.
  return QFont(font, &printer);
}

// Gives LayOutTable the metrics of the same printer-bound fonts that later paint, so the laid-out
// widths and heights match the drawn text.
class CQtMeasure : public ITextMeasure {
 public:
  CQtMeasure(const QFont& header, const QFont& body, QPaintDevice* device)
      : m_header(header, device), m_body(body, device) {}
  int TextWidth(EFont font, std::string_view text) override {
    return Metrics(font).horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
  }
  int LineHeight(EFont font) override { return Metrics(font).lineSpacing(); }

 private:
  const QFontMetrics& Metrics(EFont font) const { return font == EFont::kHeader ? m_header : m_body; }
  QFontMetrics m_header, m_body;
};

Qt::Alignment AlignOf(EReportAlign align) {
  switch (align) {
    case EReportAlign::kRight: return Qt::AlignRight;
    case EReportAlign::kCenter: return Qt::AlignHCenter;
    case EReportAlign::kLeft: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

// A QPrinter drops its margins through setFullPage; any other paged device gets zero page margins.
// The rect comes back in pixels at the device's vertical logical DPI.
QRect FullPage(QPagedPaintDevice& device) {
  if (auto* printer = dynamic_cast<QPrinter*>(&device)) {
    printer->setFullPage(true);
  } else {
    device.setPageMargins(QMarginsF(0, 0, 0, 0));
  }
  return device.pageLayout().fullRectPixels(device.logicalDpiY());
}


int PaintTable(QPagedPaintDevice& printer, const CReportTable& table, const CPrintAppearance& look) {
  const QRect page = FullPage(printer);
  QPainter painter(&printer);
  // When no painter can begin on the device, nothing is painted and 0 pages are reported.
  if (!painter.isActive()) return 0;
  const QFont headerFont = PrinterFont(look.headerFont, 14, true, printer);
  const QFont bodyFont = PrinterFont(look.bodyFont, 12, false, printer);
  CQtMeasure measure(headerFont, bodyFont, &printer);
  const CPrintLayout layout =
      LayOutTable(table, look, page.width(), page.height(), printer.logicalDpiX(), printer.logicalDpiY(), measure);

  // The background is inset by the spacing, the text by spacing plus padding, and the border
  // covers the whole cell. The clip keeps long text inside its cell.
  auto drawRow = [&](int y, int height, const std::vector<std::string>& cells, bool heading) {
    int x = layout.left;
    for (size_t c = 0; c < layout.columnWidths.size(); ++c) {
      const int w = layout.columnWidths[c];
      const QRect cell(x, y, w, height);
      painter.save();
      painter.setClipRect(cell);
      painter.fillRect(cell.adjusted(layout.spacingX, layout.spacingY, -layout.spacingX, -layout.spacingY),
                       ColorOf(heading ? look.headerBackgroundColor : look.bodyBackgroundColor));
      painter.setFont(heading ? headerFont : bodyFont);
      painter.setPen(ColorOf(heading ? look.headerTextColor : look.bodyTextColor));
      const auto font = heading ? ITextMeasure::EFont::kHeader : ITextMeasure::EFont::kBody;
      const QRect inner = cell.adjusted(layout.spacingX + layout.paddingX, layout.spacingY + layout.paddingY,
                                        -layout.spacingX - layout.paddingX, -layout.spacingY - layout.paddingY);
      // A row with fewer cells than columns leaves the rest empty; a column without an alignment
      // is left-aligned.
      const std::string text = c < cells.size() ? cells[c] : std::string();
      const int lineHeight = measure.LineHeight(font);
      int lineY = inner.top();
      // The width is held at least 1 for a cell narrower than its insets. A line starting at or
      // below the cell's bottom is not drawn.
      for (const std::string& line : WrapText(text, std::max(1, inner.width()), look.breakCharacters, measure, font)) {
        if (lineY >= cell.bottom()) break;
        const Qt::Alignment align = AlignOf(c < table.align.size() ? table.align[c] : EReportAlign::kLeft);
        painter.drawText(QRect(inner.left(), lineY, inner.width(), lineHeight), int(align | Qt::AlignVCenter),
                         QString::fromStdString(line));
        lineY += lineHeight;
      }
      painter.setPen(QPen(ColorOf(look.lineColor), layout.lineWidth, Qt::SolidLine));
      painter.drawRect(cell);
      painter.restore();
      x += w;
    }
  };

  // pageStarts holds each page's first row, and the last page runs to the table's end. With
  // pageStarts {0, 40} and 55 rows, page 1 gets rows 0–39 and page 2 rows 40–54.
  const int pages = int(layout.pageStarts.size());
  for (int p = 0; p < pages; ++p) {
    // The first page is the one the painter opened on, so a new page is started only before later
    // pages.
    if (p > 0) printer.newPage();
    int y = layout.top;
    // Page 1 always gets the heading; later pages get it only when repeatHeading is set.
    if (p == 0 || look.repeatHeading) {
      drawRow(y, layout.headingHeight, table.headings, true);
      y += layout.headingHeight;
    }
    const size_t end = p + 1 < pages ? layout.pageStarts[size_t(p) + 1] : table.rows.size();
    for (size_t r = layout.pageStarts[size_t(p)]; r < end; ++r) {
      drawRow(y, layout.rowHeights[r], table.rows[r], false);
      y += layout.rowHeights[r];
    }
  }
  return pages;
}

