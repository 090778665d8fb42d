// The file side of an analysis: the directory records of the file section
// (doc/snapshot-format.md) read back one by one and compared with the live
// directories; the INI files met on the way are collected for the INI phase.
//
// What a snapshot's walk left out (FilePhase.cpp) is left out here the same
// way, or it would show as new: directories whose name starts with ".",
// directories matching an ignore pattern, names holding a backslash, paths
// longer than kMaxScanPath, a directory that leads back to one above it, and
// a symbolic link to a directory the walk of the same scan directory had
// already entered or listed. For the last two the comparison keeps where
// the snapshot's walk was (FileWalk), rebuilt from the order of the records.
//
// Files that an installer copies keep the modification time they had in
// the package, often older than the file they replace; a replaced file is
// found because its size, time, attributes, CRC or version text differ from
// the record, never by being newer.
//
// A snapshot taken with IncludeCRC or INCLUDEVERSION off holds CRC 0 and
// empty version texts; those are compared only when the snapshot recorded
// them and this analysis computes them, so switching either setting on
// between snapshot and analysis does not make every file look modified.
#include <memory>
#include <vector>

#include "engine/FileRecord.h"
#include "engine/FileScan.h"
#include "engine/SnapshotEngine.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/LoopGuard.h"
#include "platform/WinPath.h"
#include "settings/Settings.h"
#include "tools/SkipLibrary.h"
#include "tools/Trace.h"

namespace {

// Entries between two refreshes of the progress window (and Cancel checks).
constexpr int32_t kProgressEvery = 200;

bool IsDirectoryData(const FindData& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Entry names a snapshot never records (FilePhase.cpp): no Windows path can
// name them, or the full path is too long.
bool IsUnrecordable(std::string_view name, const std::string& fullPath) {
  return name.find('\\') != std::string_view::npos || fullPath.size() > kMaxScanPath;
}

// Finds the file record named name (ignoring case) that no live file has
// matched yet, trying the records from start on and round to the one before
// it; -1 when there is none. Starting after the previous hit costs one
// comparison per file when the directory lists in the order of the
// snapshot; skipping matched records keeps two live names that differ only
// in letter case (a Linux directory may hold both) on their own records.
int64_t FindUnseen(std::vector<CFileRecord>& records, size_t start, std::string_view name) {
  const size_t n = records.size();
  if (n == 0) return -1;
  start %= n;
  for (size_t i = 0; i < n; ++i) {
    size_t k = start + i < n ? start + i : start + i - n;
    if (!records[k].IsSeen() && EqualsNoCase(records[k].Name(), name)) return int64_t(k);
  }
  return -1;
}

// One entry of a directory listing, read whole before any entry is
// handled: the snapshot's walk decides which subdirectories it enters while
// it lists a directory, before it descends into any of them.
struct ListedEntry {
  // The entry's find data; a file's version text and CRC too when the
  // listing was asked for them.
  CFileRecord record;
  FileIdentity identity;
  bool isLink = false;
  bool enter = false;  // a subdirectory the walk enters
  const FindData& Data() const { return record.GetFindData(); }
};

// Lists a directory without "." and "..": identity gets the directory's own
// (from "."), when the listing has it. With version or CRC asked for, each
// file's details are worked out while the listing is open, which opens the
// file from the listed directory instead of by its full path.
Status ListDirectory(CFileSystem& fs, const std::string& dir, std::vector<ListedEntry>& entries,
                     FileIdentity& identity, bool& hasIdentity, bool withVersion, bool withCrc) {
  entries.clear();
  std::unique_ptr<CFindFile> find;
  FindData data;
  Status s = fs.FindFirst(dir + "\\*.*", find, data);
  if (!s) return s;
  std::string fullPath;
  do {
    std::string_view name = data.cFileName;
    if (IsDirectoryData(data) && (name == "." || name == "..")) {
      if (name == ".") {
        identity = find->Identity();
        hasIdentity = true;
      }
      continue;
    }
    ListedEntry& entry = entries.emplace_back();
    entry.identity = find->Identity();
    entry.isLink = find->IsSymlink();
    entry.record.SetFindData(data);
    fullPath.assign(dir).append(1, '\\').append(name);
    if ((withVersion || withCrc) && !IsDirectoryData(data) && !IsUnrecordable(name, fullPath))
      entry.record.FillDetails(fs, fullPath, withVersion, withCrc, find.get());
  } while (find->Next(data));
  return Status::Ok();
}

}  // namespace

// Where the snapshot's walk was when it wrote the record being compared:
// the directories above it, each with the subdirectory names whose records
// follow, and the directories the walk of this scan directory had entered.
struct CSnapshotEngine::FileWalk {
  struct Frame {
    std::string path;
    FileIdentity identity;
    bool hasIdentity = false;
    std::vector<std::string> subdirs;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  CLoopGuard entered;
  // The directories of a new tree being reported, from its top down.
  std::vector<FileIdentity> newTree;

