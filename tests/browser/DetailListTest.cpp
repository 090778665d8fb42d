// The detail lists of the change categories over recorded installations:
// the cells of every kind of list, sizes and dates, batch loading, sorting
// and deleting rows, checked against the rows of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "database/DelvaneDBDoc.h"
#include "database/ValueFormats.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// Null both when the walk fails and when the item reached is not a detail report, so callers check
// it with ASSERT_NE.
CTreeItem_DetailReport* Report(CTreeItem* item, const std::vector<std::string>& labels) {
  return dynamic_cast<CTreeItem_DetailReport*>(Walk(item, labels));
}

// Every cell of every row, as the list shows them.
std::vector<std::vector<std::string>> Cells(CTreeItem_DetailReport& report, const CListFormat& format = {}) {
  // Rows as lists of cell texts, asked column by column up to the report's column count, for
  // comparison with expected tables.
  std::vector<std::vector<std::string>> rows;
  for (size_t r = 0; r < report.GetRowCount(); ++r) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < report.GetColumns().size(); ++c)
      cells.push_back(report.GetRow(r)->GetColumnText(int(c), format));
    rows.push_back(cells);
  }
  return rows;
}

std::vector<std::string> Column(CTreeItem_DetailReport& report, int column, const CListFormat& format = {}) {
  std::vector<std::string> cells;
  for (size_t r = 0; r < report.GetRowCount(); ++r) cells.push_back(report.GetRow(r)->GetColumnText(column, format));
  return cells;
}

// Each test gets a new database file in its own temporary directory, holding installation 1
// "Office" and 2 "Paint", and a tree rebuilt over it.
class DetailListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir / "test.dvc";
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_path));
    RecordSampleInstallations(m_doc);
    m_tree.Rebuild();
  }
  // The root's first child is installation 1, the Office sample.
  CTreeItem* Office() { return m_tree.Root().GetChild(0); }
  // Walks with the tree's expansion, then reads every row; a failed load is recorded, but the
  // report is still returned.
  CTreeItem_DetailReport* Loaded(const std::vector<std::string>& labels) {
    CTreeItem_DetailReport* report = Report(Office(), labels);
    if (report) EXPECT_TRUE(report->LoadAll());
    return report;
  }

  CTempDir m_dir;
  std::string m_path;
  CScriptedMessageBox m_box;
  // The document takes the message box and the tree takes the document, and members are built top
  // to bottom, so these declarations must keep this order.
  CDelvaneDBDoc m_doc{m_box};
  CInstallationTree m_tree{m_doc};
};

TEST_F(DetailListTest, EveryKindOfListShowsItsCells) {
  // The expected date cell is built from the same time the sample records carry, so the test holds
  // whatever text DateCellText produces for it.
  const std::string date = DateCellText(FileDateValue(FileTimeFromUnix(1705320000, 0)));
  ASSERT_FALSE(date.empty());
  struct Case {
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> cells;
  } cases[] = {
      {{"Alle Dateien", "Hinzugefügte Dateien"},
       {{"C:\\Program Files\\Office\\word.exe", "4096", "A", date, "", ""},
        {"C:\\Program Files\\Office\\Data", "0", "D", DateCellText(FileDateValue(FILETIME{})), "", ""},
        {"C:\\Program Files\\Office\\Data\\normal.dot", "100", "A", date, "", ""}}},
      {{"Alle Dateien", "Hinzugefügte Dateien", "C:", "Program Files", "Office", "Data"},
       {{"normal.dot", "100", "A", date, "", ""}}},
      {{"Alle Dateien", "Gelöschte Dateien"}, {{"C:\\Old\\Only\\gone.txt", "100", "A", date, "", ""}}},
      {{"Alle Dateien", "Geänderte Dateien"},
       {{"C:\\Windows\\win.ini", "10", "20", "A", "A", date, date, "", "", "", ""}}},
      {{"Registry", "Hinzugefügte Registry"},
       {{"HKEY_LOCAL_MACHINE\\Software\\Office", "Path", "\"C:\\Program Files\\Office\""}}},
      {{"Registry", "Gelöschte Registry", "HKEY_CURRENT_USER"}, {{"HKEY_CURRENT_USER\\Software\\Old", "Last", "\"1\""}}},
      {{"Registry", "Geänderte Registry", "HKEY_CURRENT_CONFIG"},
       {{"HKEY_CURRENT_CONFIG\\Software\\Fonts", "LogPixels", "\"96\"", "\"120\""}}},
      {{"Registry", "Gelöschte Registry", "HKEY_LOCAL_MACHINE"}, {}},
      {{"INI-Dateien"},
       {{"C:\\Windows\\win.ini", "Fonts", "Office", "", "office.fon"},
        {"C:\\Windows\\win.ini", "Ports", "LPT9:", "", ""},
        {"C:\\Program Files\\Office\\office.ini", "Settings", "Lang", "", "de"}}},
      {{"INI-Dateien", "C:\\Windows\\win.ini"}, {{"Fonts", "Office", "", "office.fon"}, {"Ports", "LPT9:", "", ""}}},
      {{"INI-Dateien", "C:\\Windows\\win.ini", "Ports"}, {{"LPT9:", "", ""}}},
  };
  // Each case names the labels down to a list and gives its whole table of cells; an empty table
  // means the list exists but holds no row.
  for (const Case& c : cases) {
    CTreeItem_DetailReport* report = Loaded(c.labels);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(Cells(*report), c.cells) << report->GetPath();
    // A column the row does not have, and a heading outside the set.
    if (report->GetRowCount())
      EXPECT_EQ(report->GetRow(0)->GetColumnText(int(report->GetColumns().size()), {}), "<UNKNOWN>");
    // One column past the last is outside the heading set and reads as the error heading.
    EXPECT_EQ(ColumnHeading(report->GetColumns(), int(report->GetColumns().size())), "*FEHLER**");
  }
  // The all-files list reads the added, then the deleted, then the modified files.
  EXPECT_EQ(Column(*Loaded({"Alle Dateien"}), 0),
            (std::vector<std::string>{"C:\\Program Files\\Office\\word.exe", "C:\\Program Files\\Office\\Data",
                                      "C:\\Program Files\\Office\\Data\\normal.dot", "C:\\Old\\Only\\gone.txt",
                                      "C:\\Windows\\win.ini"}));
  // The registry: every value with both texts.
  EXPECT_EQ(Loaded({"Registry"})->GetRowCount(), 3u);
}

