// Packages made with the builder and read back: every record, volumes,
// volume questions, and damaged packages refused with the place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "packrun/Checksum.h"
#include "packrun/DataReader.h"
#include "packrun/PackageTool.h"
#include "platform/FaultInjection.h"
#include "talk/Messages.h"
#include "tests/packrun/PackageFixture.h"

using namespace packfmt;

namespace {

// The offset of each record header, from the stub on.
std::vector<size_t> RecordOffsets(const std::string& file) {
  // Walks the record headers that follow the stub, assuming the file was built on TinyStub. Each
  // header is 8 bytes: a 16-bit little-endian tag at 0 and a 32-bit payload length at 4. The next
  // header starts 8 plus that length further on.
  std::vector<size_t> out;
  size_t pos = TinyStub().size();
  // The walk stops when fewer than 8 bytes remain, so a cut file yields the offsets of its
  // complete headers only.
  while (pos + 8 <= file.size()) {
    out.push_back(pos);
    uint16_t tag = GetLe16(reinterpret_cast<const uint8_t*>(file.data()) + pos);
    // The end record's offset is pushed before the break, so FindRecord can find kTagEnd, and the
    // data area behind it is never walked as records.
    if (tag == kTagEnd) break;
    pos += 8 + GetLe32(reinterpret_cast<const uint8_t*>(file.data()) + pos + 4);
  }
  return out;
}

// Returns the first record with the tag. On a miss it adds a non-fatal failure and returns 0, the
// start of the file, so the calling test goes on with a wrong offset but is already marked failed.
size_t FindRecord(const std::string& file, uint16_t tag) {
  for (size_t off : RecordOffsets(file)) {
    if (GetLe16(reinterpret_cast<const uint8_t*>(file.data()) + off) == tag) return off;
  }
  ADD_FAILURE() << "no record " << tag;
  return 0;
}

// Both ways of storing the records must read back to the same package.
TEST(PackageTest, RoundTripsEveryRecord) {
  for (bool compressRecords : {true, false}) {
    CTempDir dir;
    CPackageInput in = FullPackage();
    in.compressRecords = compressRecords;
    ASSERT_TRUE(MakePackage(in, dir / "setup.exe"));
    CPackage p;
    Status s = p.Load(dir / "setup.exe");
    ASSERT_TRUE(s) << s.Message();
    EXPECT_EQ(p.StubLength(), TinyStub().size());
    EXPECT_TRUE(p.HasFlagsRecord());
    // 0x11 is what the two flags FullPackage sets combine to.
    EXPECT_EQ(p.Flags(), 0x11u);
    EXPECT_EQ(p.Picture(), in.picture);
    EXPECT_EQ(p.PictureInfo().bitCount, 8);
    // Bitmap(16, 8, 8) writes 0 as the colour count, so the 256 expected here is 1 << 8, the table
    // size for 8 bits per pixel.
    EXPECT_EQ(p.PictureInfo().colours, 256u);
    EXPECT_EQ(p.BackgroundInfo().height, -3);
    // A 24-bit bitmap has no colour table, so the pixels follow the 54-byte headers directly.
    EXPECT_EQ(p.BackgroundInfo().pixelOffset, 54u);
    EXPECT_EQ(p.Title(), in.title);
    ASSERT_TRUE(p.TitleStyle());
    EXPECT_EQ(*p.TitleStyle(), *in.titleStyle);
    EXPECT_EQ(p.UninstallPrefix(), in.uninstallPrefix);
    ASSERT_TRUE(p.SinglePage());
    EXPECT_EQ(p.SinglePage()->startPage, 3);
    EXPECT_EQ(p.CurrentIndex(), 1u);  // the single-page record selects component 1
    // The two skipped records are the one with tag 0x4242 and the zero-length component record.
    EXPECT_EQ(p.SkippedRecords(), 2u);
    std::string t;
    ASSERT_TRUE(p.DialogTemplate(7, t));
    // A template runs to the end of the record, cut at 16384 bytes.
    EXPECT_EQ(t.substr(0, 20), "template 7template 8");
    ASSERT_TRUE(p.DialogTemplate(9, t));
    EXPECT_TRUE(t == std::string(16384, 'T')) << t.size();
    // Only templates 0 to 9 were given, so 10 and 11 are absent.
    EXPECT_TRUE(p.DialogTemplate(10, t).IsNotFound());
    EXPECT_TRUE(p.DialogTemplate(11, t).IsNotFound());

    ASSERT_EQ(p.Components().size(), 2u);
    for (size_t ci = 0; ci < 2; ++ci) {
      const CComponent& got = p.Components()[ci];
      const CComponentInput& want = in.components[ci];
      EXPECT_EQ(got.flags, want.component.flags);
      EXPECT_EQ(got.product, want.component.product);
      EXPECT_EQ(got.title, want.component.title);
      EXPECT_EQ(got.defaultDir, want.component.defaultDir);
      EXPECT_EQ(got.registryRoot, want.component.registryRoot);
      EXPECT_EQ(got.registryKey, want.component.registryKey);
      EXPECT_EQ(got.registryValue, want.component.registryValue);
      EXPECT_EQ(got.iniFile, want.component.iniFile);
      EXPECT_EQ(got.iniSection, want.component.iniSection);
      EXPECT_EQ(got.iniKey, want.component.iniKey);
      EXPECT_EQ(got.tables, want.component.tables);
      EXPECT_EQ(got.iniEntries, want.component.iniEntries);
      EXPECT_EQ(got.regEntries, want.component.regEntries);
      EXPECT_EQ(got.patches, want.component.patches);
      ASSERT_EQ(got.files.size(), want.files.size());
      for (size_t i = 0; i < got.files.size(); ++i) {
        // The builder chooses dataOffset and storedLength, so they are copied from what was read.
        // Length and checksum are derived from the contents where an entry has them. Entries
        // without contents, such as the directory and the difference, keep the values written in
        // the input.
        CFileEntry expected = want.files[i].entry;
        expected.dataOffset = got.files[i].dataOffset;
        expected.storedLength = got.files[i].storedLength;
        if (want.files[i].contents) {
          expected.fileLength = uint32_t(want.files[i].contents->size());
          expected.checksum = ChecksumOf(want.files[i].contents->data(), want.files[i].contents->size());
        }
        EXPECT_EQ(got.files[i], expected) << "component " << ci << " file " << i;
        // An entry has stored bytes exactly when EntryHasData says it carries data, so the
        // directory entry stores none.
        EXPECT_EQ(got.files[i].storedLength != 0, EntryHasData(expected)) << i;
      }
    }
    // Strings of the current component; the registry root 7 reads as HKCU.
    EXPECT_EQ(p.String(6, 0), "Sample update");
    // Component 1 is current after Load, so String(6, 0) above read component 1's only string;
    // selecting 0 switches the tables.
    ASSERT_TRUE(p.SelectComponent(0));
    EXPECT_EQ(p.PreviousInstallDir(), "C:\\Sample");
    EXPECT_EQ(p.String(3, 4), "text 3.4");
    EXPECT_EQ(p.String(3, 5), "");  // five strings: index 5 is past the end
    // A table index that holds no strings reads as empty as well.
    EXPECT_EQ(p.String(11, 0), "");
    EXPECT_STREQ(RegistryRootName(p.Components()[0].registryRoot), "HKEY_CURRENT_USER");
    // There are only two components, so index 2 is refused.
    EXPECT_FALSE(p.SelectComponent(2));

    std::string report;
    // With no message box, verification asks no questions, so a missing volume would fail at once.
    s = VerifyPackage(p, nullptr, report);
    EXPECT_TRUE(s) << s.Message() << "\n" << report;
    EXPECT_NE(report.find("all intact"), std::string::npos) << report;

    std::string list = ListPackage(p);
    // The listing decodes version words into their 16-bit halves: 0x00020001 and 0x00030004 give
    // 2.1.3.4. It names registry root 2 as HKEY_LOCAL_MACHINE, and the ini entry whose first field
    // is 1 is marked as written only when missing.
    for (const char* want : {"title \"Sample Product 2.0\"", "\"bin\\app.exe\" 120000 bytes", "version 2.1.3.4",
                             "HKEY_LOCAL_MACHINE\\Software\\Sample \"Version\" = \"2.0\"",
                             "ini #Windows#\\win.ini [Sample] Path=#InstallDir# (only when missing)",
                             "difference to component 0 entry 1", "records skipped: 2", "directory, installation"}) {
      EXPECT_NE(list.find(want), std::string::npos) << want << "\n" << list;
    }
  }
}

// Load keeps the first six components; records of a seventh component, and the file list after it,
// are skipped instead.
TEST(PackageTest, ReadsOnlySixComponents) {
  CTempDir dir;
  CPackageInput in;
  for (int i = 0; i < 6; ++i) {
    in.components.emplace_back();
    in.components.back().component.product = "c" + std::to_string(i);
  }
  std::vector<std::string> volumes;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, volumes));
  // Append a seventh component and its file list by hand, before the end record.
  std::string file = volumes[0];
  // The extra records go before the end record, so the loader meets them while still reading
  // records.
  size_t end = FindRecord(file, kTagEnd);
  std::string extra;
  for (uint16_t tag : {kTagComponent, kTagFiles}) {
    // An all-zero component payload and a file list whose count is 1 but which holds no entry.
    // Both count as skipped, so the list's missing entry never makes Load fail.
    std::string payload = tag == kTagComponent ? std::string(84, '\0') : std::string("\x01\0\0\0", 4);
    // The header written here is the tag, a zero 16-bit field, then the 32-bit payload length.
    PutLe16(extra, tag);
    PutLe16(extra, 0);
    PutLe32(extra, uint32_t(payload.size()));
    extra += payload;
  }
  file.insert(end, extra);
  WriteTestFile(dir / "setup", file);
  CPackage p;
  Status s = p.Load(dir / "setup");
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(p.Components().size(), 6u);
  EXPECT_EQ(p.SkippedRecords(), 2u);
  EXPECT_EQ(p.Components()[5].product, "c5");
}

