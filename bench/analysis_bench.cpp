// An analysis (the comparison of the machine with the snapshot taken before
// an installation) over a generated prefix, side by side with `aide --check`
// doing the same comparison of the same files.
//
// The prefix's C: drive holds a tree of --files files in about --dirs
// directories (bench/TreeBench.h). The snapshot covers C: with CRCs, and the
// registry roots of the default selection. aide gets a configuration of its
// own in the bench directory that covers the same files (drive_c) and the
// three hive files with the details the snapshot compares: size, time of
// last write, permissions and file type, extended attributes (where Wine
// keeps DOS attributes) and crc32b, the CRC-32 of zlib that the snapshot
// stores. Snapshot and aide's database are made outside the timing. Then an
// installation is simulated once: files added (some in new directories),
// changed (grown, shrunk, rewritten at the same size, and rewritten with the
// time of last write put back so that only the CRC tells) and deleted, and
// registry values added through CRegistry. Both tools only read afterwards,
// so each runs --runs times, alternating; the medians count.
//
// The analysis runs as the program runs it: prefix, registry and settings
// opened fresh, the snapshot opened and read back each run, a progress
// window (that also notes when each phase begins) and a recorder that
// counts the differences. Its peak memory is measured in a process of its
// own, as the high-water mark of that process's resident set (VmHWM): the
// ru_maxrss of a started program also holds the peak of the process that
// started it.
//
//   analysis_bench [--files N] [--dirs N] [--runs N] [--keep DIR]
//
// With --keep the tree is made once; the installation is taken back after
// the runs (and before them, when a run stopped halfway), so that every run
// starts from the tree as it was made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/TreeBench.h"
#include "engine/ChangeRecorder.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

constexpr char kAide[] = "/usr/bin/aide";
// aide's exit status is a bit mask of what it found: 1 added, 2 removed,
// 4 changed entries; higher values are errors.
constexpr int kAideHighestSuccess = 7;
// The details aide compares, the ones a snapshot with CRC records.
constexpr char kAideAttributes[] = "p+ftype+s+m+xattrs+crc32b";

// The installation.
constexpr int kAddedInTree = 1500;    // files added to directories of the tree
constexpr int kNewDirectories = 20;   // directories below the new product directory
constexpr int kFilesPerNewDirectory = 25;
constexpr int kModified = 500;
constexpr int kDeleted = 100;
constexpr int kRegistryKeys = 50;
constexpr int kValuesPerKey = 100;
constexpr char kProductKey[] = "Bench Installer";  // below HKLM\Software
constexpr char kProductDir[] = "/drive_c/Program Files/Bench Installer";
constexpr char kAddedPrefix[] = "Setup ";          // names of files added to the tree

const char* const kHives[] = {"system.reg", "user.reg", "userdef.reg"};

// ---------------------------------------------------------------------------
// The differences as the analysis reports them

struct ChangeCounts {
  int addedFiles = 0, addedDirs = 0;
  int deletedFiles = 0, deletedDirs = 0;
  int modifiedFiles = 0, modifiedDirs = 0;
  int addedValues = 0, addedKeys = 0;
  int deletedValues = 0, deletedKeys = 0;
  int modifiedValues = 0;
  int iniItems = 0;
  bool operator==(const ChangeCounts&) const = default;
};

// A key as such is reported through the value calls with an empty record.
bool IsKeyRecord(const CRegValueRecord& r) { return r.Name().empty() && r.Data().empty() && r.Type() == 0; }

class CCountingRecorder : public IChangeRecorder {
 public:
  void RecordAddedFile(const std::string&, const CFileRecord& current) override {
    ++(current.IsDirectory() ? m_counts.addedDirs : m_counts.addedFiles);
  }
  void RecordDeletedFile(const std::string&, const CFileRecord& snapshot) override {
    ++(snapshot.IsDirectory() ? m_counts.deletedDirs : m_counts.deletedFiles);
  }
  void RecordModifiedFile(const std::string&, const CFileRecord& snapshot, const CFileRecord&) override {
    ++(snapshot.IsDirectory() ? m_counts.modifiedDirs : m_counts.modifiedFiles);
  }
  void RecordAddedValue(const std::string&, const CRegValueRecord& current) override {
    ++(IsKeyRecord(current) ? m_counts.addedKeys : m_counts.addedValues);
  }
  void RecordDeletedValue(const std::string&, const CRegValueRecord& snapshot) override {
    ++(IsKeyRecord(snapshot) ? m_counts.deletedKeys : m_counts.deletedValues);
  }
  void RecordModifiedValue(const std::string&, const CRegValueRecord&, const CRegValueRecord&) override {
    ++m_counts.modifiedValues;
  }
  void RecordIniItem(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    ++m_counts.iniItems;
  }
  const ChangeCounts& Counts() const { return m_counts; }

