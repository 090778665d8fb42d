// One registry hive file in the text format Wine keeps (system.reg, user.reg,
// userdef.reg, and our own sentrack.reg), held in memory. The format is
// described in doc/registry-format.md.
//
// The file's text stays in one buffer; keys and values that are not changed
// refer to their place in it and are decoded only when asked for. Writing
// back copies every untouched key byte for byte and writes the changed keys
// the way Wine writes them, so Wine reads the result and a diff shows only
// what changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/HiveText.h"
#include "platform/HostFileSystem.h"
#include "platform/Status.h"

// Value types as Windows numbers them; other numbers are kept as they are.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_LITTLE_ENDIAN = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_LINK = 6;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_RESOURCE_LIST = 8;
constexpr uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr uint32_t REG_QWORD = 11;

// True for the types Windows stores as UTF-16 strings (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ).
bool IsStringType(uint32_t type);

// The type and data of one value.
//
// String types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): data is UTF-8 text
// without the terminating zero of the stored string; a REG_MULTI_SZ holds each
// string followed by '\0' ("a\0b\0"; the list's final extra zero is not part
// of data). Unpaired UTF-16 surrogates appear in their 3-byte form (see
// platform/Utf16.h). When a string-typed value does not hold a zero-terminated
// UTF-16 string (Wine writes such a value as hex(N):), rawBytes is true and
// data holds the stored bytes instead.
//
// Every other type: data is the bytes exactly as a Windows program receives
// them (REG_DWORD: 4 bytes little-endian; REG_QWORD: 8 bytes).
struct CRegValue {
  uint32_t type = REG_NONE;
  std::string data;
  bool rawBytes = false;

  static CRegValue String(std::string_view text, uint32_t type = REG_SZ);
  static CRegValue MultiString(const std::vector<std::string>& strings);
  static CRegValue Dword(uint32_t value);
  static CRegValue Qword(uint64_t value);
  static CRegValue Binary(std::string_view bytes, uint32_t type = REG_BINARY);

  // True when data is text (a string type and not rawBytes).
  bool IsText() const { return IsStringType(type) && !rawBytes; }
  // The strings of a REG_MULTI_SZ text, in order.
  std::vector<std::string> Strings() const;
  // The number of a REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN held in
  // exactly 4 bytes; false otherwise.
  bool GetDword(uint32_t& value) const;
  // The data as a Windows program receives it: text as UTF-16LE with its
  // terminating zero. False when text is not valid UTF-8.
  bool WindowsBytes(std::string& out) const;
  // The size of WindowsBytes (text counted as UTF-16 with its terminator).
  size_t WindowsSize() const;
  bool operator==(const CRegValue&) const = default;
};

// Where a hive file stood when it was read, to notice that someone else
// replaced it since.
struct HiveFileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  bool operator==(const HiveFileIdentity&) const = default;
};

class CHive {
 public:
  // A key of the hive. Handles stay valid as long as the hive lives, also
  // after the key was deleted (IsDeleted then says so) and after Save merged
  // the file another program wrote (Current then finds the key's successor).
  struct Key;

  CHive();
  ~CHive();
  CHive(const CHive&) = delete;
  CHive& operator=(const CHive&) = delete;

  // Reads a hive file and parses it (see Parse). Only a regular file is
  // read: anything else (a FIFO, a device, a directory) is refused at once,
  // without waiting on it, and leaves a damaged hive. A missing file is
  // NotFound and leaves an empty hive that Save creates. The file stays open
  // while the hive holds what was read from it, so that Save can tell it
  // from any file that replaced it since.
  Status Load(const std::string& path);
  // Parses the whole text of a hive; fileName names it in messages. A damaged
  // line makes the result Corruption naming the file and line: the hive then
  // holds what Wine itself would read (damaged lines skipped, nothing at all
  // after a bad header) and refuses to be saved.
  Status Parse(std::string text, std::string fileName);
  // Makes an empty hive as Wine 8 starts one; relativeTo is the header's base
  // key below the registry's root, e.g. "Machine" or "User\\S-1-5-21-0-0-0-1000".
  void InitEmpty(std::string_view relativeTo, std::string fileName);