struct VolumeCase {
  const char* name;
  uint64_t extraPerVolume;  // volume size above the stub and records
  size_t volumes;
};

TEST(PackageTest, ReadsTheDataAreaAcrossVolumes) {
  CPackageInput in;
  in.components.emplace_back();
  for (int i = 0; i < 6; ++i) in.components[0].files.push_back(FileWith("f" + std::to_string(i), Noise(20000, 10 + i)));
  in.components[0].component.tables[6] = {"t"};
  std::vector<std::string> one;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, one));
  // fixed is every byte of the one-volume file that precedes the end record's payload, so fixed +
  // n is a volume size leaving n payload bytes for the first volume.
  const uint64_t fixed = one[0].size() - GetLe32(reinterpret_cast<const uint8_t*>(one[0].data()) +
                                                 FindRecord(one[0], kTagEnd) + 4);
  for (const char* name : {"setup.exe", "setup"}) {
    // Sizes with 5000, 20000 and no payload bytes beyond the fixed part.
    for (uint64_t size : {fixed + 5000, fixed + 20000, fixed}) {
      CTempDir dir;
      in.volumeSize = size;
      ASSERT_TRUE(MakePackage(in, dir / name));
      // 120000 bytes of noise cannot fit these sizes, so every size must produce at least a third
      // file, setup.D02.
      ASSERT_EQ(access((dir / "setup.D02").c_str(), F_OK), 0) << "the data should need several volumes";
      CPackage p;
      Status s = p.Load(dir / name);
      ASSERT_TRUE(s) << s.Message();
      std::string report;
      s = VerifyPackage(p, nullptr, report);
      EXPECT_TRUE(s) << name << " " << size << ": " << s.Message();

      // Seeking backwards reopens earlier volumes.
      std::string all;
      // Rebuilds the data area by hand. The first volume contributes everything past the fixed
      // part, each later volume everything past its 4-byte leading length. The loop ends at the
      // first volume that cannot be read.
      for (size_t k = 0;; ++k) {
        std::string v;
        std::string path = k == 0 ? dir / name : VolumeName(dir / name, unsigned(k));
        if (!ReadHostFile(path, v)) break;
        size_t start = k == 0 ? size_t(fixed) : 4;
        all += v.substr(start);
      }
      ASSERT_EQ(all.size(), p.DataLength());
      CDataReader reader(p, nullptr);
      // Offsets in this order: 10 bytes before the end (a short read of 10), then back to 0, then
      // the middle, then back to 3. Each backwards seek must reopen an earlier volume.
      for (uint64_t off : {uint64_t(all.size() - 10), uint64_t(0), uint64_t(all.size() / 2), uint64_t(3)}) {
        uint8_t buf[64];
        size_t got = 0;
        ASSERT_TRUE(reader.Seek(off));
        ASSERT_TRUE(reader.Read(buf, sizeof buf, got));
        EXPECT_EQ(got, std::min<size_t>(64, all.size() - off));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), all.substr(off, got)) << off;
      }
      // Seeking one byte beyond the end of the data is refused.
      EXPECT_FALSE(reader.Seek(all.size() + 1));
    }
  }
}

