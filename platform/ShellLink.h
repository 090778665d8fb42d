// Shell links (".lnk" files): shortcuts as the Windows shell saves them, so
// that Wine and Windows programs of the machine read them. The layout is the
// shell link binary format: a 76-byte header, a link-info block holding the
// target's local path (in ANSI and in UTF-16), the string data that is given,
// and the terminal block. No item-id list is written; the shell finds the
// target by its path.
#pragma once

#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Status.h"

struct ShellLinkInfo {
  std::string target;       // Windows path of the target file ("C:\x\a.exe")
  std::string arguments;    // command-line arguments; "" for none
  std::string workingDir;   // "" for none
  std::string description;  // "" for none
  std::string iconLocation; // Windows path of the file holding the icon; "" for none
  int32_t iconIndex = 0;    // the icon's number in that file
};

// The bytes of a link; InvalidArgument when the target is not an absolute
// Windows path or a text is not valid UTF-8.
Status EncodeShellLink(const ShellLinkInfo& link, std::string& bytes);
// Writes a link file at a Windows path (replacing one that exists).
Status WriteShellLink(CFileSystem& fs, std::string_view linkPath, const ShellLinkInfo& link);
