// The INI phase: the contents of the INI files the file phase found, stored
// as INI blocks (doc/snapshot-format.md); IniCompare.cpp compares them.
//
// A block's size line always gives the number of content bytes that follow
// it: the file is read first and the block written after, so a file that
// changes or vanishes between the file phase and this one still leaves a
// well-formed block. A file that cannot be read, or is larger than
// kMaxIniFileBytes, is recorded with its time, size 0 and no contents (and
// a trace line); one whose status cannot be read also with time 0.
#include <climits>
#include <memory>

#include "engine/IniText.h"
#include "engine/SnapshotEngine.h"
#include "platform/FileSystem.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

// Reads the whole file into contents; false (with the reason traced) when it
// cannot be read or is too large to be stored.
bool ReadIniContents(CFileSystem& fs, const std::string& path, uint64_t listedSize, std::string& contents) {
  contents.clear();
  if (listedSize == 0) return true;  // never open what lists as empty (pipes do)
  if (listedSize > kMaxIniFileBytes) {
    SENTRACK_TRACE(TraceSwitch::kIni, "Snapshot stores no contents of " + path + ": " + std::to_string(listedSize) +
                                          " bytes is more than an INI file may have");
    return false;
  }
  std::unique_ptr<CReadableFile> file;
  Status s = fs.OpenForRead(path, file);
  // One byte more than allowed tells a file that grew past the limit.
  uint64_t limit = kMaxIniFileBytes + 1;
  contents.resize(size_t(listedSize));
  size_t have = 0;
  while (s) {
    if (have == contents.size()) {
      if (contents.size() >= limit) break;
      contents.resize(size_t(std::min<uint64_t>(limit, contents.size() * 2)));
    }
    size_t got = 0;
    s = file->Read(contents.data() + have, contents.size() - have, got);
    if (s && got == 0) break;
    have += got;
  }
  contents.resize(have);
  if (s && have > kMaxIniFileBytes)
    s = Status::NotSupported("it grew past " + std::to_string(kMaxIniFileBytes) + " bytes");
  if (!s) {
    SENTRACK_TRACE(TraceSwitch::kIni, "Snapshot stores no contents of " + path + ": " + s.Message());
    contents.clear();
    return false;
  }
  return true;
}

}  // namespace

bool CSnapshotEngine::StoreIniFiles() {
  if (m_iniFiles.empty()) return true;  // nothing to show or store
  ShowTitle(FormatString(kTextScanningIni), false);
  BarRange(0, 100);
  BarPos(0);
  BarStep(1);
  std::string contents;
  for (size_t i = 0; i < m_iniFiles.size() && i < size_t(kMaxIniBlocks); ++i) {
    const std::string& path = m_iniFiles[i];
    ShowLine(1, FormatString(kTextIniRead, {int(i)}));
    ShowLine(2, path);
    BarStepIt();
    m_iniOffsets[i] = int32_t(m_writer.Offset());

    FindData data;
    int64_t modified = 0;
    uint64_t size = 0;
    Status s = m_fs.GetFileStatus(path, data);
    if (s) {
      modified = int64_t(UnixFromFileTime(data.ftLastWriteTime).tv_sec);
      size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } else {
      SENTRACK_TRACE(TraceSwitch::kIni, "Snapshot cannot read the status of " + path + ": " + s.Message());
    }
    if (!s || !ReadIniContents(m_fs, path, size, contents)) contents.clear();
    // Contents that would take the file past what its offsets address are
    // left out rather than failing the whole snapshot.
    if (m_writer.Offset() + path.size() + contents.size() + 64 > uint64_t(INT32_MAX)) {
      SENTRACK_TRACE(TraceSwitch::kIni, "Snapshot stores no contents of " + path + ": the snapshot file is full");
      contents.clear();
    }
    m_writer.PutLine(path);
    m_writer.PutLine(std::to_string(modified));
    m_writer.PutLine(std::to_string(contents.size()));
    m_writer.PutBytes(contents);
    if (!CheckWritten()) return false;
  }
  return true;
}
