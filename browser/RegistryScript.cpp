#include "browser/RegistryScript.h"

#include <cstdio>

#include "database/ValueFormats.h"
#include "platform/Hive.h"
#include "platform/Utf16.h"
#include "talk/Messages.h"
#include "talk/ProgressWindow.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool IsWritten(const RegistryScriptRow& row, bool after) {
  return after ? row.kind == RegistryScriptRow::kAdded || row.kind == RegistryScriptRow::kModified
               : row.kind == RegistryScriptRow::kDeleted || row.kind == RegistryScriptRow::kModified;
}

// Every backslash and every double quote escaped: what regedit reads
// between the quotes of a name or a string.
std::string EscapeAll(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void AppendHexBytes(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ',';
  }
}

// The strings of stored REG_EXPAND_SZ (list false) or REG_MULTI_SZ data,
// each without its zero. A terminating zero that an older record lacks is
// taken as given.
std::vector<std::string> StoredStrings(std::string_view bytes, bool list) {
  std::vector<std::string> strings;
  if (!list) {
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    strings.emplace_back(bytes);
    return strings;
  }
  // Each string ends with a zero, the list with one more.
  if (bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == std::string_view("\0\0", 2)) {
    bytes.remove_suffix(1);
  } else if (bytes == std::string_view("\0", 1)) {
    return strings;
  }
  while (!bytes.empty()) {
    size_t zero = bytes.find('\0');
    strings.emplace_back(bytes.substr(0, zero));
    if (zero == std::string_view::npos) break;
    bytes.remove_prefix(zero + 1);
  }
  return strings;
}

// Writes the rows of one state; every refusal names what it refuses.
class CScriptWriter {
 public:
  CScriptWriter(const RegistryScriptOptions& options, CCodePageEncoder& encoder)
      : m_options(options), m_encoder(encoder) {}

  Status Row(const RegistryScriptRow& row, bool after, std::string& out) {
    std::string_view key = row.key;
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    if (HasLineBreak(key)) return Status::InvalidArgument(FormatString(kTextRegKeyLineBreak, {key}));
    m_key = key;
    std::string bad;
    out += "[";
    if (!m_encoder.Encode(key, out, bad))
      return Status::InvalidArgument(FormatString(kTextRegKeyCodePage, {key, bad, m_encoder.CodePage()}));
    out += "]";
    out += kLineEnd;

    const std::string& name = row.valueName;
    std::string data = after ? row.postData : row.preData;
    m_name = name.empty() ? "@" : name;
    if (HasLineBreak(name)) return ValueLineBreak();
    if (name.empty() && data.empty()) {
      // A key without a value.
    } else {
      // A named value without stored text is a REG_NONE without data: as
      // an empty string it would come back as REG_SZ.
      if (data.empty()) data = "hex(0):";
      Status s;
      if (name == "@" || name.empty()) {
        s = Text("@", out);
      } else {
        out += "\"";
        s = Text(EscapeAll(name), out);
        out += "\"";
      }
      if (!s) return s;
      out += "=";
      if (!(s = Data(data, out))) return s;
    }
    out += kLineEnd;
    out += kLineEnd;
    return Status::Ok();
  }

 private:
  Status Refused(const std::string& bad) const {
    return Status::InvalidArgument(FormatString(kTextRegValueCodePage, {m_name, m_key, bad, m_encoder.CodePage()}));
  }
  Status ValueLineBreak() const { return Status::InvalidArgument(FormatString(kTextRegValueLineBreak, {m_name, m_key})); }

  // A text as the script carries it, through the filter.
  Status Text(std::string_view text, std::string& out) {
    std::string bad;
    bool encoded = m_options.filter ? m_encoder.Encode(m_options.filter(text), out, bad) : m_encoder.Encode(text, out, bad);
    return encoded ? Status::Ok() : Refused(bad);
  }

  // Strings written as bytes of the code page, each with its zero, a list
  // with one more: "hex(N):" and the bytes.
  Status Strings(uint32_t type, const std::vector<std::string>& strings, std::string& out) {
    std::string bytes, bad;
    for (const std::string& s : strings) {
      const std::string text = m_options.filter ? m_options.filter(s) : s;
      if (!m_encoder.Encode(text, bytes, bad)) return Refused(bad);
      bytes += '\0';
    }
    if (type == REG_MULTI_SZ) bytes += '\0';
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(type));
    out += prefix;
    AppendHexBytes(bytes, out);
    return Status::Ok();
  }

  Status Data(const std::string& data, std::string& out) {
    if (data.size() >= 2 && data.front() == '"' && data.back() == '"') {
      std::string_view text = std::string_view(data).substr(1, data.size() - 2);
      // A line break would end the line: regedit reads it back from bytes.
      if (HasLineBreak(text)) return Strings(REG_SZ, {std::string(text)}, out);
      return Text("\"" + EscapeAll(text) + "\"", out);
    }
    uint32_t type = 0;
    std::string bytes;
    if (ParseStoredHex(data, type, bytes) && (type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
      const bool list = type == REG_MULTI_SZ;
      std::vector<std::string> strings = StoredStrings(bytes, list);
      // Data that is no UTF-8 may be the UTF-16 text of another writer.
      std::u16string units;
      std::vector<std::string> wide;
      if (!Utf8ToUtf16(bytes, units) && StoredRegistryStrings(data, wide)) strings = std::move(wide);
      return Strings(type, strings, out);
    }
    // "dword:", "hex:" and the other forms, as stored.
    if (HasLineBreak(data)) return ValueLineBreak();
    return Text(EscapeRegistryText(data), out);
  }

  const RegistryScriptOptions& m_options;
  CCodePageEncoder& m_encoder;
  std::string m_key;
  std::string m_name;
};

}  // namespace

bool HasPreState(const std::vector<RegistryScriptRow>& rows) {
  return !rows.empty() && rows.front().preData != kNoPreData;
}

bool HasPostState(const std::vector<RegistryScriptRow>& rows) {
  return !rows.empty() && rows.front().postData != kNoPostData;
}

size_t CountRegistryScriptRows(const std::vector<RegistryScriptRow>& rows, RegistryState state) {
  size_t n = 0;
  for (const RegistryScriptRow& row : rows) n += IsWritten(row, state == RegistryState::kAfter);
  return n;
}

Status WriteRegistryScript(std::string& out, const std::vector<RegistryScriptRow>& rows, RegistryState state,
                           const RegistryScriptOptions& options) {
  CCodePageEncoder encoder;
  if (!encoder.Open(options.codePage))
    return Status::NotSupported(FormatString(kTextRegUnknownCodePage, {options.codePage}));
  const bool after = state == RegistryState::kAfter;
  std::string script = "REGEDIT4";
  script += kLineEnd;
  script += kLineEnd;
  if (IProgressWindow* progress = options.progress) {
    progress->SetRange(0, int(rows.size()));
    progress->SetPos(0);
    progress->SetStep(1);
  }
  CScriptWriter writer(options, encoder);
  for (const RegistryScriptRow& row : rows) {
    if (options.progress) options.progress->StepIt();
    if (!IsWritten(row, after)) continue;
    Status s = writer.Row(row, after, script);
    if (!s) return s;
  }
  out += script;
  return Status::Ok();
}
