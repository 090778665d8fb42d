// The stub's side of a Packlet: list files read back, a package replayed
// into a prefix (folder tokens, overwrite modes, deletions, registry, INI),
// hostile list lines refused with nothing written, damaged packages
// refused without a crash, and the stub program itself on a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "packlet/PackletArchive.h"
#include "packlet/PackletInstaller.h"
#include "packlet/PackletLists.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "talk/Messages.h"
#include "tests/TestUtil.h"
#include "tests/cli/CliRun.h"
#include "tests/platform/WineServerLock.h"

namespace {

// The time of every entry in the packages written here, and the time column of most file-list
// lines. OverwriteModesAskOrDecideByDate sets the installed file 100 seconds either side of it.
constexpr time_t kNoon = 1705320000;

// The list files of a test package (text as the archive holds it).
struct TestLists {
  // Default kit options: mode 4, which in OverwriteModesAskOrDecideByDate replaces a newer file
  // without asking. The second line gives the code page that ParseKitOptions reads; a text without
  // it yields code page 0.
  std::string kit = "-o4 \r\ncodepage 1252\r\n";
  std::string fileList, dirList, deletedRegistry, deletedFiles, iniList;
  // The registry script starts with its header and a blank line, so tests append whole sections
  // with +=.
  std::string registry = "REGEDIT4\r\n\r\n";
  // Element i is stored as ArchivedFileName(i) and is addressed by i in the first column of
  // fileList.
  std::vector<std::string> files;  // F0000000, ...
};

// Writes the stub bytes, then every entry, each dated kNoon, with empty lists still written as
// empty entries. The ASSERTs only leave this void function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
void WritePackage(const std::string& path, const std::string& stub, const TestLists& lists) {
  std::unique_ptr<CWritableFile> out;
  ASSERT_TRUE(HostFileSystem().OpenForWrite(path, CHostFileSystem::WriteMode::kTruncate, out));
  CPackletArchiveWriter writer;
  const FILETIME time = FileTimeFromUnix(kNoon, 0);
  ASSERT_TRUE(writer.Begin(*out, stub));
  ASSERT_TRUE(writer.AddBytes(kKitOptionsName, lists.kit, time));
  for (size_t i = 0; i < lists.files.size(); ++i) ASSERT_TRUE(writer.AddBytes(ArchivedFileName(int(i)), lists.files[i], time));
  ASSERT_TRUE(writer.AddBytes(kFileListName, lists.fileList, time));
  ASSERT_TRUE(writer.AddBytes(kLayoutVersionName, kLayoutVersion, time));
  ASSERT_TRUE(writer.AddBytes(kDirListName, lists.dirList, time));
  ASSERT_TRUE(writer.AddBytes(kDeletedRegistryName, lists.deletedRegistry, time));
  ASSERT_TRUE(writer.AddBytes(kDeletedFilesName, lists.deletedFiles, time));
  ASSERT_TRUE(writer.AddBytes(kRegistryScriptName, lists.registry, time));
  ASSERT_TRUE(writer.AddBytes(kIniListName, lists.iniList, time));
  ASSERT_TRUE(writer.Finish());
  ASSERT_TRUE(out->Close());
}

std::string Value(CRegistry& reg, RegRoot root, const std::string& path, const std::string& name) {
  CRegKey key;
  CRegValue value;
  if (!reg.OpenKey(root, path, key) || !reg.QueryValue(key, name, value)) return "<none>";
  return value.IsText() ? value.data : "<" + std::to_string(value.type) + ">";
}

// lstat does not follow a final symbolic link, so a link counts as present even when its target is
// gone.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class PackletStubTest : public ::testing::Test {
 protected:
  // m_files is built from m_target in the initializer list, which works only because m_target is
  // declared before m_files. The registry is opened with EXPECT, so a failure is reported without
  // aborting construction.
  PackletStubTest() : m_files(m_target.Prefix()) {
    EXPECT_TRUE(CRegistry::Open(m_target.Prefix(), m_registry));
  }
  // Every test writes its package to this one path, and later writes replace it.
  std::string Package() const { return m_dir / "App.exe"; }
  // Opens the package and replays it; the status of the first step that fails.
  Status Replay(CScriptedMessageBox& answers) {
    // Code page 1252 is passed for decoding names in the lists, as the caf\xE9 file in
    // ReplaysAPackageWithTheTargetsFolders shows.
    CPackletPackage package;
    Status s = package.Open(HostFileSystem(), Package(), 1252);
    if (!s) return s;
    CPackletInstaller installer(package, m_target.Prefix(), m_files, m_registry, HostFileSystem(), answers);
    // Check runs over the whole package before Install writes anything.
    // HostileLinesAreRefusedBeforeAnythingIsWritten relies on this: a refused line must leave even
    // the earlier good lines unwritten.
    if (!(s = installer.Check())) return s;
    s = installer.Install();
    // Notes are copied after Install whether or not it succeeded, but not when Open or Check
    // fails.
    m_notes = installer.Notes();
    return s;
  }

