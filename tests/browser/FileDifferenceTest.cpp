// The difference of a modified text file: its stored contents found for the
// file (directory and name), split into lines and aligned line by line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "browser/FileDifference.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// ---- Lines ----------------------------------------------------------------

TEST(FileDifferenceLinesTest, SplitsAtLineFeedsKeepingWholeLines) {
  const std::string longLine(40000, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},                      // a line feed at the end starts no empty line
      {"one\r\ntwo\r\n", {"one", "two"}},      // Windows line ends
      {"one\n\ntwo", {"one", "", "two"}},      // an empty line in the middle stays
      {"\n", {""}},
      {"a\rb\nc", {"a\rb", "c"}},              // a carriage return alone ends no line
      {"mixed\r\nunix\nend\r", {"mixed", "unix", "end\r"}},
      {longLine + "\nshort", {longLine, "short"}},  // no line is cut
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << "text: " << c.text.substr(0, 40);
}

TEST(FileDifferenceLinesTest, StoredTextsAreShownAsUtf8) {
  EXPECT_EQ(DecodeStoredText("gr\xC3\xBCn"), "gr\xC3\xBCn");             // UTF-8 stays
  EXPECT_EQ(DecodeStoredText("gr\xFCn \x80 \x93x\x94"),                   // Windows-1252
            "gr\xC3\xBCn \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
  EXPECT_EQ(DecodeStoredText("plain"), "plain");
}

// ---- Alignment ------------------------------------------------------------

// The aligned lists as rows "left | right", each side its status number and
// its line ("1:b | 3:").
std::vector<std::string> Rows(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  CLineAlignment alignment = AlignLines(a, b);
  EXPECT_EQ(alignment.before.size(), alignment.after.size());
  std::vector<std::string> rows;
  for (size_t n = 0; n < alignment.before.size() && n < alignment.after.size(); ++n) {
    auto side = [](const CAlignedLine& e, const std::vector<std::string>& lines) {
      return std::to_string(int(e.status)) + ":" + (e.line >= 0 ? lines[size_t(e.line)] : "");
    };
    rows.push_back(side(alignment.before[n], a) + " | " + side(alignment.after[n], b));
  }
  return rows;
}

TEST(FileDifferenceAlignTest, LinesAreAlignedStepByStep) {
  struct Case {
    const char* what;
    std::vector<std::string> before, after, rows;
  } cases[] = {
      {"the same lines", {"a", "b"}, {"a", "b"}, {"0:a | 0:a", "0:b | 0:b"}},
      // Every line before stays, in order: nothing red, fillers left of the
      // green insertions.
      {"insertions only",
       {"a", "b", "c"},
       {"a", "x", "b", "y", "z", "c", "w"},
       {"0:a | 0:a", "3: | 2:x", "0:b | 0:b", "3: | 2:y", "3: | 2:z", "0:c | 0:c", "3: | 2:w"}},
      {"insertions at the start", {"b"}, {"a", "b"}, {"3: | 2:a", "0:b | 0:b"}},
      {"deletions", {"a", "b", "c", "d"}, {"a", "d"}, {"0:a | 0:a", "1:b | 3:", "1:c | 3:", "0:d | 0:d"}},
      {"a deleted last line", {"a", "b"}, {"a"}, {"0:a | 0:a", "1:b | 3:"}},
      {"a replaced line", {"a", "b", "c"}, {"a", "x", "c"}, {"0:a | 0:a", "1:b | 3:", "3: | 2:x", "0:c | 0:c"}},
      {"lines compare with their case", {"Key=1"}, {"key=1"}, {"1:Key=1 | 3:", "3: | 2:key=1"}},
      // A line moved up: the lines before it count as deleted, and come back
      // as inserted after it.
      {"a line moved up",
       {"a", "b", "c"},
       {"c", "a", "b"},
       {"1:a | 3:", "1:b | 3:", "0:c | 0:c", "3: | 2:a", "3: | 2:b"}},
      {"repeated lines", {"x", "a", "x"}, {"a", "x", "x"}, {"1:x | 3:", "0:a | 0:a", "0:x | 0:x", "3: | 2:x"}},
      {"an empty file before", {}, {"a", "b"}, {"3: | 2:a", "3: | 2:b"}},
      {"an empty file after", {"a"}, {}, {"1:a | 3:"}},
      {"two empty files", {}, {}, {}},
      {"empty lines", {"", "a"}, {"a", ""}, {"1: | 3:", "0:a | 0:a", "3: | 2:"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.before, c.after), c.rows) << c.what;
}

// The rule as written, searching from the current line every time.
CLineAlignment AlignBySearching(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  CLineAlignment out;
  auto onlyBefore = [&](int32_t m) {
    out.before.push_back({LineStatus::kBeforeOnly, m});
    out.after.push_back({LineStatus::kFiller, -1});
  };
  auto onlyAfter = [&](int32_t m) {
    out.before.push_back({LineStatus::kFiller, -1});
    out.after.push_back({LineStatus::kAfterOnly, m});
  };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      out.before.push_back({LineStatus::kSame, int32_t(i++)});
      out.after.push_back({LineStatus::kSame, int32_t(j++)});
      continue;
    }
    size_t k = i;
    while (k < a.size() && a[k] != b[j]) ++k;
    if (k < a.size()) {
      for (; i < k; ++i) onlyBefore(int32_t(i));
      continue;
    }
    k = j;
    while (k < b.size() && b[k] != a[i]) ++k;
    if (k < b.size()) {
      for (; j < k; ++j) onlyAfter(int32_t(j));
      continue;
    }
    onlyBefore(int32_t(i++));
    onlyAfter(int32_t(j++));
  }
  for (; i < a.size(); ++i) onlyBefore(int32_t(i));
  for (; j < b.size(); ++j) onlyAfter(int32_t(j));
  return out;
}

