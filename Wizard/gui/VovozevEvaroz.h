// The guided recording: a wizard that checks the configuration, takes a
// snapshot, runs the setup and waits for it, records the installation in the
// open database and builds its Packlet. How far a run got is kept in the
// settings (the step), so that a run interrupted by a restart (or a crash)
// goes on where it stopped the next time the program starts. Setup
// detection opens the same wizard in two short forms: when a setup starts
// (its first pages, ending with the snapshot) and when it has ended (the
// recording and the Packlet).
//
// The wizard works through IWizardHost: the application lends it the
// machine, its windows, its databases and the setup's process.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "Wizard/WizardFlow.h"
#include "framework/PropertySheetWithLogo.h"
#include "platform/Process.h"
#include "platform/Status.h"
#include "settings/gui/TOBSPropertyPage.h"

class CChoiceWindowBtn;
class CDelvaneDocument;
class CFileSystem;
class CRegistry;
class CSettings;
class IMessageBox;

// The pages' dialogs and controls.
constexpr uint32_t kPageSetupStarting = 172;
constexpr uint32_t kPageConfigure = 160;
constexpr uint32_t kPageSnapshot = 158;
constexpr uint32_t kPageRunInstall = 159;
constexpr uint32_t kPageAnalyze = 133;
constexpr uint32_t kPageBuildPacklet = 173;
constexpr uint32_t kDialogOpenOrNewDatabase = 164;
constexpr uint32_t kIdWizardText = 1010;       // each page's text
constexpr uint32_t kIdSummary = 1002;          // the configure page's summary
constexpr uint32_t kIdConfigure = 1001;        // ... and its button
constexpr uint32_t kIdSetupCommand = 1008;     // the setup's command line (combo box)
constexpr uint32_t kIdBrowseSetup = 1009;
constexpr uint32_t kIdWaitChoice = 1062;       // how long to wait for the setup
constexpr uint32_t kIdBuildPacklet = 1015;
constexpr uint32_t kIdOpenDatabase = 1110;     // dialog 164
constexpr uint32_t kIdNewDatabase = 1111;

class IWizardHost {
 public:
  virtual ~IWizardHost() = default;
  virtual CSettings& Settings() = 0;
  virtual CFileSystem& FileSystem() = 0;
  virtual CRegistry& Registry() = 0;
  virtual IMessageBox& Messages() = 0;
  // The main frame: the wizard's parent, brought to the front first.
  virtual QWidget* Frame() = 0;

  // The program's primary window (control panel or main frame).
  virtual bool PrimaryVisible() = 0;
  virtual void HidePrimary() = 0;
  virtual void ShowPrimary() = 0;
  // The notification-area icon while the wizard waits hidden; false when
  // the desktop has no notification area (then the wizard stays shown).
  virtual bool ShowWaitIcon(bool show) = 0;
  // The main frame's wait-ended flag, read and cleared: the user said the
  // wizard should stop waiting.
  virtual bool TakeWaitEnded() = 0;

  // The configuration sheet in its wizard form: true when a saved change
  // made the snapshot stale.
  virtual bool ConfigureForWizard(QWidget* parent) = 0;
  // The take-snapshot command (it asks before replacing a snapshot).
  virtual Status TakeSnapshot() = 0;

  // The databases: closed (and listed) before the setup runs, reopened
  // afterwards; the active one; the open and new-database commands.
  virtual void CloseDatabasesForSetup() = 0;
  virtual void ReopenDatabases() = 0;
  virtual CDelvaneDocument* ActiveDatabase() = 0;
  // The open database at a host path, opened when it is not; null when it
  // cannot be (the user was told).
  virtual CDelvaneDocument* Database(const std::string& hostPath) = 0;
  virtual void OpenDatabaseCommand() = 0;
  virtual void NewDatabaseCommand() = 0;
  // The analysis of the active database: Ok when an installation was
  // recorded (result says which).
  virtual Status Analyze(CDelvaneDocument& doc, AnalyzeResult& result) = 0;
  // Builds the Packlet of an installation (the save dialog first).
  virtual void BuildPacklet(QWidget* parent, CDelvaneDocument& doc, int32_t instnum, const std::string& name) = 0;

  // The setup: the file dialog that picks it (a host path), the run made of
  // the command line, starting it, and the wait for it and then for the
  // prefix's Windows programs (tick every 200 ms; false ends the wait).
  virtual bool ChooseSetupProgram(QWidget* parent, std::string& hostPath) = 0;
  virtual Status PrepareSetup(const std::string& commandLine, ProgramRun& run) = 0;
  virtual Status StartSetup(const ProgramRun& run, std::unique_ptr<CStartedProgram>& started) = 0;
  virtual Status WaitForSetup(CStartedProgram& setup, const std::function<bool()>& tick) = 0;
  // The wait for the prefix's Windows programs alone (before recording).
  virtual Status WaitForPrefix(const std::function<bool()>& tick) = 0;
};

// The wizard's window: a sheet of pages in wizard form with the logo.
class CVovozevEvarozSheet : public CPropertySheetWithLogo {
 public:
  CVovozevEvarozSheet(IWizardHost& host, QWidget* parent);
  IWizardHost& Host() { return m_host; }

  // The configure page reported a change that makes the snapshot stale.
  bool m_configurationChanged = false;

  // Waits for the setup or the prefix while the sheet stays usable, the
  // page's text saying so: Cancel then asks whether to stop waiting.
  // Cancelled when the user ended the wait.
  Status Wait(const std::function<Status(const std::function<bool()>& tick)>& wait);

  // Stay-on-top hint on or off.
  void SetTopmost(bool on);

 protected:
  void reject() override;

 private:
  IWizardHost& m_host;
  bool m_waiting = false;
  bool m_endWait = false;
};

// Runs the wizard: setupDetected gives the pages up to the snapshot,
// setupFinished the recording and the Packlet; neither the pages from the
// stored step on. True when it ended with Finish. The step left behind is
// none, except after a setup-detected run that was not cancelled.
bool RunVovozevEvaroz(IWizardHost& host, bool setupDetected, bool setupFinished);
