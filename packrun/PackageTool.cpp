/*
 * Formats a listing of a loaded package and checks its stored file data. ListPackage only reads
 * the CPackage and appends text for its package-wide records and for each component's strings,
 * files, ini, registry and patch entries. VerifyPackage passes every file entry that carries data
 * through one shared CDataReader. VerifyEntry seeks to the entry's offset and inflates plain
 * entries into a checksumming sink, then compares the length and checksum. A difference entry is
 * checked as two streams, inflated into a discarding sink. Corruption is reported per entry and
 * checking goes on, while a cancellation ends it at once.
 */
#include "packrun/PackageTool.h"

#include <cstdarg>
#include <cstdio>

#include "platform/ByteIo.h"
#include "packrun/Checksum.h"
#include "packrun/DataReader.h"
#include "packrun/Inflate.h"
#include "packrun/Package.h"

using namespace packfmt;

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 511 characters is cut off at the 512-byte buffer.
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Destination codes 0 to 3 have names; any other code is shown as unknown.
const char* DestinationName(uint8_t d) {
  switch (d) {
    case 0: return "installation directory";
    case 1: return "Windows directory";
    case 2: return "shared system file";
    case 3: return "fonts folder";
    default: return "unknown destination";
  }
}

const char* KindName(uint8_t k) {
  switch (k) {
    case kKindFile: return "file";
    case kKindRecorded: return "file recorded for uninstallation";
    case kKindInPlace: return "file used where it is";
    case kKindDirectory: return "directory";
    default: return "unknown kind";
  }
}

std::string BitmapText(const CBitmapInfo& b, size_t bytes) {
  return Format("bitmap %d x %d, %u bits per pixel, %u colours, %zu bytes", b.width, b.height, unsigned(b.bitCount),
                b.colours, bytes);
}

// Counts and checksums what the inflater produces.
class CChecksumSink : public CInflateSink {
 public:
  // The checksum is updated in the order the inflater writes, so Value() covers the whole output
  // once Inflate returns.
  Status Write(const uint8_t* data, size_t n) override {
    m_checksum.Update(data, n);
    return Status::Ok();
  }
  uint32_t Value() const { return m_checksum.Value(); }

 private:
  CChecksum m_checksum;
};

// Used for difference streams, which are checked only for their decompressed length.
class CDiscardSink : public CInflateSink {
 public:
  Status Write(const uint8_t*, size_t) override { return Status::Ok(); }
};

// A short read becomes Corruption naming the reader's position. A failing read keeps its own
// status.
Status ReadExact(CDataReader& reader, uint8_t* buf, size_t n) {
  size_t got = 0;
  Status s = reader.Read(buf, n, got);
  if (s && got < n) s = Status::Corruption("the data area ends at " + reader.Where());
  return s;
}

// One stream of a difference entry; left counts the entry's stored bytes.
Status VerifyDifferenceStream(CDataReader& reader, uint64_t& left, const char* which) {
  // Charges n bytes to left before each read, so neither stream can read past storedLength. left
  // is shared by both streams of the entry.
  auto take = [&](size_t n) -> Status {
    if (n > left) return Status::Corruption(std::string("the ") + which + " stream runs past the entry's stored length");
    left -= n;
    return Status::Ok();
  };
  uint8_t flags = 0;
  Status s = take(1);
  if (s) s = ReadExact(reader, &flags, 1);
  if (!s) return s;
  uint8_t buf[4];
  // Layout: one flags byte, the unpacked length in 2 or 4 little-endian bytes and, for compressed
  // streams, the packed length in 2 or 4 bytes before the data. Example: a compressed stream with
  // two short lengths costs 1+2+2 bytes plus the packed bytes.
  size_t lenSize = (flags & kStreamLength32) ? 4 : 2;
  if (!(s = take(lenSize)) || !(s = ReadExact(reader, buf, lenSize))) return s;
  uint32_t length = lenSize == 4 ? GetLe32(buf) : GetLe16(buf);
  // An uncompressed stream is skipped by seeking over it, without being read.
  if (!(flags & kStreamCompressed)) {
    if (!(s = take(length))) return s;
    return reader.Seek(reader.Position() + length);
  }
  size_t packedSize = (flags & kStreamPackedLength32) ? 4 : 2;
  if (!(s = take(packedSize)) || !(s = ReadExact(reader, buf, packedSize))) return s;
  uint32_t packed = packedSize == 4 ? GetLe32(buf) : GetLe16(buf);
  if (!(s = take(packed))) return s;
  const uint64_t start = reader.Position();
  // The source is limited to the packed bytes, so inflation cannot run into the next stream.
  CDataSource source(reader, packed);
  CDiscardSink sink;
  uint64_t produced = 0;
  s = Inflate(kPackageCoding, source, sink, length, produced);
  if (!s && s.GetCode() != Status::Code::kCorruption) return s;
  if (!s) return Status::Corruption(std::string("the ") + which + " stream at data offset " + std::to_string(start) +
                                    ": " + s.Message());
  if (produced != length) {
    return Status::Corruption(std::string("the ") + which + " stream decompresses to " + std::to_string(produced) +
                              " bytes instead of " + std::to_string(length));
  }
  // Seeks to the end of the packed data however much the inflater consumed, so the literal stream
  // starts where the layout puts it.
  return reader.Seek(start + packed);
}

