// Small helpers over host paths for the platform's own use (hives, prefix
// layout, the real CHostFileSystem). Nothing outside platform/ includes this:
// the core goes through CHostFileSystem and CFileSystem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/HostFileSystem.h"
#include "platform/Status.h"

// Reads a whole file; fails with InvalidArgument when it is larger than maxBytes.
Status ReadHostFile(const std::string& path, std::string& out, size_t maxBytes = size_t(-1));
// Replaces a file by writing a temporary file in the same directory
// (path + ".tmp" and six digits), flushing it to disk and renaming it over the
// old one; the old file survives any failure unchanged. The temporary file is
// locked (CHostLock, exclusive) while it is written, so that a cleaner can
// tell a leftover of a killed writer from a file being written.
Status WriteHostFileAtomic(const std::string& path, std::string_view data);

// Creates a directory and its missing parents (mode 0777 less the umask).
Status MakeHostDirs(const std::string& path);
// Removes a file or a whole directory tree without following symbolic links.
Status RemoveHostTree(const std::string& path);
