// The rules of the skip library, asked through the program's binding of the
// real elidex.dll that lies beside this program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/SkipLibrary.h"

namespace {

// One expectation: the text handed to a rule, and whether the binding should answer skip (true) or
// keep (false).
struct SCase {
  std::string text;
  bool skip;
};

// Every test in the suite asks one shared binding: SetUpTestSuite loads it before the first test,
// and each test reaches the same loaded object through Skip().
class SkipRulesTest : public ::testing::Test {
 protected:
  // Runs once for the suite. Load() with no name must bring in the real library, because every
  // case below depends on its rules. A failed load is reported with its status message.
  static void SetUpTestSuite() {
    Status s = Skip().Load();
    ASSERT_TRUE(s) << s.Message();
  }
  // A function-local static, built on first use and kept until the process ends, so the setup and
  // every test see the same loaded binding.
  static CSkipLibrary& Skip() {
    static CSkipLibrary library;
    return library;
  }
};

// The same text with the letters a to z in the other case.
std::string SwapCase(std::string text) {
  // Only ASCII letters change; digits, separators and other bytes pass through, so "C:\\a1"
  // becomes "c:\\A1".
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The text was taken by value, so the caller's string is never changed.
  return text;
}

// Deep enough that the interesting part lies beyond the first 1024 characters.
const std::string kDeep = "\\" + std::string(1100, 'D');

// Each path is asked once as written and once with its case swapped, so a rule that matches in
// only one letter case fails one of the two checks.
TEST_F(SkipRulesTest, FilesFollowEveryRuleInEitherLetterCase) {
  const std::vector<SCase> cases = {
      // A drive's recycle bin, only the files directly in it.
      {"C:\\RECYCLED\\DC1.TXT", true},
      {"\\RECYCLED\\DC1.TXT", true},
      {"C:\\RECYCLED\\SUB\\A.TXT", false},
      {"C:\\DATA\\RECYCLED\\A.TXT", false},
      {"C:\\RECYCLEDX\\A.TXT", false},
      {"C:/RECYCLED/A.TXT", false},  // only a backslash ends the directory for this rule
      // The program's own files.
      {"C:\\Program Files\\Quorvel\\x.txt", true},
      {"C:\\Program Files\\SenTrack\\data\\a.ini", true},
      {"C:\\users\\me\\fanrel.log", true},
      {"C:\\Program Files\\Quorve\\x.txt", false},
      {"C:\\Program Files\\Sentrac\\k.txt", false},
      {"C:\\users\\me\\fanre.log", false},
      {"C:\\WINDOWS\\FFASTUN.FFA", true},
      {"D:\\X\\ffastun0.ffx", true},
      {"C:\\XFFASTUN.FFA", false},
      {"C:\\FFASTUN\\A.TXT", false},
      // Swap files.
      {"C:\\WIN386.SWP", true},
      {"c:\\pagefile.sys", true},
      {"C:\\MYPAGEFILE.SYS", false},
      {"C:\\PAGEFILE.SYSX", false},
      {"C:\\WIN386.SW", false},
      // The program's work files and temporary files, by extension.
      {"C:\\A.DVT", true},
      {"C:\\A.DVC", true},
      {"C:\\A.DVS", true},
      {"C:\\A.DV_", true},
      {"D:\\DATA\\ARCHIV.DVK", true},
      {"C:\\DB\\Default.LDB", true},
      {"C:\\WINDOWS\\TEMP\\~A1B.tmp", true},
      {"C:\\WINDOWS\\.tmp", true},
      {"C:\\A.DV", false},
      {"C:\\A.DVCX", false},
      {"C:\\A.TMPL", false},
      {"C:\\A.TMP.TXT", false},
      {"C:\\TMP\\A.TXT", false},
      {"C:\\A.TMP\\B", false},  // a dot in a directory is no extension
      // Hive files and their logs, and two profiles rewritten all the time.
      {"C:\\WINDOWS\\SYSTEM.DAT", true},
      {"C:\\WINDOWS\\USER.DAT", true},
      {"C:\\WINDOWS\\SYSTEM.DA0", true},
      {"C:\\WINDOWS\\USER.DA0", true},
      {"C:\\WINNT\\PROFILES\\ME\\NTUSER.DAT", true},
      {"C:\\WINNT\\PROFILES\\ME\\NTUSER.DAT.LOG", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\DEFAULT", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\DEFAULT.LOG", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SAM", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SAM.LOG", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SECURITY", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SECURITY.LOG", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SOFTWARE", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SOFTWARE.LOG", true},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SYSTEM", true},
      {"C:\\WINDOWS\\POWERPNT.INI", true},
      {"C:\\WINDOWS\\WAVEMIX.INI", true},
      {"C:/WINDOWS/SYSTEM.DAT", true},
      {"C:\\WINDOWS\\SYSTEM.INI", false},
      {"C:\\WINDOWS\\SYSTEM32", false},
      {"C:\\WINDOWS\\SYSTEM.DAT.BAK", false},
      {"C:\\WINNT\\PROFILES\\ME\\NTUSER.DAT.LOG1", false},
      {"C:\\WINNT\\SYSTEM32\\CONFIG\\SAMS", false},
      {"C:\\WINDOWS\\XUSER.DAT", false},
      {"C:\\WINDOWS\\POWERPNT.EXE", false},
      {"C:\\WINDOWS\\WIN.INI", false},
      // Files without drive, directory or extension.
      {"", false},
      {"C:", false},
      {"A", false},
      {"C:\\", false},
  };
  for (const SCase& c : cases) {
    // The braced list builds two strings per case, and the reference binds to each of them in
    // turn.
    for (const std::string& path : {c.text, SwapCase(c.text)}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(Skip().SkipThisFile(path), c.skip);
    }
  }
}

// Only the three hyphenated suffixes "-journal", "-wal" and "-shm" on the ".dvc" extension count.
// A longer suffix, a dot in place of the hyphen, another extension, or the suffix on a bare name
// is kept. "DVC-WAL" shows the match ignores letter case.
TEST_F(SkipRulesTest, DatabaseSideFilesAreLeftOutLikeTheDatabase) {
  const std::vector<SCase> cases = {
      {"C:\\users\\me\\Delvane\\Default.dvc-journal", true},
      {"C:\\users\\me\\Delvane\\Default.DVC-WAL", true},
      {"C:\\users\\me\\Delvane\\Default.dvc-shm", true},
      {"C:\\users\\me\\Delvane\\Default.dvc-wall", false},
      {"C:\\users\\me\\Delvane\\Default.dvc.wal", false},
      {"C:\\users\\me\\Delvane\\Default.dvs-wal", false},
      {"C:\\users\\me\\Delvane\\other.db-wal", false},
      {"C:\\users\\me\\Delvane\\Default-journal", false},
  };
  // These cases are asked only as written; their letter-case behaviour rests on the upper-case
  // entry in the list.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Skip().SkipThisFile(c.text), c.skip);
  }
}

