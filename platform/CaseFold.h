// Case-insensitive comparison of names the way Windows compares file,
// directory and registry names: by Unicode simple case folding of UTF-8 text.
// Bytes that are not valid UTF-8 are compared as they are.
#pragma once

#include <string>
#include <string_view>

// Returns the folded (lower-case) form of a UTF-8 name; equal for names that
// differ only in letter case.
std::string FoldCase(std::string_view text);
// True when the names are equal ignoring letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 as the folded forms compare byte-wise.
int CompareNoCase(std::string_view a, std::string_view b);
// Upper-case form (ASCII letters only), as short names and drive letters use.
std::string UpperAscii(std::string_view text);

struct LessNoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};
