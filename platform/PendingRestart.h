// What a setup left for the next start of Windows, and that start on a
// prefix.
//
// A setup that cannot replace or remove a file in use asks Windows to do it at
// the next start: on the NT family as pairs in the value
// PendingFileRenameOperations of the key
// HKLM\System\CurrentControlSet\Control\Session Manager ("\??\C:\old",
// "\??\C:\new"; an empty target deletes, a target starting with "!"
// replaces), on Windows 95/98 as lines
// "target=source" of the section [rename] of WININIT.INI in the Windows
// directory ("NUL" as target deletes). Programs to run once at the next
// start are values of the RunOnce keys of the machine and the user.
//
// A prefix restarts when Wine's wineboot -r runs in it: it carries out the
// renames and RunOnce entries as Windows would. Without Wine the renames are
// carried out here; RunOnce entries need Wine to run and stay.
#pragma once

#include <string>
#include <vector>

#include "platform/Status.h"

class CFileSystem;
class CPrefix;
class CProgramRunner;
class CRegistry;

struct PendingRename {
  std::string from;         // Windows path
  std::string to;           // Windows path; "" deletes from
  bool replace = false;     // an existing target is replaced
};

struct PendingRestartWork {
  std::vector<PendingRename> renames;  // the registry's first, then WININIT.INI's, in order
  std::vector<std::string> runOnce;    // "key path\value name" of each RunOnce entry
  bool Any() const { return !renames.empty() || !runOnce.empty(); }
};

// Reads what waits for the next start. Missing keys, values and files mean
// nothing waits; an unreadable WININIT.INI is said.
Status FindPendingRestartWork(CRegistry& registry, CFileSystem& fs, PendingRestartWork& work);

// Restarts the machine: with Wine (found by FindWine), runs wineboot -r in
// the prefix and waits for the prefix's wineserver to end; without, carries
// out the pending renames (a failing one is said and the others go on),
// removes PendingFileRenameOperations and renames WININIT.INI to WININIT.BAK.
// Afterwards registry is opened anew, since the hives changed on disk.
Status RestartMachine(const CPrefix& prefix, CRegistry& registry, CFileSystem& fs, CProgramRunner& runner,
                      bool useWine = true);
