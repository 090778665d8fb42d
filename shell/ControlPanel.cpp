#include "shell/ControlPanel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>

#include "framework/Document.h"
#include "framework/Resources.h"
#include "database/gui/DelvaneDocument.h"
#include "settings/Settings.h"
#include "shell/CommandLine.h"
#include "shell/MainFrame.h"
#include "browser/gui/DelvaneTreeView.h"
#include "shell/SentrackApp.h"

namespace {

constexpr uint32_t kPanelDialog = 152;
constexpr int kTimerMs = 1000;
constexpr uint32_t kCmdHelpContents = 57667;

// The command each button sends (the installations button shows the main
// frame and sends none).
const struct {
  uint32_t button;
  uint32_t command;
} kButtons[] = {
    {kPanelInstall, kCmdWizard},         {kPanelConfigure, kCmdConfigure}, {kPanelSnapshot, kCmdTakeSnapshot},
    {kPanelAnalyze, kCmdAnalyze},        {kPanelPacklet, kCmdBuildPacklet}, {kPanelHelp, kCmdHelpContents},
    {kPanelExit, kCmdExit},              {kPanelUpdates, kCmdUpdates},
};

}  // namespace

CControlPanel::CControlPanel(CSentrackApp& app) : CDialog(kPanelDialog), m_app(app) {
  m_timer.setInterval(kTimerMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { UpdateButtons(); });
}

Status CControlPanel::Create() {
  if (Status s = CDialog::Create(); !s) return s;
  for (const auto& b : kButtons)
    if (!Item(b.button))
      return Status::NotFound(CResources::Get().SourceName() + ", dialog 152 has no button " +
                              std::to_string(b.button));
  setWindowTitle(QString::fromStdString(FormatString(kTextPanelTitle, {CApplication::AppName()})));
  setWindowIcon(CResources::Get().Icon(128));
  ReloadTexture();
  for (const auto& b : kButtons) {
    uint32_t command = b.command;
    OnCommand(b.button, [this, command] {
      RunCommand(command);
      if (command == kCmdConfigure) ReloadTexture();
    });
  }
  OnCommand(kPanelInstallations, [this] {
    if (CMainFrame* frame = m_app.Frame()) {
      hide();
      m_app.ShowAsPrimary(frame);
    }
  });
  m_timer.start();
  return Status::Ok();
}

void CControlPanel::SetLoading(bool loading) {
  m_loading = loading;
  if (loading) {
    setWindowTitle(QString::fromStdString(FormatString(kTextPanelLoading)));
    if (Form()) Form()->setEnabled(false);
  } else {
    setWindowTitle(QString::fromStdString(FormatString(kTextPanelTitle, {CApplication::AppName()})));
    if (Form()) Form()->setEnabled(true);
    UpdateButtons();
    if (QWidget* first = Item(kPanelSnapshot)) first->setFocus();
  }
}

void CControlPanel::ReloadTexture() {
  int bitmap = CSettings::TextureBitmap(m_app.Settings().GetTexture());
  SetBackgroundTexture(this, bitmap ? CResources::Get().Bitmap(uint32_t(bitmap)) : QPixmap());
}

void CControlPanel::UpdateButtons() {
  if (m_loading) return;
  CMainFrame* frame = m_app.Frame();
  for (const auto& b : kButtons) {
    QWidget* button = Item(b.button);
    if (!button) continue;
    CCmdUI ui(b.command);
    bool enabled = frame && frame->RouteUpdate(ui) && ui.IsEnabled();
    if (b.button == kPanelPacklet) {
      // A package is built from an installation of the active database.
      auto* doc = frame ? dynamic_cast<CDelvaneDocument*>(frame->ActiveDocument()) : nullptr;
      enabled = enabled && doc && doc->Database().IsOpen();
    }
    button->setEnabled(enabled);
  }
  if (QWidget* installations = Item(kPanelInstallations)) installations->setEnabled(frame != nullptr);
}

void CControlPanel::RunCommand(uint32_t command) {
  CMainFrame* frame = m_app.Frame();
  if (!frame) return;
  setEnabled(false);
  frame->SendCommand(command);
  setEnabled(true);
  UpdateButtons();
}

void CControlPanel::reject() {
  // Escape closes the panel as its close button does.
  close();
}

void CControlPanel::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (m_app.RunsInSystemTray()) {
    hide();
    return;
  }
  m_app.OnCmdMsg(kCmdExit);
}

void CControlPanel::changeEvent(QEvent* event) {
  CDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && m_app.RunsInSystemTray()) hide();
}