// All 25 listed names are checked three ways: bare, case-swapped, and behind a system directory,
// so a name is skipped wherever it appears in the text.
TEST_F(SkipRulesTest, ImportFilesNamingASystemLibraryAnywhere) {
  const std::vector<std::string> systemLibraries = {
      "OLE32.DLL",   "COMDLG32.DLL", "SHELL32.DLL", "KERNEL32.DLL", "USER32.DLL",  "GDI32.DLL",   "ADVAPI32.DLL",
      "MSVCRT.DLL",  "MFC42.DLL",    "VERSION.DLL", "RPCRT4.DLL",   "COMCTL32.DLL", "WINMM.DLL",  "OLEAUT32.DLL",
      "WSOCK32.DLL", "WS2_32.DLL",   "MFC40.DLL",   "MSVCRT40.DLL", "MSVFW32.DLL", "NTDLL.DLL",   "LZ32.DLL",
      "WS2HELP.DLL", "MSVCIRT.DLL",  "SHLWAPI.DLL", "WINSPOOL.DRV",
  };
  for (const std::string& name : systemLibraries) {
    // The third form proves that a leading path does not hide the name.
    for (const std::string& text : {name, SwapCase(name), "C:\\WINDOWS\\SYSTEM\\" + name}) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(Skip().SkipThisImportFile(text));
    }
  }
  // The rule tests for a substring of the whole text. "XMSVCRT.DLL" and "KERNEL32.DLL.BAK" contain
  // a listed name and are skipped. "MFC42U.DLL" contains "MFC42" but not "MFC42.DLL", so it is
  // kept, as are other near names.
  const std::vector<SCase> cases = {
      {"XMSVCRT.DLL", true},  // a substring test
      {"KERNEL32.DLL.BAK", true},
      {"KERNEL.DLL", false},
      {"OLE32.DL", false},
      {"WINSPOOL.DLL", false},
      {"MSVCR70.DLL", false},
      {"MFC42U.DLL", false},
      {"MYLIB.DLL", false},
      {"", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Skip().SkipThisImportFile(c.text), c.skip);
  }
}