  // The declaration order is also the construction order that m_files and m_registry depend on.
  CTempDir m_dir;
  CTestPrefix m_target;
  CPrefixFileSystem m_files;
  CRegistry m_registry;
  std::vector<std::string> m_notes;
};

}  // namespace

TEST(PackletListsTest, OptionsAndDeletedValueNames) {
  // As the expected lines show, the options braces hold -r, -n, -q, then the overwrite number, in
  // that order.
  struct {
    KitOptions options;
    const char* line;
    bool valid;
  } cases[] = {
      {{}, "-o0 \r\n", true},
      {{false, false, true, 3}, "-q -o3 \r\n", true},
      {{true, false, false, 4}, "-r -o4 \r\n", true},
      {{false, true, true, 2}, "-n -q -o2 \r\n", true},
      {{false, false, true, 1}, "-q -o1 \r\n", false},  // the automatic mode asks nothing
      {{true, true, false, 0}, "-r -n -o0 \r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KitOptionsLine(c.options), c.line);
    EXPECT_EQ(bool(CheckKitOptions(c.options)), c.valid) << c.line;
    KitOptions read;
    // 7 is a value the parser must overwrite, so the check below proves the code page came from
    // the text.
    uint32_t codePage = 7;
    // Invalid combinations must still format and parse; only valid ones have to come back equal.
    ASSERT_TRUE(ParseKitOptions(KitOptionsText(c.options, 1251), read, codePage)) << c.line;
    EXPECT_EQ(codePage, 1251u);
    if (c.valid) EXPECT_EQ(read, c.options) << c.line;
  }
  KitOptions read;
  uint32_t codePage = 7;
  // With no codepage line, parsing still succeeds and the code page reads back as 0.
  ASSERT_TRUE(ParseKitOptions("-o2 \r\n", read, codePage)) << "an older builder's file";
  EXPECT_EQ(codePage, 0u);
  // An unknown flag is refused.
  EXPECT_FALSE(ParseKitOptions("-x -o2 \r\n", read, codePage));
  // A line without an -o mode is refused.
  EXPECT_FALSE(ParseKitOptions("-q \r\n", read, codePage));

  // Every value name comes back as it went in, the default value too.
  std::vector<std::pair<std::string, bool>> names = {
      {"Plain", false}, {"", true}, {"a\\b", false}, {"@", false}, {"say \"hi\"", false}, {"\\", false}, {"x\"", false}};
  std::string text;
  // Each name goes through DeletedValuePiece under one key; the empty name is sent as the default
  // value.
  for (const auto& [name, isDefault] : names)
    text += "HKEY_CURRENT_USER\\Software\\A\\B\\" + DeletedValuePiece(name, isDefault) + "\r\n";
  // A key path ending in a backslash, with no value piece, stands for the whole key.
  text += "HKEY_CURRENT_USER\\Software\\Old\\\r\n";
  std::vector<DeletedRegistryEntry> entries;
  ASSERT_TRUE(ParseDeletedRegistry(text, entries));
  // Each line gives one entry, so there are seven value entries and one whole-key entry.
  ASSERT_EQ(entries.size(), names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(entries[i].key, "HKEY_CURRENT_USER\\Software\\A\\B") << i;
    EXPECT_EQ(entries[i].valueName, names[i].first) << i;
    EXPECT_FALSE(entries[i].wholeKey);
  }
  EXPECT_TRUE(entries.back().wholeKey);
  EXPECT_EQ(entries.back().key, "HKEY_CURRENT_USER\\Software\\Old");
}

TEST_F(PackletStubTest, ReplaysAPackageWithTheTargetsFolders) {
  const std::string user = m_target.Prefix().UserName();
  // Already there: a newer app.cfg (kept by mode 3), an INI item to
  // remove, a file and directories to delete.
  WriteTestFile(m_target.Host("drive_c/Program Files/App/app.cfg"), "newer");
  WriteTestFile(m_target.Host("drive_c/windows/app.ini"), "[Main]\r\nOld=1\r\n");
  WriteTestFile(m_target.Host("drive_c/Old/gone.txt"), "x");
  WriteTestFile(m_target.Host("drive_c/Full/keep.txt"), "x");
  ::mkdir(m_target.Host("drive_c/Empty").c_str(), 0755);
  {
    CRegKey key;
    ASSERT_TRUE(m_registry.CreateKey(HKEY_CURRENT_USER, "Software\\Old\\Sub", key));
    ASSERT_TRUE(m_registry.SetValue(key, "v", CRegValue::String("x")));
    ASSERT_TRUE(m_registry.CreateKey(HKEY_CURRENT_USER, "Software\\App", key));
    ASSERT_TRUE(m_registry.SetValue(key, "a\\b", CRegValue::String("x")));
    ASSERT_TRUE(m_registry.Flush());
  }

  TestLists lists;
  // Mode 3 with -q: the replay asks nothing, so an empty CScriptedMessageBox is enough.
  lists.kit = "-q -o3 \r\ncodepage 1252\r\n";
  lists.files = {"the program", "config", "caf\xE9"};
  // Columns are separated by tabs: index into files, target path, time, and a fourth column. The
  // tokens resolve to the paths checked below: PROGRAMFILESDIR to drive_c/Program Files, PERSONAL
  // to the user's Documents.
  lists.fileList = "0\t%LNSS-CSIDL_PROGRAMFILESDIR%\\App\\app.exe\t1705320000\t1.0\r\n"
                   "1\t%LNSS-CSIDL_PROGRAMFILESDIR%\\App\\app.cfg\t1705320000\t\r\n"
                   "2\t%LNSS-CSIDL_PERSONAL%\\caf\xE9.txt\t-1\t\r\n";
  // The empty .cache directory exists only because of this list; no file goes into it.
  lists.dirList = "%LNSS-CSIDL_PROGRAMFILESDIR%\\App\r\n%LNSS-CSIDL_PROGRAMFILESDIR%\\App\\.cache\r\n";
  lists.deletedFiles = "C:\\Old\\gone.txt\r\nC:\\Old\r\nC:\\Full\r\nC:\\Empty\r\nC:\\Missing\r\n";
  // The first line is a quoted value name with its backslash doubled, and it removes the "a\b"
  // value. The second line removes Software\Old together with its Sub key.
  lists.deletedRegistry = "HKEY_CURRENT_USER\\Software\\App\\\"a\\\\b\"\r\nHKEY_CURRENT_USER\\Software\\Old\\\r\n";
  // "C:\windows" as hex(2) bytes carries its token inside the bytes.
  std::string expand;
  // Writes each character as two hex digits and a comma, so the "00" appended below ends the
  // string. The token must then be replaced inside the decoded bytes, giving C:\windows\x.
  for (char c : std::string("%LNSS-CSIDL_WINDOWS%\\x")) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x,", unsigned(static_cast<unsigned char>(c)));
    expand += hex;
  }
  // The same key appears in three sections, and all three values must survive. The quoted Dir uses
  // the %LNDS-...% spelling with doubled backslashes. The final section has no values but must
  // still create its key.
  lists.registry += "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Dir\"=\"%LNDS-CSIDL_PROGRAMFILESDIR%\\\\App\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Count\"=dword:0000002a\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Path\"=hex(2):" + expand + "00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\App\\Empty]\r\n\r\n";
  // Each record has five lines: file, section, key, then two texts. The first record's fourth line
  // is empty and its fifth is the program folder. The second record has 1 followed by an empty
  // text.
  lists.iniList = "%LNSS-CSIDL_WINDOWS%\\app.ini\r\nMain\r\nDir\r\n\r\n%LNSS-CSIDL_PROGRAMFILESDIR%\\App\r\n"
                  "%LNSS-CSIDL_WINDOWS%\\app.ini\r\nMain\r\nOld\r\n1\r\n\r\n";
  ASSERT_NO_FATAL_FAILURE(WritePackage(Package(), "stub", lists));
  CScriptedMessageBox answers;
  Status s = Replay(answers);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(answers.Unanswered(), 0) << "the automatic mode asks nothing";

  // app.exe was absent, so it is installed with its packaged bytes.
  EXPECT_EQ(ReadTestFile(m_target.Host("drive_c/Program Files/App/app.exe")), "the program");
  EXPECT_EQ(ReadTestFile(m_target.Host("drive_c/Program Files/App/app.cfg")), "newer") << "not older: kept";
  EXPECT_EQ(ReadTestFile(m_target.Host("drive_c/users/" + user + "/Documents/caf\xC3\xA9.txt")), "caf\xE9")
      << "the name decoded from code page 1252";
  struct stat st;
  ASSERT_EQ(::stat(m_target.Host("drive_c/Program Files/App/app.exe").c_str(), &st), 0);
  // The installed file carries the packaged time, not the time it was written.
  EXPECT_EQ(st.st_mtime, kNoon);
  EXPECT_TRUE(Exists(m_target.Host("drive_c/Program Files/App/.cache")));
  EXPECT_FALSE(Exists(m_target.Host("drive_c/Old")));
  EXPECT_TRUE(Exists(m_target.Host("drive_c/Full/keep.txt"))) << "a directory goes only when it is empty";
  EXPECT_FALSE(Exists(m_target.Host("drive_c/Empty")));
  // The replay reports two notes; PrintToString shows them if the count differs.
  EXPECT_EQ(m_notes.size(), 2u) << ::testing::PrintToString(m_notes);

  // A fresh handle reads what the installer saved to the prefix, rather than state held in
  // m_registry.
  CRegistry reg;
  ASSERT_TRUE(CRegistry::Open(m_target.Prefix(), reg));
  EXPECT_EQ(Value(reg, HKEY_LOCAL_MACHINE, "Software\\App", "Dir"), "C:\\Program Files\\App");
  EXPECT_EQ(Value(reg, HKEY_LOCAL_MACHINE, "Software\\App", "Path"), "C:\\windows\\x");
  EXPECT_EQ(Value(reg, HKEY_LOCAL_MACHINE, "Software\\App", "Count"), "<4>");
  CRegKey key;
  // The section without values still made the key.
  EXPECT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software\\App\\Empty", key));
  // The whole-key deletion took Software\Old and its Sub key.
  EXPECT_FALSE(reg.OpenKey(HKEY_CURRENT_USER, "Software\\Old", key));
  EXPECT_EQ(Value(reg, HKEY_CURRENT_USER, "Software\\App", "a\\b"), "<none>");
  // Reads the INI through the prefix file system, with the file named by its Windows path.
  CProfile profile(m_files, m_target.Prefix());
  std::string text;
  ASSERT_TRUE(profile.GetString("Main", "Dir", "<none>", text, "C:\\windows\\app.ini"));
  EXPECT_EQ(text, "C:\\Program Files\\App");
  ASSERT_TRUE(profile.GetString("Main", "Old", "<none>", text, "C:\\windows\\app.ini"));
  EXPECT_EQ(text, "<none>") << "an empty text after one before removes the item";
}

