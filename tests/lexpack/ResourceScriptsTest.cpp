// Resource tables checked before use, and the readers of menu scripts,
// accelerator tables and toolbar layouts: good input read whole, damaged
// input refused with the resource and line named and nothing returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Resources.h"
#include "tools/ResourceScripts.h"

namespace {

// The five bytes the test tables point into; each entry's size decides how many of them it covers,
// so one array serves entries of 5, 2 and 0 bytes.
const unsigned char kHello[] = {'H', 'a', 'l', 'l', 'o'};

TEST(ResourceTableTest, FindsByTypeAndNumberAndNamesWhatIsMissing) {
  // Entries are type, number, size and bytes: (RESOURCE_STRING, 7, 5) reads back as "Hallo" and
  // (RESOURCE_DIALOG, 7, 2) as "Ha". The same number under two types is no duplicate, and size 0
  // with no bytes reads back as an empty resource.
  const ResourceEntry entries[] = {
      {RESOURCE_STRING, 7, 5, kHello},
      {RESOURCE_DIALOG, 7, 2, kHello},
      {RESOURCE_STRING, 3, 0, nullptr},
  };
  // Header fields in order: magic, version, entry count and the entries.
  const ResourceTableHeader table = {RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, 3, entries};
  CResourceTable resources;
  ASSERT_TRUE(resources.Attach(&table, "test.dll"));
  std::string_view bytes;
  ASSERT_TRUE(resources.Find(RESOURCE_STRING, 7, bytes));
  EXPECT_EQ(bytes, "Hallo");
  ASSERT_TRUE(resources.Find(RESOURCE_DIALOG, 7, bytes));
  EXPECT_EQ(bytes, "Ha");
  ASSERT_TRUE(resources.Find(RESOURCE_STRING, 3, bytes));
  EXPECT_TRUE(bytes.empty());
  // Numbers gives one type's numbers apart from the table's order: 7 was entered before 3, yet {3,
  // 7} comes back.
  EXPECT_EQ(resources.Numbers(RESOURCE_STRING), (std::vector<uint32_t>{3, 7}));

  // A missing resource is NotFound rather than corruption, and its message names the file given to
  // Attach, the type in words and the number.
  Status s = resources.Find(RESOURCE_MENU, 128, bytes);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.Message(), "test.dll has no menu 128");
}

TEST(ResourceTableTest, DamagedTablesAreRefusedWhole) {
  // Each damaged table breaks one rule; here (string 7) occurs twice although the two copies
  // differ in size.
  const ResourceEntry duplicate[] = {{RESOURCE_STRING, 7, 5, kHello}, {RESOURCE_STRING, 7, 2, kHello}};
  const ResourceEntry noBytes[] = {{RESOURCE_BITMAP, 3, 10, nullptr}};
  // One byte over RESOURCE_TABLE_MAX_SIZE is refused, whatever the entry points to.
  const ResourceEntry huge[] = {{RESOURCE_BITMAP, 3, RESOURCE_TABLE_MAX_SIZE + 1, kHello}};
  // The first three cases reuse the duplicate entries, yet they report the header or the count,
  // not "occurs twice". So magic, version and count are judged before any entry is read, even with
  // a count above the two entries the array holds.
  const struct {
    ResourceTableHeader table;
    const char* says;
  } cases[] = {
      {{0x12345678, RESOURCE_TABLE_VERSION, 1, duplicate}, "damaged or of another version"},
      {{RESOURCE_TABLE_MAGIC, 99, 1, duplicate}, "damaged or of another version"},
      {{RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, RESOURCE_TABLE_MAX_ENTRIES + 1, duplicate}, "entries, more"},
      {{RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, 4, nullptr}, "has no entries"},
      {{RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, 2, duplicate}, "string 7) occurs twice"},
      {{RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, 1, noBytes}, "bitmap 3) has no bytes"},
      {{RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, 1, huge}, "more than a resource may have"},
  };
  // Every refusal is kCorruption with the file name at the start of the message, and the table
  // stays unattached, so a later Find fails instead of reading from it.
  for (const auto& c : cases) {
    CResourceTable resources;
    Status s = resources.Attach(&c.table, "bad.dll");
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.says;
    EXPECT_NE(s.Message().find(c.says), std::string::npos) << s.Message();
    EXPECT_EQ(s.Message().rfind("bad.dll", 0), 0u) << s.Message();
    EXPECT_FALSE(resources.IsAttached());
    std::string_view bytes;
    EXPECT_FALSE(resources.Find(RESOURCE_STRING, 7, bytes));
  }
}

TEST(MenuScriptTest, ReadsNestedPopupsWithEscapes) {
  // The script mixes comment lines, a trailing comment, a CRLF line end, tab, quote and backslash
  // escapes, and a top-level ITEM after the popup with no final newline.
  const char* script =
      "# comment\n"
      "POPUP \"&Datei\"\n"
      "  ITEM 57600 \"&Neu\\tStrg+N\"   # trailing comment\n"
      "  SEPARATOR\n"
      "  POPUP \"Mehr \\\"x\\\"\"\r\n"
      "    ITEM 1 \"a\\\\b\"\n"
      "  END\n"
      "END\n"
      "ITEM 65535 \"Oben\"";
  std::vector<MenuItem> menu;
  Status s = ParseMenuScript(script, "menu 1", menu);
  ASSERT_TRUE(s) << s.Message();
  // Two top-level items: the "&Datei" popup with its three children, and ITEM 65535, the top of
  // the allowed command range.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].kind, MenuItem::Kind::kPopup);
  ASSERT_EQ(menu[0].items.size(), 3u);
  EXPECT_EQ(menu[0].items[0].text, "&Neu\tStrg+N");
  EXPECT_EQ(menu[0].items[1].kind, MenuItem::Kind::kSeparator);
  EXPECT_EQ(menu[0].items[2].text, "Mehr \"x\"");
  ASSERT_EQ(menu[0].items[2].items.size(), 1u);
  EXPECT_EQ(menu[0].items[2].items[0].text, "a\\b");
  EXPECT_EQ(menu[1].command, 65535u);
}

