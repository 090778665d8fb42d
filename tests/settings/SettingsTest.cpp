#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <functional>

#include "engine/SnapshotEngine.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/FaultInjection.h"
#include "platform/Hive.h"
#include "platform/ShellLink.h"
#include "platform/SpecialFolders.h"
#include "settings/Settings.h"
#include "tests/engine/CoreTestUtil.h"
#include "tools/LanguageLibrary.h"
#include "talk/Messages.h"

namespace {

const std::string kProfile = "Software\\Quorvel\\DV Engine\\";

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : m_settings(m_machine.Registry()) {}

  // Puts a raw value into the user's settings, bypassing CSettings.
  void PutUser(const std::string& section, const std::string& name, const CRegValue& value) {
    CRegKey key;
    ASSERT_TRUE(m_machine.Registry().CreateKey(HKEY_CURRENT_USER, kProfile + section, key));
    ASSERT_TRUE(m_machine.Registry().SetValue(key, name, value));
  }
  void PutMachine(const std::string& section, const std::string& name, const CRegValue& value) {
    CRegKey key;
    ASSERT_TRUE(m_machine.Registry().CreateKey(HKEY_USERS, ".DEFAULT\\" + kProfile + section, key));
    ASSERT_TRUE(m_machine.Registry().SetValue(key, name, value));
  }
  // The raw user value; type REG_NONE with "<missing>" when absent.
  CRegValue User(const std::string& section, const std::string& name) {
    CRegKey key;
    CRegValue value;
    if (!m_machine.Registry().OpenKey(HKEY_CURRENT_USER, kProfile + section, key) ||
        !m_machine.Registry().QueryValue(key, name, value))
      return CRegValue{REG_NONE, "<missing>", false};
    return value;
  }

  CTestMachine m_machine;
  CSettings m_settings;
};

TEST_F(SettingsTest, CleanProfileGivesTheDefaults) {
  EXPECT_EQ(m_settings.GetLanguageDll(), "lexpack.dll");
  EXPECT_EQ(m_settings.GetTexture(), "Sky");
  EXPECT_FALSE(m_settings.GetRunInStartup());
  EXPECT_FALSE(m_settings.GetRunInSystemTray());
  EXPECT_TRUE(m_settings.GetDisplayFileSizeInK());
  EXPECT_TRUE(m_settings.GetDetectSetupPrograms());
  EXPECT_TRUE(m_settings.GetShowHelpOnStartup());
  EXPECT_EQ(m_settings.GetFileScanDirs(), std::vector<std::string>{});
  EXPECT_EQ(m_settings.BackupDirectory(), "");
  EXPECT_EQ(m_settings.GetRegistryDir(), "");
  EXPECT_EQ(m_settings.GetPackletDir(), "");
  EXPECT_EQ(m_settings.GetDatabaseDir(), "");
  EXPECT_EQ(m_settings.GetWizardStep(), -1);
  EXPECT_FALSE(m_settings.ShouldReopenDatabases());
  EXPECT_FALSE(m_settings.IsMessageSuppressed("SNAPSHOTDISKSPACE"));

  // The selection holds its marker until it is loaded.
  EXPECT_EQ(m_settings.GetRegistryToScan(), "9999999999");
  m_settings.LoadSnapshotSelection();
  EXPECT_TRUE(m_settings.GetAllFixedDisks());
  EXPECT_FALSE(m_settings.GetIncludeCrc());
  EXPECT_TRUE(m_settings.GetScanFiles());
  EXPECT_FALSE(m_settings.GetIncludeVersion());
  EXPECT_TRUE(m_settings.GetScanIni());
  EXPECT_EQ(m_settings.GetRegistryToScan(), "0001020304");
  EXPECT_TRUE(m_settings.AllRegistryRootsSelected());
  EXPECT_EQ(m_settings.GetContentExtensions(), "");
  EXPECT_TRUE(m_settings.IgnorePatterns().empty());

  m_settings.LoadTraceSwitches();
  for (bool on : m_settings.GetTraceSwitches()) EXPECT_FALSE(on);

  PrintSettings print = m_settings.ReadPrintSettings();
  EXPECT_EQ(print.lineColor, 0x7f0000);
  EXPECT_EQ(print.headerTextColor, 0xffffff);
  EXPECT_EQ(print.bodyTextColor, 0);
  EXPECT_EQ(print.bodyFontName, "Times New Roman");
  EXPECT_EQ(print.headerFontSize, 8);
}

