// Registry benchmark: generates a system.reg of 1,000,000 values in 100,000
// keys (about 60 MB) in a temporary prefix, then measures
//   1. reading it and enumerating every key and value through CRegistry,
//      against `wc -l` over the same file (target: at most 10 times),
//   2. the peak memory of the process against the file size (target: at
//      most 3 times),
//   3. changing one value and writing the hive back, against `cp` of the
//      same file (target: at most 2 times),
//   4. reading a hive of 200,000 sibling keys written in Wine's order and the
//      same keys shuffled (other programs and hand edits leave keys out of
//      order): both should take about as long.
// Usage: hive_bench [keys] [values-per-key]
//        hive_bench order      (part 4 alone)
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
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/RegistryWalk.h"
#include "platform/Hive.h"
#include "platform/HostFile.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"

extern char** environ;

namespace {

double PeakRssMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

double Best(int runs, const std::vector<std::string>& args) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) best = std::min(best, TimeProgram(args));
  return best;
}

// Writes the hive with a small buffer, so that generating it does not count
// towards the peak memory measured afterwards.
void Generate(const std::string& path, int keys, int valuesPerKey) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n", f);
  const unsigned long long baseTime = 133444736001234567ULL;
  for (int k = 0; k < keys; ++k) {
    unsigned long long t = baseTime + (unsigned long long)k * 10000000ULL;
    std::fprintf(f, "\n[Software\\\\Bench\\\\Group%04d\\\\Key%05d] %llu\n#time=%llx\n", k / 100, k,
                 (t - 116444736000000000ULL) / 10000000ULL, t);
    for (int v = 0; v < valuesPerKey; ++v) {
      switch (v % 5) {
        case 0:
          std::fprintf(f, "\"Name%02d\"=\"Application %d of the registry benchmark, build %d.%d (x64)\"\n", v, k, v * 7, k % 13);
          break;
        case 1:
          std::fprintf(f, "\"Name%02d\"=dword:%08x\n", v, unsigned(k * 31 + v));
          break;
        case 2:
          std::fprintf(f, "\"Name%02d\"=str(2):\"%%ProgramFiles%%\\\\Vendor%d\\\\Product\\\\bin\"\n", v, k % 977);
          break;
        case 3:
          std::fprintf(f, "\"Name%02d\"=hex:%02x,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d\n", v, k & 0xFF);
          break;
        default:
          std::fprintf(f, "\"Name%02d\"=\"C:\\\\Program Files\\\\Vendor\\\\Application%d\\\\program.exe\"\n", v, k);
          break;
      }
    }
  }
  // On the disk before anything is measured, so that no later flush pays for it.
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0 || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// A hive of `keys` sibling keys with one value each, in Wine's order or
// shuffled (the same shuffle every run).
void GenerateOrder(const std::string& path, int keys, bool shuffled) {
  std::vector<int> order(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) order[size_t(i)] = i;
  if (shuffled) {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (size_t i = order.size(); i > 1; --i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      std::swap(order[i - 1], order[size_t((state >> 33) % i)]);
    }
  }
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
  char buf[160];
  for (int k : order) {
    std::snprintf(buf, sizeof buf, "\n[Software\\\\Order\\\\Key%06d] 1700000000\n#time=1da1747c67fd687\n\"Value\"=dword:%08x\n", k,
                  unsigned(k));
    text += buf;
  }
  Check(WriteHostFileAtomic(path, text));
}

