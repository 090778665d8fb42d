/*
 * Checks installation names and turns any text into a form a terminal can show.
 * CheckInstallationName trims trailing blanks and walks the name one UTF-8 code point at a time.
 * It stops at once on bytes that are not UTF-8, only remembers a control character, and looks for
 * forbidden characters last. CheckInstallationNameStatus maps that result to a Status. Its message
 * quotes the name through TerminalText, so the message itself cannot carry raw controls or
 * direction marks into the output.
 */
#include "database/InstallName.h"

#include <cstdio>

#include "database/DBValue.h"
#include "platform/Utf16.h"
#include "talk/Messages.h"

namespace {

// Covers the C0 range, DEL and the C1 range U+0080..U+009F, tested on decoded code points, so the
// continuation bytes inside a multibyte character never count as controls.
bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

bool IsDirectionMark(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

// The code point at i and its length; false for bytes that are no UTF-8.
bool NextCodePoint(std::string_view text, size_t i, char32_t& cp, size_t& length) {
  // A length of 0 means no valid UTF-8 sequence starts at i.
  length = DecodeUtf8At(text, i, cp);
  return length > 0 && !(cp >= 0xD800 && cp <= 0xDFFF);  // a lone surrogate is no UTF-8
}

}  // namespace

bool HasForbiddenNameCharacter(std::string_view name) {
  return name.find_first_of(kForbiddenNameCharacters) != std::string_view::npos;
}

std::string RemoveForbiddenNameCharacters(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(kForbiddenNameCharacters).find(c) == std::string_view::npos) out += c;
  }
  return out;
}

ENameProblem CheckInstallationName(std::string_view text) {
  // Trailing blanks go when the name is stored.
  std::string name(text);
  TrimRight(name);
  if (name.empty()) return ENameProblem::kEmpty;
  ENameProblem found = ENameProblem::kNone;
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    size_t length = 0;
    // Invalid UTF-8 returns at once, while a control character is only noted, so "a\tb" followed
    // by a stray 0xFF byte reports kNotUtf8, not kControl.
    if (!NextCodePoint(name, i, cp, length)) return ENameProblem::kNotUtf8;
    if (IsControl(cp)) found = ENameProblem::kControl;
    i += length;
  }
  if (found != ENameProblem::kNone) return found;
  // Forbidden characters are checked only when no control was found, so a name holding both a tab
  // and '?' reports kControl.
  return HasForbiddenNameCharacter(name) ? ENameProblem::kForbidden : ENameProblem::kNone;
}

Status CheckInstallationNameStatus(std::string_view name) {
  // Built once for every case; kEmpty and kNone do not use it.
  const std::string quoted = "\"" + TerminalText(name) + "\"";
  switch (CheckInstallationName(name)) {
    case ENameProblem::kNone: return Status::Ok();
    case ENameProblem::kEmpty: return Status::InvalidArgument(FormatString(kTextNameEmpty));
    case ENameProblem::kNotUtf8: return Status::InvalidArgument(FormatString(kTextNameNotUtf8, {quoted}));
    case ENameProblem::kControl: return Status::InvalidArgument(FormatString(kTextNameHasControl, {quoted}));
    case ENameProblem::kForbidden:
      return Status::InvalidArgument(FormatString(kTextNameHasForbidden, {quoted, kForbiddenNameCharacters}));
  }
  // Reached only for a value outside the listed enumerators.
  return Status::Ok();
}

std::string TerminalText(std::string_view text) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!NextCodePoint(text, i, cp, length)) {
      // An undecodable byte is shown alone and the walk moves on by one byte, so decoding resyncs
      // on the next byte.
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp == 0) out += "\\0";
    else if (IsControl(cp) && cp < 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(cp));
      out += buf;
    } else if (IsControl(cp) || IsDirectionMark(cp)) {
      std::snprintf(buf, sizeof buf, "\\u{%04X}", unsigned(cp));
      out += buf;
    } else {
      // Everything else is copied as the original bytes of the code point.
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}
