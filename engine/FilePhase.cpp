// The file phase: which directory trees a snapshot covers and the file
// section that records them (doc/snapshot-format.md); FileCompare.cpp
// compares it with the live file system in an analysis. Which entries are
// recorded, entered or left out is the walk's (engine/Walker.h), shared
// with the comparison. A directory that cannot be listed (permissions)
// still gets its directory record, with no entries.
#include <vector>

#include "engine/FileRecord.h"
#include "engine/FileScan.h"
#include "engine/SnapshotEngine.h"
#include "engine/Walker.h"
#include "platform/FileSystem.h"
#include "settings/Settings.h"
#include "tools/Trace.h"

namespace {

// Entries between two refreshes of the progress window (and Cancel checks).
constexpr int32_t kProgressEvery = 200;

void TraceLeftOut(const std::string& path, const char* why) {
  SENTRACK_TRACE(TraceSwitch::kFile, "Snapshot leaves out " + path + ": " + why);
}

}  // namespace

std::vector<std::string> CSnapshotEngine::ScanDirectoryListFor(const CSettings& settings) const {
  std::vector<std::string> dirs;
  if (!settings.GetScanFiles()) return dirs;
  if (settings.GetAllFixedDisks()) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      std::string root = {letter, ':', '\\'};
      if (m_fs.GetDriveType(root) == DRIVE_FIXED) dirs.push_back(root.substr(0, 2));
    }
  }
  // A slot is taken as it is; one that holds a line break names no
  // directory and could not be kept in the file's line-based list.
  for (const std::string& dir : settings.GetFileScanDirs())
    if (dir.find('\n') == std::string::npos) dirs.push_back(dir);
  return dirs;
}

bool CSnapshotEngine::ScanFileSystem() {
  m_counters[kFileSectionOffset] = int32_t(m_writer.Offset());

  CFileWalker walker(m_fs, "Snapshot", m_includeCrc);
  CFileRecord record;    // the entry being processed
  std::string fullPath;  // its full path
  // For each directory on the walk, the next of its entries to look at for
  // a subdirectory to enter.
  std::vector<size_t> next;

  auto showProgress = [&](const std::string& directory) {
    ShowLine(1, DirectoriesScannedText());
    ShowLine(2, directory);
    ShowLine(3, IniFoundText());
  };

  // Writes the directory record of a listed directory with its files and
  // the names of the subdirectories the walk enters.
  auto writeDirectory = [&](const WalkListing& listing) -> bool {
    const std::string& dir = listing.path;
    m_writer.PutLengthText(dir);
    ++m_counters[kDirectoryRecords];
    uint64_t countsAt = m_writer.Offset();
    m_writer.PutI32(0);
    m_writer.PutI32(0);
    if (m_progress && m_counters[kEntriesSeen] % kProgressEvery == 0) showProgress(dir);
    if (!listing.status)
      SENTRACK_TRACE(TraceSwitch::kFile, "Snapshot cannot list " + dir + ": " + listing.status.Message());

    int32_t files = 0, subdirs = 0;
    for (const WalkEntry& entry : listing.entries) {
      if (m_progress && m_counters[kEntriesSeen] % kProgressEvery == 0) {
        if (Cancelled()) return false;
        showProgress(dir);
      }
      if (entry.kind == WalkKind::kLeftOut) continue;
      ++m_counters[kEntriesSeen];
      if (entry.kind == WalkKind::kEnter) {
        ++subdirs;
        continue;
      }
      ++files;
      fullPath.assign(dir).append(1, '\\').append(entry.Name());
      // A link that is not walked has neither contents nor a version.
      const bool isLink = entry.kind == WalkKind::kLink;
      if (isLink)
        record.SetFindData(entry.data);
      else
        entry.MakeRecord(m_fs, fullPath, m_includeVersion, record);
      record.WriteTo(m_writer);
      if (!CheckWritten()) return false;
      uint64_t size = record.Size();
      if (!isLink && IsIniFile(m_fs, fullPath, &size)) {
        if (fullPath.find('\n') != std::string::npos)
          TraceLeftOut(fullPath, "an INI file whose path holds a line feed cannot be stored");
        else if (!AddIniFile(fullPath))
          TraceLeftOut(fullPath, "the snapshot holds the first 3000 INI files only");
      }
    }
    m_writer.PatchI32(countsAt, files);
    m_writer.PatchI32(countsAt + 4, subdirs);
    for (const WalkEntry& entry : listing.entries)
      if (entry.kind == WalkKind::kEnter) m_writer.PutLengthText(entry.Name());
    return CheckWritten();
  };

  // Writes the tree below one scan directory in depth-first pre-order.
  auto scanDirectoryTree = [&](std::string root) -> bool {
    while (!root.empty() && root.back() == '\\') root.pop_back();
    if (root.size() > kMaxScanPath) {
      TraceLeftOut(root.substr(0, 260) + "...", "the path is longer than Windows paths can be");
      return true;
    }
    next.assign(1, 0);
    if (!writeDirectory(walker.Start(root, &m_ignorePatterns))) return false;
    while (walker.Depth() > 0) {
      WalkListing& top = walker.Top();
      size_t i = next.back();
      while (i < top.entries.size() && top.entries[i].kind != WalkKind::kEnter) ++i;
      if (i == top.entries.size()) {
        walker.Ascend();
        next.pop_back();
        continue;
      }
      next.back() = i + 1;
      std::string_view name = top.entries[i].Name();
      const WalkListing& child = walker.Descend(name, top.path + "\\" + std::string(name), &m_ignorePatterns);
      next.push_back(0);
      if (!writeDirectory(child)) return false;
    }
    return true;
  };

  for (const std::string& dir : m_scanDirs) {
    if (!scanDirectoryTree(dir)) return false;
    if (Cancelled()) return false;
  }
  return true;
}
