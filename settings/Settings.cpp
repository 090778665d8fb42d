/*
 * Stores the program's per-user settings as values under HKEY_CURRENT_USER, in one subkey per
 * section below ProfileKeyPath. Each write is flushed at once. Some values fall back to machine
 * defaults under HKEY_USERS\.DEFAULT, or to an in-memory map that InstallMachineDefaults fills
 * while the wineserver holds the registry. Several switches are cached in members by their getters
 * and setters. The snapshot selection members must be filled by LoadSnapshotSelection or
 * ReadSelectionBlock before WriteSelectionBlock serialises them. The file also maintains the
 * desktop autostart entry and resolves ".\" directories against the program's data directory.
 */
#include "settings/Settings.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>

#include "engine/SnapshotFile.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/Hive.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/Registry.h"
#include "platform/Utf16.h"
#include "platform/WinPath.h"
#include "talk/Messages.h"

namespace {

// A machine default is read into a buffer of this many bytes; a longer
// value counts as missing.
constexpr size_t kMachineDefaultBuffer = 26000;
// Lines of the selection block are at most this long. Longer lines cannot
// come from this program's writer (see WriteSelectionBlock).
constexpr uint64_t kMaxSelectionLine = 65536;
// No Windows path is longer; longer patterns could never match.
constexpr size_t kMaxPatternLength = 32767;

// These are the value names of the Debug section, in the order LoadTraceSwitches stores them in
// m_trace.
const char* const kTraceNames[kTraceSwitchCount] = {"Generic", "Help", "File", "INI", "Reg", "EXE", "Setup"};

struct TextureEntry {
  const char* name;
  int bitmap;
};
// TextureBitmap searches this table by exact name, and an unknown name gives 0, the same as
// "(none)".
const TextureEntry kTextures[] = {
    {"(none)", 0},      {"Blue Waves", 400}, {"Motherboard", 401}, {"Bolt 1", 402},  {"Bolt 2", 403},
    {"Gray Pattern", 404}, {"Maze 1", 405},  {"Maze 2", 406},      {"Paper 1", 407}, {"Paper 2", 408},
    {"Paper 3", 409},   {"Rain 1", 410},     {"Rain 2", 411},      {"Sky", 412},     {"Wood 1", 413},
    {"Wood 2", 414},    {"Wood 3", 415},
};

std::string Numbered(const char* base, int i) {
  char buf[64];
  // The "%2.2d" format pads to at least two digits: ("Doc", 3) gives "Doc03", and ("", 12) gives
  // "12".
  std::snprintf(buf, sizeof buf, "%s%2.2d", base, i);
  return buf;
}

// The text of a REG_SZ value as a program reading it into a buffer sees it:
// up to the first zero character. False for every other type.
bool StringOf(const CRegValue& value, std::string& text) {
  // A value marked rawBytes is refused even when typed REG_SZ, so callers fall back to their
  // default.
  if (value.type != REG_SZ || value.rawBytes) return false;
  text = value.data.substr(0, value.data.find('\0'));
  return true;
}

// A pattern that holds a line break or is longer than any path names no file
// and could not be kept in the line-based selection block.
bool UsablePattern(const std::string& pattern) {
  return !pattern.empty() && pattern.size() <= kMaxPatternLength && pattern.find('\n') == std::string::npos;
}

// The separator comes from the user's numeric locale. The fallback is "," when the locale gives
// none or cannot be created. Only the first UTF-8 character is kept, or its first byte when
// decoding fails.
std::string LocaleThousandsSeparator() {
  std::string sep;
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (loc) {
    const char* s = ::nl_langinfo_l(THOUSEP, loc);
    if (s) sep = s;
    ::freelocale(loc);
  }
  if (sep.empty()) return ",";
  char32_t cp = 0;
  size_t n = DecodeUtf8At(sep, 0, cp);
  return sep.substr(0, n == 0 ? 1 : n);
}

}  // namespace

std::string CSettings::ProfileKeyPath() { return std::string("Software\\") + kRegistryKey + "\\" + kProfileName; }

// With no registry, reads report values as missing and writes return NotSupported.
CSettings::CSettings(CRegistry& registry) : m_registry(&registry), m_thousands(LocaleThousandsSeparator()) {}

CSettings::CSettings() : m_thousands(LocaleThousandsSeparator()) {}

