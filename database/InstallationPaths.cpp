/*
 * Caches, for one installation, the key-to-name maps for directories, INI files and INI sections.
 * Load clears all three and refills them from the document's record sets. The accessors then look
 * names up by key, so they answer from the last Load only.
 */
#include "database/InstallationPaths.h"

#include "database/DAOTables.h"
#include "database/DelvaneDBDoc.h"

namespace {
// Returns a pointer into the map, valid only while the map is unchanged, that is until the next
// Load.
const std::string* Find(const std::map<int32_t, std::string>& names, int32_t key) {
  auto it = names.find(key);
  return it == names.end() ? nullptr : &it->second;
}
}  // namespace

Status CInstallationPaths::Load(CDelvaneDBDoc& doc, int32_t instnum) {
  m_directories.clear();
  m_iniFiles.clear();
  m_sections.clear();
  // Each later set is read only if the earlier ones succeeded, so a failure can leave the maps
  // partly filled; emplace keeps the first row seen for a repeated key.
  Status s = ForEachRowOf(*doc.ParentDirectoriesSet(), instnum, [&](CDAOFileParentDirectories& set) {
    m_directories.emplace(set.m_parent_directory_key, set.m_parent_directory.Get());
  });
  if (s) {
    s = ForEachRowOf(*doc.IniUpdateSet(), instnum, [&](CDAOIniUpdateSet& set) {
      m_iniFiles.emplace(set.m_inifile_key, set.m_inifile.Get());
    });
  }
  if (s) {
    s = ForEachRowOf(*doc.IniFileSectionsSet(), instnum, [&](CDAOIniFileSections& set) {
      m_sections.emplace(set.m_inisection_key, set.m_section.Get());
    });
  }
  return s;
}

std::string CInstallationPaths::FilePath(int32_t directoryKey, const std::string& name) const {
  const std::string* dir = Find(m_directories, directoryKey);
  // An unknown directory key still yields a path with an empty directory: key missing and name
  // "a.ini" gives "\a.ini".
  return (dir ? *dir : std::string()) + "\\" + name;
}

const std::string* CInstallationPaths::IniFile(int32_t key) const { return Find(m_iniFiles, key); }
const std::string* CInstallationPaths::Section(int32_t key) const { return Find(m_sections, key); }
