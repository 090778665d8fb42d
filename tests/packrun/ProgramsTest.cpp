// mkpackage and packrun as programs: a description in, a package out, and the
// package listing and verifying itself, also across volumes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "packrun/PackageDescription.h"
#include "talk/Messages.h"
#include "tests/packrun/PackageFixture.h"

namespace {

// Result of one shell command: its exit status, or -1 when it could not be started or did not exit
// normally.
struct CRun {
  int status;
  std::string output;  // standard output and error together
};

CRun RunCommand(const std::string& command) {
  CRun r{-1, ""};
  // Standard error is merged into the pipe and standard input is /dev/null, so a program that asks
  // a question reads end of file instead of waiting.
  FILE* p = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  // A command ended by a signal has no exit code and is reported as -1, which no test expects.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Single quotes make the shell pass each path, with its spaces, as one word.
std::string Q(const std::string& s) { return "'" + s + "'"; }

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final symbolic link, so a link counts as present even when its target
  // is missing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  // directory_iterator gives no order, hence the sort before comparing.
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProgramsTest, MakesAPackageThatListsAndVerifiesItself) {
  CTempDir dir;
  WriteTestFile(dir / "readme.txt", Pseudo(40000, 1));
  WriteTestFile(dir / "app.exe", Noise(300000, 2));
  WriteTestFile(dir / "frame.bmp", Bitmap(8, 8, 4));
  WriteTestFile(dir / "dlg0.bin", "dialog zero");
  WriteTestFile(dir / "ops.bin", Pseudo(500, 3));
  WriteTestFile(dir / "lit.bin", "literal bytes");
  // The description uses each item kind at least once: package settings, a title style, a
  // template, a single page, an unknown record, two components with strings, files, INI, registry
  // and patch entries, and a difference file.
  WriteTestFile(dir / "desc.txt", R"(# every item once
package flags=0x11 title="Sample \"2\"" picture=frame.bmp background=frame.bmp uninstaller-prefix=lit.bin level=6
title-style shadow=0x202020 color=0xFFFFFF height=-24 weight=700 face="Arial"
template number=0 file=dlg0.bin
single-page page=2 component=0
record tag=0x4321 text="not ours"
component flags=0x6 product="Sample" title="Full" directory="#Program Files#\Sample" root=2 key=Software\Sample value=Dir
string table=6 index=0 text="Sample Setup"
string table=6 index=28 text="Insert disk %d"
file source=readme.txt name=readme.txt offer=1 shortcut-folders="Programs;Sample" shortcut-name="Read me"
file source=app.exe name="bin\app.exe" version=1.2.3.4 language=0x040904E4 times=1,2,3 offer=2
file name=data kind=3
file source=app.exe name=app.bak from-start-dir=yes
ini file=readme.txt section=View key=Seen value=1
ini file="#Windows#\win.ini" section=Sample key=Dir value="#InstallDir#" only-new=yes
registry root=2 key="Software\Sample" name=Version value="1.0" only-new=yes
patch file="bin\app.exe" offset=search replacement="new" pattern="\x00\x01old"
component product="Sample" title="Update"
file name="bin\app.exe" operations=ops.bin literals=lit.bin base-component=0 base-entry=1 length=300000 checksum=0x1234
)");
  // mkpackage joins the packrun program given as stub with the package built from desc.txt into
  // setup.exe.
  CRun make = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " " + Q(dir / "desc.txt") + " " + Q(dir / "setup.exe"));
  ASSERT_EQ(make.status, 0) << make.output;
  struct stat st;
  ASSERT_EQ(::stat((dir / "setup.exe").c_str(), &st), 0);
  // The result must be runnable itself, since the next steps call it directly.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // The package reads itself.
  CRun list = RunCommand(Q(dir / "setup.exe") + " --list");
  ASSERT_EQ(list.status, 0) << list.output;
  // Each string comes from one kind of listing line, among them the record with tag 0x4321 counted
  // as skipped and the difference file naming its base component and entry.
  for (const char* want : {"title \"Sample \"2\"\"", "\"bin\\app.exe\" 300000 bytes", "version 1.2.3.4",
                           "registry HKEY_LOCAL_MACHINE\\Software\\Sample \"Version\" = \"1.0\" (only when missing)",
                           "patch bin\\app.exe where the pattern is found (5-byte pattern)", "dialog templates: 0 (",
                           "single page: start page 2, component 0", "records skipped: 1",
                           "difference to component 0 entry 1"}) {
    EXPECT_NE(list.output.find(want), std::string::npos) << want << "\n" << list.output;
  }
  CRun verify = RunCommand(Q(dir / "setup.exe") + " --verify");
  EXPECT_EQ(verify.status, 0) << verify.output;
  // Only the three files read from a source are counted: readme.txt at 40000, app.exe at 300000
  // and app.bak, a second copy of app.exe, at 300000, so 640000 bytes.
  EXPECT_NE(verify.output.find("3 files, 640000 bytes: all intact"), std::string::npos) << verify.output;

