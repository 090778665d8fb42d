/*
 * Runs the main window. Create loads its resources, restores the stored placement, sets up the
 * notification-area icon and starts a two-second timer whose ticks drive the setup detector. The
 * frame answers that detector through ISetupDetectionHost, using the application's settings, its
 * process counter and its wizard. Moves and resizes restart a single-shot timer, so the placement
 * is written once the user stops, while m_placing keeps the frame's own placing out of the
 * settings. Close and minimize hide the window instead of ending the program when it runs in the
 * notification area.
 */
#include "shell/MainFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include "browser/gui/WindowHelpers.h"
#include "database/gui/DelvaneDocument.h"
#include "engine/SnapshotEngine.h"
#include "framework/CommandActions.h"
#include "framework/Resources.h"
#include "platform/FileSystem.h"
#include "platform/ProcessList.h"
#include "settings/Settings.h"
#include "shell/CommandLine.h"
#include "shell/SentrackApp.h"
#include "tools/Trace.h"

namespace {

// The toolbar's buttons and the strings that label them.
const std::map<uint32_t, uint32_t> kToolbarLabels = {
    {32814, 50011}, {32787, 50189}, {32777, 50012}, {33773, 50013}, {33774, 50014}, {32809, 50015},
    {32788, 50016}, {32812, 50017}, {32785, 50192}, {57669, 50018}, {57664, 50019},
};
constexpr uint32_t kMainToolBar = 3;
constexpr uint32_t kTrayMenu = 175;
// The bitmap tiled behind the database windows (a texture of the settings'
// table: "Gray pattern").
constexpr uint32_t kClientTexture = 404;
constexpr int kStatusPanes = 5;
// 1 January 1980 00:00:00 as a file time: a date the system writes when it
// knows none.
constexpr uint64_t kNoDate = 119600064000000000ull;
// Each move or resize restarts the single-shot timer, so a drag writes the placement once, 500 ms
// after the last event.
constexpr int kSaveDelayMs = 500;
// The showCmd values kept in the stored placement.
constexpr int32_t kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

}  // namespace

CMainFrame::CMainFrame(CSentrackApp& app)
    : m_app(app),
      m_setupCounter([&app](const std::function<bool(const ProcessEntry&)>& visit) {
        ProcessListOptions options;
        options.prefixRoot = app.Prefix().Root();
        return EnumerateProcesses(options, visit);
      }) {
  m_saveTimer.setSingleShot(true);
  m_saveTimer.setInterval(kSaveDelayMs);
  connect(&m_saveTimer, &QTimer::timeout, this, [this] { SavePlacement(); });
}

CMainFrame::~CMainFrame() = default;

Status CMainFrame::Create() {
  // Each step hands its failure back unchanged, so the caller's message names the missing
  // resource.
  if (Status s = LoadFrame(kMainFrameResource); !s) return s;
  if (Status s = CreateToolBar(kMainToolBar, kToolbarLabels, CResources::Get().String(50189), true); !s) return s;
  CreateStatusBar(kStatusPanes);
  m_background = std::make_unique<CBMPMdiClient>(MdiArea());
  m_background->SetTexture(kClientTexture);
  // The default size, which stays in place when RestorePlacement rejects the stored rectangle.
  resize(900, 640);
  RestorePlacement();
  RefreshStatusPane();
  ApplyTraySetting();
  // The first count: a setup that runs already is not offered.
  m_detector = std::make_unique<CSetupDetector>(static_cast<ISetupDetectionHost&>(*this));
  m_detectionTimer.setInterval(kSetupDetectionMs);
  connect(&m_detectionTimer, &QTimer::timeout, this, [this] { PollSetupPrograms(); });
  m_detectionTimer.start();
  return Status::Ok();
}

void CMainFrame::PollSetupPrograms() {
  if (m_detector) m_detector->Tick();
}

bool CMainFrame::DetectionOn() { return m_app.Settings().GetDetectSetupPrograms(); }

bool CMainFrame::SetupTraceOn() { return m_app.Settings().IsTraceOn(TraceSwitch::kSetup); }

SetupCount CMainFrame::CountSetupPrograms(bool setupTrace) { return m_setupCounter.Count(setupTrace); }

CDelvaneDocument* CMainFrame::ActiveDatabase() const {
  auto* doc = dynamic_cast<CDelvaneDocument*>(ActiveDocument());
  // A window whose database is not open counts as none.
  return doc && doc->Database().IsOpen() ? doc : nullptr;
}

bool CMainFrame::MayAct() {
  CDelvaneDocument* doc = ActiveDatabase();
  // False only when the active open database is read-only; with no database, acting is allowed.
  return !(doc && doc->Database().IsReadOnly());
}

// A wizard step of -1 means no run is under way.
bool CMainFrame::WizardInProgress() { return m_app.Settings().GetWizardStep() != -1; }

bool CMainFrame::RunWizard(bool setupDetected, bool setupFinished) {
  return m_app.RunSetupWizard(setupDetected, setupFinished);
}

void CMainFrame::AppendSetupTrace(const std::string& text) {
  AppendToMachineFile(m_app.FileSystem(), kSetupTraceFile, text);
}

