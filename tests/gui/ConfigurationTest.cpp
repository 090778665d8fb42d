// The configuration sheet offscreen: each page driven by its control
// numbers, with the folder, text, colour and font choosers answered in
// advance, and what reached the settings read back from the hive on disk.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <deque>
#include <unistd.h>

#include "engine/SnapshotEngine.h"
#include "framework/Resources.h"
#include "platform/HostFile.h"
#include "settings/ScanSelection.h"
#include "settings/gui/ConfigDialogs.h"
#include "settings/gui/ConfigurationPages.h"
#include "tests/gui/GuiTestUtil.h"
#include "tools/LanguageLibrary.h"

namespace {

// Page indexes of the full sheet.
enum { kDirectoriesPage, kFileScanPage, kPatternsPage, kRootsPage, kMiscPage, kPrintPage };

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { UseLanguage(CLanguageLibrary::kDefaultFileName); }
  // Both calls undo what UseLanguage set up. The resource table points into m_language, which is
  // destroyed with the fixture, so leaving it installed would leave the shared CResources
  // singleton holding a dangling pointer.
  void TearDown() override {
    CResources::Get().SetLanguageTable(nullptr);
    SetTextSource({});
  }
  // The text source is set before the resource table, both from the same loaded library. Because
  // this helper returns void, a failed ASSERT_TRUE only leaves this helper, and the test goes on
  // running.
  void UseLanguage(const char* library) {
    ASSERT_TRUE(m_language.Load(library));
    SetTextSource(m_language.AsTextSource());
    CResources::Get().SetLanguageTable(&m_language.Resources(), m_language.FileName());
  }
  // The settings the sheet edits, opened once the machine is set up.
  CSettings& Settings() {
    // Settings are opened on first use, so a test can seed the hive through m_machine.WithSettings
    // before the sheet sees it. m_fs is created here too, which means Context must call Settings()
    // before it reads m_fs.
    if (!m_settings) {
      EXPECT_TRUE(CRegistry::Open(m_machine.Prefix(), m_registry));
      m_settings = std::make_unique<CSettings>(m_registry);
      m_settings->LoadSnapshotSelection();
      m_fs = std::make_unique<CPrefixFileSystem>(m_machine.Prefix());
    }
    return *m_settings;
  }
  ConfigurationContext Context() {
    ConfigurationContext c;
    c.settings = &Settings();
    c.fs = m_fs.get();
    c.prefix = &m_machine.Prefix();
    c.messages = &m_messages;
    c.languageDir = ProgramDir();
    // Records the title and the direct flag on every call, even when no answer is queued. An empty
    // queue returns false, as a cancelled chooser would. Otherwise the front folder is handed out
    // and dropped.
    c.chooseFolder = [this](const std::string& title, const std::string&, bool direct, std::string& folder) {
      m_direct.push_back(direct);
      m_titles.push_back(title);
      if (m_folders.empty()) return false;
      folder = m_folders.front();
      m_folders.pop_front();
      return true;
    };
    // The caption goes into the same m_titles as the folder chooser's titles, so m_titles[0] is
    // whichever chooser was asked first. m_editInitial keeps only the latest initial text.
    c.editText = [this](const std::string& caption, const std::string&, const std::string& initial, std::string& text) {
      m_titles.push_back(caption);
      m_editInitial = initial;
      if (m_texts.empty()) return false;
      text = m_texts.front();
      m_texts.pop_front();
      return true;
    };
    // Always accepts, handing back m_color. The test sets m_color before running the sheet.
    c.chooseColor = [this](int32_t, int32_t& chosen) {
      chosen = m_color;
      return true;
    };
    // Always accepts, handing back m_font. The current font passed in is ignored.
    c.chooseFont = [this](const PrintFont&, PrintFont& chosen) {
      chosen = m_font;
      return true;
    };
    return c;
  }
  // Runs the sheet, running script on it once it is shown (the script ends
  // it with a button); the button it ended with.
  int Run(CConfigurationSheet& sheet, const std::function<void()>& script) {
    // The sheet must be built before it runs. The modal hook is registered before Run, so the
    // script runs as soon as the sheet is shown and must end it with a button, or Run does not
    // return.
    EXPECT_TRUE(sheet.Build());
    AnswerNextModal([&](QWidget*) { script(); });
    return sheet.Run();
  }
  // A value as the hive on disk holds it.
  std::string Stored(const char* section, const std::string& key) {
    CRegistry registry;
    EXPECT_TRUE(CRegistry::Open(m_machine.Prefix(), registry));
    return CSettings(registry).GetString(section, key, "<none>");
  }
  int32_t StoredInt(const char* section, const std::string& key) {
    CRegistry registry;
    EXPECT_TRUE(CRegistry::Open(m_machine.Prefix(), registry));
    // -12345 plays the same part for integers: it marks a key that was never written.
    return CSettings(registry).GetInt(section, key, -12345);
  }
  template <typename T>
  static T* Control(CConfigurationSheet& sheet, int page, uint32_t id) {
    // Makes the page active before looking up the control, so clicks act on the page being shown.
    // On a miss it reports the page and id and returns null; Click then does nothing.
    EXPECT_TRUE(sheet.SetActivePage(page));
    T* control = sheet.Page(page)->Item<T>(id);
    EXPECT_NE(control, nullptr) << "page " << page << " control " << id;
    return control;
  }
  static void Click(CConfigurationSheet& sheet, int page, uint32_t id) {
    if (auto* b = Control<QAbstractButton>(sheet, page, id)) b->click();
  }
  static std::vector<std::string> Rows(QListWidget* list) {
    std::vector<std::string> rows;
    // A null list yields no rows, so a failed lookup shows up as a mismatch rather than a crash.
    for (int i = 0; list && i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
    return rows;
  }

  CGuiTestMachine m_machine;
  CLanguageLibrary m_language;
  CRegistry m_registry;
  std::unique_ptr<CSettings> m_settings;
  std::unique_ptr<CPrefixFileSystem> m_fs;
  CScriptedMessageBox m_messages;
  std::deque<std::string> m_folders, m_texts;
  std::vector<std::string> m_titles;
  std::vector<bool> m_direct;  // how the folder chooser was asked to open
  std::string m_editInitial;
  int32_t m_color = 0;
  PrintFont m_font;
};

TEST_F(ConfigurationTest, CancelSavesNothingAndReportsNoChangeButApplyThenCancelKeepsTheChange) {
  {
    // The inner block destroys this sheet before the second one is built on the same settings.
    CConfigurationSheet sheet(ConfigureForm::kFull, Context());
    m_folders = {"E:\\Data"};
    EXPECT_EQ(Run(sheet,
                  [&] {
                    Click(sheet, kFileScanPage, 1004);
                    EXPECT_EQ(Rows(sheet.Page(kFileScanPage)->Item<QListWidget>(1006)).back(), "E:\\Data");
                    // Adding a folder alone enables Apply.
                    EXPECT_TRUE(sheet.Button(kIdApply)->isEnabled());
                    sheet.Button(kIdCancel)->click();
                  }),
              kIdCancel);
    // Cancel without Apply leaves both the saved flag and the hive untouched.
    EXPECT_FALSE(sheet.SelectionSaved());
    EXPECT_EQ(Stored("Directories", "FileScanDir00"), "<none>");
  }
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  m_folders = {"E:\\Data"};
  Run(sheet, [&] {
    Click(sheet, kFileScanPage, 1004);
    // Apply writes at once, so the later Cancel cannot take the folder back.
    sheet.Button(kIdApply)->click();
    sheet.Button(kIdCancel)->click();
  });
  EXPECT_TRUE(sheet.SelectionSaved());
  EXPECT_EQ(Stored("Directories", "FileScanDir00"), "E:\\Data");
}

TEST_F(ConfigurationTest, OnlyTogglingIncludeCrcSavesItButReportsNoChange) {
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  Run(sheet, [&] {
    Click(sheet, kFileScanPage, 1086);
    sheet.Button(kIdOk)->click();
  });
  // The CRC box's value reaches the hive, yet the sheet still reports that the selection was not
  // saved.
  EXPECT_FALSE(sheet.SelectionSaved());
  EXPECT_EQ(Stored("Directories", "IncludeCRC"), "TRUE");
}

TEST_F(ConfigurationTest, FixedDisksOpenAsMarkersAndOnlyOtherDirectoriesAreStored) {
  CTempDir disk;
  // The symlink gives the machine a D: drive backed by a temporary host folder, so the fixed-disk
  // list holds C: and D:.
  ASSERT_EQ(::symlink(disk.Path().c_str(), m_machine.Host("dosdevices/d:").c_str()), 0);
  m_machine.WithSettings([](CSettings& s) {
    ASSERT_TRUE(s.SetAllFixedDisks(true));
    ASSERT_TRUE(s.SetFileScanDir(0, "\\\\server\\share"));
    // C:\Tools lies on a fixed disk, so the list is expected not to show it. Slot 7 shows up right
    // after the share.
    ASSERT_TRUE(s.SetFileScanDir(1, "C:\\Tools"));
    ASSERT_TRUE(s.SetFileScanDir(7, "X:\\Archive"));
  });
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  Run(sheet, [&] {
    auto* list = Control<QListWidget>(sheet, kFileScanPage, 1006);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"[-C-]", "[-D-]", "\\\\server\\share", "X:\\Archive"}));
    // A marker can be neither deleted nor edited.
    list->item(0)->setSelected(true);
    // With a marker selected, control 1005 must be disabled.
    EXPECT_FALSE(sheet.Page(kFileScanPage)->Item(1005)->isEnabled());
    list->clearSelection();
    // A folder on a fixed disk is scanned already.
    m_folders = {"C:\\Programme"};
    Click(sheet, kFileScanPage, 1004);
    sheet.Button(kIdOk)->click();
  });
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0], "Verzeichnis wurde nicht hinzugefügt, da Sie bereits C:\\ durchsuchen");
  // Stored slots are compacted: the entry from slot 7 moves to slot 1 and C:\Tools is dropped.
  EXPECT_EQ(Stored("Directories", "FileScanDir00"), "\\\\server\\share");
  EXPECT_EQ(Stored("Directories", "FileScanDir01"), "X:\\Archive");
  for (int i = 2; i < kFileScanDirSlots; ++i) EXPECT_EQ(Stored("Directories", FormatText("FileScanDir%2.2d", {i})), "");
  EXPECT_TRUE(sheet.SelectionSaved());  // adding was tried
}

