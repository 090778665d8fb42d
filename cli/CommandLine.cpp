// sentrack-cli's command line on CLI11: the layout of the help, the
// translation of the parser's errors into the program's texts, and running
// the command that was named.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "cli/Commands.h"

namespace {

constexpr char kProgram[] = "sentrack-cli";
constexpr size_t kLineWidth = 79;
constexpr size_t kNameColumn = 22;

// Characters, not bytes, of UTF-8 text: a German help lines up as well.
size_t Columns(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Wraps each line of text at spaces to the line width; the lines a long
// line breaks into start at `indent`, or under the line's own indentation.
std::string Wrap(std::string_view text, size_t indent) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t own = line.find_first_not_of(' ');
    std::string continuation(indent + (own == std::string_view::npos ? 0 : own), ' ');
    size_t column = indent;
    bool first = true;
    while (!line.empty()) {
      size_t cut = line.size();
      if (column + Columns(line) > kLineWidth) {
        // The last space that still fits; a word longer than the line stays whole.
        size_t fits = 0;
        size_t columns = column;
        for (size_t i = 0; i < line.size() && columns <= kLineWidth; ++i) {
          if (line[i] == ' ' && i > 0 && (!first || i > own)) fits = i;
          columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        }
        if (fits > 0) cut = fits;
      }
      out.append(line.substr(0, cut));
      line.remove_prefix(cut);
      size_t spaces = line.find_first_not_of(' ');
      line.remove_prefix(spaces == std::string_view::npos ? line.size() : spaces);
      if (!line.empty()) {
        out += "\n" + continuation;
        column = continuation.size();
      }
      first = false;
    }
    if (end == std::string_view::npos) break;
    out += "\n" + std::string(indent, ' ');
    start = end + 1;
  }
  return out;
}

}  // namespace

// The help of a command: usage, description, arguments, options and the
// commands below it, in the language library's words.
class CCliFormatter : public CLI::Formatter {
 public:
  void SetSynopsis(const CLI::App* app, std::string synopsis) { m_synopsis[app] = std::move(synopsis); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = CliString(kCliUsageLabel) + " ";
    auto synopsis = m_synopsis.find(app);
    if (app->get_parent() == nullptr) {
      out += CliString(kCliSynopsis);
    } else {
      out += std::string(kProgram) + " " + (synopsis == m_synopsis.end() ? CommandName(*app) : synopsis->second);
    }
    out += "\n\n" + Wrap(app->get_description(), 0) + "\n";
    auto section = [&](CliText heading, const std::vector<const CLI::Option*>& options) {
      if (options.empty()) return;
      out += "\n" + CliString(heading) + "\n";
      for (const CLI::Option* o : options) {
        std::string names = o->get_positional() ? o->get_name(true, false) : o->get_name(false, true);
        for (size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2)) names.insert(at + 1, " ");
        if (!o->get_option_text().empty()) names += " " + o->get_option_text();
        Item(out, names, o->get_description());
      }
    };
    section(kCliArgumentsHeading, app->get_options([](const CLI::Option* o) { return o->get_positional(); }));
    section(kCliOptionsHeading, app->get_options([](const CLI::Option* o) { return o->nonpositional(); }));
    std::vector<const CLI::App*> commands = app->get_subcommands({});
    if (!commands.empty()) {
      out += "\n" + CliString(kCliCommandsHeading) + "\n";
      for (const CLI::App* c : commands) Item(out, c->get_name(), c->get_footer());
    }
    out += "\n" + Wrap(app->get_parent() == nullptr ? CliString(kCliFooter)
                                                    : CliString(kCliMoreHelp, {std::string(kProgram)}),
                       0) +
           "\n";
    return out;
  }

 private:
  // "  NAME   description", the description in a column of its own.
  static void Item(std::string& out, const std::string& name, const std::string& description) {
    std::string left = "  " + name;
    if (Columns(left) + 2 > kNameColumn) {
      out += left + "\n" + std::string(kNameColumn, ' ');
    } else {
      out += left + std::string(kNameColumn - Columns(left), ' ');
    }
    out += Wrap(description, kNameColumn) + "\n";
  }

  std::map<const CLI::App*, std::string> m_synopsis;
};

const CLI::Validator kCliNotEmpty(
    [](const std::string& value) { return value.empty() ? std::string("empty") : std::string(); }, "", "not empty");

std::string CommandName(const CLI::App& command) {
  std::string name;
  for (const CLI::App* a = &command; a && a->get_parent(); a = a->get_parent())
    name = a->get_name() + (name.empty() ? "" : " " + name);
  return name;
}

int UsageError(std::string_view command, const std::string& problem) {
  std::string who = std::string(kProgram) + (command.empty() ? "" : " " + std::string(command));
  std::fprintf(stderr, "%s: %s\n%s\n", who.c_str(), problem.c_str(), CliString(kCliMoreHelp, {who}).c_str());
  return 2;
}

CCliProgram::CCliProgram() : m_app(std::make_unique<CLI::App>()), m_formatter(std::make_shared<CCliFormatter>()) {
  CLI::App& app = *m_app;
  app.name(kProgram);
  app.description(CliString(kCliDescription));
  app.formatter(m_formatter);
  app.set_help_flag("-h,--help", CliString(kCliHelpOption));
  // Every word the parser does not take is judged here, in the program's
  // own words (Run); a second command name is an argument of the first.
  app.allow_extras();
  app.require_subcommand(0, 1);
  app.add_option("--prefix", m_options.prefixDir, CliString(kCliPrefixOption))
      ->option_text(CliString(kCliDirPlaceholder))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--lang", m_options.language, CliString(kCliLangOption))
      ->option_text("de|en")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("--version", m_version, CliString(kCliVersionOption));
}

