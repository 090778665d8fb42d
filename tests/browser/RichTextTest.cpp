// The RTF of descriptions: what the editor writes reads back equal, and
// what older programs and people left in databases reads without losing
// text.
#include <gtest/gtest.h>

#include "browser/RichText.h"
#include "DelvaneObjects/AnalyzeInstallation.h"

namespace {

// Only the text is set. Every format field keeps the default of CRichRun.
CRichRun Plain(std::string text) {
  CRichRun run;
  run.text = std::move(text);
  return run;
}

// Sizes are in half points, so the 36 used below is 18 points. Without an argument the run gets
// the default size, which keeps its format equal to that of Plain runs in that respect.
CRichRun Styled(std::string text, bool bold, bool italic, bool underline, int halfPoints = kRtfDefaultHalfPoints) {
  CRichRun run = Plain(std::move(text));
  run.bold = bold;
  run.italic = italic;
  run.underline = underline;
  run.halfPoints = halfPoints;
  return run;
}

// hasColor must be set along with color, since a run without it has the automatic colour whatever
// color holds.
CRichRun Colored(std::string text, uint8_t r, uint8_t g, uint8_t b) {
  CRichRun run = Plain(std::move(text));
  run.hasColor = true;
  run.color = {r, g, b};
  return run;
}

CRichRun InFont(std::string text, std::string font) {
  CRichRun run = Plain(std::move(text));
  run.font = std::move(font);
  return run;
}

// The paragraphs' plain texts.
std::vector<std::string> Texts(const CRichDocument& doc) {
  std::vector<std::string> texts;
  for (const CRichParagraph& p : doc.paragraphs) texts.push_back(p.PlainText());
  return texts;
}

// Without a status pointer, success is expected. With one, the caller checks the status instead.
// The document is returned either way, because the tests for damaged input check the text that was
// read before the fault.
CRichDocument Read(std::string_view rtf, Status* status = nullptr) {
  CRichDocument doc;
  Status s = ReadRtf(rtf, doc);
  if (status) *status = s;
  else EXPECT_TRUE(s) << s.Message();
  return doc;
}

}  // namespace

TEST(RichTextTest, EveryConstructOfTheEditorRoundTrips) {
  // One paragraph covers each construct the editor writes: the three styles and sizes, tabs and
  // U+2028 line breaks, characters that need escaping, colours that come back, fonts, characters
  // beyond code page 1252 and an empty bold run.
  CRichDocument doc;
  doc.paragraphs = {
      {{Plain("plain "), Styled("bold", true, false, false), Plain(" "), Styled("italic", false, true, false),
        Styled("under", false, false, true), Styled("all three", true, true, true, 36)}},
      {},  // an empty line
      {{Plain("a\ttab, a line\xE2\x80\xA8"), Plain("break and \\ { } escapes")}},
      {{Colored("red", 255, 0, 0), Colored("blue", 0, 0, 255), Colored("red again", 255, 0, 0), Plain(" auto")}},
      {{Styled("tiny", false, false, false, 12), Styled("huge", false, false, false, 144)}},
      {{InFont("Times", "Times New Roman"), InFont("Courier", "Courier New"), Plain(" default")}},
      {{Plain("Umlaute äöü ß, € and ™ (1252), Ω, 中文, and 😀 beyond the first plane")}},
      {{Styled("", true, false, false)}},  // an empty run goes
      {},
  };
  // The text read back equals the normalized document, not the one that was written. The two plain
  // runs of paragraph 2 merge into one, and the empty bold run of paragraph 7 disappears.
  CRichDocument expected = doc;
  expected.Normalize();
  // Neighbouring runs of one format are one run.
  ASSERT_EQ(expected.paragraphs[2].runs.size(), 1u);
  EXPECT_TRUE(expected.paragraphs[7].runs.empty());

  // Every byte is printable 7-bit ASCII or '\n', so characters outside it must be escaped. The
  // emoji U+1F600 becomes the UTF-16 pair D83D DE00, which is written as signed numbers: 55357 −
  // 65536 = −10179 and 56832 − 65536 = −8704.
  const std::string rtf = WriteRtf(doc);
  for (unsigned char c : rtf) ASSERT_TRUE(c < 0x80 && (c >= 0x20 || c == '\n')) << "not 7-bit ASCII: " << int(c);
  EXPECT_NE(rtf.find("\\u-10179?\\u-8704?"), std::string::npos) << "a surrogate pair for the emoji: " << rtf;
  EXPECT_EQ(Read(rtf), expected) << rtf;
  // Writing what was read gives the same text again.
  EXPECT_EQ(WriteRtf(Read(rtf)), rtf);
  // Nothing at all.
  EXPECT_EQ(Read(WriteRtf(CRichDocument{})), CRichDocument{});
}

