// Destination names of a package: doc/package-format.md, "Destination names".
#include "packrun/Destination.h"

#include <algorithm>
#include <cstdio>

#include "platform/CaseFold.h"

using namespace packfmt;

namespace {

// The folder tokens the installer expands at the start of a path.
constexpr std::string_view kFolderTokens[] = {"#Windows#", "#System#", "#Program Files#", "#InstallDir#",
                                              "#SourceDir#"};
// The one token that may stand inside a name: it becomes digits.
constexpr std::string_view kDateToken = "#Date#";

// Both separators count, as Windows accepts either.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Every refusal is InvalidArgument and starts with the quoted name.
Status Refuse(std::string_view name, const std::string& why) {
  return Status::InvalidArgument("the destination " + Quoted(name) + " " + why);
}

// The device Windows opens for this name, whatever follows the first dot
// ("nul.txt", "COM1 .log"), or "".
std::string_view DeviceName(std::string_view part) {
  // Only the text before the first dot counts, with trailing spaces dropped: "COM1 .log" gives
  // "COM1".
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    // The match ignores case, so "nul" matches NUL.
    if (EqualsNoCase(base, device)) return device;
  }
  // COM or LPT followed by any one digit 0-9. The part's own spelling is returned, such as "com3".
  if (base.size() == 4 && base[3] >= '0' && base[3] <= '9' &&
      (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT"))) {
    return base;
  }
  return {};
}

// A relative path: parts that name themselves, one separator between two.
// whole is the destination as written, for the message.
Status CheckRelative(std::string_view path, std::string_view whole) {
  // path may be what follows a drive or a folder token; empty means nothing follows.
  if (path.empty()) return Refuse(whole, "names no file");
  if (IsSeparator(path[0])) return Refuse(whole, "is not relative to its folder");
  size_t start = 0;
  for (;;) {
    // Each part runs to the next separator of either kind.
    size_t end = path.find_first_of("\\/", start);
    const bool last = end == std::string_view::npos;
    std::string_view part = path.substr(start, last ? std::string_view::npos : end - start);
    // An empty part comes from a doubled separator or from a trailing one.
    if (part.empty()) {
      return Refuse(whole, last ? "ends with a separator" : "has an empty part between two separators");
    }
    // A colon in any part is refused, so a drive prefix must be taken off by CheckWindowsPath
    // before this call.
    if (part.find(':') != std::string_view::npos) return Refuse(whole, "holds a \":\" (a drive or a stream)");
    // Windows drops trailing dots and spaces, so "..." and ".. " mean "..".
    if (part == ".") return Refuse(whole, "has a \".\" part");
    // Only parts of dots and spaces that contain ".." are caught here. ". ." has no "..", so it
    // passes here and is refused next for its final dot.
    if (part.find_first_not_of(". ") == std::string_view::npos && part.find("..") != std::string_view::npos) {
      return Refuse(whole, "has a \"..\" part");
    }
    // Catches names such as "a." or "name ", which Windows would store as a different name.
    if (part.back() == '.' || part.back() == ' ') {
      return Refuse(whole, "has the part " + Quoted(part) + ", whose final dot or space Windows drops");
    }
    std::string_view device = DeviceName(part);
    if (!device.empty()) {
      return Refuse(whole, "has the part " + Quoted(part) + ", which Windows reads as the device " +
                               std::string(device));
    }
    // Every part has passed.
    if (last) return Status::Ok();
    start = end + 1;
  }
}

// Characters no Windows name holds, anywhere in the destination.
Status CheckCharacters(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // A tab, for example, is reported as 0x09.
    if (b < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", b);
      return Refuse(name, std::string("holds the control character ") + code);
    }
    // Colons and separators are not refused here; CheckRelative and CheckWindowsPath handle them
    // part by part.
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
      return Refuse(name, std::string("holds the character ") + c + ", which Windows does not allow in names");
    }
  }
  return Status::Ok();
}

// A path the installer expands. Every pair of "#" is a token: a folder
// token may only start the path, "#Date#" may stand anywhere, any other
// would vanish and leave a different path.
Status CheckWindowsPath(std::string_view name) {
  // tokenEnd stays 0 when there is no folder token.
  size_t tokenEnd = 0;  // where the leading folder token ends
  // After a token, the search resumes past its closing "#", so "#" characters pair from left to
  // right.
  for (size_t at = name.find('#'); at != std::string_view::npos; at = name.find('#', at)) {
    size_t close = name.find('#', at + 1);
    if (close == std::string_view::npos) break;  // a single "#" stays as it is
    std::string_view token = name.substr(at, close - at + 1);
    at = close + 1;
    // "#Date#" is matched without regard to case and may stand anywhere.
    if (EqualsNoCase(token, kDateToken)) continue;
    bool folder = false;
    for (std::string_view t : kFolderTokens) folder = folder || EqualsNoCase(token, t);
    if (!folder) return Refuse(name, "holds the token " + Quoted(token) + ", which is no folder token");
    // The token must begin at the name's first character. This also refuses a second folder token,
    // such as "#Windows##System#".
    if (token.data() != name.data()) {
      return Refuse(name, "holds the folder token " + Quoted(token) + " after its start");
    }
    tokenEnd = token.size();
  }
  if (tokenEnd > 0) {
    std::string_view rest = name.substr(tokenEnd);
    if (rest.empty()) return Refuse(name, "names only a folder");
    // Either separator is accepted after the token, despite the message.
    if (!IsSeparator(rest[0])) return Refuse(name, "has no \"\\\" after its folder token");
    // "#InstallDir#\bin\x.dll" leaves "bin\x.dll" to check.
    return CheckRelative(rest.substr(1), name);
  }
  // name is never empty here, and a leading "/" was already refused by CheckDestinationName.
  if (name[0] == '\\') return Refuse(name, "starts at the root of a drive without naming the drive");
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
    // "C:" and "C:x" both depend on the drive's current folder.
    if (name.size() == 2 || !IsSeparator(name[2])) {
      return Refuse(name, "is relative to the current folder of drive " + std::string(name.substr(0, 2)));
    }
    if (name.size() == 3) return Refuse(name, "names only the root of drive " + std::string(name.substr(0, 2)));
    return CheckRelative(name.substr(3), name);
  }
  // No token and no drive: a plain relative path.
  return CheckRelative(name, name);
}

}  // namespace