Status VerifyEntry(CDataReader& reader, const CFileEntry& f) {
  Status s = reader.Seek(f.dataOffset);
  if (!s) return s;
  if (f.flags & kFileDifference) {
    // The two streams share the stored-length budget, and no checksum is compared for difference
    // entries.
    uint64_t left = f.storedLength;
    s = VerifyDifferenceStream(reader, left, "operations");
    if (s) s = VerifyDifferenceStream(reader, left, "literal");
    return s;
  }
  // An entry with no stored and no file bytes passes without inflating.
  if (f.storedLength == 0 && f.fileLength == 0) return Status::Ok();
  CDataSource source(reader, f.storedLength);
  CChecksumSink sink;
  uint64_t produced = 0;
  s = Inflate(kPackageCoding, source, sink, f.fileLength, produced);
  // A cancelled question or a read error keeps its kind; damage gets the place.
  if (!s && s.GetCode() != Status::Code::kCorruption) return s;
  if (!s) return Status::Corruption("data at offset " + std::to_string(f.dataOffset) + ": " + s.Message());
  if (produced != f.fileLength) {
    return Status::Corruption("data at offset " + std::to_string(f.dataOffset) + " decompresses to " +
                              std::to_string(produced) + " bytes instead of the file length " +
                              std::to_string(f.fileLength));
  }
  // Only reached when the length matched, so the checksum covers exactly fileLength bytes.
  if (sink.Value() != f.checksum) {
    return Status::Corruption(Format("checksum mismatch: the entry states 0x%08X, the data gives 0x%08X", f.checksum,
                                     sink.Value()));
  }
  return Status::Ok();
}

}  // namespace

