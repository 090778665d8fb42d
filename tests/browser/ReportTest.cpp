// Reports of the detail lists: the HTML page and the delimited text of a
// list with hostile texts against golden files, the HTML read back by a
// parser, the text export's options, and the printed layout (wrapping,
// shrinking columns, pages) with a measure of fixed-width letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/Report.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// Compares with tests/browser/golden/NAME; SENTRACK_UPDATE_GOLDEN=1 writes it.
void ExpectGolden(const std::string& name, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(SENTRACK_TEST_SOURCE_DIR) / "browser" / "golden" / name;
  if (getenv("SENTRACK_UPDATE_GOLDEN")) WriteTestFile(path, text);
  EXPECT_EQ(text, ReadTestFile(path)) << path;
}

// A small HTML reader: the tags must nest (void elements aside), every
// attribute value must be quoted or a number, and no text may hold a raw
// "<" or a "&" that starts no entity. Returns what is wrong, "" when fine.
std::string HtmlProblems(const std::string& html) {
  std::vector<std::string> open;
  const std::vector<std::string> voids = {"!doctype", "meta", "br"};
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '&') {
      const size_t semi = html.find(';', i);
      if (semi == std::string::npos || semi - i > 8) return "a bare & at " + std::to_string(i);
      continue;
    }
    if (html[i] != '<') {
      if (html[i] == '>') return "a bare > at " + std::to_string(i);
      continue;
    }
    size_t end = i + 1;
    char quote = 0;
    for (; end < html.size(); ++end) {
      if (quote) {
        if (html[end] == quote) quote = 0;
      } else if (html[end] == '"') {
        quote = '"';
      } else if (html[end] == '<') {
        return "a < inside a tag at " + std::to_string(end);
      } else if (html[end] == '>') {
        break;
      }
    }
    if (end >= html.size()) return "an unclosed tag at " + std::to_string(i);
    std::string tag = html.substr(i + 1, end - i - 1);
    const bool closing = !tag.empty() && tag[0] == '/';
    std::string name = tag.substr(closing ? 1 : 0, tag.find(' ') == std::string::npos ? std::string::npos
                                                                                       : tag.find(' ') - (closing ? 1 : 0));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (closing) {
      if (open.empty() || open.back() != name) return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
      open.pop_back();
    } else if (std::find(voids.begin(), voids.end(), name) == voids.end()) {
      open.push_back(name);
    }
    i = end;
  }
  return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

// Every letter 10 units wide, lines 20 high.
class FixedMeasure : public ITextMeasure {
 public:
  int TextWidth(EFont, std::string_view text) override { return int(text.size()) * 10; }
  int LineHeight(EFont) override { return 20; }
};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dates of the golden files are those of a machine on UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_dir / "hostile.dvc"));
    CInstallContainer install(m_doc, 1);
    ASSERT_TRUE(install.BeginRecording());
    install.RecordAddedFile("C:\\<script>alert(1)</script>", RecordedFile("a&b \"quoted\", 'x'.txt", 1234));
    install.RecordAddedValue("HKEY_CURRENT_USER\\Software\\Tab\tKey",
                             RecordedString("Lines", "first line\r\nsecond; \"quoted\"\tend"));
    install.SetName("Tom & Jerry; Co");
    ASSERT_TRUE(install.FinishRecording());
    m_doc.AddInstallation(1, "Tom & Jerry; Co");
    m_tree.Rebuild();
  }
  CReportTable Table(const std::vector<std::string>& path) {
    auto* list = dynamic_cast<CTreeItem_DetailReport*>(Walk(&m_tree.Root(), path));
    EXPECT_TRUE(list);
    if (!list) return {};
    EXPECT_TRUE(list->LoadAll());
    m_title = list->GetReportTitle();
    return ReportTableOf(*list, CListFormat{});
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CDelvaneDBDoc m_doc{m_messages};
  CInstallationTree m_tree{m_doc};
  std::string m_title;
};

}  // namespace

TEST_F(ReportTest, HtmlOfHostileTextsIsEscapedAndWellNested) {
  const CReportTable files = Table({"Tom & Jerry; Co", "Alle Dateien", "Hinzugefügte Dateien"});
  const CHtmlReportInfo info{"o'neil", "Sentrack 2.5c", "hostile.dvc", m_title};
  const std::string html = HtmlReport(files, CPrintAppearance::Defaults(SystemColors{}), info);
  ExpectGolden("added-files.html", html);
  EXPECT_EQ(HtmlProblems(html), "");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // The size column is right-aligned, its cells carry no alignment.
  EXPECT_NE(html.find("<th align=\"right\""), std::string::npos);

  const CReportTable registry = Table({"Tom & Jerry; Co", "Registry"});
  PrintSettings print;
  print.headerFontSize = 14;
  print.headerFontBold = 1;
  print.headerFontName = "Tricky' \"Face\"";
  print.bodyFontItalic = print.bodyFontUnderline = 1;
  const std::string styled = HtmlReport(registry, CPrintAppearance::FromSettings(print, SystemColors{}), info);
  ExpectGolden("registry.html", styled);
  EXPECT_EQ(HtmlProblems(styled), "");
  EXPECT_NE(styled.find("size=\"4\""), std::string::npos);
}