class VolumePromptTest : public ::testing::Test {
 protected:
  // Three 30000-byte noise files with a volume size 40000 below the one-volume size, so the data
  // spills into setup.D01. String 13 is the cancel question and string 28 the insert-disk text,
  // hence the table of 29.
  void SetUp() override {
    CPackageInput in;
    in.components.emplace_back();
    in.components[0].component.tables[6].resize(29);
    in.components[0].component.tables[6][13] = "Cancel?";
    in.components[0].component.tables[6][28] = "Insert disk %d (%s) now: 100%%";
    for (int i = 0; i < 3; ++i) in.components[0].files.push_back(FileWith("f" + std::to_string(i), Noise(30000, i)));
    std::vector<std::string> one;
    ASSERT_TRUE(BuildPackage(TinyStub(), in, one));
    in.volumeSize = one[0].size() - 40000;
    ASSERT_TRUE(MakePackage(in, m_dir / "setup.exe"));
    ASSERT_TRUE(m_package.Load(m_dir / "setup.exe"));
    // The rename happens after Load, so the package is loaded while volume 1 is missing for every
    // reader.
    ASSERT_EQ(::rename((m_dir / "setup.D01").c_str(), (m_dir / "away").c_str()), 0);
  }
  // The rename's result is ignored; calling PutBack a second time does nothing useful.
  void PutBack() { ::rename((m_dir / "away").c_str(), (m_dir / "setup.D01").c_str()); }

