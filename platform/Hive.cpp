// Reading and writing Wine's registry text format; see doc/registry-format.md.
#include "platform/Hive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/CaseFold.h"
#include "platform/HostFile.h"
#include "platform/Utf16.h"
#include "platform/WinTypes.h"

namespace {

constexpr size_t kMaxHiveBytes = size_t(1) << 30;       // offsets are 32-bit
constexpr size_t kMaxLineBytes = size_t(16) << 20;      // one physical line
constexpr size_t kMaxValueTextBytes = size_t(64) << 20;  // one value with its continuation lines
constexpr size_t kMaxKeyNameUnits = 255;
constexpr size_t kMaxValueNameUnits = 16383;
constexpr size_t kMaxDepth = 512;
constexpr char kHeaderLine[] = "WINE REGISTRY Version 2";
constexpr char kRelativePrefix[] = ";; All keys relative to ";
constexpr uint32_t kNameEscaped = 0x80000000u;  // ValueRef::name: the name needs decoding
constexpr uint32_t kNameDefault = 0x40000000u;  // ValueRef::name: the default value "@"
constexpr uint32_t kNameLenMask = 0x3FFFFFFFu;

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

struct HexTable {
  int8_t value[256];
  constexpr HexTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = int8_t(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = value['A' + i] = int8_t(10 + i);
  }
};
constexpr HexTable kHex;
inline int HexDigit(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

// Name order as Wine keeps it, with a quick path for the usual ASCII names.
inline int CompareNames(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0;; ++i) {
    while (i < n && a[i] == b[i]) ++i;  // equal bytes fold alike
    if (i == n) break;
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if ((ca | cb) & 0x80) return CompareNoCase(a, b);
    if (unsigned(ca - 'A') < 26u) ca += 32;
    if (unsigned(cb - 'A') < 26u) cb += 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The first backslash in [p, end), or end.
inline const char* FindBackslash(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i vb = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vb));
    if (mask) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '\\') ++p;
  return p;
}
inline bool StartsWith(const char* p, const char* end, std::string_view s) {
  return size_t(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

uint64_t NowFileTime() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeToU64(FileTimeFromUnix(ts.tv_sec, ts.tv_nsec));
}

// Skips bytes that need no attention in a string: not the delimiter, not a
// backslash, not NUL, not above 127. Eight at a time, as most text is plain.
inline const char* SkipPlain(const char* p, const char* end, char delim) {
#if defined(__SSE2__)
  const __m128i vd = _mm_set1_epi8(delim), vb = _mm_set1_epi8('\\'), vz = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, vd), _mm_cmpeq_epi8(w, vb)), _mm_cmpeq_epi8(w, vz));
    int mask = _mm_movemask_epi8(hit) | _mm_movemask_epi8(w);  // the second: bytes above 127
    if (mask) return p + __builtin_ctz(unsigned(mask));
    p += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const uint64_t d = kOnes * static_cast<unsigned char>(delim), bs = kOnes * static_cast<unsigned char>('\\');
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t x = w ^ d, y = w ^ bs;
    if ((((x - kOnes) & ~x) | ((y - kOnes) & ~y) | ((w - kOnes) & ~w) | w) & kHighs) break;
    p += 8;
  }
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(delim) || c == '\\' || c == 0 || c >= 0x80) break;
    ++p;
  }
  return p;
}

// Scans an escaped string from p up to its closing delimiter the way Wine reads
// it: a backslash takes the next character with it. Returns the delimiter's
// position, or nullptr with err set. plain says the text needs no decoding
// (ASCII without backslashes); units counts the UTF-16 units it decodes to.
const char* ScanEscaped(const char* p, const char* end, char delim, bool& plain, size_t& units, const char*& err) {
  plain = true;
  units = 0;
  while (p < end) {
    const char* run = p;
    p = SkipPlain(p, end, delim);
    units += size_t(p - run);
    if (p >= end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(delim)) return p;
    if (c == '\\') {
      plain = false;
      if (++p >= end) break;
      c = static_cast<unsigned char>(*p);
      if (c < 0x80) {
        if (c == 0) {
          err = "NUL character in a string";
          return nullptr;
        }
        ++p;
        ++units;
        // The digits of \x and octal escapes belong to the one unit.
        if (c == 'x') {
          for (int k = 0; k < 4 && p < end && HexDigit(*p) >= 0; ++k) ++p;
        } else if (c >= '0' && c <= '7') {
          for (int k = 0; k < 2 && p < end && *p >= '0' && *p <= '7'; ++k) ++p;
        }
        continue;
      }
    }
    if (c >= 0x80) {
      plain = false;
      char32_t cp;
      size_t len = DecodeUtf8At(std::string_view(p, size_t(end - p)), 0, cp);
      if (len == 0) {
        err = "invalid UTF-8 in a string";
        return nullptr;
      }
      p += len;
      units += len == 4 ? 2 : 1;
      continue;
    }
    if (c == 0) {
      err = "NUL character in a string";
      return nullptr;
    }
    ++p;
    ++units;
  }
  err = delim == ']' ? "key line without closing ']'" : "string without closing quote";
  return nullptr;
}

// Escaped text is decoded as Wine reads it: \a \b \e \f \n \r \t \v, \x with up
// to four hex digits, octal with up to three digits, any other character
// after a backslash stands for itself, non-ASCII bytes are UTF-8.
// Decodes escaped text straight into UTF-8 (appending to out). Escapes give
// UTF-16 units; a high surrogate joins the low one that follows it.
void AppendDecoded(std::string_view raw, std::string& out) {
  char32_t pendingHigh = 0;
  auto unit = [&](char32_t u) {
    if (pendingHigh) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00), out);
        pendingHigh = 0;
        return;
      }
      AppendUtf8(pendingHigh, out);
      pendingHigh = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF)
      pendingHigh = u;
    else
      AppendUtf8(u, out);
  };
  size_t i = 0;
  while (i < raw.size()) {
    size_t run = size_t(FindBackslash(raw.data() + i, raw.data() + raw.size()) - raw.data());
    if (run > i) {
      if (pendingHigh) {
        AppendUtf8(pendingHigh, out);
        pendingHigh = 0;
      }
      out.append(raw.data() + i, run - i);  // plain text and UTF-8, checked when read
      i = run;
      continue;
    }
    if (i + 1 >= raw.size()) {
      unit(u'\\');
      ++i;
      continue;
    }
    char e = raw[i + 1];
    i += 2;
    switch (e) {
      case 'a': unit(0x07); continue;
      case 'b': unit(0x08); continue;
      case 'e': unit(0x1b); continue;
      case 'f': unit(0x0c); continue;
      case 'n': unit(0x0a); continue;
      case 'r': unit(0x0d); continue;
      case 't': unit(0x09); continue;
      case 'v': unit(0x0b); continue;
      case 'x': {
        if (i >= raw.size() || HexDigit(raw[i]) < 0) {
          unit(u'x');
          continue;
        }
        char32_t v = 0;
        for (int k = 0; k < 4 && i < raw.size() && HexDigit(raw[i]) >= 0; ++k) v = v * 16 + char32_t(HexDigit(raw[i++]));
        unit(v);
        continue;
      }
      default:
        if (e >= '0' && e <= '7') {
          char32_t v = char32_t(e - '0');
          for (int k = 0; k < 2 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++k) v = v * 8 + char32_t(raw[i++] - '0');
          unit(v);
          continue;
        }
        if (static_cast<unsigned char>(e) < 0x80) {
          unit(char32_t(e));
          continue;
        }
        // A backslash before a UTF-8 character stands for the character.
        if (pendingHigh) {
          AppendUtf8(pendingHigh, out);
          pendingHigh = 0;
        }
        --i;
        continue;
    }
  }
  if (pendingHigh) AppendUtf8(pendingHigh, out);
}