TEST_F(ConfigurationTest, AddingADirectorySaysWhyItIsRefused) {
  m_machine.WithSettings([](CSettings& s) {
    ASSERT_TRUE(s.SetAllFixedDisks(false));
    ASSERT_TRUE(s.SetFileScanDir(0, "C:\\AB"));
    ASSERT_TRUE(s.SetFileScanDir(1, "C:\\Tools\\Bin"));
    // Slots 0 through kFileScanDirSlots-2 are filled, leaving exactly one free. The first folder
    // added takes slot 19, so the second refused folder is reported against a limit of 20.
    for (int i = 2; i < kFileScanDirSlots - 1; ++i) ASSERT_TRUE(s.SetFileScanDir(i, FormatText("E:\\D%d", {i})));
  });
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  // C:\A beside C:\AB is added; C:\Tools holds C:\Tools\Bin; the 21st is too many.
  m_folders = {"C:\\A", "c:\\tools", "E:\\Last"};
  Run(sheet, [&] {
    // Each click consumes one queued folder, in the order given.
    for (int i = 0; i < 3; ++i) Click(sheet, kFileScanPage, 1004);
    sheet.Button(kIdOk)->click();
  });
  EXPECT_EQ(m_titles[0], "Wählen Sie ein Verzeichnis zum Überwachen der Dateiänderungen aus");
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{"c:\\tools wurde nicht hinzugefügt, da die Liste schon C:\\Tools\\Bin enthält.",
                                      "Es können höchstens 20 Verzeichnisse überwacht werden, daher wurde E:\\Last "
                                      "nicht hinzugefügt."}));
  // C:\A took the last free slot, 19.
  EXPECT_EQ(Stored("Directories", "FileScanDir19"), "C:\\A");
}

