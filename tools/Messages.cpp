/*
 * Turns message numbers into text and shows that text as questions. LoadText looks a number up
 * first in the text source set by SetTextSource, then in the built-in table. FormatString fills
 * the found text through FormatText, a printf-like formatter that takes MsgArg values and never
 * reads past them. IMessageBox::ShowString hands the result to the box's Show. The console box
 * asks on standard error and reads standard input; the scripted box answers from a queue and
 * records every message. Both fall back to the answer ButtonAnswer derives from the default button
 * index.
 */
#include "tools/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <map>
#include <utility>

namespace {

// The built-in texts: the German texts of the language library shipped with
// the program, by number. The language library replaces them when loaded
// (SetTextSource). New texts of the core are added here, in number order.
const std::map<uint32_t, const char*>& BuiltInTexts() {
  // Built on the first call and kept; LoadText consults it only after the text source declines a
  // number. Some texts take a word ending as a %s argument: in 50133 the second argument is joined
  // straight onto "INI-Datei".
  static const std::map<uint32_t, const char*> texts = {
      {104, "Fortschritt..."},
      {50030, "Neue Datenbank %s konnte nicht erstellt werden"},
      {50031, "Melden Sie diesen Fehler bitte beim Sentrack-Support. Dort erhalten Sie auch Hinweise "
              "zur Fehlerbehebung: Beim ersten Öffnen (%d) (%s) (%s) (%s) (%d)"},
      {50032, "Das Format der Datenbank %s ist unbekannt; es konnten keine Umwandlungsprogramme gefunden werden.  "
              "Fehlernr. %s:%s\n\nBitte melden Sie diesen Fehler beim Sentrack-Support."},
      {50033, "Das Format der Datenbank %s ist zu alt. Die Datenbank muss konvertiert werden.  Wenn Sie diese "
              "Datenbank konvertieren, können Sie die Datei nicht für eine ältere Version verwenden.\n\nMöchten Sie "
              "diese Datenbank wirklich konvertieren?"},
      {50034, "Umwandlung für %s versucht, aber keine Konvertierungsprogramme gefunden.  Fehlernr. NCF%s:%s\n\n"
              "Bitte melden Sie diesen Fehler beim Sentrack-Support."},
      {50035, "Diese Datenbank ist schreibgeschützt.  Sie können einige Funktionen nicht mit dieser Datenbank "
              "ausführen."},
      {50037, "Schnappschuss-Verzeichnis wurde nicht gefunden.  Überprüfen Sie, ob Sie %s korrekt konfiguriert "
              "haben."},
      {50038, "WARNUNG: %s benötigt bis zu 10 MB auf dem Laufwerk mit %s.  Sie können fortfahren, erhalten "
              "jedoch eventuell eine Speicherplatz-Fehlermeldung."},
      {50039, "Nicht genügend Speicherplatz"},
      {50040, "Sie müssen die Installationsanalyse abbrechen. \n\nSollen die Schnappschuss-Informationen auch "
              "entfernt werden?"},
      {50107, "Sollen die Daten für die Installation %s wirklich gelöscht werden?"},
      {50130, "Backupdatei-Info"},
      {50132, "%d Verzeichnisse mit %d Dateien durchsucht"},
      {50133, "%d INI-Datei%sgefunden"},
      {50134, "%d Datei%shinzugefügt, %d Datei%sgelöscht, %d Datei%saktualisiert"},
      {50136, "Durchsuche Registry Abschnitt: %s"},
      {50137, "Insgesamt wurden %d Schlüssel und %d Registry-Einträge durchsucht"},
      {50138, "%d Registry-Eintr%shinzugefügt, %d Registry-Eintr%sgelöscht, %d Registry-Eintr%saktualisiert"},
      {50139, "nicht sehr"},
      {50140, "Die Installation der Software ist erst nach dem Neustart abgeschlossen.  Neustart jetzt "
              "durchführen?"},
      {50141, "Möchten Sie den Vorgang wirklich abbrechen?"},
      {50147, "Erweitert >>"},
      {50149, "Der Installationsname darf die folgenden Zeichen nicht enthalten\n\t\t"},
      {50155, "Sie haben bereits einen Schnappschuss erstellt.  Dieser Schnappschuss ist %s alt.  Soll er neu "
              "erstellt werden?\n\n\nHINWEIS:  Falls der Schnappschuss alt ist, enthalten die Informationen "
              "eventuell nicht alle installationsrelevanten Angaben (wenn Sie beispielsweise in letzter Zeit "
              "Dateien heruntergeladen oder andere Systemänderungen durchgeführt haben.)"},
      {50163, "Konvertierung der Datenbank von Version: %s nach Version %s"},
      {50164, "Dateien werden konvertiert"},
      {50165, "Registry wird konvertiert"},
      {50166, "Registry-Memoinfo wird konvertiert"},
      {50167, "Verzeichnisinfo wird konvertiert"},
      {50168, "Fertig!"},
      {50187, "INI-Dateien werden durchsucht"},
      {50188, "%d INI-Dateien gelesen"},
      {50230, "Die Datenbank %s ist beschädigt (%s). Sie wird nur zum Lesen geöffnet, und es wird nichts in sie "
              "geschrieben.\n\nSo retten Sie ihre Daten: Kopieren Sie die Datei und reparieren Sie die Kopie, zum "
              "Beispiel mit dem Befehl .recover von sqlite3 (sqlite3 Kopie.dvc .recover | sqlite3 Neu.dvc), oder "
              "stellen Sie eine Sicherung der Datei wieder her."},
      {50231, "Die Datenbank %s ist beschädigt (%s), daher wird sie nicht verändert. Kopieren Sie die Datei und "
              "reparieren Sie die Kopie, zum Beispiel mit dem Befehl .recover von sqlite3, oder stellen Sie eine "
              "Sicherung der Datei wieder her."},
      {50232, "Dieser Schnappschuss wurde bereits als Installation %d (%s) in dieser Datenbank aufgezeichnet.  "
              "Soll er trotzdem noch einmal aufgezeichnet werden?"},
      {57344, "Sentrack 2.5c"},
      {62457, "Speicherplatzfehler.  Geben Sie Speicherplatz frei, und versuchen Sie es erneut."},
      {62461, "Der aktuelle Schnappschuss hat ein ungültiges Format.  Erstellen Sie einen neuen Schnappschuss.  "
              "Wenn der Fehler bleibt, wenden Sie sich an den Sentrack-Support und geben Sie dabei den "
              "folgenden Grund an."},
  };
  return texts;
}

// The source lives for the whole process. Until SetTextSource stores one it tests false, so
// LoadText goes straight to the built-in texts.
TextSource& CurrentSource() {
  static TextSource source;
  return source;
}

// One conversion of FormatText with its argument.
void AppendConversion(std::string& out, const std::string& flags, const std::string& width,
                      const std::string& precision, bool longLong, char conv, const MsgArg* arg) {
  // A directive with no argument left still uses up its place but writes nothing:
  // FormatText("a%db", {}) gives "ab".
  if (!arg) return;
  std::string directive = "%" + flags + width + precision;
  char buf[128];
  // Text goes this way for %s and also for any numeric conversion whose argument is a text, so %d
  // with a text argument prints the text. A number under %s prints in decimal.
  if (conv == 's' || (!arg->isNumber && conv != 'c')) {
    std::string text = arg->isNumber ? std::to_string(arg->number) : arg->text;
    if (!precision.empty()) {
      // The precision is the digits after the dot and cuts the text to that length: "%.3s" of
      // "abcdef" gives "abc". A bare "." reads as 0 and gives an empty text.
      size_t maxLen = size_t(std::max(0L, std::strtol(precision.c_str() + 1, nullptr, 10)));
      if (text.size() > maxLen) text.resize(maxLen);
    }
    size_t w = width.empty() ? 0 : size_t(std::strtoul(width.c_str(), nullptr, 10));
    // Padding is always spaces, whatever other flags stand: "%5s" of "ab" gives three spaces then
    // "ab", and "%-5s" gives "ab" then three spaces.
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
    // A number under %c is cut to a char; a text gives its first character, or a zero char when it
    // is empty.
    char c = arg->isNumber ? char(arg->number) : (arg->text.empty() ? '\0' : arg->text[0]);
    std::snprintf(buf, sizeof buf, (directive + "c").c_str(), c);
    out += buf;
    return;
  }
  if (conv == 'd' || conv == 'i') {
    std::snprintf(buf, sizeof buf, (directive + "lld").c_str(), arg->number);
  } else {
    // Texts were written for 32-bit numbers: %x of -1 is ffffffff.
    unsigned long long u = static_cast<unsigned long long>(arg->number);
    // Only two or more 'l' letters keep all 64 bits, so "%llx" of -1 prints sixteen f digits while
    // "%lx" and "%x" print eight.
    if (!longLong) u &= 0xFFFFFFFFull;
    std::snprintf(buf, sizeof buf, (directive + "ll" + conv).c_str(), u);
  }
  out += buf;
}

}  // namespace