// The number of UTF-16 units escaped text decodes to, without decoding it.
size_t DecodedUnits(std::string_view raw) {
  size_t n = 0;
  for (size_t i = 0; i < raw.size();) {
    size_t plainEnd = size_t(SkipPlain(raw.data() + i, raw.data() + raw.size(), '\\') - raw.data());
    n += plainEnd - i;
    i = plainEnd;
    if (i >= raw.size()) break;
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c != '\\' || i + 1 >= raw.size()) {
      if ((c & 0xC0) != 0x80) ++n;
      if (c >= 0xF0) ++n;  // a surrogate pair
      ++i;
      continue;
    }
    char e = raw[i + 1];
    i += 2;
    if (e == 'x') {
      for (int k = 0; k < 4 && i < raw.size() && HexDigit(raw[i]) >= 0; ++k) ++i;
    } else if (e >= '0' && e <= '7') {
      for (int k = 0; k < 2 && i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++k) ++i;
    } else if (static_cast<unsigned char>(e) >= 0x80) {
      --i;  // the UTF-8 character after the backslash is counted next
      continue;
    }
    ++n;
  }
  return n;
}

std::string DecodeText(std::string_view raw, bool plain) {
  std::string out;
  if (plain) {
    out.assign(raw);
  } else {
    out.reserve(raw.size());
    AppendDecoded(raw, out);
  }
  return out;
}

bool IsPlainAscii(std::string_view raw) {
  for (char c : raw)
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Writes UTF-16 units the way Wine writes strings: ASCII as it is, a backslash
// before '\' and the two delimiters, C escapes or octal for control
// characters, \x for everything above 127 (four digits when a hex digit
// follows, so the reader does not take it in).
void EscapeUnits(std::u16string_view units, char d1, char d2, std::string& out) {
  static const char kEscapes[33] = ".......abtnvfr.............e....";
  char buf[16];
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    bool hasNext = i + 1 < units.size();
    char16_t next = hasNext ? units[i + 1] : 0;
    if (u > 127) {
      if (hasNext && next < 128 && HexDigit(char(next)) >= 0)
        std::snprintf(buf, sizeof buf, "\\x%04x", unsigned(u));
      else
        std::snprintf(buf, sizeof buf, "\\x%x", unsigned(u));
      out += buf;
    } else if (u < 32) {
      if (kEscapes[u] != '.') {
        out += '\\';
        out += kEscapes[u];
      } else {
        std::snprintf(buf, sizeof buf, hasNext && next >= '0' && next <= '7' ? "\\%03o" : "\\%o", unsigned(u));
        out += buf;
      }
    } else {
      char c = char(u);
      if (c == '\\' || c == d1 || c == d2) out += '\\';
      out += c;
    }
  }
}

void EscapeUtf8(std::string_view text, char d1, char d2, std::string& out) {
  bool plain = true;
  for (char c : text) {
    unsigned char uc = static_cast<unsigned char>(c);
    if (uc < 32 || uc >= 127 || c == '\\' || c == d1 || c == d2) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += text;
    return;
  }
  std::u16string units;
  if (!Utf8ToUtf16(text, units)) units.clear();  // names are checked before they get here
  EscapeUnits(units, d1, d2, out);
}

void AppendHex32(uint32_t v, const char* fmt, std::string& out) {
  char buf[24];
  std::snprintf(buf, sizeof buf, fmt, v);
  out += buf;
}

// One value line as Wine writes it, with its line break.
void SerializeValue(std::string_view name, const CRegValue& value, std::string& out) {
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
  if (!value.WindowsBytes(bytes)) bytes.clear();  // text is checked when it is set
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
      if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0) {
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
  count += out.size() - before;
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = uint8_t(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    count += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      if (++count > 76) {
        out += "\\\n  ";
        count = 2;
      }
    }
  }
  out += '\n';
}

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

}  // namespace

// ---------------------------------------------------------------------------
// Text buffers

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = size_t(4) << 20;
}  // namespace

CHiveText::~CHiveText() { std::free(m_data); }

CHiveText::CHiveText(CHiveText&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
  other.m_data = nullptr;
  other.m_size = other.m_capacity = 0;
}

CHiveText& CHiveText::operator=(CHiveText&& other) noexcept {
  if (this != &other) {
    std::free(m_data);
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
  }
  return *this;
}

void CHiveText::reserve(size_t n) {
  if (n <= m_capacity) return;
  char* p;
  size_t capacity = n;
  if (n >= kHugeFrom) {
    capacity = (n + kHugePage - 1) / kHugePage * kHugePage;
    p = static_cast<char*>(std::aligned_alloc(kHugePage, capacity));
    if (p) ::madvise(p, capacity, MADV_HUGEPAGE);
  } else {
    p = static_cast<char*>(std::malloc(capacity));
  }
  if (!p) throw std::bad_alloc();
  if (m_size) std::memcpy(p, m_data, m_size);
  std::free(m_data);
  m_data = p;
  m_capacity = capacity;
}

void CHiveText::resize(size_t n) {
  reserve(n);
  m_size = n;
}

void CHiveText::append(const char* p, size_t n) {
  if (n == 0) return;
  if (m_size + n > m_capacity) reserve(std::max(m_size + n, m_capacity * 2));
  std::memcpy(m_data + m_size, p, n);
  m_size += n;
}

// ---------------------------------------------------------------------------
// Values

bool IsStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

CRegValue CRegValue::String(std::string_view text, uint32_t type) { return CRegValue{type, std::string(text), false}; }

