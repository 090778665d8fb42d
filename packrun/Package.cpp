// Reading a package: doc/package-format.md describes every field read here.
// Each length is checked against what remains of its record or file before it
// is used, so a damaged package fails with the record's offset and the reason.
#include "packrun/Package.h"

#include <cstring>
#include <memory>

#include "platform/ByteIo.h"
#include "packrun/Destination.h"
#include "packrun/Inflate.h"

using namespace packfmt;

namespace packfmt {
// Maps root numbers 0, 2 and 3 to their key names; 1 and every other number read as
// HKEY_CURRENT_USER, matching the root 1 that CRegEntry and CComponent start with.
const char* RegistryRootName(uint32_t root) {
  switch (root) {
    case 0:
      return "HKEY_CLASSES_ROOT";
    case 2:
      return "HKEY_LOCAL_MACHINE";
    case 3:
      return "HKEY_USERS";
    default:
      return "HKEY_CURRENT_USER";
  }
}
}  // namespace packfmt

// An out-of-range table or index returns a shared static empty string instead of failing, so
// callers may look up strings that a package leaves out.
const std::string& CComponent::String(unsigned table, unsigned index) const {
  static const std::string kEmpty;
  if (table >= tables.size() || index >= tables[table].size()) return kEmpty;
  return tables[table][index];
}

namespace {

// A compressed record payload may not claim more than this.
constexpr uint32_t kMaxRecordSize = 64u << 20;
// Deflate cannot expand a bit to more than this many bytes (258 from a 2-bit
// match): a larger stated length is a damaged field, not a large record.
constexpr uint64_t kMaxExpansion = 1032;

// Formats a tag for messages with at least width hex digits, e.g. 0x123A gives "0x123A" and 0x7F
// gives "0x007F".
std::string Hex(uint32_t v, int width = 4) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
  return buf;
}

// Repeats the positional read until n bytes arrive, since one read may return fewer; a read of
// zero bytes means the file ended first and is reported with the offset reached.
Status ReadAt(CReadableFile& file, uint64_t offset, void* buf, size_t n, const std::string& path) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    size_t r = 0;
    Status s = file.ReadAt(offset, p, n, r);
    if (!s) return s.Prefixed("cannot read " + path + " at offset " + std::to_string(offset));
    if (r == 0) return Status::Corruption(path + ": the file ends at offset " + std::to_string(offset));
    p += r;
    offset += r;
    n -= r;
  }
  return Status::Ok();
}

// Checks a bitmap record laid out as 54 bytes of file and information headers, then a colour
// table, then pixels, and fills info with the size, bit depth, colour count and pixel offset.
Status ParseBitmap(const std::string& payload, CBitmapInfo& info) {
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  const size_t size = payload.size();
  if (size < 54) return Status::Corruption("the bitmap holds " + std::to_string(size) + " bytes, less than its headers");
  if (p[0] != 'B' || p[1] != 'M') return Status::Corruption("the bitmap does not start with \"BM\"");
  if (GetLe32(p + 14) < 40) return Status::Corruption("the bitmap's information header is too short");
  info.width = int32_t(GetLe32(p + 18));
  info.height = int32_t(GetLe32(p + 22));
  info.bitCount = GetLe16(p + 28);
  info.compression = GetLe32(p + 30);
  uint32_t used = GetLe32(p + 46);
  switch (info.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return Status::Corruption("the bitmap has " + std::to_string(info.bitCount) + " bits per pixel");
  }
  int64_t rows = info.height < 0 ? -int64_t(info.height) : int64_t(info.height);
  // Height may be negative, so the row count is its absolute value; both sides are capped at 2^20,
  // which keeps the size arithmetic below well within 64 bits.
  if (info.width <= 0 || info.width > (1 << 20) || rows == 0 || rows > (1 << 20)) {
    return Status::Corruption("the bitmap's size " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                              " is not usable");
  }
  // A colour table of 2^bits entries exists only up to 8 bits per pixel.
  uint64_t colours = used ? used : info.bitCount <= 8 ? (1u << info.bitCount) : 0;
  // E.g. 8 bits with no used count gives 256 colours, so the table needs 1024 bytes and pixels
  // start at 1078; above 8 bits without a count there is no table.
  if (colours > (size - 54) / 4) {
    return Status::Corruption("the bitmap's colour table of " + std::to_string(colours) +
                              " entries runs past the end of the record");
  }
  info.colours = uint32_t(colours);
  info.pixelOffset = 54 + size_t(colours) * 4;
  // Only uncompressed pixels get a size check; rows are padded to 4 bytes, so a width of 10 at 24
  // bits needs (240 + 31) / 32 * 4 = 32 bytes per row.
  if (info.compression == 0) {
    uint64_t stride = (uint64_t(info.width) * info.bitCount + 31) / 32 * 4;
    uint64_t need = stride * uint64_t(rows);
    if (need > size - info.pixelOffset) {
      return Status::Corruption("the bitmap's pixels need " + std::to_string(need) + " bytes, the record holds " +
                                std::to_string(size - info.pixelOffset));
    }
  }
  return Status::Ok();
}

