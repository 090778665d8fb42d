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
#include "platform/ByteIo.h"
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
  // Where the sections end: the machine record that closes the file.
  uint64_t sectionsEnd = 0;
  std::string machine;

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

// The offset of the machine record at the end of a snapshot's bytes (its
// offset field, then the mark "DVMACHN2"); 0 with a test failure when they
// do not end in one.
inline size_t MachineRecordOffset(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12) return 0;
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "DVMACHN2");
  return GetLe32(reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - 12));
}

// The same for an open snapshot.
inline uint64_t MachineRecordOffset(CSnapshotReader& in) {
  std::string tail;
  Status s = in.Seek(in.Size() - 12, "the machine record's end");
  if (s) s = in.ReadBytes(12, tail, "the machine record's end");
  EXPECT_TRUE(s) << s.Message();
  return s ? MachineRecordOffset(tail) : 0;
}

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
  out.machine = engine.RecordedMachine();
  engine.CloseFile();

  CSnapshotReader reader;
  s = reader.Open(fs, winPath);
  if (!s) return s;
  out.fileSize = reader.Size();
  out.sectionsEnd = MachineRecordOffset(reader);
  // The record: the machine as counted text, its offset, the mark.
  EXPECT_EQ(out.sectionsEnd + 4 + out.machine.size() + 12, out.fileSize);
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
