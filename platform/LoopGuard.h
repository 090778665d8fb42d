// Guards a directory walk against symbolic-link loops: each directory (by
// device and inode) is entered once per walk.
#pragma once

#include <unordered_set>

#include "platform/FileSystem.h"

class CLoopGuard {
 public:
  // True the first time a directory is seen; false when the walk has been
  // there already (a link back up the tree, or a second link to it).
  bool Enter(const FileIdentity& id) { return m_seen.insert(id).second; }
  bool Contains(const FileIdentity& id) const { return m_seen.count(id) != 0; }
  void Clear() { m_seen.clear(); }

 private:
  struct Hash {
    size_t operator()(const FileIdentity& id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
  };
  std::unordered_set<FileIdentity, Hash> m_seen;
};