// Most key rules are prefixes: a key is skipped once its start matches the rule text. So
// "RunMRU\\a" and "StreamsX" count, but the shorter "RunMR" and "Stream" do not. The noise keys
// further down match only as the whole key, and some rules match a fragment anywhere in the key.
TEST_F(SkipRulesTest, RegistryKeysFollowEveryRuleInEitherLetterCase) {
  // Ends with a backslash, so appending a subkey name gives a full path; the bare branch on its
  // own is expected to be kept.
  const std::string explorer = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  const std::vector<SCase> cases = {
      {explorer + "DesktopStreams", true},
      {explorer + "DesktopStreams\\1", true},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DesktopStreams", false},
      {explorer + "ExpView", true},
      {explorer + "ExpVie", false},
      {explorer + "RunMRU\\a", true},
      {"hkey_current_user\\software\\microsoft\\windows\\currentversion\\explorer\\runmru\\a", true},
      {explorer + "RunMR", false},
      {explorer + "StreamMRU\\x", true},
      {explorer + "StreamMR", false},
      {explorer + "Streams\\0", true},
      {explorer + "StreamsX", true},  // a prefix of the whole rule text
      {explorer + "Stream", false},
      {explorer, false},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\VxD\\DHCP\\DhcpInfo00", true},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\VxD\\DHC", false},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\BitBucket\\Drive0", true},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\BitBucke", false},
      {"HKEY_CURRENT_USER\\Software\\Quorvel\\DV Engine\\Settings", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\quorvel.doc", true},
      {"HKEY_CURRENT_USER\\Software\\Quorve", false},
      {"HKEY_USERS\\.DEFAULT\\Software\\X\\dv engine", true},
      {"HKEY_USERS\\.DEFAULT\\Software\\X\\DVEngine", false},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002\\Services", true},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet", true},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services", false},
      {"HKEY_CURRENT_USER\\SYSTEM\\ControlSet001", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perfli", false},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", false},
      {"HKEY_LOCAL_MACHINE", false},
      // Wine's own noise: single keys, not their branches or neighbours.
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000", true},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0001", false},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}", true},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}", true},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000", false},
      {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}", false},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards", true},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1", false},
      {"HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\External Fonts", true},
      {"HKEY_CURRENT_USER\\Software\\Wine\\Fonts", false},
      {"HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements", false},
      {"HKEY_CURRENT_USER\\Software\\Wine\\MenuFiles", true},
      {"HKEY_CURRENT_USER\\Software\\Wine\\MenuFiles\\X", false},
      {"HKEY_LOCAL_MACHINE\\Software\\Wine\\MenuFiles", false},
      {"", false},
  };
  for (const SCase& c : cases) {
    for (const std::string& key : {c.text, SwapCase(c.text)}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(Skip().SkipThisRegistry(key), c.skip);
    }
  }
}