TEST_F(ConfigurationTest, ExtensionsLoseTheirDotAndEveryStoredOneIsKept) {
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetContentExtensions("LOG,TXT")); });
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  // ".ini" is expected to lose its dot and be upper-cased. "a,b" is upper-cased to A,B in the
  // refusal message.
  m_texts = {".ini", "a,b"};
  Run(sheet, [&] {
    EXPECT_EQ(Rows(Control<QListWidget>(sheet, kFileScanPage, 1060)), (std::vector<std::string>{"LOG", "TXT"}));
    Click(sheet, kFileScanPage, 1061);
    Click(sheet, kFileScanPage, 1061);
    // Edit needs exactly one entry.
    Click(sheet, kFileScanPage, 1063);
    sheet.Button(kIdOk)->click();
  });
  EXPECT_EQ(m_titles[0], "Neue Dateierweiterung");
  EXPECT_EQ(m_messages.Messages(), (std::vector<std::string>{"Eine Erweiterung darf kein Komma enthalten: A,B",
                                                             "Sie dürfen nur EIN Objekt zum Bearbeiten auswählen."}));
  // The stored list is sorted, upper-case, and ends with a trailing comma: INI joins LOG and TXT.
  EXPECT_EQ(Stored("SnapshotSelection", "CONTENTEXTENSIONS"), "INI,LOG,TXT,");
}

