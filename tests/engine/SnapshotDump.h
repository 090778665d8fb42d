// Reads a whole snapshot file back through the engine's readers: the
// header and selection (CSnapshotEngine::OpenForReading), every directory
// record of the file section and every INI block.
#pragma once

#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FileRecord.h"
#include "engine/IniText.h"
#include "engine/SnapshotEngine.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/FileSystem.h"
#include "talk/Messages.h"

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

// The length of a snapshot's bytes without the check record that ends them
// (the CRC, the length, the identity, "DVCHECK1"); a test failure when there
// is none.
inline size_t CheckedLength(const std::string& bytes) {
  const bool checked = bytes.size() >= kCheckRecordSize &&
                       bytes.compare(bytes.size() - 8, 8, kCheckRecordMark) == 0;
  EXPECT_TRUE(checked) << "the snapshot ends in its check record";
  return checked ? bytes.size() - kCheckRecordSize : bytes.size();
}

// The first length bytes of a snapshot, made to look like a file of the
// time before snapshots carried a check record (the header's note of it
// cleared).
inline std::string OlderSnapshot(const std::string& bytes, size_t length) {
  std::string older = bytes.substr(0, length);
  if (older.size() >= 25) older.replace(17, 8, std::string(8, '\0'));
  return older;
}

// The offset of the machine record before the check record at the end of a
// snapshot's bytes (its offset field, then the mark "DVMACHN2"); 0 with a
// test failure when they do not end in one.
inline size_t MachineRecordOffset(const std::string& bytes) {
  const size_t end = CheckedLength(bytes);
  EXPECT_GE(end, 12u);
  if (end < 12) return 0;
  EXPECT_EQ(bytes.substr(end - 8, 8), "DVMACHN2");
  return GetLe32(reinterpret_cast<const uint8_t*>(bytes.data() + end - 12));
}

// The same for an open snapshot.
inline uint64_t MachineRecordOffset(CSnapshotReader& in) {
  const uint64_t tailSize = 12 + kCheckRecordSize;
  std::string tail;
  Status s = in.Seek(in.Size() - tailSize, "the machine record's end");
  if (s) s = in.ReadBytes(tailSize, tail, "the machine record's end");
  EXPECT_TRUE(s) << s.Message();
  return s ? MachineRecordOffset(tail) : 0;
}

// The temporary files of unfinished snapshots ("dvsXXXX.tmp") in a host
// directory.
inline std::vector<std::string> SnapshotTempFiles(const std::string& hostDir) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(hostDir.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.rfind(kSnapshotTempPrefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
        names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Reads the snapshot at winPath; any refusal is the status.
inline Status DumpSnapshot(CSettings& settings, CFileSystem& fs, CRegistry& registry, const std::string& winPath,
                           SnapshotDump& out) {
  CScriptedMessageBox messages;
  CSnapshotEngine engine(settings, fs, registry, messages, nullptr, nullptr);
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
  EXPECT_EQ(out.sectionsEnd + 4 + out.machine.size() + 12 + kCheckRecordSize, out.fileSize);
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
