#include "platform/FolderSubstitutions.h"

#include <memory>
#include <utility>

#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/WinPath.h"

namespace {

constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// The folders in the order the table is built: where each path comes from.
struct FolderSource {
  int folder;
  const char* name;
  const char* value;  // a value of kCurrentVersion, or nullptr for a special folder
};

constexpr FolderSource kSources[] = {
    {kFolderProgramFilesDir, "CSIDL_PROGRAMFILESDIR", "ProgramFilesDir"},
    {kFolderMediaPath, "CSIDL_MEDIAPATH", "MediaPath"},
    {kFolderDevicePath, "CSIDL_DEVICEPATH", "DevicePath"},
    {kFolderCommonFilesDir, "CSIDL_COMMONFILESDIR", "CommonFilesDir"},
    {kFolderConfigPath, "CSIDL_CONFIGPATH", "ConfigPath"},
    {kFolderWindowsDir, "CSIDL_WINDOWS", nullptr},
    {kFolderSystemDir, "CSIDL_WINDOWS_SYSTEM", nullptr},
    {0x0a, "CSIDL_BITBUCKET", nullptr},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "CSIDL_COMMON_DESKTOPDIRECTORY", nullptr},
    {CSIDL_COMMON_PROGRAMS, "CSIDL_COMMON_PROGRAMS", nullptr},
    {CSIDL_COMMON_STARTMENU, "CSIDL_COMMON_STARTMENU", nullptr},
    {CSIDL_COMMON_STARTUP, "CSIDL_COMMON_STARTUP", nullptr},
    {0x03, "CSIDL_CONTROLS", nullptr},
    {CSIDL_DESKTOP, "CSIDL_DESKTOP", nullptr},
    {CSIDL_DESKTOPDIRECTORY, "CSIDL_DESKTOPDIRECTORY", nullptr},
    {0x11, "CSIDL_DRIVES", nullptr},
    {CSIDL_FONTS, "CSIDL_FONTS", nullptr},
    {CSIDL_NETHOOD, "CSIDL_NETHOOD", nullptr},
    {0x12, "CSIDL_NETWORK", nullptr},
    {CSIDL_PERSONAL, "CSIDL_PERSONAL", nullptr},
    {0x04, "CSIDL_PRINTERS", nullptr},
    {CSIDL_PROGRAMS, "CSIDL_PROGRAMS", nullptr},
    {CSIDL_RECENT, "CSIDL_RECENT", nullptr},
    {CSIDL_SENDTO, "CSIDL_SENDTO", nullptr},
    {CSIDL_STARTMENU, "CSIDL_STARTMENU", nullptr},
    {CSIDL_STARTUP, "CSIDL_STARTUP", nullptr},
    {CSIDL_TEMPLATES, "CSIDL_TEMPLATES", nullptr},
    // Under Wine these sit below C:\users\<name>: with them a package made
    // under one user name relocates into a prefix of another.
    {CSIDL_APPDATA, "CSIDL_APPDATA", nullptr},
    {CSIDL_LOCAL_APPDATA, "CSIDL_LOCAL_APPDATA", nullptr},
    {CSIDL_COMMON_APPDATA, "CSIDL_COMMON_APPDATA", nullptr},
    {CSIDL_PROFILE, "CSIDL_PROFILE", nullptr},
};

// The special folder behind a folder number of the table.
int SpecialFolderOf(int folder) {
  return folder == kFolderWindowsDir ? CSIDL_WINDOWS : folder == kFolderSystemDir ? CSIDL_SYSTEM : folder;
}

// The standard places of the folders without a special-folder number that a
// fresh Wine prefix does not name.
std::string DefaultPlace(int folder, std::string_view user) {
  switch (folder) {
    case kFolderProgramFilesDir: return DefaultSpecialFolderPath(CSIDL_PROGRAM_FILES, user);
    case kFolderCommonFilesDir: return DefaultSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON, user);
    case kFolderMediaPath: return "C:\\windows\\Media";
    case kFolderDevicePath: return "C:\\windows\\inf";
    case kFolderConfigPath: return "C:\\windows\\Config";
    default: return DefaultSpecialFolderPath(SpecialFolderOf(folder), user);
  }
}

