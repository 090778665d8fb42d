// CSettings: every persistent setting of the program, where it is kept, its
// default, and the copy of the snapshot selection inside snapshot files.
//
// Settings live in the machine's registry under
//   HKEY_CURRENT_USER\Software\Quorvel\DV Engine\<Section>
// (our own hive file, so Wine cannot lose them). Keys marked "machine
// default" fall back to the value an administrator or the installer put under
//   HKEY_USERS\.DEFAULT\Software\Quorvel\DV Engine\<Section>
// which the settings never write (InstallMachineDefaults is the installer's
// step, not a setting).
//
// Kinds: a string is REG_SZ; a boolean is REG_SZ "TRUE" or "FALSE" and reads
// true only for exactly "TRUE"; an integer is REG_DWORD. A value that is
// missing, unreadable or of another registry type reads as its default.
// Setters write the registry at once (the hive is flushed) and return the
// outcome; callers may ignore it.
//
// Cached in memory once read: DisplayFileSizeInK, DetectSetupPrograms,
// BackupDir. The snapshot selection (IncludeCRC, AllFixedDisks, SCANFILES,
// INCLUDEVERSION, SCANINI, REGISTRYTOSCAN, CONTENTEXTENSIONS, the ignore
// patterns) is loaded once at start-up (LoadSnapshotSelection) and then
// changed only through its setters. Everything else is read at every use.
//
// Relative directories: a directory setting that begins with ".\" means the
// program's directory, which on Linux is Sentrack's data directory
// ($XDG_DATA_HOME/sentrack) seen as a Windows path through the machine's
// drives (the installed binary's directory is read-only).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "tools/Trace.h"

class CFileSystem;
class CHostFileSystem;
struct CRegValue;
class CRegistry;
class CSnapshotReader;
class CSnapshotWriter;

// Section names.
constexpr char kSectionSettings[] = "Settings";
constexpr char kSectionDirectories[] = "Directories";
constexpr char kSectionSelection[] = "SnapshotSelection";
constexpr char kSectionReopen[] = "ReOpenDatabases";
constexpr char kSectionWindow[] = "Window";
constexpr char kSectionWizard[] = "VovozevEvarozMode";
constexpr char kSectionPrinting[] = "Printing";
constexpr char kSectionDebug[] = "Debug";
constexpr char kSectionDontShow[] = "DONTSHOWDIALOGS";

// The registry roots of REGISTRYTOSCAN, by their two-digit numbers.
constexpr int kRegistryRootCount = 5;
constexpr char kAllRegistryRoots[] = "0001020304";
constexpr int kFileScanDirSlots = 20;

// The placement of the main window, as the platform's placement record.
struct WindowPlacement {
  int32_t flags = 0;
  int32_t showCmd = 0;
  int32_t minX = 0, minY = 0;
  int32_t maxX = 0, maxY = 0;
  int32_t normalTop = 0, normalBottom = 0, normalLeft = 0, normalRight = 0;
};

// The Printing section. Colours are 0x00BBGGRR; sizes in points.
struct PrintSettings {
  int32_t lineColor = 0x7f0000;
  int32_t headerTextColor = 0;
  int32_t headerBackgroundColor = 0x7f0000;
  int32_t bodyTextColor = 0;
  int32_t bodyBackgroundColor = 0xffffff;
  std::string headerFontName = "Times New Roman";
  int32_t headerFontSize = 8;
  int32_t headerFontBold = 0, headerFontItalic = 0, headerFontUnderline = 0, headerFontStrikeOut = 0;
  std::string bodyFontName = "Times New Roman";
  int32_t bodyFontSize = 8;
  int32_t bodyFontBold = 0, bodyFontItalic = 0, bodyFontUnderline = 0, bodyFontStrikeOut = 0;
};

// The two system colours the printing defaults use; the GUI sets them from
// its palette. Until then Windows' standard scheme.
struct SystemColors {
  int32_t highlightText = 0xffffff;
  int32_t windowText = 0x000000;
};

class CSettings {
 public:
  // "Quorvel", the registry key the application declares, and "DV Engine",
  // its profile name.
  static constexpr char kRegistryKey[] = "Quorvel";
  static constexpr char kProfileName[] = "DV Engine";
  // "Software\Quorvel\DV Engine", below HKEY_CURRENT_USER and HKEY_USERS\.DEFAULT.
  static std::string ProfileKeyPath();