  // In volumes: packrun beside them, and the package itself.
  CRun split = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " --volume-size " +
                   std::to_string(st.st_size - 200000) + " " + Q(dir / "desc.txt") + " " + Q(dir / "multi"));
  ASSERT_EQ(split.status, 0) << split.output;
  ASSERT_EQ(::stat((dir / "multi.D01").c_str(), &st), 0);
  // Verified two ways: packrun given the first volume, and the first volume run as a program
  // itself.
  CRun verifyMulti = RunCommand(Q(PACKRUN_EXE) + " --verify " + Q(dir / "multi"));
  EXPECT_EQ(verifyMulti.status, 0) << verifyMulti.output;
  verifyMulti = RunCommand(Q(dir / "multi") + " --verify");
  EXPECT_EQ(verifyMulti.status, 0) << verifyMulti.output;

  // Damage is reported with the place and a failing exit status.
  std::string bytes = ReadTestFile(dir / "multi.D01");
  // XOR with 0x55 always changes the byte; the expectation below places the middle of the second
  // volume inside bin\app.exe's data.
  bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
  WriteTestFile(dir / "multi.D01", bytes);
  CRun damaged = RunCommand(Q(PACKRUN_EXE) + " --verify " + Q(dir / "multi"));
  // Damage gives exit status 1, distinct from the 0 of an intact package.
  EXPECT_EQ(damaged.status, 1) << damaged.output;
  EXPECT_NE(damaged.output.find("FAILED component 0 file 1 \"bin\\app.exe\""), std::string::npos) << damaged.output;
}

TEST(ProgramsTest, ReportsProblemsWithTheirPlace) {
  CTempDir dir;
  struct {
    const char* description;
    const char* message;
  } cases[] = {
      {"component\nfile name=a.txt\n", "desc.txt:2: \"file\" a.txt needs source="},
      {"component\n\nwhatever x=1\n", "desc.txt:3: unknown item \"whatever\""},
      {"file source=x name=y\n", "desc.txt:1: \"file\" comes before any \"component\""},
      {"component flags=0x1FFFF\n", "desc.txt:1: \"flags\" is larger than 65535"},
      {"component title=\"open\n", "desc.txt:1: the value of \"title\" has no closing quotation mark"},
      {"component\nfile source=missing.bin name=a\n", "desc.txt:2: cannot open"},
      {"component shade=1\n", "desc.txt:1: \"component\" has no attribute \"shade\""},
  };
  // desc.txt is rewritten for each case, so no mistake carries over to the next.
  for (const auto& c : cases) {
    WriteTestFile(dir / "desc.txt", c.description);
    CRun r = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " " + Q(dir / "desc.txt") + " " + Q(dir / "out"));
    EXPECT_EQ(r.status, 1) << c.description;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.description << "\n" << r.output;
  }
  // A stub that already carries a package cannot be a stub again.
  WriteTestFile(dir / "desc.txt", "component\n");
  // p1 is built from plain packrun first, so only the second call's refusal is under test.
  ASSERT_EQ(RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " " + Q(dir / "desc.txt") + " " + Q(dir / "p1")).status, 0);
  CRun again = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(dir / "p1") + " " + Q(dir / "desc.txt") + " " + Q(dir / "p2"));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("already carries a package"), std::string::npos) << again.output;

  // packrun starts without the window libraries: they are in the library it
  // loads when a display is there.
  CRun libraries = RunCommand("ldd " + Q(PACKRUN_EXE));
  EXPECT_EQ(libraries.output.find("Qt"), std::string::npos) << libraries.output;

  // Plain packrun with --list and no path has no package to read; it fails with status 1 and the
  // text of message 50604.
  CRun bare = RunCommand(Q(PACKRUN_EXE) + " --list");
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.output.find(FormatString(50604)), std::string::npos) << bare.output;
  // A path that does not exist is reported with the path itself after "cannot open".
  CRun missing = RunCommand(Q(PACKRUN_EXE) + " --list " + Q(dir / "nothing"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("cannot open " + (dir / "nothing")), std::string::npos) << missing.output;
}

