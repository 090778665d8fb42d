// The explorer window's items over a database of recorded installations:
// which items exist in which order, when they are made, their labels,
// images and menus, and renaming and deleting installations, checked
// against the rows of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "database/DelvaneDBDoc.h"
#include "tests/browser/BrowserTestUtil.h"
#include "tests/database/DatabaseTestUtil.h"

namespace {

// Gathers the labels of the item's direct children in child order, so each comparison checks both
// which children exist and their order. An item without children gives an empty vector.
std::vector<std::string> Labels(const CTreeItem& item) {
  std::vector<std::string> labels;
  for (size_t i = 0; i < item.GetChildCount(); ++i) labels.push_back(item.GetChild(i)->GetLabel());
  return labels;
}

// Every table whose rows carry the installation number. The deletion test expects no row of the
// deleted installation to be left in any of them; the saved searches are not listed here and are
// checked to survive.
const char* const kTables[] = {"install",       "RegistryUpdate", "IniUpdateItem", "iniupdate",
                               "IniFileSections", "added_files",  "deleted_files", "updated_files",
                               "FileParentDirectories", "FileDetail"};

// Each test starts from a new database file in its own temporary directory. Members are built in
// declaration order, so the document gets an existing message box and the tree an existing
// document; they are destroyed in reverse, the tree before the document.
class InstallationTreeTest : public ::testing::Test {
 protected:
  // The tree is rebuilt only after the sample installations are recorded, so the root shows them.
  // The tests rely on Office being the first root child and Paint the second.
  void SetUp() override {
    m_path = m_dir / "test.dvc";
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_path));
    RecordSampleInstallations(m_doc);
    m_tree.Rebuild();
  }
  // Returns the tree's own item, so its pointer can be compared before and after a repopulation to
  // show that the item was kept, not recreated.
  CTreeItem* Office() { return m_tree.Root().GetChild(0); }
  // The table name and number go into the SQL text as they are; the callers pass only fixed table
  // names.
  int64_t Rows(const std::string& table, int instnum) {
    return std::stoll(SqlValue(m_path, "SELECT count(*) FROM " + table + " WHERE instnum = " + std::to_string(instnum)));
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CDelvaneDBDoc m_doc{m_messages};
  CInstallationTree m_tree{m_doc};
  std::string m_path;
};

TEST_F(InstallationTreeTest, InstallationsComeFirstThenTheSearchesEachWithAnExpandButton) {
  EXPECT_EQ(Labels(m_tree.Root()), (std::vector<std::string>{"Office", "Paint", "Suchen..."}));
  for (size_t i = 0; i < 3; ++i) {
    CTreeItem* item = m_tree.Root().GetChild(i);
    EXPECT_FALSE(item->IsPopulated()) << item->GetLabel();
    EXPECT_TRUE(item->HasPlaceholder()) << item->GetLabel();
    // The length of 9 makes the comparison cover the exact bytes of the placeholder's label.
    EXPECT_EQ(std::string(item->GetChild(0)->GetLabel()), std::string("DUMMY\xAD\xAD\xAD\xAD", 9));
  }
  EXPECT_EQ(Office()->GetImageId(), 148);
  EXPECT_EQ(Office()->GetTreeMenuId(), 176u);
  EXPECT_TRUE(CInstallationTree::IsInstallation(Office()));
  EXPECT_TRUE(CInstallationTree::CanRename(Office()));
  EXPECT_FALSE(CInstallationTree::CanRename(m_tree.GetSearchContainer()));
  EXPECT_EQ(m_tree.GetSearchContainer()->GetImageId(), 152);
  // Both static checks answer false for a null item.
  EXPECT_FALSE(CInstallationTree::IsInstallation(nullptr));
  EXPECT_FALSE(CInstallationTree::IsRegistryItem(nullptr));
}

