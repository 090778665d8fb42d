// 8.3 short names ("PROGRA~1") for the names of one directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the name is already a legal 8.3 name (letter case ignored); such
// names have no separate short name.
bool IsShortName(std::string_view name);
// Short names for the names of one directory, given in listing order: "" for
// names that are legal 8.3 names, else BASE~N.EXT unique within the directory.
std::vector<std::string> MakeShortNames(const std::vector<std::string>& names);
