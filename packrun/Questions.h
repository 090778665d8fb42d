// Questions to the user of packrun (a missing volume, a cancel question):
// the installer asks through this interface so that the same code runs with a
// terminal, with scripted answers in tests, and later with dialogs.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

enum class EButtons { kOkCancel, kYesNo };
enum class EAnswer { kOk, kCancel, kYes, kNo };

class CQuestions {
 public:
  virtual ~CQuestions() = default;
  // Asks text with the given buttons. When nobody can answer (end of input,
  // no scripted answer left) the result is whenUnanswered.
  virtual EAnswer Ask(const std::string& text, EButtons buttons, EAnswer whenUnanswered) = 0;
};

// Asks on a terminal: the question goes to out, the answer is a line read from
// in ("ok"/"cancel" or "yes"/"no", or their first letter, in any case).
class CConsoleQuestions : public CQuestions {
 public:
  CConsoleQuestions(FILE* in, FILE* out) : m_in(in), m_out(out) {}
  EAnswer Ask(const std::string& text, EButtons buttons, EAnswer whenUnanswered) override;

 private:
  FILE* m_in;
  FILE* m_out;
};

// Answers given in advance, in order; each may run an action first (a test
// puts the missing volume in place before answering OK).
class CScriptedQuestions : public CQuestions {
 public:
  // Queues the next answer.
  void Add(EAnswer answer, std::function<void()> before = {});
  EAnswer Ask(const std::string& text, EButtons buttons, EAnswer whenUnanswered) override;
  // The texts asked so far, in order.
  const std::vector<std::string>& Asked() const { return m_asked; }
  // Questions asked after the script ran out.
  int Unanswered() const { return m_unanswered; }

 private:
  struct Step {
    EAnswer answer;
    std::function<void()> before;
  };
  std::deque<Step> m_steps;
  std::vector<std::string> m_asked;
  int m_unanswered = 0;
};

// Formats a message text that comes from a package with one number: the first
// %d, %i or %u conversion (with flags, width and precision) takes the number,
// "%%" gives "%", and every other "%" sequence is kept as written, so a
// package text can never make the formatter read arguments that are not there.
std::string FormatWithNumber(const std::string& format, long long number);
