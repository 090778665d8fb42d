// Real installations in a prefix made by Wine: an installer built here by
// makensis (Debian's nsis) and an MSI package built by wixl (Debian's wixl),
// each run silently after a snapshot, with the host's fonts changed in
// between. The analysis reports exactly what the installation did, each
// change once, and nothing of Wine's own. Runs only where Wine and the tool
// are installed; labelled "wine" in CTest.
#include "tests/wine/WineTestUtil.h"

#include "platform/PendingRestart.h"
#include "platform/Process.h"

namespace {

// A 64-bit installer that copies two files into C:\Program Files\Acme\Writer,
// writes machine and user values of several types, an uninstall entry, an
// item of win.ini, a Start-menu shortcut, and its uninstaller.
constexpr char kNsisScript[] = R"(Target amd64-unicode
Name "Acme Writer"
OutFile "acme-setup.exe"
InstallDir "$PROGRAMFILES64\Acme\Writer"
RequestExecutionLevel admin
SilentInstall silent
Section "Main"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "readme.txt"
  File "data.bin"
  SetRegView 64
  WriteRegStr HKLM "Software\Acme\Writer" "InstallDir" "$INSTDIR"
  WriteRegExpandStr HKLM "Software\Acme\Writer" "DataDir" "%USERPROFILE%\Acme"
  WriteRegDWORD HKLM "Software\Acme\Writer" "Version" 3
  WriteRegBin HKLM "Software\Acme\Writer" "Blob" 0102AB
  WriteRegStr HKCU "Software\Acme\Writer\Prefs" "Theme" "dark"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\AcmeWriter" "DisplayName" "Acme Writer"
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\AcmeWriter" "UninstallString" "$INSTDIR\uninst.exe"
  WriteINIStr "$WINDIR\win.ini" "Acme" "Writer" "1"
  CreateDirectory "$SMPROGRAMS\Acme"
  CreateShortCut "$SMPROGRAMS\Acme\Writer.lnk" "$INSTDIR\readme.txt"
  WriteUninstaller "$INSTDIR\uninst.exe"
SectionEnd
Section "Uninstall"
  Delete "$INSTDIR\readme.txt"
  Delete "$INSTDIR\data.bin"
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"
SectionEnd
)";

using CWineInstallerTest = CWinePrefixTest;

TEST_F(CWineInstallerTest, NsisInstallerIsRecordedExactlyOnce) {
  const std::string src = m_dir / "nsis";
  ASSERT_TRUE(MakeHostDirs(src));
  WriteTestFile(src + "/acme.nsi", kNsisScript);
  WriteTestFile(src + "/readme.txt", "Acme Writer\r\n");
  WriteTestFile(src + "/data.bin", std::string("data\0\1", 6));
  std::string why;
  const std::string setup = Build({"makensis", "-V2", "acme.nsi"}, src, "acme-setup.exe", why);
  if (setup.empty()) GTEST_SKIP() << why;

  ASSERT_NO_FATAL_FAILURE(TakeSnapshot());
  ASSERT_TRUE(AddHostFonts());
  ASSERT_EQ(Wine({setup, "/S"}), 0) << ReadTestFile(m_log);

  CListRecorder recorder;
  ASSERT_NO_FATAL_FAILURE(Analyse(recorder));
  const std::string dir = "C:\\Program Files\\Acme\\Writer";
  const std::string menu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
  const std::string writer = "HKEY_LOCAL_MACHINE\\Software\\Acme\\Writer";
  const std::string prefs = "HKEY_CURRENT_USER\\Software\\Acme\\Writer\\Prefs";
  const std::string uninstall = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeWriter";
  const std::vector<std::string> expected = {
      "added file C:\\Program Files\\Acme",
      "added file " + dir,
      "added file " + dir + "\\readme.txt",
      "added file " + dir + "\\data.bin",
      "added file " + dir + "\\uninst.exe",
      "added file " + menu + "\\Acme",
      "added file " + menu + "\\Acme\\Writer.lnk",
      "modified file C:\\windows\\win.ini",
      "INI C:\\windows\\win.ini [Acme] Writer:  -> 1",
      "added key HKEY_LOCAL_MACHINE\\Software\\Acme",
      "added key " + writer,
      "added value " + writer + " Blob = hex:01,02,ab,",
      "added value " + writer + " DataDir = hex(2):25,55,53,45,52,50,52,4f,46,49,4c,45,25,5c,41,63,6d,65,00,",
      "added value " + writer + " InstallDir = \"" + dir + "\"",
      "added value " + writer + " Version = dword:00000003",
      "added key HKEY_CURRENT_USER\\Software\\Acme",
      "added key HKEY_CURRENT_USER\\Software\\Acme\\Writer",
      "added key " + prefs,
      "added value " + prefs + " Theme = \"dark\"",
      "added key " + uninstall,
      "added value " + uninstall + " DisplayName = \"Acme Writer\"",
      "added value " + uninstall + " UninstallString = \"" + dir + "\\uninst.exe\"",
  };
  EXPECT_EQ(Sorted(recorder.calls), Sorted(expected));
}

