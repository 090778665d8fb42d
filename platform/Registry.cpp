/*
 * Presents a Wine prefix's registry as one tree built from four hive files: machine, user, default
 * user, and an own hive mounted under HKCU\Software. A CRegKey holds the path it was opened by and
 * a list of layers, each a hive and a key inside it. HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG
 * gather layers from elsewhere, and reads take the first layer that has a name. CRegistry's State
 * loads hives on first use, walks and creates keys through Step and Open, follows link keys, and
 * bumps a generation counter on every change so merged listings cached on handles are rebuilt.
 * Flush saves modified hives under a lock file. The file also maps root and type names and works
 * out the prefix's Windows version.
 */
#include "platform/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/CaseFold.h"
#include "platform/HostFile.h"
#include "platform/Utf16.h"

namespace {

// Name of the key under HKCU\Software where the own hive appears; Step matches it
// case-insensitively, and MergedOf adds it to listings there.
constexpr char kOwnKeyName[] = "Quorvel";
// Limit on links followed within one walk, so a cycle of links ends with InvalidArgument rather
// than recursing endlessly.
constexpr int kMaxLinkHops = 16;
constexpr char kLockFileName[] = ".sentrack.lock";
// How long TakeLock waits for another holder of the registry lock, in milliseconds, before
// reporting Busy.
constexpr int kLockWaitMs = 30000;
// The hive file names, which IsHiveTempName also uses as the stems of temporary files.
constexpr const char* kHiveFileNames[] = {"system.reg", "user.reg", "userdef.reg", "sentrack.reg"};

struct RootWord {
  const char* shortName;
  const char* longName;
  RegRoot root;
};
// Each root with its short and long spelling; RegRootName gives the long one, and ParseRegRoot
// accepts either, ignoring case.
constexpr RootWord kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKPD", "HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKDD", "HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Indexed by type number, so a name's position is its value: REG_SZ is 1, REG_QWORD is 11. Both
// RegTypeName and ParseRegType rely on this.
constexpr const char* kTypeNames[] = {
    "REG_NONE",      "REG_SZ",       "REG_EXPAND_SZ",     "REG_BINARY",
    "REG_DWORD",     "REG_DWORD_BIG_ENDIAN", "REG_LINK",  "REG_MULTI_SZ",
    "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD",
};

// Splits at backslashes and drops empty parts, so "\a\\b\" gives "a" and "b", and an empty path
// gives no parts.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t cut = path.find('\\', i);
    if (cut == std::string_view::npos) cut = path.size();
    if (cut > i) parts.push_back(path.substr(i, cut - i));
    i = cut + 1;
  }
  return parts;
}

std::string JoinKeyPath(std::string_view a, std::string_view b) {
  // An empty side returns the other unchanged, so joining onto a root's empty path adds no leading
  // backslash.
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "\\" + std::string(b);
}

// Asks whether some process holds a lock on the whole file that would conflict with a read lock,
// without taking one. Gives false when the file cannot be opened or the query fails.
bool LockIsHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
#ifdef F_OFD_GETLK
  // An open-file-description query sees locks of this process too.
  int rc = ::fcntl(fd, F_OFD_GETLK, &fl);
  // Falls back to the per-process query when the kernel rejects the open-file-description one;
  // that query does not report locks held by this process.
  if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_GETLK, &fl);
#else
  int rc = ::fcntl(fd, F_GETLK, &fl);
#endif
  ::close(fd);
  return rc == 0 && fl.l_type != F_UNLCK;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for the name of a temporary file of a hive's save: "system.reg.tmp"