CRegValue CRegValue::MultiString(const std::vector<std::string>& strings) {
  CRegValue v{REG_MULTI_SZ, std::string(), false};
  for (const std::string& s : strings) {
    v.data += s;
    v.data += '\0';
  }
  return v;
}

CRegValue CRegValue::Dword(uint32_t value) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[i] = char((value >> (8 * i)) & 0xFF);
  return CRegValue{REG_DWORD, d, false};
}

CRegValue CRegValue::Qword(uint64_t value) {
  std::string d(8, '\0');
  for (int i = 0; i < 8; ++i) d[i] = char((value >> (8 * i)) & 0xFF);
  return CRegValue{REG_QWORD, d, false};
}

CRegValue CRegValue::Binary(std::string_view bytes, uint32_t type) {
  return CRegValue{type, std::string(bytes), IsStringType(type)};
}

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

bool CRegValue::GetDword(uint32_t& value) const {
  if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) || data.size() != 4) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(data.data());
  value = type == REG_DWORD ? (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24)
                            : (uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24);
  return true;
}

size_t CRegValue::WindowsSize() const { return IsText() ? 2 * (Utf16Length(data) + 1) : data.size(); }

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

// A value as it stands in the text: its place and the raw length of its name.
struct CHive::ValueRef {
  uint32_t start;   // the '"' or '@' that begins it
  uint32_t length;  // through its last line, without the line break
  uint32_t name;    // raw name length between the quotes, with kName* flags
};

// The lines of one key in the text: the key line, its options and values
// (the body), then blank and comment lines up to the next key line (the tail).
struct CHive::Block {
  Key* key;
  uint32_t keyLine;
  uint32_t bodyEnd;
  uint32_t end;
  uint32_t firstValue;
  uint32_t valueCount;
  uint32_t maxNameUnits;  // measured while checking, for QueryInfo
  uint32_t maxDataBytes;
};

struct CHive::EditedValue {
  std::string name;
  CRegValue value;
  int64_t ref = -1;  // the value in the text while it is unchanged
};

struct CHive::Key {
  std::string name;
  Key* parent = nullptr;
  std::vector<Key*> children;  // sorted by name ignoring case
  std::unique_ptr<std::vector<EditedValue>> edit;
  std::unique_ptr<std::string> className;
  uint64_t time = 0;
  int32_t block = -1;  // its first block in the text
  uint16_t depth = 0;
  bool link = false;
  bool ownTime = false;
  bool changed = false;  // written anew instead of copied
  bool deleted = false;
  bool irregular = false;  // values unsorted or repeated, or the key appears twice
  bool retired = false;    // from before a merge with a newer file (see Current)
  bool childrenUnsorted = false;  // while parsing: subkeys not in order yet
};

// A change made since the last Save, kept to be made again on a newer file.
struct CHive::Change {
  enum Kind { kCreateKey, kCreateLink, kDeleteKey, kSetValue, kDeleteValue };
  int kind;
  const Key* key;    // its path is the key's path when the change was made
  std::string name;  // the value's name; a link's target
  CRegValue value;
  bool recursive;
};

CHive::CHive() { Reset(); }
CHive::~CHive() {
  if (m_fd >= 0) ::close(m_fd);
}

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
// Parsing

struct HiveParser {
  CHive& h;
  const char* base;
  size_t size;
  size_t pos = 0;
  uint32_t lineNo = 0;
  size_t problems = 0;
  CHive::Key* cur = nullptr;
  bool inHeader = true;
  int64_t curBlock = -1;
  bool haveSecs = false, haveTime = false;
  uint64_t secs = 0, fileTime = 0;
  std::vector<CHive::Key*> stack;  // path of the previous key line
  std::vector<std::string> comps;

  explicit HiveParser(CHive& hive) : h(hive), base(hive.m_text.data()), size(hive.m_text.size()) {}

  void Damage(const std::string& what) {
    if (problems++ == 0) h.m_damage = Status::Corruption(h.m_fileName + ":" + std::to_string(lineNo) + ": " + what);
  }

  // The current line: [ls, ce) without its line break; next is where the
  // following line starts.
  struct Line {
    const char* ls;
    const char* ce;
    size_t next;
  };
  bool NextLine(Line& line) {
    if (pos >= size) return false;
    const char* ls = base + pos;
    const char* nl = static_cast<const char*>(std::memchr(ls, '\n', size - pos));
    const char* le = nl ? nl : base + size;
    line.ls = ls;
    line.ce = (le > ls && le[-1] == '\r') ? le - 1 : le;
    line.next = nl ? size_t(nl - base) + 1 : size;
    pos = line.next;
    ++lineNo;
    return true;
  }

  void FinishBlock(size_t end) {
    if (curBlock < 0) return;
    CHive::Block& b = h.m_blocks[size_t(curBlock)];
    b.end = uint32_t(end);
    CHive::Key* k = b.key;
    uint64_t t = haveTime ? fileTime : haveSecs ? secs * 10000000ULL + kFileTimeUnixEpoch : 0;
    if (!k->ownTime) {
      k->time = t;
      k->ownTime = true;
    }
    // Keys implied by this one take the time of their first written subkey.
    for (CHive::Key* a = k->parent; a && !a->ownTime && a->time == 0; a = a->parent) a->time = t;
    curBlock = -1;
  }

