// The INI phase: the contents of the INI files the file phase found, stored
// as INI blocks (doc/snapshot-format.md), and their comparison.
#include "engine/SnapshotEngine.h"

bool CSnapshotEngine::StoreIniFiles() {
  if (m_iniFiles.empty()) return true;
  return Fail(Status::NotSupported("this version of Sentrack cannot store INI files yet"));
}

bool CSnapshotEngine::CompareIniFiles() {
  if (m_iniRecorded == 0 && m_iniFiles.empty()) return true;
  return Fail(Status::NotSupported("this version of Sentrack cannot compare INI files yet"));
}
