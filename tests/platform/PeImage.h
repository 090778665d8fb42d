// Small PE files built field by field, with a version resource, for the
// tests of the version reader and of the programs that compare versions
// (layout: doc/version-resources.md).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace peimage {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v));
  Put16(b, at + 2, uint16_t(v >> 16));
}
inline void Align4(Bytes& b) { b.resize((b.size() + 3) & ~size_t(3)); }

// One node of a VS_VERSIONINFO tree.
struct VNode {
  std::u16string key;
  uint16_t type = 1;
  uint16_t valueLength = 0;
  Bytes value;
  std::vector<VNode> children;
};

inline void Emit(const VNode& n, Bytes& out) {
  size_t begin = out.size();
  Put16(out, begin + 2, n.valueLength);
  Put16(out, begin + 4, n.type);
  for (char16_t c : n.key) Put16(out, out.size(), c);
  Put16(out, out.size(), 0);
  Align4(out);
  out.insert(out.end(), n.value.begin(), n.value.end());
  for (const VNode& child : n.children) {
    Align4(out);
    Emit(child, out);
  }
  Put16(out, begin, uint16_t(out.size() - begin));
}

inline VNode Str(std::u16string key, std::u16string text) {
  VNode n{std::move(key), 1, uint16_t(text.size() + 1), {}, {}};
  for (char16_t c : text) Put16(n.value, n.value.size(), c);
  Put16(n.value, n.value.size(), 0);
  return n;
}

inline Bytes FixedInfo(uint32_t ms, uint32_t ls) {
  Bytes f(52, 0);
  Put32(f, 0, 0xFEEF04BD);
  Put32(f, 4, 0x00010000);
  Put32(f, 8, ms);
  Put32(f, 12, ls);
  Put32(f, 16, 0x00050000);  // product 5.0.0.7
  Put32(f, 20, 0x00000007);
  Put32(f, 24, 0x3F);
  Put32(f, 28, 0x2);  // prerelease
  Put32(f, 32, 0x40004);  // NT, 32-bit Windows
  Put32(f, 36, 2);  // library
  return f;
}

constexpr size_t kRawOffset = 0x200;
constexpr uint32_t kSectionRva = 0x1000;
constexpr size_t kBlockInSection = 0x58;

// A PE file with one section ".rsrc" holding type -> name -> language ->
// data entry -> `block`. resourceType 16 makes it a version resource.
inline Bytes BuildPe(bool pe32Plus, const Bytes& block, uint32_t resourceType = 16) {
  Bytes f(kRawOffset, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  size_t coff = 0x44;
  Put16(f, coff, pe32Plus ? 0x8664 : 0x14C);
  Put16(f, coff + 2, 1);  // sections
  uint16_t optSize = pe32Plus ? 240 : 224;
  Put16(f, coff + 16, optSize);
  Put16(f, coff + 18, 0x2102);  // executable, DLL
  size_t opt = coff + 20;
  Put16(f, opt, pe32Plus ? 0x20B : 0x10B);
  size_t dirs = opt + (pe32Plus ? 112 : 96);
  Put32(f, opt + (pe32Plus ? 108 : 92), 16);
  size_t rsrcSize = kBlockInSection + block.size();
  Put32(f, dirs + 16, kSectionRva);
  Put32(f, dirs + 20, uint32_t(rsrcSize));
  size_t sec = opt + optSize;
  std::memcpy(&f[sec], ".rsrc\0\0\0", 8);
  Put32(f, sec + 8, uint32_t(rsrcSize));
  Put32(f, sec + 12, kSectionRva);
  Put32(f, sec + 16, uint32_t((rsrcSize + 0x1FF) & ~size_t(0x1FF)));
  Put32(f, sec + 20, kRawOffset);

  Bytes r(kBlockInSection, 0);
  auto dir = [&](size_t at, uint32_t id, uint32_t target) {
    Put16(r, at + 14, 1);  // one ID entry
    Put32(r, at + 16, id);
    Put32(r, at + 20, target);
  };
  dir(0x00, resourceType, 0x80000018);
  dir(0x18, 1, 0x80000030);
  dir(0x30, 0x409, 0x48);
  Put32(r, 0x48, kSectionRva + kBlockInSection);
  Put32(r, 0x4C, uint32_t(block.size()));
  Put32(r, 0x50, 1252);
  r.insert(r.end(), block.begin(), block.end());
  r.resize((r.size() + 0x1FF) & ~size_t(0x1FF));
  f.insert(f.end(), r.begin(), r.end());
  return f;
}

// A library with version ms.ls whose first translation is language and
// code page (language in the low 16 bits), as file bytes.
inline std::string VersionedLibrary(uint32_t ms, uint32_t ls, uint32_t translation) {
  VNode root{u"VS_VERSION_INFO", 0, 52, FixedInfo(ms, ls), {}};
  VNode vfi{u"VarFileInfo", 1, 0, {}, {}};
  VNode t{u"Translation", 0, 4, {}, {}};
  Put32(t.value, 0, translation);
  vfi.children.push_back(t);
  root.children = {vfi};
  Bytes block;
  Emit(root, block);
  Bytes pe = BuildPe(false, block);
  return std::string(pe.begin(), pe.end());
}

}  // namespace peimage
