// The registry side of an analysis: the registry section of the snapshot
// (doc/snapshot-format.md) read back key record by key record and compared
// with the live registry.
//
// Each key record is opened again under its root. A key that no longer
// opens is reported deleted with its values, and so is every key recorded
// below it, without opening them. A key that opens is compared value by
// value; its live subkeys that the record does not list are reported added
// with their whole tree. Recorded subkeys that are gone are reported at
// their own key records further on.
//
// Two facts of Wine's registry shape this:
// - Wine does not write a key that has subkeys but no values into its hive
//   file; the key is implied by its subkeys, and the registry makes it up
//   again when it reads the hive. A key whose last value went therefore
//   still opens here: its values are reported deleted, the key is not.
// - Link keys are opened as themselves (the registry follows a link only on
//   the way to another key), so a link shows as a key holding its
//   SymbolicLinkValue, and the tree it points to is compared once, under its
//   own path, as the snapshot recorded it.
//
// A key that the snapshot also holds under another name (the user's hive
// under HKEY_USERS, the classes under HKEY_CLASSES_ROOT in snapshots that
// recorded every selected root whole) is compared under that name only, so
// each change is reported once.
//
// The skip library is asked only for a key with a difference about to be
// reported, once per key.
#include "engine/RegValueRecord.h"
#include "engine/RegistryScope.h"
#include "engine/RegistrySection.h"
#include "engine/SnapshotEngine.h"
#include "platform/CaseFold.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tools/SkipLibrary.h"
#include "tools/Trace.h"

namespace {

// The bar moves every this many records of the section.
constexpr int64_t kRecordsPerBarMove = 500;
// Progress and Cancel every this many key records.
constexpr int32_t kKeysPerProgress = 500;
// Cancel is looked at after every this many differences of a kind.
constexpr int32_t kChangesPerCancelCheck = 50;

// The skip library's answer for one key path, asked at most once.
class CSkipAnswer {
 public:
  CSkipAnswer(const CSkipLibrary& library, const std::string& keyPath) : m_library(library), m_keyPath(keyPath) {}
  bool Skip() {
    if (!m_asked) {
      m_skip = m_library.SkipThisRegistry(m_keyPath);
      m_asked = true;
    }
    return m_skip;
  }

 private:
  const CSkipLibrary& m_library;
  const std::string& m_keyPath;
  bool m_asked = false;
  bool m_skip = false;
};

// Whether the skip library leaves out this one value (not its key).
bool SkipValue(const CSkipLibrary& library, const std::string& keyPath, const CRegValueRecord& value) {
  return library.SkipThisRegistryValue(keyPath, std::string(value.Name()),
                                                    FormatRegistryValue(value.Data(), value.Type(), true, false));
}

// Finds the record named name (ignoring case) that is not matched yet,
// trying the records from start on and round to the one before it. Returns
// its index or -1.
int64_t FindUnmatched(std::span<CRegValueRecord> records, size_t start, std::string_view name) {
  const size_t n = records.size();
  if (n == 0) return -1;
  start %= n;
  for (size_t i = 0; i < n; ++i) {
    size_t k = start + i < n ? start + i : start + i - n;
    if (!records[k].Matched() && EqualsNoCase(records[k].Name(), name)) return int64_t(k);
  }
  return -1;
}

}  // namespace

