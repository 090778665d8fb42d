/*
 * Parses a Windows dialog template held in a byte string into a DialogTemplate. CTemplateReader
 * keeps a cursor, and each of its reads returns false without moving when too few bytes remain.
 * ParseDialogTemplate turns that false into a Corruption status that carries the cursor offset.
 * The template is read in a fixed order: the header, the menu name, the class name, the title, the
 * font when DS_SETFONT is set, and then each item, which starts on a 4-byte boundary.
 */
#include "packrun/DialogTemplate.h"

#include "platform/ByteIo.h"
#include "platform/Utf16.h"

namespace {

// Checked before any item is read, so a damaged count cannot make the parser build a huge item
// list.
constexpr size_t kMaxItems = 1000;

// Reads the template front to back, each read checked.
class CTemplateReader {
 public:
  explicit CTemplateReader(std::string_view bytes) : m_bytes(bytes) {}

  size_t Offset() const { return m_at; }
  // The offset is where the cursor stopped. After a failed multi-byte read, that is the start of
  // the read that ran short, or the point where a text ran out.
  Status Fail(const std::string& what) const {
    return Status::Corruption("the dialog template is damaged at offset " + std::to_string(m_at) + ": " + what);
  }
  bool Word(uint16_t& v) {
    // No underflow: every advance is bounds-checked and Align clamps, so m_at never exceeds the
    // size.
    if (m_bytes.size() - m_at < 2) return false;
    v = GetLe16(reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_at);
    m_at += 2;
    return true;
  }
  bool Short(int16_t& v) {
    uint16_t w = 0;
    if (!Word(w)) return false;
    v = int16_t(w);
    return true;
  }
  bool Dword(uint32_t& v) {
    if (m_bytes.size() - m_at < 4) return false;
    v = GetLe32(reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_at);
    m_at += 4;
    return true;
  }
  bool Byte(uint8_t& v) {
    if (m_at >= m_bytes.size()) return false;
    v = uint8_t(m_bytes[m_at++]);
    return true;
  }
  // A zero-terminated UTF-16 text.
  bool Text(std::string& out) {
    std::u16string units;
    for (;;) {
      uint16_t u = 0;
      if (!Word(u)) return false;
      if (u == 0) break;
      units.push_back(char16_t(u));
    }
    out = Utf16ToUtf8(units);
    return true;
  }
  // 0x0000 nothing, 0xFFFF and a number, else a text.
  bool Name(TemplateName& out) {
    out = TemplateName();
    uint16_t first = 0;
    // The first word is only peeked at. For a text, Text reads it again from the same place. A
    // leading 0x0000 therefore gives an empty text with isNumber false.
    if (m_bytes.size() - m_at < 2) return false;
    first = GetLe16(reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_at);
    if (first == 0xFFFF) {
      m_at += 2;
      out.isNumber = true;
      return Word(out.number);
    }
    return Text(out.text);
  }
  // With out, the skipped bytes are copied, which is how creation data is kept.
  bool Skip(size_t n, std::string* out = nullptr) {
    if (m_bytes.size() - m_at < n) return false;
    if (out) out->assign(m_bytes.substr(m_at, n));
    m_at += n;
    return true;
  }
  // Items start on a 4-byte boundary; the padding may be missing at the end.
  void Align() { m_at = std::min(m_bytes.size(), (m_at + 3) & ~size_t(3)); }

 private:
  std::string_view m_bytes;
  size_t m_at = 0;
};

// Numbers 0x80 to 0x85 are the standard classes. Any other number comes back as kNamed, and the
// parser rejects that for a numbered class.
ControlClass ClassOfNumber(uint16_t n) {
  switch (n) {
    case 0x80: return ControlClass::kButton;
    case 0x81: return ControlClass::kEdit;
    case 0x82: return ControlClass::kStatic;
    case 0x83: return ControlClass::kListBox;
    case 0x84: return ControlClass::kScrollBar;
    case 0x85: return ControlClass::kComboBox;
    default: return ControlClass::kNamed;
  }
}

// A class given by name may still be a standard one.
ControlClass ClassOfName(const std::string& name) {
  std::string lower;
  // Folds only ASCII capitals, so "Button" and "BUTTON" both match while other bytes are compared
  // as they are.
  for (char c : name) lower.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (lower == "button") return ControlClass::kButton;
  if (lower == "edit") return ControlClass::kEdit;
  if (lower == "static") return ControlClass::kStatic;
  if (lower == "listbox") return ControlClass::kListBox;
  if (lower == "scrollbar") return ControlClass::kScrollBar;
  if (lower == "combobox") return ControlClass::kComboBox;
  return ControlClass::kNamed;
}

}  // namespace

