// CMainFrame: the main window, the frame with child windows for the open
// install databases. Menu 128, toolbar 3 with its labels, a status bar whose
// first pane tells the snapshot's age, the window's placement kept in the
// settings, and the messages start-up posts to it.
#pragma once

#include <QTimer>

#include <memory>
#include <utility>

#include "Wizard/SetupDetection.h"
#include "framework/FrameWnd.h"
#include "tools/SetupPrograms.h"

class CBMPMdiClient;
class CDelvaneDocument;
class CSystemTray;

class CSentrackApp;

// Messages posted to the main frame (by start-up and by the analysis).
constexpr uint32_t kMsgRefreshStatus = 5120;  // refresh the status pane
constexpr uint32_t kMsgStartupHelp = 5121;    // the start-up help (its dialog comes with the help)
constexpr uint32_t kMsgResumeWizard = 5138;   // offer to resume an interrupted wizard run

// Setup detection polls every two seconds (timer 1 of the main frame).
constexpr int kSetupDetectionMs = 2000;

class CMainFrame : public CMDIFrameWnd, private ISetupDetectionHost {
 public:
  explicit CMainFrame(CSentrackApp& app);
  ~CMainFrame() override;

  // Menu, accelerators and icon 128, the toolbar, the status bar and the
  // stored placement. Fails, naming the resource, when one is missing.
  Status Create();
  // Pane 0: "Aktueller Schnappschuss ist %s alt" (50024) with the age of the
  // snapshot, or "Kein Schnappschuss." (50023).
  void RefreshStatusPane();
  // Shows the notification-area icon (icon 128, menu 175 with "Restore" as
  // its default item) while RunInSystemTray is on and the desktop has a
  // notification area, and removes it otherwise.
  void ApplyTraySetting();
  bool HasTrayIcon() const { return m_tray != nullptr; }
  CSystemTray* Tray() const { return m_tray.get(); }
  // The client area's background: texture 404 tiled.
  CBMPMdiClient& Background() const { return *m_background; }
  // The notification-area icon while the wizard waits out of the way
  // (also when RunInSystemTray is off); false when the desktop has no
  // notification area. Hiding it keeps the icon of RunInSystemTray.
  bool ShowWizardTray(bool show);
  // The user said that the wizard should stop waiting (50025): set here,
  // read and cleared by the wizard.
  void SetWaitEnded() { m_waitEnded = true; }
  bool TakeWaitEnded() { return std::exchange(m_waitEnded, false); }
  // The install database of the active window when it is open; else null.
  CDelvaneDocument* ActiveDatabase() const;
  // Setup detection's state; null before Create.
  CSetupDetector* Detector() const { return m_detector.get(); }
  // The poll of setup detection, as its timer runs it.
  void PollSetupPrograms();

 protected:
  void OnFrameMessage(uint32_t message) override;
  // The status pane follows the snapshot also when something else took or
  // used it up.
  void OnIdle() override { RefreshStatusPane(); }
  // In the notification area closing only hides the window.
  bool OnClose() override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void RestorePlacement();

 public:
  // Whether a stored window rectangle can be used: enough of its title bar
  // lies on one of the screens (any screen, at any coordinates).
  static bool PlacementOnScreens(const QRect& normal, const QList<QRect>& screens);

 private:
  void SavePlacement();

  // Setup detection's view of the program.
  bool DetectionOn() override;
  bool SetupTraceOn() override;
  SetupCount CountSetupPrograms(bool setupTrace) override;
  bool MayAct() override;
  bool WizardInProgress() override;
  bool RunWizard(bool setupDetected, bool setupFinished) override;
  void AppendSetupTrace(const std::string& text) override;

  CSentrackApp& m_app;
  // Set while the program itself places the window: that is no placement
  // of the user's to keep.
  bool m_placing = false;
  QTimer m_saveTimer;
  std::unique_ptr<CSystemTray> m_tray;
  std::unique_ptr<CBMPMdiClient> m_background;
  CSetupProgramCounter m_setupCounter;
  std::unique_ptr<CSetupDetector> m_detector;
  QTimer m_detectionTimer;
  bool m_waitEnded = false;
  bool m_trayForWizard = false;
};