// Reads a text whose offset a record field gives. Offset 0 means the text is absent and yields an
// empty string; any other offset must lie inside payload, and the cursor must read a whole text
// from there.
Status TextAt(const std::string& payload, uint32_t offset, const char* what, std::string& out) {
  out.clear();
  if (offset == 0) return Status::Ok();
  if (offset >= payload.size()) {
    return Status::Corruption(std::string("the ") + what + " at offset " + std::to_string(offset) +
                              " lies outside the record (" + std::to_string(payload.size()) + " bytes)");
  }
  CByteCursor c(reinterpret_cast<const uint8_t*>(payload.data()) + offset, payload.size() - offset);
  if (!c.Text(out)) {
    return Status::Corruption(std::string("the ") + what + " at offset " + std::to_string(offset) + " has no end");
  }
  return Status::Ok();
}

// The fixed 84-byte part has flags at 0, eight text offsets at 4 to 36 with the registry root at
// 16 among them, and eleven string-table offsets at 40 to 80, since 40 + 4 * 11 = 84.
Status ParseComponent(const std::string& payload, CComponent& comp) {
  if (payload.size() < kComponentRecordSize) {
    return Status::Corruption("the component record holds " + std::to_string(payload.size()) + " bytes, less than " +
                              std::to_string(kComponentRecordSize));
  }
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  comp.flags = GetLe16(p);
  comp.registryRoot = GetLe32(p + 16);
  struct Field {
    size_t at;
    const char* what;
    std::string* out;
  } fields[] = {{4, "product name", &comp.product},        {8, "component title", &comp.title},
                {12, "default directory", &comp.defaultDir}, {20, "registry key", &comp.registryKey},
                {24, "registry value name", &comp.registryValue}, {28, "INI file name", &comp.iniFile},
                {32, "INI section", &comp.iniSection},     {36, "INI key", &comp.iniKey}};
  for (const Field& f : fields) {
    Status s = TextAt(payload, GetLe32(p + f.at), f.what, *f.out);
    if (!s) return s;
  }
  // Each table is a 16-bit count followed by that many texts; offset 0 leaves the table empty, and
  // the clear drops whatever comp held before.
  for (unsigned t = 0; t < kStringTables; ++t) {
    uint32_t off = GetLe32(p + 40 + 4 * t);
    comp.tables[t].clear();
    if (off == 0) continue;
    const std::string where = "string table " + std::to_string(t) + " at offset " + std::to_string(off);
    if (off >= payload.size()) return Status::Corruption(where + " lies outside the record");
    CByteCursor c(p + off, payload.size() - off);
    uint16_t count = 0;
    if (!c.U16(count)) return Status::Corruption(where + " has no count");
    for (unsigned i = 0; i < count; ++i) {
      std::string s;
      if (!c.Text(s)) {
        return Status::Corruption(where + ": string " + std::to_string(i) + " of " + std::to_string(count) +
                                  " runs past the end of the record");
      }
      comp.tables[t].push_back(std::move(s));
    }
  }
  return Status::Ok();
}

