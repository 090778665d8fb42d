// The names an installation's rows refer to by number: the directories of its
// file rows, and the INI files and sections of its INI item rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/Status.h"

class CDelvaneDBDoc;

class CInstallationPaths {
 public:
  // Reads the directories, INI files and sections of installation instnum.
  Status Load(CDelvaneDBDoc& doc, int32_t instnum);
  // A file's full path: its directory's path, a backslash and its name.
  std::string FilePath(int32_t directoryKey, const std::string& name) const;
  // The INI file or section of a key; nullptr when the installation has none.
  const std::string* IniFile(int32_t key) const;
  const std::string* Section(int32_t key) const;

 private:
  std::map<int32_t, std::string> m_directories;
  std::map<int32_t, std::string> m_iniFiles;
  std::map<int32_t, std::string> m_sections;
};
