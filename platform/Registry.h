// The registry of a machine: the Win32 registry operations over the hives of
// a Wine prefix (system.reg, user.reg, userdef.reg) and our own hive file
// sentrack.reg, which holds HKEY_CURRENT_USER\Software\Quorvel so that Wine
// rewriting user.reg can never lose the program's settings.
//
// Roots: HKEY_LOCAL_MACHINE = system.reg; HKEY_CURRENT_USER = user.reg, also
// HKEY_USERS\<sid> with the sid named in user.reg's header; HKEY_USERS\.Default
// = userdef.reg; HKEY_CLASSES_ROOT = HKLM\Software\Classes merged with
// HKCU\Software\Classes (the user's keys and values win); HKEY_CURRENT_CONFIG
// = HKLM\System\CurrentControlSet\Hardware Profiles\Current. Any other root is
// "not found".
//
// Names are compared ignoring case and keep the case they were created with.
// Value data is described at CRegValue (platform/Hive.h): text as UTF-8, other
// types as the bytes Windows programs see. Lengths that QueryInfo reports are
// counted the way Windows counts them (names in UTF-16 characters, data in
// bytes with string terminators), so ported code sizes its buffers as before.
//
// Hives are read when first used. Changes stay in memory until Flush, which
// writes each changed hive through a temporary file under the prefix's
// registry lock (see Lock); a hive that another program changed since it was
// read is read again and the changes are made on its new content, so two
// programs that change the registry at once both keep their changes. While
// Wine's wineserver runs for the prefix it owns the Wine hives: reading works,
// writing them is refused. A damaged hive file is read as far as Wine reads
// it and never written over.
//
// A CRegistry and its keys are used by one thread at a time; threads that
// work in parallel open a CRegistry each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Hive.h"
#include "platform/Prefix.h"
#include "platform/Status.h"
#include "platform/WinTypes.h"

// The user's sid in a prefix whose user.reg does not name one (Wine's own).
constexpr char kWineDefaultUserSid[] = "S-1-5-21-0-0-0-1000";
// Where HKEY_CURRENT_CONFIG lies inside HKEY_LOCAL_MACHINE.
constexpr char kHardwareProfile[] = "System\\CurrentControlSet\\Hardware Profiles\\Current";

// The predefined root keys, numbered as Windows numbers them.
enum RegRoot : uint32_t {
  HKEY_CLASSES_ROOT = 0x80000000u,
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
  HKEY_USERS = 0x80000003u,
  HKEY_PERFORMANCE_DATA = 0x80000004u,
  HKEY_CURRENT_CONFIG = 0x80000005u,
  HKEY_DYN_DATA = 0x80000006u,
};

// "HKEY_LOCAL_MACHINE" and so on; "" for numbers that are no root.
const char* RegRootName(RegRoot root);
// Reads a root name as Windows' reg command spells it, long or short
// ("HKLM", "HKEY_LOCAL_MACHINE"), ignoring case.
bool ParseRegRoot(std::string_view name, RegRoot& root);
// Splits "HKLM\Software\X" into root and the path below it.
Status ParseRegKeyPath(std::string_view text, RegRoot& root, std::string& path);
// "REG_SZ" and so on; types without a name as "REG_0x<hex>".
std::string RegTypeName(uint32_t type);
// Reads a type word ("REG_SZ", "REG_DWORD", ... or "REG_0x<hex>").
bool ParseRegType(std::string_view name, uint32_t& type);

struct RegKeyInfo {
  std::string className;
  uint32_t subKeys = 0;
  uint32_t maxSubKeyLen = 0;    // longest subkey name, UTF-16 characters
  uint32_t maxClassLen = 0;     // longest subkey class, UTF-16 characters
  uint32_t values = 0;
  uint32_t maxValueNameLen = 0; // longest value name, UTF-16 characters
  uint32_t maxValueLen = 0;     // longest data, bytes as Windows stores them
  FILETIME lastWriteTime;
};

class CRegistry;

// An open key. It stays usable as long as the CRegistry that opened it; a
// key deleted in the meantime answers every call with InvalidArgument.
class CRegKey {
 public:
  CRegKey();
  ~CRegKey();
  CRegKey(const CRegKey&);
  CRegKey& operator=(const CRegKey&);

  // True once OpenKey or CreateKey filled it in.
  bool IsOpen() const { return m_open; }
  // The root the key was opened under.
  RegRoot Root() const { return m_root; }
  // The full name: "HKEY_LOCAL_MACHINE\Software\X" (a root: its name alone).
  std::string FullName() const;
  // The path below the root ("Software\X"; "" for the root).
  const std::string& Path() const { return m_path; }
  // True when the key is a link key opened as itself (see CRegistry::OpenKey).
  bool IsLink() const;

 private:
  friend class CRegistry;
  struct Layer {
    CHive* hive = nullptr;
    CHive::Key* key = nullptr;
  };
  struct Merged;
  bool m_open = false;
  RegRoot m_root = HKEY_LOCAL_MACHINE;
  std::string m_path;
  // Where the key exists, the first one winning; filled in when a value set
  // through this handle gave the key its place in a hive.
  mutable std::vector<Layer> m_layers;
  bool m_usersRoot = false;     // HKEY_USERS itself, whose subkeys are hives
  mutable uint32_t m_enumHint = ~0u;  // the subkey last enumerated, opened next as a rule
  mutable std::shared_ptr<Merged> m_merged;
};

class CRegistry {
 public:
  CRegistry();
  ~CRegistry();
  CRegistry(CRegistry&&) noexcept;
  CRegistry& operator=(CRegistry&&) noexcept;