// Each entry opens with its own 16-bit length, which counts the length field too. The entry is
// parsed through a cursor limited to that length, so its texts cannot run into the next entry, and
// the outer cursor then jumps over it.
Status ParseFileList(const std::string& payload, std::vector<CFileEntry>& files) {
  files.clear();
  CByteCursor c(payload);
  uint32_t count = 0;
  if (!c.U32(count)) return Status::Corruption("the file list has no entry count");
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = c.Pos();
    const std::string where = "file entry " + std::to_string(i) + " at byte " + std::to_string(start);
    uint16_t len = 0;
    if (!c.U16(len)) {
      return Status::Corruption(where + ": the list ends after " + std::to_string(i) + " of its " +
                                std::to_string(count) + " entries");
    }
    // 36 is exactly the fixed fields (three 16-bit words, four 32-bit words, six bytes, two 16-bit
    // words and the base entry: 6 + 16 + 6 + 4 + 4), so the reads up to baseEntry need no checks.
    if (len < kFileEntryFixedSize || len > payload.size() - start) {
      return Status::Corruption(where + ": its length " + std::to_string(len) + " does not fit the record");
    }
    CByteCursor e(reinterpret_cast<const uint8_t*>(payload.data()) + start, len);
    CFileEntry f;
    uint16_t reserved16 = 0;
    uint32_t reserved32 = 0;
    e.Skip(2);
    e.U16(f.state);
    f.state = 0;  // the installer's own field
    e.U16(f.icon);
    e.U32(f.dataOffset);
    e.U32(f.storedLength);
    e.U32(f.fileLength);
    e.U32(f.checksum);
    e.U8(f.flags);
    e.U8(f.destination);
    e.U8(f.offer);
    e.U8(f.shared);
    e.U8(f.kind);
    e.U8(f.special);
    e.U16(reserved16);
    e.U16(f.baseComponent);
    e.U32(f.baseEntry);
    bool ok = true;
    // The version block (five 32-bit words, two of them unnamed) and the three file times are
    // present only when their flags are set, so an entry's length grows with its flags.
    if (f.flags & (kFileCompareVersion | kFileCompareLanguage)) {
      ok = e.U32(f.versionMs) && e.U32(f.versionLs) && e.U32(reserved32) && e.U32(reserved32) && e.U32(f.language);
    }
    if (ok && (f.flags & kFileTimes)) ok = e.U64(f.creationTime) && e.U64(f.accessTime) && e.U64(f.writeTime);
    if (!ok) return Status::Corruption(where + ": its version or file times run past its length " + std::to_string(len));
    std::string* texts[] = {&f.name, &f.shortcutFolders, &f.shortcutName, &f.shortcutArgs, &f.desktopName,
                            &f.desktopArgs};
    for (std::string* t : texts) {
      if (!e.Text(*t)) return Status::Corruption(where + ": its texts run past its length " + std::to_string(len));
    }
    files.push_back(std::move(f));
    // It is len - 2 because c has already read the length field; this leaves c at the start of the
    // next entry.
    c.Skip(len - 2);
  }
  return Status::Ok();
}

// Here the entry count is 16 bits, unlike the file list's 32; each entry is a flag byte followed
// by four texts.
Status ParseIniList(const std::string& payload, std::vector<CIniEntry>& out) {
  out.clear();
  CByteCursor c(payload);
  uint16_t count = 0;
  if (!c.U16(count)) return Status::Corruption("the INI list has no entry count");
  for (unsigned i = 0; i < count; ++i) {
    CIniEntry e;
    if (!c.U8(e.flags) || !c.Text(e.file) || !c.Text(e.section) || !c.Text(e.key) || !c.Text(e.value)) {
      return Status::Corruption("INI entry " + std::to_string(i) + " of " + std::to_string(count) +
                                " runs past the end of the record");
    }
    out.push_back(std::move(e));
  }
  return Status::Ok();
}