  // Makes the record at path the top of the stack: the next subdirectory of
  // a directory above it, or the first record of a scan directory's tree
  // (which starts with nothing entered). Records in any other order (a file
  // this program did not write) start a tree of their own.
  Frame& Place(const std::string& path) {
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.subdirs.size() && path.size() == top.path.size() + 1 + top.subdirs[top.next].size() &&
          path.compare(0, top.path.size(), top.path) == 0 && path[top.path.size()] == '\\' &&
          path.compare(top.path.size() + 1, std::string::npos, top.subdirs[top.next]) == 0) {
        ++top.next;
        break;
      }
      stack.pop_back();
    }
    if (stack.empty()) entered.Clear();
    Frame& frame = stack.emplace_back();
    frame.path = path;
    return frame;
  }
  // True when the directory is the one being compared, one above it, or one
  // of the new tree being reported: entering it would walk in a circle.
  bool IsAncestor(const FileIdentity& id) const {
    for (const Frame& f : stack)
      if (f.hasIdentity && f.identity == id) return true;
    for (const FileIdentity& n : newTree)
      if (n == id) return true;
    return false;
  }
  // The test the snapshot's walk applies to a listed directory: false when
  // it leads back up the tree, or is a symbolic link to a directory entered
  // or listed before. Marks it entered.
  bool MayEnter(const FileIdentity& id, bool isLink) {
    if (IsAncestor(id)) return false;
    return entered.Enter(id) || !isLink;
  }
};

bool CSnapshotEngine::CompareFileSection() {
  const int32_t records = m_counters[kDirectoryRecords];
  // Both count again during the comparison.
  m_counters[kEntriesSeen] = 0;
  m_counters[kDirectoryRecords] = 0;
  if (records <= 0) return true;
  Status s = m_reader.Seek(uint64_t(uint32_t(m_counters[kFileSectionOffset])), "the file section");
  if (!s) return Fail(s);
  BarRange(1, records);
  BarPos(1);
  BarStep(1);
  FileWalk walk;
  DirectoryRecord record;
  for (int32_t i = 0; i < records; ++i) {
    s = ReadDirectoryRecord(m_reader, record);
    if (!s) return Fail(s);
    ShowLine(4, record.path);
    if (!CompareDirectory(record, walk)) return false;
    BarStepIt();
    ++m_counters[kDirectoryRecords];
  }
  return true;
}

bool CSnapshotEngine::FileDiffers(const CFileRecord& recorded, const CFileRecord& live) const {
  const bool crcs = m_includeCrc && m_settings->GetIncludeCrc();
  const bool versions = m_includeVersion && m_settings->GetIncludeVersion();
  if (crcs && versions) return !recorded.IsSameAs(live);
  // Find data alone: SetFindData leaves both records without CRC and version.
  CFileRecord a, b;
  a.SetFindData(recorded.GetFindData());
  b.SetFindData(live.GetFindData());
  if (!a.IsSameAs(b)) return true;
  if (crcs && recorded.Crc() != live.Crc()) return true;
  return versions && !EqualsNoCase(recorded.Version(), live.Version());
}