TEST(FileDifferenceAlignTest, AlignmentIsTheRuleAsWrittenForAnyFiles) {
  // Files of few distinct lines, so that lines repeat and are found far
  // ahead: what the remembered search positions must get right.
  std::mt19937 random(18);
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> a(random() % 12), b(random() % 12);
    for (auto& line : a) line = std::string(1, char('a' + random() % 4));
    for (auto& line : b) line = std::string(1, char('a' + random() % 4));
    CLineAlignment fast = AlignLines(a, b);
    CLineAlignment slow = AlignBySearching(a, b);
    ASSERT_EQ(fast.before, slow.before) << "round " << round;
    ASSERT_EQ(fast.after, slow.after) << "round " << round;
  }
}

// ---- Finding the stored contents -------------------------------------------

class FileDifferenceLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir / "diff.dvc";
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_path));
    CInstallContainer setup(m_doc, 1, &m_machine.Fs());
    ASSERT_TRUE(setup.BeginRecording());
    // Two files of one name in two directories, each with its contents, a
    // third one without, and a name that needs quoting.
    RecordModifiedTextFile(setup, m_machine, "C:\\Windows", "win.ini", "[fonts]\r\n", "[fonts]\r\nArial=1\r\n");
    RecordModifiedTextFile(setup, m_machine, "C:\\Program Files\\App", "win.ini", "app=1\n", "app=2\n");
    setup.RecordModifiedFile("C:\\Temp", RecordedFile("win.ini", 10), RecordedFile("win.ini", 20));
    RecordModifiedTextFile(setup, m_machine, "C:\\Windows", "it's.ini", "a\n", "a\nb\n");
    setup.SetName("Setup");
    ASSERT_TRUE(setup.FinishRecording()) << setup.RecordingStatus().Message();
    m_doc.AddInstallation(1, "Setup");
  }

  // The directory key of a path in installation 1.
  int32_t Key(const std::string& path) {
    return std::stoi(SqlValue(m_path, "SELECT parent_directory_key FROM FileParentDirectories WHERE instnum = 1 AND "
                                      "parent_directory = '" + path + "'"));
  }

  CTestMachine m_machine;
  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CDelvaneDBDoc m_doc{m_messages};
  std::string m_path;
};