  // The settings of a machine's registry. The object keeps the reference.
  explicit CSettings(CRegistry& registry);
  // Settings without a registry: only what is set in memory (a snapshot's
  // recorded selection). Getters give defaults; setters change the fields
  // and answer NotSupported for the registry.
  CSettings();

  // ---- Values by section and key ---------------------------------------
  std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
  // A string of a key with a machine default.
  std::string GetStringWithMachineDefault(std::string_view section, std::string_view key) const;
  // The machine default alone ("" when the HKEY_USERS branch has none).
  std::string GetMachineDefault(std::string_view section, std::string_view key) const;
  bool GetBool(std::string_view section, std::string_view key, bool def) const;
  int32_t GetInt(std::string_view section, std::string_view key, int32_t def) const;
  // The raw value is present (any type).
  bool HasValue(std::string_view section, std::string_view key) const;
  Status SetString(std::string_view section, std::string_view key, std::string_view text);
  Status SetBool(std::string_view section, std::string_view key, bool value);
  Status SetInt(std::string_view section, std::string_view key, int32_t value);
  // Deletes a whole section with its values.
  Status DeleteSection(std::string_view section);

  // ---- Section Settings -------------------------------------------------
  std::string GetLanguageDll() const { return GetString(kSectionSettings, "LanguageDLL", "lexpack.dll"); }
  // The value as stored, empty when it is not set: the program then speaks
  // the language of the user's locale (ChooseLanguageLibrary).
  std::string GetLanguageDllSetting() const { return GetString(kSectionSettings, "LanguageDLL", ""); }
  Status SetLanguageDll(std::string_view name) { return SetString(kSectionSettings, "LanguageDLL", name); }
  std::string GetTexture() const { return GetString(kSectionSettings, "Texture", "Sky"); }
  Status SetTexture(std::string_view name) { return SetString(kSectionSettings, "Texture", name); }
  // Reads the value only; does not look for the shortcut.
  bool GetRunInStartup() const { return GetBool(kSectionSettings, "RunInStartup", false); }
  // Creates (on) or deletes (off) the desktop's autostart entry of the
  // program (AutostartEntryPath) and writes the value whatever became of
  // the entry. (A shortcut in the machine's Start menu could only start
  // Windows programs.)
  Status SetRunInStartup(bool on, CHostFileSystem& files);
  Status SetRunInStartup(bool on);
  // $XDG_CONFIG_HOME/autostart/sentrack.desktop (default ~/.config).
  static std::string AutostartEntryPath();
  // The entry's text: the program started on this machine's prefix.
  static std::string AutostartEntryText(const std::string& programPath, const std::string& prefixRoot);
  bool GetRunInSystemTray() const { return GetBool(kSectionSettings, "RunInSystemTray", false); }
  Status SetRunInSystemTray(bool on) { return SetBool(kSectionSettings, "RunInSystemTray", on); }
  bool GetDisplayFileSizeInK();
  Status SetDisplayFileSizeInK(bool on);
  bool GetDetectSetupPrograms();
  Status SetDetectSetupPrograms(bool on);
  bool GetShowHelpOnStartup() const { return GetBool(kSectionSettings, "ShowHelpOnStartup", true); }
  Status SetShowHelpOnStartup(bool on) { return SetBool(kSectionSettings, "ShowHelpOnStartup", on); }
  // The ignore patterns in memory (loaded with the snapshot selection).
  const std::vector<std::string>& IgnorePatterns() const { return m_ignorePatterns; }
  // Reads FilePatternToIgnore_00, _01, ... up to the first empty value.
  void LoadIgnorePatterns();
  // Replaces the list and writes it, ending it with an empty value.
  Status SaveIgnorePatterns(const std::vector<std::string>& patterns);