TEST_F(InstallationTreeTest, ExpandingAnInstallationTwiceMakesItsThreeCategoriesOnce) {
  CTreeItem* office = Office();
  office->Populate();
  const std::vector<std::string> categories = {"Alle Dateien", "INI-Dateien", "Registry"};
  EXPECT_EQ(Labels(*office), categories);
  CTreeItem* first = office->GetChild(0);
  // A second Populate and a Repopulate must leave the three categories as they were. The pointer
  // check below shows that the first child is the same object, not a copy.
  office->Populate();
  m_tree.Repopulate();
  EXPECT_EQ(Labels(*office), categories);
  EXPECT_EQ(office->GetChild(0), first);

  // Made at once below them: the file categories (which wait for their own
  // expansion), the registry categories with their root keys, the INI files
  // with their sections.
  CTreeItem* files = office->GetChild(0);
  EXPECT_EQ(Labels(*files),
            (std::vector<std::string>{"Hinzugefügte Dateien", "Gelöschte Dateien", "Geänderte Dateien"}));
  // File categories wait for their own expansion: unpopulated, each with a placeholder.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(files->GetChild(i)->IsPopulated());
    EXPECT_TRUE(files->GetChild(i)->HasPlaceholder());
  }
  CTreeItem* registry = office->GetChild(2);
  EXPECT_EQ(Labels(*registry),
            (std::vector<std::string>{"Hinzugefügte Registry", "Gelöschte Registry", "Geänderte Registry"}));
  const std::vector<std::string> roots = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS",
                                          "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG"};
  // Each registry category holds the same five root keys in this order. Its fifth key, at index 4,
  // counts as a registry item.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Labels(*registry->GetChild(i)), roots);
    EXPECT_TRUE(CInstallationTree::IsRegistryItem(registry->GetChild(i)->GetChild(4)));
  }
  CTreeItem* ini = office->GetChild(1);
  EXPECT_EQ(Labels(*ini),
            (std::vector<std::string>{"C:\\Windows\\win.ini", "C:\\Program Files\\Office\\office.ini"}));
  EXPECT_EQ(Labels(*ini->GetChild(0)), (std::vector<std::string>{"Fonts", "Ports"}));
  EXPECT_EQ(Labels(*ini->GetChild(1)), (std::vector<std::string>{"Settings"}));

  // Images and menus by kind.
  struct Kind {
    std::vector<std::string> path;
    int image;
    uint32_t treeMenu;
  };
  // Each entry holds a path of labels below Office, with the image and tree menu expected there.
  // Every item also shares list menu 133, and none can be renamed.
  const Kind kinds[] = {
      {{"Alle Dateien"}, 146, 177},
      {{"Alle Dateien", "Hinzugefügte Dateien"}, 142, 177},
      {{"Alle Dateien", "Gelöschte Dateien"}, 145, 177},
      {{"Alle Dateien", "Geänderte Dateien"}, 146, 177},
      {{"Alle Dateien", "Hinzugefügte Dateien", "C:"}, 151, 177},
      {{"INI-Dateien"}, 147, 0},
      {{"INI-Dateien", "C:\\Windows\\win.ini", "Ports"}, 147, 0},
      {{"Registry"}, 141, 138},
      {{"Registry", "Hinzugefügte Registry"}, 143, 138},
      {{"Registry", "Gelöschte Registry", "HKEY_USERS"}, 144, 138},
      {{"Registry", "Geänderte Registry", "HKEY_CURRENT_CONFIG"}, 141, 138},
  };
  for (const Kind& kind : kinds) {
    CTreeItem* item = Walk(office, kind.path);
    // Stops the test on a path that is not found, before the null item could be used below.
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetImageId(), kind.image) << item->GetPath();
    EXPECT_EQ(item->GetTreeMenuId(), kind.treeMenu) << item->GetPath();
    EXPECT_EQ(item->GetListMenuId(), 133u) << item->GetPath();
    EXPECT_FALSE(item->CanRename()) << item->GetPath();
  }
}

