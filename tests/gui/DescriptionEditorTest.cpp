// The description editor of the explorer window: the RTF of a description
// through Qt's document and back, typing and formatting, and that no
// description is lost: not on a change of the selection, not when the window,
// the database or the program closes, and not when the database refuses the
// save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <sqlite3.h>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/RichText.h"
#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/ExplorerEditView.h"
#include "browser/gui/TreeModel.h"
#include "database/gui/DelvaneDocument.h"
#include "framework/DocTemplate.h"
#include "shell/CommandLine.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// Builds one run with the given flags and size. halfPoints counts half points: the run below made
// with 36 comes back from Qt's document with a fontPointSize of 18.0, and the plain runs use 20.
CRichRun Styled(std::string text, bool bold, bool italic, bool underline, int halfPoints) {
  CRichRun run;
  run.text = std::move(text);
  run.bold = bold;
  run.italic = italic;
  run.underline = underline;
  run.halfPoints = halfPoints;
  return run;
}

}  // namespace

// Two round trips must both give back the same CRichDocument. The first goes rich document to
// QTextDocument and back. The second goes through WriteRtf and ReadRtf into a fresh QTextDocument,
// which is the path a stored description takes into the editor.
TEST(DescriptionEditorModelTest, EveryFormatOfTheEditorSurvivesQtsDocument) {
  CRichRun red = Styled("red", false, false, false, 20);
  red.hasColor = true;
  red.color = {200, 0, 0};
  CRichRun times = Styled("Times", false, false, false, 20);
  times.font = "Times New Roman";
  CRichDocument rich;
  rich.paragraphs = {
      {{Styled("plain ", false, false, false, 20), Styled("bold", true, false, false, 20),
        Styled("italic", false, true, false, 20), Styled("under", false, false, true, 20),
        Styled("all", true, true, true, 36)}},
      {},
      {{Styled("tab\there, line\xE2\x80\xA8" "break, ä € 😀 \\ { }", false, false, false, 20), red, times}},
      {{Styled("small", false, false, false, 16)}},
  };
  QTextDocument doc;
  RichToTextDocument(rich, doc);
  // The empty second paragraph still becomes a block of its own, so four paragraphs give exactly
  // four blocks.
  EXPECT_EQ(doc.blockCount(), 4);
  EXPECT_EQ(TextDocumentToRich(doc), rich);

  // Through the RTF the database keeps, into a new document: the formats stay.
  CRichDocument read;
  // The third paragraph holds a tab, non-ASCII characters and RTF's own special characters
  // (backslash and both braces), so WriteRtf must escape them and ReadRtf must undo that exactly.
  ASSERT_TRUE(ReadRtf(WriteRtf(TextDocumentToRich(doc)), read));
  QTextDocument again;
  RichToTextDocument(read, again);
  QTextBlock first = again.begin();
  std::vector<std::pair<std::string, QTextCharFormat>> fragments;
  for (auto it = first.begin(); !it.atEnd(); ++it)
    fragments.emplace_back(it.fragment().text().toStdString(), it.fragment().charFormat());
  // The five runs of the first paragraph differ in format, so each one must come back as its own
  // fragment.
  ASSERT_EQ(fragments.size(), 5u);
  EXPECT_EQ(fragments[1].first, "bold");
  EXPECT_EQ(fragments[1].second.fontWeight(), QFont::Bold);
  EXPECT_TRUE(fragments[2].second.fontItalic());
  EXPECT_TRUE(fragments[3].second.fontUnderline());
  // The last run was built with 36 half points, so it must show as 18 points.
  EXPECT_EQ(fragments[4].second.fontPointSize(), 18.0);
  // The second block is the empty paragraph; skipping it reaches the third.
  QTextBlock third = first.next().next();
  // The block's text is its three runs joined with nothing between them, so "redTimes" follows the
  // first run's text directly.
  EXPECT_EQ(third.text().toStdString(), "tab\there, line\xE2\x80\xA8" "break, ä € 😀 \\ { }redTimes");
  // Fragment 0 is the first, plain run. One step forward reaches the red run, and the next step
  // reaches the Times run.
  auto it = third.begin();
  ++it;
  EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(200, 0, 0));
  ++it;
  EXPECT_EQ(it.fragment().charFormat().fontFamilies().toStringList(), QStringList{"Times New Roman"});
  // The document built from the RTF must also convert back to the original, so neither conversion
  // loses a format.
  EXPECT_EQ(TextDocumentToRich(again), rich);
}

