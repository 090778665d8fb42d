// The file side of an analysis: the directory records of the file section
// (doc/snapshot-format.md) read back one by one and compared with the live
// directories; the INI files met on the way are collected for the INI phase.
//
// What a snapshot's walk left out (FilePhase.cpp) is left out here the same
// way, or it would show as new: directories whose name starts with ".",
// directories matching an ignore pattern, names holding a backslash, paths
// longer than kMaxScanPath, and the directories its CWalkGuard did not
// enter; a symbolic link that the walk recorded as a link rather than
// following it is compared as such. For the last the comparison keeps where
// the snapshot's walk was (FileWalk), rebuilt from the order of the records.
// Directories are listed from their parent's open directory, as the
// snapshot's walk lists them, so depth is no limit; a directory that is
// there but cannot be listed is taken as unchanged, never as gone.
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
  // listing was asked for them; the link itself for a symbolic link that
  // the walk records rather than follows.
  CFileRecord record;
  FileIdentity identity;
  bool isLink = false;
  bool enter = false;       // a subdirectory the walk enters
  bool linkRecord = false;  // a link recorded as a file entry
  const FindData& Data() const { return record.GetFindData(); }
};

// A directory's entries, read whole, and the directory itself.
struct DirectoryListing {
  std::vector<ListedEntry> entries;
  std::shared_ptr<CDirHandle> handle;  // to list its subdirectories from
  FileIdentity identity;
  bool hasIdentity = false;
};

}  // namespace

// Where the snapshot's walk was when it wrote the record being compared:
// the directories above it, each with the subdirectory names whose records
// follow, and the directories the walk of this scan directory had entered.
struct CSnapshotEngine::FileWalk {
  struct Frame {
    std::string path;
    FileIdentity identity;
    bool hasIdentity = false;
    std::shared_ptr<CDirHandle> handle;  // to list the subdirectories from
    std::vector<std::string> subdirs;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  CWalkGuard guard;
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
    if (stack.empty()) guard.Start();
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

