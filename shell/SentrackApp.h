// The application object of the window program: start-up in its fixed
// order (settings, the language library, one instance per user and
// machine, the control panel, the main frame, the database template and
// "Default.dvc", the posted start-up messages, a command-line option), the
// application-wide commands (take snapshot, exit, the primary window), and
// what it holds for the whole run: the machine, its registry and file
// system, the settings, the language library and the program's resources.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "browser/gui/ReportCommands.h"
#include "talk/ProgressWindow.h"
#include "framework/Application.h"
#include "framework/RecentFileList.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Resources.h"
#include "settings/gui/Configuration.h"
#include "shell/CommandLine.h"
#include "shell/SingleInstance.h"
#include "tools/LanguageLibrary.h"

class CControlPanel;
class CDelvaneDBDoc;
class CDocTemplate;
class CMainFrame;
class CSettings;
class IInstallNameDialog;

// The fixed English texts of start-up (the language library is not there yet).
constexpr char kNoLanguageLibraryMessage[] = "NO LANGUAGE DLL AVAILABLE. COULD NOT LOAD: ";
constexpr char kLanguageLibraryCorruptMessage[] = "Language DLL may be corrupt...";

// Commands of the application.
constexpr uint32_t kCmdShowControlPanel = 32787;  // the control panel becomes the primary window
constexpr uint32_t kCmdRestore = 32837;           // show the primary window again (notification icon)
constexpr uint32_t kCmdUpdates = 32785;           // open the project's page
constexpr uint32_t kCmdAbout = 57664;
constexpr uint32_t kCmdHelpTopics = 57667;        // the help's contents (F1)
constexpr uint32_t kCmdTour = 32812;              // the help's tour
constexpr uint32_t kCmdStartupHelp = 32818;       // the start-up help dialog, always shown
constexpr uint32_t kCmdHelp = 57669;              // the toolbar's help button: the help's contents
constexpr uint32_t kCmdNewDatabase = 57600;       // a new install database, opened in its window
constexpr uint32_t kCmdOpenDatabase = 57601;
constexpr uint32_t kCmdPrinterSetup = 57606;      // the page of the prints that follow
// The resource numbers of start-up.
constexpr uint32_t kMainFrameResource = 128;
constexpr uint32_t kDatabaseTemplateResource = 129;
// The recent files of the File menu, kept in this settings section as File1 ...
constexpr size_t kRecentFiles = 5;
constexpr char kSectionRecentFiles[] = "Recent File List";

// The file dialog of the database commands: a save dialog that asks before
// replacing a file (new database, open false) or an open dialog, titled
// title, in the folder startDir (host path), for install databases; false
// when cancelled, else the chosen file's host path.
using DatabaseChooser = std::function<bool(QWidget* parent, bool open, const std::string& title,
                                           const std::string& startDir, std::string& path)>;
// The windows' file dialog.
DatabaseChooser StandardDatabaseChooser();

class CSentrackApp : public CApplication {
 public:
  // args: the command line after the program's name.
  explicit CSentrackApp(std::vector<std::string> args);
  ~CSentrackApp() override;

  bool InitInstance() override;
  int ExitInstance() override;

  // ---- What the application holds (valid after the first start-up steps).
  const CommandLine& Arguments() const { return m_commandLine; }
  const CPrefix& Prefix() const { return m_prefix; }
  CRegistry& Registry() { return m_registry; }
  CFileSystem& FileSystem() { return *m_fs; }
  CSettings& Settings() { return *m_settings; }
  const CLanguageLibrary& LanguageLibrary() const { return m_language; }
  CMainFrame* Frame() const { return m_frame.get(); }
  CControlPanel* Panel() const { return m_panel.get(); }
  CDocTemplate* DatabaseTemplate() const { return m_databaseTemplate; }
  // The start-up steps done, in order ("settings", "language", ...), for
  // whoever needs to know how far start-up came.
  const std::vector<std::string>& Steps() const { return m_steps; }

  // ---- The primary window: the one of control panel and main frame that is
  // shown, hidden and restored as the program's window.
  QWidget* PrimaryWindow() const { return m_primary; }
  // Makes the window primary, shows it and brings it up.
  void ShowAsPrimary(QWidget* window);
  // Hides the primary window (the notification area keeps the program).
  void HidePrimary();
  // True when the program lives in the notification area.
  bool RunsInSystemTray() const;