// A value is judged by its key and its data together; the value name stays the same in every case.
// Host-path data is skipped under either Fonts key. The same data under another key or a subkey is
// kept, as is a font inside the prefix or a non-string value.
TEST_F(SkipRulesTest, HostFontsUnderTheFontsKeysAreWinesAndFontsOfThePrefixTheInstallers) {
  const std::string fonts = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
  const std::string ntFonts = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  // One value case: the key, the value data in registry text form, and the expected answer.
  struct SValueCase {
    std::string key;
    std::string data;  // the registry value text form
    bool skip;
  };
  const std::vector<SValueCase> cases = {
      {fonts, "\"Z:\\usr\\share\\fonts\\truetype\\droid\\DroidSansFallbackFull.ttf\"", true},
      {ntFonts, "\"Z:\\usr\\share\\fonts\\truetype\\droid\\DroidSansFallbackFull.ttf\"", true},
      {ntFonts, "\"z:\\tmp\\fonts\\a.ttf\"", true},
      {fonts, "\"\\\\?\\unix\\usr\\share\\fonts\\a.ttf\"", true},
      // An installer's fonts: a name in C:\windows\Fonts, or a path in the prefix.
      {fonts, "\"acmesans.ttf\"", false},
      {ntFonts, "\"C:\\windows\\Fonts\\acmesans.ttf\"", false},
      {fonts, "\"D:\\Fonts\\a.ttf\"", false},
      {fonts, "dword:00000001", false},
      // Host paths under other keys are an installation's.
      {"HKEY_LOCAL_MACHINE\\Software\\Acme", "\"Z:\\usr\\share\\a.ttf\"", false},
      {fonts + "\\Sub", "\"Z:\\usr\\share\\a.ttf\"", false},
  };
  for (const SValueCase& c : cases) {
    // Only the key's case is swapped; the data goes in as written. The lower-case "z:\\tmp" entry
    // covers letter case in the data.
    for (const std::string& key : {c.key, SwapCase(c.key)}) {
      SCOPED_TRACE(key + " = " + c.data);
      EXPECT_EQ(Skip().SkipThisRegistryValue(key, "Some Font (TrueType)", c.data), c.skip);
    }
  }
  // The key alone is never left out: an installer registers its fonts there.
  EXPECT_FALSE(Skip().SkipThisRegistry(fonts));
  // Both Fonts keys pass the key rule, so only the value rule above can leave a host font out.
  EXPECT_FALSE(Skip().SkipThisRegistry(ntFonts));
}

// Each text here is read past its first thousand characters. kDeep is 1101 characters, so every
// rule text in these cases begins after position 1102.
TEST_F(SkipRulesTest, LongArgumentsAreJudgedWhole) {
  // A rule text straddling or beyond character 1024 still counts, and a cut
  // at 1023 characters would turn "X.TMPL" into a temporary file.
  std::string cutToTmp = "C:\\" + std::string(1023 - 3 - 6, 'A') + "\\X.TMPL";
  // Checks the construction: 3 + 1014 + 7 = 1024 characters, and the first 1023 end in ".TMP". A
  // keep answer for cutToTmp therefore shows that the whole text was read.
  ASSERT_EQ(cutToTmp.substr(0, 1023).substr(1023 - 4), ".TMP");
  // The last case is 200000 backslashes before a plain name; it must be kept.
  const std::vector<SCase> files = {
      {"C:" + kDeep + "\\Sentrack\\X.TXT", true},
      {"C:" + kDeep + "\\PAGEFILE.SYS", true},
      {"C:" + kDeep + "\\X.DVC-WAL", true},
      {"C:" + kDeep + "\\X.TXT", false},
      {cutToTmp, false},
      {"C:" + std::string(200000, '\\') + "X.TXT", false},
  };
  for (const SCase& c : files) {
    // Only the last 20 characters go into the trace, since the full texts run past a thousand.
    // Every case is longer than 20, so the substr start never wraps.
    SCOPED_TRACE(c.text.substr(c.text.size() - 20));
    EXPECT_EQ(Skip().SkipThisFile(c.text), c.skip);
  }

  const std::string runMru = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
  // The first key reaches its rule text only after kDeep. The second matches the RunMRU prefix and
  // then runs deep. The third contains no rule text anywhere.
  const std::vector<SCase> keys = {
      {"HKEY_CURRENT_USER\\Software" + kDeep + "\\Quorvel", true},
      {runMru + kDeep, true},
      {"HKEY_CURRENT_USER\\Software" + kDeep, false},
  };
  for (const SCase& c : keys) {
    SCOPED_TRACE(c.text.substr(c.text.size() - 20));
    EXPECT_EQ(Skip().SkipThisRegistry(c.text), c.skip);
  }

  // The substring rule finds a system library name that lies past position 1100.
  EXPECT_TRUE(Skip().SkipThisImportFile("C:" + kDeep + "\\KERNEL32.DLL"));
  EXPECT_FALSE(Skip().SkipThisImportFile("C:" + kDeep + "\\MYLIB.DLL"));
}

