#include "shell/SentrackApp.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QUrl>

#include "DelvaneObjects/gui/PackletCommand.h"
#include "DelvaneObjects/AnalyzeInstallation.h"
#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/RegistryExportCommand.h"
#include "database/gui/DelvaneDocument.h"
#include "engine/SnapshotEngine.h"
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/FrameWnd.h"
#include "framework/DocTemplate.h"
#include "framework/QtMessageBox.h"
#include "framework/Resources.h"
#include "platform/HostFileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Process.h"
#include "settings/Settings.h"
#include "shell/ControlPanel.h"
#include "shell/MainFrame.h"
#include "shell/WizardHost.h"
#include "talk/Messages.h"
#include "tools/SkipLibrary.h"
#include "tools/Trace.h"

// The program's own resources (shell/res/resources.txt), linked in.
extern "C" const ResourceTableHeader ProgramResourceTable;

CSentrackApp* SentrackApp() { return dynamic_cast<CSentrackApp*>(CApplication::Current()); }

CSentrackApp::CSentrackApp(std::vector<std::string> args) : m_args(std::move(args)) {}

CSentrackApp::~CSentrackApp() {
  // Windows and documents go first; they use what follows.
  m_panel.reset();
  m_frame.reset();
  ProcessTrace().SetFileSystem(nullptr);
  SetTextSource({});
  CResources::Get().SetLanguageTable(nullptr);
  CResources::Get().SetProgramTable(nullptr);
}

void CSentrackApp::ShowError(const std::string& text) {
  if (auto* qt = dynamic_cast<CQtMessageBox*>(&Messages()))
    qt->ShowWithIcon(text, MsgButtons::kOk, CQtMessageBox::Icon::kError);
  else
    Messages().ShowMessage(text);
}

bool CSentrackApp::OpenMachine() {
  Status s = m_commandLine.prefixDir.empty() ? CPrefix::Locate(m_prefix) : CPrefix::Open(m_commandLine.prefixDir, m_prefix);
  if (s) s = CRegistry::Open(m_prefix, m_registry);
  if (!s) {
    ShowError(FormatString(kTextMachineUnusable, {s.Message()}));
    return false;
  }
  m_fs = std::make_unique<CPrefixFileSystem>(m_prefix);
  return true;
}

bool CSentrackApp::LoadLanguageLibrary() {
  std::string name = ChooseLanguageLibrary(m_settings->GetLanguageDllSetting());
  // The texts shown before the library loads, and any it lacks, in its language.
  SetBuiltInLanguage(LanguageOfLibrary(name));
  Status s = m_language.Load(name);
  if (!s) {
    ShowError(kNoLanguageLibraryMessage + name);
    return false;
  }
  if (!m_language.HasLanguageExport()) Messages().ShowMessage(kLanguageLibraryCorruptMessage);
  // A library without a usable table loads, and every window then names
  // the resource it misses; say once what is wrong with the table.
  if (!m_language.ResourceStatus() && !m_language.ResourceStatus().IsNotFound())
    Messages().ShowMessage(m_language.ResourceStatus().Message());
  SetTextSource(m_language.AsTextSource());
  CResources::Get().SetLanguageTable(&m_language.Resources(), m_language.FileName());
  return true;
}