  // Splits a key path into names; false with err on damage.
  bool SplitPath(std::string_view raw, const char*& err) {
    comps.clear();
    bool fast = true;
    for (size_t i = 0; i < raw.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(raw[i]);
      if (c >= 0x80 || (c == '\\' && (i + 1 >= raw.size() || raw[i + 1] != '\\'))) {
        fast = false;
        break;
      }
      if (c == '\\') ++i;
    }
    if (fast) {
      size_t start = 0;
      for (size_t i = 0; i <= raw.size();) {
        if (i == raw.size() || raw[i] == '\\') {
          comps.emplace_back(raw.substr(start, i - start));
          if (i == raw.size()) break;
          i += 2;
          start = i;
        } else {
          ++i;
        }
      }
      for (const std::string& c : comps)
        if (c.size() > kMaxKeyNameUnits) {
          err = "key name longer than 255 characters";
          return false;
        }
    } else {
      // Names cannot hold a backslash: every one decoded is a separator.
      std::string path = DecodeText(raw, false);
      size_t start = 0;
      for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
          comps.push_back(path.substr(start, i - start));
          if (Utf16Length(comps.back()) > kMaxKeyNameUnits) {
            err = "key name longer than 255 characters";
            return false;
          }
          start = i + 1;
        }
      }
    }
    if (raw.empty()) comps.clear();  // "[]" is the hive's own root
    for (const std::string& c : comps)
      if (c.empty()) {
        err = "empty key name in a key path";
        return false;
      }
    if (comps.size() > kMaxDepth) {
      err = "key path nested too deeply";
      return false;
    }
    return true;
  }

  // Subkeys are appended as they come and sorted once at the end, so that a
  // file with its keys in any order reads in O(n log n). Subkeys of a parent
  // that got one out of order are found meanwhile through a hash table of
  // (parent, name ignoring case), open addressing in one array.
  struct ChildSlot {
    uint64_t hash;
    CHive::Key* key;  // nullptr: empty
  };
  std::vector<ChildSlot> childTable;
  size_t childTableUsed = 0;
  std::vector<CHive::Key*> unsortedParents;

  // Equal for names that CompareNames finds equal: the folded form's bytes.
  static uint64_t ChildHash(const CHive::Key* parent, std::string_view name) {
    uint64_t h = 1469598103934665603ULL ^ (uint64_t(reinterpret_cast<uintptr_t>(parent)) * 0x9E3779B97F4A7C15ULL);
    auto mix = [&h](std::string_view text) {
      for (unsigned char c : text) {
        if (unsigned(c - 'A') < 26u) c = static_cast<unsigned char>(c + 32);
        h = (h ^ c) * 1099511628211ULL;
      }
    };
    for (char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        mix(FoldCase(name));
        return h ^ (h >> 29);
      }
    }
    mix(name);
    return h ^ (h >> 29);
  }
  CHive::Key* LookUpChild(const CHive::Key* parent, std::string_view name, uint64_t hash) const {
    size_t mask = childTable.size() - 1;
    for (size_t i = size_t(hash) & mask; childTable[i].key; i = (i + 1) & mask) {
      const ChildSlot& slot = childTable[i];
      if (slot.hash == hash && slot.key->parent == parent && CompareNames(slot.key->name, name) == 0) return slot.key;
    }
    return nullptr;
  }
  void IndexChild(CHive::Key* k, uint64_t hash) {
    if ((childTableUsed + 1) * 2 > childTable.size()) {
      std::vector<ChildSlot> old(std::max<size_t>(1024, childTable.size() * 2), ChildSlot{0, nullptr});
      old.swap(childTable);
      childTableUsed = 0;
      for (const ChildSlot& slot : old)
        if (slot.key) IndexChild(slot.key, slot.hash);
    }
    size_t mask = childTable.size() - 1;
    size_t i = size_t(hash) & mask;
    while (childTable[i].key) i = (i + 1) & mask;
    childTable[i] = ChildSlot{hash, k};
    ++childTableUsed;
  }

  // The subkey of that name, made when there is none (named by *owned when
  // given, which is then taken).
  CHive::Key* Child(CHive::Key* parent, std::string_view name, std::string* owned) {
    auto& c = parent->children;
    if (!parent->childrenUnsorted) {
      if (CHive::Key* found = h.FindSubkey(parent, name)) return found;
      CHive::Key* k = h.NewKey(parent, owned ? std::move(*owned) : std::string(name), false);
      if (c.empty() || CompareNames(c.back()->name, k->name) < 0) {
        c.push_back(k);  // in order, as Wine writes
        return k;
      }
      parent->childrenUnsorted = true;
      unsortedParents.push_back(parent);
      for (CHive::Key* sibling : c) IndexChild(sibling, ChildHash(parent, sibling->name));
      c.push_back(k);
      IndexChild(k, ChildHash(parent, k->name));
      return k;
    }
    uint64_t hash = ChildHash(parent, name);
    if (CHive::Key* found = LookUpChild(parent, name, hash)) return found;
    CHive::Key* k = h.NewKey(parent, owned ? std::move(*owned) : std::string(name), false);
    c.push_back(k);
    IndexChild(k, hash);
    return k;
  }

  // Sorts what came out of order. Most comparisons are settled by the first
  // sixteen bytes of ASCII names, kept beside the key so that sorting does
  // not visit every key again and again.
  void SortChildren() {
    struct Item {
      uint64_t hi, lo;
      bool packed;  // the first sixteen bytes (or fewer) are ASCII
      CHive::Key* key;
    };
    std::vector<Item> items;
    for (CHive::Key* p : unsortedParents) {
      items.clear();
      items.reserve(p->children.size());
      for (CHive::Key* k : p->children) {
        Item it{0, 0, true, k};
        for (size_t i = 0; i < 16; ++i) {
          unsigned char c = i < k->name.size() ? static_cast<unsigned char>(k->name[i]) : 0;
          if (c >= 0x80) it.packed = false;
          if (unsigned(c - 'A') < 26u) c = static_cast<unsigned char>(c + 32);
          (i < 8 ? it.hi : it.lo) |= uint64_t(c) << (8 * (7 - i % 8));
        }
        items.push_back(it);
      }
      std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.packed && b.packed && (a.hi != b.hi || a.lo != b.lo)) return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
        return CompareNames(a.key->name, b.key->name) < 0;
      });
      for (size_t i = 0; i < items.size(); ++i) p->children[i] = items[i].key;
      p->childrenUnsorted = false;
    }
    unsortedParents.clear();
    std::vector<ChildSlot>().swap(childTable);
    childTableUsed = 0;
  }

  std::vector<CHive::Key*> irregularKeys;
  void MarkIrregular(CHive::Key* k) {
    if (!k->irregular) irregularKeys.push_back(k);
    k->irregular = true;
  }

  // Wine writes siblings one after another: a key whose path differs from
  // the previous one only in its last plain name needs no full resolving.
  std::string_view prevParentRaw;  // the previous path through its last separator
  CHive::Key* SiblingOfPrevious(std::string_view raw) {
    if (prevParentRaw.empty() || stack.empty() || raw.size() <= prevParentRaw.size() ||
        std::memcmp(raw.data(), prevParentRaw.data(), prevParentRaw.size()) != 0)
      return nullptr;
    std::string_view name = raw.substr(prevParentRaw.size());
    if (name.size() > kMaxKeyNameUnits) return nullptr;
    for (char c : name)
      if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return nullptr;
    CHive::Key* parent = stack.size() >= 2 ? stack[stack.size() - 2] : h.m_root;
    CHive::Key* child = Child(parent, name, nullptr);
    stack.back() = child;
    return child;
  }
  void RememberParent(std::string_view raw) {
    prevParentRaw = std::string_view();
    if (stack.empty()) return;
    for (char c : raw)
      if (static_cast<unsigned char>(c) >= 0x80) return;
    size_t cut = raw.rfind("\\\\");
    if (cut == std::string_view::npos) return;
    // Only when every backslash before it pairs up as a separator.
    for (size_t i = 0; i < cut; ++i) {
      if (raw[i] != '\\') continue;
      if (raw[i + 1] != '\\') return;
      ++i;
    }
    if (raw.substr(cut + 2).find('\\') != std::string_view::npos) return;
    prevParentRaw = raw.substr(0, cut + 2);
  }

  CHive::Key* Resolve() {
    CHive::Key* k = h.m_root;
    size_t i = 0;
    for (; i < comps.size() && i < stack.size(); ++i) {
      if (CompareNames(stack[i]->name, comps[i]) != 0) break;
      k = stack[i];
    }
    stack.resize(i);
    for (; i < comps.size(); ++i) {
      CHive::Key* child = Child(k, comps[i], &comps[i]);
      stack.push_back(child);
      k = child;
    }
    return k;
  }

  void KeyLine(const Line& line, const char* p) {
    FinishBlock(size_t(line.ls - base));
    if (inHeader) {
      h.m_headerEnd = uint32_t(line.ls - base);
      inHeader = false;
    }
    cur = nullptr;
    bool plain;
    const char* err = nullptr;
    size_t units;
    const char* close = ScanEscaped(p + 1, line.ce, ']', plain, units, err);
    if (!close) return Damage(err);
    const char* r = close + 1;
    while (r < line.ce && IsBlank(*r)) ++r;
    haveSecs = haveTime = false;
    if (r < line.ce && *r >= '0' && *r <= '9') {
      uint64_t v = 0;
      while (r < line.ce && *r >= '0' && *r <= '9' && v < (1ULL << 40)) v = v * 10 + uint64_t(*r++ - '0');
      secs = v;
      haveSecs = true;
    }
    while (r < line.ce && IsBlank(*r)) ++r;
    if (r != line.ce) return Damage("unexpected text after the key name");
    std::string_view raw(p + 1, size_t(close - p - 1));
    CHive::Key* k = SiblingOfPrevious(raw);
    if (!k) {
      if (!SplitPath(raw, err)) {
        prevParentRaw = std::string_view();
        return Damage(err);
      }
      k = Resolve();
      RememberParent(raw);
    }
    h.m_blocks.push_back(CHive::Block{k, uint32_t(line.ls - base), uint32_t(line.next), 0, uint32_t(h.m_values.size()), 0, 0, 0});
    curBlock = int64_t(h.m_blocks.size() - 1);
    if (k->block >= 0)
      MarkIrregular(k);
    else
      k->block = int32_t(curBlock);
    cur = k;
  }

  void OptionLine(const Line& line, const char* p) {
    if (!cur) {
      if (inHeader && StartsWith(p, line.ce, "#arch=")) {
        std::string_view arch(p + 6, size_t(line.ce - p - 6));
        if (arch != "win32" && arch != "win64") Damage("unknown #arch");
      }
      return;  // other global options are ignored, as Wine ignores them
    }
    h.m_blocks[size_t(curBlock)].bodyEnd = uint32_t(line.next);
    if (StartsWith(p, line.ce, "#time=")) {
      const char* r = p + 6;
      uint64_t v = 0;
      int digits = 0;
      for (; r < line.ce && HexDigit(*r) >= 0; ++r, ++digits) v = (v << 4) | uint64_t(HexDigit(*r));
      while (r < line.ce && IsBlank(*r)) ++r;
      if (digits == 0 || digits > 16 || r != line.ce) return Damage("bad #time line");
      fileTime = v;
      haveTime = true;
    } else if (StartsWith(p, line.ce, "#class=")) {
      const char* r = p + 7;
      if (r >= line.ce || *r != '"') return Damage("bad #class line");
      bool plain;
      size_t units;
      const char* err = nullptr;
      const char* close = ScanEscaped(r + 1, line.ce, '"', plain, units, err);
      if (!close) return Damage(err);
      cur->className = std::make_unique<std::string>(DecodeText(std::string_view(r + 1, size_t(close - r - 1)), plain));
    } else if (StartsWith(p, line.ce, "#link")) {
      const char* r = p + 5;
      while (r < line.ce && IsBlank(*r)) ++r;
      if (r == line.ce) cur->link = true;
    }
  }

  // Checks one value starting at p and records it for the current key.
  void ValueLine(const Line& first, const char* p) {
    // A value under a damaged key line is still read through, so that its
    // continuation lines are not taken for lines of their own.
    const char* ce = first.ce;
    const char* err = nullptr;
    uint32_t nameField = 0;
    size_t nameUnits = 0, dataBytes = 0;
    const char* q;
    if (*p == '@') {
      nameField = kNameDefault;
      q = p + 1;
    } else {
      bool plain;
      const char* close = ScanEscaped(p + 1, ce, '"', plain, nameUnits, err);
      if (!close) return Damage(err);
      size_t rawLen = size_t(close - p - 1);
      if (nameUnits > kMaxValueNameUnits) return Damage("value name longer than 16383 characters");
      nameField = uint32_t(rawLen) | (plain ? 0 : kNameEscaped);
      q = close + 1;
    }
    while (q < ce && IsBlank(*q)) ++q;
    if (q >= ce || *q != '=') return Damage("missing '=' after the value name");
    ++q;
    while (q < ce && IsBlank(*q)) ++q;
    const char* valueEnd = ce;  // end of the value's last line
    enum { kString, kDword, kHex, kBad } kind = kBad;
    if (q < ce && *q == '"') {
      kind = kString;
      ++q;
    } else if (StartsWith(q, ce, "str:\"")) {
      kind = kString;
      q += 5;
    } else if (StartsWith(q, ce, "str(2):\"") || StartsWith(q, ce, "str(7):\"")) {
      kind = kString;
      q += 8;
    } else if (StartsWith(q, ce, "dword:")) {
      kind = kDword;
      q += 6;
    } else if (StartsWith(q, ce, "hex:")) {
      kind = kHex;
      q += 4;
    } else if (StartsWith(q, ce, "hex(")) {
      const char* r = q + 4;
      int digits = 0;
      while (r < ce && HexDigit(*r) >= 0) ++r, ++digits;
      if (digits > 0 && digits <= 8 && StartsWith(r, ce, "):")) {
        kind = kHex;
        q = r + 2;
      }
    }
    if (kind == kBad) return Damage("unknown value type");
    if (kind == kString) {
      bool plain;
      size_t units;
      const char* close = ScanEscaped(q, ce, '"', plain, units, err);
      if (!close) return Damage(err);
      dataBytes = 2 * (units + 1);
      const char* r = close + 1;
      while (r < ce && IsBlank(*r)) ++r;
      if (r != ce) return Damage("unexpected text after the value");
    } else if (kind == kDword) {
      const char* r = q;
      while (r < ce && HexDigit(*r) >= 0) ++r;
      size_t digits = size_t(r - q);
      while (r < ce && IsBlank(*r)) ++r;
      if (digits == 0 || digits > 8 || r != ce) return Damage("bad dword value");
      dataBytes = 4;
    } else {
      const char* r = q;
      const char* lineEnd = ce;
      for (;;) {
        // Wine's own form, "xx," again and again, goes quickly.
        const char* fast = r;
        while (lineEnd - r >= 3 && r[2] == ',' && HexDigit(r[0]) >= 0 && HexDigit(r[1]) >= 0) r += 3;
        dataBytes += size_t(r - fast) / 3;
        while (r < lineEnd && HexDigit(*r) >= 0) {
          ++dataBytes;
          if (r + 1 < lineEnd && HexDigit(r[1]) >= 0) {
            if (r + 2 < lineEnd && HexDigit(r[2]) >= 0) return Damage("bad hex digits in a value");
            r += 2;
          } else {
            ++r;
          }
          while (r < lineEnd && IsBlank(*r)) ++r;
          if (r < lineEnd && *r == ',') ++r;
          while (r < lineEnd && IsBlank(*r)) ++r;
        }
        if (r == lineEnd) break;
        if (*r != '\\') return Damage("bad hex digits in a value");
        ++r;
        while (r < lineEnd && IsBlank(*r)) ++r;
        if (r != lineEnd) return Damage("unexpected text after '\\' in a value");
        Line more;
        if (!NextLine(more)) return Damage("the file ends inside a value");
        if (size_t(more.ce - more.ls) > kMaxLineBytes) return Damage("line too long");
        if (size_t(more.ce - p) > kMaxValueTextBytes) return Damage("value too long");
        lineEnd = more.ce;
        valueEnd = more.ce;
        r = more.ls;
        while (r < lineEnd && IsBlank(*r)) ++r;
      }
    }
    if (!cur) {
      if (inHeader) Damage("value outside a key");
      return;
    }
    CHive::Block& b = h.m_blocks[size_t(curBlock)];
    CHive::ValueRef ref{uint32_t(p - base), uint32_t(valueEnd - p), nameField};
    b.maxNameUnits = std::max(b.maxNameUnits, uint32_t(nameUnits));
    b.maxDataBytes = std::max(b.maxDataBytes, uint32_t(std::min<size_t>(dataBytes, UINT32_MAX)));
    if (b.valueCount > 0 && !cur->irregular && CompareRefNames(h.m_values.back(), ref) >= 0) MarkIrregular(cur);
    h.m_values.push_back(ref);
    ++b.valueCount;
    b.bodyEnd = uint32_t(pos);
  }

  int CompareRefNames(const CHive::ValueRef& a, const CHive::ValueRef& b) {
    bool plainA = !(a.name & kNameEscaped), plainB = !(b.name & kNameEscaped);
    if (plainA && plainB) {
      std::string_view na((a.name & kNameDefault) ? base : base + a.start + 1, a.name & kNameLenMask);
      std::string_view nb((b.name & kNameDefault) ? base : base + b.start + 1, b.name & kNameLenMask);
      return CompareNames(na, nb);
    }
    return CompareNames(h.RefName(a), h.RefName(b));
  }

  void HeaderComment(const Line& line, const char* p) {
    if (!inHeader || !h.m_relativeTo.empty() || !StartsWith(p, line.ce, kRelativePrefix)) return;
    std::string_view raw(p + sizeof(kRelativePrefix) - 1, size_t(line.ce - p) - (sizeof(kRelativePrefix) - 1));
    while (!raw.empty() && IsBlank(raw.back())) raw.remove_suffix(1);
    // Older Wine writes "\\Machine", Wine 8 "REGISTRY\\Machine": both name
    // the same place below the registry's root.
    std::string path = DecodeText(raw, IsPlainAscii(raw));
    size_t start = path.find_first_not_of('\\');
    path = start == std::string::npos ? std::string() : path.substr(start);
    if (path.size() > 9 && EqualsNoCase(std::string_view(path).substr(0, 9), "REGISTRY\\")) path.erase(0, 9);
    h.m_relativeTo = path;
  }

  Status Run() {
    Line line;
    lineNo = 0;
    if (!NextLine(line) || std::string_view(line.ls, size_t(line.ce - line.ls)) != kHeaderLine) {
      lineNo = 1;
      Damage("not a Wine registry file: the first line is not \"" + std::string(kHeaderLine) + "\"");
      h.m_headerEnd = uint32_t(size);
      return h.m_damage;
    }
    h.m_values.reserve(size / 64);
    h.m_blocks.reserve(size / 512);
    while (NextLine(line)) {
      if (size_t(line.ce - line.ls) > kMaxLineBytes) {
        Damage("line too long");
        continue;
      }
      const char* p = line.ls;
      while (p < line.ce && IsBlank(*p)) ++p;
      if (p == line.ce) continue;
      switch (*p) {
        case '[':
          KeyLine(line, p);
          break;
        case '"':
        case '@':
          ValueLine(line, p);
          break;
        case '#':
          OptionLine(line, p);
          break;
        case ';':
          HeaderComment(line, p);
          break;
        default:
          Damage("unrecognized line");
          break;
      }
    }
    FinishBlock(size);
    SortChildren();
    if (inHeader) h.m_headerEnd = uint32_t(size);
    if (problems > 1)
      h.m_damage = Status::Corruption(h.m_damage.Message() + " (and " + std::to_string(problems - 1) +
                                      " more damaged line" + (problems > 2 ? "s)" : ")"));
    // Keys whose values are out of order, repeated, or spread over several
    // blocks are read the way Wine reads them: sorted, the last one winning.
    if (!irregularKeys.empty()) {
      std::unordered_map<CHive::Key*, std::vector<uint32_t>> irregular;
      for (CHive::Key* k : irregularKeys) irregular[k];
      for (size_t i = 0; i < h.m_blocks.size(); ++i) {
        auto it = irregular.find(h.m_blocks[i].key);
        if (it != irregular.end()) it->second.push_back(uint32_t(i));
      }
      for (auto& [key, blocks] : irregular) h.Materialize(key, &blocks);
    }
    return h.m_damage;
  }
};

