// The tests the file phase applies to directory entries, shared by the
// snapshot walk and the comparison of an analysis: the user's ignore
// patterns with their wildcard matcher, the INI-file test and the parent
// directory of a path. Which directories a walk enters: engine/Walker.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CFileSystem;

// Matches text against a pattern of '*', '?', character classes ("[a-c]",
// "[!a-c]" or "[^a-c]") and plain characters, ASCII letters ignoring case.
// A pattern with a '.' also matches a text without one as if the text ended
// in '.' (so "*.*" matches "README"). A '*' that runs out of text gives up
// at once, so "a*b" does not match "a".
bool WildcardMatch(std::string_view pattern, std::string_view text);

// True when one of the ignore patterns matches the full path or the name
// (WildcardMatch), or is a prefix of the full path ignoring case (so
// "C:\TEMP" also leaves out "C:\TEMPORARY").
bool IsIgnored(const std::vector<std::string>& patterns, std::string_view fullPath, std::string_view name);

// The INI-file test: a path ending in ".INI" (any case) whose first line
// that is neither empty nor a ';' comment starts with '['; a file of only
// empty lines counts, one of only comments does not. Lines are read as text
// (a CR before the line feed is dropped), at most 1023 bytes at a time.
// knownSize is the size the listing gave, when known: an empty file is an
// INI file without being opened (pipes and devices list as empty too).
bool IsIniFile(CFileSystem& fs, std::string_view fullPath, const uint64_t* knownSize = nullptr);

// The drive and directory part of a path without a trailing backslash:
// "C:\A" for "C:\A\B", "C:" for "C:\A".
std::string ParentDirectoryOf(std::string_view fullPath);
