// The export command of the registry categories, driven with hand-made rows:
// its messages (answered by a scripted box), dialog 141 and the save dialog
// (answered in advance), and the file it leaves, byte for byte. Dialog 141
// itself is shown offscreen in both languages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>

#include <unistd.h>

#include "browser/gui/RegistryExportCommand.h"
#include "framework/Dialog.h"
#include "framework/Resources.h"
#include "platform/FaultInjection.h"
#include "platform/HostFile.h"
#include "tests/gui/GuiTestUtil.h"
#include "tools/LanguageLibrary.h"

namespace {

using Row = RegistryScriptRow;

const Row kAdded{Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "v", kNoPreData, "\"new\""};
const Row kModified{Row::kModified, "HKEY_CURRENT_USER\\Software\\Demo", "m", "dword:00000001", "\"C:\\x\""};
const Row kDeleted{Row::kDeleted, "HKEY_CURRENT_USER\\Software\\Demo", "d", "\"old\"", kNoPostData};
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

constexpr char kHeader[] = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Demo]\r\n";

class RegistryExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLanguage(kGermanLibraryFileName);
    ASSERT_TRUE(CRegistry::Open(m_machine.Prefix(), m_registry));
    m_settings = std::make_unique<CSettings>(m_registry);
  }
  void TearDown() override {
    CResources::Get().SetLanguageTable(nullptr);
    SetTextSource({});
  }
  void UseLanguage(const char* library) {
    ASSERT_TRUE(m_language.Load(library));
    SetTextSource(m_language.AsTextSource());
    CResources::Get().SetLanguageTable(&m_language.Resources(), m_language.FileName());
  }

  // Dialog 141 answers m_state; the save dialog chooses m_path, or is
  // cancelled when it is empty. Both note that they were asked.
  RegistryExportDialogs Answered() {
    RegistryExportDialogs d;
    d.chooseState = [this](QWidget*) {
      ++m_stateAsked;
      return m_state;
    };
    d.chooseFile = [this](QWidget*, const std::string& proposed, const std::string& dir, std::string& path) {
      m_proposed.push_back(proposed);
      m_dirs.push_back(dir);
      path = m_path;
      return !m_path.empty();
    };
    return d;
  }
  RegistryExportResult Run(const RegistryExportRequest& request, CHostFileSystem& files = HostFileSystem()) {
    return RunRegistryExport(nullptr, request, m_messages, *m_settings, Answered(), files);
  }
  static RegistryExportRequest Request(std::vector<Row> rows, bool deleted = false) {
    RegistryExportRequest r;
    r.deletedCategory = deleted;
    r.reportTitle = "Demo - Registry";
    r.rows = std::move(rows);
    return r;
  }

  CGuiTestMachine m_machine;
  CLanguageLibrary m_language;
  CRegistry m_registry;
  std::unique_ptr<CSettings> m_settings;
  CScriptedMessageBox m_messages;
  int m_state = kIdCancel;
  int m_stateAsked = 0;
  std::string m_path;
  std::vector<std::string> m_proposed, m_dirs;
};