TEST_F(ConfigurationTest, IgnorePatternsAreAddedEditedAndDeleted) {
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SaveIgnorePatterns({"*.bak", "C:\\Temp"})); });
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  m_folders = {"*.tmp"};
  m_texts = {"*.old"};
  Run(sheet, [&] {
    auto* list = Control<QListWidget>(sheet, kPatternsPage, 1045);
    // This add asks the folder chooser, not the text editor, which consumes "*.tmp".
    Click(sheet, kPatternsPage, 1046);
    list->findItems("*.bak", Qt::MatchExactly)[0]->setSelected(true);
    // Editing the selected "*.bak" opens the text editor with that pattern as initial text and
    // replaces it with "*.old".
    Click(sheet, kPatternsPage, 1081);
    list->findItems("C:\\Temp", Qt::MatchExactly)[0]->setSelected(true);
    Click(sheet, kPatternsPage, 1047);
    sheet.Button(kIdOk)->click();
  });
  EXPECT_EQ(m_editInitial, "*.bak");
  EXPECT_EQ(m_direct, std::vector<bool>{false});  // a pattern can be typed
  // The stored patterns come out sorted, and one slot past the end reads empty.
  EXPECT_EQ(Stored("Settings", "FilePatternToIgnore_00"), "*.old");
  EXPECT_EQ(Stored("Settings", "FilePatternToIgnore_01"), "*.tmp");
  EXPECT_EQ(Stored("Settings", "FilePatternToIgnore_02"), "");
  EXPECT_TRUE(sheet.SelectionSaved());
}

TEST_F(ConfigurationTest, RegistryRootsFollowTheAllRootsBox) {
  // With this stored value the sheet opens with rows 2 and 4 selected and row 0 not, as the next
  // lines check.
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetRegistryToScan("0204")); });
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  Run(sheet, [&] {
    auto* list = Control<QListWidget>(sheet, kRootsPage, 1030);
    auto* all = sheet.Page(kRootsPage)->Item<QCheckBox>(1029);
    EXPECT_EQ(Rows(list)[2], "HKEY_LOCAL_MACHINE");
    EXPECT_TRUE(list->item(2)->isSelected() && list->item(4)->isSelected() && !list->item(0)->isSelected());
    EXPECT_FALSE(all->isChecked());
    // Selecting all five rows checks the all-roots box by itself.
    for (int i = 0; i < 5; ++i) list->item(i)->setSelected(true);
    EXPECT_TRUE(all->isChecked());
    sheet.Button(kIdApply)->click();
    // Apply has already written the value to disk while the sheet is still open.
    EXPECT_EQ(Stored("SnapshotSelection", "REGISTRYTOSCAN"), kAllRegistryRoots);
    // Clicking the box off clears every row. On OK an empty root list is stored and the INI
    // setting reads TRUE.
    all->click();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    sheet.Button(kIdOk)->click();
  });
  EXPECT_EQ(Stored("SnapshotSelection", "REGISTRYTOSCAN"), "");
  EXPECT_EQ(Stored("SnapshotSelection", "SCANINI"), "TRUE");
}

