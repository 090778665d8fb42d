// Writing packages as doc/package-format.md describes them.
#include "packrun/PackageBuilder.h"


#include "platform/ByteIo.h"
#include "packrun/Checksum.h"
#include "packrun/Destination.h"
#include "packrun/PackCompress.h"

using namespace packfmt;

namespace {

// A difference stream: flags, lengths, then the bytes, compressed when that
// makes them smaller.
Status AppendDifferenceStream(const std::string& data, int level, std::string& out) {
  std::string packed;
  Status s = CompressPackageStream(data.data(), data.size(), level, packed);
  if (!s) return s;
  // The compressed form is kept only when it is strictly smaller, so 100 bytes that pack to 100
  // are stored raw and the compressed flag stays clear.
  const bool compress = packed.size() < data.size();
  uint8_t flags = compress ? kStreamCompressed : 0;
  // Lengths up to 65535 take a 16-bit field and longer ones a 32-bit field: 70000 bytes sets
  // kStreamLength32 and writes 4 length bytes. The packed-length flag can only be set together
  // with compression, because a raw stream has no packed length.
  if (data.size() > 0xFFFF) flags |= kStreamLength32;
  if (compress && packed.size() > 0xFFFF) flags |= kStreamPackedLength32;
  out.push_back(char(flags));
  if (flags & kStreamLength32) PutLe32(out, uint32_t(data.size()));
  else PutLe16(out, uint16_t(data.size()));
  // The packed length is written only for a compressed stream, so a reader must check the flags
  // before reading a second length.
  if (compress) {
    if (flags & kStreamPackedLength32) PutLe32(out, uint32_t(packed.size()));
    else PutLe16(out, uint16_t(packed.size()));
    out += packed;
  } else {
    out += data;
  }
  return Status::Ok();
}

Status AppendRecord(uint16_t tag, const std::string& payload, bool compress, std::string& out) {
  uint8_t flags = 0;
  std::string body;
  // Payloads under 32 bytes are never compressed, even when asked. A compressed body starts with
  // the unpacked length as 32 bits, followed by the stream at level 9 whatever the package's level
  // is.
  if (compress && payload.size() >= 32) {
    PutLe32(body, uint32_t(payload.size()));
    Status s = CompressPackageStream(payload.data(), payload.size(), 9, body);
    if (!s) return s;
    flags = kRecordCompressed;
  } else {
    body = payload;
  }
  // The size is checked after compression, so the 4 GiB limit applies to the body as stored.
  if (body.size() > 0xFFFFFFFFu) return Status::InvalidArgument("a record is larger than 4 GiB");
  // Each record has an 8-byte header (16-bit tag, flags byte, zero byte, 32-bit body length), and
  // the body follows directly.
  PutLe16(out, tag);
  out.push_back(char(flags));
  out.push_back('\0');
  PutLe32(out, uint32_t(body.size()));
  out += body;
  return Status::Ok();
}

std::string ComponentPayload(const CComponent& c) {
  // The fixed-size header starts zeroed. Each non-empty text is appended after it, and its offset
  // from the payload start goes into the header slot. An empty text leaves its slot at 0, so the
  // first text written gets offset kComponentRecordSize.
  std::string out(kComponentRecordSize, '\0');
  SetLe32(out, 0, c.flags);  // flags and the reserved field
  SetLe32(out, 16, c.registryRoot);
  auto text = [&](size_t field, const std::string& s) {
    if (s.empty()) return;
    SetLe32(out, field, uint32_t(out.size()));
    PutText(out, s);
  };
  text(4, c.product);
  text(8, c.title);
  text(12, c.defaultDir);
  text(20, c.registryKey);
  text(24, c.registryValue);
  text(28, c.iniFile);
  text(32, c.iniSection);
  text(36, c.iniKey);
  // Table t's offset goes in slot 40 + 4t. The table itself is a 16-bit count followed by its
  // texts, and an empty table leaves the slot at 0.
  for (unsigned t = 0; t < kStringTables; ++t) {
    if (c.tables[t].empty()) continue;
    SetLe32(out, 40 + 4 * t, uint32_t(out.size()));
    PutLe16(out, uint16_t(c.tables[t].size()));
    for (const std::string& s : c.tables[t]) PutText(out, s);
  }
  return out;
}

Status FileListPayload(const std::vector<CFileEntry>& files, std::string& out) {
  // The payload is a 32-bit entry count followed by the entries. Each entry opens with its own
  // 16-bit length, which counts the length field itself.
  PutLe32(out, uint32_t(files.size()));
  for (const CFileEntry& f : files) {
    std::string e;
    PutLe16(e, 0);  // length, set below
    PutLe16(e, 0);  // state: the installer's
    PutLe16(e, f.icon);
    PutLe32(e, f.dataOffset);
    PutLe32(e, f.storedLength);
    PutLe32(e, f.fileLength);
    PutLe32(e, f.checksum);
    // These are six single bytes in this fixed order, followed by a zero 16-bit field.
    for (uint8_t b : {f.flags, f.destination, f.offer, f.shared, f.kind, f.special}) e.push_back(char(b));
    PutLe16(e, 0);
    PutLe16(e, f.baseComponent);
    PutLe32(e, f.baseEntry);
    // The 20-byte version block (two 32-bit halves, 8 zero bytes, language) is present only when
    // either comparison flag is set. A reader therefore needs the flags to know whether to expect
    // it.
    if (f.flags & (kFileCompareVersion | kFileCompareLanguage)) {
      PutLe32(e, f.versionMs);
      PutLe32(e, f.versionLs);
      PutLe64(e, 0);
      PutLe32(e, f.language);
    }
    // The three 64-bit times are present only with kFileTimes.
    if (f.flags & kFileTimes) {
      PutLe64(e, f.creationTime);
      PutLe64(e, f.accessTime);
      PutLe64(e, f.writeTime);
    }
    for (const std::string* s : {&f.name, &f.shortcutFolders, &f.shortcutName, &f.shortcutArgs, &f.desktopName,
                                 &f.desktopArgs}) {
      PutText(e, *s);
    }
    // The limit is 65535 because the finished size is patched into the 16-bit length field below.
    if (e.size() > 0xFFFF) return Status::InvalidArgument("the file entry \"" + f.name + "\" is longer than 65535 bytes");
    // The length is patched little-endian into the first two bytes, which were reserved with a
    // zero at the start.
    e[0] = char(e.size() & 0xFF);
    e[1] = char(e.size() >> 8);
    out += e;
  }
  return Status::Ok();
}

template <class T>
Status CheckCount(const std::vector<T>& v, const char* what) {
  // These counts are written as 16-bit fields, so a larger vector would wrap.
  if (v.size() > 0xFFFF) return Status::InvalidArgument(std::string("more than 65535 ") + what + " in one component");
  return Status::Ok();
}

}  // namespace