  CTempDir m_dir;
  CPackage m_package;
};

// A volume the disk fails to read is a read error naming the volume and the
// reason, wherever in the volume the read fails.
TEST_F(VolumePromptTest, AVolumeTheDiskFailsToReadIsAReadErrorNamingIt) {
  PutBack();
  // Reads of setup.D01 fail after 0 or after 1 successful read, covering a failure at the first
  // read of the volume and one further in.
  for (int successes : {0, 1}) {
    CFaultInjectingHostFileSystem files;
    files.FailAfter(FsOp::kRead, successes, Status::IOError("input/output error"), true, "setup.D01");
    CDataReader reader(m_package, nullptr, files);
    ASSERT_TRUE(reader.Seek(0));
    std::string buffer(4096, '\0');
    Status s;
    // Reads until an error, the end of the data (a read of 0 bytes), or the full data length.
    for (uint64_t total = 0; s && total < m_package.DataLength();) {
      size_t got = 0;
      s = reader.Read(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), got);
      if (s && got == 0) break;
      total += got;
    }
    ASSERT_FALSE(s) << successes;
    EXPECT_NE(s.Message().find("setup.D01"), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find("input/output error"), std::string::npos) << s.Message();
    // More read calls than allowed successes shows the failing read was really reached.
    EXPECT_GT(files.Calls(FsOp::kRead), successes);
  }
}

