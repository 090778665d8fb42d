/*
 * Turns a report table (headings, alignments and cell texts) into an HTML page or a delimited text
 * file, and computes the printed layout of a list. HtmlReport builds the font tags once per report
 * from a CPrintAppearance and wraps every heading and cell in them, while TextReport quotes each
 * field by the rules of TextField. LayOutTable converts the appearance's lengths to device units
 * and sizes columns from ITextMeasure widths. It then shrinks the columns to the page, wraps cells
 * with WrapText to get row heights and splits the rows into pages. TreePages does the simpler page
 * count of a printed tree.
 */
#include "browser/Report.h"

#include <algorithm>
#include <cstdio>


namespace {

// The length in bytes of the UTF-8 character at text[i] (1 for a stray byte).
size_t CharLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // The lead byte decides the length: 110xxxxx starts 2 bytes, 1110xxxx 3 and 11110xxx 4, so 0xC3
  // of "é" gives 2; a continuation or invalid byte counts as 1, so callers still move forward.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // Clamped to the bytes left, so a sequence cut at the end of the text (a lone 0xC3 as the last
  // byte) reads as 1 and never reaches past text.size().
  return std::min(n, text.size() - i);
}

// Judged by the lead byte only: ";" and "é" count as one character, while "ab" and "" do not.
bool IsOneCharacter(std::string_view text) { return !text.empty() && CharLength(text, 0) == text.size(); }

}  // namespace

// ---- Appearance -------------------------------------------------------------------

CPrintAppearance CPrintAppearance::Defaults(const SystemColors& colors) {
  // Starts from the member defaults and takes only the two text colours from the system;
  // backgrounds, line colour, fonts and lengths keep their defaults.
  CPrintAppearance look;
  look.headerTextColor = colors.highlightText;
  look.bodyTextColor = colors.windowText;
  return look;
}

CPrintAppearance CPrintAppearance::FromSettings(const PrintSettings& p, const SystemColors& colors) {
  // Defaults supply the lengths, margins and break characters; every colour and both fonts are
  // then replaced from the settings, so the system text colours set by Defaults do not survive
  // here.
  CPrintAppearance look = Defaults(colors);
  look.headerTextColor = p.headerTextColor;
  look.headerBackgroundColor = p.headerBackgroundColor;
  look.bodyTextColor = p.bodyTextColor;
  look.bodyBackgroundColor = p.bodyBackgroundColor;
  look.lineColor = p.lineColor;
  auto font = [](const std::string& face, int size, int bold, int italic, int underline, int strikeOut) {
    CReportFont f;
    f.face = face;
    // Settings hold whole points and the appearance keeps tenths, so 12 becomes 120.
    f.height = size * 10;
    // Any nonzero bold flag maps to 700, the one weight FontTags turns into bold.
    f.weight = bold ? 700 : 400;
    f.italic = italic != 0;
    f.underline = underline != 0;
    f.strikeOut = strikeOut != 0;
    return f;
  };
  look.headerFont = font(p.headerFontName, p.headerFontSize, p.headerFontBold, p.headerFontItalic,
                         p.headerFontUnderline, p.headerFontStrikeOut);
  look.bodyFont = font(p.bodyFontName, p.bodyFontSize, p.bodyFontBold, p.bodyFontItalic, p.bodyFontUnderline,
                       p.bodyFontStrikeOut);
  return look;
}

// ---- HTML -------------------------------------------------------------------------

