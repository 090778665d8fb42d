// The guided recording of a real installer: an installer built here by
// makensis runs under Wine from the wizard's setup page, in a prefix made by
// Wine; the wizard waits for it and for the prefix's programs, records the
// installation and builds its Packlet. Runs only where Wine and makensis are
// installed; labelled "wine" and "gui" in CTest.
#include <QComboBox>
#include <QFileDialog>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "database/DelvaneDBDoc.h"
#include "packlet/PackletArchive.h"
#include "platform/HostFileSystem.h"
#include "shell/MainFrame.h"
#include "shell/SentrackApp.h"
#include "talk/ScriptedProgress.h"
#include "tests/gui/WizardTestUtil.h"
#include "tests/wine/WineTestUtil.h"

namespace {

// A silent NSIS installer that copies readme.txt into Program Files\Acme\Viewer and writes one
// HKLM value through the 64-bit registry view. The test later looks for that file's exact content
// and that key path in the Packlet.
constexpr char kNsisScript[] = R"(Target amd64-unicode
Name "Acme Viewer"
OutFile "viewer-setup.exe"
InstallDir "$PROGRAMFILES64\Acme\Viewer"
RequestExecutionLevel admin
SilentInstall silent
Section "Main"
  SetOutPath "$INSTDIR"
  File "readme.txt"
  SetRegView 64
  WriteRegStr HKLM "Software\Acme\Viewer" "InstallDir" "$INSTDIR"
SectionEnd
)";

// Answers the installation-name question with "Acme Viewer" every time and accepts it; the
// database check further down expects exactly this name. The other two arguments are ignored.
class CQueuedName : public IInstallNameDialog {
 public:
  bool Ask(const std::vector<std::string>&, std::string& name, std::string&) override {
    name = "Acme Viewer";
    return true;
  }
};

using CWineWizardTest = CWinePrefixTest;