TEST_F(DetailListTest, SizesAndDatesFormatAsTheUserReadsThem) {
  // With kilobytes on, sizes round up to whole kilobytes of 1000 bytes and take the separator
  // between thousands: 1001 bytes gives 2KB, and 1234567 gives 1235, shown as "1.235KB".
  CListFormat k{true, "."};
  struct Case {
    std::optional<uint64_t> size;
    CListFormat format;
    std::string text;
  } cases[] = {
      {std::nullopt, k, ""},
      {0, k, "0KB"},
      {999, k, "1KB"},
      {1000, k, "1KB"},
      {1001, k, "2KB"},
      {1234567, k, "1.235KB"},
      {1234567, CListFormat{true, "\u202f"}, "1\u202f235KB"},
      {3000000000ull, CListFormat{true, ","}, "3,000,000KB"},
      {1234567, CListFormat{false, "."}, "1234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeCellText(c.size, c.format), c.text);
  // A stored size of -1 is none; a file between 2 GB and 4 GB reads back whole.
  EXPECT_EQ(StoredSize(-1), std::nullopt);
  // 3000000000 does not fit in int32 and is stored negative; StoredSize gives back the unsigned
  // value.
  EXPECT_EQ(StoredSize(int32_t(uint32_t(3000000000u))), 3000000000ull);

  // Dates: none for zero, the date alone at midnight, and read back as shown.
  EXPECT_EQ(DateCellText(0), "");
  // Each time must survive formatting and parsing unchanged, including the earliest file time in
  // 1601 and a second before midnight.
  for (const CivilTime& t : {CivilTime{2024, 1, 15, 12, 34, 56}, CivilTime{2024, 12, 31, 0, 0, 0},
                             CivilTime{1601, 1, 1, 0, 0, 0}, CivilTime{2090, 6, 30, 23, 59, 59}}) {
    const double ole = OleDateFromCivil(t);
    const std::string text = DateCellText(ole);
    double back = 0;
    ASSERT_TRUE(ParseDateCellText(text, back)) << text;
    EXPECT_DOUBLE_EQ(back, ole) << text;
  }
  // Midnight shows no time part, so no colon appears.
  EXPECT_EQ(DateCellText(OleDateFromCivil({2024, 12, 31, 0, 0, 0})).find(':'), std::string::npos);
  double unused = 0;
  EXPECT_FALSE(ParseDateCellText("not a date", unused));
}

TEST_F(DetailListTest, AllFilesLoadInBatchesOfEachTable) {
  {
    // Installation 3 has 250 added, 30 deleted and 10 modified files, so the all-files list reads
    // three tables of unequal size.
    CInstallContainer big(m_doc, 3);
    ASSERT_TRUE(big.BeginRecording());
    for (int i = 0; i < 250; ++i) big.RecordAddedFile("C:\\Big", RecordedFile("a" + std::to_string(i)));
    for (int i = 0; i < 30; ++i) big.RecordDeletedFile("C:\\Big", RecordedFile("d" + std::to_string(i)));
    for (int i = 0; i < 10; ++i)
      big.RecordModifiedFile("C:\\Big", RecordedFile("m" + std::to_string(i), 1), RecordedFile("m" + std::to_string(i), 2));
    big.SetName("Big");
    ASSERT_TRUE(big.FinishRecording());
    m_doc.AddInstallation(3, "Big");
  }
  m_tree.Rebuild();
  // Installation 3 is the root's third child.
  CTreeItem_DetailReport* all = Report(m_tree.Root().GetChild(2), {"Alle Dateien"});
  ASSERT_NE(all, nullptr);
  // The query is prepared before the first batch; IsLoaded turns true once every table is read to
  // its end.
  ASSERT_TRUE(all->PrepareQuery());
  int batches = 0;
  std::vector<size_t> counts;
  while (!all->IsLoaded()) {
    ASSERT_TRUE(all->LoadNextBatch());
    counts.push_back(all->GetRowCount());
    ++batches;
  }
  EXPECT_EQ(batches, 3);
  // The counts mean each batch takes up to 100 rows from every table: 100 + 30 + 10 = 140, then
  // 100 more added files, then the last 50.
  EXPECT_EQ(counts, (std::vector<size_t>{140, 240, 290}));
  // Unloading frees the rows; the next selection reads them again.
  all->Unload();
  EXPECT_EQ(all->GetRowCount(), 0u);
  ASSERT_TRUE(all->LoadAll());
  EXPECT_EQ(all->GetRowCount(), 290u);
}

TEST_F(DetailListTest, SortingComparesValuesAndASecondClickReverses) {
  {
    CInstallContainer sizes(m_doc, 3);
    ASSERT_TRUE(sizes.BeginRecording());
    // The sizes make text order differ from numeric order ("10000" comes before "999" as text),
    // and the names differ in letter case.
    sizes.RecordAddedFile("C:\\S", RecordedFile("three", 3000000));
    sizes.RecordAddedFile("C:\\S", RecordedFile("Small", 999));
    sizes.RecordAddedFile("C:\\S", RecordedFile("half", 2500000));
    sizes.RecordAddedFile("C:\\S", RecordedFile("nine", 9000));
    sizes.RecordAddedFile("C:\\S", RecordedFile("ten", 10000));
    sizes.SetName("Sizes");
    ASSERT_TRUE(sizes.FinishRecording());
    m_doc.AddInstallation(3, "Sizes");
  }
  m_tree.Rebuild();
  CTreeItem_DetailReport* added = Report(m_tree.Root().GetChild(2), {"Alle Dateien", "Hinzugefügte Dateien", "C:", "S"});
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(added->LoadAll());
  const CListFormat bytes;
  const CListFormat kilobytes{true, "."};
  // Sorting compares the stored numbers, not the cell texts; the kilobyte cells below show 999
  // rounding up to 1KB.
  added->SortBy(1, bytes);
  EXPECT_EQ(Column(*added, 0), (std::vector<std::string>{"Small", "nine", "ten", "half", "three"}));
  EXPECT_EQ(Column(*added, 1, kilobytes), (std::vector<std::string>{"1KB", "9KB", "10KB", "2.500KB", "3.000KB"}));
  // A second sort on the same column reverses the order; a third restores ascending.
  added->SortBy(1, bytes);
  EXPECT_EQ(Column(*added, 0), (std::vector<std::string>{"three", "half", "ten", "nine", "Small"}));
  EXPECT_FALSE(added->IsSortedAscending());
  added->SortBy(1, bytes);
  EXPECT_EQ(Column(*added, 0), (std::vector<std::string>{"Small", "nine", "ten", "half", "three"}));
  // Names ignore letter case.
  added->SortBy(0, bytes);
  EXPECT_EQ(Column(*added, 0), (std::vector<std::string>{"half", "nine", "Small", "ten", "three"}));
  EXPECT_EQ(added->GetSortColumn(), 0);
  // A reload comes back in record order.
  added->Unload();
  ASSERT_TRUE(added->LoadAll());
  // -1 means no sort column.
  EXPECT_EQ(added->GetSortColumn(), -1);
  EXPECT_EQ(Column(*added, 0), (std::vector<std::string>{"three", "Small", "half", "nine", "ten"}));
}

TEST_F(DetailListTest, DeletingARowDeletesItsRecordOrKeepsBoth) {
  CTreeItem_DetailReport* ini = Loaded({"INI-Dateien"});
  ASSERT_NE(ini, nullptr);
  ASSERT_EQ(ini->GetRowCount(), 3u);
  // Row 1 is the Ports item LPT9:; its record leaves IniUpdateItem in the file as well as the row
  // leaving the list.
  ASSERT_TRUE(ini->DeleteRow(1));
  EXPECT_EQ(Column(*ini, 2), (std::vector<std::string>{"Office", "Lang"}));
  EXPECT_EQ(SqlValue(m_path, "SELECT group_concat(item) FROM IniUpdateItem WHERE instnum = 1"), "Office,Lang");

  // A read-only database keeps the row in the file and in the list.
  m_doc.SetReadOnly(true);
  // The failure's message names the database file, and neither the list nor the table loses a row.
  Status s = ini->DeleteRow(0);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("test.dvc"), std::string::npos) << s.Message();
  EXPECT_EQ(ini->GetRowCount(), 2u);
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM IniUpdateItem WHERE instnum = 1"), "2");
}

}  // namespace
