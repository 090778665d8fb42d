// A hive's keys and values in memory; reading the file is in HiveParser.cpp,
// writing it in HiveWriter.cpp and HiveFile.cpp (see doc/registry-format.md).
#include "platform/Hive.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/CaseFold.h"
#include "platform/HiveEscape.h"
#include "platform/HiveTree.h"
#include "platform/Utf16.h"
#include "platform/WinTypes.h"

using namespace hive;

namespace {

// Reads the realtime clock and converts its Unix seconds and nanoseconds to a FILETIME count;
// Touch stamps keys with this value.
uint64_t NowFileTime() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeToU64(FileTimeFromUnix(ts.tv_sec, ts.tv_nsec));
}

}  // namespace

namespace hive {

// Writes each UTF-16 unit low byte first, so 'A' (0x0041) becomes the bytes 41 00. With terminate,
// two zero bytes follow as the terminator. The reserve covers the units and the terminator.
std::string BytesFromUnits(std::u16string_view units, bool terminate) {
  std::string out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  if (terminate) out.append(2, '\0');
  return out;
}

}  // namespace hive

// ---------------------------------------------------------------------------
// Values

bool IsStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The text stays UTF-8 in data with rawBytes false; WindowsBytes converts it to UTF-16 only when
// asked.
CRegValue CRegValue::String(std::string_view text, uint32_t type) { return CRegValue{type, std::string(text), false}; }

// Each string is followed by one NUL, so {"a", "b"} gives "a\0b\0". An empty string inside the
// list ends it for Strings: {"a", "", "b"} reads back as {"a"}.
CRegValue CRegValue::MultiString(const std::vector<std::string>& strings) {
  CRegValue v{REG_MULTI_SZ, std::string(), false};
  for (const std::string& s : strings) {
    v.data += s;
    v.data += '\0';
  }
  return v;
}

// Stores the number little-endian, so 0x12345678 becomes the bytes 78 56 34 12. GetDword reads
// this layout back for REG_DWORD.
CRegValue CRegValue::Dword(uint32_t value) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[i] = char((value >> (8 * i)) & 0xFF);
  return CRegValue{REG_DWORD, d, false};
}

// Uses the same little-endian layout as Dword, over eight bytes.
CRegValue CRegValue::Qword(uint64_t value) {
  std::string d(8, '\0');
  for (int i = 0; i < 8; ++i) d[i] = char((value >> (8 * i)) & 0xFF);
  return CRegValue{REG_QWORD, d, false};
}

// A string type given as bytes is marked rawBytes, as DecodeRef marks hex text that is not a
// terminated UTF-16 string.
CRegValue CRegValue::Binary(std::string_view bytes, uint32_t type) {
  return CRegValue{type, std::string(bytes), IsStringType(type)};
}

// Splits data at each NUL. A last piece without a terminator still counts, and the first empty
// piece stops the list: "a\0b\0\0c" gives {"a", "b"}.
std::vector<std::string> CRegValue::Strings() const {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    if (end == start) break;  // an empty string ends the list, as Windows reads it
    out.emplace_back(data, start, end - start);
    start = end + 1;
  }
  return out;
}

// Only four bytes of REG_DWORD or REG_DWORD_BIG_ENDIAN are accepted. The bytes 01 00 00 00 read as
// 1 for REG_DWORD and as 0x01000000 for the big-endian type.
bool CRegValue::GetDword(uint32_t& value) const {
  if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) || data.size() != 4) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(data.data());
  value = type == REG_DWORD ? (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24)
                            : (uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24);
  return true;
}

// Text is counted in UTF-16 units plus a terminator, two bytes each, so "abc" gives 8. Other data
// counts its own size.
size_t CRegValue::WindowsSize() const { return IsText() ? 2 * (Utf16Length(data) + 1) : data.size(); }

// Text becomes terminated UTF-16 bytes, the same bytes WindowsSize measures. It fails only when
// Utf8ToUtf16 rejects the data; non-text data is copied as it is.
bool CRegValue::WindowsBytes(std::string& out) const {
  if (!IsText()) {
    out = data;
    return true;
  }
  std::u16string units;
  if (!Utf8ToUtf16(data, units)) return false;
  out = BytesFromUnits(units, true);
  return true;
}

// ---------------------------------------------------------------------------
// The in-memory tree

CHive::CHive() { Reset(); }
// Closes the file descriptor the hive still holds, if any.
CHive::~CHive() {
  if (m_fd >= 0) ::close(m_fd);
}