TEST_F(ConfigurationTest, RunInStartupForcesTheTrayAndWritesTheAutostartEntry) {
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  Run(sheet, [&] {
    auto* tray = Control<QCheckBox>(sheet, kMiscPage, 1056);
    EXPECT_FALSE(tray->isChecked());
    // Clicking 1060 checks the tray box and disables it.
    Click(sheet, kMiscPage, 1060);
    EXPECT_TRUE(tray->isChecked());
    EXPECT_FALSE(tray->isEnabled());
    // The languages beside the program, the one in use selected.
    auto* languages = sheet.Page(kMiscPage)->Item<QListWidget>(1126);
    ASSERT_EQ(Rows(languages), (std::vector<std::string>{"English", "German"}));  // by file name
    ASSERT_NE(languages->currentItem(), nullptr);
    // The test picks whichever language the default choice is not, so the stored value must change
    // whatever the default is.
    bool german = ChooseLanguageLibrary("") == kGermanLibraryFileName;
    EXPECT_EQ(languages->currentRow(), german ? 1 : 0);
    languages->setCurrentRow(german ? 0 : 1);
    // setCurrentRow does not emit itemClicked in Qt, so the signal is emitted by hand for the
    // sheet to react as to a click.
    emit languages->itemClicked(languages->currentItem());
    auto* textures = sheet.Page(kMiscPage)->Item<QListWidget>(1109);
    EXPECT_EQ(textures->currentItem()->text().toStdString(), "Sky");
    textures->setCurrentItem(textures->findItems("Wood 2", Qt::MatchExactly)[0]);
    sheet.Button(kIdOk)->click();
  });
  EXPECT_EQ(Stored("Settings", "RunInStartup"), "TRUE");
  EXPECT_EQ(Stored("Settings", "RunInSystemTray"), "TRUE");
  EXPECT_EQ(Stored("Settings", "Texture"), "Wood 2");
  EXPECT_EQ(Stored("Settings", "LanguageDLL"),
            ChooseLanguageLibrary("") == kGermanLibraryFileName ? kEnglishLibraryFileName : kGermanLibraryFileName);
  std::string entry;
  // The autostart entry is written under the machine's own config folder, not the user's.
  EXPECT_TRUE(ReadHostFile(m_machine.Dir() / "config/autostart/sentrack.desktop", entry));
  EXPECT_NE(entry.find("Exec="), std::string::npos);
}

TEST_F(ConfigurationTest, PrintingColoursAndFontsAreSavedAndResetAtOnce) {
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  m_color = 0x123456;
  m_font = {"Courier", 11, true, true, false};
  Run(sheet, [&] {
    auto* header = Control<QLabel>(sheet, kPrintPage, 1145);
    // The header font label starts at the default font and size.
    EXPECT_EQ(header->text().toStdString(), "Times New Roman 8");
    Click(sheet, kPrintPage, 131);
    Click(sheet, kPrintPage, 136);
    // After both clicks the label shows the scripted font: name, size, then italic and bold.
    EXPECT_EQ(header->text().toStdString(), "Courier 11 - Kursiv - Fett");
    auto* swatch = sheet.Page(kPrintPage)->Item<QLabel>(1140);
    // The test expects the lowest byte of 0x123456 (0x56) to become red and the highest (0x12)
    // blue.
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(0x56, 0x34, 0x12));
    sheet.Button(kIdApply)->click();
    EXPECT_EQ(StoredInt("Printing", "HeaderTextColor"), 0x123456);
    EXPECT_EQ(Stored("Printing", "HeaderFontName"), "Courier");
    EXPECT_EQ(StoredInt("Printing", "HeaderFontSize"), 11);
    EXPECT_EQ(StoredInt("Printing", "HeaderFontBold"), 1);
    // Reset writes the defaults at once, also when the sheet is cancelled.
    Click(sheet, kPrintPage, 1147);
    // Reset puts the label back to the default at once.
    EXPECT_EQ(header->text().toStdString(), "Times New Roman 8");
    sheet.Button(kIdCancel)->click();
  });
  // Cancel does not undo the reset, because it was written immediately.
  EXPECT_EQ(Stored("Printing", "HeaderFontName"), "Times New Roman");
  EXPECT_EQ(StoredInt("Printing", "HeaderFontBold"), 0);
}