Status CheckDestinationName(std::string_view name, DestinationForm form) {
  if (name.empty()) return Refuse(name, "is empty");
  // Any mix of two leading separators, such as "\\server" or "//x", counts.
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    return Refuse(name, "is a network or device path");
  }
  if (name[0] == '/') return Refuse(name, "is a host path");
  Status s = CheckCharacters(name);
  if (!s) return s;
  // Characters are checked first in both forms, so those messages take precedence.
  return form == DestinationForm::kWindowsPath ? CheckWindowsPath(name) : CheckRelative(name, name);
}

std::string CDestinationPlace::Describe() const {
  char record[16];
  // The record tag is shown as four hex digits.
  std::snprintf(record, sizeof record, "0x%04X", unsigned(tag));
  std::string out = "component " + std::to_string(component);
  // Only these three tags name an entry; other tags show just the component and the record.
  switch (tag) {
    case kTagFiles: out += ", file entry " + std::to_string(entry); break;
    case kTagIniEntries: out += ", INI entry " + std::to_string(entry); break;
    case kTagPatches: out += ", patch entry " + std::to_string(entry); break;
    default: break;
  }
  out += std::string(" (record ") + record + ")";
  // An empty field adds nothing.
  if (*field) out += std::string(", ") + field;
  return out;
}

Status CheckComponentDestinations(size_t index, const CComponent& component, const std::vector<CFileEntry>& files,
                                  CDestinationPlace& place) {
  // place is reset first, so nothing lingers from an earlier call. The component index is set even
  // when the check succeeds.
  place = CDestinationPlace();
  place.component = index;
  // Records where the check failed and passes the status through.
  auto at = [&place](uint16_t tag, size_t entry, const char* field, const Status& s) {
    place.tag = tag;
    place.entry = entry;
    place.field = field;
    return s;
  };
  Status s;
  // An empty directory or INI file name is not checked.
  if (!component.defaultDir.empty() &&
      !(s = CheckDestinationName(component.defaultDir, DestinationForm::kWindowsPath))) {
    return at(kTagComponent, 0, "installation directory", s);
  }
  if (!component.iniFile.empty() && !(s = CheckDestinationName(component.iniFile, DestinationForm::kWindowsPath))) {
    return at(kTagComponent, 0, "INI file of the installation directory", s);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const CFileEntry& f = files[i];
    // A directory entry without a name is the destination folder itself.
    if (!(f.kind == kKindDirectory && f.name.empty()) &&
        !(s = CheckDestinationName(f.name, DestinationForm::kRelative))) {
      return at(kTagFiles, i, "", s);
    }
    // Shortcut folders are a ";"-separated list. "A;;B" gives "A", an empty folder and "B".
    std::string_view folders = f.shortcutFolders;
    while (!folders.empty()) {
      std::string_view folder = folders.substr(0, folders.find(';'));
      // min covers the last folder, which has no ";" after it: "Games;Tools" removes 6 bytes and
      // then 5.
      folders.remove_prefix(std::min(folders.size(), folder.size() + 1));
      // An empty folder is the Programs folder itself.
      if (!folder.empty() && !(s = CheckDestinationName(folder, DestinationForm::kRelative))) {
        return at(kTagFiles, i, "shortcut folder", s);
      }
    }
    // A shortcut is saved as its name plus ".lnk".
    if (!f.shortcutName.empty() && !(s = CheckDestinationName(f.shortcutName + ".lnk", DestinationForm::kRelative))) {
      return at(kTagFiles, i, "shortcut name", s);
    }
    // Like the shortcut name, the desktop name is checked with ".lnk" added.
    if (!f.desktopName.empty() && !(s = CheckDestinationName(f.desktopName + ".lnk", DestinationForm::kRelative))) {
      return at(kTagFiles, i, "desktop shortcut name", s);
    }
  }
  // An INI or patch file equal to a file entry's name, ignoring case, names that entry, which was
  // checked as a relative name above. Any other file must be a full Windows path.
  auto isEntryName = [&files](const std::string& name) {
    for (const CFileEntry& f : files) {
      if (!f.name.empty() && EqualsNoCase(f.name, name)) return true;
    }
    return false;
  };
  // Checks run in a fixed order: directory, INI file, file entries, INI entries, then patches. The
  // first failure is the one reported.
  for (size_t i = 0; i < component.iniEntries.size(); ++i) {
    const std::string& file = component.iniEntries[i].file;
    if (!isEntryName(file) && !(s = CheckDestinationName(file, DestinationForm::kWindowsPath))) {
      return at(kTagIniEntries, i, "", s);
    }
  }
  for (size_t i = 0; i < component.patches.size(); ++i) {
    const std::string& file = component.patches[i].file;
    if (!isEntryName(file) && !(s = CheckDestinationName(file, DestinationForm::kWindowsPath))) {
      return at(kTagPatches, i, "", s);
    }
  }
  // Every name passed; place keeps only the component index.
  return Status::Ok();
}