// Taken case by case: -o0 always asks and follows the answer. -o1 replaces an older file silently
// and asks about a newer one. -o2 keeps even an older file. -o3 decides by date without asking.
// -o4 replaced a newer file without asking.
TEST_F(PackletStubTest, OverwriteModesAskOrDecideByDate) {
  struct {
    const char* kit;
    time_t installed;  // the last-write time of the file already there
    MsgAnswer answer;  // to a question, when one is asked
    bool asked;
    bool replaced;
  } cases[] = {
      {"-o0 ", kNoon + 100, MsgAnswer::kYes, true, true},
      {"-o0 ", kNoon - 100, MsgAnswer::kNo, true, false},
      {"-o1 ", kNoon - 100, MsgAnswer::kNo, false, true},
      {"-o1 ", kNoon + 100, MsgAnswer::kNo, true, false},
      {"-o2 ", kNoon - 100, MsgAnswer::kYes, false, false},
      {"-o3 ", kNoon - 100, MsgAnswer::kYes, false, true},
      {"-o3 ", kNoon + 100, MsgAnswer::kYes, false, false},
      {"-o4 ", kNoon + 100, MsgAnswer::kNo, false, true},
  };
  const std::string host = m_target.Host("drive_c/app.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kit) + " " + std::to_string(c.installed - kNoon));
    WriteTestFile(host, "installed");
    // Sets both access and modification time to c.installed. For example, kNoon + 100 makes the
    // installed file 100 s newer than the packaged time.
    timespec times[2] = {{c.installed, 0}, {c.installed, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    TestLists lists;
    lists.kit = std::string(c.kit) + "\r\n";
    lists.files = {"packaged"};
    // The list's time equals kNoon, so the date comparison is between kNoon and c.installed.
    lists.fileList = "0\tC:\\app.txt\t1705320000\t\r\n";
    ASSERT_NO_FATAL_FAILURE(WritePackage(Package(), "stub", lists));
    CScriptedMessageBox answers;
    // One answer is queued; History then shows whether a question was actually asked.
    answers.Answer(c.answer);
    ASSERT_TRUE(Replay(answers));
    EXPECT_EQ(answers.History().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(ReadTestFile(host), c.replaced ? "packaged" : "installed");
  }
}

TEST_F(PackletStubTest, HostileLinesAreRefusedBeforeAnythingIsWritten) {
  // A directory outside the prefix that each case must leave untouched. A link inside drive_c
  // points to it.
  const std::string outside = m_dir / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.c_str(), m_target.Host("drive_c/link").c_str()), 0);
  struct {
    const char* what;
    // Pointer to the TestLists member that receives the hostile line.
    std::string TestLists::*list;
    std::string line;
  } cases[] = {
      {"dot-dot", &TestLists::fileList, "0\tC:\\App\\..\\..\\..\\outside\\x\t-1\t\r\n"},
      {"host drive", &TestLists::fileList, "0\tZ:" + std::string(outside) + "\\x\t-1\t\r\n"},
      {"link out", &TestLists::fileList, "0\tC:\\link\\x\t-1\t\r\n"},
      {"relative", &TestLists::fileList, "0\tx.txt\t-1\t\r\n"},
      {"slashes", &TestLists::fileList, "0\tC:/App/../../../outside/x\t-1\t\r\n"},
      {"drive only", &TestLists::fileList, "0\tC:\\\t-1\t\r\n"},
      {"no such drive", &TestLists::fileList, "0\tQ:\\x\t-1\t\r\n"},
      {"unknown token", &TestLists::fileList, "0\t%LNSS-CSIDL_NOWHERE%\\x\t-1\t\r\n"},
      {"directory", &TestLists::dirList, "C:\\link\\made\r\n"},
      {"deletion", &TestLists::deletedFiles, "Z:" + outside + "\r\n"},
      {"deletion by link", &TestLists::deletedFiles, "C:\\link\\victim.txt\r\n"},
      {"INI file", &TestLists::iniList, "C:\\..\\x.ini\r\nA\r\nB\r\n\r\nC\r\n"},
      {"INI by link", &TestLists::iniList, "C:\\link\\x.ini\r\nA\r\nB\r\n\r\nC\r\n"},
  };
  // victim.txt lets the checks notice a deletion or overwrite reached outside.
  WriteTestFile(outside + "/victim.txt", "mine");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLists lists;
    lists.files = {"evil"};
    // A good line before the bad one: it must not be written either.
    lists.dirList = "C:\\Good\r\n";
    // A hostile file line replaces the whole file list. For other lists, a good file line is kept
    // and the bad line is appended after that list's existing content.
    if (c.list == &TestLists::fileList) {
      lists.fileList = c.line;
    } else {
      lists.fileList = "0\tC:\\Good\\good.txt\t-1\t\r\n";
      lists.*(c.list) += c.line;
    }
    ASSERT_NO_FATAL_FAILURE(WritePackage(Package(), "stub", lists));
    CScriptedMessageBox answers;
    Status s = Replay(answers);
    EXPECT_FALSE(s);
    // Either refusal code is accepted; what matters is that nothing was written.
    EXPECT_TRUE(s.GetCode() == Status::Code::kAccessDenied || s.GetCode() == Status::Code::kInvalidArgument)
        << s.Message();
    std::vector<std::string> names;
    ASSERT_TRUE(HostFileSystem().ListDirectory(outside, names));
    // outside still holds only victim.txt, with its bytes unchanged.
    EXPECT_EQ(names, std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadTestFile(outside + "/victim.txt"), "mine");
    // The good directory from dirList must not exist either.
    EXPECT_FALSE(Exists(m_target.Host("drive_c/Good")));
  }
}

