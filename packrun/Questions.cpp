/*
 * Provides the ways packrun asks its user a question: a terminal loop, a queue of prepared answers
 * that a test fills with Add before the installer asks, and a formatter that puts one number into
 * a package text.
 */
#include "packrun/Questions.h"

#include <cctype>

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

EAnswer CConsoleQuestions::Ask(const std::string& text, EButtons buttons, EAnswer whenUnanswered) {
  const bool okCancel = buttons == EButtons::kOkCancel;
  // Asks again until a line matches the buttons. For example, "ok" given to a Yes/No question
  // repeats the question.
  for (;;) {
    std::fprintf(m_out, "%s\n%s ", text.c_str(), okCancel ? "[OK/Cancel]" : "[Yes/No]");
    std::fflush(m_out);
    std::string line;
    int c;
    while ((c = std::fgetc(m_in)) != EOF && c != '\n') line.push_back(char(c));
    // Input that ends inside an unmatched line asks once more. The next read then hits EOF at once
    // and gives whenUnanswered.
    if (c == EOF && line.empty()) {
      std::fputc('\n', m_out);
      return whenUnanswered;
    }
    std::string a = Lower(line);
    while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back()))) a.pop_back();
    if (okCancel && (a == "ok" || a == "o")) return EAnswer::kOk;
    if (okCancel && (a == "cancel" || a == "c")) return EAnswer::kCancel;
    if (!okCancel && (a == "yes" || a == "y")) return EAnswer::kYes;
    if (!okCancel && (a == "no" || a == "n")) return EAnswer::kNo;
  }
}

void CScriptedQuestions::Add(EAnswer answer, std::function<void()> before) {
  m_steps.push_back({answer, std::move(before)});
}

EAnswer CScriptedQuestions::Ask(const std::string& text, EButtons, EAnswer whenUnanswered) {
  // Every text is recorded, even the unanswered ones.
  m_asked.push_back(text);
  if (m_steps.empty()) {
    ++m_unanswered;
    return whenUnanswered;
  }
  Step step = std::move(m_steps.front());
  m_steps.pop_front();
  if (step.before) step.before();
  return step.answer;
}

std::string FormatWithNumber(const std::string& format, long long number) {
  std::string out;
  bool used = false;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    // %[flags][width][.precision]conversion, with small widths only.
    size_t j = i + 1;
    std::string conversion = "%";
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) {
      conversion.push_back(format[j++]);
    }
    size_t digits = 0;
    // At most three digits each for width and precision keep the output well within buf's 1100
    // bytes.
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 3) {
      conversion.push_back(format[j++]);
      ++digits;
    }
    if (j < format.size() && format[j] == '.') {
      conversion.push_back(format[j++]);
      digits = 0;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && digits < 3) {
        conversion.push_back(format[j++]);
        ++digits;
      }
    }
    // Only the first integer conversion is filled: "%5d of %d%%" with 42 gives "   42 of %d%".
    if (!used && j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u')) {
      conversion += "lld";
      char buf[1100];
      std::snprintf(buf, sizeof buf, conversion.c_str(), number);
      out += buf;
      used = true;
      i = j + 1;
      continue;
    }
    // Any other "%", as in "%s", is copied as plain text, and the characters after it follow as
    // ordinary text.
    out.push_back('%');
    ++i;
  }
  return out;
}
