// The file side of an analysis: the directory records of the file section
// (doc/snapshot-format.md) read back one by one and compared with the live
// directories; the INI files met on the way are collected for the INI phase.
//
// The comparison walks the live directories with the snapshot's walk
// (engine/Walker.h), so what that walk left out is left out here the same
// way and nothing shows as new for it; a symbolic link that the walk
// recorded as a link rather than following it is compared as such. The
// walk's place is rebuilt from the order of the records (FileWalk). A
// directory that is there but cannot be listed is taken as unchanged,
// never as gone.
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
#include "engine/Walker.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/WinPath.h"
#include "settings/Settings.h"
#include "tools/SkipLibrary.h"
#include "tools/Trace.h"

namespace {

// Entries between two refreshes of the progress window (and Cancel checks).
constexpr int32_t kProgressEvery = 200;

bool IsDirectoryData(const FindData& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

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

}  // namespace

// Where the snapshot's walk was when it wrote the record being compared:
// the directories above it, each with the subdirectory names whose records
// follow, beside the live walk of the same directories (whose stack holds
// a new tree's directories too while one is reported).
struct CSnapshotEngine::FileWalk {
  FileWalk(CFileSystem& fs, bool withCrc) : walker(fs, "Analysis", withCrc) {}
  struct Frame {
    std::string path;
    std::vector<std::string> subdirs;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  CFileWalker walker;

