// The directory tree of one installation's files, as table
// FileParentDirectories holds it (doc/database-format.md): every directory
// that holds a recorded file or is an ancestor of one, with its key, the key
// of the directory that contains it (-1 for a drive root) and three flags
// that say whether it or a descendant holds an added, deleted or modified
// file.
//
// The list is read once from the table and then kept in step with it: a
// directory that is looked up and missing is added at once with its missing
// ancestors, and a flag that changes is written to its row at once. Rows are
// found again by bookmark, so no write needs a query over the table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/DAOTables.h"

struct CParentDirectoryInfo {
  std::string path;  // full path without a trailing backslash; a drive root is "C:"
  int32_t key = 0;
  int32_t parentKey = -1;
  bool added = false;
  bool deleted = false;
  bool modified = false;
  int64_t bookmark = 0;  // its row in FileParentDirectories
};

class CParentDirectoryList {
 public:
  // The flags of FindOrAdd, combined with |.
  enum Flag : unsigned { kNone = 0, kAdded = 1, kDeleted = 2, kModified = 4 };

  // The list of installation instnum in db; it reads and writes through a
  // record set of its own.
  CParentDirectoryList(CDatabase& db, int32_t instnum);

  // Reads the installation's rows; later calls do nothing. The highest key
  // becomes the largest key read (-1 without rows).
  Status Load();
  // True once Load read the rows.
  bool IsLoaded() const { return m_loaded; }
  // The key of the directory (found ignoring letter case), added with its
  // missing ancestors when it is not known; every requested flag is set on
  // it and on all its ancestors. Loads the list first.
  Status FindOrAdd(std::string_view path, unsigned flags, int32_t& key);
  // Sets a flag on the directory with that key and on its ancestors, writing
  // each row whose flags change.
  Status SetFlag(int32_t key, Flag flag);
  // Gives the directory at index (in Entries()) its parent key and writes it
  // to its row (the conversion of older files, whose rows had none).
  Status SetParentKey(size_t index, int32_t parentKey);
  // The path of the directory with that key and a backslash; "\" when no
  // directory has that key.
  std::string GetPath(int32_t key) const;
  // The directories in the order they were read or added.
  const std::vector<CParentDirectoryInfo>& Entries() const { return m_entries; }
  // The highest key handed out (-1 when none); a new directory takes the next.
  int32_t HighestKey() const { return m_highestKey; }

 private:
  Status Insert(CParentDirectoryInfo info);
  Status WriteFlags(const CParentDirectoryInfo& info);

  CDAOFileParentDirectories m_set;
  int32_t m_instnum;
  bool m_loaded = false;
  int32_t m_highestKey = -1;
  std::vector<CParentDirectoryInfo> m_entries;
  std::unordered_map<std::string, size_t> m_byPath;  // folded path -> first entry
  std::multimap<int32_t, size_t> m_byKey;           // key -> entries, in list order
};