  // Lists dir, from parent's open directory when there is one (else by its
  // path), without "." and "..", and decides as the snapshot's walk did
  // which subdirectories are entered and which links are recorded as such
  // (ignorePatterns: those that prune subdirectories; none inside a new
  // tree). top: dir is the scan directory the walk starts from. With
  // version or CRC asked for, each file's details are worked out while the
  // listing is open, which opens the file from the listed directory instead
  // of by its full path.
  Status List(CFileSystem& fs, const std::shared_ptr<CDirHandle>& parent, std::string_view name,
              const std::string& dir, DirectoryListing& out, bool withVersion, bool withCrc,
              const std::vector<std::string>* ignorePatterns, bool top) {
    out.entries.clear();
    std::unique_ptr<CFindFile> find;
    FindData data;
    Status s = fs.FindFirstIn(parent, name, dir + "\\*.*", find, data);
    if (!s) return s;
    out.handle = find->Directory();
    auto knowIdentity = [&](const FileIdentity& id) {
      out.identity = id;
      out.hasIdentity = true;
      if (top) guard.EnterTop(id);
    };
    FileIdentity id;
    if (find->DirectoryIdentity(id)) knowIdentity(id);
    std::string fullPath, why;
    do {
      std::string_view entryName = data.cFileName;
      const bool isDir = IsDirectoryData(data);
      if (isDir && (entryName == "." || entryName == "..")) {
        if (entryName == "." && !out.hasIdentity) knowIdentity(find->Identity());
        continue;
      }
      ListedEntry& entry = out.entries.emplace_back();
      entry.identity = find->Identity();
      entry.isLink = find->IsSymlink();
      fullPath.assign(dir).append(1, '\\').append(entryName);
      if (isDir && entryName[0] != '.' && !IsUnrecordable(entryName, fullPath) &&
          !(ignorePatterns && IsIgnored(*ignorePatterns, fullPath, entryName))) {
        bool onWalk = IsAncestor(entry.identity) || (out.hasIdentity && out.identity == entry.identity);
        FindData linkData;
        switch (guard.Decide(*find, entry.identity, entry.isLink, onWalk, linkData, why)) {
          case CWalkGuard::Step::kEnter:
            entry.enter = true;
            break;
          case CWalkGuard::Step::kRecordLink:
            entry.linkRecord = true;
            entry.record.SetFindData(linkData);
            continue;
          case CWalkGuard::Step::kLeaveOut:
            break;
        }
      }
      entry.record.SetFindData(data);
      if ((withVersion || withCrc) && !isDir && !IsUnrecordable(entryName, fullPath))
        entry.record.FillDetails(fs, fullPath, withVersion, withCrc, find.get());
    } while (find->Next(data));
    return Status::Ok();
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
  // A subdirectory is listed from its parent, which is just below it on the
  // stack.
  std::shared_ptr<CDirHandle> parent;
  std::string_view name;
  if (!treeTop) {
    const FileWalk::Frame& above = walk.stack[walk.stack.size() - 2];
    parent = above.handle;
    name = above.subdirs[above.next - 1];
  }
  DirectoryListing listed;
  Status s = walk.List(m_fs, parent, name, dir, listed, fillVersion, fillCrc, &m_ignorePatterns, treeTop);
  frame.handle = listed.handle;
  frame.identity = listed.identity;
  frame.hasIdentity = listed.hasIdentity;
  if (!s) {
    // Gone only when the host says so: a directory that is still there but
    // cannot be listed (permissions, a failing disk) has not gone, nor has
    // one whose state cannot be read; nothing is known about its entries.
    FindData data;
    Status there = m_fs.GetFileStatus(dir, data);
    bool isDirectory = there && IsDirectoryData(data);
    if (isDirectory && s.IsNotFound() && dir.size() == 2 && dir[1] == ':') {
      // A drive root lists no "." and "..": nothing to list, it is empty.
      listed.entries.clear();
    } else if (isDirectory || (!there && !there.IsNotFound())) {
      SENTRACK_TRACE(TraceSwitch::kFile,
                     "Analysis cannot list " + dir + " and takes it as unchanged: " + s.Message() +
                         (there ? std::string() : "; " + there.Message()));
      return true;
    } else {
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
  }

  std::string fullPath;
  CFileRecord live;
  bool linkRecord = false;
  auto completeDetails = [&] {
    if (!linkRecord && (fillVersion != m_includeVersion || fillCrc != m_includeCrc))
      live.FillDetails(m_fs, fullPath, m_includeVersion, m_includeCrc);
  };

  std::vector<bool> subdirMatched(frame.subdirs.size(), false);
  size_t next = 0;
  size_t nextSubdir = 0;
  for (const ListedEntry& entry : listed.entries) {
    const FindData& data = entry.Data();
    std::string_view entryName = data.cFileName;
    const bool isDir = IsDirectoryData(data);
    fullPath.assign(dir).append(1, '\\').append(entryName);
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
        if (!subdirMatched[k] && EqualsNoCase(frame.subdirs[k], entryName)) {
          subdirMatched[k] = true;
          nextSubdir = k + 1;
          known = true;
        }
      }
      if (!known && !ReportNewDirectoryTree(fullPath, walk)) return false;
      continue;
    }
    if (IsUnrecordable(entryName, fullPath)) continue;

    linkRecord = entry.linkRecord;
    uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const bool isIni = !linkRecord && IsIniFile(m_fs, fullPath, &size) &&
                       !IsIgnored(m_ignorePatterns, fullPath, entryName) && fullPath.find('\n') == std::string::npos;
    if (isIni) AddIniFile(fullPath);
    live = entry.record;
    int64_t hit = FindUnseen(record.files, next, entryName);
    if (hit < 0) {
      if (reportable(fullPath, entryName)) {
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
    if (reportable(fullPath, entryName)) {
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
  // handled; a level keeps its directory to list the next level from.
  struct Level {
    std::string path;
    DirectoryListing listed;
    size_t next = 0;
  };
  // Lists a level from the level above (or the directory being compared);
  // the level's identity joins the chain of the new tree, one per level.
  auto list = [&](Level& level, const std::shared_ptr<CDirHandle>& parent, std::string_view name,
                  const FileIdentity& identity) -> bool {
    if (!walk.List(m_fs, parent, name, level.path, level.listed, m_includeVersion, m_includeCrc, nullptr, false))
      return false;
    walk.newTree.push_back(level.listed.hasIdentity ? level.listed.identity : identity);
    return true;
  };

  const CSkipLibrary& skip = ProcessSkipLibrary();
  const size_t chainBase = walk.newTree.size();
  std::vector<Level> levels(1);
  levels[0].path = fullPath;
  std::shared_ptr<CDirHandle> parent;
  if (!walk.stack.empty() && walk.stack.back().path == ParentDirectoryOf(fullPath)) parent = walk.stack.back().handle;
  if (!list(levels[0], parent, WinBaseName(fullPath), FileIdentity())) return true;
  if (!skip.SkipThisFile(fullPath))
    ReportAddedFile(ParentDirectoryOf(fullPath), CFileRecord::ForDirectory(WinBaseName(fullPath)));

  std::string path;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.listed.entries.size()) {
      levels.pop_back();
      walk.newTree.resize(chainBase + levels.size());
      continue;
    }
    const ListedEntry& entry = level.listed.entries[level.next++];
    std::string_view name = entry.Data().cFileName;
    path.assign(level.path).append(1, '\\').append(name);
    if (IsDirectoryData(entry.Data())) {
      if (!entry.enter) continue;
      Level child;
      child.path = path;
      if (!list(child, level.listed.handle, name, entry.identity)) continue;
      if (!skip.SkipThisFile(path)) ReportAddedFile(level.path, CFileRecord::ForDirectory(name));
      levels.push_back(std::move(child));
      continue;
    }
    if (IsUnrecordable(name, path) || skip.SkipThisFile(path)) continue;
    ReportAddedFile(level.path, entry.record);
    uint64_t size = entry.record.Size();
    if (!entry.linkRecord && IsIniFile(m_fs, path, &size) && !IsIgnored(m_ignorePatterns, path, path) &&
        path.find('\n') == std::string::npos)
      AddIniFile(path);
  }
  walk.newTree.resize(chainBase);
  return true;
}
