// Searches, reports and printing in the explorer window: the search form
// (dialog 130) in both languages, a search added and listed, the list
// exported as HTML and text (dialog 179), and lists and the tree printed to
// PDF files where there is no printer, their pages counted and drawn as
// pictures (pdftoppm) for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPdfWriter>
#include <QTreeView>

#include <cstdlib>
#include <regex>

#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/ReportCommands.h"
#include "browser/gui/SearchForm.h"
#include "database/gui/DelvaneDocument.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/Resources.h"
#include "shell/SentrackApp.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/gui/ExplorerTestUtil.h"
#include "tests/gui/GuiTestUtil.h"
#include "tools/LanguageLibrary.h"

namespace {

// The pages of a PDF file: its page objects.
int PdfPages(const std::string& path) {
  // The whole file is read as text, and pages are counted by their dictionary type instead of by
  // parsing the PDF structure.
  const std::string pdf = ReadTestFile(path);
  // The character after "Page" must not be "s", so "/Type /Pages" (the node of the page tree) is
  // not counted and only the page objects are; "\s*" accepts the names written with or without
  // spaces between them.
  const std::regex page("/Type\\s*/Page[^s]");
  // std::distance over the match iterators gives the number of non-overlapping matches, which is
  // the page count.
  return int(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// Draws the first pages of a PDF file as PNG pictures beside the window grabs.
void RenderPdf(const std::string& path, const std::string& name) {
  // The pictures go to the directory named by this environment variable, or to a fixed folder
  // under /tmp when it is unset or empty.
  std::string dir = GetEnv("SENTRACK_GRAB_DIR");
  if (dir.empty()) dir = "/tmp/sentrack-grabs";
  // "-r 50" draws at 50 dots per inch and "-l 2" stops after the second page; the tool adds the
  // page number and ".png" to the given prefix, and its error output is discarded.
  const std::string command = "pdftoppm -r 50 -l 2 -png '" + path + "' '" + dir + "/" + name + "' 2>/dev/null";
  // A failed drawing is only reported on stderr; the test itself does not fail because of it.
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "pdftoppm did not draw %s\n", path.c_str());
}

// Each test gets a temporary machine with the sample database opened in an explorer window,
// scripted message answers, and a file path that every file question is answered with.
class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_machine.Dir() / "Aufgezeichnet.dvc";
    // ASSERT_NO_FATAL_FAILURE ends SetUp, and with it the test, when the helper's own assertions
    // fail; the helper fills m_app and m_view.
    ASSERT_NO_FATAL_FAILURE(OpenSampleExplorer(m_path, m_messages, m_app, m_view));
    // The window is given a fixed size and shown, so its grabs and the isVisible checks see a
    // window that has been laid out.
    m_view->resize(900, 520);
    m_view->show();
  }
  void TearDown() override {
    // m_app can still be null if SetUp failed before the program was made.
    if (m_app) m_app->ExitInstance();
  }
  // Walks the tree from its root, one label per level, and expands each found level before reading
  // its rows; the index of the last label is returned.
  QModelIndex Find(const std::vector<std::string>& labels) {
    QAbstractItemModel* model = m_view->Tree()->model();
    QModelIndex parent;
    for (const std::string& label : labels) {
      if (parent.isValid()) m_view->Tree()->expand(parent);
      QModelIndex found;
      for (int row = 0; row < model->rowCount(parent); ++row) {
        // A later row with the same label overwrites an earlier match, so with duplicate labels
        // the last one is chosen.
        if (model->index(row, 0, parent).data().toString().toStdString() == label) found = model->index(row, 0, parent);
      }
      // A missing label is recorded as a non-fatal failure that names it; the parent then becomes
      // invalid, so the next label is looked for among the top-level rows.
      EXPECT_TRUE(found.isValid()) << label;
      parent = found;
    }
    return parent;
  }
  // Files are chosen as m_file; there is no printer unless m_printer.
  ReportDialogs Answered() {
    ReportDialogs d = StandardReportDialogs();
    // The name the program proposes is kept in m_proposed for the tests to check; the answer is
    // always m_file, and returning true means the choice was accepted.
    d.chooseFile = [this](QWidget*, const std::string& proposed, const char*, uint32_t, std::string& path) {
      m_proposed = proposed;
      path = m_file;
      return true;
    };
    d.textOptions = [](QWidget*, CTextExportOptions& options) {
      // The fields are separated by semicolons and quoted with double quotes, which is what the
      // text export check below expects.
      options = TextExportOptionsOf(true, ";", "\"", true);
      return true;
    };
    // With no default printer, printing asks the scripted message box whether to write a PDF file
    // to m_file instead.
    d.hasDefaultPrinter = [] { return false; };
    return d;
  }
  template <typename T>
  T* Control(CSearchForm* form, uint32_t id) {
    // qobject_cast gives null when the id has no widget or the widget is of another type.
    return qobject_cast<T*>(form->Item(id));
  }