  // Makes the record at path the top of the stack and lists its directory:
  // the next subdirectory of a directory above it, or the first record of a
  // scan directory's tree (which starts with nothing entered). Records in
  // any other order (a file this program did not write) start a tree of
  // their own.
  WalkListing& Place(const std::string& path, const std::vector<std::string>* ignore) {
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.subdirs.size() && path.size() == top.path.size() + 1 + top.subdirs[top.next].size() &&
          path.compare(0, top.path.size(), top.path) == 0 && path[top.path.size()] == '\\' &&
          path.compare(top.path.size() + 1, std::string::npos, top.subdirs[top.next]) == 0) {
        const std::string name = top.subdirs[top.next++];
        stack.emplace_back().path = path;
        return walker.Descend(name, path, ignore);
      }
      stack.pop_back();
      walker.Ascend();
    }
    stack.emplace_back().path = path;
    return walker.Start(path, ignore);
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
  // Version and CRC are worked out for the comparison only where the
  // snapshot holds them.
  FileWalk walk(m_fs, m_includeCrc && m_settings->GetIncludeCrc());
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

void CSnapshotEngine::LiveRecord(const WalkEntry& entry, const std::string& fullPath, bool version, bool crc,
                                 CFileRecord& record) {
  if (entry.kind == WalkKind::kLink) {
    record.SetFindData(entry.data);  // a link that is not walked has neither contents nor a version
  } else if (crc && !entry.crcRead) {
    record.SetFindData(entry.data);
    record.FillDetails(m_fs, fullPath, version, crc);
  } else {
    entry.MakeRecord(m_fs, fullPath, version, record);
    if (!crc) record.SetDetails(std::string(record.Version()), 0);
  }
}

bool CSnapshotEngine::CompareDirectory(DirectoryRecord& record, FileWalk& walk) {
  const std::string& dir = record.path;
  WalkListing& listed = walk.Place(dir, &m_ignorePatterns);
  walk.stack.back().subdirs = std::move(record.subdirs);
  const std::vector<std::string>& subdirs = walk.stack.back().subdirs;
  const CSkipLibrary& skip = Skip();
  auto reportable = [&](const std::string& fullPath, std::string_view name) {
    return !IsIgnored(m_ignorePatterns, fullPath, name) && !skip.SkipThisFile(fullPath);
  };

  // Version and CRC are worked out for the comparison only where the
  // snapshot holds them; a file about to be reported gets what the settings
  // ask for.
  const bool fillVersion = m_includeVersion && m_settings->GetIncludeVersion();
  const bool fillCrc = m_includeCrc && m_settings->GetIncludeCrc();
  const std::vector<WalkEntry> none;
  const std::vector<WalkEntry>* entries = &listed.entries;
  if (const Status& s = listed.status; !s) {
    // Gone only when the host says so: a directory that is still there but
    // cannot be listed (permissions, a failing disk) has not gone, nor has
    // one whose state cannot be read; nothing is known about its entries.
    FindData data;
    Status there = m_fs.GetFileStatus(dir, data);
    bool isDirectory = there && IsDirectoryData(data);
    if (isDirectory && s.IsNotFound() && dir.size() == 2 && dir[1] == ':') {
      // A drive root lists no "." and "..": nothing to list, it is empty.
      entries = &none;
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
  std::vector<bool> subdirMatched(subdirs.size(), false);
  size_t next = 0;
  size_t nextSubdir = 0;
  for (const WalkEntry& entry : *entries) {
    std::string_view entryName = entry.Name();
    fullPath.assign(dir).append(1, '\\').append(entryName);
    ++m_counters[kEntriesSeen];
    if (m_progress && m_counters[kEntriesSeen] % kProgressEvery == 0) {
      if (Cancelled()) return false;
      ShowLine(1, DirectoriesScannedText());
      ShowLine(2, FilesChangedText());
      ShowLine(3, IniFoundText());
    }
    if (entry.kind == WalkKind::kLeftOut) continue;
    if (entry.kind == WalkKind::kEnter) {
      const size_t n = subdirs.size();
      bool known = false;
      for (size_t i = 0; i < n && !known; ++i) {
        size_t k = (nextSubdir + i) % n;
        if (!subdirMatched[k] && EqualsNoCase(subdirs[k], entryName)) {
          subdirMatched[k] = true;
          nextSubdir = k + 1;
          known = true;
        }
      }
      if (!known && !ReportNewDirectoryTree(fullPath, walk)) return false;
      continue;
    }

    const bool linkRecord = entry.kind == WalkKind::kLink;
    const uint64_t size = entry.Size();
    const bool isIni = !linkRecord && IsIniFile(m_fs, fullPath, &size) &&
                       !IsIgnored(m_ignorePatterns, fullPath, entryName) && fullPath.find('\n') == std::string::npos;
    if (isIni) AddIniFile(fullPath);
    LiveRecord(entry, fullPath, fillVersion, fillCrc, live);
    auto completeDetails = [&] {
      if (fillVersion != m_includeVersion || fillCrc != m_includeCrc)
        LiveRecord(entry, fullPath, m_includeVersion, m_includeCrc, live);
    };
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
  // The new tree is walked below the directory being compared, with no
  // ignore patterns: nothing inside a new directory is left out but what
  // the skip library leaves out.
  CFileWalker& walker = walk.walker;
  const CSkipLibrary& skip = Skip();
  const size_t base = walker.Depth();
  const std::string name(WinBaseName(fullPath));
  // A new directory that cannot be listed is new all the same, as the
  // snapshot records it: only what lies inside it is unknown.
  if (!skip.SkipThisFile(fullPath)) ReportAddedFile(ParentDirectoryOf(fullPath), CFileRecord::ForDirectory(name));
  if (!walker.Descend(name, fullPath, nullptr).status) {
    walker.Ascend();
    return true;
  }

  // For each directory of the new tree on the walk, the next of its entries.
  std::vector<size_t> next(1, 0);
  std::string path;
  CFileRecord live;
  while (walker.Depth() > base) {
    WalkListing& level = walker.Top();
    if (next.back() == level.entries.size()) {
      walker.Ascend();
      next.pop_back();
      continue;
    }
    const WalkEntry& entry = level.entries[next.back()++];
    std::string_view entryName = entry.Name();
    path.assign(level.path).append(1, '\\').append(entryName);
    if (entry.kind == WalkKind::kLeftOut) continue;
    if (entry.kind == WalkKind::kEnter) {
      if (!skip.SkipThisFile(path)) ReportAddedFile(level.path, CFileRecord::ForDirectory(entryName));
      if (!walker.Descend(entryName, path, nullptr).status) {
        walker.Ascend();
        continue;
      }
      next.push_back(0);
      continue;
    }
    if (skip.SkipThisFile(path)) continue;
    LiveRecord(entry, path, m_includeVersion, m_includeCrc, live);
    ReportAddedFile(level.path, live);
    uint64_t size = entry.Size();
    if (entry.kind == WalkKind::kFile && IsIniFile(m_fs, path, &size) && !IsIgnored(m_ignorePatterns, path, path) &&
        path.find('\n') == std::string::npos)
      AddIniFile(path);
  }
  return true;
}
