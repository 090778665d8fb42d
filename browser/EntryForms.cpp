/*
 * Converts the entry dialogs' texts and check boxes to and from the stored values of file and
 * registry rows, and checks a file entry the way OK does. On the file side, CheckFileEntry
 * validates an entry and folds its directory; EntryStateOf and FileStateOf then convert a stored
 * state to the dialog's form and back, with AttributeLetters rebuilding the attribute text. On the
 * registry side, SplitRegistryData picks a data type from the stored text's prefix and gives the
 * text to edit, and JoinRegistryData turns the edited text back into a stored text through
 * FormatRegistryValue. RegistryEntryOf splits a row's full key into a root and a key name.
 */
#include "browser/EntryForms.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "database/ValueFormats.h"
#include "engine/RegValueRecord.h"
#include "platform/WinTypes.h"
#include "talk/Messages.h"

namespace {

// The message is the formatted text itself, so the dialog can show the status message as it is.
Status Refuse(uint32_t text, std::initializer_list<MsgArg> args = {}) {
  return Status::InvalidArgument(FormatString(text, args));
}

// Empty text is not digits, so a blank field never passes as a number here.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Casting to unsigned char keeps isspace defined for bytes above 127. An all-blank text gives "".
std::string Trimmed(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace

Status CheckFileEntry(CFileEntry& entry) {
  const std::string& dir = entry.directory;
  // Requires a drive form, with ":\" as the second and third characters. "C:\x" passes; "C:", "C"
  // and "" fail here.
  if (dir.size() <= 2 || dir.compare(1, 2, ":\\") != 0) return Refuse(kTextBadDirectoryFormat);
  // Only whether each date parses matters here; the parsed value is thrown away.
  double unused = 0;
  // Deleted and modified files carry a before state, so only they need a valid before date.
  if ((entry.update == CFileEntry::kDeleted || entry.update == CFileEntry::kModified) &&
      !ParseDateCellText(Trimmed(entry.before.date), unused))
    return Refuse(kTextBadDateBefore);
  // Added and modified files carry an after state.
  if ((entry.update == CFileEntry::kAdded || entry.update == CFileEntry::kModified) &&
      !ParseDateCellText(Trimmed(entry.after.date), unused))
    return Refuse(kTextBadDateAfter);
  if (entry.name.empty()) return Refuse(kTextNoFileName);
  if (dir.empty()) return Refuse(kTextNoDirectory);
  if (entry.name.find_first_of(kBadFileNameCharacters) != std::string::npos)
    return Refuse(kTextBadFileName, {kBadFileNameCharacters});
  // A blank size means none. Any other size must be at most ten digits and below 0xFFFFFFFF, so
  // "4294967294" passes and "4294967295" fails; ten digits cannot overflow strtoull. The message
  // shows the field as typed, blanks included.
  for (const CFileEntryState* state : {&entry.before, &entry.after}) {
    const std::string size = Trimmed(state->size);
    if (!size.empty() && (!IsDigits(size) || size.size() > 10 || std::strtoull(size.c_str(), nullptr, 10) >= 0xFFFFFFFFull))
      return Refuse(kTextBadSize, {state->size});
  }
  // A backslash is kept only when the last kept character is not one, and trailing backslashes are
  // then dropped. For example, "D:\\Apps\\\x\" becomes "D:\Apps\x".
  std::string folded;
  for (char c : dir)
    if (c != '\\' || folded.empty() || folded.back() != '\\') folded += c;
  while (folded.size() > 1 && folded.back() == '\\') folded.pop_back();
  entry.directory = folded;
  return Status::Ok();
}

// A missing size becomes "", and the date goes through DateCellText, which gives "" for 0. Each
// known attribute letter sets its box and any other letter is dropped, so "AR" comes back from
// AttributeLetters as "RA".
CFileEntryState EntryStateOf(const CFileState& state) {
  CFileEntryState entry;
  entry.size = state.size ? std::to_string(*state.size) : std::string();
  entry.date = DateCellText(state.date);
  entry.version = state.version;
  entry.crc = state.crc;
  for (char c : state.attrib) {
    switch (c) {
      case 'R': entry.readOnly = true; break;
      case 'H': entry.hidden = true; break;
      case 'S': entry.system = true; break;
      case 'V': entry.volume = true; break;
      case 'D': entry.directory = true; break;
      case 'A': entry.archive = true; break;
      default: break;
    }
  }
  return entry;
}

std::string AttributeLetters(const CFileEntryState& state) {
  std::string letters;
  if (state.readOnly) letters += 'R';
  if (state.hidden) letters += 'H';
  if (state.system) letters += 'S';
  if (state.volume) letters += 'V';
  if (state.directory) letters += 'D';
  if (state.archive) letters += 'A';
  return letters;
}

// Expects an entry that CheckFileEntry accepted, because the size is parsed without checks; a
// blank size stays none.
CFileState FileStateOf(const CFileEntryState& entry) {
  CFileState state;
  const std::string size = Trimmed(entry.size);
  if (!size.empty()) state.size = std::strtoull(size.c_str(), nullptr, 10);
  // ParseDateCellText may have written the field before failing, so a date that does not parse is
  // reset to 0, meaning none.
  if (!ParseDateCellText(Trimmed(entry.date), state.date)) state.date = 0;
  state.attrib = AttributeLetters(entry);
  state.version = entry.version;
  state.crc = entry.crc;
  return state;
}

// ---- Registry ------------------------------------------------------------------

namespace {

// Only the text is lowered, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The bytes of "xx,xx,..." (blanks and a last comma allowed); false when
// the text is no such list.
bool ParseByteList(std::string_view text, std::string& bytes) {
  bytes.clear();
  // Collects the hex digits of the byte being read; blanks are skipped, so "a b" reads as the one
  // byte 0xab.
  std::string digits;
  // Stores the collected digits as one byte. It fails on no digits (",," or a leading comma) and
  // on more than two digits ("abc").
  auto flush = [&]() {
    if (digits.empty()) return false;
    if (digits.size() > 2) return false;
    bytes += char(std::strtoul(digits.c_str(), nullptr, 16));
    digits.clear();
    return true;
  };
  bool any = false;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
      any = true;
    } else if (c == ',') {
      if (!flush()) return false;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // Blank or empty text gives zero bytes and true, and a trailing comma leaves no digits and is
  // accepted. Otherwise the last byte is stored, so "0a, ff," gives the bytes 0x0a and 0xff.
  return !any || digits.empty() || flush();
}

// Writes lower-case pairs joined by commas with no trailing comma, so the bytes 0x0a and 0xff give
// "0a,ff". No bytes give "".
std::string ByteList(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ',';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace

CRegistryData SplitRegistryData(std::string_view stored) {
  CRegistryData data;
  if (stored.empty()) return data;
  // Plain "hex:" is tested before ParseStoredHex. "hex(2):" does not start with "hex:", so it
  // still reaches the typed case.
  if (StartsWithNoCase(stored, "hex:")) {
    data.type = ERegistryDataType::kBinary;
    data.text = std::string(stored.substr(4));
    return data;
  }
  if (StartsWithNoCase(stored, "dword:")) {
    data.type = ERegistryDataType::kDword;
    data.text = std::string(stored.substr(6));
    return data;
  }
  // Drops the leading quote, and a trailing one when there is one: "\"abc\"" and "\"abc" both give
  // "abc", and a lone quote gives "".
  if (stored.front() == '"') {
    data.type = ERegistryDataType::kString;
    data.text = std::string(stored.substr(1, stored.size() >= 2 && stored.back() == '"' ? stored.size() - 2 : std::string::npos));
    return data;
  }
  uint32_t type = 0;
  std::string bytes;
  if (ParseStoredHex(stored, type, bytes)) {
    std::vector<std::string> strings;
    // Expandable and multi-strings are edited as text, one string a line. When their strings
    // cannot be read, they fall through and are kept as bytes.
    if ((type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && StoredRegistryStrings(stored, strings)) {
      data.type = type == REG_EXPAND_SZ ? ERegistryDataType::kExpandString : ERegistryDataType::kMultiString;
      for (size_t i = 0; i < strings.size(); ++i) data.text += (i ? "\n" : "") + strings[i];
      return data;
    }
    // The type number is kept with the bytes, so JoinRegistryData stores the same type again.
    data.type = ERegistryDataType::kOther;
    data.otherType = type;
    data.text = ByteList(bytes);
    return data;
  }
  // Text that matches no form is edited as a string, exactly as stored.
  data.type = ERegistryDataType::kString;
  data.text = std::string(stored);
  return data;
}

Status JoinRegistryData(const CRegistryData& data, std::string& stored) {
  std::string bytes;
  switch (data.type) {
    case ERegistryDataType::kNone: stored.clear(); return Status::Ok();
    // Wraps the text in quotes as it is, the form SplitRegistryData strips.
    case ERegistryDataType::kString: stored = "\"" + data.text + "\""; return Status::Ok();
    case ERegistryDataType::kBinary:
      if (!ParseByteList(data.text, bytes)) return Refuse(kTextBadBinary, {data.text});
      stored = FormatRegistryValue(bytes, REG_BINARY, true, false);
      return Status::Ok();
    case ERegistryDataType::kDword: {
      // Takes one to eight hex digits after trimming, so the value always fits 32 bits.
      const std::string digits = Trimmed(data.text);
      bool hex = !digits.empty() && digits.size() <= 8;
      for (char c : digits) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
      if (!hex) return Refuse(kTextBadDword, {data.text});
      const uint32_t value = uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
      // The value's bytes go lowest first: "1a2b" gives the bytes 2b 1a 00 00.
      char le[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
      stored = FormatRegistryValue(std::string_view(le, 4), REG_DWORD, true, false);
      return Status::Ok();
    }
    case ERegistryDataType::kExpandString:
      // The string gets a terminating NUL before formatting.
      stored = FormatRegistryValue(data.text + std::string(1, '\0'), REG_EXPAND_SZ, true, false);
      return Status::Ok();
    // Splits the text at line feeds and drops a trailing carriage return from each line. Empty
    // lines are skipped, each string is NUL-terminated, and a final NUL closes the list. So
    // "a\r\n\r\nb" gives "a\0b\0\0", and empty text gives a single NUL.
    case ERegistryDataType::kMultiString: {
      std::string list;
      size_t start = 0;
      while (start <= data.text.size()) {
        size_t end = data.text.find('\n', start);
        if (end == std::string::npos) end = data.text.size();
        std::string line = data.text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) list += line + std::string(1, '\0');
        start = end + 1;
      }
      list += '\0';
      stored = FormatRegistryValue(list, REG_MULTI_SZ, true, false);
      return Status::Ok();
    }
    case ERegistryDataType::kOther:
      if (!ParseByteList(data.text, bytes)) return Refuse(kTextBadBinary, {data.text});
      stored = FormatRegistryValue(bytes, data.otherType, true, false);
      // A REG_NONE or REG_DWORD of this type and length has its own form;
      // keep the type number whatever the bytes.
      if (stored.rfind("hex(", 0) != 0 && data.otherType != REG_BINARY) {
        // For example, type 11 gives the prefix "hex(b):", since the number is written in
        // lower-case hex.
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", data.otherType);
        stored = prefix + ByteList(bytes);
      }
      return Status::Ok();
  }
  // Reached only when the type holds a value outside the enumeration.
  return Status::InvalidArgument("unknown data type");
}

// Splits at the first backslash: "HKEY_USERS\S\Env" gives root "HKEY_USERS" and key name "S\Env".
// A key with no backslash becomes the root alone with an empty key name, so FullKey rebuilds the
// stored key.
CRegistryEntry RegistryEntryOf(const CRegistryRowBase& row) {
  CRegistryEntry entry;
  const std::string& key = row.GetKeyName();
  const size_t slash = key.find('\\');
  entry.root = key.substr(0, slash);
  entry.keyName = slash == std::string::npos ? std::string() : key.substr(slash + 1);
  entry.valueName = row.GetValueName();
  // Uses the stored texts rather than GetPreData and GetPostData, so both sides are split whatever
  // columns the row shows.
  entry.before = SplitRegistryData(row.StoredPreData());
  entry.after = SplitRegistryData(row.StoredPostData());
  return entry;
}