CCliProgram::~CCliProgram() = default;

CLI::App* CCliProgram::AddCommand(CLI::App& parent, const char* name, CliText brief, CliText synopsis,
                                  CliText description, CliRunner run) {
  CLI::App* command = parent.add_subcommand(name, CliString(description));
  // The brief line of the list of commands.
  command->footer(CliString(brief));
  command->set_help_flag("-h,--help", CliString(kCliHelpOption));
  command->allow_extras();
  // The global options may follow the command, as they always could.
  command->fallthrough();
  command->require_subcommand(0, 1);
  m_formatter->SetSynopsis(command, CliString(synopsis));
  if (run) m_runners[command] = std::move(run);
  return command;
}

CLI::Option* CCliProgram::AddYesOption(CLI::App& command, bool& yes, CliText description) {
  return command.add_flag("-y,--yes", yes, CliString(description));
}

CLI::Option* CCliProgram::AddDbOption(CLI::App& command, std::string& file, CliText description) {
  return command.add_option("--db", file, CliString(description))
      ->option_text(CliString(kCliFilePlaceholder))
      ->check(kCliNotEmpty)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

namespace {

// The command the parser reached: the last command named.
const CLI::App* Deepest(const CLI::App& app) {
  const CLI::App* at = &app;
  for (std::vector<CLI::App*> named = at->get_subcommands(); !named.empty(); named = at->get_subcommands())
    at = named.front();
  return at;
}

// A parser error in the program's words. The parser names the option it
// means before the first colon of its message.
std::string ParseProblem(const CLI::App& command, const CLI::ParseError& e) {
  std::string what = e.what();
  size_t colon = what.find(':');
  std::string name = colon == std::string::npos ? std::string() : what.substr(0, colon);
  // An empty value is refused by kCliNotEmpty: the option still needs one.
  if (dynamic_cast<const CLI::ValidationError*>(&e) && !name.empty()) return CliString(kCliNeedsValue, {name});
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && !name.empty()) {
    const CLI::Option* option = command.get_option_no_throw(name);
    for (const CLI::App* a = command.get_parent(); !option && a; a = a->get_parent()) option = a->get_option_no_throw(name);
    if (option && option->get_expected_max() == 0) return CliString(kCliTakesNoValue, {name});
    if (option) return CliString(kCliNeedsValue, {name});
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&e) && colon != std::string::npos) {
    std::string word = what.substr(colon + 1);
    word.erase(0, word.find_first_not_of(' '));
    return CliString(word.rfind('-', 0) == 0 ? kCliUnknownOption : kCliUnexpectedArgument, {word});
  }
  return CliString(kCliCommandLineError, {what});
}

}  // namespace

std::vector<std::string> CommandWords(const CLI::App& command) {
  std::vector<std::string> words;
  for (const CLI::App* a = &command; a; a = a->get_parent()) {
    std::vector<std::string> own = a->remaining();
    words.insert(words.begin(), own.begin(), own.end());
  }
  // The mark that ends the options is no word of the command's.
  words.erase(std::remove(words.begin(), words.end(), "--"), words.end());
  return words;
}

int CCliProgram::Run(const std::vector<std::string>& args) {
  CLI::App& app = *m_app;
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(Deepest(app)->help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    const CLI::App* command = Deepest(app);
    return UsageError(CommandName(*command), ParseProblem(*command, e));
  }
  const CLI::App* command = Deepest(app);
  const std::string name = CommandName(*command);
  if (m_version && command == &app) {
    std::printf("%s\n", CliString(kCliVersion, {kProgram, std::string(kAppTitle).substr(sizeof kProgramName)}).c_str());
    return 0;
  }
  if (!m_options.language.empty() && m_options.language != "de" && m_options.language != "en")
    return UsageError(name, CliString(kCliBadLanguage, {Printable(m_options.language)}));
  // Words no option took. The parser hands a command's words up to the
  // levels above it (so that the global options may follow the command),
  // so they are gathered from every level, in order. Without a command the
  // first word is a command that does not exist; after one, an option the
  // command does not know or an argument too many. The registry's commands
  // read their switches themselves (CommandWords).
  auto runner = m_runners.find(command);
  std::vector<std::string> words = CommandWords(*command);
  const bool readsSwitches = command->get_parent() && command->get_parent()->get_name() == "reg" &&
                             command->get_name() != "copy-hive";
  if (!readsSwitches) {
    for (const std::string& word : words) {
      if (command == &app && word.rfind('-', 0) != 0)
        return UsageError("", CliString(kCliUnknownCommand, {Printable(word)}));
      if (word.size() > 1 && word[0] == '-') return UsageError(name, CliString(kCliUnknownOption, {Printable(word)}));
      return UsageError(name, CliString(kCliUnexpectedArgument, {Printable(word)}));
    }
  }
  if (runner == m_runners.end()) {
    std::string names;
    for (const CLI::App* c : command->get_subcommands({})) names += (names.empty() ? "" : ", ") + c->get_name();
    return UsageError(name, CliString(kCliCommandNeeded, {names}));
  }
  return runner->second();
}
