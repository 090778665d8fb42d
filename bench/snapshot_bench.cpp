// The file phase of a snapshot over a generated tree, without and with CRC,
// side by side with what `find` takes for the same work on the same tree:
//
//   without CRC: find DIR -printf '%p %s %T@ %m\n' > /dev/null
//   with CRC:    find DIR -type f -exec cksum {} + > /dev/null
//
// The platform's own listing (find data with Wine's DOS attributes, no
// records) is timed too, to show which part of the file phase is the
// listing and which the phase's own work. Peak memory is the process's
// maximum resident set (getrusage).
//
//   snapshot_bench [--files N] [--dirs N] [--runs N] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "engine/ProgressWindow.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/LoopGuard.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tools/Messages.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// files spread over dirs directories in three levels (20 groups of folders
// of subfolders). Sizes are mostly small (0..4095 bytes), every 200th file
// is 128 KiB, every 1000th is an INI file.
void Generate(const std::string& root, int files, int dirs) {
  int groups = 20;
  int perGroup = std::max(1, (dirs - 1 - groups) / groups);
  int folders = std::max(1, (perGroup + 9) / 10);  // each folder holds 9 subfolders
  std::vector<std::string> leaves;
  char name[64];
  for (int g = 0; g < groups; ++g) {
    std::snprintf(name, sizeof name, "/Group %02d", g);
    std::string group = root + name;
    MakeHostDirs(group);
    for (int f = 0; f < folders; ++f) {
      std::snprintf(name, sizeof name, "/Folder%03d", f);
      std::string folder = group + name;
      ::mkdir(folder.c_str(), 0755);
      leaves.push_back(folder);
      for (int s = 0; s < 9; ++s) {
        std::snprintf(name, sizeof name, "/Sub %d", s);
        std::string sub = folder + name;
        ::mkdir(sub.c_str(), 0755);
        leaves.push_back(sub);
      }
    }
  }
  std::mt19937 random(42);
  std::string data(128 * 1024, '\0');
  for (char& c : data) c = char(random());
  int made = 0;
  uint64_t bytes = 0;
  for (size_t d = 0; d < leaves.size(); ++d) {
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
              leaves.size() + size_t(groups) + 1, root.c_str());
}

double RunFind(const std::vector<std::string>& args) { return TimeProgram(args); }

// The platform's listing of the tree, as the file phase walks it.
double RunListing(CFileSystem& fs, const std::string& winRoot) {
  auto start = Clock::now();
  uint64_t sum = 0;
  CLoopGuard guard;
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    std::unique_ptr<CFindFile> find;
    FindData d;
    if (!fs.FindFirst(dir + "\\*.*", find, d)) return;
    do {
      if (d.cFileName[0] == '.') continue;
      sum += d.nFileSizeLow;
      if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && guard.Enter(find->Identity()))
        walk(dir + "\\" + d.cFileName);
    } while (find->Next(d));
  };
  walk(winRoot);
  if (sum == 1) std::puts("");
  return Seconds(start, Clock::now());
}

// Notes when the INI phase starts, which is when the file phase ended.
class CPhaseClock : public CProgressModel {
 public:
  void SetTitle(std::string_view text, bool clearLines) override {
    if (text == FormatString(kTextScanningIni)) iniStart = Clock::now();
    CProgressModel::SetTitle(text, clearLines);
  }
  Clock::time_point iniStart;
};

struct PhaseTimes {
  double filePhase = 0;
  double whole = 0;
  int32_t entries = 0;
  int32_t iniFiles = 0;
};

PhaseTimes RunSnapshot(CSettings& settings, CFileSystem& fs, CRegistry& registry, bool crc) {
  settings.SetIncludeCrc(crc);
  CScriptedMessageBox messages;
  CPhaseClock progress;
  CSnapshotEngine engine(settings, fs, registry, messages, &progress);
  engine.SetSnapshotPath(GetSnapshotFilePath(settings));
  Status s = engine.OpenForWriting();
  if (!s) {
    std::fprintf(stderr, "%s\n", s.Message().c_str());
    std::exit(1);
  }
  auto start = Clock::now();
  progress.iniStart = {};
  bool ok = engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr);
  auto end = Clock::now();
  if (!ok || !engine.WriteHeader() || !engine.CloseFile()) {
    std::fprintf(stderr, "snapshot failed: %s\n", engine.LastStatus().Message().c_str());
    std::exit(1);
  }
  PhaseTimes t;
  t.filePhase = Seconds(start, progress.iniStart == Clock::time_point{} ? end : progress.iniStart);
  t.whole = Seconds(start, end);
  t.entries = engine.Counter(kEntriesSeen);
  t.iniFiles = engine.IniFilesFound();
  return t;
}