  // The file the hive is saved to (set by Load, or by SetPath).
  const std::string& Path() const { return m_path; }
  // Names the file Save writes (for a hive made with Parse or InitEmpty).
  void SetPath(std::string path) { m_path = std::move(path); }
  // The file system Save writes through (the host's by default).
  void SetFileSystem(CHostFileSystem& files) { m_files = &files; }
  // The name used in messages (the path, or the name given to Parse).
  const std::string& FileName() const { return m_fileName; }
  // The header's base key below the registry's root, decoded
  // ("User\\S-1-5-21-..."), whichever form the header has; empty when absent.
  const std::string& RelativeTo() const { return m_relativeTo; }
  // True when Parse found damage; Damage() is the message with file and line.
  bool IsDamaged() const { return !m_damage.IsOk(); }
  // The damage message (file and line), or Ok.
  const Status& Damage() const { return m_damage; }
  // True when something changed since loading or the last Save.
  bool IsModified() const { return m_modified; }
  // The file's identity when it was read or last saved.
  const HiveFileIdentity& Identity() const { return m_identity; }
  // Reads the file again when another program replaced it since, keeping
  // this hive's unsaved changes (as Save does before it writes); changed
  // says whether it was read again. A damaged hive, one without a file and
  // one whose file is gone stay as they are.
  Status RefreshFromDisk(bool& changed);

  // The hive's own root key (the base named in the header).
  Key* Root() const { return m_root; }
  // A key's name as stored (its case kept).
  const std::string& Name(const Key* key) const;
  // A key's parent; nullptr for the root.
  Key* Parent(const Key* key) const;
  // True once the key or one of its parents was deleted.
  bool IsDeleted(const Key* key) const;
  // True for a #link key: it holds only its SymbolicLinkValue (REG_LINK).
  bool IsLink(const Key* key) const;
  // The target of a link key as stored ("\\Registry\\Machine\\..."), or "".
  std::string LinkTarget(const Key* key) const;
  // The class text of a key ("" when it has none).
  std::string ClassName(const Key* key) const;
  // The length of the class text in UTF-16 characters.
  size_t ClassLength(const Key* key) const;
  // Last write time as FILETIME ticks (100 ns since 1601).
  uint64_t LastWrite(const Key* key) const;

  // Subkeys in the order Wine keeps them (names compared ignoring case).
  size_t SubkeyCount(const Key* key) const;
  // The subkey at index, or nullptr past the last one.
  Key* Subkey(const Key* key, size_t index) const;
  // The subkey of that name ignoring case, or nullptr.
  Key* FindSubkey(const Key* key, std::string_view name) const;
  // Finds or makes a subkey; created says which. Fails for names Windows does
  // not allow (empty, containing '\', longer than 255 characters), under a
  // deleted key, and under a link key.
  Status CreateSubkey(Key* key, std::string_view name, Key*& subkey, bool* created = nullptr);
  // Finds or makes the keys of a backslash-separated path below key.
  Status CreatePath(Key* key, std::string_view path, Key*& last);
  // Makes a link key as Wine keeps them (#link), whose SymbolicLinkValue
  // names the target ("\\Registry\\Machine\\System\\ControlSet001").
  // AlreadyExists when the name is taken.
  Status CreateLink(Key* key, std::string_view name, std::string_view target, Key*& link);
  // Deletes a key; without recursive, only a key without subkeys. The root
  // cannot be deleted.
  Status DeleteKey(Key* key, bool recursive);

