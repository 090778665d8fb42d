/*
 * Maps a Wine prefix on the host: finding or creating its directory, resolving its drives under
 * dosdevices/, and converting between Windows and host paths. Locate chooses WINEPREFIX, then
 * ~/.wine, then a data directory that it creates when it is missing or empty. Create builds the
 * layout and default hives under a temporary name and renames it into place. Copies of a CPrefix
 * share one Impl, whose mutex guards a per-directory case-folding cache, the drive links cached
 * against dosdevices/'s modification time, and the drive types read lazily from the registry.
 * GetDrive is the hub through which drive types, disk space and both path conversions pass.
 */
#include "platform/Prefix.h"

#include "platform/HostFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/CaseFold.h"
#include "platform/Hive.h"
#include "platform/HostFile.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/WinPath.h"

namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Empty when the path or one of its ancestors does not exist or cannot be resolved.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::string();
  return buf;
}

// The canonical form of a host path that may not exist yet: the longest
// existing ancestor is resolved, the rest appended as written.
std::string CanonicalHostPath(std::string_view path) {
  // Strips one trailing component at a time until realpath succeeds, then rejoins them. For
  // example, /home/u/new/x with only /home/u present gives /home/u plus "new/x"; /a with no /a
  // reaches "/" and gives "/a".
  std::string p(path);
  std::string tail;
  for (;;) {
    std::string real = RealPath(p);
    if (!real.empty()) {
      if (tail.empty()) return real;
      return real == "/" ? "/" + tail : real + "/" + tail;
    }
    size_t pos = p.rfind('/');
    // A relative path with nothing resolvable comes back unchanged.
    if (pos == std::string::npos || p.empty()) return std::string(path);
    std::string name = p.substr(pos + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    p = pos == 0 ? "/" : p.substr(0, pos);
  }
}

bool IsEmptyDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  bool empty = true;
  // Stops at the first entry other than . and ..; a directory that cannot be opened counts as not
  // empty.
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

std::string CurrentUserName() {
  // Falls back from $USER to the password database, then to the literal "user".
  std::string user = GetEnv("USER");
  if (user.empty())
    if (const passwd* pw = ::getpwuid(::getuid())) user = pw->pw_name;
  return user.empty() ? "user" : user;
}

std::string FindUserName(const std::string& root) {
  std::string wanted = CurrentUserName();
  std::string usersDir = root + "/drive_c/users";
  // Without a folder for the current user, the first other folder in byte order (Public excluded)
  // is taken; with none at all, the current name is kept.
  if (IsDir(usersDir + "/" + wanted)) return wanted;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(usersDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && !EqualsNoCase(n, "Public") && IsDir(usersDir + "/" + n)) names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? wanted : names.front();
}

// Sets a value, creating the key path; without a name it only makes the keys.
Status SetValueAt(CHive& hive, std::string_view path, const char* name, const CRegValue& value) {
  CHive::Key* key;
  Status s = hive.CreatePath(hive.Root(), path, key);
  // With a null name only the key path is made; a failing CreatePath's status is returned either
  // way.
  return s && name ? hive.SetValue(key, name, value) : s;
}

// The hives of a fresh Wine 8 prefix, as far as the program reads them: the
// folder settings, the Windows version (set to Windows 10, with the version
// keys winecfg writes for it), the user's profile and the machine's
// environment, in keys where Wine keeps them.
Status WriteDefaultHives(const std::string& dir, const std::string& user) {
  CHive machine, userHive, userDefault;
  machine.InitEmpty("Machine", dir + "/system.reg");
  userHive.InitEmpty(std::string("User\\") + kWineDefaultUserSid, dir + "/user.reg");
  userDefault.InitEmpty("User\\.Default", dir + "/userdef.reg");
  for (CHive* hive : {&machine, &userHive, &userDefault}) hive->SetPath(hive->FileName());
  Status s = AddDefaultFolderSettings(machine, userHive, user);
  if (s) s = AddDefaultFolderSettings(machine, userDefault, user);
  const char* nt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string profiles = std::string(nt) + "\\ProfileList";
  const char* env = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
  const struct {
    CHive* hive;
    std::string path;
    const char* name;
    CRegValue value;
  } values[] = {
      {&userHive, "Software\\Wine", "Version", CRegValue::String("win10")},
      {&machine, nt, "CurrentBuild", CRegValue::String("19043")},
      {&machine, nt, "CurrentBuildNumber", CRegValue::String("19043")},
      {&machine, nt, "CurrentMajorVersionNumber", CRegValue::Dword(10)},
      {&machine, nt, "CurrentMinorVersionNumber", CRegValue::Dword(0)},
      {&machine, nt, "CurrentVersion", CRegValue::String("6.3")},
      {&machine, nt, "ProductName", CRegValue::String("Microsoft Windows 10")},
      {&machine, profiles, "ProfilesDirectory", CRegValue::String("C:\\users", REG_EXPAND_SZ)},
      {&machine, profiles, "ProgramData", CRegValue::String("C:\\ProgramData", REG_EXPAND_SZ)},
      {&machine, profiles, "Public", CRegValue::String("C:\\users\\Public", REG_EXPAND_SZ)},
      {&machine, profiles + "\\" + kWineDefaultUserSid, "Flags", CRegValue::Dword(0)},
      {&machine, profiles + "\\" + kWineDefaultUserSid, "ProfileImagePath", CRegValue::String("C:\\users\\" + user)},
      {&machine, env, "ComSpec", CRegValue::String("%SystemRoot%\\system32\\cmd.exe", REG_EXPAND_SZ)},
      {&machine, env, "OS", CRegValue::String("Windows_NT")},
      {&machine, env, "PATH",
       CRegValue::String("%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\system32\\wbem;"
                         "%SystemRoot%\\system32\\WindowsPowershell\\v1.0",
                         REG_EXPAND_SZ)},
      {&machine, env, "PATHEXT", CRegValue::String(".com;.exe;.bat;.cmd;.vbs;.vbe;.js;.jse;.wsf;.wsh")},
      {&machine, env, "TEMP", CRegValue::String("%SystemRoot%\\temp", REG_EXPAND_SZ)},
      {&machine, env, "TMP", CRegValue::String("%SystemRoot%\\temp", REG_EXPAND_SZ)},
      {&machine, env, "windir", CRegValue::String("%SystemRoot%", REG_EXPAND_SZ)},
      {&machine, env, "winsysdir", CRegValue::String("C:\\windows\\system32")},
      {&machine, "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software", nullptr, CRegValue()},
  };
  // Each step runs only while s is Ok, so the first failure stops all later writes and is
  // returned.
  for (const auto& v : values) {
    if (s) s = SetValueAt(*v.hive, v.path, v.name, v.value);
  }
  for (CHive* hive : {&machine, &userHive, &userDefault}) {
    // Each hive file is written atomically, and only after every value above was set.
    if (s) s = WriteHostFileAtomic(hive->Path(), hive->Serialize());
  }
  return s;
}

// Directories are made first, then the c: and z: links, then the hives; on failure the partial
// tree is left for Create to remove.
Status CreateLayout(const std::string& dir, const std::string& user) {
  static const char* const kDirs[] = {
      "dosdevices",
      "drive_c/windows/system32",
      "drive_c/windows/syswow64",
      "drive_c/windows/Fonts",
      "drive_c/windows/temp",
      "drive_c/windows/inf",
      "drive_c/Program Files/Common Files",
      "drive_c/Program Files (x86)/Common Files",
      "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp",
      "drive_c/users/Public/Desktop",
      "drive_c/users/Public/Documents",
  };
  for (const char* d : kDirs) {
    Status s = MakeHostDirs(dir + "/" + d);
    if (!s) return s;
  }
  static const char* const kUserDirs[] = {
      "Desktop", "Documents", "Temp", "AppData/Local", "AppData/LocalLow",
      "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp",
  };
  for (const char* d : kUserDirs) {
    Status s = MakeHostDirs(dir + "/drive_c/users/" + user + "/" + d);
    if (!s) return s;
  }
  // c: is a relative link, so it keeps working if the prefix directory is moved; z: maps the
  // host's root.
  if (::symlink("../drive_c", (dir + "/dosdevices/c:").c_str()) != 0)
    return Status::FromErrno(errno, "cannot create " + dir + "/dosdevices/c:");
  if (::symlink("/", (dir + "/dosdevices/z:").c_str()) != 0)
    return Status::FromErrno(errno, "cannot create " + dir + "/dosdevices/z:");
  return WriteDefaultHives(dir, user);
}

}  // namespace

