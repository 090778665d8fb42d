/*
 * Adapts the application object to the wizard's host interface: each method forwards to m_app, its
 * main frame or the setup-run helpers, and most check for a missing frame first. The Wine tools
 * are looked up once and cached for preparing setups and for waiting on a setup or the prefix. The
 * new and open database commands are sent to the frame as its File New and File Open command ids,
 * while Database opens a file directly and then finds its document in the database template.
 */
#include "shell/WizardHost.h"

#include "Wizard/SetupRun.h"
#include "database/gui/DelvaneDocument.h"
#include "framework/DocTemplate.h"
#include "framework/FileDialog.h"
#include "framework/FrameWnd.h"
#include "settings/Settings.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "talk/Messages.h"

namespace {
constexpr uint32_t kCmdFileNew = 57600;
constexpr uint32_t kCmdFileOpen = 57601;
}  // namespace

CSettings& CAppWizardHost::Settings() { return m_app.Settings(); }
CFileSystem& CAppWizardHost::FileSystem() { return m_app.FileSystem(); }
CRegistry& CAppWizardHost::Registry() { return m_app.Registry(); }
IMessageBox& CAppWizardHost::Messages() { return m_app.Messages(); }
QWidget* CAppWizardHost::Frame() { return m_app.Frame(); }

// False when no primary window is set, not only when it is hidden.
bool CAppWizardHost::PrimaryVisible() { return m_app.PrimaryWindow() && m_app.PrimaryWindow()->isVisible(); }

void CAppWizardHost::HidePrimary() { m_app.HidePrimary(); }

void CAppWizardHost::ShowPrimary() {
  QWidget* primary = m_app.PrimaryWindow();
  // Falls back to the main frame when no primary window is set.
  m_app.ShowAsPrimary(primary ? primary : static_cast<QWidget*>(m_app.Frame()));
}

// Without a frame, both this and TakeWaitEnded report false instead of acting.
bool CAppWizardHost::ShowWaitIcon(bool show) { return m_app.Frame() && m_app.Frame()->ShowWizardTray(show); }

bool CAppWizardHost::TakeWaitEnded() { return m_app.Frame() && m_app.Frame()->TakeWaitEnded(); }

bool CAppWizardHost::ConfigureForWizard(QWidget* parent) {
  return RunConfiguration(ConfigureForm::kWizard, m_app.ConfigurationServices(), parent);
}

Status CAppWizardHost::TakeSnapshot() { return m_app.TakeSnapshotCommand(); }

void CAppWizardHost::CloseDatabasesForSetup() { m_app.CloseDatabasesForSetup(); }

void CAppWizardHost::ReopenDatabases() { m_app.ReopenDatabases(); }

CDelvaneDocument* CAppWizardHost::ActiveDatabase() {
  return m_app.Frame() ? m_app.Frame()->ActiveDatabase() : nullptr;
}

CDelvaneDocument* CAppWizardHost::Database(const std::string& hostPath) {
  // OpenDatabase has already told the user why it failed; null then, or when there is no template
  // to search.
  if (!m_app.OpenDatabase(hostPath) || !m_app.DatabaseTemplate()) return nullptr;
  // dynamic_cast yields null if the document found is not a CDelvaneDocument.
  return dynamic_cast<CDelvaneDocument*>(m_app.DatabaseTemplate()->FindDocument(hostPath));
}

void CAppWizardHost::OpenDatabaseCommand() {
  // Goes through the frame's command handling as its File Open id; nothing happens without a
  // frame.
  if (m_app.Frame()) m_app.Frame()->SendCommand(kCmdFileOpen);
}

void CAppWizardHost::NewDatabaseCommand() {
  if (m_app.Frame()) m_app.Frame()->SendCommand(kCmdFileNew);
}

Status CAppWizardHost::Analyze(CDelvaneDocument& doc, AnalyzeResult& result) {
  Status s = doc.Analyze(&result);
  // The status pane is refreshed whether or not the analysis succeeded.
  if (m_app.Frame()) m_app.Frame()->RefreshStatusPane();
  return s;
}

void CAppWizardHost::BuildPacklet(QWidget* parent, CDelvaneDocument& doc, int32_t instnum, const std::string& name) {
  m_app.BuildPacklet(parent, doc.Database(), instnum, name);
}

bool CAppWizardHost::ChooseSetupProgram(QWidget* parent, std::string& hostPath) {
  CFileDialog dialog(true, "exe", QString(), QString::fromStdString(FormatString(50627)), parent);
  dialog.SetTitle(QString::fromStdString(FormatString(50628)));
  // Cancel or an empty path leaves hostPath unchanged.
  if (dialog.DoModal() != kIdOk || dialog.GetPathName().isEmpty()) return false;
  hostPath = dialog.GetPathName().toStdString();
  return true;
}

const WineTools* CAppWizardHost::Wine() {
  // Looked up once; a failed search is remembered too, so later calls return null without
  // searching again.
  if (!m_wineLooked) {
    m_wineLooked = true;
    m_wineFound = FindWine(m_wine);
  }
  return m_wineFound ? &m_wine : nullptr;
}

Status CAppWizardHost::PrepareSetup(const std::string& commandLine, ProgramRun& run) {
  return MakeSetupRun(commandLine, m_app.Prefix(), m_app.FileSystem(), Wine(), run);
}

Status CAppWizardHost::StartSetup(const ProgramRun& run, std::unique_ptr<CStartedProgram>& started) {
  return m_app.ProgramRunner().Start(run, started);
}

Status CAppWizardHost::WaitForSetup(CStartedProgram& setup, const std::function<bool()>& tick) {
  int exitCode = 0;
  return ::WaitForSetup(setup, m_app.ProgramRunner(), m_app.Prefix(), Wine(), tick, exitCode);
}

Status CAppWizardHost::WaitForPrefix(const std::function<bool()>& tick) {
  return ::WaitForPrefix(m_app.ProgramRunner(), m_app.Prefix(), Wine(), tick);
}
