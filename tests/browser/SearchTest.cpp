// Saved searches: the matching rules as tables, storing and deleting
// searches, and a search run over recorded installations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/Search.h"
#include "database/ValueFormats.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

using M = ETextMatch;
using C = EComparison;

// A file row of a table with its states.
CFileRow File(CFileRow::ETable table, const std::string& dir, const std::string& name, CFileState before,
              CFileState after) {
  // The row has a null owner and index 0, so these matcher tests need no database or tree; only
  // the table, location and states set below play a part.
  CFileRow row(nullptr, 0, table, EFileColumns::kBoth, true);
  // The directory keeps its trailing backslash, so directory plus name gives the full path that
  // the name criterion searches.
  row.SetLocation(dir, 1, name);
  // An empty {} state stands for the side a table lacks: added rows have no before state and
  // deleted rows no after state.
  row.SetStates(before, after);
  return row;
}

// Converts a civil time, with seconds zero, to the OLE date (days as a double) that the date rules
// and ParseSearchDate work with.
double Day(int y, int m, int d, int h = 0, int min = 0) { return OleDateFromCivil(CivilTime{y, m, d, h, min, 0}); }

}  // namespace

// kNone never matches, even with an empty criterion, and case folding covers German umlauts and
// Greek capitals as well as ASCII.
TEST(SearchTest, TextMatchingIgnoresCaseAlsoBeyondAscii) {
  struct Case {
    M type;
    std::string criterion, text;
    bool match;
  } cases[] = {
      {M::kNone, "", "anything", false},
      {M::kContaining, "WORD", "msword.exe", true},
      {M::kStartingWith, "ms", "MSWORD.EXE", true},
      {M::kStartingWith, "word", "msword.exe", false},
      {M::kEndingWith, ".EXE", "msword.exe", true},
      {M::kExactly, "MSWORD.EXE", "msword.exe", true},
      {M::kExactly, "msword", "msword.exe", false},
      {M::kContaining, "o'brien", "C:\\Users\\O'Brien\\x", true},
      {M::kExactly, "ÄRGER.TXT", "ärger.txt", true},
      {M::kContaining, "ΣΟΦΙΑ", "σοφια.doc", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CTextMatcher(c.type, c.criterion).Matches(c.text), c.match) << c.criterion << " / " << c.text;
  // Integers outside the enum's range map to kNone, for the text match (-3) and the comparison (9)
  // alike.
  EXPECT_EQ(TextMatchOf(-3), M::kNone);
  EXPECT_EQ(ComparisonOf(9), C::kNone);
}

// kLess holds for equal versions too ("4.0" against "4.0") while kGreater is strict; a version
// with fewer parts ranks below a longer one with the same leading parts, so "4" is less than "4.0"
// but not equal to it.
TEST(SearchTest, TheVersionRule) {
  struct Case {
    C type;
    std::string v, lo, hi;
    bool match;
  } cases[] = {
      {C::kLess, "4.0", "4.0", "", true},      {C::kLess, "3.99", "4.0", "", true},
      {C::kLess, "4.0.1", "4.0", "", false},   {C::kGreater, "4.0.1", "4.0", "", true},
      {C::kGreater, "4.1", "4.0", "", true},   {C::kGreater, "4.0", "4.0", "", false},
      {C::kLess, "4", "4.0", "", true},        {C::kEqual, "4", "4.0", "", false},
      {C::kEqual, "4.0.2", "4.0.2", "", true}, {C::kBetween, "4.5", "4.0", "5.0", true},
      {C::kBetween, "5.1", "4.0", "5.0", false},
      // Digit runs beyond 64 bits are clamped, not wrapped.
      {C::kGreater, "99999999999999999999999.1", "18446744073709551614", "", true},
  };
  // Clamping turns the oversized first part into the largest 64-bit value, 18446744073709551615,
  // one above the bound 18446744073709551614, so kGreater holds; a wrapped value would have been
  // small.
  for (const Case& c : cases) EXPECT_EQ(CompareVersion(c.type, c.v, c.lo, c.hi), c.match) << c.v << " " << c.lo;
  // An empty version gives one zero part; each part keeps only its leading digits, so "x2" gives 0
  // and "3b" gives 3.
  EXPECT_EQ(SplitVersion(""), std::vector<uint64_t>{0});
  EXPECT_EQ(SplitVersion("1.x2.3b"), (std::vector<uint64_t>{1, 0, 3}));
}

TEST(SearchTest, SizesAndDatesCompare) {
  // kLess is strict for sizes; the last argument is the upper bound, used only by kBetween, and
  // its bounds are inclusive (200 lies in 100..200).
  EXPECT_TRUE(CompareSize(C::kLess, 99, 100, 0));
  EXPECT_FALSE(CompareSize(C::kLess, 100, 100, 0));
  EXPECT_TRUE(CompareSize(C::kBetween, 200, 100, 200));
  // Sizes compare as 64-bit values: 5,000,000,000 exceeds the largest 32-bit value, 4,294,967,295,
  // and still compares greater.
  EXPECT_TRUE(CompareSize(C::kGreater, 5'000'000'000ull, 4'294'967'295ull, 0));
  // By whole days: 23:59 on the bound day equals the bound.
  EXPECT_TRUE(CompareDate(C::kEqual, Day(2024, 1, 15, 23, 59), Day(2024, 1, 15), 0));
  // 23:59 falls on the bound day, so as a whole day it is not less than the bound.
  EXPECT_FALSE(CompareDate(C::kLess, Day(2024, 1, 15, 23, 59), Day(2024, 1, 15), 0));
  // Equal lower and upper bounds cover that whole day, so noon on it lies between them.
  EXPECT_TRUE(CompareDate(C::kBetween, Day(2024, 1, 15, 12), Day(2024, 1, 15), Day(2024, 1, 15)));
  // A zero date lies before the bound and so is not greater.
  EXPECT_FALSE(CompareDate(C::kGreater, 0, Day(2024, 1, 15), 0));

  double d = 0;
  EXPECT_TRUE(ParseSearchDate("03/02/2024", d));
  EXPECT_EQ(d, Day(2024, 2, 3));  // day first, whatever the locale
  EXPECT_EQ(SearchDateText(d), "03/02/2024");
  EXPECT_TRUE(ParseSearchDate("2024-02-03", d));
  // 31 February is refused rather than rolled over into March.
  EXPECT_FALSE(ParseSearchDate("31/02/2024", d));
  // An unfilled placeholder pattern is refused.
  EXPECT_FALSE(ParseSearchDate("__/__/____", d));
  uint32_t size = 0;
  // A trailing unit word is accepted; 4294967295 is the largest uint32_t, and one more is an
  // error.
  EXPECT_TRUE(ParseSearchSize("4294967295 bytes", size).IsOk());
  EXPECT_EQ(size, 4294967295u);
  EXPECT_FALSE(ParseSearchSize("4294967296", size).IsOk());
  // "none" is accepted and reads as a size of 0.
  EXPECT_TRUE(ParseSearchSize("none", size).IsOk());
  EXPECT_EQ(size, 0u);
}

// The file criteria look only at the states a file has.
TEST(SearchTest, FileCriteriaUseTheStatesTheFileHas) {
  // The fields are size, attributes, date and version; only small carries R, and both carry A.
  const CFileState small{50, "RA", Day(2024, 1, 15), "1.0", ""};
  const CFileState large{5000, "A", Day(2024, 3, 1), "2.5", ""};
  const CFileRow added = File(CFileRow::ETable::kAdded, "C:\\Program Files\\Office\\", "word.exe", {}, large);
  const CFileRow deleted = File(CFileRow::ETable::kDeleted, "C:\\Old\\", "gone.txt", small, {});
  const CFileRow modified = File(CFileRow::ETable::kUpdated, "C:\\Windows\\", "win.ini", small, large);
  struct Case {
    const char* what;
    CSearchCriteria c;
    bool added, deleted, modified;
  };
  // The detailed criteria apply only with findAll off, so each case starts from that and sets one
  // criterion.
  auto advanced = [](auto set) {
    CSearchCriteria c;
    c.findAll = false;
    set(c);
    return c;
  };
  // Size, version and date pass when any present state passes (the updated row passes size < 100
  // on its before state). Read-only must hold in every present state, so the updated row, whose
  // after state lacks R, fails it.
  const Case cases[] = {
      {"size < 100 ignores the missing state", advanced([](auto& c) { c.sizeType = C::kLess, c.size = 100; }), false,
       true, true},
      {"name containing the directory", advanced([](auto& c) { c.fileNameType = M::kContaining, c.fileNameValue = "OFFICE"; }),
       true, false, false},
      {"read-only in every state", advanced([](auto& c) { c.readOnly = true; }), false, true, false},
      {"archive in every state", advanced([](auto& c) { c.archive = true; }), true, true, true},
      {"version below 2", advanced([](auto& c) { c.versionType = C::kLess, c.version = "2"; }), false, true, true},
      {"date after February", advanced([](auto& c) { c.dateType = C::kGreater, c.date = Day(2024, 2, 1); }), true,
       false, true},
      {"simple search in any cell", [] {
         CSearchCriteria c;
         // A simple search matches "2.5" in the version cell of the after state, which the added
         // and updated rows carry.
         c.findAllType = M::kContaining;
         c.findAllValue = "2.5";
         return c;
       }(), true, false, true},
      {"simple search without a match kind", [] {
         CSearchCriteria c;
         // findAllType keeps its default, so nothing matches, although word.exe contains "word".
         c.findAllValue = "word";
         return c;
       }(), false, false, false},
  };
  for (const Case& c : cases) {
    const CSearchMatcher matcher(c.c);
    EXPECT_EQ(matcher.MatchesFile(added, {}), c.added) << c.what;
    EXPECT_EQ(matcher.MatchesFile(deleted, {}), c.deleted) << c.what;
    EXPECT_EQ(matcher.MatchesFile(modified, {}), c.modified) << c.what;
  }
}

TEST(SearchTest, RegistryAndIniCriteria) {
  CSearchCriteria c;
  c.findAll = false;
  c.registryType = M::kExactly;
  c.registryValue = "path";
  c.iniType = M::kStartingWith;
  c.iniValue = "office";
  const CSearchMatcher matcher(c);
  // kExactly compares the value name "Path" without regard to case.
  EXPECT_TRUE(matcher.MatchesRegistry({"HKEY_LOCAL_MACHINE\\Software", "Path", kNoPreData, "x"}));
  // "Path" inside the key does not count; only the value name is compared.
  EXPECT_FALSE(matcher.MatchesRegistry({"HKEY_LOCAL_MACHINE\\Path\\x", "Other", "", ""}));
  // Section, item and data count; the INI file's name does not.
  EXPECT_TRUE(matcher.MatchesIni({"C:\\win.ini", "Fonts", "Office", "", "office.fon"}));
  EXPECT_FALSE(matcher.MatchesIni({"office.ini", "Settings", "Lang", "", "de"}));
}

TEST(SearchTest, TheReportTitleNamesOneFile) {
  // The colon, the backslash and the slash each become '!', so the title names one file.
  EXPECT_EQ(SearchReportTitle("C:\\Temp/x"), "Suchergebnisse für C!!Temp!x");
}

class SearchRunTest : public ::testing::Test {
 protected:
  // SetUp builds a database with the sample installations and rebuilds the tree, so that the tree
  // holds the search container.
  void SetUp() override {
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_dir / "test.dvc"));
    RecordSampleInstallations(m_doc);
    m_tree.Rebuild();
  }
  CSearchContainer* Searches() {
    CSearchContainer* searches = m_tree.GetSearchContainer();
    // Populate runs on every call, so searches stored since the tree was built appear as children.
    searches->Populate();
    return searches;
  }
  std::vector<std::string> Results(CSearch& search) {
    EXPECT_TRUE(search.LoadAll());
    std::vector<std::string> lines;
    for (size_t i = 0; i < search.GetRowCount(); ++i) {
      std::string line;
      // Cells 0, 1, 2 and 4 are joined with '|', with no separator before the first; cell 3 is
      // left out.
      for (int c : {0, 1, 2, 4}) line += (c ? "|" : "") + search.GetRow(i)->GetColumnText(c, {});
      lines.push_back(line);
    }
    return lines;
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  // Members are built in declaration order, so m_messages exists before m_doc takes it and m_doc
  // before m_tree.
  CDelvaneDBDoc m_doc{m_messages};
  CInstallationTree m_tree{m_doc};
};

