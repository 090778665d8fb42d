#include "talk/ScriptedProgress.h"

const std::vector<std::string>& CScriptedProgress::LineHistory(int line) const {
  static const std::vector<std::string> kNone;
  return line < 1 || line > kLines ? kNone : m_lineHistory[line - 1];
}

void CScriptedProgress::Create() {
  ++m_createCount;
  CProgressModel::Create();
  m_titles.push_back(Title());
}

void CScriptedProgress::Destroy() {
  if (IsCreated()) ++m_destroyCount;
  CProgressModel::Destroy();
}

void CScriptedProgress::SetTitle(std::string_view text, bool clearLines) {
  CProgressModel::SetTitle(text, clearLines);
  m_titles.push_back(Title());
}

void CScriptedProgress::SetLine(int line, std::string_view text) {
  CProgressModel::SetLine(line, text);
  if (line >= 1 && line <= kLines && !text.empty()) m_lineHistory[line - 1].emplace_back(text);
}

bool CScriptedProgress::IsCancelled() {
  ++m_queries;
  // The press comes before the base answers, so the chosen query already returns true when the box
  // confirms; an m_cancelAt of 0 never matches.
  if (m_queries == m_cancelAt) PressCancel();
  return CProgressModel::IsCancelled();
}
