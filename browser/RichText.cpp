#include "browser/RichText.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "platform/Utf16.h"

bool CRichRun::SameFormat(const CRichRun& o) const {
  // The colour counts only when hasColor is set, so two uncoloured runs match whatever colour they
  // store.
  return bold == o.bold && italic == o.italic && underline == o.underline && halfPoints == o.halfPoints &&
         hasColor == o.hasColor && (!hasColor || color == o.color) && font == o.font;
}

std::string CRichParagraph::PlainText() const {
  std::string text;
  for (const CRichRun& run : runs) text += run.text;
  return text;
}

std::string CRichDocument::PlainText() const {
  std::string text;
  // Every paragraph, the last one included, is followed by a line feed.
  for (const CRichParagraph& p : paragraphs) text += p.PlainText() + "\n";
  return text;
}

void CRichDocument::Normalize() {
  for (CRichParagraph& p : paragraphs) {
    std::vector<CRichRun> runs;
    for (CRichRun& run : p.runs) {
      // Drops empty runs, gives colourless runs the default colour and joins each run to the one
      // before when the formats match, so runs split by the reader or an edit become one.
      if (run.text.empty()) continue;
      if (!run.hasColor) run.color = CRichColor{};
      if (!runs.empty() && runs.back().SameFormat(run)) runs.back().text += run.text;
      else runs.push_back(std::move(run));
    }
    p.runs = std::move(runs);
  }
}

namespace {

// Bytes 0x80-0x9F of Windows-1252; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendCp1252(unsigned char byte, std::string& out) {
  // Bytes 0x80 to 0x9F are looked up in the table at byte - 0x80; every other byte is its own code
  // point.
  AppendUtf8(byte >= 0x80 && byte < 0xA0 ? char32_t(kCp1252High[byte - 0x80]) : char32_t(byte), out);
}

// Bytes in the code page of a document, as UTF-8. Code pages other than
// 1252 go through the C library's converter; bytes it cannot take read as
// Windows-1252, so no text is dropped.
std::string DecodeCodePage(const std::string& bytes, int codePage) {
  std::string out;
  if (codePage != 1252 && codePage > 0) {
    // Code page 10000 goes by the converter name MACINTOSH, the others as CP and the number; 1252
    // and non-positive numbers never reach the converter.
    std::string name = codePage == 10000 ? "MACINTOSH" : "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd != iconv_t(-1)) {
      // iconv takes non-const pointers, so it works on a copy.
      std::string in = bytes;
      char* inPtr = in.data();
      size_t inLeft = in.size();
      // Each input byte yields at most one character of at most four UTF-8 bytes, so this buffer
      // has room for the whole result.
      std::string buffer(in.size() * 4 + 4, '\0');
      char* outPtr = buffer.data();
      size_t outLeft = buffer.size();
      size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
      iconv_close(cd);
      // The result is taken only when all input converted; a converter that cannot be opened or an
      // invalid or incomplete sequence sends all bytes through the Windows-1252 reading below.
      if (r != size_t(-1) && inLeft == 0) return buffer.substr(0, buffer.size() - outLeft);
    }
  }
  for (unsigned char b : bytes) AppendCp1252(b, out);
  return out;
}

// Text that is not RTF, one paragraph per line.
void ReadPlainText(std::string_view text, CRichDocument& doc) {
  std::string line;
  auto endLine = [&] {
    CRichParagraph p;
    if (!line.empty()) {
      p.runs.emplace_back();
      p.runs.back().text = line;
    }
    doc.paragraphs.push_back(std::move(p));
    line.clear();
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      endLine();
      // CR LF is one line end and a lone CR or LF ends a line too, so "a\r\n\r\nb" gives the
      // paragraphs "a", "" and "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c < 0x80) {
      line += char(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t length = DecodeUtf8At(text, i, cp);
    // A byte that starts no valid UTF-8 sequence is read as Windows-1252.
    if (length == 0) {
      AppendCp1252(c, line);
      ++i;
    } else {
      line.append(text.substr(i, length));
      i += length;
    }
  }
  // Text after the last line end becomes a paragraph; a trailing line end adds none.
  if (!line.empty()) endLine();
}

enum class Dest { kText, kFontTable, kColorTable, kSkip };

struct GroupState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = kRtfDefaultHalfPoints;
  int colorIndex = -1;  // -1: automatic
  int fontNumber = -1;  // -1: the document's default font
  int ucSkip = 1;
  Dest dest = Dest::kText;
  // Offset of the group's opening brace, for the unclosed-group message.
  size_t openedAt = 0;

  void ResetCharacter() {
    bold = italic = underline = false;
    halfPoints = kRtfDefaultHalfPoints;
    colorIndex = -1;
    fontNumber = -1;
  }
};