std::string HtmlColor(int32_t color) {
  char text[8];
  const uint32_t c = uint32_t(color);
  // The value keeps red in its low byte and HTML wants red first: 0x7F0000 gives "#00007F". The
  // buffer holds '#', six digits and the terminating zero.
  std::snprintf(text, sizeof text, "#%.2X%.2X%.2X", c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
  return text;
}

int HtmlFontSize(int height) {
  // Whole points, then bands: 120 (12 pt) gives 3, 0 gives 1, and anything from 28 pt up gives 7.
  const int p = height / 10;
  if (p <= 9) return 1;
  if (p <= 11) return 2;
  if (p <= 13) return 3;
  if (p <= 15) return 4;
  if (p <= 19) return 5;
  if (p <= 27) return 6;
  return 7;
}

namespace {

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// A cell's text: escaped, its line breaks as <br>, "&nbsp;" when empty.
void AppendHtmlCellText(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += "&nbsp;";
    return;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR directly before a LF is dropped so the pair gives one <br>; a lone CR or LF gives its
    // own, so "a\r\nb\rc" becomes "a<br>b<br>c".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      out += "<br>";
    } else {
      // Escaped byte by byte; the bytes of a multi-byte UTF-8 character pass unchanged, as none of
      // them is one of the escaped ASCII characters.
      AppendHtmlEscaped(out, text.substr(i, 1));
    }
  }
}

// The face as a CSS font-family: a quoted CSS string, escaped for the
// attribute it stands in.
std::string CssFontFamily(std::string_view face) {
  std::string css = "font-family: '";
  for (char c : face) {
    // Inside the single-quoted CSS string a quote or backslash gets a backslash in front; line
    // breaks are left out.
    if (c == '\'' || c == '\\') css += '\\';
    if (c == '\n' || c == '\r') continue;
    css += c;
  }
  css += "'";
  // The whole declaration is HTML-escaped because it stands inside the double-quoted style
  // attribute, which turns the CSS quotes into &#39;.
  return HtmlEscape(css);
}

// The tags around every text of a font, made once per report.
struct CFontTags {
  std::string open, close;
};
CFontTags FontTags(const CReportFont& font, int32_t color) {
  CFontTags tags;
  tags.open = "<font style=\"" + CssFontFamily(font.face) + "\" size=\"" + std::to_string(HtmlFontSize(font.height)) +
              "\" color=\"" + HtmlColor(color) + "\">";
  // Only weight 700 gives <strong>. Each later tag opens inside the earlier ones and its closing
  // tag goes in front, so bold and italic give "<strong><em>" and "</em></strong></font>".
  if (font.weight == 700) tags.open += "<strong>", tags.close = "</strong>";
  if (font.italic) tags.open += "<em>", tags.close = "</em>" + tags.close;
  if (font.underline) tags.open += "<u>", tags.close = "</u>" + tags.close;
  tags.close += "</font>";
  return tags;
}

