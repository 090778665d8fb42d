// Installing packages made by the package maker into new prefixes, headless,
// and reading back what landed in drive_c and the hives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "packrun/Installer.h"
#include "platform/ByteIo.h"
#include "platform/FaultInjection.h"
#include "platform/Hive.h"
#include "platform/Registry.h"
#include "tests/packrun/PackageFixture.h"
#include "tests/platform/PeImage.h"

using namespace packfmt;

namespace {

TEST(TokenTest, OnlyKnownTokensAreExpanded) {
  // Returning false for any other name makes ExpandTokenText keep that text as it is, which is why
  // "a#b#c" comes back unchanged.
  auto values = [](std::string_view name, std::string& v) {
    if (name == "windows") v = "C:\\windows\\";
    else if (name == "installdir") v = "D:\\";
    else return false;
    return true;
  };
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"#Windows#\\fonts", "C:\\windows\\fonts"},      // a longer value loses its final "\"
      {"#INSTALLDIR#x", "D:\\x"},                      // a drive root keeps it
      {"a#b#c", "a#b#c"},                              // no token: nothing is lost
      {"50# off #Windows#", "50# off C:\\windows"},   // the second "#" opens the token
      {"one # only", "one # only"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandTokenText(c.in, values), c.out) << c.in;
}

CFileEntry Entry(const std::string& name, uint8_t kind = kKindRecorded, uint8_t destination = 0) {
  CFileEntry e;
  e.name = name;
  e.kind = kind;
  e.destination = destination;
  return e;
}

// A product with an uninstaller, files in and below the installation
// directory, a shared file, shortcuts, INI and registry entries.
CPackageInput ProductPackage() {
  // After installation, uninst.exe begins with this text followed by the entry's own contents, as
  // the full-install test checks.
  CPackageInput in;
  in.uninstallPrefix = "UNINSTALLER-PROGRAM";
  CComponentInput c;
  c.component.product = "Sample Product";
  c.component.defaultDir = "#Program Files#\\Sample";
  // With this flag, root 2, key Software\\Sample and value Path, the installation directory is
  // written to system.reg and read back from there on a later install.
  c.component.flags = kComponentDirInRegistry;
  c.component.registryRoot = 2;
  c.component.registryKey = "Software\\Sample";
  c.component.registryValue = "Path";
  // String 22 of table 6 is the question asked when a file is in use. %s is filled with the full
  // destination, as in C:\\Program Files\\Sample\\app.exe is in use.
  c.component.tables[6] = {"Sample setup"};
  c.component.tables[6].resize(32);
  c.component.tables[6][22] = "%s is in use.";
  // The uninstaller ends with the 8 bytes that its first record header takes.
  CPackageFileInput un = FileWith("uninst.exe", std::string("uninstaller code") + std::string(8, '\0'));
  un.entry.flags = kFileUninstaller;
  c.files.push_back(un);
  CPackageFileInput app = FileWith("app.exe", Pseudo(5000, 1));
  app.entry.kind = kKindRecorded;
  app.entry.shortcutFolders = "Sample;";
  app.entry.shortcutName = "Sample App";
  // The icon number ends up in the shortcut file at offset 56.
  app.entry.icon = 2;
  app.entry.desktopName = "Sample";
  c.files.push_back(app);
  // A directory entry with no contents; the uninstaller log records it as .|docs|0.
  c.files.push_back({Entry("docs", kKindDirectory)});
  CPackageFileInput data = FileWith("docs\\readme.txt", "read me\r\n");
  data.entry.kind = kKindRecorded;
  c.files.push_back(data);
  CPackageFileInput lib = FileWith("samplelib.dll", Noise(300, 2));
  lib.entry.kind = kKindRecorded;
  // destination 2 together with shared 1 places the file in system32 and counts it under
  // SharedDLLs.
  lib.entry.destination = 2;
  lib.entry.shared = 1;
  c.files.push_back(lib);
  // #InstallDir# is expanded to the installation directory. An INI file name with no folder, such
  // as app.ini, lands in C:\\windows.
  c.component.iniEntries.push_back({0, "app.ini", "Paths", "Home", "#InstallDir#"});
  c.component.regEntries.push_back({9, 0, "Software\\Sample\\Settings", "Started", "#InstallDir#\\app.exe"});
  c.component.regEntries.push_back({2, 1, "Software\\Sample", "Kept", "new"});
  in.components.push_back(c);
  return in;
}

// Each test gets a fresh prefix from CTestPrefix. Build writes the package into that prefix's Dir
// and loads it into m_package, which every installer then reads. Tests that need a clean prefix
// for each case replace m_target and call Build again.
class InstallTest : public ::testing::Test {
 protected:
  void Build(const CPackageInput& in) {
    ASSERT_TRUE(MakePackage(in, m_target->Dir() / "setup.exe"));
    ASSERT_TRUE(m_package.Load(m_target->Dir() / "setup.exe"));
  }
  // Installs the current component through fs; the state it ended in.
  int Install(CFileSystem& fs, CInstaller** out = nullptr) {
    CRegistry registry;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
    CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
    m_start = installer.Start();
    // CheckTarget runs only after a good Start, and the entries are installed only when
    // CheckTarget gives kInstallOk. Finish runs in every case, so refused or failed installs are
    // finished too.
    if (m_start && installer.CheckTarget() == kInstallOk) {
      while (installer.InstallNext()) {
      }
    }
    m_finish = installer.Finish();
    m_problems = installer.Problems();
    m_message = installer.ErrorMessage();
    m_uninstaller = installer.UninstallerPath();
    (void)out;
    return installer.ErrorState();
  }
  // The plain case: the prefix's own file system with no injected faults.
  int Install() {
    CPrefixFileSystem fs(m_target->Prefix());
    return Install(fs);
  }
  // The value at key\name of a hive file, "" when missing.
  std::string Value(const char* hiveName, const std::string& key, const std::string& name) {
    CHive hive;
    EXPECT_TRUE(hive.Load(m_target->Host(hiveName)));
    CHive::Key* k = hive.Root();
    size_t start = 0;
    // After the last part, start is key.size() + 1, which ends the loop. For "Software\\Sample",
    // the parts are Software, then Sample.
    while (k && start <= key.size()) {
      size_t end = key.find('\\', start);
      if (end == std::string::npos) end = key.size();
      k = hive.FindSubkey(k, key.substr(start, end - start));
      start = end + 1;
    }
    if (!k) return "<no key " + key + ">";
    long at = hive.FindValue(k, name);
    if (at < 0) return "<no value " + name + ">";
    std::string n;
    CRegValue v;
    EXPECT_TRUE(hive.GetValue(k, size_t(at), n, v));
    uint32_t dword = 0;
    if (v.type == REG_DWORD && v.GetDword(dword)) return "dword:" + std::to_string(dword);
    return v.data;
  }

