// The registry phase of a snapshot over a machine hive of 1,000,000 values,
// against reading the same hive and enumerating every key and value through
// CRegistry (the hive load of the registry benchmark), in the same run.
// Target: the registry phase takes at most 1.5 times as long.
//
// Each measurement runs in a child process of its own, so that its peak
// memory is its own and no run finds the hive in a warm CRegistry; the two
// kinds alternate, so a busy moment of the machine hits both alike.
//
//   regscan_bench [--keys N] [--values-per-key N] [--runs N]
#include <fcntl.h>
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
#include <string>
#include <vector>

#include "bench/RegistryWalk.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A machine hive in Wine's format: vendors with products with keys (the
// vendor and product keys are implied: Wine does not write them), values of
// the common types, and a link key per vendor as Wine keeps them under
// Wow6432Node.
void GenerateHive(const std::string& path, int keys, int valuesPerKey) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n", f);
  const unsigned long long baseTime = 133444736001234567ULL;
  for (int k = 0; k < keys; ++k) {
    int vendor = k / 1000, product = k / 50 % 20, item = k % 50;
    unsigned long long t = baseTime + (unsigned long long)k * 10000000ULL;
    if (k % 1000 == 0) {
      std::fprintf(f, "\n[Software\\\\Wow6432Node\\\\Vendor%03d] %llu\n#time=%llx\n#link\n", vendor,
                   (t - 116444736000000000ULL) / 10000000ULL, t);
      std::fputs("\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00\n", f);
    }
    std::fprintf(f, "\n[Software\\\\Vendor%03d\\\\Product%02d\\\\Item%02d] %llu\n#time=%llx\n", vendor, product,
                 item, (t - 116444736000000000ULL) / 10000000ULL, t);
    for (int v = 0; v < valuesPerKey; ++v) {
      switch (v % 6) {
        case 0:
          std::fprintf(f, "\"DisplayName%d\"=\"Product %d of vendor %d, edition %d\"\n", v, product, vendor, item);
          break;
        case 1:
          std::fprintf(f, "\"Flags%d\"=dword:%08x\n", v, unsigned(k * 7 + v));
          break;
        case 2:
          std::fprintf(f, "\"InstallDir%d\"=str(2):\"%%ProgramFiles%%\\\\Vendor%03d\\\\Item%02d\"\n", v, vendor, item);
          break;
        case 3:
          std::fprintf(f, "\"Blob%d\"=hex:%02x,10,20,30,40,50,60,70,80,90,a0,b0,c0,d0,e0,f0\n", v, k & 0xFF);
          break;
        case 4:
          std::fprintf(f, "\"Files%d\"=str(7):\"a.dll\\0b.dll\\0Item%02d.exe\\0\"\n", v, item);
          break;
        default:
          std::fprintf(f, "\"Path%d\"=\"C:\\\\Program Files\\\\Vendor%03d\\\\Product%02d\\\\item%d.exe\"\n", v, vendor,
                       product, item);
          break;
      }
    }
  }
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0 || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

struct Result {
  double seconds = 0;    // the measured part
  double extra = 0;      // the phase: writing the header and closing (with fsync)
  double peakMb = 0;     // peak resident memory of the child process
  long long keys = 0;
  long long values = 0;
  long long fileBytes = 0;
};