void AppendFontText(std::string& out, std::string_view text, const CFontTags& tags) {
  out += tags.open;
  AppendHtmlCellText(out, text);
  out += tags.close;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

namespace {

const char* AlignName(EReportAlign align) {
  switch (align) {
    case EReportAlign::kRight: return "right";
    case EReportAlign::kCenter: return "center";
    case EReportAlign::kLeft: break;
  }
  return "left";
}

}  // namespace

std::string HtmlReport(const CReportTable& table, const CPrintAppearance& look, const CHtmlReportInfo& info) {
  std::string out;
  out += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n";
  out += "<HEAD>\r\n";
  out += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n";
  out += "<META NAME=\"Author\" CONTENT=\"" + HtmlEscape(info.author) + "\">\r\n";
  out += "<META NAME=\"GENERATOR\" CONTENT=\"" + HtmlEscape(info.generator) + "\">\r\n";
  out += "<TITLE>" + HtmlEscape(info.documentTitle) + "</TITLE>\r\n";
  out += "</HEAD>\r\n";
  if (!info.reportTitle.empty()) out += "<BR><B>" + HtmlEscape(info.reportTitle) + "</B><BR>&nbsp;";
  // Appearance lengths in tenths of a millimetre become table attributes by this factor,
  // truncated: the default padding 10 gives 2 and the line width 5 gives 1.
  const auto scaled = [](int tenths) { return std::to_string(int(tenths * 0.209973)); };
  out += "<TABLE cellpadding=" + scaled(look.paddingX) + " cellspacing=" + scaled(look.spacingX) +
         " border=" + scaled(look.lineWidth) + " width=\"100%\">\r\n";
  // Built once and reused for every heading and cell.
  const CFontTags headerTags = FontTags(look.headerFont, look.headerTextColor);
  const CFontTags bodyTags = FontTags(look.bodyFont, look.bodyTextColor);
  const std::string headerColor = HtmlColor(look.headerBackgroundColor);
  const std::string rowStart = "<tr bgcolor=\"" + HtmlColor(look.bodyBackgroundColor) + "\">";
  out += "<tr>\r\n";
  for (size_t c = 0; c < table.headings.size(); ++c) {
    // Alignment is applied to the header cells; a heading beyond the align vector is left-aligned.
    const EReportAlign align = c < table.align.size() ? table.align[c] : EReportAlign::kLeft;
    out += std::string("<th align=\"") + AlignName(align) + "\" bgcolor=\"" + headerColor + "\">";
    AppendFontText(out, table.headings[c], headerTags);
    out += "</th>\r\n";
  }
  out += "</tr>\r\n\r\n";
  // Each body row writes as many cells as it holds, whatever the number of headings, and every row
  // gets the body background through rowStart.
  for (const std::vector<std::string>& row : table.rows) {
    out += rowStart;
    for (const std::string& cell : row) {
      out += "<td>";
      AppendFontText(out, cell, bodyTags);
      out += "</td>\r\n";
    }
    out += "</tr>\r\n";
  }
  out += "</TABLE>\r\n";
  return out;
}

// ---- Delimited text ------------------------------------------------------------------

CTextExportOptions TextExportOptionsOf(bool other, std::string_view otherText, std::string_view quoteText,
                                       bool headings) {
  CTextExportOptions options;
  // The delimiter stays a tab unless "Other" is chosen and its text is one character; an empty or
  // longer text keeps the tab.
  if (other && IsOneCharacter(otherText)) options.delimiter = std::string(otherText);
  // A quote text of several characters, such as a preset label, leaves the quote empty, meaning no
  // quote character.
  if (IsOneCharacter(quoteText)) options.quote = std::string(quoteText);
  options.headings = headings;
  return options;
}

namespace {

std::string TextField(const std::string& text, const CTextExportOptions& options) {
  // Without a quote character a field needs quotes only when it holds a line break, the delimiter
  // or a '"'.
  const bool needsQuotes = text.find_first_of("\r\n") != std::string::npos ||
                           (!options.delimiter.empty() && text.find(options.delimiter) != std::string::npos) ||
                           (!options.quote.empty() && text.find(options.quote) != std::string::npos) ||
                           (options.quote.empty() && text.find('"') != std::string::npos);
  // With a quote character set, every field is wrapped in it whether it needs it or not; only the
  // no-quote case can pass text unchanged.
  if (options.quote.empty() && !needsQuotes) return text;
  const std::string quote = options.quote.empty() ? std::string("\"") : options.quote;
  std::string out = quote;
  // Doubles each quote inside: with quote "'" the text it's becomes 'it''s'; with none, say "hi"
  // becomes "say ""hi""". Comparing quote.size() bytes keeps a multi-byte quote character whole.
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, quote.size(), quote) == 0) {
      out += quote + quote;
      i += quote.size();
    } else {
      out += text[i++];
    }
  }
  out += quote;
  return out;
}

void AppendTextLine(std::string& out, const std::vector<std::string>& fields, const CTextExportOptions& options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    // A short row writes fewer delimiters rather than empty trailing fields.
    if (i > 0) out += options.delimiter;
    out += TextField(fields[i], options);
  }
  out += "\r\n";
}

}  // namespace

std::string TextReport(const CReportTable& table, const CTextExportOptions& options) {
  std::string out;
  if (options.headings) AppendTextLine(out, table.headings, options);
  for (const std::vector<std::string>& row : table.rows) AppendTextLine(out, row, options);
  return out;
}

// ---- Print layout ------------------------------------------------------------------

