// The language library lexpack.dll as the program sees it through its
// binding: the export that names the language, its resource table, and the
// failures of a library that is missing, not a library, without the export
// or with a damaged table. The libraries lie beside this program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/HostFile.h"
#include "platform/Library.h"
#include "tests/TestUtil.h"
#include "tools/LanguageLibrary.h"
#include "talk/Messages.h"
#include "tools/ResourceScripts.h"

namespace {

// Width and height of a PNG image from its header; false when it is none.
bool PngSize(std::string_view png, uint32_t& width, uint32_t& height) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || png.substr(0, 8) != std::string_view(kSignature, 8) || png.substr(12, 4) != "IHDR")
    return false;
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  width = be32(16);
  height = be32(20);
  return true;
}

class LanguageLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Status s = m_lib.Load(CLanguageLibrary::kDefaultFileName);
    ASSERT_TRUE(s) << s.Message();
    ASSERT_TRUE(m_lib.ResourceStatus()) << m_lib.ResourceStatus().Message();
  }
  std::string_view Resource(uint32_t type, uint32_t id) {
    std::string_view bytes;
    Status s = m_lib.Resources().Find(type, id, bytes);
    EXPECT_TRUE(s) << s.Message();
    return bytes;
  }
  CLanguageLibrary m_lib;
};

TEST_F(LanguageLibraryTest, NamesItsLanguageThroughTheDecoratedExport) {
  EXPECT_EQ(m_lib.FileName(), "lexpack.dll");
  EXPECT_TRUE(m_lib.HasLanguageExport());
  std::string name;
  ASSERT_TRUE(m_lib.LanguageName(name));
  EXPECT_EQ(name, "German");

  // Called directly, the export writes the name with its terminator and
  // refuses a buffer too small for it instead of writing past it.
  CLibrary raw;
  ASSERT_TRUE(raw.Load("lexpack.dll"));
  int (*fn)(char*, int) = nullptr;
  ASSERT_TRUE(raw.FindFunction(CLanguageLibrary::kExportName, fn));
  char buffer[1024];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(fn(buffer, 1024), 0);
  EXPECT_STREQ(buffer, "German");
  char small[4] = {'a', 'b', 'c', 'd'};
  EXPECT_NE(fn(small, 4), 0);
  EXPECT_EQ(std::string(small, 4), "abcd");
  EXPECT_NE(fn(nullptr, 1024), 0);
}

