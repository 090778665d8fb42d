// sentrack-cli diff: compares the machine with its snapshot and prints every
// difference as a line, without recording anything and without touching the
// snapshot, so that it can be run as often as wanted before an analysis.
//
// One line per difference, four fields separated by tabs:
//
//   KIND  PATH  BEFORE  AFTER
//
// KIND is "added", "deleted" or "modified" followed by "file", "directory",
// "key", "value" or "ini"; PATH is the file's full path, the key path, the
// key path and the value's name ("@" for the default value), or the INI
// file's path with "[section] item"; BEFORE and AFTER describe the two sides
// ("directory" or "key" for those as such; empty for the side where it does
// not exist). A registry value is its type name and its data as a person
// reads it (ReadableRegistryValue: a REG_EXPAND_SZ as its text, a
// REG_MULTI_SZ as its strings), or with --raw in the form an install
// database stores it. Control characters in any field are written as \t,
// \n, \xNN (Printable), so a line is always one line with four fields. The
// exit status follows diff: 0 when nothing changed, 1 when something did, 2
// on trouble.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "database/ValueFormats.h"
#include "engine/ChangeRecorder.h"
#include "talk/ConsoleProgress.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"
#include "settings/Settings.h"
#include "tools/SkipLibrary.h"
#include "tools/Trace.h"

namespace {

// "2026-12-13 04:10:53" in local time: one form for every locale, so that
// scripts can read the lines.
std::string TimeText(const FILETIME& ft) {
  timespec ts = UnixFromFileTime(ft);
  std::tm local{};
  if (!::localtime_r(&ts.tv_sec, &local)) return "?";
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

// Size, time, attribute letters, and the CRC and version when recorded.
std::string FileText(const CFileRecord& r) {
  std::string text = CliString(kCliBytes, {std::to_string(r.Size())}) + ", " + TimeText(r.LastWriteTime()) + ", ";
  const std::string letters = AttributeText(r.Attributes());
  text += letters.empty() ? "-" : letters;
  if (r.Crc() != 0) {
    char crc[16];
    std::snprintf(crc, sizeof crc, ", crc %08x", unsigned(r.Crc()));
    text += crc;
  }
  if (!r.Version().empty()) text += ", " + CliString(kCliVersionLabel) + " " + std::string(r.Version());
  return text;
}

// The type name and the data; raw: the data in its stored form.
std::string ValueText(const CRegValueRecord& r, bool raw) {
  std::string stored = FormatRegistryValue(r.Data(), r.Type(), true, false);
  return RegTypeName(r.Type()) + " " + (raw ? stored : ReadableRegistryValue(stored));
}

// Prints each difference as it comes; while the progress line is on the
// same terminal the lines are kept and printed after the run.
class CPrintingRecorder : public IChangeRecorder {
 public:
  // hold: keep the lines until Finish; raw: registry data in its stored form.
  CPrintingRecorder(bool hold, bool raw) : m_hold(hold), m_raw(raw) {}
  size_t Count() const { return m_count; }
  // Prints what was held back; false when standard output failed.
  bool Finish() {
    for (const std::string& line : m_held) std::fputs(line.c_str(), stdout);
    m_held.clear();
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }

  void RecordAddedFile(const std::string& directory, const CFileRecord& current) override {
    File("added", directory, current, "", Side(current));
  }
  void RecordDeletedFile(const std::string& directory, const CFileRecord& snapshot) override {
    File("deleted", directory, snapshot, Side(snapshot), "");
  }
  void RecordModifiedFile(const std::string& directory, const CFileRecord& snapshot,
                          const CFileRecord& current) override {
    File("modified", directory, current, Side(snapshot), Side(current));
  }
  void RecordAddedValue(const std::string& keyPath, const CRegValueRecord& current) override {
    Value("added", keyPath, current, "", current.IsKeyAsSuch() ? "key" : ValueText(current, m_raw));
  }
  void RecordDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) override {
    Value("deleted", keyPath, snapshot, snapshot.IsKeyAsSuch() ? "key" : ValueText(snapshot, m_raw), "");
  }
  void RecordModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                           const CRegValueRecord& current) override {
    Value("modified", keyPath, current, ValueText(snapshot, m_raw), ValueText(current, m_raw));
  }
  void RecordIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                     const std::string& before, const std::string& after) override {
    const char* kind = before.empty() ? "added" : after.empty() ? "deleted" : "modified";
    Line(std::string(kind) + " ini", iniPath + " [" + section + "] " + item, before, after);
  }

 private:
  static std::string Side(const CFileRecord& r) { return r.IsDirectory() ? "directory" : FileText(r); }
  void File(const char* kind, const std::string& directory, const CFileRecord& r, const std::string& before,
            const std::string& after) {
    Line(std::string(kind) + (r.IsDirectory() ? " directory" : " file"), JoinWinPath(directory, r.Name()), before,
         after);
  }
  void Value(const char* kind, const std::string& keyPath, const CRegValueRecord& r, const std::string& before,
             const std::string& after) {
    if (r.IsKeyAsSuch()) {
      Line(std::string(kind) + " key", keyPath, before, after);
    } else {
      Line(std::string(kind) + " value", keyPath + "\\" + std::string(r.Name()), before, after);
    }
  }
  void Line(const std::string& kind, const std::string& path, const std::string& before, const std::string& after) {
    ++m_count;
    std::string line = kind + "\t" + Printable(path) + "\t" + Printable(before) + "\t" + Printable(after) + "\n";
    if (m_hold) {
      m_held.push_back(std::move(line));
    } else {
      std::fputs(line.c_str(), stdout);
    }
  }

  bool m_hold;
  bool m_raw;
  size_t m_count = 0;
  std::vector<std::string> m_held;
};

