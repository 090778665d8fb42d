// The most-recently-used files of the File menu: up to a fixed number of
// paths, the newest first, each once; kept in a settings section as File1,
// File2, ... by whoever owns the list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CRecentFileList {
 public:
  explicit CRecentFileList(size_t capacity) : m_capacity(capacity) {}

  // Puts the path first, dropping an older entry for it and the oldest
  // beyond the capacity.
  void Add(const std::string& path);
  void Remove(const std::string& path);
  const std::vector<std::string>& Files() const { return m_files; }
  size_t Capacity() const { return m_capacity; }
  // Replaces the list (empty entries are left out, the rest cut to the capacity).
  void Assign(const std::vector<std::string>& files);
  // The menu text of entry index: "&1 name", the folder left out when it is
  // the only entry with that name.
  std::string MenuText(size_t index) const;

 private:
  size_t m_capacity;
  std::vector<std::string> m_files;
};
