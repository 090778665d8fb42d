// The INI side of an analysis: the INI files this run's file phase found
// against the INI blocks of the snapshot (doc/snapshot-format.md), item by
// item. Sections, items and values are compared byte for byte, letter case
// and blanks included; INI paths exactly.
//
// A file is taken as unchanged without being read only when its
// modification time is the one stored (whole seconds), its size is that of
// the stored contents, and the file comparison found its file record
// unchanged (a file rewritten within the second of the snapshot keeps its
// stored time). INI items are reported without asking the skip
// library and count in none of the change counters.
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/FileScan.h"
#include "engine/IniText.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "platform/WinPath.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

// The live file's modification time as a snapshot stores it, and its size;
// false when the file is gone (or is a directory now).
bool LiveIniStatus(CFileSystem& fs, const std::string& path, int64_t& modified, uint64_t& size) {
  FindData data;
  if (!fs.GetFileStatus(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  modified = int64_t(UnixFromFileTime(data.ftLastWriteTime).tv_sec);
  size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

}  // namespace

bool CSnapshotEngine::CompareIniFiles() {
  // The stored list: every block's path, time and size.
  std::vector<IniBlockHeader> stored(size_t(std::max(m_iniRecorded, 0)));
  // The blocks of each path, in table order. Scan directories that overlap
  // store a file twice; it is compared once, against its last block.
  std::unordered_map<std::string, std::vector<size_t>> blocksByPath;
  for (size_t k = 0; k < stored.size(); ++k) {
    Status s = ReadIniBlockHeader(m_reader, uint64_t(uint32_t(IniOffset(int(k)))), stored[k]);
    if (!s) return Fail(s);
    blocksByPath[stored[k].path].push_back(k);
  }
  if (stored.empty() && m_iniFiles.empty()) return true;
  ShowTitle(FormatString(kTextScanningIni), false);
  BarRange(0, int(std::min<size_t>(m_iniFiles.size(), INT32_MAX)));
  BarPos(0);
  BarStep(1);

  std::vector<bool> matched(stored.size(), false);
  std::string contents;
  auto readContents = [&](size_t k) -> bool {
    Status s = ReadIniBlockContents(m_reader, stored[k], contents);
    return s || Fail(s);
  };
  // Whether the block k still describes the live file at path. A block
  // without contents (the file was too large or unreadable) is judged by
  // the time and the file comparison alone.
  auto unchanged = [&](size_t k, const std::string& path, bool& exists) {
    int64_t modified = 0;
    uint64_t size = 0;
    exists = LiveIniStatus(m_fs, path, modified, size);
    return exists && modified == stored[k].modified && (stored[k].size == 0 || size == stored[k].size) &&
           !m_iniFilesChanged.count(path);
  };
  bool exists = false;
  std::unordered_set<std::string> compared;
  for (const std::string& path : m_iniFiles) {
    BarStepIt();
    if (!compared.insert(path).second) continue;
    auto it = blocksByPath.find(path);
    if (it == blocksByPath.end()) {
      ReportNewIniFile(path);
      continue;
    }
    for (size_t k : it->second) matched[k] = true;
    const size_t k = it->second.back();
    if (unchanged(k, path, exists)) continue;
    if (!readContents(k)) return false;
    CompareChangedIniFile(contents, path);
  }

  for (size_t k = 0; k < stored.size(); ++k) {
    if (matched[k]) continue;
    const std::string& path = stored[k].path;
    // Its other blocks go with it; the last one holds what was compared.
    const std::vector<size_t>& blocks = blocksByPath[path];
    for (size_t other : blocks) matched[other] = true;
    const size_t last = blocks.back();
    if (unchanged(last, path, exists)) continue;
    // Still there but not found by the walk: it matches an ignore pattern
    // now (whose files the user does not want to hear about), or it no
    // longer looks like an INI file. Reporting all its items as removed
    // would lose what really changed, so it is compared as it is.
    if (exists && IsIgnored(m_ignorePatterns, path, WinBaseName(path))) continue;
    if (!readContents(last)) return false;
    if (exists)
      CompareChangedIniFile(contents, path);
    else
      ReportVanishedIniFile(contents, path);
  }
  return true;
}

void CSnapshotEngine::ReportNewIniFile(const std::string& path) {
  std::vector<IniItem> items;
  Status s = ReadLiveIniItems(m_fs, path, items);
  if (!s) {
    SENTRACK_TRACE(TraceSwitch::kIni, "Analysis cannot read the new INI file " + path + ": " + s.Message());
    return;
  }
  for (const IniItem& item : items) ReportIniItem(path, item.section, item.item, "", item.value);
}

void CSnapshotEngine::ReportVanishedIniFile(const std::string& contents, const std::string& path) {
  for (const IniItem& item : ReadStoredIniItems(contents)) ReportIniItem(path, item.section, item.item, item.value, "");
}

void CSnapshotEngine::CompareChangedIniFile(const std::string& contents, const std::string& path) {
  // The stored values of each (section, item), in line order, ordered by
  // the text section + ";" + item compared byte by byte; section and item
  // themselves break ties, so "a;b" + "c" and "a" + "b;c" stay apart.
  using Key = std::tuple<std::string, std::string, std::string>;
  struct Values {
    std::vector<std::string> list;
  };
  std::map<Key, Values> stored;
  auto keyOf = [](const IniItem& item) { return Key(item.section + ";" + item.item, item.section, item.item); };
  for (IniItem& item : SplitIniText(contents, IniLines::kWithEquals))
    stored[keyOf(item)].list.push_back(std::move(item.value));

  std::vector<IniItem> live;
  Status s = ReadLiveIniItems(m_fs, path, live);
  if (!s) SENTRACK_TRACE(TraceSwitch::kIni, "Analysis cannot read the INI file " + path + ": " + s.Message());
  for (const IniItem& item : live) {
    auto it = stored.find(keyOf(item));
    if (it == stored.end()) {
      ReportIniItem(path, item.section, item.item, "", item.value);
      continue;
    }
    std::vector<std::string>& values = it->second.list;
    if (values.size() == 1) {
      if (values[0] != item.value) ReportIniItem(path, item.section, item.item, values[0], item.value);
      stored.erase(it);
      continue;
    }
    auto same = std::find(values.begin(), values.end(), item.value);
    if (same != values.end())
      values.erase(same);
    else
      ReportIniItem(path, item.section, item.item, "", item.value);
  }
  for (const auto& [key, values] : stored)
    for (const std::string& value : values.list) ReportIniItem(path, std::get<1>(key), std::get<2>(key), value, "");
}