bool CSentrackApp::RunsInSystemTray() const {
  // Without a notification area a hidden program could not be brought back.
  return m_settings && m_settings->GetRunInSystemTray() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool CSentrackApp::InitInstance() {
  m_commandLine = ParseCommandLine(m_args);
  if (!m_commandLine.error.empty()) {
    ShowError("sentrack: " + m_commandLine.error);
    SetExitCode(2);
    return false;
  }
  SetExitCode(1);
  Status s = m_programResources.Attach(&ProgramResourceTable, "the program");
  if (s) CResources::Get().SetProgramTable(&m_programResources);

  // 1. The machine and the settings.
  if (!OpenMachine()) return false;
  m_settings = std::make_unique<CSettings>(m_registry);
  // What the program's installer sets up on a machine that never had it:
  // the folders for snapshots and databases.
  if (Status d = m_settings->InstallMachineDefaults(); !d) SENTRACK_TRACE(TraceSwitch::kGeneric, d.Message());
  m_settings->LoadTraceSwitches();
  m_settings->LoadSnapshotSelection();
  ProcessTrace().SetFileSystem(m_fs.get());
  ProcessTrace().SetSwitches(m_settings->GetTraceSwitches());
  m_steps.push_back("settings");
  // The detail lists show sizes as the settings say and add dropped files
  // through this machine's drives.
  CDelvaneTreeView::SetListContext([this] {
    CExplorerListView::CContext context;
    context.format = {m_settings->GetDisplayFileSizeInK(), m_settings->ThousandsSeparator()};
    context.messages = &Messages();
    context.status = [this](const std::string& text) {
      if (CMDIFrameWnd* frame = MainFrame()) frame->SetPaneText(1, QString::fromStdString(text));
    };
    context.files = m_fs.get();
    context.settings = m_settings.get();
    context.prepareExport = [this](RegistryExportRequest& request) {
      uint32_t codePage = kDefaultAnsiCodePage;
      if (ReadAnsiCodePage(m_registry, codePage)) request.codePage = codePage;
      request.initialDir = RegistryExportFolder(*m_settings, m_prefix);
    };
    context.buildPacklet = [this](QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, const std::string& name) {
      BuildPacklet(parent, doc, instnum, name);
    };
    context.windowsPathOf = [this](const std::string& hostPath, std::string& winPath) {
      Status s = m_prefix.WindowsPathOfHost(hostPath, winPath);
      return s.IsNotFound() ? Status::NotFound(FormatString(kTextNotOnAnyDrive, {hostPath})) : s;
    };
    return context;
  });

  // 2. The language library: from here on every text and window is its.
  if (!LoadLanguageLibrary()) return false;
  m_steps.push_back("language");

  // 3. and 4. The name, and one instance per user and machine: a second
  // start ends without a word.
  SetAppName(kAppTitle);
  s = m_instance.Acquire(m_prefix.Root());
  if (s.GetCode() == Status::Code::kAlreadyExists) {
    m_steps.push_back("second instance");
    SetExitCode(0);
    return false;
  }
  if (!s) SENTRACK_TRACE(TraceSwitch::kGeneric, "running without the single-instance lock: " + s.Message());
  m_steps.push_back("single instance");

  // 6. The recent files of the File menu.
  std::vector<std::string> recent;
  for (size_t i = 1; i <= kRecentFiles; ++i)
    recent.push_back(m_settings->GetString(kSectionRecentFiles, "File" + std::to_string(i), ""));
  m_recent.Assign(recent);

  // 7. Settings maintenance: with all fixed disks scanned, the scan
  // directory slots keep only what lies elsewhere.
  if (m_settings->GetAllFixedDisks()) m_settings->DropFixedDiskScanDirs(*m_fs);

  // 9. to 12. The windows and the document template.
  m_startHidden = RunsInSystemTray();
  if (!CreateWindows()) return false;
  RegisterCommands();

  // 13. A database named on the command line.
  if (!m_commandLine.databaseFile.empty()) {
    OpenDatabase(m_commandLine.databaseFile);
    m_steps.push_back("open " + m_commandLine.databaseFile);
  }
  // 14. The default database.
  std::string defaultPath;
  if (Status d = LocateDefaultDatabase(*m_settings, *m_fs, Messages(), defaultPath); d) {
    OpenDatabase(defaultPath);
    m_steps.push_back("open Default.dvc");
  } else {
    SENTRACK_TRACE(TraceSwitch::kGeneric, "no default database: " + d.Message());
  }

  // 15. The panel comes up, and three messages follow once the event loop
  // runs, in this order.
  if (m_args.empty() && !m_startHidden) ShowAsPrimary(m_panel.get());
  m_frame->UpdateCommandUI();
  m_panel->SetLoading(false);
  m_frame->PostFrameMessage(kMsgResumeWizard);
  m_frame->PostFrameMessage(kMsgStartupHelp);
  m_frame->PostFrameMessage(kMsgRefreshStatus);
  m_steps.push_back("posted");

  // 16. A command-line option runs its command, then the program ends.
  if (!m_args.empty()) {
    if (m_commandLine.showPanel && !m_startHidden) ShowAsPrimary(m_panel.get());
    if (m_commandLine.command) {
      bool ok = RunOption();
      m_steps.push_back("option");
      m_frame->SendCommand(kCmdExit);
      SetExitCode(ok ? 0 : 1);
      return false;
    }
  }
  SetExitCode(0);
  return true;
}

bool CSentrackApp::CreateWindows() {
  // 10. The control panel, modeless, in its loading state.
  m_panel = std::make_unique<CControlPanel>(*this);
  if (Status s = m_panel->Create(); !s) {
    ShowError(s.Message());
    m_panel.reset();
    return false;
  }
  m_panel->SetLoading(true);
  m_steps.push_back("control panel");

  // 11. The main frame with menu 128.
  m_frame = std::make_unique<CMainFrame>(*this);
  SetMainFrame(m_frame.get());
  if (Status s = m_frame->Create(); !s) {
    ShowError(s.Message());
    return false;
  }
  m_steps.push_back("main frame");

  // 12. The document template of the install databases.
  auto docTemplate = std::make_unique<CDocTemplate>(
      kDatabaseTemplateResource,
      [this] {
        DocumentServices services;
        services.messages = &Messages();
        services.settings = m_settings.get();
        services.fs = m_fs.get();
        services.registry = &m_registry;
        services.skip = &ProcessSkipLibrary();
        services.progress = [this] { return NewProgressWindow(); };
        services.statusRefresh = [this] {
          if (m_frame) m_frame->PostFrameMessage(kMsgRefreshStatus);
        };
        services.commandDone = [this](uint32_t, const Status& s) { m_commandFailed = !s; };
        services.nameDialog = m_nameDialog;
        services.analysisName = &m_analysisName;
        services.restart = [this] {
          CProgramRunner runner;
          return RestartMachine(m_prefix, m_registry, *m_fs, runner);
        };
        return std::make_unique<CDelvaneDocument>(std::move(services));
      },
      [] { return new CDelvaneTreeView; });
  m_databaseTemplate = m_frame->AddDocTemplate(std::move(docTemplate));
  m_frame->ShowRecentFiles(m_recent);
  m_steps.push_back("document template");
  return true;
}

void CSentrackApp::RegisterCommands() {
  OnCommand(kCmdTakeSnapshot, [this] {
    Status s = TakeSnapshotCommand();
    m_commandFailed = !s;
  });
  OnCommand(kCmdConfigure, [this] {
    Status s = ConfigureCommand();
    m_commandFailed = !s;
  });
  OnCommand(kCmdExit, [this] {
    // Ends the program whatever the notification-area setting says, unless
    // a window holds what it could not save and the user keeps it open.
    if (m_frame && !m_frame->CanCloseAllDocuments()) return;
    if (m_panel) m_panel->hide();
    if (m_frame) {
      m_frame->CloseAllDocuments();
      m_frame->hide();
    }
    Quit(ExitCode());
  });
  OnCommand(kCmdShowControlPanel, [this] {
    if (m_frame) m_frame->hide();
    ShowAsPrimary(m_panel.get());
  });
  OnCommand(kCmdRestore, [this] { RestoreCommand(); });
  OnCommand(kCmdWizard, [this] { WizardCommand(); });
  OnCommand(kCmdUpdates, [this] {
    std::string page = UpdatePage();
    if (!page.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(page)));
  });
  OnUpdate(kCmdUpdates, [this](CCmdUI& ui) { ui.Enable(!UpdatePage().empty()); });
  for (size_t i = 0; i < kRecentFiles; ++i) {
    OnCommand(kCmdRecentFile1 + uint32_t(i), [this, i] {
      if (i >= m_recent.Files().size()) return;
      std::string path = m_recent.Files()[i];  // opening changes the list
      OpenDatabase(path);
    });
    OnUpdate(kCmdRecentFile1 + uint32_t(i), [this, i](CCmdUI& ui) { ui.Enable(i < m_recent.Files().size()); });
  }
  OnCommand(kCmdNewDatabase, [this] { m_commandFailed = !NewDatabaseCommand(); });
  OnCommand(kCmdOpenDatabase, [this] { m_commandFailed = !OpenDatabaseCommand(); });
  OnCommand(kCmdPrinterSetup, [this] { RunPrinterSetup(m_primary, m_reportDialogs); });
  OnCommand(kCmdHelpTopics, [this] { ShowHelp(0); });
  OnCommand(kCmdHelp, [this] { ShowHelp(0); });
  OnCommand(kCmdTour, [this] { ShowHelp(kCmdTour); });
  OnCommand(kCmdStartupHelp, [this] { ShowStartupHelp(false); });
  OnCommand(kCmdAbout, [this] {
    CDialog about(100, m_primary);
    about.DoModal();
  });
}

