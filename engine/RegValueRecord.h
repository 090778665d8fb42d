// CRegValueRecord, the record of one registry value or subkey name in the
// registry section of a snapshot file (doc/snapshot-format.md), and the text
// forms of registry data: the stored form that install databases keep and
// .reg exports read, and the display form of the browser.
//
// Value data is kept as a program reading the registry through the ANSI calls
// receives it, with UTF-8 as the code page: text types (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) as their text with its terminating zero (a
// REG_MULTI_SZ ends in two), every other type, and text-typed data that is no
// proper string, as the bytes stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Registry.h"
#include "platform/Status.h"

class CSnapshotReader;
class CSnapshotWriter;

// The longest name a value record or key record may hold: a value name of
// 16,383 characters, each at most 3 bytes of UTF-8.
constexpr uint32_t kMaxRegNameBytes = 16383 * 3;
// The smallest value record or subkey entry: type, name length, data length.
constexpr uint64_t kMinValueRecord = 12;

// The data of a value as a snapshot records it (see above).
std::string RecordedData(const CRegValue& value);
// The same, changing value.data in place (no copy for the scan's hot loop).
void MakeRecordedData(CRegValue& value);

class CRegValueRecord {
 public:
  // The width in bytes in which type and lengths are written.
  static constexpr int32_t kFieldWidth = 4;

  // An empty record: no name, no data, type 0, owning nothing.
  CRegValueRecord() = default;
  // A record that keeps copies of name and data.
  CRegValueRecord(std::string_view name, std::string_view data, uint32_t type);
  // Copies always own their name and data.
  CRegValueRecord(const CRegValueRecord& other);
  CRegValueRecord& operator=(const CRegValueRecord& other);

  // Points the record at a name and data kept by the caller, without
  // copying; they must stay unchanged while the record is used.
  void Point(std::string_view name, std::string_view data, uint32_t type);
  // Copies name and data into the record's own buffers.
  void Assign(std::string_view name, std::string_view data, uint32_t type);

  // Appends type, name length, name, data length and data; a failure sticks
  // in the writer (CSnapshotWriter::Error).
  void WriteTo(CSnapshotWriter& out) const;
  // Reads one record (the record then owns its copies). Corruption naming
  // the offset when a length runs past the end of the file or a name is
  // longer than kMaxRegNameBytes.
  Status ReadFrom(CSnapshotReader& in);
  // Same type, same data length and bytes; names are not compared.
  bool IsSameDataAs(const CRegValueRecord& other) const;

  // True when name and data are copies held by the record.
  bool Owns() const { return m_owns; }
  // Set by the comparison when a live value or subkey matched this record.
  bool Matched() const { return m_matched; }
  void SetMatched(bool matched) { m_matched = matched; }
  // The value name ("@" for a key's default value) or subkey name.
  std::string_view Name() const { return m_name; }
  uint32_t NameLength() const { return uint32_t(m_name.size()); }
  // True for the empty record through which a comparison reports a key as
  // such; a value always has a name ("@" for the default value).
  bool IsKeyAsSuch() const { return m_name.empty() && m_data.empty() && m_type == 0; }
  // The data bytes; empty for a subkey entry.
  std::string_view Data() const { return m_data; }
  uint32_t DataLength() const { return uint32_t(m_data.size()); }
  // The value's type; 0 for a subkey entry.
  uint32_t Type() const { return m_type; }
  int32_t FieldWidth() const { return kFieldWidth; }

 private:
  bool m_owns = false;
  bool m_matched = false;
  std::string m_nameCopy;
  std::string m_dataCopy;
  std::string_view m_name;
  std::string_view m_data;
  uint32_t m_type = 0;
};

// The stored text form of registry data: "" for REG_NONE without data, a
// REG_SZ as its text up to the first zero byte (a last byte 0xFF counting
// as zero), in double quotation marks when quoteStrings is on;
// "dword:%08x" for a REG_DWORD of 4 bytes; "hex:" and each byte as "%02x,"
// for REG_BINARY; "hex(%x):" with the type number and the bytes for every
// other type, a REG_DWORD of another length and a REG_NONE with data.
// expandableAsString treats REG_EXPAND_SZ as REG_SZ.
std::string FormatRegistryValue(std::string_view data, uint32_t type, bool quoteStrings, bool expandableAsString);
// The display form: as the stored form, but a REG_DWORD as "0x%08x (%d)" and
// every other type that is not shown as text as its bytes, each "%02x "
// (no prefix).
std::string DisplayRegistryValue(std::string_view data, uint32_t type, bool quoteStrings, bool expandableAsString);

// Splits "HKEY_CURRENT_USER\Software\X\Name" into the root, the key path
// ("Software\X") and the value name ("Name"). The root name must be one of
// the five long names exactly, letter case included. Without a backslash
// after the root the rest is the key path and the value name is empty (the
// key's default value). False when the text names no root.
bool SplitRegistryValuePath(std::string_view text, RegRoot& root, std::string& keyPath, std::string& valueName);
// The display form (quotes off, REG_EXPAND_SZ as text) of the value a path
// text names, read from the live registry; "" when the path names no root,
// the key or value does not exist, or the data is longer than 2600 bytes.
std::string ReadRegistryValueText(CRegistry& registry, std::string_view valuePath);
// Creates the key if needed, sets the value the path text names as REG_SZ
// holding text, and writes the hive. InvalidArgument when the path names no
// root; otherwise what creating, setting or writing reported.
Status WriteRegistryStringValue(CRegistry& registry, std::string_view valuePath, std::string_view text);