constexpr const char* kFormPrefixes[] = {"%LNSS-", "%SNSS-", "%LNDS-", "%SNDS-"};

const std::string& FormOf(const SubstitutionEntry& e, int form) {
  switch (form) {
    case 0: return e.longPath;
    case 1: return e.shortPath;
    case 2: return e.longDoubled;
    default: return e.shortDoubled;
  }
}

// The first place at or after from where form occurs in text (letter case
// ignored) and ends the text or is followed by "\\" or by the closing quote
// of a registry script's string ("C:\\Program Files"); npos when none.
size_t FindFolderAt(std::string_view text, std::string_view form, size_t from) {
  if (form.empty() || form.size() > text.size()) return std::string_view::npos;
  for (size_t pos = from; pos + form.size() <= text.size(); ++pos) {
    const size_t end = pos + form.size();
    if (end != text.size() && text[end] != '\\' && text[end] != '"') continue;
    if (EqualsNoCase(text.substr(pos, form.size()), form)) return pos;
  }
  return std::string_view::npos;
}

bool IsTokenShape(std::string_view token, int& form, std::string_view& name) {
  for (int f = 0; f < 4; ++f) {
    std::string_view prefix = kFormPrefixes[f];
    if (token.size() > prefix.size() + 1 && token.substr(0, prefix.size()) == prefix) {
      form = f;
      name = token.substr(prefix.size(), token.size() - prefix.size() - 1);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string EscapeRegistryText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"' && i != 0 && i + 1 != text.size()) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string CFolderSubstitutions::Token(Form form, std::string_view name) {
  return std::string(kFormPrefixes[int(form)]) + std::string(name) + "%";
}

void CFolderSubstitutions::Add(int folder, std::string name, std::string longPath, std::string shortPath) {
  if (longPath.empty()) return;
  SubstitutionEntry e;
  e.folder = folder;
  e.name = std::move(name);
  e.longDoubled = EscapeRegistryText(longPath);
  e.shortDoubled = EscapeRegistryText(shortPath);
  e.longPath = std::move(longPath);
  e.shortPath = std::move(shortPath);
  m_entries.push_back(std::move(e));
}

void CFolderSubstitutions::Sort() {
  // Exchanges as the table always did, so that folders of equal length
  // (the desktop and its directory) keep the order users know.
  for (size_t i = 0; i < m_entries.size(); ++i)
    for (size_t j = i + 1; j < m_entries.size(); ++j)
      if (m_entries[i].longPath.size() < m_entries[j].longPath.size()) std::swap(m_entries[i], m_entries[j]);
}

Status CFolderSubstitutions::Build(CRegistry& registry, CFileSystem& files, CFolderSubstitutions& out) {
  out = CFolderSubstitutions();
  out.m_user = registry.Prefix().UserName();
  for (const FolderSource& source : kSources) {
    std::string path;
    if (source.value) {
      CRegKey key;
      CRegValue value;
      if (registry.OpenKey(HKEY_LOCAL_MACHINE, kCurrentVersion, key) &&
          registry.QueryValue(key, source.value, value) && value.IsText() && value.type != REG_MULTI_SZ)
        path = value.data;
    } else {
      // A folder the machine has no place for (the printers, the recycle
      // bin) has no path and drops out.
      if (!GetSpecialFolderPath(registry, SpecialFolderOf(source.folder), path)) path.clear();
    }
    if (path.empty()) continue;
    std::string shortPath;
    if (!GetShortPathName(files, path, shortPath)) shortPath.clear();
    out.Add(source.folder, source.name, path, shortPath);
  }
  out.Sort();
  out.m_relocating = true;
  return Status::Ok();
}

std::string CFolderSubstitutions::Substitute(std::string_view text) const {
  std::string out(text);
  if (!m_relocating) return out;
  for (const SubstitutionEntry& e : m_entries) {
    for (int form = 0; form < 4; ++form) {
      const std::string& path = FormOf(e, form);
      const std::string token = Token(Form(form), e.name);
      // Every occurrence; the search goes on behind each token put in.
      for (size_t pos = FindFolderAt(out, path, 0); pos != std::string::npos;
           pos = FindFolderAt(out, path, pos + token.size())) {
        out.replace(pos, path.size(), token);
      }
    }
  }
  return out;
}

void CFolderSubstitutions::AppendLine(std::string& out, std::string_view text, bool lineEnd) const {
  out += Substitute(text);
  if (lineEnd) out += "\r\n";
}

Status CFolderSubstitutions::Replacement(std::string_view token, bool& matched, std::string& path) const {
  matched = false;
  for (const SubstitutionEntry& e : m_entries) {
    for (int form = 0; form < 4; ++form) {
      if (token != Token(Form(form), e.name)) continue;
      matched = true;
      path = FormOf(e, form);
      // A folder that does not exist yet has no short form: the long one
      // names it as well.
      if (path.empty()) path = form == 1 ? e.longPath : e.longDoubled;
      return Status::Ok();
    }
  }
  int form;
  std::string_view name;
  if (!IsTokenShape(token, form, name)) return Status::Ok();
  // A folder this machine has no path for: its standard place in a Wine
  // prefix, where there is one.
  for (const FolderSource& source : kSources) {
    if (name != source.name) continue;
    std::string place = DefaultPlace(source.folder, m_user);
    if (place.empty()) break;
    matched = true;
    path = form >= 2 ? EscapeRegistryText(place) : place;
    return Status::Ok();
  }
  return Status::InvalidArgument("the folder token " + std::string(token) +
                                 " names no folder of this machine");
}

Status CFolderSubstitutions::Resolve(std::string_view text, std::string& out) const {
  std::string s(text);
  size_t i = 0;
  while ((i = s.find('%', i)) != std::string::npos) {
    // The candidates from this "%" to each following one, shortest first.
    for (size_t close = s.find('%', i + 1); close != std::string::npos; close = s.find('%', close + 1)) {
      std::string path;
      bool matched = false;
      Status st = Replacement(std::string_view(s).substr(i, close - i + 1), matched, path);
      if (!st) return st;
      if (!matched) continue;
      s.replace(i, close - i + 1, path);
      break;
    }
    // On one character after the "%", or after the start of the path put
    // in its place.
    ++i;
  }
  out = std::move(s);
  return Status::Ok();
}

Status GetShortPathName(CFileSystem& files, std::string_view winPath, std::string& shortPath) {
  WinPath path;
  Status s = ParseWinPath(winPath, path);
  if (!s) return s;
  std::string longSoFar = std::string(1, path.drive) + ":";
  std::string out = longSoFar;
  for (const std::string& part : path.parts) {
    std::unique_ptr<CFindFile> find;
    FindData data;
    s = files.FindFirst(longSoFar + "\\*.*", find, data);
    if (!s) return s.IsNotFound() ? Status::NotFound(JoinWinPath(longSoFar, part) + " does not exist") : s;
    bool found = false;
    do {
      if (!EqualsNoCase(data.cFileName, part)) continue;
      out += "\\";
      out += data.cAlternateFileName[0] ? data.cAlternateFileName : data.cFileName;
      found = true;
      break;
    } while (find->Next(data));
    if (!found) return Status::NotFound(JoinWinPath(longSoFar, part) + " does not exist");
    longSoFar += "\\" + part;
  }
  if (path.parts.empty()) out += "\\";
  shortPath = std::move(out);
  return Status::Ok();
}