TEST_F(InstallationTreeTest, FileCategoriesShowTheDirectoriesOfTheirChangeOnly) {
  CTreeItem* added = Walk(Office(), {"Alle Dateien", "Hinzugefügte Dateien"});
  CTreeItem* deleted = Walk(Office(), {"Alle Dateien", "Gelöschte Dateien"});
  CTreeItem* modified = Walk(Office(), {"Alle Dateien", "Geänderte Dateien"});
  // After walking to a child, the added category has no placeholder left. Reaching an item expands
  // the items on the way.
  EXPECT_FALSE(added->HasPlaceholder());
  EXPECT_EQ(Labels(*Walk(added, {"C:"})), (std::vector<std::string>{"Program Files"}));
  EXPECT_EQ(Labels(*Walk(added, {"C:", "Program Files", "Office"})), (std::vector<std::string>{"Data"}));
  EXPECT_EQ(Labels(*Walk(deleted, {"C:"})), (std::vector<std::string>{"Old"}));
  EXPECT_EQ(Labels(*Walk(deleted, {"C:", "Old"})), (std::vector<std::string>{"Only"}));
  EXPECT_EQ(Labels(*Walk(modified, {"C:"})), (std::vector<std::string>{"Windows"}));
  // dynamic_cast gives null for an item of any other type, so the ASSERT also checks the leaf's
  // type before its path is read.
  auto* only = dynamic_cast<CDeletedDirContainer*>(Walk(deleted, {"C:", "Old", "Only"}));
  ASSERT_TRUE(only);
  EXPECT_EQ(only->GetDirectoryPath(), "C:\\Old\\Only");
  // A deleted directory with no subdirectories is populated with no children, so it shows no
  // expand button.
  EXPECT_TRUE(only->GetChildCount() == 0 && only->IsPopulated());

  // A category without directories loses its expand button once expanded.
  CTreeItem* paintDeleted = Walk(m_tree.Root().GetChild(1), {"Alle Dateien", "Gelöschte Dateien"});
  EXPECT_EQ(paintDeleted->GetChildCount(), 0u);
  EXPECT_TRUE(paintDeleted->IsPopulated());
}

// Rows added later (a new file row makes its directory) appear when the
// tree is repopulated; what was there stays, and nothing comes twice.
TEST_F(InstallationTreeTest, RepopulatingAddsDirectoriesMadeMeanwhile) {
  // Casts without a check, relying on the first root item being an installation container.
  auto* office = static_cast<CInstallContainer*>(Office());
  CTreeItem* drive = Walk(office, {"Alle Dateien", "Hinzugefügte Dateien", "C:"});
  CTreeItem* programFiles = drive->GetChild(0);
  int32_t key = -1;
  // Adds the directory row for C:\Neu\Sub, and with it C:\Neu, to the file only; the tree learns
  // of it on repopulation.
  ASSERT_TRUE(office->FindOrAddParentDir("C:\\Neu\\Sub", true, false, false, key));
  // Repopulating twice must not add Neu a second time.
  m_tree.Repopulate();
  m_tree.Repopulate();
  EXPECT_EQ(Labels(*drive), (std::vector<std::string>{"Program Files", "Neu"}));
  // The existing directory item is kept and the new one is placed after it.
  EXPECT_EQ(drive->GetChild(0), programFiles);
  EXPECT_EQ(Labels(*drive->GetChild(1)), (std::vector<std::string>{"Sub"}));
  EXPECT_EQ(Labels(*Walk(office, {"Alle Dateien", "Gelöschte Dateien", "C:"})), (std::vector<std::string>{"Old"}));
  // An installation never expanded stays so.
  EXPECT_FALSE(m_tree.Root().GetChild(1)->IsPopulated());
  EXPECT_TRUE(m_tree.Root().GetChild(1)->HasPlaceholder());
}

// The path joins the labels from the installation down, separated by " - ".
TEST_F(InstallationTreeTest, TheWindowTitleIsThePathOfTheSelection) {
  EXPECT_EQ(Walk(Office(), {"Registry", "Hinzugefügte Registry", "HKEY_LOCAL_MACHINE"})->GetPath(),
            "Office - Registry - Hinzugefügte Registry - HKEY_LOCAL_MACHINE");
  EXPECT_EQ(Walk(Office(), {"Alle Dateien", "Hinzugefügte Dateien"})->GetPath(),
            "Office - Alle Dateien - Hinzugefügte Dateien");
  EXPECT_EQ(Office()->GetPath(), "Office");
}

// Works on a bare item that belongs to no tree; the fixture's database plays no part here.
TEST_F(InstallationTreeTest, AChildIsAddedOnceAndAPlaceholderOnlyBeforeExpansion) {
  CTreeItem parent("parent");
  EXPECT_TRUE(parent.AddChild(std::make_unique<CTreeItem>("a")));
  // A second child with a label already present is refused and AddChild answers false.
  EXPECT_FALSE(parent.AddChild(std::make_unique<CTreeItem>("a")));
  EXPECT_TRUE(parent.AddChild(std::make_unique<CTreeItem>("A")));  // letter case counts
  EXPECT_EQ(Labels(parent), (std::vector<std::string>{"a", "A"}));
  EXPECT_EQ(parent.GetFirstChild()->GetLabel(), "a");
  // The first, next and previous calls share one position among the children. A next call past the
  // end gives null, and a previous call then gives the last child.
  EXPECT_EQ(parent.GetNextChild()->GetLabel(), "A");
  EXPECT_EQ(parent.GetNextChild(), nullptr);
  EXPECT_EQ(parent.GetPrevChild()->GetLabel(), "A");
  // RemoveChild answers the index the removed child had.
  EXPECT_EQ(parent.RemoveChild(parent.GetChild(0)), 0);
  EXPECT_EQ(Labels(parent), (std::vector<std::string>{"A"}));
  CTreeItem stranger("a");
  // An item that is not a child gives -1, even with a label like a former child's.
  EXPECT_EQ(parent.RemoveChild(&stranger), -1);
}