// Each test gets a new database holding the sample installations. Office has a stored description
// and Paint has none. A running program has it open, and its questions and reports go to
// m_messages.
class DescriptionEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_machine.Dir() / "Beschreibungen.dvc";
    {
      // The recording uses its own message box and document. Both are destroyed at the end of this
      // block, before the program opens the same file.
      CScriptedMessageBox messages;
      CDelvaneDBDoc doc(messages);
      ASSERT_TRUE(doc.CreateNewDatabase(m_path));
      RecordSampleInstallations(doc);
    }
    // Office has the description a recording gives; Paint has none.
    RunSql(m_path, "UPDATE install SET longdescr = '" + RtfEnvelope("Office 97\n\tfull setup") + "' WHERE instnum = 1");
    // Passing the path as the only argument makes InitInstance open this database in its window.
    m_app = std::make_unique<CSentrackApp>(std::vector<std::string>{m_path});
    m_app->SetMessages(&m_messages);
    ASSERT_TRUE(m_app->InitInstance());
    // The first document of the database template is this database, and its first view is the tree
    // view every test drives.
    m_view = dynamic_cast<CDelvaneTreeView*>(m_app->DatabaseTemplate()->Documents()[0]->Views().at(0));
    ASSERT_TRUE(m_view);
  }
  void TearDown() override {
    // A lock still held by a test that stopped early is rolled back and closed before
    // ExitInstance. Otherwise closing the program would meet the other connection's write lock.
    if (m_other) {
      sqlite3_exec(m_other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(m_other);
    }
    if (m_app) m_app->ExitInstance();
  }

  // Searches only the top-level rows. A label that matches no row leaves the selection as it was.
  // Changing the current index is what the tests use to make the previous installation's
  // description be stored.
  void Select(const std::string& label) {
    CTreeModel* model = m_view->Model();
    for (int row = 0; row < model->rowCount({}); ++row) {
      QModelIndex index = model->index(row, 0, {});
      if (index.data().toString().toStdString() == label) m_view->Tree()->setCurrentIndex(index);
    }
  }
  // This window alone, large enough to look at.
  void Arrange() {
    CMainFrame* frame = m_app->Frame();
    frame->resize(900, 560);
    frame->show();
    // The tree view lives in an MDI subwindow; every other subwindow is minimised so the grabbed
    // picture shows only this one.
    auto* sub = qobject_cast<QMdiSubWindow*>(m_view->parentWidget());
    ASSERT_TRUE(sub);
    for (QMdiSubWindow* other : frame->MdiArea()->subWindowList())
      if (other != sub) other->showMinimized();
    sub->setGeometry(10, 10, 700, 400);
  }
  // Null when the detail pane is not the description editor, which is why the tests assert on it
  // before use.
  CExplorerEditView* Editor() { return dynamic_cast<CExplorerEditView*>(m_view->DetailPane()); }
  std::string Stored(int instnum) {
    // Returns the raw column text. The checks on Paint expect an empty string while nothing has
    // been stored.
    return SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = " + std::to_string(instnum));
  }
  // The stored description's paragraphs.
  std::vector<std::string> StoredTexts(int instnum) {
    CRichDocument doc;
    // A description that does not parse fails the test with the parser's message and still returns
    // whatever paragraphs were read.
    Status s = ReadRtf(Stored(instnum), doc);
    EXPECT_TRUE(s) << s.Message();
    std::vector<std::string> texts;
    for (const CRichParagraph& p : doc.paragraphs) texts.push_back(p.PlainText());
    return texts;
  }
  // Another program holds the database's write lock: our saves wait briefly
  // and fail.
  void LockDatabase() {
    CDelvaneDocument* doc = dynamic_cast<CDelvaneDocument*>(m_view->GetDocument());
    ASSERT_TRUE(doc && doc->Database().GetDatabase());
    // The 50 ms busy timeout makes every save that meets the other connection's lock fail quickly
    // instead of waiting.
    doc->Database().GetDatabase()->SetBusyTimeout(50);
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &m_other), SQLITE_OK);
    // BEGIN IMMEDIATE on a second connection takes the write lock at once. The lock is held until
    // UnlockDatabase or TearDown rolls it back.
    ASSERT_EQ(sqlite3_exec(m_other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Must follow LockDatabase. Resetting m_other keeps TearDown from rolling back and closing the
  // connection a second time.
  void UnlockDatabase() {
    sqlite3_exec(m_other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_other);
    m_other = nullptr;
  }

  CGuiTestMachine m_machine;
  std::string m_path;
  CScriptedMessageBox m_messages;
  std::unique_ptr<CSentrackApp> m_app;
  CDelvaneTreeView* m_view = nullptr;
  // Second connection that holds the write lock; null while no lock is held.
  sqlite3* m_other = nullptr;
};

TEST_F(DescriptionEditorTest, TheDescriptionIsShownEditedAndKeptAcrossSelections) {
  Select("Office");
  CExplorerEditView* editor = Editor();
  ASSERT_TRUE(editor);
  // The stored text shows with its newline as a paragraph break and its tab kept.
  EXPECT_EQ(editor->Editor()->toPlainText().toStdString(), "Office 97\n\tfull setup");
  EXPECT_EQ(editor->Editor()->accessibleName().toStdString(), "Beschreibung von Office");
  // An empty ReadProblem means the stored RTF was read without complaint.
  EXPECT_TRUE(editor->ReadProblem().empty());

  // Typing at the end, part of it bold.
  editor->Editor()->moveCursor(QTextCursor::End);
  // Text is typed at the cursor. SetBold applies only to what is typed after it, so of the new
  // text only "tools" is bold.
  QTest::keyClicks(editor->Editor(), " and ");
  editor->SetBold(true);
  QTest::keyClicks(editor->Editor(), "tools");
  auto* install = dynamic_cast<CInstallContainer*>(m_view->Selected());
  ASSERT_TRUE(install);
  // Typing alone marks the description as changed; nothing is stored yet.
  EXPECT_TRUE(install->IsDescriptionChanged());
  // Saved when the installation loses the selection, as the editor's RTF.
  Select("Paint");
  // Leaving the selection stores the description and clears the changed flag.
  EXPECT_FALSE(install->IsDescriptionChanged());
  // The cursor was at the end of the second paragraph, so the typed text joins it instead of
  // starting a third.
  EXPECT_EQ(StoredTexts(1), (std::vector<std::string>{"Office 97", "\tfull setup and tools"}));
  CRichDocument stored;
  ASSERT_TRUE(ReadRtf(Stored(1), stored));
  // The second paragraph now has two runs: the plain text up to and including " and ", then the
  // bold "tools".
  ASSERT_EQ(stored.paragraphs[1].runs.size(), 2u);
  EXPECT_TRUE(stored.paragraphs[1].runs[1].bold);
  EXPECT_EQ(stored.paragraphs[1].runs[1].text, "tools");

  // Shown again as it was left.
  Select("Office");
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->Editor()->toPlainText().toStdString(), "Office 97\n\tfull setup and tools");
  // The editor's document read back equals what was stored, formats included, so reselecting
  // neither loses nor adds anything.
  EXPECT_EQ(TextDocumentToRich(*Editor()->Editor()->document()), stored);
  EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(DescriptionEditorTest, AnInstallationWithoutDescriptionInvitesOneAndStoresNothingUntilTyped) {
  Select("Paint");
  CExplorerEditView* editor = Editor();
  ASSERT_TRUE(editor);
  // With no description the editor is empty, and its placeholder text names the installation.
  EXPECT_TRUE(editor->Editor()->toPlainText().isEmpty());
  EXPECT_EQ(editor->Editor()->placeholderText().toStdString(),
            "Klicken Sie hier, um eine ausführliche Beschreibung für Paint einzugeben");
  // Only showing and leaving an empty description writes nothing, so the column stays empty.
  Select("Office");
  EXPECT_EQ(Stored(2), "");

  Select("Paint");
  Arrange();
  GrabToFile(m_app->Frame(), "description-editor-empty-de");
  QTest::keyClicks(Editor()->Editor(), "Malprogramm");
  Select("Office");
  // Once something has been typed, the next change of selection stores it.
  EXPECT_EQ(StoredTexts(2), std::vector<std::string>{"Malprogramm"});
}

TEST_F(DescriptionEditorTest, ClosingTheWindowOrTheProgramSavesTheDescription) {
  Select("Paint");
  QTest::keyClicks(Editor()->Editor(), "Fenster");
  // Closing the subwindow stores the pending text.
  m_view->parentWidget()->close();
  // Runs the pending deferred deletions, so the window is actually gone before the stored text is
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(StoredTexts(2), std::vector<std::string>{"Fenster"});

  // The database again, closed with the program this time.
  ASSERT_TRUE(m_app->OpenDatabase(m_path));
  m_view = dynamic_cast<CDelvaneTreeView*>(m_app->DatabaseTemplate()->Documents().back()->Views().at(0));
  ASSERT_TRUE(m_view);
  Select("Paint");
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->Editor()->toPlainText().toStdString(), "Fenster");
  Editor()->Editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(Editor()->Editor(), " und Programm");
  // The frame is first asked whether everything may close, then closed. The close must store the
  // text typed since reopening.
  ASSERT_TRUE(m_app->Frame()->CanCloseAllDocuments());
  m_app->Frame()->CloseAllDocuments();
  EXPECT_EQ(StoredTexts(2), std::vector<std::string>{"Fenster und Programm"});
  EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(DescriptionEditorTest, AFailedSaveIsToldAndKeepsTheTextAndTheSelection) {
  Select("Paint");
  QTest::keyClicks(Editor()->Editor(), "Gesperrt");
  // The lock is taken after typing, so it is the save started by leaving Paint that is refused.
  LockDatabase();
  Select("Office");
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  const std::string message = m_messages.Messages()[0];
  // rfind with position 0 returning 0 means the message starts with that text; the second check
  // requires the cause of the failure to follow it.
  EXPECT_EQ(message.rfind("Die Beschreibung von Paint konnte nicht gespeichert werden: ", 0), 0u) << message;
  EXPECT_NE(message.find("locked by another program"), std::string::npos) << message;
  // Still on Paint, with the text in the editor and not saved.
  EXPECT_EQ(m_view->Selected()->GetLabel(), "Paint");
  EXPECT_EQ(m_view->Tree()->currentIndex().data().toString().toStdString(), "Paint");
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->Editor()->toPlainText().toStdString(), "Gesperrt");
  EXPECT_TRUE(dynamic_cast<CInstallContainer*>(m_view->Selected())->IsDescriptionChanged());
  EXPECT_EQ(Stored(2), "");

  // Closing the window asks; No keeps it open with the text.
  m_messages.Clear();
  m_messages.Answer(MsgAnswer::kNo);
  // With No as the answer, close() returns false and the window keeps its text.
  EXPECT_FALSE(m_view->parentWidget()->close());
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_NE(m_messages.Messages()[0].find("Trotzdem schließen und die Änderungen verwerfen?"), std::string::npos);
  EXPECT_EQ(Editor()->Editor()->toPlainText().toStdString(), "Gesperrt");
  // So does quitting the program: No, and the program stays with its windows.
  const size_t open = m_app->DatabaseTemplate()->Documents().size();
  m_messages.Answer(MsgAnswer::kNo);
  m_app->Frame()->SendCommand(kCmdExit);
  // The exit asks its own question, so a second message is recorded.
  EXPECT_EQ(m_messages.Messages().size(), 2u);
  EXPECT_EQ(m_app->DatabaseTemplate()->Documents().size(), open);
  EXPECT_EQ(Editor()->Editor()->toPlainText().toStdString(), "Gesperrt");

  // Once the database is free, leaving saves.
  UnlockDatabase();
  m_messages.Clear();
  // With the lock gone, the same change of selection succeeds, stores the text and reports
  // nothing.
  Select("Office");
  EXPECT_EQ(m_view->Selected()->GetLabel(), "Office");
  EXPECT_EQ(StoredTexts(2), std::vector<std::string>{"Gesperrt"});
  EXPECT_TRUE(m_messages.Messages().empty());

  // Yes to closing anyway drops the change and writes nothing.
  Select("Paint");
  QTest::keyClicks(Editor()->Editor(), " verworfen");
  LockDatabase();
  m_messages.Answer(MsgAnswer::kYes);
  // Yes lets the window close without storing. The lock is released only after the deferred
  // deletion, so nothing written during the close could succeed, and the stored text stays the
  // earlier one.
  EXPECT_TRUE(m_view->parentWidget()->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  UnlockDatabase();
  EXPECT_EQ(StoredTexts(2), std::vector<std::string>{"Gesperrt"});
  // The only message is the question; no save failure is reported.
  EXPECT_EQ(m_messages.Messages().size(), 1u);

  // A database that closes without asking (the program ends) says what it
  // could not keep.
  ASSERT_TRUE(m_app->OpenDatabase(m_path));
  m_view = dynamic_cast<CDelvaneTreeView*>(m_app->DatabaseTemplate()->Documents().back()->Views().at(0));
  ASSERT_TRUE(m_view);
  Select("Paint");
  QTest::keyClicks(Editor()->Editor(), "Zuletzt ");
  LockDatabase();
  m_messages.Clear();
  // CloseAllDocuments is called without asking CanCloseAllDocuments first. The change cannot be
  // kept, so the failure is reported together with a note that the change is lost.
  m_app->Frame()->CloseAllDocuments();
  UnlockDatabase();
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0].rfind("Die Beschreibung von Paint konnte nicht gespeichert werden: ", 0), 0u);
  EXPECT_NE(m_messages.Messages()[0].find("Die Änderung geht verloren."), std::string::npos);
  EXPECT_EQ(StoredTexts(2), std::vector<std::string>{"Gesperrt"});
}

