// The names of installations: one check for every way a name comes in (the
// name dialog, the name file, the command line, renaming), so that the
// database holds only names that can be shown, printed and told apart.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

// The characters an installation name must not hold, in the order text 50149
// lists them.
inline constexpr char kForbiddenNameCharacters[] = "\\/:*'?\"<>|";

// True when name holds one of kForbiddenNameCharacters.
bool HasForbiddenNameCharacter(std::string_view name);
// The text with every forbidden character removed (name suggestions).
std::string RemoveForbiddenNameCharacters(std::string_view text);

enum class ENameProblem {
  kNone,
  kEmpty,       // nothing but blanks
  kNotUtf8,     // bytes that are no UTF-8 text
  kControl,     // a control character (line breaks, tabs, C0 and C1 controls, DEL)
  kForbidden,   // one of kForbiddenNameCharacters
};

// What keeps name (trailing blanks aside, as the database drops them) from
// naming an installation.
ENameProblem CheckInstallationName(std::string_view name);
// The same as a status: InvalidArgument with a message that quotes the name
// safely, Ok for a usable name.
Status CheckInstallationNameStatus(std::string_view name);

// A text as a terminal may show it: control characters as \n, \t, \xNN and
// the characters that turn the direction of the text (U+202A-U+202E,
// U+2066-U+2069, U+200E, U+200F) as \u{NNNN}, so that a name cannot make a
// listing lie; bytes that are no UTF-8 as \xNN.
std::string TerminalText(std::string_view text);