Status ParseRegList(const std::string& payload, std::vector<CRegEntry>& out) {
  out.clear();
  CByteCursor c(payload);
  uint16_t count = 0;
  if (!c.U16(count)) return Status::Corruption("the registry list has no entry count");
  for (unsigned i = 0; i < count; ++i) {
    CRegEntry e;
    if (!c.U32(e.root) || !c.U8(e.flags) || !c.Text(e.key) || !c.Text(e.name) || !c.Text(e.value)) {
      return Status::Corruption("registry entry " + std::to_string(i) + " of " + std::to_string(count) +
                                " runs past the end of the record");
    }
    out.push_back(std::move(e));
  }
  return Status::Ok();
}

// Each patch is an offset, a pattern length, five skipped bytes, the file and replacement texts,
// then the pattern read by its length, so the pattern may hold any byte values.
Status ParsePatchList(const std::string& payload, std::vector<CPatchEntry>& out) {
  out.clear();
  CByteCursor c(payload);
  uint16_t count = 0;
  if (!c.U16(count)) return Status::Corruption("the patch list has no entry count");
  for (unsigned i = 0; i < count; ++i) {
    CPatchEntry e;
    uint32_t patternLength = 0;
    if (!c.U32(e.offset) || !c.U32(patternLength) || !c.Skip(5) || !c.Text(e.file) || !c.Text(e.replacement) ||
        !c.Bytes(patternLength, e.pattern)) {
      return Status::Corruption("patch entry " + std::to_string(i) + " of " + std::to_string(count) +
                                " runs past the end of the record");
    }
    out.push_back(std::move(e));
  }
  return Status::Ok();
}

// Records with these tags fill the most recently read component, so they must follow a component
// record.
bool IsComponentTag(uint16_t tag) {
  return tag == kTagFiles || tag == kTagIniEntries || tag == kTagRegEntries || tag == kTagPatches;
}

// These are the tags the loader acts on; records with any other tag are counted as skipped and
// stepped over.
bool IsKnownTag(uint16_t tag) {
  switch (tag) {
    case kTagFlags: case kTagPicture: case kTagBackground: case kTagTitle: case kTagTemplates: case kTagFiles:
    case kTagSinglePage: case kTagTitleStyle: case kTagComponent: case kTagUninstallPrefix: case kTagIniEntries:
    case kTagRegEntries: case kTagPatches:
      return true;
    default:
      return false;
  }
}

}  // namespace

// FindStubField stops at the first match in the file, so the marker may appear in the stub only as
// the field itself.
std::string StubMarker() {
  // Decoded through a volatile key, so the compiler cannot put the marker's
  // bytes into the program as a constant.
  static volatile uint8_t key = 0x5A;
  static const uint8_t coded[kMarkerSize] = {'w' ^ 0x5A, 'w' ^ 0x5A, 'g' ^ 0x5A, 'T' ^ 0x5A, ')' ^ 0x5A, 'H' ^ 0x5A};
  std::string marker(kMarkerSize, '\0');
  for (size_t i = 0; i < kMarkerSize; ++i) marker[i] = char(coded[i] ^ key);
  return marker;
}

