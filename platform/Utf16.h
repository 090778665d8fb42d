// Conversion between the UTF-8 text the program uses and the UTF-16 code
// units Windows stores (registry strings, hive files). Unpaired surrogates,
// which Windows strings may hold, travel through UTF-8 as their 3-byte form
// (ED A0 80 .. ED BF BF), so a conversion round trip never loses a unit.
#pragma once

#include <string>
#include <string_view>

// UTF-16 units to UTF-8; an unpaired surrogate becomes its 3-byte form.
std::string Utf16ToUtf8(std::u16string_view units);
// UTF-8 to UTF-16 units, accepting the 3-byte form of surrogates; false (and
// out unspecified) when text is not valid UTF-8.
bool Utf8ToUtf16(std::string_view text, std::u16string& out);
// The number of UTF-16 units of UTF-8 text (a 4-byte sequence is two).
size_t Utf16Length(std::string_view utf8);
// Appends one code point (or a lone surrogate) as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);
// Decodes the UTF-8 sequence at text[i] (surrogates accepted); returns its
// length, or 0 when it is not valid.
size_t DecodeUtf8At(std::string_view text, size_t i, char32_t& cp);
