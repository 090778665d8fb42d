/*
 * Collects and carries out the file work a setup left for the next Windows start.
 * FindPendingRestartWork only reads: first the registry renames, then WININIT.INI's [rename]
 * lines, then the names of the RunOnce values. RestartMachine flushes the registry first. It then
 * either runs wineboot -r and waits for the wineserver, or replays the renames itself through
 * CFileSystem. Either way it reopens the registry from the prefix afterwards, and swaps the new
 * one into the caller's object only when that open succeeds.
 */
#include "platform/PendingRestart.h"

#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/WinPath.h"

namespace {

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenames[] = "PendingFileRenameOperations";
constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char kWinInit[] = "WININIT.INI";
constexpr char kWinInitDone[] = "WININIT.BAK";
// wineboot -r with a setup's RunOnce programs may take a while.
constexpr int kRestartSeconds = 600;
// Time allowed for wineserver -w, which returns once the prefix's server has exited after
// wineboot.
constexpr int kServerSeconds = 120;

// "\??\C:\x" as C:\x.
std::string NativeToWin(std::string path) {
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

// The pairs of PendingFileRenameOperations: its strings two by two, ending
// at the first empty source.
void ReadRegistryRenames(CRegistry& registry, std::vector<PendingRename>& out) {
  CRegKey key;
  CRegValue value;
  // A missing key or value leaves out untouched, which callers read as nothing waiting.
  if (!registry.OpenKey(HKEY_LOCAL_MACHINE, kSessionManager, key) || !registry.QueryValue(key, kPendingRenames, value))
    return;
  // Values that are not of a text type are ignored rather than split.
  if (!value.IsText()) return;
  std::vector<std::string> strings;
  size_t start = 0;
  const std::string& data = value.data;
  // Splits at each NUL; a final NUL ends the loop without an extra entry, but a double NUL yields
  // an empty one. For example "a\0b\0\0" gives a, b, "", which the pair loop reads as a to b, then
  // stops.
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    strings.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  // With an odd count, the last source gets an empty target and so is taken as a deletion.
  for (size_t i = 0; i < strings.size(); i += 2) {
    if (strings[i].empty()) break;
    PendingRename rename;
    rename.from = NativeToWin(strings[i]);
    std::string to = i + 1 < strings.size() ? strings[i + 1] : "";
    if (!to.empty() && to.front() == '!') {
      rename.replace = true;
      to.erase(0, 1);
    }
    rename.to = NativeToWin(to);
    out.push_back(std::move(rename));
  }
}

Status WinInitPath(CRegistry& registry, std::string& path) {
  std::string windowsDir;
  Status s = GetSpecialFolderPath(registry, CSIDL_WINDOWS, windowsDir);
  if (s) path = JoinWinPath(windowsDir, kWinInit);
  return s;
}

// The lines "target=source" of WININIT.INI's [rename] section; path is ""
// when there is no WININIT.INI.
Status ReadWinInitRenames(CRegistry& registry, CFileSystem& fs, std::string& path, std::vector<PendingRename>& out) {
  // A Windows directory that cannot be found is treated like a missing file: path cleared and Ok.
  if (!WinInitPath(registry, path) || fs.GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
    path.clear();
    return Status::Ok();
  }
  CProfile profile(fs, std::string(WinDirName(path)));
  std::vector<std::string> lines;
  Status s = profile.GetSection("rename", lines, path);
  if (!s) return Status::IOError("cannot read " + path + ": " + s.Message());
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    // Lines without '=' or with nothing after it are skipped; an empty target before '=' leaves to
    // empty, so "=C:\x" deletes C:\x.
    if (eq == std::string::npos || eq + 1 >= line.size()) continue;
    PendingRename rename;
    std::string target = line.substr(0, eq);
    rename.from = line.substr(eq + 1);
    rename.to = EqualsNoCase(target, "NUL") ? "" : target;
    rename.replace = true;  // Windows 95/98 replace the target
    out.push_back(std::move(rename));
  }
  return Status::Ok();
}

}  // namespace

