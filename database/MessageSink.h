// How the core tells the user something without knowing the window system:
// the database layer (and whatever else below the GUI needs it) reports
// through this interface. The GUI shows a message box, sentrack-cli prints,
// and tests read what would have been shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class IMessageSink {
 public:
  virtual ~IMessageSink() = default;
  // Shows one message to the user (a message box with an OK button).
  virtual void ShowMessage(std::string_view text) = 0;
};

// Prints each message as one line on standard error.
class CConsoleMessageSink : public IMessageSink {
 public:
  void ShowMessage(std::string_view text) override;
};

// Keeps every message in order; for tests and for callers that collect
// messages to show them later.
class CScriptedMessageSink : public IMessageSink {
 public:
  void ShowMessage(std::string_view text) override { m_messages.emplace_back(text); }
  // The messages shown so far, oldest first.
  const std::vector<std::string>& Messages() const { return m_messages; }
  // Forgets the messages shown so far.
  void Clear() { m_messages.clear(); }

 private:
  std::vector<std::string> m_messages;
};