bool CSnapshotEngine::CompareRegistrySection() {
  CRegistrySectionReader section(m_reader);
  Status s = section.Start(m_counters[kRegistryOffset], m_counters[kKeyRecords], m_counters[kMarkerRecords]);
  if (!s) return Fail(s);
  ShowTitle(FormatString(kTextScanningRegistry, {""}), true);
  BarRange(0, 100);
  BarPos(0);
  BarStep(1);
  // Counted again as the records are compared, for the progress lines; at
  // the end they hold what the header says.
  m_counters[kKeyRecords] = 0;
  m_valuesScanned = 0;

  // Keys that the snapshot records under another name too (older snapshots
  // recorded every selected root whole) are compared there only.
  CRegistryScope scope(CSettings::ParseRegistryRoots(m_settings->GetRegistryToScan()), m_registry.UserSid(),
                       m_registryPlacesOnce);
  const int64_t total = section.Total();
  // The depth of the key from which on everything is gone; 0 for none.
  int vanishedFrom = 0;
  for (int64_t index = 0; !section.AtEnd(); ++index) {
    if (index % kRecordsPerBarMove == 0) BarPos(int(index * 100 / total));
    s = section.Next();
    if (!s) return Fail(s);
    if (section.LastKind() == CRegistrySectionReader::Kind::kEndOfRoot) {
      vanishedFrom = 0;
      continue;
    }
    if (section.LastKind() == CRegistrySectionReader::Kind::kEndOfKey) {
      if (section.Depth() < vanishedFrom) vanishedFrom = 0;
      continue;
    }

    const std::string& keyPath = section.KeyPath();
    if (m_counters[kKeyRecords] % kKeysPerProgress == 0 && m_progress) {
      ShowLine(1, KeysScannedText());
      ShowLine(2, RegistryChangedText());
      ShowLine(3, keyPath);
      if (Cancelled()) return false;
    }
    ++m_counters[kKeyRecords];
    if (scope.IsCovered(section.Root(), section.SubkeyPath())) continue;

    CRegKey key;
    if (vanishedFrom == 0 && m_registry.OpenKey(section.Root(), section.SubkeyPath(), key)) {
      // The snapshot's root record is depth 1; its writer counted the root
      // as level 0.
      if (!CompareKey(key, keyPath, section.Depth() - 1, section.Values(), section.Subkeys())) return false;
      continue;
    }
    if (vanishedFrom == 0) vanishedFrom = section.Depth();
    if (Skip().SkipThisRegistry(keyPath)) continue;
    ReportDeletedValue(keyPath, CRegValueRecord());
    if (!RegistryChangeCounted(m_changes.registryDeleted)) return false;
    for (const CRegValueRecord& value : section.Values()) {
      if (SkipValue(Skip(), keyPath, value)) continue;
      ReportDeletedValue(keyPath, value);
      if (!RegistryChangeCounted(m_changes.registryDeleted)) return false;
    }
  }
  BarPos(100);
  return true;
}

bool CSnapshotEngine::RegistryChangeCounted(int32_t counter) {
  if (counter % kChangesPerCancelCheck != 0 || !m_progress) return true;
  ShowLine(2, RegistryChangedText());
  return !Cancelled();
}

