// The registry phase: the selected registry roots written as the registry
// section (doc/snapshot-format.md); RegistryCompare.cpp compares it.
//
// A snapshot lists every root as the registry shows it, so keys seen
// through two roots are recorded under each: HKEY_CLASSES_ROOT (the merged
// classes of the machine and the user) again inside HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER, HKEY_CURRENT_USER again as HKEY_USERS\<sid>, and
// HKEY_CURRENT_CONFIG inside HKEY_LOCAL_MACHINE. The comparison reads each
// root back against the same view, so a change shows under every root that
// holds it, as it does on Windows.
//
// Link keys are listed as keys holding their SymbolicLinkValue and never
// followed, which would record whole trees twice.
//
// What the registry cannot give is left out with a trace line and the scan
// goes on: a value that cannot be read, a subkey that cannot be opened (it
// stays listed by its parent without a key record), a key deeper than 512
// levels, and the parts of a damaged hive that the registry refused to read.
#include <functional>

#include "engine/RegValueRecord.h"
#include "engine/RegistrySection.h"
#include "engine/SnapshotEngine.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tools/Messages.h"
#include "tools/Trace.h"

namespace {

// Progress and Cancel are looked at when the number of key records is a
// multiple of this.
constexpr int32_t kKeysPerProgress = 1000;

// Writes the key records of one root's tree, depth first.
class CKeyTreeWriter {
 public:
  struct Hooks {
    // Shows progress for the key being written; false when the user
    // cancelled.
    std::function<bool(std::string_view keyName)> progress;
    // False when the file could not be written (the reason is kept).
    std::function<bool()> written;
  };

  CKeyTreeWriter(CRegistry& registry, CSnapshotWriter& out, int32_t& keyRecords, int32_t& markers,
                 int32_t& valuesScanned, Hooks hooks)
      : m_registry(registry),
        m_out(out),
        m_keyRecords(keyRecords),
        m_markers(markers),
        m_valuesScanned(valuesScanned),
        m_hooks(std::move(hooks)) {}

  // Writes the key record of key (named name in the file), its subkeys'
  // trees and its ".." marker. False when the user cancelled or the file
  // could not be written.
  bool WriteKey(const CRegKey& key, std::string_view name, int depth) {
    // The registry's counts go first and are put right below when the
    // enumeration gave another number, so a reader never reads past what
    // was written. They also bound the indexes tried past a failing one.
    RegKeyInfo info;
    Status s = m_registry.QueryInfo(key, info);
    if (!s) {
      SENTRACK_TRACE(TraceSwitch::kReg, "the contents of " + key.FullName() +
                                            " are left out of the snapshot: " + s.Message());
      info = RegKeyInfo();
    }
    m_out.PutLengthText(name);
    uint64_t countsAt = m_out.Offset();
    m_out.PutU32(info.values);
    m_out.PutU32(info.subKeys);
    ++m_keyRecords;
    if (m_keyRecords % kKeysPerProgress == 0 && !m_hooks.progress(name)) return false;

    uint32_t values = 0;
    for (uint32_t i = 0;; ++i) {
      s = m_registry.EnumValue(key, i, m_valueName, m_value);
      if (s.IsNotFound() || (!s && i >= info.values)) break;
      if (!s) {
        SENTRACK_TRACE(TraceSwitch::kReg, "value " + std::to_string(i) + " of " + key.FullName() +
                                              " left out of the snapshot: " + s.Message());
        continue;
      }
      MakeRecordedData(m_value);
      m_record.Point(m_valueName.empty() ? std::string_view("@") : std::string_view(m_valueName), m_value.data,
                     m_value.type);
      m_record.WriteTo(m_out);
      ++values;
      ++m_valuesScanned;
    }

    uint32_t subkeys = 0;
    for (uint32_t i = 0;; ++i) {
      s = m_registry.EnumKey(key, i, m_subkeyName);
      if (s.IsNotFound() || (!s && i >= info.subKeys)) break;
      if (!s) continue;
      m_record.Point(m_subkeyName, std::string_view(), 0);
      m_record.WriteTo(m_out);
      ++subkeys;
    }
    if (values != info.values || subkeys != info.subKeys) {
      m_out.PatchI32(countsAt, int32_t(values));
      m_out.PatchI32(countsAt + 4, int32_t(subkeys));
    }
    if (!m_hooks.written()) return false;

    // Each subkey's name is fetched again by index after the previous one's
    // tree was written; the name buffer is shared by all levels.
    for (uint32_t i = 0;; ++i) {
      s = m_registry.EnumKey(key, i, m_subkeyName);
      if (s.IsNotFound() || (!s && i >= info.subKeys)) break;
      if (!s) continue;
      if (m_subkeyName == kEndOfKeyMarker) {
        // A key named ".." would read back as the end of its parent.
        SENTRACK_TRACE(TraceSwitch::kReg, "the key " + key.FullName() +
                                              "\\.. is listed, its contents are left out of the snapshot: its "
                                              "record would read back as the end of its parent");
        continue;
      }
      if (depth + 1 > kMaxRegistryDepth) {
        SENTRACK_TRACE(TraceSwitch::kReg, "the key " + key.FullName() + "\\" + m_subkeyName +
                                              " is listed, its contents are left out of the snapshot: it lies "
                                              "more than " + std::to_string(kMaxRegistryDepth) +
                                              " levels deep");
        continue;
      }
      CRegKey subkey;
      s = m_registry.OpenKey(key, m_subkeyName, subkey);
      if (!s) {
        SENTRACK_TRACE(TraceSwitch::kReg, "the key " + key.FullName() + "\\" + m_subkeyName +
                                              " is listed, its contents are left out of the snapshot: " +
                                              s.Message());
        continue;
      }
      // The child overwrites the shared name buffer.
      std::string childName = m_subkeyName;
      if (!WriteKey(subkey, childName, depth + 1)) return false;
    }

    m_out.PutLengthText(kEndOfKeyMarker);
    ++m_markers;
    return true;
  }

