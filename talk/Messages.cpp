/*
 * Turns text numbers into strings, fills printf-style formats and implements the console and
 * scripted message boxes. A lookup asks the source set by SetTextSource first, then the
 * compiled-in table of the built-in language, which is fixed from the locale on first use unless
 * SetBuiltInLanguage chose it. FormatText parses every directive itself and passes only numbers
 * and characters to snprintf, so a format never reads more arguments than it was given.
 * ButtonAnswer turns a button index into an answer and supplies the default answer to both boxes.
 */
#include "talk/Messages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "platform/HostFileSystem.h"
#include "platform/Resources.h"

// The tables generated from the libraries' string tables (see CMakeLists.txt).
extern "C" const ResourceTableHeader BuiltInTextsGerman;
extern "C" const ResourceTableHeader BuiltInTextsEnglish;

namespace {

// The built-in texts: the string tables of the language libraries, compiled
// in from their sources (lexpack/res/strings.txt, lexpack/res/en/strings.txt)
// by EmbedResources, so that no text is written twice.
const CResourceTable& BuiltInTexts(Language language) {
  // Both tables are attached once, on the first call, by a function-local static initializer.
  // Index 0 is German and index 1 is English.
  static const CResourceTable* tables = [] {
    static CResourceTable t[2];
    // The tables were checked when they were made; a failure here would be
    // a build fault, and then the texts show as "[text n]".
    (void)t[0].Attach(&BuiltInTextsGerman, "the program's German texts");
    (void)t[1].Attach(&BuiltInTextsEnglish, "the program's English texts");
    return t;
  }();
  return tables[language == Language::kGerman ? 0 : 1];
}

// Empty until SetBuiltInLanguage or the first BuiltInLanguage call fills it.
std::optional<Language>& ChosenBuiltInLanguage() {
  static std::optional<Language> language;
  return language;
}

// An empty function until SetTextSource sets one, which is why LoadText tests it before calling
// it.
TextSource& CurrentSource() {
  static TextSource source;
  return source;
}

// One conversion of FormatText with its argument.
void AppendConversion(std::string& out, const std::string& flags, const std::string& width,
                      const std::string& precision, bool longLong, char conv, const MsgArg* arg) {
  // A conversion beyond the last argument appends nothing, so its directive disappears from the
  // output.
  if (!arg) return;
  std::string directive = "%" + flags + width + precision;
  char buf[128];
  // Text is padded by hand rather than through snprintf. This applies to %s and to a text argument
  // under any conversion but %c. For example, "%-5s" with "ab" gives "ab   ", and "%5d" with the
  // text "ab" gives "   ab".
  if (conv == 's' || (!arg->isNumber && conv != 'c')) {
    std::string text = arg->isNumber ? std::to_string(arg->number) : arg->text;
    if (!precision.empty()) {
      // precision still holds its leading '.', hence the +1. A bare "." parses as 0 and cuts the
      // text to nothing, as printf's "%.s" does.
      size_t maxLen = size_t(std::max(0L, std::strtol(precision.c_str() + 1, nullptr, 10)));
      if (text.size() > maxLen) text.resize(maxLen);
    }
    size_t w = width.empty() ? 0 : size_t(std::strtoul(width.c_str(), nullptr, 10));
    if (text.size() >= w) {
      out += text;
    } else if (flags.find('-') != std::string::npos) {
      out += text;
      out.append(w - text.size(), ' ');
    } else {
      out.append(w - text.size(), ' ');
      out += text;
    }
    return;
  }
  if (conv == 'c') {
    // A number becomes its low byte. An empty text passes '\0'.
    char c = arg->isNumber ? char(arg->number) : (arg->text.empty() ? '\0' : arg->text[0]);
    std::snprintf(buf, sizeof buf, (directive + "c").c_str(), c);
    out += buf;
    return;
  }
  if (conv == 'd' || conv == 'i') {
    // %d and %i print the full 64-bit value whatever length modifiers were written.
    std::snprintf(buf, sizeof buf, (directive + "lld").c_str(), arg->number);
  } else {
    // Texts were written for 32-bit numbers: %x of -1 is ffffffff.
    unsigned long long u = static_cast<unsigned long long>(arg->number);
    // Without "ll", only the low 32 bits count. The number -1 gives ffffffff under %x, 4294967295
    // under %u and 37777777777 under %o.
    if (!longLong) u &= 0xFFFFFFFFull;
    std::snprintf(buf, sizeof buf, (directive + "ll" + conv).c_str(), u);
  }
  out += buf;
}

}  // namespace