  // Build must follow any replacement, since m_package is loaded from a file inside the prefix.
  std::unique_ptr<CTestPrefix> m_target = std::make_unique<CTestPrefix>();
  CPackage m_package;
  // Scripted message-box answers. History records each question that was asked, and tests reset it
  // before each case.
  CScriptedMessageBox m_answers;
  // Results of the last Install, copied out because its installer and registry are gone once it
  // returns.
  Status m_start, m_finish;
  std::vector<std::string> m_problems;
  std::string m_message;
  std::string m_uninstaller;
};

// One full install of ProductPackage, followed by checks on every trace it leaves: files, no
// temporary copy, values in both hives, the INI line, both shortcuts and the records appended to
// the uninstaller.
TEST_F(InstallTest, InstallsFilesSettingsShortcutsAndTheUninstallRecords) {
  Build(ProductPackage());
  ASSERT_EQ(Install(), kInstallOk) << m_message << m_start.Message();
  ASSERT_TRUE(m_finish) << m_finish.Message();
  EXPECT_TRUE(m_problems.empty()) << m_problems.front();
  const std::string dir = "drive_c/Program Files/Sample/";
  EXPECT_EQ(ReadTestFile(m_target->Host(dir + "app.exe")), Pseudo(5000, 1));
  EXPECT_EQ(ReadTestFile(m_target->Host(dir + "docs/readme.txt")), "read me\r\n");
  EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll")), Noise(300, 2));
  HostFileStatus st;
  // app.$$A is the temporary copy of app.exe; after a successful install it must not remain.
  EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host(dir + "app.$$A"), st)) << "no temporary file stays";

  const std::string hklm = "Software\\Microsoft\\Windows\\CurrentVersion\\";
  // SharedDLLs counts each shared file under its full Windows path.
  EXPECT_EQ(Value("system.reg", hklm + "SharedDLLs", "C:\\windows\\system32\\samplelib.dll"), "dword:1");
  EXPECT_EQ(Value("system.reg", hklm + "Uninstall\\Sample Product", "DisplayName"), "Sample Product");
  EXPECT_EQ(Value("system.reg", hklm + "Uninstall\\Sample Product", "UninstallString"),
            "\"C:\\Program Files\\Sample\\uninst.exe\"");
  // The installation directory as it was stored for kComponentDirInRegistry, with the #Program
  // Files# token expanded.
  EXPECT_EQ(Value("system.reg", "Software\\Sample", "Path"), "C:\\Program Files\\Sample");
  EXPECT_EQ(Value("user.reg", "Software\\Sample\\Settings", "Started"), "C:\\Program Files\\Sample\\app.exe")
      << "root 9 is HKEY_CURRENT_USER";
  EXPECT_NE(ReadTestFile(m_target->Host("drive_c/windows/app.ini")).find("Home=C:\\Program Files\\Sample"),
            std::string::npos);

  // The shortcut in Programs\Sample and on the desktop.
  CPrefixFileSystem fs(m_target->Prefix());
  EXPECT_NE(fs.GetFileAttributes("C:\\users\\" + m_target->Prefix().UserName() + "\\Desktop\\Sample.lnk"),
            INVALID_FILE_ATTRIBUTES);
  std::string programs = "C:\\users\\" + m_target->Prefix().UserName() +
                         "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Sample\\Sample App.lnk";
  std::string linkHost;
  ASSERT_TRUE(fs.ToHostPath(programs, linkHost));
  std::string link = ReadTestFile(linkHost);
  ASSERT_GE(link.size(), 76u);
  // In the link header, bit 0x40 of the flags at offset 20 marks an icon location, and offset 56
  // holds the icon number, which is 2 as set on app.exe.
  EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(link.data()) + 20) & 0x40, 0x40u) << "icon location";
  EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(link.data()) + 56), 2u) << "icon number";

  // The uninstaller: its program, the log in place of its last 8 bytes, the
  // shortcut list, the Uninstall key, the end.
  std::string un = ReadTestFile(m_target->Host(dir + "uninst.exe"));
  // The program part is uninstallPrefix followed by the entry's text without its 8 zero bytes.
  const std::string program = "UNINSTALLER-PROGRAMuninstaller code";
  ASSERT_EQ(un.compare(0, program.size(), program), 0);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(un.data()) + program.size();
  // Each record starts with an 8-byte header: a 16-bit type, then the 32-bit length of the body at
  // offset 4.
  EXPECT_EQ(GetLe16(p), 0x1235);
  uint32_t logLength = GetLe32(p + 4);
  p += 8;
  std::vector<std::string> items;
  uint32_t count = GetLe32(p);
  const uint8_t* q = p + 4;
  // Each log item is a folder and a name, each with a 16-bit length, followed by one byte. Only
  // the shared samplelib.dll has that byte set to 1. Folders inside the installation directory are
  // written relative to it, as "." and ".\\docs".
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t dl = GetLe16(q);
    std::string d(reinterpret_cast<const char*>(q + 2), dl);
    q += 2 + dl;
    uint16_t nl = GetLe16(q);
    std::string n(reinterpret_cast<const char*>(q + 2), nl);
    q += 2 + nl;
    items.push_back(d + "|" + n + "|" + std::to_string(*q++));
  }
  // The items must fill the record's stated length exactly.
  EXPECT_EQ(q - p, long(logLength));
  const std::string desktop = "C:\\users\\" + m_target->Prefix().UserName() + "\\Desktop";
  EXPECT_EQ(items, (std::vector<std::string>{".|app.exe|0", desktop + "|Sample.lnk|0", ".|docs|0",
                                             ".\\docs|readme.txt|0", "C:\\windows\\system32|samplelib.dll|1"}));
  EXPECT_EQ(GetLe16(q), 0x1236);
  // The next two records are skipped by their lengths. The header of the last one must end the
  // file exactly, which line up with un.size() confirms.
  q += 8 + GetLe32(q + 4);
  EXPECT_EQ(GetLe16(q), 0x1238);
  q += 8 + GetLe32(q + 4);
  EXPECT_EQ(GetLe16(q), 0x7F7F);
  EXPECT_EQ(size_t(q + 8 - reinterpret_cast<const uint8_t*>(un.data())), un.size());
}