// Closes the file, then drops every key, value, block and pending change. It then makes a new
// nameless root without a parent, so m_root points at a live key after every Reset.
void CHive::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_identity = HiveFileIdentity();
  m_changes.clear();
  m_retired.clear();
  m_text.clear();
  m_relativeTo.clear();
  m_damage = Status::Ok();
  m_modified = false;
  m_edited = false;
  m_headerEnd = 0;
  m_keys.clear();
  m_values.clear();
  m_blocks.clear();
  m_root = NewKey(nullptr, std::string());
}

// m_keys owns every key, so the Key pointers handed out stay valid until Reset, even after
// DeleteKey, which only marks keys. A child's depth is one more than its parent's. With linkIn
// false the key gets a parent but is not placed among the parent's children.
CHive::Key* CHive::NewKey(Key* parent, std::string name, bool linkIn) {
  m_keys.push_back(std::make_unique<Key>());
  Key* k = m_keys.back().get();
  k->name = std::move(name);
  k->parent = parent;
  if (parent) {
    k->depth = uint16_t(parent->depth + 1);
    if (linkIn) InsertChild(parent, k);
  }
  return k;
}

// Keeps children sorted by CompareNames. A name after the last child is appended without a search;
// any other name goes to the first position that is not less. CreateSubkey checks FindSubkey
// first, so equal names do not arrive through it.
void CHive::InsertChild(Key* parent, Key* child) const {
  auto& c = parent->children;
  // Wine writes keys in order, so the new one usually goes last.
  if (c.empty() || CompareNames(c.back()->name, child->name) < 0) {
    c.push_back(child);
    return;
  }
  auto it = std::lower_bound(c.begin(), c.end(), child,
                             [](const Key* a, const Key* b) { return CompareNames(a->name, b->name) < 0; });
  c.insert(it, child);
}

// ---------------------------------------------------------------------------
// Keys

const std::string& CHive::Name(const Key* key) const { return key->name; }
CHive::Key* CHive::Parent(const Key* key) const { return key->parent; }
bool CHive::IsDeleted(const Key* key) const { return key->deleted; }
bool CHive::IsLink(const Key* key) const { return key->link; }
uint64_t CHive::LastWrite(const Key* key) const { return key->time; }
std::string CHive::ClassName(const Key* key) const { return key->className ? *key->className : std::string(); }
size_t CHive::ClassLength(const Key* key) const { return key->className ? Utf16Length(*key->className) : 0; }

// A link's target is its REG_LINK SymbolicLinkValue, read as UTF-16 little-endian pairs with
// trailing zero units dropped. A non-link key, a missing value, another type or an odd byte count
// gives an empty string.
std::string CHive::LinkTarget(const Key* key) const {
  if (!key->link) return std::string();
  long i = FindValue(key, "SymbolicLinkValue");
  if (i < 0) return std::string();
  std::string name;
  CRegValue v;
  if (!GetValue(key, size_t(i), name, v) || v.type != REG_LINK || v.data.size() % 2 != 0) return std::string();
  std::u16string units(v.data.size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k)
    units[k] = char16_t(uint8_t(v.data[2 * k]) | (uint8_t(v.data[2 * k + 1]) << 8));
  while (!units.empty() && units.back() == 0) units.pop_back();
  return Utf16ToUtf8(units);
}

size_t CHive::SubkeyCount(const Key* key) const { return key->children.size(); }
// An index past the last child gives nullptr rather than an error.
CHive::Key* CHive::Subkey(const Key* key, size_t index) const {
  return index < key->children.size() ? key->children[index] : nullptr;
}

// Relies on the sorted order InsertChild keeps. A name after the last child cannot be present, so
// it returns at once; otherwise a binary search finds the candidate and an equality check confirms
// it.
CHive::Key* CHive::FindSubkey(const Key* key, std::string_view name) const {
  const auto& c = key->children;
  if (c.empty() || CompareNames(c.back()->name, name) < 0) return nullptr;
  auto it = std::lower_bound(c.begin(), c.end(), name,
                             [](const Key* a, std::string_view n) { return CompareNames(a->name, n) < 0; });
  return it != c.end() && CompareNames((*it)->name, name) == 0 ? *it : nullptr;
}

// Gives the key its own write time of now and marks both the key and the hive as changed.
void CHive::Touch(Key* key) {
  key->time = NowFileTime();
  key->ownTime = true;
  key->changed = true;
  m_modified = true;
  m_edited = true;
}

