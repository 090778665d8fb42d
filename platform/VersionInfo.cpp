// Reads VS_VERSIONINFO from PE files. The layout of every structure read here
// is written down in doc/version-resources.md; the offsets below follow it.
//
// All input is hostile: every structure is read through CSource::Read after
// its offset and length were checked against what the file (and the section
// holding it) really contains, every length is bounded before anything is
// allocated from it, and the resource tree walk has a fixed depth and refuses
// a directory that refers back to one on its own path.
#include "platform/VersionInfo.h"

#include "platform/Utf16.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/CaseFold.h"
#include "platform/HostFileSystem.h"

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kResourceDirIndex = 2;
// A VS_VERSIONINFO block states its length in 16 bits, so no more is ever read.
constexpr size_t kMaxVersionBlock = 0xFFFF;
// type -> name -> language: three directories, then the data entry.
constexpr int kResourceLevels = 3;
constexpr size_t kBlockHeader = 6;  // wLength, wValueLength, wType

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
  return buf;
}

// Converts `units` UTF-16LE code units to UTF-8.
std::string Utf16LeToUtf8(const uint8_t* p, size_t units) {
  std::u16string text(units, u'\0');
  for (size_t i = 0; i < units; ++i) text[i] = char16_t(Le16(p + 2 * i));
  return Utf16ToUtf8(text);
}

size_t Align4(size_t pos) { return (pos + 3) & ~size_t(3); }

// ---------------------------------------------------------------------------
// The version block

// One node of the VS_VERSIONINFO tree: [begin, end) within the block.
struct Node {
  size_t begin = 0;
  size_t end = 0;
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::string key;
  size_t valueBegin = 0;  // 4-aligned position after the key
};

class CBlockParser {
 public:
  // `base` is where the block lies in its file, so that messages name the file offset.
  CBlockParser(const uint8_t* data, size_t size, std::string_view name, uint64_t base)
      : m_data(data), m_size(size), m_name(name), m_base(base) {}

  Status Parse(VersionInfo& out) {
    Node root;
    if (m_size < kBlockHeader) return Corrupt(0, "is too short for a version block");
    Status s = ReadNode(0, m_size, root);
    if (!s) return s;
    if (root.key != "VS_VERSION_INFO")
      return Corrupt(0, "does not start with the key VS_VERSION_INFO");
    size_t childrenBegin = root.valueBegin;
    if (root.valueLength != 0) {
      if (root.valueLength < kFixedInfoSize || root.valueLength > root.end - root.valueBegin)
        return Corrupt(root.valueBegin, "has a fixed file information of " +
                                            std::to_string(root.valueLength) + " bytes");
      const uint8_t* f = m_data + root.valueBegin;
      if (Le32(f) != kFixedInfoSignature)
        return Corrupt(root.valueBegin, "has a fixed file information without its signature");
      VersionFixedInfo& fixed = out.fixed;
      fixed.fileVersionMS = Le32(f + 8);
      fixed.fileVersionLS = Le32(f + 12);
      fixed.productVersionMS = Le32(f + 16);
      fixed.productVersionLS = Le32(f + 20);
      fixed.fileFlagsMask = Le32(f + 24);
      fixed.fileFlags = Le32(f + 28);
      fixed.fileOS = Le32(f + 32);
      fixed.fileType = Le32(f + 36);
      fixed.fileSubtype = Le32(f + 40);
      fixed.fileDateMS = Le32(f + 44);
      fixed.fileDateLS = Le32(f + 48);
      out.hasFixedInfo = true;
      childrenBegin = root.valueBegin + root.valueLength;
    }
    return ForEachChild(root, childrenBegin, [&](const Node& child) -> Status {
      if (EqualsNoCase(child.key, "StringFileInfo")) return ReadStringFileInfo(child, out);
      if (EqualsNoCase(child.key, "VarFileInfo")) return ReadVarFileInfo(child, out);
      return Status::Ok();  // unknown children are skipped, as Windows does
    });
  }

 private:
  Status Corrupt(size_t offset, const std::string& what) const {
    return Status::Corruption(std::string(m_name) + ": version block at offset " + Hex(m_base + offset) + " " + what);
  }

