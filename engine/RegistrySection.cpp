/*
 * Finds a root by its name, and reads the registry section back one record at a time, rebuilding
 * the full key path and the path below the root. Start resets every piece of state and seeks to
 * the section. Each Next call reads one name. The marker names shorten or clear the paths. Any
 * other name is a key record: it extends the paths, or names a root when the path is empty, and
 * its two counts and its value and subkey records are read into buffers that are reused. The
 * header's counters cap how many records of each kind may be read, so a damaged file ends in a
 * corruption status.
 */
#include "engine/RegistrySection.h"

#include "engine/SnapshotFile.h"

bool FindSnapshotRoot(std::string_view name, RegRoot& root) {
  // The search goes through kSnapshotRegistryRoots in order, and the comparison is exact, letter
  // case included.
  for (RegRoot r : kSnapshotRegistryRoots) {
    if (name == RegRootName(r)) {
      root = r;
      return true;
    }
  }
  return false;
}

namespace {

// The order in which a root record's name is matched against the roots.
constexpr RegRoot kRootMatchOrder[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT,
                                       HKEY_CURRENT_CONFIG};

// Takes the last backslash and what follows it off a path; a path without a
// backslash becomes empty.
void DropLastName(std::string& path) {
  // For "HKEY_LOCAL_MACHINE\Software\X" the path becomes "HKEY_LOCAL_MACHINE\Software". A lone
  // "Software" becomes empty.
  size_t cut = path.rfind('\\');
  path.erase(cut == std::string::npos ? 0 : cut);
}

}  // namespace

Status CRegistrySectionReader::Start(int32_t offset, int32_t keyRecords, int32_t markers) {
  // Negative counters are taken as zero, so AtEnd is true at once and the first Next reports
  // corruption.
  m_keyRecords = keyRecords < 0 ? 0 : keyRecords;
  m_markers = markers < 0 ? 0 : markers;
  m_keysRead = m_markersRead = 0;
  // The reader starts as if a root had just ended, with empty paths, so the first key record is
  // read as a root.
  m_kind = Kind::kEndOfRoot;
  m_name.clear();
  m_keyPath.clear();
  m_subkeyPath.clear();
  m_depth = 0;
  m_valueCount = m_subkeyCount = 0;
  if (offset < 0) return m_in.CorruptAt(0, "the registry section's offset is negative");
  return m_in.Seek(uint64_t(offset), "the registry section");
}

Status CRegistrySectionReader::ReadRecords(std::vector<CRegValueRecord>& records, int32_t n, size_t& count) {
  for (count = 0; count < size_t(n); ++count) {
    // The buffers grow only as records are actually read, never from the count alone. On a failing
    // record, count stops at the number read so far.
    if (count == records.size()) records.emplace_back();
    Status s = records[count].ReadFrom(m_in);
    if (!s) return s;
  }
  return Status::Ok();
}

Status CRegistrySectionReader::Next() {
  m_valueCount = m_subkeyCount = 0;
  // Asking for more than the counters allow is corruption, so a caller cannot read past the
  // section.
  if (AtEnd()) return m_in.Corrupt("the registry section holds no more records than its counters say");
  uint64_t at = m_in.Offset();
  uint32_t len = 0;
  Status s = m_in.ReadU32(len, "the name length of a registry key record");
  if (!s) return s;
  // The length is checked before the name is read, so a damaged length cannot make ReadBytes fetch
  // a huge amount.
  if (len > kMaxRegNameBytes)
    return m_in.CorruptAt(at, "the name length of a registry key record is " + std::to_string(len) +
                                  ", more than " + std::to_string(kMaxRegNameBytes));
  s = m_in.ReadBytes(len, m_name, "the name of a registry key record");
  if (!s) return s;

  // Markers are known only by their names. The writer gives no record to a key named "..", so
  // these names never stand for a key.
  if (m_name == kEndOfKeyMarker || m_name == kEndOfRootMarker) {
    if (m_markersRead >= m_markers)
      return m_in.CorruptAt(at, "more markers in the registry section than the " + std::to_string(m_markers) +
                                    " its header counts");
    ++m_markersRead;
    if (m_name == kEndOfRootMarker) {
      m_kind = Kind::kEndOfRoot;
      m_keyPath.clear();
      m_subkeyPath.clear();
      m_depth = 0;
    } else {
      m_kind = Kind::kEndOfKey;
      // Ending a root-level key removes the whole root name, because that name has no backslash;
      // "HKEY_USERS" becomes empty.
      if (m_depth > 0) --m_depth;
      DropLastName(m_keyPath);
      DropLastName(m_subkeyPath);
    }
    return Status::Ok();
  }

  if (m_keysRead >= m_keyRecords)
    return m_in.CorruptAt(at, "more key records in the registry section than the " +
                                  std::to_string(m_keyRecords) + " its header counts");
  ++m_keysRead;
  m_kind = Kind::kKey;
  if (m_keyPath.empty()) {
    bool found = false;
    for (RegRoot r : kRootMatchOrder) {
      std::string_view rootName = RegRootName(r);
      // The name is matched as a prefix: "HKEY_LOCAL_MACHINE\Software\Classes" matches
      // HKEY_LOCAL_MACHINE.
      if (m_name.compare(0, rootName.size(), rootName) == 0) {
        m_root = r;
        // A record for part of a root ("HKEY_LOCAL_MACHINE\Software\Classes")
        // names the part after the root's name.
        m_subkeyPath = m_name.substr(rootName.size());
        // "HKEY_LOCAL_MACHINE\Software\Classes" gives the subkey path "Software\Classes", and
        // "HKEY_USERS" gives an empty one.
        if (!m_subkeyPath.empty() && m_subkeyPath.front() == '\\') m_subkeyPath.erase(0, 1);
        found = true;
        break;
      }
    }
    if (!found)
      return m_in.CorruptAt(at, "the registry key record \"" + m_name +
                                    "\" begins a root but names none of the registry's roots");
    m_keyPath = m_name;
  } else {
    m_keyPath += '\\';
    m_keyPath += m_name;
    // Below a whole root the subkey path starts without a backslash: "HKEY_USERS" followed by
    // "S-1" gives the subkey path "S-1" and the key path "HKEY_USERS\S-1".
    if (!m_subkeyPath.empty()) m_subkeyPath += '\\';
    m_subkeyPath += m_name;
  }
  ++m_depth;
  // Both counts come before the records; each record takes at least
  // kMinValueRecord bytes.
  int32_t values = 0, subkeys = 0;
  uint64_t countsAt = m_in.Offset();
  s = m_in.ReadCount(values, kMinValueRecord, "the number of values of a registry key");
  if (s) s = m_in.ReadCount(subkeys, kMinValueRecord, "the number of subkeys of a registry key");
  // The counts are added as 64-bit numbers, so two large int32 counts cannot overflow. Together
  // they may not exceed the remaining bytes divided by kMinValueRecord.
  if (s && uint64_t(values) + uint64_t(subkeys) > m_in.Remaining() / kMinValueRecord)
    s = m_in.CorruptAt(countsAt, "the " + std::to_string(values) + " values and " + std::to_string(subkeys) +
                     " subkeys of a registry key are more than the bytes left in the file can hold");
  if (s) s = ReadRecords(m_values, values, m_valueCount);
  if (s) s = ReadRecords(m_subkeys, subkeys, m_subkeyCount);
  return s;
}