// Optional parts appear only when the package has them.
std::string ListPackage(const CPackage& p) {
  std::string out;
  out += Format("package %s: stub %u bytes, data area %u bytes (%u in the package file)\n", p.Path().c_str(),
                p.StubLength(), p.DataLength(), p.Volume0Length());
  if (p.HasFlagsRecord()) {
    out += Format("flags 0x%08X%s%s\n", p.Flags(), (p.Flags() & kPackageFullScreen) ? ", full-screen background" : "",
                  (p.Flags() & kPackageRunOtherUninstallers) ? ", runs the other components' uninstallers" : "");
  }
  if (!p.Title().empty()) out += "title " + Quote(p.Title()) + "\n";
  if (!p.Picture().empty()) out += "picture: " + BitmapText(p.PictureInfo(), p.Picture().size()) + "\n";
  if (!p.Background().empty()) out += "background: " + BitmapText(p.BackgroundInfo(), p.Background().size()) + "\n";
  if (const auto& t = p.TitleStyle()) {
    out += Format("title style: shadow 0x%06X, text 0x%06X, font \"%s\" height %d weight %d\n", t->shadowColour,
                  t->textColour, t->font.faceName.c_str(), t->font.height, t->font.weight);
  }
  if (!p.TemplatesPayload().empty()) {
    out += "dialog templates:";
    for (unsigned n = 0; n < kTemplateSlots; ++n) {
      std::string t;
      // Slots reported as not found are left out; any other error is shown as damaged.
      Status s = p.DialogTemplate(n, t);
      if (s) out += Format(" %u (%zu bytes)", n, t.size());
      else if (!s.IsNotFound()) out += Format(" %u (damaged)", n);
    }
    out += "\n";
  }
  if (const auto& sp = p.SinglePage()) {
    out += Format("single page: start page %u, component %u\n", sp->startPage, sp->component);
  }
  if (!p.UninstallPrefix().empty()) out += Format("uninstaller prefix: %zu bytes\n", p.UninstallPrefix().size());
  if (p.SkippedRecords()) out += Format("records skipped: %u\n", p.SkippedRecords());
  const auto& comps = p.Components();
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    const CComponent& c = comps[ci];
    // Marks the component whose index equals CurrentIndex().
    out += Format("component %zu%s: product %s, title %s, flags 0x%04X\n", ci, ci == p.CurrentIndex() ? " (selected)" : "",
                  Quote(c.product).c_str(), Quote(c.title).c_str(), c.flags);
    out += "  directory " + Quote(c.defaultDir) + "\n";
    if (!c.registryKey.empty()) {
      out += std::string("  directory value ") + RegistryRootName(c.registryRoot) + "\\" + c.registryKey + " " +
             Quote(c.registryValue) + "\n";
    }
    if (!c.iniFile.empty()) out += "  directory in " + c.iniFile + " [" + c.iniSection + "] " + c.iniKey + "\n";
    for (unsigned t = 0; t < kStringTables; ++t) {
      for (size_t i = 0; i < c.tables[t].size(); ++i) {
        if (!c.tables[t][i].empty()) out += Format("  string %u.%zu ", t, i) + Quote(c.tables[t][i]) + "\n";
      }
    }
    for (size_t i = 0; i < c.files.size(); ++i) {
      const CFileEntry& f = c.files[i];
      out += Format("  file %zu: ", i) + Quote(f.name) +
             Format(" %u bytes (stored %u at offset %u), checksum 0x%08X, %s, %s", f.fileLength, f.storedLength,
                    f.dataOffset, f.checksum, KindName(f.kind), DestinationName(f.destination));
      if (f.flags) out += Format(", flags 0x%02X", f.flags);
      if (f.flags & kFileDifference) out += Format(", difference to component %u entry %u", f.baseComponent, f.baseEntry);
      if (f.flags & (kFileCompareVersion | kFileCompareLanguage)) {
        out += Format(", version %u.%u.%u.%u language 0x%08X", f.versionMs >> 16, f.versionMs & 0xFFFF,
                      f.versionLs >> 16, f.versionLs & 0xFFFF, f.language);
      }
      if (f.offer == 1) out += ", offered for viewing";
      if (f.offer == 2) out += ", offered for running";
      if (f.shared) out += ", shared";
      if (f.special == 1) out += ", screen saver";
      if (f.special == 2) out += ", registers itself";
      if (!f.shortcutName.empty()) out += ", shortcut " + Quote(f.shortcutName) + " in " + Quote(f.shortcutFolders);
      if (!f.desktopName.empty()) out += ", desktop shortcut " + Quote(f.desktopName);
      out += "\n";
    }
    for (const CIniEntry& e : c.iniEntries) {
      out += "  ini " + e.file + " [" + e.section + "] " + e.key + "=" + e.value +
             ((e.flags & 1) ? " (only when missing)" : "") + "\n";
    }
    for (const CRegEntry& e : c.regEntries) {
      out += std::string("  registry ") + RegistryRootName(e.root) + "\\" + e.key + " " + Quote(e.name) + " = " +
             Quote(e.value) + ((e.flags & 1) ? " (only when missing)" : "") + "\n";
    }
    for (const CPatchEntry& e : c.patches) {
      out += "  patch " + e.file +
             (e.offset == 0xFFFFFFFF ? std::string(" where the pattern is found") : Format(" at offset %u", e.offset)) +
             Format(" (%zu-byte pattern) with ", e.pattern.size()) + Quote(e.replacement) + "\n";
    }
  }
  return out;
}

Status VerifyPackage(const CPackage& package, IMessageBox* questions, std::string& report) {
  // One reader serves every entry, and each VerifyEntry call seeks to its own offset.
  CDataReader reader(package, questions);
  Status first;
  unsigned files = 0;
  uint64_t bytes = 0;
  const auto& comps = package.Components();
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    for (size_t i = 0; i < comps[ci].files.size(); ++i) {
      const CFileEntry& f = comps[ci].files[i];
      // Entries without data are neither checked nor counted.
      if (!EntryHasData(f)) continue;
      Status s = VerifyEntry(reader, f);
      std::string what = Format("component %zu file %zu ", ci, i) + Quote(f.name);
      if (s) {
        ++files;
        bytes += f.fileLength;
        report += "ok " + what + "\n";
        continue;
      }
      report += "FAILED " + what + ": " + s.Message() + "\n";
      // Corruption gets the package path and the entry prefixed. Other kinds keep their message.
      if (s.GetCode() == Status::Code::kCorruption) s = Status::Corruption(package.Path() + ": " + what + ": " + s.Message());
      // A Status is true when ok, so first takes only the first failure and keeps it.
      if (first) first = s;
      // Nobody can go on after the user cancelled.
      if (s.GetCode() == Status::Code::kCancelled) return s;
    }
  }
  // The summary line is written only when no entry failed.
  if (first) report += Format("%u files, %llu bytes: all intact\n", files, static_cast<unsigned long long>(bytes));
  return first;
}