// Runs work in a child process; its peak memory comes from wait4.
Result InChild(const std::function<Result()>& work) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Result r = work();
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == ssize_t(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  Result r;
  ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (got != ssize_t(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measurement failed\n");
    std::exit(1);
  }
  r.peakMb = double(ru.ru_maxrss) / 1024.0;
  return r;
}

Result LoadAndEnumerate(const std::string& dir) {
  CPrefix prefix;
  if (!CPrefix::Open(dir, prefix)) std::exit(2);
  Result r;
  double start = Now();
  CRegistry reg;
  CRegistry::Open(prefix, reg);
  CRegKey root;
  WalkCounts counts;
  if (!reg.OpenKey(HKEY_LOCAL_MACHINE, "", root) || !WalkRegistry(reg, root, counts)) std::exit(3);
  r.seconds = Now() - start;
  r.keys = (long long)counts.keys;
  r.values = (long long)counts.values;
  return r;
}

Result RegistryPhase(const std::string& dir) {
  CPrefix prefix;
  if (!CPrefix::Open(dir, prefix)) std::exit(2);
  // The settings read their own keys through a registry of their own, so
  // the registry the engine scans has read nothing yet.
  CRegistry settingsRegistry;
  CRegistry::Open(prefix, settingsRegistry);
  CSettings settings(settingsRegistry);
  settings.LoadSnapshotSelection();
  CPrefixFileSystem fs(prefix);
  CConsoleMessageBox messages;
  Result r;
  double start = Now();
  CRegistry reg;
  CRegistry::Open(prefix, reg);
  CSnapshotEngine engine(settings, fs, reg, messages, nullptr, nullptr);
  engine.SetSnapshotPath("C:\\regscan.dvs");
  Status s = engine.OpenForWriting();
  if (!s || !engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr)) {
    std::fprintf(stderr, "the snapshot failed: %s\n", (s ? engine.LastStatus() : s).Message().c_str());
    std::exit(4);
  }
  r.seconds = Now() - start;
  s = engine.WriteHeader();
  if (s) s = engine.CloseFile();
  r.extra = Now() - start - r.seconds;
  if (!s) std::exit(5);
  r.keys = engine.Counter(kKeyRecords);
  r.values = engine.ValuesScanned();
  struct stat st;
  if (::stat((dir + "/drive_c/regscan.dvs").c_str(), &st) == 0) r.fileBytes = st.st_size;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintSpread(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("%-28s min %.3f  median %.3f  max %.3f %s\n", what, *std::min_element(v.begin(), v.end()), Median(v),
              *std::max_element(v.begin(), v.end()), unit);
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 100000, valuesPerKey = 10, runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--keys")) keys = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--values-per-key")) valuesPerKey = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: regscan_bench [--keys N] [--values-per-key N] [--runs N]\n");
      return 1;
    }
  }
  std::string base = GetEnv("TMPDIR").empty() ? "/tmp" : GetEnv("TMPDIR");
  std::string dirTemplate = base + "/regscan_bench-XXXXXX";
  if (!mkdtemp(dirTemplate.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = dirTemplate + "/prefix";
  // The program's data directory (settings) goes into the temporary tree.
  setenv("HOME", dirTemplate.c_str(), 1);
  setenv("XDG_DATA_HOME", (dirTemplate + "/data").c_str(), 1);
  CPrefix prefix;
  Status s = CPrefix::Create(dir, prefix);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.Message().c_str());
    return 1;
  }
  {
    // Only the machine's root is scanned; nothing of the files.
    CRegistry reg;
    CRegistry::Open(prefix, reg);
    CSettings settings(reg);
    settings.LoadSnapshotSelection();
    if (!settings.SetScanFiles(false) || !settings.SetRegistryToScan("02")) return 1;
  }
  std::string hive = dir + "/system.reg";
  GenerateHive(hive, keys, valuesPerKey);
  struct stat st;
  ::stat(hive.c_str(), &st);
  std::printf("hive: %s, %d keys x %d values, %.1f MB\n", hive.c_str(), keys, valuesPerKey,
              double(st.st_size) / 1048576.0);

  InChild([&] { return LoadAndEnumerate(dir); });  // warms the page cache
  std::vector<double> loadTimes, phaseTimes, closeTimes, ratios, loadPeaks, phasePeaks;
  Result load, phase;
  for (int run = 0; run < runs; ++run) {
    load = InChild([&] { return LoadAndEnumerate(dir); });
    phase = InChild([&] { return RegistryPhase(dir); });
    loadTimes.push_back(load.seconds);
    phaseTimes.push_back(phase.seconds);
    closeTimes.push_back(phase.extra);
    ratios.push_back(phase.seconds / load.seconds);
    loadPeaks.push_back(load.peakMb);
    phasePeaks.push_back(phase.peakMb);
    std::printf("run %d: load + enumerate %.3f s, registry phase %.3f s, ratio %.2f\n", run + 1, load.seconds,
                phase.seconds, phase.seconds / load.seconds);
  }
  std::printf("load + enumerate: %lld keys, %lld values; registry phase: %lld key records, %lld values, "
              "snapshot of %.1f MB\n",
              load.keys, load.values, phase.keys, phase.values, double(phase.fileBytes) / 1048576.0);
  PrintSpread("load + enumerate:", loadTimes, "s");
  PrintSpread("registry phase:", phaseTimes, "s");
  PrintSpread("header + close (fsync):", closeTimes, "s");
  PrintSpread("ratio per run:", ratios, "");
  std::printf("ratio of medians: %.2f (target <= 1.5)\n", Median(phaseTimes) / Median(loadTimes));
  PrintSpread("peak memory, load:", loadPeaks, "MB");
  PrintSpread("peak memory, phase:", phasePeaks, "MB");
  RemoveHostTree(dirTemplate);
  return 0;
}