// ---------------------------------------------------------------------------
// Values by section and key

bool CSettings::ReadValue(std::string_view section, std::string_view key, CRegValue& value) const {
  if (!m_registry) return false;
  CRegKey regKey;
  // A missing section key is treated the same as a missing value.
  if (!m_registry->OpenKey(HKEY_CURRENT_USER, ProfileKeyPath() + "\\" + std::string(section), regKey)) return false;
  return m_registry->QueryValue(regKey, key, value).IsOk();
}

// Each step runs only when the previous one succeeded. Every write is flushed immediately, so a
// value is persisted before the call returns.
Status CSettings::WriteValue(std::string_view section, std::string_view key, const CRegValue& value) {
  if (!m_registry) return Status::NotSupported("these settings have no registry behind them");
  CRegKey regKey;
  Status s = m_registry->CreateKey(HKEY_CURRENT_USER, ProfileKeyPath() + "\\" + std::string(section), regKey);
  if (s) s = m_registry->SetValue(regKey, key, value);
  if (s) s = m_registry->Flush();
  return s;
}

// Any value type counts, even ones that GetString or GetInt would ignore.
bool CSettings::HasValue(std::string_view section, std::string_view key) const {
  CRegValue value;
  return ReadValue(section, key, value);
}

std::string CSettings::GetString(std::string_view section, std::string_view key, std::string_view def) const {
  CRegValue value;
  std::string text;
  if (ReadValue(section, key, value) && StringOf(value, text)) return text;
  return std::string(def);
}

// The registry copy under .DEFAULT is tried first. When its key or value is missing, oversized or
// not a string, the map filled by InstallMachineDefaults answers, giving "" when absent. Without a
// registry the result is always "".
std::string CSettings::GetMachineDefault(std::string_view section, std::string_view key) const {
  if (!m_registry) return "";
  auto inMemory = [&]() -> std::string {
    auto it = m_memoryMachineDefaults.find(std::string(section) + "\\" + std::string(key));
    return it == m_memoryMachineDefaults.end() ? "" : it->second;
  };
  CRegKey regKey;
  if (!m_registry->OpenKey(HKEY_USERS, ".DEFAULT\\" + ProfileKeyPath() + "\\" + std::string(section), regKey))
    return inMemory();
  CRegValue value;
  std::string text;
  if (!m_registry->QueryValue(regKey, key, value) || value.WindowsSize() > kMachineDefaultBuffer ||
      !StringOf(value, text))
    return inMemory();
  return text;
}

std::string CSettings::GetStringWithMachineDefault(std::string_view section, std::string_view key) const {
  // The user's own value wins, and the machine default only fills in when the user value is absent
  // or not a string.
  return GetString(section, key, GetMachineDefault(section, key));
}

bool CSettings::GetBool(std::string_view section, std::string_view key, bool def) const {
  CRegValue value;
  std::string text;
  // Only the exact text "TRUE" is true; "true" or "1" read as false, while a missing or non-string
  // value gives def.
  if (ReadValue(section, key, value) && StringOf(value, text)) return text == "TRUE";
  return def;
}

int32_t CSettings::GetInt(std::string_view section, std::string_view key, int32_t def) const {
  CRegValue value;
  uint32_t number = 0;
  // The DWORD is reinterpreted as signed, so a stored 0xFFFFFFFF reads back as -1, matching what
  // SetInt writes for -1.
  if (ReadValue(section, key, value) && value.type == REG_DWORD && value.GetDword(number)) return int32_t(number);
  return def;
}

Status CSettings::SetString(std::string_view section, std::string_view key, std::string_view text) {
  return WriteValue(section, key, CRegValue::String(text));
}

Status CSettings::SetBool(std::string_view section, std::string_view key, bool value) {
  return SetString(section, key, value ? "TRUE" : "FALSE");
}

Status CSettings::SetInt(std::string_view section, std::string_view key, int32_t value) {
  return WriteValue(section, key, CRegValue::Dword(uint32_t(value)));
}

Status CSettings::DeleteSection(std::string_view section) {
  if (!m_registry) return Status::NotSupported("these settings have no registry behind them");
  CRegKey profile;
  // A profile or section that does not exist already counts as deleted. Flush runs only after an
  // actual deletion.
  if (!m_registry->OpenKey(HKEY_CURRENT_USER, ProfileKeyPath(), profile)) return Status::Ok();
  Status s = m_registry->DeleteTree(profile, section);
  if (s.IsNotFound()) return Status::Ok();
  if (s) s = m_registry->Flush();
  return s;
}