// Scans path in 64 KiB chunks for the first copy of the marker and reads the 32-bit stub length
// that follows it; fieldOffset receives the marker's offset in the file.
Status FindStubField(CHostFileSystem& files, const std::string& path, uint64_t& fieldOffset, uint32_t& stubLength) {
  std::unique_ptr<CReadableFile> file;
  Status opened = files.OpenForRead(path, file);
  if (!opened) return opened;
  const std::string marker = StubMarker();
  std::string window;
  std::string chunk(64 << 10, '\0');
  uint64_t windowStart = 0;
  for (;;) {
    size_t n = 0;
    Status s = file->Read(chunk.data(), chunk.size(), n);
    if (!s) return s;
    if (n == 0) break;
    window.append(chunk.data(), n);
    size_t at = window.find(marker);
    if (at != std::string::npos) {
      fieldOffset = windowStart + at;
      uint8_t field[4];
      Status s = ReadAt(*file, fieldOffset + kMarkerSize, field, 4, path);
      if (!s) return Status::Corruption(path + ": the stub-length field is cut off");
      stubLength = GetLe32(field);
      return Status::Ok();
    }
    // Keep the last bytes in case the marker straddles two chunks.
    size_t keep = std::min(window.size(), kMarkerSize - 1);
    windowStart += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
  return Status::NotFound(path + " is not a package: it holds no stub-length marker");
}

// Drops the extension of the last path element and appends .D plus at least two digits.
// "out/setup.exe" with k 1 gives "out/setup.D01"; in "a.b/setup" the dot lies before the slash, so
// the name stays whole and gives "a.b/setup.D01".
std::string VolumeName(const std::string& packagePath, unsigned k) {
  size_t slash = packagePath.rfind('/');
  size_t dot = packagePath.rfind('.');
  std::string base = packagePath;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".D%2.2u", k);
  return base + suffix;
}

// Only plain and recorded files carry bytes in the data area, and not those taken from the start
// directory; Validate checks the data range only for these.
bool EntryHasData(const CFileEntry& entry) {
  return (entry.kind == kKindFile || entry.kind == kKindRecorded) && !(entry.flags & kFileFromStartDir);
}

// Takes the stub length from the marker field before loading. The field must lie inside the stub,
// so e.g. a field at offset 4096 needs a stub length of at least 4106.
Status CPackage::Load(const std::string& path, CHostFileSystem& files) {
  uint64_t fieldOffset = 0;
  uint32_t stubLength = 0;
  Status s = FindStubField(files, path, fieldOffset, stubLength);
  if (!s) return s;
  if (stubLength == 0) return Status::NotFound(path + " carries no package (its stub length is 0)");
  if (stubLength < fieldOffset + kStubFieldSize) {
    return Status::Corruption(path + ": the stub length " + std::to_string(stubLength) +
                              " ends before the stub-length field at offset " + std::to_string(fieldOffset));
  }
  return Load(path, stubLength, files);
}

// Resets the whole object first, so a failed load leaves no records of an earlier package. It then
// reads the records, runs Validate, and sets up the per-component install directories and the
// starting component.
Status CPackage::Load(const std::string& path, uint32_t stubLength, CHostFileSystem& files) {
  *this = CPackage();
  m_path = path;
  m_stubLength = stubLength;
  if (stubLength == 0) return Status::NotFound(path + " carries no package (its stub length is 0)");
  std::unique_ptr<CReadableFile> file;
  Status opened = files.OpenForRead(path, file);
  if (!opened) return opened;
  const uint64_t fileSize = file->Size();
  if (stubLength > fileSize) {
    return Status::Corruption(path + ": the stub length " + std::to_string(stubLength) +
                              " lies beyond the end of the file (" + std::to_string(fileSize) + " bytes)");
  }
  Status s = LoadRecords(*file, fileSize);
  if (!s) return s;
  s = Validate();
  if (!s) return s;
  for (const CComponent& c : m_components) m_installDirs.push_back(c.defaultDir);
  // The single-page record, when present, picks the starting component; without it the first
  // component is current.
  size_t selected = m_singlePage ? m_singlePage->component : 0;
  if (!m_components.empty()) {
    if (selected >= m_components.size()) {
      return Status::Corruption(path + ": the single-page record names component " + std::to_string(selected) +
                                " of " + std::to_string(m_components.size()));
    }
    m_current = selected;
  }
  // An incomplete data area is known only now that the texts are loaded.
  const uint64_t need = m_dataField + 4 + uint64_t(m_volume0Length);
  // need covers the 4-byte count too, so e.g. a count field at 5000 with 20000 data bytes in this
  // file requires 25004 bytes of file.
  if (fileSize < need) {
    return Status::Corruption(path + " is incomplete: its data area needs " + std::to_string(need) +
                              " bytes of file, the file holds " + std::to_string(fileSize));
  }
  return Status::Ok();
}