 private:
  ChangeCounts m_counts;
};

struct AnalysisRun {
  double seconds = 0;  // from opening the prefix to closing the snapshot
  EngineRun engine;    // open = reading the snapshot's header and selection back
  ChangeCounts counts;
};

// One analysis as the program runs it, against the snapshot in place.
AnalysisRun RunAnalysis(const std::string& prefixDir) {
  double start = Now();
  CPrefix prefix;
  Check(CPrefix::Open(prefixDir, prefix));
  CPrefixFileSystem fs(prefix);
  CRegistry registry;
  Check(CRegistry::Open(prefix, registry));
  CSettings settings(registry);
  settings.LoadSnapshotSelection();
  CCountingRecorder recorder;
  AnalysisRun run;
  run.engine = RunEngine(settings, fs, registry, CSnapshotEngine::Mode::kAnalysis, &recorder);
  run.seconds = Now() - start;
  run.counts = recorder.Counts();
  return run;
}

// ---------------------------------------------------------------------------
// The installation, and taking it back

// What the installation did, as each tool should find it.
struct Installation {
  int addedFiles = 0;
  int addedDirs = 0;
  int grown = 0, shrunk = 0, rewritten = 0, rewrittenSameTime = 0;
  int deleted = 0;
  int values = 0;
  int keys = 0;
  // Directories whose entries came or went, whose own time of last write
  // therefore changed.
  std::set<std::string> touchedDirs;
  int Modified() const { return grown + shrunk + rewritten + rewrittenSameTime; }
};

void WriteBytes(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) Die("cannot write " + path + ": " + std::strerror(errno));
  bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  if (::close(fd) != 0 || !ok) Die("cannot write " + path + ": " + std::strerror(errno));
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The first file of a directory, by name, that the installation may touch:
// not an INI file (whose items the analysis would report as well), not one
// it added, not one taken before. "" when there is none.
std::string PickFile(const std::string& dir, const std::set<std::string>& taken) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      struct stat st;
      bool regular = e->d_type == DT_REG ||
                     (e->d_type == DT_UNKNOWN && ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode));
      if (!regular || name.ends_with(".ini") || name.starts_with(kAddedPrefix)) continue;
      names.push_back(std::move(name));
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (!taken.count(dir + "/" + name)) return dir + "/" + name;
  return "";
}

std::string UndoDir(const std::string& base) { return base + "/undo"; }

// Takes back what the manifest of an installation lists: originals of
// changed and deleted files go back in place, added files and directories
// and the product's registry key go.
void TakeBackInstallation(const std::string& base, const std::string& prefixDir) {
  std::string manifest;
  if (!ReadHostFile(UndoDir(base) + "/manifest", manifest)) return;
  std::istringstream lines(manifest);
  std::string line;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
    if (kind == "added") {
      ::unlink(rest.c_str());
    } else {
      size_t tab2 = rest.find('\t');
      if (tab2 == std::string::npos) continue;
      std::string saved = UndoDir(base) + "/" + rest.substr(0, tab2), path = rest.substr(tab2 + 1);
      if (::access(saved.c_str(), F_OK) == 0 && ::rename(saved.c_str(), path.c_str()) != 0)
        Die("cannot put " + path + " back: " + std::strerror(errno));
    }
  }
  Check(RemoveHostTree(prefixDir + kProductDir));
  CPrefix prefix;
  Check(CPrefix::Open(prefixDir, prefix));
  CRegistry registry;
  Check(CRegistry::Open(prefix, registry));
  CRegKey software, product;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, "Software", software) && registry.OpenKey(software, kProductKey, product)) {
    Check(registry.DeleteTree(software, kProductKey));
    Check(registry.Flush());
  }
  Check(RemoveHostTree(UndoDir(base)));
}