// How each kind reads what is stored: a boolean only from exactly "TRUE",
// anything of another registry type as the default.
TEST_F(SettingsTest, StoredValuesReadByKind) {
  struct Case {
    const char* what;
    CRegValue stored;
    std::function<std::string(CSettings&)> read;
    std::string expected;
  };
  auto boolOf = [](const char* key, bool def) {
    return [=](CSettings& s) { return std::string(s.GetBool("Settings", key, def) ? "true" : "false"); };
  };
  auto intOf = [](int32_t def) {
    return [=](CSettings& s) { return std::to_string(s.GetInt("Settings", "K", def)); };
  };
  auto strOf = [](CSettings& s) { return s.GetString("Settings", "K", "default"); };
  const Case cases[] = {
      {"TRUE", CRegValue::String("TRUE"), boolOf("K", false), "true"},
      {"lower-case true", CRegValue::String("true"), boolOf("K", true), "false"},
      {"FALSE", CRegValue::String("FALSE"), boolOf("K", true), "false"},
      {"other text", CRegValue::String("yes"), boolOf("K", true), "false"},
      {"bool as DWORD 1", CRegValue::Dword(1), boolOf("K", false), "false"},
      {"bool as DWORD 0", CRegValue::Dword(0), boolOf("K", true), "true"},
      {"int DWORD", CRegValue::Dword(42), intOf(7), "42"},
      {"int DWORD all ones", CRegValue::Dword(0xFFFFFFFFu), intOf(7), "-1"},
      {"int as text", CRegValue::String("42"), intOf(7), "7"},
      {"int as binary", CRegValue::Binary(std::string("\x2a\0\0\0", 4)), intOf(7), "7"},
      {"int as QWORD", CRegValue::Qword(42), intOf(7), "7"},
      {"string", CRegValue::String("C:\\x"), strOf, "C:\\x"},
      {"empty string", CRegValue::String(""), strOf, ""},
      {"string as DWORD", CRegValue::Dword(5), strOf, "default"},
      {"string as expandable", CRegValue::String("%TEMP%", REG_EXPAND_SZ), strOf, "default"},
      {"string as multi", CRegValue::MultiString({"a", "b"}), strOf, "default"},
      {"string with zero inside", CRegValue::String(std::string("ab\0cd", 5)), strOf, "ab"},
  };
  for (const Case& c : cases) {
    PutUser("Settings", "K", c.stored);
    EXPECT_EQ(c.read(m_settings), c.expected) << c.what;
  }
}

TEST_F(SettingsTest, WritesUseTheKindsEncodingAndReachTheHive) {
  ASSERT_TRUE(m_settings.SetRunInSystemTray(true));
  ASSERT_TRUE(m_settings.SetWizardStep(3));
  ASSERT_TRUE(m_settings.SetLanguageDll("english.dll"));
  EXPECT_EQ(User("Settings", "RunInSystemTray"), CRegValue::String("TRUE"));
  EXPECT_EQ(User("VovozevEvarozMode", "Step"), CRegValue::Dword(3));
  EXPECT_EQ(User("Settings", "LanguageDLL"), CRegValue::String("english.dll"));
  EXPECT_FALSE(m_machine.Registry().HasChanges());

  // A second registry over the same prefix reads what the first one wrote.
  CRegistry other;
  ASSERT_TRUE(CRegistry::Open(m_machine.Prefix(), other));
  CSettings again(other);
  EXPECT_TRUE(again.GetRunInSystemTray());
  EXPECT_EQ(again.GetWizardStep(), 3);
  EXPECT_EQ(again.GetLanguageDll(), "english.dll");
}