TEST_F(InstallationTreeTest, UnloadExceptKeepsOnlyTheOriginLoaded) {
  CTreeItem* files = Walk(Office(), {"Alle Dateien"});
  std::vector<CTreeItem*> items = {files, files->GetChild(0), files->GetChild(1), files->GetChild(2)};
  for (CTreeItem* item : items) item->SetLoaded();
  // The origin keeps its loaded state, while its parent and siblings are unloaded.
  files->UnloadExcept(files->GetChild(1));
  EXPECT_FALSE(files->IsLoaded());
  EXPECT_FALSE(files->GetChild(0)->IsLoaded());
  EXPECT_TRUE(files->GetChild(1)->IsLoaded());
  EXPECT_FALSE(files->GetChild(2)->IsLoaded());
}

// Uses its own document and tree, so the fixture's sample installations do not show.
TEST_F(InstallationTreeTest, AnEmptyDatabaseShowsNoSearches) {
  CScriptedMessageBox messages;
  CDelvaneDBDoc empty(messages);
  ASSERT_TRUE(empty.CreateNewDatabase(m_dir / "empty.dvc"));
  CInstallationTree tree(empty);
  tree.Rebuild();
  EXPECT_EQ(tree.Root().GetChildCount(), 0u);
  // With no installations there is no search item either, so the accessor gives null.
  EXPECT_EQ(tree.GetSearchContainer(), nullptr);

  // The first recorded installation brings the searches with it.
  empty.AddInstallation(1, "First");
  // The document learns of the installation first, and the tree is told next. New installations go
  // before the search item, in the order they are added.
  tree.AddInstallation(1, "First");
  EXPECT_EQ(Labels(tree.Root()), (std::vector<std::string>{"First", "Suchen..."}));
  tree.AddInstallation(2, "Second");
  EXPECT_EQ(Labels(tree.Root()), (std::vector<std::string>{"First", "Second", "Suchen..."}));
}

// Each name is checked as the file will keep it; a refused name changes
// neither the file nor the tree.
struct SRenameCase {
  // Each case is the name given to Rename. The cases run in order on one item, so a refused name
  // must leave the name from the last accepted case.
  const char* name;
  Status::Code code;
  const char* stored;  // descr afterwards
};

TEST_F(InstallationTreeTest, RenameTakesOnlyAUsableFreeName) {
  // Trailing spaces are trimmed before storing. Slashes, colons, quotes and an all-blank name are
  // refused. A name equal to another installation's, ignoring letter case, gives kAlreadyExists.
  const SRenameCase cases[] = {
      {"Office 2024", Status::Code::kOk, "Office 2024"},
      {"Office 2025   ", Status::Code::kOk, "Office 2025"},
      {"Pa/int", Status::Code::kInvalidArgument, "Office 2025"},
      {"Bad:name", Status::Code::kInvalidArgument, "Office 2025"},
      {"   ", Status::Code::kInvalidArgument, "Office 2025"},
      {"PAINT", Status::Code::kAlreadyExists, "Office 2025"},
      {"O'Brien \"Office\"", Status::Code::kInvalidArgument, "Office 2025"},
      {"O Brien (x86)", Status::Code::kOk, "O Brien (x86)"},
  };
  CTreeItem* office = Office();
  // After each case, four places must agree: the install row, the item's label, its label text and
  // the document's record.
  for (const SRenameCase& c : cases) {
    Status s = office->Rename(c.name);
    EXPECT_EQ(s.GetCode(), c.code) << c.name << ": " << s.Message();
    EXPECT_EQ(SqlValue(m_path, "SELECT descr FROM install WHERE instnum = 1"), c.stored) << c.name;
    EXPECT_EQ(office->GetLabel(), c.stored) << c.name;
    EXPECT_EQ(std::string(office->GetLabelText()), c.stored) << c.name;
    EXPECT_EQ(m_doc.FindInstallation(1)->name, c.stored) << c.name;
  }
  // Renaming one installation leaves the other's row untouched.
  EXPECT_EQ(SqlValue(m_path, "SELECT descr FROM install WHERE instnum = 2"), "Paint");
  // Items that are no installations keep their names.
  EXPECT_EQ(m_tree.GetSearchContainer()->Rename("x").GetCode(), Status::Code::kNotSupported);
}

