/*
 * Reads the list files of a package and writes kit.opt. Every reader splits the text with
 * ListLines, clears its output vector first, and stops at the first bad line with a Corruption
 * from BadLine that names the list and a 1-based line number. KitOptionsLine and KitOptionsText
 * write the text that ParseKitOptions reads back. No state is shared between the functions.
 */
#include "packlet/PackletLists.h"

#include <charconv>
#include <cstdio>

#include "platform/Hive.h"

namespace {

// The writers end lines with CR LF; the readers also take a lone LF, through ListLines.
constexpr char kLineEnd[] = "\r\n";
constexpr char kCodePageWord[] = "codepage ";

// Callers pass a 1-based line, usually their vector index plus one.
Status BadLine(const char* list, size_t line, const std::string& what) {
  return Status::Corruption(std::string(list) + " line " + std::to_string(line) + ": " + what);
}

// Succeeds only when the whole non-empty text is one decimal number that fits Int, so "", "12x", "
// 12" and "+5" fail, and so does a number too large for Int.
template <typename Int>
bool ParseInt(std::string_view text, Int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a double-quoted text at text[pos] with "\\" and "\"" escapes (any
// other backslash stays as it is, as regedit reads it); pos ends after the
// closing quote. False when the text does not close.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  for (size_t i = pos + 1; i < text.size(); ++i) {
    char c = text[i];
    // For example, the text "a\"b\\c" gives a"b\c, while "a\nb" keeps its backslash and gives
    // a\nb. On failure, pos is left where it was.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out += text[++i];
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

// For example, quiet with -o1 is refused, because modes 0 and 1 can stop to ask.
Status CheckKitOptions(const KitOptions& options) {
  if (options.overwriteMode < 0 || options.overwriteMode > 4)
    return Status::InvalidArgument("the overwrite mode is a number from 0 to 4, not " +
                                   std::to_string(options.overwriteMode));
  if (options.forceRestart && options.neverRestart)
    return Status::InvalidArgument("a restart cannot be both forced and never done");
  if (options.quiet && options.overwriteMode <= kOverwriteOlderElseAsk)
    return Status::InvalidArgument("the automatic installation asks nothing: overwrite modes 0 and 1 ask");
  return Status::Ok();
}

// Each flag is followed by a space and the mode is always written, so quiet with mode 3 gives "-q
// -o3 " plus CR LF.
std::string KitOptionsLine(const KitOptions& options) {
  std::string line;
  if (options.forceRestart) line += "-r ";
  if (options.neverRestart) line += "-n ";
  if (options.quiet) line += "-q ";
  line += "-o" + std::to_string(options.overwriteMode) + " ";
  return line + kLineEnd;
}

std::string KitOptionsText(const KitOptions& options, uint32_t codePage) {
  return KitOptionsLine(options) + kCodePageWord + std::to_string(codePage) + kLineEnd;
}

Status ParseKitOptions(std::string_view text, KitOptions& options, uint32_t& codePage) {
  options = KitOptions();
  codePage = 0;
  const std::vector<std::string> lines = ListLines(text);
  if (lines.empty()) return BadLine(kKitOptionsName, 1, "the options are missing");
  bool mode = false;
  size_t pos = 0;
  const std::string& line = lines[0];
  // Words are split on single spaces. The empty words left by doubled spaces or the trailing space
  // are skipped, and pos may step past the end, which ends the loop.
  while (pos < line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    std::string_view word = std::string_view(line).substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (word == "-r") {
      options.forceRestart = true;
    } else if (word == "-n") {
      options.neverRestart = true;
    } else if (word == "-q") {
      options.quiet = true;
    } else if (word.size() == 3 && word.substr(0, 2) == "-o" && word[2] >= '0' && word[2] <= '4') {
      options.overwriteMode = word[2] - '0';
      mode = true;
    } else {
      return BadLine(kKitOptionsName, 1, "unknown option \"" + std::string(word) + "\"");
    }
  }
  if (!mode) return BadLine(kKitOptionsName, 1, "the overwrite mode (-o) is missing");
  // A package of a damaged builder must not make a restart both forced
  // and forbidden: never restarting is the safer reading.
  if (options.forceRestart && options.neverRestart) options.forceRestart = false;
  // Lines that do not start with "codepage " are ignored. When there are several, the last one
  // wins, and "codepage 0" is refused like text.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    if (l.substr(0, sizeof kCodePageWord - 1) != kCodePageWord) continue;
    if (!ParseInt(l.substr(sizeof kCodePageWord - 1), codePage) || codePage == 0)
      return BadLine(kKitOptionsName, i + 1, "the code page is no number");
  }
  return Status::Ok();
}

std::string ArchivedFileName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "F%7.7d", index);
  return name;
}

