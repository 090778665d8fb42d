#include "engine/RegValueRecord.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/RegistrySection.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"

// ---------------------------------------------------------------------------
// Recorded data

void MakeRecordedData(CRegValue& value) {
  // A text value holds its text without the terminating zero; a
  // REG_MULTI_SZ holds each string with its zero, so one more zero ends the
  // list in both cases.
  if (value.IsText()) value.data.push_back('\0');
}

std::string RecordedData(const CRegValue& value) {
  std::string data = value.data;
  if (value.IsText()) data.push_back('\0');
  return data;
}

// ---------------------------------------------------------------------------
// The record

CRegValueRecord::CRegValueRecord(std::string_view name, std::string_view data, uint32_t type) {
  Assign(name, data, type);
}

CRegValueRecord::CRegValueRecord(const CRegValueRecord& other) : m_matched(other.m_matched) {
  Assign(other.m_name, other.m_data, other.m_type);
}

CRegValueRecord& CRegValueRecord::operator=(const CRegValueRecord& other) {
  if (this != &other) {
    Assign(other.m_name, other.m_data, other.m_type);
    m_matched = other.m_matched;
  }
  return *this;
}

void CRegValueRecord::Point(std::string_view name, std::string_view data, uint32_t type) {
  m_owns = false;
  m_name = name;
  m_data = data;
  m_type = type;
}

void CRegValueRecord::Assign(std::string_view name, std::string_view data, uint32_t type) {
  // The views may point into our own buffers; copy before re-pointing.
  std::string newName(name), newData(data);
  m_nameCopy.swap(newName);
  m_dataCopy.swap(newData);
  m_owns = true;
  m_name = m_nameCopy;
  m_data = m_dataCopy;
  m_type = type;
}

void CRegValueRecord::WriteTo(CSnapshotWriter& out) const {
  out.PutU32(m_type);
  out.PutLengthText(m_name);
  out.PutLengthText(m_data);
}

Status CRegValueRecord::ReadFrom(CSnapshotReader& in) {
  uint32_t type = 0, nameLen = 0, dataLen = 0;
  Status s = in.ReadU32(type, "the type of a registry value");
  if (s) {
    uint64_t at = in.Offset();
    s = in.ReadU32(nameLen, "the name length of a registry value");
    if (s && nameLen > kMaxRegNameBytes)
      s = in.CorruptAt(at, "the name length of a registry value is " + std::to_string(nameLen) + ", more than " +
                               std::to_string(kMaxRegNameBytes));
  }
  // The strings are reused from record to record; ReadBytes checks each
  // length against the bytes left before it allocates.
  if (s) s = in.ReadBytes(nameLen, m_nameCopy, "the name of a registry value");
  if (s) s = in.ReadU32(dataLen, "the data length of a registry value");
  if (s) s = in.ReadBytes(dataLen, m_dataCopy, "the data of a registry value");
  if (!s) {
    m_nameCopy.clear();
    m_dataCopy.clear();
    type = 0;
  }
  m_owns = true;
  m_matched = false;
  m_name = m_nameCopy;
  m_data = m_dataCopy;
  m_type = type;
  return s;
}

bool CRegValueRecord::IsSameDataAs(const CRegValueRecord& other) const {
  return m_type == other.m_type && m_data == other.m_data;
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Each byte as two lower-case digits followed by separator.
void AppendBytes(std::string_view data, char separator, std::string& out) {
  size_t at = out.size();
  out.resize(at + 3 * data.size());
  char* p = out.data() + at;
  for (unsigned char c : data) {
    *p++ = kHexDigits[c >> 4];
    *p++ = kHexDigits[c & 15];
    *p++ = separator;
  }
}

// A REG_SZ: cut at the first zero byte, a last byte 0xFF counting as one.
std::string StringText(std::string_view data, bool quote) {
  if (data.empty()) return std::string();
  if (static_cast<unsigned char>(data.back()) == 0xFF) data.remove_suffix(1);
  data = data.substr(0, data.find('\0'));
  if (!quote) return std::string(data);
  std::string text;
  text.reserve(data.size() + 2);
  text += '"';
  text += data;
  text += '"';
  return text;
}

uint32_t DwordOf(std::string_view data) {
  return GetLe32(reinterpret_cast<const uint8_t*>(data.data()));
}

}  // namespace