bool CSnapshotEngine::CompareKey(const CRegKey& key, const std::string& keyPath, int depth,
                                 std::span<CRegValueRecord> values, std::span<CRegValueRecord> subkeys) {
  RegKeyInfo info;
  Status s = m_registry.QueryInfo(key, info);
  if (!s) {
    SENTRACK_TRACE(TraceSwitch::kReg, "Analysis cannot query " + keyPath + ": " + s.Message());
    info = RegKeyInfo();
  }
  CSkipAnswer skip(Skip(), keyPath);

  // Values. The search for a value's record starts after the previous hit,
  // so values listed in the same order as at snapshot time, also with some
  // added or removed in between, cost one comparison each.
  std::string name;
  CRegValue value;
  CRegValueRecord live;
  size_t next = 0;
  for (uint32_t i = 0;; ++i) {
    s = m_registry.EnumValue(key, i, name, value);
    if (s.IsNotFound() || (!s && i >= info.values)) break;
    if (!s) continue;
    ++m_valuesScanned;
    MakeRecordedData(value);
    live.Point(name.empty() ? std::string_view("@") : std::string_view(name), value.data, value.type);
    int64_t hit = FindUnmatched(values, next, live.Name());
    if (hit < 0) {
      if (skip.Skip() || SkipValue(Skip(), keyPath, live)) continue;
      ReportAddedValue(keyPath, live);
      if (!RegistryChangeCounted(m_changes.registryAdded)) return false;
      continue;
    }
    CRegValueRecord& recorded = values[size_t(hit)];
    recorded.SetMatched(true);
    next = size_t(hit) + 1;
    if (recorded.IsSameDataAs(live) || skip.Skip() || (SkipValue(Skip(), keyPath, recorded) && SkipValue(Skip(), keyPath, live)))
      continue;
    ReportModifiedValue(keyPath, recorded, live);
    if (!RegistryChangeCounted(m_changes.registryUpdated)) return false;
  }
  for (const CRegValueRecord& recorded : values) {
    if (recorded.Matched() || skip.Skip() || SkipValue(Skip(), keyPath, recorded)) continue;
    ReportDeletedValue(keyPath, recorded);
    if (!RegistryChangeCounted(m_changes.registryDeleted)) return false;
  }

  // Subkeys: a live one the record does not list is new with its tree.
  // Recorded ones that are gone are reported at their own key records.
  next = 0;
  for (uint32_t i = 0;; ++i) {
    s = m_registry.EnumKey(key, i, name);
    if (s.IsNotFound() || (!s && i >= info.subKeys)) break;
    if (!s) continue;
    int64_t hit = FindUnmatched(subkeys, next, name);
    if (hit >= 0) {
      subkeys[size_t(hit)].SetMatched(true);
      next = size_t(hit) + 1;
      continue;
    }
    if (!ReportNewKeyTree(key, name, keyPath + "\\" + name, depth + 1)) return false;
  }
  return true;
}

bool CSnapshotEngine::ReportNewKeyTree(const CRegKey& parent, const std::string& name, const std::string& keyPath,
                                       int depth) {
  CSkipAnswer skip(Skip(), keyPath);
  if (!skip.Skip()) {
    ReportAddedValue(keyPath, CRegValueRecord());
    if (!RegistryChangeCounted(m_changes.registryAdded)) return false;
  }
  CRegKey key;
  Status s = m_registry.OpenKey(parent, name, key);
  if (!s) {
    SENTRACK_TRACE(TraceSwitch::kReg, "Analysis reports the new key " + keyPath +
                                          " without its contents, it cannot be opened: " + s.Message());
    return true;
  }
  // The same bound as a snapshot's: it also keeps the walk of a hostile
  // hive from running out of stack.
  if (depth > kMaxRegistryDepth) {
    SENTRACK_TRACE(TraceSwitch::kReg, "Analysis reports the new key " + keyPath +
                                          " without its contents: it lies more than " +
                                          std::to_string(kMaxRegistryDepth) + " levels deep");
    return true;
  }
  RegKeyInfo info;
  s = m_registry.QueryInfo(key, info);
  if (!s) info = RegKeyInfo();

  std::string valueName;
  CRegValue value;
  CRegValueRecord live;
  for (uint32_t i = 0;; ++i) {
    s = m_registry.EnumValue(key, i, valueName, value);
    if (s.IsNotFound() || (!s && i >= info.values)) break;
    if (!s || skip.Skip()) continue;
    MakeRecordedData(value);
    live.Point(valueName.empty() ? std::string_view("@") : std::string_view(valueName), value.data, value.type);
    if (SkipValue(Skip(), keyPath, live)) continue;
    ReportAddedValue(keyPath, live);
    if (m_changes.registryAdded % kChangesPerCancelCheck == 0 && m_progress) {
      ShowLine(2, RegistryChangedText());
      ShowLine(3, keyPath);
      if (Cancelled()) return false;
    }
  }

  std::string subkeyName;
  for (uint32_t i = 0;; ++i) {
    s = m_registry.EnumKey(key, i, subkeyName);
    if (s.IsNotFound() || (!s && i >= info.subKeys)) break;
    if (!s) continue;
    if (!ReportNewKeyTree(key, subkeyName, keyPath + "\\" + subkeyName, depth + 1)) return false;
  }
  return true;
}