// A linear search, so with duplicate ids the first item in template order is returned.
const DialogItem* DialogTemplate::Item(uint32_t id) const {
  for (const DialogItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

Status ParseDialogTemplate(std::string_view bytes, DialogTemplate& out) {
  // Resetting first means a failed parse leaves only the fields read before the failure.
  out = DialogTemplate();
  CTemplateReader r(bytes);
  const char* const kShort = "the template ends inside its header";
  uint16_t version = 0, signature = 0;
  // The layout is chosen by peeking at the first 4 bytes. Input shorter than that is taken as
  // classic, and its header reads then fail.
  if (bytes.size() >= 4) {
    version = GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()));
    signature = GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2);
  }
  out.extended = version == 1 && signature == 0xFFFF;
  uint16_t count = 0;
  if (out.extended) {
    uint32_t helpId = 0;
    // The extended header puts the version/signature and a help id first, and has exStyle before
    // style. The help id is read and dropped.
    if (!r.Skip(4) || !r.Dword(helpId) || !r.Dword(out.exStyle) || !r.Dword(out.style)) return r.Fail(kShort);
  } else if (!r.Dword(out.style) || !r.Dword(out.exStyle)) {
    return r.Fail(kShort);
  }
  // Both layouts store the item count as a 16-bit word here, followed by the signed position and
  // size.
  if (!r.Word(count) || !r.Short(out.x) || !r.Short(out.y) || !r.Short(out.cx) || !r.Short(out.cy)) {
    return r.Fail(kShort);
  }
  if (count > kMaxItems) return r.Fail("it announces " + std::to_string(count) + " controls");
  if (!r.Name(out.menu)) return r.Fail("the menu name runs past the end");
  if (!r.Name(out.className)) return r.Fail("the class name runs past the end");
  if (!r.Text(out.title)) return r.Fail("the title runs past the end");
  // Weight keeps its default of 400 in a classic template, which has no weight, italic or charset.
  // The charset byte is read and dropped.
  if (out.style & kDsSetFont) {
    if (!r.Word(out.pointSize)) return r.Fail("the font ends early");
    if (out.extended) {
      uint8_t italic = 0, charset = 0;
      if (!r.Word(out.weight) || !r.Byte(italic) || !r.Byte(charset)) return r.Fail("the font ends early");
      out.italic = italic != 0;
    }
    if (!r.Text(out.face)) return r.Fail("the font's name runs past the end");
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Alignment comes before the recorded offset, so item.offset is the aligned start of the item.
    r.Align();
    DialogItem item;
    item.offset = r.Offset();
    const std::string which = "control " + std::to_string(i + 1) + " of " + std::to_string(count);
    bool ok = true;
    if (out.extended) {
      uint32_t helpId = 0;
      ok = r.Dword(helpId) && r.Dword(item.exStyle) && r.Dword(item.style) && r.Short(item.x) && r.Short(item.y) &&
           r.Short(item.cx) && r.Short(item.cy) && r.Dword(item.id);
    } else {
      uint16_t id = 0;
      ok = r.Dword(item.style) && r.Dword(item.exStyle) && r.Short(item.x) && r.Short(item.y) && r.Short(item.cx) &&
           r.Short(item.cy) && r.Word(id);
      item.id = id;
    }
    if (!ok) return r.Fail(which + " ends inside its header");
    TemplateName cls;
    if (!r.Name(cls)) return r.Fail("the class of " + which + " runs past the end");
    // A class given by name keeps its text even when it maps to a standard class. A numbered class
    // leaves className empty.
    item.kind = cls.isNumber ? ClassOfNumber(cls.number) : ClassOfName(cls.text);
    item.className = cls.isNumber ? std::string() : cls.text;
    if (cls.isNumber && item.kind == ControlClass::kNamed) {
      return r.Fail(which + " has the unknown class number " + std::to_string(cls.number));
    }
    if (!r.Name(item.title)) return r.Fail("the text of " + which + " runs past the end");
    uint16_t extra = 0;
    // Example: a count of 4 makes the next 4 bytes the creation data. A count of 0 stores an empty
    // string.
    if (!r.Word(extra)) return r.Fail(which + " ends before its creation data");
    // The count gives the bytes of creation data that follow it.
    if (!r.Skip(extra, &item.extra)) return r.Fail("the creation data of " + which + " runs past the end");
    out.items.push_back(std::move(item));
  }
  return Status::Ok();
}
