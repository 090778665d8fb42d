// Writing a hive's text the way Wine writes it; see doc/registry-format.md.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Hive.h"
#include "platform/HiveEscape.h"
#include "platform/HiveTree.h"
#include "platform/WinTypes.h"

using namespace hive;

namespace {

// Formats one 32-bit number with the given printf format; 24 bytes are enough for every format
// used below.
void AppendHex32(uint32_t v, const char* fmt, std::string& out) {
  char buf[24];
  std::snprintf(buf, sizeof buf, fmt, v);
  out += buf;
}

// One value line as Wine writes it, with its line break.
void SerializeValue(std::string_view name, const CRegValue& value, std::string& out) {
  // The line's start is remembered to count its columns for the wrapping of hex data.
  size_t lineStart = out.size();
  if (name.empty()) {
    out += "@=";
  } else {
    out += '"';
    EscapeUtf8(name, '"', '"', out);
    out += "\"=";
  }
  size_t count = out.size() - lineStart;
  std::string bytes;
  // With no bytes, a string type fails the test below and is written in the hex form instead.
  if (!value.WindowsBytes(bytes)) bytes.clear();  // text is checked when it is set
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
      // The quoted form is used only for whole UTF-16 units ending in a zero unit, which is
      // dropped: the bytes 61 00 00 00 give the one unit 'a'.
      if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0) {
        // REG_SZ is written bare; other string types get "str(type):" with the type in hex.
        if (value.type != REG_SZ) AppendHex32(value.type, "str(%x):", out);
        out += '"';
        std::u16string units(bytes.size() / 2 - 1, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
          units[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
        EscapeUnits(units, '"', '"', out);
        out += "\"\n";
        return;
      }
      break;
    case REG_DWORD:
      if (bytes.size() == 4) {
        // The four bytes are little-endian: 01 02 00 00 is written "dword:00000201".
        uint32_t dw = uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                      uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24;
        AppendHex32(dw, "dword:%08x\n", out);
        return;
      }
      break;
    default:
      break;
  }
  size_t before = out.size();
  if (value.type == REG_BINARY)
    out += "hex:";
  else
    AppendHex32(value.type, "hex(%x):", out);
  // The prefix counts toward the line width as well.
  count += out.size() - before;
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = uint8_t(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    count += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      // Each byte adds two digits and a comma. Once a line passes 76 columns it continues after a
      // backslash on a new line indented by two spaces, and the count restarts at those two
      // columns.
      if (++count > 76) {
        out += "\\\n  ";
        count = 2;
      }
    }
  }
  out += '\n';
}

}  // namespace

// Walks up to the root, which is left out, and joins the names from the top down with a doubled
// backslash; the root itself gives "".
std::string CHive::KeyPathText(const Key* key) const {
  std::vector<const Key*> chain;
  for (const Key* k = key; k && k->parent; k = k->parent) chain.push_back(k);
  std::string out;
  for (size_t i = chain.size(); i-- > 0;) {
    EscapeUtf8(chain[i]->name, '[', ']', out);
    if (i) out += "\\\\";
  }
  return out;
}

// Wine writes a key when it has values, no subkeys, a class or is a link;
// a key with only subkeys is implied by them.
bool CHive::NeedsBlock(const Key* key) const {
  return !key->deleted && (ValueCount(key) > 0 || key->children.empty() || key->className || key->link);
}

