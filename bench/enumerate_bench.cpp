// Enumerates a generated tree of files through the platform layer (find data
// with attributes, times and sizes, no CRC) and compares the time with
// `find DIR -printf '%p %s %T@ %m\n' > /dev/null` on the same tree.
//
//   enumerate_bench [--files N] [--dirs N] [--runs N] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/LoopGuard.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Spreads files evenly over a two-level tree of dirs directories.
void Generate(const std::string& root, int files, int dirs) {
  // One top-level group is made per 1000 requested directories, with at least one, and the
  // remaining directories are split evenly under the groups. For example, dirs=5000 gives top=5
  // and perTop=(5000-5)/5=999, so 4995 leaf folders; dirs=100 gives one group of 99 folders.
  int top = std::max(1, dirs / 1000);
  int perTop = (dirs - top) / top;
  int leafDirs = top * perTop;
  int made = 0;
  char name[64];
  for (int t = 0; t < top; ++t) {
    std::snprintf(name, sizeof name, "/Group %02d", t);
    std::string topDir = root + name;
    MakeHostDirs(topDir);
    for (int d = 0; d < perTop; ++d) {
      std::snprintf(name, sizeof name, "/Folder%04d", d);
      std::string dir = topDir + name;
      ::mkdir(dir.c_str(), 0755);
      int leafIndex = t * perTop + d;
      // The leaves with an index below files % leafDirs get one extra file, so the whole count is
      // placed. For example, files=1000 over 99 leaves gives 11 files to leaves 0 to 9 and 10 to
      // the other 89, which is 110+890=1000.
      int count = files / leafDirs + (leafIndex < files % leafDirs ? 1 : 0);
      for (int f = 0; f < count; ++f, ++made) {
        std::snprintf(name, sizeof name, "/File %d.dat", f);
        int fd = ::open((dir + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
          // One file in three gets its own name as content, so the byte total walked is not zero;
          // the others stay empty.
          if (f % 3 == 0) (void)!::write(fd, name, std::strlen(name));
          ::close(fd);
        }
      }
    }
  }
  // The directory total adds one for the root itself, on top of the groups and leaf folders.
  std::printf("tree: %d files in %d directories under %s\n", made, top + leafDirs + 1, root.c_str());
}

// These are the totals of one walk, returned so the run's work can be printed.
struct WalkResult {
  uint64_t files = 0, dirs = 0, bytes = 0, checksum = 0;
};

WalkResult WalkPlatform(CFileSystem& fs, const std::string& winRoot) {
  WalkResult r;
  CLoopGuard guard;
  // The walker is held in a std::function so the lambda can call itself. The result and the guard
  // are captured by reference and shared by every level of the recursion.
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    std::unique_ptr<CFindFile> find;
    FindData d;
    // When FindFirst fails, the directory adds nothing and the walk goes on with its siblings.
    if (!fs.FindFirst(dir + "\\*.*", find, d)) return;
    do {
      // The "." and ".." entries are skipped, which keeps the walk from counting them or recursing
      // into them.
      if (d.cFileName[0] == '.' && (d.cFileName[1] == 0 || (d.cFileName[1] == '.' && d.cFileName[2] == 0))) continue;
      // The sum reads the attributes and both times of every entry, so the walk uses the fields
      // that find's -printf also prints.
      r.checksum += d.dwFileAttributes + d.ftLastWriteTime.dwLowDateTime + d.ftCreationTime.dwLowDateTime;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ++r.dirs;
        // The walk descends only when guard.Enter accepts the identity reported by the current
        // find handle.
        if (guard.Enter(find->Identity())) walk(dir + "\\" + d.cFileName);
      } else {
        ++r.files;
        // The file size is put together from its two 32-bit halves; for example, high 1 and low 16
        // give 4294967312.
        r.bytes += (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
      }
    } while (find->Next(d));
  };
  walk(winRoot);
  return r;
}

double RunFind(const std::string& root) { return TimeProgram({"find", root, "-printf", "%p %s %T@ %m\n"}); }

}  // namespace

int main(int argc, char** argv) {
  TreeBenchOptions options = ParseTreeBenchOptions(argc, argv);
  const int files = options.files, dirs = options.dirs, runs = options.runs;
  const std::string keep = options.keep, base = options.base;
  CPrefix prefix;
  // A prefix is treated as fresh when its dosdevices entry is missing. Only a fresh prefix is
  // created and filled with a new tree; an existing one is reopened and its tree reused as it is.
  bool fresh = ::access((base + "/prefix/dosdevices").c_str(), F_OK) != 0;
  Status s = fresh ? CPrefix::Create(base + "/prefix", prefix) : CPrefix::Open(base + "/prefix", prefix);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.Message().c_str());
    return 1;
  }
  std::string hostRoot = prefix.Root() + "/drive_c/tree";
  if (fresh) Generate(hostRoot, files, dirs);
  CPrefixFileSystem fs(prefix);

  // Warm the page cache for both, then alternate runs so both see the same machine state.
  WalkResult result = WalkPlatform(fs, "C:\\tree");
  RunFind(hostRoot);
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    result = WalkPlatform(fs, "C:\\tree");
    ours.push_back(Seconds(start, Clock::now()));
    // Each run of the platform walk is followed by a find run, so slow stretches of the machine
    // fall on both sides.
    theirs.push_back(RunFind(hostRoot));
  }
  double a = Median(ours), b = Median(theirs);
  std::printf("entries: %llu files, %llu directories, %llu bytes\n", (unsigned long long)result.files,
              (unsigned long long)result.dirs, (unsigned long long)result.bytes);
  std::printf("%-34s %10s\n", "run (median of runs)", "seconds");
  std::printf("%-34s %10.3f\n", "platform listing (find data)", a);
  std::printf("%-34s %10.3f\n", "find -printf '%p %s %T@ %m'", b);
  std::printf("ratio platform/find: %.2f (target at most 1.2)\n", a / b);
  // Without --keep the whole base is removed, so the next run finds no dosdevices entry and
  // generates the tree again.
  if (keep.empty()) RemoveHostTree(base);
  return 0;
}