  // Opens the registry of a prefix; the hives are read when first used.
  // Temporary files that a killed save left beside the hives
  // ("system.reg.tmp123456") are removed, when nobody holds the registry
  // lock and no live writer holds them. The hives are saved through files.
  static Status Open(const CPrefix& prefix, CRegistry& out, CHostFileSystem& files = HostFileSystem());

  // Takes the registry lock of the prefix (the file LockPath()) and holds it
  // until Unlock or the end of this CRegistry, so that reading, changing and
  // Flush make one step that no other writer of ours comes between: the
  // Flush of any other CRegistry of the prefix waits meanwhile, also one of
  // this process (so a thread holding it must not Flush another CRegistry
  // of the same prefix). Waits up to 30 seconds for another holder, then
  // Busy. Wine does not take this lock; its hives stay refused while it runs.
  Status Lock();
  void Unlock();
  // The registry lock file of the prefix: <prefix>/.sentrack.lock.
  std::string LockPath() const;

  // Opens a key below a root or below an open key. Link keys on the way are
  // followed; a link key named last is opened as itself, so that walking the
  // tree lists it with its SymbolicLinkValue instead of visiting its target
  // a second time. NotFound when a name does not exist.
  Status OpenKey(RegRoot root, std::string_view path, CRegKey& key);
  Status OpenKey(const CRegKey& parent, std::string_view path, CRegKey& key);
  // Opens a key, creating it and its missing parents; created says whether
  // the last one was made. Under HKEY_CLASSES_ROOT a key is created where its
  // parent is, in the user's classes when it is there, else the machine's.
  Status CreateKey(RegRoot root, std::string_view path, CRegKey& key, bool* created = nullptr);
  Status CreateKey(const CRegKey& parent, std::string_view path, CRegKey& key, bool* created = nullptr);

  // Counts, longest lengths and last write time of a key.
  Status QueryInfo(const CRegKey& key, RegKeyInfo& info);
  // The name of the subkey at index, in the order Wine keeps them; NotFound
  // past the last one.
  Status EnumKey(const CRegKey& key, uint32_t index, std::string& name);
  // The value at index (sorted by name, the default value "" first);
  // NotFound past the last one.
  Status EnumValue(const CRegKey& key, uint32_t index, std::string& name, CRegValue& value);
  // A value by name ("" is the default value); NotFound when there is none.
  Status QueryValue(const CRegKey& key, std::string_view name, CRegValue& value);
  // Sets a value; AccessDenied when its hive cannot be written (damaged).
  Status SetValue(const CRegKey& key, std::string_view name, const CRegValue& value);
  // Deletes a value; NotFound when there is none.
  Status DeleteValue(const CRegKey& key, std::string_view name);
  // Deletes the subkey path of a key; AccessDenied when it has subkeys of
  // its own (as RegDeleteKey). Under HKEY_CLASSES_ROOT both copies go.
  Status DeleteKey(const CRegKey& parent, std::string_view path);
  // Deletes the subkey path with everything below it (as RegDeleteTree).
  Status DeleteTree(const CRegKey& parent, std::string_view path);

  // Writes every changed hive, holding the registry lock meanwhile (waiting
  // for it as Lock does). A hive that another program changed since it was
  // read is read again and this registry's changes are made on its new
  // content (see CHive::Save; keys open before find their place in it);
  // when they cannot be, Busy says why and that hive is not written. Wine's
  // hives are refused while the prefix's wineserver runs (with a message
  // saying to close the prefix's Windows programs first); our own hive is
  // written regardless. Hives that fail stay changed in memory, so a later
  // Flush can try again.
  Status Flush();
  // True when changes wait for Flush.
  bool HasChanges() const;
  // Reads again every hive that another program (Wine) replaced since it
  // was read, keeping this registry's own unsaved changes on the new
  // content; keys open before find their place in it. Busy when a hive's
  // new content cannot be read.
  Status Refresh();
  // Problems met reading hives (damaged or unreadable files), one message
  // each with file and line; those hives are read-only.
  std::vector<Status> Problems() const;
  // The prefix the registry belongs to.
  const CPrefix& Prefix() const;
  // The user's sid as user.reg names it (HKEY_USERS\<sid> = HKEY_CURRENT_USER).
  std::string UserSid();
  // The host file of each hive: system.reg, user.reg, userdef.reg, sentrack.reg.
  std::string MachineHivePath() const;
  std::string UserHivePath() const;
  std::string DefaultUserHivePath() const;
  std::string OwnHivePath() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// True when a wineserver runs for the prefix directory: its server directory
// (named by the prefix's "wineserver" file, or /tmp/.wine-<uid>/server-<dev>-
// <inode>) holds a "lock" file that the server keeps locked. serverDir gets
// the directory found.
bool IsWineServerRunning(const std::string& prefixDir, std::string* serverDir = nullptr);

// The Windows version a prefix claims: Wine's "Version" setting in
// HKCU\Software\Wine (e.g. "win98", "winxp", "win10", matched exactly as Wine
// matches it). Without a usable setting, what the machine's version keys
// (HKLM\Software\Microsoft\Windows NT\CurrentVersion) say, which Wine's setup
// writes for its default; failing those, Windows 10. NT family unless the
// setting names Windows 3.x or 95/98/ME.
struct WindowsVersion {
  std::string name;           // Wine's word for it: "win10", "win98", ...
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19043;
  uint32_t platformId = 2;    // 1 Windows 95/98/ME, 2 NT family, 0 Windows 3.x
  bool fromSetting = false;   // false when the prefix has no setting
  bool IsNtFamily() const { return platformId == 2; }
};
// Reads the version; a setting Wine does not know is reported as
// InvalidArgument naming it, with out set as Wine would then run.
Status GetWindowsVersion(CRegistry& registry, WindowsVersion& out);