// The state written: chosen in dialog 141 when the rows carry both, else the
// one they carry; a deleted category warns first and writes the state
// before without asking.
TEST_F(RegistryExportTest, TheStateIsChosenOrTheOnlyOneTaken) {
  const std::string h = kHeader;
  const std::string key = h.substr(std::string("REGEDIT4\r\n\r\n").size());
  const std::string v = "\"v\"=\"new\"\r\n\r\n", m = "\"m\"=\"C:\\\\x\"\r\n\r\n";
  const std::string mBefore = "\"m\"=dword:00000001\r\n\r\n", d = "\"d\"=\"old\"\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<Row> rows;
    bool deleted;
    int answer;
    int asked;
    const char* suffix;
    std::string written;
    std::vector<std::string> messages;
  } cases[] = {
      {"all, Neu", {kModified, kAdded, kDeleted}, false, kIdExportAfter, 1, " - Nach Installation", h + m + key + v, {}},
      {"all, Original", {kModified, kAdded, kDeleted}, false, kIdExportBefore, 1, " - Vor Installation",
       h + mBefore + key + d, {}},
      {"added only", {kAdded, kModified}, false, kIdCancel, 0, " - Nach Installation", h + v + key + m, {}},
      {"deleted category", {kDeleted, kModified}, true, kIdCancel, 0, " - Vor Installation", h + d + key + mBefore,
       {FormatString(kTextRegDeleteWarning)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_messages.Clear();
    m_stateAsked = 0;
    m_proposed.clear();
    m_state = c.answer;
    m_path = m_machine.Dir() / "out.reg";
    EXPECT_EQ(Run(Request(c.rows, c.deleted)), RegistryExportResult::kWritten);
    EXPECT_EQ(m_stateAsked, c.asked);
    EXPECT_EQ(m_proposed, std::vector<std::string>{std::string("Demo - Registry") + c.suffix + ".reg"});
    EXPECT_EQ(ReadTestFile(m_path), c.written);
    EXPECT_EQ(m_messages.Messages(), c.messages);
  }
  EXPECT_TRUE(m_messages.History().at(0).checkBox) << "the warning can be switched off";

  // Cancel in dialog 141 or in the save dialog writes nothing.
  ::unlink(m_path.c_str());
  m_state = kIdCancel;
  m_proposed.clear();
  EXPECT_EQ(Run(Request({kModified})), RegistryExportResult::kCancelled);
  EXPECT_TRUE(m_proposed.empty()) << "no save dialog after Cancel";
  m_state = kIdExportAfter;
  m_path.clear();
  EXPECT_EQ(Run(Request({kModified})), RegistryExportResult::kCancelled);
  EXPECT_EQ(m_proposed.size(), 1u);
  EXPECT_FALSE(Exists(m_machine.Dir() / "out.reg"));
}

// Rows without a state: the message, no file dialog; each message, once
// switched off, stays away (the export goes on past the warning).
TEST_F(RegistryExportTest, NothingToExportAndMessagesSwitchedOff) {
  m_path = m_machine.Dir() / "out.reg";
  EXPECT_EQ(Run(Request({})), RegistryExportResult::kNothingToExport);
  EXPECT_EQ(Run(Request({{Row::kAdded, "HKEY_CURRENT_USER\\X", "v", kNoPreData, kNoPostData}})),
            RegistryExportResult::kNothingToExport);
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>(2, FormatString(kTextRegNothingToExport)));
  EXPECT_TRUE(m_proposed.empty());
  EXPECT_FALSE(Exists(m_path));

  m_messages.Clear();
  m_messages.TickCheckBox(true);
  m_messages.TickCheckBox(true);
  EXPECT_EQ(Run(Request({}, true)), RegistryExportResult::kNothingToExport);
  EXPECT_EQ(m_messages.Messages(),
            (std::vector<std::string>{FormatString(kTextRegDeleteWarning), FormatString(kTextRegNothingToExport)}));
  m_messages.Clear();
  EXPECT_EQ(Run(Request({}, true)), RegistryExportResult::kNothingToExport);
  EXPECT_EQ(Run(Request({kDeleted}, true)), RegistryExportResult::kWritten);
  EXPECT_TRUE(m_messages.Messages().empty());
  EXPECT_NE(m_settings->GetSuppressedAnswer("REGDELETEWARN"), 0);
  EXPECT_NE(m_settings->GetSuppressedAnswer("REG_NODATATOEXPORT"), 0);
}

