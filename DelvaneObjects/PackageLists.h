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

#include "packlet/PackletLists.h"
#include "platform/CodePage.h"
#include "platform/Status.h"

class CDelvaneDBDoc;
class CFileSystem;
class CFolderSubstitutions;

// What one installation gives a package.
struct PackageLists {
  // The recorded files to archive, in order: the added files, then the
  // modified ones, without directories and without the INI files whose
  // changes travel item by item (full paths).
  std::vector<std::string> archiveItems;
  std::string dirList;          // dirlist.lst
  std::string deletedRegistry;  // delreg.lst
  std::string deletedFiles;     // DELFILE.LST
  std::string registryScript;   // dvt_registry.reg
  std::string iniList;          // dvt_INI.lst
};

// Reads the rows of installation instnum and makes every list file but
// FILELIST.LST and kit.opt, through the folder substitutions, as UTF-8
// text; the registry script is written in codePage (see
// WriteRegistryScript).
Status MakePackageLists(CDelvaneDBDoc& doc, int32_t instnum, const CFolderSubstitutions& substitutions,
                        PackageLists& out, uint32_t codePage = kCodePageUtf8);

// The FILELIST.LST line of the archived file index from sourcePath:
// "index TAB path TAB modification time TAB version text" and CR LF, the
// time in seconds since 1970 as the machine reports it now (-1 when the
// file cannot be examined), the version text as a snapshot records it.
std::string FileListLine(CFileSystem& files, int index, std::string_view sourcePath,
                         const CFolderSubstitutions& substitutions);
