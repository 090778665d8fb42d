// A recorded installation replayed into another prefix: an installer built
// here by makensis runs in prefix A (user "root" or whoever runs the test)
// between a snapshot and an analysis; a Packlet of that installation, built
// with relocation, runs as a Linux program on a fresh prefix B of another
// user; B analysed against its own snapshot shows the same files, registry
// values and INI items, with the user's folders moved to B's user, and
// nothing else. Runs only where Wine and makensis are installed.
#include "tests/wine/WineTestUtil.h"

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "DelvaneObjects/PackletBuilder.h"
#include "database/DelvaneDBDoc.h"
#include "platform/FolderSubstitutions.h"
#include "talk/ScriptedProgress.h"

namespace {

// Files in Program Files, in the user's application data and in the shared
// Start menu; machine and user values, one naming the user's folder; an INI
// item. (Wine links the user's Documents and Desktop to the host's home:
// a Packlet refuses to write through such a link, as it leaves the prefix.)
constexpr char kScript[] = R"(Target amd64-unicode
Name "Acme Notes"
OutFile "notes-setup.exe"
InstallDir "$PROGRAMFILES64\Acme\Notes"
RequestExecutionLevel admin
SilentInstall silent
Section "Main"
  SetOutPath "$INSTDIR"
  File "readme.txt"
  File "data.bin"
  SetShellVarContext current
  SetOutPath "$APPDATA\Acme Notes"
  File "welcome.txt"
  SetRegView 64
  WriteRegStr HKLM "Software\Acme\Notes" "InstallDir" "$INSTDIR"
  WriteRegDWORD HKLM "Software\Acme\Notes" "Version" 7
  WriteRegBin HKLM "Software\Acme\Notes" "Blob" 0102AB
  WriteRegStr HKCU "Software\Acme\Notes" "Data" "$APPDATA\Acme Notes"
  WriteINIStr "$WINDIR\win.ini" "Acme" "Notes" "$INSTDIR"
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Acme"
  CreateShortCut "$SMPROGRAMS\Acme\Notes.lnk" "$INSTDIR\readme.txt"
SectionEnd
)";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

using CWinePackletTest = CWinePrefixTest;

TEST_F(CWinePackletTest, InstallationReplayedIntoAnotherUsersPrefix) {
  const std::string src = m_dir / "nsis";
  ASSERT_TRUE(MakeHostDirs(src));
  WriteTestFile(src + "/notes.nsi", kScript);
  WriteTestFile(src + "/readme.txt", "Acme Notes\r\n");
  WriteTestFile(src + "/data.bin", std::string("data\0\1\2", 7) + std::string(100000, 'd'));
  WriteTestFile(src + "/welcome.txt", "Welcome\r\n");
  std::string why;
  const std::string setup = Build({"makensis", "-V2", "notes.nsi"}, src, "notes-setup.exe", why);
  if (setup.empty()) GTEST_SKIP() << why;

  // Prefix A: snapshot, installation, what it changed, recorded.
  const std::string userA = CPrefix::Open(m_prefixDir, m_prefix) ? m_prefix.UserName() : "";
  ASSERT_NO_FATAL_FAILURE(TakeSnapshot());
  ASSERT_EQ(Wine({setup, "/S"}), 0) << ReadTestFile(m_log);
  CListRecorder inA;
  ASSERT_NO_FATAL_FAILURE(Analyse(inA));
  CDelvaneDBDoc doc(m_messages);
  ASSERT_TRUE(doc.CreateNewDatabase(m_dir / "notes.dvc"));
  {
    CRegistry after;
    ASSERT_TRUE(CRegistry::Open(m_prefix, after));
    AnalyzeEnvironment env(*m_settings, *m_fs, after, m_skip);
    env.name = "Acme Notes";
    AnalyzeResult result;
    Status s = AnalyzeInstallation(doc, env, &result);
    ASSERT_TRUE(s) << s.Message();
    ASSERT_EQ(result.instnum, 0);
  }

  // The Packlet, with relocation and the automatic mode.
  const std::string packlet = m_dir / "Acme Notes.exe";
  {
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CScriptedProgress progress(&m_messages);
    CPackletBuilder builder(doc, 0, *m_fs, *m_registry, HostFileSystem(), m_messages, progress);
    builder.SetOptionsSheet([&](KitOptions& options, CFolderSubstitutions& substitutions) {
      options = {false, true, true, 4};
      return bool(CFolderSubstitutions::Build(*m_registry, *m_fs, substitutions));
    });
    m_messages.Clear();
    Status s = builder.Build(packlet);
    ASSERT_TRUE(s) << s.Message() << ::testing::PrintToString(m_messages.Messages());
  }

  // Prefix B of another user: snapshot, the Packlet run as a Linux program,
  // what changed.
  const std::string userB = userA == "carol" ? "dave" : "carol";
  m_prefixDir = m_dir / "prefix-b";
  m_env.Set("WINEPREFIX", m_prefixDir);
  m_env.Set("USER", userB);
  m_env.Set("LOGNAME", userB);
  ASSERT_EQ(Wine({"wineboot", "-i"}, 180), 0) << ReadTestFile(m_log);
  ASSERT_NO_FATAL_FAILURE(TakeSnapshot());
  ASSERT_EQ(m_prefix.UserName(), userB);
  ASSERT_EQ(RunLogged({packlet, "--prefix", m_prefixDir, "--yes"}, m_log, 120), 0) << ReadTestFile(m_log);
  CListRecorder inB;
  ASSERT_NO_FATAL_FAILURE(Analyse(inB));

  std::vector<std::string> expected;
  for (const std::string& call : inA.calls)
    expected.push_back(Replaced(call, "\\users\\" + userA + "\\", "\\users\\" + userB + "\\"));
  EXPECT_EQ(Sorted(inB.calls), Sorted(expected));
  // The user's file went to B's user.
  std::string welcome;
  ASSERT_TRUE(m_fs->ToHostPath("C:\\users\\" + userB + "\\AppData\\Roaming\\Acme Notes\\welcome.txt", welcome));
  EXPECT_EQ(ReadTestFile(welcome), "Welcome\r\n");
}

}  // namespace
