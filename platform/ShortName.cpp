#include "platform/ShortName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/CaseFold.h"

namespace {

bool IsLegalShortChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  static constexpr std::string_view kSpecial = "!#$%&'()-@^_`{}~";
  return kSpecial.find(char(c)) != std::string_view::npos;
}

// The upper-case 8.3 form of a character, '_' for characters a short name cannot hold.
char ShortChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return char(c - 32);
  return IsLegalShortChar(c) ? char(c) : '_';
}

}  // namespace

bool IsShortName(std::string_view name) {
  if (name == "." || name == "..") return true;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (unsigned char c : base)
    if (!IsLegalShortChar(c)) return false;
  for (unsigned char c : ext)
    if (!IsLegalShortChar(c)) return false;
  return true;
}

std::vector<std::string> MakeShortNames(const std::vector<std::string>& names) {
  std::vector<std::string> result(names.size());
  std::vector<char> isShort(names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(names.size() * 2);
  for (size_t i = 0; i < names.size(); ++i) {
    isShort[i] = IsShortName(names[i]);
    if (isShort[i]) taken.insert(UpperAscii(names[i]));
  }
  // The next number to try for each stem, so that a directory of many names
  // with one stem takes linear time.
  std::unordered_map<std::string, unsigned> nextNumber;
  std::string base, ext, key, candidate;
  char buf[32];
  for (size_t i = 0; i < names.size(); ++i) {
    if (isShort[i]) continue;
    const std::string& name = names[i];
    // Leading dots and all spaces are dropped; the extension is what follows
    // the last dot; a multi-byte UTF-8 character gives one '_'.
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    size_t lastDot = trimmed.rfind('.');
    base.clear();
    ext.clear();
    for (size_t k = 0; k < trimmed.size(); ++k) {
      unsigned char c = trimmed[k];
      if (c == ' ' || c == '.' || (c & 0xC0) == 0x80) continue;
      if (lastDot != std::string_view::npos && k > lastDot) {
        if (ext.size() < 3) ext += ShortChar(c);
      } else if (base.size() < 6) {
        base += ShortChar(c);
      }
    }
    if (base.empty()) base = "_";
    // Up to four names per stem get BASE~N; further ones, as on Windows, a
    // stem of two letters and four hex digits of a hash of the long name.
    key.assign(base).append(".").append(ext);
    unsigned& first = nextNumber[key];
    unsigned n = first ? first : 1;
    for (; n <= 4; ++n) {
      int len = std::snprintf(buf, sizeof buf, "%s~%u%s%s", base.c_str(), n, ext.empty() ? "" : ".", ext.c_str());
      candidate.assign(buf, size_t(len));
      if (taken.insert(candidate).second) break;
    }
    if (n <= 4) {
      first = n + 1;
    } else {
      first = 5;
      uint32_t hash = 0;
      for (unsigned char c : name) hash = hash * 31 + c;
      char stem[8];
      std::snprintf(stem, sizeof stem, "%.2s%04X", base.c_str(), unsigned((hash ^ (hash >> 16)) & 0xFFFF));
      key.assign(stem).append(".").append(ext).append("#");
      unsigned& next = nextNumber[key];
      for (unsigned k = next ? next : 1;; ++k) {
        int digits = std::snprintf(buf, sizeof buf, "%u", k);
        int stemLen = std::min<int>(int(std::strlen(stem)), 7 - digits);
        int len = std::snprintf(buf, sizeof buf, "%.*s~%u%s%s", stemLen, stem, k, ext.empty() ? "" : ".", ext.c_str());
        candidate.assign(buf, size_t(len));
        if (taken.insert(candidate).second) {
          next = k + 1;
          break;
        }
      }
    }
    result[i] = candidate;
  }
  return result;
}
