// Folder substitutions: the well-known folders of a machine (the Windows
// directory, Program Files, the user's Start menu, ...) and the tokens that
// stand for them, so that a path recorded on one machine can be written as
// "%LNSS-CSIDL_WINDOWS%\NOTEPAD.EXE" and resolved to another machine's
// folder.
//
// Each folder has four forms: its long path, its 8.3 short path, and both
// with every "\" doubled as registry scripts write them; each form has its
// token ("%LNSS-", "%SNSS-", "%LNDS-", "%SNDS-" before the folder's name,
// "%" after it). The table lists the folders longest path first, so that a
// folder inside another (the system directory inside the Windows directory)
// is tried first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

class CFileSystem;
class CRegistry;

struct SubstitutionEntry {
  // The folder's number: a special folder's, or 256..262 for the folders
  // that have none (kFolderWindowsDir, ...).
  int folder = 0;
  std::string name;  // "CSIDL_WINDOWS"
  std::string longPath;
  std::string shortPath;  // "" when the folder does not exist
  std::string longDoubled;
  std::string shortDoubled;
};

// The folders without a special-folder number.
enum SubstitutionFolder : int {
  kFolderWindowsDir = 256,
  kFolderSystemDir = 257,
  kFolderCommonFilesDir = 258,
  kFolderConfigPath = 259,
  kFolderDevicePath = 260,
  kFolderMediaPath = 261,
  kFolderProgramFilesDir = 262,
};

class CFolderSubstitutions {
 public:
  // The four forms of an entry, in the order they are tried.
  enum class Form { kLong, kShort, kLongDoubled, kShortDoubled };

  // An empty table with relocation off: every text is written unchanged.
  CFolderSubstitutions() = default;

  // The table of a machine, relocation on: every folder of the machine
  // whose path it can tell (from the registry and its special folders),
  // with short forms read through files; a folder without a path drops out
  // (a fresh Wine prefix has no MediaPath, DevicePath or ConfigPath).
  static Status Build(CRegistry& registry, CFileSystem& files, CFolderSubstitutions& out);

  // Appends an entry; one without a long path is discarded. The doubled
  // forms are made from the two paths.
  void Add(int folder, std::string name, std::string longPath, std::string shortPath);
  // Orders the entries by decreasing length of the long path.
  void Sort();

  bool Relocating() const { return m_relocating; }
  void SetRelocating(bool on) { m_relocating = on; }
  const std::vector<SubstitutionEntry>& Entries() const { return m_entries; }
  // The user name of the machine the table was built on (for the default
  // folders of Resolve).
  void SetUserName(std::string user) { m_user = std::move(user); }

  // The text with, for each entry and each of its forms, every place where
  // the form ends the text or is followed by "\" or a double quote (the end
  // of a string in a registry script), compared without regard to case,
  // replaced by the form's token. Unchanged when relocation is off.
  std::string Substitute(std::string_view text) const;
  // Substitute's text appended to out, then, with lineEnd, CR LF: the lines
  // of the list files and registry scripts.
  void AppendLine(std::string& out, std::string_view text, bool lineEnd = true) const;

  // Replaces the tokens of text by this machine's folders. A token of a
  // folder this machine has no path for becomes the folder's standard place
  // in a Wine prefix of this machine's user; a token of a folder without one
  // (or of a name no table has) is refused with InvalidArgument naming it,
  // so that no path ever holds a literal token. A short form of a folder
  // that does not exist yet is its long form. Other "%" texts stay as they
  // are.
  Status Resolve(std::string_view text, std::string& out) const;

  // The token of a folder name in a form ("%LNSS-" name "%").
  static std::string Token(Form form, std::string_view name);

 private:
  // The path form of a token found at text[pos...], or false.
  Status Replacement(std::string_view token, bool& matched, std::string& path) const;

  std::vector<SubstitutionEntry> m_entries;
  std::string m_user;
  bool m_relocating = false;
};

// A text as registry scripts write it: every backslash doubled, every double
// quote but a first and a last one preceded by a backslash. The doubled
// forms of the folders are written so.
std::string EscapeRegistryText(std::string_view text);

// The 8.3 short form of an existing path ("C:\PROGRA~1\COMMON~1"), each
// part as the listing of its directory names it. NotFound when a part does
// not exist.
Status GetShortPathName(CFileSystem& files, std::string_view winPath, std::string& shortPath);