std::string FormatText(std::string_view format, const std::vector<MsgArg>& args) {
  std::string out;
  // Index of the next argument to consume. It counts conversions, not arguments found.
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t start = i++;
    // "%%" yields one '%' and consumes no argument.
    if (i < format.size() && format[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    std::string flags, width, precision;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
      flags.push_back(format[i++]);
    // Widths and precisions are kept small: they come from texts that a
    // language library supplies.
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && width.size() < 3) width.push_back(format[i++]);
    // The precision keeps its '.' and at most three digits, since the size limit of 4 includes the
    // dot.
    if (i < format.size() && format[i] == '.') {
      precision.push_back(format[i++]);
      while (i < format.size() && format[i] >= '0' && format[i] <= '9' && precision.size() < 4)
        precision.push_back(format[i++]);
    }
    int longs = 0;
    // Counts the 'l's; 'h' is accepted and ignored. Two or more 'l's make the conversion 64-bit in
    // AppendConversion.
    for (; i < format.size() && (format[i] == 'l' || format[i] == 'h'); ++i) longs += format[i] == 'l';
    // No argument is consumed here. "%*d" copies "%*" and then the plain 'd', and a trailing "%"
    // is copied as "%".
    if (i >= format.size() || std::string_view("diuxXocs").find(format[i]) == std::string_view::npos) {
      // Not a conversion this formatter knows: copy it as it stands.
      out.append(format.substr(start, (i < format.size() ? i + 1 : i) - start));
      if (i < format.size()) ++i;
      continue;
    }
    char conv = format[i++];
    const MsgArg* arg = next < args.size() ? &args[next] : nullptr;
    // The index advances even past the end, so every later conversion also gets a null argument.
    ++next;
    AppendConversion(out, flags, width, precision, longs >= 2, conv, arg);
  }
  return out;
}

std::string FormatText(std::string_view format, std::initializer_list<MsgArg> args) {
  return FormatText(format, std::vector<MsgArg>(args));
}

void SetTextSource(TextSource source) { CurrentSource() = std::move(source); }

void SetBuiltInLanguage(Language language) { ChosenBuiltInLanguage() = language; }

Language BuiltInLanguage() {
  // Only the first call reads the environment, and later changes to it are not seen.
  // SetBuiltInLanguage can still replace the language.
  if (!ChosenBuiltInLanguage()) ChosenBuiltInLanguage() = UserLanguage();
  return *ChosenBuiltInLanguage();
}

bool LoadBuiltInText(Language language, uint32_t id, std::string& text) {
  std::string_view bytes;
  if (!BuiltInTexts(language).Find(RESOURCE_STRING, id, bytes)) return false;
  text.assign(bytes);
  return true;
}

std::vector<uint32_t> BuiltInTextNumbers(Language language) {
  return BuiltInTexts(language).Numbers(RESOURCE_STRING);
}

bool LoadText(uint32_t id, std::string& text) {
  // The installed source is tried first. A number it lacks falls back to the built-in texts.
  if (CurrentSource() && CurrentSource()(id, text)) return true;
  return LoadBuiltInText(BuiltInLanguage(), id, text);
}

std::string FormatString(uint32_t id, std::initializer_list<MsgArg> args) {
  std::string format;
  if (LoadText(id, format)) return FormatText(format, args);
  // For example, an unknown number 50258 with the arguments 5 and "x" gives "[text 50258] 5 x".
  std::string out = "[text " + std::to_string(id) + "]";
  for (const MsgArg& arg : args) out += " " + (arg.isNumber ? std::to_string(arg.number) : arg.text);
  return out;
}

MsgAnswer ButtonAnswer(MsgButtons buttons, int button) {
  switch (buttons) {
    case MsgButtons::kOk: return MsgAnswer::kOk;
    // Index 1 is the second button. Every other index, including out-of-range ones, maps to the
    // first button: kYesNoCancel with 5 gives Yes.
    case MsgButtons::kOkCancel: return button == 1 ? MsgAnswer::kCancel : MsgAnswer::kOk;
    case MsgButtons::kYesNo: return button == 1 ? MsgAnswer::kNo : MsgAnswer::kYes;
    case MsgButtons::kYesNoCancel:
      return button == 2 ? MsgAnswer::kCancel : button == 1 ? MsgAnswer::kNo : MsgAnswer::kYes;
    case MsgButtons::kAbortRetryIgnore:
      return button == 2 ? MsgAnswer::kIgnore : button == 1 ? MsgAnswer::kRetry : MsgAnswer::kAbort;
  }
  // Reached only for a value outside the listed enumerators.
  return MsgAnswer::kOk;
}

MsgAnswer IMessageBox::ShowString(uint32_t id, MsgButtons buttons, std::initializer_list<MsgArg> args,
                                  int defaultButton) {
  return Show(FormatString(id, args), buttons, defaultButton);
}

bool ConfirmCancel(IMessageBox& messages) {
  // Default button 1 makes No the answer that Enter gives.
  return messages.ShowString(kTextReallyCancel, MsgButtons::kYesNo, {}, 1) == MsgAnswer::kYes;
}