  // ---- Commands.
  // Opens an install database in a window (or shows its window when it is
  // open already) and puts it first in the recent files; false, after the
  // user was told why, when it cannot be opened.
  bool OpenDatabase(const std::string& hostPath);
  const CRecentFileList& RecentFiles() const { return m_recent; }
  // New (57600): asks for a file (title 50043), creates an empty install
  // database there and opens it. False when cancelled or when it failed
  // (said to the user).
  bool NewDatabaseCommand();
  // Open (57601): asks for a file (title 50027) and opens it.
  bool OpenDatabaseCommand();
  // The folder the database dialogs start in: DatabaseDir (host path), or
  // "" when it lies on no drive.
  std::string DatabaseFolder() const;
  // The dialog of both, in place of the windows' (tests).
  void SetDatabaseChooser(DatabaseChooser chooser) { m_databaseChooser = std::move(chooser); }
  // The printer setup's dialogs, in place of the windows' (tests).
  void SetReportDialogs(ReportDialogs dialogs) { m_reportDialogs = std::move(dialogs); }
  // Builds the Packlet of an installation: asks for the file and the
  // options, then builds it with the progress window.
  void BuildPacklet(QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, const std::string& name);
  // Take snapshot (33773): Ok with a new snapshot; the failure otherwise,
  // already shown to the user.
  Status TakeSnapshotCommand();
  // Configure (32777): the configuration sheet, then a new snapshot when a
  // saved change made the old one stale. Ok, or the snapshot's failure
  // (shown).
  Status ConfigureCommand();
  // What the configuration pages work with on this machine.
  ConfigurationContext ConfigurationServices();
  // Sets the choosers the configuration pages use in place of the windows'
  // dialogs (tests); an empty context takes the windows' again.
  void SetConfigurationChoosers(ConfigurationContext choosers) { m_choosers = std::move(choosers); }
  // Runs the guided recording (Wizard/gui/VovozevEvaroz.h): setupDetected
  // and setupFinished give its short forms of setup detection, neither the
  // pages from the stored step on. True when it was finished rather than
  // cancelled. The step of a finished setup-detected run stays in progress
  // (2) for the setup's end.
  bool RunSetupWizard(bool setupDetected, bool setupFinished);
  bool WizardOpen() const { return m_wizardOpen; }
  // The wizard command (32814): a new run, or, while one is in progress,
  // the question whether it should stop waiting (50025) or start again
  // (50026).
  void WizardCommand();
  // At start-up: a run that a restart interrupted is offered (50020); No
  // ends it and brings the databases it closed back.
  void OfferWizardResume();
  // The notification icon's restore command (32837).
  void RestoreCommand();
  // The open databases closed for a setup, the list kept in the settings
  // (the active one on top), and opened again afterwards (also after a
  // restart); the list is used once.
  void CloseDatabasesForSetup();
  void ReopenDatabases();
  // Starts the programs the wizard runs; tests put a failing one in.
  CProgramRunner& ProgramRunner() { return m_runner ? *m_runner : m_defaultRunner; }
  void SetProgramRunner(CProgramRunner* runner) { m_runner = runner; }

  // Without a display no dialog can be answered: a command that would ask
  // in one is refused instead.
  void SetHeadless(bool headless) { m_headless = headless; }
  // The name dialog of the analysis, in place of the window's (tests).
  void SetNameDialog(IInstallNameDialog* dialog) { m_nameDialog = dialog; }

  // The update page of the settings (Settings\UpdatePage, else the machine
  // default); empty when none is set.
  std::string UpdatePage() const;
 public:
  // Opens the help pages of the language in use at a topic (0: the
  // contents) with the desktop's browser. The page's path, or "" when the
  // pages are missing (said to the user).
  std::string ShowHelp(uint32_t context);
  // The start-up help dialog (157): Yes opens the tour; its check box is
  // the ShowHelpOnStartup setting. atStartup: only when that setting is on
  // and the program does not run in the notification area.
  void ShowStartupHelp(bool atStartup);
  // The help page for a language (beside the program, in help/LANG/).
  static std::string HelpPagePath(Language language);
 private:

 private:
  // A message with the error icon where the message box has one.
  void ShowError(const std::string& text);
  bool OpenMachine();
  bool LoadLanguageLibrary();
  bool CreateWindows();
  void RegisterCommands();
  void SaveRecentFiles();
  // Runs the wizard for a command of the user (not setup detection's), in
  // its normal form or, with setupFinished, its closing pages.
  void RunWizardForUser(bool setupFinished);
  // Runs the command-line option; false when it failed or does not exist.
  bool RunOption();

  std::vector<std::string> m_args;
  CommandLine m_commandLine;
  CPrefix m_prefix;
  CRegistry m_registry;
  std::unique_ptr<CPrefixFileSystem> m_fs;
  std::unique_ptr<CSettings> m_settings;
  CLanguageLibrary m_language;
  CResourceTable m_programResources;
  CSingleInstance m_instance;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CControlPanel> m_panel;
  CDocTemplate* m_databaseTemplate = nullptr;
  QPointer<QWidget> m_primary;
  IInstallNameDialog* m_nameDialog = nullptr;
  ConfigurationContext m_choosers;
  DatabaseChooser m_databaseChooser = StandardDatabaseChooser();
  ReportDialogs m_reportDialogs = StandardReportDialogs();
  // The name the command line gave the analysis it runs; empty otherwise.
  std::string m_analysisName;
  bool m_headless = false;
  bool m_wizardOpen = false;
  CProgramRunner m_defaultRunner;
  CProgramRunner* m_runner = nullptr;
  CRecentFileList m_recent{kRecentFiles};
  bool m_startHidden = false;
  bool m_commandFailed = false;
  std::vector<std::string> m_steps;
};

// The application object of the window program while it exists, else null.
CSentrackApp* SentrackApp();