TEST_F(VolumePromptTest, WithoutQuestionsAMissingVolumeIsAReadError) {
  std::string report;
  Status s = VerifyPackage(m_package, nullptr, report);
  ASSERT_FALSE(s);
  // Without a message box the missing volume becomes an error whose message starts with this text
  // and names the full path.
  EXPECT_EQ(s.Message().find("cannot open volume 1 of the package: "), 0u) << s.Message();
  EXPECT_NE(s.Message().find(m_dir / "setup.D01"), std::string::npos) << s.Message();
}

// Answers are used in order. Ok while the volume is still missing asks again. Cancel brings up the
// cancel question, and No to it returns to the disk question. The last Ok first runs PutBack, so
// the retry finds the volume.
TEST_F(VolumePromptTest, OkRetriesAndReadsTheVolumeOnceItIsThere) {
  CScriptedMessageBox q;
  q.Answer(MsgAnswer::kOk);                            // still missing: asked again
  q.Answer(MsgAnswer::kCancel);                        // then Cancel, and No to "Cancel?"
  q.Answer(MsgAnswer::kNo);
  q.Answer(MsgAnswer::kOk, [this] { PutBack(); });     // the disk is in
  std::string report;
  Status s = VerifyPackage(m_package, &q, report);
  EXPECT_TRUE(s) << s.Message();
  ASSERT_EQ(q.Messages().size(), 4u);
  // The package's text gets the volume number and nothing else.
  EXPECT_EQ(q.Messages()[0], "Insert disk 1 () now: 100%");
  // The four messages are the disk question, the disk question again, the cancel question and the
  // disk question once more.
  EXPECT_EQ(q.Messages()[2], "Cancel?");
  // Every scripted answer was consumed, so no question went unasked.
  EXPECT_EQ(q.Unanswered(), 0);
}

// Cancel followed by Yes ends verification with the cancelled code after just two questions.
TEST_F(VolumePromptTest, CancelThenYesCancelsTheInstallation) {
  CScriptedMessageBox q;
  q.Answer(MsgAnswer::kCancel);
  q.Answer(MsgAnswer::kYes);
  std::string report;
  Status s = VerifyPackage(m_package, &q, report);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  EXPECT_EQ(q.Messages().size(), 2u);
}

TEST(PackageTest, FormatsPackageTextsWithOneNumberOnly) {
  // A package's text can never make the formatter read an argument that is
  // not there: conversions beyond the one number stay empty, unknown ones
  // stay as written.
  struct {
    const char* format;
    const char* want;
  } cases[] = {{"disk %d", "disk 3"},     {"disk %2.2d of %d", "disk 03 of "}, {"%s %n %x %d", "3 %n  "},
               {"100%% %u", "100% 3"},   {"%-4d|", "3   |"},             {"trailing %", "trailing %"},
               {"%99999999d", "%99999999d"}};
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.format, {3}), c.want) << c.format;
}

