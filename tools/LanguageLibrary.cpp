#include "tools/LanguageLibrary.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "platform/CaseFold.h"

namespace {
using EnumerateLanguageFn = int(char* buffer, int size);
}  // namespace

Status CLanguageLibrary::Load(const std::string& nameOrPath) {
  Free();
  Status s = m_library.Load(nameOrPath);
  if (!s) return s;
  m_resourceStatus = m_resources.AttachLibrary(m_library);
  return Status::Ok();
}

void CLanguageLibrary::Free() {
  m_resources.Detach();
  m_resourceStatus = Status::Ok();
  m_library.Free();
}

std::string CLanguageLibrary::FileName() const {
  const std::string& path = m_library.Path();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CLanguageLibrary::HasLanguageExport() const {
  if (!IsLoaded()) return false;
  void* address = nullptr;
  return bool(m_library.FindExport(kExportName, address));
}

Status CLanguageLibrary::LanguageName(std::string& name) const {
  name.clear();
  if (!IsLoaded()) return Status::InvalidArgument("no language library is loaded");
  EnumerateLanguageFn* fn = nullptr;
  Status s = m_library.FindFunction(kExportName, fn);
  if (!s) return s;
  char buffer[kNameBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int result = fn(buffer, kNameBufferSize);
  // The library may fill the whole buffer; the name ends at its last byte
  // at the latest.
  buffer[kNameBufferSize - 1] = '\0';
  if (result != 0 || buffer[0] == '\0')
    return Status::Corruption(FileName() + " does not name its language (its export answered " +
                              std::to_string(result) + ")");
  name = buffer;
  return Status::Ok();
}

bool CLanguageLibrary::LoadString(uint32_t id, std::string& text) const {
  std::string_view bytes;
  if (!m_resources.Find(RESOURCE_STRING, id, bytes)) return false;
  text.assign(bytes.data(), bytes.size());
  return true;
}

TextSource CLanguageLibrary::AsTextSource() const {
  return [this](uint32_t id, std::string& text) { return LoadString(id, text); };
}

std::vector<LanguageLibraryInfo> FindLanguageLibraries(const std::string& hostDir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(hostDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".dll")) names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<LanguageLibraryInfo> found;
  for (const std::string& name : names) {
    CLanguageLibrary library;
    std::string language;
    if (library.Load(hostDir + "/" + name) && library.LanguageName(language)) found.push_back({name, language});
  }
  return found;
}