// ---------------------------------------------------------------------------
// Section Settings

std::string CSettings::AutostartEntryPath() {
  std::string config = GetEnv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the base directory specification requires, and
  // ~/.config is used instead.
  if (config.empty() || config[0] != '/') config = HomeDir() + "/.config";
  return config + "/autostart/sentrack.desktop";
}

namespace {

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves escaped, and every backslash doubled once more for
// the string value the line is. False for a line break, which no entry holds.
bool QuoteExecArgument(std::string_view arg, std::string& out) {
  // The quoted argument of a"b is a\\"b and that of 50% is 50%%. A backslash becomes four
  // backslashes. On false the caller discards out, which may be partly written.
  out += '"';
  for (char c : arg) {
    if (c == '\n' || c == '\r') return false;
    if (c == '"' || c == '`' || c == '$') out += R"(\\)";
    else if (c == '\\') out += R"(\\\)";
    else if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return true;
}

}  // namespace

// Returns "" when either path holds a line break. A non-empty prefix root adds a --prefix argument
// after the program path.
std::string CSettings::AutostartEntryText(const std::string& programPath, const std::string& prefixRoot) {
  std::string exec;
  if (!QuoteExecArgument(programPath, exec)) return "";
  if (!prefixRoot.empty()) {
    exec += " --prefix ";
    if (!QuoteExecArgument(prefixRoot, exec)) return "";
  }
  return "[Desktop Entry]\nType=Application\nName=" + std::string(kProgramName) + "\nExec=" + exec +
         "\nIcon=sentrack\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Status CSettings::SetRunInStartup(bool on) { return SetRunInStartup(on, HostFileSystem()); }

// Switching on writes the entry, creating the autostart directory first. Switching off deletes it,
// and an entry that is already missing is not an error.
Status CSettings::SetRunInStartup(bool on, CHostFileSystem& files) {
  // Failures are not the user's business here (the value is what the
  // settings page shows); the trace keeps them for whoever looks.
  const std::string path = AutostartEntryPath();
  Status s;
  if (on) {
    std::string text = AutostartEntryText(ProgramPath(), m_registry ? m_registry->Prefix().Root() : "");
    if (text.empty()) s = Status::InvalidArgument("the program's path holds a line break");
    // The part of path before its last '/' is the autostart directory itself.
    if (s) s = files.MakeDirectories(path.substr(0, path.rfind('/')));
    if (s) s = files.ReplaceFile(path, text);
  } else {
    s = files.DeleteFile(path);
    if (s.IsNotFound()) s = Status::Ok();
  }
  if (!s) SENTRACK_TRACE(TraceSwitch::kGeneric, "autostart entry " + path + ": " + s.Message());
  // The value is written whatever became of the entry.
  return SetBool(kSectionSettings, "RunInStartup", on);
}

bool CSettings::GetDisplayFileSizeInK() {
  // The value is read from the registry only on the first call. The setter updates the cache, so
  // it never goes stale within this object.
  if (!m_sizesInK) m_sizesInK = GetBool(kSectionSettings, "DisplayFileSizeInK", true);
  return *m_sizesInK;
}

Status CSettings::SetDisplayFileSizeInK(bool on) {
  m_sizesInK = on;
  return SetBool(kSectionSettings, "DisplayFileSizeInK", on);
}

bool CSettings::GetDetectSetupPrograms() {
  if (!m_detectSetup) m_detectSetup = GetBool(kSectionSettings, "DetectSetupPrograms", true);
  return *m_detectSetup;
}

Status CSettings::SetDetectSetupPrograms(bool on) {
  m_detectSetup = on;
  return SetBool(kSectionSettings, "DetectSetupPrograms", on);
}

// FilePatternToIgnore_00, _01 and so on are read until the first empty or missing value. An
// unusable pattern is skipped without ending the list.
void CSettings::LoadIgnorePatterns() {
  m_ignorePatterns.clear();
  for (int i = 0;; ++i) {
    std::string pattern = GetString(kSectionSettings, Numbered("FilePatternToIgnore_", i), "");
    if (pattern.empty()) break;
    if (UsablePattern(pattern)) m_ignorePatterns.push_back(pattern);
  }
}

// The usable patterns are written to consecutive keys, followed by an empty terminator. For
// example, two patterns go to _00 and _01, and _02 becomes "". Every write is attempted, and the
// earliest failure is returned.
Status CSettings::SaveIgnorePatterns(const std::vector<std::string>& patterns) {
  m_ignorePatterns.clear();
  for (const std::string& p : patterns)
    if (UsablePattern(p)) m_ignorePatterns.push_back(p);
  Status first;
  int i = 0;
  for (; i < int(m_ignorePatterns.size()); ++i) {
    Status s = SetString(kSectionSettings, Numbered("FilePatternToIgnore_", i), m_ignorePatterns[size_t(i)]);
    // first records only the earliest failure. Later failures do not overwrite it.
    if (!s && first) first = s;
  }
  // The empty value ends the list; keys after it stay but are never read.
  Status s = SetString(kSectionSettings, Numbered("FilePatternToIgnore_", i), "");
  if (!s && first) first = s;
  return first;
}

// ---------------------------------------------------------------------------
// Section Directories

Status CSettings::SetAllFixedDisks(bool on) {
  // The member is what WriteSelectionBlock stores, so the setter keeps it in step with the
  // registry.
  m_allFixedDisks = on;
  return SetBool(kSectionDirectories, "AllFixedDisks", on);
}

Status CSettings::SetIncludeCrc(bool on) {
  m_includeCrc = on;
  return SetBool(kSectionDirectories, "IncludeCRC", on);
}

std::string CSettings::GetFileScanDir(int slot) const {
  // An out-of-range slot reads as empty rather than forming a key name outside the slot range.
  if (slot < 0 || slot >= kFileScanDirSlots) return "";
  return GetString(kSectionDirectories, Numbered("FileScanDir", slot), "");
}

Status CSettings::SetFileScanDir(int slot, std::string_view dir) {
  if (slot < 0 || slot >= kFileScanDirSlots)
    return Status::InvalidArgument("there is no directory slot " + std::to_string(slot) + " (0 to 19)");
  return SetString(kSectionDirectories, Numbered("FileScanDir", slot), dir);
}

// Empty slots are skipped, so gaps in the stored slots close up in the result.
std::vector<std::string> CSettings::GetFileScanDirs() const {
  std::vector<std::string> dirs;
  for (int i = 0; i < kFileScanDirSlots; ++i) {
    std::string dir = GetFileScanDir(i);
    if (!dir.empty()) dirs.push_back(dir);
  }
  return dirs;
}

// Directories whose first three characters name a fixed drive are removed, and the rest move up to
// the lowest slots. For example, with C fixed and D not, slots {"C:\A", "", "D:\B"} become
// {"D:\B", "", ""}. Slot 1 is left untouched because it already matches.
Status CSettings::DropFixedDiskScanDirs(CFileSystem& fs) {
  std::vector<std::string> kept;
  for (const std::string& dir : GetFileScanDirs())
    if (fs.GetDriveType(dir.substr(0, 3)) != DRIVE_FIXED) kept.push_back(dir);
  Status first;
  for (int i = 0; i < kFileScanDirSlots; ++i) {
    std::string value = i < int(kept.size()) ? kept[size_t(i)] : "";
    // Slots already holding the right value are not rewritten, so an unchanged list causes no
    // registry writes.
    if (GetFileScanDir(i) == value) continue;
    Status s = SetFileScanDir(i, value);
    if (!s && first) first = s;
  }
  return first;
}

std::string CSettings::BackupDirectory() {
  if (!m_backupDir) m_backupDir = GetStringWithMachineDefault(kSectionDirectories, "BackupDir");
  // The cache keeps the expanded path. If the program directory cannot be found, ".\" stays in
  // place and expansion is retried on the next call.
  if (m_backupDir->starts_with(".\\")) *m_backupDir = ExpandProgramRelative(*m_backupDir);
  return *m_backupDir;
}

Status CSettings::SetBackupDir(std::string_view dir) {
  m_backupDir = std::string(dir);
  return SetString(kSectionDirectories, "BackupDir", dir);
}

std::string CSettings::GetRegistryDir() const {
  // Unlike BackupDirectory, this value is re-read and re-expanded on every call.
  return ExpandProgramRelative(GetStringWithMachineDefault(kSectionDirectories, "RegistryDir"));
}

std::string CSettings::GetPackletDir() const {
  return ExpandProgramRelative(GetStringWithMachineDefault(kSectionDirectories, "PackletDir"));
}

std::string CSettings::GetDatabaseDir() const {
  return ExpandProgramRelative(GetStringWithMachineDefault(kSectionDirectories, "DatabaseDir"));
}

// ---------------------------------------------------------------------------
// Section SnapshotSelection

void CSettings::LoadSnapshotSelection() {
  // IncludeCRC and AllFixedDisks live in the Directories section, the other switches in the
  // selection section. The defaults here apply when a value is missing.
  m_includeCrc = GetBool(kSectionDirectories, "IncludeCRC", false);
  m_allFixedDisks = GetBool(kSectionDirectories, "AllFixedDisks", true);
  m_scanFiles = GetBool(kSectionSelection, "SCANFILES", true);
  m_includeVersion = GetBool(kSectionSelection, "INCLUDEVERSION", false);
  m_scanIni = GetBool(kSectionSelection, "SCANINI", true);
  m_registryRoots = GetString(kSectionSelection, "REGISTRYTOSCAN", kAllRegistryRoots);
  m_contentExtensions = GetString(kSectionSelection, "CONTENTEXTENSIONS", "");
  LoadIgnorePatterns();
}

Status CSettings::SetScanFiles(bool on) {
  m_scanFiles = on;
  return SetBool(kSectionSelection, "SCANFILES", on);
}

Status CSettings::SetIncludeVersion(bool on) {
  m_includeVersion = on;
  return SetBool(kSectionSelection, "INCLUDEVERSION", on);
}

Status CSettings::SetScanIni(bool on) {
  m_scanIni = on;
  return SetBool(kSectionSelection, "SCANINI", on);
}

Status CSettings::SetRegistryToScan(std::string_view roots) {
  m_registryRoots = std::string(roots);
  return SetString(kSectionSelection, "REGISTRYTOSCAN", roots);
}

Status CSettings::SetContentExtensions(std::string_view extensions) {
  // The text is upper-cased once, so the member and the stored value are identical.
  m_contentExtensions = UpperAscii(extensions);
  return SetString(kSectionSelection, "CONTENTEXTENSIONS", m_contentExtensions);
}

std::vector<int> CSettings::ParseRegistryRoots(std::string_view text) {
  bool selected[kRegistryRootCount] = {};
  // The text is read in pairs of digits. Non-digit pairs and numbers past the root count are
  // skipped, as is an odd trailing character. Duplicates collapse, and the result is ascending:
  // "0100zz01" gives {0, 1}.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    char hi = text[i], lo = text[i + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') continue;
    int n = (hi - '0') * 10 + (lo - '0');
    if (n < kRegistryRootCount) selected[n] = true;
  }
  std::vector<int> roots;
  for (int n = 0; n < kRegistryRootCount; ++n)
    if (selected[n]) roots.push_back(n);
  return roots;
}

// The layout is five 0/1 integers in this order, the roots line, the pattern count line and then
// one line per pattern. ReadSelectionBlock expects exactly this order.
void CSettings::WriteSelectionBlock(CSnapshotWriter& out) const {
  out.PutI32(m_includeCrc ? 1 : 0);
  out.PutI32(m_allFixedDisks ? 1 : 0);
  out.PutI32(m_scanFiles ? 1 : 0);
  out.PutI32(m_includeVersion ? 1 : 0);
  out.PutI32(m_scanIni ? 1 : 0);
  // A root text that the line could not hold (a line break, or absurdly
  // long after editing the registry by hand) is written in its plain form,
  // which selects the same roots.
  std::string roots = m_registryRoots;
  if (roots.find('\n') != std::string::npos || roots.size() > kMaxSelectionLine) {
    roots.clear();
    // Each parsed root number is rewritten as two digits, so "01\n00" becomes "0001".
    for (int n : ParseRegistryRoots(m_registryRoots)) roots += Numbered("", n);
  }
  out.PutLine(roots);
  out.PutLine(std::to_string(m_ignorePatterns.size()));
  for (const std::string& pattern : m_ignorePatterns) out.PutLine(pattern);
}

// Every field is read and checked before any member changes, so a corrupt block leaves the current
// selection as it was.
Status CSettings::ReadSelectionBlock(CSnapshotReader& in) {
  static const char* const kSwitchNames[5] = {"IncludeCRC", "AllFixedDisks", "SCANFILES", "INCLUDEVERSION",
                                              "SCANINI"};
  bool switches[5] = {};
  for (int i = 0; i < 5; ++i) {
    uint64_t at = in.Offset();
    int32_t v = 0;
    std::string what = std::string("the selection's ") + kSwitchNames[i];
    Status s = in.ReadI32(v, what);
    if (!s) return s;
    // Only 0 and 1 are accepted for a switch. Any other value is reported as corruption at the
    // switch's offset.
    if (v != 0 && v != 1) return in.CorruptAt(at, what + " is " + std::to_string(v) + ", expected 0 or 1");
    switches[i] = v == 1;
  }
  std::string roots, countText;
  Status s = in.ReadLine(roots, kMaxSelectionLine, "the selection's REGISTRYTOSCAN");
  if (!s) return s;
  uint64_t countAt = in.Offset();
  if (!(s = in.ReadLine(countText, 32, "the selection's pattern count"))) return s;
  uint64_t count = 0;
  // An empty count is rejected. The ten-digit limit keeps the count within uint64_t, since at most
  // 9999999999 fits easily.
  bool digits = !countText.empty() && countText.size() <= 10;
  for (char c : countText) {
    if (c < '0' || c > '9') digits = false;
    else count = count * 10 + uint64_t(c - '0');
  }
  if (!digits) return in.CorruptAt(countAt, "the selection's pattern count \"" + countText.substr(0, 32) +
                                                "\" is not a decimal number");
  // Each pattern takes at least its line feed.
  if (count > in.Remaining())
    return in.CorruptAt(countAt, "the selection's pattern count " + std::to_string(count) + " is more than the " +
                                     std::to_string(in.Remaining()) + " bytes left in the file can hold");
  std::vector<std::string> patterns;
  // The count was already checked against the bytes remaining, which bounds this reservation.
  patterns.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    std::string pattern;
    if (!(s = in.ReadLine(pattern, kMaxSelectionLine, "ignore pattern " + std::to_string(i)))) return s;
    patterns.push_back(std::move(pattern));
  }
  // Content extensions are not part of the block, so m_contentExtensions keeps its value.
  m_includeCrc = switches[0];
  m_allFixedDisks = switches[1];
  m_scanFiles = switches[2];
  m_includeVersion = switches[3];
  m_scanIni = switches[4];
  m_registryRoots = std::move(roots);
  m_ignorePatterns = std::move(patterns);
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Section ReOpenDatabases

void CSettings::ReadReopenList(std::vector<std::string>& docs, std::string& top) const {
  docs.clear();
  top.clear();
  // When reopening is off, both outputs stay empty and no Doc keys are read.
  if (!ShouldReopenDatabases()) return;
  for (int i = 0;; ++i) {
    // Doc00, Doc01 and so on are read until the first empty or missing value.
    std::string doc = GetString(kSectionReopen, Numbered("Doc", i), "");
    if (doc.empty()) break;
    docs.push_back(doc);
  }
  top = GetString(kSectionReopen, "DocTop", "");
}

Status CSettings::WriteReopenList(const std::vector<std::string>& docs, std::string_view top) {
  // With nothing to record, DocsToReopen is not set and the section is left unchanged.
  if (docs.empty() && top.empty()) return Status::Ok();
  // first starts with the result of the DocsToReopen write. Later failures replace it only while
  // it is still OK.
  Status first = SetBool(kSectionReopen, "DocsToReopen", true);
  for (size_t i = 0; i < docs.size(); ++i) {
    Status s = SetString(kSectionReopen, Numbered("Doc", int(i)), docs[i]);
    if (!s && first) first = s;
  }
  if (!top.empty()) {
    Status s = SetString(kSectionReopen, "DocTop", top);
    if (!s && first) first = s;
  }
  return first;
}

// ---------------------------------------------------------------------------
// Section Window

namespace {
// This field table pairs each registry key with a member pointer, so ReadWindowPlacement and
// WriteWindowPlacement walk the same keys in the same order.
struct PlacementField {
  const char* key;
  int32_t WindowPlacement::*field;
};
const PlacementField kPlacementFields[] = {
    {"flags", &WindowPlacement::flags},
    {"showCmd", &WindowPlacement::showCmd},
    {"ptMinPosition.x", &WindowPlacement::minX},
    {"ptMinPosition.y", &WindowPlacement::minY},
    {"ptMaxPosition.x", &WindowPlacement::maxX},
    {"ptMaxPosition.y", &WindowPlacement::maxY},
    {"rcNormalPosition.top", &WindowPlacement::normalTop},
    {"rcNormalPosition.bottom", &WindowPlacement::normalBottom},
    {"rcNormalPosition.left", &WindowPlacement::normalLeft},
    {"rcNormalPosition.right", &WindowPlacement::normalRight},
};
}  // namespace

void CSettings::ReadWindowPlacement(WindowPlacement& placement) const {
  for (const PlacementField& f : kPlacementFields)
    placement.*f.field = GetInt(kSectionWindow, f.key, placement.*f.field);
}

Status CSettings::WriteWindowPlacement(const WindowPlacement& placement) {
  Status first;
  for (const PlacementField& f : kPlacementFields) {
    Status s = SetInt(kSectionWindow, f.key, placement.*f.field);
    if (!s && first) first = s;
  }
  return first;
}

// ---------------------------------------------------------------------------
// Section Printing

namespace {
struct PrintIntField {
  const char* key;
  int32_t PrintSettings::*field;
};
const PrintIntField kPrintInts[] = {
    {"LineColor", &PrintSettings::lineColor},
    {"HeaderTextColor", &PrintSettings::headerTextColor},
    {"HeaderBackgroundColor", &PrintSettings::headerBackgroundColor},
    {"BodyTextColor", &PrintSettings::bodyTextColor},
    {"BodyBackgroundColor", &PrintSettings::bodyBackgroundColor},
    {"HeaderFontSize", &PrintSettings::headerFontSize},
    {"HeaderFontBold", &PrintSettings::headerFontBold},
    {"HeaderFontItalic", &PrintSettings::headerFontItalic},
    {"HeaderFontUnderline", &PrintSettings::headerFontUnderline},
    {"HeaderFontStrikeOut", &PrintSettings::headerFontStrikeOut},
    {"BodyFontSize", &PrintSettings::bodyFontSize},
    {"BodyFontBold", &PrintSettings::bodyFontBold},
    {"BodyFontItalic", &PrintSettings::bodyFontItalic},
    {"BodyFontUnderline", &PrintSettings::bodyFontUnderline},
    {"BodyFontStrikeOut", &PrintSettings::bodyFontStrikeOut},
};
}  // namespace

// Only the two text colours come from the system colours. Every other field keeps the
// PrintSettings default until ReadPrintSettings overrides it.
PrintSettings CSettings::DefaultPrintSettings() const {
  PrintSettings print;
  print.headerTextColor = m_systemColors.highlightText;
  print.bodyTextColor = m_systemColors.windowText;
  return print;
}

PrintSettings CSettings::ReadPrintSettings() const {
  PrintSettings print = DefaultPrintSettings();
  for (const PrintIntField& f : kPrintInts) print.*f.field = GetInt(kSectionPrinting, f.key, print.*f.field);
  print.headerFontName = GetString(kSectionPrinting, "HeaderFontName", print.headerFontName);
  print.bodyFontName = GetString(kSectionPrinting, "BodyFontName", print.bodyFontName);
  return print;
}

Status CSettings::WritePrintSettings(const PrintSettings& print) {
  Status first;
  // keep stores only the first failing status. Every write is still attempted.
  auto keep = [&first](Status s) {
    if (!s && first) first = s;
  };
  for (const PrintIntField& f : kPrintInts) keep(SetInt(kSectionPrinting, f.key, print.*f.field));
  keep(SetString(kSectionPrinting, "HeaderFontName", print.headerFontName));
  keep(SetString(kSectionPrinting, "BodyFontName", print.bodyFontName));
  return first;
}

// ---------------------------------------------------------------------------
// Section Debug

void CSettings::LoadTraceSwitches() {
  for (int i = 0; i < kTraceSwitchCount; ++i)
    m_trace[size_t(i)] = !GetStringWithMachineDefault(kSectionDebug, kTraceNames[i]).empty();
}

// ---------------------------------------------------------------------------
// Texture table

int CSettings::TextureBitmap(std::string_view name) {
  for (const TextureEntry& t : kTextures)
    if (name == t.name) return t.bitmap;
  return 0;
}

std::vector<std::string> CSettings::TextureNames() {
  std::vector<std::string> names;
  for (const TextureEntry& t : kTextures) names.emplace_back(t.name);
  return names;
}

// ---------------------------------------------------------------------------
// Program directory and the installer's defaults

Status CSettings::ProgramDirectory(std::string& winPath) const {
  // The first successful lookup is cached in m_programDir. Later calls neither touch the disk nor
  // query the prefix.
  if (!m_programDir.empty()) {
    winPath = m_programDir;
    return Status::Ok();
  }
  if (!m_registry) return Status::NotFound("these settings have no machine to find the program directory on");
  std::string host = CPrefix::DataDir();
  // The data directory is created before it is mapped, so the mapping is done on a directory that
  // exists.
  Status s = HostFileSystem().MakeDirectories(host);
  if (!s) return s;
  if (!(s = m_registry->Prefix().ToWinPath(host, winPath)))
    return Status::NotFound("Sentrack's data directory " + host +
                            " lies on no drive of the machine, so \".\\\" directories cannot be found: " + s.Message());
  m_programDir = winPath;
  return Status::Ok();
}

std::string CSettings::ExpandProgramRelative(std::string_view dir) const {
  std::string programDir;
  // Only a leading ".\" is expanded. When the program directory is unavailable, dir comes back
  // unchanged.
  if (!dir.starts_with(".\\") || !ProgramDirectory(programDir)) return std::string(dir);
  while (!programDir.empty() && programDir.back() == '\\') programDir.pop_back();
  // Trailing backslashes are stripped first: "C:\Data\" with ".\Snapshots" gives
  // "C:\Data\Snapshots", not a doubled separator.
  return programDir + "\\" + std::string(dir.substr(2));
}

// Sets up the BackupDir and DatabaseDir defaults, then creates both directories in the prefix.
// Defaults go into memory while the wineserver runs, and into HKEY_USERS\.DEFAULT otherwise.
Status CSettings::InstallMachineDefaults() {
  if (!m_registry) return Status::NotSupported("these settings have no registry behind them");
  static const std::pair<const char*, const char*> kDefaults[] = {{"BackupDir", ".\\Snapshots"},
                                                                  {"DatabaseDir", ".\\Databases"}};
  Status s;
  if (IsWineServerRunning(m_registry->Prefix().Root())) {
    // The prefix's wineserver owns userdef.reg now: the defaults that are
    // missing are used from memory, and written by a later start that finds
    // Wine stopped. Nothing waits in the registry to be written, so later
    // writes of the settings are not refused on their account.
    for (const auto& [name, value] : kDefaults) {
      // Only defaults not found in the registry are added to memory. GetMachineDefault then
      // returns them through its fallback.
      if (GetMachineDefault(kSectionDirectories, name).empty())
        m_memoryMachineDefaults[std::string(kSectionDirectories) + "\\" + name] = value;
    }
  } else {
    CRegKey key;
    s = m_registry->CreateKey(HKEY_USERS, ".DEFAULT\\" + ProfileKeyPath() + "\\" + kSectionDirectories, key);
    if (!s) return s;
    bool changed = false;
    for (const auto& [name, value] : kDefaults) {
      CRegValue existing;
      if (m_registry->QueryValue(key, name, existing)) continue;  // an administrator's choice stays
      if (!(s = m_registry->SetValue(key, name, CRegValue::String(value)))) return s;
      changed = true;
    }
    // The registry is flushed only when a default was actually added.
    if (changed && !(s = m_registry->Flush())) return s;
  }
  for (const auto& entry : kDefaults) {
    std::string winPath = ExpandProgramRelative(entry.second);
    // A path still starting with ".\" means the program directory could not be resolved. The error
    // that ProgramDirectory reports is returned.
    if (winPath.starts_with(".\\")) return ProgramDirectory(winPath);
    // Both directories are created through the prefix's file system, on the Windows path of the
    // expanded default.
    if (!(s = CPrefixFileSystem(m_registry->Prefix()).CreateDirectories(winPath))) return s;
  }
  return Status::Ok();
}
