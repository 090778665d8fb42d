/*
 * Keeps an in-memory copy of one installation's FileParentDirectories rows and writes every change
 * through its own record set at once. Load reads the rows once and indexes them by case-folded
 * path and by key. FindOrAdd, SetFlag, SetParentKey and GetPath work on that copy. Each write
 * reaches its row through the bookmark kept with the entry, and the copy changes only after the
 * row's Update succeeds.
 */
#include "database/ParentDirectoryList.h"

#include <limits>
#include <set>

#include "platform/CaseFold.h"

CParentDirectoryList::CParentDirectoryList(CDatabase& db, int32_t instnum) : m_set(db), m_instnum(instnum) {}

Status CParentDirectoryList::Load() {
  // A failed load leaves m_loaded false, so a later call tries again.
  if (m_loaded) return Status::Ok();
  m_set.SetFilter("[instnum]=" + std::to_string(m_instnum));
  // Requery applies the new filter to a set that is already open.
  Status s = m_set.IsOpen() ? m_set.Requery() : m_set.Open();
  if (!s) return s;
  std::vector<CParentDirectoryInfo> entries;
  int32_t highest = -1;
  for (s = m_set.MoveFirst(); s && !m_set.IsEOF(); s = m_set.MoveNext()) {
    CParentDirectoryInfo info;
    info.path = m_set.m_parent_directory.Get();
    info.key = m_set.m_parent_directory_key;
    info.parentKey = m_set.m_parent_parent_key.IsNull() ? -1 : m_set.m_parent_parent_key.Get();
    info.added = m_set.m_parent_directory_addedind;
    info.deleted = m_set.m_parent_directory_deletedind;
    info.modified = m_set.m_parent_directory_updatedind;
    s = m_set.GetBookmark(info.bookmark);
    if (!s) return s;
    if (info.key > highest) highest = info.key;
    entries.push_back(std::move(info));
  }
  // The loop stops at the first failed move; that failure is returned here.
  if (!s) return s;
  // The old lists are cleared only after every row has been read, so a read that fails partway
  // leaves them as they were.
  m_entries.clear();
  m_byPath.clear();
  m_byKey.clear();
  for (CParentDirectoryInfo& info : entries) {
    size_t index = m_entries.size();
    // m_byKey is a multimap, so rows that share a key are all kept under it.
    m_byPath.emplace(FoldCase(info.path), index);  // the first of equal paths wins
    m_byKey.emplace(info.key, index);
    m_entries.push_back(std::move(info));
  }
  m_highestKey = highest;
  m_loaded = true;
  return Status::Ok();
}

Status CParentDirectoryList::FindOrAdd(std::string_view path, unsigned flags, int32_t& key) {
  key = -1;
  Status s = Load();
  if (!s) return s;
  // Stored paths have no trailing blanks; look up what would be stored.
  std::string trimmed(path);
  TrimRight(trimmed);
  path = trimmed;
  static constexpr Flag kFlags[] = {kAdded, kDeleted, kModified};
  auto found = m_byPath.find(FoldCase(path));
  if (found != m_byPath.end()) {
    key = m_entries[found->second].key;
    for (Flag f : kFlags) {
      if ((flags & f) && !(s = SetFlag(key, f))) return s;
    }
    return Status::Ok();
  }
  // Ancestors first, so that every row's parent exists when the row is added.
  int32_t parentKey = -1;
  size_t slash = path.rfind('\\');
  // For "C:\a\b" this recurses to "C:\a" and then to "C:". "C:" has no backslash, so its parent
  // key stays -1. Ancestors that are added get the flags when they are inserted; ancestors that
  // are found get them through SetFlag.
  if (slash != std::string_view::npos && !(s = FindOrAdd(path.substr(0, slash), flags, parentKey))) return s;
  // The next key would overflow int32_t, so the directory is not added.
  if (m_highestKey == std::numeric_limits<int32_t>::max()) {
    return Status::Corruption(m_set.GetDatabase()->GetPath() + ": installation " + std::to_string(m_instnum) +
                              " has no directory key left for " + std::string(path));
  }
  CParentDirectoryInfo info;
  info.path = path;
  info.key = m_highestKey + 1;
  info.parentKey = parentKey;
  info.added = flags & kAdded;
  info.deleted = flags & kDeleted;
  info.modified = flags & kModified;
  if (!(s = Insert(std::move(info)))) return s;
  // Insert has set m_highestKey to the new row's key.
  key = m_highestKey;
  if (parentKey != -1) {
    for (Flag f : kFlags) {
      // SetFlag writes only the rows whose flag is still clear.
      if ((flags & f) && !(s = SetFlag(parentKey, f))) return s;
    }
  }
  return Status::Ok();
}