struct CPrefix::Impl {
  // The folded-to-actual name map of one host directory, tagged with the directory's mtime when it
  // was read.
  struct DirCache {
    timespec mtime{};
    std::unordered_map<std::string, std::string> byFolded;
  };
  std::mutex mutex;
  std::map<char, std::string> driveTypeNames;
  bool driveTypesKnown = false;  // read from the registry or set
  // Resolved drive links, valid while dosdevices/ keeps its modification time.
  timespec drivesStamp{-1, 0};
  std::map<char, std::pair<std::string, std::string>> driveLinks;  // letter -> (link text, canonical root)
  // Keyed by host directory path; entries are never removed.
  std::unordered_map<std::string, DirCache> dirs;

  // The name in hostDir that equals name ignoring case, or "".
  std::string LookUpNoCase(const std::string& hostDir, const std::string& name) {
    struct stat st;
    if (::stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    std::lock_guard<std::mutex> lock(mutex);
    DirCache& cache = dirs[hostDir];
    // Rereads when the nanosecond mtime differs or the map is empty, as after a failed opendir.
    if (cache.mtime.tv_sec != st.st_mtim.tv_sec || cache.mtime.tv_nsec != st.st_mtim.tv_nsec ||
        cache.byFolded.empty()) {
      cache.byFolded.clear();
      cache.mtime = st.st_mtim;
      if (DIR* d = ::opendir(hostDir.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        // Sorted, so that of names differing only in case the same one wins each time.
        std::sort(names.begin(), names.end());
        // emplace keeps the first of several equal folded names, so after sorting the
        // byte-smallest spelling wins, e.g. "ABC" over "abc".
        for (auto& n : names) cache.byFolded.emplace(FoldCase(n), n);
      }
    }
    auto it = cache.byFolded.find(FoldCase(name));
    return it == cache.byFolded.end() ? std::string() : it->second;
  }
};

CPrefix::CPrefix() : m_impl(std::make_shared<Impl>()) {}

std::string CPrefix::DataDir() {
  std::string base = GetEnv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
  if (base.empty() || base[0] != '/') base = HomeDir() + "/.local/share";
  return base + "/sentrack";
}

std::string CPrefix::DefaultDir() { return DataDir() + "/machine"; }

Status CPrefix::Locate(CPrefix& out) {
  std::string env = GetEnv("WINEPREFIX");
  if (!env.empty()) return Open(env, out);
  std::string wine = HomeDir() + "/.wine";
  if (Exists(wine)) return Open(wine, out);
  std::string def = DefaultDir();
  // A missing or empty default directory is created; one with contents is opened as a prefix.
  if (!Exists(def) || IsEmptyDir(def)) return Create(def, out);
  return Open(def, out);
}

Status CPrefix::Open(const std::string& dir, CPrefix& out) {
  if (dir.empty()) return Status::InvalidArgument("no prefix directory given");
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return Status::FromErrno(errno, "prefix " + dir + " cannot be opened");
  if (!S_ISDIR(st.st_mode)) return Status::InvalidArgument("prefix " + dir + " is not a directory");
  // Either marker is enough to accept the directory.
  if (!IsDir(dir + "/dosdevices") && !Exists(dir + "/system.reg"))
    return Status::InvalidArgument(dir + " is not a Wine prefix: it has no dosdevices folder and no system.reg");
  CPrefix p;
  // The root is stored resolved, so drive roots and host paths built from it are in canonical
  // form.
  p.m_root = RealPath(dir);
  p.m_user = FindUserName(p.m_root);
  out = std::move(p);
  return Status::Ok();
}

void CPrefix::ReadDriveTypes(CRegistry& registry) {
  // Drive types configured for Wine ("d:" = "cdrom"); a hive that cannot be
  // read leaves the default rule in force.
  std::map<char, std::string> names;
  CRegKey drives;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", drives)) {
    std::string name;
    CRegValue value;
    for (uint32_t i = 0; registry.EnumValue(drives, i, name, value); ++i) {
      // Only two-character names made of a letter and ':' with text values count; the letter is
      // upper-cased, so "d:" and "D:" both set D.
      if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) && value.IsText())
        names[UpperAscii(name.substr(0, 1))[0]] = value.data;
    }
  }
  // Called even when the key cannot be opened, so the types become known as empty and the default
  // rule applies without rereading.
  SetDriveTypeNames(std::move(names));
}

