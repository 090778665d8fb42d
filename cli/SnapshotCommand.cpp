// sentrack-cli snapshot: takes, shows and deletes the machine's snapshot with
// the engine and settings of the main program.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "talk/ConsoleProgress.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

// The counters of a snapshot's header.
void PrintCounters(const CSnapshotEngine& engine) {
  // The INI count is taken from IniFilesRecorded, the other four from the header counters, all in
  // one formatted line.
  std::printf("%s\n", CliString(kCliSnapshotCounters,
                               {engine.Counter(kDirectoryRecords), engine.Counter(kEntriesSeen),
                                engine.IniFilesRecorded(), engine.Counter(kKeyRecords), engine.Counter(kMarkerRecords)})
                         .c_str());
}

// Reads the new snapshot back and prints its counters.
int ShowTaken(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages) {
  // A second engine, with no progress, rereads the file just written; any read failure, including
  // a missing file, is reported as unreadable with exit 1.
  std::string path = GetSnapshotFilePath(settings);
  CSnapshotEngine engine(settings, fs, registry, messages, nullptr, nullptr);
  engine.SetSnapshotPath(path);
  Status s = engine.OpenForReading();
  if (!s) {
    std::fprintf(stderr, "sentrack-cli: %s\n", CliString(kCliSnapshotUnreadable, {s.Message()}).c_str());
    return 1;
  }
  std::printf("%s\n", CliString(kCliSnapshotPath, {path}).c_str());
  PrintCounters(engine);
  engine.CloseFile();
  return 0;
}

int ShowInfo(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages) {
  std::string path = GetSnapshotFilePath(settings);
  CSnapshotEngine engine(settings, fs, registry, messages, nullptr, nullptr);
  engine.SetSnapshotPath(path);
  Status s = engine.OpenForReading();
  // A missing snapshot is told apart from an unreadable one, which ShowSnapshotInvalid reports
  // instead.
  if (s.IsNotFound()) {
    std::fprintf(stderr, "sentrack-cli: %s\n", CliString(kCliNoSnapshot, {path}).c_str());
    return 1;
  }
  if (!s) {
    ShowSnapshotInvalid(messages, s);
    return 1;
  }
  // An unchecked snapshot is still shown after a warning on stderr, but without its identity line.
  if (!engine.IsChecked()) std::fprintf(stderr, "sentrack-cli: %s\n", UncheckedSnapshotText(path).c_str());
  // The settings recorded in the snapshot, while the age line below uses the current settings.
  CSettings& recorded = engine.Settings();
  auto line = [](CliText id, const std::string& text) { std::printf("%s\n", CliString(id, {text}).c_str()); };
  line(kCliSnapshotPath, path);
  line(kCliSnapshotAge, FormatSnapshotAge(fs, settings));
  line(kCliSnapshotBanner, engine.Banner());
  if (engine.IsChecked()) line(kCliSnapshotIdentity, engine.Identity());
  PrintCounters(engine);
  // The settings' own names: what the user finds in the configuration.
  line(kCliSnapshotSelection,
       FormatText("SCANFILES=%d AllFixedDisks=%d IncludeCRC=%d INCLUDEVERSION=%d SCANINI=%d REGISTRYTOSCAN=\"%s\"",
                  {recorded.GetScanFiles(), recorded.GetAllFixedDisks(), recorded.GetIncludeCrc(),
                   recorded.GetIncludeVersion(), recorded.GetScanIni(), recorded.GetRegistryToScan()}));
  // One line per ignore pattern and per scanned directory; none when the lists are empty.
  for (const std::string& pattern : recorded.IgnorePatterns()) line(kCliSnapshotIgnored, pattern);
  for (const std::string& dir : engine.ScanDirectories()) line(kCliSnapshotScanned, dir);
  line(kCliSnapshotMachine,
       engine.RecordedMachine().empty() ? CliString(kCliSnapshotNotRecorded) : engine.RecordedMachine());
  // Whether an analysis could use it now.
  Status fits = engine.CheckSnapshotFits();
  // Whether the snapshot fits only changes the printed line; the exit status stays 0.
  std::printf("%s\n", (fits ? CliString(kCliSnapshotFits) : CliString(kCliSnapshotDoesNotFit, {fits.Message()})).c_str());
  engine.CloseFile();
  return 0;
}

struct SnapshotArgs {
  std::string action;
  bool yes = false;
};

int RunSnapshot(const CliOptions& options, const SnapshotArgs& args) {
  // No action means take; an unknown word is a usage error before the engine machine is opened.
  const std::string action = args.action.empty() ? "take" : args.action;
  if (action != "take" && action != "info" && action != "delete")
    return UsageError("snapshot", CliString(kCliUnexpectedArgument, {Printable(action)}));
  const bool yes = args.yes;
  CliEngineMachine machine;
  if (!OpenEngineMachine(options, machine)) return 1;
  CRegistry& registry = machine.registry;
  CPrefixFileSystem& fs = *machine.fs;
  CSettings& settings = *machine.settings;
  Status s;
  // Tracing writes through the prefixed file system for this run; every action falls through to
  // the reset below, since none returns early.
  ProcessTrace().SetFileSystem(&fs);
  ProcessTrace().SetSwitches(settings.GetTraceSwitches());

  CCliMessageBox messages(yes);
  // Stays 1 unless an action succeeds.
  int rc = 1;
  if (action == "info") {
    rc = ShowInfo(settings, fs, registry, messages);
  } else if (action == "delete") {
    rc = DeleteSnapshotFile(fs, settings) ? 0 : 1;
    if (rc) std::fprintf(stderr, "sentrack-cli: %s\n", CliString(kCliSnapshotNotDeleted, {GetSnapshotFilePath(settings)}).c_str());
  } else {
    CConsoleProgress progress(&messages);
    s = TakeSnapshot(settings, fs, registry, messages, &progress);
    // The snapshot is reread only when taking it succeeded.
    rc = s ? ShowTaken(settings, fs, registry, messages) : 1;
    // TakeSnapshot showed its failures; a declined question or a cancel
    // ends quietly there and is said here.
    if (!s && !s.WasShown()) std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
  }
  ProcessTrace().SetFileSystem(nullptr);
  return rc;
}

}  // namespace

void AddSnapshotCommand(CCliProgram& program) {
  auto args = std::make_shared<SnapshotArgs>();
  CLI::App* command = program.AddCommand(program.Top(), "snapshot", kCliSnapshotBrief, kCliSnapshotSynopsis,
                                         kCliSnapshotDescription,
                                         [&program, args] { return RunSnapshot(program.Options(), *args); });
  // ACTION is optional; the empty default becomes take in RunSnapshot.
  command->add_option("ACTION", args->action, CliString(kCliSnapshotActionArgument));
  program.AddYesOption(*command, args->yes);
}
