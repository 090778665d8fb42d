// The registry phase: the selected registry roots written as the registry
// section (doc/snapshot-format.md), and its comparison.
#include "engine/SnapshotEngine.h"
#include "settings/Settings.h"

bool CSnapshotEngine::ScanRegistry() {
  m_counters[kRegistryOffset] = int32_t(m_writer.Offset());
  if (CSettings::ParseRegistryRoots(m_settings->GetRegistryToScan()).empty()) return true;
  return Fail(Status::NotSupported(
      "this version of Sentrack cannot scan the registry yet; select no registry roots for the snapshot"));
}

bool CSnapshotEngine::CompareRegistrySection() {
  if (m_counters[kKeyRecords] + m_counters[kMarkerRecords] == 0) return true;
  return Fail(Status::NotSupported("this version of Sentrack cannot compare the registry yet"));
}