// A hive the disk refuses to take fails the setting with the disk's reason;
// the file keeps what it held, and the change is written with the next
// save that succeeds.
TEST_F(SettingsTest, ASettingTheDiskRefusesFailsAndIsWrittenLater) {
  CFaultInjectingHostFileSystem files;
  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(m_machine.Prefix(), registry, files));
  CSettings settings(registry);
  ASSERT_TRUE(settings.SetRunInSystemTray(true));
  EXPECT_GT(files.Calls(FsOp::kReplaceFile), 0);

  files.FailAlways(FsOp::kReplaceFile, Status::DiskFull("no space left on the device"));
  Status s = settings.SetLanguageDll("lexpack-en.dll");
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("no space left on the device"), std::string::npos) << s.Message();
  auto reread = [this] {
    CRegistry other;
    EXPECT_TRUE(CRegistry::Open(m_machine.Prefix(), other));
    CSettings again(other);
    return std::make_pair(again.GetRunInSystemTray(), again.GetLanguageDll());
  };
  EXPECT_EQ(reread(), std::make_pair(true, std::string(CLanguageLibrary::kDefaultFileName)));

  files.Reset();
  ASSERT_TRUE(settings.SetWizardStep(2));
  EXPECT_EQ(reread(), std::make_pair(true, std::string("lexpack-en.dll")));
}

TEST_F(SettingsTest, MachineDefaultUntilTheUserHasAValue) {
  PutMachine("Directories", "PackletDir", CRegValue::String("D:\\Kits"));
  EXPECT_EQ(m_settings.GetPackletDir(), "D:\\Kits");
  ASSERT_TRUE(m_settings.SetPackletDir("E:\\Mine"));
  EXPECT_EQ(m_settings.GetPackletDir(), "E:\\Mine");
  // An empty value of the user's also wins.
  ASSERT_TRUE(m_settings.SetPackletDir(""));
  EXPECT_EQ(m_settings.GetPackletDir(), "");

  // A machine default of another type, or longer than its buffer, is none.
  PutMachine("Directories", "RegistryDir", CRegValue::Dword(1));
  EXPECT_EQ(m_settings.GetRegistryDir(), "");
  PutMachine("Directories", "DatabaseDir", CRegValue::String(std::string(13000, 'x')));
  EXPECT_EQ(m_settings.GetDatabaseDir(), "");

  // Trace switches: on for any non-empty text, machine default included.
  PutMachine("Debug", "Generic", CRegValue::String("1"));
  PutUser("Debug", "File", CRegValue::String("yes"));
  PutUser("Debug", "Setup", CRegValue::String(""));
  m_settings.LoadTraceSwitches();
  EXPECT_TRUE(m_settings.IsTraceOn(TraceSwitch::kGeneric));
  EXPECT_TRUE(m_settings.IsTraceOn(TraceSwitch::kFile));
  EXPECT_FALSE(m_settings.IsTraceOn(TraceSwitch::kSetup));
  EXPECT_FALSE(m_settings.IsTraceOn(TraceSwitch::kHelp));
}

TEST_F(SettingsTest, RelativeBackupDirIsBelowTheProgramDirectory) {
  m_settings.SetProgramDirectory("C:\\Tools");
  ASSERT_TRUE(m_settings.SetBackupDir(".\\Snap"));
  EXPECT_EQ(User("Directories", "BackupDir"), CRegValue::String(".\\Snap"));
  EXPECT_EQ(m_settings.BackupDirectory(), "C:\\Tools\\Snap");
  EXPECT_EQ(GetSnapshotFilePath(m_settings), "C:\\Tools\\Snap\\snapshot.dvs");
  // Only a leading ".\" counts.
  ASSERT_TRUE(m_settings.SetBackupDir("C:\\.\\Snap"));
  EXPECT_EQ(m_settings.BackupDirectory(), "C:\\.\\Snap");
}