// A failed write says so with the file's name and leaves the file that was
// there; a row the code page cannot hold is refused before a file is
// chosen; a successful export replaces the old file wholly.
TEST_F(RegistryExportTest, FailuresNameTheFileAndLoseNothing) {
  m_path = m_machine.Dir() / "out.reg";
  WriteTestFile(m_path, std::string(5000, 'x'));
  m_state = kIdExportAfter;
  CFaultInjectingHostFileSystem failing;
  failing.FailAlways(FsOp::kReplaceFile, Status::DiskFull("no space left on device"));
  EXPECT_EQ(Run(Request({kAdded}), failing), RegistryExportResult::kFailed);
  EXPECT_EQ(m_messages.Messages(),
            std::vector<std::string>{FormatString(kTextRegExportNotCreated) + "\n\n" +
                                     FormatString(kTextRegExportFileProblem, {m_path, "no space left on device"})});
  EXPECT_EQ(ReadTestFile(m_path), std::string(5000, 'x'));

  // The real file system: a folder that does not exist.
  m_messages.Clear();
  m_path = m_machine.Dir() / "missing/out.reg";
  EXPECT_EQ(Run(Request({kAdded})), RegistryExportResult::kFailed);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_NE(m_messages.Messages()[0].find(m_path), std::string::npos) << m_messages.Messages()[0];

  m_messages.Clear();
  m_proposed.clear();
  m_path = m_machine.Dir() / "out.reg";
  RegistryExportRequest refused = Request({kAdded, {Row::kAdded, "HKEY_CURRENT_USER\\X", "w", kNoPreData, "\"\xCE\xA9\""}});
  EXPECT_EQ(Run(refused), RegistryExportResult::kRefused);
  EXPECT_EQ(m_messages.Messages(),
            std::vector<std::string>{FormatString(kTextRegValueCodePage, {"w", "HKEY_CURRENT_USER\\X", "\xCE\xA9", 1252})});
  EXPECT_TRUE(m_proposed.empty());
  // The same rows in a code page that holds the character.
  refused.codePage = 1253;
  EXPECT_EQ(Run(refused), RegistryExportResult::kWritten);
  EXPECT_EQ(ReadTestFile(m_path),
            std::string(kHeader) + "\"v\"=\"new\"\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"w\"=\"\xD9\"\r\n\r\n");
  std::vector<std::string> names;
  ASSERT_TRUE(HostFileSystem().ListDirectory(m_machine.Dir().Path(), names));
  for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The save dialog opens in the folder of the RegistryDir setting.
TEST_F(RegistryExportTest, TheSaveDialogStartsInTheSettingsFolder) {
  EXPECT_EQ(RegistryExportFolder(*m_settings, m_machine.Prefix()), "");
  ASSERT_TRUE(m_settings->SetRegistryDir("C:\\Exports"));
  const std::string folder = RegistryExportFolder(*m_settings, m_machine.Prefix());
  EXPECT_EQ(folder, m_machine.Host("drive_c/Exports"));
  RegistryExportRequest request = Request({kAdded});
  request.initialDir = folder;
  EXPECT_EQ(Run(request), RegistryExportResult::kCancelled);
  EXPECT_EQ(m_dirs, std::vector<std::string>{folder});
}

// Dialog 141 of the program in both languages: its buttons end it with
// their numbers, Cancel with kIdCancel.
TEST_F(RegistryExportTest, Dialog141InBothLanguages) {
  struct Case {
    const char* library;
    const char* title;
    const char* after;
    int click;
  } cases[] = {
      {kGermanLibraryFileName, "Exportoptionen für Registry wählen", "&Neu", kIdExportBefore},
      {kEnglishLibraryFileName, "Choose registry export options", "&New", kIdExportAfter},
      {kEnglishLibraryFileName, "Choose registry export options", "&New", kIdCancel},
  };
  for (const Case& c : cases) {
    UseLanguage(c.library);
    AnswerNextModal([&](QWidget* modal) {
      auto* dialog = dynamic_cast<CDialog*>(modal);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->windowTitle().toStdString(), c.title);
      auto* after = dialog->Item<QAbstractButton>(kIdExportAfter);
      auto* before = dialog->Item<QAbstractButton>(kIdExportBefore);
      auto* cancel = dialog->Item<QAbstractButton>(kIdCancel);
      ASSERT_TRUE(after && before && cancel);
      EXPECT_EQ(after->text().toStdString(), c.after);
      EXPECT_EQ(before->text().toStdString(), "&Original");
      EXPECT_FALSE(dialog->Item<QLabel>(1066)->text().isEmpty());
      GrabToFile(dialog, std::string("registry-export-141-") + (c.library == kGermanLibraryFileName ? "de" : "en"));
      dialog->Item<QAbstractButton>(uint32_t(c.click))->click();
    });
    EXPECT_EQ(StandardRegistryExportDialogs().chooseState(nullptr), c.click) << c.library;
  }
}

// The program's save dialog opens in the folder with the proposed name, and
// gives the chosen file's path.
TEST_F(RegistryExportTest, TheSaveDialogProposesTheNameInTheFolder) {
  const std::string folder = m_machine.Dir() / "exports";
  ASSERT_TRUE(MakeHostDirs(folder));
  AnswerNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters().size(), 2);
    GrabToFile(dialog, "registry-export-save-de");
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string path;
  EXPECT_TRUE(StandardRegistryExportDialogs().chooseFile(nullptr, "Demo - Nach Installation.reg", folder, path));
  EXPECT_EQ(path, folder + "/Demo - Nach Installation.reg");
}

}  // namespace