TEST(MenuScriptTest, DamagedScriptsNameTheLine) {
  const struct {
    const char* script;
    const char* says;
  } cases[] = {
      {"POPUP \"a\"\n ITEM 1 \"x\"\n", "menu 9: a POPUP has no END"},
      {"END\n", "menu 9, line 1: END without POPUP"},
      {"POPUP \"a\"\n ITEM x \"x\"\nEND\n", "line 2: expected a command number"},
      {"POPUP \"a\"\n ITEM 0 \"x\"\nEND\n", "line 2: a command number 0 is out of range"},
      {"POPUP \"a\"\n ITEM 65536 \"x\"\nEND\n", "out of range 1 to 65535"},
      {"POPUP \"a\"\n ITEM 5 \"x\nEND\n", "line 2: the text has no closing quotation mark"},
      {"POPUP \"a\\q\"\nEND\n", "line 1: unknown escape \\q"},
      {"POPUP \"a\" extra\nEND\n", "line 1: unexpected \"extra\""},
      {"MENUITEM 5 \"x\"\n", "expected POPUP, ITEM, SEPARATOR or END"},
      {"# nothing\n\n", "the menu is empty"},
  };
  for (const auto& c : cases) {
    // The vector starts with one item, so each case shows that a failed read empties it instead of
    // leaving old contents.
    std::vector<MenuItem> menu{MenuItem{}};
    Status s = ParseMenuScript(c.script, "menu 9", menu);
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.script;
    EXPECT_NE(s.Message().find(c.says), std::string::npos) << s.Message();
    EXPECT_TRUE(menu.empty()) << c.script;
  }
  // Nesting is bounded, so a hostile script cannot exhaust the stack of
  // whoever builds the menus.
  std::string deep;
  // Nine open popups, one past the limit of 8; the depth is reported, not the missing END, so the
  // depth check fires first.
  for (int i = 0; i < 9; ++i) deep += "POPUP \"x\"\n";
  std::vector<MenuItem> menu;
  Status s = ParseMenuScript(deep, "menu 9", menu);
  EXPECT_NE(s.Message().find("nest deeper than 8"), std::string::npos) << s.Message();
}

TEST(AcceleratorTableTest, ReadsKeysAndCommands) {
  std::vector<AcceleratorEntry> table;
  // Keys and command are split by a space or a tab; comment and blank lines add no entry.
  ASSERT_TRUE(ParseAcceleratorTable("Ctrl+N 57600\n# c\n\nDel\t32780\n", "acc", table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].keys, "Ctrl+N");
  EXPECT_EQ(table[0].command, 57600u);
  EXPECT_EQ(table[1].keys, "Del");

  Status s = ParseAcceleratorTable("Ctrl+N 57600\nCtrl+O\n", "accelerators 128", table);
  EXPECT_NE(s.Message().find("accelerators 128, line 2: expected a command number"), std::string::npos)
      << s.Message();
  EXPECT_TRUE(table.empty());
}

TEST(ToolbarLayoutTest, ReadsButtonsAndSeparators) {
  ToolbarLayout toolbar;
  // SEPARATOR is stored as 0 among the buttons, and ImageCount counts only the non-zero ones: {1,
  // 0, 2} gives 2 images.
  ASSERT_TRUE(ParseToolbarLayout("SIZE 20 16\nBUTTON 1\nSEPARATOR\nBUTTON 2\n", "tb", toolbar));
  EXPECT_EQ(toolbar.imageWidth, 20);
  EXPECT_EQ(toolbar.imageHeight, 16);
  EXPECT_EQ(toolbar.buttons, (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(toolbar.ImageCount(), 2);

  const struct {
    const char* layout;
    const char* says;
  } cases[] = {
      {"BUTTON 1\n", "line 1: a toolbar begins with SIZE"},
      {"", "has no SIZE"},
      {"SIZE 0 20\n", "an image width 0 is out of range"},
      {"SIZE 20 300\n", "an image height 300 is out of range"},
      {"SIZE 20 20\nBUTTON\n", "line 2: expected a command number"},
      {"SIZE 20 20\nKNOPF 3\n", "expected BUTTON or SEPARATOR"},
  };
  // The layout read above is reused, so each failure must clear its buttons rather than keep {1,
  // 0, 2}.
  for (const auto& c : cases) {
    Status s = ParseToolbarLayout(c.layout, "toolbar 3", toolbar);
    EXPECT_NE(s.Message().find(c.says), std::string::npos) << s.Message();
    EXPECT_TRUE(toolbar.buttons.empty());
  }
}

}  // namespace