// An existing subkey is returned with created false before any name rule is checked. A new one
// needs a nonempty name with no backslash, valid UTF-8 within kMaxKeyNameUnits units, a parent
// that is not a link, and depth within kMaxDepth. Both the new key and the parent are touched.
Status CHive::CreateSubkey(Key* key, std::string_view name, Key*& subkey, bool* created) {
  if (created) *created = false;
  if (key->deleted) return Status::InvalidArgument("the key " + KeyPathText(key) + " has been deleted");
  if (Key* existing = FindSubkey(key, name)) {
    subkey = existing;
    return Status::Ok();
  }
  std::u16string units;
  if (name.empty()) return Status::InvalidArgument("empty key name");
  if (name.find('\\') != std::string_view::npos)
    return Status::InvalidArgument("a key name cannot contain '\\': " + std::string(name));
  if (!Utf8ToUtf16(name, units)) return Status::InvalidArgument("key name is not valid UTF-8");
  if (units.size() > kMaxKeyNameUnits)
    return Status::InvalidArgument("key name longer than 255 characters: " + std::string(name));
  if (key->link) return Status::AccessDenied("cannot create a subkey under the link key " + KeyPathText(key));
  if (size_t(key->depth) + 1 > kMaxDepth) return Status::InvalidArgument("key path nested too deeply");
  subkey = NewKey(key, std::string(name));
  Touch(subkey);
  Touch(key);
  Record(Change::kCreateKey, subkey);
  if (created) *created = true;
  return Status::Ok();
}

// Leading, doubled and trailing backslashes make empty parts, which are skipped; an empty path
// leaves last at key. A failure stops the loop and keeps the keys created so far.
Status CHive::CreatePath(Key* key, std::string_view path, Key*& last) {
  last = key;
  while (!path.empty()) {
    size_t cut = path.find('\\');
    if (cut != 0) {
      Status s = CreateSubkey(last, path.substr(0, cut), last);
      if (!s) return s;
    }
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  }
  return Status::Ok();
}

// The target must be valid UTF-8 and is stored without a terminator. Because link is set before
// SetValue, SetValue's link check lets only this REG_LINK SymbolicLinkValue through. Both calls
// record changes, and those are cut back to what was there before.
Status CHive::CreateLink(Key* key, std::string_view name, std::string_view target, Key*& link) {
  if (FindSubkey(key, name)) return Status::AlreadyExists("the key " + std::string(name) + " exists already");
  std::u16string units;
  if (!Utf8ToUtf16(target, units)) return Status::InvalidArgument("link target is not valid UTF-8");
  size_t changesBefore = m_changes.size();
  Status s = CreateSubkey(key, name, link);
  if (!s) return s;
  link->link = true;
  s = SetValue(link, "SymbolicLinkValue", CRegValue::Binary(BytesFromUnits(units, false), REG_LINK));
  // Made again on a newer file as one change: a link, not a key with a value.
  m_changes.erase(m_changes.begin() + long(changesBefore), m_changes.end());
  if (s) Record(Change::kCreateLink, link, target);
  return s;
}

