/*
 * Chooses, loads and queries the program's language libraries. Free functions map a language to a
 * shipped file name and back and pick which library to load. CLanguageLibrary pairs a loaded
 * CLibrary with the CResourceTable attached to it; Load must succeed before LanguageName or
 * LoadString can answer, and AsTextSource hands out a reader bound to this object.
 * FindLanguageLibraries loads every candidate DLL in a folder just to ask for its language name.
 */
#include "tools/LanguageLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/HostFileSystem.h"

namespace {
using EnumerateLanguageFn = int(char* buffer, int size);
}  // namespace

// Any language other than German maps to the English file.
const char* LanguageLibraryFileName(Language language) {
  return language == Language::kGerman ? kGermanLibraryFileName : kEnglishLibraryFileName;
}

// A forced language wins over the setting: forced German gives "lexpack.dll" even when the setting
// holds "x.dll". Without one, "x.dll" is returned as stored, unchecked.
std::string ChooseLanguageLibrary(std::string_view languageDllSetting, const Language* forced) {
  if (forced) return LanguageLibraryFileName(*forced);
  if (!languageDllSetting.empty()) return std::string(languageDllSetting);
  return LanguageLibraryFileName(UserLanguage());
}

// Only the part after the last '/' is compared, exactly and with letter case.
// "/opt/app/lexpack.dll" is German, while a backslash path such as "C:\x\lexpack.dll" is not
// stripped and falls through to the user's language.
Language LanguageOfLibrary(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  if (fileName == kGermanLibraryFileName) return Language::kGerman;
  if (fileName == kEnglishLibraryFileName) return Language::kEnglish;
  return UserLanguage();
}

// Free comes first, so a failed load leaves nothing held. A resource table that cannot be attached
// is kept in m_resourceStatus and does not fail the load.
Status CLanguageLibrary::Load(const std::string& nameOrPath) {
  Free();
  Status s = m_library.Load(nameOrPath);
  if (!s) return s;
  m_resourceStatus = m_resources.AttachLibrary(m_library);
  return Status::Ok();
}

// The table is detached before the library it was attached to is freed.
void CLanguageLibrary::Free() {
  m_resources.Detach();
  m_resourceStatus = Status::Ok();
  m_library.Free();
}

// A path without '/' is returned whole; an empty path gives an empty name.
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

// name is cleared first, so every failure leaves it empty. A failed lookup's status is returned
// unchanged.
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
  // A nonzero answer or an empty name is reported with the answer's value in the message.
  if (result != 0 || buffer[0] == '\0')
    return Status::Corruption(FileName() + " does not name its language (its export answered " +
                              std::to_string(result) + ")");
  name = buffer;
  return Status::Ok();
}

// The resource bytes are copied as they are, with no conversion.
bool CLanguageLibrary::LoadString(uint32_t id, std::string& text) const {
  std::string_view bytes;
  if (!m_resources.Find(RESOURCE_STRING, id, bytes)) return false;
  text.assign(bytes.data(), bytes.size());
  return true;
}

// The lambda captures this, so calling it after the object is destroyed or moved is undefined.
TextSource CLanguageLibrary::AsTextSource() const {
  return [this](uint32_t id, std::string& text) { return LoadString(id, text); };
}

std::vector<LanguageLibraryInfo> FindLanguageLibraries(const std::string& hostDir, CHostFileSystem& files) {
  std::vector<LanguageLibraryInfo> found;
  std::vector<std::string> names;
  // A folder that cannot be listed gives an empty result.
  if (!files.ListDirectory(hostDir, names)) return found;
  // "*.dll" matched as Windows does, letter case ignored, in name order.
  auto lower = [](std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The original names are sorted byte-wise, so letter case does affect the order: "B.dll" comes
  // before "a.dll".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string folded = lower(name);
    // Lower-casing makes ".DLL" match too; a name of four characters or fewer, such as ".dll"
    // alone, is skipped.
    if (folded.size() <= 4 || folded.compare(folded.size() - 4, 4, ".dll") != 0) continue;
    HostFileStatus st;
    // Entries whose status cannot be read, and directories named like DLLs, are skipped.
    if (!files.GetStatus(hostDir + "/" + name, st) || st.isDirectory) continue;
    CLanguageLibrary library;
    std::string language;
    // A library that fails to load or to name its language is left out without a message.
    if (library.Load(hostDir + "/" + name) && library.LanguageName(language)) found.push_back({name, language});
  }
  return found;
}
