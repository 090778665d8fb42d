/*
 * Lower-cases UTF-8 names so that names differing only in letter case compare equal. FoldCase
 * lowers ASCII bytes directly, decodes other sequences and lowers them with towlower_l under a
 * UTF-8 locale, and copies bytes that do not decode unchanged. CompareNoCase compares the shared
 * ASCII prefix in place and folds only the remaining tails, and EqualsNoCase rests on it.
 */
#include "platform/CaseFold.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "platform/Utf16.h"

namespace {

locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return loc;
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c < 0x80) {
      out += LowerAscii(char(c));
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = DecodeUtf8At(text, i, cp);
    // Zero length means no valid sequence starts here: the byte is kept as it is and decoding
    // resumes at the next byte.
    if (len == 0) {
      out += char(c);
      ++i;
      continue;
    }
    AppendUtf8(char32_t(towlower_l(wint_t(cp), Utf8Locale())), out);
    i += len;
  }
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  // Fast path for the common all-ASCII names.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i < n; ++i) {
    unsigned char ca = a[i], cb = b[i];
    // A byte of 0x80 or more in either name ends the fast path; from there the tails are folded
    // whole.
    if ((ca | cb) & 0x80) break;
    char la = LowerAscii(char(ca)), lb = LowerAscii(char(cb));
    if (la != lb) return (unsigned char)la < (unsigned char)lb ? -1 : 1;
  }
  // The whole shorter name matched, so the shorter sorts first: "ab" against "AbC" gives -1.
  if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  int c = FoldCase(a.substr(i)).compare(FoldCase(b.substr(i)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}