Status CPrefix::Create(const std::string& dir, CPrefix& out) {
  if (Exists(dir) && !IsEmptyDir(dir))
    return Status::AlreadyExists("cannot create a prefix in " + dir + ": the directory is not empty");
  // parent is dir itself when dir has no '/', and "" (made as "/") when its only '/' comes first.
  std::string parent = dir.substr(0, dir.find_last_of('/'));
  Status s = MakeHostDirs(parent.empty() ? "/" : parent);
  if (!s) return s;
  // Built under a temporary name and renamed, so that an interrupted creation
  // never leaves a half-made prefix where the next start would use it.
  std::string tmp = dir + ".new" + std::to_string(::getpid());
  s = MakeHostDirs(tmp);
  if (s) s = CreateLayout(tmp, CurrentUserName());
  if (s && Exists(dir)) {
    // rmdir succeeds only on an empty directory, so anything that appeared there since the check
    // makes the creation fail.
    if (::rmdir(dir.c_str()) != 0) s = Status::FromErrno(errno, "cannot replace " + dir);
  }
  if (s && ::rename(tmp.c_str(), dir.c_str()) != 0) s = Status::FromErrno(errno, "cannot create " + dir);
  if (!s) {
    // On any failure the temporary tree is removed.
    RemoveHostTree(tmp);
    return s;
  }
  return Open(dir, out);
}

