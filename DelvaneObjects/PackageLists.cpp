#include "DelvaneObjects/PackageLists.h"

#include <cstdint>
#include <cstdio>

#include "browser/RegistryScript.h"
#include "database/DAOTables.h"
#include "database/DelvaneDBDoc.h"
#include "database/InstallationPaths.h"
#include "engine/FileRecord.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/FolderSubstitutions.h"
#include "platform/WinTypes.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

bool IsDirectoryText(const std::string& attributes) {
  return attributes.find('D') != std::string::npos || attributes.find('d') != std::string::npos;
}

bool IsIniName(std::string_view name) { return name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".INI"); }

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
  CInstallationPaths paths;
  Status s = paths.Load(doc, instnum);
  if (!s) return s;
  auto fullPath = [&](const CLongField& key, const CTextField& name) { return paths.FilePath(key, name.Get()); };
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
  // The package's script keeps the database's UTF-8, as its other lists do.
  RegistryScriptOptions script;
  script.filter = [&substitutions](std::string_view text) { return substitutions.Substitute(text); };
  if (!(s = WriteRegistryScript(out.registryScript, rows, RegistryState::kAfter, script))) return s;

  // INI items: five lines each, the file and the section through their keys.
  Status dangling;
  if (s) {
    s = ForEachRowOf(*doc.IniUpdateItemSet(), instnum, [&](CDAOIniUpdateItemSet& set) {
      const std::string* file = paths.IniFile(set.m_inifile_key);
      const std::string* section = paths.Section(set.m_inisection_key);
      if (!file || !section) {
        if (dangling) dangling = Status::Corruption(doc.GetPathName() + ": the INI item " + set.m_item.Get() + " of installation " +
                                      std::to_string(instnum) + " names a file or section the installation lacks");
        return;
      }
      for (const std::string& line : {*file, *section, set.m_item.Get(), set.m_precopy.Get(),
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