TEST_F(SearchRunTest, ASearchIsStoredOnceReadBackRunAndDeleted) {
  CSearchCriteria c;
  c.name = "Bob's \"office\"";
  c.findAllType = M::kContaining;
  c.findAllValue = "OFFICE";
  EXPECT_TRUE(CSearchContainer::StoreSearch(m_doc, c));
  // A second store under the same name is refused with kAlreadyExists.
  Status again = CSearchContainer::StoreSearch(m_doc, c);
  EXPECT_EQ(again.GetCode(), Status::Code::kAlreadyExists);
  c.name = "";
  // An empty name is refused with kInvalidArgument.
  EXPECT_EQ(CSearchContainer::StoreSearch(m_doc, c).GetCode(), Status::Code::kInvalidArgument);

  CSearchContainer* searches = Searches();
  ASSERT_EQ(searches->GetChildCount(), 1u);
  auto* search = dynamic_cast<CSearch*>(searches->GetChild(0));
  ASSERT_TRUE(search);
  // The apostrophe and the double quotes in the name come back unchanged.
  EXPECT_EQ(search->GetLabel(), "Bob's \"office\"");
  EXPECT_EQ(search->GetColumns().size(), 11u);
  // Office's files, then its registry value, then its INI items; Paint has
  // none. (Cell 4: the size after, the data before, the INI item.)
  EXPECT_EQ(Results(*search), (std::vector<std::string>{
                                  "Office|Datei|C:\\Program Files\\Office\\word.exe|4096",
                                  "Office|Datei|C:\\Program Files\\Office\\Data|0",
                                  "Office|Datei|C:\\Program Files\\Office\\Data\\normal.dot|100",
                                  "Office|Registry|HKEY_LOCAL_MACHINE\\Software\\Office|",
                                  "Office|INI-Eintrag|C:\\Windows\\win.ini|Office",
                                  "Office|INI-Eintrag|C:\\Program Files\\Office\\office.ini|Lang",
                              }));
  EXPECT_TRUE(search->DeleteWithConfirm(false));
  // A second delete of the same search returns false.
  EXPECT_FALSE(search->DeleteWithConfirm(false));
}