void CHive::WriteKeyText(const Key* key, bool regenerateAll, std::string& out) const {
  out += '[';
  out += KeyPathText(key);
  out += "] ";
  // key->time counts 100 ns ticks; removing the Unix epoch and dividing by 10^7 gives Unix
  // seconds, written as an unsigned 32-bit decimal.
  int64_t secs = (int64_t(key->time) - int64_t(kFileTimeUnixEpoch)) / 10000000LL;
  AppendHex32(uint32_t(secs), "%u", out);
  out += "\n#time=";
  char buf[32];
  // The full 64-bit time in hex: high half unpadded, low half eight digits, so 0x1D9ABCD12345678
  // gives "1d9abcd12345678".
  std::snprintf(buf, sizeof buf, "%x%08x\n", unsigned(key->time >> 32), unsigned(key->time & 0xFFFFFFFFu));
  out += buf;
  if (key->className) {
    out += "#class=\"";
    EscapeUtf8(*key->className, '"', '"', out);
    out += "\"\n";
  }
  if (key->link) out += "#link\n";
  // Copies a value's line from the text as it stands, keeping its spelling; the stored length has
  // no line break, so one is added.
  auto copyRef = [&](size_t refIndex) {
    const ValueRef& ref = m_values[refIndex];
    out.append(m_text.data() + ref.start, ref.length);
    out += '\n';
  };
  // An edited list replaces the key's block; entries still tied to the text (ref >= 0) are copied
  // unless everything is regenerated.
  if (key->edit) {
    for (const EditedValue& ev : *key->edit) {
      if (ev.ref >= 0 && !regenerateAll)
        copyRef(size_t(ev.ref));
      else
        SerializeValue(ev.name, ev.value, out);
    }
  } else if (key->block >= 0) {
    const Block& b = m_blocks[size_t(key->block)];
    std::string name;
    CRegValue value;
    for (uint32_t i = 0; i < b.valueCount; ++i) {
      if (!regenerateAll) {
        copyRef(b.firstValue + i);
      } else {
        // Each value is decoded from the text and written again in the form SerializeValue gives
        // it.
        DecodeRef(m_values[b.firstValue + i], &name, &value);
        SerializeValue(name, value, out);
      }
    }
  }
}

std::string CHive::Serialize(bool regenerateAll) const {
  std::string out;
  if (!m_edited && !regenerateAll)
    out.assign(m_text.data(), m_text.size());
  else
    SerializeInto(out, regenerateAll);
  return out;
}

template <class Out>
void CHive::SerializeInto(Out& out, bool regenerateAll) const {
  // Keys that need lines of their own but have none in the text go where
  // Wine would put them: before the next key, in tree order, that has lines.
  std::vector<std::pair<uint32_t, const Key*>> inserts;
  // Keys waiting for the next key, in tree order, that has a block; any still waiting at the end
  // go after the last block.
  std::vector<const Key*> pending;
  std::vector<const Key*> todo{m_root};
  while (!todo.empty()) {
    const Key* k = todo.back();
    todo.pop_back();
    if (k->block >= 0) {
      for (const Key* p : pending) inserts.emplace_back(uint32_t(k->block), p);
      pending.clear();
    } else if (k->changed && NeedsBlock(k)) {
      pending.push_back(k);
    }
    // Children are pushed in reverse so the first child is popped first, giving a depth-first walk
    // in tree order.
    for (size_t i = k->children.size(); i-- > 0;) todo.push_back(k->children[i]);
  }
  // A stable sort keeps tree order among keys placed before the same block.
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  const char* text = m_text.data();
  std::string keyText;
  // Each key is built in a reused string, then appended, so one code path serves both std::string
  // and CHiveText outputs.
  auto appendKey = [&](const Key* k) {
    keyText.clear();
    WriteKeyText(k, regenerateAll, keyText);
    out.append(keyText.data(), keyText.size());
  };
  out.reserve(m_text.size() + 4096);
  out.append(text, m_headerEnd);
  size_t nextInsert = 0;
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    // Keys placed before block i, each followed by the blank line that separates keys.
    for (; nextInsert < inserts.size() && inserts[nextInsert].first == i; ++nextInsert) {
      appendKey(inserts[nextInsert].second);
      out.push_back('\n');
    }
    const Block& b = m_blocks[i];
    const Key* k = b.key;
    if (k->deleted) continue;
    // An unchanged key's block is copied whole, from its key line through its tail.
    if (!k->changed && !regenerateAll) {
      out.append(text + b.keyLine, b.end - b.keyLine);
    } else if (size_t(k->block) == i && NeedsBlock(k)) {
      appendKey(k);
      out.append(text + b.bodyEnd, b.end - b.bodyEnd);
    }
  }
  if (!pending.empty()) {
    // Ends the last line first so each pending key starts on a line of its own after a blank line.
    if (out.size() > 0 && out.back() != '\n') out.push_back('\n');
    for (const Key* k : pending) {
      out.push_back('\n');
      appendKey(k);
    }
  }
  // A dropped last key leaves the blank line that separated it.
  auto endsBlank = [](const char* p, size_t n) { return n >= 2 && p[n - 2] == '\n' && p[n - 1] == '\n'; };
  // The blank line is removed only when the text did not itself end with one.
  if (endsBlank(out.data(), out.size()) && !endsBlank(text, m_text.size())) out.pop_back();
}

// Instantiated for CHiveText, so callers can serialize straight into the huge-page buffer.
template void CHive::SerializeInto<CHiveText>(CHiveText& out, bool regenerateAll) const;