TEST_F(FileDifferenceLookupTest, EachFileOfANameShowsItsOwnContents) {
  struct Case {
    std::string directory, name;
    std::string path, before, after;
  } cases[] = {
      {"C:\\Windows", "win.ini", "C:\\Windows\\win.ini", "[fonts]", "[fonts]\r\nArial=1"},
      {"C:\\Program Files\\App", "win.ini", "C:\\Program Files\\App\\win.ini", "app=1", "app=2"},
      // Names compare ignoring letter case, as Windows compares them.
      {"C:\\Program Files\\App", "WIN.INI", "C:\\Program Files\\App\\WIN.INI", "app=1", "app=2"},
      {"C:\\Windows", "it's.ini", "C:\\Windows\\it's.ini", "a", "a\nb"},
  };
  for (const Case& c : cases) {
    CFileDifference difference;
    Status s = LoadFileDifference(m_doc, 1, Key(c.directory), c.name, difference);
    ASSERT_TRUE(s) << c.path << ": " << s.Message();
    EXPECT_EQ(difference.path, c.path);
    EXPECT_EQ(difference.before, c.before) << c.path;  // stored texts end without white space
    EXPECT_EQ(difference.after, c.after) << c.path;
    EXPECT_FALSE(difference.matchedByName);
  }
  EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(FileDifferenceLookupTest, AFileWithoutStoredContentsIsSaidSo) {
  struct Case {
    int32_t instnum;
    std::string directory, name;
  } cases[] = {
      {1, "C:\\Temp", "win.ini"},        // recorded without contents
      {1, "C:\\Windows", "system.ini"},  // no such file
      {1, "C:\\Windows", "' or ''='"},   // a name that would widen an unquoted filter
      {2, "C:\\Windows", "win.ini"},     // no such installation
  };
  for (const Case& c : cases) {
    CFileDifference difference;
    Status s = LoadFileDifference(m_doc, c.instnum, c.instnum == 1 ? Key(c.directory) : 0, c.name, difference);
    EXPECT_EQ(s.GetCode(), Status::Code::kNotFound) << c.name << ": " << s.Message();
    EXPECT_NE(s.Message().find(c.name), std::string::npos) << s.Message();
    EXPECT_TRUE(difference.before.empty() && difference.after.empty());
  }
  // The text in the user's language (the tests read German).
  CFileDifference difference;
  Status s = LoadFileDifference(m_doc, 1, Key("C:\\Temp"), "win.ini", difference);
  EXPECT_EQ(s.Message(), "Für C:\\Temp\\win.ini sind keine Dateiinhalte gespeichert.");
}

TEST_F(FileDifferenceLookupTest, ARowThatCannotBeReadIsToldWithThePath) {
  // Binary data where the program stores text: a damaged file.
  RunSql(m_path, "UPDATE FileDetail SET pre_copy = x'00ff' WHERE filename = 'it''s.ini'");
  CFileDifference difference;
  Status s = LoadFileDifference(m_doc, 1, Key("C:\\Windows"), "it's.ini", difference);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.Message().rfind("Öffnen nicht möglich C:\\Windows\\it's.ini: ", 0), 0u) << s.Message();
  EXPECT_NE(s.Message().find("FileDetail"), std::string::npos) << s.Message();
  EXPECT_TRUE(m_messages.Messages().empty()) << "told once, by the window";
}

