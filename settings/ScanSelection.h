// The rules of the configuration pages that edit the snapshot selection,
// kept apart from the windows: the drive markers of the directory list, when
// a directory may be added, the content extensions as a list, and the
// registry roots as REGISTRYTOSCAN text.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

// "[-C-]": the list entry that stands for a whole fixed disk.
std::string FixedDiskMarker(char letter);
// Entries that begin with "[-" are markers, never stored as directories.
bool IsDriveMarker(std::string_view entry);

// Inserts the marker of every fixed disk from C to Z at the top of the list,
// in letter order (a marker already listed stays once), then removes every
// other entry whose first three characters name a fixed disk's root.
void ApplyFixedDiskMarkers(std::vector<std::string>& list, const std::function<bool(char)>& isFixedDisk);
// Removes every marker.
void RemoveFixedDiskMarkers(std::vector<std::string>& list);

// True when path is dir or lies below it, comparing whole path components
// without regard to letter case: "C:\A\B" lies below "C:\A", "C:\AB" does
// not.
bool PathIsWithin(std::string_view path, std::string_view dir);
// The listed directory because of which folder is not added (an entry that
// is the folder or lies below it), or "" when there is none.
std::string ListedEntryCovering(const std::vector<std::string>& list, std::string_view folder);
// The directories of the list (markers left out).
int CountScanDirectories(const std::vector<std::string>& list);
// The first kFileScanDirSlots directories of the list, in list order,
// markers left out, padded with empty slots.
std::array<std::string, kFileScanDirSlots> CollectScanDirSlots(const std::vector<std::string>& list);

// Every non-empty item of a comma-separated CONTENTEXTENSIONS text, also
// one after the last comma.
std::vector<std::string> SplitContentExtensions(std::string_view text);
// Each extension followed by ",".
std::string JoinContentExtensions(const std::vector<std::string>& extensions);
// A typed extension without its leading ".".
std::string CleanExtension(std::string_view typed);

// REGISTRYTOSCAN of the selected roots: their numbers as two digits each,
// ascending; "" when none is selected.
std::string RegistryRootsText(const std::array<bool, kRegistryRootCount>& selected);
// The name of root number 0 to 4 ("HKEY_CLASSES_ROOT", ...).
const char* RegistryRootName(int number);
