/*
 * Keeps a newest-first list of distinct, non-empty paths capped at m_capacity. Add and Assign both
 * hold to those rules, and MenuText turns one entry into a numbered File menu label with any
 * ampersand in it escaped.
 */
#include "framework/RecentFileList.h"

#include <algorithm>

namespace {
// Everything after the last '/', or the whole path when it has none.
std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // The path may be one of the list's own entries, which Remove changes.
  std::string copy = path;
  Remove(copy);
  m_files.insert(m_files.begin(), copy);
  // Inserting first and cutting the tail afterwards drops the oldest entry: with capacity 4 and
  // four entries, a fifth Add still leaves four, the new one at index 0.
  if (m_files.size() > m_capacity) m_files.resize(m_capacity);
}

void CRecentFileList::Remove(const std::string& path) {
  std::string copy = path;
  m_files.erase(std::remove(m_files.begin(), m_files.end(), copy), m_files.end());
}

void CRecentFileList::Assign(const std::vector<std::string>& files) {
  m_files.clear();
  // A duplicate keeps its first position, and once m_capacity entries are in, the rest are
  // skipped.
  for (const std::string& f : files)
    if (!f.empty() && std::find(m_files.begin(), m_files.end(), f) == m_files.end() && m_files.size() < m_capacity)
      m_files.push_back(f);
}

std::string CRecentFileList::MenuText(size_t index) const {
  if (index >= m_files.size()) return "";
  const std::string& path = m_files[index];
  std::string name = FileName(path);
  // For "/a/x.txt" and "/b/x.txt" both names are "x.txt", so the count is 2 and each entry shows
  // its full path instead.
  bool unique = std::count_if(m_files.begin(), m_files.end(), [&](const std::string& f) { return FileName(f) == name; }) == 1;
  std::string shown = unique ? name : path;
  // An "&" in a file name is no mnemonic.
  std::string escaped;
  for (char c : shown) {
    if (c == '&') escaped += '&';
    escaped += c;
  }
  return "&" + std::to_string(index + 1) + " " + escaped;
}
