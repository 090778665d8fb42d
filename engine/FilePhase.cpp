// The file phase: which directory trees a snapshot covers, the file section
// that records them (doc/snapshot-format.md), and its comparison with the
// live file system in an analysis.
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "settings/Settings.h"

void CSnapshotEngine::BuildScanDirectoryList() {
  m_scanDirs.clear();
  if (!m_settings->GetScanFiles()) return;
  if (m_settings->GetAllFixedDisks()) {
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      std::string root = {letter, ':', '\\'};
      if (m_fs.GetDriveType(root) == DRIVE_FIXED) m_scanDirs.push_back(root.substr(0, 2));
    }
  }
  // A slot is taken as it is; one that holds a line break names no
  // directory and could not be kept in the file's line-based list.
  for (const std::string& dir : m_settings->GetFileScanDirs())
    if (dir.find('\n') == std::string::npos) m_scanDirs.push_back(dir);
}

bool CSnapshotEngine::ScanFileSystem() {
  m_counters[kFileSectionOffset] = int32_t(m_writer.Offset());
  if (m_scanDirs.empty()) return true;
  return Fail(Status::NotSupported(
      "this version of Sentrack cannot scan directories yet; turn off scanning files for the snapshot"));
}

bool CSnapshotEngine::CompareFileSection() {
  m_counters[kEntriesSeen] = 0;
  if (m_counters[kDirectoryRecords] == 0) return true;
  return Fail(Status::NotSupported("this version of Sentrack cannot compare directories yet"));
}