  // Reads the header and key of the node at `begin`, which must end by `limit`.
  Status ReadNode(size_t begin, size_t limit, Node& node) const {
    if (limit - begin < kBlockHeader) return Corrupt(begin, "is cut short");
    const uint8_t* p = m_data + begin;
    size_t length = Le16(p);
    if (length < kBlockHeader) return Corrupt(begin, "states a length of " + std::to_string(length));
    if (length > limit - begin)
      return Corrupt(begin, "states a length of " + std::to_string(length) + " but only " +
                                std::to_string(limit - begin) + " bytes remain");
    node.begin = begin;
    node.end = begin + length;
    node.valueLength = Le16(p + 2);
    node.type = Le16(p + 4);
    size_t keyBegin = begin + kBlockHeader;
    size_t units = 0;
    for (;;) {
      size_t at = keyBegin + 2 * units;
      if (at + 2 > node.end) return Corrupt(begin, "has a key without its terminating zero");
      if (Le16(m_data + at) == 0) break;
      ++units;
    }
    node.key = Utf16LeToUtf8(m_data + keyBegin, units);
    node.valueBegin = std::min(Align4(keyBegin + 2 * units + 2), node.end);
    return Status::Ok();
  }

  // Calls `fn` for each child of `parent`, the first at `from` (4-aligned).
  template <typename Fn>
  Status ForEachChild(const Node& parent, size_t from, Fn fn) const {
    size_t pos = Align4(from);
    // Each child takes at least kBlockHeader bytes, so the walk ends.
    while (pos < parent.end && parent.end - pos >= kBlockHeader) {
      // A zero length is the padding some tools leave after the last child.
      if (Le16(m_data + pos) == 0) break;
      Node child;
      Status s = ReadNode(pos, parent.end, child);
      if (!s) return s;
      s = fn(child);
      if (!s) return s;
      pos = Align4(child.end);
    }
    return Status::Ok();
  }

  Status ReadStringFileInfo(const Node& info, VersionInfo& out) const {
    return ForEachChild(info, info.valueBegin, [&](const Node& table) -> Status {
      VersionStringTable t;
      t.key = table.key;
      Status s = ForEachChild(table, table.valueBegin, [&](const Node& str) -> Status {
        // wValueLength counts characters for most writers and bytes for some;
        // either way the text ends at its zero or at the end of the String.
        size_t end = str.valueLength == 0 ? str.valueBegin
                                          : std::min(str.end, str.valueBegin + 2 * size_t(str.valueLength));
        size_t units = 0;
        while (str.valueBegin + 2 * units + 2 <= end && Le16(m_data + str.valueBegin + 2 * units) != 0) ++units;
        t.strings.emplace_back(str.key, Utf16LeToUtf8(m_data + str.valueBegin, units));
        return Status::Ok();
      });
      if (!s) return s;
      out.stringTables.push_back(std::move(t));
      return Status::Ok();
    });
  }

  Status ReadVarFileInfo(const Node& info, VersionInfo& out) const {
    return ForEachChild(info, info.valueBegin, [&](const Node& var) -> Status {
      if (!EqualsNoCase(var.key, "Translation")) return Status::Ok();
      size_t bytes = std::min(size_t(var.valueLength), var.end - var.valueBegin);
      for (size_t at = var.valueBegin; at + 4 <= var.valueBegin + bytes; at += 4)
        out.translations.push_back({Le16(m_data + at), Le16(m_data + at + 2)});
      return Status::Ok();
    });
  }

  const uint8_t* m_data;
  size_t m_size;
  std::string_view m_name;
  uint64_t m_base;
};

// ---------------------------------------------------------------------------
// The PE file around it

// Random access to the bytes of a PE file. Callers check ranges against
// Size() first, so Read fails only when the medium does.
class CSource {
 public:
  virtual ~CSource() = default;
  virtual uint64_t Size() const = 0;
  virtual Status Read(uint64_t offset, size_t len, uint8_t* dst) = 0;
};

