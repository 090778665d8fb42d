#include "platform/ShortName.h"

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
  std::unordered_set<std::string> taken;
  for (const auto& n : names)
    if (IsShortName(n)) taken.insert(UpperAscii(n));
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (IsShortName(name)) continue;
    // Leading dots and all spaces are dropped; the extension is what follows
    // the last dot.
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
    size_t lastDot = trimmed.rfind('.');
    std::string base, ext;
    for (size_t k = 0; k < trimmed.size(); ++k) {
      unsigned char c = trimmed[k];
      // Spaces and inner dots are dropped; a multi-byte UTF-8 character gives one '_'.
      if (c == ' ' || (c == '.' && k != lastDot) || (c & 0xC0) == 0x80) continue;
      if (lastDot != std::string_view::npos && k > lastDot) {
        if (ext.size() < 3) ext += ShortChar(c);
      } else if (c != '.') {
        base += ShortChar(c);
      }
    }
    if (base.empty()) base = "_";
    std::string candidate;
    for (unsigned n = 1;; ++n) {
      std::string tail = "~" + std::to_string(n);
      candidate = base.substr(0, 8 - tail.size()) + tail;
      if (!ext.empty()) candidate += "." + ext;
      if (taken.insert(candidate).second) break;
    }
    result[i] = candidate;
  }
  return result;
}
