// The archive of a Packlet: written behind a stub, read back entry by entry
// at the offsets it records, refused where it is damaged.
#include <gtest/gtest.h>

#include <string>

#include "packlet/PackletArchive.h"
#include "platform/FaultInjection.h"
#include "platform/HostFileSystem.h"
#include "tests/TestUtil.h"

namespace {

const FILETIME kTime = FileTimeFromUnix(1705320000, 0);

// Text that compresses, and bytes that do not.
std::string Contents(size_t n, bool random) {
  std::string s;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s += random ? char(x >> 16) : char('a' + (i / 7) % 26);
  }
  return s;
}

class PackletArchiveTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_dir / "App.exe"; }
  // Writes a package of the stub and the named contents.
  void Write(const std::string& stub, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::unique_ptr<CWritableFile> out;
    ASSERT_TRUE(HostFileSystem().OpenForWrite(Path(), CHostFileSystem::WriteMode::kTruncate, out));
    CPackletArchiveWriter writer;
    ASSERT_TRUE(writer.Begin(*out, stub));
    for (const auto& [name, data] : entries) {
      if (name.rfind("F", 0) == 0) {
        // Recorded files come from files on disk.
        WriteTestFile(m_dir / "source", data);
        std::unique_ptr<CReadableFile> in;
        ASSERT_TRUE(HostFileSystem().OpenForRead(m_dir / "source", in));
        ASSERT_TRUE(writer.AddFile(name, *in, kTime));
      } else {
        ASSERT_TRUE(writer.AddBytes(name, data, kTime));
      }
    }
    ASSERT_TRUE(writer.Finish());
    ASSERT_TRUE(out->Close());
  }

  CTempDir m_dir;
};

}  // namespace

TEST_F(PackletArchiveTest, EntriesReadBackAtOffsetsFromTheStartOfTheFile) {
  const std::string stub = "MZ" + Contents(5000, true);
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"kit.opt", "-o0 \r\n"},
      {"F0000000", Contents(300000, false)},
      {"F0000001", Contents(70000, true)},
      {"F0000002", ""},
      {"ver.txt", "1.1"},
  };
  ASSERT_NO_FATAL_FAILURE(Write(stub, entries));
  const std::string bytes = ReadTestFile(Path());
  EXPECT_EQ(bytes.substr(0, stub.size()), stub);
  EXPECT_EQ(bytes.compare(stub.size(), 4, "PK\x03\x04", 4), 0);
  // The central headers and the end record carry their own signatures.
  EXPECT_EQ(bytes.find(std::string("PK\x01\x02", 4)), std::string::npos);
  EXPECT_EQ(bytes.find(std::string("PK\x05\x06", 4)), std::string::npos);
  EXPECT_EQ(bytes.compare(bytes.size() - 22, 4, "PK\x94\x93", 4), 0);
  EXPECT_LT(bytes.size(), stub.size() + 300000 / 4 + 70000 + 2000) << "the text was compressed";

  std::unique_ptr<CReadableFile> in;
  ASSERT_TRUE(HostFileSystem().OpenForRead(Path(), in));
  std::vector<PackletEntry> found;
  Status s = ReadPackletDirectory(*in, found);
  ASSERT_TRUE(s) << s.Message();
  ASSERT_EQ(found.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(found[i].name, entries[i].first);
    EXPECT_GE(found[i].localHeaderOffset, stub.size());
    EXPECT_EQ(bytes.compare(found[i].localHeaderOffset, 4, "PK\x03\x04", 4), 0) << found[i].name;
    std::string data;
    s = ReadPackletEntry(*in, found[i], data);
    ASSERT_TRUE(s) << s.Message();
    EXPECT_EQ(data, entries[i].second) << found[i].name;
  }
  uint16_t date, time;
  DosDateTime(kTime, date, time);
  EXPECT_EQ(found[0].dosDate, date);
  EXPECT_EQ(date >> 9, 2024 - 1980);
}

TEST_F(PackletArchiveTest, DamageAndWriteFailuresAreReported) {
  ASSERT_NO_FATAL_FAILURE(Write("stub", {{"a.txt", "alpha"}, {"b.txt", Contents(1000, false)}}));
  std::string bytes = ReadTestFile(Path());
  // A flipped byte of the data fails the CRC or the inflate, naming the entry.
  std::string damaged = bytes;
  damaged[4 + 30 + 5 + 2] ^= 0x55;
  WriteTestFile(Path(), damaged);
  std::unique_ptr<CReadableFile> in;
  ASSERT_TRUE(HostFileSystem().OpenForRead(Path(), in));
  std::vector<PackletEntry> found;
  ASSERT_TRUE(ReadPackletDirectory(*in, found));
  std::string data;
  Status s = ReadPackletEntry(*in, found[0], data);
  EXPECT_EQ(s.GetCode(), Status::Code::kCorruption);
  EXPECT_NE(s.Message().find("a.txt"), std::string::npos) << s.Message();
  // Without the end record at its end the file carries no package (a stub
  // alone); an end record whose directory is not where it says is damage.
  WriteTestFile(Path(), bytes.substr(0, bytes.size() - 22));
  ASSERT_TRUE(HostFileSystem().OpenForRead(Path(), in));
  s = ReadPackletDirectory(*in, found);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotFound);
  damaged = bytes;
  damaged[damaged.size() - 6] ^= 0x01;  // the directory's offset
  WriteTestFile(Path(), damaged);
  ASSERT_TRUE(HostFileSystem().OpenForRead(Path(), in));
  s = ReadPackletDirectory(*in, found);
  EXPECT_EQ(s.GetCode(), Status::Code::kCorruption);
  EXPECT_NE(s.Message().find("does not end at its end record"), std::string::npos) << s.Message();

  // A write that fails stops the archive: later entries and the end are refused.
  class CFailingFile : public CWritableFile {
   public:
    Status Append(std::string_view data) override {
      if ((written += data.size()) > 100) return Status::DiskFull("no space left on device");
      return Status::Ok();
    }
    Status WriteAt(uint64_t, std::string_view) override { return Status::Ok(); }
    Status Sync() override { return Status::Ok(); }
    Status Close() override { return Status::Ok(); }
    size_t written = 0;
  } failing;
  CPackletArchiveWriter writer;
  ASSERT_TRUE(writer.Begin(failing, "stub"));
  s = writer.AddBytes("big", Contents(100000, true), kTime);
  EXPECT_EQ(s.GetCode(), Status::Code::kDiskFull);
  EXPECT_EQ(writer.AddBytes("small", "x", kTime).GetCode(), Status::Code::kDiskFull);
  EXPECT_EQ(writer.Finish().GetCode(), Status::Code::kDiskFull);
}