// A value the user changed between two installs must survive the second install, while the shared
// count of samplelib.dll rises from 1 to 2.
TEST_F(InstallTest, KeepExistingEntriesAndSharedCountsAcrossTwoInstalls) {
  Build(ProductPackage());
  ASSERT_EQ(Install(), kInstallOk) << m_message;
  {
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
    CRegKey key;
    ASSERT_TRUE(registry.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Sample", key));
    // Flushed so that the second install's CRegistry::Open reads the change from the hive files.
    ASSERT_TRUE(registry.SetValue(key, "Kept", CRegValue::String("mine")));
    ASSERT_TRUE(registry.Flush());
  }
  ASSERT_EQ(Install(), kInstallOk) << m_message;
  EXPECT_EQ(Value("system.reg", "Software\\Sample", "Kept"), "mine");
  EXPECT_EQ(Value("system.reg", "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                  "C:\\windows\\system32\\samplelib.dll"),
            "dword:2");
}

// An existing read-only app.exe is overwritten with the package's contents and is still
// FILE_ATTRIBUTE_READONLY afterwards.
TEST_F(InstallTest, ReadOnlyDestinationIsReplacedAndStaysReadOnly) {
  Build(ProductPackage());
  CPrefixFileSystem fs(m_target->Prefix());
  ASSERT_TRUE(fs.CreateDirectories("C:\\Program Files\\Sample"));
  WriteTestFile(m_target->Host("drive_c/Program Files/Sample/app.exe"), "old");
  ASSERT_TRUE(fs.SetAttributes("C:\\Program Files\\Sample\\app.exe", FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(Install(), kInstallOk) << m_message;
  EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/Program Files/Sample/app.exe")), Pseudo(5000, 1));
  EXPECT_TRUE(fs.GetFileAttributes("C:\\Program Files\\Sample\\app.exe") & FILE_ATTRIBUTE_READONLY);
}

// The Z: path passes Load and must be refused at Start, before any folder or registry key is made.
// The path with ".." is already refused by Load. Both are written with MakeHostilePackage.
TEST_F(InstallTest, PathsLeavingThePrefixAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string path;
    bool byReader;  // the reader refuses it on loading, else the install start
  } cases[] = {{"Z:\\etc\\passwd.ini", false}, {"C:\\windows\\..\\..\\x.ini", true}};
  for (const Case& c : cases) {
    CPackageInput in = ProductPackage();
    in.components[0].component.iniEntries[0].file = StandIn(c.path.size());
    ASSERT_TRUE(MakeHostilePackage(in, c.path, m_target->Dir() / "setup.exe"));
    Status loaded = m_package.Load(m_target->Dir() / "setup.exe");
    ASSERT_EQ(bool(loaded), !c.byReader) << c.path << ": " << loaded.Message();
    if (c.byReader) continue;
    EXPECT_EQ(Install(), kInstallRefused) << c.path;
    // The refusal from Start quotes the path itself.
    EXPECT_NE(m_start.Message().find(c.path), std::string::npos) << m_start.Message();
    HostFileStatus st;
    // No installation folder and no Software\\Sample key exist after the refusal.
    EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/Program Files/Sample"), st)) << c.path;
    EXPECT_EQ(Value("system.reg", "Software\\Sample", "Path"), "<no key Software\\Sample>");
  }
}

// The names logged in the uninstaller's first record.
std::vector<std::string> LoggedNames(const std::string& un, size_t programSize) {
  std::vector<std::string> names;
  // Skips the program text and the 8-byte record header. Then, for each item, it skips the folder,
  // keeps the name and skips the flag byte, the same layout the full-install test reads.
  const uint8_t* q = reinterpret_cast<const uint8_t*>(un.data()) + programSize + 8;
  uint32_t count = GetLe32(q);
  q += 4;
  for (uint32_t i = 0; i < count; ++i) {
    q += 2 + GetLe16(q);
    uint16_t nl = GetLe16(q);
    names.emplace_back(reinterpret_cast<const char*>(q + 2), nl);
    q += 2 + nl + 1;
  }
  return names;
}

// app.exe exists and is held: first the in-use check reports it busy, then the move is denied. The
// default answer and Abort both end in kInstallNotReplaced. Retry resets the fault, so the
// replacement succeeds and app.exe is logged. Ignore keeps the old file without logging it.
TEST_F(InstallTest, ProgramInUseAsksAbortRetryIgnore) {
  struct Case {
    std::optional<MsgAnswer> answer;  // none: the default
    int state;
    bool replaced;
    bool logged;
  } cases[] = {
      {std::nullopt, kInstallNotReplaced, false, false},
      {MsgAnswer::kAbort, kInstallNotReplaced, false, false},
      {MsgAnswer::kRetry, kInstallOk, true, true},
      {MsgAnswer::kIgnore, kInstallOk, false, false},
  };
  // Held by a program of the prefix, or refused by the file system.
  for (const auto& [op, error] : {std::pair{FsOp::kCheckInUse, Status::Busy("mapped by app.exe")},
                                  std::pair{FsOp::kMoveFile, Status::AccessDenied("in use")}}) {
    // A fresh prefix for each kind of fault, shared by the four answers; the old app.exe is
    // written again before each answer.
    m_target = std::make_unique<CTestPrefix>();
    Build(ProductPackage());
    for (const Case& c : cases) {
      CPrefixFileSystem base(m_target->Prefix());
      ASSERT_TRUE(base.CreateDirectories("C:\\Program Files\\Sample"));
      WriteTestFile(m_target->Host("drive_c/Program Files/Sample/app.exe"), "old program");
      CFaultInjectingFileSystem fs(base);
      fs.FailAlways(op, error, "Sample\\app.exe");
      m_answers = CScriptedMessageBox();
      // Retry after the program has ended.
      if (c.answer) m_answers.Answer(*c.answer, [&] { fs.Reset(); });
      EXPECT_EQ(Install(fs), c.state) << m_message;
      // Exactly one question each time, because after the reset a Retry succeeds on its first
      // attempt.
      ASSERT_EQ(m_answers.History().size(), 1u);
      EXPECT_EQ(m_answers.History()[0].text, "C:\\Program Files\\Sample\\app.exe is in use.");
      EXPECT_EQ(m_answers.History()[0].buttons, MsgButtons::kAbortRetryIgnore);
      EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/Program Files/Sample/app.exe")),
                c.replaced ? Pseudo(5000, 1) : "old program");
      HostFileStatus st;
      EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/Program Files/Sample/app.$$A"), st));
      if (c.state != kInstallOk) {
        // Nothing of finishing is written after a failure.
        EXPECT_EQ(Value("system.reg", "Software\\Sample", "Path"), "<no key Software\\Sample>");
        continue;
      }
      std::vector<std::string> logged =
          LoggedNames(ReadTestFile(m_target->Host("drive_c/Program Files/Sample/uninst.exe")),
                      std::string("UNINSTALLER-PROGRAMuninstaller code").size());
      EXPECT_EQ(std::count(logged.begin(), logged.end(), "app.exe"), c.logged ? 1 : 0);
    }
  }
}

TEST_F(InstallTest, SharedFileInUseIsReplacedAtTheNextStart) {
  Build(ProductPackage());
  CPrefixFileSystem base(m_target->Prefix());
  WriteTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll"), "old library");
  CFaultInjectingFileSystem fs(base);
  fs.FailAlways(FsOp::kMoveFile, Status::AccessDenied("in use"), "samplelib.dll");
  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
  CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
  ASSERT_TRUE(installer.Start());
  while (installer.InstallNext()) {
  }
  ASSERT_TRUE(installer.Finish());
  EXPECT_EQ(installer.ErrorState(), kInstallOk) << installer.ErrorMessage();
  EXPECT_TRUE(installer.RestartNeeded());
  std::string pending = Value("system.reg", "System\\CurrentControlSet\\Control\\Session Manager",
                              "PendingFileRenameOperations");
  EXPECT_NE(pending.find("\\??\\C:\\windows\\system32\\samplelib.$$A"), std::string::npos) << pending;
  EXPECT_NE(pending.find("!\\??\\C:\\windows\\system32\\samplelib.dll"), std::string::npos) << pending;
  EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/system32/samplelib.$$A")), Noise(300, 2));
  EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll")), "old library");

  // The restart offered afterwards (here without Wine) puts the file in place.
  EXPECT_TRUE(installer.RestartWanted());
  EXPECT_NE(installer.RestartQuestion().find(m_target->Prefix().Root()), std::string::npos);
  CProgramRunner runner;
  // Once RestartPrefix has run, the new library is in place, the pending value is gone and
  // RestartNeeded is false.
  ASSERT_TRUE(installer.RestartPrefix(runner, false));
  EXPECT_FALSE(installer.RestartNeeded());
  EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll")), Noise(300, 2));
  EXPECT_EQ(Value("system.reg", "System\\CurrentControlSet\\Control\\Session Manager", "PendingFileRenameOperations"),
            "<no value PendingFileRenameOperations>");
}

// A shared system file that a program of the prefix holds: left alone when it
// already is the package's (its count still goes up), else replaced at the
// next start and logged for the uninstaller.
TEST_F(InstallTest, SharedFileHeldByAProgramOfThePrefix) {
  struct Case {
    std::string existing;
    bool pending;
  } cases[] = {{Noise(300, 2), false}, {"old library", true}};
  for (const Case& c : cases) {
    m_target = std::make_unique<CTestPrefix>();
    Build(ProductPackage());
    WriteTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll"), c.existing);
    CPrefixFileSystem base(m_target->Prefix());
    CFaultInjectingFileSystem fs(base);
    // Only the in-use check fails and moves would work, yet the held file is still not replaced
    // during this install.
    fs.FailAlways(FsOp::kCheckInUse, Status::Busy("mapped by app.exe"), "samplelib.dll");
    ASSERT_EQ(Install(fs), kInstallOk) << m_message;
    EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll")), c.existing);
    std::string pending = Value("system.reg", "System\\CurrentControlSet\\Control\\Session Manager",
                                "PendingFileRenameOperations");
    EXPECT_EQ(pending.find("!\\??\\C:\\windows\\system32\\samplelib.dll") != std::string::npos, c.pending) << pending;
    EXPECT_EQ(Value("system.reg", "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                    "C:\\windows\\system32\\samplelib.dll"),
              "dword:1");
    std::vector<std::string> logged =
        LoggedNames(ReadTestFile(m_target->Host("drive_c/Program Files/Sample/uninst.exe")),
                    std::string("UNINSTALLER-PROGRAMuninstaller code").size());
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "samplelib.dll"), c.pending ? 1 : 0);
  }
}

// A shared file that is in the Windows directory already stays there; one
// that is nowhere goes to the system directory.
TEST_F(InstallTest, SharedFilesGoWhereTheirCopyIs) {
  Build(ProductPackage());
  // A copy already in C:\\windows makes that the destination. system32 gets no copy, and
  // SharedDLLs counts the C:\\windows path.
  WriteTestFile(m_target->Host("drive_c/windows/samplelib.dll"), "old library");
  ASSERT_EQ(Install(), kInstallOk) << m_message;
  EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/samplelib.dll")), Noise(300, 2));
  HostFileStatus st;
  EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/windows/system32/samplelib.dll"), st));
  EXPECT_EQ(Value("system.reg", "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                  "C:\\windows\\samplelib.dll"),
            "dword:1");
}

// The directory a previous installation stored is offered again: cut back
// to the part that exists and spelt as on disk; without one, the default.
TEST_F(InstallTest, DefaultDirectoryComesFromWhereTheLastInstallationStoredIt) {
  struct Case {
    const char* what;
    std::optional<std::string> registry;  // the stored value, none for no value
    std::optional<std::string> ini;
    const char* expected;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, "C:\\Program Files\\Sample"},
      {"stored in the registry", std::string("c:\\PROGRAM FILES\\old sample\\gone\\deeper"), std::nullopt,
       "C:\\Program Files\\Old Sample"},
      {"an empty value", std::string(""), std::nullopt, "C:\\Program Files\\Sample"},
      {"on no drive", std::string("Q:\\Apps"), std::nullopt, "C:\\Program Files\\Sample"},
      {"stored in an INI file", std::nullopt, std::string("C:\\program files\\OLD SAMPLE"),
       "C:\\Program Files\\Old Sample"},
  };
  // Each case needs a new prefix because the stored values differ. "c:\\PROGRAM FILES\\old
  // sample\\gone\\deeper" is cut to C:\\Program Files\\Old Sample, the existing folder made below.
  // An empty value or a path on Q: falls back to the default.
  for (const Case& c : cases) {
    m_target = std::make_unique<CTestPrefix>();
    CPackageInput in = ProductPackage();
    CComponent& comp = in.components[0].component;
    // For the INI case, the registry key is cleared and kComponentDirInIni is set, so the
    // directory is read from [Setup] Dir in C:\\windows\\sample.ini.
    if (c.ini) {
      comp.registryKey.clear();
      comp.flags = kComponentDirInIni;
      comp.iniFile = "sample.ini";
      comp.iniSection = "Setup";
      comp.iniKey = "Dir";
      WriteTestFile(m_target->Host("drive_c/windows/sample.ini"), "[Setup]\r\nDir=" + *c.ini + "\r\n");
    }
    Build(in);
    ASSERT_TRUE(MakeHostDirs(m_target->Host("drive_c/Program Files/Old Sample")));
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
    if (c.registry) {
      CRegKey key;
      ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Sample", key));
      // Not flushed: the installer is given this same registry object, so it reads the value from
      // there.
      ASSERT_TRUE(registry.SetValue(key, "Path", CRegValue::String(*c.registry)));
    }
    CPrefixFileSystem fs(m_target->Prefix());
    CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
    // Both values are checked right after construction, with no Start, and must agree with each
    // other.
    EXPECT_EQ(installer.InstallDir(), c.expected) << c.what;
    EXPECT_EQ(m_package.InstallDir(0), c.expected) << c.what;
  }
}

// With SetNtFamily(false), the delayed replacement goes into a [rename] section of
// C:\\windows\\WININIT.INI, written as destination=new copy, instead of
// PendingFileRenameOperations.
TEST_F(InstallTest, TheWindows95FamilyReplacesThroughWininit) {
  Build(ProductPackage());
  CPrefixFileSystem base(m_target->Prefix());
  WriteTestFile(m_target->Host("drive_c/windows/system32/samplelib.dll"), "old library");
  CFaultInjectingFileSystem fs(base);
  fs.FailAlways(FsOp::kMoveFile, Status::AccessDenied("in use"), "samplelib.dll");
  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
  CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
  installer.SetNtFamily(false);
  ASSERT_TRUE(installer.Start());
  while (installer.InstallNext()) {
  }
  ASSERT_TRUE(installer.Finish());
  EXPECT_TRUE(installer.RestartNeeded());
  std::string wininit = ReadTestFile(m_target->Host("drive_c/windows/WININIT.INI"));
  EXPECT_NE(wininit.find("[rename]"), std::string::npos) << wininit;
  EXPECT_NE(wininit.find("C:\\windows\\system32\\samplelib.dll=C:\\windows\\system32\\samplelib.$$A"),
            std::string::npos)
      << wininit;
}

// Each fault maps to its own state. Failing to open app.$$A gives kInstallCannotCreate; failing a
// write to it, or the final move, gives kInstallWriteFailed. In every case the temporary file is
// gone afterwards.
TEST_F(InstallTest, FailuresReachTheState) {
  struct Case {
    FsOp op;
    const char* path;
    int state;
  } cases[] = {
      {FsOp::kOpenForWrite, "app.$$A", kInstallCannotCreate},
      {FsOp::kWrite, "app.$$A", kInstallWriteFailed},
      {FsOp::kMoveFile, "app", kInstallWriteFailed},
  };
  Build(ProductPackage());
  for (const Case& c : cases) {
    CPrefixFileSystem base(m_target->Prefix());
    CFaultInjectingFileSystem fs(base);
    fs.FailAlways(c.op, Status::IOError("injected"), c.path);
    EXPECT_EQ(Install(fs), c.state) << c.path;
    HostFileStatus st;
    EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/Program Files/Sample/app.$$A"), st)) << c.path;
  }
  // A hive that cannot be written is a failure of finishing, said.
  CPrefixFileSystem fs(m_target->Prefix());
  // An existing read-only app.ini makes the INI write fail during Finish. The install state stays
  // kInstallOk, but Finish fails and lists a problem.
  WriteTestFile(m_target->Host("drive_c/windows/app.ini"), "");
  ASSERT_TRUE(fs.SetAttributes("C:\\windows\\app.ini", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Install(fs), kInstallOk);
  EXPECT_FALSE(m_finish);
  EXPECT_FALSE(m_problems.empty());
}

// The fifth entry, samplelib.dll, fails to open, or Cancel comes after four steps. Either way
// Finish leaves only the old read-only app.exe in the folder with its text and attribute, no
// desktop shortcut, and system.reg exactly as it was before.
TEST_F(InstallTest, FailureAndCancelLeaveThePrefixAsItWas) {
  Build(ProductPackage());
  const std::string dir = "drive_c/Program Files/Sample/";
  for (bool cancel : {false, true}) {
    CPrefixFileSystem base(m_target->Prefix());
    ASSERT_TRUE(base.CreateDirectories("C:\\Program Files\\Sample"));
    WriteTestFile(m_target->Host(dir + "app.exe"), "old program");
    ASSERT_TRUE(base.SetAttributes("C:\\Program Files\\Sample\\app.exe", FILE_ATTRIBUTE_READONLY));
    const std::string systemBefore = ReadTestFile(m_target->Host("system.reg"));
    CFaultInjectingFileSystem fs(base);
    // The last entry fails; or Cancel comes before it.
    fs.FailAlways(FsOp::kOpenForWrite, Status::DiskFull("full"), "samplelib");
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
    CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
    ASSERT_TRUE(installer.Start());
    // The first four entries are uninst.exe, app.exe, docs and docs\\readme.txt; the fifth is the
    // library that fails.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(installer.InstallNext());
    if (cancel) installer.Cancel();
    EXPECT_FALSE(installer.InstallNext());
    // A cancel ends with kInstallCancelled, and the injected disk-full on open ends with
    // kInstallCannotCreate.
    EXPECT_EQ(installer.ErrorState(), cancel ? kInstallCancelled : kInstallCannotCreate);
    ASSERT_TRUE(installer.Finish());
    EXPECT_TRUE(installer.Problems().empty()) << installer.Problems().front();
    std::vector<std::string> left;
    ASSERT_TRUE(HostFileSystem().ListDirectory(m_target->Host(dir), left));
    EXPECT_EQ(left, std::vector<std::string>{"app.exe"}) << "cancel " << cancel;
    EXPECT_EQ(ReadTestFile(m_target->Host(dir + "app.exe")), "old program");
    EXPECT_TRUE(base.GetFileAttributes("C:\\Program Files\\Sample\\app.exe") & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(base.GetFileAttributes("C:\\users\\" + m_target->Prefix().UserName() + "\\Desktop\\Sample.lnk"),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadTestFile(m_target->Host("system.reg")), systemBefore);
    // The attribute is cleared so the next round can write app.exe again.
    ASSERT_TRUE(base.SetAttributes("C:\\Program Files\\Sample\\app.exe", 0));
  }
}

// The package's file has versionMs 0x00010000 and versionLs 7. newer has a larger versionMs, older
// has the same versionMs with ls 5, and german differs only in language. A newer file or a
// different language is kept unless the question gets Yes; an empty question text keeps a newer
// file without asking.
TEST_F(InstallTest, VersionAndLanguageOfAnExistingFile) {
  const std::string newer = peimage::VersionedLibrary(0x00020000, 0, 0x04B00409);
  const std::string older = peimage::VersionedLibrary(0x00010000, 5, 0x04B00409);
  const std::string german = peimage::VersionedLibrary(0x00010000, 5, 0x04B00407);
  struct Case {
    const char* what;
    uint8_t flags;
    std::string existing;
    const char* question;  // table 6 string 29 or 30
    std::optional<MsgAnswer> answer;
    bool asked;
    bool replaced;
  } cases[] = {
      {"newer, no text: kept silently", kFileCompareVersion, newer, "", std::nullopt, false, false},
      {"newer, default No", kFileCompareVersion, newer, "%s is newer. Replace it?", std::nullopt, true, false},
      {"newer, Yes", kFileCompareVersion, newer, "%s is newer. Replace it?", MsgAnswer::kYes, true, true},
      {"older", kFileCompareVersion, older, "%s is newer. Replace it?", std::nullopt, false, true},
      {"other language, No", kFileCompareLanguage, german, "%s speaks another language. Replace it?",
       MsgAnswer::kNo, true, false},
      {"same language", kFileCompareLanguage, older, "%s speaks another language. Replace it?", std::nullopt, false,
       true},
  };
  for (const Case& c : cases) {
    CPackageInput in;
    CComponentInput comp;
    comp.component.defaultDir = "C:\\Sample";
    comp.component.tables[6].resize(32);
    // The flag decides whether index 29 or 30 is filled; the other stays empty.
    comp.component.tables[6][(c.flags & kFileCompareVersion) ? 29 : 30] = c.question;
    CPackageFileInput lib = FileWith("lib.dll", "the package's library");
    lib.entry.kind = kKindRecorded;
    lib.entry.flags = c.flags;
    lib.entry.versionMs = 0x00010000;
    lib.entry.versionLs = 7;
    lib.entry.language = 0x04B00409;
    comp.files.push_back(lib);
    in.components.push_back(comp);
    Build(in);
    WriteTestFile(m_target->Host("drive_c/Sample/lib.dll"), c.existing);
    m_answers = CScriptedMessageBox();
    if (c.answer) m_answers.Answer(*c.answer);
    // The state is kInstallOk whether the file was kept or replaced.
    EXPECT_EQ(Install(), kInstallOk) << c.what << ": " << m_message;
    ASSERT_EQ(m_answers.History().size(), c.asked ? 1u : 0u) << c.what;
    if (c.asked) {
      // FormatText fills %s with the destination's full Windows path.
      EXPECT_EQ(m_answers.History()[0].text, FormatText(c.question, {"C:\\Sample\\lib.dll"}));
      EXPECT_EQ(m_answers.History()[0].buttons, MsgButtons::kYesNo);
    }
    EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/Sample/lib.dll")), c.replaced ? "the package's library" : c.existing)
        << c.what;
    // A file kept is not the package's: it is not logged for uninstallation.
    EXPECT_EQ(m_package.Components()[0].files[0].state, c.replaced ? kEntryReplaced : 0) << c.what;
  }
}

// The patch overwrites either at a fixed offset or, with offset 0xFFFFFFFF, right after the first
// match of the pattern. For example, offset 5 turns "name=old" into "name=new". The pattern case
// writes C:\\Sample over "|end" and makes the file longer. "#Unknown" stays as text because it has
// no closing "#".
TEST_F(InstallTest, FilePatches) {
  const std::string config = "name=old; path=C:\\old\\" + std::string(40000, '.') + "HOME=|end";
  struct Case {
    const char* what;
    uint32_t offset;
    std::string pattern;
    std::string replacement;
    std::string expected;  // "" when the file stays as it was
    bool fails;
  } cases[] = {
      {"at an offset", 5, "", "new", "name=new; path" + config.substr(14), false},
      {"behind the pattern, across the first window", 0xFFFFFFFF, "HOME=", "#InstallDir#",
       config.substr(0, config.size() - 4) + "C:\\Sample", false},
      {"pattern missing", 0xFFFFFFFF, "NOWHERE", "x", "", false},
      {"a lone # stays", 0, "", "#Unknown", "#Unknown" + config.substr(8), false},
      {"offset behind the end", uint32_t(config.size() + 1), "", "x", "", true},
  };
  for (const Case& c : cases) {
    CPackageInput in;
    CComponentInput comp;
    comp.component.defaultDir = "C:\\Sample";
    comp.files.push_back(FileWith("app.cfg", config));
    CPatchEntry patch;
    patch.file = "app.cfg";
    patch.offset = c.offset;
    patch.pattern = c.pattern;
    patch.replacement = c.replacement;
    comp.component.patches.push_back(patch);
    in.components.push_back(comp);
    Build(in);
    EXPECT_EQ(Install(), kInstallOk) << c.what;
    // Installing succeeds in every case; only the patch past the end shows a failure, in Finish.
    EXPECT_EQ(bool(m_finish), !c.fails) << c.what << ": " << m_finish.Message();
    EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/Sample/app.cfg")), c.expected.empty() ? config : c.expected)
        << c.what;
    // A patched file keeps its former self beside it.
    HostFileStatus st;
    if (!c.expected.empty()) EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/Sample/app.cfg.bak")), config) << c.what;
    else EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/Sample/app.cfg.bak"), st)) << c.what;
    // A new prefix for the next case, so its app.cfg and app.cfg.bak start from nothing.
    m_target = std::make_unique<CTestPrefix>();
  }
}

// A TrueType file whose name table holds the full name only in a record of
// the given platform (1 Macintosh, 3 Windows), or the table's offset bent.
std::string TrueType(uint16_t platform, const std::string& name, uint32_t nameOffset = 28) {
  // Big-endian 16-bit values, as TrueType stores them.
  auto be16 = [](std::string& s, uint32_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
  };
  // Platform 3 names are UTF-16BE, so each ASCII character gets a zero high byte in front.
  // Platform 1 names stay at one byte per character.
  std::string text;
  for (char ch : name) {
    if (platform == 3) text.push_back('\0');
    text.push_back(ch);
  }
  std::string table;
  // Name table: format 0, one record, and strings starting at 18, which is 6 header bytes plus one
  // 12-byte record. The record holds platform, encoding, language, name ID 4, the length and
  // offset 0.
  be16(table, 0);
  be16(table, 1);
  be16(table, 18);
  for (uint32_t v : {uint32_t(platform), platform == 3 ? 1u : 0u, platform == 3 ? 0x409u : 0u, 4u,
                     uint32_t(text.size()), 0u}) {
    be16(table, v);
  }
  table += text;
  std::string f;
  // Font header: version 0x00010000, one table and three zero search fields. Then comes one
  // directory entry for name with checksum 0, its offset and its length. 28 is 12 + 16, where the
  // table starts; 0xFFFFFF00 points far outside the file.
  be16(f, 1);
  be16(f, 0);
  be16(f, 1);
  for (int i = 0; i < 3; ++i) be16(f, 0);
  f += "name";
  for (uint32_t v : {0u, nameOffset, uint32_t(table.size())}) {
    be16(f, v >> 16);
    be16(f, v & 0xFFFF);
  }
  return f + table;
}

// A name from either platform registers "<name> (TrueType)" as sample.ttf under both Fonts keys.
// With the table offset bent, the file is still copied to C:\\windows\\Fonts, but nothing is
// registered.
TEST_F(InstallTest, FontsGetTheirNameFromEitherPlatform) {
  struct Case {
    std::string file;
    const char* registered;  // "" for none
  } cases[] = {
      {TrueType(3, "Sample Sans"), "Sample Sans (TrueType)"},
      {TrueType(1, "Sample Serif"), "Sample Serif (TrueType)"},
      {TrueType(3, "Bent", 0xFFFFFF00), ""},
  };
  for (const Case& c : cases) {
    CPackageInput in;
    CComponentInput comp;
    comp.component.defaultDir = "C:\\Sample";
    CPackageFileInput font = FileWith("sample.ttf", c.file);
    // destination 3 puts the file in C:\\windows\\Fonts.
    font.entry.destination = 3;
    font.entry.kind = kKindRecorded;
    comp.files.push_back(font);
    in.components.push_back(comp);
    Build(in);
    ASSERT_EQ(Install(), kInstallOk) << m_message;
    EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/windows/Fonts/sample.ttf")), c.file);
    for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts",
                            "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"}) {
      if (*c.registered) EXPECT_EQ(Value("system.reg", key, c.registered), "sample.ttf") << key;
      else EXPECT_EQ(Value("system.reg", key, "Bent (TrueType)"), "<no value Bent (TrueType)>");
    }
  }
}

// A drive with 1 MB free.
class CSmallDisk : public CFaultInjectingFileSystem {
 public:
  using CFaultInjectingFileSystem::CFaultInjectingFileSystem;
  // Reports 1 MB free of 1 GB for any path. The other calls are left to CFaultInjectingFileSystem.
  Status GetDiskFreeSpace(std::string_view, uint64_t& freeBytes, uint64_t& totalBytes) override {
    freeBytes = 1 << 20;
    totalBytes = 1 << 30;
    return Status::Ok();
  }
};

// With 1 MB free, two files of 600 KB and 300 KB give kInstallNoRoom before any folder is made.
// Once a 600 KB big.dat exists at its destination, the same install passes, so space held by a
// file that will be replaced counts toward the room.
TEST_F(InstallTest, TargetCheck) {
  CPackageInput in;
  CComponentInput comp;
  comp.component.defaultDir = "C:\\Sample";
  comp.files.push_back(FileWith("big.dat", Noise(600 << 10, 3)));
  comp.files.push_back(FileWith("more.dat", Noise(300 << 10, 4)));
  in.components.push_back(comp);
  Build(in);
  CPrefixFileSystem base(m_target->Prefix());
  {
    CSmallDisk fs(base);
    EXPECT_EQ(Install(fs), kInstallNoRoom);
    HostFileStatus st;
    EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/Sample"), st));
  }
  // With the larger file there already, the room is enough.
  WriteTestFile(m_target->Host("drive_c/Sample/big.dat"), Noise(600 << 10, 5));
  {
    CSmallDisk fs(base);
    EXPECT_EQ(Install(fs), kInstallOk) << m_message;
  }
  // A read-only destination that can be written once it is made writable:
  // the check says so, and it is read-only again afterwards.
  {
    CPrefixFileSystem plain(m_target->Prefix());
    ASSERT_TRUE(plain.SetAttributes("C:\\Sample\\more.dat", FILE_ATTRIBUTE_READONLY));
    CFaultInjectingFileSystem fs(base);
    // Opening more.dat for append is refused as if it were read-only. CheckTarget still gives
    // kInstallOk and reports that it changed attributes, and after Cancel and Finish the file is
    // read-only again.
    fs.FailAfter(FsOp::kOpenForAppend, 0, Status::AccessDenied("read-only"), false, "more.dat");
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
    CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
    ASSERT_TRUE(installer.Start());
    EXPECT_EQ(installer.CheckTarget(), kInstallOk);
    EXPECT_TRUE(installer.AttributesChanged());
    installer.Cancel();
    installer.Finish();
    EXPECT_NE(plain.GetFileAttributes("C:\\Sample\\more.dat") & FILE_ATTRIBUTE_READONLY, 0u);
  }
  // An existing destination that cannot be read or written.
  for (FsOp op : {FsOp::kOpenForRead, FsOp::kOpenForAppend}) {
    CFaultInjectingFileSystem fs(base);
    fs.FailAlways(op, Status::AccessDenied("locked"), "more.dat");
    // An existing destination that fails to open for reading or for appending ends the install
    // with kInstallCannotReadWrite.
    EXPECT_EQ(Install(fs), kInstallCannotReadWrite);
  }
}

// Quotes group words that contain spaces. Backslashes are literal unless a quote follows: 2n
// backslashes then give n and the quote toggles, while 2n+1 give n and a literal quote. A line of
// only blanks gives no arguments.
TEST(CommandLineTest, SplitsByWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"\"C:\\Program Files\\A\\un.exe\" /S", {"C:\\Program Files\\A\\un.exe", "/S"}},
      {"C:\\A\\un.exe", {"C:\\A\\un.exe"}},
      {"C:\\A\\un.exe \"two words\" a\\\\\"b c\" x\\\"y", {"C:\\A\\un.exe", "two words", "a\\b c", "x\"y"}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << c.line;
}

// Records the programs run and answers with an exit code.
class CRecordingRunner : public CProgramRunner {
 public:
  // Joins the arguments with spaces and marks any run whose environment lacks WINEPREFIX. Every
  // run answers with exit code 0.
  Status Run(const ProgramRun& run, int& exitCode) override {
    std::string line;
    for (const std::string& a : run.args) line += (line.empty() ? "" : " ") + a;
    bool prefixSet = false;
    for (const auto& [name, value] : run.environment) prefixSet |= name == "WINEPREFIX";
    runs.push_back(line + (prefixSet ? "" : " (no WINEPREFIX)"));
    exitCode = 0;
    return Status::Ok();
  }
  std::vector<std::string> runs;
};

// Component 1 is installed first. Installing component 0 with kPackageRunOtherUninstallers then
// runs that uninstaller with /X during Start and waits with wineserver -w. AfterPages registers
// the library through regsvr32 and passes the shortcut to winemenubuilder, each step followed by
// wineserver -w. Every run has WINEPREFIX set.
TEST_F(InstallTest, WindowsProgramsRunThroughWineAndAreSkippedWithout) {
  CPackageInput in = ProductPackage();
  in.flags = kPackageRunOtherUninstallers;
  in.components[0].files[4].entry.special = 2;  // samplelib.dll registers itself
  // A second component with its own uninstaller, installed before.
  CComponentInput other;
  other.component.product = "Sample Extras";
  other.component.defaultDir = "C:\\Extras";
  CPackageFileInput un = FileWith("uninst.exe", std::string("extras uninstaller") + std::string(8, '\0'));
  un.entry.flags = kFileUninstaller;
  other.files.push_back(un);
  in.components.push_back(other);
  Build(in);
  // SelectComponent chooses the component the next Install works on.
  ASSERT_TRUE(m_package.SelectComponent(1));
  ASSERT_EQ(Install(), kInstallOk) << m_message;
  ASSERT_TRUE(m_package.SelectComponent(0));

  CPrefixFileSystem fs(m_target->Prefix());
  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(m_target->Prefix(), registry));
  CRecordingRunner runner;
  WineTools tools{"/opt/wine/wine64", "/opt/wine/wineserver"};
  CInstaller installer(m_package, m_target->Prefix(), fs, registry, m_answers);
  installer.SetWine(&runner, &tools);
  ASSERT_TRUE(installer.Start());
  // The other component's uninstaller ran before anything was placed, and
  // its file in its own folder is gone.
  ASSERT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(runner.runs[0], "/opt/wine/wine64 C:\\Extras\\uninst.exe /X");
  EXPECT_EQ(runner.runs[1], "/opt/wine/wineserver -w");
  EXPECT_EQ(fs.GetFileAttributes("C:\\Extras\\uninst.exe"), INVALID_FILE_ATTRIBUTES);
  // Nothing of component 0 has been placed after Start.
  EXPECT_EQ(fs.GetFileAttributes("C:\\Program Files\\Sample"), INVALID_FILE_ATTRIBUTES);
  while (installer.InstallNext()) {
  }
  ASSERT_TRUE(installer.Finish());
  runner.runs.clear();
  // The list is cleared so only the programs run by AfterPages are compared.
  ASSERT_TRUE(installer.AfterPages(false));
  std::string programs = "C:\\users\\" + m_target->Prefix().UserName() +
                         "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Sample\\Sample App.lnk";
  EXPECT_EQ(runner.runs, (std::vector<std::string>{"/opt/wine/wine64 regsvr32 /s C:\\windows\\system32\\samplelib.dll",
                                                   "/opt/wine/wineserver -w",
                                                   "/opt/wine/wine64 winemenubuilder.exe " + programs,
                                                   "/opt/wine/wineserver -w"}));

  // Without Wine, the steps are said to be skipped and registration fails.
  installer.SetWine(&runner, nullptr);
  EXPECT_FALSE(installer.AfterPages(false));
  ASSERT_FALSE(installer.Problems().empty());
  EXPECT_NE(installer.Problems().back().find("Wine"), std::string::npos) << installer.Problems().back();
}