TEST_F(SettingsTest, BackupDirIsReadOncePerProcess) {
  PutUser("Directories", "BackupDir", CRegValue::String("C:\\One"));
  EXPECT_EQ(m_settings.BackupDirectory(), "C:\\One");
  PutUser("Directories", "BackupDir", CRegValue::String("C:\\Two"));
  EXPECT_EQ(m_settings.BackupDirectory(), "C:\\One");
  // The cached switches behave alike; their setters update memory too.
  EXPECT_TRUE(m_settings.GetDisplayFileSizeInK());
  PutUser("Settings", "DisplayFileSizeInK", CRegValue::String("FALSE"));
  EXPECT_TRUE(m_settings.GetDisplayFileSizeInK());
  ASSERT_TRUE(m_settings.SetDisplayFileSizeInK(false));
  EXPECT_FALSE(m_settings.GetDisplayFileSizeInK());
  // Keys that are not cached see every change.
  PutUser("Settings", "Texture", CRegValue::String("Wood 2"));
  EXPECT_EQ(m_settings.GetTexture(), "Wood 2");
}

TEST_F(SettingsTest, DefaultProgramDirectoryIsTheDataDirectoryOnTheMachine) {
  std::string dir;
  ASSERT_TRUE(m_settings.ProgramDirectory(dir));
  std::string host;
  ASSERT_TRUE(m_machine.Prefix().ToHostPath(dir, host));
  EXPECT_EQ(host, m_machine.DataDir());
  EXPECT_EQ(m_machine.Fs().GetFileAttributes(dir) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SettingsTest, InstallerDefaultsGiveANewUserWorkingDirectories) {
  ASSERT_TRUE(m_settings.InstallMachineDefaults());
  std::string backup = m_settings.BackupDirectory();
  std::string host;
  ASSERT_TRUE(m_machine.Prefix().ToHostPath(backup, host));
  EXPECT_EQ(host, m_machine.DataDir() + "/Snapshots");
  EXPECT_NE(m_machine.Fs().GetFileAttributes(backup) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  ASSERT_TRUE(m_machine.Prefix().ToHostPath(m_settings.GetDatabaseDir(), host));
  EXPECT_EQ(host, m_machine.DataDir() + "/Databases");
  EXPECT_NE(m_machine.Fs().GetFileAttributes(m_settings.GetDatabaseDir()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // Written where an installer writes them, not into the user's settings.
  EXPECT_EQ(m_settings.GetMachineDefault("Directories", "BackupDir"), ".\\Snapshots");
  EXPECT_EQ(User("Directories", "BackupDir").data, "<missing>");
  EXPECT_NE(ReadTestFile(m_machine.Host("userdef.reg")).find("Snapshots"), std::string::npos);

  // An administrator's choice is left alone.
  PutMachine("Directories", "BackupDir", CRegValue::String("D:\\Shared"));
  ASSERT_TRUE(m_settings.InstallMachineDefaults());
  EXPECT_EQ(m_settings.GetMachineDefault("Directories", "BackupDir"), "D:\\Shared");
}

TEST_F(SettingsTest, EmptyBackupDirOfTheUserStillGetsTheMessage) {
  ASSERT_TRUE(m_settings.InstallMachineDefaults());
  ASSERT_TRUE(m_settings.SetBackupDir(""));
  CScriptedMessageBox messages;
  Status s = TakeSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), messages, nullptr);
  EXPECT_TRUE(s.IsNotFound()) << s.Message();
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0], FormatString(kTextSnapshotDirNotFound, {"Sentrack"}));
  EXPECT_NE(messages.Messages()[0].find("Überprüfen Sie, ob Sie Sentrack korrekt"), std::string::npos);
}

TEST_F(SettingsTest, IgnorePatternsEndAtTheFirstEmptyValue) {
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"*.TMP", "C:\\TEMP"}));
  EXPECT_EQ(User("Settings", "FilePatternToIgnore_00"), CRegValue::String("*.TMP"));
  EXPECT_EQ(User("Settings", "FilePatternToIgnore_01"), CRegValue::String("C:\\TEMP"));
  EXPECT_EQ(User("Settings", "FilePatternToIgnore_02"), CRegValue::String(""));
  EXPECT_EQ(User("Settings", "FilePatternToIgnore_03"), CRegValue::String("d"));
  EXPECT_EQ(User("Settings", "FilePatternToIgnore_04"), CRegValue::String("e"));
  CSettings fresh(m_machine.Registry());
  fresh.LoadSnapshotSelection();
  EXPECT_EQ(fresh.IgnorePatterns(), (std::vector<std::string>{"*.TMP", "C:\\TEMP"}));
}

