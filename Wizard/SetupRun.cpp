/*
 * Turns a setup command line into a ProgramRun and waits for the run. MakeSetupRun resolves the
 * first argument to a host path and, where possible, a Windows path of the prefix, checks that the
 * file exists, and picks a launcher by extension; the other arguments are appended as they are.
 * WaitForSetup polls the started program in slices and then hands over to WaitForPrefix.
 * WaitForPrefix starts the Wine server in wait mode and polls it the same way; both stop early
 * when tick returns false.
 */
#include "Wizard/SetupRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/WinPath.h"
#include "talk/Messages.h"

namespace {

// The waits look up at the window this often.
constexpr int kSlice = 200;

// Compares only the tail, case-insensitively; a text shorter than the suffix never matches.
bool EndsWithNoCase(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && EqualsNoCase(std::string_view(text).substr(text.size() - end.size()), end);
}

}  // namespace

Status MakeSetupRun(std::string_view commandLine, const CPrefix& prefix, CFileSystem& fs, const WineTools* wine,
                    ProgramRun& run) {
  run = ProgramRun();
  std::vector<std::string> args = SplitWindowsCommandLine(commandLine);
  if (args.empty() || args[0].empty()) return Status::InvalidArgument("no setup program was given");
  std::string program = args[0];
  std::string host, windows;
  // A leading '/' marks a host path; its Windows path may stay empty here and matters only to the
  // Wine branch below, which rejects an empty one.
  if (!program.empty() && program[0] == '/') {
    host = program;
    if (!prefix.WindowsPathOfHost(host, windows)) windows.clear();
  } else {
    windows = program;
    Status s = fs.ToHostPath(windows, host);
    if (!s) return Status::NotFound(FormatString(50612, {program}));
  }
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::NotFound(FormatString(50612, {program}));
  // "/home/me/Setup.EXE" counts as exe; a file such as "setup.sh" falls to the direct branch and
  // must be executable.
  const bool exe = EndsWithNoCase(host, ".exe") || EndsWithNoCase(host, ".com");
  const bool msi = EndsWithNoCase(host, ".msi");
  const bool batch = EndsWithNoCase(host, ".bat") || EndsWithNoCase(host, ".cmd");
  if (!exe && !msi && !batch) {
    // A host program runs directly.
    if (::access(host.c_str(), X_OK) != 0) return Status::InvalidArgument(FormatString(50613, {program}));
    run.args = {host};
  } else {
    if (!wine) return Status::NotSupported(FormatString(50614, {program}));
    if (windows.empty()) return Status::InvalidArgument(FormatString(50615, {host, prefix.Root()}));
    run.args = {wine->loader};
    if (msi) run.args.insert(run.args.end(), {"msiexec", "/i"});
    if (batch) run.args.insert(run.args.end(), {"cmd", "/c"});
    run.args.push_back(windows);
  }
  run.args.insert(run.args.end(), args.begin() + 1, args.end());
  run.environment = WineEnvironment(prefix);
  return Status::Ok();
}

Status WaitForSetup(CStartedProgram& setup, CProgramRunner& runner, const CPrefix& prefix, const WineTools* wine,
                    const std::function<bool()>& tick, int& exitCode) {
  exitCode = -1;
  // Each WaitFor call blocks at most kSlice ms, and tick runs between slices, so a cancel takes
  // effect within about that time.
  while (!setup.WaitFor(kSlice, exitCode)) {
    if (tick && !tick()) return Status::Cancelled(FormatString(50616));
  }
  return WaitForPrefix(runner, prefix, wine, tick);
}

Status WaitForPrefix(CProgramRunner& runner, const CPrefix& prefix, const WineTools* wine,
                     const std::function<bool()>& tick) {
  if (!wine) return Status::Ok();
  // Programs the setup started may keep the prefix's server running.
  ProgramRun wait;
  wait.args = {wine->server, "-w"};
  wait.environment = WineEnvironment(prefix);
  std::unique_ptr<CStartedProgram> server;
  Status s = runner.Start(wait, server);
  if (!s) return s;
  int serverExit = 0;
  while (!server->WaitFor(kSlice, serverExit)) {
    if (tick && !tick()) {
      // Only the server waiter is killed on cancel; the prefix's programs themselves are not
      // touched.
      server->Kill();
      return Status::Cancelled(FormatString(50616));
    }
  }
  return Status::Ok();
}
