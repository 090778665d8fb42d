#include "DelvaneObjects/PackageLists.h"

#include <cstdint>
#include <cstdio>
#include <set>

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

bool IsDirectoryText(const std::string& attributes) {
  return attributes.find('D') != std::string::npos || attributes.find('d') != std::string::npos;
}

}  // namespace

Status MakePackageLists(CDelvaneDBDoc& doc, int32_t instnum, const CFolderSubstitutions& substitutions,
                        PackageLists& out, uint32_t codePage) {
  out = PackageLists();
  CInstallationPaths paths;
  Status s = paths.Load(doc, instnum);
  if (!s) return s;
  auto fullPath = [&](const CLongField& key, const CTextField& name) { return paths.FilePath(key, name.Get()); };
  // INI items: five lines each, the file and the section through their keys.
  // An INI file whose changes travel item by item is not archived.
  Status dangling;
  std::set<std::string> itemFiles;
  s = ForEachRowOf(*doc.IniUpdateItemSet(), instnum, [&](CDAOIniUpdateItemSet& set) {
    const std::string* file = paths.IniFile(set.m_inifile_key);
    const std::string* section = paths.Section(set.m_inisection_key);
    if (!file || !section) {
      if (dangling) dangling = Status::Corruption(doc.GetPathName() + ": the INI item " + set.m_item.Get() + " of installation " +
                                    std::to_string(instnum) + " names a file or section the installation lacks");
      return;
    }
    itemFiles.insert(FoldCase(*file));
    for (const std::string& line : {*file, *section, set.m_item.Get(), set.m_precopy.Get(), set.m_postcopy.Get()})
      substitutions.AppendLine(out.iniList, line);
  });
  if (!s) return s;
  // The added files, then the modified ones, as they are after the
  // installation: directories (whatever else their attributes say) go to
  // dirlist.lst, files to the archive.
  auto placed = [&](const std::string& path, const std::string& attributes) {
    if (IsDirectoryText(attributes)) {
      substitutions.AppendLine(out.dirList, path);
    } else if (!itemFiles.count(FoldCase(path))) {
      out.archiveItems.push_back(path);
    }
  };
  s = ForEachRowOf(*doc.AddedFilesSet(), instnum, [&](CDAOAddedFiles& set) {
    placed(fullPath(set.m_parent_directory_key, set.m_filename), set.m_post_attrib.Get());
  });
  if (s) {
    s = ForEachRowOf(*doc.UpdatedFilesSet(), instnum, [&](CDAOUpdatedFiles& set) {
      placed(fullPath(set.m_parent_directory_key, set.m_filename), set.m_post_attrib.Get());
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
      // The default value is "@" (or empty) in the database; a name the line
      // cannot carry as it is goes in double quotes.
      const bool isDefault = row.valueName == "@";
      const bool wholeKey = row.valueName.empty();
      substitutions.AppendLine(out.deletedRegistry, wholeKey ? std::string() : DeletedValuePiece(row.valueName, isDefault));
    }
    rows.push_back(std::move(row));
  });
  if (!s) return s;
  RegistryScriptOptions script;
  script.codePage = codePage;
  script.filter = [&substitutions](std::string_view text) { return substitutions.Substitute(text); };
  if (!(s = WriteRegistryScript(out.registryScript, rows, RegistryState::kAfter, script))) return s;
  return dangling;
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
