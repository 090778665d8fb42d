#include "DelvaneObjects/PackageLists.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>

#include "browser/RegistryScript.h"
#include "database/DAOTables.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "platform/FileSystem.h"
#include "platform/FolderSubstitutions.h"
#include "platform/WinTypes.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

bool IsDirectoryText(const std::string& attributes) {
  return attributes.find('D') != std::string::npos || attributes.find('d') != std::string::npos;
}

bool IsIniName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".INI";
}

}  // namespace

std::string KitOptionsLine(const KitOptions& options) {
  std::string line;
  if (options.forceRestart) line += "-r ";
  if (options.neverRestart) line += "-n ";
  if (options.quiet) line += "-q ";
  line += "-o" + std::to_string(options.overwriteMode) + " ";
  return line + kLineEnd;
}

std::string ArchivedFileName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "F%7.7d", index);
  return name;
}

Status MakePackageLists(CDelvaneDBDoc& doc, int32_t instnum, const CFolderSubstitutions& substitutions,
                        PackageLists& out) {
  out = PackageLists();
  // A file's full path: its directory's, a backslash and its name.
  std::map<int32_t, std::string> directories;
  Status s = ForEachRowOf(*doc.ParentDirectoriesSet(), instnum, [&](CDAOFileParentDirectories& set) {
    directories.emplace(set.m_parent_directory_key, set.m_parent_directory.Get());
  });
  if (!s) return s;
  auto fullPath = [&](const CLongField& key, const CTextField& name) {
    auto it = directories.find(key);
    return (it == directories.end() ? std::string() : it->second) + "\\" + name.Get();
  };
  // The added files, then the modified ones, as they are after the
  // installation: directories go to dirlist.lst, files to the archive but
  // INI files, whose changes travel item by item.
  auto placed = [&](const std::string& path, const std::string& name, const std::string& attributes) {
    if (attributes == "D") substitutions.AppendLine(out.dirList, path);
    if (!IsDirectoryText(attributes) && !IsIniName(name)) out.archiveItems.push_back(path);
  };
  s = ForEachRowOf(*doc.AddedFilesSet(), instnum, [&](CDAOAddedFiles& set) {
    placed(fullPath(set.m_parent_directory_key, set.m_filename), set.m_filename.Get(), set.m_post_attrib.Get());
  });
  if (s) {
    s = ForEachRowOf(*doc.UpdatedFilesSet(), instnum, [&](CDAOUpdatedFiles& set) {
      placed(fullPath(set.m_parent_directory_key, set.m_filename), set.m_filename.Get(), set.m_post_attrib.Get());
    });
  }
  if (s) {
    s = ForEachRowOf(*doc.DeletedFilesSet(), instnum, [&](CDAODeletedFiles& set) {
      substitutions.AppendLine(out.deletedFiles, fullPath(set.m_parent_directory_key, set.m_filename));
    });
  }
  if (!s) return s;

  // The registry: every row in recording order; deleted ones to delreg.lst
  // (key, a backslash, value name, each substituted on its own), added and
  // modified ones to the script of the new state.
  std::vector<RegistryScriptRow> rows;
  s = ForEachRowOf(*doc.RegistryUpdateSet(), instnum, [&](CDAORegistryUpdateSet& set) {
    RegistryScriptRow row;
    row.kind = set.m_update_type;
    row.key = set.m_keyname.Get();
    row.valueName = set.m_value.Get();
    row.preData = set.m_precopy.Get();
    row.postData = set.m_postcopy.Get();
    if (row.kind == RegistryScriptRow::kDeleted) {
      substitutions.AppendLine(out.deletedRegistry, row.key, false);
      if (row.key.empty() || row.key.back() != '\\') substitutions.AppendLine(out.deletedRegistry, "\\", false);
      substitutions.AppendLine(out.deletedRegistry, row.valueName);
    }
    rows.push_back(std::move(row));
  });
  if (!s) return s;
  WriteRegistryScript(out.registryScript, rows, RegistryState::kAfter, nullptr,
                      [&substitutions](std::string_view text) { return substitutions.Substitute(text); });

  // INI items: five lines each, the file and the section through their keys.
  std::map<int32_t, std::string> iniFiles;
  std::map<int32_t, std::string> sections;
  s = ForEachRowOf(*doc.IniUpdateSet(), instnum, [&](CDAOIniUpdateSet& set) {
    iniFiles.emplace(set.m_inifile_key, set.m_inifile.Get());
  });
  if (s) {
    s = ForEachRowOf(*doc.IniFileSectionsSet(), instnum, [&](CDAOIniFileSections& set) {
      sections.emplace(set.m_inisection_key, set.m_section.Get());
    });
  }
  Status dangling;
  if (s) {
    s = ForEachRowOf(*doc.IniUpdateItemSet(), instnum, [&](CDAOIniUpdateItemSet& set) {
      auto file = iniFiles.find(set.m_inifile_key);
      auto section = sections.find(set.m_inisection_key);
      if (file == iniFiles.end() || section == sections.end()) {
        if (dangling) dangling = Status::Corruption(doc.GetPathName() + ": the INI item " + set.m_item.Get() + " of installation " +
                                      std::to_string(instnum) + " names a file or section the installation lacks");
        return;
      }
      for (const std::string& line : {file->second, section->second, set.m_item.Get(), set.m_precopy.Get(),
                                      set.m_postcopy.Get()})
        substitutions.AppendLine(out.iniList, line);
    });
  }
  return s ? dangling : s;
}

std::string FileListLine(CFileSystem& files, int index, std::string_view sourcePath,
                         const CFolderSubstitutions& substitutions) {
  std::string path(sourcePath);
  for (char& c : path)
    if (c == '/') c = '\\';
  long long seconds = -1;
  FindData data;
  if (files.GetFileStatus(path, data)) seconds = UnixFromFileTime(data.ftLastWriteTime).tv_sec;
  // The field is a 32-bit count, as the installer reads it.
  if (seconds < INT32_MIN || seconds > INT32_MAX) seconds = -1;
  std::string line = std::to_string(index) + "\t" + path + "\t" + std::to_string(seconds) + "\t" +
                     ReadVersionText(files, path);
  std::string out;
  substitutions.AppendLine(out, line);
  return out;
}
