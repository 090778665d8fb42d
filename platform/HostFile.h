// Small helpers over host paths, used by the platform's own files (hives,
// prefix layout). Everything else goes through CFileSystem with Windows paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Status.h"

// Reads a whole file; fails with InvalidArgument when it is larger than maxBytes.
Status ReadHostFile(const std::string& path, std::string& out, size_t maxBytes = size_t(-1));
// Replaces a file by writing a temporary file in the same directory, flushing
// it to disk and renaming it over the old one; the old file survives any
// failure unchanged.
Status WriteHostFileAtomic(const std::string& path, std::string_view data);
// Creates a directory and its missing parents (mode 0777 less the umask).
Status MakeHostDirs(const std::string& path);
// Removes a file or a whole directory tree without following symbolic links.
Status RemoveHostTree(const std::string& path);
// The value of an environment variable, or "" when unset.
std::string GetEnv(const char* name);
// The home directory: $HOME, else the password database.
std::string HomeDir();
// The directory of the running executable (from /proc/self/exe).
std::string ProgramDir();