TEST(RichTextTest, ReadsTheEnvelopeOfRecordedDescriptions) {
  // The envelope of a recorded description text is the same as DescriptionToRichText of that text.
  const std::string rtf = RtfEnvelope("My notes:\r\n\tline {1} \\ é 😀");
  EXPECT_EQ(rtf, DescriptionToRichText("My notes:\r\n\tline {1} \\ é 😀"));
  // Calling rfind at position 0 and expecting 0 checks that the RTF starts with this fixed header.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\froman Times New Roman;}}\n"
                      "{\\colortbl\\red0\\green0\\blue0;}\n\\deflang1033\\pard\\tx360\\tx720",
                      0),
            0u);
  EXPECT_NE(rtf.find("\\tx6480\\plain\\f3\\fs20 My notes:\\par \\tab line \\{1\\} \\\\ \\u233?"), std::string::npos);
  CRichDocument doc = Read(rtf);
  EXPECT_EQ(Texts(doc), (std::vector<std::string>{"My notes:", "\tline {1} \\ é 😀"}));
  // Font 3 is in no table: the default font, 10 points.
  ASSERT_EQ(doc.paragraphs[1].runs.size(), 1u);
  // \fs20 gives 20 half points. Because \f3 names no entry of the font table, the run's font is
  // empty, which means the default font.
  EXPECT_EQ(doc.paragraphs[1].runs[0].halfPoints, 20);
  EXPECT_EQ(doc.paragraphs[1].runs[0].font, "");
  EXPECT_FALSE(doc.paragraphs[1].runs[0].hasColor);
}

TEST(RichTextTest, ReadsWhatOtherProgramsWrite) {
  struct Case {
    const char* name;
    const char* rtf;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"unknown control words and groups keep their text",
       "{\\rtf1\\ansi\\foo12 a\\bar-3 b{\\unknowngroup c}\\sa200 d\\par}", {"abcd"}},
      {"ignorable and non-text destinations are dropped",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
       "{\\*\\generator Writer 1.0;}{\\*\\unknown x}{\\pict\\pngblip 89504e47}text\\par}",
       {"text"}},
      {"\\'xx in Windows-1252", "{\\rtf1\\ansi\\ansicpg1252 \\'e4\\'f6\\'fc \\'80 \\'93q\\'94 \\'99\\par}",
       {"äöü € “q” ™"}},
      {"\\'xx without \\ansicpg reads as 1252", "{\\rtf1 \\'c4\\'df\\par}", {"Äß"}},
      {"\\'xx in another code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\par}", {"При"}},
      {"\\u with \\uc1 skips the fallback", "{\\rtf1\\uc1 \\u228?\\u-3972? x\\par}", {"ä\xEF\x81\xBC x"}},
      {"\\u with \\uc0 has no fallback", "{\\rtf1\\uc0 \\u228\\u246  x\\par}", {"äö x"}},
      {"\\uc2 skips two, a \\'xx counts as one", "{\\rtf1\\uc2 \\u8364\\'80\\'80 euro\\par}", {"€ euro"}},
      {"a surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?\\par}", {"😀"}},
      {"a lone surrogate reads as U+FFFD", "{\\rtf1 \\u-10179? x\\par}", {"\xEF\xBF\xBD x"}},
      {"\\uc is kept per group", "{\\rtf1{\\uc0 \\u228}\\u246?\\par}", {"äö"}},
      {"escapes, \\line, \\tab and special characters",
       "{\\rtf1 \\\\ \\{ \\} a\\line b\\tab c\\~d\\emdash\\bullet\\ldblquote x\\rdblquote\\par}",
       {"\\ { } a\xE2\x80\xA8" "b\tc\xC2\xA0" "d—•“x”"}},
      {"line ends in the RTF text are no text", "{\\rtf1 one\r\ntwo\\\npara\\par}", {"onetwo", "para"}},
      {"\\bin data is skipped", "{\\rtf1 a{\\*\\blob\\bin2 {}}b\\par}", {"ab"}},
      {"fields keep their result", "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt the page}}\\par}",
       {"see the page"}},
      {"eight-bit UTF-8 in the RTF text", "{\\rtf1 Grüße\\par}", {"Grüße"}},
      {"tables flatten into tabs and paragraphs", "{\\rtf1 a\\cell b\\cell\\row c\\par}", {"a\tb\t", "c"}},
  };
  for (const Case& c : cases) {
    Status s;
    CRichDocument doc = Read(c.rtf, &s);
    EXPECT_TRUE(s) << c.name << ": " << s.Message();
    EXPECT_EQ(Texts(doc), c.texts) << c.name;
  }
}

