// Timing helpers the benchmark programs share: running a reference tool
// (find, cksum, ...) with its output thrown away, and the median of runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

// Seconds on the steady clock since some fixed point.
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a program (looked up in PATH) with its standard output thrown away;
// returns the wall time. Ends the benchmark when it cannot run or fails.
inline double TimeProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double start = Now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double t = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return t;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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
