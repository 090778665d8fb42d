/*
 * The main window: an MDI area holds the child windows, and a CCommandActions object builds the
 * menus, accelerators and toolbars and sends their commands back here. SendCommand and RouteUpdate
 * walk the same chain (active view, its document, active child, the frame, then the application)
 * and stop at the first target that answers. An idle timer refreshes command states every 250 ms
 * while the frame is visible. The frame owns the document templates and closes all their documents
 * when it closes and when it is destroyed.
 */
#include "framework/FrameWnd.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "framework/Application.h"
#include "framework/ChildFrame.h"
#include "framework/CommandActions.h"
#include "framework/DocTemplate.h"
#include "framework/RecentFileList.h"
#include "framework/Document.h"
#include "framework/Resources.h"
#include "framework/View.h"

namespace {
// How often toolbar buttons are brought up to date while nothing happens.
constexpr int kIdleUpdateMs = 250;
}  // namespace

CMDIFrameWnd::CMDIFrameWnd(QWidget* parent) : QMainWindow(parent) {
  m_mdi = new QMdiArea(this);
  m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdi);
  // Both the sender and the router are bound to this frame, so every action goes through the
  // frame's chain.
  m_actions = new CCommandActions(
      this, [this](uint32_t id) { SendCommand(id); }, [this](CCmdUI& ui) { return RouteUpdate(ui); });
  m_idle = new QTimer(this);
  m_idle->setInterval(kIdleUpdateMs);
  // Toolbar buttons get no aboutToShow, so this timer keeps them current; a hidden frame skips
  // both the update and OnIdle.
  connect(m_idle, &QTimer::timeout, this, [this] {
    if (!isVisible()) return;
    UpdateCommandUI();
    OnIdle();
  });
  m_idle->start();

  // Goes through the child's close, so the child's closeEvent decides what happens.
  OnCommand(kCmdFileClose, [this] {
    if (CMDIChildWnd* child = ActiveChild()) child->close();
  });
  OnUpdate(kCmdFileClose, [this](CCmdUI& ui) { ui.Enable(ActiveChild() != nullptr); });
  OnCommand(kCmdViewToolbar, [this] {
    if (m_mainToolBar) m_mainToolBar->setVisible(!m_mainToolBar->isVisible());
  });
  // Disabled while no toolbar exists, and checked while the main toolbar is visible.
  OnUpdate(kCmdViewToolbar, [this](CCmdUI& ui) {
    ui.Enable(m_mainToolBar != nullptr);
    ui.SetCheck(m_mainToolBar && m_mainToolBar->isVisible());
  });
  OnCommand(kCmdViewStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  // No enabling here, so the status bar command keeps the default enabled state.
  OnUpdate(kCmdViewStatusBar, [this](CCmdUI& ui) { ui.SetCheck(statusBar()->isVisible()); });
}

CMDIFrameWnd::~CMDIFrameWnd() {
  // Documents go before the windows that show them.
  CloseAllDocuments();
}

// Menus, accelerators and icon all come from resource id. The first failure is returned and later
// parts are skipped, so the menu bar may already be filled.
Status CMDIFrameWnd::LoadFrame(uint32_t id) {
  if (Status s = m_actions->LoadMenuBar(id, menuBar()); !s) return s;
  if (Status s = m_actions->LoadAccelerators(id, this); !s) return s;
  QImage icon;
  if (Status s = CResources::Get().LoadImage(RESOURCE_ICON, id, icon); !s) return s;
  setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  setWindowTitle(QString::fromStdString(CApplication::AppName()));
  return Status::Ok();
}

Status CMDIFrameWnd::CreateToolBar(uint32_t id, const std::map<uint32_t, uint32_t>& labels, const QString& title,
                                   bool visible, QToolBar** made) {
  auto* bar = new QToolBar(title, this);
  bar->setObjectName(QString("toolbar%1").arg(id));
  // A toolbar that fails to load is deleted before it is added, so no empty bar remains.
  if (Status s = m_actions->LoadToolBar(id, bar, labels); !s) {
    delete bar;
    return s;
  }
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setFloatable(true);
  bar->setMovable(true);
  addToolBar(Qt::TopToolBarArea, bar);
  bar->setVisible(visible);
  // The first toolbar made becomes the one that the view-toolbar command shows and hides.
  if (!m_mainToolBar) m_mainToolBar = bar;
  if (made) *made = bar;
  return Status::Ok();
}

void CMDIFrameWnd::CreateStatusBar(int panes) {
  // A repeated call replaces all panes. Pane 0 stretches on the left; the others are permanent on
  // the right.
  for (QLabel* pane : m_panes) delete pane;
  m_panes.clear();
  for (int i = 0; i < panes; ++i) {
    auto* pane = new QLabel(this);
    pane->setObjectName(QString("pane%1").arg(i));
    if (i == 0) statusBar()->addWidget(pane, 1);
    else statusBar()->addPermanentWidget(pane);
    m_panes.push_back(pane);
  }
}