  // ---- Section Directories ----------------------------------------------
  bool GetAllFixedDisks() const { return m_allFixedDisks; }
  Status SetAllFixedDisks(bool on);
  bool GetIncludeCrc() const { return m_includeCrc; }
  Status SetIncludeCrc(bool on);
  // Slot 0 to 19 ("" when empty or out of range).
  std::string GetFileScanDir(int slot) const;
  Status SetFileScanDir(int slot, std::string_view dir);
  // The non-empty slots in slot order (an empty slot does not end the list).
  std::vector<std::string> GetFileScanDirs() const;
  // Keeps, in their order and moved to the front, only the slots whose
  // first three characters do not name a fixed disk of the machine; the
  // others become "". Start-up does this when AllFixedDisks is on.
  Status DropFixedDiskScanDirs(CFileSystem& fs);
  // The backup directory, expanded (".\" = the program's directory); the
  // stored text is read once per process.
  std::string BackupDirectory();
  // Stores the text unexpanded.
  Status SetBackupDir(std::string_view dir);
  std::string GetRegistryDir() const;
  Status SetRegistryDir(std::string_view dir) { return SetString(kSectionDirectories, "RegistryDir", dir); }
  std::string GetPackletDir() const;
  Status SetPackletDir(std::string_view dir) { return SetString(kSectionDirectories, "PackletDir", dir); }
  std::string GetDatabaseDir() const;
  Status SetDatabaseDir(std::string_view dir) { return SetString(kSectionDirectories, "DatabaseDir", dir); }

  // ---- Section SnapshotSelection ----------------------------------------
  // Reads IncludeCRC, AllFixedDisks, SCANFILES, INCLUDEVERSION, SCANINI,
  // REGISTRYTOSCAN, CONTENTEXTENSIONS and the ignore patterns into memory.
  void LoadSnapshotSelection();
  bool GetScanFiles() const { return m_scanFiles; }
  Status SetScanFiles(bool on);
  bool GetIncludeVersion() const { return m_includeVersion; }
  Status SetIncludeVersion(bool on);
  bool GetScanIni() const { return m_scanIni; }
  Status SetScanIni(bool on);
  // REGISTRYTOSCAN; "9999999999" until the selection is loaded.
  const std::string& GetRegistryToScan() const { return m_registryRoots; }
  Status SetRegistryToScan(std::string_view roots);
  const std::string& GetContentExtensions() const { return m_contentExtensions; }
  // Stored in upper case.
  Status SetContentExtensions(std::string_view extensions);
  // True when REGISTRYTOSCAN is empty, and when it is "0001020304".
  bool NoRegistryRootSelected() const { return m_registryRoots.empty(); }
  bool AllRegistryRootsSelected() const { return m_registryRoots == kAllRegistryRoots; }
  // The roots a REGISTRYTOSCAN text selects, as numbers 0 to 4 in number
  // order: pairs of decimal digits, a trailing odd character and pairs
  // outside 00..04 ignored.
  static std::vector<int> ParseRegistryRoots(std::string_view text);

  // The selection block of a snapshot file: IncludeCRC, AllFixedDisks,
  // SCANFILES, INCLUDEVERSION, SCANINI as integers 0 or 1, REGISTRYTOSCAN
  // and a line feed, the pattern count in decimal and a line feed, each
  // pattern and a line feed. Writing fails only through the writer.
  void WriteSelectionBlock(CSnapshotWriter& out) const;
  // Reads the block at the reader's position and replaces this object's
  // selection; on failure (a Corruption naming the offset) nothing changes.
  Status ReadSelectionBlock(CSnapshotReader& in);

  // ---- Section ReOpenDatabases ------------------------------------------
  // DocsToReopen is "TRUE".
  bool ShouldReopenDatabases() const { return GetBool(kSectionReopen, "DocsToReopen", false); }
  // The recorded list (Doc00, ... up to the first empty) and DocTop; empty
  // when DocsToReopen is not "TRUE".
  void ReadReopenList(std::vector<std::string>& docs, std::string& top) const;
  // Writes DocsToReopen, the list and DocTop; writes nothing when both the
  // list and top are empty.
  Status WriteReopenList(const std::vector<std::string>& docs, std::string_view top);
  // Deletes the section.
  Status ClearReopenList() { return DeleteSection(kSectionReopen); }

  // ---- Section Window ---------------------------------------------------
  // Missing values leave the record's fields unchanged.
  void ReadWindowPlacement(WindowPlacement& placement) const;
  Status WriteWindowPlacement(const WindowPlacement& placement);