TEST(PackageTest, ChecksumAddsWordsThenTheLastBytes) {
  const uint8_t words[] = {1, 0, 0, 0, 2, 0, 0, 0, 0x80, 0, 0, 0x80, 5, 6};
  // ((1 rotl 1) + 2) = 4; (4 rotl 1) + 0x80000080 = 0x80000088; then bytes 5 and 6.
  uint32_t v = 0x80000088;
  v = ((v << 1) | (v >> 31)) + 5;
  v = ((v << 1) | (v >> 31)) + 6;
  EXPECT_EQ(ChecksumOf(words, sizeof words), v);
  // The first two words alone: (0 rotl 1) + 1 = 1, then (1 rotl 1) + 2 = 4.
  EXPECT_EQ(ChecksumOf(words, 8), 4u);
  // Three 16384-byte blocks plus 7, fed in 13-byte pieces that cut across words. Incremental
  // updates must carry partial words between calls and still match the one-pass and file
  // checksums.
  std::string big = Pseudo(16384 * 3 + 7, 77);
  CChecksum pieces;
  for (size_t i = 0; i < big.size(); i += 13) {
    pieces.Update(reinterpret_cast<const uint8_t*>(big.data()) + i, std::min<size_t>(13, big.size() - i));
  }
  EXPECT_EQ(pieces.Value(), ChecksumOf(big.data(), big.size()));
  CTempDir dir;
  WriteTestFile(dir / "f", big);
  uint32_t fromFile = 0;
  ASSERT_TRUE(ChecksumOfFile(dir / "f", fromFile));
  EXPECT_EQ(fromFile, ChecksumOf(big.data(), big.size()));
}

// One damaged field per case, in a package with uncompressed records.
struct Damage {
  const char* name;
  // apply edits the bytes of the first volume in place before they are written.
  std::function<void(std::string& file, std::string& d01)> apply;
  // When false, Load must succeed and VerifyPackage must report the damage instead.
  bool atLoad;          // refused by Load (else by verify)
  const char* message;  // part of the message
};