Status CHive::Parse(std::string text, std::string fileName) {
  Reset();
  m_fileName = std::move(fileName);
  if (text.size() > kMaxHiveBytes) {
    m_damage = Status::Corruption(m_fileName + ": the file is too large for a registry hive (" +
                                  std::to_string(text.size()) + " bytes)");
    return m_damage;
  }
  m_text.resize(text.size());
  if (!text.empty()) std::memcpy(m_text.data(), text.data(), text.size());
  return ParseText();
}

Status CHive::ParseText() {
  HiveParser parser(*this);
  return parser.Run();
}

void CHive::InitEmpty(std::string_view relativeTo, std::string fileName) {
  std::string text = std::string(kHeaderLine) + "\n" + kRelativePrefix + "REGISTRY\\\\";
  std::string_view rest = relativeTo;
  for (;;) {
    size_t cut = rest.find('\\');
    EscapeUtf8(rest.substr(0, cut), '[', ']', text);
    if (cut == std::string_view::npos) break;
    text += "\\\\";
    rest.remove_prefix(cut + 1);
  }
  text += "\n\n#arch=win64\n";
  Parse(std::move(text), std::move(fileName));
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
CHive::Key* CHive::Subkey(const Key* key, size_t index) const {
  return index < key->children.size() ? key->children[index] : nullptr;
}

CHive::Key* CHive::FindSubkey(const Key* key, std::string_view name) const {
  const auto& c = key->children;
  if (c.empty() || CompareNames(c.back()->name, name) < 0) return nullptr;
  auto it = std::lower_bound(c.begin(), c.end(), name,
                             [](const Key* a, std::string_view n) { return CompareNames(a->name, n) < 0; });
  return it != c.end() && CompareNames((*it)->name, name) == 0 ? *it : nullptr;
}

void CHive::Touch(Key* key) {
  key->time = NowFileTime();
  key->ownTime = true;
  key->changed = true;
  m_modified = true;
  m_edited = true;
}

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

Status CHive::DeleteKey(Key* key, bool recursive) {
  if (key->deleted) return Status::InvalidArgument("the key has already been deleted");
  if (!key->parent) return Status::AccessDenied("the root of " + m_fileName + " cannot be deleted");
  if (!key->children.empty() && !recursive)
    return Status::AccessDenied("the key " + KeyPathText(key) + " has subkeys");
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
  if (key->block < 0) return nullptr;
  const Block& b = m_blocks[size_t(key->block)];
  return index < b.valueCount ? &m_values[b.firstValue + index] : nullptr;
}

std::string CHive::RefName(const ValueRef& ref) const {
  std::string name;
  RefNameInto(ref, name);
  return name;
}

void CHive::RefNameInto(const ValueRef& ref, std::string& name) const {
  name.clear();
  if (ref.name & kNameDefault) return;
  std::string_view raw(m_text.data() + ref.start + 1, ref.name & kNameLenMask);
  if (ref.name & kNameEscaped)
    AppendDecoded(raw, name);
  else
    name.assign(raw);
}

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
    if (q[3] == ':')
      decodeString(q + 5, REG_SZ);
    else
      decodeString(q + 8, q[4] == '2' ? REG_EXPAND_SZ : REG_MULTI_SZ);
  } else if (q[0] == 'd') {
    uint32_t v = 0;
    for (q += 6; q < end && HexDigit(*q) >= 0; ++q) v = (v << 4) | uint32_t(HexDigit(*q));
    *value = CRegValue::Dword(v);
  } else {
    uint32_t type = REG_BINARY;
    if (q[3] == '(') {
      type = 0;
      for (q += 4; HexDigit(*q) >= 0; ++q) type = (type << 4) | uint32_t(HexDigit(*q));
      q += 2;
    } else {
      q += 4;
    }
    value->type = type;
    std::string& d = value->data;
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

size_t CHive::ValueCount(const Key* key) const {
  if (key->edit) return key->edit->size();
  return key->block < 0 ? 0 : m_blocks[size_t(key->block)].valueCount;
}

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

// ---------------------------------------------------------------------------
// Writing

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
  int64_t secs = (int64_t(key->time) - int64_t(kFileTimeUnixEpoch)) / 10000000LL;
  AppendHex32(uint32_t(secs), "%u", out);
  out += "\n#time=";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%x%08x\n", unsigned(key->time >> 32), unsigned(key->time & 0xFFFFFFFFu));
  out += buf;
  if (key->className) {
    out += "#class=\"";
    EscapeUtf8(*key->className, '"', '"', out);
    out += "\"\n";
  }
  if (key->link) out += "#link\n";
  auto copyRef = [&](size_t refIndex) {
    const ValueRef& ref = m_values[refIndex];
    out.append(m_text.data() + ref.start, ref.length);
    out += '\n';
  };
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
    for (size_t i = k->children.size(); i-- > 0;) todo.push_back(k->children[i]);
  }
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  const char* text = m_text.data();
  std::string keyText;
  auto appendKey = [&](const Key* k) {
    keyText.clear();
    WriteKeyText(k, regenerateAll, keyText);
    out.append(keyText.data(), keyText.size());
  };
  out.reserve(m_text.size() + 4096);
  out.append(text, m_headerEnd);
  size_t nextInsert = 0;
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    for (; nextInsert < inserts.size() && inserts[nextInsert].first == i; ++nextInsert) {
      appendKey(inserts[nextInsert].second);
      out.push_back('\n');
    }
    const Block& b = m_blocks[i];
    const Key* k = b.key;
    if (k->deleted) continue;
    if (!k->changed && !regenerateAll) {
      out.append(text + b.keyLine, b.end - b.keyLine);
    } else if (size_t(k->block) == i && NeedsBlock(k)) {
      appendKey(k);
      out.append(text + b.bodyEnd, b.end - b.bodyEnd);
    }
  }
  if (!pending.empty()) {
    if (out.size() > 0 && out.back() != '\n') out.push_back('\n');
    for (const Key* k : pending) {
      out.push_back('\n');
      appendKey(k);
    }
  }
  // A dropped last key leaves the blank line that separated it.
  auto endsBlank = [](const char* p, size_t n) { return n >= 2 && p[n - 2] == '\n' && p[n - 1] == '\n'; };
  if (endsBlank(out.data(), out.size()) && !endsBlank(text, m_text.size())) out.pop_back();
}

