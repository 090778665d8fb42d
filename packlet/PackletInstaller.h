// The stub's side of a Packlet: reading the package appended to its own file
// (or any package file) and replaying it into a Wine prefix
// (doc/packlet-format.md).
//
// The package is hostile input. Every path of its lists is resolved against
// the target prefix (folder tokens to the prefix's own folders) and refused
// when it leads outside the prefix: "..", a drive whose folder lies outside
// the prefix (Z:, which maps the host's root), or a symbolic link that
// leaves it. Every path is checked before the first change is made, so a
// package with one bad line changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "packlet/PackletArchive.h"
#include "packlet/PackletLists.h"
#include "platform/FolderSubstitutions.h"
#include "platform/Prefix.h"
#include "platform/Status.h"
#include "platform/WinTypes.h"

class CFileSystem;
class CHostFileSystem;
class CReadableFile;
class CRegistry;
class IMessageBox;

// The texts of the stub.
enum PackletStubText : uint32_t {
  kTextStubOutside = 50510,        // %s = list, the path: leads outside the prefix
  kTextStubOverwrite = 50511,      // %s = the file: replace it?
  kTextStubServerRuns = 50512,     // %s = prefix: its wineserver runs
  kTextStubInstallInto = 50513,    // %s = package, prefix: install?
  kTextStubInstalled = 50514,      // %d files, %d directories, %d registry values, %d INI items; %s = prefix
  kTextStubFailed = 50515,         // %s = reason: nothing more was changed
  kTextStubRestartWaits = 50516,   // %s = prefix: the changes wait for its next start
  kTextStubNoPackage = 50517,      // %s = reason: this program carries no package
  kTextStubNotEmpty = 50518,       // %s = directory: not removed, it is not empty
  kTextStubKept = 50519,           // %s = file: kept, the installed one is not older
  kTextStubPrefixUnusable = 50520, // %s = prefix, reason
  kTextStubUsage = 50521,          // %s = program name
  kTextStubListHeading = 50522,    // %s = package, options, %d = code page
  kTextStubBadArgument = 50523,    // %s = program name, argument
  kTextStubCannotDecode = 50524,   // %s = list, line; %d = code page
};

// A package read from a file: its entries and its list files, decoded to
// UTF-8 from the code page kit.opt names.
class CPackletPackage {
 public:
  // Reads the directory and every list file. fallbackCodePage decodes a
  // package whose kit.opt names no code page. Corruption naming the file
  // and the place for anything damaged or missing; NotFound when the file
  // carries no package.
  Status Open(CHostFileSystem& host, const std::string& path, uint32_t fallbackCodePage);

  const std::string& Path() const { return m_path; }
  const KitOptions& Options() const { return m_options; }
  uint32_t CodePage() const { return m_codePage; }
  const std::vector<FileListEntry>& Files() const { return m_files; }
  const std::vector<std::string>& Directories() const { return m_directories; }
  const std::vector<std::string>& DeletedFiles() const { return m_deletedFiles; }
  const std::vector<DeletedRegistryEntry>& DeletedRegistry() const { return m_deletedRegistry; }
  const std::vector<IniListEntry>& IniItems() const { return m_iniItems; }
  // The registry script as UTF-8 text (tokens not yet resolved).
  const std::string& RegistryScript() const { return m_registryScript; }
  // The archive entry of an archived file; null when the package lacks it.
  const PackletEntry* FileEntry(int index) const;
  // Extracts an entry to out.
  Status Extract(const PackletEntry& entry, CWritableFile& out);

  // What --list prints: options, then each list, one line per item.
  std::string Describe() const;

 private:
  Status ReadList(const char* name, std::string& text, bool decode);

  std::string m_path;
  std::unique_ptr<CReadableFile> m_file;
  std::vector<PackletEntry> m_entries;
  std::map<std::string, size_t> m_byName;  // entry index by name
  KitOptions m_options;
  uint32_t m_codePage = 0;
  std::vector<FileListEntry> m_files;
  std::vector<std::string> m_directories;
  std::vector<std::string> m_deletedFiles;
  std::vector<DeletedRegistryEntry> m_deletedRegistry;
  std::vector<IniListEntry> m_iniItems;
  std::string m_registryScript;
};

// Replays a package into a prefix.
class CPackletInstaller {
 public:
  CPackletInstaller(CPackletPackage& package, const CPrefix& prefix, CFileSystem& files, CRegistry& registry,
                    CHostFileSystem& host, IMessageBox& questions);

  // Resolves every path and value of the package against the prefix and
  // refuses the package when one leads outside it (kTextStubOutside).
  Status Check();
  // Replays the package (Check first). Refused while the prefix's wineserver
  // runs. A failure ends the replay: what was done stays, what follows is
  // not done, and the message says so.
  Status Install();
  // Something waits for the next start of the prefix (pending renames or
  // RunOnce entries).
  bool RestartNeeded() const { return m_restartNeeded; }
  // Said while installing, for a progress line ("C:\...").
  void SetProgress(std::function<void(const std::string&)> progress) { m_progress = std::move(progress); }
  // What was left alone and why (files kept, directories not empty).
  const std::vector<std::string>& Notes() const { return m_notes; }
  struct Counts {
    int files = 0, directories = 0, values = 0, iniItems = 0, deleted = 0;
  };
  const Counts& Done() const { return m_done; }

 private:
  struct Target;
  // The Windows path of a list's path in the prefix, checked; hostPath is
  // where it lies.
  Status TargetPath(const char* list, const std::string& listed, std::string& winPath, std::string* hostPath = nullptr);
  Status InstallFile(const FileListEntry& entry, const std::string& target, const std::string& host);
  Status ApplyRegistry();
  // existing: the find data of the file there, or null when there is none.
  bool ShouldReplace(const std::string& target, const FindData* existing, const FileListEntry& entry,
                     const PackletEntry& archived);

  CPackletPackage& m_package;
  CPrefix m_prefix;
  CFileSystem& m_files;
  CRegistry& m_registry;
  CHostFileSystem& m_host;
  IMessageBox& m_questions;
  CFolderSubstitutions m_folders;
  std::string m_prefixReal;
  std::function<void(const std::string&)> m_progress;
  bool m_checked = false;
  bool m_restartNeeded = false;
  std::vector<std::string> m_notes;
  Counts m_done;
  // The resolved targets, in the lists' order.
  std::vector<std::string> m_fileTargets, m_dirTargets, m_deleteTargets, m_iniTargets;
  // Where each file goes on the host, found before anything was written:
  // a name that does not exist yet is not looked up again in a directory
  // that grows with every file.
  std::vector<std::string> m_fileHosts;
  std::string m_script;  // tokens resolved
  std::set<std::string> m_madeDirectories;
};
