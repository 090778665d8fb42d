// The list files of a Packlet as both sides see them: their names, the
// options line, and the readers the stub uses to take them apart
// (doc/packlet-format.md). The builder's side, which makes them from an
// install database, is DelvaneObjects/PackageLists.h.
//
// Readers take the bytes as the archive holds them (text in the building
// machine's code page, lines ending with CR LF; a lone LF is taken as a line
// end too) and refuse what they cannot read with Corruption naming the list
// file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

// The names of the list files in the archive.
constexpr char kKitOptionsName[] = "kit.opt";
constexpr char kFileListName[] = "FILELIST.LST";
constexpr char kLayoutVersionName[] = "ver.txt";
constexpr char kDirListName[] = "dirlist.lst";
constexpr char kDeletedRegistryName[] = "delreg.lst";
constexpr char kDeletedFilesName[] = "DELFILE.LST";
constexpr char kRegistryScriptName[] = "dvt_registry.reg";
constexpr char kIniListName[] = "dvt_INI.lst";
// The contents of ver.txt: the layout of the package, without a line end.
constexpr char kLayoutVersion[] = "1.1";

// The installer's options of the options sheet.
struct KitOptions {
  bool forceRestart = false;  // restart when one is needed
  bool neverRestart = false;
  bool quiet = false;         // the automatic installation
  int overwriteMode = 0;      // 0..4, the radio button chosen
  bool operator==(const KitOptions&) const = default;
};
// What an overwrite mode does with a file that is there already.
enum OverwriteMode : int {
  kOverwriteAsk = 0,         // always ask the user
  kOverwriteOlderElseAsk = 1,
  kOverwriteNever = 2,
  kOverwriteOlder = 3,
  kOverwriteAlways = 4,
};
// The options sheet's rules: the automatic mode takes mode 3 when a mode
// that asks (0 or 1) was chosen, and the two restart options exclude each
// other. InvalidArgument saying which rule a combination breaks.
Status CheckKitOptions(const KitOptions& options);

// The one line of kit.opt ("-q -o3 " and CR LF), followed by the line that
// names the code page of the list files ("codepage 1252" and CR LF), which
// readers of the one line leave alone.
std::string KitOptionsText(const KitOptions& options, uint32_t codePage);
// The first line alone.
std::string KitOptionsLine(const KitOptions& options);
// Reads kit.opt; codePage is 0 when the file names none (a package of an
// older builder: its texts are then taken as the target's code page).
Status ParseKitOptions(std::string_view text, KitOptions& options, uint32_t& codePage);

// The name of the archived file of a number ("F0000010").
std::string ArchivedFileName(int index);

// The lines of a list file, without their line ends; no line after a last
// line end.
std::vector<std::string> ListLines(std::string_view text);

// One line of FILELIST.LST.
struct FileListEntry {
  int index = 0;
  std::string sourcePath;
  int64_t modified = -1;  // seconds since 1970; -1 unknown
  std::string version;
};
Status ParseFileList(std::string_view text, std::vector<FileListEntry>& entries);

// One line of delreg.lst: a value to delete, or with wholeKey the key.
struct DeletedRegistryEntry {
  std::string key;
  std::string valueName;  // "" for the default value
  bool wholeKey = false;
};
// The value-name piece of a delreg.lst line: "@" for the default value,
// the name as it is when the line can carry it, else (a name holding "\" or
// a double quote, or a name "@" that is no default value) the name in double
// quotes with "\" and "\"" escaped by a backslash.
std::string DeletedValuePiece(std::string_view valueName, bool isDefault);
Status ParseDeletedRegistry(std::string_view text, std::vector<DeletedRegistryEntry>& entries);

// Five lines of dvt_INI.lst.
struct IniListEntry {
  std::string file, section, item, before, after;
};
Status ParseIniList(std::string_view text, std::vector<IniListEntry>& entries);

// One value (or, with keyOnly, one key) of dvt_registry.reg. Names and
// texts are as the script carries them, in its code page: name unescaped
// ("" for the default value); data the value's bytes, a string type's text
// without its terminating zero and a REG_MULTI_SZ's strings joined by zero
// bytes.
struct RegistryScriptValue {
  std::string key;
  bool keyOnly = false;
  std::string name;
  uint32_t type = 0;
  std::string data;
  bool hexForm = false;  // data was written as hex bytes
  int line = 0;          // where it stands in the script
};
// Reads a REGEDIT4 script: "[KEY]" lines, "NAME"=DATA and @=DATA lines with
// "..." strings, dword:, hex: and hex(N): data (a line ending in "\"
// continues a hex list). A key line without values stands for the key.
Status ParseRegistryScript(std::string_view text, std::vector<RegistryScriptValue>& values);