// A file of this format written before FileDetail kept the directory: the
// rows of installation 1 lose it, a second installation has one file.
class OlderFileDetailTest : public FileDifferenceLookupTest {
 protected:
  void SetUp() override {
    FileDifferenceLookupTest::SetUp();
    CInstallContainer single(m_doc, 2, &m_machine.Fs());
    ASSERT_TRUE(single.BeginRecording());
    RecordModifiedTextFile(single, m_machine, "C:\\Windows", "system.ini", "[boot]\n", "[boot]\nshell=x\n");
    single.SetName("Single");
    ASSERT_TRUE(single.FinishRecording());
    m_doc.CloseDatabase();
    RunSql(m_path, "ALTER TABLE FileDetail DROP COLUMN parent_directory_key");
  }
};

TEST_F(OlderFileDetailTest, OpeningAddsTheColumnAndOldRowsAreMatchedByAUniqueName) {
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  EXPECT_TRUE(m_messages.Messages().empty()) << "the column is added without a question";
  EXPECT_EQ(RunSql(m_path, "SELECT name FROM pragma_table_info('FileDetail') ORDER BY cid"),
            (SqlRows{{"instnum"}, {"filename"}, {"pre_copy"}, {"post_copy"}, {"parent_directory_key"}}));
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM FileDetail WHERE parent_directory_key IS NULL"), "4");

  // The only modified file of its name with contents.
  CFileDifference difference;
  Status s = LoadFileDifference(m_doc, 2, 1, "system.ini", difference);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(difference.path, "C:\\Windows\\system.ini");
  EXPECT_EQ(difference.before, "[boot]");
  EXPECT_EQ(difference.after, "[boot]\nshell=x");
  EXPECT_TRUE(difference.matchedByName);
  ASSERT_TRUE(LoadFileDifference(m_doc, 1, Key("C:\\Windows"), "it's.ini", difference));
  EXPECT_EQ(difference.after, "a\nb");

  // Two files of the name have contents: neither gets the other's.
  for (const char* directory : {"C:\\Windows", "C:\\Program Files\\App"}) {
    s = LoadFileDifference(m_doc, 1, Key(directory), "win.ini", difference);
    EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported) << s.Message();
    EXPECT_EQ(s.Message().rfind("Die gespeicherten Inhalte von " + std::string(directory) + "\\win.ini lassen sich "
                                "keiner einzelnen Datei zuordnen", 0), 0u) << s.Message();
  }
  // A file without contents does not take the contents of its namesake.
  s = LoadFileDifference(m_doc, 1, Key("C:\\Temp"), "win.ini", difference);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported) << s.Message();

  // What is recorded from now on names its directory.
  CInstallContainer later(m_doc, 3, &m_machine.Fs());
  ASSERT_TRUE(later.BeginRecording());
  RecordModifiedTextFile(later, m_machine, "C:\\Windows", "win.ini", "x\n", "y\n");
  RecordModifiedTextFile(later, m_machine, "C:\\Other", "win.ini", "p\n", "q\n");
  later.SetName("Later");
  ASSERT_TRUE(later.FinishRecording());
  ASSERT_TRUE(LoadFileDifference(m_doc, 3, 2, "win.ini", difference));
  EXPECT_EQ(difference.path, "C:\\Other\\win.ini");
  EXPECT_EQ(difference.after, "q");
  EXPECT_FALSE(difference.matchedByName);
}

TEST_F(OlderFileDetailTest, AFileThatCannotBeWrittenIsReadWithoutTheColumn) {
  // A damaged file opens read-only and is never written: it keeps its layout.
  DamageIndexPage(m_path, "key_added_files_instnum");
  const std::string bytes = ReadTestFile(m_path);
  ASSERT_TRUE(m_doc.OpenDatabase(m_path));
  ASSERT_TRUE(m_doc.IsReadOnly());
  CFileDifference difference;
  Status s = LoadFileDifference(m_doc, 2, 1, "system.ini", difference);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(difference.after, "[boot]\nshell=x");
  EXPECT_TRUE(difference.matchedByName);
  s = LoadFileDifference(m_doc, 1, Key("C:\\Windows"), "win.ini", difference);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported) << s.Message();
  m_doc.CloseDatabase();
  EXPECT_EQ(ReadTestFile(m_path), bytes);
}

}  // namespace