// How the installation changes a file. A rewrite changes every byte and
// keeps the size; with the time of last write put back only the CRC tells.
enum class Change { kGrow, kShrink, kRewrite, kRewriteKeepTime };
constexpr Change kChangeCycle[] = {Change::kGrow, Change::kShrink, Change::kRewrite, Change::kRewrite,
                                   Change::kRewriteKeepTime};

// Changes one file in place; an empty file can only grow. Returns the change
// made.
Change ModifyFile(const std::string& path, Change change) {
  struct stat st;
  std::string bytes;
  if (::stat(path.c_str(), &st) != 0 || !ReadHostFile(path, bytes)) Die("cannot read " + path);
  if (bytes.empty()) change = Change::kGrow;
  if (change == Change::kGrow)
    bytes.append(1000, 'x');
  else if (change == Change::kShrink)
    bytes.resize(bytes.size() / 2);
  else
    for (char& c : bytes) c = char(c ^ 0x5a);
  int fd = ::open(path.c_str(), O_WRONLY);
  bool ok = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) &&
            ::ftruncate(fd, off_t(bytes.size())) == 0;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) Die("cannot change " + path + ": " + std::strerror(errno));
  if (change == Change::kRewriteKeepTime) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Die("cannot set the time of " + path);
  }
  return change;
}

// Saves a file's bytes and times in the undo directory.
void SaveOriginal(const std::string& path, const std::string& saved) {
  struct stat st;
  std::string bytes;
  if (::stat(path.c_str(), &st) != 0 || !ReadHostFile(path, bytes)) Die("cannot read " + path);
  WriteBytes(saved, bytes);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, saved.c_str(), times, 0) != 0) Die("cannot set the time of " + saved);
}

