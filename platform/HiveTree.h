// The in-memory form of a hive (CHive's keys, values and the places they
// have in the text), for the hive's own files; callers include
// platform/Hive.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Hive.h"

namespace hive {

constexpr size_t kMaxHiveBytes = size_t(1) << 30;  // offsets are 32-bit
constexpr size_t kMaxKeyNameUnits = 255;
constexpr size_t kMaxValueNameUnits = 16383;
constexpr size_t kMaxDepth = 512;
constexpr uint32_t kNameEscaped = 0x80000000u;  // ValueRef::name: the name needs decoding
constexpr uint32_t kNameDefault = 0x40000000u;  // ValueRef::name: the default value "@"
constexpr uint32_t kNameLenMask = 0x3FFFFFFFu;

// Value bytes from UTF-16 units (little-endian), with a terminating zero
// unit when asked.
std::string BytesFromUnits(std::u16string_view units, bool terminate);

}  // namespace hive

// A value as it stands in the text: its place and the raw length of its name.
struct CHive::ValueRef {
  uint32_t start;   // the '"' or '@' that begins it
  uint32_t length;  // through its last line, without the line break
  uint32_t name;    // raw name length between the quotes, with kName* flags
};

// The lines of one key in the text: the key line, its options and values
// (the body), then blank and comment lines up to the next key line (the tail).
struct CHive::Block {
  Key* key;
  uint32_t keyLine;
  uint32_t bodyEnd;
  uint32_t end;
  uint32_t firstValue;
  uint32_t valueCount;
  uint32_t maxNameUnits;  // measured while checking, for QueryInfo
  uint32_t maxDataBytes;
};

struct CHive::EditedValue {
  std::string name;
  CRegValue value;
  int64_t ref = -1;  // the value in the text while it is unchanged
};

struct CHive::Key {
  std::string name;
  Key* parent = nullptr;
  std::vector<Key*> children;  // sorted by name ignoring case
  std::unique_ptr<std::vector<EditedValue>> edit;
  std::unique_ptr<std::string> className;
  uint64_t time = 0;
  int32_t block = -1;  // its first block in the text
  uint16_t depth = 0;
  bool link = false;
  bool ownTime = false;
  bool changed = false;  // written anew instead of copied
  bool deleted = false;
  bool irregular = false;  // values unsorted or repeated, or the key appears twice
  bool retired = false;    // from before a merge with a newer file (see Current)
  bool childrenUnsorted = false;  // while parsing: subkeys not in order yet
};

// A change made since the last Save, kept to be made again on a newer file.
struct CHive::Change {
  enum Kind { kCreateKey, kCreateLink, kDeleteKey, kSetValue, kDeleteValue };
  int kind;
  const Key* key;    // its path is the key's path when the change was made
  std::string name;  // the value's name; a link's target
  CRegValue value;
  bool recursive;
};