TEST(RichTextTest, ReadsFormatsFontsAndColoursByTheirTables) {
  // \deff1 makes Arial the default font. Colour table entry 0 is empty, so cf1 is red and cf2 is
  // green. After \cf0 and \plain, "auto" and "p" have the same format and merge into one run,
  // which is why there are 8 runs.
  CRichDocument doc = Read(
      "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial{\\*\\panose 0};}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
      "\\pard\\plain d{\\f0 t}\\b b\\b0 n\\i\\ul iu\\ulnone\\i0{\\cf1\\fs40 red}{\\cf2 green}\\cf0 auto\\plain p\\par}");
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  const auto& runs = doc.paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 8u);
  EXPECT_EQ(runs[0].text, "d");
  EXPECT_EQ(runs[0].font, "Arial");
  EXPECT_EQ(runs[1].font, "Times New Roman");
  EXPECT_TRUE(runs[2].bold);
  EXPECT_EQ(runs[3].text, "n");
  EXPECT_FALSE(runs[3].bold);
  EXPECT_TRUE(runs[4].italic && runs[4].underline);
  EXPECT_EQ(runs[5].text, "red");
  EXPECT_TRUE(runs[5].hasColor);
  EXPECT_EQ(runs[5].color, (CRichColor{255, 0, 0}));
  EXPECT_EQ(runs[5].halfPoints, 40);
  EXPECT_EQ(runs[6].color, (CRichColor{0, 128, 0}));
  // Entry 0 of the colour table is the automatic colour.
  EXPECT_EQ(runs[7].text, "autop");
  EXPECT_FALSE(runs[7].hasColor);
}

TEST(RichTextTest, PlainTextIsReadAsParagraphsAndSaidToBeNoRtf) {
  struct Case {
    std::string text;
    std::vector<std::string> texts;
  };
  // The input is not RTF, but it is still split into paragraphs at CRLF, LF or CR, and a final
  // line end adds no empty paragraph. Bytes that are not valid UTF-8 are read as code page 1252,
  // so e4 80 becomes "ä€".
  const Case cases[] = {
      {"The installation performed the following activity:\r\n\t1 file added\r\n\r\n\tInstalled today",
       {"The installation performed the following activity:", "\t1 file added", "", "\tInstalled today"}},
      {"one\ntwo\rthree\n", {"one", "two", "three"}},
      {"{ not rtf }", {"{ not rtf }"}},
      {"Windows-1252 from an old program: \xE4\x80", {"Windows-1252 from an old program: ä€"}},
      {"\\rtf1 without its brace", {"\\rtf1 without its brace"}},
  };
  for (const Case& c : cases) {
    Status s;
    CRichDocument doc = Read(c.text, &s);
    // Plain text gives kInvalidArgument, not kCorruption, and the message names offset 0. The
    // caller can then keep the text while knowing it was no RTF.
    EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << c.text;
    EXPECT_NE(s.Message().find("is no RTF: offset 0"), std::string::npos) << s.Message();
    EXPECT_EQ(Texts(doc), c.texts) << c.text;
  }
  // Nothing to read is no description, not a fault.
  for (const char* empty : {"", "  \r\n"}) {
    Status s;
    EXPECT_TRUE(Read(empty, &s).paragraphs.empty());
    EXPECT_TRUE(s);
  }
}

