// CSnapshotEngine records the state of the machine in the snapshot file and,
// later, compares the live machine with that file and reports every
// difference to a recorder. A run is a snapshot run or an analysis run; both
// have the same three phases in this order: the file system, the INI files
// the file phase found, and the registry. File layout: doc/snapshot-format.md.
//
// A snapshot is written to "snapshot.dvs.tmp" beside its final name and
// renamed into place only when the run succeeded and the header was written
// (CloseFile), so a cancelled or failed snapshot never leaves a damaged file
// behind and an older snapshot survives until the new one is complete.
//
// Each side of a phase has its own source file: the snapshot side
// (FilePhase.cpp, IniPhase.cpp, RegistryPhase.cpp) appends its section at
// the end of the file and fills its header counters; the analysis side
// (FileCompare.cpp, IniCompare.cpp, RegistryCompare.cpp) reads its section
// back through the bounded reader and reports through the Report* helpers,
// which keep the change counters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/SnapshotFile.h"
#include "platform/Status.h"

class CFileRecord;
class CFileSystem;
class CLockFile;
struct DirectoryRecord;
class CRegKey;
class CRegValueRecord;
class CRegistry;
class CSettings;
class CSkipLibrary;
class IChangeRecorder;
class IMessageBox;
class IProgressWindow;
struct WalkEntry;

// The fixed English text shown when an analysis is started without a recorder.
constexpr char kNoRecorderMessage[] = "Internal Error: no pInstall in Document";

class CSnapshotEngine {
 public:
  enum class Mode { kAnalysis = 0, kSnapshot = 1 };
  // The six change counters of an analysis, zeroed at the start of each run.
  struct ChangeCounters {
    int32_t filesAdded = 0;
    int32_t filesDeleted = 0;
    int32_t filesUpdated = 0;
    int32_t registryAdded = 0;
    int32_t registryDeleted = 0;
    int32_t registryUpdated = 0;
  };

  // settings is the application's settings object: the engine scans its
  // selection and takes its IncludeCRC, INCLUDEVERSION and ignore patterns
  // now, also for an analysis. progress may be null (no window). skip is
  // the skip library whose rules leave noise out of an analysis (the
  // programs pass the process's, ProcessSkipLibrary); null applies none, as
  // a snapshot or a look at a snapshot's header needs none.
  CSnapshotEngine(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages,
                  IProgressWindow* progress, const CSkipLibrary* skip);
  // Closes a file still open; an unfinished snapshot is thrown away.
  ~CSnapshotEngine();
  CSnapshotEngine(const CSnapshotEngine&) = delete;
  CSnapshotEngine& operator=(const CSnapshotEngine&) = delete;

  // The Windows path of the snapshot file.
  void SetSnapshotPath(std::string winPath) { m_path = std::move(winPath); }
  const std::string& GetSnapshotPath() const { return m_path; }

  // Creates the temporary file beside the snapshot path and writes the
  // header (as it stands), the selection block and the scan directory list.
  // On failure no file is open and the next Run fails.
  Status OpenForWriting();
  // Opens the snapshot for an analysis and checks it: the header against the
  // file, the selection block (read into a settings object of the engine's
  // own, which then serves as its settings) and the scan directory list. A
  // damaged file is refused with a Corruption that names the offset; the
  // file is then closed. NotFound when there is no file.
  Status OpenForReading();
  // Reads and checks the header of the file open for reading.
  Status ReadHeader();
  // Whether the snapshot open for reading may be compared with this machine
  // under the settings of now: it must come from this machine (when it says
  // which) and cover what the settings select, the same scan directories
  // and registry roots, with no ignore pattern dropped since (one added
  // only leaves more out). IncludeCRC and INCLUDEVERSION may differ: CRCs
  // and version texts are compared only where both sides hold them.
  // InvalidArgument naming every difference, else Ok. An analysis run checks
  // this before it reports anything.
  Status CheckSnapshotFits() const;
  // Writes the header with the counters and the INI table of now.
  Status WriteHeader();
  // Runs the three phases. Analysis needs a recorder and a file open for
  // reading, a snapshot a file open for writing. False on failure or
  // Cancel; LastStatus says which.
  bool Run(Mode mode, IChangeRecorder* recorder);
  // Closes the file. A snapshot whose run succeeded and whose header was
  // written afterwards is flushed to disk and renamed over the snapshot
  // path; any other one is deleted. NotFound when no file was open.
  Status CloseFile();
  // Closes the file and deletes the snapshot; true when none exists after.
  bool RemoveSnapshotFile();
  // Closes the file and moves the snapshot to newPath (renaming, else
  // copying without overwriting and deleting the old one); true when moved.
  bool MoveSnapshotFile(const std::string& newPath);

  const ChangeCounters& Changes() const { return m_changes; }
  // Why the last open or run failed (Ok after success). Cancelled after a
  // Cancel; kDiskFull after a full disk, whose message was shown (WasShown).
  const Status& LastStatus() const { return m_status; }