  // ---- Section VovozevEvarozMode ----------------------------------------
  // The wizard step in progress; -1 when none.
  int32_t GetWizardStep() const { return GetInt(kSectionWizard, "Step", -1); }
  Status SetWizardStep(int32_t step) { return SetInt(kSectionWizard, "Step", step); }
  // The installation a run recorded (the database's host path and the
  // installation's number), kept beside the step so that a resumed run
  // builds the Packlet of that one; "" and -1 when none was recorded.
  std::string GetWizardDatabase() const { return GetString(kSectionWizard, "Database", ""); }
  int32_t GetWizardInstallation() const { return GetInt(kSectionWizard, "Installation", -1); }
  Status SetWizardRecord(std::string_view database, int32_t instnum) {
    Status s = SetString(kSectionWizard, "Database", database);
    return s ? SetInt(kSectionWizard, "Installation", instnum) : s;
  }

  // ---- Section Printing -------------------------------------------------
  void SetSystemColors(const SystemColors& colors) { m_systemColors = colors; }
  const SystemColors& GetSystemColors() const { return m_systemColors; }
  // The defaults, with the system colours of now.
  PrintSettings DefaultPrintSettings() const;
  PrintSettings ReadPrintSettings() const;
  Status WritePrintSettings(const PrintSettings& print);
  // Writes all seventeen keys with their defaults.
  Status ResetPrinting() { return WritePrintSettings(DefaultPrintSettings()); }

  // ---- Section Debug ----------------------------------------------------
  // Reads the seven switches (with machine default): a switch is on when
  // its value is a non-empty text.
  void LoadTraceSwitches();
  const TraceSwitches& GetTraceSwitches() const { return m_trace; }
  bool IsTraceOn(TraceSwitch sw) const { return m_trace[static_cast<int>(sw)]; }

  // ---- Section DONTSHOWDIALOGS ------------------------------------------
  bool IsMessageSuppressed(std::string_view name) const { return GetSuppressedAnswer(name) != 0; }
  // The value kept for a suppressed message: the answer it was switched off
  // with (1 from older programs, which kept no answer); 0 when it is shown.
  int32_t GetSuppressedAnswer(std::string_view name) const { return GetInt(kSectionDontShow, name, 0); }
  // Switches the message off, keeping the answer it is to give from now on.
  Status SuppressMessage(std::string_view name, int32_t answer = 1) { return SetInt(kSectionDontShow, name, answer); }

  // ---- Texture table ----------------------------------------------------
  // The bitmap number of a texture name; 0 (no texture) for unknown names.
  static int TextureBitmap(std::string_view name);
  // All names of the table, in table order.
  static std::vector<std::string> TextureNames();

  // ---- Program directory and the installer's defaults -------------------
  // The program's directory as a Windows path (the data directory, created
  // when missing); NotFound when no drive of the machine holds it.
  Status ProgramDirectory(std::string& winPath) const;
  // Uses another program directory (tests, or a caller that knows better).
  void SetProgramDirectory(std::string winPath) { m_programDir = std::move(winPath); }
  // Replaces a leading ".\" by the program's directory and a backslash.
  std::string ExpandProgramRelative(std::string_view dir) const;
  // What the installer of the program sets up on first use: the machine
  // defaults BackupDir = ".\Snapshots" and DatabaseDir = ".\Databases"
  // where no machine default exists yet, and the two directories. While the
  // prefix's wineserver runs (it owns the hive of the defaults) the missing
  // defaults are used from memory instead of written.
  Status InstallMachineDefaults();

  // The first character of the locale's thousands separator, else ",".
  const std::string& ThousandsSeparator() const { return m_thousands; }

 private:
  Status WriteValue(std::string_view section, std::string_view key, const CRegValue& value);
  bool ReadValue(std::string_view section, std::string_view key, CRegValue& value) const;

  CRegistry* m_registry = nullptr;
  TraceSwitches m_trace{};
  std::optional<std::string> m_backupDir;
  // Machine defaults used from memory: the ones InstallMachineDefaults could
  // not write while the prefix's wineserver owned the hives. Keyed by
  // section + "\\" + key.
  std::map<std::string, std::string> m_memoryMachineDefaults;
  std::string m_thousands;
  std::optional<bool> m_sizesInK;
  std::optional<bool> m_detectSetup;
  bool m_allFixedDisks = false;
  bool m_includeCrc = false;
  bool m_scanFiles = false;
  bool m_includeVersion = false;
  bool m_scanIni = false;
  std::vector<std::string> m_ignorePatterns;
  std::string m_registryRoots = "9999999999";
  std::string m_contentExtensions;
  SystemColors m_systemColors;
  mutable std::string m_programDir;
};