// Bad destinations are refused at build time, each message naming the description line, the
// component, the kind and number of the entry and its record, and no output file may be left.
TEST(ProgramsTest, MkpackageRefusesADestinationWithItsLine) {
  CTempDir dir;
  WriteTestFile(dir / "a.txt", "contents");
  struct {
    const char* lines;  // after the component line
    const char* message;
  } cases[] = {
      {"file source=a.txt name=..\\evil\n",
       "desc.txt:2: component 0, file entry 0 (record 0x123A): the destination \"..\\evil\" has a \"..\" part"},
      {"file source=a.txt name=a.txt\n\nini file=\"%WINDIR%\\..\\x.ini\" section=s key=k value=v\n",
       "desc.txt:4: component 0, INI entry 0 (record 0x1240): the destination \"%WINDIR%\\..\\x.ini\" has a \"..\" part"},
      {"patch file=/etc/x.ini replacement=r pattern=p\n",
       "desc.txt:2: component 0, patch entry 0 (record 0x1242): the destination \"/etc/x.ini\" is a host path"},
      {"file source=a.txt name=bin\\\n", "desc.txt:2: component 0, file entry 0 (record 0x123A): the destination "
                                                "\"bin\\\" ends with a separator"},
      {"file source=a.txt name=a.txt shortcut-name=\"nul\"\n",
       "desc.txt:2: component 0, file entry 0 (record 0x123A), shortcut name: the destination \"nul.lnk\""},
  };
  for (const auto& c : cases) {
    WriteTestFile(dir / "desc.txt", std::string("component directory=C:\\Sample\n") + c.lines);
    CRun r = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " " + Q(dir / "desc.txt") + " " + Q(dir / "out"));
    EXPECT_EQ(r.status, 1) << c.lines;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.lines << "\n" << r.output;
    // The refusal must come before anything is written: the output path stays absent.
    EXPECT_FALSE(Exists(dir / "out")) << c.lines;
  }
  // "C:..\Sample" names a drive with no root separator after it, which makes it relative to that
  // drive's current folder; it is reported on the component line.
  WriteTestFile(dir / "desc.txt", "component directory=\"C:..\\Sample\"\nfile source=a.txt name=a.txt\n");
  CRun r = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " " + Q(dir / "desc.txt") + " " + Q(dir / "out"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("desc.txt:1: component 0 (record 0x123E), installation directory: the destination "
                          "\"C:..\\Sample\" is relative to the current folder of drive C:"),
            std::string::npos)
      << r.output;
}