// Walks the format once, copying plain characters and replacing each known directive with the next
// argument in order; arguments left over are ignored. Each directive is rebuilt from its parsed
// flags, width and precision before it reaches snprintf with a 128-byte buffer.
std::string FormatText(std::string_view format, const std::vector<MsgArg>& args) {
  std::string out;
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
    if (i < format.size() && format[i] == '.') {
      precision.push_back(format[i++]);
      while (i < format.size() && format[i] >= '0' && format[i] <= '9' && precision.size() < 4)
        precision.push_back(format[i++]);
    }
    int longs = 0;
    for (; i < format.size() && (format[i] == 'l' || format[i] == 'h'); ++i) longs += format[i] == 'l';
    // An unknown letter such as "%f" is copied together with its directive, and a lone '%' at the
    // end of the format is copied too; neither uses an argument.
    if (i >= format.size() || std::string_view("diuxXocs").find(format[i]) == std::string_view::npos) {
      // Not a conversion this formatter knows: copy it as it stands.
      out.append(format.substr(start, (i < format.size() ? i + 1 : i) - start));
      if (i < format.size()) ++i;
      continue;
    }
    char conv = format[i++];
    // next advances even when the arguments have run out, so every later directive also finds
    // none.
    const MsgArg* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    AppendConversion(out, flags, width, precision, longs >= 2, conv, arg);
  }
  return out;
}

