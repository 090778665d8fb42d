// Commands by number, as the menus, toolbars, accelerators and buttons send
// them: every window object that handles commands is a CCmdTarget with a
// table of handlers, and the main frame routes each command along its chain
// (active view, its document, the child frame, the main frame, the
// application) to the first target that has a handler.
//
// Menu items and toolbar buttons ask the same chain for their state before
// they are shown: a target's updater sets it, a handler alone means
// "enabled", and a command that no target handles is disabled, so a command
// whose feature does not exist yet can never be chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The state of a command's menu items and buttons.
class CCmdUI {
 public:
  explicit CCmdUI(uint32_t id) : m_id(id) {}
  uint32_t Id() const { return m_id; }
  void Enable(bool on = true) { m_enabled = on; }
  void SetCheck(bool on = true) { m_checked = on; }
  // Replaces the item's text (menu items only).
  void SetText(std::string text) { m_text = std::move(text); }

  bool IsEnabled() const { return m_enabled; }
  bool IsChecked() const { return m_checked; }
  const std::optional<std::string>& Text() const { return m_text; }

 private:
  uint32_t m_id;
  bool m_enabled = true;
  bool m_checked = false;
  std::optional<std::string> m_text;
};

class CCmdTarget {
 public:
  using Handler = std::function<void()>;
  using Updater = std::function<void(CCmdUI&)>;

  virtual ~CCmdTarget() = default;

  // Runs this target's handler of the command; false when it has none.
  virtual bool OnCmdMsg(uint32_t id);
  // Sets the command's state when this target handles it (its updater, or
  // enabled for a handler without one); false when it does not.
  virtual bool OnUpdateCmdUI(CCmdUI& ui);
  // True when this target has a handler or an updater for the command.
  bool HandlesCommand(uint32_t id) const { return m_handlers.count(id) || m_updaters.count(id); }

 protected:
  // Registers the handler of a command, replacing an earlier one.
  void OnCommand(uint32_t id, Handler handler) { m_handlers[id] = std::move(handler); }
  // Registers how the command's state is set.
  void OnUpdate(uint32_t id, Updater updater) { m_updaters[id] = std::move(updater); }

 private:
  std::map<uint32_t, Handler> m_handlers;
  std::map<uint32_t, Updater> m_updaters;
};