std::vector<CDrive> CPrefix::Drives() const {
  std::vector<CDrive> drives;
  // Letters with no dosdevices entry are left out; ones whose link is broken stay, with an empty
  // hostRoot.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    CDrive d;
    if (GetDrive(letter, d)) drives.push_back(d);
  }
  return drives;
}

Status CPrefix::GetDrive(char letter, CDrive& drive) const {
  // Lower-case letters are accepted; anything outside A to Z after upper-casing is rejected.
  letter = UpperAscii(std::string(1, letter))[0];
  if (letter < 'A' || letter > 'Z') return Status::InvalidArgument(std::string("not a drive letter: ") + letter);
  std::string dosdevices = m_root + "/dosdevices";
  struct stat dirSt;
  // When dosdevices/ cannot be stat'd, the stamp is set to -1 and nothing is cached, so each call
  // reads the links again.
  bool stamped = ::stat(dosdevices.c_str(), &dirSt) == 0;
  drive = CDrive();
  drive.letter = letter;
  bool cached = false;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // The cache is valid only while the nanosecond mtime matches; a letter absent from a valid
    // cache is NotFound without touching the disk.
    if (stamped && dirSt.st_mtim.tv_sec == m_impl->drivesStamp.tv_sec &&
        dirSt.st_mtim.tv_nsec == m_impl->drivesStamp.tv_nsec) {
      auto it = m_impl->driveLinks.find(letter);
      if (it == m_impl->driveLinks.end())
        return Status::NotFound(std::string("drive ") + letter + ": does not exist in " + m_root);
      drive.linkTarget = it->second.first;
      drive.hostRoot = it->second.second;
      cached = true;
    } else {
      m_impl->driveLinks.clear();
      m_impl->drivesStamp = stamped ? dirSt.st_mtim : timespec{-1, 0};
    }
  }
  if (!cached) {
    // Resolve every drive once; later calls use the cache until dosdevices/ changes.
    std::map<char, std::pair<std::string, std::string>> links;
    for (char l = 'A'; l <= 'Z'; ++l) {
      // char(l + 32) is the lower-case letter, e.g. 'C' + 32 = 'c', so the entry read is
      // dosdevices/c:.
      std::string link = dosdevices + "/" + char(l + 32) + ":";
      char buf[PATH_MAX];
      ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
      if (n < 0) {
        // EINVAL from readlink means the entry exists but is not a link; ENOENT and other errors
        // drop the letter.
        if (errno != EINVAL) continue;  // missing: no such drive
        n = 0;                          // a directory in place of a link serves as the drive itself
      }
      std::string root = RealPath(link);
      // A target that resolves to something other than a directory is treated as missing.
      if (!root.empty() && !IsDir(root)) root.clear();
      links[l] = {std::string(buf, size_t(n)), root};
    }
    {
      // The lock is held only to store the result, not while the links are read.
      std::lock_guard<std::mutex> lock(m_impl->mutex);
      if (stamped) m_impl->driveLinks = links;
    }
    auto it = links.find(letter);
    if (it == links.end()) return Status::NotFound(std::string("drive ") + letter + ": does not exist in " + m_root);
    drive.linkTarget = it->second.first;
    drive.hostRoot = it->second.second;
  }
  // A broken link gets DRIVE_NO_ROOT_DIR and skips the type lookup.
  if (drive.hostRoot.empty()) {
    drive.type = DRIVE_NO_ROOT_DIR;
    return Status::Ok();
  }
  bool typesKnown;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    typesKnown = m_impl->driveTypesKnown;
  }
  if (!typesKnown) {
    // Read on first need, so that commands that never ask for a drive's type
    // do not read the machine's hive for it.
    CPrefix self = *this;
    CRegistry reg;
    // If the registry cannot be opened, the types stay unknown and the next call tries again;
    // until then the default rule applies.
    if (CRegistry::Open(self, reg)) self.ReadDriveTypes(reg);
  }
  std::string typeName;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    auto it = m_impl->driveTypeNames.find(letter);
    if (it != m_impl->driveTypeNames.end()) typeName = FoldCase(it->second);
  }
  // Type names are compared case-folded; an unknown name falls through to the default rule.
  if (typeName == "hd") drive.type = DRIVE_FIXED;
  else if (typeName == "network") drive.type = DRIVE_REMOTE;
  else if (typeName == "cdrom") drive.type = DRIVE_CDROM;
  else if (typeName == "floppy") drive.type = DRIVE_REMOVABLE;
  // Without a configured type, a drive onto the host's root is not treated as
  // a fixed disk, so that no scan walks the whole host by default.
  else drive.type = drive.hostRoot == "/" ? DRIVE_REMOTE : DRIVE_FIXED;
  return Status::Ok();
}