std::string FormatText(std::string_view format, std::initializer_list<MsgArg> args) {
  return FormatText(format, std::vector<MsgArg>(args));
}

void SetTextSource(TextSource source) { CurrentSource() = std::move(source); }

// The text source wins for any number it answers. Only numbers it declines fall back to the
// built-in table, and a number found in neither gives false.
bool LoadText(uint32_t id, std::string& text) {
  if (CurrentSource() && CurrentSource()(id, text)) return true;
  auto it = BuiltInTexts().find(id);
  if (it == BuiltInTexts().end()) return false;
  text = it->second;
  return true;
}

// An unknown number still yields a readable line: id 99 with arguments 5 and "x" gives "[text 99]
// 5 x".
std::string FormatString(uint32_t id, std::initializer_list<MsgArg> args) {
  std::string format;
  if (LoadText(id, format)) return FormatText(format, args);
  std::string out = "[text " + std::to_string(id) + "]";
  for (const MsgArg& arg : args) out += " " + (arg.isNumber ? std::to_string(arg.number) : arg.text);
  return out;
}

// button is the zero-based index of the default button: 0 picks the first (Ok or Yes), 1 the
// second (Cancel or No), and 2 the third of Yes/No/Cancel. Any other index gives the first
// button's answer, and kOk always gives Ok.
MsgAnswer ButtonAnswer(MsgButtons buttons, int button) {
  switch (buttons) {
    case MsgButtons::kOk: return MsgAnswer::kOk;
    case MsgButtons::kOkCancel: return button == 1 ? MsgAnswer::kCancel : MsgAnswer::kOk;
    case MsgButtons::kYesNo: return button == 1 ? MsgAnswer::kNo : MsgAnswer::kYes;
    case MsgButtons::kYesNoCancel:
      return button == 2 ? MsgAnswer::kCancel : button == 1 ? MsgAnswer::kNo : MsgAnswer::kYes;
  }
  return MsgAnswer::kOk;
}