TEST(RichTextTest, DamagedRtfKeepsItsTextAndSaysWhere) {
  struct Case {
    const char* name;
    std::string rtf;
    std::vector<std::string> texts;
    std::string where;
  };
  // Each case gives damaged RTF, the text that must survive, and a part of the message that says
  // where the damage is. For a truncated group, the message reports the number of open groups and
  // the offset of the innermost one.
  const Case cases[] = {
      {"truncated inside a group", "{\\rtf1 first\\par{\\b second", {"first", "second"},
       "2 unclosed group(s), the innermost opened at offset 16"},
      {"truncated in a control word", "{\\rtf1 text\\par more\\'4", {"text", "more"}, "offset 20"},
      {"a closing brace too many", "{\\rtf1 a}}b", {"ab"}, "offset 9: a closing brace without its group"},
      {"text after the end", "{\\rtf1 a\\par}\r\ntrailing", {"a", "trailing"},
       "offset 15: text after the end of the document"},
      {"\\bin longer than the text", "{\\rtf1 a\\bin999 xyz}", {"a"}, "\\bin claims more bytes"},
      {"an unclosed font table", "{\\rtf1{\\fonttbl{\\f0 Arial;}", {}, "unclosed group"},
  };
  for (const Case& c : cases) {
    Status s;
    CRichDocument doc = Read(c.rtf, &s);
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.name;
    EXPECT_NE(s.Message().find(c.where), std::string::npos) << c.name << ": " << s.Message();
    EXPECT_EQ(Texts(doc), c.texts) << c.name;
  }
  // Blanks and a zero byte after the end are no damage.
  Status s;
  // The length 17 is given explicitly so the string keeps its final zero byte; built from the
  // literal alone, it would stop before it.
  EXPECT_EQ(Texts(Read(std::string("{\\rtf1 a\\par} \r\n\0", 17), &s)), std::vector<std::string>{"a"});
  EXPECT_TRUE(s) << s.Message();
}

TEST(RichTextTest, EveryTruncationOfADocumentReadsWithoutLosingWhatCameBefore) {
  CRichDocument doc;
  CRichRun bold;
  bold.text = "Fett \xC3\xA4 \xF0\x9F\x98\x80";
  bold.bold = true;
  bold.hasColor = true;
  bold.color = {1, 2, 3};
  bold.font = "Arial";
  CRichRun tab;
  tab.text = "\tund {so} weiter";
  doc.paragraphs = {{{bold, tab}}, {{tab}}};
  // The document holds bold, coloured text with a font, a character beyond the first plane, braces
  // and tabs, so that cuts can fall inside every kind of escape.
  const std::string rtf = WriteRtf(doc);
  // (Anything shorter than "{\\rtf" is no RTF and reads as plain text.)
  for (size_t n = 5; n < rtf.size(); ++n) {
    CRichDocument part;
    Status s = ReadRtf(rtf.substr(0, n), part);
    // Every cut, from five bytes up to one byte short of the whole, must report kCorruption.
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << n;
    // What was read is the start of the whole text.
    const std::string text = part.PlainText();
    const std::string whole = doc.PlainText();
    std::string flat;
    for (char c : text) if (c != '\n') flat += c;
    std::string wholeFlat;
    for (char c : whole) if (c != '\n') wholeFlat += c;
    EXPECT_EQ(wholeFlat.rfind(flat, 0), 0u) << n << ": " << flat;
  }
}

TEST(RichTextTest, HostileNumbersAndNestingAreHarmless) {
  struct Case {
    std::string rtf;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"{\\rtf1\\uc2147483647 \\u65 lost\\par}", {"A"}},  // the fallback swallows the rest of the text
      {"{\\rtf1\\uc-5 \\u65 x\\par}", {"Ax"}},
      {"{\\rtf1 a\\bin-5 b\\par}", {"ab"}},
      {"{\\rtf1{\\colortbl;\\red999\\green-1\\blue0;}\\cf1 c\\cf999999 d\\f-1 e\\fs-20 f\\fs99999999999 g\\par}",
       {"cdefg"}},
      {"{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + "\\par}", {"deep"}},
      {"{\\rtf1 \\" + std::string(100, 'x') + " y\\par}", {"y"}},
  };
  for (const Case& c : cases) {
    CRichDocument doc;
    Status s = ReadRtf(c.rtf, doc);
    EXPECT_TRUE(s) << c.rtf.substr(0, 40) << ": " << s.Message();
    EXPECT_EQ(Texts(doc), c.texts) << c.rtf.substr(0, 40);
  }
}
