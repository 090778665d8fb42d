/*
 * Helpers behind the pages that edit the snapshot selection, none of which keeps state. Fixed-disk
 * markers such as "[-C-]" are kept at the front of the directory list, ahead of the ordinary
 * entries. A folder is checked against the entries already listed, and the list is turned into the
 * fixed number of stored directory slots. Content extensions and registry root choices are
 * converted to and from their stored text.
 */
#include "settings/ScanSelection.h"

#include <algorithm>

#include "engine/RegistrySection.h"
#include "platform/CaseFold.h"
#include "platform/Registry.h"

std::string FixedDiskMarker(char letter) { return std::string("[-") + letter + "-]"; }

// Only the first two characters are checked, so any entry starting "[-" counts as a marker,
// whatever follows.
bool IsDriveMarker(std::string_view entry) { return entry.substr(0, 2) == "[-"; }

namespace {

// The drive letter of an entry that begins with a drive's root ("C:\"), else 0.
char RootLetter(std::string_view entry) {
  if (entry.size() < 3 || entry[1] != ':' || entry[2] != '\\') return 0;
  char c = entry[0];
  // Lower-case letters are folded so that "c:\" and "C:\" give the same letter.
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

}  // namespace

// The result has markers in letter order, then the remaining entries in their old order. A listed
// marker is dropped and re-added, so it appears only once. Root entries of non-fixed drives stay
// where they were.
void ApplyFixedDiskMarkers(std::vector<std::string>& list, const std::function<bool(char)>& isFixedDisk) {
  std::vector<std::string> markers;
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (isFixedDisk(letter)) markers.push_back(FixedDiskMarker(letter));
  std::vector<std::string> rest;
  for (const std::string& entry : list) {
    if (std::find(markers.begin(), markers.end(), entry) != markers.end()) continue;
    char letter = RootLetter(entry);
    // An entry under a fixed disk's root, such as "C:\Data" when C is fixed, is dropped because
    // the disk's marker already covers it.
    if (letter && isFixedDisk(letter)) continue;
    rest.push_back(entry);
  }
  markers.insert(markers.end(), rest.begin(), rest.end());
  list = std::move(markers);
}

void RemoveFixedDiskMarkers(std::vector<std::string>& list) {
  std::erase_if(list, [](const std::string& e) { return IsDriveMarker(e); });
}

bool PathIsWithin(std::string_view path, std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '\\' && !(dir.size() == 3 && dir[1] == ':')) dir.remove_suffix(1);
  // Trailing backslashes were stripped above, except on a drive root. For example, "C:\A\\"
  // becomes "C:\A", while "C:\" stays as it is.
  if (dir.empty() || path.size() < dir.size() || !EqualsNoCase(path.substr(0, dir.size()), dir)) return false;
  // A root dir ends in '\', so every path on that drive matches. Otherwise the next path character
  // must be '\': "C:\A\B" passes, "C:\AB" fails.
  return path.size() == dir.size() || dir.back() == '\\' || path[dir.size()] == '\\';
}

std::string ListedEntryCovering(const std::vector<std::string>& list, std::string_view folder) {
  for (const std::string& entry : list)
    if (!IsDriveMarker(entry) && PathIsWithin(entry, folder)) return entry;
  return "";
}

int CountScanDirectories(const std::vector<std::string>& list) {
  return int(std::count_if(list.begin(), list.end(), [](const std::string& e) { return !IsDriveMarker(e); }));
}

std::array<std::string, kFileScanDirSlots> CollectScanDirSlots(const std::vector<std::string>& list) {
  std::array<std::string, kFileScanDirSlots> slots;
  size_t n = 0;
  for (const std::string& entry : list) {
    if (n == slots.size()) break;
    // Empty entries are skipped as well as markers. Entries past the last slot are dropped
    // silently.
    if (!IsDriveMarker(entry) && !entry.empty()) slots[n++] = entry;
  }
  return slots;
}

std::vector<std::string> SplitContentExtensions(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    // Empty items between commas are skipped. "EXE,,DLL," gives {"EXE","DLL"}, and "" gives
    // nothing.
    if (comma > start) items.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

std::string JoinContentExtensions(const std::vector<std::string>& extensions) {
  std::string text;
  // Every item gets a trailing comma, so {"EXE","DLL"} gives "EXE,DLL,", which
  // SplitContentExtensions reads back unchanged.
  for (const std::string& e : extensions) text += e + ",";
  return text;
}

std::string CleanExtension(std::string_view typed) {
  if (!typed.empty() && typed.front() == '.') typed.remove_prefix(1);
  return std::string(typed);
}

std::string RegistryRootsText(const std::array<bool, kRegistryRootCount>& selected) {
  std::string text;
  for (int i = 0; i < kRegistryRootCount; ++i)
    if (selected[size_t(i)]) text += (i < 10 ? "0" : "") + std::to_string(i);
  return text;
}

const char* RegistryRootName(int number) {
  // An out-of-range number gives "" rather than indexing past the table.
  return number >= 0 && number < kRegistryRootCount ? RegRootName(kSnapshotRegistryRoots[number]) : "";
}
