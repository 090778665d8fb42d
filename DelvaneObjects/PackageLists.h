// The list files of a Packlet: what the installer on the target machine is
// to do with one recorded installation. Which archived file goes where
// (FILELIST.LST), which directories to make (dirlist.lst), which registry
// items and files to delete (delreg.lst, DELFILE.LST), which registry values
// and INI items to set (dvt_registry.reg, dvt_INI.lst), with which options
// (kit.opt), in layout 1.1 (ver.txt). doc/packlet-format.md describes them.
//
// Every line ends with CR LF and passes through the folder substitutions,
// which leave it as recorded when relocation is off. Rows are taken in the
// order the install database returns them for the installation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

class CDelvaneDBDoc;
class CFileSystem;
class CFolderSubstitutions;

// The names of the list files in the archive.
constexpr char kKitOptionsName[] = "kit.opt";
constexpr char kFileListName[] = "FILELIST.LST";
constexpr char kLayoutVersionName[] = "ver.txt";
constexpr char kDirListName[] = "dirlist.lst";
constexpr char kDeletedRegistryName[] = "delreg.lst";
constexpr char kDeletedFilesName[] = "DELFILE.LST";
constexpr char kRegistryScriptName[] = "dvt_registry.reg";
constexpr char kIniListName[] = "dvt_INI.lst";
// The contents of ver.txt: the layout of the package, without a line end.
constexpr char kLayoutVersion[] = "1.1";

// The installer's options of the options sheet.
struct KitOptions {
  bool forceRestart = false;  // restart when one is needed
  bool neverRestart = false;
  bool quiet = false;         // the automatic installation
  int overwriteMode = 0;      // 0..4, the radio button chosen
};
// The one line of kit.opt ("-q -o3 " and CR LF).
std::string KitOptionsLine(const KitOptions& options);

// The name of the archived file of a number ("F0000010").
std::string ArchivedFileName(int index);

// What one installation gives a package.
struct PackageLists {
  // The recorded files to archive, in order: the added files, then the
  // modified ones, without directories and INI files (full paths).
  std::vector<std::string> archiveItems;
  std::string dirList;          // dirlist.lst
  std::string deletedRegistry;  // delreg.lst
  std::string deletedFiles;     // DELFILE.LST
  std::string registryScript;   // dvt_registry.reg
  std::string iniList;          // dvt_INI.lst
};

// Reads the rows of installation instnum and makes every list file but
// FILELIST.LST and kit.opt, through the folder substitutions.
Status MakePackageLists(CDelvaneDBDoc& doc, int32_t instnum, const CFolderSubstitutions& substitutions,
                        PackageLists& out);

// The FILELIST.LST line of the archived file index from sourcePath:
// "index TAB path TAB modification time TAB version text" and CR LF, the
// time in seconds since 1970 as the machine reports it now (-1 when the
// file cannot be examined), the version text as a snapshot records it.
std::string FileListLine(CFileSystem& files, int index, std::string_view sourcePath,
                         const CFolderSubstitutions& substitutions);