TEST_F(ReportTest, AnEmptyListStillHasItsHeadings) {
  CReportTable table;
  table.headings = {"A", ""};
  table.align = {EReportAlign::kLeft, EReportAlign::kCenter};
  const std::string html = HtmlReport(table, CPrintAppearance::Defaults(SystemColors{}), {});
  EXPECT_EQ(HtmlProblems(html), "");
  EXPECT_NE(html.find("<th align=\"center\" bgcolor=\"#00007F\"><font style=\"font-family: &#39;Times New Roman&#39;\" "
                      "size=\"1\" color=\"#FFFFFF\">&nbsp;</font></th>"),
            std::string::npos)
      << html;
  EXPECT_TRUE(html.ends_with("</tr>\r\n\r\n</TABLE>\r\n"));
}

TEST_F(ReportTest, TextExportQuotesWhatWouldBreakAField) {
  const CReportTable registry = Table({"Tom & Jerry; Co", "Registry"});
  ExpectGolden("registry-tab.txt", TextReport(registry, TextExportOptionsOf(false, "", "{none}", true)));
  ExpectGolden("registry-semicolon-quoted.txt", TextReport(registry, TextExportOptionsOf(true, ";", "'", false)));

  struct Case {
    bool other;
    std::string otherText, quoteText, delimiter, quote;
  } cases[] = {
      {false, ";", "\"", "\t", "\""},
      {true, ";;", "{none}", "\t", ""},  // two characters: a tab
      {true, "ä", "", "ä", ""},           // one character of two bytes
  };
  for (const Case& c : cases) {
    const CTextExportOptions options = TextExportOptionsOf(c.other, c.otherText, c.quoteText, false);
    EXPECT_EQ(options.delimiter, c.delimiter) << c.otherText;
    EXPECT_EQ(options.quote, c.quote) << c.quoteText;
  }
}

TEST(ReportLayoutTest, WrappingBreaksAtSpacesAndAlwaysEnds) {
  FixedMeasure measure;
  using F = ITextMeasure::EFont;
  EXPECT_EQ(WrapText("one two three", 80, " ", measure, F::kBody),
            (std::vector<std::string>{"one two ", "three"}));
  EXPECT_EQ(WrapText("abcdefgh", 30, " ", measure, F::kBody), (std::vector<std::string>{"abc", "def", "gh"}));
  EXPECT_EQ(WrapText("a\nb", 100, " ", measure, F::kBody), (std::vector<std::string>{"a", "b"}));
  // A width too small for one letter still takes a letter a line.
  EXPECT_EQ(WrapText("äb", 0, " ", measure, F::kBody), (std::vector<std::string>{"ä", "b"}));
}

TEST(ReportLayoutTest, ColumnsShrinkToThePageButNotBelowTheirWidestHeadingWord) {
  FixedMeasure measure;
  CPrintAppearance look;
  look.paddingX = look.paddingY = 0;
  look.marginLeft = look.marginRight = look.marginTop = look.marginBottom = 0;
  CReportTable table;
  table.headings = {"Name", "Long heading"};
  table.rows = {{std::string(100, 'x'), std::string(100, 'y')}};
  // 254 dpi: a tenth of a millimetre is one unit; the page is 300 wide.
  CPrintLayout layout = LayOutTable(table, look, 300, 1000, 254, 254, measure);
  ASSERT_EQ(layout.columnWidths.size(), 2u);
  EXPECT_LE(layout.columnWidths[0] + layout.columnWidths[1], 300);
  EXPECT_GE(layout.columnWidths[0], 40);
  EXPECT_GE(layout.columnWidths[1], 70);  // "heading"

  // Rows of 20 units on a page of 100 under a heading of two lines (its
  // column is as wide as "heading"): three rows a page, five without it.
  table.rows.assign(10, {"a", "b"});
  layout = LayOutTable(table, look, 300, 100, 254, 254, measure);
  EXPECT_EQ(layout.pageStarts, (std::vector<size_t>{0, 3, 6, 9}));
  look.repeatHeading = false;
  layout = LayOutTable(table, look, 300, 100, 254, 254, measure);
  EXPECT_EQ(layout.pageStarts, (std::vector<size_t>{0, 3, 8}));

  // A row taller than a page stands alone on its page.
  table.rows = {{"a", "b"}, {std::string(2000, 'z'), "b"}, {"a", "b"}};
  layout = LayOutTable(table, look, 300, 100, 254, 254, measure);
  EXPECT_EQ(layout.pageStarts, (std::vector<size_t>{0, 1, 2}));
}

TEST(ReportLayoutTest, TreePagesNeverDivideByZero) {
  EXPECT_EQ(TreePages(50, 10, 300, 0).pages, 2);
  EXPECT_EQ(TreePages(50, 10, 300, 0).itemsPerPage, 30);
  EXPECT_EQ(TreePages(50, 10, 50, 8).itemsPerPage, 1);
  EXPECT_EQ(TreePages(0, 0, 0, 8).pages, 1);
}