// ---------------------------------------------------------------------------
// Files

namespace {

HiveFileIdentity IdentityOf(const struct stat& st) {
  HiveFileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  return id;
}

// Says what a file that is not a regular file is, for the message that
// refuses it as a hive.
Status NotARegularFile(const std::string& path, const struct stat& st) {
  const char* what = S_ISFIFO(st.st_mode)  ? "a named pipe (FIFO)"
                     : S_ISCHR(st.st_mode) ? "a character device"
                     : S_ISBLK(st.st_mode) ? "a block device"
                     : S_ISDIR(st.st_mode) ? "a directory"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "no regular file";
  return Status::InvalidArgument(path + ": not a registry hive: it is " + what + ", not a text file");
}

}  // namespace

Status CHive::Load(const std::string& path) {
  Reset();
  m_fileName = path;
  // Through a symbolic link the hive is written where the link points.
  char real[PATH_MAX];
  m_path = ::realpath(path.c_str(), real) ? std::string(real) : path;
  // Anything but a regular file is refused before it is opened: opening a
  // FIFO waits for a writer, and opening a device may do something.
  struct stat st;
  if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    m_damage = NotARegularFile(path, st);
    return m_damage;
  }
  int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return Status::NotFound("the registry file " + path + " does not exist");
    m_damage = Status::FromErrno(errno, "cannot open the registry file " + path);  // never written over
    return m_damage;
  }
  Status s;
  if (::fstat(fd, &st) != 0) {
    s = Status::FromErrno(errno, "cannot read " + path);
  } else if (!S_ISREG(st.st_mode)) {
    s = NotARegularFile(path, st);  // replaced between the look and the opening
  } else if (size_t(st.st_size) > kMaxHiveBytes) {
    s = Status::Corruption(path + ": the file is too large for a registry hive (" + std::to_string(st.st_size) +
                           " bytes)");
  }
  if (s) {
    m_text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < m_text.size()) {
      ssize_t n = ::read(fd, m_text.data() + got, m_text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        s = Status::FromErrno(errno, "cannot read " + path);
        break;
      }
      if (n == 0) break;
      got += size_t(n);
    }
    m_text.resize(got);
  }
  if (!s) {
    ::close(fd);
    m_damage = s;  // unreadable: never written over
    return s;
  }
  m_identity = IdentityOf(st);
  m_fd = fd;
  return ParseText();
}