bool CMainFrame::ShowWizardTray(bool show) {
  // Set before ApplyTraySetting, which reads it to decide whether the icon is wanted.
  m_trayForWizard = show;
  ApplyTraySetting();
  if (!show) return true;
  // No icon could be made: the wizard must stay in sight.
  m_trayForWizard = m_tray != nullptr;
  return m_trayForWizard;
}

void CMainFrame::ApplyTraySetting() {
  bool wanted = (m_trayForWizard || m_app.Settings().GetRunInSystemTray()) && QSystemTrayIcon::isSystemTrayAvailable();
  if (!wanted) {
    m_tray.reset();
    return;
  }
  // An icon that exists already is kept, not made again.
  if (m_tray) return;
  m_tray = std::make_unique<CSystemTray>(*Actions(), [this](uint32_t command) { SendCommand(command); });
  Status why;
  if (!m_tray->Create(QString::fromStdString(CApplication::AppName()), windowIcon(), kTrayMenu, &why)) {
    // Only a status that carries a failure is shown; a failed Create with a success status stays
    // silent.
    if (!why) m_app.Messages().ShowMessage(why.Message());
    m_tray.reset();
    return;
  }
  // A double click on the icon restores the program's window.
  m_tray->SetDefaultMenuItem(kCmdRestore, false);
}

void CMainFrame::RefreshStatusPane() {
  CFileSystem& fs = m_app.FileSystem();
  CSettings& settings = m_app.Settings();
  QString text;
  FindData data;
  // A snapshot file whose write time is the no-date value counts as no snapshot and shows text
  // 50023.
  if (SnapshotFileExists(fs, settings) && fs.GetFileStatus(GetSnapshotFilePath(settings), data) &&
      FileTimeToU64(data.ftLastWriteTime) != kNoDate)
    text = CResources::Get().Format(50024, {FormatSnapshotAge(fs, settings)});
  else
    text = CResources::Get().String(50023);
  SetPaneText(0, text);
}

void CMainFrame::OnFrameMessage(uint32_t message) {
  switch (message) {
    case kMsgRefreshStatus: RefreshStatusPane(); break;
    case kMsgStartupHelp: m_app.ShowStartupHelp(true); break;
    case kMsgResumeWizard: m_app.OfferWizardResume(); break;
    default: break;
  }
}

bool CMainFrame::OnClose() {
  // Returns false in both cases: the frame never closes itself, and exit goes through the command,
  // which closes the documents.
  if (m_app.RunsInSystemTray()) {
    m_app.HidePrimary();
    return false;
  }
  m_app.OnCmdMsg(kCmdExit);
  return false;
}

bool CMainFrame::PlacementOnScreens(const QRect& normal, const QList<QRect>& screens) {
  // A stored rectangle with no width or height is rejected.
  if (normal.width() <= 0 || normal.height() <= 0) return false;
  // Enough of the title bar to take hold of the window lies on a screen,
  // whichever it is (left of or above the primary one included).
  const QRect title(normal.left(), normal.top(), normal.width(), std::min(normal.height(), 30));
  for (const QRect& screen : screens) {
    const QRect seen = screen.intersected(title);
    // An 800-pixel-wide window needs 50 visible pixels of its title on one screen: 40 fails and 60
    // passes. A 40-pixel-wide window needs all 40.
    if (seen.width() >= std::min(50, normal.width()) && seen.height() > 0) return true;
  }
  return false;
}

void CMainFrame::RestorePlacement() {
  WindowPlacement placement;
  m_app.Settings().ReadWindowPlacement(placement);
  QList<QRect> screens;
  for (QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
  const QRect normal(QPoint(placement.normalLeft, placement.normalTop),
                     QPoint(placement.normalRight - 1, placement.normalBottom - 1));
  if (PlacementOnScreens(normal, screens)) {
    m_placing = true;
    setGeometry(placement.normalLeft, placement.normalTop, placement.normalRight - placement.normalLeft,
                placement.normalBottom - placement.normalTop);
    // Maximizing comes after the normal geometry is set, so un-maximizing returns to it; a stored
    // minimized state is not restored.
    if (placement.showCmd == kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    m_placing = false;
  }
}

void CMainFrame::SavePlacement() {
  // A hidden window, such as one hidden to the notification area, leaves the stored placement as
  // it was.
  if (!isVisible()) return;
  WindowPlacement placement;
  // Read first, so fields not set here keep their stored values.
  m_app.Settings().ReadWindowPlacement(placement);
  // Falls back to the current geometry when Qt holds no normal geometry.
  QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  placement.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
  placement.normalLeft = normal.left();
  placement.normalTop = normal.top();
  // Written with exclusive right and bottom edges, matching what RestorePlacement expects.
  placement.normalRight = normal.left() + normal.width();
  placement.normalBottom = normal.top() + normal.height();
  m_app.Settings().WriteWindowPlacement(placement);
}

void CMainFrame::moveEvent(QMoveEvent* event) {
  CMDIFrameWnd::moveEvent(event);
  if (!m_placing && isVisible()) m_saveTimer.start();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  CMDIFrameWnd::resizeEvent(event);
  if (!m_placing && isVisible()) m_saveTimer.start();
}

void CMainFrame::changeEvent(QEvent* event) {
  CMDIFrameWnd::changeEvent(event);
  // Only when this frame is the primary window, since HidePrimary hides whatever window is
  // primary.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && m_app.RunsInSystemTray() &&
      m_app.PrimaryWindow() == this)
    m_app.HidePrimary();
}