  // What the engine holds.
  CSettings& Settings() const { return *m_settings; }
  const std::string& Banner() const { return m_banner; }
  int32_t Counter(HeaderCounter c) const { return m_counters[size_t(c)]; }
  int32_t IniFilesFound() const { return m_iniFound; }
  int32_t IniFilesRecorded() const { return m_iniRecorded; }
  int32_t IniOffset(int index) const;
  const std::vector<std::string>& IniFiles() const { return m_iniFiles; }
  const std::vector<std::string>& ScanDirectories() const { return m_scanDirs; }
  // The machine a snapshot open for reading was taken on, as its machine
  // record names it ("" for a file without one).
  const std::string& RecordedMachine() const { return m_recordedMachine; }
  // The machine this engine works on: the host directory behind its drive
  // C:, links resolved; "" when the machine has no drive C:.
  std::string MachineIdentity() const;
  int32_t ValuesScanned() const { return m_valuesScanned; }
  // The identity of the snapshot open for reading (32 hex digits, random
  // for each snapshot), "" for one written before snapshots carried it.
  const std::string& Identity() const { return m_identity; }
  // Whether the snapshot open for reading carried a check sum (and it
  // matched); false for one written before snapshots carried it, whose
  // damage cannot be found.
  bool IsChecked() const { return m_checked; }
  // Makes the snapshot about to be taken record every selected root whole,
  // as snapshots of the older kind did; for tests that read such files.
  void RecordRootsWhole() { m_registryPlacesOnce = false; }
  bool IncludeVersion() const { return m_includeVersion; }
  bool IncludeCrc() const { return m_includeCrc; }
  const std::vector<std::string>& IgnorePatterns() const { return m_ignorePatterns; }

  // The progress texts of the phases, filled from the counters of now.
  std::string DirectoriesScannedText() const;  // 50132
  std::string IniFoundText() const;            // 50133
  std::string FilesChangedText() const;        // 50134
  std::string KeysScannedText() const;         // 50137
  std::string RegistryChangedText() const;     // 50138
  // The fillers of those texts: " " for exactly one, else "s " (files) or
  // "ies " against "y " (registry entries).
  static const char* FileFiller(int32_t count) { return count == 1 ? " " : "s "; }
  static const char* EntryFiller(int32_t count) { return count == 1 ? "y " : "ies "; }

 private:
  // ---- The phases (one source file each) --------------------------------
  // The scan directory list a selection gives on this machine.
  std::vector<std::string> ScanDirectoryListFor(const CSettings& settings) const;
  // The machine record at the end of a snapshot (doc/snapshot-format.md):
  // appended after the registry section, read when the file is opened.
  void WriteMachineRecord();
  // The check record that ends the file (doc/snapshot-format.md): written
  // when the file is complete, verified before anything else is read.
  Status AppendCheckRecord();
  Status ReadCheckRecord();
  Status ReadMachineRecord();
  // Snapshot side: each appends its section and fills its counters.
  bool ScanFileSystem();
  bool StoreIniFiles();
  bool ScanRegistry();
  // Analysis side: each reads its section and reports the differences.
  bool CompareFileSection();
  bool CompareIniFiles();
  bool CompareRegistrySection();
  // The file comparison's steps (FileCompare.cpp): one directory record
  // against the live directory, and a directory the snapshot does not know
  // with its whole tree. FileWalk keeps where the snapshot's walk was, so
  // that the comparison leaves out what the walk left out (loops, second
  // links to a directory). False after Cancel.
  struct FileWalk;
  bool CompareDirectory(DirectoryRecord& record, FileWalk& walk);
  bool ReportNewDirectoryTree(const std::string& fullPath, FileWalk& walk);
  // The live record of a listed entry with the version text and CRC asked
  // for (read now when the listing did not read them).
  void LiveRecord(const WalkEntry& entry, const std::string& fullPath, bool version, bool crc, CFileRecord& record);
  // True when a recorded file and the live one differ in what both sides
  // recorded (CRC and version text only when the snapshot holds them too).
  bool FileDiffers(const CFileRecord& recorded, const CFileRecord& live) const;
  // The INI comparison's steps (IniCompare.cpp).
  void ReportNewIniFile(const std::string& path);
  void ReportVanishedIniFile(const std::string& contents, const std::string& path);
  void CompareChangedIniFile(const std::string& contents, const std::string& path);
  // The registry comparison's steps (RegistryCompare.cpp): one live key
  // against its key record, and a key the snapshot does not know with its
  // whole tree (depth = levels below its root). False after Cancel.
  bool CompareKey(const CRegKey& key, const std::string& keyPath, int depth, std::span<CRegValueRecord> values,
                  std::span<CRegValueRecord> subkeys);
  bool ReportNewKeyTree(const CRegKey& parent, const std::string& name, const std::string& keyPath, int depth);
  // After a registry difference was counted: every 50th of a kind shows the
  // counts and asks about Cancel; false when the user cancelled.
  bool RegistryChangeCounted(int32_t counter);

