// sentrack-cli: the engine and the install databases from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/HostFileSystem.h"
#include "tools/LanguageLibrary.h"

namespace {

// The value of a global option (--lang, --prefix) before the command line
// is read whole: the language must be chosen before the help and the
// errors can be said. The last one counts, as for the parser.
std::string EarlyOption(const std::vector<std::string>& args, const std::string& option) {
  std::string value;
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == option && i + 1 < args.size()) value = args[++i];
    else if (args[i].rfind(option + "=", 0) == 0) value = args[i].substr(option.size() + 1);
  }
  return value;
}

// The LanguageDLL setting of the machine, read only when the machine exists
// already: choosing the language creates no machine.
std::string LanguageSetting(const std::string& prefixDir) {
  // The machines CPrefix::Locate would choose, in its order.
  std::vector<std::string> candidates{prefixDir};
  if (prefixDir.empty()) candidates = {GetEnv("WINEPREFIX")};
  if (candidates.front().empty()) candidates = {HomeDir() + "/.wine", CPrefix::DefaultDir()};
  for (const std::string& dir : candidates) {
    CPrefix prefix;
    CRegistry registry;
    if (CPrefix::Open(dir, prefix) && CRegistry::Open(prefix, registry))
      return CSettings(registry).GetLanguageDllSetting();
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The language: --lang, else the LanguageDLL setting, else the locale,
  // as the window program chooses it. A wrong --lang is said in the
  // language of the rest.
  Language forced;
  bool isForced = ParseLanguageCode(EarlyOption(args, "--lang"), forced);
  std::string library = ChooseLanguageLibrary(isForced ? std::string() : LanguageSetting(EarlyOption(args, "--prefix")),
                                              isForced ? &forced : nullptr);
  SetBuiltInLanguage(LanguageOfLibrary(library));
  CLanguageLibrary language;
  Status s = language.Load(library);
  // Without the library the texts built into the program stand in for it.
  if (s) {
    SetTextSource(language.AsTextSource());
  } else {
    std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
  }

  CCliProgram program;
  AddMachineCommand(program);
  AddRegCommand(program);
  AddSnapshotCommand(program);
  AddAnalyzeCommand(program);
  AddDiffCommand(program);
  AddDatabaseCommands(program);
  AddExportRegCommand(program);
  AddSearchCommand(program);
  AddReportCommand(program);
  AddPackageCommand(program);
  int rc = program.Run(args);
  SetTextSource({});
  return rc;
}
