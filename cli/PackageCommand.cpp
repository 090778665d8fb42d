// sentrack-cli package: a Packlet of one recorded installation, built as
// the window program builds it (DelvaneObjects/PackletBuilder.h), with the
// options sheet's choices taken from the command line: --auto (automatic
// installation, overwrite mode 3 unless another is given; modes 0 and 1
// ask and are refused with it), --restart always|never, --overwrite 0-4,
// and --relocate for the folder tokens.
//
// Exit status: 0 built; 1 no such installation, a file that cannot be
// read, not enough space declined, or the package could not be written (an
// existing package then stays as it was); 2 wrong arguments or no install
// database.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <memory>

#include "DelvaneObjects/PackletBuilder.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/DelvaneDBDoc.h"
#include "platform/FolderSubstitutions.h"
#include "platform/HostFileSystem.h"
#include "talk/ConsoleProgress.h"

namespace {

constexpr char kCommand[] = "package";

// The command's texts (lexpack/res/cli-strings.txt).
constexpr CliText kCliPackageBrief = CliText(50550);
constexpr CliText kCliPackageSynopsis = CliText(50551);
constexpr CliText kCliPackageDescription = CliText(50552);
constexpr CliText kCliPackageFileArgument = CliText(50553);
constexpr CliText kCliPackageRelocateOption = CliText(50554);
constexpr CliText kCliPackageAutoOption = CliText(50555);
constexpr CliText kCliPackageRestartOption = CliText(50556);
constexpr CliText kCliPackageOverwriteOption = CliText(50557);
constexpr CliText kCliPackageBadRestart = CliText(50558);    // %s = the value given
constexpr CliText kCliPackageBadOverwrite = CliText(50559);  // %s = the value given
constexpr CliText kCliPackageAutoAsks = CliText(50560);      // %d = the mode given
constexpr CliText kCliPackageBuilt = CliText(50561);         // %s = the package, how to run it

struct PackageArgs {
  std::string number;      // N
  std::string file;        // FILE
  bool relocate = false;   // --relocate
  bool automatic = false;  // --auto
  std::string restart;     // --restart
  std::string overwrite;   // --overwrite
  std::string dbFile;      // --db
  bool yes = false;        // --yes
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "sentrack-cli %s: %s\n", kCommand, message.c_str());
  return 1;
}

int Package(const CliOptions& options, const PackageArgs& args) {
  int32_t n = 0;
  if (int status = InstallationArgument(kCommand, args.number, n)) return status;
  if (args.file.empty()) return UsageError(kCommand, CliString(kCliMissingArgument, {"FILE"}));
  // The options sheet's rules.
  KitOptions kit;
  kit.quiet = args.automatic;
  if (!args.restart.empty()) {
    if (args.restart == "always") kit.forceRestart = true;
    else if (args.restart == "never") kit.neverRestart = true;
    else return UsageError(kCommand, CliString(kCliPackageBadRestart, {Printable(args.restart)}));
  }
  if (args.overwrite.empty()) {
    kit.overwriteMode = args.automatic ? kOverwriteOlder : kOverwriteAsk;
  } else if (args.overwrite.size() != 1 || args.overwrite[0] < '0' || args.overwrite[0] > '4') {
    return UsageError(kCommand, CliString(kCliPackageBadOverwrite, {Printable(args.overwrite)}));
  } else {
    kit.overwriteMode = args.overwrite[0] - '0';
    if (args.automatic && kit.overwriteMode <= kOverwriteOlderElseAsk)
      return UsageError(kCommand, CliString(kCliPackageAutoAsks, {kit.overwriteMode}));
  }

  CPrefix prefix;
  if (!OpenMachine(options, prefix)) return 2;
  CRegistry registry;
  Status s = CRegistry::Open(prefix, registry);
  if (!s) return Fail(s.Message());
  CPrefixFileSystem files(prefix);

  CCliMessageBox messages(args.yes);
  CDelvaneDBDoc doc(messages, [&messages]() { return std::make_unique<CConsoleProgress>(&messages); });
  if (!OpenCommandDatabase(kCommand, options, args.dbFile, CommandDatabase::kExisting, doc)) return 2;
  if (!doc.FindInstallation(n)) return Fail(CliString(kCliNoSuchInstallation, {doc.GetPathName(), n}));

  CConsoleProgress progress(&messages);
  CPackletBuilder builder(doc, n, files, registry, HostFileSystem(), messages, progress);
  Status sheet;
  builder.SetOptionsSheet([&](KitOptions& chosen, CFolderSubstitutions& substitutions) {
    chosen = kit;
    if (args.relocate) sheet = CFolderSubstitutions::Build(registry, files, substitutions);
    return bool(sheet);
  });
  s = builder.Build(args.file);
  if (!sheet) return Fail(sheet.Message());
  if (!s) return s.WasShown() || s.GetCode() == Status::Code::kCancelled ? 1 : Fail(s.Message());
  std::printf("%s\n", CliString(kCliPackageBuilt, {args.file}).c_str());
  return 0;
}

}  // namespace

void AddPackageCommand(CCliProgram& program) {
  auto args = std::make_shared<PackageArgs>();
  CLI::App* command =
      program.AddCommand(program.Top(), kCommand, kCliPackageBrief, kCliPackageSynopsis, kCliPackageDescription,
                         [&program, args] { return Package(program.Options(), *args); });
  command->add_option("N", args->number, CliString(kCliNumberArgument));
  command->add_option("FILE", args->file, CliString(kCliPackageFileArgument));
  command->add_flag("--relocate", args->relocate, CliString(kCliPackageRelocateOption));
  command->add_flag("--auto", args->automatic, CliString(kCliPackageAutoOption));
  command->add_option("--restart", args->restart, CliString(kCliPackageRestartOption))
      ->option_text("always|never")
      ->check(kCliNotEmpty)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_option("--overwrite", args->overwrite, CliString(kCliPackageOverwriteOption))
      ->option_text("0-4")
      ->check(kCliNotEmpty)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  program.AddDbOption(*command, args->dbFile);
  program.AddYesOption(*command, args->yes);
}