TEST_F(DescriptionEditorTest, AReadOnlyDatabaseShowsTheDescriptionWithoutEditing) {
  // Read-only is set before anything is selected, so the editor is made for a read-only database.
  dynamic_cast<CDelvaneDocument*>(m_view->GetDocument())->Database().SetReadOnly(true);
  Select("Office");
  ASSERT_TRUE(Editor());
  EXPECT_TRUE(Editor()->Editor()->isReadOnly());
  EXPECT_EQ(Editor()->Editor()->toPlainText().toStdString(), "Office 97\n\tfull setup");
  // Leaving a description in a read-only database moves the selection, stores nothing and reports
  // nothing.
  Select("Paint");
  EXPECT_EQ(m_view->Selected()->GetLabel(), "Paint");
  EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(DescriptionEditorTest, PictureOfTheEditor) {
  Select("Office");
  Arrange();
  QTextEdit* edit = Editor()->Editor();
  edit->moveCursor(QTextCursor::End);
  // Return at the end starts a third paragraph.
  QTest::keyClick(edit, Qt::Key_Return);
  Editor()->SetBold(true);
  QTest::keyClicks(edit, "Wichtig:");
  Editor()->SetBold(false);
  QTest::keyClicks(edit, " nur mit ");
  // The colour and italic set here apply to the text inserted next. Both are then reset, so "
  // installieren." is black and upright.
  Editor()->SetColor(QColor(200, 0, 0));
  Editor()->SetItalic(true);
  edit->insertPlainText(QString::fromUtf8("Lizenzschl\xC3\xBCssel"));
  Editor()->SetItalic(false);
  Editor()->SetColor(QColor(0, 0, 0));
  QTest::keyClicks(edit, " installieren.");
  edit->moveCursor(QTextCursor::Start);
  // Selects from the start to the end of the first word, so only "Office" gets the 16-point size.
  edit->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
  Editor()->SetPointSize(16);
  GrabToFile(m_app->Frame(), "description-editor-de");
  Select("Paint");
  // Only the paragraph texts are compared. The resized first word still reads "Office 97", and the
  // typed line is the new third paragraph.
  EXPECT_EQ(StoredTexts(1), (std::vector<std::string>{"Office 97", "\tfull setup", "Wichtig: nur mit Lizenzschl\xC3\xBCssel installieren."}));
}