// Component 1 builds app.txt in C:\\Patched as a kFileDifference against the base text. Invalid
// operations end in kInstallReadFailed and leave no file, no temporary copy and no new folder
// behind.
TEST_F(InstallTest, DifferencesAreAppliedToTheirBase) {
  const std::string base = "Hello, world! This is the base file.";
  struct Case {
    const char* what;
    std::string ops;
    std::string literals;
    std::string result;
    int state;
  } cases[] = {
      // copy 7 at distance 0; 0x85: six literals, no copy; copy 6; 0xA3: one
      // literal and a copy of five.
      {"copies and literals", std::string("\x06\x80\x85\x05\x80\xA3\x80", 7), "brave ?",
       "Hello, brave world!? This", kInstallOk},
      {"a copy outside the base", std::string("\x06\x9F", 2), "", "Hello, ", kInstallReadFailed},
      {"more literals than there are", std::string("\x85", 1), "abc", "abc", kInstallReadFailed},
      {"operations cut inside a distance", std::string("\x06\xC0\x01", 3), "", "Hello, ", kInstallReadFailed},
  };
  for (const Case& c : cases) {
    CPackageInput in;
    CComponentInput first;
    first.component.defaultDir = "C:\\Base";
    first.files.push_back(FileWith("app.txt", base));
    CComponentInput second;
    second.component.defaultDir = "C:\\Patched";
    CPackageFileInput diff = FileWith("app.txt", c.result);
    diff.entry.flags = kFileDifference;
    diff.entry.kind = kKindRecorded;
    diff.operations = c.ops;
    diff.literals = c.literals;
    second.files.push_back(diff);
    in.components = {first, second};
    Build(in);
    ASSERT_TRUE(m_package.SelectComponent(1));
    EXPECT_EQ(Install(), c.state) << c.what << ": " << m_message;
    HostFileStatus st;
    if (c.state == kInstallOk) {
      EXPECT_EQ(ReadTestFile(m_target->Host("drive_c/Patched/app.txt")), c.result);
      // The result and its folder are removed so the next case starts empty. rmdir fails if any
      // other file, such as a temporary copy, is left.
      ASSERT_TRUE(HostFileSystem().DeleteFile(m_target->Host("drive_c/Patched/app.txt")));
      ASSERT_EQ(::rmdir(m_target->Host("drive_c/Patched").c_str()), 0) << "no temporary file stays";
    } else {
      // Nothing stays: no file, no temporary file, no new folder.
      EXPECT_FALSE(HostFileSystem().GetStatus(m_target->Host("drive_c/Patched"), st)) << c.what;
    }
  }
}

}  // namespace