Status CHive::Save() {
  if (IsDamaged())
    return Status::Corruption(m_fileName + " is damaged, so it is never written (" + m_damage.Message() + ")");
  if (!m_modified) return Status::Ok();
  if (m_path.empty()) return Status::InvalidArgument("the registry hive " + m_fileName + " has no file to be saved to");
  // The file read is held open, so no other file can have its device and
  // inode: an equal identity means nobody replaced it.
  struct stat st;
  bool exists = ::stat(m_path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Status::FromErrno(errno, "cannot read " + m_path);
  if (!exists && m_identity.exists)
    return Status::Busy(m_path + " was removed by another program after it was read; nothing was written");
  if (exists && !(m_identity.exists && IdentityOf(st) == m_identity)) {
    Status s = MergeFromDisk();
    if (!s) return s;
    if (!m_modified) return Status::Ok();  // the file holds every change already
  }
  CHiveText text;
  SerializeInto(text, false);
  Status s = WriteHostFileAtomic(m_path, text.view());
  if (!s) return s;
  // From now on the file written is the one a later Save compares with.
  if (m_fd >= 0) ::close(m_fd);
  m_identity = HiveFileIdentity();
  m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
    m_identity = IdentityOf(st);
  } else if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_modified = false;
  m_changes.clear();
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Merging with a file another program wrote

void CHive::Record(int kind, const Key* key, std::string_view name, const CRegValue* value, bool recursive) {
  m_changes.push_back(Change{kind, key, std::string(name), value ? *value : CRegValue(), recursive});
}

Status CHive::ReplayInto(CHive& fresh) const {
  std::vector<std::string_view> path;
  for (const Change& c : m_changes) {
    path.clear();
    for (const Key* k = c.key; k->parent; k = k->parent) path.push_back(k->name);
    std::reverse(path.begin(), path.end());
    bool create = c.kind == Change::kCreateKey || c.kind == Change::kSetValue || c.kind == Change::kCreateLink;
    // A link is made by its parent; everything else works on the key itself.
    size_t walk = c.kind == Change::kCreateLink ? path.size() - 1 : path.size();
    Key* at = fresh.m_root;
    Status s;
    for (size_t i = 0; i < walk && at && s; ++i) {
      if (create)
        s = fresh.CreateSubkey(at, path[i], at);
      else
        at = fresh.FindSubkey(at, path[i]);
    }
    if (s && at) {
      switch (c.kind) {
        case Change::kCreateLink: {
          Key* existing = fresh.FindSubkey(at, path.back());
          Key* made = nullptr;
          if (!existing)
            s = fresh.CreateLink(at, path.back(), c.name, made);
          else if (!fresh.IsLink(existing) || fresh.LinkTarget(existing) != c.name)
            s = Status::AlreadyExists("the key " + fresh.KeyPathText(existing) + " is there, and not as the same link");
          break;
        }
        case Change::kDeleteKey:
          s = fresh.DeleteKey(at, c.recursive);
          break;
        case Change::kSetValue:
          s = fresh.SetValue(at, c.name, c.value);
          break;
        case Change::kDeleteValue:
          if (fresh.FindValue(at, c.name) >= 0) s = fresh.DeleteValue(at, c.name);
          break;
        default:
          break;
      }
    }
    if (!s)
      return Status::Busy(m_fileName + " was changed by another program after it was read, and a change made here " +
                          "cannot be made on its new content (" + s.Message() + "); nothing was written");
  }
  return Status::Ok();
}

Status CHive::MergeFromDisk() {
  CHive fresh;
  Status s = fresh.Load(m_path);
  if (s.IsNotFound())
    return Status::Busy(m_fileName + " was removed by another program while it was changed here; nothing was written");
  if (!s)
    return Status::Busy(m_fileName + " was changed by another program after it was read, and its new content " +
                        "cannot be read (" + s.Message() + "); nothing was written");
  fresh.m_fileName = m_fileName;
  s = ReplayInto(fresh);
  if (!s) return s;
  Adopt(fresh);
  return Status::Ok();
}

// Takes over the merged hive. The keys of this one stay allocated, emptied
// and deleted, so that handles to them fail cleanly or find their successor
// through Current.
void CHive::Adopt(CHive& fresh) {
  for (auto& owned : m_keys) {
    Key* k = owned.get();
    k->retired = true;
    k->deleted = true;
    k->block = -1;
    k->edit.reset();
    k->className.reset();
    k->link = false;
    std::vector<Key*>().swap(k->children);
    m_retired.push_back(std::move(owned));
  }
  m_keys = std::move(fresh.m_keys);
  fresh.m_keys.clear();
  m_root = fresh.m_root;
  m_text = std::move(fresh.m_text);
  m_values = std::move(fresh.m_values);
  m_blocks = std::move(fresh.m_blocks);
  m_relativeTo = std::move(fresh.m_relativeTo);
  m_damage = fresh.m_damage;
  m_identity = fresh.m_identity;
  m_modified = fresh.m_modified;
  m_edited = fresh.m_edited;
  m_headerEnd = fresh.m_headerEnd;
  m_changes = std::move(fresh.m_changes);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fresh.m_fd;
  fresh.m_fd = -1;
}

CHive::Key* CHive::Current(Key* key) const {
  if (!key->retired) return key;
  std::vector<const std::string*> names;
  for (const Key* k = key; k->parent; k = k->parent) names.push_back(&k->name);
  Key* at = m_root;
  for (size_t i = names.size(); at && i-- > 0;) at = FindSubkey(at, *names[i]);
  return at ? at : key;
}