void CPrefix::SetDriveTypeNames(std::map<char, std::string> names) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->driveTypesKnown = true;
  m_impl->driveTypeNames.clear();
  // Letters are upper-cased, so a caller's 'd' is stored under 'D'.
  for (auto& [letter, name] : names) m_impl->driveTypeNames[UpperAscii(std::string(1, letter))[0]] = name;
}

uint32_t CPrefix::GetDriveType(std::string_view root) const {
  WinPath p;
  // Any parse or drive failure is reported as DRIVE_NO_ROOT_DIR rather than as an error.
  if (!ParseWinPath(root, p)) return DRIVE_NO_ROOT_DIR;
  CDrive d;
  if (!GetDrive(p.drive, d)) return DRIVE_NO_ROOT_DIR;
  return d.type;
}

Status CPrefix::GetDiskFreeSpace(std::string_view winPath, uint64_t& freeBytes, uint64_t& totalBytes) const {
  WinPath p;
  Status s = ParseWinPath(winPath, p);
  if (!s) return s;
  CDrive d;
  s = GetDrive(p.drive, d);
  if (!s) return s;
  if (d.hostRoot.empty()) return Status::NotFound(std::string("drive ") + d.letter + ": has no target");
  struct statvfs vfs;
  if (::statvfs(d.hostRoot.c_str(), &vfs) != 0) return Status::FromErrno(errno, "cannot query " + d.hostRoot);
  // f_bavail counts the blocks available to unprivileged users, so freeBytes can be below the
  // filesystem's raw free space; both are scaled by f_frsize.
  freeBytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  totalBytes = uint64_t(vfs.f_blocks) * vfs.f_frsize;
  return Status::Ok();
}

