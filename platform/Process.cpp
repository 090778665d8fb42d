/*
 * Starts host programs with posix_spawn from an argument vector, with no shell involved. Standard
 * input comes from /dev/null, and standard output and error are appended to a log or discarded.
 * Run spawns the program and waits for it, killing it when the time limit passes. Start hands back
 * a CChildProgram, which callers poll through Ended or WaitFor and can Kill. FindWine locates
 * Wine's loader and server, and WineEnvironment supplies WINEPREFIX for a prefix.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/HostFile.h"
#include "platform/Prefix.h"

extern char** environ;

namespace {

// The empty check keeps access from being called on "", so a failed PATH search never counts as
// executable.
bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

std::string FindOnPath(const std::string& name) {
  const std::string path = GetEnv("PATH");
  size_t start = 0;
  // Using <= lets the piece after the last colon be tried; empty pieces are skipped by end >
  // start. With PATH "/bin:", "/bin" is tried, then start=5 gives an empty piece, and start=6 ends
  // the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string candidate = path.substr(start, end - start) + "/" + name;
      if (IsExecutable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string Describe(const std::vector<std::string>& args) {
  std::string text;
  // Joins with single spaces and no quoting, so this text is only for messages.
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

}  // namespace

namespace {

// Starts run's program with the process's environment and run's variables
// over it, standard input from /dev/null and the output to the log.
Status Spawn(const ProgramRun& run, pid_t& pid) {
  if (run.args.empty()) return Status::InvalidArgument("no program to run");
  // A map lets run's variables replace inherited ones of the same name; inherited entries without
  // '=' are dropped.
  std::map<std::string, std::string> variables;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : run.environment) variables[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A copy gives argv non-const char pointers; envText and args must outlive the posix_spawn call.
  std::vector<std::string> args = run.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, run.logPath.empty() ? "/dev/null" : run.logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // This action runs after fd 1 is opened, so standard error lands in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // argv[0] is used as the path and PATH is not searched. rc is an error number, not errno.
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Status::FromErrno(rc, "cannot start " + run.args[0]);
  return Status::Ok();
}

class CChildProgram : public CStartedProgram {
 public:
  explicit CChildProgram(pid_t pid) : m_pid(pid) {}
  ~CChildProgram() override {
    // Not waited for: reaped if it has ended, else left to run on.
    if (m_pid > 0) ::waitpid(m_pid, nullptr, WNOHANG);
  }
  // Once the child is reaped, m_pid is 0 and later calls return the cached code.
  bool Ended(int& exitCode) override {
    if (m_pid <= 0) {
      exitCode = m_exitCode;
      return true;
    }
    int status = 0;
    pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    // An interrupted wait counts as still running.
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    // A wait error or an end by signal both record -1.
    m_exitCode = done == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = 0;
    exitCode = m_exitCode;
    return true;
  }
  void Kill() override {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
    m_exitCode = -1;
  }

 private:
  pid_t m_pid;
  int m_exitCode = -1;
};

}  // namespace

bool CStartedProgram::WaitFor(int ms, int& exitCode) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Ended(exitCode)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps at most 20 ms between checks. With ms 0, Ended is checked once before returning
    // false.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
  }
}

Status CProgramRunner::Start(const ProgramRun& run, std::unique_ptr<CStartedProgram>& started) {
  pid_t pid = 0;
  Status s = Spawn(run, pid);
  if (s) started = std::make_unique<CChildProgram>(pid);
  return s;
}

Status CProgramRunner::Run(const ProgramRun& run, int& exitCode) {
  exitCode = -1;
  pid_t pid = 0;
  Status s = Spawn(run, pid);
  if (!s) return s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
  int status = 0;
  for (;;) {
    // With no limit the wait blocks; with a limit it polls every 50 ms.
    pid_t done = ::waitpid(pid, &status, run.timeoutSeconds > 0 ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return Status::FromErrno(errno, "cannot wait for " + run.args[0]);
    // On a timeout the child is killed and reaped, and exitCode stays -1.
    if (run.timeoutSeconds > 0 && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Status::Busy(Describe(run.args) + " did not end within " + std::to_string(run.timeoutSeconds) +
                              " seconds and was stopped");
    }
    if (run.timeoutSeconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A program ended by a signal is an error here, not an exit code.
  if (!WIFEXITED(status))
    return Status::IOError(Describe(run.args) + " was ended by signal " + std::to_string(WTERMSIG(status)));
  exitCode = WEXITSTATUS(status);
  return Status::Ok();
}

std::string FindProgramOnPath(const std::string& name) { return FindOnPath(name); }

bool FindWine(WineTools& tools) {
  tools.loader = FindOnPath("wine64");
  if (tools.loader.empty()) tools.loader = FindOnPath("wine");
  if (tools.loader.empty() && IsExecutable("/usr/lib/wine/wine64")) tools.loader = "/usr/lib/wine/wine64";
  if (tools.loader.empty()) return false;
  // The server is looked for beside the loader, so "/usr/bin/wine64" gives "/usr/bin/wineserver".
  tools.server = tools.loader.substr(0, tools.loader.rfind('/') + 1) + "wineserver";
  if (!IsExecutable(tools.server)) tools.server = FindOnPath("wineserver");
  // Returns false when no server is found, even though tools.loader is already set.
  return !tools.server.empty();
}

std::vector<std::pair<std::string, std::string>> WineEnvironment(const CPrefix& prefix) {
  return {{"WINEPREFIX", prefix.Root()}};
}
