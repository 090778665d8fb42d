// Helpers the benchmark programs share: failing loudly, running a reference
// tool (find, cksum, aide, ...) with its output thrown away, the median and
// spread of runs, and the options of the benchmarks over a generated tree.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/Status.h"

extern char** environ;

// Ends the benchmark with a message naming the program.
[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

inline void Check(const Status& s) {
  if (!s) Die(s.Message());
}

// The next number of a xorshift generator (the same data on every run).
inline uint32_t XorShift(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return uint32_t(state >> 16);
}

// Seconds on the steady clock since some fixed point.
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a program (looked up in PATH) with its standard output thrown away;
// returns the wall time. Exit statuses 0 to highestSuccess count as success
// (some tools, aide among them, report what they found in the status); the
// benchmark ends when the program cannot run or fails. peakKb, when given,
// gets the program's ru_maxrss (KiB). Linux carries the peak of the process
// that starts a program over into the program's ru_maxrss, so that is at
// least this process's own peak.
inline double TimeProgram(std::vector<std::string> args, int highestSuccess = 0, long* peakKb = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double start = Now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    Die(std::string("cannot run ") + argv[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  double t = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status))
    Die(std::string(argv[0]) + " was ended by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) > highestSuccess)
    Die(std::string(argv[0]) + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
  if (peakKb) *peakKb = usage.ru_maxrss;
  return t;
}


// The median of runs with the fastest and the slowest.
struct Spread {
  double median = 0, low = 0, high = 0;
};
inline Spread SpreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return Spread{v[v.size() / 2], v.front(), v.back()};
}
inline double Median(std::vector<double> v) { return SpreadOf(std::move(v)).median; }
// A table of run times: a heading, then a row each with what was run, the
// median, the fastest and the slowest.
inline void PrintTimeTable(const std::vector<std::pair<std::string, std::vector<double>>>& rows) {
  std::printf("%-44s %8s   %s\n", "seconds", "median", "fastest .. slowest");
  for (const auto& [what, times] : rows) {
    Spread s = SpreadOf(times);
    std::printf("%-44s %8.3f   %6.3f .. %6.3f\n", what.c_str(), s.median, s.low, s.high);
  }
}

// Options of the benchmarks over a generated tree of files:
// [--files N] [--dirs N] [--runs N] [--keep DIR]. Without --keep the tree
// goes to a new temporary directory.
struct TreeBenchOptions {
  int files = 200000;
  int dirs = 20000;
  int runs = 5;
  std::string keep;  // reuse (or make once) the tree here
  std::string base;  // where the tree is: keep, or a new temporary directory
};

inline TreeBenchOptions ParseTreeBenchOptions(int argc, char** argv) {
  TreeBenchOptions o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") o.files = std::atoi(argv[i + 1]);
    else if (a == "--dirs") o.dirs = std::atoi(argv[i + 1]);
    else if (a == "--runs") o.runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--keep") o.keep = argv[i + 1];
  }
  o.base = o.keep;
  if (o.base.empty()) {
    char templ[] = "/tmp/sentrack-bench-XXXXXX";
    o.base = ::mkdtemp(templ);
  }
  return o;
}
