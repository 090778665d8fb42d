// sentrack-cli snapshot: takes, shows and deletes the machine's snapshot with
// the engine and settings of the main program.
#include <cstdio>

#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "engine/ConsoleProgress.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tools/Messages.h"
#include "tools/Trace.h"

namespace {

const char kUsage[] =
    "usage: sentrack-cli [--prefix DIR] snapshot [take|info|delete] [--yes]\n"
    "  take    record the machine in the snapshot file (the default)\n"
    "  info    check the snapshot file and show what it holds\n"
    "  delete  delete the snapshot file\n"
    "  --yes   answer yes to questions (replacing an existing snapshot); without it\n"
    "          they are asked on the terminal, and without a terminal the command stops\n";

// The counters of a snapshot's header.
void PrintCounters(const CSnapshotEngine& engine) {
  std::printf("Directory records: %d (%d entries)\nINI files: %d\nKey records: %d (%d markers)\n",
              engine.Counter(kDirectoryRecords), engine.Counter(kEntriesSeen), engine.IniFilesRecorded(),
              engine.Counter(kKeyRecords), engine.Counter(kMarkerRecords));
}

// Reads the new snapshot back and prints its counters.
int ShowTaken(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages) {
  std::string path = GetSnapshotFilePath(settings);
  CSnapshotEngine engine(settings, fs, registry, messages, nullptr);
  engine.SetSnapshotPath(path);
  Status s = engine.OpenForReading();
  if (!s) {
    std::fprintf(stderr, "sentrack-cli: the new snapshot cannot be read back: %s\n", s.Message().c_str());
    return 1;
  }
  std::printf("Snapshot: %s\n", path.c_str());
  PrintCounters(engine);
  engine.CloseFile();
  return 0;
}

int ShowInfo(CSettings& settings, CFileSystem& fs, CRegistry& registry, IMessageBox& messages) {
  std::string path = GetSnapshotFilePath(settings);
  CSnapshotEngine engine(settings, fs, registry, messages, nullptr);
  engine.SetSnapshotPath(path);
  Status s = engine.OpenForReading();
  if (s.IsNotFound()) {
    std::fprintf(stderr, "sentrack-cli: there is no snapshot (%s)\n", path.c_str());
    return 1;
  }
  if (!s) {
    ShowSnapshotInvalid(messages, s);
    return 1;
  }
  if (!engine.IsChecked()) std::fprintf(stderr, "sentrack-cli: %s\n", UncheckedSnapshotText(path).c_str());
  CSettings& recorded = engine.Settings();
  std::printf("Snapshot: %s\nAge: %s\nBanner: %s\n", path.c_str(), FormatSnapshotAge(fs, settings).c_str(),
              engine.Banner().c_str());
  if (engine.IsChecked()) std::printf("Identity: %s\n", engine.Identity().c_str());
  PrintCounters(engine);
  std::printf("Selection: SCANFILES=%d AllFixedDisks=%d IncludeCRC=%d INCLUDEVERSION=%d SCANINI=%d "
              "REGISTRYTOSCAN=\"%s\"\n",
              recorded.GetScanFiles(), recorded.GetAllFixedDisks(), recorded.GetIncludeCrc(),
              recorded.GetIncludeVersion(), recorded.GetScanIni(), recorded.GetRegistryToScan().c_str());
  for (const std::string& pattern : recorded.IgnorePatterns()) std::printf("Ignored: %s\n", pattern.c_str());
  for (const std::string& dir : engine.ScanDirectories()) std::printf("Scanned: %s\n", dir.c_str());
  std::printf("Machine: %s\n", engine.RecordedMachine().empty() ? "(not recorded)" : engine.RecordedMachine().c_str());
  // Whether an analysis could use it now.
  Status fits = engine.CheckSnapshotFits();
  std::printf("Fits: %s\n", fits ? "yes" : ("no\n" + fits.Message()).c_str());
  engine.CloseFile();
  return 0;
}

}  // namespace

int RunSnapshotCommand(const CliOptions& options, const std::vector<std::string>& allArgs) {
  bool yes = false;
  std::vector<std::string> args;
  for (const std::string& a : allArgs) {
    if (a == "--yes" || a == "-y")
      yes = true;
    else
      args.push_back(a);
  }
  std::string action = args.empty() ? "take" : args.front();
  if (args.size() > 1 || (action != "take" && action != "info" && action != "delete")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CliEngineMachine machine;
  if (!OpenEngineMachine(options, machine)) return 1;
  CRegistry& registry = machine.registry;
  CPrefixFileSystem& fs = *machine.fs;
  CSettings& settings = *machine.settings;
  Status s;
  ProcessTrace().SetFileSystem(&fs);
  ProcessTrace().SetSwitches(settings.GetTraceSwitches());

  CCliMessageBox messages(yes);
  int rc = 1;
  if (action == "info") {
    rc = ShowInfo(settings, fs, registry, messages);
  } else if (action == "delete") {
    rc = DeleteSnapshotFile(fs, settings) ? 0 : 1;
    if (rc) std::fprintf(stderr, "sentrack-cli: cannot delete %s\n", GetSnapshotFilePath(settings).c_str());
  } else {
    CConsoleProgress progress(&messages);
    s = TakeSnapshot(settings, fs, registry, messages, &progress);
    rc = s ? ShowTaken(settings, fs, registry, messages) : 1;
    // Other failures were shown by TakeSnapshot; a declined question or a
    // cancel ends quietly there.
    if (s.GetCode() == Status::Code::kCancelled) std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
  }
  ProcessTrace().SetFileSystem(nullptr);
  return rc;
}