// One count case: the key, the old and new data texts, and the expected instruction. A null
// instruction means the call answers false and leaves the output string as it was.
struct SCountCase {
  const char* key;
  std::string first;
  std::string second;
  const char* instruction;  // null: not a shared-library count
};

// Each data text becomes a 32-bit count, and the instruction carries first minus second. A
// difference of zero or more prints as INC, a negative one as DEC with its magnitude. For example,
// 3 - 1 gives "dword:%INC=2%", and 1 - 3 gives "dword:%DEC=2%".
TEST_F(SkipRulesTest, SharedLibraryCountsBecomeRelativeInstructions) {
  const char* shared = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
  // Binary data of 300 bytes whose first four give the count 5.
  std::string longHex = "hex:05,00,00,00";
  // Four count bytes plus 296 more make 300 bytes. The count is 5, so 5 - 1 gives INC=4.
  for (int i = 0; i < 296; ++i) longHex += ",ff";
  // Worked values: "hex:01,02,00,00," reads as 0x0201 = 513. "HEX:00,00,00,01" reads as 0x01000000
  // = 16777216. In "dword:1g" the g is read as 0, giving 0x10 = 16. Zero minus 0x80000000 wraps to
  // -2147483648, which prints whole as DEC=2147483648.
  const std::vector<SCountCase> cases = {
      {shared, "dword:00000003", "dword:00000001", "dword:%INC=2%"},
      {shared, "dword:00000001", "dword:00000003", "dword:%DEC=2%"},
      {shared, "hex:02,00,00,00", "dword:00000002", "dword:%INC=0%"},
      {"hkey_local_machine\\software\\microsoft\\windows\\currentversion\\shareddlls", "DWORD:0000000A",
       "dword:00000001", "dword:%INC=9%"},
      // Bytes are little-endian; a trailing comma after the fourth is fine.
      {shared, "hex:01,02,00,00,", "dword:0", "dword:%INC=513%"},
      {shared, "HEX:00,00,00,01", "dword:00000000", "dword:%INC=16777216%"},
      // Longer binary data: the first four bytes count, the rest is not read.
      {shared, longHex, "dword:00000001", "dword:%INC=4%"},
      // Too short, commas out of place, other forms: 0.
      {shared, "hex:05,00,00", "dword:00000001", "dword:%DEC=1%"},
      {shared, "hex:05000000000", "dword:00000001", "dword:%DEC=1%"},
      {shared, "hex(4):05,00,00,00", "dword:00000001", "dword:%DEC=1%"},
      {shared, "\"5\"", "dword:00000001", "dword:%DEC=1%"},
      {shared, "", "", "dword:%INC=0%"},
      // Other characters count 0 but keep their place; only 32 bits count.
      {shared, "dword:1g", "dword:0", "dword:%INC=16%"},
      {shared, "dword:100000005", "dword:0", "dword:%INC=5%"},
      {shared, "dword:", "dword:00000002", "dword:%DEC=2%"},
      // The difference is a signed 32-bit number; its magnitude prints whole.
      {shared, "dword:ffffffff", "dword:00000000", "dword:%DEC=1%"},
      {shared, "dword:00000000", "dword:80000000", "dword:%DEC=2147483648%"},
      {shared, "dword:7fffffff", "dword:00000000", "dword:%INC=2147483647%"},
      // Any other key.
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDllsX", "dword:3", "dword:1", nullptr},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\Sub", "dword:3", "dword:1",
       nullptr},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "dword:3", "dword:1", nullptr},
      {"", "dword:3", "dword:1", nullptr},
  };
  for (const SCountCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.first.substr(0, 20) + " " + c.second);
    // The sentinel shows whether a false answer left the output alone.
    std::string instruction = "untouched";
    // The value name is the same library path in every case; only the key and the two data texts
    // vary.
    bool special = Skip().DetermineRegistrySpecialDataHandle(c.key, "C:\\WINDOWS\\SYSTEM\\MFC42.DLL", c.first,
                                                             c.second, instruction);
    // The call must answer true exactly when the case expects an instruction.
    EXPECT_EQ(special, c.instruction != nullptr);
    // With no expected instruction, the sentinel must come back unchanged.
    EXPECT_EQ(instruction, c.instruction ? c.instruction : "untouched");
  }
}

}  // namespace
