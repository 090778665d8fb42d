// Profiles (INI files) of the machine, read and written the way Windows
// programs expect from GetPrivateProfileString and its relatives.
//
// File names: a bare name such as "win.ini" or "system.ini" (no drive, no
// separator) means that file in the machine's Windows folder ("C:\windows");
// anything else must be an absolute Windows path ("C:\Program Files\X\x.ini").
//
// What a file holds, as every function here reads it:
// - Lines end in CR-LF, LF or a lone CR; the last line needs no line end. A
//   UTF-8 byte-order mark at the start is skipped.
// - A line whose first non-blank character is '[' starts a section; its name
//   is the text up to the first ']' (or the end of the line), blanks trimmed;
//   the rest of the line is ignored. Lines before the first section belong to
//   no section and are never read.
// - A line whose first non-blank character is ';' is a comment; blank lines
//   and comments are ignored.
// - Any other line is an entry: "key=value" split at the first '=', blanks
//   trimmed around key and value; quotes and inline ';' are part of the value.
//   A line without '=' is an entry whose key is the whole (trimmed) line and
//   whose value is empty.
// - Section and key names compare ignoring letter case (CaseFold.h) and
//   with blanks trimmed, also the names a caller passes in; the
//   first section of a name and the first entry of a key in it win, later
//   ones are kept in the file but never read.
// - A NUL byte ends what is read of its line (the rest of the line is kept
//   unless that line is rewritten). Other bytes are passed through as they are
//   (UTF-8 expected).
// - Files larger than kMaxProfileBytes are refused with a message naming the
//   file; so are UTF-16 files (they start with FF FE or FE FF), which are
//   neither read nor changed.
//
// Reads of a missing file, section or key give the default, as on Windows,
// with an Ok status; a file that exists but cannot be read gives the default
// together with the error.
//
// Writes change only the lines they concern: every other byte of the file
// (comments, blank lines, line ends, the byte-order mark) stays as it was.
// New lines take the line end of the file's first line (CR-LF for a new file
// or a file without line ends). A missing file is created (its folder must
// exist); a missing section is appended at the end of the file after a blank
// line; a missing key is added after the last entry of its section. The new
// contents go to a temporary file that is renamed over the old one, so a crash
// leaves either the old or the new file; a profile reached through a symbolic
// link is replaced where the link points. A write that changes nothing (also
// setting a value that reads back the same) does not touch the file. There is
// no cache: every call reads the file afresh, so the Windows cache flush (all
// arguments null) has nothing to do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Status.h"

class CProfile {
 public:
  // Profiles larger than this (64 MiB) are refused: no real INI file comes near
  // it, and a profile is held whole in memory while it is read or changed.
  static constexpr size_t kMaxProfileBytes = size_t(64) << 20;
  static constexpr const char* kWinIni = "win.ini";
  static constexpr const char* kSystemIni = "system.ini";

  // Profiles on fs; bare file names resolve in windowsDir (a Windows path).
  CProfile(CFileSystem& fs, std::string windowsDir);
  // Profiles on fs; bare file names resolve in the prefix's Windows folder.
  CProfile(CFileSystem& fs, const CPrefix& prefix);

  // The Windows path a file name stands for; InvalidArgument for an empty or
  // relative name with separators.
  Status ResolvePath(std::string_view file, std::string& winPath) const;

  // GetPrivateProfileString: the trimmed value of key in section, else def
  // with trailing blanks removed (as Windows does).
  Status GetString(std::string_view section, std::string_view key, std::string_view def, std::string& value,
                   std::string_view file) const;
  // GetPrivateProfileInt: the value's leading decimal number ("-12", "7 days"
  // gives 7), 0 when it does not start with one, def when the key is missing or
  // its value empty; saturates at the int range (Windows returns the same bits
  // as an unsigned number).
  Status GetInt(std::string_view section, std::string_view key, int def, int& value, std::string_view file) const;
  // GetPrivateProfileSection: every entry of the section in file order,
  // duplicates included, as "key=value" (trimmed) or, for a line without '=',
  // the trimmed line. Windows' buffer is these lines each followed by a NUL,
  // plus one final NUL. Empty when the section or file is missing.
  Status GetSection(std::string_view section, std::vector<std::string>& lines, std::string_view file) const;
  // GetPrivateProfileSectionNames (also GetPrivateProfileString with a null
  // section): each section name once, first spelling, in file order; empty
  // names are left out since Windows' NUL-separated list cannot hold them.
  Status GetSectionNames(std::vector<std::string>& names, std::string_view file) const;
  // GetPrivateProfileString with a null key: each key of the section once,
  // first spelling, in file order; empty names are left out.
  Status GetKeyNames(std::string_view section, std::vector<std::string>& keys, std::string_view file) const;

  // WritePrivateProfileString: sets key in section to value, creating the
  // file, section or key as needed; an existing key keeps its spelling and
  // indentation. InvalidArgument (file
  // unchanged) for text that would not read back as written: a section name
  // with ']', an empty key, a key with '=' or starting with ';' or '[', and
  // any CR, LF or NUL; AccessDenied for a read-only file; NotFound when the
  // folder of a new file is missing.
  Status WriteString(std::string_view section, std::string_view key, std::string_view value,
                     std::string_view file) const;
  // WritePrivateProfileString with a null value: removes every line of key in
  // the section (Ok when there is none; a missing file is not created).
  Status DeleteKey(std::string_view section, std::string_view key, std::string_view file) const;
  // WritePrivateProfileString with a null key: removes every section of that
  // name with its entries and the comments between them, and the blank lines
  // after its last entry; comments after the last entry are kept (they usually
  // introduce the next section). Ok when there is none.
  Status DeleteSection(std::string_view section, std::string_view file) const;

  // GetProfileString, GetProfileInt, WriteProfileString: the same on win.ini.
  Status GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                          std::string& value) const {
    return GetString(section, key, def, value, kWinIni);
  }
  Status GetProfileInt(std::string_view section, std::string_view key, int def, int& value) const {
    return GetInt(section, key, def, value, kWinIni);
  }
  Status WriteProfileString(std::string_view section, std::string_view key, std::string_view value) const {
    return WriteString(section, key, value, kWinIni);
  }

 private:
  struct Text;
  Status Load(std::string_view file, Text& text) const;
  Status Store(const Text& text, const std::string& contents) const;

  CFileSystem& m_fs;
  std::string m_windowsDir;
};
