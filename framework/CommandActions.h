// The menus, accelerators and toolbars of a window, built from the
// resources by number, with every item wired to the command it sends. The
// window gives the sender (which routes a command, CCmdTarget) and the
// router (which sets a command's state); items whose command no target
// handles are disabled.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "framework/CmdTarget.h"
#include "platform/Status.h"
#include "tools/ResourceScripts.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

class CCommandActions : public QObject {
 public:
  using Sender = std::function<void(uint32_t id)>;
  using Router = std::function<bool(CCmdUI& ui)>;

  CCommandActions(QObject* parent, Sender send, Router route);

  // A new action that sends command id when triggered, owned by owner.
  QAction* NewAction(uint32_t id, const QString& text, QObject* owner);
  // Fills a menu bar with the popups of menu n.
  Status LoadMenuBar(uint32_t id, QMenuBar* bar);
  // Fills a menu with the items of menu n's first popup (a context menu).
  Status LoadPopupMenu(uint32_t id, QMenu* menu);
  // Adds the accelerators of table n to a window; they work while it is active.
  Status LoadAccelerators(uint32_t id, QWidget* window);
  // Fills a toolbar with toolbar n; each button's label (and tool tip) is the
  // string that labels names for its command, else none.
  Status LoadToolBar(uint32_t id, QToolBar* bar, const std::map<uint32_t, uint32_t>& labels);

  // Sets the state of every action through the router.
  void Update();
  // The actions of a command.
  std::vector<QAction*> Actions(uint32_t id) const;

 private:
  void AddItems(const std::vector<MenuItem>& items, QMenu* menu);

  Sender m_send;
  Router m_route;
  std::multimap<uint32_t, QAction*> m_actions;
};