Status CPrefix::ToHostPath(std::string_view winPath, std::string& hostPath) const {
  WinPath p;
  Status s = ParseWinPath(winPath, p);
  if (!s) return s;
  CDrive d;
  s = GetDrive(p.drive, d);
  if (!s) return s;
  if (d.hostRoot.empty())
    return Status::NotFound(std::string("drive ") + d.letter + ": points to a missing target (" + d.linkTarget + ")");
  // A drive onto / starts from "", so the joined parts do not begin with "//".
  std::string cur = d.hostRoot == "/" ? std::string() : d.hostRoot;
  // Most paths are spelled as they are stored: one look-up settles those.
  std::string direct = cur;
  for (const std::string& part : p.parts) direct += "/" + part;
  // A drive root alone (no parts) skips this and leaves the loop to return the root.
  if (!p.parts.empty() && Exists(direct)) {
    hostPath = std::move(direct);
    return Status::Ok();
  }
  bool exists = true;
  for (const std::string& part : p.parts) {
    std::string next = cur + "/" + part;
    if (exists && !Exists(next)) {
      // The case-insensitive lookup runs only where the exact spelling is missing;
      // Windows\SYSTEM32 maps onto windows/system32 one part at a time.
      std::string actual = m_impl->LookUpNoCase(cur.empty() ? "/" : cur, part);
      if (actual.empty()) exists = false;
      else next = cur + "/" + actual;
    }
    cur = std::move(next);
  }
  hostPath = cur.empty() ? "/" : cur;
  return Status::Ok();
}

Status CPrefix::ToWinPath(std::string_view hostPath, std::string& winPath) const {
  if (hostPath.empty() || hostPath[0] != '/')
    return Status::InvalidArgument("not an absolute host path: \"" + std::string(hostPath) + "\"");
  // Canonicalising resolves links, so a path reached through a symlink maps to the drive of its
  // target.
  std::string canon = CanonicalHostPath(hostPath);
  const CDrive* best = nullptr;
  std::vector<CDrive> drives = Drives();
  for (const CDrive& d : drives) {
    if (d.hostRoot.empty()) continue;
    bool inside = d.hostRoot == "/" || canon == d.hostRoot ||
                  (canon.size() > d.hostRoot.size() && canon.compare(0, d.hostRoot.size(), d.hostRoot) == 0 &&
                   canon[d.hostRoot.size()] == '/');
    // The longest matching root wins, and ties go to the earlier letter: /home/u/data under both
    // z: (/) and a d: on /home/u gets d:.
    if (inside && (!best || d.hostRoot.size() > best->hostRoot.size())) best = &d;
  }
  if (!best) return Status::NotFound(std::string(hostPath) + " is on no drive of the prefix " + m_root);
  WinPath p;
  p.drive = best->letter;
  // For a root of "/", the whole canonical path is the remainder.
  std::string_view rest = std::string_view(canon).substr(best->hostRoot == "/" ? 0 : best->hostRoot.size());
  size_t i = 0;
  // Empty components from repeated slashes are dropped.
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '/') ++i;
    size_t start = i;
    while (i < rest.size() && rest[i] != '/') ++i;
    if (i > start) p.parts.emplace_back(rest.substr(start, i - start));
  }
  winPath = FormatWinPath(p);
  return Status::Ok();
}

Status CPrefix::WindowsPathOfHost(const std::string& hostPath, std::string& winPath) const {
  std::string real;
  // Resolved through the host file system's RealPath, whose failure is returned as is, rather than
  // through CanonicalHostPath.
  Status s = HostFileSystem().RealPath(hostPath, real);
  if (!s) return s;
  const CDrive* best = nullptr;
  const std::vector<CDrive> drives = Drives();
  for (const CDrive& d : drives) {
    if (d.hostRoot.empty()) continue;
    const std::string& root = d.hostRoot;
    // The root.back() test covers a root of "/", where the next character of real is not a slash.
    const bool inside = real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                                         (root.back() == '/' || real[root.size()] == '/'));
    if (inside && (!best || root.size() > best->hostRoot.size())) best = &d;
  }
  if (!best) return Status::NotFound(hostPath + " is on no drive of the prefix " + m_root);
  // With root /p/drive_c and real /p/drive_c/x/y, rest becomes "x\y" and the result C:\x\y.
  std::string rest = real.substr(best->hostRoot.size());
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  for (char& c : rest)
    if (c == '/') c = '\\';
  winPath = std::string(1, best->letter) + ":\\" + rest;
  return Status::Ok();
}