// "a\r\nb" gives {"a","b"}, "a\n" gives {"a"}, "a\n\nb" keeps the empty middle line, and an empty
// text gives no lines. Only a CR just before the LF is removed.
std::vector<std::string> ListLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    pos = end + 1;
  }
  return lines;
}

// A line is number, path, modification time and version. The version takes the rest of the line,
// TABs included, so "12\tC:\\a.dll\t-1\t" gives index 12, modified -1 and an empty version. A
// blank line has no TAB and is refused.
Status ParseFileList(std::string_view text, std::vector<FileListEntry>& entries) {
  entries.clear();
  const std::vector<std::string> lines = ListLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    const size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos) return BadLine(kFileListName, i + 1, "expected four fields separated by TAB");
    FileListEntry e;
    std::string_view view = line;
    if (!ParseInt(view.substr(0, a), e.index) || e.index < 0)
      return BadLine(kFileListName, i + 1, "the file number is no number");
    if (!ParseInt(view.substr(b + 1, c - b - 1), e.modified))
      return BadLine(kFileListName, i + 1, "the modification time is no number");
    e.sourcePath = line.substr(a + 1, b - a - 1);
    e.version = line.substr(c + 1);
    if (e.sourcePath.empty()) return BadLine(kFileListName, i + 1, "the path is empty");
    entries.push_back(std::move(e));
  }
  return Status::Ok();
}

