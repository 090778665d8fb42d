// The analyse command of an install database: compares the machine with its
// snapshot and records every difference as one new installation of the open
// database (CInstallContainer), names it (from "name.txt" in the backup
// directory, else through the name dialog), gives it the activity summary as
// its long description and deletes the snapshot, which serves exactly one
// analysis.
//
// The whole recording is one transaction: a failure, a Cancel or a crash
// before the end leaves the database exactly as it was. The snapshot is kept
// until the installation is in the file, so an analysis that fails can be run
// again; after a failure the user decides whether it goes (text 50040).
//
// The procedure talks to the user through the document's message box, a
// progress window and a name dialog, so the window program, sentrack-cli
// and the tests share it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/InstallName.h"
#include "engine/SnapshotEngine.h"
#include "platform/Status.h"

class CDelvaneDBDoc;
class CFileSystem;
class CRegistry;
class CSettings;
class CSkipLibrary;
class IProgressWindow;

// The name file: its first line names the next analysed installation.
inline constexpr char kNameFileName[] = "name.txt";
// Less free space than this on the backup directory's drive gets a warning.
inline constexpr int64_t kAnalysisSpaceNeeded = 10000000;
// The settings name under which the low-space warning can be suppressed.
inline constexpr char kDiskSpaceMessageName[] = "SNAPSHOTDISKSPACE";

// The name dialog (dialog 105, "Wie heißt die von Ihnen installierte
// Software?"): the suggestions in its list, the name and description edits
// preset with name and description.
class IInstallNameDialog {
 public:
  virtual ~IInstallNameDialog() = default;
  // True on OK, with what the user entered in name and description; false
  // on Cancel. The procedure checks the name and shows the dialog again
  // while it is empty, holds a forbidden character or is taken.
  virtual bool Ask(const std::vector<std::string>& suggestions, std::string& name, std::string& description) = 0;
};

// What the analysis uses besides the document.
struct AnalyzeEnvironment {
  AnalyzeEnvironment(CSettings& s, CFileSystem& f, CRegistry& r, const CSkipLibrary& k)
      : settings(s), fs(f), registry(r), skip(k) {}
  CSettings& settings;  // the application's: backup directory, wizard step, suppressed messages
  CFileSystem& fs;
  CRegistry& registry;
  const CSkipLibrary& skip;  // its rules leave noise out (the programs pass the process's)
  IProgressWindow* progress = nullptr;       // may be null (no window)
  IInstallNameDialog* nameDialog = nullptr;  // null: the name must be given or come from the name file
  // The installation's name as the caller was given it (a command line); it
  // takes the place of the name file. Checked like every name: one that is
  // not usable or is taken goes to the name dialog, or fails the analysis
  // without one.
  std::string name;
  // Answers the question whether to remove the snapshot after a failed
  // analysis with No without asking (unattended runs: a retry needs it).
  bool keepSnapshotOnFailure = false;
  // Restarts the machine, so that what a setup left for the next start
  // (pending file renames, WININIT.INI, RunOnce entries; see
  // platform/PendingRestart.h) is done before the analysis; without it the
  // question is not asked. A failure is shown and the analysis goes on.
  std::function<Status()> restart;
  // Refreshes the main window's status (it then shows that there is no
  // snapshot); may be empty.
  std::function<void()> statusRefresh;
};

// What a successful analysis recorded.
struct AnalyzeResult {
  int32_t instnum = -1;
  std::string name;
  std::string summary;  // the activity summary, plain text
  CSnapshotEngine::ChangeCounters changes;
};

// True when the command can run: the database is open and writable and a
// snapshot exists.
bool CanAnalyzeInstallation(const CDelvaneDBDoc& doc, CFileSystem& fs, CSettings& settings);

// Runs the analysis on the document's database and adds the new installation
// to its list (hint 2 to the views). Returns Ok when the installation was
// recorded; Cancelled (not shown) when the user stopped (low disk space,
// Cancel during the run, Cancel in the name dialog); otherwise the reason,
// which has been shown to the user (WasShown). After a failure the database
// is as it was.
Status AnalyzeInstallation(CDelvaneDBDoc& doc, const AnalyzeEnvironment& env, AnalyzeResult* result = nullptr);

// The name file's Windows path in the backup directory.
std::string GetNameFilePath(CSettings& settings);
// Writes name as the first line of the name file, so that the next analysis
// takes it without asking (the command line's "-analyze=NAME").
Status WriteNameFile(CFileSystem& fs, CSettings& settings, std::string_view name);
// The name in the name file: its first line, at most 1020 characters,
// trailing blanks removed; "" when there is no file or it is empty.
std::string ReadNameFile(CFileSystem& fs, CSettings& settings);

// The activity summary: "The installation performed the following
// activity:" and the six counters, one line each, then "Installed " and
// installedAt.
std::string AnalysisSummary(const CSnapshotEngine::ChangeCounters& changes, std::string_view installedAt);
// A local date and time in the user's default format (the locale's date and
// time).
std::string LocalDateTimeText(std::time_t when);
// The description as rich text: tabs and line feeds become \tab and \par,
// carriage returns go, the fixed header and trailer go round it. Backslashes
// and braces are escaped and characters beyond ASCII written as \uN, so any
// text comes back as it was entered.
std::string DescriptionToRichText(std::string_view text);
// The names that the installation's added uninstall entries give
// (DisplayName under HKLM\...\CurrentVersion\Uninstall), in row order, with
// the forbidden characters (the quotes of the stored form among them) removed.
Status CollectNameSuggestions(CDelvaneDBDoc& doc, int32_t instnum, std::vector<std::string>& out);