// Walks the records from the end of the stub until the end record. Each record is an 8-byte header
// (16-bit tag at 0, flags at 2, 32-bit length at 4) followed by length bytes of payload.
Status CPackage::LoadRecords(CReadableFile& file, uint64_t fileSize) {
  uint64_t pos = m_stubLength;
  for (;;) {
    if (fileSize - pos < kRecordHeaderSize) {
      return Status::Corruption(m_path + " is incomplete: it ends at offset " + std::to_string(fileSize) +
                                " before the end record");
    }
    uint8_t header[kRecordHeaderSize];
    Status s = ReadAt(file, pos, header, sizeof header, m_path);
    if (!s) return s;
    const uint16_t tag = GetLe16(header);
    const uint8_t flags = header[2];
    const uint32_t length = GetLe32(header + 4);
    const std::string where = m_path + ": record at offset " + std::to_string(pos) + " (tag " + Hex(tag) + ")";
    // The end record's length is the size of the whole data area. After its header comes a 32-bit
    // count of the data bytes this file holds, which may not exceed that size.
    if (tag == kTagEnd) {
      m_dataLength = length;
      m_dataField = pos + kRecordHeaderSize;
      // With fewer than 4 bytes left, dataField becomes fileSize, so Load's need check (fileSize +
      // 4 > fileSize) reports the package as incomplete.
      if (fileSize - m_dataField < 4) {
        // Reported as incomplete once the texts are loaded.
        m_volume0Length = 0;
        m_dataField = fileSize;
        return Status::Ok();
      }
      uint8_t d0[4];
      s = ReadAt(file, m_dataField, d0, 4, m_path);
      if (!s) return s;
      m_volume0Length = GetLe32(d0);
      if (m_volume0Length > m_dataLength) {
        return Status::Corruption(where + ": the package file holds " + std::to_string(m_volume0Length) +
                                  " bytes of data, more than the data area's " + std::to_string(m_dataLength));
      }
      return Status::Ok();
    }
    // Records of length zero are stepped over by their header alone, whatever their tag.
    if (length == 0) {
      ++m_skipped;
      pos += kRecordHeaderSize;
      continue;
    }
    const uint64_t remain = fileSize - pos - kRecordHeaderSize;
    if (length > remain) {
      return Status::Corruption(where + ": its length " + std::to_string(length) + " runs past the end of the file (" +
                                std::to_string(remain) + " bytes remain)");
    }
    const uint64_t next = pos + kRecordHeaderSize + length;
    bool skip = !IsKnownTag(tag);
    // The seventh and later component records are skipped. From then on m_componentRecords exceeds
    // 6, so every later list record is skipped too instead of being attached to the sixth
    // component that back() would name.
    if (tag == kTagComponent && m_componentRecords++ >= kMaxComponents) skip = true;
    if (IsComponentTag(tag) && m_componentRecords > kMaxComponents) skip = true;
    if (skip) {
      ++m_skipped;
      pos = next;
      continue;
    }
    // Lists go to m_components.back(), so a list that comes before any component would have
    // nothing to attach to.
    if (IsComponentTag(tag) && m_componentRecords == 0) {
      return Status::Corruption(where + " comes before any component record");
    }
    std::string payload(length, '\0');
    s = ReadAt(file, pos + kRecordHeaderSize, payload.data(), length, m_path);
    if (!s) return s;
    if (flags & kRecordCompressed) {
      // A compressed payload opens with its 32-bit unpacked length. A claim above 64 MiB, or above
      // 1032 bytes per compressed byte, is rejected before inflating; e.g. 10 compressed bytes may
      // claim at most 10320.
      if (length < 4) return Status::Corruption(where + ": a compressed payload of " + std::to_string(length) + " bytes");
      uint32_t unpacked = GetLe32(reinterpret_cast<const uint8_t*>(payload.data()));
      if (unpacked > kMaxRecordSize || unpacked > uint64_t(length - 4) * kMaxExpansion) {
        return Status::Corruption(where + ": its uncompressed length " + std::to_string(unpacked) +
                                  " cannot come from " + std::to_string(length - 4) + " compressed bytes");
      }
      std::string plain;
      s = InflateBuffer(kPackageCoding, payload.data() + 4, length - 4, unpacked, plain);
      if (!s) return Status::Corruption(where + ": " + s.Message());
      payload = std::move(plain);
    }
    // Errors from LoadRecord gain the record's offset and tag through where.
    s = LoadRecord(tag, payload, pos);
    if (!s) return Status::Corruption(where + ": " + s.Message());
    pos = next;
  }
}