// mkpackage would refuse such a name, as above, so the package is assembled directly from
// packrun's bytes with "C:..\x.ini" in its INI entry; packrun must refuse it on every route before
// installing anything.
TEST(ProgramsTest, PackrunRefusesAPackageWithSuchADestinationBeforeItInstalls) {
  CTempDir dir;
  const std::string name = "C:..\\x.ini";
  CPackageInput in;
  in.components.emplace_back();
  in.components[0].component.defaultDir = "C:\\Sample";
  in.components[0].files.push_back(FileWith("a.txt", "contents"));
  in.components[0].component.iniEntries.push_back({0, StandIn(name.size()), "s", "k", "v"});
  std::vector<std::string> volumes;
  ASSERT_TRUE(BuildHostilePackage(ReadTestFile(PACKRUN_EXE), in, name, volumes));
  // The package sits alone in pkg so that ListDir can show nothing was extracted beside it.
  const std::string package = dir / "pkg/setup.exe";
  ASSERT_TRUE(MakeHostDirs(dir / "pkg"));
  ASSERT_TRUE(WriteVolumes(volumes, package));
  // The volumes are written as plain files, and the package is run directly below, so it needs
  // execute permission.
  ASSERT_EQ(::chmod(package.c_str(), 0755), 0);
  ASSERT_TRUE(MakeHostDirs(dir / "prefix"));

  const std::string refusal =
      package + ": component 0, INI entry 0 (record 0x1240): the destination \"C:..\\x.ini\" is relative to the current "
                "folder of drive C:";
  // Each command runs from pkg, with WINEPREFIX and HOME both pointing at the empty prefix folder,
  // so anything installed would show up there.
  const std::string env = "cd " + Q(dir / "pkg") + " && WINEPREFIX=" + Q(dir / "prefix") + " HOME=" + Q(dir / "prefix") + " ";
  // Four routes: packrun verifying the package, the package verifying itself, the package listing
  // itself, and the package run with no option.
  for (const std::string& command : {env + Q(PACKRUN_EXE) + " --verify " + Q(package), env + Q(package) + " --verify",
                                     env + Q(package) + " --list", env + Q(package)}) {
    CRun r = RunCommand(command);
    EXPECT_EQ(r.status, 1) << command << "\n" << r.output;
    EXPECT_NE(r.output.find(refusal), std::string::npos) << command << "\n" << r.output;
  }
  // Nothing was installed: the package's folder and the machine hold what they held.
  EXPECT_EQ(ListDir(dir / "pkg"), std::vector<std::string>{"setup.exe"});
  EXPECT_TRUE(ListDir(dir / "prefix").empty());
}

TEST(ProgramsTest, DescriptionValuesAndEscapes) {
  CTempDir dir;
  WriteTestFile(dir / "f.bin", "abc");
  CPackageInput in;
  // The parser is called directly on a string, with d.txt as its name and the temporary folder as
  // the place source= files are read from.
  Status s = ParseDescription(
      "package volume-size=1000000 compress-records=no level=0\n"
      "component root=-1 directory=\"C:\\Program Files\\X\"\n"
      "string table=2 text=first\n"
      "string table=2 text=\"second \\\"quoted\\\" \\x41\\\\\"\n"
      "string table=2 index=5 text=sixth\n"
      "file source=f.bin name=\"a b\\c.txt\" uninstaller=yes compare-language=yes kind=1 destination=1\n",
      "d.txt", dir.Path(), in);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(in.volumeSize, 1000000u);
  EXPECT_FALSE(in.compressRecords);
  EXPECT_EQ(in.level, 0);
  const CComponent& c = in.components[0].component;
  // root=-1 is stored as 0xFFFFFFFF, the 32-bit unsigned form of -1.
  EXPECT_EQ(c.registryRoot, 0xFFFFFFFFu);
  EXPECT_EQ(c.defaultDir, "C:\\Program Files\\X");
  // Two strings without an index take 0 and 1 and index=5 puts "sixth" at 5, so the table grows to
  // 6 entries and 2 to 4 stay empty.
  ASSERT_EQ(c.tables[2].size(), 6u);
  EXPECT_EQ(c.tables[2][1], "second \"quoted\" A\\");
  EXPECT_EQ(c.tables[2][4], "");
  EXPECT_EQ(c.tables[2][5], "sixth");
  const CPackageFileInput& f = in.components[0].files[0];
  EXPECT_EQ(f.entry.name, "a b\\c.txt");
  // uninstaller=yes and compare-language=yes each set one flag bit; kind and destination are
  // stored as given.
  EXPECT_EQ(f.entry.flags, packfmt::kFileUninstaller | packfmt::kFileCompareLanguage);
  EXPECT_EQ(f.entry.kind, 1);
  EXPECT_EQ(f.entry.destination, 1);
  // contents holds the bytes of f.bin, read from the folder passed as the third argument.
  EXPECT_EQ(*f.contents, "abc");
}