// The container is recognised by its kind, not its label.
TEST_F(SearchRunTest, AnInstallationNamedLikeTheContainerIsSearched) {
  CTreeItem* office = m_tree.Root().GetChild(0);
  // The first installation is renamed to the label "Suchen..." that the search container uses.
  ASSERT_TRUE(office->Rename("Suchen..."));
  CSearchCriteria c;
  c.name = "exe";
  c.findAll = false;
  c.fileNameType = M::kEndingWith;
  c.fileNameValue = ".EXE";
  ASSERT_TRUE(CSearchContainer::StoreSearch(m_doc, c));
  auto* search = dynamic_cast<CSearch*>(Searches()->GetChild(0));
  ASSERT_TRUE(search);
  std::vector<std::string> results = Results(*search);
  ASSERT_EQ(results.size(), 2u);
  // The 15 characters are "Suchen..." (9), the separator and "Datei" (5); for Paint, 5 + 1 + 5
  // gives 11.
  EXPECT_EQ(results[0].substr(0, 15), "Suchen...|Datei");
  EXPECT_EQ(results[1].substr(0, 11), "Paint|Datei");
}

TEST_F(SearchRunTest, AReadOnlyDatabaseSaysWhyNothingIsStored) {
  // With the database read-only, storing fails with its own message, not with the duplicate code.
  m_doc.SetReadOnly(true);
  CSearchCriteria c;
  c.name = "x";
  Status s = CSearchContainer::StoreSearch(m_doc, c);
  EXPECT_FALSE(s);
  EXPECT_NE(s.GetCode(), Status::Code::kAlreadyExists);
  EXPECT_NE(s.Message().find("nicht gespeichert"), std::string::npos) << s.Message();
}
