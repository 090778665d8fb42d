// What the benchmarks over a generated tree on a prefix's C: drive share
// (snapshot_bench, analysis_bench): a prefix of their own inside the bench
// directory, the tree of files, and an engine run that notes when each of
// its phases began.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchUtil.h"
#include "talk/ProgressWindow.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tools/SkipLibrary.h"

// Points HOME and XDG_DATA_HOME into base, so that the program's own data
// and settings stay in the bench directory, and opens base/prefix, creating
// it when it is not there yet. Returns true when it was created.
inline bool OpenBenchPrefix(const std::string& base, CPrefix& prefix) {
  ::setenv("HOME", (base + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  bool fresh = ::access((base + "/prefix/dosdevices").c_str(), F_OK) != 0;
  Check(fresh ? CPrefix::Create(base + "/prefix", prefix) : CPrefix::Open(base + "/prefix", prefix));
  return fresh;
}

// The groups at the top of a generated tree.
constexpr int kTreeGroups = 20;

// The directories of a tree of about dirs directories that hold its files,
// in the order GenerateTree fills them: 20 groups of folders, each folder
// with 9 subfolders. The tree has these, the groups and root itself.
inline std::vector<std::string> TreeLeaves(const std::string& root, int dirs) {
  int perGroup = std::max(1, (dirs - 1 - kTreeGroups) / kTreeGroups);
  int folders = std::max(1, (perGroup + 9) / 10);
  std::vector<std::string> leaves;
  char name[64];
  for (int g = 0; g < kTreeGroups; ++g) {
    for (int f = 0; f < folders; ++f) {
      std::snprintf(name, sizeof name, "/Group %02d/Folder%03d", g, f);
      std::string folder = root + name;
      leaves.push_back(folder);
      for (int s = 0; s < 9; ++s) leaves.push_back(folder + "/Sub " + std::to_string(s));
    }
  }
  return leaves;
}

// Makes files spread over the directories of TreeLeaves. Sizes are mostly
// small (0..4095 bytes), every 200th file is 128 KiB, every 1000th is an INI
// file. The same arguments always make the same tree.
inline void GenerateTree(const std::string& root, int files, int dirs) {
  const std::vector<std::string> leaves = TreeLeaves(root, dirs);
  std::mt19937 random(42);
  std::string data(128 * 1024, '\0');
  for (char& c : data) c = char(random());
  int made = 0;
  uint64_t bytes = 0;
  char name[64];
  for (size_t d = 0; d < leaves.size(); ++d) {
    Check(MakeHostDirs(leaves[d]));
    int count = files / int(leaves.size()) + (int(d) < files % int(leaves.size()) ? 1 : 0);
    for (int f = 0; f < count; ++f, ++made) {
      bool ini = made % 1000 == 999;
      std::snprintf(name, sizeof name, ini ? "/settings%d.ini" : "/File %d.dat", f);
      size_t size = made % 200 == 199 ? data.size() : random() % 4096;
      int fd = ::open((leaves[d] + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0) continue;
      if (ini)
        (void)!::write(fd, "[Settings]\nValue=1\n", 19);
      else
        (void)!::write(fd, data.data(), size);
      bytes += ini ? 19 : size;
      ::close(fd);
    }
  }
  std::printf("tree: %d files (%.0f MB) in %zu directories under %s\n", made, double(bytes) / 1e6,
              leaves.size() + size_t(kTreeGroups) + 1, root.c_str());
}

// How long each phase of an engine run took, in seconds.
struct RunPhases {
  double files = 0;
  double ini = 0;
  double registry = 0;
  double whole = 0;
};

// Notes when the INI phase and the registry phase of an engine run begin
// (by the titles the engine shows then), which is when the phase before
// ended.
class CPhaseClock : public CProgressModel {
 public:
  void SetTitle(std::string_view text, bool clearLines) override {
    if (text == m_iniTitle) {
      if (m_iniStart == 0) m_iniStart = Now();
    } else if (text != m_runTitle && m_registryStart == 0) {
      m_registryStart = Now();
    }
    CProgressModel::SetTitle(text, clearLines);
  }
  // Forgets the phases of the run before.
  void Reset() { m_iniStart = m_registryStart = 0; }
  // The phases of a run that began at start and ended at end; a phase the
  // run did not show took no time.
  RunPhases Split(double start, double end) const {
    double registry = m_registryStart != 0 ? m_registryStart : end;
    double ini = m_iniStart != 0 ? m_iniStart : registry;
    return RunPhases{ini - start, registry - ini, end - registry, end - start};
  }

 private:
  const std::string m_runTitle = FormatString(kTextSnapshotInfo);
  const std::string m_iniTitle = FormatString(kTextScanningIni);
  double m_iniStart = 0;
  double m_registryStart = 0;
};

// What an engine run did.
struct EngineRun {
  double open = 0;  // opening the snapshot file (an analysis reads its header and selection back)
  RunPhases phases;
  int32_t entries = 0;
  int32_t iniFiles = 0;
  CSnapshotEngine::ChangeCounters changes;
};

// Runs the engine over the settings' selection with a progress window that
// notes the phases: a snapshot is put in place at the settings' snapshot
// path; an analysis compares the machine with the snapshot there and hands
// the differences to recorder. The phases count from the opened file to the
// end of the run. Ends the benchmark when the run fails or shows a message.
inline EngineRun RunEngine(CSettings& settings, CFileSystem& fs, CRegistry& registry, CSnapshotEngine::Mode mode,
                           IChangeRecorder* recorder = nullptr) {
  const bool snapshot = mode == CSnapshotEngine::Mode::kSnapshot;
  const std::string what = snapshot ? "the snapshot" : "the analysis";
  CScriptedMessageBox messages;
  CPhaseClock progress;
  // An analysis applies the skip rules, as the programs' do.
  CSnapshotEngine engine(settings, fs, registry, messages, &progress, snapshot ? nullptr : &ProcessSkipLibrary());
  engine.SetSnapshotPath(GetSnapshotFilePath(settings));
  double start = Now();
  Check(snapshot ? engine.OpenForWriting() : engine.OpenForReading());
  double opened = Now();
  bool ok = engine.Run(mode, recorder);
  double end = Now();
  if (ok && snapshot) ok = engine.WriteHeader().IsOk();
  Status closed = engine.CloseFile();
  if (!ok) Die(what + " failed: " + engine.LastStatus().Message());
  Check(closed);
  if (!messages.Messages().empty()) Die(what + " showed a message: " + messages.Messages()[0]);
  EngineRun run;
  run.open = opened - start;
  run.phases = progress.Split(opened, end);
  run.entries = engine.Counter(kEntriesSeen);
  run.iniFiles = engine.IniFilesFound();
  run.changes = engine.Changes();
  return run;
}

// Takes a snapshot with the settings' selection, CRCs as crc says.
inline EngineRun RunSnapshot(CSettings& settings, CFileSystem& fs, CRegistry& registry, bool crc) {
  settings.SetIncludeCrc(crc);
  return RunEngine(settings, fs, registry, CSnapshotEngine::Mode::kSnapshot);
}