Status FindPendingRestartWork(CRegistry& registry, CFileSystem& fs, PendingRestartWork& work) {
  work = PendingRestartWork();
  // Registry renames go first so they precede WININIT.INI's; failures to read them are not
  // reported.
  ReadRegistryRenames(registry, work.renames);

  std::string winInit;
  Status s = ReadWinInitRenames(registry, fs, winInit, work.renames);
  if (!s) return s;

  // Machine entries come before the user's; a root whose RunOnce key cannot be opened is skipped.
  for (RegRoot root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    CRegKey key;
    if (!registry.OpenKey(root, kRunOnce, key)) continue;
    std::string name;
    CRegValue value;
    for (uint32_t i = 0; registry.EnumValue(key, i, name, value); ++i)
      work.runOnce.push_back(std::string(RegRootName(root)) + "\\" + kRunOnce + "\\" + name);
  }
  return Status::Ok();
}

namespace {

// Carries out one rename or deletion as Windows does at its start.
Status CarryOut(CFileSystem& fs, const PendingRename& rename) {
  // An empty target deletes; the attributes choose between RemoveDirectory and DeleteFile.
  if (rename.to.empty()) {
    uint32_t attributes = fs.GetFileAttributes(rename.from);
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::NotFound(rename.from + " does not exist");
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? fs.RemoveDirectory(rename.from) : fs.DeleteFile(rename.from);
  }
  return fs.MoveFile(rename.from, rename.to, rename.replace);
}

Status RestartWithoutWine(CRegistry& registry, CFileSystem& fs) {
  std::vector<std::string> problems;
  std::vector<PendingRename> renames;
  ReadRegistryRenames(registry, renames);
  for (const PendingRename& rename : renames) {
    Status s = CarryOut(fs, rename);
    if (!s) problems.push_back(s.Message());
  }
  // The value is removed whenever there were renames, even failed ones, so those are not tried
  // again at the next restart.
  if (!renames.empty()) {
    CRegKey key;
    Status s = registry.OpenKey(HKEY_LOCAL_MACHINE, kSessionManager, key);
    if (s) s = registry.DeleteValue(key, kPendingRenames);
    if (s) s = registry.Flush();
    if (!s) problems.push_back("cannot remove " + std::string(kPendingRenames) + ": " + s.Message());
  }

  std::string winInit;
  std::vector<PendingRename> winInitRenames;
  Status s = ReadWinInitRenames(registry, fs, winInit, winInitRenames);
  if (!s) problems.push_back(s.Message());
  for (const PendingRename& rename : winInitRenames) {
    s = CarryOut(fs, rename);
    if (!s) problems.push_back(s.Message());
  }
  if (!winInit.empty()) {
    // An existing WININIT.BAK is replaced.
    s = fs.MoveFile(winInit, JoinWinPath(WinDirName(winInit), kWinInitDone), true);
    if (!s) problems.push_back(s.Message());
  }
  if (problems.empty()) return Status::Ok();
  std::string text = "Some of what the setup left for the restart could not be done:";
  for (const std::string& p : problems) text += "\n" + p;
  return Status::IOError(text);
}

}  // namespace

Status RestartMachine(const CPrefix& prefix, CRegistry& registry, CFileSystem& fs, CProgramRunner& runner,
                      bool useWine) {
  // What the program changed in the registry is on disk before the restart
  // reads it, and not lost when the registry is opened anew.
  Status s = registry.Flush();
  if (!s) return s;
  WineTools wine;
  // Wine wanted but not found falls back to carrying out the renames here.
  if (useWine && FindWine(wine)) {
    int exitCode = 0;
    ProgramRun run;
    run.args = {wine.loader, "wineboot", "-r"};
    run.environment = WineEnvironment(prefix);
    run.timeoutSeconds = kRestartSeconds;
    s = runner.Run(run, exitCode);
    // A run that worked but returned non-zero becomes an error naming the prefix.
    if (s && exitCode != 0)
      s = Status::IOError("wineboot -r ended with exit status " + std::to_string(exitCode) + " in " + prefix.Root());
    // The server wait runs only after a successful wineboot and reuses run's environment.
    if (s) {
      run.args = {wine.server, "-w"};
      run.timeoutSeconds = kServerSeconds;
      s = runner.Run(run, exitCode);
    }
  } else {
    s = RestartWithoutWine(registry, fs);
  }
  // The hives changed on disk.
  CRegistry fresh;
  // A failed reopen leaves the caller's registry object as it was.
  Status opened = CRegistry::Open(prefix, fresh);
  if (opened) registry = std::move(fresh);
  // The restart's own error takes precedence; otherwise the reopen's result is returned.
  return s ? opened : s;
}