Installation Install(const std::string& base, const std::string& prefixDir, const std::vector<std::string>& leaves) {
  Installation done;
  const std::string undo = UndoDir(base);
  Check(MakeHostDirs(undo));

  // Everything the installation will touch goes into the manifest before
  // anything is touched, so a run that stops halfway can be taken back.
  std::set<std::string> taken;
  std::vector<std::string> modify, remove, add;
  auto pick = [&](size_t leaf) {
    std::string path = PickFile(leaves[leaf % leaves.size()], taken);
    if (path.empty()) Die("the tree is too small for the installation: " + leaves[leaf % leaves.size()] +
                          " has no file left to change");
    taken.insert(path);
    return path;
  };
  for (int i = 0; i < kModified; ++i) modify.push_back(pick(size_t(i) * leaves.size() / kModified));
  for (int i = 0; i < kDeleted; ++i)
    remove.push_back(pick(size_t(i) * leaves.size() / kDeleted + leaves.size() / kDeleted / 2));
  char name[64];
  for (int i = 0; i < kAddedInTree; ++i) {
    std::snprintf(name, sizeof name, "/%s%04d.dll", kAddedPrefix, i);
    add.push_back(leaves[(size_t(i) * leaves.size() / kAddedInTree + 1) % leaves.size()] + name);
  }
  std::string manifest;
  for (int i = 0; i < kModified; ++i) manifest += "changed\tm" + std::to_string(i) + "\t" + modify[size_t(i)] + "\n";
  for (int i = 0; i < kDeleted; ++i) manifest += "deleted\td" + std::to_string(i) + "\t" + remove[size_t(i)] + "\n";
  for (const std::string& path : add) manifest += "added\t" + path + "\n";
  Check(WriteHostFileAtomic(undo + "/manifest", manifest));

  std::mt19937 random(7);
  auto someBytes = [&] {
    std::string bytes(random() % 8192 + 1, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
  };
  for (int i = 0; i < kModified; ++i) {
    const std::string& path = modify[size_t(i)];
    SaveOriginal(path, undo + "/m" + std::to_string(i));
    switch (ModifyFile(path, kChangeCycle[size_t(i) % std::size(kChangeCycle)])) {
      case Change::kGrow: ++done.grown; break;
      case Change::kShrink: ++done.shrunk; break;
      case Change::kRewrite: ++done.rewritten; break;
      case Change::kRewriteKeepTime: ++done.rewrittenSameTime; break;
    }
  }
  for (int i = 0; i < kDeleted; ++i) {
    const std::string& path = remove[size_t(i)];
    if (::rename(path.c_str(), (undo + "/d" + std::to_string(i)).c_str()) != 0) Die("cannot delete " + path);
    done.touchedDirs.insert(ParentOf(path));
    ++done.deleted;
  }
  for (const std::string& path : add) {
    WriteBytes(path, someBytes());
    done.touchedDirs.insert(ParentOf(path));
    ++done.addedFiles;
  }
  const std::string product = prefixDir + kProductDir;
  Check(MakeHostDirs(product));
  done.touchedDirs.insert(ParentOf(product));  // Program Files
  ++done.addedDirs;
  for (int d = 0; d < kNewDirectories; ++d) {
    std::snprintf(name, sizeof name, "/Component %02d", d);
    std::string dir = product + name;
    Check(MakeHostDirs(dir));
    ++done.addedDirs;
    for (int f = 0; f < kFilesPerNewDirectory; ++f) {
      std::snprintf(name, sizeof name, "/part%02d.%s", f, f % 4 ? "dll" : "dat");
      WriteBytes(dir + name, someBytes());
      ++done.addedFiles;
    }
  }

  CPrefix prefix;
  Check(CPrefix::Open(prefixDir, prefix));
  CRegistry registry;
  Check(CRegistry::Open(prefix, registry));
  for (int k = 0; k < kRegistryKeys; ++k) {
    std::snprintf(name, sizeof name, "\\Component %02d", k);
    CRegKey key;
    Check(registry.CreateKey(HKEY_LOCAL_MACHINE, std::string("Software\\") + kProductKey + name, key));
    ++done.keys;
    for (int v = 0; v < kValuesPerKey; ++v) {
      std::string valueName = "Setting " + std::to_string(v);
      CRegValue value = v % 2 ? CRegValue::Dword(uint32_t(k * kValuesPerKey + v))
                              : CRegValue::String("C:\\Program Files\\Bench Installer" + std::string(name) +
                                                  "\\part" + std::to_string(v) + ".dll");
      Check(registry.SetValue(key, valueName, value));
      ++done.values;
    }
  }
  ++done.keys;  // the product's key itself
  Check(registry.Flush());
  return done;
}

// ---------------------------------------------------------------------------
// aide

// A path as the start of an aide rule, which is a regular expression.
// Refuses paths aide's configuration cannot hold as they are.
std::string AideRule(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '%' || c == '#')
      Die("aide's configuration cannot name " + path + ": choose a bench directory without white space, % or #");
    if (std::strchr(".^$*+?()[]{}|\\", c)) out += '\\';
    out += c;
  }
  return out;
}

// Writes aide.conf in dir for the prefix's drive_c and hive files.
std::string WriteAideConfig(const std::string& dir, const std::string& prefixDir) {
  std::string conf;
  conf += "# analysis_bench: the files of the snapshot with the details it compares.\n";
  conf += "database_in=file:" + dir + "/aide.db\n";
  conf += "database_out=file:" + dir + "/aide.db.new\n";
  // aide's default would also hash its own database with every checksum it
  // has, work the analysis does not do.
  conf += "database_attrs=E\n";
  conf += "report_level=list_entries\n";
  conf += "report_url=file:" + dir + "/report.txt\n";
  conf += std::string("Snapshot = ") + kAideAttributes + "\n";
  conf += AideRule(prefixDir + "/drive_c") + " Snapshot\n";
  for (const char* hive : kHives) conf += AideRule(prefixDir + "/" + hive) + "$ f Snapshot\n";
  std::string path = dir + "/aide.conf";
  Check(WriteHostFileAtomic(path, conf));
  return path;
}

// aide's report: the summary lines and the listed entries by kind.
struct AideCounts {
  long total = -1, added = -1, removed = -1, changed = -1;  // the summary lines
  int addedFiles = 0, addedDirs = 0;
  int removedFiles = 0, removedDirs = 0;
  int changedFiles = 0, changedDirs = 0, changedHives = 0;
  int other = 0;  // entries of other types
  std::set<std::string> changedDirPaths;
};