// An uninstaller that runs from a copy of itself in the user's Temp folder
// leaves that copy to be deleted at the next start. The analysis's restart
// (wineboot -r) carries that out, so the copy is not taken for part of the
// removal.
TEST_F(CWineInstallerTest, UninstallerLeavesWorkForTheRestartWhichWinebootDoes) {
  const std::string src = m_dir / "nsis";
  ASSERT_TRUE(MakeHostDirs(src));
  WriteTestFile(src + "/acme.nsi", kNsisScript);
  WriteTestFile(src + "/readme.txt", "Acme Writer\r\n");
  WriteTestFile(src + "/data.bin", "data");
  std::string why;
  const std::string setup = Build({"makensis", "-V2", "acme.nsi"}, src, "acme-setup.exe", why);
  if (setup.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(Wine({setup, "/S"}), 0) << ReadTestFile(m_log);

  ASSERT_NO_FATAL_FAILURE(TakeSnapshot());
  ASSERT_EQ(Wine({"C:\\Program Files\\Acme\\Writer\\uninst.exe", "/S"}), 0) << ReadTestFile(m_log);
  ASSERT_NO_FATAL_FAILURE(OpenMachine());
  PendingRestartWork work;
  ASSERT_TRUE(FindPendingRestartWork(*m_registry, *m_fs, work));
  ASSERT_FALSE(work.renames.empty());
  const PendingRename& last = work.renames.back();
  EXPECT_EQ(last.to, "");
  EXPECT_NE(last.from.find("\\Temp\\~nsu"), std::string::npos) << last.from;
  std::string copy;
  ASSERT_TRUE(m_fs->ToHostPath(last.from, copy));
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0) << copy;

  CProgramRunner runner;
  Status s = RestartMachine(m_prefix, *m_registry, *m_fs, runner);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_NE(::stat(copy.c_str(), &st), 0) << copy << " is still there";
  ASSERT_TRUE(FindPendingRestartWork(*m_registry, *m_fs, work));
  EXPECT_TRUE(work.renames.empty());

  CListRecorder recorder;
  ASSERT_NO_FATAL_FAILURE(Analyse(recorder));
  for (const std::string& call : recorder.calls) {
    EXPECT_EQ(call.find("Un.exe"), std::string::npos) << call;
    EXPECT_EQ(call.find("PendingFileRenameOperations"), std::string::npos) << call;
  }
  auto has = [&](const std::string& c) {
    return std::find(recorder.calls.begin(), recorder.calls.end(), c) != recorder.calls.end();
  };
  EXPECT_TRUE(has("deleted file C:\\Program Files\\Acme\\Writer\\readme.txt")) << ::testing::PrintToString(recorder.calls);
}

// A per-machine MSI package with a fixed product code: a file, two values,
// and what Windows Installer keeps of every installation.
constexpr char kWixSource[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="B65A357A-05EF-420D-84D2-1333672348EE" Name="Acme Tool" Language="1033" Version="1.2.0"
           Manufacturer="Acme" UpgradeCode="12345678-1234-1234-1234-123456789ABC">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="tool.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="AcmeTool">
          <Component Id="MainFiles" Guid="11111111-2222-3333-4444-555555555555" Win64="yes">
            <File Id="ToolTxt" Source="tool.txt" KeyPath="yes"/>
            <RegistryValue Root="HKLM" Key="Software\Acme\Tool" Name="Path" Type="string" Value="[INSTALLDIR]"/>
            <RegistryValue Root="HKLM" Key="Software\Acme\Tool" Name="Level" Type="integer" Value="7"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1">
      <ComponentRef Id="MainFiles"/>
    </Feature>
  </Product>
</Wix>
)";

