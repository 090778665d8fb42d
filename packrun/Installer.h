// The install procedure: places the files of the current component of a
// loaded package into a Wine prefix, then finishes the installation (the
// uninstaller's records, shortcuts, the Uninstall key, the installation
// directory, INI and registry entries). It asks through a message box and
// reaches the machine only through the platform layer, so a front end (the
// terminal today, the pages later) only drives it:
//   Start() once, InstallNext() until it returns false, Finish() once.
// Every path a package names is expanded, checked to stay inside the prefix
// and refused before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packrun/DataReader.h"
#include "packrun/Package.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Status.h"
#include "platform/WinPath.h"
#include "talk/Messages.h"

// Error states of an installation; the package's table 6 holds their texts.
enum InstallState : int {
  kInstallOk = 0,
  kInstallCannotReadWrite = 9,
  kInstallNoRoom = 11,
  kInstallNoMemory = 12,
  kInstallCancelled = 15,
  kInstallCannotOpen = 16,
  kInstallCannotCreate = 17,
  kInstallReadFailed = 18,
  kInstallWriteFailed = 19,
  kInstallDiskFull = 20,
  kInstallChecksum = 21,
  kInstallNotReplaced = 22,
  kInstallCopyFailed = 1000,
  // Refused before anything was written: a package path leaving the prefix,
  // or the prefix in use by Wine.
  kInstallRefused = 2000,
};

// Entry states set while installing.
inline constexpr uint16_t kEntryReplaced = 23;
inline constexpr uint16_t kEntryCreated = 25;
inline constexpr uint16_t kEntryNotReplaced = 27;

// Item codes of the uninstall log.
inline constexpr uint8_t kLogShared = 0x01;
inline constexpr uint8_t kLogFont = 0x02;
inline constexpr uint8_t kLogRegistered = 0x04;

// Expands the directory tokens of text. Only the known tokens are replaced;
// any other "#...#" pair stays as it is. values gives each token's value by
// its name without "#" in lower case ("windows", "system", "program files",
// "installdir", "sourcedir", "date"); a token without a value stays too. A
// value longer than 3 characters loses a final "\".
std::string ExpandTokenText(std::string_view text, const std::function<bool(std::string_view, std::string&)>& value);



class CInstaller {
 public:
  // The package (its current component is installed), the target prefix with
  // its file system and registry, and who answers questions.
  CInstaller(CPackage& package, const CPrefix& prefix, CFileSystem& fs, CRegistry& registry,
             IMessageBox& questions);
  ~CInstaller();

  // The installation directory as a Windows path (tokens are expanded by
  // Start when it still holds them).
  void SetInstallDir(std::string dir) { m_installDir = std::move(dir); }
  const std::string& InstallDir() const { return m_installDir; }
  // The platform family: NT keeps pending renames in the registry, the
  // Windows 95 family in WININIT.INI.
  void SetNtFamily(bool nt) { m_nt = nt; }
  // Windows programs (other components' uninstallers, library registration,
  // the screen saver, menu entries, the program) run through runner with
  // Wine's tools; without tools those steps are reported as skipped.
  void SetWine(CProgramRunner* runner, const WineTools* tools) {
    m_runner = runner;
    m_wine = tools ? std::optional<WineTools>(*tools) : std::nullopt;
  }
  // Called with the percentage and the path of every entry.
  void SetProgress(std::function<void(int percent, const std::string& path)> progress) {
    m_progress = std::move(progress);
  }

  // The default installation directory of a component: the directory a
  // previous installation stored in the registry or an INI file (cut back
  // to the longest part that exists, with the names as they are on disk),
  // else the package's default with its tokens expanded. The constructor
  // takes it for the current component unless a directory was chosen.
  std::string DefaultInstallDir(size_t component) const;
  // Makes another component current, with the directory chosen for it
  // before, else its default directory.
  Status SelectComponent(size_t component);

  Status ExpandTokens(std::string_view text, std::string& out) const;
  // The Windows path of a file reference: the destination of the entry whose
  // name equals text, else the expanded text.
  std::string ResolveFileReference(std::string_view text) const;
  // The destination of an entry as a Windows path. inUse, when given, tells
  // whether a shared system file there is in use by a program of the prefix
  // (found by the platform's version-file locator); other destinations are
  // never reported in use here.
  std::string DestinationPath(const CFileEntry& entry, bool* inUse = nullptr) const;
  // Ok when winPath is an absolute path on a drive of the prefix that lies
  // inside the prefix; InvalidArgument naming it otherwise.
  Status CheckInsidePrefix(const std::string& winPath) const;

