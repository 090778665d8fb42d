/*
 * Serialises a ShellLinkInfo into shell link bytes and writes them through CFileSystem.
 * EncodeShellLink converts the target to UTF-16 and sets flags according to which texts are
 * non-empty. It then appends the fixed header, a link-info block whose offsets come from the sizes
 * of its parts, the flagged string-data entries and the terminal block. All of this goes into a
 * local buffer that reaches bytes only on success. WriteShellLink encodes first, so an invalid
 * link never creates a file.
 */
#include "platform/ShellLink.h"

#include <memory>

#include "platform/ByteIo.h"
#include "platform/Utf16.h"
#include "platform/WinPath.h"

namespace {

constexpr uint32_t kHasLinkInfo = 0x02;
constexpr uint32_t kHasName = 0x04;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
// The class id of shell links, {00021401-0000-0000-C000-000000000046}.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The ANSI form of a path: characters outside ASCII become '?' (the UTF-16
// copy beside it carries them).
std::string AnsiForm(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = DecodeUtf8At(text, i, cp);
    // Moves at least one byte when nothing decodes, so the loop always advances; a multi-byte
    // character yields one '?', so "é" becomes "?".
    if (n == 0) n = 1;
    out.push_back(cp < 0x80 && n == 1 ? char(cp) : '?');
    i += n;
  }
  return out;
}

void PutUtf16z(std::string& out, const std::u16string& units) {
  for (char16_t u : units) PutLe16(out, uint16_t(u));
  PutLe16(out, 0);
}

Status AppendStringData(std::string& out, std::string_view text, const char* what) {
  std::u16string units;
  if (!Utf8ToUtf16(text, units)) return Status::InvalidArgument(std::string("the link's ") + what + " is not UTF-8");
  // The count is stored in 16 bits and counts UTF-16 units, not bytes; no terminator is written.
  if (units.size() > 0xFFFF) return Status::InvalidArgument(std::string("the link's ") + what + " is too long");
  PutLe16(out, uint16_t(units.size()));
  for (char16_t u : units) PutLe16(out, uint16_t(u));
  return Status::Ok();
}

}  // namespace

Status EncodeShellLink(const ShellLinkInfo& link, std::string& bytes) {
  WinPath parsed;
  Status s = ParseWinPath(link.target, parsed);
  if (!s) return s;
  std::u16string targetUnits;
  if (!Utf8ToUtf16(link.target, targetUnits)) return Status::InvalidArgument("the link's target is not UTF-8");

  // Link info is always written and strings are always UTF-16, so these two flags are set on every
  // link. The other flags must agree with the string-data entries appended below, since a reader
  // learns from them which strings follow.
  uint32_t flags = kHasLinkInfo | kIsUnicode;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.workingDir.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.iconLocation.empty()) flags |= kHasIconLocation;

  std::string out;
  PutLe32(out, 0x4C);
  out.append(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid);
  PutLe32(out, flags);
  PutLe32(out, 0x20);  // the target's attributes: an ordinary file
  for (int i = 0; i < 3; ++i) PutLe64(out, 0);  // creation, access, write time unknown
  PutLe32(out, 0);     // size unknown
  // A negative index keeps its bits: -1 is stored as 0xFFFFFFFF.
  PutLe32(out, uint32_t(link.iconIndex));
  PutLe32(out, 1);     // show normally
  PutLe16(out, 0);     // no hot key
  PutLe16(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 0);

  // Link info: header of 0x24 bytes (with the UTF-16 offsets), the volume
  // id of a fixed disk, the local path and an empty suffix, both twice.
  std::string volume;
  // 0x11 is this block's own size: four 32-bit fields plus the empty label's terminator, 17 bytes.
  PutLe32(volume, 0x11);
  PutLe32(volume, 3);   // fixed disk
  PutLe32(volume, 0);   // serial number
  PutLe32(volume, 0x10);
  volume.push_back('\0');
  std::string ansi = AnsiForm(link.target);
  uint32_t headerSize = 0x24;
  uint32_t volumeOffset = headerSize;
  uint32_t pathOffset = volumeOffset + uint32_t(volume.size());
  uint32_t suffixOffset = pathOffset + uint32_t(ansi.size()) + 1;
  uint32_t pathUnicodeOffset = suffixOffset + 1;
  uint32_t suffixUnicodeOffset = pathUnicodeOffset + 2 * uint32_t(targetUnits.size() + 1);
  // For the target C:\a.exe (8 characters): the path starts at 53, the suffix at 62 and the UTF-16
  // path at 63. The UTF-16 suffix comes at 81, after 9 units of 2 bytes, for 83 bytes in all.
  uint32_t infoSize = suffixUnicodeOffset + 2;
  PutLe32(out, infoSize);
  PutLe32(out, headerSize);
  PutLe32(out, 1);  // volume id and local base path present
  PutLe32(out, volumeOffset);
  PutLe32(out, pathOffset);
  PutLe32(out, 0);  // no network part
  PutLe32(out, suffixOffset);
  PutLe32(out, pathUnicodeOffset);
  PutLe32(out, suffixUnicodeOffset);
  out += volume;
  out += ansi;
  out.push_back('\0');
  out.push_back('\0');
  PutUtf16z(out, targetUnits);
  PutLe16(out, 0);

  // Appended in the ascending order of their flag bits, the same order the flags above were chosen
  // in.
  if (!link.description.empty() && !(s = AppendStringData(out, link.description, "description"))) return s;
  if (!link.workingDir.empty() && !(s = AppendStringData(out, link.workingDir, "working directory"))) return s;
  if (!link.arguments.empty() && !(s = AppendStringData(out, link.arguments, "arguments"))) return s;
  if (!link.iconLocation.empty() && !(s = AppendStringData(out, link.iconLocation, "icon location"))) return s;
  PutLe32(out, 0);  // terminal block
  bytes = std::move(out);
  return Status::Ok();
}

Status WriteShellLink(CFileSystem& fs, std::string_view linkPath, const ShellLinkInfo& link) {
  std::string bytes;
  Status s = EncodeShellLink(link, bytes);
  if (!s) return s;
  std::unique_ptr<CWritableFile> file;
  if (!(s = fs.OpenForWrite(linkPath, file))) return s;
  s = file->Append(bytes);
  // Close runs even after a failed Append, so the file is not left open. On any failure the
  // partial link is deleted, and the Append error takes precedence over the Close error.
  Status c = file->Close();
  if (!s || !c) {
    fs.DeleteFile(linkPath);
    return s ? c : s;
  }
  return Status::Ok();
}
