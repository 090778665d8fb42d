// Version resources: small PE files are built here field by field (see
// doc/version-resources.md for the layout), then read back, damaged and cut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/HostFile.h"
#include "platform/VersionInfo.h"
#include "tests/TestUtil.h"
#include "tests/platform/PeImage.h"

namespace {

using namespace peimage;

// The version block of a library 1.2.3.4 with English and German tables.
Bytes GoodBlock(bool withFixedInfo = true) {
  VNode root{u"VS_VERSION_INFO", 0, 0, {}, {}};
  if (withFixedInfo) {
    root.value = FixedInfo(0x00010002, 0x00030004);
    root.valueLength = 52;
  }
  VNode sfi{u"StringFileInfo", 1, 0, {}, {}};
  sfi.children.push_back({u"040904B0", 1, 0, {}, {Str(u"CompanyName", u"Quorvel \u00A9 \U0001F600"),
                                                 Str(u"FileVersion", u"1.2.3.4 (release)")}});
  sfi.children.push_back({u"040704E4", 1, 0, {}, {Str(u"FileVersion", u"1,2,3,4")}});
  VNode vfi{u"VarFileInfo", 1, 0, {}, {}};
  VNode translation{u"Translation", 0, 8, {}, {}};
  Put32(translation.value, 0, 0x04B00409);
  Put32(translation.value, 4, 0x04E40407);
  vfi.children.push_back(translation);
  root.children = {sfi, vfi};
  Bytes out;
  Emit(root, out);
  return out;
}

Status Parse(const Bytes& file, VersionInfo& info) { return ParseVersionInfo(file.data(), file.size(), info, "a.dll"); }

void ExpectGoodVersion(const VersionInfo& info) {
  ASSERT_TRUE(info.hasFixedInfo);
  EXPECT_EQ(info.FileVersion(), (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(info.ProductVersion(), (std::array<uint16_t, 4>{5, 0, 0, 7}));
  EXPECT_EQ(info.FileVersionNumber(), 0x0001000200030004ull);
  EXPECT_EQ(info.fixed.fileFlags, 2u);
  EXPECT_EQ(info.fixed.fileOS, 0x40004u);
  EXPECT_EQ(info.fixed.fileType, 2u);
  EXPECT_EQ(info.FileVersionText(), "1.2.3.4 (release)");
  ASSERT_EQ(info.stringTables.size(), 2u);
  EXPECT_EQ(info.stringTables[1].key, "040704E4");
  ASSERT_NE(info.FindString("040704e4", "fileversion"), nullptr);
  EXPECT_EQ(*info.FindString("040704e4", "fileversion"), "1,2,3,4");
  ASSERT_NE(info.FindString("040904B0", "CompanyName"), nullptr);
  EXPECT_EQ(*info.FindString("040904B0", "CompanyName"), "Quorvel \xC2\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(info.FindString("04090000", "FileVersion"), nullptr);
  EXPECT_EQ(info.FindString("040904B0", "ProductName"), nullptr);
  ASSERT_EQ(info.translations.size(), 2u);
  EXPECT_EQ(info.translations[0].language, 0x409);
  EXPECT_EQ(info.translations[0].codePage, 0x4B0);
  EXPECT_EQ(info.translations[1].language, 0x407);
}

TEST(VersionInfoTest, ReadsPe32AndPe32Plus) {
  for (bool pe32Plus : {false, true}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    VersionInfo info;
    Status s = Parse(BuildPe(pe32Plus, GoodBlock()), info);
    ASSERT_TRUE(s) << s.Message();
    ExpectGoodVersion(info);
  }
}

TEST(VersionInfoTest, ReadsFromHostFileAndIgnoresTheRest) {
  CTempDir dir;
  std::string path = dir / "big.dll";
  Bytes file = BuildPe(true, GoodBlock());
  ASSERT_TRUE(WriteHostFileAtomic(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size())));
  // A large tail (sparse, so the test stays cheap) is never read.
  ASSERT_EQ(::truncate(path.c_str(), off_t(1) << 32), 0);
  VersionInfo info;
  Status s = ReadVersionInfo(path, info);
  ASSERT_TRUE(s) << s.Message();
  ExpectGoodVersion(info);

  s = ReadVersionInfo(dir / "missing.dll", info);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_NE(s.Message().find("missing.dll"), std::string::npos);
  s = ReadVersionInfo(dir.Path(), info);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported) << s.Message();
}

TEST(VersionInfoTest, BlockWithoutFixedInfoStillGivesStrings) {
  VersionInfo info;
  Status s = Parse(BuildPe(false, GoodBlock(false)), info);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_FALSE(info.hasFixedInfo);
  EXPECT_EQ(info.FileVersion(), (std::array<uint16_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(info.FileVersionText(), "1.2.3.4 (release)");
}

TEST(VersionInfoTest, StatesWhyThereIsNoVersion) {
  std::string neFile(0x100, '\0');
  neFile[0] = 'M', neFile[1] = 'Z', neFile[0x3C] = char(0x80), neFile[0x80] = 'N', neFile[0x81] = 'E';
  Bytes noResources = BuildPe(false, GoodBlock());
  Put32(noResources, 0x44 + 20 + 96 + 16, 0);
  Put32(noResources, 0x44 + 20 + 96 + 20, 0);
  struct Case {
    const char* what;
    Bytes file;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"text file", Bytes(200, 'x'), Status::Code::kNotSupported, "not a Windows program"},
      {"empty file", Bytes(), Status::Code::kNotSupported, "not a Windows program"},
      {"DOS program", Bytes{'M', 'Z', 0, 0}, Status::Code::kNotSupported, "not a Windows program"},
      {"16-bit program", Bytes(neFile.begin(), neFile.end()), Status::Code::kNotSupported, "16-bit NE"},
      {"icons only", BuildPe(false, GoodBlock(), 3), Status::Code::kNotFound, "no version resource"},
      {"no resources", noResources, Status::Code::kNotFound, "no resources"},
  };
  for (const Case& c : cases) {
    VersionInfo info;
    info.stringTables.resize(1);  // must be cleared
    Status s = Parse(c.file, info);
    EXPECT_EQ(s.GetCode(), c.code) << c.what << ": " << s.Message();
    EXPECT_NE(s.Message().find("a.dll"), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
    EXPECT_TRUE(info.stringTables.empty()) << c.what;
  }
}

// Offsets inside the good PE32 fixture, for damaging one field at a time.
constexpr size_t kCoff = 0x44;
constexpr size_t kOpt = kCoff + 20;
constexpr size_t kSection = kOpt + 224;
constexpr size_t kRsrc = kRawOffset;
constexpr size_t kBlock = kRsrc + kBlockInSection;

TEST(VersionInfoTest, RefusesDamagedFieldsWithTheirOffset) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"PE header beyond the end", 0x3C, 0x7FFFFFF0, 32, Status::Code::kNotSupported, "without a PE header"},
      {"unknown optional magic", kOpt, 0x107, 16, Status::Code::kCorruption, "unknown magic 0x107"},
      {"too many sections", kCoff + 2, 0xFFFF, 16, Status::Code::kCorruption, "section table of 65535"},
      {"resources in no section", kOpt + 96 + 16, 0x9000, 32, Status::Code::kCorruption, "lies in no section"},
      {"section beyond the file", kSection + 20, 0x10000, 32, Status::Code::kCorruption, "not held in the file"},
      {"huge entry count", kRsrc + 0x18 + 14, 0xFFFF, 16, Status::Code::kCorruption, "entries runs beyond"},
      {"name level loops to root", kRsrc + 0x18 + 20, 0x80000000, 32, Status::Code::kCorruption, "refers back"},
      {"language level loops", kRsrc + 0x30 + 20, 0x80000030, 32, Status::Code::kCorruption, "names a directory"},
      {"type names data", kRsrc + 0x14, 0x48, 32, Status::Code::kCorruption, "names data where a directory"},
      {"directory beyond section", kRsrc + 0x14, 0x80100000, 32, Status::Code::kCorruption, "beyond its section"},
      {"data entry beyond section", kRsrc + 0x30 + 20, 0x7FFFFFF0, 32, Status::Code::kCorruption,
       "data entry lies beyond"},
      {"data outside the file", kRsrc + 0x48, 0x1000 + 0x7000, 32, Status::Code::kCorruption, "lies in no section"},
      {"block longer than data", kBlock, 0xFFF0, 16, Status::Code::kCorruption, "states a length of 65520"},
      {"block length too small", kBlock, 4, 16, Status::Code::kCorruption, "states a length of 4"},
      {"wrong root key", kBlock + 6, 'X', 16, Status::Code::kCorruption, "VS_VERSION_INFO"},
      {"fixed info too short", kBlock + 2, 40, 16, Status::Code::kCorruption, "fixed file information of 40"},
      {"fixed info signature", kBlock + 40, 0xFEEF04BE, 32, Status::Code::kCorruption, "without its signature"},
      {"child past its parent", kBlock + 92, 0x7000, 16, Status::Code::kCorruption, "offset 0x2B4 states a length"},
  };
  for (const Case& c : cases) {
    Bytes file = BuildPe(false, GoodBlock());
    if (c.width == 16)
      Put16(file, c.at, uint16_t(c.value));
    else
      Put32(file, c.at, c.value);
    VersionInfo info;
    Status s = Parse(file, info);
    EXPECT_EQ(s.GetCode(), c.code) << c.what << ": " << s.Message();
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
    EXPECT_EQ(s.Message().rfind("a.dll: ", 0), 0u) << s.Message();
  }
}

TEST(VersionInfoTest, OversizedDataEntryAndOddPlacementAreRead) {
  // A stated resource size far beyond the file: only the block is read.
  Bytes file = BuildPe(false, GoodBlock());
  Put32(file, kRsrc + 0x4C, 0xFFFFFFF0);
  VersionInfo info;
  Status s = Parse(file, info);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(info.FileVersionText(), "1.2.3.4 (release)");

  // The block at an address that is not 4-aligned: its own padding counts
  // from its start.
  Bytes block = GoodBlock();
  Bytes shifted = BuildPe(false, block);
  shifted.insert(shifted.begin() + kBlock, 0xCC);
  Put32(shifted, kSection + 8, uint32_t(kBlockInSection + block.size() + 1));
  Put32(shifted, kSection + 16, 0x400);  // the raw size, cut by the file's end
  Put32(shifted, kRsrc + 0x48, kSectionRva + kBlockInSection + 1);
  s = Parse(shifted, info);
  ASSERT_TRUE(s) << s.Message();
  ExpectGoodVersion(info);
}

TEST(VersionInfoTest, SurvivesEveryTruncationAndRandomDamage) {
  for (bool pe32Plus : {false, true}) {
    const Bytes good = BuildPe(pe32Plus, GoodBlock());
    // Cut at every length: each copy is exactly that long, so the sanitizer
    // sees any read past it.
    const size_t blockEnd = kBlock + GoodBlock().size();
    for (size_t len = 0; len <= good.size(); ++len) {
      Bytes cut(good.begin(), good.begin() + len);
      VersionInfo info;
      Status s = Parse(cut, info);
      // Only lengths that hold the whole version block parse.
      EXPECT_EQ(bool(s), len >= blockEnd) << len << ": " << s.Message();
    }

    std::mt19937 rng(20240611u + pe32Plus);
    for (int round = 0; round < 4000; ++round) {
      Bytes damaged = good;
      int flips = 1 + int(rng() % 4);
      for (int k = 0; k < flips; ++k) {
        // Mostly the structures that steer the reader, sometimes anywhere.
        size_t at = (rng() % 4 != 0) ? (rng() % 2 ? 0x3C + rng() % 0x1C4 : kRsrc + rng() % (good.size() - kRsrc))
                                     : rng() % good.size();
        damaged[at] = (rng() % 3 == 0) ? uint8_t(0xFF) : uint8_t(rng());
      }
      VersionInfo info;
      Status s = Parse(damaged, info);
      if (!s) {
        EXPECT_FALSE(s.Message().empty());
        EXPECT_TRUE(info.stringTables.empty());
      }
    }
  }
}

// The worked example of doc/version-resources.md, byte for byte.
TEST(VersionInfoTest, ParsesTheDocumentedExample) {
  const Bytes block = {
      0x0C, 0x01, 0x34, 0x00, 0x00, 0x00, 0x56, 0x00, 0x53, 0x00, 0x5F, 0x00, 0x56, 0x00, 0x45, 0x00,
      0x52, 0x00, 0x53, 0x00, 0x49, 0x00, 0x4F, 0x00, 0x4E, 0x00, 0x5F, 0x00, 0x49, 0x00, 0x4E, 0x00,
      0x46, 0x00, 0x4F, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00,
      0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00,
      0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x53, 0x00, 0x74, 0x00, 0x72, 0x00, 0x69, 0x00, 0x6E, 0x00, 0x67, 0x00, 0x46, 0x00,
      0x69, 0x00, 0x6C, 0x00, 0x65, 0x00, 0x49, 0x00, 0x6E, 0x00, 0x66, 0x00, 0x6F, 0x00, 0x00, 0x00,
      0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x30, 0x00, 0x34, 0x00, 0x30, 0x00, 0x39, 0x00, 0x30, 0x00,
      0x34, 0x00, 0x42, 0x00, 0x30, 0x00, 0x00, 0x00, 0x30, 0x00, 0x08, 0x00, 0x01, 0x00, 0x46, 0x00,
      0x69, 0x00, 0x6C, 0x00, 0x65, 0x00, 0x56, 0x00, 0x65, 0x00, 0x72, 0x00, 0x73, 0x00, 0x69, 0x00,
      0x6F, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x2E, 0x00, 0x32, 0x00, 0x2E, 0x00,
      0x33, 0x00, 0x2E, 0x00, 0x34, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x01, 0x00, 0x56, 0x00,
      0x61, 0x00, 0x72, 0x00, 0x46, 0x00, 0x69, 0x00, 0x6C, 0x00, 0x65, 0x00, 0x49, 0x00, 0x6E, 0x00,
      0x66, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x04, 0x00, 0x00, 0x00, 0x54, 0x00,
      0x72, 0x00, 0x61, 0x00, 0x6E, 0x00, 0x73, 0x00, 0x6C, 0x00, 0x61, 0x00, 0x74, 0x00, 0x69, 0x00,
      0x6F, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x04, 0xB0, 0x04,
  };
  VersionInfo info;
  Status s = ParseVersionBlock(block.data(), block.size(), info);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(info.FileVersion(), (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(info.fixed.fileFlagsMask, 0x3Fu);
  EXPECT_EQ(info.fixed.fileOS, 0x40004u);
  EXPECT_EQ(info.fixed.fileType, 1u);
  EXPECT_EQ(info.FileVersionText(), "1.2.3.4");
  ASSERT_EQ(info.translations.size(), 1u);
  EXPECT_EQ(info.translations[0].language, 0x409);
  EXPECT_EQ(info.translations[0].codePage, 0x4B0);

  // Placed in a file as the example describes, it is found at offset 0x258.
  Bytes file = BuildPe(false, block);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + 0x258));
  s = Parse(file, info);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(info.FileVersionText(), "1.2.3.4");
}

TEST(VersionInfoTest, BlockParserKeepsToItsLength) {
  Bytes block = GoodBlock();
  VersionInfo info;
  Status s = ParseVersionBlock(block.data(), block.size(), info);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(info.FileVersionText(), "1.2.3.4 (release)");
  // A String whose value has no terminating zero ends with its block.
  VNode root{u"VS_VERSION_INFO", 0, 0, {}, {}};
  VNode sfi{u"StringFileInfo", 1, 0, {}, {}};
  VNode str = Str(u"FileVersion", u"9.8");
  str.value.resize(str.value.size() - 2);  // drop the zero
  str.valueLength = 40;                    // and overstate the length
  sfi.children.push_back({u"040904B0", 1, 0, {}, {str}});
  root.children = {sfi};
  Bytes out;
  Emit(root, out);
  s = ParseVersionBlock(out.data(), out.size(), info);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(info.FileVersionText(), "9.8");
}

}  // namespace