// The root cannot be deleted, and a key with subkeys only when recursive. Every descendant is
// marked deleted and cut from its children list. The keys stay owned by m_keys, so later edits
// through old pointers fail on the deleted flag. Only the parent is touched, and one change
// records the whole subtree.
Status CHive::DeleteKey(Key* key, bool recursive) {
  if (key->deleted) return Status::InvalidArgument("the key has already been deleted");
  if (!key->parent) return Status::AccessDenied("the root of " + m_fileName + " cannot be deleted");
  if (!key->children.empty() && !recursive)
    return Status::AccessDenied("the key " + KeyPathText(key) + " has subkeys");
  // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
  std::vector<Key*> todo{key};
  while (!todo.empty()) {
    Key* k = todo.back();
    todo.pop_back();
    k->deleted = true;
    for (Key* c : k->children) todo.push_back(c);
    k->children.clear();
  }
  auto& siblings = key->parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  Touch(key->parent);
  Record(Change::kDeleteKey, key, {}, nullptr, recursive);
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Values

const CHive::ValueRef* CHive::RefAt(const Key* key, size_t index) const {
  // A negative block means the key has no stored values. The index counts from the block's
  // firstValue and must be below valueCount.
  if (key->block < 0) return nullptr;
  const Block& b = m_blocks[size_t(key->block)];
  return index < b.valueCount ? &m_values[b.firstValue + index] : nullptr;
}

std::string CHive::RefName(const ValueRef& ref) const {
  std::string name;
  RefNameInto(ref, name);
  return name;
}

// The default value's name is empty. Other names are read from the character after the entry
// start, and an escaped name is decoded.
void CHive::RefNameInto(const ValueRef& ref, std::string& name) const {
  name.clear();
  if (ref.name & kNameDefault) return;
  std::string_view raw(m_text.data() + ref.start + 1, ref.name & kNameLenMask);
  if (ref.name & kNameEscaped)
    AppendDecoded(raw, name);
  else
    name.assign(raw);
}

// Skips the name to the '=' and the blanks after it, then chooses by the first character: a quote
// is REG_SZ; 's' is a str form; 'd' is a dword; anything else is hex. A named entry is skipped as
// quote, name, quote, and a default one as one character.
Status CHive::DecodeRef(const ValueRef& ref, std::string* name, CRegValue* value) const {
  if (name) RefNameInto(ref, *name);
  if (!value) return Status::Ok();
  const char* p = m_text.data() + ref.start;
  const char* end = p + ref.length;
  const char* q = (ref.name & kNameDefault) ? p + 1 : p + 2 + (ref.name & kNameLenMask);
  while (q < end && *q != '=') ++q;
  ++q;
  while (q < end && IsBlank(*q)) ++q;
  value->rawBytes = false;
  value->data.clear();
  // Trims trailing blanks, steps back over the closing quote and decodes the escapes between.
  auto decodeString = [&](const char* s, uint32_t type) {
    const char* close = end;
    while (close > s && IsBlank(close[-1])) --close;
    --close;  // the closing quote
    value->type = type;
    AppendDecoded(std::string_view(s, size_t(close - s)), value->data);
  };
  if (*q == '"') {
    decodeString(q + 1, REG_SZ);
  } else if (q[0] == 's') {  // str:, str(2):, str(7):
    // "str:" is four characters and the quote a fifth, so the text starts at q+5. "str(2):" plus
    // its quote gives q+8. A '2' at q[4] means REG_EXPAND_SZ; any other digit means REG_MULTI_SZ.
    if (q[3] == ':')
      decodeString(q + 5, REG_SZ);
    else
      decodeString(q + 8, q[4] == '2' ? REG_EXPAND_SZ : REG_MULTI_SZ);
  } else if (q[0] == 'd') {
    uint32_t v = 0;
    // Reads the hex digits after the six characters of "dword:", so "dword:0000001f" gives 31.
    for (q += 6; q < end && HexDigit(*q) >= 0; ++q) v = (v << 4) | uint32_t(HexDigit(*q));
    *value = CRegValue::Dword(v);
  } else {
    uint32_t type = REG_BINARY;
    // "hex(7):" reads the type digits after the parenthesis and then skips "):". A plain "hex:"
    // skips four characters and keeps REG_BINARY.
    if (q[3] == '(') {
      type = 0;
      for (q += 4; HexDigit(*q) >= 0; ++q) type = (type << 4) | uint32_t(HexDigit(*q));
      q += 2;
    } else {
      q += 4;
    }
    value->type = type;
    std::string& d = value->data;
    // One byte per run of hex digits, so the size is an upper bound that is trimmed to n. Any
    // non-hex character ends a byte: "41,00,00,00" gives four bytes.
    d.resize(size_t(end - q) / 2 + 1);
    size_t n = 0;
    int acc = -1;
    for (; q < end; ++q) {
      int v = HexDigit(*q);
      if (v >= 0) {
        acc = acc < 0 ? v : acc * 16 + v;
      } else if (acc >= 0) {
        d[n++] = char(acc);
        acc = -1;
      }
    }
    if (acc >= 0) d[n++] = char(acc);
    d.resize(n);
    if (IsStringType(type)) {
      // Text stored in hex form reads the same as in string form when it is
      // a terminated UTF-16 string; anything else stays bytes.
      if (d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) {
        std::u16string units(d.size() / 2 - 1, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
          units[i] = char16_t(uint8_t(d[2 * i]) | (uint8_t(d[2 * i + 1]) << 8));
        d = Utf16ToUtf8(units);
      } else {
        value->rawBytes = true;
      }
    }
  }
  return Status::Ok();
}

void CHive::Materialize(Key* key, const std::vector<uint32_t>* blocks) {
  if (key->edit) return;
  auto edit = std::make_unique<std::vector<EditedValue>>();
  auto addBlock = [&](const Block& b) {
    for (uint32_t i = 0; i < b.valueCount; ++i) {
      EditedValue ev;
      ev.ref = int64_t(b.firstValue) + i;
      DecodeRef(m_values[size_t(ev.ref)], &ev.name, &ev.value);
      edit->push_back(std::move(ev));
    }
  };
  if (blocks) {
    for (uint32_t b : *blocks) addBlock(m_blocks[b]);
  } else if (key->block >= 0) {
    addBlock(m_blocks[size_t(key->block)]);
  }
  // For an irregular key, a stable sort by name keeps equal names in file order. Keeping only the
  // last of each run means the last entry in the file wins.
  if (key->irregular) {
    std::stable_sort(edit->begin(), edit->end(),
                     [](const EditedValue& a, const EditedValue& b) { return CompareNoCase(a.name, b.name) < 0; });
    std::vector<EditedValue> unique;
    for (size_t i = 0; i < edit->size(); ++i) {
      if (i + 1 < edit->size() && EqualsNoCase((*edit)[i].name, (*edit)[i + 1].name)) continue;  // the last one wins
      unique.push_back(std::move((*edit)[i]));
    }
    edit->swap(unique);
  }
  key->edit = std::move(edit);
}

// Once a key is materialized, its edited vector replaces the stored block as the source of values.
size_t CHive::ValueCount(const Key* key) const {
  if (key->edit) return key->edit->size();
  return key->block < 0 ? 0 : m_blocks[size_t(key->block)].valueCount;
}

// Uses the same index space as ValueCount, edited vector first.
Status CHive::GetValueName(const Key* key, size_t index, std::string& name) const {
  if (key->edit) {
    if (index >= key->edit->size()) return Status::NotFound("no more values");
    name = (*key->edit)[index].name;
    return Status::Ok();
  }
  const ValueRef* ref = RefAt(key, index);
  if (!ref) return Status::NotFound("no more values");
  name = RefName(*ref);
  return Status::Ok();
}

// A stored value is decoded from the text on every call; an edited one is copied.
Status CHive::GetValue(const Key* key, size_t index, std::string& name, CRegValue& value) const {
  if (key->edit) {
    if (index >= key->edit->size()) return Status::NotFound("no more values");
    name = (*key->edit)[index].name;
    value = (*key->edit)[index].value;
    return Status::Ok();
  }
  const ValueRef* ref = RefAt(key, index);
  if (!ref) return Status::NotFound("no more values");
  return DecodeRef(*ref, &name, &value);
}

// A stored dword counts 4 bytes. Stored text counts 2 × (decoded units + 1), so "abc" gives 8,
// without building the value. Hex is decoded. Edited values and out-of-range indexes go through
// GetValue, which reports NotFound.
Status CHive::GetValueSizes(const Key* key, size_t index, size_t& nameUnits, size_t& dataBytes) const {
  const ValueRef* ref = key->edit ? nullptr : RefAt(key, index);
  if (!ref) {
    std::string name;
    CRegValue value;
    Status s = GetValue(key, index, name, value);
    if (!s) return s;
    nameUnits = Utf16Length(name);
    dataBytes = value.WindowsSize();
    return Status::Ok();
  }
  // Plain text and dwords are measured in the text without decoding.
  const char* p = m_text.data() + ref->start;
  const char* end = p + ref->length;
  std::string_view rawName(p + 1, ref->name & kNameLenMask);
  nameUnits = (ref->name & kNameDefault) ? 0 : (ref->name & kNameEscaped) ? DecodedUnits(rawName) : rawName.size();
  const char* q = (ref->name & kNameDefault) ? p + 1 : p + 2 + (ref->name & kNameLenMask);
  while (q < end && *q != '=') ++q;
  ++q;
  while (q < end && IsBlank(*q)) ++q;
  if (*q == 'd') {
    dataBytes = 4;
    return Status::Ok();
  }
  if (*q == '"' || *q == 's') {
    const char* s = *q == '"' ? q + 1 : (q[3] == ':' ? q + 5 : q + 8);
    const char* close = end;
    while (close > s && IsBlank(close[-1])) --close;
    --close;
    dataBytes = 2 * (DecodedUnits(std::string_view(s, size_t(close - s))) + 1);
    return Status::Ok();
  }
  CRegValue value;
  Status s = DecodeRef(*ref, nullptr, &value);
  if (!s) return s;
  dataBytes = value.WindowsSize();
  return Status::Ok();
}

// A stored key uses the maxima kept in its block. An edited key scans every value and skips any
// that fail, so an empty key gives 0 and 0.
void CHive::GetMaxValueSizes(const Key* key, size_t& nameUnits, size_t& dataBytes) const {
  nameUnits = dataBytes = 0;
  if (!key->edit) {
    if (key->block >= 0) {
      nameUnits = m_blocks[size_t(key->block)].maxNameUnits;
      dataBytes = m_blocks[size_t(key->block)].maxDataBytes;
    }
    return;
  }
  for (size_t i = 0; i < key->edit->size(); ++i) {
    size_t n = 0, d = 0;
    if (!GetValueSizes(key, i, n, d)) continue;
    nameUnits = std::max(nameUnits, n);
    dataBytes = std::max(dataBytes, d);
  }
}

// Matches without regard to case. In stored entries an empty name finds the default value; in the
// edited vector the default's name is already empty. Unescaped stored names are compared without
// decoding.
long CHive::FindValue(const Key* key, std::string_view name) const {
  if (key->edit) {
    for (size_t i = 0; i < key->edit->size(); ++i)
      if (EqualsNoCase((*key->edit)[i].name, name)) return long(i);
    return -1;
  }
  if (key->block < 0) return -1;
  const Block& b = m_blocks[size_t(key->block)];
  for (uint32_t i = 0; i < b.valueCount; ++i) {
    const ValueRef& ref = m_values[b.firstValue + i];
    if (ref.name & kNameDefault) {
      if (name.empty()) return long(i);
      continue;
    }
    std::string_view raw(m_text.data() + ref.start + 1, ref.name & kNameLenMask);
    if (!(ref.name & kNameEscaped) ? EqualsNoCase(raw, name) : EqualsNoCase(RefName(ref), name)) return long(i);
  }
  return -1;
}

// Checks in order that the key is not deleted, that the name is valid UTF-8 of at most
// kMaxValueNameUnits units, that the data converts, and the link rule. A value with the same type
// and the same Windows bytes returns Ok without touching the key or recording a change.
Status CHive::SetValue(Key* key, std::string_view name, const CRegValue& value) {
  if (key->deleted) return Status::InvalidArgument("the key " + KeyPathText(key) + " has been deleted");
  std::u16string units;
  if (!Utf8ToUtf16(name, units)) return Status::InvalidArgument("value name is not valid UTF-8");
  if (units.size() > kMaxValueNameUnits) return Status::InvalidArgument("value name longer than 16383 characters");
  std::string bytes;
  if (!value.WindowsBytes(bytes)) return Status::InvalidArgument("the text of value \"" + std::string(name) + "\" is not valid UTF-8");
  if (key->link && (value.type != REG_LINK || !EqualsNoCase(name, "SymbolicLinkValue")))
    return Status::AccessDenied("the link key " + KeyPathText(key) + " holds only its SymbolicLinkValue");
  long index = FindValue(key, name);
  if (index >= 0) {
    std::string oldName;
    CRegValue old;
    GetValue(key, size_t(index), oldName, old);
    std::string oldBytes;
    old.WindowsBytes(oldBytes);
    if (old.type == value.type && oldBytes == bytes) return Status::Ok();
  }
  Materialize(key);
  auto& vals = *key->edit;
  // A replaced value keeps its place and sets ref to -1. A new name is inserted at its
  // CompareNoCase position, which keeps the vector sorted for the edited case.
  if (index >= 0) {
    EditedValue& ev = vals[size_t(index)];
    ev.value = value;
    ev.ref = -1;
  } else {
    EditedValue ev;
    ev.name = std::string(name);
    ev.value = value;
    auto it = std::lower_bound(vals.begin(), vals.end(), ev.name,
                               [](const EditedValue& a, const std::string& n) { return CompareNoCase(a.name, n) < 0; });
    vals.insert(it, std::move(ev));
  }
  Touch(key);
  Record(Change::kSetValue, key, name, &value);
  return Status::Ok();
}

// A missing name is NotFound, naming the key or the root of the file. The key is materialized
// before the erase so the index addresses the editable vector.
Status CHive::DeleteValue(Key* key, std::string_view name) {
  if (key->deleted) return Status::InvalidArgument("the key " + KeyPathText(key) + " has been deleted");
  long index = FindValue(key, name);
  if (index < 0)
    return Status::NotFound("value \"" + std::string(name) + "\" not found in " +
                            (key->parent ? KeyPathText(key) : "the root of " + m_fileName));
  Materialize(key);
  key->edit->erase(key->edit->begin() + index);
  Touch(key);
  Record(Change::kDeleteValue, key, name);
  return Status::Ok();
}