TEST(ProgramsTest, InstallsAMultiComponentPackageFromTheTerminal) {
  CTempDir dir;
  CTestPrefix target;
  WriteTestFile(dir / "app.exe", Noise(70000, 7));
  WriteTestFile(dir / "tool.exe", Noise(20000, 8));
  WriteTestFile(dir / "uninst.exe", std::string("uninstaller") + std::string(8, '\0'));
  WriteTestFile(dir / "prefix.bin", "PREFIX");
  WriteTestFile(dir / "desc.txt", R"(package uninstaller-prefix=prefix.bin
component product="Sample" title="Program" directory="#Program Files#\Sample" flags=0x4 root=2 key=Software\Sample value=Dir
string table=6 index=0 text="Sample Setup"
file source=uninst.exe name=uninst.exe uninstaller=yes
file source=app.exe name="bin\app.exe" kind=1 shortcut-folders="Sample" shortcut-name="Sample" icon=1
registry root=2 key="Software\Sample" name=Version value="1.0"
component product="Sample Tools" title="Tools" directory="#Program Files#\Sample Tools"
file source=tool.exe name=tool.exe kind=1
)");
  CRun make = RunCommand(Q(MKPACKAGE_EXE) + " --stub " + Q(PACKRUN_EXE) + " " + Q(dir / "desc.txt") + " " +
                         Q(dir / "setup.exe"));
  ASSERT_EQ(make.status, 0) << make.output;

  // The package runs itself; the first component by default.
  CRun first = RunCommand(Q(dir / "setup.exe") + " --no-wine --prefix " + Q(target.Prefix().Root()) + " --yes");
  ASSERT_EQ(first.status, 0) << first.output;
  // The output names each placed file by its path inside the prefix.
  EXPECT_NE(first.output.find("C:\\Program Files\\Sample\\bin\\app.exe"), std::string::npos) << first.output;
  EXPECT_EQ(ReadTestFile(target.Host("drive_c/Program Files/Sample/bin/app.exe")), Noise(70000, 7));
  // Only the first 17 bytes are compared, "PREFIX" (6) and "uninstaller" (11), showing the
  // uninstaller-prefix file placed in front of the uninstaller.
  EXPECT_EQ(ReadTestFile(target.Host("drive_c/Program Files/Sample/uninst.exe")).compare(0, 17, "PREFIXuninstaller"),
            0);
  std::string system = ReadTestFile(target.Host("system.reg"));
  // The reg file escapes both the quotation marks around the uninstaller's path and each
  // backslash, hence the doubled escapes here.
  EXPECT_NE(system.find("\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Sample\\\\uninst.exe\\\"\""),
            std::string::npos);
  EXPECT_NE(system.find("\"Version\"=\"1.0\""), std::string::npos);

  // The second component by number, into a folder given.
  CRun second = RunCommand(Q(PACKRUN_EXE) + " --no-wine --prefix " + Q(target.Prefix().Root()) +
                           " --component 1 --dir \"C:\\Tools\" --yes " + Q(dir / "setup.exe"));
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(ReadTestFile(target.Host("drive_c/Tools/tool.exe")), Noise(20000, 8));

  // With a display but no templates in the package, the windows library is
  // loaded and hands the work back to the terminal.
  CRun windowless = RunCommand("QT_QPA_PLATFORM=offscreen " + Q(PACKRUN_EXE) + " --no-wine --prefix " +
                               Q(target.Prefix().Root()) + " --component 1 --dir \"C:\\Tools2\" " +
                               Q(dir / "setup.exe"));
  ASSERT_EQ(windowless.status, 0) << windowless.output;
  EXPECT_EQ(ReadTestFile(target.Host("drive_c/Tools2/tool.exe")), Noise(20000, 8));

  // A folder outside the prefix is refused, with nothing written.
  CRun outside = RunCommand(Q(PACKRUN_EXE) + " --no-wine --prefix " + Q(target.Prefix().Root()) +
                            " --component 1 --dir 'Z:\\tmp' --yes " + Q(dir / "setup.exe"));
  EXPECT_EQ(outside.status, 1) << outside.output;
  EXPECT_NE(outside.output.find("Z:\\tmp"), std::string::npos) << outside.output;
}

}  // namespace