  // Checks every path the component will write (destinations, shortcuts,
  // INI and patch files, the directory's INI file) and the prefix, opens the
  // data area. Nothing is written when it fails; the state is then set.
  Status Start();
  // Checks the installation directory once it exists: 0, 9 (an existing
  // destination cannot be read, ErrorPath says which) or 11 (not enough room
  // on its drive). A font that is there already stops counting as recorded,
  // so that the uninstaller leaves it. Called after Start; a state other
  // than 0 stops the installation (InstallNext does nothing).
  int CheckTarget();
  // Installs one entry; false when there is no more to do or a step failed.
  bool InstallNext();
  // Writes the uninstaller's records, the shortcuts, the Uninstall key, the
  // installation directory, INI and registry entries, and flushes the
  // registry. Every step runs; the first failure is returned and each one
  // is in Problems(). After a failure or Cancel it takes back the files,
  // links and directories placed and leaves the hives unwritten, so the
  // prefix is as it was.
  Status Finish();
  // The steps that run Windows programs, once the hives are written: library
  // registration, menu entries for new Start-menu links, the screen saver
  // (outside single-page mode), and with runProgram the program entry.
  // Each failure or skipped step is in Problems(); the first is returned.
  Status AfterPages(bool runProgram);
  // Opens the document the package offers (the last entry marked as
  // document) with the program the prefix associates with it ("wine64 start
  // /unix PATH"), or with the desktop's opener when Wine is not installed.
  // NotFound when there is none or it was not placed.
  Status OpenDocument();
  // Whether a restart is offered once the pages are done: replacements wait
  // for the next start, or the package asks for a restart after every
  // installation; never in single-page mode or after a failure.
  bool RestartWanted() const;
  // The restart question: the package's text, else ours naming the prefix.
  std::string RestartQuestion() const;
  // Restarts the prefix (never the host): Wine's "wineboot -r" in it, or
  // without Wine the waiting replacements carried out here.
  Status RestartPrefix(CProgramRunner& runner, bool useWine);
  // Stops the installation (state 15) before the next entry; Finish then
  // takes back what was placed.
  void Cancel();

  int ErrorState() const { return m_state; }
  const std::string& ErrorPath() const { return m_errorPath; }
  // The state's message: the package's text with the path, and the cause.
  std::string ErrorMessage() const;
  // The files patched, each with the copy of the file as it was.
  const std::vector<std::pair<std::string, std::string>>& PatchedFiles() const { return m_patched; }
  // Problems of the finishing steps, one text each.
  const std::vector<std::string>& Problems() const { return m_problems; }
  bool RestartNeeded() const { return m_restartNeeded; }
  // The target check had to change an existing file's attributes to reach it.
  bool AttributesChanged() const { return m_attributesChanged; }
  const std::string& UninstallerPath() const { return m_uninstaller; }

 private:
  bool Fail(int state, std::string path, const Status& cause);
  Status PlaceEntry(CFileEntry& entry, const std::string& dest);
  Status Extract(const CFileEntry& entry, const std::string& temp, bool uninstaller);
  Status ApplyDifference(const CFileEntry& entry, const std::string& dest, const std::string& temp);
  Status ReadStream(uint64_t& left, std::string& out);
  Status KeepExisting(const CFileEntry& entry, const std::string& dest, bool& keep);
  Status ReplaceNow(CFileEntry& entry, const std::string& dest, const std::string& temp);
  Status ScheduleAtRestart(const std::string& dest, const std::string& temp);
  Status RaiseSharedCount(const std::string& dest);
  Status RegisterFont(const std::string& dest);
  Status CreateShortcut(const std::string& target, const std::string& link, const std::string& args, uint16_t icon);
  Status WriteUninstallRecords(std::vector<std::pair<std::string, std::string>>& links);
  Status WriteShortcuts(std::vector<std::pair<std::string, std::string>>* links);
  Status WriteSettings();
  Status PatchFile(const std::string& file, const CPatchEntry& patch);
  std::string TempName(const std::string& dest, const char* ext) const;
  Status FileChecksum(const std::string& winPath, uint32_t& sum, uint64_t& size) const;
  void Problem(const std::string& what, const Status& s);
  void Undo();
  // The folders of an entry's program-menu shortcuts (none without a name).
  std::vector<std::string> ShortcutFolders(const CFileEntry& f) const;
  Status MakeFolders(const std::string& dir);
  Status RunOtherUninstallers();
  Status RunWindowsProgram(std::vector<std::string> args, const std::string& what, bool waitForServer = true);

  CPackage& m_package;
  const CPrefix& m_prefix;
  CFileSystem& m_fs;
  CRegistry& m_registry;
  IMessageBox& m_questions;
  std::function<void(int, const std::string&)> m_progress;
  std::string m_installDir;
  std::string m_windowsDir = "C:\\windows";
  std::string m_systemDir = "C:\\windows\\system32";
  std::string m_fontsDir = "C:\\windows\\Fonts";
  std::string m_desktopDir, m_programsDir, m_startMenuDir, m_startupDir, m_programFilesDir;
  bool m_nt = true;
  bool m_started = false;
  int m_state = kInstallOk;
  std::string m_errorPath;
  std::string m_cause;
  long m_index = -1;
  bool m_restartNeeded = false;
  bool m_attributesChanged = false;
  std::string m_uninstaller;
  // What the installation placed, in order, so that a failure or Cancel can
  // take it back: new files and links, replaced files with the old one moved
  // aside, temporary files handed to a restart, new directories.
  struct Placed {
    enum Kind { kCreated, kReplaced, kPendingTemp, kDirectory } kind;
    std::string path;
    std::string backup;
    uint32_t attributes = 0;  // of the file replaced
  };
  std::vector<Placed> m_journal;
  std::vector<std::string> m_problems;
  std::vector<std::pair<std::string, std::string>> m_patched;
  std::unique_ptr<CDataReader> m_reader;
  CProgramRunner* m_runner = nullptr;
  std::optional<WineTools> m_wine;
  std::vector<std::string> m_newMenuLinks;
};
