#include "framework/CmdTarget.h"

bool CCmdTarget::OnCmdMsg(uint32_t id) {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end() || !it->second) return false;
  // The handler may replace itself (or this whole table); run a copy.
  Handler handler = it->second;
  handler();
  return true;
}

bool CCmdTarget::OnUpdateCmdUI(CCmdUI& ui) {
  auto up = m_updaters.find(ui.Id());
  if (up != m_updaters.end() && up->second) {
    up->second(ui);
    return true;
  }
  if (m_handlers.count(ui.Id())) {
    ui.Enable(true);
    return true;
  }
  return false;
}
