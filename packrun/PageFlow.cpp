/*
 * Holds the installer's page order and page contents, with no window code. NextPage and
 * PreviousPage skip the agreement page when text 1 of table 1 is empty, and skip the component
 * page when the package has fewer than two components. PageOf gives each page's template, string
 * table and buttons. The window front end calls these with the package's current state, and uses
 * the size, path, report and option helpers to fill its pages.
 */
#include "packrun/PageFlow.h"

#include <cctype>

#include "packrun/Installer.h"
#include "packrun/Package.h"
#include "talk/Messages.h"

// Indexes with no page, kPageEnd and the unused 3 among them, map to template 11 with no table and
// no buttons.
PageInfo PageOf(int index) {
  switch (index) {
    case kPageWelcome: return {5, 0, kButtonNext | kButtonCancel};
    case kPageAgreement: return {3, 1, kButtonBack | kButtonNext | kButtonCancel};
    case kPageComponent: return {9, 9, kButtonBack | kButtonNext | kButtonCancel};
    case kPageDirectory: return {2, 2, kButtonBack | kButtonNext | kButtonCancel};
    case kPageReady: return {5, 3, kButtonBack | kButtonNext | kButtonCancel};
    case kPageInstall: return {4, 4, kButtonCancel};
    case kPageFinish: return {6, 5, kButtonCancel};
    default: return {11, -1, 0};
  }
}

namespace {

bool HasAgreement(const CPackage& package) { return !package.String(1, 1).empty(); }
bool SeveralComponents(const CPackage& package) { return package.Components().size() >= 2; }

}  // namespace

int NextPage(const CPackage& package, int index) {
  switch (index) {
    case kPageWelcome:
      // With no agreement and one component, Next from the welcome page goes straight to
      // kPageDirectory (4).
      return HasAgreement(package) ? kPageAgreement : SeveralComponents(package) ? kPageComponent : kPageDirectory;
    case kPageAgreement: return SeveralComponents(package) ? kPageComponent : kPageDirectory;
    case kPageComponent: return kPageDirectory;
    // Later pages step by one: kPageDirectory 4 goes to kPageReady 5, kPageFinish 7 goes to
    // kPageEnd 8, and 8 stays at 8.
    default: return index >= kPageEnd ? kPageEnd : index + 1;
  }
}

int PreviousPage(const CPackage& package, int index) {
  switch (index) {
    case kPageComponent: return HasAgreement(package) ? kPageAgreement : kPageWelcome;
    case kPageDirectory:
      return SeveralComponents(package) ? kPageComponent : HasAgreement(package) ? kPageAgreement : kPageWelcome;
    default: return index > 0 ? index - 1 : 0;
  }
}

std::string ShortenedPath(std::string_view path) {
  constexpr size_t kLimit = 30;
  const size_t first = path.find('\\');
  const size_t last = path.rfind('\\');
  // A short path is kept unchanged. So is a path with no backslash, or one whose first and last
  // backslashes are at most 3 apart.
  if (path.size() < kLimit || first == std::string_view::npos || last - first <= 3) return std::string(path);
  const std::string_view tail = path.substr(last);  // "\name"
  std::string kept(path.substr(0, first));
  size_t at = first;
  while (at < last) {
    size_t next = path.find('\\', at + 1);
    std::string_view folder = path.substr(at, next - at);  // "\folder"
    // The 4 counts the "\..." added below. For "C:\Program Files\Some Vendor\Product\bin\app.exe"
    // (48 characters), "\Program Files" fits (2+14+4+8 = 28) but "\Some Vendor" does not
    // (16+12+4+8 = 40), which gives "C:\Program Files\...\app.exe".
    if (kept.size() + folder.size() + 4 + tail.size() >= kLimit) break;
    kept += folder;
    at = next;
  }
  // Every folder fitted, so nothing would be left out and the whole path is kept.
  if (at == last) return std::string(path);
  return kept + "\\..." + std::string(tail);
}

uint64_t NeededMegabytes(const CPackage& package) {
  constexpr uint64_t kBlock = 32768;
  uint64_t bytes = 0;
  for (const CFileEntry& f : package.Components()[package.CurrentIndex()].files) {
    // Each file takes whole 32768-byte blocks. A 1-byte file counts 32768 and a 40000-byte file
    // counts 65536, so together 98304 bytes, which is 1 MB.
    bytes += (uint64_t(f.fileLength) + kBlock - 1) / kBlock * kBlock;
  }
  return MegabytesRoundedUp(bytes);
}

uint64_t MegabytesRoundedUp(uint64_t bytes) {
  constexpr uint64_t kMb = 1024 * 1024;
  // 0 bytes gives 0 MB, and 1048577 bytes gives 2.
  return (bytes + kMb - 1) / kMb;
}

std::string FinishReport(const CPackage& package, const CInstaller& installer) {
  int state = installer.ErrorState();
  if (state == kInstallOk) {
    // An entry that could not be replaced fails the installation too.
    for (const CFileEntry& f : package.Components()[package.CurrentIndex()].files) {
      if (f.state == kEntryNotReplaced) return FormatText(package.String(5, 4), {package.String(6, 22)});
    }
    return std::string();
  }
  if (state == kInstallCancelled) return package.String(6, 15);
  const std::string& format = package.String(5, 4);
  // A package with no such format shows the installer's message alone.
  return format.empty() ? installer.ErrorMessage() : FormatText(format, {installer.ErrorMessage()});
}

// Reads options from the start of the line. For /S"C:\pkg dir\a.exe" /del, the path is taken
// without its quotation marks, the spaces are skipped, and /del sets temporaryCopy.
void ParseInstallerOptions(std::string_view line, InstallerOptions& options) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  while (i < line.size() && (line[i] == '-' || line[i] == '/')) {
    ++i;
    if (i >= line.size()) break;
    const char letter = char(std::toupper(static_cast<unsigned char>(line[i])));
    ++i;
    if (letter == 'S') {
      if (i < line.size() && line[i] == '"') {
        size_t end = line.find('"', i + 1);
        // An unclosed quotation mark makes the rest of the line the path.
        if (end == std::string_view::npos) end = line.size();
        options.packagePath = std::string(line.substr(i + 1, end - i - 1));
        i = end == line.size() ? end : end + 1;
      } else {
        size_t end = line.find(' ', i);
        if (end == std::string_view::npos) end = line.size();
        options.packagePath = std::string(line.substr(i, end - i));
        i = end;
      }
    } else if (letter == 'D' && i + 1 < line.size() && std::toupper(static_cast<unsigned char>(line[i])) == 'E' &&
               std::toupper(static_cast<unsigned char>(line[i + 1])) == 'L') {
      options.temporaryCopy = true;
    }
    // The rest of the option, then the spaces.
    while (i < line.size() && line[i] != ' ' && line[i] != '-' && line[i] != '/') ++i;
    while (i < line.size() && line[i] == ' ') ++i;
  }
}
