/*
 * Keeps the state a progress window shows and tells subclasses through two hooks. Each change to
 * what is shown calls Changed. SetPos, StepIt and IsCancelled then call Pump, so pending input
 * such as a Cancel can arrive while the operation runs. SetStep calls neither hook.
 */
#include "talk/ProgressWindow.h"

#include "talk/Messages.h"

std::string ProgressWindowTitle(std::string_view text) {
  std::string title;
  // When the application title text cannot be loaded, the built-in kAppTitle goes in front of " -
  // ".
  if (!LoadText(kTextAppTitle, title)) title = kAppTitle;
  return title + " - " + std::string(text);
}

void CProgressModel::Create() {
  m_created = true;
  m_cancelled = false;
  m_title = ProgressWindowTitle(FormatString(kTextProgress));
  Changed();
}

void CProgressModel::Destroy() {
  if (!m_created) return;
  m_created = false;
  Changed();
}

void CProgressModel::SetStyle(Style style) {
  m_style = style;
  Changed();
}

void CProgressModel::SetTitle(std::string_view text, bool clearLines) {
  m_title = ProgressWindowTitle(text);
  if (clearLines)
    for (std::string& line : m_lines) line.clear();
  Changed();
}

void CProgressModel::SetLine(int line, std::string_view text) {
  if (line < 1 || line > kLines) return;
  m_lines[size_t(line - 1)] = std::string(text);
  Changed();
}

const std::string& CProgressModel::Line(int line) const {
  static const std::string kNone;
  return line < 1 || line > kLines ? kNone : m_lines[size_t(line - 1)];
}

void CProgressModel::SetRange(int low, int high) {
  m_low = low;
  m_high = high;
  m_pos = low;
  Changed();
}

void CProgressModel::SetPos(int pos) {
  // Clamps into the range: with 0 to 100, 150 becomes 100 and -5 becomes 0.
  m_pos = pos < m_low ? m_low : pos > m_high ? m_high : pos;
  Changed();
  Pump();
}

void CProgressModel::SetStep(int step) { m_step = step; }

void CProgressModel::StepIt() {
  m_pos += m_step;
  // Wraps past the high end: with 0 to 100 and step 10, 95 goes to 105, then to 0 + 5 - 1 = 4. A
  // negative step is stopped at the low end by the next line.
  if (m_pos > m_high) m_pos = m_low + (m_pos - m_high) - 1;
  if (m_pos < m_low) m_pos = m_low;
  Changed();
  Pump();
}

bool CProgressModel::IsCancelled() {
  Pump();
  return m_cancelled;
}

void CProgressModel::PressCancel() {
  if (m_cancelled) return;
  m_cancelled = m_messages ? ConfirmCancel(*m_messages) : true;
}