TEST_F(ConfigurationTest, ANewBackupDirectoryIsCreatedOnRequestAndTheSnapshotMovesThere) {
  m_machine.WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetBackupDir("C:\\Snap")); });
  // The drive_c host folder stands for C:, so this file is the snapshot in C:\Snap.
  WriteTestFile(m_machine.Host("drive_c/Snap/snapshot.dvs"), "the snapshot");
  // C:\Full is given a file so that picking it triggers the warning about a non-empty folder.
  WriteTestFile(m_machine.Host("drive_c/Full/file.txt"), "x");
  CConfigurationSheet sheet(ConfigureForm::kFull, Context());
  m_folders = {"C:\\Full"};
  m_messages.Answer(MsgAnswer::kYes);  // create C:\New
  m_messages.Answer(MsgAnswer::kNo);   // no C:\Missing for Packlets
  Run(sheet, [&] {
    Click(sheet, kDirectoriesPage, 1008);
    // The warning does not stop the choice: the edit field still takes C:\Full before the test
    // overwrites it.
    EXPECT_EQ(sheet.Page(kDirectoriesPage)->Item<QLineEdit>(1007)->text().toStdString(), "C:\\Full");
    sheet.Page(kDirectoriesPage)->Item<QLineEdit>(1007)->setText("C:\\New");
    sheet.Page(kDirectoriesPage)->Item<QLineEdit>(1013)->setText("C:\\Missing");
    sheet.Button(kIdOk)->click();
  });
  EXPECT_EQ(m_titles[0], "Wählen Sie einen Ort für Backup-Dateien aus");
  // The backup chooser opens the folder dialog directly, unlike the pattern chooser.
  EXPECT_EQ(m_direct, std::vector<bool>{true});  // the folder dialog at once
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{"Im Verzeichnis gibt es Dateien!  Sie sollten ein leeres Verzeichnis auswählen.",
                                      "Es gibt kein Verzeichnis für Schnappschuss-Dateien.  Verzeichnis erstellen?",
                                      "Es gibt kein Verzeichnis für Packlet-Dateien.  Verzeichnis erstellen?"}));
  EXPECT_EQ(Stored("Directories", "BackupDir"), "C:\\New");
  // Declining to create the Packlet folder leaves its key unwritten.
  EXPECT_EQ(Stored("Directories", "PackletDir"), "<none>");
  std::string moved;
  // The snapshot was moved from C:\Snap to the newly created C:\New.
  EXPECT_TRUE(ReadHostFile(m_machine.Host("drive_c/New/snapshot.dvs"), moved));
  EXPECT_EQ(moved, "the snapshot");
}

TEST_F(ConfigurationTest, TheWizardFormSavesItsThreePagesOnFinishOnly) {
  {
    CConfigurationSheet sheet(ConfigureForm::kWizard, Context());
    m_folders = {"E:\\Data"};
    Run(sheet, [&] {
      Click(sheet, 0, 1004);
      sheet.Button(kIdCancel)->click();
    });
    // In the wizard form, cancelling saves neither the flag nor the added folder.
    EXPECT_FALSE(sheet.SelectionSaved());
    EXPECT_EQ(Stored("Directories", "FileScanDir00"), "<none>");
  }
  CConfigurationSheet sheet(ConfigureForm::kWizard, Context());
  m_folders = {"E:\\Data"};
  EXPECT_EQ(Run(sheet,
                [&] {
                  EXPECT_EQ(sheet.PageCount(), 3);
                  // Back is disabled on the first of the three pages.
                  EXPECT_FALSE(sheet.Button(kIdWizardBack)->isEnabled());
                  sheet.Page(0)->Item<QAbstractButton>(1004)->click();
                  sheet.Button(kIdWizardNext)->click();
                  sheet.Button(kIdWizardNext)->click();
                  EXPECT_TRUE(sheet.Button(kIdWizardFinish)->isVisible());
                  GrabToFile(&sheet, "config-wizard-de");
                  sheet.Button(kIdWizardFinish)->click();
                }),
            kIdWizardFinish);
  EXPECT_TRUE(sheet.SelectionSaved());
  EXPECT_EQ(Stored("Directories", "FileScanDir00"), "E:\\Data");
  // Finish also stores the registry roots, set to all of them, though no root page was touched.
  EXPECT_EQ(Stored("SnapshotSelection", "REGISTRYTOSCAN"), kAllRegistryRoots);
}

