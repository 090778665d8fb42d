// The progress window of the tests: keeps everything it was told and can
// press Cancel at a chosen query, with the confirmation answered by the
// message box it was given (or confirmed when it has none).
#pragma once

#include <string>
#include <vector>

#include "talk/ProgressWindow.h"

class CScriptedProgress : public CProgressModel {
 public:
  explicit CScriptedProgress(IMessageBox* messages = nullptr) : CProgressModel(messages) {}

  // Presses Cancel during the n-th query of IsCancelled (counting from 1).
  void PressCancelAtQuery(int n) { m_cancelAt = n; }
  // How many times IsCancelled was asked.
  int Queries() const { return m_queries; }
  // Every text a line showed, in order ("" for clearing is not kept).
  const std::vector<std::string>& LineHistory(int line) const;
  // Every title shown, in order.
  const std::vector<std::string>& TitleHistory() const { return m_titles; }
  // How many times the window was created and destroyed.
  int Created() const { return m_createCount; }
  int Destroyed() const { return m_destroyCount; }

  void Create() override;
  void Destroy() override;
  void SetTitle(std::string_view text, bool clearLines) override;
  void SetLine(int line, std::string_view text) override;
  bool IsCancelled() override;

 private:
  int m_cancelAt = 0;
  int m_queries = 0;
  int m_createCount = 0;
  int m_destroyCount = 0;
  std::vector<std::string> m_titles;
  std::vector<std::string> m_lineHistory[kLines];
};