class CMemorySource : public CSource {
 public:
  CMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  Status Read(uint64_t offset, size_t len, uint8_t* dst) override {
    if (offset > m_size || len > m_size - offset) return Status::IOError("read beyond the image");
    if (len != 0) std::memcpy(dst, m_data + offset, len);
    return Status::Ok();
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

// Reads a host file through a 4 KiB window, so that the headers and the
// resource directory entries, which lie close together, cost one system call
// each rather than one per field.
class CFileSource : public CSource {
 public:
  static constexpr size_t kWindow = 4096;

  CFileSource(CReadableFile& file, std::string path) : m_file(file), m_size(file.Size()), m_path(std::move(path)) {}
  uint64_t Size() const override { return m_size; }

  Status Read(uint64_t offset, size_t len, uint8_t* dst) override {
    if (offset > m_size || len > m_size - offset) return Status::IOError(m_path + ": read beyond the end of the file");
    if (offset >= m_windowOffset && offset - m_windowOffset + len <= m_windowLength) {
      std::memcpy(dst, m_window + (offset - m_windowOffset), len);
      return Status::Ok();
    }
    if (len > kWindow) return ReadExact(offset, len, dst);
    size_t want = size_t(std::min<uint64_t>(kWindow, m_size - offset));
    m_windowLength = 0;
    Status s = ReadExact(offset, want, m_window);
    if (!s) return s;
    m_windowOffset = offset;
    m_windowLength = want;
    std::memcpy(dst, m_window, len);
    return Status::Ok();
  }

 private:
  Status ReadExact(uint64_t offset, size_t len, uint8_t* dst) {
    while (len > 0) {
      size_t n = 0;
      Status s = m_file.ReadAt(offset, dst, len, n);
      if (!s) return s;
      // The file shrank while it was read.
      if (n == 0) return Status::IOError(m_path + ": file ended early at offset " + Hex(offset));
      dst += n;
      offset += n;
      len -= n;
    }
    return Status::Ok();
  }

  CReadableFile& m_file;
  uint64_t m_size;
  std::string m_path;
  uint8_t m_window[kWindow];
  uint64_t m_windowOffset = 0;
  size_t m_windowLength = 0;
};

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

class CPeReader {
 public:
  CPeReader(CSource& src, std::string_view name) : m_src(src), m_name(name) {}

  Status Read(VersionInfo& out) {
    Status s = ReadHeaders();
    if (!s) return s;
    std::vector<uint8_t> block;
    uint64_t blockOffset = 0;
    s = FindVersionBlock(block, blockOffset);
    if (!s) return s;
    return CBlockParser(block.data(), block.size(), m_name, blockOffset).Parse(out);
  }

 private:
  Status Corrupt(uint64_t offset, const std::string& what) const {
    return Status::Corruption(std::string(m_name) + ": " + what + " at offset " + Hex(offset));
  }
  bool InFile(uint64_t offset, uint64_t len) const {
    return offset <= m_src.Size() && len <= m_src.Size() - offset;
  }
  Status ReadAt(uint64_t offset, size_t len, uint8_t* dst, const char* what) {
    if (!InFile(offset, len)) return Corrupt(offset, std::string(what) + " lies beyond the end of the file");
    return m_src.Read(offset, len, dst);
  }

  Status ReadHeaders() {
    uint8_t dos[64];
    if (m_src.Size() < sizeof dos) return Status::NotSupported(std::string(m_name) + ": not a Windows program file");
    Status s = m_src.Read(0, sizeof dos, dos);
    if (!s) return s;
    if (dos[0] != 'M' || dos[1] != 'Z') return Status::NotSupported(std::string(m_name) + ": not a Windows program file");
    uint64_t peOffset = Le32(dos + 0x3C);
    uint8_t pe[24];  // signature and COFF header
    if (!InFile(peOffset, sizeof pe))
      return Status::NotSupported(std::string(m_name) + ": a DOS program without a PE header");
    s = m_src.Read(peOffset, sizeof pe, pe);
    if (!s) return s;
    if (std::memcmp(pe, "PE\0\0", 4) != 0) {
      if ((pe[0] == 'N' && pe[1] == 'E') || (pe[0] == 'L' && (pe[1] == 'E' || pe[1] == 'X')))
        return Status::NotSupported(std::string(m_name) + ": a 16-bit " + std::string(reinterpret_cast<char*>(pe), 2) +
                                    " file; only PE files are read for version resources");
      return Status::NotSupported(std::string(m_name) + ": a DOS program without a PE header");
    }
    uint16_t sectionCount = Le16(pe + 4 + 2);
    uint16_t optionalSize = Le16(pe + 4 + 16);
    uint64_t optionalOffset = peOffset + sizeof pe;

    // The optional header: its magic says where the data directories start.
    uint8_t magicBytes[2];
    if (optionalSize < 2) return Corrupt(optionalOffset, "optional header is missing");
    s = ReadAt(optionalOffset, 2, magicBytes, "optional header");
    if (!s) return s;
    uint16_t magic = Le16(magicBytes);
    size_t countField, dirsField;
    if (magic == kMagicPe32) {
      countField = 92;
      dirsField = 96;
    } else if (magic == kMagicPe32Plus) {
      countField = 108;
      dirsField = 112;
    } else {
      return Corrupt(optionalOffset, "optional header has the unknown magic " + Hex(magic));
    }
    size_t needed = dirsField + 8 * (kResourceDirIndex + 1);
    if (optionalSize < needed) return Status::NotFound(std::string(m_name) + ": has no resources");
    uint8_t count[4];
    s = ReadAt(optionalOffset + countField, 4, count, "optional header");
    if (!s) return s;
    if (Le32(count) <= kResourceDirIndex) return Status::NotFound(std::string(m_name) + ": has no resources");
    uint8_t dir[8];
    s = ReadAt(optionalOffset + dirsField + 8 * kResourceDirIndex, 8, dir, "optional header");
    if (!s) return s;
    m_resourceRva = Le32(dir);
    m_resourceSize = Le32(dir + 4);

    // The section table, needed to turn addresses into file offsets.
    uint64_t tableOffset = optionalOffset + optionalSize;
    if (!InFile(tableOffset, uint64_t(sectionCount) * 40))
      return Corrupt(tableOffset, "section table of " + std::to_string(sectionCount) +
                                      " sections lies beyond the end of the file");
    m_sections.reserve(sectionCount);
    for (uint16_t i = 0; i < sectionCount; ++i) {
      uint8_t sh[40];
      s = m_src.Read(tableOffset + 40 * uint64_t(i), sizeof sh, sh);
      if (!s) return s;
      m_sections.push_back({Le32(sh + 12), Le32(sh + 8), Le32(sh + 16), Le32(sh + 20)});
    }
    return Status::Ok();
  }

  // Turns a relative virtual address into a file offset and the number of
  // bytes from there that the file really holds for its section.
  Status MapRva(uint32_t rva, const char* what, uint64_t& offset, uint64_t& available) const {
    for (const Section& sec : m_sections) {
      uint64_t span = sec.virtualSize != 0 ? sec.virtualSize : sec.rawSize;
      if (rva < sec.virtualAddress || rva - sec.virtualAddress >= span) continue;
      uint64_t delta = rva - sec.virtualAddress;
      uint64_t held = std::min<uint64_t>(sec.rawSize, span);
      offset = uint64_t(sec.rawOffset) + delta;
      if (delta >= held || offset >= m_src.Size())
        return Status::Corruption(std::string(m_name) + ": " + what + " at address " + Hex(rva) +
                                  " is not held in the file");
      available = std::min(held - delta, m_src.Size() - offset);
      return Status::Ok();
    }
    return Status::Corruption(std::string(m_name) + ": " + what + " at address " + Hex(rva) +
                              " lies in no section");
  }

  // Walks type -> name -> language and copies the version block into `block`.
  Status FindVersionBlock(std::vector<uint8_t>& block, uint64_t& blockOffset) {
    if (m_resourceRva == 0 || m_resourceSize == 0) return Status::NotFound(std::string(m_name) + ": has no resources");
    uint64_t root, rootAvailable;
    Status s = MapRva(m_resourceRva, "resource directory", root, rootAvailable);
    if (!s) return s;

    uint32_t visited[kResourceLevels] = {};
    uint32_t dirRel = 0;  // offsets in the tree count from the root directory
    uint32_t entryTarget = 0;
    for (int level = 0; level < kResourceLevels; ++level) {
      for (int k = 0; k < level; ++k)
        if (visited[k] == dirRel) return Corrupt(root + dirRel, "resource directory refers back to itself");
      visited[level] = dirRel;
      uint8_t hdr[16];
      if (uint64_t(dirRel) + sizeof hdr > rootAvailable)
        return Corrupt(root + dirRel, "resource directory lies beyond its section");
      s = m_src.Read(root + dirRel, sizeof hdr, hdr);
      if (!s) return s;
      uint64_t entries = uint64_t(Le16(hdr + 12)) + Le16(hdr + 14);
      if (uint64_t(dirRel) + sizeof hdr + 8 * entries > rootAvailable)
        return Corrupt(root + dirRel, "resource directory of " + std::to_string(entries) +
                                          " entries runs beyond its section");
      bool found = false;
      for (uint64_t i = 0; i < entries && !found; ++i) {
        uint8_t e[8];
        s = m_src.Read(root + dirRel + sizeof hdr + 8 * i, sizeof e, e);
        if (!s) return s;
        uint32_t id = Le32(e);
        // The version resource is found by its type number; below it the
        // first name and the first language are taken, whatever they are.
        if (level == 0 && id != kRtVersion) continue;
        found = true;
        entryTarget = Le32(e + 4);
      }
      if (!found) return Status::NotFound(std::string(m_name) + ": has no version resource");
      bool isDirectory = (entryTarget & 0x80000000u) != 0;
      if (level + 1 < kResourceLevels) {
        if (!isDirectory)
          return Corrupt(root + dirRel, "resource directory entry of level " + std::to_string(level + 1) +
                                            " names data where a directory belongs");
        dirRel = entryTarget & 0x7FFFFFFFu;
      } else if (isDirectory) {
        return Corrupt(root + dirRel, "resource language entry names a directory where data belongs");
      }
    }

    uint8_t data[16];
    if (uint64_t(entryTarget) + sizeof data > rootAvailable)
      return Corrupt(root + entryTarget, "resource data entry lies beyond its section");
    s = m_src.Read(root + entryTarget, sizeof data, data);
    if (!s) return s;
    uint32_t dataRva = Le32(data);
    uint32_t dataSize = Le32(data + 4);
    uint64_t offset, available;
    s = MapRva(dataRva, "version resource", offset, available);
    if (!s) return s;
    // The block's own length, checked by the parser, says how much of this
    // is used; a larger stated size is only padding.
    size_t take = size_t(std::min<uint64_t>({dataSize, kMaxVersionBlock, available}));
    if (take < kBlockHeader) return Corrupt(offset, "version resource is cut short");
    block.resize(take);
    blockOffset = offset;
    return m_src.Read(offset, take, block.data());
  }

  CSource& m_src;
  std::string_view m_name;
  uint32_t m_resourceRva = 0;
  uint32_t m_resourceSize = 0;
  std::vector<Section> m_sections;
};

}  // namespace

std::array<uint16_t, 4> VersionInfo::FileVersion() const {
  return {uint16_t(fixed.fileVersionMS >> 16), uint16_t(fixed.fileVersionMS), uint16_t(fixed.fileVersionLS >> 16),
          uint16_t(fixed.fileVersionLS)};
}

std::array<uint16_t, 4> VersionInfo::ProductVersion() const {
  return {uint16_t(fixed.productVersionMS >> 16), uint16_t(fixed.productVersionMS),
          uint16_t(fixed.productVersionLS >> 16), uint16_t(fixed.productVersionLS)};
}

uint64_t VersionInfo::FileVersionNumber() const {
  return (uint64_t(fixed.fileVersionMS) << 32) | fixed.fileVersionLS;
}

std::string VersionInfo::FileVersionText() const {
  if (stringTables.empty()) return "";
  for (const auto& [name, value] : stringTables.front().strings)
    if (EqualsNoCase(name, "FileVersion")) return value;
  return "";
}

const std::string* VersionInfo::FindString(std::string_view tableKey, std::string_view name) const {
  for (const VersionStringTable& table : stringTables) {
    if (!EqualsNoCase(table.key, tableKey)) continue;
    for (const auto& [key, value] : table.strings)
      if (EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

Status ParseVersionBlock(const uint8_t* data, size_t size, VersionInfo& out, std::string_view name) {
  out = VersionInfo{};
  VersionInfo parsed;
  Status s = CBlockParser(data, size, name, 0).Parse(parsed);
  if (s) out = std::move(parsed);
  return s;
}

Status ParseVersionInfo(const uint8_t* data, size_t size, VersionInfo& out, std::string_view name) {
  out = VersionInfo{};
  CMemorySource src(data, size);
  VersionInfo parsed;
  Status s = CPeReader(src, name).Read(parsed);
  if (s) out = std::move(parsed);
  return s;
}

Status ReadVersionInfo(CReadableFile& file, std::string_view name, VersionInfo& out) {
  out = VersionInfo{};
  VersionInfo parsed;
  CFileSource src(file, std::string(name));
  Status s = CPeReader(src, std::string(name)).Read(parsed);
  if (s) out = std::move(parsed);
  return s;
}

Status ReadVersionInfo(const std::string& hostPath, VersionInfo& out) {
  out = VersionInfo{};
  std::unique_ptr<CReadableFile> file;
  Status s = HostFileSystem().OpenForRead(hostPath, file);
  if (!s) return s;
  return ReadVersionInfo(*file, hostPath, out);
}

VersionFileLocation FindVersionFile(CFileSystem& fs, bool shared, std::string_view name, const std::string& windowsDir,
                                    const std::string& systemDir, const std::string& appDir) {
  auto join = [&](const std::string& dir) {
    return dir.empty() || dir.back() == '\\' ? dir + std::string(name) : dir + "\\" + std::string(name);
  };
  VersionFileLocation at;
  for (const std::string* dir : {&systemDir, &windowsDir, &appDir}) {
    if (dir->empty() || fs.GetFileAttributes(join(*dir)) == INVALID_FILE_ATTRIBUTES) continue;
    at.currentDir = *dir;
    at.inUse = fs.CheckInUse(join(*dir)).GetCode() == Status::Code::kBusy;
    break;
  }
  if (!shared) at.destinationDir = appDir;
  else if (at.currentDir == windowsDir || at.currentDir == systemDir) at.destinationDir = at.currentDir;
  else at.destinationDir = systemDir;
  return at;
}