TEST_F(ConfigurationTest, TheFolderChooserMapsHostFoldersToDrivesAndRefusesOthers) {
  // With the z: link gone, /usr lies on no drive of the machine, so the chooser must refuse it
  // below.
  ASSERT_EQ(::unlink(m_machine.Host("dosdevices/z:").c_str()), 0);
  CFolderChooser chooser(m_machine.Prefix(), m_messages, "", "C:\\windows");
  std::string start;
  chooser.SetBrowser([&](const std::string& title, const std::string& from) {
    EXPECT_EQ(title, "Wählen Sie einen Ordner aus");
    start = from;
    return m_folders.empty() ? std::string() : m_folders.front();
  });
  m_folders = {m_machine.Host("drive_c/users")};
  EXPECT_EQ(chooser.RunDirect(), kIdOk);
  // The start folder C:\windows is handed to the browser as its host path.
  EXPECT_EQ(start, m_machine.Host("drive_c/windows"));
  EXPECT_EQ(chooser.Folder(), "C:\\users");
  m_folders = {"/usr"};
  EXPECT_EQ(chooser.RunDirect(), kIdCancel);
  // Refusing a folder shows one message and returns kIdCancel.
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>{"Ausgewählter Ordner ist ungültig"});
}

TEST_F(ConfigurationTest, AFolderOrPatternTypedIntoTheChooserIsTakenWithOk) {
  CFolderChooser chooser(m_machine.Prefix(), m_messages, FormatString(50057), "");
  AnswerNextModal([&](QWidget*) {
    auto* label = chooser.Item<QLabel>(1019);
    auto* edit = chooser.Item<QLineEdit>(1020);
    ASSERT_TRUE(label && edit);
    EXPECT_EQ(label->text().toStdString(), FormatString(50057));
    // The surrounding spaces are trimmed, so the chosen folder is "*.tmp".
    edit->setText("  *.tmp ");
    chooser.Item<QAbstractButton>(kIdOk)->click();
  });
  EXPECT_EQ(chooser.DoModal(), kIdOk);
  EXPECT_EQ(chooser.Folder(), "*.tmp");
}

// Every page and dialog in both languages, for a look.
TEST_F(ConfigurationTest, PicturesOfEveryPageInBothLanguages) {
  for (const char* library : {kGermanLibraryFileName, kEnglishLibraryFileName}) {
    // Switching the library before each sheet is built makes the sheet and both dialogs use that
    // language.
    UseLanguage(library);
    std::string lang = library == std::string(kGermanLibraryFileName) ? "de" : "en";
    CConfigurationSheet sheet(ConfigureForm::kFull, Context());
    Run(sheet, [&] {
      for (int page = 0; page < sheet.PageCount(); ++page) {
        ASSERT_TRUE(sheet.SetActivePage(page));
        EXPECT_FALSE(sheet.LogoStrip().isEmpty());
        // Each picture's name carries the language and the page's own id, not its index.
        GrabToFile(&sheet, FormatText("config-%s-%d", {lang, int(sheet.Page(page)->PageId())}));
      }
      sheet.Button(kIdCancel)->click();
    });
    CEditTextDialog edit(FormatString(50055), FormatString(50056), "TXT");
    // The dialogs are only created modelessly for their pictures and are never run.
    ASSERT_TRUE(edit.CreateModeless());
    GrabToFile(&edit, "config-" + lang + "-154");
    CFolderChooser chooser(m_machine.Prefix(), m_messages, FormatString(50052), "C:\\windows");
    ASSERT_TRUE(chooser.CreateModeless());
    GrabToFile(&chooser, "config-" + lang + "-155");
  }
}

}  // namespace