TEST_F(CWineInstallerTest, MsiPackageIsRecordedExactlyOnce) {
  const std::string src = m_dir / "msi";
  ASSERT_TRUE(MakeHostDirs(src));
  WriteTestFile(src + "/tool.wxs", kWixSource);
  WriteTestFile(src + "/tool.txt", "tool\r\n");
  std::string why;
  const std::string package = Build({"wixl", "-a", "x64", "-o", "tool.msi", "tool.wxs"}, src, "tool.msi", why);
  if (package.empty()) GTEST_SKIP() << why;

  ASSERT_NO_FATAL_FAILURE(TakeSnapshot());
  ASSERT_TRUE(AddHostFonts());
  ASSERT_EQ(Wine({"msiexec", "/i", package, "/qn"}, 180), 0) << ReadTestFile(m_log);

  CListRecorder recorder;
  ASSERT_NO_FATAL_FAILURE(Analyse(recorder));
  const std::vector<std::string>& calls = recorder.calls;
  // Each change once.
  std::vector<std::string> sorted = Sorted(calls);
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << ::testing::PrintToString(sorted);
  // Every change lies where the installation put something: its files, the
  // package Windows Installer keeps, its values, Windows Installer's own
  // keys and the uninstall entry. Nothing under a second name, nothing of
  // Wine's.
  const std::string product = "A753A56BFE50D024482D3133763284EE";  // the product code as Windows Installer packs it
  const std::string upgrade = "8765432143214321214321436587A9CB";
  const std::string installer = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
  const std::string classes = "HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer";
  const std::string uninstall = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                "{B65A357A-05EF-420D-84D2-1333672348EE}";
  const std::vector<std::string> places = {
      "added file C:\\Program Files\\AcmeTool",
      "added file C:\\windows\\Installer",
      "added key HKEY_LOCAL_MACHINE\\Software\\Acme",
      "added value HKEY_LOCAL_MACHINE\\Software\\Acme\\Tool ",
      "added key HKEY_LOCAL_MACHINE\\Software\\Acme\\Tool",
      "added key " + classes,
      "added value " + classes + "\\",
      "added key " + installer + "\\",
      "added value " + installer + "\\",
      "added key " + uninstall,
      "added value " + uninstall + " ",
  };
  for (const std::string& call : calls) {
    bool placed = std::any_of(places.begin(), places.end(), [&](const std::string& p) { return call.rfind(p, 0) == 0; });
    EXPECT_TRUE(placed) << call;
  }
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  EXPECT_TRUE(has("added file C:\\Program Files\\AcmeTool\\tool.txt"));
  EXPECT_TRUE(has("added value HKEY_LOCAL_MACHINE\\Software\\Acme\\Tool Path = \"C:\\Program Files\\AcmeTool\\\""));
  EXPECT_TRUE(has("added value HKEY_LOCAL_MACHINE\\Software\\Acme\\Tool Level = dword:00000007"));
  EXPECT_TRUE(has("added key " + classes + "\\Products\\" + product));
  EXPECT_TRUE(has("added value " + classes + "\\Products\\" + product + " ProductName = \"Acme Tool\""));
  EXPECT_TRUE(has("added key " + classes + "\\Features\\" + product));
  EXPECT_TRUE(has("added key " + classes + "\\UpgradeCodes\\" + upgrade));
  EXPECT_TRUE(has("added key " + installer + "\\UpgradeCodes\\" + upgrade));
  EXPECT_TRUE(has("added value " + uninstall + " DisplayName = \"Acme Tool\""));
  // The package that Windows Installer keeps for repairs and removal.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) {
                            return c.rfind("added file C:\\windows\\Installer\\", 0) == 0 &&
                                   c.size() > 4 && c.compare(c.size() - 4, 4, ".msi") == 0;
                          }),
            1)
      << ::testing::PrintToString(calls);
}

}  // namespace