std::string CSentrackApp::HelpPagePath(Language language) {
  const std::string program = ProgramPath();
  return program.substr(0, program.rfind('/') + 1) + "help/" + (language == Language::kGerman ? "de" : "en") +
         "/index.html";
}

std::string CSentrackApp::ShowHelp(uint32_t context) {
  // Contexts of windows and commands carry an offset.
  if (context > 0x20000) context -= 0x20000;
  else if (context > 0x10000) context -= 0x10000;
  const std::string page = HelpPagePath(BuiltInLanguage());
  if (m_settings && m_settings->GetTraceSwitches()[static_cast<int>(TraceSwitch::kHelp)]) {
    Messages().ShowMessage(FormatText("Helping with file (%s) dwData=%ld(0x%x) nCmd=%d(0x%x)\n",
                                      {page, long(context), context, context ? 1 : 3, context ? 1 : 3}));
  }
  struct stat st;
  if (::stat(page.c_str(), &st) != 0) {
    Messages().ShowMessage(FormatString(50617, {page}));
    return "";
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
  if (context != 0) url.setFragment(QString::number(context));
  QDesktopServices::openUrl(url);
  return page;
}

void CSentrackApp::ShowStartupHelp(bool atStartup) {
  if (!m_settings) return;
  if (atStartup && (RunsInSystemTray() || !m_settings->GetShowHelpOnStartup())) return;
  CDialog dialog(157, m_primary);
  if (dialog.Create() && dialog.Item<QCheckBox>(1135)) {
    dialog.Item<QCheckBox>(1135)->setChecked(m_settings->GetShowHelpOnStartup());
  }
  const int answer = dialog.DoModal();
  if (answer < 0) return;
  if (auto* box = dialog.Item<QCheckBox>(1135)) m_settings->SetShowHelpOnStartup(box->isChecked());
  if (answer == kIdYes) ShowHelp(kCmdTour);
}

std::string CSentrackApp::UpdatePage() const {
  if (!m_settings) return "";
  std::string page = m_settings->GetString(kSectionSettings, "UpdatePage", "");
  return page.empty() ? m_settings->GetMachineDefault(kSectionSettings, "UpdatePage") : page;
}

bool CSentrackApp::RunOption() {
  uint32_t command = m_commandLine.command;
  CCmdUI ui(command);
  if (!m_frame->RouteUpdate(ui)) {
    ShowError(FormatString(kTextOptionNotAvailable, {command}));
    return false;
  }
  if (command == kCmdAnalyze && !m_commandLine.hasAnalyzeName && m_headless && !m_nameDialog &&
      ReadNameFile(*m_fs, *m_settings).empty()) {
    // Found out before the analysis, which would use up the snapshot.
    ShowError(FormatString(kTextNameNeedsDisplay));
    return false;
  }
  if (command == kCmdWizard && m_headless) {
    ShowError(FormatString(kTextWizardNeedsDisplay));
    return false;
  }
  if (command == kCmdConfigure && m_headless) {
    // A sheet in memory only would wait for an answer for ever.
    ShowError(FormatString(kTextConfigureNeedsDisplay));
    return false;
  }
  if (command == kCmdAnalyze && m_commandLine.hasAnalyzeName) {
    // Checked before the analysis, which would use up the snapshot.
    Status usable = CheckInstallationNameStatus(m_commandLine.analyzeName);
    if (!usable) {
      ShowError(usable.Message());
      return false;
    }
    // The analysis takes the name from here, in memory: a file would be
    // shared with every other analysis of the machine.
    m_analysisName = m_commandLine.analyzeName;
  }
  m_commandFailed = false;
  m_frame->SendCommand(command);
  m_analysisName.clear();
  return !m_commandFailed;
}

DatabaseChooser StandardDatabaseChooser() {
  return [](QWidget* parent, bool open, const std::string& title, const std::string& startDir, std::string& path) {
    CFileDialog dialog(open, "dvc", QString(), QString::fromStdString(FormatString(kTextDatabaseFilter)), parent);
    dialog.SetTitle(QString::fromStdString(title));
    if (!startDir.empty()) dialog.SetInitialDir(QString::fromStdString(startDir));
    if (dialog.DoModal() != kIdOk) return false;
    path = dialog.GetPathName().toStdString();
    return !path.empty();
  };
}

std::string CSentrackApp::DatabaseFolder() const {
  std::string folder;
  if (!m_settings || !m_prefix.ToHostPath(m_settings->GetDatabaseDir(), folder)) return "";
  return folder;
}

bool CSentrackApp::NewDatabaseCommand() {
  std::string path;
  if (!m_databaseChooser ||
      !m_databaseChooser(m_primary, false, FormatString(kTextNewDatabaseTitle), DatabaseFolder(), path))
    return false;
  // The database of an open window stays as it is: its window reads it.
  if (m_databaseTemplate && m_databaseTemplate->FindDocument(path)) {
    Messages().ShowString(kTextDatabaseOpenInWindow, MsgButtons::kOk, {path});
    return false;
  }
  {
    // Created by a document of its own, which then lets go of the file; the
    // window's document opens it as any other.
    CDelvaneDBDoc created(Messages());
    if (!created.CreateNewDatabase(path)) return false;
  }
  return OpenDatabase(path);
}

bool CSentrackApp::OpenDatabaseCommand() {
  std::string path;
  if (!m_databaseChooser ||
      !m_databaseChooser(m_primary, true, FormatString(kTextOpenDatabaseTitle), DatabaseFolder(), path))
    return false;
  return OpenDatabase(path);
}

void CSentrackApp::BuildPacklet(QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, const std::string& name) {
  RunPackletBuild(parent, doc, instnum, name, {m_prefix, m_registry, *m_fs, *m_settings, Messages()});
}

bool CSentrackApp::OpenDatabase(const std::string& path) {
  const std::string hostPath = path;  // may be an entry of the list changed below
  HostFileStatus status;
  bool opened = false;
  // A file that is gone is the user's news, no fault of a database.
  if (HostFileSystem().GetStatus(hostPath, status).IsNotFound())
    Messages().ShowString(kTextNoSuchDatabase, MsgButtons::kOk, {hostPath});
  else
    opened = m_databaseTemplate && m_databaseTemplate->OpenDocumentFile(hostPath);
  // A file that cannot be opened leaves the list, as it would fail again.
  if (opened) m_recent.Add(hostPath);
  else m_recent.Remove(hostPath);
  SaveRecentFiles();
  if (m_frame) m_frame->ShowRecentFiles(m_recent);
  return opened;
}

void CSentrackApp::SaveRecentFiles() {
  for (size_t i = 0; i < kRecentFiles; ++i) {
    std::string file = i < m_recent.Files().size() ? m_recent.Files()[i] : "";
    std::string key = "File" + std::to_string(i + 1);
    if (m_settings->GetString(kSectionRecentFiles, key, "") != file) m_settings->SetString(kSectionRecentFiles, key, file);
  }
}

void CSentrackApp::ShowAsPrimary(QWidget* window) {
  if (!window) return;
  if (m_primary && m_primary != window) m_primary->hide();
  m_primary = window;
  window->showNormal();
  window->raise();
  window->activateWindow();
}

void CSentrackApp::HidePrimary() {
  if (m_primary) m_primary->hide();
}

Status CSentrackApp::TakeSnapshotCommand() {
  std::unique_ptr<IProgressWindow> progress = NewProgressWindow();
  Status s = TakeSnapshot(*m_settings, *m_fs, m_registry, Messages(), progress.get());
  progress.reset();
  if (m_frame) m_frame->RefreshStatusPane();
  return s;
}

ConfigurationContext CSentrackApp::ConfigurationServices() {
  ConfigurationContext context = m_choosers;
  context.settings = m_settings.get();
  context.fs = m_fs.get();
  context.prefix = &m_prefix;
  context.messages = &Messages();
  context.languageDir = ProgramDir();
  return context;
}

Status CSentrackApp::ConfigureCommand() {
  bool stale = RunConfiguration(ConfigureForm::kFull, ConfigurationServices(), m_primary, [this] {
    if (m_frame) m_frame->ApplyTraySetting();
  });
  if (m_frame) m_frame->RefreshStatusPane();
  if (m_panel) m_panel->ReloadTexture();
  if (!stale) return Status::Ok();
  Status s = TakeSnapshotCommand();
  // Declining the new snapshot is the user's choice, no failure.
  return s.GetCode() == Status::Code::kCancelled ? Status::Ok() : s;
}

bool CSentrackApp::RunSetupWizard(bool setupDetected, bool setupFinished) {
  if (m_wizardOpen) return false;
  m_wizardOpen = true;
  CAppWizardHost host(*this);
  const bool finished = RunVovozevEvaroz(host, setupDetected, setupFinished);
  m_wizardOpen = false;
  if (m_frame) {
    m_frame->RefreshStatusPane();
    m_frame->ShowWizardTray(false);
  }
  return finished;
}

void CSentrackApp::RunWizardForUser(bool setupFinished) {
  const bool finished = RunSetupWizard(false, setupFinished);
  // Setup detection did not start this run; it follows how the run ended.
  if (m_frame && m_frame->Detector()) m_frame->Detector()->WizardEnded(finished);
}

void CSentrackApp::WizardCommand() {
  if (m_settings->GetWizardStep() == kStepNone) {
    RunWizardForUser(false);
    return;
  }
  if (Messages().ShowString(50025, MsgButtons::kYesNo, {kProgramName}) == MsgAnswer::kYes) {
    if (m_frame) m_frame->SetWaitEnded();
    return;
  }
  // A run that is open already is not started a second time.
  if (m_wizardOpen) return;
  if (Messages().ShowString(50026, MsgButtons::kYesNo, {kProgramName}) != MsgAnswer::kYes) return;
  m_settings->SetWizardStep(kStepNone);
  RunWizardForUser(false);
}

void CSentrackApp::OfferWizardResume() {
  if (m_settings->GetWizardStep() == kStepNone || m_wizardOpen) return;
  if (Messages().ShowString(50020, MsgButtons::kYesNo) == MsgAnswer::kYes) {
    RunWizardForUser(false);
    return;
  }
  m_settings->SetWizardStep(kStepNone);
  m_settings->SetWizardRecord("", -1);
  // The databases the interrupted run closed for its setup.
  ReopenDatabases();
}

void CSentrackApp::RestoreCommand() {
  if (m_primary && m_primary->isVisible()) return;
  const int32_t step = m_settings->GetWizardStep();
  if (step == kStepNone || (!m_wizardOpen && step < kStepSnapshot)) {
    // Without an open wizard nothing else could bring the window back.
    ShowAsPrimary(m_primary ? m_primary.data() : m_panel.get());
    return;
  }
  if (step < kStepSnapshot) return;
  if (Messages().ShowString(50025, MsgButtons::kYesNo, {kProgramName}) != MsgAnswer::kYes) return;
  if (step == kStepSnapshot && !m_wizardOpen) {
    if (m_frame && m_frame->Detector()) m_frame->Detector()->SetBaseline(0);
    RunWizardForUser(true);
    return;
  }
  if (m_frame) m_frame->SetWaitEnded();
}

void CSentrackApp::CloseDatabasesForSetup() {
  if (!m_frame) return;
  const CDocument* active = m_frame->ActiveDocument();
  const std::string top = active ? active->GetPathName() : std::string();
  m_settings->ClearReopenList();
  std::vector<std::string> others;
  for (const auto& docTemplate : m_frame->DocTemplates()) {
    for (const auto& doc : docTemplate->Documents()) {
      if (doc->GetPathName() != top) others.push_back(doc->GetPathName());
    }
  }
  for (const auto& docTemplate : m_frame->DocTemplates()) docTemplate->CloseAllDocuments();
  if (Status s = m_settings->WriteReopenList(others, top); !s) Messages().ShowMessage(s.Message());
}

void CSentrackApp::ReopenDatabases() {
  if (!m_settings->ShouldReopenDatabases()) return;
  std::vector<std::string> docs;
  std::string top;
  m_settings->ReadReopenList(docs, top);
  m_settings->ClearReopenList();
  for (const std::string& path : docs) OpenDatabase(path);
  // The one that was active comes last, so that it is active again.
  if (!top.empty()) OpenDatabase(top);
}

int CSentrackApp::ExitInstance() {
  if (m_frame) m_frame->CloseAllDocuments();
  m_panel.reset();
  m_frame.reset();
  SetMainFrame(nullptr);
  m_instance.Release();
  return CApplication::ExitInstance();
}
