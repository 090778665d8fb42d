/*
 * Resolves where each special folder of a Wine prefix lies, by reading the prefix's registry, and
 * writes the standard settings into fresh hives. kFolders is the single table behind both
 * directions: each row ties a folder number to its standard path, the place the registry keeps its
 * setting (Source) and the value name. GetSpecialFolderPath switches on Source. The shell folders,
 * TEMP and the profile need the environment that BuildEnvironment assembles from SystemRoot,
 * ProfileList, CurrentVersion and the machine and user Environment keys, expanding %NAME%
 * references with Expand. AddDefaultFolderSettings writes the same rows to the places the reader
 * looks.
 */
#include "platform/SpecialFolders.h"

#include "platform/CaseFold.h"
#include "platform/Hive.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"

namespace {

// Key paths are relative to a hive root. Shell Folders holds plain paths, while User Shell Folders
// may hold REG_EXPAND_SZ forms that must be expanded before use.
constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kNtCurrentVersion[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kSessionEnvironment[] = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Where the machine keeps a folder's setting.
enum class Source {
  kSystemRoot,      // HKLM\...\Windows NT\CurrentVersion "SystemRoot"
  kSystemDir,       // the Windows folder's system32
  kCurrentVersion,  // HKLM\...\Windows\CurrentVersion, value named below
  kTemp,            // the user's TEMP variable (HKCU\Environment)
  kProfile,         // the user's profile folder (USERPROFILE)
  kUserShell,       // HKCU User Shell Folders, then Shell Folders
  kCommonShell,     // HKLM User Shell Folders, then Shell Folders
};

// One row of kFolders. id is a SpecialFolder number, and name is the label SpecialFolderList
// reports. valueName is nullptr only for kSystemDir, which has no value of its own.
struct FolderDefault {
  int id;
  const char* name;
  const char* path;        // "%USER%" stands for the user's folder name
  Source source;
  const char* valueName;   // the registry value that holds it
  // nullptr means AddDefaultFolderSettings writes only the Shell Folders value for the row.
  const char* expandForm;  // the User Shell Folders form a fresh Wine prefix has, if any
};

// Rows are looked up by a linear first-match search, so each id must appear once; their order is
// the order SpecialFolderList reports. CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY share the value
// name "Desktop" and the same strings, so both read the same setting.
constexpr FolderDefault kFolders[] = {
    {CSIDL_WINDOWS, "Windows", "C:\\windows", Source::kSystemRoot, "SystemRoot", nullptr},
    {CSIDL_SYSTEM, "System", "C:\\windows\\system32", Source::kSystemDir, nullptr, nullptr},
    {kFolderTemp, "Temp", "C:\\users\\%USER%\\Temp", Source::kTemp, "TEMP", nullptr},
    {CSIDL_PROGRAM_FILES, "Program Files", "C:\\Program Files", Source::kCurrentVersion, "ProgramFilesDir", nullptr},
    {CSIDL_PROGRAM_FILES_COMMON, "Common Files", "C:\\Program Files\\Common Files", Source::kCurrentVersion,
     "CommonFilesDir", nullptr},
    {CSIDL_FONTS, "Fonts", "C:\\windows\\Fonts", Source::kUserShell, "Fonts", "C:\\windows\\Fonts"},
    {CSIDL_STARTMENU, "Start Menu", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
     Source::kUserShell, "Start Menu", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_PROGRAMS, "Programs", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
     Source::kUserShell, "Programs", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_STARTUP, "Startup",
     "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp", Source::kUserShell,
     "StartUp", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    {CSIDL_DESKTOPDIRECTORY, "Desktop", "C:\\users\\%USER%\\Desktop", Source::kUserShell, "Desktop",
     "%USERPROFILE%\\Desktop"},
    {CSIDL_PERSONAL, "Personal", "C:\\users\\%USER%\\Documents", Source::kUserShell, "Personal",
     "%USERPROFILE%\\Documents"},
    {CSIDL_APPDATA, "AppData", "C:\\users\\%USER%\\AppData\\Roaming", Source::kUserShell, "AppData",
     "%USERPROFILE%\\AppData\\Roaming"},
    {CSIDL_LOCAL_APPDATA, "Local AppData", "C:\\users\\%USER%\\AppData\\Local", Source::kUserShell, "Local AppData",
     "%USERPROFILE%\\AppData\\Local"},
    {CSIDL_COMMON_STARTMENU, "Common Start Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
     Source::kCommonShell, "Common Start Menu", "%ProgramData%\\Microsoft\\Windows\\Start Menu"},
    {CSIDL_COMMON_PROGRAMS, "Common Programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
     Source::kCommonShell, "Common Programs", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs"},
    {CSIDL_COMMON_STARTUP, "Common Startup", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
     Source::kCommonShell, "Common StartUp", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "Common Desktop", "C:\\users\\Public\\Desktop", Source::kCommonShell,
     "Common Desktop", "%PUBLIC%\\Desktop"},
    {CSIDL_COMMON_APPDATA, "Common AppData", "C:\\ProgramData", Source::kCommonShell, "Common AppData",
     "%ProgramData%"},
    {CSIDL_COMMON_DOCUMENTS, "Common Documents", "C:\\users\\Public\\Documents", Source::kCommonShell,
     "Common Documents", "%PUBLIC%\\Documents"},
    {CSIDL_PROFILE, "Profile", "C:\\users\\%USER%", Source::kProfile, "USERPROFILE", nullptr},
    // The desktop as a folder of files is the user's Desktop directory.
    {CSIDL_DESKTOP, "Desktop Folder", "C:\\users\\%USER%\\Desktop", Source::kUserShell, "Desktop",
     "%USERPROFILE%\\Desktop"},
    {CSIDL_RECENT, "Recent", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Recent", Source::kUserShell,
     "Recent", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Recent"},
    {CSIDL_SENDTO, "SendTo", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\SendTo", Source::kUserShell,
     "SendTo", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
    {CSIDL_NETHOOD, "NetHood", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts",
     Source::kUserShell, "NetHood", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
    {CSIDL_TEMPLATES, "Templates", "C:\\users\\%USER%\\AppData\\Roaming\\Microsoft\\Windows\\Templates",
     Source::kUserShell, "Templates", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Templates"},
};

// Returns nullptr for any id not in the table; callers turn that into NotFound or an empty default
// path.
const FolderDefault* FindFolder(int id) {
  for (const auto& f : kFolders)
    if (f.id == id) return &f;
  return nullptr;
}

// A text value, or "" when it is missing or not text.
std::string ReadText(CRegistry& reg, RegRoot root, const char* path, const char* name, bool* expand = nullptr) {
  CRegKey key;
  CRegValue value;
  // A REG_MULTI_SZ value is treated like a missing or non-text one.
  if (!reg.OpenKey(root, path, key) || !reg.QueryValue(key, name, value) || !value.IsText() ||
      value.type == REG_MULTI_SZ)
    return std::string();
  // *expand is written only on success; otherwise the caller's initial value stays, which is why
  // callers set it first.
  if (expand) *expand = value.type == REG_EXPAND_SZ;
  return value.data;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Replaces %NAME% by the variable's value, ignoring case; unknown names stay.
std::string Expand(std::string_view text, const Environment& env) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    // close stays npos when no '%' remains, or only one does; the rest is then copied literally.
    size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    std::string_view name = text.substr(open + 1, close - open - 1);
    const std::string* found = nullptr;
    // The whole list is scanned, but SetVariable keeps names unique ignoring case, so at most one
    // entry matches.
    for (const auto& [k, v] : env)
      if (EqualsNoCase(k, name)) found = &v;
    if (found) {
      out += *found;
      i = close + 1;
    } else {
      // An unknown name keeps its '%', and scanning resumes just after it, so its closing '%' can
      // open the next reference. With PUBLIC=P, "a%x%PUBLIC%" becomes "a%xP".
      out += '%';
      i = open + 1;
    }
  }
  return out;
}

// A match, ignoring case, keeps its original spelling and position and takes the new value;
// otherwise the variable is appended.
void SetVariable(Environment& env, std::string name, std::string value) {
  for (auto& [k, v] : env)
    if (EqualsNoCase(k, name)) {
      v = std::move(value);
      return;
    }
  env.emplace_back(std::move(name), std::move(value));
}

// The variables Wine gives Windows programs of the prefix, as far as folder
// settings use them.
Environment BuildEnvironment(CRegistry& reg) {
  const std::string& user = reg.Prefix().UserName();
  Environment env;
  std::string systemRoot = ReadText(reg, HKEY_LOCAL_MACHINE, kNtCurrentVersion, "SystemRoot");
  // A missing SystemRoot defaults to C:\windows. Its first two characters become SystemDrive only
  // when the second is ':', so "D:\win" gives "D:" and a root without a drive letter gives "C:".
  if (systemRoot.empty()) systemRoot = "C:\\windows";
  std::string drive = systemRoot.size() >= 2 && systemRoot[1] == ':' ? systemRoot.substr(0, 2) : "C:";
  SetVariable(env, "SystemDrive", drive);
  SetVariable(env, "SystemRoot", systemRoot);
  SetVariable(env, "windir", systemRoot);
  std::string profiles = std::string(kNtCurrentVersion) + "\\ProfileList";
  // ProgramData, Public and the profile path are expanded against the variables set so far, so
  // they may use %SystemDrive% or %SystemRoot% but not one another.
  std::string programData = Expand(ReadText(reg, HKEY_LOCAL_MACHINE, profiles.c_str(), "ProgramData"), env);
  std::string publicDir = Expand(ReadText(reg, HKEY_LOCAL_MACHINE, profiles.c_str(), "Public"), env);
  // The user's profile is read from ProfileList\<user SID>.
  std::string profile = Expand(
      ReadText(reg, HKEY_LOCAL_MACHINE, (profiles + "\\" + reg.UserSid()).c_str(), "ProfileImagePath"), env);
  SetVariable(env, "ProgramData", programData.empty() ? drive + "\\ProgramData" : programData);
  SetVariable(env, "ALLUSERSPROFILE", programData.empty() ? drive + "\\ProgramData" : programData);
  SetVariable(env, "PUBLIC", publicDir.empty() ? drive + "\\users\\Public" : publicDir);
  if (profile.empty()) profile = drive + "\\users\\" + user;
  SetVariable(env, "USERPROFILE", profile);
  SetVariable(env, "USERNAME", user);
  SetVariable(env, "HOMEDRIVE", profile.substr(0, 2));
  SetVariable(env, "HOMEPATH", profile.size() > 2 ? profile.substr(2) : "\\");
  SetVariable(env, "APPDATA", profile + "\\AppData\\Roaming");
  SetVariable(env, "LOCALAPPDATA", profile + "\\AppData\\Local");
  std::string programFiles = ReadText(reg, HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir");
  std::string commonFiles = ReadText(reg, HKEY_LOCAL_MACHINE, kCurrentVersion, "CommonFilesDir");
  SetVariable(env, "ProgramFiles", programFiles.empty() ? drive + "\\Program Files" : programFiles);
  SetVariable(env, "CommonProgramFiles",
              commonFiles.empty() ? drive + "\\Program Files\\Common Files" : commonFiles);
  // The machine's variables, then the user's, as Wine sets up a process.
  for (RegRoot root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    CRegKey key;
    // Machine variables come from Session Manager\Environment and the user's from
    // HKCU\Environment; a key that does not open is skipped.
    if (!reg.OpenKey(root, root == HKEY_LOCAL_MACHINE ? kSessionEnvironment : "Environment", key)) continue;
    std::string name;
    CRegValue value;
    for (uint32_t i = 0; reg.EnumValue(key, i, name, value); ++i)
      if (value.IsText() && value.type != REG_MULTI_SZ && !name.empty())
        SetVariable(env, name, value.type == REG_EXPAND_SZ ? Expand(value.data, env) : value.data);
  }
  return env;
}

// The setting as a normalised Windows path, or "" when it is none.
std::string AsWinPath(const std::string& text) {
  WinPath p;
  // Empty text, or text ParseWinPath rejects, gives "", which callers treat as no setting.
  if (text.empty() || !ParseWinPath(text, p)) return std::string();
  return FormatWinPath(p);
}

Status SetText(CHive& hive, const char* path, const char* name, std::string_view text, uint32_t type = REG_SZ) {
  CHive::Key* key;
  Status s = hive.CreatePath(hive.Root(), path, key);
  // The value is written only when CreatePath succeeded; otherwise CreatePath's failure is
  // returned.
  return s ? hive.SetValue(key, name, CRegValue::String(text, type)) : s;
}

}  // namespace

const std::vector<SpecialFolderInfo>& SpecialFolderList() {
  // Built once on the first call, in table order. C++ runs a function-local static's initialiser
  // only once, even when first calls overlap.
  static const std::vector<SpecialFolderInfo> list = [] {
    std::vector<SpecialFolderInfo> v;
    for (const auto& f : kFolders) v.push_back({f.id, f.name});
    return v;
  }();
  return list;
}

std::string DefaultSpecialFolderPath(int id, std::string_view user) {
  const FolderDefault* f = FindFolder(id);
  if (!f) return std::string();
  std::string path = f->path;
  size_t pos = path.find("%USER%");
  if (pos != std::string::npos) path.replace(pos, 6, user);
  return path;
}

// Every source that yields an empty or unparsable path falls back to the table default. So a known
// id always gives Ok and a non-empty path.
Status GetSpecialFolderPath(CRegistry& reg, int id, std::string& winPath) {
  const FolderDefault* f = FindFolder(id);
  if (!f) return Status::NotFound("unknown special folder " + std::to_string(id));
  std::string found;
  switch (f->source) {
    case Source::kSystemRoot:
      found = AsWinPath(ReadText(reg, HKEY_LOCAL_MACHINE, kNtCurrentVersion, f->valueName));
      break;
    case Source::kSystemDir: {
      std::string windows;
      // The status is not checked: CSIDL_WINDOWS is in the table, so this call always gives Ok and
      // a non-empty path. System therefore follows SystemRoot, or its default, plus system32.
      GetSpecialFolderPath(reg, CSIDL_WINDOWS, windows);
      found = JoinWinPath(windows, "system32");
      break;
    }
    case Source::kCurrentVersion:
      found = AsWinPath(ReadText(reg, HKEY_LOCAL_MACHINE, kCurrentVersion, f->valueName));
      break;
    case Source::kTemp:
    case Source::kProfile: {
      // TEMP and USERPROFILE are taken from the full environment, so a value in HKCU\Environment
      // replaces the profile built from ProfileList. With no TEMP variable, found stays empty and
      // the table default is used.
      Environment env = BuildEnvironment(reg);
      for (const auto& [k, v] : env)
        if (EqualsNoCase(k, f->valueName)) found = AsWinPath(v);
      break;
    }
    case Source::kUserShell:
    case Source::kCommonShell: {
      // User folders are read from HKCU and common folders from HKLM, under the same key paths.
      RegRoot root = f->source == Source::kUserShell ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      bool expand = false;
      std::string text = ReadText(reg, root, kUserShellFolders, f->valueName, &expand);
      if (!text.empty()) found = AsWinPath(expand ? Expand(text, BuildEnvironment(reg)) : text);
      if (found.empty()) found = AsWinPath(ReadText(reg, root, kShellFolders, f->valueName));
      break;
    }
  }
  // The default uses the prefix's user name, so it matches what AddDefaultFolderSettings wrote for
  // that user.
  winPath = found.empty() ? DefaultSpecialFolderPath(id, reg.Prefix().UserName()) : found;
  return Status::Ok();
}

Status GetSpecialFolderPath(const CPrefix& prefix, int id, std::string& winPath) {
  // Unknown ids fail before the registry is opened. A registry that cannot be opened is not an
  // error, and the caller gets the default path.
  if (!FindFolder(id)) return Status::NotFound("unknown special folder " + std::to_string(id));
  CRegistry reg;
  Status s = CRegistry::Open(prefix, reg);
  if (!s) {
    winPath = DefaultSpecialFolderPath(id, prefix.UserName());
    return Status::Ok();
  }
  return GetSpecialFolderPath(reg, id, winPath);
}

// Writes each row's default, with %USER% replaced by userName, where GetSpecialFolderPath reads
// it. It stops at the first failed write and returns that failure; values already written stay.
Status AddDefaultFolderSettings(CHive& machine, CHive& user, std::string_view userName) {
  Status s;
  for (const auto& f : kFolders) {
    std::string path = DefaultSpecialFolderPath(f.id, userName);
    switch (f.source) {
      case Source::kSystemRoot:
        s = SetText(machine, kNtCurrentVersion, f.valueName, path);
        break;
      case Source::kCurrentVersion:
        s = SetText(machine, kCurrentVersion, f.valueName, path);
        break;
      case Source::kTemp:
        // TMP gets the same path as TEMP.
        s = SetText(user, "Environment", "TEMP", path);
        if (s) s = SetText(user, "Environment", "TMP", path);
        break;
      case Source::kUserShell:
      case Source::kCommonShell: {
        CHive& hive = f.source == Source::kUserShell ? user : machine;
        s = SetText(hive, kShellFolders, f.valueName, path);
        // The User Shell Folders value is always written as REG_EXPAND_SZ. For Fonts it is a
        // literal path, so expanding it changes nothing.
        if (s && f.expandForm) s = SetText(hive, kUserShellFolders, f.valueName, f.expandForm, REG_EXPAND_SZ);
        break;
      }
      // System and the profile are derived when they are read, so nothing is written for them.
      case Source::kSystemDir:
      case Source::kProfile:
        break;
    }
    if (!s) return s;
  }
  // The 32-bit places of a 64-bit prefix, as Wine sets them.
  const std::pair<const char*, const char*> more[] = {
      {"ProgramFilesDir (x86)", "C:\\Program Files (x86)"},
      {"CommonFilesDir (x86)", "C:\\Program Files (x86)\\Common Files"},
      {"ProgramW6432Dir", "C:\\Program Files"},
      {"CommonW6432Dir", "C:\\Program Files\\Common Files"},
  };
  for (const auto& [name, path] : more) {
    s = SetText(machine, kCurrentVersion, name, path);
    if (!s) return s;
  }
  return Status::Ok();
}
