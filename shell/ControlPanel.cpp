/*
 * Builds the control panel and the installation chooser used by its Packlet button. Create checks
 * that every button of kButtons exists, then binds each one to a command that RunCommand sends to
 * the main frame; the Packlet and installations buttons get their own handlers. A one-second timer
 * calls UpdateButtons, which asks the frame's command routing whether each command may run now and
 * does nothing while the panel is loading. Closing or minimizing hides the panel when the program
 * runs in the notification area; otherwise closing sends the exit command.
 */
#include "shell/ControlPanel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>
#include <QListWidget>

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
// frame and the Packlet button asks for an installation first: they send
// none).
const struct {
  uint32_t button;
  uint32_t command;
} kButtons[] = {
    {kPanelInstall, kCmdWizard},         {kPanelConfigure, kCmdConfigure}, {kPanelSnapshot, kCmdTakeSnapshot},
    {kPanelAnalyze, kCmdAnalyze},        {kPanelHelp, kCmdHelpContents}, {kPanelExit, kCmdExit},
    {kPanelUpdates, kCmdUpdates},
};

}  // namespace

CSelectInstallationDialog::CSelectInstallationDialog(std::vector<std::string> names, QWidget* parent)
    : CDialog(kSelectInstallationDialog, parent), m_names(std::move(names)) {}

// Returns false after a message when the list or the OK button is missing. OK starts disabled and
// then follows the selection, and a double click goes through OnOK, which checks the selection
// again.
bool CSelectInstallationDialog::OnInitDialog() {
  auto* list = Item<QListWidget>(kSelectInstallationList);
  QWidget* ok = Item(kIdOk);
  if (!list || !ok) {
    AppMessages().ShowMessage(CResources::Get().SourceName() + ", dialog 166 has no list 1108 or no OK button");
    return false;
  }
  for (const std::string& name : m_names) list->addItem(QString::fromStdString(name));
  // Without a name of its own, the list takes the dialog's title for assistive technology.
  if (list->accessibleName().isEmpty()) list->setAccessibleName(windowTitle());
  ok->setEnabled(false);
  connect(list, &QListWidget::itemSelectionChanged, ok, [ok, list] { ok->setEnabled(!list->selectedItems().isEmpty()); });
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
  list->setFocus();
  return true;
}

void CSelectInstallationDialog::OnOK() {
  auto* list = Item<QListWidget>(kSelectInstallationList);
  if (!list || list->selectedItems().isEmpty()) return;
  // Rows are added in the order of m_names, so the row is the index into the caller's list.
  m_chosen = list->row(list->selectedItems().first());
  CDialog::OnOK();
}

// The timer is only set up here; Create starts it at its end, so no refresh runs on a dialog that
// is not loaded.
CControlPanel::CControlPanel(CSentrackApp& app) : CDialog(kPanelDialog), m_app(app) {
  m_timer.setInterval(kTimerMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { UpdateButtons(); });
}

Status CControlPanel::Create() {
  // Fails with NotFound, naming the first missing button of kButtons, before any handler is bound;
  // the Packlet and installations buttons are not in the table and are not checked here.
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
      // The configuration may have changed the Texture setting, so the background is read again.
      if (command == kCmdConfigure) ReloadTexture();
    });
  }
  OnCommand(kPanelPacklet, [this] {
    // The panel stays disabled during the build so a second click cannot start another, and the
    // buttons are refreshed afterwards.
    setEnabled(false);
    BuildChosenPacklet();
    setEnabled(true);
    UpdateButtons();
  });
  OnCommand(kPanelInstallations, [this] {
    // Does nothing without a main frame; otherwise the panel hides and the frame becomes the
    // primary window.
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
    // Only the form is disabled, so the title bar and the close button still work while loading.
    if (Form()) Form()->setEnabled(false);
  } else {
    setWindowTitle(QString::fromStdString(FormatString(kTextPanelTitle, {CApplication::AppName()})));
    if (Form()) Form()->setEnabled(true);
    UpdateButtons();
    if (QWidget* first = Item(kPanelSnapshot)) first->setFocus();
  }
}

void CControlPanel::ReloadTexture() {
  // A bitmap number of 0 means no texture, and the empty pixmap clears the background.
  int bitmap = CSettings::TextureBitmap(m_app.Settings().GetTexture());
  SetBackgroundTexture(this, bitmap ? CResources::Get().Bitmap(uint32_t(bitmap)) : QPixmap());
}

void CControlPanel::UpdateButtons() {
  // Skipped while loading; SetLoading(false) calls it once loading ends.
  if (m_loading) return;
  CMainFrame* frame = m_app.Frame();
  for (const auto& b : kButtons) {
    QWidget* button = Item(b.button);
    if (!button) continue;
    CCmdUI ui(b.command);
    // A button is enabled only when a frame exists, its routing knows the command, and the handler
    // enables it. Without a frame, every table button is disabled, Help and Exit included.
    button->setEnabled(frame && frame->RouteUpdate(ui) && ui.IsEnabled());
  }
  if (QWidget* installations = Item(kPanelInstallations)) installations->setEnabled(frame != nullptr);
  if (QWidget* packlet = Item(kPanelPacklet)) packlet->setEnabled(PackletDatabase() != nullptr);
}

CDelvaneDocument* CControlPanel::PackletDatabase() const {
  CDelvaneDocument* doc = m_app.Frame() ? m_app.Frame()->ActiveDatabase() : nullptr;
  return doc && doc->Database().GetInstallationCount() > 0 ? doc : nullptr;
}

void CControlPanel::BuildChosenPacklet() {
  CDelvaneDocument* doc = PackletDatabase();
  if (!doc) return;
  // Copied: the database's list may change while the dialog is open.
  const std::vector<CDelvaneDBDoc::CInstallation> installations = doc->Database().Installations();
  std::vector<std::string> names;
  for (const auto& installation : installations) names.push_back(installation.name);
  CSelectInstallationDialog dialog(names, this);
  // Chosen stays -1 after a cancel, and the index is checked against the copied list, not the live
  // one.
  if (dialog.DoModal() != kIdOk || dialog.Chosen() < 0 || size_t(dialog.Chosen()) >= installations.size()) return;
  // The window or the installation may have gone meanwhile.
  const auto& chosen = installations[size_t(dialog.Chosen())];
  // The dialog's event loop may have changed the active window, so the database is asked for
  // again, compared by pointer, and the installation is looked up again by its number.
  if (PackletDatabase() != doc || !doc->Database().FindInstallation(chosen.instnum)) return;
  m_app.BuildPacklet(this, doc->Database(), chosen.instnum, chosen.name);
}

void CControlPanel::RunCommand(uint32_t command) {
  CMainFrame* frame = m_app.Frame();
  if (!frame) return;
  // Disabled while the command runs, since the command may open windows of its own and clicks on
  // the panel must not start another.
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
  // The event is always ignored. The panel is either hidden or left to the exit command, which may
  // refuse when a window keeps unsaved data.
  event->ignore();
  if (m_app.RunsInSystemTray()) {
    hide();
    return;
  }
  m_app.OnCmdMsg(kCmdExit);
}

void CControlPanel::changeEvent(QEvent* event) {
  CDialog::changeEvent(event);
  // In the notification area a minimized panel is hidden, leaving the icon as the way back.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && m_app.RunsInSystemTray()) hide();
}