TEST_F(LanguageLibraryTest, StringsAreUtf8AndAgreeWithTheProgramsBuiltInTexts) {
  std::string text;
  ASSERT_TRUE(m_lib.LoadString(57344, text));
  EXPECT_EQ(text, "Sentrack 2.5c");
  ASSERT_TRUE(m_lib.LoadString(50141, text));
  EXPECT_EQ(text, "Möchten Sie den Vorgang wirklich abbrechen?");
  ASSERT_TRUE(m_lib.LoadString(50155, text));
  EXPECT_EQ(text.rfind("Sie haben bereits einen Schnappschuss erstellt.  Dieser Schnappschuss ist %s alt.", 0), 0u);
  EXPECT_NE(text.find("erstellt werden?\n\n\nHINWEIS:  Falls"), std::string::npos);
  EXPECT_FALSE(m_lib.LoadString(1, text));

  // The program's built-in texts stand in for the library until it is
  // loaded; where both have a number they must say the same.
  SetTextSource({});
  int compared = 0;
  for (uint32_t id : m_lib.Resources().Numbers(RESOURCE_STRING)) {
    std::string builtIn, library;
    ASSERT_TRUE(m_lib.LoadString(id, library));
    if (LoadText(id, builtIn)) {
      EXPECT_EQ(library, builtIn) << "string " << id;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
  // Every text the program has built in is the library's too: the library
  // supplies every text once it is loaded.
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    std::string builtIn, library;
    if (LoadText(id, builtIn)) {
      EXPECT_TRUE(m_lib.LoadString(id, library)) << "string " << id << " is missing";
    }
  }

  // As the text source, the library is asked first.
  SetTextSource(m_lib.AsTextSource());
  EXPECT_EQ(FormatString(50024, {"2 days "}), "Aktueller Schnappschuss ist 2 days  alt");
  SetTextSource({});
}

TEST_F(LanguageLibraryTest, MenusAcceleratorsAndToolbarsReadWithoutError) {
  for (uint32_t id : m_lib.Resources().Numbers(RESOURCE_MENU)) {
    std::vector<MenuItem> menu;
    Status s = ParseMenuScript(Resource(RESOURCE_MENU, id), "menu " + std::to_string(id), menu);
    EXPECT_TRUE(s) << s.Message();
  }
  std::vector<MenuItem> main;
  ASSERT_TRUE(ParseMenuScript(Resource(RESOURCE_MENU, 128), "menu 128", main));
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(main[0].text, "&Datei");
  EXPECT_EQ(main[0].items[0].command, 57600u);
  EXPECT_EQ(main[0].items[0].text, "&Neu\tStrg+N");

  for (uint32_t id : m_lib.Resources().Numbers(RESOURCE_ACCELERATOR)) {
    std::vector<AcceleratorEntry> table;
    Status s = ParseAcceleratorTable(Resource(RESOURCE_ACCELERATOR, id), "accelerators", table);
    EXPECT_TRUE(s) << s.Message();
    EXPECT_FALSE(table.empty());
  }

  // Each toolbar's bitmap of the same number holds one image per button.
  for (uint32_t id : m_lib.Resources().Numbers(RESOURCE_TOOLBAR)) {
    ToolbarLayout toolbar;
    Status s = ParseToolbarLayout(Resource(RESOURCE_TOOLBAR, id), "toolbar", toolbar);
    ASSERT_TRUE(s) << s.Message();
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(PngSize(Resource(RESOURCE_BITMAP, id), w, h)) << "bitmap " << id;
    EXPECT_EQ(w, uint32_t(toolbar.ImageCount() * toolbar.imageWidth)) << "toolbar " << id;
    EXPECT_EQ(h, uint32_t(toolbar.imageHeight)) << "toolbar " << id;
  }
}

TEST_F(LanguageLibraryTest, HoldsTheWindowsOfStartUp) {
  struct Expected {
    uint32_t type;
    uint32_t id;
  };
  const Expected expected[] = {
      {RESOURCE_DIALOG, 152}, {RESOURCE_DIALOG, 150}, {RESOURCE_DIALOG, 100},  {RESOURCE_DIALOG, 157},
      {RESOURCE_MENU, 128},   {RESOURCE_MENU, 175},   {RESOURCE_ACCELERATOR, 128}, {RESOURCE_TOOLBAR, 3},
      {RESOURCE_ICON, 128},   {RESOURCE_ICON, 129},   {RESOURCE_ANIMATION, 304},
  };
  for (const Expected& e : expected) EXPECT_TRUE(m_lib.Resources().Has(e.type, e.id)) << ResourceName(e.type, e.id);

  // The control panel names its nine buttons by number.
  std::string_view panel = Resource(RESOURCE_DIALOG, 152);
  for (const char* button : {"1100", "1107", "1001", "1102", "1103", "1104", "1105", "1065", "1133"})
    EXPECT_NE(panel.find("name=\"" + std::string(button) + "\""), std::string_view::npos) << button;
  EXPECT_NE(panel.find("Manuellen Schnappschuss des PC erstellen"), std::string_view::npos);

  // The animation's strip says how many frames it has.
  std::string_view animation = Resource(RESOURCE_ANIMATION, 304);
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(PngSize(animation, w, h));
  EXPECT_NE(animation.find("Frames"), std::string_view::npos);
}

TEST(LanguageLibraryFailureTest, MissingFileAndNonLibraryAreRefused) {
  CTempDir dir;
  CLanguageLibrary lib;
  Status s = lib.Load("no-such-language.dll");
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("no-such-language.dll"), std::string::npos) << s.Message();
  EXPECT_FALSE(lib.IsLoaded());

  WriteTestFile(dir / "text.dll", "this is no library\n");
  s = lib.Load(dir / "text.dll");
  EXPECT_FALSE(s);
  EXPECT_FALSE(lib.IsLoaded());
  std::string text;
  EXPECT_FALSE(lib.LoadString(57344, text));
}

TEST(LanguageLibraryFailureTest, LibraryWithoutExportOrTableLoadsButAnswersNothing) {
  // The skip library is a library, but no language library.
  CLanguageLibrary lib;
  ASSERT_TRUE(lib.Load("elidex.dll"));
  EXPECT_FALSE(lib.HasLanguageExport());
  std::string name = "unchanged";
  EXPECT_FALSE(lib.LanguageName(name));
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(lib.ResourceStatus().IsNotFound()) << lib.ResourceStatus().Message();
  std::string_view bytes;
  Status s = lib.Resources().Find(RESOURCE_DIALOG, 152, bytes);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("dialog 152"), std::string::npos) << s.Message();
}

TEST(LanguageLibraryFailureTest, DamagedTablesAreRefusedWhole) {
  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"bad_table_outside.dll", "outside the library"},
      {"bad_table_function.dll", "is not a resource table"},
  };
  for (const auto& c : cases) {
    CLanguageLibrary lib;
    ASSERT_TRUE(lib.Load(c.file)) << c.file;
    EXPECT_EQ(lib.ResourceStatus().GetCode(), Status::Code::kCorruption) << c.file;
    EXPECT_NE(lib.ResourceStatus().Message().find(c.says), std::string::npos) << lib.ResourceStatus().Message();
    EXPECT_FALSE(lib.Resources().IsAttached());
    std::string text;
    EXPECT_FALSE(lib.LoadString(1, text)) << c.file;
  }
}

TEST(LanguageLibraryFailureTest, OnlyLibrariesThatNameTheirLanguageAreListed) {
  std::vector<LanguageLibraryInfo> found = FindLanguageLibraries(ProgramDir());
  // Both of the program's libraries; the test libraries beside them
  // without the export are left out.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].fileName, "lexpack-en.dll");
  EXPECT_EQ(found[0].languageName, "English");
  EXPECT_EQ(found[1].fileName, "lexpack.dll");
  EXPECT_EQ(found[1].languageName, "German");
}

}  // namespace
