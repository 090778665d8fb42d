// The registry section of a snapshot file (doc/snapshot-format.md): the
// roots a snapshot can cover, its marker records, and the reader that turns
// the stream of key records and markers back into key paths. The snapshot
// side that writes the section is the engine's registry phase
// (RegistryPhase.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RegValueRecord.h"
#include "platform/Registry.h"
#include "platform/Status.h"

class CSnapshotReader;

// The roots a snapshot covers, by their number in REGISTRYTOSCAN (00 to 04).
constexpr RegRoot kSnapshotRegistryRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                                              HKEY_CURRENT_CONFIG};
// The marker that ends a key, and the one (two backslashes) that ends a root.
constexpr std::string_view kEndOfKeyMarker = "..";
constexpr std::string_view kEndOfRootMarker = "\\\\";
// Keys deeper than this below their root are listed by their parent but get
// no key record (Windows keeps at most 512 levels).
constexpr int kMaxRegistryDepth = 512;

// Finds one of the five roots by its long name, letter case included.
bool FindSnapshotRoot(std::string_view name, RegRoot& root);

// Reads the records of a registry section in order and keeps the key path
// they describe:
//   - a key record whose key path is empty names a root: the first of
//     HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT,
//     HKEY_CURRENT_CONFIG its name starts with (letter case exact); what
//     follows the root's name (without its first backslash) is the subkey
//     path. Any other key record adds
//     its name to both paths. Depth + 1.
//   - ".." takes the last name off both paths; depth − 1, not below 0.
//   - "\\" clears both paths; depth 0.
class CRegistrySectionReader {
 public:
  enum class Kind { kKey, kEndOfKey, kEndOfRoot };

  explicit CRegistrySectionReader(CSnapshotReader& in) : m_in(in) {}

  // Seeks to the section at offset and expects keyRecords key records and
  // markers marker records (header counters 6 and 7).
  Status Start(int32_t offset, int32_t keyRecords, int32_t markers);
  // True when all counted records were read.
  bool AtEnd() const { return m_keysRead + m_markersRead >= m_keyRecords + m_markers; }
  // Reads the next record with its values and subkey entries and applies it
  // to the paths. Corruption, naming the offset, for a length that runs past
  // the end, more records of a kind than counted, or a key record at the
  // top of a root that names no root.
  Status Next();

  // What the record just read was.
  Kind LastKind() const { return m_kind; }
  // Its number, from 0, and the number of records in the section.
  int64_t Index() const { return m_keysRead + m_markersRead - 1; }
  int64_t Total() const { return m_keyRecords + m_markers; }
  // The key path ("HKEY_LOCAL_MACHINE\Software\X"), the path below the root
  // ("Software\X") and the root; both paths are empty after a root's end.
  const std::string& KeyPath() const { return m_keyPath; }
  const std::string& SubkeyPath() const { return m_subkeyPath; }
  RegRoot Root() const { return m_root; }
  int Depth() const { return m_depth; }
  // The name stored in the last key record (the root's or the key's own).
  const std::string& Name() const { return m_name; }
  // The value records and subkey entries of the last key record; the
  // comparison marks them matched.
  std::span<CRegValueRecord> Values() { return {m_values.data(), m_valueCount}; }
  std::span<CRegValueRecord> Subkeys() { return {m_subkeys.data(), m_subkeyCount}; }

 private:
  Status ReadRecords(std::vector<CRegValueRecord>& records, int32_t n, size_t& count);

  CSnapshotReader& m_in;
  int64_t m_keyRecords = 0;
  int64_t m_markers = 0;
  int64_t m_keysRead = 0;
  int64_t m_markersRead = 0;
  Kind m_kind = Kind::kEndOfRoot;
  std::string m_name;
  std::string m_keyPath;
  std::string m_subkeyPath;
  RegRoot m_root = HKEY_LOCAL_MACHINE;
  int m_depth = 0;
  // Grown as records are read, never from a count alone, and reused from
  // key to key.
  std::vector<CRegValueRecord> m_values;
  std::vector<CRegValueRecord> m_subkeys;
  size_t m_valueCount = 0;
  size_t m_subkeyCount = 0;
};
