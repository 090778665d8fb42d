// The page sequence and what the pages show, without windows.
#include <gtest/gtest.h>

#include "packrun/Installer.h"
#include "packrun/PageFlow.h"
#include "tests/packrun/PackageFixture.h"

namespace {

// A package of n components, with or without an agreement text.
CPackage Loaded(const CTempDir& dir, size_t components, bool agreement) {
  CPackageInput in;
  for (size_t i = 0; i < components; ++i) {
    CComponentInput c;
    c.component.defaultDir = "C:\\Sample" + std::to_string(i);
    // Table 1 carries the agreement texts; with agreement false its second text is empty, and the
    // cases below expect page 1 to be skipped then.
    c.component.tables[1] = {"Agreement", agreement ? "You agree." : ""};
    // A 40000-byte file and a 1-byte file, so that SizesAreRoundedUp can expect exactly 1
    // megabyte.
    c.files.push_back(FileWith("a.txt", std::string(40000, 'a')));
    c.files.push_back(FileWith("b.txt", "b"));
    in.components.push_back(c);
  }
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void.
  EXPECT_TRUE(MakePackage(in, dir / "setup.exe"));
  CPackage package;
  EXPECT_TRUE(package.Load(dir / "setup.exe"));
  return package;
}

// Page 1 is visited only with an agreement text and page 2 only with more than one component; page
// 3 appears in no walk, and 4 to 8 follow in order each time.
TEST(PageFlowTest, TransitionsDependOnTheAgreementAndTheComponents) {
  struct Case {
    size_t components;
    bool agreement;
    std::vector<int> forward;   // from the welcome page, Next each time
    std::vector<int> backward;  // from the directory page, Back each time
  } cases[] = {
      {1, false, {0, 4, 5, 6, 7, 8}, {4, 0}},
      {1, true, {0, 1, 4, 5, 6, 7, 8}, {4, 1, 0}},
      {2, false, {0, 2, 4, 5, 6, 7, 8}, {4, 2, 0}},
      {3, true, {0, 1, 2, 4, 5, 6, 7, 8}, {4, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    CTempDir dir;
    CPackage package = Loaded(dir, c.components, c.agreement);
    std::vector<int> forward{kPageWelcome};
    while (forward.back() != kPageEnd) forward.push_back(NextPage(package, forward.back()));
    EXPECT_EQ(forward, c.forward) << c.components << " components, agreement " << c.agreement;
    std::vector<int> backward{kPageDirectory};
    while (backward.back() != kPageWelcome) backward.push_back(PreviousPage(package, backward.back()));
    EXPECT_EQ(backward, c.backward) << c.components << " components, agreement " << c.agreement;
  }
  EXPECT_EQ(PageOf(kPageInstall).buttons, kButtonCancel);
  EXPECT_EQ(PageOf(kPageDirectory).templateNumber, 2u);
  EXPECT_EQ(PageOf(kPageEnd).templateNumber, 11u);
}

TEST(PageFlowTest, LongPathsAreShortened) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // A drive, five folders (the first 13 characters long), a 7-character name.
      {"C:\\Thirteen_char\\abcd\\efgh\\ijkl\\mno\\abc.txt", "C:\\Thirteen_char\\...\\abc.txt"},
      {"C:\\Program Files\\Sample\\app.exe", "C:\\Program Files\\...\\app.exe"},
      {"C:\\short\\a.exe", "C:\\short\\a.exe"},
      {"C:\\a_very_long_file_name_of_forty_characters.exe", "C:\\a_very_long_file_name_of_forty_characters.exe"},
      {"C:\\a_folder_that_is_longer_than_thirty\\x\\app.exe", "C:\\...\\app.exe"},
  };
  // The middle folders become one "..."; a 35-character first folder is dropped as well, and a
  // path with no middle folder is kept even at 48 characters.
  for (const Case& c : cases) EXPECT_EQ(ShortenedPath(c.in), c.out) << c.in;
  // 16 characters of drive and first folder, 4 for "\..." and 8 for "\abc.txt" make 28.
  EXPECT_EQ(ShortenedPath("C:\\Thirteen_char\\abcd\\efgh\\ijkl\\mno\\abc.txt").size(), 28u);
}

TEST(PageFlowTest, SizesAreRoundedUp) {
  CTempDir dir;
  CPackage package = Loaded(dir, 1, false);
  EXPECT_EQ(NeededMegabytes(package), 1u);  // 64 KiB of blocks
  // Zero bytes need zero megabytes, one byte needs a whole one, and 5 TiB, an exact multiple,
  // gives 5 << 20 with nothing added.
  EXPECT_EQ(MegabytesRoundedUp(0), 0u);
  EXPECT_EQ(MegabytesRoundedUp(1), 1u);
  EXPECT_EQ(MegabytesRoundedUp(uint64_t(5) << 40), uint64_t(5) << 20);
}

TEST(PageFlowTest, InstallerOptions) {
  struct Case {
    const char* line;
    const char* path;
    bool temporary;
  } cases[] = {
      {"/S\"/media/cd/My Setup/setup.exe\" /del", "/media/cd/My Setup/setup.exe", true},
      {"-s/tmp/setup.exe -DEL", "/tmp/setup.exe", true},
      {"/X /Sfile", "file", false},
      {"/Dxyz", "", false},
      {"setup /S\"x\"", "", false},  // the first character that starts no option ends the list
      {"", "", false},
  };
  // A /S or -s option in either case takes the path, quoted or not, and /del in either case sets
  // temporaryCopy; /X is passed over, while /Dxyz sets nothing.
  for (const Case& c : cases) {
    InstallerOptions o;
    ParseInstallerOptions(c.line, o);
    EXPECT_EQ(o.packagePath, c.path) << c.line;
    EXPECT_EQ(o.temporaryCopy, c.temporary) << c.line;
  }
  // Any length.
  InstallerOptions o;
  // 401 characters, to show the path is not cut at some fixed length.
  const std::string path = "/" + std::string(400, 'p');
  ParseInstallerOptions("/S\"" + path + "\"", o);
  EXPECT_EQ(o.packagePath, path);
}

}  // namespace
