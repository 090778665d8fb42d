/*
 * Turns resource menus, accelerator tables and toolbars into QActions that carry their command
 * number as data and send it through the window's sender when triggered. Every action made here is
 * recorded in a multimap by command until Qt destroys it. Update asks the router once per command
 * number and applies the resulting enabled, checked and text state to each action of that command.
 * It runs whenever a popup menu is about to show, and the owning window may also call it.
 */
#include "framework/CommandActions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include "framework/Resources.h"

CCommandActions::CCommandActions(QObject* parent, Sender send, Router route)
    : QObject(parent), m_send(std::move(send)), m_route(std::move(route)) {}

// The action is recorded under its command and removed again when Qt destroys it, for example with
// the menu or toolbar that owns it, so Update and Actions see only live actions.
QAction* CCommandActions::NewAction(uint32_t id, const QString& text, QObject* owner) {
  auto* action = new QAction(text, owner);
  // The command number rides on the action; Update reads it back from here instead of searching
  // m_actions.
  action->setData(uint(id));
  // The command is sent after the menu has closed: a command may open a
  // modal window or destroy the menu's owner.
  connect(action, &QAction::triggered, this, [this, id] { m_send(id); }, Qt::QueuedConnection);
  m_actions.emplace(id, action);
  // Several actions can share one command (menu item, accelerator, toolbar button), so only the
  // matching entry in that command's range is erased, and the loop stops at once because erase
  // invalidates the iterator.
  connect(action, &QObject::destroyed, this, [this, action, id] {
    auto range = m_actions.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == action) {
        m_actions.erase(it);
        break;
      }
  });
  return action;
}

// Recurses into nested popups, and each submenu gets its own aboutToShow hook, so opening a menu
// at any level refreshes its states before it appears.
void CCommandActions::AddItems(const std::vector<MenuItem>& items, QMenu* menu) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::kSeparator: menu->addSeparator(); break;
      case MenuItem::Kind::kCommand:
        menu->addAction(NewAction(item.command, QString::fromStdString(item.text), menu));
        break;
      case MenuItem::Kind::kPopup: {
        QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
        connect(sub, &QMenu::aboutToShow, this, &CCommandActions::Update);
        AddItems(item.items, sub);
        break;
      }
    }
  }
}

// Top-level popups become menus of the bar, top-level commands become actions directly on the bar,
// and top-level separators are dropped. The bar is cleared only after the resource loaded, so a
// failed load leaves the old menus in place.
Status CCommandActions::LoadMenuBar(uint32_t id, QMenuBar* bar) {
  std::vector<MenuItem> items;
  if (Status s = CResources::Get().LoadMenu(id, items); !s) return s;
  bar->clear();
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kPopup) {
      QMenu* menu = bar->addMenu(QString::fromStdString(item.text));
      connect(menu, &QMenu::aboutToShow, this, &CCommandActions::Update);
      AddItems(item.items, menu);
    } else if (item.kind == MenuItem::Kind::kCommand) {
      bar->addAction(NewAction(item.command, QString::fromStdString(item.text), bar));
    }
  }
  return Status::Ok();
}

// Only the first top-level entry of the menu is used, and it must be a popup.
Status CCommandActions::LoadPopupMenu(uint32_t id, QMenu* menu) {
  std::vector<MenuItem> items;
  if (Status s = CResources::Get().LoadMenu(id, items); !s) return s;
  if (items[0].kind != MenuItem::Kind::kPopup)
    return Status::Corruption("menu " + std::to_string(id) + " is no popup menu");
  menu->clear();
  // UniqueConnection keeps a menu that is loaded again from being connected to Update a second
  // time.
  connect(menu, &QMenu::aboutToShow, this, &CCommandActions::Update, Qt::UniqueConnection);
  AddItems(items[0].items, menu);
  return Status::Ok();
}

// All key texts are parsed before any action is added, so a table with one bad entry adds no
// shortcuts at all.
Status CCommandActions::LoadAccelerators(uint32_t id, QWidget* window) {
  std::vector<AcceleratorEntry> table;
  if (Status s = CResources::Get().LoadAccelerators(id, table); !s) return s;
  std::vector<QKeySequence> keys;
  for (const AcceleratorEntry& e : table) {
    // PortableText reads keys in Qt's fixed notation such as "Ctrl+O", independent of the user's
    // locale.
    QKeySequence key = QKeySequence::fromString(QString::fromStdString(e.keys), QKeySequence::PortableText);
    if (key.isEmpty() || key[0].key() == Qt::Key_unknown)
      return Status::Corruption("accelerator table " + std::to_string(id) + ": \"" + e.keys + "\" names no key");
    keys.push_back(key);
  }
  for (size_t i = 0; i < table.size(); ++i) {
    // Textless actions added to the window itself; WindowShortcut makes a key fire while any
    // widget of that window has focus.
    QAction* action = NewAction(table[i].command, QString(), window);
    action->setShortcut(keys[i]);
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
  }
  return Status::Ok();
}

// Command 0 is a separator and takes no image; every other button takes the next image in order.
// For buttons [10, 0, 11], image 0 goes to 10 and image 1 to 11.
Status CCommandActions::LoadToolBar(uint32_t id, QToolBar* bar, const std::map<uint32_t, uint32_t>& labels) {
  ToolbarLayout layout;
  std::vector<QPixmap> images;
  if (Status s = CResources::Get().LoadToolbar(id, layout, images); !s) return s;
  bar->clear();
  bar->setIconSize(QSize(layout.imageWidth, layout.imageHeight));
  size_t image = 0;
  for (uint32_t command : layout.buttons) {
    if (command == 0) {
      bar->addSeparator();
      continue;
    }
    auto label = labels.find(command);
    // labels maps a command to a string resource number; the tool tip is that text without leading
    // and trailing whitespace.
    QString text = label == labels.end() ? QString() : CResources::Get().String(label->second);
    QAction* action = NewAction(command, text, bar);
    action->setIcon(QIcon(images[image++]));
    action->setToolTip(text.trimmed());
    bar->addAction(action);
  }
  return Status::Ok();
}

// States are cached per command for one pass, so a command shared by three actions is routed once.
// A command that no target claims is disabled.
void CCommandActions::Update() {
  // The router may run code that deletes actions; work on guarded copies.
  std::vector<QPointer<QAction>> actions;
  for (const auto& [id, action] : m_actions) actions.emplace_back(action);
  std::map<uint32_t, CCmdUI> states;
  for (const QPointer<QAction>& action : actions) {
    if (!action) continue;
    uint32_t id = action->data().toUInt();
    auto it = states.find(id);
    if (it == states.end()) {
      CCmdUI ui(id);
      if (!m_route(ui)) ui.Enable(false);
      it = states.emplace(id, ui).first;
    }
    // The router ran since the first check and may have deleted this action.
    if (!action) continue;
    const CCmdUI& ui = it->second;
    action->setEnabled(ui.IsEnabled());
    // An action becomes checkable only when its state first differs from its current check, so
    // plain actions stay plain until a target checks them.
    if (ui.IsChecked() != action->isChecked()) {
      action->setCheckable(true);
      action->setChecked(ui.IsChecked());
    }
    // Text is replaced only when an updater set one that differs, so unchanged items are not
    // touched on every pass.
    if (ui.Text() && action->text() != QString::fromStdString(*ui.Text()))
      action->setText(QString::fromStdString(*ui.Text()));
  }
}

// Equal keys keep insertion order in a multimap, so the first entry is the command's earliest
// action still alive.
std::vector<QAction*> CCommandActions::Actions(uint32_t id) const {
  std::vector<QAction*> out;
  auto range = m_actions.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}