TEST_F(PackletStubTest, DamagedPackagesAreRefusedWithoutACrash) {
  TestLists lists;
  // Two files, one of them 5000 bytes long, with a registry section and an INI record, give the
  // damage more structure to hit.
  lists.files = {std::string(5000, 'a'), "b"};
  lists.fileList = "0\tC:\\a.txt\t-1\t\r\n1\tC:\\b.txt\t-1\t\r\n";
  lists.registry += "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=hex:01,02\r\n\r\n";
  lists.iniList = "C:\\a.ini\r\nS\r\nK\r\n\r\nV\r\n";
  ASSERT_NO_FATAL_FAILURE(WritePackage(Package(), "stub", lists));
  const std::string good = ReadTestFile(Package());
  // A fixed seed makes every run damage the same bytes.
  std::mt19937 random(22);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bad = good;
    // Every fifth round truncates to a random length below the full size, possibly zero.
    if (round % 5 == 0) {
      bad.resize(random() % bad.size());
    } else {
      const int flips = 1 + int(random() % 4);
      // Only bytes from index 4 onward change, so the four-byte "stub" stays intact. XOR with a
      // value from 1 to 255 always alters the byte.
      for (int i = 0; i < flips; ++i) bad[4 + random() % (bad.size() - 4)] ^= char(1 + random() % 255);
    }
    WriteTestFile(Package(), bad);
    CPackletPackage package;
    Status s = package.Open(HostFileSystem(), Package(), 1252);
    if (!s) {
      // A refusal must name the package path in its message.
      EXPECT_NE(s.Message().find(Package()), std::string::npos) << s.Message();
      continue;
    }
    ++opened;
    // A package that opens despite damage must let every entry be read without crashing; the
    // results are ignored.
    for (const FileListEntry& f : package.Files()) {
      std::string data;
      std::unique_ptr<CReadableFile> in;
      ASSERT_TRUE(HostFileSystem().OpenForRead(Package(), in));
      ReadPackletEntry(*in, *package.FileEntry(f.index), data);
    }
  }
  // At least one of the 400 rounds must be refused at Open.
  EXPECT_LT(opened, 400) << "damage was noticed";
  // A file without an archive is no package.
  WriteTestFile(Package(), "just a program");
  CPackletPackage package;
  EXPECT_EQ(package.Open(HostFileSystem(), Package(), 1252).GetCode(), Status::Code::kNotFound);
}

