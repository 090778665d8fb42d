// elidex.dll: the fixed rules that keep noise out of an analysis (swap and
// hive files, the recycle bin, shell view caches, performance counters, the
// program's own files and keys), and the helper that turns a change of a
// shared-library reference count into a relative instruction.
//
// The program finds the functions by their decorated Windows names through
// the export directory at the end of this file; nothing else is exported.
// Beside the four classic ones, SkipThisRegistryValue judges single values
// (key path, value name, data in the registry value text form) where a key
// holds both Wine's noise and an installation's entries; a program that
// does not know it simply never asks. The functions keep no state and never change their arguments.
//
// Arguments of any length. The rules look at the caller's text in place and
// never copy it into a buffer of fixed size, so a path or key path of 1024
// characters or more is judged whole, exactly as a short one: cutting it
// could hide a change (a cut "x.tmpl" reads as a ".tmp" file) and refusing it
// would let the program's own files through. Likewise only the first 15
// characters of a "hex:" text are ever read, however long the text is.
//
// Letter case. Every rule text is ASCII, so texts are compared ignoring the
// case of the letters a to z only; other bytes (UTF-8 names) compare as they
// are and can never match an ASCII rule character anyway.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string_view>

#include "platform/ExportDirectory.h"

namespace {

// A part of a text. Unlike std::string_view's own, it never throws, so no
// exception can leave the library through its plain C functions.
std::string_view Slice(std::string_view text, size_t pos, size_t count = std::string_view::npos) {
  if (pos > text.size()) pos = text.size();
  return std::string_view(text.data() + pos, count < text.size() - pos ? count : text.size() - pos);
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(Slice(text, 0, prefix.size()), prefix);
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (EqualsNoCase(Slice(text, i, needle.size()), needle)) return true;
  return false;
}

enum class EMatch { kEquals, kStartsWith, kContains };

bool Matches(EMatch match, std::string_view text, std::string_view rule) {
  switch (match) {
    case EMatch::kEquals: return EqualsNoCase(text, rule);
    case EMatch::kStartsWith: return StartsWithNoCase(text, rule);
    case EMatch::kContains: return ContainsNoCase(text, rule);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Files

// The parts of a full path that the file rules look at, as views into the
// caller's text.
struct SPathParts {
  std::string_view fullPath;
  std::string_view directory;  // after the drive, without one trailing backslash
  std::string_view fullName;   // file name and extension
  std::string_view extension;  // from the last "." of the name, or empty
};

SPathParts SplitPath(std::string_view path) {
  SPathParts parts;
  parts.fullPath = path;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  size_t slash = rest.find_last_of("\\/");
  if (slash != std::string_view::npos) {
    parts.directory = Slice(rest, 0, slash + 1);
    rest.remove_prefix(slash + 1);
    if (parts.directory.back() == '\\') parts.directory.remove_suffix(1);
  }
  parts.fullName = rest;
  size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) parts.extension = Slice(rest, dot);
  return parts;
}

enum class EPathPart { kDirectory, kFullPath, kFullName, kExtension };

struct SFileRule {
  EPathPart part;
  EMatch match;
  const char* text;
};

// Tested in this order; the first rule that holds leaves the file out.
constexpr SFileRule kFileRules[] = {
    // Files lying directly in a drive's recycle bin, not in its subdirectories.
    {EPathPart::kDirectory, EMatch::kEquals, "\\RECYCLED"},
    // The program's own files, wherever they are.
    {EPathPart::kFullPath, EMatch::kContains, "QUORVEL"},
    {EPathPart::kFullPath, EMatch::kContains, "SENTRACK"},
    {EPathPart::kFullPath, EMatch::kContains, "FANREL"},
    {EPathPart::kFullName, EMatch::kStartsWith, "FFASTUN"},
    // Swap files.
    {EPathPart::kFullName, EMatch::kEquals, "WIN386.SWP"},
    {EPathPart::kFullName, EMatch::kEquals, "PAGEFILE.SYS"},
    // The program's snapshot, install databases and their work files, and
    // temporary files.
    {EPathPart::kExtension, EMatch::kEquals, ".DVT"},
    {EPathPart::kExtension, EMatch::kEquals, ".DVC"},
    {EPathPart::kExtension, EMatch::kEquals, ".DVS"},
    {EPathPart::kExtension, EMatch::kEquals, ".DV_"},
    {EPathPart::kExtension, EMatch::kEquals, ".DVK"},
    {EPathPart::kExtension, EMatch::kEquals, ".LDB"},
    {EPathPart::kExtension, EMatch::kEquals, ".TMP"},
    // An install database is an SQLite file; while it is open or after a
    // crash SQLite keeps these side files beside it ("Default.dvc-wal"). They
    // belong to the database as a lock file did to the older database engine,
    // and change whenever the program records an installation.
    {EPathPart::kExtension, EMatch::kEquals, ".DVC-JOURNAL"},
    {EPathPart::kExtension, EMatch::kEquals, ".DVC-WAL"},
    {EPathPart::kExtension, EMatch::kEquals, ".DVC-SHM"},
    // Registry hive files and their logs, rewritten all the time.
    {EPathPart::kFullName, EMatch::kEquals, "SYSTEM.DAT"},
    {EPathPart::kFullName, EMatch::kEquals, "USER.DAT"},
    {EPathPart::kFullName, EMatch::kEquals, "SYSTEM.DA0"},
    {EPathPart::kFullName, EMatch::kEquals, "USER.DA0"},
    {EPathPart::kFullName, EMatch::kEquals, "NTUSER.DAT"},
    {EPathPart::kFullName, EMatch::kEquals, "NTUSER.DAT.LOG"},
    {EPathPart::kFullName, EMatch::kEquals, "DEFAULT"},
    {EPathPart::kFullName, EMatch::kEquals, "DEFAULT.LOG"},
    {EPathPart::kFullName, EMatch::kEquals, "SAM"},
    {EPathPart::kFullName, EMatch::kEquals, "SAM.LOG"},
    {EPathPart::kFullName, EMatch::kEquals, "SECURITY"},
    {EPathPart::kFullName, EMatch::kEquals, "SECURITY.LOG"},
    {EPathPart::kFullName, EMatch::kEquals, "SOFTWARE"},
    {EPathPart::kFullName, EMatch::kEquals, "SOFTWARE.LOG"},
    {EPathPart::kFullName, EMatch::kEquals, "SYSTEM"},
    // Profiles that their programs rewrite on every run.
    {EPathPart::kFullName, EMatch::kEquals, "POWERPNT.INI"},
    {EPathPart::kFullName, EMatch::kEquals, "WAVEMIX.INI"},

    // ---- Wine's own noise -------------------------------------------------
    // Files that Wine itself changes on every start of a program in a
    // prefix, with no installation asking for it, go here. Each rule says in
    // a comment which Wine behaviour it answers and is as narrow as that
    // noise. None yet: they are found by experiment on a fresh prefix.
};

std::string_view PathPart(const SPathParts& parts, EPathPart part) {
  switch (part) {
    case EPathPart::kDirectory: return parts.directory;
    case EPathPart::kFullPath: return parts.fullPath;
    case EPathPart::kFullName: return parts.fullName;
    case EPathPart::kExtension: return parts.extension;
  }
  return {};
}

int SkipThisFile(const char* fullPath) {
  if (!fullPath) return 0;
  SPathParts parts = SplitPath(fullPath);
  for (const SFileRule& rule : kFileRules)
    if (Matches(rule.match, PathPart(parts, rule.part), rule.text)) return 1;
  return 0;
}

// System libraries that every program imports; a name containing one of
// these anywhere is left out.
constexpr const char* kSystemLibraries[] = {
    "OLE32.DLL",   "COMDLG32.DLL", "SHELL32.DLL", "KERNEL32.DLL", "USER32.DLL",   "GDI32.DLL",   "ADVAPI32.DLL",
    "MSVCRT.DLL",  "MFC42.DLL",    "VERSION.DLL", "RPCRT4.DLL",   "COMCTL32.DLL", "WINMM.DLL",   "OLEAUT32.DLL",
    "WSOCK32.DLL", "WS2_32.DLL",   "MFC40.DLL",   "MSVCRT40.DLL", "MSVFW32.DLL",  "NTDLL.DLL",   "LZ32.DLL",
    "WS2HELP.DLL", "MSVCIRT.DLL",  "SHLWAPI.DLL", "WINSPOOL.DRV",
};

int SkipThisImportFile(const char* fileName) {
  if (!fileName) return 0;
  for (const char* name : kSystemLibraries)
    if (ContainsNoCase(fileName, name)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Registry

struct SKeyRule {
  EMatch match;
  const char* text;
};

// Tested in this order against the whole key path; the first rule that holds
// leaves the key out.
constexpr SKeyRule kKeyRules[] = {
    // Explorer's window positions, view settings and recently-used lists.
    {EMatch::kStartsWith, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DesktopStreams"},
    {EMatch::kStartsWith, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ExpView"},
    {EMatch::kStartsWith, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU"},
    {EMatch::kStartsWith, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StreamMRU"},
    {EMatch::kStartsWith, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Streams"},
    // Leases of the network set-up.
    {EMatch::kStartsWith, "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\VxD\\DHCP"},
    // The recycle bin's state.
    {EMatch::kStartsWith, "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\BitBucket"},
    // The program's own settings (Software\Quorvel\DV Engine).
    {EMatch::kContains, "Quorvel"},
    {EMatch::kContains, "DV Engine"},
    // The numbered control sets (ControlSet001 ...), copies the system keeps
    // of CurrentControlSet, which does not match.
    {EMatch::kStartsWith, "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet"},
    // Performance counters.
    {EMatch::kStartsWith, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib"},

    // ---- Wine's own noise -------------------------------------------------
    // Keys that Wine itself rewrites on the start of a program in a prefix,
    // with no installation asking for it. Found by taking a fresh prefix
    // (wineboot -i), starting "wine cmd /c exit" in it and comparing; each
    // rule names one key, never a branch an installer may also write.
    //
    // Wine's display driver registers its adapter again on every start and
    // stamps it with the time (DriverDateData) and the day (DriverDate).
    {EMatch::kEquals,
     "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000"},
    // On the first start after the prefix was made, that registration
    // rewrites the display and monitor class keys without their names
    // (the default values "Display adapters" and "Monitors" go).
    {EMatch::kEquals,
     "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}"},
    {EMatch::kEquals,
     "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}"},
    // The first start also removes the empty network-card list that
    // wineboot leaves behind.
    {EMatch::kEquals, "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"},
    // Wine lists every font of the host here, one value per font with its
    // host path, on the first start after wineboot and on any start after the
    // host's fonts changed. Only Wine writes this key.
    {EMatch::kEquals, "HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\External Fonts"},
    // Wine's menu builder keeps one value per .desktop or .menu file it made
    // in the user's home for a shortcut of the Start menu. The shortcut is the
    // installation's change; this list is Wine's bookkeeping of its copies
    // outside the prefix.
    {EMatch::kEquals, "HKEY_CURRENT_USER\\Software\\Wine\\MenuFiles"},
};

int SkipThisRegistry(const char* keyPath) {
  if (!keyPath) return 0;
  for (const SKeyRule& rule : kKeyRules)
    if (Matches(rule.match, keyPath, rule.text)) return 1;
  return 0;
}

// Single values of keys that installers write too: the rule looks at the
// data to tell Wine's entries from an installation's.
//
// Wine registers every font of the host under the two Fonts keys, with the
// font's host path through the drive Wine gives the host's root (Z:) or its
// own name for the host's file system ("\\?\unix\"). A font that an
// installer registers there names a file of the prefix (usually just its name
// in C:\windows\Fonts), and is kept.
constexpr const char* kHostFontKeys[] = {
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Fonts",
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
};
constexpr const char* kHostPathStarts[] = {"Z:\\", "\\\\?\\unix\\"};

// A REG_SZ or REG_EXPAND_SZ data text, in the registry value text form,
// that names a file of the host outside the prefix.
bool IsHostPathText(std::string_view data) {
  if (!data.empty() && data.front() == '"') data.remove_prefix(1);
  for (const char* start : kHostPathStarts)
    if (StartsWithNoCase(data, start)) return true;
  return false;
}

int SkipThisRegistryValue(const char* keyPath, const char* valueName, const char* data) {
  (void)valueName;
  if (!keyPath || !data) return 0;
  for (const char* key : kHostFontKeys)
    if (EqualsNoCase(keyPath, key)) return IsHostPathText(data) ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Shared-library reference counts

constexpr std::string_view kSharedDllsKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;  // any other character counts 0 but keeps its place
}

// The hexadecimal value of a text read from its end, modulo 2^32: only the
// last eight characters can carry weight.
uint32_t HexValue(std::string_view text) {
  uint32_t value = 0;
  for (size_t k = 0; k < text.size() && k < 8; ++k) value |= HexDigit(text[text.size() - 1 - k]) << (4 * k);
  return value;
}

// The count a data text in the registry value text form stands for:
// "dword:<hex>", or the first four bytes of "hex:b0,b1,b2,b3,..." (least
// significant first); 0 for anything else.
uint32_t CountOf(const char* data) {
  if (!data) return 0;
  // Read no more of a "hex:" text than the four byte pairs, however much
  // binary data follows them.
  constexpr size_t kHexWidth = 15;  // "hex:" and "xx,xx,xx,xx"
  std::string_view head(data, strnlen(data, kHexWidth));
  if (StartsWithNoCase(head, "dword:")) return HexValue(Slice(data, 6));
  if (StartsWithNoCase(head, "hex:") && head.size() == kHexWidth && head[6] == ',' && head[9] == ',' &&
      head[12] == ',') {
    return HexValue(Slice(head, 4, 2)) | HexValue(Slice(head, 7, 2)) << 8 | HexValue(Slice(head, 10, 2)) << 16 |
           HexValue(Slice(head, 13, 2)) << 24;
  }
  return 0;
}

// Writes "dword:%INC=<n>%" or "dword:%DEC=<n>%" (n = |first - second|, the
// difference taken as a signed 32-bit number) for a change under the
// SharedDlls key and returns 1; returns 0 and leaves the output untouched for
// any other key. The output size is honoured: an output too small for the
// whole text (at most 23 bytes with its terminator) is left untouched and 0
// returned, rather than written past its end.
int DetermineRegistrySpecialDataHandle(const char* keyPath, const char* valueName, const char* firstData,
                                       const char* secondData, char* output, int outputSize) {
  (void)valueName;
  if (!keyPath || !EqualsNoCase(keyPath, kSharedDllsKey)) return 0;
  if (!output || outputSize <= 0) return 0;
  int32_t difference = static_cast<int32_t>(CountOf(firstData) - CountOf(secondData));
  // The magnitude as unsigned, so that the most negative difference prints
  // as 2147483648 rather than with a minus sign.
  uint32_t magnitude = difference < 0 ? 0u - static_cast<uint32_t>(difference) : static_cast<uint32_t>(difference);
  char text[32];
  int length = snprintf(text, sizeof text, difference < 0 ? "dword:%%DEC=%u%%" : "dword:%%INC=%u%%",
                        static_cast<unsigned>(magnitude));
  if (length < 0 || length >= outputSize) return 0;
  memcpy(output, text, static_cast<size_t>(length) + 1);
  return 1;
}

}  // namespace

EXPORT_DIRECTORY_BEGIN
EXPORT_ENTRY("?SkipThisFile@@YAHPBD@Z", SkipThisFile)
EXPORT_ENTRY("?SkipThisImportFile@@YAHPBD@Z", SkipThisImportFile)
EXPORT_ENTRY("?SkipThisRegistry@@YAHPBD@Z", SkipThisRegistry)
EXPORT_ENTRY("?DetermineRegistrySpecialDataHandle@@YAHPBD000PADH@Z", DetermineRegistrySpecialDataHandle)
EXPORT_ENTRY("?SkipThisRegistryValue@@YAHPBD00@Z", SkipThisRegistryValue)
EXPORT_DIRECTORY_END
