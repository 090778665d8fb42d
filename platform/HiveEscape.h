// Strings in the registry text format (doc/registry-format.md): which
// characters need attention, the order Wine keeps names in, and scanning,
// decoding and escaping of quoted and bracketed text. For the hive's own
// files; callers include platform/Hive.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/CaseFold.h"

namespace hive {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

struct HexTable {
  int8_t value[256];
  constexpr HexTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = int8_t(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = value['A' + i] = int8_t(10 + i);
  }
};
inline constexpr HexTable kHex;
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
const char* ScanEscaped(const char* p, const char* end, char delim, bool& plain, size_t& units, const char*& err);
// Decodes escaped text as Wine reads it into UTF-8, appending to out;
// unpaired surrogates keep their 3-byte form.
void AppendDecoded(std::string_view raw, std::string& out);
// The number of UTF-16 units escaped text decodes to, without decoding it.
size_t DecodedUnits(std::string_view raw);
// The decoded text; plain text (see ScanEscaped) is taken as it is.
std::string DecodeText(std::string_view raw, bool plain);
// True when raw holds neither a backslash nor a byte above 127.
bool IsPlainAscii(std::string_view raw);
// Writes UTF-16 units as Wine writes strings between the delimiters d1 and d2.
void EscapeUnits(std::u16string_view units, char d1, char d2, std::string& out);
// The same for UTF-8 text (checked to be valid before it gets here).
void EscapeUtf8(std::string_view text, char d1, char d2, std::string& out);

}  // namespace hive