TEST_F(SettingsTest, EmptyScanDirSlotsDoNotEndTheList) {
  ASSERT_TRUE(m_settings.SetFileScanDir(3, "C:\\Data"));
  ASSERT_TRUE(m_settings.SetFileScanDir(19, "Z:\\srv"));
  EXPECT_EQ(m_settings.GetFileScanDirs(), (std::vector<std::string>{"C:\\Data", "Z:\\srv"}));
  EXPECT_FALSE(m_settings.SetFileScanDir(20, "C:\\x"));

  // With all fixed disks scanned, slots on fixed disks go and the rest
  // move to the front (Z: maps the host's root and is no fixed disk).
  ASSERT_TRUE(m_settings.SetFileScanDir(0, "c:\\Windows"));
  ASSERT_TRUE(m_settings.DropFixedDiskScanDirs(m_machine.Fs()));
  EXPECT_EQ(m_settings.GetFileScanDir(0), "Z:\\srv");
  for (int i = 1; i < 20; ++i) EXPECT_EQ(m_settings.GetFileScanDir(i), "") << i;
}

TEST(RegistryRoots, PairsSelectRootsInNumberOrder) {
  struct Case {
    const char* text;
    std::vector<int> roots;
  } cases[] = {
      {"0001020304", {0, 1, 2, 3, 4}}, {"", {}},    {"0402", {2, 4}},   {"040", {4}},
      {"0407", {4}},                   {"99", {}},  {"0a01", {1}},      {" 101", {1}},
      {"0303", {3}},                   {"9999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CSettings::ParseRegistryRoots(c.text), c.roots) << c.text;
}

TEST_F(SettingsTest, SelectionSettersWriteAndKeepTheirFields) {
  ASSERT_TRUE(m_settings.SetContentExtensions("txt;log"));
  EXPECT_EQ(m_settings.GetContentExtensions(), "TXT;LOG");
  EXPECT_EQ(User("SnapshotSelection", "CONTENTEXTENSIONS"), CRegValue::String("TXT;LOG"));
  ASSERT_TRUE(m_settings.SetRegistryToScan(""));
  EXPECT_TRUE(m_settings.NoRegistryRootSelected());
  ASSERT_TRUE(m_settings.SetIncludeCrc(true));
  ASSERT_TRUE(m_settings.SetScanFiles(false));
  CSettings fresh(m_machine.Registry());
  fresh.LoadSnapshotSelection();
  EXPECT_TRUE(fresh.GetIncludeCrc());
  EXPECT_FALSE(fresh.GetScanFiles());
  EXPECT_EQ(fresh.GetRegistryToScan(), "");
  EXPECT_EQ(User("Directories", "IncludeCRC"), CRegValue::String("TRUE"));
}

TEST(Textures, TableLookup) {
  EXPECT_EQ(CSettings::TextureBitmap("Sky"), 412);
  EXPECT_EQ(CSettings::TextureBitmap("(none)"), 0);
  EXPECT_EQ(CSettings::TextureBitmap("Blue Waves"), 400);
  EXPECT_EQ(CSettings::TextureBitmap("Wood 3"), 415);
  EXPECT_EQ(CSettings::TextureBitmap("Clouds"), 0);
  EXPECT_EQ(CSettings::TextureBitmap("sky"), 0);
  EXPECT_EQ(CSettings::TextureNames().size(), 17u);
}

TEST_F(SettingsTest, ReopenListIsWrittenOnlyWithSomethingToReopen) {
  ASSERT_TRUE(m_settings.WriteReopenList({"C:\\a.dvc", "C:\\b.dvc"}, "C:\\top.dvc"));
  std::vector<std::string> docs;
  std::string top;
  m_settings.ReadReopenList(docs, top);
  EXPECT_EQ(docs, (std::vector<std::string>{"C:\\a.dvc", "C:\\b.dvc"}));
  EXPECT_EQ(top, "C:\\top.dvc");

  // Nothing open: nothing written, the earlier flag stays.
  ASSERT_TRUE(m_settings.WriteReopenList({}, ""));
  EXPECT_TRUE(m_settings.ShouldReopenDatabases());
  ASSERT_TRUE(m_settings.ClearReopenList());
  EXPECT_FALSE(m_settings.ShouldReopenDatabases());
  EXPECT_EQ(User("ReOpenDatabases", "DocsToReopen").data, "<missing>");
  m_settings.ReadReopenList(docs, top);
  EXPECT_TRUE(docs.empty());
  EXPECT_EQ(top, "");
}

TEST_F(SettingsTest, WindowPlacementKeepsFieldsWithoutValues) {
  WindowPlacement placement;
  placement.showCmd = 9;
  placement.normalRight = 640;
  m_settings.ReadWindowPlacement(placement);
  EXPECT_EQ(placement.showCmd, 9);
  EXPECT_EQ(placement.normalRight, 640);
  PutUser("Window", "rcNormalPosition.left", CRegValue::Dword(uint32_t(-5)));
  m_settings.ReadWindowPlacement(placement);
  EXPECT_EQ(placement.normalLeft, -5);
  EXPECT_EQ(placement.showCmd, 9);

  WindowPlacement written;
  written.flags = 1;
  written.maxY = 77;
  written.normalBottom = 480;
  ASSERT_TRUE(m_settings.WriteWindowPlacement(written));
  EXPECT_EQ(User("Window", "ptMaxPosition.y"), CRegValue::Dword(77));
  WindowPlacement back;
  back.minX = 99;
  m_settings.ReadWindowPlacement(back);
  EXPECT_EQ(back.flags, 1);
  EXPECT_EQ(back.normalBottom, 480);
  EXPECT_EQ(back.minX, 0);
}

TEST_F(SettingsTest, ResetPrintingWritesAllSeventeenKeys) {
  m_settings.SetSystemColors(SystemColors{0x123456, 0x010203});
  ASSERT_TRUE(m_settings.ResetPrinting());
  const char* keys[] = {"LineColor", "HeaderTextColor", "HeaderBackgroundColor", "BodyTextColor",
                        "BodyBackgroundColor", "HeaderFontName", "HeaderFontSize", "HeaderFontBold",
                        "HeaderFontItalic", "HeaderFontUnderline", "HeaderFontStrikeOut", "BodyFontName",
                        "BodyFontSize", "BodyFontBold", "BodyFontItalic", "BodyFontUnderline", "BodyFontStrikeOut"};
  for (const char* key : keys) EXPECT_NE(User("Printing", key).data, "<missing>") << key;
  EXPECT_EQ(User("Printing", "HeaderTextColor"), CRegValue::Dword(0x123456));
  EXPECT_EQ(User("Printing", "BodyTextColor"), CRegValue::Dword(0x010203));
  EXPECT_EQ(User("Printing", "HeaderFontName"), CRegValue::String("Times New Roman"));
  PrintSettings print = m_settings.ReadPrintSettings();
  print.bodyFontSize = 12;
  ASSERT_TRUE(m_settings.WritePrintSettings(print));
  EXPECT_EQ(m_settings.ReadPrintSettings().bodyFontSize, 12);
}

TEST_F(SettingsTest, MessageSuppression) {
  EXPECT_FALSE(m_settings.IsMessageSuppressed("REGDELETEWARN"));
  ASSERT_TRUE(m_settings.SuppressMessage("REGDELETEWARN"));
  EXPECT_TRUE(m_settings.IsMessageSuppressed("REGDELETEWARN"));
  EXPECT_EQ(User("DONTSHOWDIALOGS", "REGDELETEWARN"), CRegValue::Dword(1));
}

TEST_F(SettingsTest, AutostartEntryFollowsRunInStartup) {
  CEnvGuard env;
  CTempDir config;
  env.Set("XDG_CONFIG_HOME", config / "cfg");
  const std::string entry = config / "cfg/autostart/sentrack.desktop";
  EXPECT_EQ(CSettings::AutostartEntryPath(), entry);

  ASSERT_TRUE(m_settings.SetRunInStartup(true));
  EXPECT_TRUE(m_settings.GetRunInStartup());
  // The entry starts this program on this machine.
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  std::string text = ReadTestFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Sentrack\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=\"" + std::string(buf, size_t(n)) + "\" --prefix \"" + m_machine.Prefix().Root() + "\"\n"),
            std::string::npos)
      << text;

  ASSERT_TRUE(m_settings.SetRunInStartup(false));
  EXPECT_FALSE(m_settings.GetRunInStartup());
  EXPECT_EQ(::access(entry.c_str(), F_OK), -1);
  // A missing entry does not keep the value from being written.
  ASSERT_TRUE(m_settings.SetRunInStartup(false));
  EXPECT_EQ(User("Settings", "RunInStartup"), CRegValue::String("FALSE"));
  // Without a config folder that can be made, the value is written all the same.
  WriteTestFile(config / "file", "x");
  env.Set("XDG_CONFIG_HOME", config / "file");
  ASSERT_TRUE(m_settings.SetRunInStartup(true));
  EXPECT_EQ(User("Settings", "RunInStartup"), CRegValue::String("TRUE"));
}