TEST(PackageTest, RefusesDamagedPackagesWithThePlace) {
  CPackageInput in;
  in.compressRecords = false;
  in.components.emplace_back();
  in.components[0].component.tables[6] = {"w"};
  in.components[0].files.push_back(FileWith("a.txt", Pseudo(40000, 21)));
  in.components[0].files.push_back(FileWith("b.txt", Pseudo(40000, 22)));
  std::vector<std::string> volumes;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, volumes));
  const std::string good = volumes[0];
  const size_t stub = TinyStub().size();
  const size_t files = FindRecord(good, kTagFiles);
  const size_t comp = FindRecord(good, kTagComponent);
  const size_t end = FindRecord(good, kTagEnd);
  // The end record's 8-byte header is followed by a 4-byte part length, so the data area itself
  // starts 12 bytes in.
  const size_t data = end + 12;  // behind the end record and D0
  auto set32 = [](std::string& f, size_t at, uint32_t v) { SetLe32(f, at, v); };
  // Fields of the first file entry: the list's count, then the entry.
  const size_t entry = files + 8 + 4;

  CPackageInput compressed = in;
  compressed.compressRecords = true;
  std::vector<std::string> cvol;
  ASSERT_TRUE(BuildPackage(TinyStub(), compressed, cvol));
  const std::string goodCompressed = cvol[0];
  const size_t cfiles = FindRecord(goodCompressed, kTagFiles);

  std::vector<Damage> cases = {
      {"cut inside the stub", [&](std::string& f, std::string&) { f.resize(stub - 2); }, true, "lies beyond the end"},
      {"cut inside a record header", [&](std::string& f, std::string&) { f.resize(stub + 3); }, true,
       "before the end record"},
      {"cut inside the records", [&](std::string& f, std::string&) { f.resize(files + 20); }, true,
       "runs past the end of the file"},
      {"record length past the end",
       [&](std::string& f, std::string&) { set32(f, comp + 4, 0x7FFFFFF0); }, true,
       "runs past the end of the file"},
      {"cut inside the data area", [&](std::string& f, std::string&) { f.resize(f.size() - 1); }, true,
       "is incomplete"},
      {"cut before the part length", [&](std::string& f, std::string&) { f.resize(end + 9); }, true, "is incomplete"},
      {"part larger than the data area", [&](std::string& f, std::string&) { set32(f, end + 8, 0xFFFFFF); }, true,
       "more than the data area's"},
      {"entry count past the record", [&](std::string& f, std::string&) { set32(f, files + 8, 1000); }, true,
       "the list ends after 2 of its 1000 entries"},
      {"entry length past the record", [&](std::string& f, std::string&) { f[entry] = char(0xFF); f[entry + 1] = 0x7F; },
       true, "does not fit the record"},
      {"entry data past the data area", [&](std::string& f, std::string&) { set32(f, entry + 6, 0x7FFFFFFF); }, true,
       "lies beyond the data area"},
      {"string table past the record", [&](std::string& f, std::string&) { set32(f, comp + 8 + 40 + 24, 0xFFFF); },
       true, "string table 6 at offset 65535 lies outside the record"},
      {"string count past the record",
       [&](std::string& f, std::string&) {
         // The component payload holds the offset of string table 6 here, relative to the payload;
         // the expected message names that offset.
         size_t t = GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + comp + 8 + 40 + 24);
         // The table starts with its count; raising it from 1 to 9 makes string 1, the first
         // beyond the real one, run past the record.
         f[comp + 8 + t] = 9;
       },
       true, "string 1 of 9 runs past the end of the record"},
      {"file list before any component",
       [&](std::string& f, std::string&) {
         // A copy of the whole file-list record goes right after the stub, ahead of every
         // component record.
         std::string rec = f.substr(files, 8 + GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + files + 4));
         f.insert(stub, rec);
       },
       true, "comes before any component record"},
      {"wrong uncompressed length of a record",
       [&](std::string& f, std::string&) {
         f = goodCompressed;
         // The first 32-bit field of a compressed record's payload is its stated uncompressed
         // length; one more than the true length must be refused.
         set32(f, cfiles + 8, GetLe32(reinterpret_cast<const uint8_t*>(f.data()) + cfiles + 8) + 1);
       },
       true, "instead of the stated"},
      {"huge uncompressed length of a record",
       [&](std::string& f, std::string&) {
         f = goodCompressed;
         // A stated length so large that the record's stored bytes could not expand to it.
         set32(f, cfiles + 8, 0xFFFFFFF0);
       },
       true, "cannot come from"},
      {"checksum mismatch", [&](std::string& f, std::string&) { set32(f, entry + 18, 0xDEADBEEF); }, false,
       "checksum mismatch: the entry states 0xDEADBEEF"},
      {"file length too long", [&](std::string& f, std::string&) { set32(f, entry + 14, 40001); }, false,
       "decompresses to 40000 bytes instead of the file length 40001"},
      {"file length too short", [&](std::string& f, std::string&) { set32(f, entry + 14, 39999); }, false,
       "more than the stated 39999 bytes"},
      {"invalid block type", [&](std::string& f, std::string&) { f[data] = 0x07; }, false, "invalid block type 7"},
      {"stored length cut", [&](std::string& f, std::string&) { set32(f, entry + 10, 5); }, false, "ends early"},
  };
  // Each case starts from a fresh copy of the good package. Load failures must name the file's
  // path. Verify failures must name component 0 file 0, while the report still shows file 1 as ok,
  // so verification goes on after a bad file.
  for (const Damage& c : cases) {
    CTempDir dir;
    std::string file = good;
    std::string d01;
    c.apply(file, d01);
    WriteTestFile(dir / "setup.exe", file);
    CPackage p;
    Status s = p.Load(dir / "setup.exe");
    if (c.atLoad) {
      ASSERT_FALSE(s) << c.name;
      EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.name << ": " << s.Message();
      EXPECT_NE(s.Message().find(dir / "setup.exe"), std::string::npos) << c.name << ": " << s.Message();
      continue;
    }
    ASSERT_TRUE(s) << c.name << ": " << s.Message();
    std::string report;
    s = VerifyPackage(p, nullptr, report);
    ASSERT_FALSE(s) << c.name;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.name << ": " << s.Message();
    EXPECT_NE(s.Message().find("component 0 file 0 \"a.txt\""), std::string::npos) << c.name << ": " << s.Message();
    EXPECT_NE(report.find("ok component 0 file 1"), std::string::npos) << "the other file is still checked";
  }
}

