#include "platform/SpecialFolders.h"

namespace {
struct FolderDefault {
  int id;
  const char* name;
  const char* path;  // "%USER%" stands for the user's folder name
};

constexpr FolderDefault kFolders[] = {
    {CSIDL_WINDOWS, "Windows", "C:\\windows"},
    {CSIDL_SYSTEM, "System", "C:\\windows\\system32"},
    {kFolderTemp, "Temp", "C:\\users\\%USER%\\Temp"},
    {CSIDL_PROGRAM_FILES, "Program Files", "C:\\Program Files"},
    {CSIDL_PROGRAM_FILES_COMMON, "Common Files", "C:\\Program Files\\Common Files"},
    {CSIDL_FONTS, "Fonts", "C:\\windows\\Fonts"},
    {CSIDL_STARTMENU, "Start Menu", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_PROGRAMS, "Programs", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_STARTUP, "Startup",
     "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {CSIDL_DESKTOPDIRECTORY, "Desktop", "C:\\users\\%USER%\\Desktop"},
    {CSIDL_PERSONAL, "Personal", "C:\\users\\%USER%\\Documents"},
    {CSIDL_APPDATA, "AppData", "C:\\users\\%USER%\\AppData\\Roaming"},
    {CSIDL_LOCAL_APPDATA, "Local AppData", "C:\\users\\%USER%\\AppData\\Local"},
    {CSIDL_COMMON_STARTMENU, "Common Start Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_COMMON_PROGRAMS, "Common Programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_COMMON_STARTUP, "Common Startup", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "Common Desktop", "C:\\users\\Public\\Desktop"},
    {CSIDL_COMMON_APPDATA, "Common AppData", "C:\\ProgramData"},
    {CSIDL_COMMON_DOCUMENTS, "Common Documents", "C:\\users\\Public\\Documents"},
};
}  // namespace

const std::vector<SpecialFolderInfo>& SpecialFolderList() {
  static const std::vector<SpecialFolderInfo> list = [] {
    std::vector<SpecialFolderInfo> v;
    for (const auto& f : kFolders) v.push_back({f.id, f.name});
    return v;
  }();
  return list;
}

std::string DefaultSpecialFolderPath(int id, std::string_view user) {
  for (const auto& f : kFolders) {
    if (f.id != id) continue;
    std::string path = f.path;
    size_t pos = path.find("%USER%");
    if (pos != std::string::npos) path.replace(pos, 6, user);
    return path;
  }
  return std::string();
}

Status GetSpecialFolderPath(const CPrefix& prefix, int id, std::string& winPath) {
  winPath = DefaultSpecialFolderPath(id, prefix.UserName());
  if (winPath.empty()) return Status::NotFound("unknown special folder " + std::to_string(id));
  return Status::Ok();
}
