// sentrack-cli search and report on a database of recorded installations:
// what they print and write, stored searches, and their refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/browser/BrowserTestUtil.h"
#include "tests/cli/CliPrefixTest.h"

namespace {

class SearchCommandTest : public CCliPrefixTest {
 protected:
  // Each test starts from a new database with the sample installations recorded in it. A failed
  // creation stops the test before any command runs.
  void SetUp() override {
    CScriptedMessageBox messages;
    CDelvaneDBDoc doc(messages);
    ASSERT_TRUE(doc.CreateNewDatabase(m_db));
    RecordSampleInstallations(doc);
  }
  // The database option goes right after the subcommand, at begin() + 1, so every args passed here
  // must hold at least the subcommand.
  CliRun Cmd(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--db", m_db});
    return Run(args);
  }
  // m_prefix belongs to the base class and is constructed first, so its directory is available for
  // these paths.
  std::string m_db = m_prefix.Dir() / "sample.dvc";
  std::string m_out = m_prefix.Dir() / "out.txt";
};

}  // namespace

// Each match is one tab-separated line: installation, category and place, with INI matches adding
// the section and key. In these cases text is compared without case, e.g. OFFICE finds Office. A
// search with no match prints nothing and still exits 0.
TEST_F(SearchCommandTest, PrintsTheMatchesWithTheirPlaces) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"search", "--text", "OFFICE", "--match", "exact"}, "Office\tINI entry\tC:\\Windows\\win.ini\tFonts\tOffice\n"},
      {{"search", "--name", ".exe", "--match", "ending"},
       "Office\tFile\tC:\\Program Files\\Office\\word.exe\nPaint\tFile\tC:\\Paint\\paint.exe\n"},
      {{"search", "--size", "less:100"},  // only states that exist count
       "Office\tFile\tC:\\Program Files\\Office\\Data\nOffice\tFile\tC:\\Windows\\win.ini\n"},
      {{"search", "--registry", "logpixels"},
       "Office\tRegistry\tHKEY_CURRENT_CONFIG\\Software\\Fonts\tLogPixels\n"},
      {{"search", "--ini", "de", "--match", "exact"},
       "Office\tINI entry\tC:\\Program Files\\Office\\office.ini\tSettings\tLang\n"},
      {{"search", "--date", "equal:15/01/2024", "--attrib", "a", "--name", "paint"},
       "Paint\tFile\tC:\\Paint\\paint.exe\n"},
      {{"search", "--text", "nowhere"}, ""},
  };
  for (const Case& c : cases) {
    CliRun r = Cmd(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
  }
}

TEST_F(SearchCommandTest, StoredSearchesAndTheirReport) {
  // The name holds an apostrophe, a colon and a slash, to see how a report title renders them.
  CliRun r = Cmd({"search", "--name", "word", "--save", "O'Brien: a/b"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Saving again under the same name fails with exit 1, even though the criteria differ.
  r = Cmd({"search", "--name", "x", "--save", "O'Brien: a/b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sentrack-cli search: Duplicate search name, choose a new name.\n");
  r = Cmd({"search", "--saved", "O'Brien: a/b"});
  EXPECT_EQ(r.out, "Office\tFile\tC:\\Program Files\\Office\\word.exe\n");

  r = Cmd({"report", "--search", "O'Brien: a/b", "--text", "--headings", m_out});
  EXPECT_EQ(r.status, 0) << r.err;
  // 19 characters: the heading cell Installation name, which is 17, plus two tabs.
  EXPECT_EQ(ReadTestFile(m_out).substr(0, 19), "Installation name\t\t");
  EXPECT_NE(ReadTestFile(m_out).find("Office\tFile\tC:\\Program Files\\Office\\word.exe\t"), std::string::npos);
  r = Cmd({"report", "--search", "O'Brien: a/b", "--html", m_out});
  EXPECT_EQ(r.status, 0) << r.err;
  // In HTML the apostrophe becomes &#39;, and the colon and the slash each appear as !.
  EXPECT_NE(ReadTestFile(m_out).find("<B>Search results for O&#39;Brien! a!b</B>"), std::string::npos);
}

TEST_F(SearchCommandTest, ReportsOfACategory) {
  // With ; as the delimiter and ' as the quote, every cell is quoted. The first row's 46
  // characters are 36 for the quoted key, 1 delimiter, 6 for 'Path', 1 delimiter and 2 for an
  // empty cell.
  CliRun r = Cmd({"report", "1", "--text", "--category", "registry", "--delimiter", ";", "--quote", "'", m_out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTestFile(m_out).substr(0, 46), "'HKEY_LOCAL_MACHINE\\Software\\Office';'Path';''");
  r = Cmd({"report", "2", "--html", m_out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadTestFile(m_out).find("C:\\Paint\\paint.exe"), std::string::npos);
  // Printed through the PDF library beside the program.
  r = Cmd({"report", "1", "--pdf", "--category", "registry", m_out});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the %PDF- header is checked, not the content.
  EXPECT_EQ(ReadTestFile(m_out).substr(0, 5), "%PDF-");
}

// A copy of the program without the PDF library beside it says what is
// missing and writes nothing.
TEST_F(SearchCommandTest, APdfWithoutTheLibraryIsRefusedPlainly) {
  // Cli runs the copy passed as its last argument, which sits alone in this new directory.
  const std::string alone = m_prefix.Dir() / "alone";
  ASSERT_EQ(::mkdir(alone.c_str(), 0755), 0);
  const std::string program = alone + "/sentrack-cli";
  WriteTestFile(program, ReadTestFile(SENTRACK_CLI));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  CliRun r = Cli({"--prefix", m_prefix.Prefix().Root(), "report", "--db", m_db, "1", "--pdf", m_out}, program);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A PDF needs the window program's libraries (Qt), which cannot be loaded"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("libsentrack-pdf.so"), std::string::npos) << r.err;
  // No output file may exist after the refusal.
  EXPECT_FALSE(std::filesystem::exists(m_out));
}

// Usage errors exit 2, and failures while running exit 1. An empty expected message matches any
// stderr, since find of an empty string returns 0, so report 9 is checked only for its status.
TEST_F(SearchCommandTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"search"}, 2, "nothing to search for"},
      {{"search", "--text", "a", "--name", "b"}, 2, "--text looks in every cell and stands alone"},
      {{"search", "--size", "under:5"}, 2, "--size takes less:A"},
      {{"search", "--size", "less:99999999999"}, 2, "is too large"},
      {{"search", "--date", "less:2024/01/01"}, 2, "is no date of the form DD/MM/YYYY"},
      {{"search", "--attrib", "RX"}, 2, "--attrib takes the letters"},
      {{"search", "--match", "fuzzy", "--text", "a"}, 2, "--match takes containing"},
      {{"search", "--saved", "none"}, 1, "No search called \"none\""},
      {{"report", "1", m_out}, 2, "give exactly one of --html, --text and --pdf"},
      {{"report", "1", "--html", "--pdf", m_out}, 2, "give exactly one of"},
      {{"report", "9", "--html", m_out}, 1, ""},
      {{"report", "1", "--html", "--category", "fonts", m_out}, 2, "--category takes files"},
      {{"report", "1", "--html", m_prefix.Dir() / "missing/x.html"}, 1, "could not be created"},
  };
  for (const Case& c : cases) {
    CliRun r = Cmd(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}
