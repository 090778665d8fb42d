/*
 * Reads the line-based resource scripts of menus, accelerator tables and toolbars. All three
 * parsers share CScriptReader, which hands out one non-empty line at a time. It reads words,
 * bounded numbers and quoted texts from that line, and builds Corruption statuses that name the
 * origin and the line. Each parser clears its output first and fills it only after the whole text
 * has been read, so any error leaves the output empty.
 */
#include "tools/ResourceScripts.h"

#include <algorithm>

namespace {

constexpr int kMaxMenuDepth = 8;
constexpr size_t kMaxMenuItems = 4096;
constexpr size_t kMaxEntries = 4096;

// Reads a script line by line, each split into words; a word that begins
// with a quotation mark is a text with escapes.
class CScriptReader {
 public:
  // origin is kept as a reference, so the string passed in must outlive the reader.
  CScriptReader(std::string_view text, const std::string& origin) : m_text(text), m_origin(origin) {}

  // The next line that holds something; false at the end.
  bool NextLine() {
    // A last line with no newline is still read because the test is <=, and reading it moves m_pos
    // past the end. A carriage return before the newline is dropped, and blank or comment-only
    // lines are skipped.
    while (m_pos <= m_text.size()) {
      size_t end = m_text.find('\n', m_pos);
      if (end == std::string_view::npos) end = m_text.size();
      m_line = m_text.substr(m_pos, end - m_pos);
      if (!m_line.empty() && m_line.back() == '\r') m_line.remove_suffix(1);
      m_pos = end + 1;
      ++m_lineNo;
      m_col = 0;
      if (!AtLineEnd()) return true;
    }
    return false;
  }
  bool AtLineEnd() {
    SkipBlanks();
    // A '#' counts as a comment only where a word would start, so "ITEM#1" stays one word.
    return m_col >= m_line.size() || m_line[m_col] == '#';
  }
  // The next word up to a blank.
  std::string_view Word() {
    SkipBlanks();
    size_t start = m_col;
    while (m_col < m_line.size() && m_line[m_col] != ' ' && m_line[m_col] != '\t') ++m_col;
    return m_line.substr(start, m_col - start);
  }
  Status Number(uint32_t max, uint32_t& value, const char* what) {
    std::string_view w = Word();
    value = 0;
    // At most nine digits keep the sum within 32 bits (999999999 fits), and signs or other
    // characters are refused before anything is summed.
    if (w.empty() || w.size() > 9 || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Error(std::string("expected ") + what + (w.empty() ? "" : ", found \"" + std::string(w) + "\""));
    for (char c : w) value = value * 10 + uint32_t(c - '0');
    // Zero is refused as well, so a number runs from 1 to max.
    if (value == 0 || value > max)
      return Error(std::string(what) + " " + std::string(w) + " is out of range 1 to " + std::to_string(max));
    return Status::Ok();
  }
  Status Quoted(std::string& out) {
    SkipBlanks();
    out.clear();
    if (m_col >= m_line.size() || m_line[m_col] != '"') return Error("expected a text in quotation marks");
    ++m_col;
    while (m_col < m_line.size()) {
      char c = m_line[m_col++];
      if (c == '"') return Status::Ok();
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash at the very end of the line leaves the loop and is reported as a missing
      // closing quotation mark.
      if (m_col >= m_line.size()) break;
      char e = m_line[m_col++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        default: return Error(std::string("unknown escape \\") + e);
      }
    }
    return Error("the text has no closing quotation mark");
  }
  Status ExpectLineEnd() {
    if (AtLineEnd()) return Status::Ok();
    return Error("unexpected \"" + std::string(m_line.substr(m_col)) + "\"");
  }
  Status Error(const std::string& message) const {
    return Status::Corruption(m_origin + ", line " + std::to_string(m_lineNo) + ": " + message);
  }
  Status EndError(const std::string& message) const { return Status::Corruption(m_origin + ": " + message); }

 private:
  void SkipBlanks() {
    while (m_col < m_line.size() && (m_line[m_col] == ' ' || m_line[m_col] == '\t')) ++m_col;
  }
  std::string_view m_text;
  const std::string& m_origin;
  size_t m_pos = 0;
  std::string_view m_line;
  size_t m_col = 0;
  int m_lineNo = 0;
};

}  // namespace

// Items go into the innermost open popup. A POPUP line opens a new level after its own item is
// stored, and END closes one. count covers items, separators and popups but not END lines.
Status ParseMenuScript(std::string_view script, const std::string& origin, std::vector<MenuItem>& menu) {
  menu.clear();
  CScriptReader in(script, origin);
  std::vector<MenuItem> out;
  // The popups open at this moment, the innermost last. Only the innermost
  // one grows, so the pointers to the others stay valid.
  std::vector<std::vector<MenuItem>*> open{&out};
  size_t count = 0;
  while (in.NextLine()) {
    std::string_view keyword = in.Word();
    MenuItem item;
    if (keyword == "END") {
      if (open.size() == 1) return in.Error("END without POPUP");
      open.pop_back();
      if (Status s = in.ExpectLineEnd(); !s) return s;
      continue;
    }
    if (++count > kMaxMenuItems)
      return in.Error("more than " + std::to_string(kMaxMenuItems) + " items");
    if (keyword == "ITEM") {
      item.kind = MenuItem::Kind::kCommand;
      if (Status s = in.Number(kMaxCommandId, item.command, "a command number"); !s) return s;
      if (Status s = in.Quoted(item.text); !s) return s;
    } else if (keyword == "SEPARATOR") {
      item.kind = MenuItem::Kind::kSeparator;
    } else if (keyword == "POPUP") {
      item.kind = MenuItem::Kind::kPopup;
      if (Status s = in.Quoted(item.text); !s) return s;
      // open holds the top level plus each open popup, so with eight popups open a ninth is
      // refused.
      if (int(open.size()) > kMaxMenuDepth) return in.Error("popups nest deeper than " + std::to_string(kMaxMenuDepth));
    } else {
      return in.Error("expected POPUP, ITEM, SEPARATOR or END, found \"" + std::string(keyword) + "\"");
    }
    if (Status s = in.ExpectLineEnd(); !s) return s;
    open.back()->push_back(std::move(item));
    if (open.back()->back().kind == MenuItem::Kind::kPopup) open.push_back(&open.back()->back().items);
  }
  if (open.size() != 1) return in.EndError("a POPUP has no END");
  // Only the top level must hold something; a single empty popup passes.
  if (out.empty()) return in.EndError("the menu is empty");
  menu = std::move(out);
  return Status::Ok();
}

// The keys word is taken as it stands, without checking it against any key names. The limit is
// checked before each line, so the 4097th entry is refused.
Status ParseAcceleratorTable(std::string_view table, const std::string& origin,
                             std::vector<AcceleratorEntry>& entries) {
  entries.clear();
  CScriptReader in(table, origin);
  std::vector<AcceleratorEntry> out;
  while (in.NextLine()) {
    if (out.size() >= kMaxEntries) return in.Error("more than " + std::to_string(kMaxEntries) + " entries");
    AcceleratorEntry e;
    e.keys = std::string(in.Word());
    if (Status s = in.Number(kMaxCommandId, e.command, "a command number"); !s) return s;
    if (Status s = in.ExpectLineEnd(); !s) return s;
    out.push_back(std::move(e));
  }
  entries = std::move(out);
  return Status::Ok();
}

// Separators are stored as 0, so every non-zero command counts.
int ToolbarLayout::ImageCount() const {
  return int(std::count_if(buttons.begin(), buttons.end(), [](uint32_t c) { return c != 0; }));
}

Status ParseToolbarLayout(std::string_view layout, const std::string& origin, ToolbarLayout& toolbar) {
  toolbar = ToolbarLayout();
  CScriptReader in(layout, origin);
  ToolbarLayout out;
  bool sized = false;
  while (in.NextLine()) {
    std::string_view keyword = in.Word();
    // SIZE is accepted only as the first line; a later SIZE is refused as an unknown keyword. Both
    // dimensions run from 1 to 256.
    if (!sized) {
      if (keyword != "SIZE") return in.Error("a toolbar begins with SIZE width height");
      uint32_t w = 0, h = 0;
      if (Status s = in.Number(256, w, "an image width"); !s) return s;
      if (Status s = in.Number(256, h, "an image height"); !s) return s;
      out.imageWidth = int(w);
      out.imageHeight = int(h);
      sized = true;
    } else if (keyword == "BUTTON") {
      uint32_t command = 0;
      if (Status s = in.Number(kMaxCommandId, command, "a command number"); !s) return s;
      out.buttons.push_back(command);
    } else if (keyword == "SEPARATOR") {
      out.buttons.push_back(0);
    } else {
      return in.Error("expected BUTTON or SEPARATOR, found \"" + std::string(keyword) + "\"");
    }
    if (Status s = in.ExpectLineEnd(); !s) return s;
    // Checked after the push, so the 4097th button is refused.
    if (out.buttons.size() > kMaxEntries) return in.Error("more than " + std::to_string(kMaxEntries) + " buttons");
  }
  if (!sized) return in.EndError("the toolbar has no SIZE");
  toolbar = std::move(out);
  return Status::Ok();
}