  // Values in the order Wine keeps them (sorted by name ignoring case; the
  // default value, named "", first).
  size_t ValueCount(const Key* key) const;
  // The name, or name and value, at index; NotFound past the last one.
  Status GetValueName(const Key* key, size_t index, std::string& name) const;
  Status GetValue(const Key* key, size_t index, std::string& name, CRegValue& value) const;
  // The length of a value's name in UTF-16 characters and the size of its
  // data as Windows stores it (CRegValue::WindowsSize), without decoding
  // where the text allows.
  Status GetValueSizes(const Key* key, size_t index, size_t& nameUnits, size_t& dataBytes) const;
  // The longest value name and data of a key, measured as GetValueSizes does.
  void GetMaxValueSizes(const Key* key, size_t& nameUnits, size_t& dataBytes) const;
  // The index of the value of that name ignoring case, or -1.
  long FindValue(const Key* key, std::string_view name) const;
  // Sets a value; setting the same type and data again changes nothing (as in
  // Wine). Fails for text that is not valid UTF-8, names longer than 16383
  // characters, and on link keys for anything but SymbolicLinkValue.
  Status SetValue(Key* key, std::string_view name, const CRegValue& value);
  // Deletes a value; NotFound when there is none of that name.
  Status DeleteValue(Key* key, std::string_view name);

  // The text of the hive as it would be written now. Keys that did not change
  // are copied byte for byte. With regenerateAll every key is written the way
  // Wine writes it (keeping its time), which reproduces a hive Wine wrote.
  std::string Serialize(bool regenerateAll = false) const;
  // Writes the hive to Path() when it changed, through a temporary file
  // renamed into place. When another program changed the file since it was
  // read (or made it, for a hive that had none), the file is read again and
  // the changes made here since the last Save are made once more on its new
  // content before it is written; when they cannot be (a key to delete has
  // subkeys now, the new file is damaged or gone), Busy says why and nothing
  // is written. Keys from before such a merge answer IsDeleted; Current finds
  // them again. A damaged hive is never written. Callers keep other writers
  // of ours out meanwhile (CRegistry holds its prefix's lock).
  Status Save();
  // The key of the same path as key in the hive as it stands now: key itself,
  // or for a key from before Save merged another program's changes, the key
  // that took its place; key (deleted) when there is none.
  Key* Current(Key* key) const;

 private:
  struct ValueRef;
  struct Block;
  struct EditedValue;
  struct Change;
  friend struct HiveParser;

  void Reset();
  Status ParseText();
  template <class Out>
  void SerializeInto(Out& out, bool regenerateAll) const;
  Key* NewKey(Key* parent, std::string name, bool linkIn = true);
  void Record(int kind, const Key* key, std::string_view name = {}, const CRegValue* value = nullptr,
              bool recursive = false);
  Status ReplayInto(CHive& fresh) const;
  Status MergeFromDisk();
  void Adopt(CHive& fresh);
  void InsertChild(Key* parent, Key* child) const;
  void Touch(Key* key);
  void Materialize(Key* key, const std::vector<uint32_t>* blocks = nullptr);
  const ValueRef* RefAt(const Key* key, size_t index) const;
  std::string RefName(const ValueRef& ref) const;
  void RefNameInto(const ValueRef& ref, std::string& name) const;
  Status DecodeRef(const ValueRef& ref, std::string* name, CRegValue* value) const;
  bool NeedsBlock(const Key* key) const;
  void WriteKeyText(const Key* key, bool regenerateAll, std::string& out) const;
  std::string KeyPathText(const Key* key) const;

  CHiveText m_text;
  std::string m_fileName;
  std::string m_path;
  std::string m_relativeTo;
  Status m_damage;
  HiveFileIdentity m_identity;
  bool m_modified = false;
  bool m_edited = false;  // some key differs from the text buffer
  uint32_t m_headerEnd = 0;

  std::vector<std::unique_ptr<Key>> m_keys;
  Key* m_root = nullptr;
  std::vector<ValueRef> m_values;
  std::vector<Block> m_blocks;
  int m_fd = -1;                      // the file read, held open (see Load)
  CHostFileSystem* m_files = &HostFileSystem();
  std::vector<Change> m_changes;      // since the last Save, to make again on a newer file
  std::vector<std::unique_ptr<Key>> m_retired;  // keys from before a merge, for old handles
};