bool CSnapshotEngine::CompareDirectory(DirectoryRecord& record, FileWalk& walk) {
  const std::string& dir = record.path;
  FileWalk::Frame& frame = walk.Place(dir);
  const bool treeTop = walk.stack.size() == 1;
  frame.subdirs = std::move(record.subdirs);
  const CSkipLibrary& skip = ProcessSkipLibrary();
  auto reportable = [&](const std::string& fullPath, std::string_view name) {
    return !IsIgnored(m_ignorePatterns, fullPath, name) && !skip.SkipThisFile(fullPath);
  };

  // Version and CRC are worked out for the comparison only where the
  // snapshot holds them; a file about to be reported gets what the settings
  // ask for.
  const bool fillVersion = m_includeVersion && m_settings->GetIncludeVersion();
  const bool fillCrc = m_includeCrc && m_settings->GetIncludeCrc();
  std::vector<ListedEntry> entries;
  Status s = ListDirectory(m_fs, dir, entries, frame.identity, frame.hasIdentity, fillVersion, fillCrc);
  if (!s) {
    // A directory that is still there but cannot be listed (permissions, an
    // empty drive) has not gone: nothing is known about its entries.
    uint32_t attributes = m_fs.GetFileAttributes(dir);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!s.IsNotFound())
        SENTRACK_TRACE(TraceSwitch::kFile, "Analysis cannot list " + dir + " and takes it as unchanged: " +
                                               s.Message());
      return true;
    }
    // Gone. Its subdirectories are reported at their own records.
    if (IsIgnored(m_ignorePatterns, dir, dir) || skip.SkipThisFile(dir)) return true;
    ReportDeletedFile(ParentDirectoryOf(dir), CFileRecord::ForDirectory(WinBaseName(dir)));
    std::string fullPath;
    for (const CFileRecord& file : record.files) {
      fullPath.assign(dir).append(1, '\\').append(file.Name());
      if (reportable(fullPath, file.Name())) ReportDeletedFile(dir, file);
    }
    return true;
  }
  if (treeTop && frame.hasIdentity) walk.entered.Enter(frame.identity);

  // The subdirectories the snapshot's walk would enter, decided in listing
  // order as it did.
  std::string fullPath;
  for (ListedEntry& entry : entries) {
    std::string_view name = entry.Data().cFileName;
    if (!IsDirectoryData(entry.Data()) || name[0] == '.') continue;
    fullPath.assign(dir).append(1, '\\').append(name);
    entry.enter = !IsUnrecordable(name, fullPath) && !IsIgnored(m_ignorePatterns, fullPath, name) &&
                  walk.MayEnter(entry.identity, entry.isLink);
  }

  CFileRecord live;
  auto completeDetails = [&] {
    if (fillVersion != m_includeVersion || fillCrc != m_includeCrc)
      live.FillDetails(m_fs, fullPath, m_includeVersion, m_includeCrc);
  };

  std::vector<bool> subdirMatched(frame.subdirs.size(), false);
  size_t next = 0;
  size_t nextSubdir = 0;
  for (const ListedEntry& entry : entries) {
    const FindData& data = entry.Data();
    std::string_view name = data.cFileName;
    const bool isDir = IsDirectoryData(data);
    fullPath.assign(dir).append(1, '\\').append(name);
    ++m_counters[kEntriesSeen];
    if (m_progress && m_counters[kEntriesSeen] % kProgressEvery == 0) {
      if (Cancelled()) return false;
      ShowLine(1, DirectoriesScannedText());
      ShowLine(2, FilesChangedText());
      ShowLine(3, IniFoundText());
    }

    if (isDir) {
      if (!entry.enter) continue;
      const size_t n = frame.subdirs.size();
      bool known = false;
      for (size_t i = 0; i < n && !known; ++i) {
        size_t k = (nextSubdir + i) % n;
        if (!subdirMatched[k] && EqualsNoCase(frame.subdirs[k], name)) {
          subdirMatched[k] = true;
          nextSubdir = k + 1;
          known = true;
        }
      }
      if (!known && !ReportNewDirectoryTree(fullPath, walk)) return false;
      continue;
    }
    if (IsUnrecordable(name, fullPath)) continue;

    uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const bool isIni = IsIniFile(m_fs, fullPath, &size) && !IsIgnored(m_ignorePatterns, fullPath, name) &&
                       fullPath.find('\n') == std::string::npos;
    if (isIni) AddIniFile(fullPath);
    live = entry.record;
    int64_t hit = FindUnseen(record.files, next, name);
    if (hit < 0) {
      if (reportable(fullPath, name)) {
        completeDetails();
        ReportAddedFile(dir, live);
      }
      continue;
    }
    CFileRecord& recorded = record.files[size_t(hit)];
    recorded.SetSeen(true);
    next = size_t(hit) + 1;
    if (!FileDiffers(recorded, live)) continue;
    // The INI comparison reads the contents of every INI file changed here:
    // its own stored time has whole seconds only.
    if (isIni) m_iniFilesChanged.insert(fullPath);
    if (reportable(fullPath, name)) {
      completeDetails();
      ReportModifiedFile(dir, recorded, live);
    }
  }

  for (const CFileRecord& recorded : record.files) {
    if (recorded.IsSeen()) continue;
    fullPath.assign(dir).append(1, '\\').append(recorded.Name());
    if (reportable(fullPath, recorded.Name())) ReportDeletedFile(dir, recorded);
  }
  return true;
}

