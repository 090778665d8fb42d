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
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/TreeBench.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/LoopGuard.h"
#include "platform/Registry.h"
#include "settings/Settings.h"

namespace {

double RunFind(const std::vector<std::string>& args) { return TimeProgram(args); }

// The platform's listing of the tree, as the file phase walks it.
double RunListing(CFileSystem& fs, const std::string& winRoot) {
  double start = Now();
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
  return Now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  TreeBenchOptions options = ParseTreeBenchOptions(argc, argv);
  const int files = options.files, dirs = options.dirs, runs = options.runs;
  const std::string keep = options.keep, base = options.base;
  CPrefix prefix;
  bool fresh = OpenBenchPrefix(base, prefix);
  std::string hostRoot = prefix.Root() + "/drive_c/tree";
  if (fresh) GenerateTree(hostRoot, files, dirs);
  MakeHostDirs(prefix.Root() + "/drive_c/Snaps");
  CPrefixFileSystem fs(prefix);
  CRegistry registry;
  Check(CRegistry::Open(prefix, registry));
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
  EngineRun last;
  for (int i = 0; i < runs; ++i) {
    find.push_back(RunFind(findList));
    list.push_back(RunListing(fs, "C:\\tree"));
    plain.push_back(RunSnapshot(settings, fs, registry, false).phases.files);
    cksum.push_back(RunFind(findCksum));
    last = RunSnapshot(settings, fs, registry, true);
    crc.push_back(last.phases.files);
    std::printf("run %d: find %.3f  listing %.3f  file phase %.3f  |  cksum %.3f  file phase with CRC %.3f\n", i + 1,
                find.back(), list.back(), plain.back(), cksum.back(), crc.back());
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);

  std::printf("\nentries seen: %d, INI files: %d, runs: %d\n", last.entries, last.iniFiles, runs);
  PrintTimeTable({{"find -printf '%p %s %T@ %m\\n'", find},
                  {"platform listing (find data, no records)", list},
                  {"file phase without CRC", plain},
                  {"find -type f -exec cksum {} +", cksum},
                  {"file phase with CRC", crc}});
  double ratioPlain = SpreadOf(plain).median / SpreadOf(find).median;
  double ratioCrc = SpreadOf(crc).median / SpreadOf(cksum).median;
  std::printf("ratio file phase / find:           %.2f (target at most 1.2; the listing alone: %.2f)\n", ratioPlain,
              SpreadOf(list).median / SpreadOf(find).median);
  std::printf("ratio file phase with CRC / cksum: %.2f (target at most 1.0)\n", ratioCrc);
  std::printf("peak memory: %.1f MB (target under 100 MB)\n", double(usage.ru_maxrss) / 1024.0);
  if (keep.empty()) RemoveHostTree(base);
  return 0;
}