AideCounts ReadAideReport(const std::string& path, const std::string& prefixDir) {
  std::string text;
  Check(ReadHostFile(path, text));
  AideCounts c;
  std::istringstream lines(text);
  std::string line;
  int section = 0;  // 1 added, 2 removed, 3 changed
  auto summary = [&](const char* label, long& out) {
    std::string prefix = std::string("  ") + label;
    if (line.starts_with(prefix)) out = std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  };
  while (std::getline(lines, line)) {
    summary("Total number of entries:", c.total);
    summary("Added entries:", c.added);
    summary("Removed entries:", c.removed);
    summary("Changed entries:", c.changed);
    if (line == "Added entries:") section = 1;
    else if (line == "Removed entries:") section = 2;
    else if (line == "Changed entries:") section = 3;
    else if (line.starts_with("The attributes of")) section = 0;
    size_t colon = line.find(": /");
    if (section == 0 || colon == std::string::npos || line[0] == ' ') continue;
    std::string entry = line.substr(colon + 2);
    char type = line[0];
    bool hive = false;
    for (const char* h : kHives) hive = hive || entry == prefixDir + "/" + h;
    if (type != 'f' && type != 'd') {
      ++c.other;
    } else if (section == 1) {
      ++(type == 'd' ? c.addedDirs : c.addedFiles);
    } else if (section == 2) {
      ++(type == 'd' ? c.removedDirs : c.removedFiles);
    } else if (hive) {
      ++c.changedHives;
    } else if (type == 'd') {
      ++c.changedDirs;
      c.changedDirPaths.insert(entry);
    } else {
      ++c.changedFiles;
    }
  }
  if (c.total < 0 || c.added < 0 || c.removed < 0 || c.changed < 0)
    Die("aide's report " + path + " has no summary (Total number of entries, Added, Removed, Changed entries)");
  return c;
}

