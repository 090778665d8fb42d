/*
 * Checks how special-folder paths come out of a prefix's registry hives: which key and value each
 * folder is read from, what a fresh prefix holds, how edited or unusable settings fall back, and
 * how drive types follow the Drives key. Each test writes through a CRegistry in an inner scope,
 * calls Flush, and only then opens a new CRegistry or CPrefix, so that the reads go through what
 * was saved. The table kSettings is shared by the first two tests, both as the settings to write
 * and as the paths expected back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "tests/TestUtil.h"

namespace {

// Creates the key, or opens it if it exists, then stores the value; if creating the key fails,
// that Status is returned and SetValue is not called.
Status Set(CRegistry& reg, RegRoot root, const char* path, const char* name, const CRegValue& value) {
  CRegKey key;
  Status s = reg.CreateKey(root, path, key);
  return s ? reg.SetValue(key, name, value) : s;
}

// Key paths shared by the table below; each is relative to the root given beside it.
const char kNtCurrentVersion[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Where the machine keeps each folder's setting, and a setting unlike any
// standard place. The System folder has no setting of its own: it follows the
// Windows folder (root 0 marks that).
struct FolderSetting {
  // A CSIDL constant or kFolderTemp, matched against the ids in SpecialFolderList.
  int id;
  RegRoot root;
  const char* key;
  const char* name;
  const char* value;
};
// CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY both write Desktop with the same text, so writing it
// twice leaves one consistent value.
const FolderSetting kSettings[] = {
    {CSIDL_WINDOWS, HKEY_LOCAL_MACHINE, kNtCurrentVersion, "SystemRoot", "D:\\OS"},
    {CSIDL_SYSTEM, RegRoot(0), nullptr, nullptr, "D:\\OS\\system32"},
    {kFolderTemp, HKEY_CURRENT_USER, "Environment", "TEMP", "D:\\Scratch"},
    {CSIDL_PROGRAM_FILES, HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir", "D:\\Apps"},
    {CSIDL_PROGRAM_FILES_COMMON, HKEY_LOCAL_MACHINE, kCurrentVersion, "CommonFilesDir", "D:\\Apps\\Shared"},
    {CSIDL_FONTS, HKEY_CURRENT_USER, kUserShellFolders, "Fonts", "D:\\Type"},
    {CSIDL_STARTMENU, HKEY_CURRENT_USER, kUserShellFolders, "Start Menu", "D:\\Me\\Menu"},
    {CSIDL_PROGRAMS, HKEY_CURRENT_USER, kUserShellFolders, "Programs", "D:\\Me\\Menu\\Progs"},
    {CSIDL_STARTUP, HKEY_CURRENT_USER, kUserShellFolders, "StartUp", "D:\\Me\\Menu\\Progs\\AtLogon"},
    {CSIDL_DESKTOPDIRECTORY, HKEY_CURRENT_USER, kUserShellFolders, "Desktop", "D:\\Me\\Table"},
    {CSIDL_PERSONAL, HKEY_CURRENT_USER, kUserShellFolders, "Personal", "D:\\Me\\Papers"},
    {CSIDL_APPDATA, HKEY_CURRENT_USER, kUserShellFolders, "AppData", "D:\\Me\\Roam"},
    {CSIDL_LOCAL_APPDATA, HKEY_CURRENT_USER, kUserShellFolders, "Local AppData", "D:\\Me\\Here"},
    {CSIDL_COMMON_STARTMENU, HKEY_LOCAL_MACHINE, kUserShellFolders, "Common Start Menu", "E:\\All\\Menu"},
    {CSIDL_COMMON_PROGRAMS, HKEY_LOCAL_MACHINE, kUserShellFolders, "Common Programs", "E:\\All\\Menu\\Progs"},
    {CSIDL_COMMON_STARTUP, HKEY_LOCAL_MACHINE, kUserShellFolders, "Common StartUp", "E:\\All\\AtLogon"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, HKEY_LOCAL_MACHINE, kUserShellFolders, "Common Desktop", "E:\\All\\Table"},
    {CSIDL_COMMON_APPDATA, HKEY_LOCAL_MACHINE, kUserShellFolders, "Common AppData", "E:\\Data"},
    {CSIDL_COMMON_DOCUMENTS, HKEY_LOCAL_MACHINE, kUserShellFolders, "Common Documents", "E:\\All\\Papers"},
    // The desktop's folder is the Desktop directory.
    {CSIDL_DESKTOP, HKEY_CURRENT_USER, kUserShellFolders, "Desktop", "D:\\Me\\Table"},
    {CSIDL_RECENT, HKEY_CURRENT_USER, kUserShellFolders, "Recent", "D:\\Me\\Lately"},
    {CSIDL_SENDTO, HKEY_CURRENT_USER, kUserShellFolders, "SendTo", "D:\\Me\\Send"},
    {CSIDL_NETHOOD, HKEY_CURRENT_USER, kUserShellFolders, "NetHood", "D:\\Me\\Net"},
    {CSIDL_TEMPLATES, HKEY_CURRENT_USER, kUserShellFolders, "Templates", "D:\\Me\\Forms"},
    // The profile follows the user's profile list (the standard place here).
    {CSIDL_PROFILE, RegRoot(0), nullptr, nullptr, nullptr},
};

}  // namespace

TEST(SpecialFoldersTest, EveryFolderIsReadFromItsSettingInTheHives) {
  CTestPrefix t;
  {
    CRegistry reg;
    ASSERT_TRUE(CRegistry::Open(t.Prefix(), reg));
    for (const FolderSetting& f : kSettings) {
      // Entries without a key write nothing; System's expected D:\OS\system32 then has to come
      // from the SystemRoot of D:\OS written just above it.
      if (f.key) {
        ASSERT_TRUE(Set(reg, f.root, f.key, f.name, CRegValue::String(f.value))) << f.name;
      }
    }
    // Without Flush the second CRegistry below would not be sure to see these values.
    ASSERT_TRUE(reg.Flush());
  }
  CRegistry reg;
  ASSERT_TRUE(CRegistry::Open(t.Prefix(), reg));
  for (const FolderSetting& f : kSettings) {
    std::string path;
    ASSERT_TRUE(GetSpecialFolderPath(reg, f.id, path)) << f.id;
    EXPECT_EQ(path, f.value ? std::string(f.value) : "C:\\users\\" + t.Prefix().UserName()) << f.id;
  }
  // Every folder the machine reports has its case above.
  for (const SpecialFolderInfo& info : SpecialFolderList()) {
    bool listed = false;
    // Once a match sets listed to true it stays true, so the scan needs no early exit.
    for (const FolderSetting& f : kSettings) listed = listed || f.id == info.id;
    EXPECT_TRUE(listed) << info.name;
  }
}

// Nothing is written here: the hives and folders must come entirely from creating the prefix.
TEST(SpecialFoldersTest, FreshPrefixHasTheSettingsOfAFreshWinePrefix) {
  CTestPrefix t;
  const CPrefix& prefix = t.Prefix();
  CRegistry reg;
  ASSERT_TRUE(CRegistry::Open(prefix, reg));
  // The hives hold every folder's setting, and the folders agree with the
  // standard places.
  CRegKey key;
  CRegValue value;
  for (const FolderSetting& f : kSettings) {
    if (f.key) {
      // The && chain queries only a key that opened, and a value with empty data counts as
      // missing.
      EXPECT_TRUE(reg.OpenKey(f.root, f.key, key) && reg.QueryValue(key, f.name, value) && !value.data.empty())
          << f.name;
    }
  }
  for (const SpecialFolderInfo& f : SpecialFolderList()) {
    std::string path;
    ASSERT_TRUE(GetSpecialFolderPath(reg, f.id, path)) << f.name;
    EXPECT_EQ(path, DefaultSpecialFolderPath(f.id, prefix.UserName())) << f.name;
  }
  ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                          key));
  ASSERT_TRUE(reg.QueryValue(key, "Personal", value));
  // Stored as REG_EXPAND_SZ, so %USERPROFILE% is expanded when the folder is resolved rather than
  // kept literally.
  EXPECT_EQ(value.type, REG_EXPAND_SZ);
  EXPECT_EQ(value.data, "%USERPROFILE%\\Documents");
  WindowsVersion version;
  ASSERT_TRUE(GetWindowsVersion(reg, version));
  EXPECT_TRUE(version.fromSetting);
  EXPECT_EQ(version.name, "win10");
  EXPECT_TRUE(version.IsNtFamily());
  // The current hardware profile is where Wine keeps it.
  ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_CONFIG, "Software\\Fonts", key));
  EXPECT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts", key));
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager\\Environment", key));
  ASSERT_TRUE(reg.QueryValue(key, "windir", value));
  EXPECT_EQ(value.data, "%SystemRoot%");
  // Reading the fresh hives must have recorded no problems.
  EXPECT_TRUE(reg.Problems().empty());
  // The folders the hives name exist.
  std::string host;
  std::string temp;
  ASSERT_TRUE(GetSpecialFolderPath(reg, kFolderTemp, temp));
  // Maps the Windows path to the host path so the existence check runs on the real file system.
  ASSERT_TRUE(prefix.ToHostPath(temp, host));
  EXPECT_EQ(::access(host.c_str(), F_OK), 0) << host;
}

TEST(SpecialFoldersTest, MachineSettingsWinOverTheDefaults) {
  CTestPrefix t;
  {
    CRegistry reg;
    ASSERT_TRUE(CRegistry::Open(t.Prefix(), reg));
    const char* shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    const char* userShell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // The trailing backslash must be dropped, and %USERPROFILE% must follow the ProfileImagePath
    // written below, giving C:\Profiles\Someone\My Documents.
    ASSERT_TRUE(Set(reg, HKEY_CURRENT_USER, userShell, "Personal",
                    CRegValue::String("%USERPROFILE%\\My Documents\\", REG_EXPAND_SZ)));
    CRegKey key;
    ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, userShell, key));
    // With Desktop gone from User Shell Folders, the lookup falls back to Shell Folders, whose
    // d:\Desk comes back as D:\Desk.
    ASSERT_TRUE(reg.DeleteValue(key, "Desktop"));
    ASSERT_TRUE(Set(reg, HKEY_CURRENT_USER, shell, "Desktop", CRegValue::String("d:\\Desk")));
    ASSERT_TRUE(Set(reg, HKEY_CURRENT_USER, userShell, "AppData", CRegValue::String("not a path")));
    ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, shell, key));
    ASSERT_TRUE(reg.DeleteValue(key, "AppData"));
    ASSERT_TRUE(Set(reg, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                    CRegValue::String("E:\\Apps")));
    ASSERT_TRUE(Set(reg, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
                    CRegValue::String("C:\\WINNT")));
    ASSERT_TRUE(Set(reg, HKEY_LOCAL_MACHINE,
                    "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000",
                    "ProfileImagePath", CRegValue::String("C:\\Profiles\\Someone")));
    // %SystemDrive% expands to C: and %USERNAME% to the prefix's user name, giving C:\tmp\<user>.
    ASSERT_TRUE(Set(reg, HKEY_CURRENT_USER, "Environment", "TEMP",
                    CRegValue::String("%SystemDrive%\\tmp\\%USERNAME%", REG_EXPAND_SZ)));
    ASSERT_TRUE(reg.Flush());
  }
  const std::string user = t.Prefix().UserName();
  struct Case {
    int id;
    std::string path;
  } cases[] = {
      {CSIDL_PERSONAL, "C:\\Profiles\\Someone\\My Documents"},
      {CSIDL_DESKTOPDIRECTORY, "D:\\Desk"},
      {CSIDL_APPDATA, "C:\\users\\" + user + "\\AppData\\Roaming"},  // an unusable setting
      {CSIDL_PROGRAM_FILES, "E:\\Apps"},
      {CSIDL_WINDOWS, "C:\\WINNT"},
      {CSIDL_SYSTEM, "C:\\WINNT\\system32"},
      {kFolderTemp, "C:\\tmp\\" + user},
      {CSIDL_LOCAL_APPDATA, "C:\\Profiles\\Someone\\AppData\\Local"},
      {CSIDL_COMMON_DOCUMENTS, "C:\\users\\Public\\Documents"},
  };
  for (const Case& c : cases) {
    std::string path;
    // This overload takes the prefix and reads the hives that were flushed above.
    ASSERT_TRUE(GetSpecialFolderPath(t.Prefix(), c.id, path)) << c.id;
    EXPECT_EQ(path, c.path) << c.id;
  }
  std::string path;
  // An id that matches no folder gives NotFound rather than false with an empty path.
  EXPECT_TRUE(GetSpecialFolderPath(t.Prefix(), 0x7777, path).IsNotFound());
}

TEST(SpecialFoldersTest, DriveTypesComeFromWinesDrivesKey) {
  CTestPrefix t;
  WriteTestFile(t.Dir() / "cd/readme.txt", "x");
  // Maps drive D to a plain host folder through dosdevices, with no entry in the Drives key yet.
  ASSERT_EQ(::symlink((t.Dir() / "cd").c_str(), t.Host("dosdevices/d:").c_str()), 0);
  // Opened before the Drives key is written, so this shows the defaults: Z is remote and D is
  // fixed.
  CPrefix before;
  ASSERT_TRUE(CPrefix::Open(t.Prefix().Root(), before));
  EXPECT_EQ(before.GetDriveType("Z:\\"), DRIVE_REMOTE);  // the host's root: never a fixed disk by default
  EXPECT_EQ(before.GetDriveType("D:\\"), DRIVE_FIXED);
  {
    CRegistry reg;
    ASSERT_TRUE(CRegistry::Open(t.Prefix(), reg));
    // A lower-case letter name still applies to D, the Z entry turns Z from remote into fixed, and
    // the nonsense name must be ignored without breaking the others.
    ASSERT_TRUE(Set(reg, HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", "d:", CRegValue::String("cdrom")));
    ASSERT_TRUE(Set(reg, HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", "Z:", CRegValue::String("hd")));
    ASSERT_TRUE(Set(reg, HKEY_LOCAL_MACHINE, "Software\\Wine\\Drives", "nonsense", CRegValue::String("hd")));
    ASSERT_TRUE(reg.Flush());
  }
  CPrefix after;
  ASSERT_TRUE(CPrefix::Open(t.Prefix().Root(), after));
  EXPECT_EQ(after.GetDriveType("D:\\"), DRIVE_CDROM);
  // The drive letter is matched regardless of case and without a trailing backslash.
  EXPECT_EQ(after.GetDriveType("z:"), DRIVE_FIXED);
  EXPECT_EQ(after.GetDriveType("C:\\"), DRIVE_FIXED);
}