// A saved search is stored first, so the deletion can be shown to spare it.
TEST_F(InstallationTreeTest, DeletingAnInstallationAsksAndRemovesItsRowsButNotTheSearches) {
  CDAOSearchParams& searches = *m_doc.SearchParamsSet();
  ASSERT_TRUE(searches.AddNew());
  searches.m_sSearchName = "Big files";
  ASSERT_TRUE(searches.Update());
  auto* office = static_cast<CInstallContainer*>(Office());
  const SqlRows before = DumpInstallDatabase(m_path);

  // Answering no: the question names the installation, nothing is deleted, and the file stays byte
  // for byte the same in every dumped row.
  m_messages.Answer(MsgAnswer::kNo);
  EXPECT_FALSE(office->DeleteWithConfirm(true));
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{"Sollen die Daten für die Installation Office wirklich gelöscht werden?"}));
  EXPECT_EQ(DumpInstallDatabase(m_path), before);

  // An unsaved description is pending when the deletion is confirmed. Afterwards, losing the
  // selection must not write it back and recreate the install row.
  office->SetText("A description typed but not yet saved");
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(office->DeleteWithConfirm(true));
  for (const char* table : kTables) EXPECT_EQ(Rows(table, 1), 0) << table;
  EXPECT_GT(Rows("added_files", 2), 0);
  EXPECT_EQ(SqlValue(m_path, "SELECT sSearchName FROM SearchParams"), "Big files");
  // The description dies with the rows: losing the selection writes nothing.
  EXPECT_TRUE(office->OnDeselect());
  EXPECT_EQ(Rows("install", 1), 0);

  // The item leaves the tree through a call of its own. The document's count of installations then
  // drops to one.
  m_tree.ForgetInstallation(office);
  EXPECT_EQ(Labels(m_tree.Root()), (std::vector<std::string>{"Paint", "Suchen..."}));
  EXPECT_EQ(m_doc.GetInstallationCount(), 1u);
}

TEST_F(InstallationTreeTest, TheDescriptionIsSavedWhenTheInstallationLosesTheSelection) {
  auto* paint = static_cast<CInstallContainer*>(m_tree.Root().GetChild(1));
  // Loading the text marks the item as loaded.
  paint->LoadText();
  EXPECT_TRUE(paint->IsLoaded());
  // A description without any text invites one.
  EXPECT_EQ(SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = 2"), "");
  EXPECT_TRUE(paint->IsPlaceholderText());
  EXPECT_EQ(paint->GetText(), "Klicken Sie hier, um eine ausführliche Beschreibung für Paint einzugeben");
  paint->SetText("Drawing program, installed for the test");
  // A text that was set is changed until a save succeeds. OnDeselect saves it and then clears the
  // flag.
  EXPECT_TRUE(paint->IsDescriptionChanged());
  EXPECT_TRUE(paint->OnDeselect());
  EXPECT_FALSE(paint->IsDescriptionChanged());
  EXPECT_EQ(SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = 2"),
            "Drawing program, installed for the test");
  // Read again: the saved text, no longer an invitation.
  paint->Unload();
  // The unload and load read the text back from the file, proving the save reached it.
  paint->EnsureLoaded();
  EXPECT_FALSE(paint->IsPlaceholderText());
  EXPECT_EQ(paint->GetText(), "Drawing program, installed for the test");

  // A save the database refuses is told, and the description stays changed
  // (also through an unload) until a later save succeeds.
  paint->SetText("Second text");
  // With the document read-only the save fails. A single message is shown, and the text stays
  // changed, even through an unload and reload.
  m_doc.SetReadOnly(true);
  EXPECT_FALSE(paint->OnDeselect());
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0].rfind("Die Beschreibung von Paint konnte nicht gespeichert werden: ", 0), 0u)
      << m_messages.Messages()[0];
  EXPECT_TRUE(paint->IsDescriptionChanged());
  paint->Unload();
  paint->EnsureLoaded();
  EXPECT_EQ(paint->GetText(), "Second text");
  m_doc.SetReadOnly(false);
  EXPECT_TRUE(paint->OnDeselect());
  EXPECT_EQ(SqlValue(m_path, "SELECT longdescr FROM install WHERE instnum = 2"), "Second text");
  // Dropping a change reads the saved text again.
  paint->SetText("Dropped");
  // Dropping the change makes the next EnsureLoaded read the stored text again.
  paint->RevertText();
  paint->EnsureLoaded();
  EXPECT_EQ(paint->GetText(), "Second text");
  EXPECT_TRUE(paint->OnDeselect());

  // Without an install row, the text asks for a description.
  CInstallContainer ghost(m_doc, 9, std::string("Ghost"));
  // Instnum 9 has no install row in the file, so the text is the invitation for the given name.
  ghost.LoadText();
  EXPECT_EQ(ghost.GetText(), "Klicken Sie hier, um eine ausführliche Beschreibung für Ghost einzugeben");
}