// Destinations whose contents are no text of the document.
const std::set<std::string_view>& SkippedDestinations() {
  static const std::set<std::string_view> names = {
      "stylesheet", "info",      "pict",        "object",    "objdata",     "themedata",   "colorschememapping",
      "latentstyles", "datastore", "xmlnstbl",  "listtable", "listoverridetable", "revtbl", "rsidtbl",
      "generator",  "filetbl",   "fldinst",     "header",    "headerl",     "headerr",     "headerf",
      "footer",     "footerl",   "footerr",     "footerf",   "xe",          "tc",          "private",
      "bkmkstart",  "bkmkend",   "nonshppict",  "pgdsctbl",  "shpinst",     "title",       "author",
      "operator",   "keywords",  "comment",     "doccomm",   "subject",     "company",     "template"};
  return names;
}

// Special characters that RTF names by a control word.
const std::map<std::string_view, char32_t>& CharacterWords() {
  static const std::map<std::string_view, char32_t> words = {
      {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
      {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
      {"enspace", 0x2002}, {"qmspace", 0x2005},  {"tab", U'\t'},        {"cell", U'\t'},
      {"line", 0x2028}};
  return words;
}

bool IsUnderlineOn(std::string_view word) {
  static const std::set<std::string_view> on = {"ul",     "uld",      "uldash", "uldashd", "uldashdd", "uldb",
                                                "ulhwave", "ulldash", "ulth",   "ulthd",   "ulthdash", "ulthdashd",
                                                "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"};
  return on.count(word) != 0;
}

class CRtfReader {
 public:
  CRtfReader(std::string_view text, CRichDocument& doc) : m_text(text), m_doc(doc) {}

  Status Read() {
    // A base state sits below the {\rtf group, so a stack of size one means outside the document.
    m_stack.push_back(GroupState{});
    size_t& i = m_pos;
    while (i < m_text.size()) {
      const size_t at = i;
      char c = m_text[i];
      if (c == '{') {
        FlushBytes();
        m_pendingSkip = 0;
        NoteAfterEnd(at);
        GroupState state = m_stack.back();
        state.openedAt = at;
        m_stack.push_back(state);
        // Lets a \* directly after this brace mark the group as ignorable.
        m_groupStart = true;
        ++i;
        continue;
      }
      if (c == '}') {
        FlushBytes();
        m_pendingSkip = 0;
        ++i;
        if (m_stack.size() == 1) {
          Damage(at, "a closing brace without its group");
        } else {
          m_stack.pop_back();
          // Closing back to the base state marks the document's end; later text other than white
          // space counts as damage.
          if (m_stack.size() == 1) m_ended = true;
        }
        m_groupStart = false;
        continue;
      }
      if (c == '\\') {
        ControlWord();
        m_groupStart = false;
        continue;
      }
      ++i;
      if (c == '\r' || c == '\n') continue;
      // Blanks and zero bytes after the document's end are no text.
      if (m_ended && m_stack.size() == 1 && (c == ' ' || c == '\0' || c == '\t')) continue;
      NoteAfterEnd(at);
      m_groupStart = false;
      if (c == '\t') {
        FlushBytes();
        if (!SkipOne()) Emit("\t");
        continue;
      }
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x80) {
        // Eight-bit text: UTF-8 where it is, else the document's code page.
        char32_t cp = 0;
        size_t length = DecodeUtf8At(m_text, at, cp);
        // A valid multi-byte UTF-8 sequence is emitted as it is; a lone high byte joins the
        // code-page bytes.
        if (length > 1) {
          FlushBytes();
          i = at + length;
          if (!SkipOne()) Emit(std::string(m_text.substr(at, length)));
        } else if (!SkipOne()) {
          m_bytes += char(u);
        }
        continue;
      }
      FlushBytes();
      if (SkipOne()) continue;
      Dest dest = m_stack.back().dest;
      // In the font table a ';' closes the font entry collected so far.
      if (c == ';' && dest == Dest::kFontTable) {
        EndFont();
      } else if (c == ';' && dest == Dest::kColorTable) {
        // An entry without \red, \green or \blue reads as automatic:
        // "{\colortbl;\red255\green0\blue0;}" gives an empty entry and red, so \cf1 is red and
        // \cf0 automatic.
        m_colors.push_back(m_colorHasParts ? std::optional<CRichColor>(m_color) : std::nullopt);
        m_color = CRichColor{};
        m_colorHasParts = false;
      } else {
        Emit(std::string(1, c));
      }
    }
    FlushBytes();
    // A high surrogate at the end of a cut-off text lost its partner to the cut.
    if (m_highSurrogate && m_stack.size() > 1) m_highSurrogate = 0;
    // Emit("") turns the pending high surrogate into U+FFFD without adding other text.
    if (m_highSurrogate) Emit("");
    if (!m_paragraph.runs.empty()) EndParagraph();
    m_doc.Normalize();
    // Damage is reported ahead of unclosed groups; either way doc keeps what was read and
    // normalized.
    if (!m_damage) return m_damage;
    if (m_stack.size() > 1) {
      return Status::Corruption("the RTF text ends inside " + std::to_string(m_stack.size() - 1) +
                                " unclosed group(s), the innermost opened at offset " +
                                std::to_string(m_stack.back().openedAt));
    }
    return Status::Ok();
  }

 private:
  void Damage(size_t at, const std::string& what) {
    // Only the first damage is kept: once m_damage holds the Corruption it no longer tests true.
    if (m_damage) m_damage = Status::Corruption("the RTF text is damaged at offset " + std::to_string(at) + ": " + what);
  }
  // Anything but white space after the document's closing brace.
  void NoteAfterEnd(size_t at) {
    if (m_ended && m_stack.size() == 1) Damage(at, "text after the end of the document");
  }
  // Consumes one character of the fallback text after \uN.
  bool SkipOne() {
    if (m_pendingSkip <= 0) return false;
    --m_pendingSkip;
    return true;
  }

  void ControlWord() {
    size_t& i = m_pos;
    const size_t at = i;
    ++i;  // the backslash
    // A backslash as the last byte is ignored.
    if (i >= m_text.size()) return;
    char c = m_text[i];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++i;
      if (c == '\'') {
        // A byte in the code page, as two hexadecimal digits.
        auto hex = [&](char h) -> int {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        int hi = i < m_text.size() ? hex(m_text[i]) : -1;
        int lo = i + 1 < m_text.size() ? hex(m_text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          Damage(at, "\\' without two hexadecimal digits");
          // With only the first digit valid, that digit is consumed so it is not read as text.
          if (hi >= 0) ++i;
          return;
        }
        i += 2;
        NoteAfterEnd(at);
        if (SkipOne()) return;
        // The bytes gather unflushed so that consecutive \'hh escapes of a multi-byte code page
        // decode together; outside the text and font table they are dropped.
        if (m_stack.back().dest == Dest::kText || m_stack.back().dest == Dest::kFontTable)
          m_bytes += char(hi * 16 + lo);
        return;
      }
      FlushBytes();
      NoteAfterEnd(at);
      if (c == '*') {
        // Only as the first token of a group does \* make the group ignorable.
        if (m_groupStart) m_stack.back().dest = Dest::kSkip;
        return;
      }
      if (SkipOne()) return;
      switch (c) {
        case '\\': case '{': case '}': Emit(std::string(1, c)); break;
        case '~': EmitCodePoint(0x00A0); break;
        case '_': EmitCodePoint(0x2011); break;
        // A backslash before a line break ends a paragraph.
        case '\r': case '\n':
          if (m_stack.back().dest == Dest::kText) EndParagraph();
          break;
        default: break;  // \- (optional hyphen), \| and the rest: nothing to show
      }
      return;
    }
    size_t start = i;
    // A word is at most 32 letters; a longer one is nothing we know, but it
    // is still one word, not text.
    while (i < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[i]))) ++i;
    std::string_view word = m_text.substr(start, i - start);
    bool hasParam = false, negative = false;
    long long param = 0;
    if (i < m_text.size() && m_text[i] == '-' && i + 1 < m_text.size() &&
        std::isdigit(static_cast<unsigned char>(m_text[i + 1]))) {
      negative = true;
      ++i;
    }
    size_t digits = 0;
    while (i < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[i]))) {
      // Digits past the tenth are consumed but not added, then the value is clamped to 32 bits:
      // \fs99999999999 gives INT32_MAX.
      if (digits < 10) param = param * 10 + (m_text[i] - '0');
      ++digits;
      ++i;
      hasParam = true;
    }
    if (negative) param = -param;
    param = std::clamp<long long>(param, INT32_MIN, INT32_MAX);
    // RTF ends with a brace: a word that runs into the end was cut off, and
    // what it would have said is unknown.
    if (i == m_text.size() || (m_text[i] == '-' && i + 1 == m_text.size())) {
      Damage(at, "the text ends inside a control word");
      m_pos = m_text.size();
      return;
    }
    // One space ends the word and is not text.
    if (m_text[i] == ' ') ++i;
    FlushBytes();
    NoteAfterEnd(at);
    Word(word, hasParam, int(param));
  }

  void Word(std::string_view word, bool hasParam, int param) {
    GroupState& s = m_stack.back();
    // Handled ahead of the skip test: the bytes are jumped over in every destination, and a count
    // past the end is cut to the text left.
    if (word == "bin") {
      // Binary data of the given length, never text.
      size_t n = hasParam && param > 0 ? size_t(param) : 0;
      if (n > m_text.size() - m_pos) {
        Damage(m_pos, "\\bin claims more bytes than the text holds");
        n = m_text.size() - m_pos;
      }
      m_pos += n;
      return;
    }
    if (s.dest == Dest::kSkip) return;
    if (word == "u") {
      if (!hasParam) {
        Damage(m_pos, "\\u without its number");
        return;
      }
      char32_t unit = char32_t(uint16_t(int16_t(param)));
      if (s.dest != Dest::kColorTable) {
        // A high surrogate waits for its low partner and the pair joins into one code point above
        // U+FFFF; an unpaired low surrogate gives U+FFFD.
        if (unit >= 0xD800 && unit < 0xDC00) {
          if (m_highSurrogate) EmitCodePoint(0xFFFD);
          m_highSurrogate = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000 && m_highSurrogate) {
          char32_t high = m_highSurrogate;
          m_highSurrogate = 0;
          EmitCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        } else {
          EmitCodePoint(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
      }
      m_pendingSkip = s.ucSkip;
      return;
    }
    if (SkipOne()) return;
    if (word == "fonttbl") { s.dest = Dest::kFontTable; return; }
    // The table starts empty, so entry numbers count from its first entry.
    if (word == "colortbl") { s.dest = Dest::kColorTable; m_colors.clear(); return; }
    if (SkippedDestinations().count(word)) { s.dest = Dest::kSkip; return; }
    if (word == "uc") { s.ucSkip = std::max(0, param); return; }
    // These words decide how later \'hh escapes and raw high bytes decode.
    if (word == "ansicpg") { if (param > 0) m_codePage = param; return; }
    if (word == "ansi") { m_codePage = 1252; return; }
    if (word == "mac") { m_codePage = 10000; return; }
    if (word == "pc") { m_codePage = 437; return; }
    if (word == "pca") { m_codePage = 850; return; }
    if (word == "deff") { m_defaultFont = param; return; }
    // In the font table only \f matters: it opens a new entry, first finishing a name that lacked
    // its ';'; words such as \fcharset are ignored.
    if (s.dest == Dest::kFontTable) {
      if (word == "f") {
        if (!m_fontName.empty()) EndFont();
        m_fontNumber = param;
      }
      return;
    }
    if (s.dest == Dest::kColorTable) {
      int v = std::clamp(param, 0, 255);
      if (word == "red") m_color.red = uint8_t(v), m_colorHasParts = true;
      else if (word == "green") m_color.green = uint8_t(v), m_colorHasParts = true;
      else if (word == "blue") m_color.blue = uint8_t(v), m_colorHasParts = true;
      return;
    }
    // A toggle without a parameter or with a nonzero one turns on; \b0 turns off.
    const bool on = !hasParam || param != 0;
    if (word == "par" || word == "sect" || word == "page" || word == "row") EndParagraph();
    else if (auto it = CharacterWords().find(word); it != CharacterWords().end()) EmitCodePoint(it->second);
    else if (word == "plain") s.ResetCharacter();
    else if (word == "b") s.bold = on;
    else if (word == "i") s.italic = on;
    else if (word == "ulnone") s.underline = false;
    else if (IsUnderlineOn(word)) s.underline = on;
    else if (word == "fs") s.halfPoints = hasParam && param > 0 ? param : kRtfDefaultHalfPoints;
    else if (word == "cf") s.colorIndex = hasParam ? param : 0;
    else if (word == "f") s.fontNumber = hasParam ? param : 0;
    // Every other word (paragraph layout, tab stops, languages, ...) changes
    // nothing the model keeps.
  }

  void EndFont() {
    std::string name = m_fontName;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // Stored under the number of the last \f, so a second name before another \f replaces the
    // first.
    m_fonts[m_fontNumber] = name;
    m_fontName.clear();
  }

  // Decodes the code-page bytes collected so far.
  void FlushBytes() {
    if (m_bytes.empty()) return;
    std::string bytes;
    // Swapped out so m_bytes is empty before Emit runs.
    bytes.swap(m_bytes);
    Emit(DecodeCodePage(bytes, m_codePage));
  }

  void EmitCodePoint(char32_t cp) {
    std::string utf8;
    AppendUtf8(cp, utf8);
    Emit(utf8);
  }

  void Emit(const std::string& utf8) {
    if (m_highSurrogate) {
      // A high surrogate that no low one followed reads as U+FFFD.
      m_highSurrogate = 0;
      Emit("\xEF\xBF\xBD");
    }
    const GroupState& s = m_stack.back();
    // In the font table text becomes the font name; in the colour table or an ignored group it is
    // dropped.
    if (s.dest == Dest::kFontTable) {
      m_fontName += utf8;
      return;
    }
    if (s.dest != Dest::kText) return;
    CRichRun run;
    run.bold = s.bold;
    run.italic = s.italic;
    run.underline = s.underline;
    run.halfPoints = s.halfPoints;
    // A colour is set only for an index inside the table whose entry has parts; otherwise the run
    // stays automatic.
    if (s.colorIndex >= 0 && size_t(s.colorIndex) < m_colors.size() && m_colors[size_t(s.colorIndex)]) {
      run.hasColor = true;
      run.color = *m_colors[size_t(s.colorIndex)];
    }
    // A group without \f uses \deff; a number with no font-table entry leaves the run without a
    // font.
    auto font = m_fonts.find(s.fontNumber >= 0 ? s.fontNumber : m_defaultFont);
    if (font != m_fonts.end()) run.font = font->second;
    if (!m_paragraph.runs.empty() && m_paragraph.runs.back().SameFormat(run)) {
      m_paragraph.runs.back().text += utf8;
    } else {
      run.text = utf8;
      m_paragraph.runs.push_back(std::move(run));
    }
  }

  void EndParagraph() {
    // Bytes still pending belong to the paragraph that ends.
    FlushBytes();
    m_doc.paragraphs.push_back(std::move(m_paragraph));
    m_paragraph = CRichParagraph{};
  }

  std::string_view m_text;
  CRichDocument& m_doc;
  size_t m_pos = 0;
  std::vector<GroupState> m_stack;
  // True from a '{' until the next token.
  bool m_groupStart = false;
  // Set when the outermost group closes.
  bool m_ended = false;
  Status m_damage;
  int m_pendingSkip = 0;
  // A high surrogate waiting for its low partner; 0 when none.
  char32_t m_highSurrogate = 0;
  std::string m_bytes;
  int m_codePage = 1252;
  int m_defaultFont = 0;
  std::map<int, std::string> m_fonts;
  int m_fontNumber = 0;
  std::string m_fontName;
  // Colour-table entries by index; nullopt for an automatic entry.
  std::vector<std::optional<CRichColor>> m_colors;
  CRichColor m_color;
  bool m_colorHasParts = false;
  CRichParagraph m_paragraph;
};

// Appends a text as RTF: 7-bit ASCII, other characters as \uN? (a UTF-16
// unit each, as a signed 16-bit number), bytes that are not UTF-8 as \'xx.
void AppendEscaped(std::string_view text, std::string& out, bool newlineIsParagraph) {
  char code[32];
  auto unit = [&](uint32_t v) {
    std::snprintf(code, sizeof code, "\\u%d?", int(int16_t(uint16_t(v))));
    out += code;
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      ++i;
      // Tab, line feed, backslash and braces get RTF forms; CR is dropped so CR LF makes one
      // break, and other control characters and DEL write nothing.
      if (u == '\t') out += "\\tab ";
      else if (u == '\n') out += newlineIsParagraph ? "\\par " : "\\line ";
      else if (u == '\r') continue;
      else if (u == '\\' || u == '{' || u == '}') (out += '\\') += char(u);
      else if (u >= 0x20 && u < 0x7F) out += char(u);
      continue;
    }
    char32_t cp = 0;
    size_t length = DecodeUtf8At(text, i, cp);
    if (length == 0) {
      // A byte that is not valid UTF-8 becomes a \'xx escape in lowercase hex.
      std::snprintf(code, sizeof code, "\\'%02x", u);
      out += code;
      ++i;
      continue;
    }
    i += length;
    // U+2028 is what the reader makes of \line, so it goes back as \line.
    if (cp == 0x2028 && !newlineIsParagraph) out += "\\line ";
    else if (cp > 0xFFFF) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

}  // namespace

Status ReadRtf(std::string_view text, CRichDocument& doc) {
  doc = CRichDocument{};
  size_t start = 0;
  // A UTF-8 byte order mark and leading white space are skipped before looking for {\rtf.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
    ++start;
  // Empty or blank text is an empty document, not an error.
  if (start == text.size()) return Status::Ok();
  if (text.substr(start, 5) != "{\\rtf") {
    // The whole text is read as plain text and doc is filled although the result is
    // InvalidArgument, so callers can still show it.
    ReadPlainText(text, doc);
    return Status::InvalidArgument("the text is no RTF: offset " + std::to_string(start) +
                                   " does not begin \"{\\rtf\"; it was read as plain text");
  }
  // Offsets in damage messages count from the {\rtf brace.
  return CRtfReader(text.substr(start), doc).Read();
}

std::string WriteRtf(const CRichDocument& original) {
  CRichDocument doc = original;
  doc.Normalize();
  // The fonts are numbered from 1: \deff0 names no font, so a run without
  // a font reads back without one.
  std::map<std::string, int> fonts;
  std::vector<CRichColor> colors;
  for (const CRichParagraph& p : doc.paragraphs)
    for (const CRichRun& run : p.runs) {
      // Fonts and colours are numbered in order of first use, colours compared by value.
      if (!run.font.empty() && !fonts.count(run.font)) fonts.emplace(run.font, int(fonts.size()) + 1);
      if (run.hasColor && std::find(colors.begin(), colors.end(), run.color) == colors.end())
        colors.push_back(run.color);
    }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1";
  if (!fonts.empty()) {
    std::vector<const std::string*> byNumber(fonts.size());
    for (const auto& [name, number] : fonts) byNumber[size_t(number - 1)] = &name;
    out += "\n{\\fonttbl";
    for (size_t n = 0; n < byNumber.size(); ++n) {
      std::string name = *byNumber[n];
      // A ';' closes a font-table entry, so names lose their semicolons.
      name.erase(std::remove(name.begin(), name.end(), ';'), name.end());
      out += "{\\f" + std::to_string(n + 1) + "\\fnil ";
      AppendEscaped(name, out, false);
      out += ";}";
    }
    out += "}";
  }
  if (!colors.empty()) {
    // Entry 0 stays the automatic colour.
    out += "\n{\\colortbl;";
    for (const CRichColor& c : colors)
      out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" + std::to_string(c.blue) + ";";
    out += "}";
  }
  // Each run sets its formatting inside its own group, so it ends at the closing brace.
  out += "\n\\pard\\plain\n";
  for (const CRichParagraph& p : doc.paragraphs) {
    for (const CRichRun& run : p.runs) {
      if (run.text.empty()) continue;
      std::string words;
      if (run.bold) words += "\\b";
      if (run.italic) words += "\\i";
      if (run.underline) words += "\\ul";
      if (run.halfPoints != kRtfDefaultHalfPoints && run.halfPoints > 0)
        words += "\\fs" + std::to_string(run.halfPoints);
      if (run.hasColor) {
        // The table position plus one, since entry 0 is the automatic colour.
        size_t index = size_t(std::find(colors.begin(), colors.end(), run.color) - colors.begin()) + 1;
        words += "\\cf" + std::to_string(index);
      }
      if (!run.font.empty()) words += "\\f" + std::to_string(fonts[run.font]);
      out += "{";
      if (!words.empty()) out += words + " ";
      AppendEscaped(run.text, out, false);
      out += "}";
    }
    // Every paragraph, empty ones too, ends in \par, which the reader turns back into one
    // paragraph each.
    out += "\\par\n";
  }
  out += "}";
  return out;
}

std::string RtfEnvelope(std::string_view plainText) {
  std::string out =
      "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\froman Times New Roman;}}\n"
      "{\\colortbl\\red0\\green0\\blue0;}\n"
      "\\deflang1033\\pard";
  // Eighteen tab stops every 360 twips, from 360 to 6480.
  for (int stop = 360; stop <= 6480; stop += 360) out += "\\tx" + std::to_string(stop);
  out += "\\plain\\f3\\fs20 ";
  AppendEscaped(plainText, out, true);
  return out + "\n\\par }";
}