Status CParentDirectoryList::Insert(CParentDirectoryInfo info) {
  Status s = m_set.AddNew();
  if (!s) return s;
  m_set.m_instnum = m_instnum;
  m_set.m_parent_directory = info.path;
  m_set.m_parent_directory_key = info.key;
  m_set.m_parent_parent_key = info.parentKey;
  m_set.m_parent_directory_addedind = info.added;
  m_set.m_parent_directory_deletedind = info.deleted;
  m_set.m_parent_directory_updatedind = info.modified;
  if (!(s = m_set.Update())) return s;
  // This bookmark is how WriteFlags and SetParentKey later find the row again.
  info.bookmark = m_set.GetLastModifiedBookmark();
  // As stored: trailing blanks are trimmed on the way.
  TrimRight(info.path);
  m_highestKey = info.key;
  size_t index = m_entries.size();
  m_byPath.emplace(FoldCase(info.path), index);
  m_byKey.emplace(info.key, index);
  m_entries.push_back(std::move(info));
  return Status::Ok();
}

Status CParentDirectoryList::SetFlag(int32_t key, Flag flag) {
  Status s = Load();
  if (!s) return s;
  // Walk up to the drive root; a damaged file whose keys form a loop is
  // walked once round.
  std::set<int32_t> visited;
  std::vector<int32_t> pending{key};
  while (!pending.empty()) {
    int32_t k = pending.back();
    pending.pop_back();
    // A key that has been visited is skipped, so each key is handled at most once.
    if (!visited.insert(k).second) continue;
    auto [first, last] = m_byKey.equal_range(k);
    // Every entry with this key is flagged, and each one's parent is queued.
    for (auto it = first; it != last; ++it) {
      CParentDirectoryInfo& info = m_entries[it->second];
      bool& field = flag == kAdded ? info.added : flag == kDeleted ? info.deleted : info.modified;
      // A row is written only when its flag changes from clear to set.
      if (!field) {
        field = true;
        if (!(s = WriteFlags(info))) return s;
      }
      if (info.parentKey != -1) pending.push_back(info.parentKey);
    }
  }
  return Status::Ok();
}

Status CParentDirectoryList::WriteFlags(const CParentDirectoryInfo& info) {
  // The row's three flags are overwritten with the values held in info.
  Status s = m_set.SetBookmark(info.bookmark);
  if (s) s = m_set.Edit();
  if (!s) return s;
  m_set.m_parent_directory_addedind = info.added;
  m_set.m_parent_directory_deletedind = info.deleted;
  m_set.m_parent_directory_updatedind = info.modified;
  return m_set.Update();
}

Status CParentDirectoryList::SetParentKey(size_t index, int32_t parentKey) {
  // This method does not call Load, so before a load every index fails here.
  if (index >= m_entries.size()) return Status::InvalidArgument("no directory number " + std::to_string(index));
  CParentDirectoryInfo& info = m_entries[index];
  Status s = m_set.SetBookmark(info.bookmark);
  if (s) s = m_set.Edit();
  if (!s) return s;
  m_set.m_parent_parent_key = parentKey;
  if (!(s = m_set.Update())) return s;
  // The parent key is not indexed, so only the entry itself needs updating.
  info.parentKey = parentKey;
  return Status::Ok();
}

std::string CParentDirectoryList::GetPath(int32_t key) const {
  auto it = m_byKey.find(key);
  // For example, the key of "C:\a" gives "C:\a\". This method does not call Load.
  return it == m_byKey.end() ? std::string("\\") : m_entries[it->second].path + "\\";
}
