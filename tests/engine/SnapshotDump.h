// Reads a whole snapshot file back through the engine's readers: the
// header and selection (CSnapshotEngine::OpenForReading), every directory
// record of the file section and every INI block.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileRecord.h"
#include "engine/IniText.h"
#include "engine/SnapshotEngine.h"
#include "engine/SnapshotFile.h"
#include "platform/FileSystem.h"
#include "tools/Messages.h"

struct SnapshotDump {
  std::array<int32_t, kHeaderCounterCount> counters{};
  std::vector<std::string> scanDirs;
  std::vector<DirectoryRecord> directories;
  std::vector<IniBlockHeader> iniBlocks;
  std::vector<std::string> iniContents;
  std::vector<int32_t> iniTable;  // all 3000 entries
  uint64_t fileSize = 0;

  const DirectoryRecord* Directory(const std::string& path) const {
    for (const DirectoryRecord& d : directories)
      if (d.path == path) return &d;
    return nullptr;
  }
  std::vector<std::string> DirectoryPaths() const {
    std::vector<std::string> paths;
    for (const DirectoryRecord& d : directories) paths.push_back(d.path);
    return paths;
  }
};

// Reads the snapshot at winPath; any refusal is the status.
inline Status DumpSnapshot(CSettings& settings, CFileSystem& fs, CRegistry& registry, const std::string& winPath,
                           SnapshotDump& out) {
  CScriptedMessageBox messages;
  CSnapshotEngine engine(settings, fs, registry, messages, nullptr);
  engine.SetSnapshotPath(winPath);
  Status s = engine.OpenForReading();
  if (!s) return s;
  for (int i = 0; i < kHeaderCounterCount; ++i) out.counters[size_t(i)] = engine.Counter(HeaderCounter(i));
  out.scanDirs = engine.ScanDirectories();
  for (int i = 0; i < kMaxIniBlocks; ++i) out.iniTable.push_back(engine.IniOffset(i));
  int32_t iniCount = engine.IniFilesRecorded();
  engine.CloseFile();

  CSnapshotReader reader;
  s = reader.Open(fs, winPath);
  if (!s) return s;
  out.fileSize = reader.Size();
  s = reader.Seek(uint64_t(out.counters[kFileSectionOffset]), "the file section");
  for (int32_t i = 0; s && i < out.counters[kDirectoryRecords]; ++i) {
    DirectoryRecord d;
    s = ReadDirectoryRecord(reader, d);
    out.directories.push_back(std::move(d));
  }
  for (int32_t i = 0; s && i < iniCount; ++i) {
    IniBlockHeader h;
    std::string contents;
    s = ReadIniBlockHeader(reader, uint64_t(out.iniTable[size_t(i)]), h);
    if (s) s = ReadIniBlockContents(reader, h, contents);
    out.iniBlocks.push_back(h);
    out.iniContents.push_back(contents);
  }
  return s;
}
