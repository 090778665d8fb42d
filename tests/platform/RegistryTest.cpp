/*
 * Tests the registry over hive files that Wine writes, using a temporary prefix whose system.reg,
 * user.reg and userdef.reg are built from text by Head, Key and LinkValue. Each test opens a
 * CRegistry on the prefix and checks what keys and values look like through the roots. Changes
 * stay in memory until Flush writes them, and the tests check the hive files as plain text. Keys
 * under the program's own vendor key go to a separate hive file in the prefix. Other tests cover
 * what Flush does when Wine holds its server lock, when another CRegistry has written first, when
 * the registry lock is held, and when temporary files from a killed save are left behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/HostFile.h"
#include "platform/Registry.h"
#include "tests/TestUtil.h"
#include "tests/platform/WineServerLock.h"

namespace {

// The user SID used in user.reg's header and under HKEY_USERS.
const char kSid[] = "S-1-5-21-1-2-3-1000";

// The header lines of a Wine hive file. relativeTo is written with doubled backslashes, as the
// file stores it.
std::string Head(const std::string& relativeTo) {
  return "WINE REGISTRY Version 2\n;; All keys relative to " + relativeTo + "\n\n#arch=win64\n";
}

// One key block: a blank line, the bracketed path with a number after it, a #time line, and then
// the given value lines. QueryInfo reads the #time number as the key's last write time.
std::string Key(const std::string& escapedPath, const std::string& values = "") {
  return "\n[" + escapedPath + "] 1700000000\n#time=1da1747c67fd687\n" + values;
}

// UTF-16LE bytes of a link target, as Wine stores SymbolicLinkValue.
std::string LinkValue(const std::string& target) {
  std::string line = "\"SymbolicLinkValue\"=hex(6):";
  char buf[8];
  for (size_t i = 0; i < target.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%02x,00", i ? "," : "", unsigned(static_cast<unsigned char>(target[i])));
    line += buf;
  }
  return line + "\n";
}

// The machine hive has a Classes pair that the user's copy partly overrides, and two chained
// links: CurrentControlSet points to ControlSet001, and Hardware Profiles\Current points to 0001.
// Loop points to itself and is used to test the limit on following links.
const std::string kSystem =
    Head("\\\\Machine") +
    Key("Software\\\\A", "\"v\"=\"machine\"\n") +
    Key("Software\\\\Classes\\\\.txt", "@=\"txtfile\"\n\"Content Type\"=\"text/plain\"\n") +
    Key("Software\\\\Classes\\\\txtfile", "@=\"Text Document\"\n") +
    Key("System\\\\ControlSet001\\\\Hardware Profiles\\\\0001", "\"Profile\"=\"first\"\n") +
    Key("System\\\\CurrentControlSet", "#link\n" + LinkValue("\\Registry\\Machine\\System\\ControlSet001")) +
    Key("System\\\\ControlSet001\\\\Hardware Profiles\\\\Current",
        "#link\n" + LinkValue("\\Registry\\Machine\\System\\ControlSet001\\Hardware Profiles\\0001")) +
    Key("System\\\\Loop", "#link\n" + LinkValue("\\Registry\\Machine\\System\\Loop"));

// The user's .txt overrides the machine's default value, and .user exists only here. Stale sits
// under the program's vendor key and should be hidden once the program's own hive is used.
const std::string kUser = Head(std::string("\\\\User\\\\") + kSid) +
                          Key("Software\\\\B", "\"v\"=\"user\"\n") +
                          Key("Software\\\\Classes\\\\.txt", "@=\"userfile\"\n") +
                          Key("Software\\\\Classes\\\\.user", "@=\"mine\"\n") +
                          Key("Software\\\\Quorvel\\\\Stale", "\"old\"=\"shadowed\"\n");

const std::string kUserDefault = Head("\\\\User\\\\.Default") + Key("Control Panel\\\\Desktop", "\"Wallpaper\"=\"\"\n");

// A prefix with the hives above.
class CRegistryPrefix {
 public:
  // The dosdevices folder is created by writing a placeholder file into it. A failed Open is
  // recorded as a test failure, and the test goes on.
  CRegistryPrefix(const std::string& system = kSystem, const std::string& user = kUser) {
    WriteTestFile(m_dir / "prefix/dosdevices/.keep", "");
    WriteTestFile(Hive("system.reg"), system);
    WriteTestFile(Hive("user.reg"), user);
    WriteTestFile(Hive("userdef.reg"), kUserDefault);
    Status s = CPrefix::Open(m_dir / "prefix", m_prefix);
    if (!s) ADD_FAILURE() << s.Message();
  }
  std::string Hive(const std::string& name) const { return m_dir / ("prefix/" + name); }
  const CPrefix& Prefix() const { return m_prefix; }
  const CTempDir& Dir() const { return m_dir; }
  // Returns the registry by value. An open failure is reported as a test failure rather than
  // thrown.
  CRegistry Open() const {
    CRegistry reg;
    Status s = CRegistry::Open(m_prefix, reg);
    if (!s) ADD_FAILURE() << s.Message();
    return reg;
  }

 private:
  CTempDir m_dir;
  CPrefix m_prefix;
};

// An error comes back as "<message>", so a comparison with the expected data fails and shows the
// reason. The data is the raw stored bytes: a dword 1 comes back as "\1\0\0\0".
std::string Text(CRegistry& reg, RegRoot root, const std::string& path, const std::string& name) {
  CRegKey key;
  Status s = reg.OpenKey(root, path, key);
  if (!s) return "<" + s.Message() + ">";
  CRegValue v;
  s = reg.QueryValue(key, name, v);
  if (!s) return "<" + s.Message() + ">";
  return v.data;
}

std::vector<std::string> SubkeyNames(CRegistry& reg, const CRegKey& key) {
  std::vector<std::string> names;
  std::string name;
  // Indices are read from 0 up until EnumKey first fails.
  for (uint32_t i = 0; reg.EnumKey(key, i, name); ++i) names.push_back(name);
  return names;
}


}  // namespace

// HKEY_CURRENT_USER and HKEY_USERS\<SID> read the same hive. Names match without regard to letter
// case, while FullName gives the stored spelling. HKEY_USERS lists exactly .DEFAULT and the SID.
TEST(RegistryTest, RootsMapToTheHives) {
  CRegistryPrefix p;
  CRegistry reg = p.Open();
  EXPECT_EQ(Text(reg, HKEY_LOCAL_MACHINE, "Software\\A", "v"), "machine");
  EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\B", "v"), "user");
  EXPECT_EQ(Text(reg, HKEY_USERS, std::string(kSid) + "\\Software\\B", "V"), "user");
  EXPECT_EQ(Text(reg, HKEY_USERS, ".default\\control panel\\DESKTOP", "Wallpaper"), "");
  CRegKey users;
  ASSERT_TRUE(reg.OpenKey(HKEY_USERS, "", users));
  EXPECT_EQ(SubkeyNames(reg, users), (std::vector<std::string>{".DEFAULT", kSid}));
  CRegKey key;
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\a", key));
  EXPECT_EQ(key.FullName(), "HKEY_LOCAL_MACHINE\\Software\\A");  // the stored case
  // Roots without a hive, including an unknown root value, report NotFound rather than an invalid
  // argument.
  for (RegRoot missing : {HKEY_DYN_DATA, HKEY_PERFORMANCE_DATA, RegRoot(0x80000010u)})
    EXPECT_TRUE(reg.OpenKey(missing, "", key).IsNotFound());
  EXPECT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Nope", key).IsNotFound());

  RegRoot root;
  std::string path;
  // The short root name is accepted, and the doubled and trailing backslashes are dropped from the
  // path: "hkcu\Software\\B\" gives HKEY_CURRENT_USER and "Software\B".
  ASSERT_TRUE(ParseRegKeyPath("hkcu\\Software\\\\B\\", root, path));
  EXPECT_EQ(root, HKEY_CURRENT_USER);
  EXPECT_EQ(path, "Software\\B");
  ASSERT_TRUE(ParseRegKeyPath("HKEY_CLASSES_ROOT", root, path));
  EXPECT_EQ(root, HKEY_CLASSES_ROOT);
  EXPECT_FALSE(ParseRegKeyPath("HKXX\\Software", root, path));
}

// HKEY_CLASSES_ROOT joins the user's and the machine's Classes keys. .txt is listed once, and its
// default value comes from the user's copy ("userfile"), while Content Type, which exists only on
// the machine, is still shown.
TEST(RegistryTest, ClassesRootMergesTheUsersClassesOverTheMachines) {
  CRegistryPrefix p;
  CRegistry reg = p.Open();
  CRegKey classes;
  ASSERT_TRUE(reg.OpenKey(HKEY_CLASSES_ROOT, "", classes));
  EXPECT_EQ(SubkeyNames(reg, classes), (std::vector<std::string>{".txt", ".user", "txtfile"}));
  CRegKey txt;
  ASSERT_TRUE(reg.OpenKey(HKEY_CLASSES_ROOT, ".TXT", txt));
  std::vector<std::pair<std::string, std::string>> values;
  std::string name;
  CRegValue v;
  for (uint32_t i = 0; reg.EnumValue(txt, i, name, v); ++i) values.emplace_back(name, v.data);
  EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"", "userfile"}, {"Content Type", "text/plain"}}));
  RegKeyInfo info;
  ASSERT_TRUE(reg.QueryInfo(classes, info));
  EXPECT_EQ(info.subKeys, 3u);

  // Values go where the key is the user's; new keys go to the machine.
  ASSERT_TRUE(reg.SetValue(txt, "PerceivedType", CRegValue::String("text")));
  EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\Classes\\.txt", "PerceivedType"), "text");
  CRegKey created;
  bool wasCreated = false;
  // A key that exists in neither copy is created in the machine's Classes.
  ASSERT_TRUE(reg.CreateKey(HKEY_CLASSES_ROOT, ".new\\ShellNew", created, &wasCreated));
  EXPECT_TRUE(wasCreated);
  EXPECT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.new\\ShellNew", created));
  // Creating a key that exists only in the user's copy reports that nothing was created, and no
  // machine copy is added.
  ASSERT_TRUE(reg.CreateKey(HKEY_CLASSES_ROOT, ".user", created, &wasCreated));
  EXPECT_FALSE(wasCreated);
  CRegKey machineUser;
  EXPECT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.user", machineUser).IsNotFound());
  // Deleting through the merged view removes both copies.
  ASSERT_TRUE(reg.DeleteKey(classes, ".txt"));
  EXPECT_TRUE(reg.OpenKey(HKEY_CLASSES_ROOT, ".txt", txt).IsNotFound());
  EXPECT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.txt", txt).IsNotFound());
}

// Links are followed while a path is being opened: HKEY_CURRENT_CONFIG arrives at Hardware
// Profiles\0001 through two links. Listing shows a link as an ordinary subkey name.
TEST(RegistryTest, LinksAreFollowedOnTheWayButListedAsKeys) {
  CRegistryPrefix p;
  CRegistry reg = p.Open();
  EXPECT_EQ(Text(reg, HKEY_CURRENT_CONFIG, "", "Profile"), "first");
  EXPECT_EQ(Text(reg, HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Hardware Profiles\\0001", "Profile"), "first");
  CRegKey system;
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "System", system));
  EXPECT_EQ(SubkeyNames(reg, system), (std::vector<std::string>{"ControlSet001", "CurrentControlSet", "Loop"}));
  CRegKey link;
  // Opening the link by name from its parent gives the link key itself. It has no subkeys, and its
  // target can be read as the REG_LINK value SymbolicLinkValue.
  ASSERT_TRUE(reg.OpenKey(system, "CurrentControlSet", link));
  EXPECT_TRUE(link.IsLink());
  EXPECT_TRUE(SubkeyNames(reg, link).empty());
  CRegValue v;
  ASSERT_TRUE(reg.QueryValue(link, "SymbolicLinkValue", v));
  EXPECT_EQ(v.type, REG_LINK);
  CRegKey key;
  // Loop points to itself, so following it stops with InvalidArgument instead of looping forever.
  Status s = reg.OpenKey(HKEY_LOCAL_MACHINE, "System\\Loop\\x", key);
  EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << s.Message();
  EXPECT_NE(s.Message().find("too many registry links"), std::string::npos);
}

// Name lengths are counted in UTF-16 units and value sizes in bytes, as Windows does. The default
// value "@" counts as one of the 4 values; "Long Name" gives the longest name, 9, and the ten hex
// bytes give the largest value, 10.
TEST(RegistryTest, QueryInfoCountsAsWindowsDoes) {
  std::string system = Head("\\\\Machine") +
                       Key("Software\\\\Info",
                           "#class=\"Cls\"\n@=\"\"\n\"caf\\xe9\"=\"\\x4e2d\"\n"
                           "\"hex\"=hex:01,02,03,04,05,06,07,08,09,0a\n\"Long Name\"=dword:00000001\n") +
                       Key("Software\\\\Info\\\\Sub\\xd83d\\xde00") + Key("Software\\\\Info\\\\S");
  CRegistryPrefix p(system);
  CRegistry reg = p.Open();
  CRegKey key;
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software\\Info", key));
  RegKeyInfo info;
  ASSERT_TRUE(reg.QueryInfo(key, info));
  EXPECT_EQ(info.className, "Cls");
  EXPECT_EQ(info.subKeys, 2u);
  // "Sub" is 3 units and the surrogate pair adds 2, so the subkey needs 5 against 1 for "S".
  EXPECT_EQ(info.maxSubKeyLen, 5u);  // "Sub" and a surrogate pair
  EXPECT_EQ(info.values, 4u);
  EXPECT_EQ(info.maxValueNameLen, 9u);
  EXPECT_EQ(info.maxValueLen, 10u);
  // The last write time is the #time number stored in the file.
  EXPECT_EQ(FileTimeToU64(info.lastWriteTime), 0x1da1747c67fd687ULL);
  // After a change the sizes come from the values themselves.
  ASSERT_TRUE(reg.SetValue(key, "text", CRegValue::String("12345678901")));
  ASSERT_TRUE(reg.QueryInfo(key, info));
  EXPECT_EQ(info.values, 5u);
  EXPECT_EQ(info.maxValueLen, 24u);
  EXPECT_GT(FileTimeToU64(info.lastWriteTime), 0x1da1747c67fd687ULL);
}

// Changes stay in memory until Flush. Before that, system.reg still holds kSystem byte for byte.
TEST(RegistryTest, ChangesReachTheFileOnFlushOnly) {
  CRegistryPrefix p;
  std::string userBefore = ReadTestFile(p.Hive("user.reg"));
  {
    CRegistry reg = p.Open();
    CRegKey key;
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "Software\\New\\Deep", key));
    ASSERT_TRUE(reg.SetValue(key, "Path", CRegValue::String("C:\\Program Files\\New")));
    ASSERT_TRUE(reg.SetValue(key, "Count", CRegValue::Dword(3)));
    EXPECT_TRUE(reg.HasChanges());
    EXPECT_EQ(ReadTestFile(p.Hive("system.reg")), kSystem);
    ASSERT_TRUE(reg.Flush());
    EXPECT_FALSE(reg.HasChanges());
  }
  // Read the file as text, independently of the hive reader.
  std::string text = ReadTestFile(p.Hive("system.reg"));
  size_t keyLine = text.find("\n[Software\\\\New\\\\Deep] ");
  ASSERT_NE(keyLine, std::string::npos) << text;
  size_t body = text.find("\n#time=", keyLine + 1);
  ASSERT_NE(body, std::string::npos);
  // The values must follow the #time line in name order, Count before Path, although Path was set
  // first.
  size_t valuesStart = text.find('\n', body + 1) + 1;
  std::string values = "\"Count\"=dword:00000003\n\"Path\"=\"C:\\\\Program Files\\\\New\"\n";
  EXPECT_EQ(text.substr(valuesStart, values.size()), values);
  // Keys before it and after it are as they were; the other hives untouched.
  EXPECT_NE(text.find(Key("Software\\\\A", "\"v\"=\"machine\"\n")), std::string::npos);
  EXPECT_EQ(ReadTestFile(p.Hive("user.reg")), userBefore);
  // With no change under the program's vendor key, its own hive file is not created.
  EXPECT_FALSE(::access(p.Hive("sentrack.reg").c_str(), F_OK) == 0);
}

// A key under HKEY_CURRENT_USER\Software at the program's vendor key is saved in the program's own
// hive file, whose header is relative to that key. user.reg is left as it was.
TEST(RegistryTest, ProgramKeyLivesInItsOwnHive) {
  CRegistryPrefix p;
  std::string userBefore = ReadTestFile(p.Hive("user.reg"));
  {
    CRegistry reg = p.Open();
    CRegKey key;
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Quorvel\\DV Engine", key));
    ASSERT_TRUE(reg.SetValue(key, "SCANFILES", CRegValue::Dword(1)));
    CRegKey software;
    ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, "Software", software));
    EXPECT_EQ(SubkeyNames(reg, software), (std::vector<std::string>{"B", "Classes", "Quorvel"}));
    // user.reg's own copy of the key is hidden behind ours.
    EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\Quorvel\\Stale", "old").substr(0, 1), "<");
    ASSERT_TRUE(reg.Flush());
  }
  EXPECT_EQ(ReadTestFile(p.Hive("user.reg")), userBefore);
  std::string own = ReadTestFile(p.Hive("sentrack.reg"));
  std::string head =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-1-2-3-1000\\\\Software\\\\Quorvel\n";
  EXPECT_EQ(own.substr(0, head.size()), head);
  EXPECT_NE(own.find("\n[DV Engine] "), std::string::npos) << own;
  // A fresh registry reads the key back from the program's own hive under the same HKEY_USERS
  // path.
  CRegistry again = p.Open();
  EXPECT_EQ(Text(again, HKEY_USERS, std::string(kSid) + "\\Software\\Quorvel\\DV Engine", "SCANFILES"),
            std::string("\1\0\0\0", 4));
  // Deleting the program's key empties our hive and leaves user.reg alone.
  CRegKey software;
  ASSERT_TRUE(again.OpenKey(HKEY_CURRENT_USER, "Software", software));
  // Deleting the vendor key takes the key out of the program's hive and does not change user.reg.
  ASSERT_TRUE(again.DeleteTree(software, "Quorvel"));
  ASSERT_TRUE(again.Flush());
  EXPECT_EQ(ReadTestFile(p.Hive("user.reg")), userBefore);
  EXPECT_EQ(ReadTestFile(p.Hive("sentrack.reg")).find("DV Engine"), std::string::npos);
}

// Even when user.reg holds no keys, Software and the vendor key are listed. A key created next to
// the vendor key is saved to user.reg.
TEST(RegistryTest, ProgramKeyIsThereInAnEmptyUserHive) {
  CRegistryPrefix p(kSystem, Head(std::string("\\\\User\\\\") + kSid));
  CRegistry reg = p.Open();
  CRegKey user, key;
  ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, "", user));
  EXPECT_EQ(SubkeyNames(reg, user), (std::vector<std::string>{"Software"}));
  ASSERT_TRUE(reg.OpenKey(user, "Software", key));
  EXPECT_EQ(SubkeyNames(reg, key), (std::vector<std::string>{"Quorvel"}));
  Status made = reg.CreateKey(key, "Vendor", key);
  ASSERT_TRUE(made) << made.Message();
  ASSERT_TRUE(reg.Flush());
  EXPECT_NE(ReadTestFile(p.Hive("user.reg")).find("\n[Software\\\\Vendor] "), std::string::npos);
}

// IsWineServerRunning reports Wine as running only while someone holds the lock file in the server
// folder that the prefix's wineserver marker names. The loop tries the marker once as a link and
// once as a text file.
TEST(RegistryTest, RefusesToWriteWhileWineRuns) {
  CRegistryPrefix p;
  std::string server = p.Dir() / "wine-server-dir";
  std::string serverDir = server + "/" + ServerDirName(p.Prefix().Root());
  WriteTestFile(serverDir + "/lock", "");
  // Debian's packages name the directory in the prefix's "wineserver" file;
  // both a link and a text file are understood.
  for (bool asLink : {true, false}) {
    std::string marker = p.Prefix().Root() + "/wineserver";
    ::unlink(marker.c_str());
    if (asLink)
      ASSERT_EQ(::symlink(server.c_str(), marker.c_str()), 0);
    else
      WriteTestFile(marker, server + "\n");
    EXPECT_FALSE(IsWineServerRunning(p.Prefix().Root())) << "nobody holds the lock yet";
    CRegistry reg = p.Open();
    CRegKey key;
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "Software\\While", key));
    ASSERT_TRUE(reg.SetValue(key, "v", CRegValue::String("x")));
    CRegKey own;
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Quorvel\\Settings", own));
    ASSERT_TRUE(reg.SetValue(own, "v", CRegValue::Dword(asLink ? 1 : 2)));
    {
      // While the lock is held, reads still work. Flush returns kBusy, leaves system.reg unchanged
      // and keeps the changes pending, but it still writes the program's own hive.
      CServerLock lock(serverDir + "/lock");
      ASSERT_TRUE(lock.Locked());
      std::string found;
      EXPECT_TRUE(IsWineServerRunning(p.Prefix().Root(), &found));
      EXPECT_EQ(found, serverDir);
      EXPECT_EQ(Text(reg, HKEY_LOCAL_MACHINE, "Software\\A", "v"), "machine");  // reading works
      Status s = reg.Flush();
      EXPECT_EQ(s.GetCode(), Status::Code::kBusy);
      EXPECT_NE(s.Message().find("close the Windows programs of this prefix first"), std::string::npos)
          << s.Message();
      EXPECT_EQ(ReadTestFile(p.Hive("system.reg")), kSystem);
      // Our own hive is no business of Wine's and is written anyway.
      EXPECT_NE(ReadTestFile(p.Hive("sentrack.reg")).find("\"v\"=dword:0000000"), std::string::npos);
      EXPECT_TRUE(reg.HasChanges());
    }
    // Once the lock is released, the same pending changes flush normally. system.reg is restored
    // afterwards so that the next pass starts from kSystem.
    EXPECT_FALSE(IsWineServerRunning(p.Prefix().Root()));
    ASSERT_TRUE(reg.Flush());
    EXPECT_NE(ReadTestFile(p.Hive("system.reg")).find("[Software\\\\While]"), std::string::npos);
    WriteTestFile(p.Hive("system.reg"), kSystem);
  }
}

// A value line that does not parse does not stop the reading: the rest of the hive is still read.
// The problem is recorded with the file and line number, and the whole hive becomes read-only.
TEST(RegistryTest, DamagedHiveIsReadOnlyAndKeptAsItIs) {
  std::string user = Head(std::string("\\\\User\\\\") + kSid) + Key("Software\\\\B", "\"v\"=\"user\"\n") +
                     Key("Software\\\\C", "\"broken\"=\"no end\n\"w\"=\"still read\"\n");
  CRegistryPrefix p(kSystem, user);
  CRegistry reg = p.Open();
  EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\B", "v"), "user");
  EXPECT_EQ(Text(reg, HKEY_CURRENT_USER, "Software\\C", "w"), "still read");
  std::vector<Status> problems = reg.Problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].Message().find(p.Hive("user.reg") + ":12: "), std::string::npos) << problems[0].Message();
  CRegKey key;
  ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, "Software\\B", key));
  Status s = reg.SetValue(key, "v", CRegValue::String("changed"));
  EXPECT_EQ(s.GetCode(), Status::Code::kAccessDenied);
  EXPECT_NE(s.Message().find("read-only"), std::string::npos) << s.Message();
  // Creating a key in the damaged hive is refused too, and Flush leaves its file byte for byte as
  // it was.
  EXPECT_EQ(reg.CreateKey(HKEY_CURRENT_USER, "Software\\New", key).GetCode(), Status::Code::kAccessDenied);
  // Other hives go on as usual.
  ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Fine", key));
  ASSERT_TRUE(reg.Flush());
  EXPECT_EQ(ReadTestFile(p.Hive("user.reg")), user);
}

// DeleteKey refuses a key that still has subkeys. It finds the key by a path in another letter
// case, and a handle to the deleted key then fails with InvalidArgument. DeleteTree removes the
// key together with its subkeys.
TEST(RegistryTest, DeletingKeysAndValues) {
  CRegistryPrefix p;
  CRegistry reg = p.Open();
  CRegKey software, deep;
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "Software", software));
  ASSERT_TRUE(reg.CreateKey(software, "T\\U\\V", deep));
  EXPECT_EQ(reg.DeleteKey(software, "T").GetCode(), Status::Code::kAccessDenied);
  ASSERT_TRUE(reg.DeleteKey(software, "t\\u\\v"));
  EXPECT_EQ(reg.SetValue(deep, "x", CRegValue::Dword(1)).GetCode(), Status::Code::kInvalidArgument);
  ASSERT_TRUE(reg.DeleteTree(software, "T"));
  CRegKey gone;
  EXPECT_TRUE(reg.OpenKey(software, "T", gone).IsNotFound());
  CRegKey a;
  ASSERT_TRUE(reg.OpenKey(software, "A", a));
  EXPECT_TRUE(reg.DeleteValue(a, "nope").IsNotFound());
  ASSERT_TRUE(reg.DeleteValue(a, "V"));
  CRegValue v;
  EXPECT_TRUE(reg.QueryValue(a, "v", v).IsNotFound());
  // Deleting a root or HKEY_USERS\.DEFAULT, and creating a key directly under HKEY_USERS, are
  // refused with AccessDenied.
  CRegKey root, users;
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, "", root));
  EXPECT_EQ(reg.DeleteTree(root, "").GetCode(), Status::Code::kAccessDenied);
  ASSERT_TRUE(reg.OpenKey(HKEY_USERS, "", users));
  EXPECT_EQ(reg.DeleteTree(users, ".DEFAULT").GetCode(), Status::Code::kAccessDenied);
  EXPECT_EQ(reg.CreateKey(users, "Other", gone).GetCode(), Status::Code::kAccessDenied);
}

// Two registries read the same hives. The second Flush merges its changes into what the first
// wrote, instead of overwriting it.
TEST(RegistryTest, SecondWriterKeepsTheFirstWritersChanges) {
  CRegistryPrefix p;
  CRegistry first = p.Open();
  CRegistry second = p.Open();
  CRegKey a1, a2;
  ASSERT_TRUE(first.OpenKey(HKEY_LOCAL_MACHINE, "Software\\A", a1));
  ASSERT_TRUE(second.OpenKey(HKEY_LOCAL_MACHINE, "Software\\A", a2));
  ASSERT_TRUE(first.SetValue(a1, "one", CRegValue::Dword(1)));
  ASSERT_TRUE(second.SetValue(a2, "two", CRegValue::Dword(2)));
  ASSERT_TRUE(first.Flush());
  Status s = second.Flush();
  ASSERT_TRUE(s) << s.Message();
  std::string text = ReadTestFile(p.Hive("system.reg"));
  EXPECT_NE(text.find("\"one\"=dword:00000001"), std::string::npos) << text;
  EXPECT_NE(text.find("\"two\"=dword:00000002"), std::string::npos) << text;
  // A key opened before the merge works on the new content.
  EXPECT_EQ(Text(second, HKEY_LOCAL_MACHINE, "Software\\A", "one"), std::string("\1\0\0\0", 4));
  CRegValue v;
  ASSERT_TRUE(second.QueryValue(a2, "one", v));
  EXPECT_EQ(v, CRegValue::Dword(1));
  ASSERT_TRUE(second.SetValue(a2, "three", CRegValue::Dword(3)));
  ASSERT_TRUE(second.Flush());
  // A change that cannot be made on the other's content is refused and
  // nothing of it is written: first made a subkey that second's delete of
  // the key (allowed in what second read) would take with it.
  CRegKey software;
  ASSERT_TRUE(second.OpenKey(HKEY_LOCAL_MACHINE, "Software", software));
  CRegKey sub;
  ASSERT_TRUE(first.CreateKey(HKEY_LOCAL_MACHINE, "Software\\A\\Sub", sub));
  ASSERT_TRUE(first.Flush());
  // In the second registry's own copy A has no subkeys, so this delete is allowed. Against the
  // file it would also remove Sub, so Flush returns kBusy and writes none of it.
  ASSERT_TRUE(second.DeleteKey(software, "A"));
  s = second.Flush();
  EXPECT_EQ(s.GetCode(), Status::Code::kBusy);
  EXPECT_NE(s.Message().find("has subkeys"), std::string::npos) << s.Message();
  text = ReadTestFile(p.Hive("system.reg"));
  EXPECT_NE(text.find("[Software\\\\A\\\\Sub]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"three\"=dword:00000003"), std::string::npos) << text;
  // The refused change stays pending, while the change already saved ("three") stays in the file.
  EXPECT_TRUE(second.HasChanges());
}

// A registry that lives long sees what others wrote since it read the hives
// once it refreshes, and keeps its own unsaved changes.
TEST(RegistryTest, RefreshReadsWhatOthersWroteAndKeepsOwnChanges) {
  CRegistryPrefix p;
  CRegistry reader = p.Open();
  CRegKey key;
  ASSERT_TRUE(reader.CreateKey(HKEY_LOCAL_MACHINE, "Software\A", key));
  ASSERT_TRUE(reader.SetValue(key, "mine", CRegValue::Dword(1)));
  CRegistry writer = p.Open();
  CRegKey other;
  ASSERT_TRUE(writer.CreateKey(HKEY_LOCAL_MACHINE, "Software\B", other));
  ASSERT_TRUE(writer.SetValue(other, "theirs", CRegValue::Dword(2)));
  ASSERT_TRUE(writer.Flush());

  CRegValue v;
  CRegKey b;
  EXPECT_FALSE(reader.OpenKey(HKEY_LOCAL_MACHINE, "Software\B", b)) << "read before the other wrote";
  // Refresh brings the hives up to date with what the writer saved. It keeps the reader's own
  // pending change, and the key handle the reader opened before still reaches that change.
  ASSERT_TRUE(reader.Refresh());
  ASSERT_TRUE(reader.OpenKey(HKEY_LOCAL_MACHINE, "Software\B", b));
  ASSERT_TRUE(reader.QueryValue(b, "theirs", v));
  EXPECT_EQ(v, CRegValue::Dword(2));
  ASSERT_TRUE(reader.QueryValue(key, "mine", v)) << "a key opened before finds its place";
  EXPECT_EQ(v, CRegValue::Dword(1));
  EXPECT_TRUE(reader.HasChanges());
  ASSERT_TRUE(reader.Flush());
  const std::string text = ReadTestFile(p.Hive("system.reg"));
  EXPECT_NE(text.find("\"mine\"=dword:00000001"), std::string::npos) << text;
  EXPECT_NE(text.find("\"theirs\"=dword:00000002"), std::string::npos) << text;
  // Nothing new: nothing is read again, and nothing waits to be written.
  ASSERT_TRUE(reader.Refresh());
  EXPECT_FALSE(reader.HasChanges());
}

TEST(RegistryTest, FlushWaitsForTheHolderOfTheLock) {
  CRegistryPrefix p;
  CRegistry holder = p.Open();
  // Lock takes the registry lock file in the prefix root. Flush in any other CRegistry then waits
  // until Unlock.
  ASSERT_TRUE(holder.Lock());
  EXPECT_EQ(holder.LockPath(), p.Prefix().Root() + "/.sentrack.lock");
  CRegistry other = p.Open();
  CRegKey key;
  ASSERT_TRUE(other.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Waited", key));
  std::atomic<bool> done{false};
  Status flushed;
  std::thread writer([&] {
    flushed = other.Flush();
    done = true;
  });
  ::usleep(200000);
  EXPECT_FALSE(done) << "written while another held the registry lock";
  EXPECT_EQ(ReadTestFile(p.Hive("system.reg")), kSystem);
  holder.Unlock();
  writer.join();
  EXPECT_TRUE(flushed) << flushed.Message();
  EXPECT_NE(ReadTestFile(p.Hive("system.reg")).find("[Software\\\\Waited]"), std::string::npos);
}

// Opening a registry removes files left by killed saves: a hive name, ".tmp" and a number of up to
// six digits. It keeps names with other suffixes, unknown hive names and longer numbers.
TEST(RegistryTest, LeftoversOfKilledSavesGoUnlessSomeoneHoldsThem) {
  CRegistryPrefix p;
  const std::string root = p.Prefix().Root();
  const char* leftovers[] = {"system.reg.tmp123456", "user.reg.tmp42", "sentrack.reg.tmp000001"};
  const char* others[] = {"system.reg.tmpnotes", "other.reg.tmp123456", "system.reg.tmp1234567"};
  auto exists = [&](const std::string& name) { return ::access((root + "/" + name).c_str(), F_OK) == 0; };
  for (const char* name : leftovers) WriteTestFile(root + "/" + name, "WINE REGISTRY Version 2\n");
  for (const char* name : others) WriteTestFile(root + "/" + name, "x");
  {
    // Nothing goes while another program of ours holds the registry lock.
    CHostLock registryLock;
    // While another holder has the registry lock, Open deletes no leftover file.
    ASSERT_TRUE(registryLock.Acquire(root + "/.sentrack.lock", true, 0));
    CRegistry reg = p.Open();
    for (const char* name : leftovers) EXPECT_TRUE(exists(name)) << name;
  }
  {
    // A temporary file that a live writer holds is its own.
    CHostLock writing;
    // A temporary file that a live process holds locked is kept, while the other leftovers are
    // removed.
    ASSERT_TRUE(writing.Acquire(root + "/user.reg.tmp42", true, 0, false));
    CRegistry reg = p.Open();
    EXPECT_FALSE(exists("system.reg.tmp123456"));
    EXPECT_FALSE(exists("sentrack.reg.tmp000001"));
    EXPECT_TRUE(exists("user.reg.tmp42"));
  }
  CRegistry reg = p.Open();
  EXPECT_FALSE(exists("user.reg.tmp42"));
  for (const char* name : others) EXPECT_TRUE(exists(name)) << name;
  // Removing the leftovers never changes the hives themselves.
  EXPECT_EQ(ReadTestFile(p.Hive("system.reg")), kSystem);
}

// The version comes from the Version value under HKEY_CURRENT_USER\Software\Wine when Wine knows
// the word. Otherwise it comes from the machine's CurrentVersion keys, and with no keys it is
// win10 build 19043. An unknown word makes the call fail but still fills in the version from the
// machine.
TEST(RegistryTest, WindowsVersionOfThePrefix) {
  const std::string win7Keys =
      Key("Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion",
          "\"CurrentBuildNumber\"=\"7601\"\n\"CurrentVersion\"=\"6.1\"\n\"ProductName\"=\"Microsoft Windows 7\"\n");
  const std::string win11Keys = Key("Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion",
                                    "\"CurrentBuildNumber\"=\"22000\"\n\"CurrentMajorVersionNumber\"=dword:0000000a\n"
                                    "\"CurrentMinorVersionNumber\"=dword:00000000\n\"CurrentVersion\"=\"6.3\"\n");
  struct Case {
    const char* setting;      // HKCU\Software\Wine "Version"
    std::string machineKeys;  // more of system.reg
    const char* name;
    uint32_t major, minor, build, platformId;
    bool fromSetting, ok;
  } cases[] = {
      {nullptr, "", "win10", 10, 0, 19043, 2, false, true},
      {"win98", win7Keys, "win98", 4, 10, 2222, 1, true, true},
      {"win95", "", "win95", 4, 0, 950, 1, true, true},
      {"nt40", "", "nt40", 4, 0, 1381, 2, true, true},
      {"win31", "", "win31", 3, 10, 0, 0, true, true},
      {nullptr, win7Keys, "win7", 6, 1, 7601, 2, false, true},
      {nullptr, win11Keys, "win11", 10, 0, 22000, 2, false, true},
      // Wine matches the word exactly and ignores what it does not know.
      {"WinXP", win7Keys, "win7", 6, 1, 7601, 2, false, false},
      {"win99", "", "win10", 10, 0, 19043, 2, false, false},
      // Wine does not read a setting of the machine's.
      {nullptr, Key("Software\\\\Wine", "\"Version\"=\"winxp\"\n"), "win10", 10, 0, 19043, 2, false, true},
  };
  // Each case builds its own prefix. The Version setting is added only to user.reg, and
  // machineKeys only to system.reg.
  for (const Case& c : cases) {
    std::string user = kUser;
    if (c.setting) user += Key("Software\\\\Wine", std::string("\"Version\"=\"") + c.setting + "\"\n");
    CRegistryPrefix p(kSystem + c.machineKeys, user);
    CRegistry reg = p.Open();
    WindowsVersion v;
    Status s = GetWindowsVersion(reg, v);
    std::string label = std::string(c.setting ? c.setting : "(none)") + " -> " + c.name;
    EXPECT_EQ(bool(s), c.ok) << label << " " << s.Message();
    EXPECT_EQ(v.name, c.name) << label;
    EXPECT_EQ(v.major, c.major) << label;
    EXPECT_EQ(v.minor, c.minor) << label;
    EXPECT_EQ(v.build, c.build) << label;
    EXPECT_EQ(v.platformId, c.platformId) << label;
    EXPECT_EQ(v.fromSetting, c.fromSetting) << label;
    // The cases with platformId 2 are the ones IsNtFamily must accept.
    EXPECT_EQ(v.IsNtFamily(), c.platformId == 2) << label;
  }
}