  // ---- Helpers for the phases -------------------------------------------
  // The skip library of the analysis; one that keeps everything when none
  // was given.
  const CSkipLibrary& Skip() const;
  // Records why the run fails (the first reason given).
  bool Fail(Status status);
  // After writing: false (with the reason kept, and message 62457 shown
  // for a full disk) when the file could not be written or grew past the
  // 2 GiB that its 32-bit offsets address.
  bool CheckWritten();
  // Asks the progress window whether the user confirmed a Cancel.
  bool Cancelled();
  // Adds an INI file found by the file phase. A snapshot keeps at most
  // kMaxIniBlocks (the table's size); false when this one was left out.
  bool AddIniFile(const std::string& path);
  // Null-safe progress operations.
  void ShowTitle(const std::string& text, bool clearLines);
  void ShowLine(int line, const std::string& text);
  void ClearLines();
  void BarRange(int low, int high);
  void BarPos(int pos);
  void BarStep(int step);
  void BarStepIt();
  // Hand one difference to the recorder and count it.
  void ReportAddedFile(const std::string& directory, const CFileRecord& current);
  void ReportDeletedFile(const std::string& directory, const CFileRecord& snapshot);
  void ReportModifiedFile(const std::string& directory, const CFileRecord& snapshot, const CFileRecord& current);
  void ReportAddedValue(const std::string& keyPath, const CRegValueRecord& current);
  void ReportDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot);
  void ReportModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                           const CRegValueRecord& current);
  void ReportIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                     const std::string& before, const std::string& after);

  CSettings* m_settings;                     // the application's, or m_ownedSettings
  CSettings* m_appSettings;                  // the application's
  std::unique_ptr<CSettings> m_ownedSettings;  // a snapshot's recorded selection
  CFileSystem& m_fs;
  CRegistry& m_registry;
  IMessageBox& m_messages;
  IProgressWindow* m_progress;
  const CSkipLibrary* m_skip;
  IChangeRecorder* m_recorder = nullptr;
  Mode m_mode = Mode::kSnapshot;

  CSnapshotWriter m_writer;
  CSnapshotReader m_reader;
  std::string m_path;
  std::string m_tempPath;
  std::string m_banner = kSnapshotBanner;

  std::array<int32_t, kHeaderCounterCount> m_counters{};
  int32_t m_valuesScanned = 0;
  int32_t m_iniFound = 0;
  int32_t m_iniRecorded = 0;
  std::vector<int32_t> m_iniOffsets;
  ChangeCounters m_changes;
  std::vector<std::string> m_iniFiles;
  // The INI files whose file records the analysis found changed.
  std::unordered_set<std::string> m_iniFilesChanged;
  std::vector<std::string> m_scanDirs;
  std::string m_recordedMachine;
  // Whether the snapshot records each place of the registry once
  // (engine/RegistryScope.h) rather than every selected root whole; for a
  // snapshot being read, what its machine record says.
  bool m_registryPlacesOnce = true;
  std::string m_identity;
  bool m_checked = false;

  bool m_includeVersion;
  bool m_includeCrc;
  std::vector<std::string> m_ignorePatterns;

  Status m_status;
  bool m_runSucceeded = false;
  bool m_headerWritten = false;
};

// The snapshot file's path: the backup directory and "snapshot.dvs".
std::string GetSnapshotFilePath(CSettings& settings);
// True when the snapshot file exists and is not empty.
bool SnapshotFileExists(CFileSystem& fs, CSettings& settings);
// The age of the snapshot file as text ("1 day 01 hour 01 minute ", or
// "nicht sehr" under a minute).
std::string FormatSnapshotAge(CFileSystem& fs, CSettings& settings);
// The same for an age in seconds.
std::string FormatSnapshotAgeSeconds(int64_t seconds);
// Deletes the snapshot file without an engine; true when none exists after.
bool DeleteSnapshotFile(CFileSystem& fs, CSettings& settings);
// Moves "snapshot.dvs" from one backup directory to another, when there is
// one: renamed, or copied and deleted across file systems. A snapshot in the
// new directory is replaced only when the user agrees (text 50300); declining
// keeps both, and Ok. Two names of one directory move nothing. A failure is
// shown (text 50301) and returned AsShown; the snapshot then stays where it was.
Status MoveSnapshotFileTo(CFileSystem& fs, IMessageBox& messages, const std::string& oldDir, const std::string& newDir);
// Takes the lock that lets one snapshot or analysis at a time use the backup
// directory (the file kSnapshotLockName there), and removes the temporary
// files that earlier runs left there when they were killed. Busy, naming the
// process that holds it, when another run holds the lock.
Status LockSnapshot(CFileSystem& fs, CSettings& settings, CLockFile& lock);
// Shows message 62461 (the snapshot has an invalid format) with the reason.
// The warning for a snapshot written before snapshots carried a check sum.
std::string UncheckedSnapshotText(const std::string& path);
void ShowSnapshotInvalid(IMessageBox& messages, const Status& reason);

// The take-snapshot command: checks the backup directory (message 50037),
// asks before replacing an existing snapshot (50155), runs the engine and
// puts the new snapshot in place. Returns Ok with a new snapshot, Cancelled
// (not shown) when the user declined or cancelled, else the reason, which
// has been shown to the user (WasShown).
Status TakeSnapshot(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages,
                    IProgressWindow* progress);