// The apostrophe in the second name must survive storing, listing and deleting.
TEST_F(InstallationTreeTest, SavedSearchesAreListedAndDeletedWithoutAQuestion) {
  CDAOSearchParams& searches = *m_doc.SearchParamsSet();
  for (const char* name : {"Big files", "O'Brien's DLLs"}) {
    ASSERT_TRUE(searches.AddNew());
    searches.m_sSearchName = name;
    ASSERT_TRUE(searches.Update());
  }
  CTreeItem* container = m_tree.GetSearchContainer();
  container->Populate();
  ASSERT_EQ(Labels(*container), (std::vector<std::string>{"Big files", "O'Brien's DLLs"}));
  CTreeItem* obrien = container->GetChild(1);
  // Deleting a search asks nothing, even when asked to confirm, and answers true.
  EXPECT_TRUE(obrien->DeleteWithConfirm(true));
  EXPECT_TRUE(m_messages.Messages().empty());
  EXPECT_EQ(SqlValue(m_path, "SELECT group_concat(sSearchName) FROM SearchParams"), "Big files");
  // Its record is gone: a second delete answers false.
  EXPECT_FALSE(obrien->DeleteWithConfirm(true));
}

// A read-only document refuses both rename and delete. The rows and the label stay as they were.
TEST_F(InstallationTreeTest, AReadOnlyDatabaseRefusesRenameAndDelete) {
  m_doc.SetReadOnly(true);
  const SqlRows before = DumpInstallDatabase(m_path);
  EXPECT_EQ(Office()->Rename("Other").GetCode(), Status::Code::kAccessDenied);
  EXPECT_FALSE(Office()->DeleteWithConfirm(false));
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_EQ(Office()->GetLabel(), "Office");
}

// The tree is cleared and the database closed so the file can be opened by the killed process on
// its own. The snapshot is taken while nothing has it open.
TEST_F(InstallationTreeTest, ADeletionKilledHalfwayLeavesTheDatabaseAsItWas) {
  m_tree.Clear();
  m_doc.CloseDatabase();
  const SqlRows before = DumpInstallDatabase(m_path);
  ASSERT_TRUE(KillWhenReady([&](const std::function<void()>& ready) {
    CScriptedMessageBox messages;
    CDelvaneDBDoc doc(messages);
    if (!doc.OpenDatabase(m_path)) ::_exit(2);
    CInstallContainer office(doc, 1, std::string("Office"));
    // The deletion's rows are gone inside a transaction that is never
    // committed: the process dies first.
    CTransaction outer(*doc.GetDatabase());
    // Each failing step leaves through ::_exit with its own code, which skips destructors, so
    // nothing can commit on the way out.
    if (!outer.Begin()) ::_exit(3);
    if (!office.DeleteWithConfirm(false)) ::_exit(4);
    // Checks in the dying process that the added files are already gone. This makes sure the kill
    // comes after the deletion ran, not before.
    CDAOAddedFiles check(*doc.GetDatabase());
    check.SetFilter("[instnum]=1");
    if (!check.Open() || !check.IsEOF()) ::_exit(5);
    ready();
  }));
  // After the kill, the file must match the snapshot and pass SQLite's integrity check.
  EXPECT_EQ(DumpInstallDatabase(m_path), before);
  EXPECT_EQ(SqlValue(m_path, "PRAGMA integrity_check"), "ok");
}

}  // namespace