  CGuiTestMachine m_machine;
  std::string m_path;
  CScriptedMessageBox m_messages;
  std::unique_ptr<CSentrackApp> m_app;
  CDelvaneTreeView* m_view = nullptr;
  // Every test sets this before the export or print whose file question it answers.
  std::string m_file;
  std::string m_proposed;
};

}  // namespace

TEST_F(ReportWindowTest, ASearchIsAddedFromTheFormListedExportedAndPrinted) {
  // Selecting the search item puts the search form into the detail pane.
  m_view->Tree()->setCurrentIndex(Find({"Suchen..."}));
  auto* form = dynamic_cast<CSearchForm*>(m_view->DetailPane());
  ASSERT_TRUE(form);
  // Simple mode first: the advanced controls are disabled.
  EXPECT_TRUE(Control<QWidget>(form, kIdFindAllValue)->isEnabled());
  EXPECT_FALSE(Control<QWidget>(form, kIdFileNameValue)->isEnabled());

  // Without a name: message 62460 and nothing stored.
  EXPECT_FALSE(form->AddSearch());
  // An empty name raises exactly one message, and AddSearch returns false.
  ASSERT_EQ(m_messages.History().size(), 1u);
  EXPECT_EQ(m_messages.History()[0].text, "Ungültiger Suchname - Suchnamen dürfen nicht leer sein");

  // The advanced switch enables the file-name fields that simple mode disables.
  Control<QAbstractButton>(form, kIdAdvancedSearch)->click();
  EXPECT_TRUE(Control<QWidget>(form, kIdFileNameValue)->isEnabled());
  Control<QLineEdit>(form, kIdSearchName)->setText("C:\\Programme");
  Control<QComboBox>(form, kIdFileNameType)->setCurrentIndex(1);
  Control<QLineEdit>(form, kIdFileNameValue)->setText("OFFICE");
  // Index 4 of a comparison box is the "between" entry, as the language test checks, so both
  // bounds 100 and 5000 take effect.
  Control<QComboBox>(form, kIdSizeType)->setCurrentIndex(4);
  Control<QLineEdit>(form, kIdSize)->setText("100");
  Control<QLineEdit>(form, kIdSizeHigh)->setText("5000");
  GrabToFile(form, "search-form-130-filled");
  Control<QAbstractButton>(form, kIdAddSearch)->click();
  // No new message was raised, so the search was stored.
  EXPECT_EQ(m_messages.History().size(), 1u);

  // The new search is below the search item; selecting it lists its results.
  m_view->Tree()->setCurrentIndex(Find({"Suchen...", "C:\\Programme"}));
  CExplorerListView* list = m_view->ListView();
  ASSERT_TRUE(list);
  // The whole list is loaded now, so the row count is final.
  ASSERT_TRUE(list->LoadAllNow());
  ASSERT_EQ(list->Model()->Item()->GetRowCount(), 2u);  // word.exe (4096) and normal.dot (100)
  GrabToFile(m_view, "search-results");

  m_file = m_machine.Dir() / "results.html";
  ASSERT_TRUE(list->ExportHtml(Answered()));
  // Both ':' and '\' of "C:\Programme" become '!' in the proposed file name.
  EXPECT_EQ(m_proposed, "Suchergebnisse für C!!Programme");
  const std::string html = ReadTestFile(m_file);
  EXPECT_NE(html.find("<th align=\"left\" bgcolor=\"#00007F\"><font style=\"font-family: &#39;Times New Roman&#39;\" "
                      "size=\"1\""),
            std::string::npos);
  EXPECT_NE(html.find("word.exe"), std::string::npos);

  m_file = m_machine.Dir() / "results.txt";
  ASSERT_TRUE(list->ExportText(Answered()));
  // The first 47 characters are the quoted heading "Name der Installation" (23 characters)
  // followed by eight ';""' empty cells (24 characters).
  EXPECT_EQ(ReadTestFile(m_file).substr(0, 47), "\"Name der Installation\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"");

  // No printer: asked, then a PDF file; the settings' header size reaches
  // the HTML export afterwards.
  PrintSettings print = CSettings(m_app->Registry()).ReadPrintSettings();
  m_file = m_machine.Dir() / "results.pdf";
  // Yes to the no-printer question: the list is written as a PDF file to m_file.
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(list->Print(EPrintMode::kPrint, Answered()));
  EXPECT_EQ(PdfPages(m_file), 1);
  RenderPdf(m_file, "search-results-pdf");
  // After printing, the list's header font height is the settings' header size times ten.
  EXPECT_EQ(list->Appearance().headerFont.height, print.headerFontSize * 10);

  // Said "no": nothing printed.
  m_messages.Answer(MsgAnswer::kNo);
  // With the question answered No, Print returns false and nothing is written.
  EXPECT_FALSE(list->Print(EPrintMode::kPrint, Answered()));
}

TEST_F(ReportWindowTest, ALongListAndTheTreePrintOnSeveralPages) {
  CReportTable table;
  table.headings = {"Dateiname", "Größe nach", "Eine sehr lange Überschrift"};
  table.align = {EReportAlign::kLeft, EReportAlign::kRight, EReportAlign::kLeft};
  // There are 120 rows; row 5 has a 3000-character cell and every other row has a long third cell,
  // so the table wraps and needs several pages.
  for (int i = 0; i < 120; ++i)
    table.rows.push_back({"C:\\Programme\\Datei " + std::to_string(i) + ".dll", std::to_string(i * 1000),
                          i == 5 ? std::string(3000, 'x') : "Ein Text, der umbricht, wenn die Spalte schmal ist"});
  m_file = m_machine.Dir() / "long.pdf";
  m_messages.Answer(MsgAnswer::kYes);
  int painted = 0;
  // No parent widget is given; the painter callback stores the number of pages PaintTable reports,
  // so it can be compared with the file.
  ASSERT_TRUE(RunPrintJob(nullptr, EPrintMode::kPrint, "long", m_messages, Answered(),
                          [&](QPagedPaintDevice& printer) {
                            painted = PaintTable(printer, table, CPrintAppearance::Defaults(SystemColors{}));
                          }));
  EXPECT_GT(painted, 2);
  // Each page that is painted must be a page object in the file.
  EXPECT_EQ(PdfPages(m_file), painted);
  RenderPdf(m_file, "long-list-pdf");

  m_view->ExpandAll();
  std::vector<CTreeLine> lines = VisibleTreeLines(*m_view->Tree());
  ASSERT_GT(lines.size(), 10u);
  while (lines.size() < 120) lines.push_back(lines[lines.size() % 10]);
  m_file = m_machine.Dir() / "tree.pdf";
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(RunPrintJob(nullptr, EPrintMode::kPrint, "tree", m_messages, Answered(), [&](QPagedPaintDevice& printer) {
    painted = PaintTree(printer, lines, "Sentrack 2.5c - Aufgezeichnet");
  }));
  EXPECT_GE(painted, 2);
  EXPECT_EQ(PdfPages(m_file), painted);
  RenderPdf(m_file, "tree-pdf");

  // The command prints the expanded tree the window shows.
  m_file = m_machine.Dir() / "window-tree.pdf";
  m_messages.Answer(MsgAnswer::kYes);
  // The window's own command collects the lines from its expanded tree and prints them at least
  // one page long.
  EXPECT_TRUE(m_view->PrintTree(EPrintMode::kPrint, Answered()));
  EXPECT_GE(PdfPages(m_file), 1);
}

// The description of an installation prints too; elsewhere there is
// nothing to print.
TEST_F(ReportWindowTest, TheDescriptionPrints) {
  // With an installation selected, the description is what is printed.
  m_view->Tree()->setCurrentIndex(Find({"Paint"}));
  m_file = m_machine.Dir() / "description.pdf";
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(m_view->PrintDescription(EPrintMode::kPrint, Answered()));
  EXPECT_EQ(PdfPages(m_file), 1);
  m_view->Tree()->setCurrentIndex(Find({"Suchen..."}));
  // On the search item there is neither a list nor a description, so PrintDescription refuses with
  // the message checked below.
  EXPECT_FALSE(m_view->PrintDescription(EPrintMode::kPrint, Answered()));
  EXPECT_EQ(m_messages.History().back().text,
            "Es gibt nichts zu drucken: Wählen Sie zuerst eine Liste oder eine Beschreibung aus.");
}

// A PDF file that cannot be written is said, with its name.
TEST_F(ReportWindowTest, APdfThatCannotBeWrittenIsSaid) {
  // The subfolder does not exist, so the PDF file cannot be created.
  m_file = m_machine.Dir() / "missing/x.pdf";
  m_messages.Answer(MsgAnswer::kYes);
  EXPECT_FALSE(RunPrintJob(nullptr, EPrintMode::kPrint, "x", m_messages, Answered(), [](QPagedPaintDevice& printer) {
    // One heading, with no alignments and no rows.
    PaintTable(printer, CReportTable{{"A"}, {}, {}}, CPrintAppearance{});
  }));
  // The first message is the no-printer question; the second reports the failure and must contain
  // the path.
  ASSERT_EQ(m_messages.History().size(), 2u);
  EXPECT_NE(m_messages.History()[1].text.find(m_file), std::string::npos) << m_messages.History()[1].text;
}

// The form and dialog 179 in both languages: the "between" entry of each
// comparison is text 50006 and shows the second field.
TEST(SearchFormLanguageTest, BetweenShowsTheSecondFieldInBothLanguages) {
  CGuiTestMachine machine;
  CScriptedMessageBox messages;
  CDelvaneDBDoc doc(messages);
  ASSERT_TRUE(doc.CreateNewDatabase(machine.Dir() / "t.dvc"));
  RecordSampleInstallations(doc);
  CInstallationTree tree(doc);
  tree.Rebuild();
  // The same checks run once with each language library; the texts are compared with FormatString,
  // so they come from whichever library is loaded.
  for (const char* library : {kGermanLibraryFileName, kEnglishLibraryFileName}) {
    CLanguageLibrary language;
    ASSERT_TRUE(language.Load(library));
    SetTextSource(language.AsTextSource());
    // The library supplies both the strings and the resource table; both are reset after the inner
    // block, so the form is destroyed while the language is still loaded.
    CResources::Get().SetLanguageTable(&language.Resources(), language.FileName());
    {
      CSearchForm form(doc, *tree.GetSearchContainer(), messages, {}, nullptr);
      form.resize(640, 440);
      form.show();
      // Each comparison box is paired with the second field that only "between" shows.
      for (auto [combo, second] : {std::pair{kIdSizeType, kIdSizeHigh}, std::pair{kIdDateType, kIdDateHigh},
                                   std::pair{kIdVersionType, kIdVersionHigh}}) {
        auto* box = qobject_cast<QComboBox*>(form.Item(combo));
        ASSERT_TRUE(box);
        ASSERT_EQ(box->count(), 5);
        EXPECT_EQ(box->itemText(4).toStdString(), FormatString(kTextBetween)) << library;
        EXPECT_FALSE(form.Item(second)->isVisible());
        box->setCurrentIndex(4);
        EXPECT_TRUE(form.Item(second)->isVisible()) << library;
        // Leaving "between" hides the second field again; it is then reselected so the grab shows
        // the field.
        box->setCurrentIndex(3);
        EXPECT_FALSE(form.Item(second)->isVisible());
        box->setCurrentIndex(4);
      }
      const std::string lang = library == std::string(kGermanLibraryFileName) ? "de" : "en";
      GrabToFile(&form, "search-form-130-" + lang);

      // The handler answers the next modal dialog, which is the one textOptions opens below.
      AnswerNextModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<CDialog*>(modal);
        ASSERT_TRUE(dialog);
        QWidget* field = dialog->Item(kIdDelimiterChar);
        // The delimiter field stays disabled until "other" is chosen.
        EXPECT_FALSE(field->isEnabled());
        dialog->Item<QAbstractButton>(kIdDelimiterOther)->click();
        EXPECT_TRUE(field->isEnabled());
        qobject_cast<QLineEdit*>(field)->setText(";");
        // The quote box starts at its no-quote entry, which makes options.quote empty below.
        EXPECT_EQ(dialog->Item<QComboBox>(kIdQuoteChar)->currentText().toStdString(), FormatString(kTextNoQuote));
        dialog->Item<QAbstractButton>(kIdHeadingsFirst)->click();
        GrabToFile(dialog, "text-export-179-" + lang);
        dialog->Item<QAbstractButton>(kIdOk)->click();
      });
      CTextExportOptions options;
      // The standard dialogs are used here, not Answered(), so the answers come from the handler
      // above.
      ASSERT_TRUE(StandardReportDialogs().textOptions(nullptr, options));
      EXPECT_EQ(options.delimiter, ";");
      EXPECT_EQ(options.quote, "");
      EXPECT_TRUE(options.headings);
    }
    CResources::Get().SetLanguageTable(nullptr);
    SetTextSource({});
  }
}