// Stores one payload by tag, so a later record with the same tag replaces the earlier one.
// Components are the exception, since they accumulate, and lists go to the latest component.
Status CPackage::LoadRecord(uint16_t tag, const std::string& payload, uint64_t) {
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  auto tooShort = [&](size_t need) {
    return Status::Corruption("the payload holds " + std::to_string(payload.size()) + " bytes, it needs " +
                              std::to_string(need));
  };
  switch (tag) {
    case kTagFlags:
      if (payload.size() < 4) return tooShort(4);
      m_flags = GetLe32(p);
      m_hasFlags = true;
      return Status::Ok();
    case kTagPicture:
      m_picture = payload;
      return ParseBitmap(payload, m_pictureInfo);
    case kTagBackground:
      m_background = payload;
      return ParseBitmap(payload, m_backgroundInfo);
    case kTagTitle:
      // The title ends at its first zero byte, or at the payload's end.
      m_title = payload.substr(0, payload.find('\0'));
      return Status::Ok();
    case kTagTemplates:
      m_templates = payload;
      return Status::Ok();
    case kTagSinglePage:
      if (payload.size() < 4) return tooShort(4);
      m_singlePage = CSinglePage{GetLe16(p), GetLe16(p + 2)};
      return Status::Ok();
    case kTagTitleStyle: {
      // The payload holds two 32-bit colours, then the 60-byte font record; the face name takes
      // the font's last 32 bytes from 28 and is cut at its first zero byte within them.
      if (payload.size() < 8 + kLogFontSize) return tooShort(8 + kLogFontSize);
      CTitleStyle t;
      t.shadowColour = GetLe32(p);
      t.textColour = GetLe32(p + 4);
      const uint8_t* f = p + 8;
      t.font.height = int32_t(GetLe32(f));
      t.font.width = int32_t(GetLe32(f + 4));
      t.font.escapement = int32_t(GetLe32(f + 8));
      t.font.orientation = int32_t(GetLe32(f + 12));
      t.font.weight = int32_t(GetLe32(f + 16));
      t.font.italic = f[20];
      t.font.underline = f[21];
      t.font.strikeOut = f[22];
      t.font.charSet = f[23];
      t.font.outPrecision = f[24];
      t.font.clipPrecision = f[25];
      t.font.quality = f[26];
      t.font.pitchAndFamily = f[27];
      const char* face = reinterpret_cast<const char*>(f + 28);
      t.font.faceName.assign(face, strnlen(face, 32));
      m_titleStyle = t;
      return Status::Ok();
    }
    case kTagComponent: {
      CComponent comp;
      Status s = ParseComponent(payload, comp);
      if (!s) return s;
      m_components.push_back(std::move(comp));
      return Status::Ok();
    }
    case kTagUninstallPrefix:
      m_uninstallPrefix = payload;
      return Status::Ok();
    case kTagFiles:
      return ParseFileList(payload, m_components.back().files);
    case kTagIniEntries:
      return ParseIniList(payload, m_components.back().iniEntries);
    case kTagRegEntries:
      return ParseRegList(payload, m_components.back().regEntries);
    case kTagPatches:
      return ParsePatchList(payload, m_components.back().patches);
    default:
      return Status::Ok();
  }
}

