// The main frame: a window with child windows for documents (an MDI frame),
// with its menu, accelerators and icon from the resources, toolbars, a
// status bar of panes, the document templates, and the routing of commands
// (CmdTarget.h) along the active view, its document, the child window,
// the frame itself and the application.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/CmdTarget.h"
#include "platform/Status.h"

class CCommandActions;
class CDocTemplate;
class CDocument;
class CMDIChildWnd;
class CRecentFileList;
class CView;
class QLabel;
class QMdiArea;
class QTimer;
class QToolBar;

// Commands the frame handles itself.
constexpr uint32_t kCmdFileClose = 57602;   // close the active document window
constexpr uint32_t kCmdViewToolbar = 59392; // show or hide the main toolbar
constexpr uint32_t kCmdViewStatusBar = 59393;
// The recent files of the File menu: the first, followed by the others.
constexpr uint32_t kCmdRecentFile1 = 57616;

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
 public:
  explicit CMDIFrameWnd(QWidget* parent = nullptr);
  ~CMDIFrameWnd() override;

  // Menu bar n, accelerator table n and icon n; the title is the
  // application name. Fails, naming the resource, when one is missing or
  // damaged (the frame is then not usable).
  Status LoadFrame(uint32_t id);
  // Toolbar n below the menu, labelled from the string table; the first
  // toolbar made is the one command 59392 shows and hides.
  Status CreateToolBar(uint32_t id, const std::map<uint32_t, uint32_t>& labels, const QString& title, bool visible,
                       QToolBar** made = nullptr);
  // A status bar of panes; pane 0 takes the room the others leave.
  void CreateStatusBar(int panes);
  void SetPaneText(int pane, const QString& text);
  QString PaneText(int pane) const;

  QMdiArea* MdiArea() const { return m_mdi; }
  // Adds a template; the frame shows its documents' windows.
  CDocTemplate* AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
  const std::vector<std::unique_ptr<CDocTemplate>>& DocTemplates() const { return m_templates; }
  // Closes every document of every template.
  void CloseAllDocuments();
  // Asks every view of every document whether it may close (CView::CanClose);
  // false as soon as one refuses.
  bool CanCloseAllDocuments();
  // The active child window, its view and document (null when none).
  CMDIChildWnd* ActiveChild() const;
  CView* ActiveView() const;
  CDocument* ActiveDocument() const;

  // Routes a command to the first target of the chain that handles it;
  // false when none does.
  bool SendCommand(uint32_t id);
  // Sends the command once the events pending now are handled.
  void PostCommand(uint32_t id);
  // Hands a message to OnFrameMessage once the events pending now are
  // handled; messages posted one after another arrive in that order.
  void PostFrameMessage(uint32_t message);
  // Sets a command's state along the chain; false when no target handles it.
  bool RouteUpdate(CCmdUI& ui);
  // Shows the list in place of the menu item of command 57616 (which keeps
  // its own text while the list is empty), one item per file with commands
  // 57616, 57617, ...
  void ShowRecentFiles(const CRecentFileList& list);
  // Refreshes the state of every menu item, button and accelerator.
  void UpdateCommandUI();
  CCommandActions* Actions() const { return m_actions; }

 protected:
  // A message posted to the frame.
  virtual void OnFrameMessage(uint32_t message) { (void)message; }
  // Runs when the frame brings its buttons up to date while nothing else
  // happens (a few times a second while it is shown).
  virtual void OnIdle() {}
  // Whether the frame may close now; the default closes every document.
  virtual bool OnClose();
  void closeEvent(QCloseEvent* event) override;

 private:
  QMdiArea* m_mdi;
  CCommandActions* m_actions;
  QTimer* m_idle;
  QToolBar* m_mainToolBar = nullptr;
  std::vector<QLabel*> m_panes;
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};