 private:
  CRegistry& m_registry;
  CSnapshotWriter& m_out;
  int32_t& m_keyRecords;
  int32_t& m_markers;
  int32_t& m_valuesScanned;
  Hooks m_hooks;
  // Shared by the whole walk: they keep their capacity from value to value.
  std::string m_valueName;
  CRegValue m_value;
  std::string m_subkeyName;
  CRegValueRecord m_record;
};

}  // namespace

bool CSnapshotEngine::ScanRegistry() {
  m_counters[kRegistryOffset] = int32_t(m_writer.Offset());
  CKeyTreeWriter::Hooks hooks;
  hooks.progress = [this](std::string_view keyName) {
    ShowLine(1, KeysScannedText());
    ShowLine(2, std::string(keyName));
    return !Cancelled();
  };
  hooks.written = [this] { return CheckWritten(); };
  CKeyTreeWriter tree(m_registry, m_writer, m_counters[kKeyRecords], m_counters[kMarkerRecords], m_valuesScanned,
                      std::move(hooks));
  size_t problemsTraced = 0;
  for (int index : CSettings::ParseRegistryRoots(m_settings->GetRegistryToScan())) {
    RegRoot root = kSnapshotRegistryRoots[index];
    ShowTitle(FormatString(kTextScanningRegistry, {RegRootName(root)}), index == 0);
    CRegKey key;
    Status s = m_registry.OpenKey(root, "", key);
    if (!s) {
      SENTRACK_TRACE(TraceSwitch::kReg, std::string(RegRootName(root)) + " left out of the snapshot: " + s.Message());
      continue;
    }
    if (!tree.WriteKey(key, RegRootName(root), 0)) return false;
    m_writer.PutLengthText(kEndOfRootMarker);
    ++m_counters[kMarkerRecords];
    if (!CheckWritten()) return false;
    // A hive is read when a root first needs it; what it refused to give is
    // said once.
    std::vector<Status> problems = m_registry.Problems();
    for (; problemsTraced < problems.size(); ++problemsTraced)
      SENTRACK_TRACE(TraceSwitch::kReg, "the snapshot holds what the registry could read of a damaged hive: " +
                                            problems[problemsTraced].Message());
  }
  return true;
}