bool CSnapshotEngine::ReportNewDirectoryTree(const std::string& fullPath, FileWalk& walk) {
  // Each level is listed whole and its listing closed before its entries are
  // handled, so a deep tree holds no directory open.
  struct Level {
    std::string path;
    std::vector<ListedEntry> entries;
    size_t next = 0;
  };
  // Lists a level and decides which of its subdirectories are entered; the
  // level's identity joins the chain of the new tree, one per level.
  auto list = [&](Level& level, FileIdentity identity) -> bool {
    bool hasIdentity = false;
    if (!ListDirectory(m_fs, level.path, level.entries, identity, hasIdentity, m_includeVersion, m_includeCrc))
      return false;
    walk.newTree.push_back(identity);
    std::string path;
    for (ListedEntry& entry : level.entries) {
      std::string_view name = entry.Data().cFileName;
      if (!IsDirectoryData(entry.Data()) || name[0] == '.') continue;
      path.assign(level.path).append(1, '\\').append(name);
      entry.enter = !IsUnrecordable(name, path) && walk.MayEnter(entry.identity, entry.isLink);
    }
    return true;
  };

  const CSkipLibrary& skip = ProcessSkipLibrary();
  const size_t chainBase = walk.newTree.size();
  std::vector<Level> levels(1);
  levels[0].path = fullPath;
  if (!list(levels[0], FileIdentity())) return true;
  if (!skip.SkipThisFile(fullPath))
    ReportAddedFile(ParentDirectoryOf(fullPath), CFileRecord::ForDirectory(WinBaseName(fullPath)));

  std::string path;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      walk.newTree.resize(chainBase + levels.size());
      continue;
    }
    const ListedEntry& entry = level.entries[level.next++];
    std::string_view name = entry.Data().cFileName;
    path.assign(level.path).append(1, '\\').append(name);
    if (IsDirectoryData(entry.Data())) {
      if (!entry.enter) continue;
      Level child;
      child.path = path;
      if (!list(child, entry.identity)) continue;
      if (!skip.SkipThisFile(path)) ReportAddedFile(level.path, CFileRecord::ForDirectory(name));
      levels.push_back(std::move(child));
      continue;
    }
    if (IsUnrecordable(name, path) || skip.SkipThisFile(path)) continue;
    ReportAddedFile(level.path, entry.record);
    uint64_t size = entry.record.Size();
    if (IsIniFile(m_fs, path, &size) && !IsIgnored(m_ignorePatterns, path, path) &&
        path.find('\n') == std::string::npos)
      AddIniFile(path);
  }
  walk.newTree.resize(chainBase);
  return true;
}