TEST(PackageTest, IncompletePackageOffersItsMessageText) {
  CTempDir dir;
  CPackageInput in = FullPackage();
  std::vector<std::string> volumes;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, volumes));
  // Cutting 100 bytes leaves the records intact but the data area short.
  WriteTestFile(dir / "setup.exe", volumes[0].substr(0, volumes[0].size() - 100));
  CPackage p;
  Status s = p.Load(dir / "setup.exe");
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("is incomplete"), std::string::npos) << s.Message();
  // Load fails, yet the components are kept, so the package's own text for an incomplete package
  // can still be shown.
  ASSERT_TRUE(p.SelectComponent(0));
  EXPECT_EQ(p.String(6, 31), "The package is incomplete.");
}

TEST(PackageTest, RefusesAShortOrOverlongVolume) {
  CPackageInput in;
  in.components.emplace_back();
  in.components[0].files.push_back(FileWith("a", Noise(60000, 5)));
  std::vector<std::string> one;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, one));
  in.volumeSize = one[0].size() - 20000;
  for (int mode = 0; mode < 2; ++mode) {
    CTempDir dir;
    ASSERT_TRUE(MakePackage(in, dir / "setup.exe"));
    std::string d1 = ReadTestFile(dir / "setup.D01");
    // Mode 0 cuts one byte off the volume. Mode 1 raises the volume's leading length by one and
    // appends a byte, so the volume agrees with itself but claims more than the data area holds.
    if (mode == 0) d1.resize(d1.size() - 1);
    else SetLe32(d1, 0, GetLe32(reinterpret_cast<const uint8_t*>(d1.data())) + 1), d1.push_back('x');
    WriteTestFile(dir / "setup.D01", d1);
    CPackage p;
    // Load succeeds either way; only reading the data reaches the damaged volume.
    ASSERT_TRUE(p.Load(dir / "setup.exe"));
    std::string report;
    Status s = VerifyPackage(p, nullptr, report);
    ASSERT_FALSE(s);
    EXPECT_NE(s.Message().find(mode == 0 ? "is short" : "more than the data area's"), std::string::npos)
        << s.Message();
    EXPECT_NE(s.Message().find("setup.D01"), std::string::npos) << s.Message();
  }
}

TEST(PackageTest, NamesVolumesAfterThePackage) {
  // Only the last extension of the file name is replaced, never a dot in a directory. The number
  // has at least two digits and grows to three for 100.
  EXPECT_EQ(VolumeName("/x/setup.exe", 1), "/x/setup.D01");
  EXPECT_EQ(VolumeName("/x/setup", 2), "/x/setup.D02");
  EXPECT_EQ(VolumeName("/x.y/setup", 12), "/x.y/setup.D12");
  EXPECT_EQ(VolumeName("setup.tar.gz", 3), "setup.tar.D03");
  EXPECT_EQ(VolumeName("setup", 100), "setup.D100");
}

TEST(PackageTest, AStubWithoutPackageCarriesNothing) {
  CTempDir dir;
  // The stub alone carries the marker but no package, which is reported differently from a file
  // without the marker.
  WriteTestFile(dir / "packrun", TinyStub());
  CPackage p;
  Status s = p.Load(dir / "packrun");
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("carries no package"), std::string::npos) << s.Message();
  WriteTestFile(dir / "other", "no marker here");
  s = p.Load(dir / "other");
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("not a package"), std::string::npos) << s.Message();
}

}  // namespace