void CMDIFrameWnd::SetPaneText(int pane, const QString& text) {
  // Out-of-range panes are ignored, and text is set only when it changed, so repeated updates do
  // not repaint.
  if (pane >= 0 && size_t(pane) < m_panes.size() && m_panes[size_t(pane)]->text() != text)
    m_panes[size_t(pane)]->setText(text);
}

QString CMDIFrameWnd::PaneText(int pane) const {
  return pane >= 0 && size_t(pane) < m_panes.size() ? m_panes[size_t(pane)]->text() : QString();
}

CDocTemplate* CMDIFrameWnd::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) {
  docTemplate->SetFrame(this);
  m_templates.push_back(std::move(docTemplate));
  return m_templates.back().get();
}

void CMDIFrameWnd::CloseAllDocuments() {
  for (auto& t : m_templates) t->CloseAllDocuments();
}

// Asks every view of every document; the first refusal stops the check, and no document is closed
// here.
bool CMDIFrameWnd::CanCloseAllDocuments() {
  for (auto& t : m_templates)
    for (const auto& doc : t->Documents())
      for (CView* view : doc->Views())
        if (!view->CanClose()) return false;
  return true;
}

CMDIChildWnd* CMDIFrameWnd::ActiveChild() const {
  // The current window stays current while the frame itself is not active.
  return dynamic_cast<CMDIChildWnd*>(m_mdi->currentSubWindow());
}

CView* CMDIFrameWnd::ActiveView() const {
  CMDIChildWnd* child = ActiveChild();
  return child ? child->GetView() : nullptr;
}

CDocument* CMDIFrameWnd::ActiveDocument() const {
  CView* view = ActiveView();
  return view ? view->GetDocument() : nullptr;
}

bool CMDIFrameWnd::SendCommand(uint32_t id) {
  if (CView* view = ActiveView()) {
    if (view->OnCmdMsg(id)) return true;
    if (CDocument* doc = view->GetDocument(); doc && doc->OnCmdMsg(id)) return true;
  }
  if (CMDIChildWnd* child = ActiveChild(); child && child->OnCmdMsg(id)) return true;
  if (OnCmdMsg(id)) return true;
  // A command that no target claims does nothing and returns false.
  if (CApplication* app = CApplication::Current(); app && app->OnCmdMsg(id)) return true;
  return false;
}

// Queued, so the command runs after the current event, for example once a menu has closed.
void CMDIFrameWnd::PostCommand(uint32_t id) {
  QMetaObject::invokeMethod(this, [this, id] { SendCommand(id); }, Qt::QueuedConnection);
}

void CMDIFrameWnd::PostFrameMessage(uint32_t message) {
  QMetaObject::invokeMethod(this, [this, message] { OnFrameMessage(message); }, Qt::QueuedConnection);
}

bool CMDIFrameWnd::RouteUpdate(CCmdUI& ui) {
  if (CView* view = ActiveView()) {
    if (view->OnUpdateCmdUI(ui)) return true;
    if (CDocument* doc = view->GetDocument(); doc && doc->OnUpdateCmdUI(ui)) return true;
  }
  if (CMDIChildWnd* child = ActiveChild(); child && child->OnUpdateCmdUI(ui)) return true;
  if (OnUpdateCmdUI(ui)) return true;
  if (CApplication* app = CApplication::Current(); app && app->OnUpdateCmdUI(ui)) return true;
  return false;
}

void CMDIFrameWnd::ShowRecentFiles(const CRecentFileList& list) {
  // Handles each menu that holds the first recent-file item. That item keeps its original text as
  // a placeholder from the first call. Earlier extra entries are deleted, the first file reuses
  // the item itself, and the others follow it with commands counting up. With three files, entries
  // 2 and 3 send kCmdRecentFile1+1 and +2.
  for (QAction* first : m_actions->Actions(kCmdRecentFile1)) {
    auto* menu = qobject_cast<QMenu*>(first->parent());
    if (!menu) continue;
    if (!first->property("placeholderText").isValid()) first->setProperty("placeholderText", first->text());
    for (QAction* a : menu->actions())
      if (a->property("recentFile").toBool()) delete a;
    const auto& files = list.Files();
    first->setText(files.empty() ? first->property("placeholderText").toString()
                                 : QString::fromStdString(list.MenuText(0)));
    QList<QAction*> all = menu->actions();
    int at = int(all.indexOf(first));
    // Inserts before the entry after the first item; null appends at the end of the menu.
    QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
    for (size_t i = 1; i < files.size(); ++i) {
      QAction* a = m_actions->NewAction(kCmdRecentFile1 + uint32_t(i), QString::fromStdString(list.MenuText(i)), menu);
      a->setProperty("recentFile", true);
      menu->insertAction(before, a);
    }
  }
  // Refreshes states at once, so the new entries are enabled or disabled before the next idle
  // pass.
  UpdateCommandUI();
}

void CMDIFrameWnd::UpdateCommandUI() { m_actions->Update(); }

// Closes all documents and allows the close; an override returning false keeps the frame open.
bool CMDIFrameWnd::OnClose() {
  CloseAllDocuments();
  return true;
}

void CMDIFrameWnd::closeEvent(QCloseEvent* event) {
  if (OnClose()) event->accept();
  else event->ignore();
}
