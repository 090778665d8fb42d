// Escaped strings of the registry text format; see doc/registry-format.md.
#include "platform/HiveEscape.h"

#include <cstdio>

#include "platform/Utf16.h"

namespace hive {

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

}  // namespace hive