// and up to six digits (see WriteHostFileAtomic).
bool IsHiveTempName(std::string_view name) {
  // The first hive whose name and ".tmp" match decides. "user.reg.tmp42" matches; "user.reg.tmp"
  // (nothing after it) and "user.reg.tmp1234567" (seven digits) do not.
  for (std::string_view hive : kHiveFileNames) {
    if (name.size() <= hive.size() + 4 || name.substr(0, hive.size()) != hive || name.substr(hive.size(), 4) != ".tmp")
      continue;
    std::string_view digits = name.substr(hive.size() + 4);
    return digits.size() <= 6 && digits.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

// Removes what killed saves left beside the hives. Only while nobody holds
// the registry lock (every save of ours holds it), and only files that no
// live writer holds locked (WriteHostFileAtomic locks its temporary file).
void RemoveLeftoverTempFiles(const std::string& root) {
  std::vector<std::string> leftovers;
  if (DIR* d = ::opendir(root.c_str())) {
    while (dirent* e = ::readdir(d))
      if (IsHiveTempName(e->d_name)) leftovers.push_back(root + "/" + e->d_name);
    ::closedir(d);
  }
  // Listing comes first, so the lock is taken only when something is there to remove.
  if (leftovers.empty()) return;
  CHostLock registryLock;
  // Taken without waiting: if another program is saving, the files are left for a later open.
  if (!registryLock.Acquire(root + "/" + kLockFileName, true, 0)) return;
  for (const std::string& path : leftovers) {
    CHostLock held;
    // A file whose own lock cannot be taken at once belongs to a live writer and is kept.
    if (held.Acquire(path, true, 0, false)) ::unlink(path.c_str());
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

const char* RegRootName(RegRoot root) {
  for (const RootWord& w : kRoots)
    if (w.root == root) return w.longName;
  // An empty string for a number not in kRoots; RootKey tests its first character to choose its
  // message.
  return "";
}

bool ParseRegRoot(std::string_view name, RegRoot& root) {
  for (const RootWord& w : kRoots) {
    if (EqualsNoCase(name, w.shortName) || EqualsNoCase(name, w.longName)) {
      root = w.root;
      return true;
    }
  }
  return false;
}

Status ParseRegKeyPath(std::string_view text, RegRoot& root, std::string& path) {
  size_t cut = text.find('\\');
  // The root word is everything before the first backslash, or the whole text when there is none.
  std::string_view rootWord = text.substr(0, cut);
  if (!ParseRegRoot(rootWord, root))
    return Status::InvalidArgument("\"" + std::string(text) + "\" does not start with a registry root such as HKLM");
  path.clear();
  if (cut != std::string_view::npos) {
    // Re-splitting and joining removes doubled and trailing backslashes, so "HKLM\A\\B\" gives
    // HKEY_LOCAL_MACHINE and "A\B".
    for (std::string_view part : SplitKeyPath(text.substr(cut + 1))) path = JoinKeyPath(path, part);
  }
  return Status::Ok();
}

std::string RegTypeName(uint32_t type) {
  if (type < std::size(kTypeNames)) return kTypeNames[type];
  char buf[24];
  // Numbers past the table print in hex, so 32 prints as REG_0x20, which ParseRegType reads back.
  std::snprintf(buf, sizeof buf, "REG_0x%X", type);
  return buf;
}

bool ParseRegType(std::string_view name, uint32_t& type) {
  for (uint32_t i = 0; i < std::size(kTypeNames); ++i) {
    if (EqualsNoCase(name, kTypeNames[i])) {
      type = i;
      return true;
    }
  }
  // Accepted as a second spelling of REG_DWORD.
  if (EqualsNoCase(name, "REG_DWORD_LITTLE_ENDIAN")) {
    type = REG_DWORD;
    return true;
  }
  if (name.size() > 6 && EqualsNoCase(name.substr(0, 6), "REG_0x")) {
    uint64_t v = 0;
    for (char c : name.substr(6)) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      // Before each digit, a value that another digit would push past 32 bits makes the parse
      // fail; leading zeros are allowed. The size test above already refuses an empty suffix.
      if (d < 0 || v > 0xFFFFFFFu) return false;
      v = v * 16 + uint64_t(d);
    }
    type = uint32_t(v);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Keys

struct CRegKey::Merged {
  // Starts at a value the generation counter, counting up from 0, does not reach, so the first
  // MergedOf on a handle always builds.
  uint64_t generation = ~0ULL;
  // Subkey names of all live layers, sorted ignoring case, with one spelling kept per name.
  std::vector<std::string> keyNames;
  // One (layer, index) pair per distinct value name, taken from the first layer that has that
  // name.
  std::vector<std::pair<uint32_t, uint32_t>> values;  // layer, index
};

CRegKey::CRegKey() = default;
CRegKey::~CRegKey() = default;
CRegKey::CRegKey(const CRegKey&) = default;
CRegKey& CRegKey::operator=(const CRegKey&) = default;

std::string CRegKey::FullName() const { return JoinKeyPath(RegRootName(m_root), m_path); }

bool CRegKey::IsLink() const {
  // Only a key with exactly one layer can report itself a link; a merged key never does.
  return m_layers.size() == 1 && m_layers[0].hive->IsLink(m_layers[0].hive->Current(m_layers[0].key));
}

// ---------------------------------------------------------------------------
// The registry

namespace {
// One hive file: its host path, the key path it is mounted at, whether Wine also writes it,
// whether loading has been tried, and the load failure that Writable and Problems report.
struct HiveSlot {
  std::string path;
  std::string relativeTo;
  bool wineOwned = true;
  bool loaded = false;
  std::unique_ptr<CHive> hive;
  Status problem;
};
}  // namespace

struct CRegistry::State {
  CPrefix prefix;
  CHostFileSystem* files = nullptr;  // what the hives are saved through
  HiveSlot machine, user, userDefault, own;
  // Bumped by every change, by Flush, and by a Refresh that reread a hive. MergedOf rebuilds a
  // handle's listing whenever its stored generation differs.
  uint64_t generation = 0;
  CHostLock lock;  // held between Lock and Unlock

  std::string LockPath() const { return prefix.Root() + "/" + kLockFileName; }

  Status TakeLock(CHostLock& into) {
    // Waits up to kLockWaitMs. Only Busy is reworded to name the prefix and the lock file; other
    // failures pass through as they are.
    Status s = into.Acquire(LockPath(), true, kLockWaitMs);
    if (s.GetCode() == Status::Code::kBusy)
      return Status::Busy("the registry of the prefix " + prefix.Root() + " is being changed by another program (it holds " +
                          LockPath() + "); nothing was written, try again when it has finished");
    return s;  // names the lock file
  }

  CHive* Load(HiveSlot& slot) {
    if (!slot.loaded) {
      // Marked loaded before loading, so a failed load is not retried. The slot keeps its hive and
      // the failure, and Writable then refuses writes to a damaged hive.
      slot.loaded = true;
      slot.hive = std::make_unique<CHive>();
      slot.hive->SetFileSystem(*files);
      Status s = slot.hive->Load(slot.path);
      if (s.IsNotFound()) {
        // Made on first write, like Wine makes a missing hive.
        slot.hive->InitEmpty(slot.relativeTo, slot.path);
        slot.hive->SetPath(slot.path);
      } else if (!s) {
        slot.problem = s;
      }
      if (&slot == &user) {
        // The user's hive names the sid it belongs to; our own hive follows it.
        const std::string& rel = slot.hive->RelativeTo();
        // For a mount path "User\X", a later load of the own hive is mounted at "User\X\Software\"
        // plus kOwnKeyName rather than under the default sid.
        if (rel.size() > 5 && EqualsNoCase(rel.substr(0, 5), "User\\")) {
          own.relativeTo = rel + "\\Software\\" + kOwnKeyName;
        }
      }
    }
    return slot.hive.get();
  }

  std::string UserSid() {
    Load(user);
    const std::string& rel = user.hive->RelativeTo();
    // The sid is the user hive's mount path after "User\" when no further backslash follows; any
    // other shape gives Wine's default user sid.
    if (rel.size() > 5 && EqualsNoCase(rel.substr(0, 5), "User\\") && rel.find('\\', 5) == std::string::npos)
      return rel.substr(5);
    return kWineDefaultUserSid;
  }

  HiveSlot* SlotOf(const CHive* hive) {
    for (HiveSlot* s : {&machine, &user, &userDefault, &own})
      if (s->hive.get() == hive) return s;
    return nullptr;
  }

  Status Writable(CHive* hive) {
    HiveSlot* slot = SlotOf(hive);
    // A damaged hive is read-only. The refusal carries the load problem when there was one,
    // otherwise the hive's own damage message, followed by the file name.
    if (hive->IsDamaged())
      return Status::AccessDenied((slot && !slot->problem.IsOk() ? slot->problem.Message() : hive->Damage().Message()) +
                                  "; " + hive->FileName() + " is read-only");
    return Status::Ok();
  }

  bool IsUserRoot(const CRegKey::Layer& l) { return user.hive && l.hive == user.hive.get() && l.key == user.hive->Root(); }

  static bool Deleted(const CRegKey& key) {
    // A key with no layers (a view with no hive place yet) counts as alive; a layered key is
    // deleted only when every one of its layers is.
    if (key.m_layers.empty()) return false;
    for (const CRegKey::Layer& l : key.m_layers)
      if (!l.hive->IsDeleted(l.key)) return false;
    return true;
  }

  Status CheckKey(const CRegKey& key) {
    if (!key.m_open) return Status::InvalidArgument("the key is not open");
    // A Flush that merged another program's changes read the hive anew.
    for (CRegKey::Layer& l : key.m_layers)
      if (l.hive->IsDeleted(l.key)) l.key = l.hive->Current(l.key);
    if (Deleted(key)) return Status::InvalidArgument("the key " + key.FullName() + " has been deleted");
    return Status::Ok();
  }

  // The key behind a link's target ("\Registry\Machine\..." or
  // "\Registry\User\<sid>\...").
  Status ResolveLink(const std::string& target, int& hops, CRegKey& out) {
    // hops is shared with the caller's walk, so chains of links across several steps count toward
    // the same limit.
    if (++hops > kMaxLinkHops) return Status::InvalidArgument("too many registry links in a row at " + target);
    std::vector<std::string_view> parts = SplitKeyPath(target);
    if (parts.size() < 2 || !EqualsNoCase(parts[0], "Registry"))
      return Status::NotFound("registry link to an unknown place: " + target);
    RegRoot root;
    size_t first;
    // Only targets under \Registry\Machine and \Registry\User are known. The rest is walked from
    // HKLM or HKEY_USERS with links followed, so \Registry\Machine\Software\A opens
    // HKLM\Software\A.
    if (EqualsNoCase(parts[1], "Machine")) {
      root = HKEY_LOCAL_MACHINE;
      first = 2;
    } else if (EqualsNoCase(parts[1], "User")) {
      root = HKEY_USERS;
      first = 2;
    } else {
      return Status::NotFound("registry link to an unknown place: " + target);
    }
    Status s = RootKey(root, out);
    if (!s) return s;
    for (size_t i = first; i < parts.size(); ++i) {
      CRegKey next;
      s = Step(out, parts[i], true, hops, next);
      if (s.IsNotFound()) return Status::NotFound("registry link to a missing key: " + target);
      if (!s) return s;
      out = std::move(next);
    }
    return Status::Ok();
  }

  // Moves from key to its subkey name; follow says whether a link key found
  // there is followed to its target.
  Status Step(const CRegKey& key, std::string_view name, bool follow, int& hops, CRegKey& out) {
    out = CRegKey();
    out.m_open = true;
    out.m_root = key.m_root;
    // Under HKEY_USERS only .DEFAULT and the current sid exist, each the root of its own hive. The
    // stored path spells .DEFAULT in capitals whatever the caller typed.
    if (key.m_usersRoot) {
      std::string sid = UserSid();
      if (EqualsNoCase(name, ".Default")) {
        out.m_layers.push_back({Load(userDefault), userDefault.hive->Root()});
        out.m_path = JoinKeyPath(key.m_path, ".DEFAULT");
      } else if (EqualsNoCase(name, sid)) {
        out.m_layers.push_back({Load(user), user.hive->Root()});
        out.m_path = JoinKeyPath(key.m_path, sid);
      } else {
        return Status::NotFound(key.FullName() + "\\" + std::string(name) + " not found");
      }
      return Status::Ok();
    }
    bool mountParent = IsMountParent(key);
    // Checked before the layers are searched, so the own hive hides any key of the same name in
    // user.reg.
    if (mountParent && EqualsNoCase(name, kOwnKeyName)) {
      out.m_layers.push_back({Load(own), own.hive->Root()});
      out.m_path = JoinKeyPath(key.m_path, kOwnKeyName);
      return Status::Ok();
    }
    std::string storedName;
    // Each layer holding the child contributes it, or all of a followed link's target layers, so a
    // merged parent yields a merged child. The path takes the spelling of the first layer that has
    // the name.
    for (const CRegKey::Layer& l : key.m_layers) {
      if (l.hive->IsDeleted(l.key)) continue;
      CHive::Key* child = l.hive->FindSubkey(l.key, name);
      if (!child) continue;
      if (storedName.empty()) storedName = l.hive->Name(child);
      if (follow && l.hive->IsLink(child)) {
        CRegKey target;
        Status s = ResolveLink(l.hive->LinkTarget(child), hops, target);
        if (!s) return s;
        for (const CRegKey::Layer& t : target.m_layers) out.m_layers.push_back(t);
      } else {
        out.m_layers.push_back({l.hive, child});
      }
    }
    // HKCU\Software may exist in no hive and still open with no layers, since the own hive hangs
    // below it; CreationTarget gives it a place in user.reg when something is written there.
    if (out.m_layers.empty() && !(IsUserRootKey(key) && EqualsNoCase(name, "Software")))
      return Status::NotFound(key.FullName() + "\\" + std::string(name) + " not found");
    out.m_path = JoinKeyPath(key.m_path, storedName.empty() ? std::string(name) : storedName);
    return Status::Ok();
  }

  bool IsUserRootKey(const CRegKey& key) {
    return key.m_layers.size() == 1 && IsUserRoot(key.m_layers[0]);
  }

  // HKCU\Software (also HKEY_USERS\<sid>\Software), where our own hive is mounted.
  bool IsMountParent(const CRegKey& key) {
    if (key.m_root == HKEY_CURRENT_USER) return EqualsNoCase(key.m_path, "Software");
    // The size test skips paths too short to hold both a sid and "\Software" before UserSid is
    // asked, which would load the user hive.
    if (key.m_root == HKEY_USERS && key.m_path.size() > 9)
      return EqualsNoCase(key.m_path, UserSid() + "\\Software");
    return false;
  }

  Status WalkFollowing(RegRoot root, std::string_view path, CRegKey& out) {
    Status s = RootKey(root, out);
    int hops = 0;
    for (std::string_view part : SplitKeyPath(path)) {
      // Stops at the first failing step and returns its status.
      if (!s) return s;
      CRegKey next;
      s = Step(out, part, true, hops, next);
      out = std::move(next);
    }
    return s;
  }

  Status RootKey(RegRoot root, CRegKey& key) {
    key = CRegKey();
    key.m_open = true;
    key.m_root = root;
    switch (root) {
      case HKEY_LOCAL_MACHINE:
        key.m_layers.push_back({Load(machine), machine.hive->Root()});
        return Status::Ok();
      case HKEY_CURRENT_USER:
        key.m_layers.push_back({Load(user), user.hive->Root()});
        return Status::Ok();
      case HKEY_USERS:
        key.m_usersRoot = true;
        return Status::Ok();
      // HKCU\Software\Classes comes before HKLM\Software\Classes, so user entries win. A missing
      // side adds no layer, and with both missing the root opens with no layers.
      case HKEY_CLASSES_ROOT: {
        for (RegRoot side : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
          CRegKey classes;
          if (WalkFollowing(side, "Software\\Classes", classes))
            for (const CRegKey::Layer& l : classes.m_layers) key.m_layers.push_back(l);
        }
        return Status::Ok();
      }
      case HKEY_CURRENT_CONFIG: {
        CRegKey profile;
        // A view of the hardware profile key under HKLM; when that key is missing the root opens
        // with no layers.
        if (WalkFollowing(HKEY_LOCAL_MACHINE, kHardwareProfile, profile)) key.m_layers = profile.m_layers;
        return Status::Ok();
      }
      default:
        key.m_open = false;
        return Status::NotFound(std::string("the registry root ") +
                                (*RegRootName(root) ? RegRootName(root) : "with that number") + " does not exist");
    }
  }

  Status Open(const CRegKey& startKey, std::string_view path, bool create, CRegKey& out, bool* created) {
    if (created) *created = false;
    // out may be the starting key itself, as in RegOpenKeyEx(hKey, ..., &hKey).
    const CRegKey start = startKey;
    Status s = CheckKey(start);
    if (!s) return s;
    // A single name needs no splitting; the hint lets a walk that just enumerated a subkey reopen
    // it by index instead of searching.
    if (path.find('\\') == std::string_view::npos && !path.empty()) {
      // One name, as a walk over the tree opens keys: no splitting needed,
      // and usually the subkey just enumerated.
      if (start.m_enumHint != ~0u && Simple(start)) {
        const CRegKey::Layer& l = start.m_layers[0];
        CHive::Key* child = l.hive->Subkey(l.key, start.m_enumHint);
        if (child && EqualsNoCase(l.hive->Name(child), path)) {
          out = CRegKey();
          out.m_open = true;
          out.m_root = start.m_root;
          out.m_layers.push_back({l.hive, child});
          out.m_path = JoinKeyPath(start.m_path, l.hive->Name(child));
          return Status::Ok();
        }
      }
      int hops = 0;
      // follow is false, so opening a link key by one name gives the link itself.
      s = Step(start, path, false, hops, out);
      // Returns here unless the key was missing and creation was asked; in that case the general
      // path below creates it.
      if (!s.IsNotFound() || !create) return s;
    }
    std::vector<std::string_view> parts = SplitKeyPath(path);
    if (create && start.m_root == HKEY_CLASSES_ROOT && !parts.empty()) {
      // An existing classes key is opened as it is. A new one is made under HKLM\Software\Classes
      // and then reopened through HKEY_CLASSES_ROOT, so the result carries the merged layers;
      // created tells whether the machine key was new.
      if (Open(start, path, false, out, nullptr)) return Status::Ok();
      // New classes keys go to the machine's classes, as Windows puts them.
      std::string full = JoinKeyPath(start.m_path, path);
      CRegKey machineKey;
      s = Open(RootOf(HKEY_LOCAL_MACHINE), "Software\\Classes\\" + full, true, machineKey, created);
      if (!s) return s;
      return Open(RootOf(HKEY_CLASSES_ROOT), full, false, out, nullptr);
    }
    CRegKey cur = start;
    int hops = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      bool last = i + 1 == parts.size();
      CRegKey next;
      // Links are followed on every part except the last, so the final key is never replaced by a
      // link target.
      s = Step(cur, parts[i], !last, hops, next);
      if (s.IsNotFound() && create) {
        CRegKey::Layer target;
        // A missing part is made in the first live layer of the current key, and the step is then
        // retried to pick it up with all its layers.
        s = CreationTarget(cur, target);
        if (!s) return s;
        if (cur.m_layers.empty()) cur.m_layers.push_back(target);  // it has its place in a hive now
        s = Writable(target.hive);
        if (!s) return s;
        CHive::Key* child = nullptr;
        // created is passed only for the last part, so it reports whether the final key was new,
        // not its parents.
        s = target.hive->CreateSubkey(target.key, parts[i], child, last ? created : nullptr);
        if (!s) return s;
        // Raised at once, so listings cached on other handles are rebuilt with the new key.
        ++generation;
        s = Step(cur, parts[i], !last, hops, next);
      }
      if (!s) return s;
      cur = std::move(next);
    }
    out = std::move(cur);
    return Status::Ok();
  }

  CRegKey RootOf(RegRoot root) {
    CRegKey k;
    // RootKey's status is ignored: an unknown root gives a key that is not open, which CheckKey in
    // the following Open rejects.
    RootKey(root, k);
    return k;
  }

  // Where a subkey of key is created: its first layer; keys that exist only
  // in the tree's view get their place in a hive first.
  Status CreationTarget(const CRegKey& key, CRegKey::Layer& target) {
    for (const CRegKey::Layer& l : key.m_layers) {
      if (!l.hive->IsDeleted(l.key)) {
        target = l;
        return Status::Ok();
      }
    }
    if (key.m_usersRoot) return Status::AccessDenied("keys cannot be created directly under HKEY_USERS");
    // Receives the key made for a bare classes or config root; its first layer becomes the target.
    CRegKey made;
    Status s;
    if (IsMountParent(key)) {
      // HKCU\Software seen only through our own hive: make it in user.reg.
      CHive* userHive = Load(user);
      s = Writable(userHive);
      if (!s) return s;
      target.hive = userHive;
      s = userHive->CreateSubkey(userHive->Root(), "Software", target.key);
      if (s) ++generation;
      return s;
    } else if (key.m_root == HKEY_CLASSES_ROOT && key.m_path.empty())
      s = Open(RootOf(HKEY_LOCAL_MACHINE), "Software\\Classes", true, made, nullptr);
    else if (key.m_root == HKEY_CURRENT_CONFIG && key.m_path.empty())
      s = Open(RootOf(HKEY_LOCAL_MACHINE), kHardwareProfile, true, made, nullptr);
    else
      return Status::NotFound(key.FullName() + " does not exist");
    if (!s) return s;
    if (made.m_layers.empty()) return Status::NotFound(key.FullName() + " does not exist");
    target = made.m_layers[0];
    return Status::Ok();
  }

  // Values go where subkeys would, to the first live layer; through HKEY_CLASSES_ROOT that is the
  // HKCU side whenever HKCU\Software\Classes exists.
  Status ValueTarget(const CRegKey& key, CRegKey::Layer& target) { return CreationTarget(key, target); }

  const CRegKey::Merged& MergedOf(const CRegKey& key) {
    // Built lazily on the handle and reused until generation changes; copies of a CRegKey share it
    // through the shared pointer.
    if (!key.m_merged) key.m_merged = std::make_shared<CRegKey::Merged>();
    CRegKey::Merged& m = *key.m_merged;
    if (m.generation == generation) return m;
    m.generation = generation;
    m.keyNames.clear();
    m.values.clear();
    if (key.m_usersRoot) {
      // HKEY_USERS lists just the two names Step accepts under it.
      m.keyNames = {".DEFAULT", UserSid()};
    } else {
      for (const CRegKey::Layer& l : key.m_layers) {
        if (l.hive->IsDeleted(l.key)) continue;
        for (size_t i = 0; i < l.hive->SubkeyCount(l.key); ++i) m.keyNames.push_back(l.hive->Name(l.hive->Subkey(l.key, i)));
      }
      if (IsMountParent(key)) m.keyNames.push_back(kOwnKeyName);
      // HKCU\Software holds our own hive even when user.reg has no such key.
      if (IsUserRootKey(key)) m.keyNames.push_back("Software");
    }
    // The stable sort keeps the earliest layer's spelling first among names equal but for case,
    // and unique keeps that spelling.
    std::stable_sort(m.keyNames.begin(), m.keyNames.end(), LessNoCase());
    m.keyNames.erase(std::unique(m.keyNames.begin(), m.keyNames.end(),
                                 [](const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }),
                     m.keyNames.end());
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> named;
    for (uint32_t li = 0; li < key.m_layers.size(); ++li) {
      const CRegKey::Layer& l = key.m_layers[li];
      if (l.hive->IsDeleted(l.key)) continue;
      std::string name;
      for (uint32_t i = 0; i < l.hive->ValueCount(l.key); ++i) {
        l.hive->GetValueName(l.key, i, name);
        named.push_back({name, {li, i}});
      }
    }
    // Stable sort by name keeps earlier layers first among equal names, so the following loop
    // keeps the same value QueryValue would find. Enumeration is therefore in name order, not
    // storage order.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return CompareNoCase(a.first, b.first) < 0; });
    for (size_t i = 0; i < named.size(); ++i) {
      if (i > 0 && EqualsNoCase(named[i].first, named[i - 1].first)) continue;  // the first layer wins
      m.values.push_back(named[i].second);
    }
    return m;
  }

  Status Delete(const CRegKey& parent, std::string_view path, bool recursive) {
    State& st = *this;
    CRegKey key;
    // Opens without following a link at the last part, so deleting a link key removes the link,
    // not its target.
    Status s = st.Open(parent, path, false, key, nullptr);
    if (!s) return s;
    // Roots have an empty path, and HKEY_USERS is flagged, so neither can be deleted.
    if (key.m_usersRoot || key.m_path.empty())
      return Status::AccessDenied("the root " + key.FullName() + " cannot be deleted");
    std::vector<CRegKey::Layer> layers;
    for (const CRegKey::Layer& l : key.m_layers)
      if (!l.hive->IsDeleted(l.key)) layers.push_back(l);
    if (!recursive) {
      const CRegKey::Merged& m = st.MergedOf(key);
      // A plain delete refuses while any layer, or the own hive mounted here, shows a subkey.
      if (!m.keyNames.empty()) return Status::AccessDenied("the key " + key.FullName() + " has subkeys");
    }
    // Every layer is checked for being writable before anything is changed.
    for (const CRegKey::Layer& l : layers) {
      s = st.Writable(l.hive);
      if (!s) return s;
    }
    // Deleting the mount point as a tree also empties the own hive mounted there.
    if (recursive && IsMountParent(key)) layers.push_back({Load(own), own.hive->Root()});
    for (const CRegKey::Layer& l : layers) {
      if (!l.hive->Parent(l.key)) {
        // A hive mounted or hung into the tree as a whole (our own hive, the
        // users' hives): deleting it empties it.
        if (l.hive != st.own.hive.get())
          return Status::AccessDenied("the key " + key.FullName() + " is a whole hive and cannot be deleted");
        while (l.hive->SubkeyCount(l.key) > 0) {
          // Deletes index 0 over and over, since each deletion shifts the remaining subkeys down.
          s = l.hive->DeleteKey(l.hive->Subkey(l.key, 0), true);
          if (!s) return s;
        }
        std::string name;
        while (l.hive->ValueCount(l.key) > 0 && l.hive->GetValueName(l.key, 0, name)) {
          s = l.hive->DeleteValue(l.key, name);
          if (!s) return s;
        }
        continue;
      }
      s = l.hive->DeleteKey(l.key, recursive);
      if (!s) return s;
    }
    ++st.generation;
    return Status::Ok();
  }

  bool Simple(const CRegKey& key) {
    // A key is simple when one hive layer answers for it alone: not HKEY_USERS, not the mount
    // point, and not the user root unless user.reg already has Software. Otherwise MergedOf must
    // add a Software or own-key name. Simple keys are listed straight from the hive by index.
    if (key.m_usersRoot || key.m_layers.size() != 1 || IsMountParent(key)) return false;
    const CRegKey::Layer& l = key.m_layers[0];
    return !IsUserRoot(l) || l.hive->FindSubkey(l.key, "Software");
  }
};

CRegistry::CRegistry() : m_state(std::make_unique<State>()) {}
CRegistry::~CRegistry() = default;
CRegistry::CRegistry(CRegistry&&) noexcept = default;
CRegistry& CRegistry::operator=(CRegistry&&) noexcept = default;

Status CRegistry::Open(const CPrefix& prefix, CRegistry& out, CHostFileSystem& files) {
  // Only paths are set here; no hive is read until a key first needs it.
  if (prefix.Root().empty()) return Status::InvalidArgument("no prefix is open");
  auto state = std::make_unique<State>();
  state->prefix = prefix;
  state->files = &files;
  const std::string& root = prefix.Root();
  state->machine.path = root + "/system.reg";
  state->machine.relativeTo = "Machine";
  state->user.path = root + "/user.reg";
  state->user.relativeTo = std::string("User\\") + kWineDefaultUserSid;
  state->userDefault.path = root + "/userdef.reg";
  state->userDefault.relativeTo = "User\\.Default";
  state->own.path = root + "/sentrack.reg";
  state->own.relativeTo = std::string("User\\") + kWineDefaultUserSid + "\\Software\\" + kOwnKeyName;
  // Not Wine's file, so Flush saves it even while a wineserver runs in the prefix.
  state->own.wineOwned = false;
  // Cleans temporary files of killed saves before the registry is handed out.
  RemoveLeftoverTempFiles(root);
  out.m_state = std::move(state);
  return Status::Ok();
}

Status CRegistry::Lock() {
  // Taking it again while held is a no-op; while it is held, Flush saves under it instead of
  // taking its own.
  if (m_state->lock.IsHeld()) return Status::Ok();
  return m_state->TakeLock(m_state->lock);
}

void CRegistry::Unlock() { m_state->lock.Release(); }

std::string CRegistry::LockPath() const { return m_state->LockPath(); }

Status CRegistry::OpenKey(RegRoot root, std::string_view path, CRegKey& key) {
  CRegKey start;
  Status s = m_state->RootKey(root, start);
  if (!s) return s;
  return m_state->Open(start, path, false, key, nullptr);
}

Status CRegistry::OpenKey(const CRegKey& parent, std::string_view path, CRegKey& key) {
  return m_state->Open(parent, path, false, key, nullptr);
}

Status CRegistry::CreateKey(RegRoot root, std::string_view path, CRegKey& key, bool* created) {
  CRegKey start;
  Status s = m_state->RootKey(root, start);
  if (!s) return s;
  return m_state->Open(start, path, true, key, created);
}

Status CRegistry::CreateKey(const CRegKey& parent, std::string_view path, CRegKey& key, bool* created) {
  return m_state->Open(parent, path, true, key, created);
}

Status CRegistry::QueryInfo(const CRegKey& key, RegKeyInfo& info) {
  State& st = *m_state;
  Status s = st.CheckKey(key);
  if (!s) return s;
  info = RegKeyInfo();
  std::string name;
  CRegValue value;
  // A simple key reports straight from its one hive: class, counts, maxima and write time.
  if (st.Simple(key)) {
    const CRegKey::Layer& l = key.m_layers[0];
    info.className = l.hive->ClassName(l.key);
    info.subKeys = uint32_t(l.hive->SubkeyCount(l.key));
    for (size_t i = 0; i < info.subKeys; ++i) {
      CHive::Key* child = l.hive->Subkey(l.key, i);
      // Name lengths are counted in UTF-16 units, as Windows reports them, not in bytes of the
      // stored string.
      info.maxSubKeyLen = std::max(info.maxSubKeyLen, uint32_t(Utf16Length(l.hive->Name(child))));
      info.maxClassLen = std::max(info.maxClassLen, uint32_t(l.hive->ClassLength(child)));
    }
    info.values = uint32_t(l.hive->ValueCount(l.key));
    size_t nameUnits = 0, dataBytes = 0;
    l.hive->GetMaxValueSizes(l.key, nameUnits, dataBytes);
    info.maxValueNameLen = uint32_t(nameUnits);
    info.maxValueLen = uint32_t(dataBytes);
    info.lastWriteTime = U64ToFileTime(l.hive->LastWrite(l.key));
    return Status::Ok();
  }
  // A merged key reports the newest write time of any live layer, the class of the first live
  // layer, and maxima over the merged names and over the values that win.
  const CRegKey::Merged& m = st.MergedOf(key);
  info.subKeys = uint32_t(m.keyNames.size());
  for (const std::string& n : m.keyNames) info.maxSubKeyLen = std::max(info.maxSubKeyLen, uint32_t(Utf16Length(n)));
  info.values = uint32_t(m.values.size());
  uint64_t lastWrite = 0;
  bool haveClass = false;
  for (const CRegKey::Layer& l : key.m_layers) {
    if (l.hive->IsDeleted(l.key)) continue;
    lastWrite = std::max(lastWrite, l.hive->LastWrite(l.key));
    if (!haveClass) {
      info.className = l.hive->ClassName(l.key);
      haveClass = true;
    }
    for (size_t i = 0; i < l.hive->SubkeyCount(l.key); ++i)
      info.maxClassLen = std::max(info.maxClassLen, uint32_t(l.hive->ClassLength(l.hive->Subkey(l.key, i))));
  }
  for (const auto& [layer, index] : m.values) {
    const CRegKey::Layer& l = key.m_layers[layer];
    if (!l.hive->GetValue(l.key, index, name, value)) continue;
    info.maxValueNameLen = std::max(info.maxValueNameLen, uint32_t(Utf16Length(name)));
    info.maxValueLen = std::max(info.maxValueLen, uint32_t(value.WindowsSize()));
  }
  info.lastWriteTime = U64ToFileTime(lastWrite);
  return Status::Ok();
}

Status CRegistry::EnumKey(const CRegKey& key, uint32_t index, std::string& name) {
  State& st = *m_state;
  Status s = st.CheckKey(key);
  if (!s) return s;
  if (st.Simple(key)) {
    const CRegKey::Layer& l = key.m_layers[0];
    CHive::Key* child = l.hive->Subkey(l.key, index);
    if (!child) return Status::NotFound("no more subkeys");
    name = l.hive->Name(child);
    // Remembered on the handle, so Open's single-name path can reopen this subkey by index without
    // searching.
    key.m_enumHint = index;
    return Status::Ok();
  }
  const CRegKey::Merged& m = st.MergedOf(key);
  if (index >= m.keyNames.size()) return Status::NotFound("no more subkeys");
  name = m.keyNames[index];
  return Status::Ok();
}

Status CRegistry::EnumValue(const CRegKey& key, uint32_t index, std::string& name, CRegValue& value) {
  State& st = *m_state;
  Status s = st.CheckKey(key);
  if (!s) return s;
  // With one layer nothing merges, so the hive is read by index directly.
  if (key.m_layers.size() == 1) {
    const CRegKey::Layer& l = key.m_layers[0];
    return l.hive->GetValue(l.key, index, name, value);
  }
  const CRegKey::Merged& m = st.MergedOf(key);
  if (index >= m.values.size()) return Status::NotFound("no more values");
  const CRegKey::Layer& l = key.m_layers[m.values[index].first];
  return l.hive->GetValue(l.key, m.values[index].second, name, value);
}

Status CRegistry::QueryValue(const CRegKey& key, std::string_view name, CRegValue& value) {
  Status s = m_state->CheckKey(key);
  if (!s) return s;
  // The first live layer holding the name wins, the same choice MergedOf makes for enumeration.
  for (const CRegKey::Layer& l : key.m_layers) {
    if (l.hive->IsDeleted(l.key)) continue;
    long i = l.hive->FindValue(l.key, name);
    if (i < 0) continue;
    std::string stored;
    return l.hive->GetValue(l.key, size_t(i), stored, value);
  }
  return Status::NotFound("value \"" + std::string(name) + "\" not found in " + key.FullName());
}

Status CRegistry::SetValue(const CRegKey& key, std::string_view name, const CRegValue& value) {
  State& st = *m_state;
  Status s = st.CheckKey(key);
  if (!s) return s;
  CRegKey::Layer target;
  // Writes into the first live layer, creating the backing key first for a view that had none.
  s = st.ValueTarget(key, target);
  if (!s) return s;
  s = st.Writable(target.hive);
  if (!s) return s;
  s = target.hive->SetValue(target.key, name, value);
  if (s) ++st.generation;
  if (s && key.m_layers.empty()) {
    // The key had no place in a hive yet; later calls on this handle find it
    // by opening it again.
    key.m_layers.push_back(target);
  }
  return s;
}

Status CRegistry::DeleteValue(const CRegKey& key, std::string_view name) {
  State& st = *m_state;
  Status s = st.CheckKey(key);
  if (!s) return s;
  bool found = false;
  // The name is removed from every live layer that has it, so a merged value cannot reappear from
  // a lower layer.
  for (const CRegKey::Layer& l : key.m_layers) {
    if (l.hive->IsDeleted(l.key) || l.hive->FindValue(l.key, name) < 0) continue;
    s = st.Writable(l.hive);
    if (!s) return s;
    s = l.hive->DeleteValue(l.key, name);
    if (!s) return s;
    found = true;
  }
  if (!found) return Status::NotFound("value \"" + std::string(name) + "\" not found in " + key.FullName());
  ++st.generation;
  return Status::Ok();
}

Status CRegistry::DeleteKey(const CRegKey& parent, std::string_view path) {
  return m_state->Delete(parent, path, false);
}

Status CRegistry::DeleteTree(const CRegKey& parent, std::string_view path) {
  return m_state->Delete(parent, path, true);
}


Status CRegistry::Flush() {
  State& st = *m_state;
  // With nothing modified, no lock is taken and no file touched.
  if (!HasChanges()) return Status::Ok();
  CHostLock flushLock;
  if (!st.lock.IsHeld()) {
    Status s = st.TakeLock(flushLock);
    if (!s) return s;
  }
  // Raised before saving, because a save may merge another program's changes into a hive, which
  // makes cached listings stale.
  ++st.generation;  // a hive merged with another program's changes reads anew
  Status first;
  // Own hive first, then machine, user and default user. A failure does not stop later hives; the
  // first failure is what is returned.
  for (HiveSlot* slot : {&st.own, &st.machine, &st.user, &st.userDefault}) {
    if (!slot->loaded || !slot->hive->IsModified()) continue;
    Status s;
    std::string serverDir;
    // Wine's own hives are refused while a wineserver for this prefix holds its lock, since Wine
    // would write its own copy over them.
    if (slot->wineOwned && IsWineServerRunning(st.prefix.Root(), &serverDir)) {
      s = Status::Busy("cannot write " + slot->path + ": Wine is running in the prefix " + st.prefix.Root() +
                       " (its wineserver holds " + serverDir +
                       "/lock); close the Windows programs of this prefix first, then try again");
    } else {
      s = slot->hive->Save();
    }
    if (!s && first.IsOk()) first = s;
  }
  return first;
}

Status CRegistry::Refresh() {
  State& st = *m_state;
  Status first;
  bool reread = false;
  for (HiveSlot* slot : {&st.own, &st.machine, &st.user, &st.userDefault}) {
    if (!slot->loaded || !slot->hive) continue;
    bool changed = false;
    // Each loaded hive is asked to reread its file; generation rises once if any did, so cached
    // listings rebuild.
    Status s = slot->hive->RefreshFromDisk(changed);
    reread = reread || changed;
    if (!s && first.IsOk()) first = s;
  }
  if (reread) ++st.generation;
  return first;
}

bool CRegistry::HasChanges() const {
  for (const HiveSlot* slot : {&m_state->own, &m_state->machine, &m_state->user, &m_state->userDefault})
    if (slot->loaded && slot->hive->IsModified()) return true;
  return false;
}

std::vector<Status> CRegistry::Problems() const {
  std::vector<Status> out;
  // Only load failures are listed; problems of hives never loaded do not appear.
  for (const HiveSlot* slot : {&m_state->machine, &m_state->user, &m_state->userDefault, &m_state->own})
    if (slot->loaded && !slot->problem.IsOk()) out.push_back(slot->problem);
  return out;
}

const CPrefix& CRegistry::Prefix() const { return m_state->prefix; }
std::string CRegistry::UserSid() { return m_state->UserSid(); }
std::string CRegistry::MachineHivePath() const { return m_state->machine.path; }
std::string CRegistry::UserHivePath() const { return m_state->user.path; }
std::string CRegistry::DefaultUserHivePath() const { return m_state->userDefault.path; }
std::string CRegistry::OwnHivePath() const { return m_state->own.path; }

// ---------------------------------------------------------------------------
// Wine's server

bool IsWineServerRunning(const std::string& prefixDir, std::string* serverDir) {
  struct stat st;
  if (::stat(prefixDir.c_str(), &st) != 0) return false;
  char name[64];
  // Wine names a prefix's server directory after the prefix folder's device and inode numbers in
  // hex.
  std::snprintf(name, sizeof name, "server-%llx-%llx", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
  std::vector<std::string> candidates;
  // Debian's packages keep the server directory in a directory of their own
  // under /tmp, which the prefix's "wineserver" file names.
  std::string marker = prefixDir + "/wineserver";
  struct stat ms;
  if (::lstat(marker.c_str(), &ms) == 0) {
    std::string target;
    if (S_ISLNK(ms.st_mode)) {
      char buf[PATH_MAX];
      ssize_t n = ::readlink(marker.c_str(), buf, sizeof buf - 1);
      if (n > 0) target.assign(buf, size_t(n));
    } else if (S_ISREG(ms.st_mode)) {
      std::string text;
      if (ReadHostFile(marker, text, 4096)) target = text.substr(0, text.find_first_of("\r\n"));
      while (!target.empty() && (target.back() == ' ' || target.back() == '\t')) target.pop_back();
    } else if (S_ISDIR(ms.st_mode)) {
      target = marker;
    }
    if (!target.empty() && target[0] != '/') target = "/tmp/" + target;
    if (!target.empty()) {
      candidates.push_back(target + "/" + name);
      // When the target already is the server directory itself, it is tried as it is as well.
      if (target.substr(target.rfind('/') + 1) == name) candidates.push_back(target);
    }
  }
  // The usual places follow: the per-user directory under /tmp, then every "wine-" directory
  // directly in /tmp.
  candidates.push_back("/tmp/.wine-" + std::to_string(::getuid()) + "/" + name);
  if (DIR* d = ::opendir("/tmp")) {
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n.substr(0, 5) == "wine-") candidates.push_back("/tmp/" + std::string(n) + "/" + name);
    }
    ::closedir(d);
  }
  // Running means some candidate directory exists and its lock file is locked; a directory left
  // behind by a server that has ended does not count.
  for (const std::string& dir : candidates) {
    if (!IsDirectory(dir)) continue;
    if (LockIsHeld(dir + "/lock")) {
      if (serverDir) *serverDir = dir;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Windows version

namespace {
struct VersionEntry {
  const char* name;
  uint32_t major, minor, build, platformId;
};
constexpr VersionEntry kVersions[] = {
    {"win11", 10, 0, 22000, 2}, {"win10", 10, 0, 19043, 2}, {"win81", 6, 3, 9600, 2},  {"win8", 6, 2, 9200, 2},
    // Of a desktop and a server version with the same number, the desktop
    // one comes first: it is what version keys are read as.
    {"win7", 6, 1, 7601, 2},    {"win2008r2", 6, 1, 7601, 2}, {"vista", 6, 0, 6002, 2}, {"win2008", 6, 0, 6002, 2},
    {"winxp64", 5, 2, 3790, 2}, {"win2003", 5, 2, 3790, 2},   {"winxp", 5, 1, 2600, 2}, {"win2k", 5, 0, 2195, 2},
    {"nt40", 4, 0, 1381, 2},    {"nt351", 3, 51, 1057, 2},  {"winme", 4, 90, 3000, 1},  {"win98", 4, 10, 2222, 1},
    {"win95", 4, 0, 950, 1},    {"win31", 3, 10, 0, 0},     {"win30", 3, 0, 0, 0},      {"win20", 2, 0, 0, 0},
};
}  // namespace

namespace {
// What the machine's version keys say, as Wine's own setup writes them for its
// default version; false when they are missing.
bool VersionFromKeys(CRegistry& registry, WindowsVersion& out) {
  CRegKey key;
  // Without the CurrentVersion key there is nothing to read, and out keeps the values it had.
  if (!registry.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", key)) return false;
  CRegValue major, minor, version, build;
  uint32_t maj = 0, min = 0;
  // Numeric major and minor values are preferred; only when the major one is missing or not a
  // DWORD is CurrentVersion text such as "6.1" parsed.
  if (registry.QueryValue(key, "CurrentMajorVersionNumber", major) && major.GetDword(maj)) {
    if (registry.QueryValue(key, "CurrentMinorVersionNumber", minor)) minor.GetDword(min);
  } else if (registry.QueryValue(key, "CurrentVersion", version) && version.IsText()) {
    if (std::sscanf(version.data.c_str(), "%u.%u", &maj, &min) != 2) return false;
  } else {
    return false;
  }
  uint32_t buildNumber = 0;
  if (registry.QueryValue(key, "CurrentBuildNumber", build) && build.IsText())
    buildNumber = uint32_t(std::strtoul(build.data.c_str(), nullptr, 10));
  for (const VersionEntry& v : kVersions) {
    // Only NT entries (platform 2) are matched, and the first with the same numbers wins, so a
    // desktop name comes before a server one.
    if (v.platformId != 2 || v.major != maj || v.minor != min) continue;
    // Windows 10 and 11 share 10.0 and differ by build: 22000 or above picks win11. So build
    // 19045, or no build at all, picks win10.
    if (v.major == 10 && (buildNumber >= 22000) != (v.build >= 22000)) continue;
    out.name = v.name;
    out.major = v.major;
    out.minor = v.minor;
    // A build read from the keys is kept; the table's build is used only when none was read.
    out.build = buildNumber ? buildNumber : v.build;
    out.platformId = 2;
    return true;
  }
  return false;
}
}  // namespace

Status GetWindowsVersion(CRegistry& registry, WindowsVersion& out) {
  // out starts as win10 with the rest at default, which is what the caller gets when neither the
  // setting nor the keys give a version.
  out = WindowsVersion();
  out.name = "win10";
  // Wine reads its setting from HKCU\Software\Wine alone, by its exact word.
  std::string setting;
  CRegKey key;
  CRegValue value;
  if (registry.OpenKey(HKEY_CURRENT_USER, "Software\\Wine", key) && registry.QueryValue(key, "Version", value) &&
      value.IsText())
    setting = value.data;
  for (const VersionEntry& v : kVersions) {
    // The setting must equal a table name exactly, letter case included.
    if (setting != v.name) continue;
    out.name = v.name;
    out.major = v.major;
    out.minor = v.minor;
    out.build = v.build;
    out.platformId = v.platformId;
    out.fromSetting = true;
    return Status::Ok();
  }
  // Without a usable setting Wine uses its own default, which its setup wrote
  // into the version keys of the machine.
  VersionFromKeys(registry, out);
  // An unknown setting still returns InvalidArgument, but only after out has been filled from the
  // keys, so the caller has a usable version along with the error.
  if (!setting.empty())
    return Status::InvalidArgument("the prefix's Wine version setting \"" + setting +
                                   "\" is not a Windows version Wine knows; Wine ignores it");
  return Status::Ok();
}