MsgAnswer CConsoleMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  // The text is printed first for questions too, before the prompt.
  std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
  // An OK-only message returns at once and reads no input.
  if (buttons == MsgButtons::kOk) return MsgAnswer::kOk;
  MsgAnswer fallback = ButtonAnswer(buttons, defaultButton);
  const std::string choices = FormatString(buttons == MsgButtons::kOkCancel ? kTextConsoleOkCancel
                                           : buttons == MsgButtons::kYesNo  ? kTextConsoleYesNo
                                           : buttons == MsgButtons::kAbortRetryIgnore ? kTextConsoleAbortRetryIgnore
                                                                            : kTextConsoleYesNoCancel,
                                           {});
  auto name = [](MsgAnswer a) {
    switch (a) {
      case MsgAnswer::kYes: return FormatString(kTextConsoleYes, {});
      case MsgAnswer::kNo: return FormatString(kTextConsoleNo, {});
      case MsgAnswer::kCancel: return FormatString(kTextConsoleCancel, {});
      case MsgAnswer::kAbort: return FormatString(kTextConsoleAbort, {});
      case MsgAnswer::kRetry: return FormatString(kTextConsoleRetry, {});
      case MsgAnswer::kIgnore: return FormatString(kTextConsoleIgnore, {});
      default: return FormatString(kTextConsoleOk, {});
    }
  };
  // With no terminal to read, the prompt and the chosen default are printed so a log shows what
  // was answered.
  if (!IsTerminal(StdStream::kIn)) {
    std::fprintf(stderr, "%s -> %s\n", choices.c_str(), name(fallback).c_str());
    return fallback;
  }
  for (;;) {
    std::fprintf(stderr, "%s %s ", choices.c_str(), FormatString(kTextConsoleDefault, {name(fallback)}).c_str());
    std::fflush(stderr);
    std::string line;
    std::cin.clear();  // a Ctrl-C during an earlier question leaves the stream failed
    // End of input or a read failure gives the default, as an empty line does.
    if (!std::getline(std::cin, line)) return fallback;
    if (line.empty()) return fallback;
    // Only the first character counts, so "yes" and "ja" both answer Yes.
    char c = char(std::tolower(static_cast<unsigned char>(line[0])));
    bool hasYes = buttons == MsgButtons::kYesNo || buttons == MsgButtons::kYesNoCancel;
    bool hasCancel = buttons == MsgButtons::kOkCancel || buttons == MsgButtons::kYesNoCancel;
    // The letters of both languages are understood.
    if (hasYes && (c == 'j' || c == 'y')) return MsgAnswer::kYes;
    if (hasYes && c == 'n') return MsgAnswer::kNo;
    // Cancel is tested before the Abort/Retry/Ignore branch. Those buttons set neither flag, so
    // there 'a' reaches Abort. Any unrecognised letter asks again.
    if (hasCancel && (c == 'a' || c == 'c')) return MsgAnswer::kCancel;
    if (buttons == MsgButtons::kOkCancel && c == 'o') return MsgAnswer::kOk;
    if (buttons == MsgButtons::kAbortRetryIgnore) {
      if (c == 'a') return MsgAnswer::kAbort;
      if (c == 'r' || c == 'w') return MsgAnswer::kRetry;
      if (c == 'i') return MsgAnswer::kIgnore;
    }
  }
}

MsgAnswer CScriptedMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  // The default answer is worked out first. OK-only messages never take from the queue and never
  // count as unanswered.
  MsgAnswer answer = ButtonAnswer(buttons, defaultButton);
  if (buttons != MsgButtons::kOk && m_answers.empty()) {
    ++m_unanswered;
  } else if (buttons != MsgButtons::kOk) {
    Queued next = std::move(m_answers.front());
    m_answers.pop_front();
    // The action runs before the queued answer is returned to the caller.
    if (next.before) next.before();
    answer = next.answer;
  }
  // Every message is recorded, OK-only ones included, with the answer given.
  m_shown.push_back(Shown{std::string(text), buttons, answer});
  return answer;
}

MsgAnswer CScriptedMessageBox::ShowWithCheckBox(std::string_view text, std::string_view, MsgButtons buttons,
                                                bool& dontShowAgain) {
  MsgAnswer answer = Show(text, buttons);
  // Show has just appended this message's entry, so back() is this box.
  m_shown.back().checkBox = true;
  // Each call consumes one queued tick whatever the buttons. Without one, the box stays unticked.
  dontShowAgain = false;
  if (!m_ticks.empty()) {
    dontShowAgain = m_ticks.front();
    m_ticks.pop_front();
  }
  return answer;
}

std::vector<std::string> CScriptedMessageBox::Messages() const {
  std::vector<std::string> out;
  for (const Shown& s : m_shown) out.push_back(s.text);
  return out;
}

Language LanguageOfLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]: the language is "de" alone,
  // not the first letters of another ("del" is Delaware).
  if (locale.substr(0, 2) != "de") return Language::kEnglish;
  // "de" and "de_DE.UTF-8" give German. "del" and "d" give English, the latter because its first
  // two characters are not "de".
  return locale.size() == 2 || std::string_view("_.@").find(locale[2]) != std::string_view::npos ? Language::kGerman
                                                                                                 : Language::kEnglish;
}

Language UserLanguage() {
  // The order in which the C library looks for the locale of messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = GetEnv(name);
    if (!value.empty()) return LanguageOfLocale(value);
  }
  return Language::kEnglish;
}

bool ParseLanguageCode(std::string_view code, Language& language) {
  // Only the exact lowercase codes are accepted; "DE" or "de_DE" returns false and leaves language
  // unchanged.
  if (code == "de") language = Language::kGerman;
  else if (code == "en") language = Language::kEnglish;
  else return false;
  return true;
}
