// The progress window of a long operation (snapshot, analysis, database
// conversion, package build): a title, four text lines, a bar or an
// animation in the same place, and a Cancel button. The operation that
// creates it owns it; the GUI's window, the console's progress line and the
// scripted window of the tests implement this interface.
//
// Pressing Cancel stops nothing by itself: the window asks "Möchten Sie den
// Vorgang wirklich abbrechen?" (Yes, No; No the default) and only Yes makes
// IsCancelled answer true. SetPos, StepIt and IsCancelled let the window
// handle what is pending (repainting, the Cancel button), which is how an
// operation that runs on the user-interface thread stays responsive.
#pragma once

#include <array>
#include <string>
#include <string_view>

class IMessageBox;

class IProgressWindow {
 public:
  // Snapshot style plays an animation in a loop; analysis style shows the bar.
  enum class Style { kSnapshot, kAnalysis };
  static constexpr int kLines = 4;

  virtual ~IProgressWindow() = default;
  // Shows the window titled "<application title> - Fortschritt..." and
  // disables the main window.
  virtual void Create() = 0;
  // Closes the window and enables the main window again (only if it was
  // enabled when the window was created).
  virtual void Destroy() = 0;
  virtual void SetStyle(Style style) = 0;
  // The title becomes "<application title> - <text>"; clearLines empties
  // the four lines.
  virtual void SetTitle(std::string_view text, bool clearLines) = 0;
  // Line 1 to 4 shows the text; other numbers are ignored.
  virtual void SetLine(int line, std::string_view text) = 0;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int pos) = 0;
  virtual void SetStep(int step) = 0;
  // Advances the bar by the step, starting over at the low end when it
  // passes the high end.
  virtual void StepIt() = 0;
  // True once the user confirmed a Cancel.
  virtual bool IsCancelled() = 0;

  // Empties the four lines.
  void ClearLines() {
    for (int i = 1; i <= kLines; ++i) SetLine(i, "");
  }
};

// "<application title> - <text>", the title of a progress window.
std::string ProgressWindowTitle(std::string_view text);

// The state every progress window keeps (title, lines, bar, Cancel), so the
// console and scripted windows only add how they show it.
class CProgressModel : public IProgressWindow {
 public:
  // messages asks Cancel's confirmation; without one a Cancel counts as
  // confirmed.
  explicit CProgressModel(IMessageBox* messages = nullptr) : m_messages(messages) {}

  void Create() override;
  void Destroy() override;
  void SetStyle(Style style) override;
  void SetTitle(std::string_view text, bool clearLines) override;
  void SetLine(int line, std::string_view text) override;
  void SetRange(int low, int high) override;
  void SetPos(int pos) override;
  void SetStep(int step) override;
  void StepIt() override;
  bool IsCancelled() override;

  bool IsCreated() const { return m_created; }
  Style GetStyle() const { return m_style; }
  const std::string& Title() const { return m_title; }
  // Line 1 to 4.
  const std::string& Line(int line) const;
  int Low() const { return m_low; }
  int High() const { return m_high; }
  int Pos() const { return m_pos; }
  int Step() const { return m_step; }

 protected:
  // The user pressed Cancel: asks for confirmation and remembers a Yes.
  void PressCancel();
  // Something shown changed.
  virtual void Changed() {}
  // Handles what is pending (for the console: a Ctrl-C).
  virtual void Pump() {}

  IMessageBox* m_messages;
  bool m_cancelled = false;

 private:
  bool m_created = false;
  Style m_style = Style::kAnalysis;
  std::string m_title;
  std::array<std::string, kLines> m_lines;
  int m_low = 0;
  int m_high = 100;
  int m_pos = 0;
  int m_step = 10;
};