int RunDiff(const CliOptions& options, bool yes, bool raw) {
  CliEngineMachine machine;
  if (!OpenEngineMachine(options, machine)) return 2;
  CSettings& settings = *machine.settings;
  CPrefixFileSystem& fs = *machine.fs;
  const std::string path = GetSnapshotFilePath(settings);
  if (!SnapshotFileExists(fs, settings)) {
    std::fprintf(stderr, "sentrack-cli diff: %s\n", CliString(kCliDiffNoSnapshot, {path}).c_str());
    return 2;
  }

  CCliMessageBox messages(yes);
  CConsoleProgress progress(&messages);
  ProcessTrace().SetFileSystem(&fs);
  ProcessTrace().SetSwitches(settings.GetTraceSwitches());
  CSnapshotEngine engine(settings, fs, machine.registry, messages, &progress, &ProcessSkipLibrary());
  engine.SetSnapshotPath(path);
  Status s = engine.OpenForReading();
  if (!s) {
    ProcessTrace().SetFileSystem(nullptr);
    ShowSnapshotInvalid(messages, s);
    return 2;
  }
  if (!engine.IsChecked()) std::fprintf(stderr, "sentrack-cli diff: %s\n", UncheckedSnapshotText(path).c_str());
  // The progress line and the differences share a terminal only when both
  // go to one; then the differences wait for the end of the run.
  CPrintingRecorder recorder(IsTerminal(StdStream::kOut) && IsTerminal(StdStream::kErr), raw);
  bool ran = engine.Run(CSnapshotEngine::Mode::kAnalysis, &recorder);
  engine.CloseFile();
  ProcessTrace().SetFileSystem(nullptr);
  bool printed = recorder.Finish();
  if (!ran) {
    s = engine.LastStatus();
    if (!s.WasShown()) std::fprintf(stderr, "sentrack-cli diff: %s\n", s.Message().c_str());
    return 2;
  }
  if (!printed) {
    std::fprintf(stderr, "sentrack-cli diff: %s\n", CliString(kCliDiffNotWritten).c_str());
    return 2;
  }
  const CSnapshotEngine::ChangeCounters& c = engine.Changes();
  std::fprintf(stderr, "%s\n",
               CliString(kCliDiffCounters, {c.filesAdded, c.filesDeleted, c.filesUpdated, c.registryAdded,
                                            c.registryDeleted, c.registryUpdated})
                   .c_str());
  return recorder.Count() == 0 ? 0 : 1;
}

}  // namespace

void AddDiffCommand(CCliProgram& program) {
  struct DiffArgs {
    bool yes = false;
    bool raw = false;
  };
  auto args = std::make_shared<DiffArgs>();
  CLI::App* command =
      program.AddCommand(program.Top(), "diff", kCliDiffBrief, kCliDiffSynopsis, kCliDiffDescription,
                         [&program, args] { return RunDiff(program.Options(), args->yes, args->raw); });
  command->add_flag("--raw", args->raw, CliString(kCliRawOption));
  program.AddYesOption(*command, args->yes, kCliDiffYesOption);
}