// Part 4: the best of three reads of each order.
int BenchKeyOrder(const std::string& dir) {
  const int kKeys = 200000;
  double best[2] = {1e9, 1e9};
  for (int shuffled = 0; shuffled < 2; ++shuffled) {
    std::string path = dir + (shuffled ? "/shuffled.reg" : "/sorted.reg");
    GenerateOrder(path, kKeys, shuffled != 0);
    for (int run = 0; run < 3; ++run) {
      CHive hive;
      double start = Now();
      Check(hive.Load(path));
      best[shuffled] = std::min(best[shuffled], Now() - start);
      CHive::Key* parent = hive.FindSubkey(hive.FindSubkey(hive.Root(), "Software"), "Order");
      if (!parent || hive.SubkeyCount(parent) != size_t(kKeys)) Die(path + ": keys missing after reading");
    }
  }
  std::printf("%d keys in Wine's order: read in %.3f s\n", kKeys, best[0]);
  std::printf("%d keys shuffled:        read in %.3f s   ratio %.2f\n", kKeys, best[1], best[1] / best[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool orderOnly = argc > 1 && std::string(argv[1]) == "order";
  int keys = argc > 1 && !orderOnly ? std::atoi(argv[1]) : 100000;
  int valuesPerKey = argc > 2 ? std::atoi(argv[2]) : 10;
  std::string base = GetEnv("TMPDIR").empty() ? "/tmp" : GetEnv("TMPDIR");
  std::string dirTemplate = base + "/hive_bench-XXXXXX";
  if (!mkdtemp(dirTemplate.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = dirTemplate;
  if (orderOnly) {
    int rc = BenchKeyOrder(dir);
    RemoveHostTree(dir);
    return rc;
  }
  MakeHostDirs(dir + "/dosdevices");
  std::string hive = dir + "/system.reg";
  Generate(hive, keys, valuesPerKey);
  struct stat st;
  stat(hive.c_str(), &st);
  double fileMb = double(st.st_size) / (1024.0 * 1024.0);
  std::printf("hive: %s, %d keys x %d values, %.1f MB\n", hive.c_str(), keys, valuesPerKey, fileMb);

  // Warm the page cache, then take the best of three for each reference.
  double wc = (TimeProgram({"wc", "-l", hive}), Best(3, {"wc", "-l", hive}));
  double rssBefore = PeakRssMb();

  double loadBest = 1e9, parseBest = 1e9;
  WalkCounts counts;
  double peakAfterLoad = 0;
  for (int run = 0; run < 3; ++run) {
    CPrefix prefix;
    if (!CPrefix::Open(dir, prefix)) return 1;
    double start = Now();
    CRegistry reg;
    CRegistry::Open(prefix, reg);
    CRegKey root;
    Status s = reg.OpenKey(HKEY_LOCAL_MACHINE, "", root);  // reads the hive
    parseBest = std::min(parseBest, Now() - start);
    counts = WalkCounts();
    if (!s || !WalkRegistry(reg, root, counts)) {
      std::fprintf(stderr, "walking the registry failed: %s\n", s.Message().c_str());
      return 1;
    }
    loadBest = std::min(loadBest, Now() - start);
    peakAfterLoad = PeakRssMb();
    for (const Status& p : reg.Problems()) std::fprintf(stderr, "problem: %s\n", p.Message().c_str());
  }
  std::printf("read + enumerate: %.3f s for %llu keys, %llu values (%.1f MB of data)\n", loadBest,
              (unsigned long long)counts.keys, (unsigned long long)counts.values, counts.dataBytes / 1048576.0);
  std::printf("  of which reading and checking the file: %.3f s\n", parseBest);
  std::printf("wc -l:            %.3f s   ratio %.1f (target <= 10)\n", wc, loadBest / wc);
  std::printf("peak memory:      %.1f MB (%.1f MB before reading)   ratio to file %.2f (target <= 3)\n",
              peakAfterLoad, rssBefore, peakAfterLoad / fileMb);

  // One changed value written back.
  double writeBest = 1e9;
  for (int run = 0; run < 3; ++run) {
    CPrefix prefix;
    CPrefix::Open(dir, prefix);
    CRegistry reg;
    CRegistry::Open(prefix, reg);
    CRegKey key;
    std::string path = "Software\\Bench\\Group0500\\Key50000";
    if (keys <= 50000) path = "Software\\Bench\\Group0000\\Key00000";
    if (!reg.OpenKey(HKEY_LOCAL_MACHINE, path, key)) return 1;
    double start = Now();
    if (!reg.SetValue(key, "Name01", CRegValue::Dword(uint32_t(run + 1000)))) return 1;
    Status s = reg.Flush();
    if (!s) {
      std::fprintf(stderr, "flush failed: %s\n", s.Message().c_str());
      return 1;
    }
    writeBest = std::min(writeBest, Now() - start);
  }
  double cp = Best(3, {"cp", hive, hive + ".copy"});
  // Writing a hive flushes it to the disk before renaming it into place, which
  // cp does not do; the same copy made durable is the like-for-like reference.
  double cpSync = 1e9;
  for (int run = 0; run < 3; ++run)
    cpSync = std::min(cpSync, TimeProgram({"cp", hive, hive + ".copy"}) + TimeProgram({"sync", hive + ".copy"}));
  std::printf("set one value + write back: %.3f s (flushed to disk and renamed into place)\n", writeBest);
  std::printf("cp:               %.3f s   ratio %.2f (target <= 2)\n", cp, writeBest / cp);
  std::printf("cp + sync:        %.3f s   ratio %.2f\n", cpSync, writeBest / cpSync);
  std::printf("peak memory overall: %.1f MB\n", PeakRssMb());
  BenchKeyOrder(dir);
  RemoveHostTree(dir);
  return 0;
}