TEST_F(PackletStubTest, TheStubProgramListsAndInstalls) {
  // The built stub program; its bytes become the package's leading stub.
  const std::string stub = ReadTestFile(PACKLET_STUB);
  TestLists lists;
  lists.files = {"hello"};
  lists.fileList = "0\tC:\\Program Files\\App\\hello.txt\t1705320000\t\r\n";
  lists.registry += "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Version\"=\"1.0\"\r\n\r\n";
  ASSERT_NO_FATAL_FAILURE(WritePackage(Package(), stub, lists));
  // The package runs as a program, so it needs the execute bits.
  ASSERT_EQ(::chmod(Package().c_str(), 0755), 0);

  CliRun r = RunProgram(Package(), {"--list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The list line has four fields: the path, the size 5 (the length of "hello"), and the list's
  // time.
  EXPECT_NE(r.out.find("file\tC:\\Program Files\\App\\hello.txt\t5\t1705320000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reg\tHKEY_LOCAL_MACHINE\\Software\\App\tVersion\n"), std::string::npos) << r.out;

  // The plain stub carries no package.
  r = RunProgram(PACKLET_STUB, {"--list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("carries no Packlet"), std::string::npos) << r.err;
  r = RunProgram(Package(), {"--bogus"});
  // An unknown option exits with status 2, unlike the status 1 for a stub without a package.
  EXPECT_EQ(r.status, 2);

  // Not while the prefix's wineserver runs; nothing is written then.
  const std::string server = m_dir / "wine-server";
  // The prefix's wineserver file names the server directory, and the lock sits in the subdirectory
  // ServerDirName gives for the prefix root.
  const std::string serverDir = server + "/" + ServerDirName(m_target.Prefix().Root());
  WriteTestFile(serverDir + "/lock", "");
  WriteTestFile(m_target.Prefix().Root() + "/wineserver", server + "\n");
  {
    // The lock is held only inside this block and released at its closing brace, before the runs
    // below.
    CServerLock lock(serverDir + "/lock");
    ASSERT_TRUE(lock.Locked());
    r = RunProgram(Package(), {"--prefix", m_target.Prefix().Root(), "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("wineserver"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(m_target.Host("drive_c/Program Files/App")));
  }
  // Without a terminal and without --yes the question gets its default: No.
  r = RunProgram(Package(), {"--prefix", m_target.Prefix().Root()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(Exists(m_target.Host("drive_c/Program Files/App")));
  // With --yes the question is answered and the install goes through.
  r = RunProgram(Package(), {"--prefix", m_target.Prefix().Root(), "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTestFile(m_target.Host("drive_c/Program Files/App/hello.txt")), "hello");
  CRegistry reg;
  ASSERT_TRUE(CRegistry::Open(m_target.Prefix(), reg));
  // The registry section in the package reached the prefix's registry.
  EXPECT_EQ(Value(reg, HKEY_LOCAL_MACHINE, "Software\\App", "Version"), "1.0");
}