// For example, a"b gives "a\"b" and a non-default name @ gives "@" in quotes, so neither can be
// read back as the bare default marker.
std::string DeletedValuePiece(std::string_view valueName, bool isDefault) {
  if (isDefault) return "@";
  if (valueName.find_first_of("\\\"") == std::string_view::npos && valueName != "@") return std::string(valueName);
  std::string quoted = "\"";
  for (char c : valueName) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

Status ParseDeletedRegistry(std::string_view text, std::vector<DeletedRegistryEntry>& entries) {
  entries.clear();
  const std::vector<std::string> lines = ListLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    DeletedRegistryEntry e;
    // A quoted name: the first "\"" after which a quoted text ends the line.
    bool found = false;
    if (!line.empty() && line.back() == '"') {
      // The quoted form is tried first, from the leftmost backslash-quote onwards. The first quote
      // that closes exactly at the line end wins. For example, HKLM\Soft\"a\\b" gives key
      // HKLM\Soft and the value a\b.
      for (size_t at = line.find("\\\""); at != std::string::npos; at = line.find("\\\"", at + 1)) {
        size_t pos = at + 1;
        std::string name;
        if (ReadQuoted(line, pos, name) && pos == line.size()) {
          e.key = line.substr(0, at);
          e.valueName = name;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      const size_t at = line.rfind('\\');
      if (at == std::string::npos) return BadLine(kDeletedRegistryName, i + 1, "no key path");
      e.key = line.substr(0, at);
      const std::string piece = line.substr(at + 1);
      if (piece.empty()) {
        e.wholeKey = true;
      } else if (piece != "@") {
        e.valueName = piece;
      }
    }
    // This refuses a line such as \Val, which has nothing before its backslash.
    if (e.key.empty()) return BadLine(kDeletedRegistryName, i + 1, "no key path");
    entries.push_back(std::move(e));
  }
  return Status::Ok();
}

Status ParseIniList(std::string_view text, std::vector<IniListEntry>& entries) {
  entries.clear();
  const std::vector<std::string> lines = ListLines(text);
  // The lines are file, section, item, before and after. An empty text gives no items, and a
  // cut-short group is reported at the last line's number.
  if (lines.size() % 5 != 0)
    return BadLine(kIniListName, lines.size(), "the items have five lines each; the last one is cut short");
  for (size_t i = 0; i < lines.size(); i += 5) {
    IniListEntry e{lines[i], lines[i + 1], lines[i + 2], lines[i + 3], lines[i + 4]};
    if (e.file.empty()) return BadLine(kIniListName, i + 1, "the INI file is empty");
    if (e.item.empty()) return BadLine(kIniListName, i + 3, "the item name is empty");
    entries.push_back(std::move(e));
  }
  return Status::Ok();
}

// The first line must be exactly REGEDIT4. keyHasValues starts true, so closeKey emits nothing
// before the first key line.
Status ParseRegistryScript(std::string_view text, std::vector<RegistryScriptValue>& values) {
  values.clear();
  std::vector<std::string> lines = ListLines(text);
  if (lines.empty() || lines[0] != "REGEDIT4") return BadLine(kRegistryScriptName, 1, "no REGEDIT4 header");
  std::string key;
  bool keyHasValues = true;
  // A key that gets no value line before the next key line, or before the end, becomes one keyOnly
  // entry at that line.
  auto closeKey = [&](int line) {
    if (!key.empty() && !keyHasValues) values.push_back({key, true, "", 0, "", false, line});
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const int lineNo = int(i + 1);
    std::string line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // A line of "[]" is refused, because a key name needs at least one character.
      if (line.back() != ']' || line.size() < 3) return BadLine(kRegistryScriptName, i + 1, "the key line does not close");
      closeKey(lineNo);
      key = line.substr(1, line.size() - 2);
      keyHasValues = false;
      continue;
    }
    if (key.empty()) return BadLine(kRegistryScriptName, i + 1, "a value before the first key");
    RegistryScriptValue v;
    v.key = key;
    v.line = lineNo;
    size_t pos = 0;
    // No spaces are allowed between the name and "=".
    if (line[0] == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, v.name)) {
      return BadLine(kRegistryScriptName, i + 1, "the value name does not close");
    }
    if (pos >= line.size() || line[pos] != '=') return BadLine(kRegistryScriptName, i + 1, "\"=\" is missing");
    ++pos;
    std::string_view data = std::string_view(line).substr(pos);
    // The quoted string must end exactly at the line end; any text after it is refused.
    if (!data.empty() && data[0] == '"') {
      size_t at = pos;
      if (!ReadQuoted(line, at, v.data) || at != line.size())
        return BadLine(kRegistryScriptName, i + 1, "the string does not close");
      v.type = REG_SZ;
    } else if (data.substr(0, 6) == "dword:") {
      uint32_t number = 0;
      std::string_view digits = data.substr(6);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
      if (digits.empty() || digits.size() > 8 || ec != std::errc() || end != digits.data() + digits.size())
        return BadLine(kRegistryScriptName, i + 1, "the dword is no hex number of up to 8 digits");
      v.type = REG_DWORD;
      // The bytes are stored low byte first, so dword:00000102 gives the bytes 02 01 00 00.
      for (int k = 0; k < 4; ++k) v.data += char((number >> (8 * k)) & 0xFF);
    } else if (data.substr(0, 3) == "hex") {
      size_t colon = data.find(':');
      if (colon == std::string_view::npos) return BadLine(kRegistryScriptName, i + 1, "hex data without \":\"");
      std::string_view kind = data.substr(3, colon - 3);
      v.type = REG_BINARY;
      // A bare hex: is REG_BINARY. hex(N) reads N in hex, so hex(7) gives type 7; "hex()" fails
      // the size test.
      if (!kind.empty()) {
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')')
          return BadLine(kRegistryScriptName, i + 1, "the hex type is not in parentheses");
        std::string_view digits = kind.substr(1, kind.size() - 2);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v.type, 16);
        if (ec != std::errc() || end != digits.data() + digits.size())
          return BadLine(kRegistryScriptName, i + 1, "the hex type is no number");
      }
      std::string list(data.substr(colon + 1));
      // A list continues on the next line after a final backslash.
      while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (++i >= lines.size()) return BadLine(kRegistryScriptName, i, "the hex list continues past the end");
        list += lines[i];
      }
      std::string bytes;
      size_t k = 0;
      // Each byte is exactly two hex digits, with spaces or tabs around it and commas between
      // bytes. For example, "01,02, ff" gives 01 02 FF, "1,2" is refused, and a trailing comma is
      // accepted.
      while (k < list.size()) {
        while (k < list.size() && (list[k] == ' ' || list[k] == '\t')) ++k;
        if (k >= list.size()) break;
        if (k + 1 >= list.size() || HexValue(list[k]) < 0 || HexValue(list[k + 1]) < 0)
          return BadLine(kRegistryScriptName, lineNo, "the hex list holds no byte at column " + std::to_string(k + 1));
        bytes += char(HexValue(list[k]) * 16 + HexValue(list[k + 1]));
        k += 2;
        while (k < list.size() && (list[k] == ' ' || list[k] == '\t')) ++k;
        if (k < list.size() && list[k] != ',')
          return BadLine(kRegistryScriptName, lineNo, "the hex list lacks a comma at column " + std::to_string(k + 1));
        ++k;
      }
      // Strings come without their terminating zero (a list: without the last).
      if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
      } else if (v.type == REG_MULTI_SZ) {
        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
      }
      v.data = std::move(bytes);
      v.hexForm = true;
    } else {
      return BadLine(kRegistryScriptName, i + 1, "unknown data form");
    }
    keyHasValues = true;
    values.push_back(std::move(v));
  }
  // The last key is closed with the line count as its line.
  closeKey(int(lines.size()));
  return Status::Ok();
}
