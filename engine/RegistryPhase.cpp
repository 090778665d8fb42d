// The registry phase: the registry places of the selection written as the
// registry section (doc/snapshot-format.md); RegistryCompare.cpp compares it.
//
// Each place of the registry is recorded once, under one name
// (engine/RegistryScope.h): the user's hive as HKEY_CURRENT_USER only, the
// classes under the hive that stores them, HKEY_CURRENT_CONFIG inside
// HKEY_LOCAL_MACHINE.
//
// Link keys are listed as keys holding their SymbolicLinkValue and never
// followed, which would record whole trees twice.
//
// What the registry cannot give is left out with a trace line and the scan
// goes on: a value that cannot be read, a subkey that cannot be opened (it
// stays listed by its parent without a key record), a key deeper than 512
// levels, and the parts of a damaged hive that the registry refused to read.
#include <algorithm>
#include <functional>

#include "engine/RegValueRecord.h"
#include "engine/RegistryScope.h"
#include "engine/RegistrySection.h"
#include "engine/SnapshotEngine.h"
#include "platform/CaseFold.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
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
  // trees and its ".." marker; the direct subkeys named in leftOut are
  // listed but get no record. False when the user cancelled or the file
  // could not be written.
  bool WriteKey(const CRegKey& key, std::string_view name, int depth, const std::vector<std::string>* leftOut = nullptr) {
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
      if (leftOut && std::any_of(leftOut->begin(), leftOut->end(),
                                 [&](const std::string& n) { return EqualsNoCase(n, m_subkeyName); }))
        continue;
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
  CRegistryScope scope(CSettings::ParseRegistryRoots(m_settings->GetRegistryToScan()), m_registry.UserSid(),
                       m_registryPlacesOnce);
  bool first = true;
  for (const CRegistryScope::Place& place : scope.Places()) {
    ShowTitle(FormatString(kTextScanningRegistry, {RegRootName(place.root)}), first);
    first = false;
    CRegKey key;
    Status s = m_registry.OpenKey(place.root, place.subkeyPath, key);
    if (!s) {
      SENTRACK_TRACE(TraceSwitch::kReg, place.name + " left out of the snapshot: " + s.Message());
      continue;
    }
    if (!tree.WriteKey(key, place.name, 0, &place.leftOut)) return false;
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