MsgAnswer IMessageBox::ShowString(uint32_t id, MsgButtons buttons, std::initializer_list<MsgArg> args,
                                  int defaultButton) {
  return Show(FormatString(id, args), buttons, defaultButton);
}

// Default button 1 makes No the fallback, so an unanswered or non-interactive question keeps the
// operation running.
bool ConfirmCancel(IMessageBox& messages) {
  return messages.ShowString(kTextReallyCancel, MsgButtons::kYesNo, {}, 1) == MsgAnswer::kYes;
}

// The text always goes to standard error; a plain Ok message returns at once without reading
// input.
MsgAnswer CConsoleMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
  if (buttons == MsgButtons::kOk) return MsgAnswer::kOk;
  MsgAnswer fallback = ButtonAnswer(buttons, defaultButton);
  const char* choices = buttons == MsgButtons::kOkCancel ? "[o]k/[a]bbrechen"
                        : buttons == MsgButtons::kYesNo  ? "[j]a/[n]ein"
                                                         : "[j]a/[n]ein/[a]bbrechen";
  auto name = [](MsgAnswer a) {
    switch (a) {
      case MsgAnswer::kYes: return "ja";
      case MsgAnswer::kNo: return "nein";
      case MsgAnswer::kCancel: return "abbrechen";
      default: return "ok";
    }
  };
  // Without a terminal on standard input nothing is read: the line shows the choices and the
  // default answer taken.
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s -> %s\n", choices, name(fallback));
    return fallback;
  }
  for (;;) {
    std::fprintf(stderr, "%s (Enter: %s) ", choices, name(fallback));
    std::fflush(stderr);
    std::string line;
    std::cin.clear();  // a Ctrl-C during an earlier question leaves the stream failed
    // End of input or an empty line takes the default button's answer.
    if (!std::getline(std::cin, line)) return fallback;
    if (line.empty()) return fallback;
    // Only the first letter counts, in either case, and both German and English letters are
    // accepted, so "Nope" answers No. A letter the buttons do not offer asks again.
    char c = char(std::tolower(static_cast<unsigned char>(line[0])));
    bool hasYes = buttons == MsgButtons::kYesNo || buttons == MsgButtons::kYesNoCancel;
    bool hasCancel = buttons == MsgButtons::kOkCancel || buttons == MsgButtons::kYesNoCancel;
    if (hasYes && (c == 'j' || c == 'y')) return MsgAnswer::kYes;
    if (hasYes && c == 'n') return MsgAnswer::kNo;
    if (hasCancel && (c == 'a' || c == 'c')) return MsgAnswer::kCancel;
    if (buttons == MsgButtons::kOkCancel && c == 'o') return MsgAnswer::kOk;
  }
}

// Answers come from m_answers in order, one per question. A kOk message takes none, and once the
// queue is empty the default button's answer is used. Every message is recorded with the answer
// given.
MsgAnswer CScriptedMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  MsgAnswer answer = ButtonAnswer(buttons, defaultButton);
  if (buttons != MsgButtons::kOk && !m_answers.empty()) {
    answer = m_answers.front();
    m_answers.pop_front();
  }
  m_shown.push_back(Shown{std::string(text), buttons, answer});
  return answer;
}

// The texts of all shown messages, in the order they were shown.
std::vector<std::string> CScriptedMessageBox::Messages() const {
  std::vector<std::string> out;
  for (const Shown& s : m_shown) out.push_back(s.text);
  return out;
}
