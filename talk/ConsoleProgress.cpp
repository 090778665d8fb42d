/*
 * Shows a progress model as one status line on standard error and turns Ctrl-C into its Cancel.
 * Create installs a SIGINT handler that only raises a file-wide flag. Pump runs outside the
 * signal: it clears the flag, erases the line, cancels (asking first when standard input is a
 * terminal) and redraws. Changed redraws at most every 100 ms, and Destroy erases the line and
 * puts the previous handler back.
 */
#include "talk/ConsoleProgress.h"

#include <cstdio>
#include <string>

#include "platform/HostFileSystem.h"

namespace {

// volatile sig_atomic_t because the signal handler writes it. Create resets it, so an earlier
// Ctrl-C does not cancel a new window.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

int TerminalWidth() {
  int columns = TerminalColumns();
  return columns > 20 ? columns : 80;
}

// Cuts a UTF-8 text to at most n characters.
std::string CutToWidth(const std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Counts the bytes that start a character (not 10xxxxxx). For example, "aébc" with n=3 stops
    // at 'c', byte 4, and gives "aéb".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

CConsoleProgress::CConsoleProgress(IMessageBox* messages)
    : CProgressModel(messages), m_terminal(IsTerminal(StdStream::kErr)) {}

CConsoleProgress::~CConsoleProgress() {
  if (IsCreated()) CConsoleProgress::Destroy();
}

void CConsoleProgress::Create() {
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // sa_flags is zero, so SA_RESTART is off. The flag records success, so Destroy only restores a
  // handler it actually replaced.
  m_handlerInstalled = ::sigaction(SIGINT, &action, &m_oldAction) == 0;
  CProgressModel::Create();
}

void CConsoleProgress::Destroy() {
  if (IsCreated()) Erase();
  if (m_handlerInstalled) {
    ::sigaction(SIGINT, &m_oldAction, nullptr);
    m_handlerInstalled = false;
  }
  CProgressModel::Destroy();
}

void CConsoleProgress::Changed() { Draw(false); }

void CConsoleProgress::Pump() {
  if (!g_interrupted) return;
  g_interrupted = 0;
  Erase();
  // Without a terminal to ask on, Ctrl-C is its own confirmation.
  if (IsTerminal(StdStream::kIn))
    PressCancel();
  else
    m_cancelled = true;
  Draw(true);
}

void CConsoleProgress::Erase() {
  if (!m_terminal || !m_drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_drawn = false;
}

void CConsoleProgress::Draw(bool force) {
  if (!m_terminal || !IsCreated()) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && m_drawn && now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  std::string status;
  if (GetStyle() == Style::kSnapshot) {
    static const char kSpinner[] = "|/-\\";
    status = std::string("[") + kSpinner[m_spin++ % 4] + "] ";
  } else {
    constexpr int kBar = 20;
    int span = High() - Low();
    // Low 0, High 200 and Pos 50 give 50*20/200 = 5 '#' and 15 spaces. The product is taken in 64
    // bits, and an empty or negative span draws an empty bar.
    int filled = span > 0 ? int(int64_t(Pos() - Low()) * kBar / span) : 0;
    status = "[" + std::string(size_t(filled), '#') + std::string(size_t(kBar - filled), ' ') + "] ";
  }
  std::string text = Line(1).empty() ? Title() : Line(1);
  if (!Line(2).empty()) text += "  " + Line(2);
  std::string line = CutToWidth(status + text, size_t(TerminalWidth() - 1));
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  m_drawn = true;
}
