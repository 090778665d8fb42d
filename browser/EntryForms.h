// What the entry dialogs of the detail lists edit: a file row (dialog 135)
// and a registry row (dialog 134), as texts and check boxes, with the
// checks OK runs and the conversion to and from the stored values.
//
// Registry data keeps its type: besides none, string, binary and DWORD, an
// expandable string and a multi-string are edited as their text (one
// string a line), and every other type as its bytes, so that OK stores
// exactly the type the row had.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/DetailRows.h"
#include "platform/Status.h"

// The texts of the entry dialogs.
enum EntryFormText : uint32_t {
  kTextEditRegistryTitle = 50007,  // "Registry-Informationen bearbeiten "
  kTextNewRegistryTitle = 50008,   // "Neuen Registry-Eintrag erstellen"
  kTextBadDirectoryFormat = 50045,
  kTextBadDateBefore = 50046,
  kTextBadDateAfter = 50047,
  kTextNoFileName = 50048,
  kTextNoDirectory = 50049,
  kTextBadFileName = 50050,        // %s = the characters a name cannot hold
  kTextBadSize = 50360,            // %s = the text of a size field
  kTextBadBinary = 50361,          // %s = the text of a binary data field
  kTextBadDword = 50362,           // %s = the text of a DWORD data field
  kTextNoKeyName = 50363,          // a registry entry without key
  kTextFileEntryTitle = 50364,     // dialog 135's title for a new file
};

// One state of a file as dialog 135 shows it.
struct CFileEntryState {
  std::string size;     // bytes; "" for none
  std::string date;     // as a date cell shows it (DateCellText)
  std::string version;
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool archive = false;
  // Kept as they were: the volume and directory letters and the CRC.
  bool volume = false;
  bool directory = false;
  std::string crc;
};

struct CFileEntry {
  enum EUpdate { kAdded = 0, kDeleted = 1, kModified = 2 };
  int update = kAdded;
  std::string directory;  // "C:\Program Files\App"
  std::string name;
  CFileEntryState before;
  CFileEntryState after;
};

// The characters a file name cannot hold, in the order message 50050 lists them.
inline constexpr char kBadFileNameCharacters[] = "\\/:*'?\"<>|";

// Checks an entry as OK does, in this order: the directory's form (50045),
// the before date for deleted and modified files (50046), the after date
// for added and modified ones (50047), a name (50048), a directory (50049),
// the name's characters (50050), then the sizes; the first failure is an
// InvalidArgument whose message is the text to show. On success the
// directory's runs of backslashes are folded into one and trailing ones
// removed.
Status CheckFileEntry(CFileEntry& entry);
// The dialog's form of a stored state, and back (after CheckFileEntry).
CFileEntryState EntryStateOf(const CFileState& state);
CFileState FileStateOf(const CFileEntryState& entry);
// The attribute letters of a state, R H S V D A in this order.
std::string AttributeLetters(const CFileEntryState& state);

// ---- Registry ------------------------------------------------------------------

enum class ERegistryDataType { kNone, kString, kBinary, kDword, kExpandString, kMultiString, kOther };

struct CRegistryData {
  ERegistryDataType type = ERegistryDataType::kNone;
  uint32_t otherType = 0;  // the type number of kOther
  std::string text;        // as the data field shows it
};

// The editable form of a stored data text: "hex:" (any case) binary,
// "dword:" a DWORD, a leading double quote a string without its quotes,
// "hex(2):" and "hex(7):" their strings (one a line), "hex(N):" the bytes
// of type N, "" none; any other text a string as it is.
CRegistryData SplitRegistryData(std::string_view stored);
// The stored text of edited data; InvalidArgument (the text to show) when
// binary data is no list of bytes or a DWORD no hexadecimal number of at
// most eight digits.
Status JoinRegistryData(const CRegistryData& data, std::string& stored);

struct CRegistryEntry {
  std::string root;     // "HKEY_LOCAL_MACHINE"
  std::string keyName;  // below the root
  std::string valueName;
  CRegistryData before;
  CRegistryData after;
  // The full key: root, backslash, key name.
  std::string FullKey() const { return keyName.empty() ? root : root + "\\" + keyName; }
};

// The root keys dialog 134 offers, in its order.
inline constexpr const char* kEntryRootKeys[] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER",
                                                 "HKEY_CURRENT_CONFIG", "HKEY_CLASSES_ROOT"};

// The entry of a row: root and key name split at the first backslash.
CRegistryEntry RegistryEntryOf(const CRegistryRowBase& row);