TEST_F(CWineWizardTest, TheWizardRecordsARealInstallerAndBuildsItsPacklet) {
  const std::string src = m_dir / "nsis";
  ASSERT_TRUE(MakeHostDirs(src));
  WriteTestFile(src + "/viewer.nsi", kNsisScript);
  WriteTestFile(src + "/readme.txt", "Acme Viewer\r\n");
  std::string why;
  // Build gives an empty path and fills why when makensis cannot produce viewer-setup.exe in src;
  // the test is then skipped rather than failed.
  const std::string setup = Build({"makensis", "-V2", "viewer.nsi"}, src, "viewer-setup.exe", why);
  if (setup.empty()) GTEST_SKIP() << why;

  // What the recording watches: the program folders and the machine's and
  // user's registry; snapshots in C:\Snaps.
  ASSERT_NO_FATAL_FAILURE(OpenMachine());
  ASSERT_TRUE(m_settings->SetScanFiles(true));
  ASSERT_TRUE(m_settings->SetAllFixedDisks(false));
  // With all fixed disks off, only the folders set by index are scanned, so the recording sees the
  // installer's Program Files folder.
  ASSERT_TRUE(m_settings->SetFileScanDir(0, "C:\\Program Files"));
  ASSERT_TRUE(m_settings->SetScanIni(false));
  ASSERT_TRUE(m_settings->SetRegistryToScan("0102"));
  // C: of the prefix is its drive_c folder on the host, so the snapshot folder must exist there
  // before the setting names it as C:\Snaps.
  ASSERT_TRUE(MakeHostDirs(m_prefixDir + "/drive_c/Snaps"));
  ASSERT_TRUE(m_settings->SetBackupDir("C:\\Snaps"));
  ASSERT_TRUE(m_settings->SetShowHelpOnStartup(false));
  // The settings are written out and both objects are released before the application starts, so
  // nothing held here stays open while it works on the same prefix.
  ASSERT_TRUE(m_registry->Flush());
  m_settings.reset();
  m_registry.reset();

  const std::string packlet = m_dir / "Acme Viewer.exe";
  CScriptedMessageBox messages;
  CQueuedName name;
  CSentrackApp app({});
  app.SetMessages(&messages);
  // Each progress window the application opens is scripted and reports into the same message box,
  // so a failure message can print everything said.
  app.SetProgressFactory([&] { return std::make_unique<CScriptedProgress>(&messages); });
  app.SetNameDialog(&name);
  ASSERT_TRUE(app.InitInstance()) << ::testing::PrintToString(messages.Messages());

  std::vector<int32_t> steps;
  CScript script;
  // The configure and snapshot pages need nothing but Next, so one step is made for each.
  for (uint32_t page : {kPageConfigure, kPageSnapshot}) {
    // page is captured by value because the loop variable does not outlive the loop, while the
    // step runs later.
    script.Then([&, page] {
      auto* sheet = OnPage(page);
      // False means the expected page is not showing yet.
      if (!sheet) return false;
      steps.push_back(app.Settings().GetWizardStep());
      Click(sheet, kIdWizardNext);
      return true;
    });
  }
  script.Then([&] {
    auto* sheet = OnPage(kPageRunInstall);
    if (!sheet) return false;
    steps.push_back(app.Settings().GetWizardStep());
    // The run-install page's combo box, found by object name, is given the built installer's host
    // path, so Next runs it.
    sheet->ActivePage()->findChild<QComboBox*>("1008")->setEditText(QString::fromStdString(setup));
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageAnalyze);
    if (!sheet) return false;
    steps.push_back(app.Settings().GetWizardStep());
    Click(sheet, kIdWizardNext);
    return true;
  });
  script.Then([&] {
    auto* sheet = OnPage(kPageBuildPacklet);
    if (!sheet) return false;
    steps.push_back(app.Settings().GetWizardStep());
    // On the package page the test presses this button instead of Next; SavePackletAs then adds
    // the step that saves the Packlet under packlet.
    sheet->ActivePage()->findChild<QPushButton*>("1015")->click();
    return true;
  });
  SavePackletAs(script, packlet);
  script.Then([&] {
    auto* sheet = OnPage(kPageBuildPacklet);
    if (!sheet) return false;
    Click(sheet, kIdWizardFinish);
    return true;
  });
  // The script's steps run while this command is handled, so Done is checked only after it
  // returns.
  app.Frame()->SendCommand(32814);
  EXPECT_TRUE(script.Done());
  // The step stored as each page came up: one entry for each of the five steps that pushed one, in
  // page order.
  EXPECT_EQ(steps, (std::vector<int32_t>{0, 1, 2, 4, 5}));
  // After Finish no step is left stored.
  EXPECT_EQ(app.Settings().GetWizardStep(), -1);

  // The installation is in the default database, with the installer's file
  // and value, and its Packlet carries the file.
  std::string path;
  CScriptedMessageBox quiet;
  // The database is located before ExitInstance because the lookup uses the application's settings
  // and file system; quiet keeps its messages apart from the wizard's.
  ASSERT_TRUE(LocateDefaultDatabase(app.Settings(), app.FileSystem(), quiet, path));
  app.ExitInstance();
  CDelvaneDBDoc doc(quiet);
  ASSERT_TRUE(doc.OpenDatabase(path));
  ASSERT_EQ(doc.Installations().size(), 1u) << ::testing::PrintToString(messages.Messages());
  EXPECT_EQ(doc.Installations()[0].name, "Acme Viewer");
  std::unique_ptr<CReadableFile> in;
  ASSERT_TRUE(HostFileSystem().OpenForRead(packlet, in)) << packlet;
  std::vector<PackletEntry> entries;
  ASSERT_TRUE(ReadPackletDirectory(*in, entries));
  bool readme = false, registry = false;
  std::string names;
  for (const PackletEntry& e : entries) {
    std::string data;
    // Entries that cannot be read are skipped rather than failing the loop.
    if (!ReadPackletEntry(*in, e, data)) continue;
    // names collects every entry name, with the contents of .reg entries, only for the failure
    // message below.
    names += e.name + (e.name.find(".reg") != std::string::npos ? ":\n" + data : std::string()) + "\n";
    // The installed file is recognised by its content, whatever name the Packlet gives it.
    if (data == "Acme Viewer\r\n") readme = true;
    if (e.name == "dvt_registry.reg" && data.find("Software\\Acme\\Viewer") != std::string::npos) registry = true;
  }
  EXPECT_TRUE(readme) << "the installed file is in the Packlet";
  EXPECT_TRUE(registry) << "the installer's value is in the Packlet: " << names;
}

}  // namespace
