// The file phase: which directory trees a snapshot covers and the file
// section that records them (doc/snapshot-format.md); FileCompare.cpp
// compares it with the live file system in an analysis.
//
// What the walk leaves out, with a line in the debug trace (File switch),
// so that one odd entry never stops a snapshot:
// - names holding a backslash (a Linux name may; no Windows path can name
//   such an entry, so neither its details nor its contents can be reached);
// - entries whose full path would be longer than kMaxScanPath characters;
// - a directory that is an ancestor of itself (a bind mount back up the
//   tree), or that the walk of this scan directory has entered already.
// A symbolic link to a directory is walked only when it leads out of the
// scan directory's tree and out of every tree the walk entered (CWalkGuard);
// a link back up the tree, to the drive's root, or to a directory the walk
// reaches through its own names, is recorded as the link itself, a file
// entry. Each directory is thus recorded once and a walk always ends.
// Directories are listed from their parent's open directory rather than by
// their full paths, so that the host's limit on path length does not limit
// the depth of a scan. A directory that cannot be listed (permissions)
// still gets its directory record, with no entries.
#include <vector>

#include "engine/FileRecord.h"
#include "engine/FileScan.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/LoopGuard.h"
#include "settings/Settings.h"
#include "tools/Trace.h"

namespace {

// Entries between two refreshes of the progress window (and Cancel checks).
constexpr int32_t kProgressEvery = 200;

struct PendingDirectory {
  std::string name;
  FileIdentity identity;
};

// One directory of the walk whose subdirectories are still to be written.
struct WalkFrame {
  std::string path;
  FileIdentity identity;
  bool hasIdentity = false;
  std::shared_ptr<CDirHandle> handle;  // to list the subdirectories from
  std::vector<PendingDirectory> subdirs;
  size_t next = 0;
};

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

  CFileRecord record;    // the entry being processed
  std::string fullPath;  // its full path
  std::vector<WalkFrame> stack;
  CWalkGuard guard;
  std::string why;

  auto showProgress = [&](const std::string& directory) {
    ShowLine(1, DirectoriesScannedText());
    ShowLine(2, directory);
    ShowLine(3, IniFoundText());
  };
  auto isAncestor = [&](const FileIdentity& id, const WalkFrame& current) {
    if (current.hasIdentity && current.identity == id) return true;
    for (const WalkFrame& f : stack)
      if (f.hasIdentity && f.identity == id) return true;
    return false;
  };

  // Writes the directory record of frame.path with its files and the names
  // of its subdirectories, which it leaves in frame.subdirs. A subdirectory
  // is listed from its parent (the top of the stack), a scan directory by
  // its path.
  auto writeDirectory = [&](WalkFrame& frame, const std::string& dirName) -> bool {
    const std::string& dir = frame.path;
    const bool top = stack.empty();
    m_writer.PutLengthText(dir);
    ++m_counters[kDirectoryRecords];
    uint64_t countsAt = m_writer.Offset();
    m_writer.PutI32(0);
    m_writer.PutI32(0);
    if (m_progress && m_counters[kEntriesSeen] % kProgressEvery == 0) showProgress(dir);

    int32_t files = 0;
    std::unique_ptr<CFindFile> find;
    FindData data;
    Status s = m_fs.FindFirstIn(top ? nullptr : stack.back().handle, dirName, dir + "\\*.*", find, data);
    if (!s) SENTRACK_TRACE(TraceSwitch::kFile, "Snapshot cannot list " + dir + ": " + s.Message());
    auto knowIdentity = [&](const FileIdentity& id) {
      frame.identity = id;
      frame.hasIdentity = true;
      if (top) guard.EnterTop(id);
    };
    if (s) {
      frame.handle = find->Directory();
      FileIdentity id;
      if (find->DirectoryIdentity(id)) knowIdentity(id);
    }
    for (bool more = s.IsOk(); more; more = find->Next(data)) {
      std::string_view name = data.cFileName;
      bool isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (name == "." && !frame.hasIdentity) knowIdentity(find->Identity());
      fullPath.assign(dir).append(1, '\\').append(name);
      if (m_progress && m_counters[kEntriesSeen] % kProgressEvery == 0) {
        if (Cancelled()) return false;
        showProgress(dir);
      }
      if (isDir && name[0] == '.') continue;
      if (name.find('\\') != std::string_view::npos) {
        TraceLeftOut(fullPath, "no Windows path can name it (a backslash in the name)");
        continue;
      }
      if (fullPath.size() > kMaxScanPath) {
        TraceLeftOut(fullPath.substr(0, 260) + "...", "the path is longer than Windows paths can be");
        continue;
      }
      bool isLink = false;
      if (isDir) {
        if (IsIgnored(m_ignorePatterns, fullPath, name)) continue;
        FileIdentity id = find->Identity();
        switch (guard.Decide(*find, id, find->IsSymlink(), isAncestor(id, frame), data, why)) {
          case CWalkGuard::Step::kEnter:
            frame.subdirs.push_back(PendingDirectory{std::string(name), id});
            ++m_counters[kEntriesSeen];
            continue;
          case CWalkGuard::Step::kLeaveOut:
            TraceLeftOut(fullPath, why.c_str());
            continue;
          case CWalkGuard::Step::kRecordLink:
            isLink = true;
            break;
        }
      }
      ++m_counters[kEntriesSeen];
      ++files;
      record.SetFindData(data);
      // A link that is not walked has neither contents nor a version.
      if (!isLink) record.FillDetails(m_fs, fullPath, m_includeVersion, m_includeCrc, find.get());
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
    find.reset();
    m_writer.PatchI32(countsAt, files);
    m_writer.PatchI32(countsAt + 4, int32_t(frame.subdirs.size()));
    for (const PendingDirectory& sub : frame.subdirs) m_writer.PutLengthText(sub.name);
    return CheckWritten();
  };

  // Writes the tree below one scan directory in depth-first pre-order.
  auto scanDirectoryTree = [&](std::string root) -> bool {
    while (!root.empty() && root.back() == '\\') root.pop_back();
    if (root.size() > kMaxScanPath) {
      TraceLeftOut(root.substr(0, 260) + "...", "the path is longer than Windows paths can be");
      return true;
    }
    stack.clear();
    guard.Start();
    WalkFrame top;
    top.path = std::move(root);
    if (!writeDirectory(top, std::string())) return false;
    stack.push_back(std::move(top));
    while (!stack.empty()) {
      WalkFrame& parent = stack.back();
      if (parent.next == parent.subdirs.size()) {
        stack.pop_back();
        continue;
      }
      WalkFrame child;
      const PendingDirectory& sub = parent.subdirs[parent.next++];
      child.path = parent.path + "\\" + sub.name;
      child.identity = sub.identity;
      child.hasIdentity = true;
      if (!writeDirectory(child, sub.name)) return false;
      stack.push_back(std::move(child));
    }
    return true;
  };

  for (const std::string& dir : m_scanDirs) {
    if (!scanDirectoryTree(dir)) return false;
    if (Cancelled()) return false;
  }
  return true;
}