Status BuildPackage(const std::string& stubIn, const CPackageInput& in, std::vector<std::string>& volumes) {
  // The vector is cleared first so that earlier contents never mix with this package's volumes.
  volumes.clear();
  // The stub: packrun with its stub length set.
  const std::string marker = StubMarker();
  // Only the first marker is used, matching FindStubField. The field needs kStubFieldSize bytes
  // from the marker onwards.
  size_t at = stubIn.find(marker);
  if (at == std::string::npos || stubIn.size() - at < kStubFieldSize) {
    return Status::InvalidArgument("the stub holds no stub-length field: it is not packrun");
  }
  // A non-zero stub length after the marker means this stub was already turned into a package.
  if (GetLe32(reinterpret_cast<const uint8_t*>(stubIn.data()) + at + kMarkerSize) != 0) {
    return Status::InvalidArgument("the stub already carries a package");
  }
  if (stubIn.size() > 0xFFFFFFFFu) return Status::InvalidArgument("the stub is larger than 4 GiB");
  std::string head = stubIn;
  // The stored stub length is the whole stub's size, so the records begin right after the stub in
  // volume 0.
  SetLe32(head, at + kMarkerSize, uint32_t(stubIn.size()));
  if (in.components.size() > kMaxComponents) {
    return Status::InvalidArgument("a package holds at most 6 components, not " + std::to_string(in.components.size()));
  }
  // packrun refuses a package with such a name, so none is made.
  for (size_t ci = 0; ci < in.components.size(); ++ci) {
    // The destination check sees the entries as given, before offsets, lengths and checksums are
    // filled in.
    std::vector<CFileEntry> entries;
    for (const CPackageFileInput& fi : in.components[ci].files) entries.push_back(fi.entry);
    CDestinationPlace place;
    Status s = CheckComponentDestinations(ci, in.components[ci].component, entries, place);
    if (!s) return Status::InvalidArgument(place.Describe() + ": " + s.Message());
  }

  // The data area, and each entry's place in it.
  std::string data;
  // One list per component, kept parallel to in.components and read back by index when the file
  // records are written.
  std::vector<std::vector<CFileEntry>> lists;
  for (const CComponentInput& c : in.components) {
    std::vector<CFileEntry> entries;
    for (const CPackageFileInput& fi : c.files) {
      CFileEntry f = fi.entry;
      // The state is always written as 0 because the installer sets it.
      f.state = 0;
      // With contents, the length and checksum come from the bytes and override the entry's own
      // values. Without contents (for example a packed entry), the entry's values are kept.
      if (fi.contents) {
        if (fi.contents->size() > 0xFFFFFFFFu) return Status::InvalidArgument(f.name + " is larger than 4 GiB");
        f.fileLength = uint32_t(fi.contents->size());
        f.checksum = ChecksumOf(fi.contents->data(), fi.contents->size());
      }
      // The order of choice is: a difference entry appends its operations stream and then its
      // literals stream, back to back; otherwise pre-packed bytes are copied as they are;
      // otherwise contents are compressed at in.level. An entry with none of these fails.
      if (EntryHasData(f)) {
        size_t start = data.size();
        Status s;
        if (f.flags & kFileDifference) {
          s = AppendDifferenceStream(fi.operations, in.level, data);
          if (s) s = AppendDifferenceStream(fi.literals, in.level, data);
        } else if (fi.packed) {
          data += *fi.packed;
        } else if (fi.contents) {
          s = CompressPackageStream(fi.contents->data(), fi.contents->size(), in.level, data);
        } else {
          s = Status::InvalidArgument("the file entry \"" + f.name + "\" has no contents");
        }
        if (!s) return s;
        // The size is checked after every append so that each offset and length fits in 32 bits.
        if (data.size() > 0xFFFFFFFFu) return Status::InvalidArgument("the data area grows beyond 4 GiB");
        // The offset counts from the start of the data area, not from the start of the file. For a
        // difference entry, the stored length covers both streams.
        f.dataOffset = uint32_t(start);
        f.storedLength = uint32_t(data.size() - start);
      } else {
        f.dataOffset = 0;
        f.storedLength = 0;
      }
      entries.push_back(std::move(f));
    }
    lists.push_back(std::move(entries));
  }

  // The records.
  std::string recs;
  Status s;
  const bool z = in.compressRecords;
  // Raw records come first, copied verbatim with their own flags. They are never compressed,
  // whatever compressRecords says.
  for (const CRawRecord& r : in.rawRecords) {
    PutLe16(recs, r.tag);
    recs.push_back(char(r.flags));
    recs.push_back('\0');
    PutLe32(recs, uint32_t(r.payload.size()));
    recs += r.payload;
  }
  if (in.flags) {
    std::string p;
    PutLe32(p, *in.flags);
    if (!(s = AppendRecord(kTagFlags, p, false, recs))) return s;
  }
  if (!in.picture.empty() && !(s = AppendRecord(kTagPicture, in.picture, z, recs))) return s;
  if (!in.background.empty() && !(s = AppendRecord(kTagBackground, in.background, z, recs))) return s;
  if (!in.title.empty()) {
    std::string p;
    PutText(p, in.title);
    if (!(s = AppendRecord(kTagTitle, p, z, recs))) return s;
  }
  if (in.titleStyle) {
    const CTitleStyle& t = *in.titleStyle;
    std::string p;
    PutLe32(p, t.shadowColour);
    PutLe32(p, t.textColour);
    // Signed font fields are stored as their two's-complement 32-bit patterns.
    for (int32_t v : {t.font.height, t.font.width, t.font.escapement, t.font.orientation, t.font.weight}) {
      PutLe32(p, uint32_t(v));
    }
    for (uint8_t b : {t.font.italic, t.font.underline, t.font.strikeOut, t.font.charSet, t.font.outPrecision,
                      t.font.clipPrecision, t.font.quality, t.font.pitchAndFamily}) {
      p.push_back(char(b));
    }
    // A face name of at most 31 characters is padded to 32 bytes with zeros, so it always ends
    // with at least one zero.
    if (t.font.faceName.size() > 31) return Status::InvalidArgument("the title font's face name is longer than 31");
    std::string face = t.font.faceName;
    face.resize(32, '\0');
    p += face;
    if (!(s = AppendRecord(kTagTitleStyle, p, z, recs))) return s;
  }
  if (!in.templates.empty()) {
    // The record opens with kTemplateSlots 32-bit offsets, and unused slots stay 0. The first
    // template therefore starts at offset 4 * kTemplateSlots. The map yields the templates in
    // ascending number order.
    std::string p(4 * kTemplateSlots, '\0');
    for (const auto& [n, bytes] : in.templates) {
      if (n >= kTemplateSlots) return Status::InvalidArgument("dialog template numbers go from 0 to 10");
      SetLe32(p, 4 * n, uint32_t(p.size()));
      p += bytes;
    }
    if (!(s = AppendRecord(kTagTemplates, p, z, recs))) return s;
  }
  if (in.singlePage) {
    std::string p;
    PutLe16(p, in.singlePage->startPage);
    PutLe16(p, in.singlePage->component);
    if (!(s = AppendRecord(kTagSinglePage, p, false, recs))) return s;
  }
  if (!in.uninstallPrefix.empty() && !(s = AppendRecord(kTagUninstallPrefix, in.uninstallPrefix, z, recs))) return s;
  // For each component the records are written in this order: component, file list, then the INI,
  // registry and patch records where present.
  for (size_t ci = 0; ci < in.components.size(); ++ci) {
    const CComponent& c = in.components[ci].component;
    if (!(s = AppendRecord(kTagComponent, ComponentPayload(c), z, recs))) return s;
    std::string files;
    if (!(s = FileListPayload(lists[ci], files)) || !(s = AppendRecord(kTagFiles, files, z, recs))) return s;
    if (!(s = CheckCount(c.iniEntries, "INI entries")) || !(s = CheckCount(c.regEntries, "registry entries")) ||
        !(s = CheckCount(c.patches, "patches"))) {
      return s;
    }
    if (!c.iniEntries.empty()) {
      std::string p;
      PutLe16(p, uint16_t(c.iniEntries.size()));
      for (const CIniEntry& e : c.iniEntries) {
        p.push_back(char(e.flags));
        for (const std::string* t : {&e.file, &e.section, &e.key, &e.value}) PutText(p, *t);
      }
      if (!(s = AppendRecord(kTagIniEntries, p, z, recs))) return s;
    }
    if (!c.regEntries.empty()) {
      std::string p;
      PutLe16(p, uint16_t(c.regEntries.size()));
      for (const CRegEntry& e : c.regEntries) {
        PutLe32(p, e.root);
        p.push_back(char(e.flags));
        for (const std::string* t : {&e.key, &e.name, &e.value}) PutText(p, *t);
      }
      if (!(s = AppendRecord(kTagRegEntries, p, z, recs))) return s;
    }
    if (!c.patches.empty()) {
      std::string p;
      PutLe16(p, uint16_t(c.patches.size()));
      for (const CPatchEntry& e : c.patches) {
        PutLe32(p, e.offset);
        PutLe32(p, uint32_t(e.pattern.size()));
        // Five zero bytes sit between the pattern length and the file text.
        p.append(5, '\0');
        PutText(p, e.file);
        PutText(p, e.replacement);
        p += e.pattern;
      }
      if (!(s = AppendRecord(kTagPatches, p, z, recs))) return s;
    }
  }
  // The end record carries tag kTagEnd and a zero 16-bit field. In place of a record length it
  // holds the total data length.
  PutLe16(recs, kTagEnd);
  PutLe16(recs, 0);
  PutLe32(recs, uint32_t(data.size()));

  // Volume 0 holds as much data as fits; the rest goes to further volumes.
  const uint64_t fixed = head.size() + recs.size() + 4;
  uint64_t part0 = data.size();
  if (in.volumeSize) {
    if (in.volumeSize < fixed) {
      return Status::InvalidArgument("the volume size " + std::to_string(in.volumeSize) +
                                     " is smaller than the stub and the records (" + std::to_string(fixed) + " bytes)");
    }
    if (in.volumeSize <= 4) return Status::InvalidArgument("the volume size must exceed 4 bytes");
    // For example, with a volume size of 1000, a fixed part of 600 and 1500 data bytes, volume 0
    // carries 400 bytes. Each further volume carries up to 996 bytes after its own 4-byte length,
    // giving 996 and then 104.
    part0 = std::min<uint64_t>(part0, in.volumeSize - fixed);
  }
  std::string v0 = std::move(head);
  v0 += recs;
  // This is volume 0's part-length field, placed right after the end record.
  PutLe32(v0, uint32_t(part0));
  v0.append(data, 0, size_t(part0));
  volumes.push_back(std::move(v0));
  // With volumeSize 0, part0 equals the whole data length, so this loop never runs and volumeSize
  // - 4 is never computed.
  for (uint64_t pos = part0; pos < data.size();) {
    uint64_t n = std::min<uint64_t>(data.size() - pos, in.volumeSize - 4);
    std::string v;
    PutLe32(v, uint32_t(n));
    v.append(data, size_t(pos), size_t(n));
    volumes.push_back(std::move(v));
    pos += n;
  }
  // The limit allows volume 0 plus at most 999 further volumes. It is checked only after all
  // volumes have been built.
  if (volumes.size() > 1000) return Status::InvalidArgument("the package would need more than 999 volumes");
  return Status::Ok();
}

Status WritePackage(const std::string& stubPath, const CPackageInput& input, const std::string& path,
                    CHostFileSystem& files) {
  std::string stub;
  Status s = files.ReadFile(stubPath, stub);
  if (!s) return s;
  std::vector<std::string> volumes;
  s = BuildPackage(stub, input, volumes);
  if (!s) return s;
  for (size_t k = 0; k < volumes.size(); ++k) {
    // Volume 0 is written to path itself and volume k to VolumeName(path, k). A failure stops the
    // loop and leaves the volumes already written in place.
    const std::string name = k == 0 ? path : VolumeName(path, unsigned(k));
    s = files.ReplaceFile(name, volumes[k]);
    if (!s) return s;
  }
  // Only the package file is made executable, and only after every volume has been written.
  return files.SetExecutable(path);
}