TEST(AutostartEntry, ReservedCharactersAreQuotedAsDesktopEntriesWant) {
  // A backslash becomes four, a quotation mark, backtick or dollar gets two
  // backslashes before it, and a percent sign is doubled.
  EXPECT_EQ(CSettings::AutostartEntryText("/opt/a b/sen\\track", "/home/u/$W \"x\" `y` 100%"),
            "[Desktop Entry]\nType=Application\nName=Sentrack\n"
            "Exec=\"/opt/a b/sen\\\\\\\\track\" --prefix \"/home/u/\\\\$W \\\\\"x\\\\\" \\\\`y\\\\` 100%%\"\n"
            "Icon=sentrack\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(CSettings::AutostartEntryText("/opt/a\nb", ""), "");
}

TEST(ShellLink, LayoutOfTheLinkInfo) {
  std::string bytes;
  ASSERT_TRUE(EncodeShellLink(ShellLinkInfo{"C:\\Programme\\Grüße\\a.exe", "-x", "", ""}, bytes));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(GetLe32(p), 0x4Cu);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x01\x14\x02\x00", 4));
  uint32_t flags = GetLe32(p + 0x14);
  EXPECT_EQ(flags, 0x02u | 0x20u | 0x80u);  // link info, arguments, Unicode
  const uint8_t* info = p + 0x4C;
  uint32_t infoSize = GetLe32(info);
  ASSERT_LE(0x4C + infoSize, bytes.size());
  std::string ansi(reinterpret_cast<const char*>(info + GetLe32(info + 16)));
  EXPECT_EQ(ansi, "C:\\Programme\\Gr??e\\a.exe");
  const uint8_t* wide = info + GetLe32(info + 28);
  EXPECT_EQ(GetLe16(wide + 2 * 15), 0xFCu);  // ü
  // The arguments follow the link info as counted UTF-16.
  const uint8_t* args = info + infoSize;
  EXPECT_EQ(GetLe16(args), 2u);
  EXPECT_EQ(GetLe16(args + 2), uint16_t('-'));
  EXPECT_EQ(GetLe32(p + bytes.size() - 4), 0u);
  EXPECT_FALSE(EncodeShellLink(ShellLinkInfo{"relative\\a.exe", "", "", ""}, bytes));
}

// The selection block written by one settings object reads back into
// another, byte for byte as laid out.
TEST_F(SettingsTest, SelectionBlockRoundTrips) {
  CTempDir dir;
  CSettings source(m_machine.Registry());
  source.LoadSnapshotSelection();
  ASSERT_TRUE(source.SetIncludeCrc(true));
  ASSERT_TRUE(source.SetAllFixedDisks(false));
  ASSERT_TRUE(source.SetIncludeVersion(true));
  ASSERT_TRUE(source.SetScanIni(false));
  ASSERT_TRUE(source.SetRegistryToScan("0402"));
  ASSERT_TRUE(source.SaveIgnorePatterns({"*.TMP", "C:\\TEMP", " lead and trail "}));

  std::string winPath;
  ASSERT_TRUE(m_machine.Prefix().ToWinPath(dir / "block", winPath));
  CSnapshotWriter writer;
  ASSERT_TRUE(writer.Open(m_machine.Fs(), winPath));
  writer.PutBytes("xyz");
  source.WriteSelectionBlock(writer);
  ASSERT_TRUE(writer.Close(false));
  std::string expected("xyz\x01\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0\0\0\0\0" "0402\n3\n*.TMP\nC:\\TEMP\n lead and trail \n",
                       3 + 20 + 5 + 2 + 6 + 8 + 17);
  EXPECT_EQ(ReadTestFile(dir / "block"), expected);

  CSnapshotReader reader;
  ASSERT_TRUE(reader.Open(m_machine.Fs(), winPath));
  ASSERT_TRUE(reader.Seek(3, "the block"));
  CSettings target;
  ASSERT_TRUE(target.ReadSelectionBlock(reader));
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_TRUE(target.GetIncludeCrc());
  EXPECT_FALSE(target.GetAllFixedDisks());
  EXPECT_TRUE(target.GetScanFiles());
  EXPECT_TRUE(target.GetIncludeVersion());
  EXPECT_FALSE(target.GetScanIni());
  EXPECT_EQ(target.GetRegistryToScan(), "0402");
  EXPECT_EQ(target.IgnorePatterns(), source.IgnorePatterns());
  // Without a registry behind it, the object answers with defaults.
  EXPECT_EQ(target.GetTexture(), "Sky");
  EXPECT_FALSE(target.SetTexture("Wood 1"));
}

TEST_F(SettingsTest, SelectionBlockHoldsOnlyWhatReadsBack) {
  // A pattern with a line break names no file and is not kept; a root text
  // with one is written in its plain form, which selects the same roots.
  PutUser("Settings", "FilePatternToIgnore_00", CRegValue::String("a\nb"));
  PutUser("Settings", "FilePatternToIgnore_01", CRegValue::String("*.BAK"));
  PutUser("SnapshotSelection", "REGISTRYTOSCAN", CRegValue::String("0102\n04"));
  m_settings.LoadSnapshotSelection();
  EXPECT_EQ(m_settings.IgnorePatterns(), std::vector<std::string>{"*.BAK"});

  CTempDir dir;
  std::string winPath;
  ASSERT_TRUE(m_machine.Prefix().ToWinPath(dir / "block", winPath));
  CSnapshotWriter writer;
  ASSERT_TRUE(writer.Open(m_machine.Fs(), winPath));
  m_settings.WriteSelectionBlock(writer);
  ASSERT_TRUE(writer.Close(false));
  CSnapshotReader reader;
  ASSERT_TRUE(reader.Open(m_machine.Fs(), winPath));
  CSettings target;
  ASSERT_TRUE(target.ReadSelectionBlock(reader));
  EXPECT_EQ(target.GetRegistryToScan(), "0102");
  EXPECT_EQ(CSettings::ParseRegistryRoots(target.GetRegistryToScan()),
            CSettings::ParseRegistryRoots(m_settings.GetRegistryToScan()));
  EXPECT_EQ(target.IgnorePatterns(), std::vector<std::string>{"*.BAK"});
}

}  // namespace

namespace {

TEST(ThousandsSeparator, FromTheLocaleElseComma) {
  CEnvGuard env;
  env.Set("LC_ALL", "C");
  EXPECT_EQ(CSettings().ThousandsSeparator(), ",");
  env.Set("LC_ALL", "de_DE.UTF-8");
  locale_t german = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
  if (!german) GTEST_SKIP() << "the machine has no German locale";
  ::freelocale(german);
  EXPECT_EQ(CSettings().ThousandsSeparator(), ".");
}

}  // namespace
