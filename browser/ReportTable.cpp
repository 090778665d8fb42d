/*
 * Builds a CReportTable from a report item's columns and loaded rows, right-aligning number
 * columns and cutting each cell to kMaxReportCell bytes.
 */
#include "browser/Report.h"
#include "browser/TreeItem.h"

namespace {

// The text cut to at most n bytes without splitting a UTF-8 character.
std::string CutCell(std::string text) {
  if (text.size() <= kMaxReportCell) return text;
  size_t end = kMaxReportCell;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // The loop stepped back over continuation bytes: if byte 1019 continues a character begun at
  // 1018, 1018 bytes remain.
  text.resize(end);
  return text;
}

}  // namespace

CReportTable ReportTableOf(const CTreeItem_DetailReport& item, const CListFormat& format) {
  CReportTable table;
  const std::vector<CListColumn>& columns = item.GetColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    table.headings.push_back(ColumnHeading(columns, int(c)));
    table.align.push_back(columns[c].kind == EColumnKind::kNumber ? EReportAlign::kRight : EReportAlign::kLeft);
  }
  for (size_t r = 0; r < item.GetRowCount(); ++r) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < columns.size(); ++c) cells.push_back(CutCell(item.GetRow(r)->GetColumnText(int(c), format)));
    table.rows.push_back(std::move(cells));
  }
  return table;
}