struct Spread {
  double median, low, high;
};
Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return Spread{v[v.size() / 2], v.front(), v.back()};
}
void Row(const char* what, const Spread& s) {
  std::printf("%-44s %8.3f   %6.3f .. %6.3f\n", what, s.median, s.low, s.high);
}

}  // namespace

int main(int argc, char** argv) {
  TreeBenchOptions options = ParseTreeBenchOptions(argc, argv);
  const int files = options.files, dirs = options.dirs, runs = options.runs;
  const std::string keep = options.keep, base = options.base;
  // The program's own data and settings stay inside the bench directory.
  ::setenv("HOME", (base + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  CPrefix prefix;
  bool fresh = ::access((base + "/prefix/dosdevices").c_str(), F_OK) != 0;
  Status s = fresh ? CPrefix::Create(base + "/prefix", prefix) : CPrefix::Open(base + "/prefix", prefix);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.Message().c_str());
    return 1;
  }
  std::string hostRoot = prefix.Root() + "/drive_c/tree";
  if (fresh) Generate(hostRoot, files, dirs);
  MakeHostDirs(prefix.Root() + "/drive_c/Snaps");
  CPrefixFileSystem fs(prefix);
  CRegistry registry;
  s = CRegistry::Open(prefix, registry);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.Message().c_str());
    return 1;
  }
  CSettings settings(registry);
  settings.LoadSnapshotSelection();
  settings.SetScanFiles(true);
  settings.SetAllFixedDisks(false);
  settings.SetIncludeVersion(false);
  settings.SetRegistryToScan("");
  settings.SetFileScanDir(0, "C:\\tree");
  settings.SetBackupDir("C:\\Snaps");

  const std::vector<std::string> findList = {"find", hostRoot, "-printf", "%p %s %T@ %m\n"};
  const std::vector<std::string> findCksum = {"find", hostRoot, "-type", "f", "-exec", "cksum", "{}", "+"};
  // Warm the page cache, then alternate so that every tool sees the same machine state.
  RunFind(findCksum);
  RunSnapshot(settings, fs, registry, true);
  std::vector<double> list, find, plain, cksum, crc;
  PhaseTimes last;
  for (int i = 0; i < runs; ++i) {
    find.push_back(RunFind(findList));
    list.push_back(RunListing(fs, "C:\\tree"));
    plain.push_back(RunSnapshot(settings, fs, registry, false).filePhase);
    cksum.push_back(RunFind(findCksum));
    last = RunSnapshot(settings, fs, registry, true);
    crc.push_back(last.filePhase);
    std::printf("run %d: find %.3f  listing %.3f  file phase %.3f  |  cksum %.3f  file phase with CRC %.3f\n", i + 1,
                find.back(), list.back(), plain.back(), cksum.back(), crc.back());
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);

  std::printf("\nentries seen: %d, INI files: %d, runs: %d\n", last.entries, last.iniFiles, runs);
  std::printf("%-44s %8s   %s\n", "seconds", "median", "fastest .. slowest");
  Row("find -printf '%p %s %T@ %m\\n'", Of(find));
  Row("platform listing (find data, no records)", Of(list));
  Row("file phase without CRC", Of(plain));
  Row("find -type f -exec cksum {} +", Of(cksum));
  Row("file phase with CRC", Of(crc));
  double ratioPlain = Of(plain).median / Of(find).median;
  double ratioCrc = Of(crc).median / Of(cksum).median;
  std::printf("ratio file phase / find:           %.2f (target at most 1.3; the listing alone: %.2f)\n", ratioPlain,
              Of(list).median / Of(find).median);
  std::printf("ratio file phase with CRC / cksum: %.2f (target at most 1.0)\n", ratioCrc);
  std::printf("peak memory: %.1f MB (target under 100 MB)\n", double(usage.ru_maxrss) / 1024.0);
  if (keep.empty()) RemoveHostTree(base);
  return 0;
}
