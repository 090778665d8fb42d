// Windows path texts: parsing into drive and components, and joining back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

struct WinPath {
  char drive = 0;                  // upper-case letter 'A'..'Z'
  std::vector<std::string> parts;  // components below the drive root
};

// Parses an absolute Windows path: "C:", "C:\", "C:\a\b", "c:/a/b", with or
// without the "\\?\" prefix. "." components are dropped and ".." removes the
// previous one (never above the root). Relative, UNC and device paths fail
// with InvalidArgument naming the text.
Status ParseWinPath(std::string_view text, WinPath& out);
// "C:\a\b"; the root is "C:\".
std::string FormatWinPath(const WinPath& path);
// Joins a directory text and a name with exactly one backslash.
std::string JoinWinPath(std::string_view dir, std::string_view name);
// A directory without its final backslash, a drive's root ("C:\") kept.
std::string WithoutFinalBackslash(std::string dir);
// The last component of a Windows path text (after the last '\' or '/').
std::string_view WinBaseName(std::string_view path);
// The text before the last separator, without a trailing backslash ("C:\A\B"
// gives "C:\A", "C:\A" gives "C:").
std::string_view WinDirName(std::string_view path);
// Matches a name against a pattern of '*' and '?' the way find-first does,
// ignoring letter case; "*.*" matches every name, also one without a dot.
bool MatchFindPattern(std::string_view pattern, std::string_view name);

// A command line split by the rules Windows programs use: the program name
// up to the next quotation mark or blank, then arguments where "\"" is a
// quotation mark, 2n backslashes before a quotation mark are n, and a
// quotation mark switches quoting.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);