// Runs once all records are in, so a difference entry's base may name an entry of any component,
// including later ones. Data ranges are summed in 64 bits so that an offset near 2^32 cannot wrap.
Status CPackage::Validate() {
  for (size_t ci = 0; ci < m_components.size(); ++ci) {
    const CComponent& comp = m_components[ci];
    for (size_t i = 0; i < comp.files.size(); ++i) {
      const CFileEntry& f = comp.files[i];
      const std::string where = m_path + ": component " + std::to_string(ci) + ", file entry " + std::to_string(i) +
                                " (\"" + f.name + "\")";
      if (EntryHasData(f) && uint64_t(f.dataOffset) + f.storedLength > m_dataLength) {
        return Status::Corruption(where + ": its data (" + std::to_string(f.storedLength) + " bytes at offset " +
                                  std::to_string(f.dataOffset) + ") lies beyond the data area of " +
                                  std::to_string(m_dataLength) + " bytes");
      }
      if (f.flags & kFileDifference) {
        if (f.baseComponent >= m_components.size() || f.baseEntry >= m_components[f.baseComponent].files.size()) {
          return Status::Corruption(where + ": its base entry " + std::to_string(f.baseEntry) + " of component " +
                                    std::to_string(f.baseComponent) + " does not exist");
        }
      }
    }
    // Nothing may be written outside where it belongs, nor under a name
    // Windows reads as another file.
    CDestinationPlace place;
    Status s = CheckComponentDestinations(ci, comp, comp.files, place);
    if (!s) return Status::Corruption(m_path + ": " + place.Describe() + ": " + s.Message());
  }
  return Status::Ok();
}

// The template record opens with 11 32-bit offsets and slot n lies at 4 * n, so e.g. template 3
// needs a record of at least 16 bytes. Offset 0 means absent; a found template is cut at 16384
// bytes or the record's end.
Status CPackage::DialogTemplate(unsigned n, std::string& out) const {
  out.clear();
  const size_t size = m_templates.size();
  if (n >= kTemplateSlots || size_t(n) * 4 + 4 > size) {
    return Status::NotFound(m_path + ": the package has no dialog template " + std::to_string(n));
  }
  uint32_t off = GetLe32(reinterpret_cast<const uint8_t*>(m_templates.data()) + 4 * n);
  if (off == 0) return Status::NotFound(m_path + ": the package has no dialog template " + std::to_string(n));
  if (off >= size) {
    return Status::Corruption(m_path + ": dialog template " + std::to_string(n) + " at offset " + std::to_string(off) +
                              " lies outside its record (" + std::to_string(size) + " bytes)");
  }
  out = m_templates.substr(off, std::min(kTemplateBufferSize, size - off));
  return Status::Ok();
}

// Leaving a component stores its install directory in m_previousDir; selecting the current one
// again keeps the earlier value.
Status CPackage::SelectComponent(size_t index) {
  if (index >= m_components.size()) {
    return Status::InvalidArgument(m_path + ": there is no component " + std::to_string(index));
  }
  if (index != m_current) m_previousDir = m_installDirs[m_current];
  m_current = index;
  return Status::Ok();
}

// Looks up strings of the current component; with no components loaded, every lookup returns the
// empty string.
const std::string& CPackage::String(unsigned table, unsigned index) const {
  static const std::string kEmpty;
  if (m_current >= m_components.size()) return kEmpty;
  return m_components[m_current].String(table, index);
}
