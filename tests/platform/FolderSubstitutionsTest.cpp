#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/FolderSubstitutions.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "tests/TestUtil.h"

namespace {

// A table of two folders, the one inside the other, as a machine with
// C:\WINDOWS and C:\WINDOWS\SYSTEM has them.
CFolderSubstitutions WindowsTable() {
  CFolderSubstitutions t;
  t.Add(kFolderWindowsDir, "CSIDL_WINDOWS", "C:\\WINDOWS", "C:\\WINDOWS");
  t.Add(kFolderSystemDir, "CSIDL_WINDOWS_SYSTEM", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM");
  t.Add(kFolderProgramFilesDir, "CSIDL_PROGRAMFILESDIR", "C:\\Program Files", "");
  t.Add(kFolderMediaPath, "CSIDL_MEDIAPATH", "", "");  // no path: dropped
  t.Sort();
  t.SetRelocating(true);
  return t;
}

// A prefix made for a user of the given name.
class CUserPrefix {
 public:
  explicit CUserPrefix(const char* user) {
    const char* old = std::getenv("USER");
    if (old) m_oldUser = old;
    ::setenv("USER", user, 1);
    m_prefix.emplace();
    if (m_oldUser) ::setenv("USER", m_oldUser->c_str(), 1);
    else ::unsetenv("USER");
  }
  const CPrefix& Prefix() const { return m_prefix->Prefix(); }

 private:
  std::optional<std::string> m_oldUser;
  std::optional<CTestPrefix> m_prefix;
};

// The table of a prefix, after a CurrentVersion value (when given) is set.
void BuildTable(const CPrefix& prefix, CFolderSubstitutions& table, const char* value = nullptr,
                const char* path = nullptr) {
  CRegistry reg;
  ASSERT_TRUE(CRegistry::Open(prefix, reg));
  if (value) {
    CRegKey key;
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", key));
    ASSERT_TRUE(reg.SetValue(key, value, CRegValue::String(path)));
  }
  CPrefixFileSystem files(prefix);
  ASSERT_TRUE(CFolderSubstitutions::Build(reg, files, table));
}

}  // namespace

TEST(FolderSubstitutionsTest, PathsOfWellKnownFoldersBecomeTokens) {
  const CFolderSubstitutions t = WindowsTable();
  ASSERT_EQ(t.Entries().size(), 3u);
  EXPECT_EQ(t.Entries()[0].name, "CSIDL_WINDOWS_SYSTEM") << "longest path first";
  EXPECT_EQ(t.Entries()[2].name, "CSIDL_WINDOWS");
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL", "%LNSS-CSIDL_WINDOWS_SYSTEM%\\KERNEL32.DLL"},
      {"C:\\WINDOWSX\\A.TXT", "C:\\WINDOWSX\\A.TXT"},  // not followed by "\" and not at the end
      {"C:\\\\WINDOWS\\\\NOTEPAD.EXE", "%LNDS-CSIDL_WINDOWS%\\\\NOTEPAD.EXE"},
      // Every place a form fits, not only its first.
      {"C:\\WINDOWS\\A;C:\\WINDOWS\\B", "%LNSS-CSIDL_WINDOWS%\\A;%LNSS-CSIDL_WINDOWS%\\B"},
      {"C:\\WINDOWS\\A;C:\\WINDOWS\\B;C:\\WINDOWS",
       "%LNSS-CSIDL_WINDOWS%\\A;%LNSS-CSIDL_WINDOWS%\\B;%LNSS-CSIDL_WINDOWS%"},
      {"C:\\WINDOWS\\SYSTEM\\A;C:\\WINDOWS\\B", "%LNSS-CSIDL_WINDOWS_SYSTEM%\\A;%LNSS-CSIDL_WINDOWS%\\B"},
      // A registry script's string that is exactly a folder ends with its
      // closing quote.
      {"\"C:\\\\Program Files\"", "\"%LNDS-CSIDL_PROGRAMFILESDIR%\""},
      {"\"C:\\WINDOWS\"", "\"%LNSS-CSIDL_WINDOWS%\""},
      {"\"C:\\\\WINDOWS\\\\SYSTEM\" \"C:\\\\WINDOWS\"", "\"%LNDS-CSIDL_WINDOWS_SYSTEM%\" \"%LNDS-CSIDL_WINDOWS%\""},
      {"\"C:\\WINDOWSX\"", "\"C:\\WINDOWSX\""},
      {"c:\\windows\\win.ini", "%LNSS-CSIDL_WINDOWS%\\win.ini"},
      {"C:\\WINDOWSX;C:\\WINDOWS", "C:\\WINDOWSX;%LNSS-CSIDL_WINDOWS%"},  // only where it fits
      {"\"C:\\Program Files\\App\\app.exe\" /s", "\"%LNSS-CSIDL_PROGRAMFILESDIR%\\App\\app.exe\" /s"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Substitute(c.text), c.want) << c.text;

  std::string lines;
  t.AppendLine(lines, "C:\\WINDOWS\\WIN.INI");
  t.AppendLine(lines, "tail", false);
  EXPECT_EQ(lines, "%LNSS-CSIDL_WINDOWS%\\WIN.INI\r\ntail");

  // Relocation off, as a builder starts: every text stays as recorded.
  CFolderSubstitutions off = WindowsTable();
  off.SetRelocating(false);
  EXPECT_EQ(off.Substitute("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL"), "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL");
  EXPECT_TRUE(CFolderSubstitutions().Entries().empty());
  EXPECT_FALSE(CFolderSubstitutions().Relocating());
}

TEST(FolderSubstitutionsTest, DoubledFormsEscapeBackslashesAndInnerQuotes) {
  CFolderSubstitutions t;
  t.Add(5, "CSIDL_PERSONAL", "\"C:\\My \"Docs\"\"", "");
  ASSERT_EQ(t.Entries().size(), 1u);
  EXPECT_EQ(t.Entries()[0].longDoubled, "\"C:\\\\My \\\"Docs\\\"\"");
  EXPECT_EQ(t.Entries()[0].shortDoubled, "");
}

// The table of a Wine prefix: its folders with short forms, none without a
// path, and the folders below the user's profile among them.
TEST(FolderSubstitutionsTest, TableOfAPrefix) {
  CUserPrefix machine("alice");
  // A folder named by the registry that does not exist has no short form.
  CFolderSubstitutions t;
  ASSERT_NO_FATAL_FAILURE(BuildTable(machine.Prefix(), t, "DevicePath", "C:\\No Such Folder\\inf"));
  EXPECT_TRUE(t.Relocating());
  std::map<std::string, SubstitutionEntry> byName;
  for (size_t i = 0; i < t.Entries().size(); ++i) {
    const SubstitutionEntry& e = t.Entries()[i];
    byName[e.name] = e;
    EXPECT_FALSE(e.longPath.empty()) << e.name;
    if (i > 0) {
      EXPECT_GE(t.Entries()[i - 1].longPath.size(), e.longPath.size()) << e.name;
    }
  }
  for (const char* absent : {"CSIDL_MEDIAPATH", "CSIDL_CONFIGPATH", "CSIDL_PRINTERS", "CSIDL_BITBUCKET",
                             "CSIDL_DRIVES", "CSIDL_NETWORK", "CSIDL_CONTROLS"})
    EXPECT_EQ(byName.count(absent), 0u) << absent;
  EXPECT_EQ(byName["CSIDL_WINDOWS"].longPath, "C:\\windows");
  EXPECT_EQ(byName["CSIDL_WINDOWS_SYSTEM"].longPath, "C:\\windows\\system32");
  EXPECT_EQ(byName["CSIDL_PROGRAMFILESDIR"].shortPath, "C:\\PROGRA~1");
  EXPECT_EQ(byName["CSIDL_PROFILE"].longPath, "C:\\users\\alice");
  EXPECT_EQ(byName["CSIDL_APPDATA"].longPath, "C:\\users\\alice\\AppData\\Roaming");
  EXPECT_EQ(byName["CSIDL_DEVICEPATH"].longPath, "C:\\No Such Folder\\inf");
  EXPECT_EQ(byName["CSIDL_DEVICEPATH"].shortPath, "");
  EXPECT_EQ(t.Substitute("C:\\users\\alice\\AppData\\Roaming\\App\\app.ini"), "%LNSS-CSIDL_APPDATA%\\App\\app.ini");
  EXPECT_EQ(t.Substitute("C:\\PROGRA~1\\App"), "%SNSS-CSIDL_PROGRAMFILESDIR%\\App");

  CPrefixFileSystem files(machine.Prefix());
  std::string shortPath;
  EXPECT_TRUE(GetShortPathName(files, "c:\\program files\\common files", shortPath));
  EXPECT_EQ(shortPath, "C:\\PROGRA~1\\COMMON~1");
  Status s = GetShortPathName(files, "C:\\windows\\nothing", shortPath);
  EXPECT_TRUE(s.IsNotFound()) << s.Message();
}

// Every folder of a prefix's table, as a list file writes it and as a
// registry script quotes it (alone or with a file below it), becomes its
// token and resolves back to the same text.
TEST(FolderSubstitutionsTest, EveryFolderOfAPrefixInEveryForm) {
  CUserPrefix machine("alice");
  CFolderSubstitutions t;
  ASSERT_NO_FATAL_FAILURE(BuildTable(machine.Prefix(), t));
  ASSERT_GE(t.Entries().size(), 20u);
  for (const SubstitutionEntry& e : t.Entries()) {
    std::vector<std::string> texts = {e.longPath, e.longPath + "\\a.txt", "\"" + e.longDoubled + "\"",
                                      "\"" + e.longDoubled + "\\\\a.txt\"", e.longPath + "\\a;" + e.longPath + "\\b"};
    if (!e.shortPath.empty()) texts.push_back(e.shortPath + "\\A.TXT");
    for (const std::string& text : texts) {
      const std::string tokens = t.Substitute(text);
      EXPECT_EQ(tokens.find(':'), std::string::npos) << e.name << ": " << text << " -> " << tokens;
      std::string back;
      ASSERT_TRUE(t.Resolve(tokens, back)) << tokens;
      EXPECT_EQ(back, text) << e.name;
    }
  }
}

// A package made under one user name goes into a prefix of another: each
// token becomes the target's folder, a folder the target has no path for
// its standard place, and a token no table knows is refused.
TEST(FolderSubstitutionsTest, TokensResolveToTheTargetsFolders) {
  CUserPrefix builder("alice");
  CUserPrefix target("bob");
  CFolderSubstitutions from, to;
  ASSERT_NO_FATAL_FAILURE(BuildTable(builder.Prefix(), from, "MediaPath", "C:\\windows\\Media"));
  ASSERT_NO_FATAL_FAILURE(BuildTable(target.Prefix(), to));
  struct {
    const char* recorded;
    const char* placed;
  } cases[] = {
      {"C:\\users\\alice\\AppData\\Roaming\\App\\app.ini", "C:\\users\\bob\\AppData\\Roaming\\App\\app.ini"},
      {"C:\\users\\alice\\Desktop\\App.lnk", "C:\\users\\bob\\Desktop\\App.lnk"},
      {"C:\\\\users\\\\alice\\\\Documents", "C:\\\\users\\\\bob\\\\Documents"},
      {"C:\\windows\\Media\\ding.wav", "C:\\windows\\Media\\ding.wav"},  // the target has no MediaPath
      {"C:\\PROGRA~1\\App\\APP.EXE", "C:\\PROGRA~1\\App\\APP.EXE"},
      {"%PATH%;C:\\windows\\system32", "%PATH%;C:\\windows\\system32"},
      {"100% C:\\windows", "100% C:\\windows"},
  };
  for (const auto& c : cases) {
    std::string tokens = from.Substitute(c.recorded);
    EXPECT_EQ(tokens.find("alice"), std::string::npos) << tokens;
    std::string placed;
    Status s = to.Resolve(tokens, placed);
    ASSERT_TRUE(s) << s.Message();
    EXPECT_EQ(placed, c.placed) << tokens;
  }
  // A short form of a folder the target does not have yet is its long form.
  CFolderSubstitutions partial;
  partial.Add(CSIDL_PERSONAL, "CSIDL_PERSONAL", "D:\\Papers", "");
  std::string placed;
  ASSERT_TRUE(partial.Resolve("%SNSS-CSIDL_PERSONAL%\\a.txt", placed));
  EXPECT_EQ(placed, "D:\\Papers\\a.txt");
  Status s = to.Resolve("%LNSS-CSIDL_NOWHERE%\\a.txt", placed);
  EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument);
  EXPECT_NE(s.Message().find("%LNSS-CSIDL_NOWHERE%"), std::string::npos) << s.Message();
  s = to.Resolve("%SNDS-CSIDL_PRINTERS%", placed);
  EXPECT_FALSE(s) << "a folder without a place anywhere";
}