// The high-water mark of this process's resident set, KiB.
long OwnPeakKb() {
  std::string status;
  Check(ReadHostFile("/proc/self/status", status));
  size_t at = status.find("VmHWM:");
  if (at == std::string::npos) Die("/proc/self/status has no VmHWM");
  return std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// Where the analysis's own process leaves its peak memory.
std::string PeakFile(const std::string& base) { return base + "/analysis-peak"; }

void CountRow(const char* what, long analysis, long aide) {
  std::printf("  %-30s %10ld %10ld\n", what, analysis, aide);
}
void CountRow(const char* what, long analysis, const char* aide) {
  std::printf("  %-30s %10ld %10s\n", what, analysis, aide);
}
void CountRow(const char* what, const char* analysis, long aide) {
  std::printf("  %-30s %10s %10ld\n", what, analysis, aide);
}

// Takes the snapshot before the installation: C: with CRCs (no version
// texts, which aide cannot read) and the registry roots of the default
// selection, kept in base/snaps. Returns the snapshot's host path.
std::string TakeBenchSnapshot(const CPrefix& prefix, const std::string& base) {
  const std::string snaps = base + "/snaps";
  Check(MakeHostDirs(snaps));
  std::string snapsWin;
  Check(prefix.ToWinPath(snaps, snapsWin));
  CPrefixFileSystem fs(prefix);
  CRegistry registry;
  Check(CRegistry::Open(prefix, registry));
  CSettings settings(registry);
  settings.LoadSnapshotSelection();
  Check(settings.SetScanFiles(true));
  Check(settings.SetAllFixedDisks(false));
  Check(settings.SetIncludeVersion(false));
  Check(settings.SetRegistryToScan(kAllRegistryRoots));
  Check(settings.SetFileScanDir(0, "C:"));
  for (int slot = 1; slot < kFileScanDirSlots; ++slot)
    if (!settings.GetFileScanDir(slot).empty()) Check(settings.SetFileScanDir(slot, ""));
  Check(settings.SetBackupDir(snapsWin));
  double start = Now();
  EngineRun snapshot = RunSnapshot(settings, fs, registry, true);
  std::printf("snapshot of C: and the registry with CRC: %.2f s, %d entries (not timed)\n", Now() - start,
              snapshot.entries);
  return snaps + "/snapshot.dvs";
}

// Makes aide's database of the machine as it is now in base/aide. Returns
// the configuration's path.
std::string InitAide(const std::string& base, const std::string& prefixDir, double& seconds) {
  const std::string dir = base + "/aide";
  Check(MakeHostDirs(dir));
  const std::string conf = WriteAideConfig(dir, prefixDir);
  seconds = TimeProgram({kAide, "--config=" + conf, "--init"});
  if (::rename((dir + "/aide.db.new").c_str(), (dir + "/aide.db").c_str()) != 0)
    Die("aide --init wrote no database " + dir + "/aide.db.new");
  std::printf("aide --init with %s: %.2f s (not timed)\n", kAideAttributes, seconds);
  return conf;
}

// Prints what each tool found beside the other and returns the differences
// between the two tools and the installation in the counts that must agree.
std::vector<std::string> CompareCounts(const AnalysisRun& run, const AideCounts& aide, const Installation& install) {
  const ChangeCounts& a = run.counts;
  const CSnapshotEngine::ChangeCounters& c = run.engine.changes;
  std::printf("\nchanges found                      analysis       aide\n");
  CountRow("files added", a.addedFiles, aide.addedFiles);
  CountRow("directories added", a.addedDirs, aide.addedDirs);
  CountRow("files removed", a.deletedFiles, aide.removedFiles);
  CountRow("directories removed", a.deletedDirs, aide.removedDirs);
  CountRow("files changed", a.modifiedFiles, aide.changedFiles);
  CountRow("directories changed", "-", aide.changedDirs);
  CountRow("hive files changed", "-", aide.changedHives);
  CountRow("registry values added", a.addedValues, "-");
  CountRow("registry keys added", a.addedKeys, "-");
  CountRow("registry values removed/changed", a.deletedValues + a.deletedKeys + a.modifiedValues, "-");
  CountRow("INI items", a.iniItems, "-");
  CountRow("summary: added", a.addedFiles + a.addedDirs, aide.added);
  CountRow("summary: removed", a.deletedFiles + a.deletedDirs, aide.removed);
  CountRow("summary: changed", a.modifiedFiles, aide.changed);
  std::printf("  (the engine's counters: %d added, %d deleted, %d updated files; %d, %d, %d registry)\n",
              c.filesAdded, c.filesDeleted, c.filesUpdated, c.registryAdded, c.registryDeleted, c.registryUpdated);

  std::vector<std::string> mismatches;
  auto expect = [&](const char* what, long analysis, long aideCount, long made) {
    if (analysis != aideCount || analysis != made)
      mismatches.push_back(std::string(what) + ": analysis " + std::to_string(analysis) + ", aide " +
                           std::to_string(aideCount) + ", installed " + std::to_string(made));
  };
  expect("files added", a.addedFiles, aide.addedFiles, install.addedFiles);
  expect("directories added", a.addedDirs, aide.addedDirs, install.addedDirs);
  expect("files removed", a.deletedFiles, aide.removedFiles, install.deleted);
  expect("directories removed", a.deletedDirs, aide.removedDirs, 0);
  expect("files changed", a.modifiedFiles, aide.changedFiles, install.Modified());
  if (a.addedValues != install.values)
    mismatches.push_back("registry values added: analysis " + std::to_string(a.addedValues) + ", installed " +
                         std::to_string(install.values));
  if (aide.other != 0) mismatches.push_back("aide listed " + std::to_string(aide.other) + " entries of other types");
  if (long(aide.addedFiles + aide.addedDirs) != aide.added ||
      long(aide.removedFiles + aide.removedDirs) != aide.removed ||
      long(aide.changedFiles + aide.changedDirs + aide.changedHives) != aide.changed)
    mismatches.push_back("aide's listed entries do not add up to its summary lines");
  return mismatches;
}

// Why the two tools count differently where they do, with this run's
// figures.
void PrintNotes(const AnalysisRun& run, const AideCounts& aide, const Installation& install, double aideInit) {
  const int newTreeEntries = kNewDirectories * (1 + kFilesPerNewDirectory);
  const long entries = run.engine.entries;
  std::printf(
      "\nnotes:\n"
      "- Directories: both tools count an added or removed directory as an entry of its own (the\n"
      "  analysis reports it as a file record with the directory attribute); the rows above split\n"
      "  files from directories by that attribute and by aide's entry type.\n"
      "- aide also counts as changed each directory whose own time of last write changed because\n"
      "  entries came or went in it: %d here; the installation added to or removed from %zu\n"
      "  directories%s.\n"
      "  The analysis compares what a directory holds, not the directory's own details, so it\n"
      "  reports no changed directories.\n"
      "- aide sees the registry only as changed hive files (%d: system.reg); the analysis reports the\n"
      "  values and keys themselves.\n"
      "- Entries: aide's total holds drive_c itself and the 3 hive files; the analysis's counter of\n"
      "  entries seen leaves out the %d entries inside the new directories (%ld %s %ld + %d + 4).\n"
      "- aide: %s (crc32b is zlib's CRC-32, the one the snapshot stores;\n"
      "  aide's crc32 is another CRC-32), report_level=list_entries, database_attrs=E,\n"
      "  num_workers at its default (1); aide --init took %.2f s. The analysis: IncludeCRC on,\n"
      "  INCLUDEVERSION off, one thread.\n",
      aide.changedDirs, install.touchedDirs.size(),
      aide.changedDirPaths == install.touchedDirs ? " (the same ones)" : " (NOT the same ones)", aide.changedHives,
      newTreeEntries, aide.total, aide.total == entries + newTreeEntries + 4 ? "=" : "differs from", entries,
      newTreeEntries, kAideAttributes, aideInit);
}

}  // namespace

