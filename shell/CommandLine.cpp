#include "shell/CommandLine.h"

#include "platform/CaseFold.h"
#include "talk/Messages.h"

namespace {

// The command of one option; 0 when the argument is none.
uint32_t OptionCommand(const std::string& arg, bool& hasName, std::string& name) {
  hasName = false;
  name.clear();
  if (EqualsNoCase(arg, "-snapshot")) return kCmdTakeSnapshot;
  if (EqualsNoCase(arg, "-configure")) return kCmdConfigure;
  if (EqualsNoCase(arg, "-wizard")) return kCmdWizard;
  // "-analyze" is known by its first eight characters, so "-analyzeX" is
  // one too; only "=" as the ninth brings a name, the rest of the argument.
  if (arg.size() >= 8 && EqualsNoCase(arg.substr(0, 8), "-analyze")) {
    if (arg.size() > 8 && arg[8] == '=') {
      hasName = true;
      name = arg.substr(9);
    }
    return kCmdAnalyze;
  }
  return 0;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--prefix") {
      if (i + 1 >= args.size()) {
        line.error = FormatString(kTextPrefixNeedsDirectory);
        break;
      }
      line.prefixDir = args[++i];
      continue;
    }
    line.arguments.push_back(args[i]);
  }
  for (const std::string& arg : line.arguments) {
    if (line.databaseFile.empty() && !arg.empty() && arg[0] != '-') line.databaseFile = arg;
  }
  for (const std::string& arg : line.arguments) {
    bool hasName = false;
    std::string name;
    uint32_t command = OptionCommand(arg, hasName, name);
    if (command) {
      line.command = command;
      line.hasAnalyzeName = hasName;
      line.analyzeName = name;
      break;
    }
    line.showPanel = true;
  }
  return line;
}