std::vector<std::string> WrapText(std::string_view text, int width, std::string_view breakCharacters,
                                  ITextMeasure& measure, ITextMeasure::EFont font) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Running while start <= size lets an empty text, or one ending in a line feed, give a final
  // empty line: "a\n" gives "a" and "".
  while (start <= text.size()) {
    const size_t feed = text.find('\n', start);
    std::string_view rest = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // A CR before the LF is dropped so CR LF text wraps like LF text.
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    // Break the paragraph into lines.
    while (true) {
      if (rest.empty() || measure.TextWidth(font, rest) <= width) {
        lines.emplace_back(rest);
        break;
      }
      // The longest prefix that fits, at least one character.
      size_t fit = CharLength(rest, 0);
      // Grows the prefix one UTF-8 character at a time while the measured width fits, so a line
      // never ends inside a character, and a first character too wide on its own is still taken.
      for (size_t end = fit; end < rest.size();) {
        const size_t next = end + CharLength(rest, end);
        if (measure.TextWidth(font, rest.substr(0, next)) > width) break;
        fit = end = next;
      }
      // Prefer the last break character inside it.
      size_t cut = fit;
      // Searches back from the fit for a break character and ends the line just after it; with
      // none the word is cut at the fit. Example: "hello world" fitting 8 bytes cuts after the
      // space at 5, giving "hello " and "world".
      for (size_t i = fit; i > 0; --i) {
        if (breakCharacters.find(rest[i - 1]) != std::string_view::npos) {
          cut = i;
          break;
        }
      }
      lines.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
      // Stops once the rest is used up, so a cut at the very end adds no empty line.
      if (rest.empty()) break;
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

CPrintLayout LayOutTable(const CReportTable& table, const CPrintAppearance& look, int pageWidth, int pageHeight,
                         int dpiX, int dpiY, ITextMeasure& measure) {
  CPrintLayout layout;
  // Tenths of a millimetre to device units.
  const auto x = [dpiX](int tenths) { return int(int64_t(tenths) * dpiX / 254); };
  const auto y = [dpiY](int tenths) { return int(int64_t(tenths) * dpiY / 254); };
  layout.spacingX = x(look.spacingX);
  layout.spacingY = y(look.spacingY);
  layout.paddingX = x(look.paddingX);
  layout.paddingY = y(look.paddingY);
  // The thinner of the two directions, and never below one device unit.
  layout.lineWidth = std::max(1, std::min(x(look.lineWidth), y(look.lineWidth)));
  layout.left = x(look.marginLeft);
  layout.top = y(look.marginTop);
  // At least 1 even when the margins are wider than the page.
  layout.width = std::max(1, pageWidth - x(look.marginRight) - layout.left);
  layout.height = std::max(1, pageHeight - y(look.marginBottom) - layout.top);

  using EFont = ITextMeasure::EFont;
  const int extraX = 2 * layout.paddingX + 2 * layout.spacingX;
  const int extraY = 2 * layout.paddingY + 2 * layout.spacingY;
  const auto textWidth = [&](EFont font, std::string_view text) {
    // An empty text is measured as "a", so an empty word or cell line still has a width.
    return measure.TextWidth(font, text.empty() ? std::string_view("a") : text) + extraX;
  };
  const size_t columns = table.headings.size();
  std::vector<int> minimum(columns, 0);
  std::vector<int>& widths = layout.columnWidths;
  widths.assign(columns, 0);
  for (size_t c = 0; c < columns; ++c) {
    const std::string& heading = table.headings[c];
    size_t start = 0;
    while (true) {
      const size_t space = heading.find(' ', start);
      // The widest space-separated word of the heading in the header font becomes the column's
      // minimum; with no space left, npos - start makes substr take the rest.
      minimum[c] = std::max(minimum[c], textWidth(EFont::kHeader, std::string_view(heading).substr(start, space - start)));
      if (space == std::string::npos) break;
      start = space + 1;
    }
    widths[c] = minimum[c];
    for (const auto& row : table.rows) {
      if (c < row.size()) {
        // The widest line of the cell, as line feeds break it anyway.
        size_t s = 0;
        while (true) {
          const size_t feed = row[c].find('\n', s);
          // From the minimum, the width grows to the widest body line of the column.
          widths[c] = std::max(widths[c], textWidth(EFont::kBody, std::string_view(row[c]).substr(s, feed - s)));
          if (feed == std::string::npos) break;
          s = feed + 1;
        }
      }
    }
  }
  const auto sum = [&widths] {
    int64_t total = 0;
    for (int w : widths) total += w;
    return total;
  };
  int64_t total = sum();
  // Each round scales every column by width / total but not below its minimum, which can leave the
  // sum too wide, so it repeats. Example: width 1000, columns 800 and 600 with minimum 100 give
  // 571 and 428, total 999, after one round.
  for (int round = 0; round < 50 && total > layout.width; ++round) {
    for (size_t c = 0; c < columns; ++c) widths[c] = std::max(minimum[c], int(int64_t(layout.width) * widths[c] / total));
    total = sum();
  }
  if (total > layout.width) {
    // When the minimums alone exceed the width, the columns shrink proportionally regardless of
    // them, at least 1 each: minimums 700 and 500 on a width of 1000 give 583 and 416.
    for (size_t c = 0; c < columns; ++c) widths[c] = std::max(1, int(int64_t(layout.width) * widths[c] / total));
  }

  const auto cellHeight = [&](EFont font, const std::string& text, int width) {
    // Wraps inside the cell's text area, kept at least 1 wide when padding and spacing exceed the
    // column.
    const int inner = std::max(1, width - extraX);
    const size_t lines = WrapText(text, inner, look.breakCharacters, measure, font).size();
    return int(lines) * measure.LineHeight(font) + extraY;
  };
  layout.headingHeight = 0;
  for (size_t c = 0; c < columns; ++c)
    layout.headingHeight = std::max(layout.headingHeight, cellHeight(EFont::kHeader, table.headings[c], widths[c]));
  for (const auto& row : table.rows) {
    // A row is at least one body line high, so an empty row or one with fewer cells still has a
    // height; cells beyond the headings are not measured.
    int h = measure.LineHeight(EFont::kBody) + extraY;
    for (size_t c = 0; c < columns && c < row.size(); ++c) h = std::max(h, cellHeight(EFont::kBody, row[c], widths[c]));
    layout.rowHeights.push_back(h);
  }

  // A row starts a new page when it would overflow this one; a row taller
  // than a page stands alone on its page.
  layout.pageStarts.push_back(0);
  // The first page starts with the heading's height already used.
  int64_t used = layout.headingHeight;
  for (size_t r = 0; r < layout.rowHeights.size(); ++r) {
    const int h = layout.rowHeights[r];
    // A row that overflows starts a new page unless it is already the first on its page. Example:
    // height 1000, heading 100, rows of 300: rows 0 to 2 fill exactly 1000, and row 3 opens page
    // two with 400 used when the heading repeats.
    if (used + h > layout.height && r != layout.pageStarts.back()) {
      layout.pageStarts.push_back(r);
      used = h + (look.repeatHeading ? layout.headingHeight : 0);
    } else {
      used += h;
    }
  }
  return layout;
}

CTreePages TreePages(int items, int itemHeight, int pageHeight, int reservedItems) {
  CTreePages pages;
  // Whole items that fit, less the reserved ones, at least 1; with a zero or negative item height
  // it stays 1.
  if (itemHeight > 0) pages.itemsPerPage = std::max(1, pageHeight / itemHeight - reservedItems);
  // Rounds up, and zero items still make one page. Example: 45 items of height 20 on a page of 500
  // with 3 reserved: 22 per page, 3 pages.
  pages.pages = items <= 0 ? 1 : (items - 1) / pages.itemsPerPage + 1;
  return pages;
}