std::string FormatRegistryValue(std::string_view data, uint32_t type, bool quoteStrings, bool expandableAsString) {
  if (expandableAsString && type == REG_EXPAND_SZ) type = REG_SZ;
  std::string text;
  switch (type) {
    case REG_NONE:
      // Data of a REG_NONE is kept in the hex form rather than lost.
      if (data.empty()) return text;
      break;
    case REG_SZ:
      return StringText(data, quoteStrings);
    case REG_DWORD:
      // Only four bytes are a number; a REG_DWORD of another length keeps
      // all its bytes in the hex form, as Wine writes it in a hive.
      if (data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08" PRIx32, DwordOf(data));
        return buf;
      }
      break;
    case REG_BINARY:
      text.reserve(4 + 3 * data.size());
      text = "hex:";
      AppendBytes(data, ',', text);
      return text;
    default:
      break;
  }
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "hex(%" PRIx32 "):", type);
  text.reserve(std::strlen(prefix) + 3 * data.size());
  text = prefix;
  AppendBytes(data, ',', text);
  return text;
}

std::string DisplayRegistryValue(std::string_view data, uint32_t type, bool quoteStrings, bool expandableAsString) {
  if (expandableAsString && type == REG_EXPAND_SZ) type = REG_SZ;
  if (type == REG_SZ) return StringText(data, quoteStrings);
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t v = DwordOf(data);
    char buf[40];
    std::snprintf(buf, sizeof buf, "0x%08" PRIx32 " (%" PRId32 ")", v, int32_t(v));
    return buf;
  }
  std::string text;
  AppendBytes(data, ' ', text);
  return text;
}

// ---------------------------------------------------------------------------
// Single values by path

namespace {
// The most data ReadRegistryValueText shows.
constexpr size_t kMaxValueTextData = 2600;
}  // namespace

bool SplitRegistryValuePath(std::string_view text, RegRoot& root, std::string& keyPath, std::string& valueName) {
  size_t cut = text.find('\\');
  if (cut == std::string_view::npos) return false;
  if (!FindSnapshotRoot(text.substr(0, cut), root)) return false;
  std::string_view rest = text.substr(cut + 1);
  size_t last = rest.rfind('\\');
  if (last == std::string_view::npos) {
    keyPath = std::string(rest);
    valueName.clear();
  } else {
    keyPath = std::string(rest.substr(0, last));
    valueName = std::string(rest.substr(last + 1));
  }
  return true;
}

std::string ReadRegistryValueText(CRegistry& registry, std::string_view valuePath) {
  RegRoot root;
  std::string keyPath, valueName;
  if (!SplitRegistryValuePath(valuePath, root, keyPath, valueName)) return std::string();
  CRegKey key;
  CRegValue value;
  if (!registry.OpenKey(root, keyPath, key) || !registry.QueryValue(key, valueName, value)) return std::string();
  MakeRecordedData(value);
  if (value.data.size() > kMaxValueTextData) return std::string();
  return DisplayRegistryValue(value.data, value.type, false, true);
}

Status WriteRegistryStringValue(CRegistry& registry, std::string_view valuePath, std::string_view text) {
  RegRoot root;
  std::string keyPath, valueName;
  if (!SplitRegistryValuePath(valuePath, root, keyPath, valueName))
    return Status::InvalidArgument("\"" + std::string(valuePath) +
                                   "\" does not start with a registry root such as HKEY_LOCAL_MACHINE\\");
  CRegKey key;
  Status s = registry.CreateKey(root, keyPath, key);
  if (s) s = registry.SetValue(key, valueName, CRegValue::String(text));
  if (s) s = registry.Flush();
  return s;
}