int main(int argc, char** argv) {
  // The run that measures the analysis's peak memory in a process of its own.
  if (argc == 3 && std::strcmp(argv[1], "--analysis-child") == 0) {
    CPrefix prefix;
    OpenBenchPrefix(argv[2], prefix);
    RunAnalysis(prefix.Root());
    Check(WriteHostFileAtomic(PeakFile(argv[2]), std::to_string(OwnPeakKb())));
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each step shows as it ends, also in a log file
  if (::access(kAide, X_OK) != 0) Die(std::string(kAide) + " is missing: scripts/bench installs aide");

  TreeBenchOptions options = ParseTreeBenchOptions(argc, argv);
  const std::string base = options.base;
  CPrefix prefix;
  const bool fresh = OpenBenchPrefix(base, prefix);
  const std::string prefixDir = prefix.Root();
  const std::string tree = prefixDir + "/drive_c/tree";
  if (fresh) {
    GenerateTree(tree, options.files, options.dirs);
  } else {
    TakeBackInstallation(base, prefixDir);
    std::printf("tree: reused in %s\n", tree.c_str());
  }
  const std::vector<std::string> leaves = TreeLeaves(tree, options.dirs);
  for (const std::string& leaf : {leaves.front(), leaves.back()})
    if (::access(leaf.c_str(), F_OK) != 0)
      Die("the kept tree in " + base + " was made with other --files/--dirs (" + leaf + " is missing)");

  const std::time_t treeDone = std::time(nullptr);
  const std::string snapshotFile = TakeBenchSnapshot(prefix, base);
  struct stat snapshotStat;
  if (::stat(snapshotFile.c_str(), &snapshotStat) != 0) Die("the snapshot is not at " + snapshotFile);
  double aideInit = 0;
  const std::string conf = InitAide(base, prefixDir, aideInit);
  const std::vector<std::string> aideCheck = {kAide, "--config=" + conf, "--check"};

  // aide keeps times of last write in whole seconds: the directories the
  // installation adds to must change theirs to another second than the
  // tree's last change before the snapshot.
  while (std::time(nullptr) <= treeDone) ::usleep(50000);
  const Installation install = Install(base, prefixDir, leaves);
  std::printf("installation: %d files added (%d of them in %d new directories), %d changed (%d grown, %d shrunk, "
              "%d rewritten at the same size, %d of those with their time put back), %d deleted; %d registry "
              "values added in %d new keys\n",
              install.addedFiles, kNewDirectories * kFilesPerNewDirectory, install.addedDirs, install.Modified(),
              install.grown, install.shrunk, install.rewritten + install.rewrittenSameTime,
              install.rewrittenSameTime, install.deleted, install.values, install.keys);

  // The snapshot must survive every run: each run reads it anew.
  auto checkSnapshot = [&] {
    struct stat st;
    if (::stat(snapshotFile.c_str(), &st) != 0 || st.st_size != snapshotStat.st_size ||
        st.st_mtim.tv_sec != snapshotStat.st_mtim.tv_sec || st.st_mtim.tv_nsec != snapshotStat.st_mtim.tv_nsec)
      Die("the snapshot " + snapshotFile + " was deleted or changed by an analysis");
  };

  // One of each to warm the page cache, then alternate.
  AnalysisRun first = RunAnalysis(prefixDir);
  checkSnapshot();
  TimeProgram(aideCheck, kAideHighestSuccess);
  std::vector<double> analysisTimes, aideTimes, opens, filePhases, iniPhases, registryPhases;
  long aidePeakKb = 0;
  AnalysisRun last = first;
  for (int i = 0; i < options.runs; ++i) {
    long peak = 0;
    aideTimes.push_back(TimeProgram(aideCheck, kAideHighestSuccess, &peak));
    aidePeakKb = std::max(aidePeakKb, peak);
    last = RunAnalysis(prefixDir);
    checkSnapshot();
    if (!(last.counts == first.counts)) Die("two analyses of the same machine found different changes");
    analysisTimes.push_back(last.seconds);
    opens.push_back(last.engine.open);
    filePhases.push_back(last.engine.phases.files);
    iniPhases.push_back(last.engine.phases.ini);
    registryPhases.push_back(last.engine.phases.registry);
    std::printf("run %d: aide --check %.3f s  |  analysis %.3f s (files %.3f, INI %.3f, registry %.3f)\n", i + 1,
                aideTimes.back(), analysisTimes.back(), filePhases.back(), iniPhases.back(),
                registryPhases.back());
  }
  // /proc/self/exe runs this very program, also when its file was replaced since.
  double alone = TimeProgram({"/proc/self/exe", "--analysis-child", base});
  std::string peakText;
  Check(ReadHostFile(PeakFile(base), peakText));
  const long analysisPeakKb = std::atol(peakText.c_str());
  struct rusage self;
  ::getrusage(RUSAGE_SELF, &self);
  checkSnapshot();
  const AideCounts aide = ReadAideReport(base + "/aide/report.txt", prefixDir);

  const double aideMedian = SpreadOf(aideTimes).median, analysisMedian = SpreadOf(analysisTimes).median;
  std::printf("\nentries: analysis %d (C:), aide %ld (drive_c and the 3 hive files); runs: %d\n",
              last.engine.entries, aide.total, options.runs);
  PrintTimeTable({{"aide --check", aideTimes},
                  {"analysis, from opening the prefix", analysisTimes},
                  {"  opening the snapshot (header, selection)", opens},
                  {"  file phase (listing, CRC, comparison)", filePhases},
                  {"  INI phase", iniPhases},
                  {"  registry phase (hives read and compared)", registryPhases}});
  std::printf("ratio aide / analysis: %.2f (target at least 5)%s\n", aideMedian / analysisMedian,
              aideMedian / analysisMedian >= 5 ? "" : "  ** below target **");
  std::printf("peak memory: analysis %.1f MB (in a process of its own, %.3f s there); aide --check %.1f MB\n"
              "  (aide's ru_maxrss, which holds at least the %.1f MB peak of this benchmark that started it)\n",
              double(analysisPeakKb) / 1024.0, alone, double(aidePeakKb) / 1024.0, double(self.ru_maxrss) / 1024.0);

  const std::vector<std::string> mismatches = CompareCounts(last, aide, install);
  if (mismatches.empty()) {
    std::printf("\nfile counts: MATCH (analysis, aide and the installation agree)\n");
  } else {
    std::printf("\nfile counts: ** MISMATCH **\n");
    for (const std::string& m : mismatches) std::printf("  %s\n", m.c_str());
  }
  PrintNotes(last, aide, install, aideInit);

  if (options.keep.empty()) {
    RemoveHostTree(base);
  } else {
    TakeBackInstallation(base, prefixDir);
  }
  return mismatches.empty() ? 0 : 1;
}
