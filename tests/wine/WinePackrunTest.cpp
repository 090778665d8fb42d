// A package installed by packrun into a prefix made by Wine: a real Windows
// program (built here by makensis) with a Start-menu shortcut and registry
// values. Wine's own tools see what packrun wrote: "reg query" reads the
// values, winemenubuilder turns the shortcut into a desktop entry under the
// test's HOME, and the installed program runs. Runs only where Wine and
// makensis are installed; labelled "wine" in CTest.
#include "tests/wine/WineTestUtil.h"

#include "packrun/PackageBuilder.h"

namespace {

// A program that, when run, writes "ran.txt" beside itself.
constexpr char kProgramScript[] = R"(Target amd64-unicode
Name "Hello"
OutFile "hello.exe"
RequestExecutionLevel user
SilentInstall silent
Section "Main"
  FileOpen $0 "$EXEDIR\ran.txt" w
  FileWrite $0 "ran"
  FileClose $0
SectionEnd
)";

using CWinePackrunTest = CWinePrefixTest;

TEST_F(CWinePackrunTest, InstalledProgramRunsAndWineSeesTheValuesAndTheMenuEntry) {
  const std::string makensis = FindOnPath("makensis");
  if (makensis.empty()) GTEST_SKIP() << "makensis is not installed (Debian's nsis)";
  const std::string src = m_dir / "src";
  WriteTestFile(src + "/hello.nsi", kProgramScript);
  ASSERT_EQ(RunLogged({makensis, "-V1", src + "/hello.nsi"}, m_log, 120), 0) << ReadTestFile(m_log);
  const std::string program = ReadTestFile(src + "/hello.exe");
  ASSERT_FALSE(program.empty());

  // The package: a copy of packrun with the program, a shortcut in
  // Programs\Sample and a value of the user's.
  CPackageInput in;
  CComponentInput c;
  c.component.product = "Sample Hello";
  c.component.defaultDir = "#Program Files#\\Sample";
  c.component.tables[6] = {"Sample setup"};
  CPackageFileInput app;
  app.entry.name = "hello.exe";
  app.entry.kind = packfmt::kKindRecorded;
  app.entry.shortcutFolders = "Sample";
  app.entry.shortcutName = "Sample Hello";
  app.contents = program;
  c.files.push_back(app);
  c.component.regEntries.push_back({1, 0, "Software\\Sample Hello", "Program", "#InstallDir#\\hello.exe"});
  in.components.push_back(c);
  std::vector<std::string> volumes;
  Status built = BuildPackage(ReadTestFile(PACKRUN_EXE), in, volumes);
  ASSERT_TRUE(built) << built.Message();
  ASSERT_EQ(volumes.size(), 1u);
  const std::string package = m_dir / "sample-setup";
  WriteTestFile(package, volumes[0]);
  ASSERT_EQ(::chmod(package.c_str(), 0755), 0);

  const std::string out = m_dir / "packrun.log";
  ASSERT_EQ(RunLogged({package, "--prefix", m_prefixDir, "--yes"}, out, 300), 0) << ReadTestFile(out);
  const std::string installed = m_prefixDir + "/drive_c/Program Files/Sample/hello.exe";
  EXPECT_EQ(ReadTestFile(installed), program);

  // Wine reads the value packrun wrote into the hive.
  const std::string query = m_dir / "query.log";
  std::string saved = m_log;
  m_log = query;
  EXPECT_EQ(Wine({"reg", "query", "HKCU\\Software\\Sample Hello", "/v", "Program"}), 0) << ReadTestFile(query);
  EXPECT_NE(ReadTestFile(query).find("C:\\Program Files\\Sample\\hello.exe"), std::string::npos)
      << ReadTestFile(query);
  m_log = saved;

  // The Start-menu shortcut became a desktop entry for the program.
  const std::string entry = m_dir / "home/.local/share/applications/wine/Programs/Sample/Sample Hello.desktop";
  std::string desktop = ReadTestFile(entry);
  EXPECT_NE(desktop.find("hello.exe"), std::string::npos) << entry << ":\n" << desktop << ReadTestFile(out);

  // The installed program runs.
  EXPECT_EQ(Wine({"C:\\Program Files\\Sample\\hello.exe"}), 0) << ReadTestFile(m_log);
  EXPECT_EQ(ReadTestFile(m_prefixDir + "/drive_c/Program Files/Sample/ran.txt"), "ran");
}

}  // namespace
