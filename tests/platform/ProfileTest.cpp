/*
 * Tests the profile reader and writer against real files in a temporary prefix, so each case
 * checks the exact bytes on disk. The fixture builds one CPrefixFileSystem and one CProfile over
 * the prefix; Put, Get and Inode read and write files under drive_c/windows directly, without
 * going through the code under test. Reads are checked against many small texts, and writes
 * against the full text the file must hold afterwards. The last tests make writes fail on purpose
 * and check that the file keeps its earlier bytes each time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "tests/TestUtil.h"

namespace {

// A temporary prefix whose profiles live in C:\windows.
class ProfileTest : public ::testing::Test {
 protected:
  // m_fs and m_profile are built from m_prefix, which is declared first and so is set up first.
  ProfileTest() : m_fs(m_prefix.Prefix()), m_profile(m_fs, m_prefix.Prefix()) {}

  // Maps a profile name to its host path in C:\windows; the tests pass the same bare name to
  // CProfile, which resolves it to the same folder.
  std::string Host(const std::string& name) const { return m_prefix.Host("drive_c/windows/" + name); }
  void Put(const std::string& name, const std::string& bytes) { WriteTestFile(Host(name), bytes); }
  // Returns nullopt for a file that cannot be read, so a case can tell a missing file apart from
  // an empty one.
  std::optional<std::string> Get(const std::string& name) const {
    std::string bytes;
    if (!ReadHostFile(Host(name), bytes)) return std::nullopt;
    return bytes;
  }
  // Returns 0 when stat fails. A changed inode shows that the file was replaced rather than
  // rewritten in place.
  ino_t Inode(const std::string& name) const {
    struct stat st;
    return ::stat(Host(name).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // Declaration order matters: the filesystem and the profile in the initializer list use this
  // prefix.
  CTestPrefix m_prefix;
  CPrefixFileSystem m_fs;
  CProfile m_profile;
};

// Each case rewrites t.ini and reads one value. A missing section or key gives the default, with
// trailing blanks removed; an empty value found in the file does not.
TEST_F(ProfileTest, ReadsValuesTheWayWindowsDoes) {
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  } cases[] = {
      {"plain", "[boot]\nshell=Explorer.exe\n", "boot", "shell", "d", "Explorer.exe"},
      {"names ignore case", "[Boot]\nSHELL=x\n", "bOOT", "Shell", "d", "x"},
      {"non-ASCII names ignore case", "[ÜBER]\nÄpfel=1\n", "über", "äPFEL", "d", "1"},
      {"blanks trimmed everywhere", "  [ boot ]  \n\t key \t=  two words \t\n", " boot", "key ", "d", "two words"},
      {"quotes kept", "[s]\nk=\"quoted value\"\n", "s", "k", "d", "\"quoted value\""},
      {"inline semicolon kept", "[s]\nk=a ; b\n", "s", "k", "d", "a ; b"},
      {"split at the first =", "[s]\nk=a=b\n", "s", "k", "d", "a=b"},
      {"empty value is not the default", "[s]\nk=\n", "s", "k", "d", ""},
      {"line without = has an empty value", "[s]\nflag\n", "s", "flag", "d", ""},
      {"comment lines ignored", "[s]\n;k=commented\n  ; k=also\n", "s", "k", "d", "d"},
      {"first key wins", "[s]\nk=1\nK=2\n", "s", "k", "d", "1"},
      {"first section wins", "[s]\na=1\n[S]\nk=2\n", "s", "k", "d", "d"},
      {"lines before any section are not read", "k=0\n[s]\n", "s", "k", "d", "d"},
      {"text after ] ignored", "[s] trailing ; words\nk=1\n", "s", "k", "d", "1"},
      {"header without ]", "[s\nk=1\n", "s", "k", "d", "1"},
      {"empty section name", "[]\nk=1\n", "", "k", "d", "1"},
      {"key only in the next section", "[a]\n[b]\nk=1\n", "a", "k", "d", "d"},
      {"missing section", "[a]\nk=1\n", "b", "k", "def", "def"},
      {"missing key", "[a]\nk=1\n", "a", "x", "def", "def"},
      {"trailing blanks of the default removed", "[a]\n", "a", "x", "def  \t", "def"},
      {"CR-LF", "[a]\r\nk=v\r\nz=w\r\n", "a", "k", "d", "v"},
      {"lone CR", "[a]\rk=v\rz=w", "a", "z", "d", "w"},
      {"no trailing line end", "[a]\nk=v", "a", "k", "d", "v"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[a]\nk=v\n", "a", "k", "d", "v"},
      {"NUL ends the line for readers", std::string("[a]\nk=v\0junk\nz=1\n", 18), "a", "k", "d", "v"},
      {"NUL before the =", std::string("[a]\nk\0=v\n", 9), "a", "k", "d", ""},
      {"empty file", "", "a", "k", "d", "d"},
  };
  // Cases with an embedded NUL build their text with an explicit length, because a std::string
  // made from a plain literal stops at the first NUL.
  for (const auto& c : cases) {
    Put("t.ini", c.text);
    // The value starts as "stale" so that a read that never writes its output cannot pass by
    // chance.
    std::string value = "stale";
    Status s = m_profile.GetString(c.section, c.key, c.def, value, "t.ini");
    EXPECT_TRUE(s) << c.what << ": " << s.Message();
    EXPECT_EQ(value, c.expected) << c.what;
  }
}

// Numbers are read from their leading digits after an optional sign, so "n= 7 days" gives 7 and
// "0x10" gives 0. Text with no digits gives 0, an empty value or a missing key gives the default
// 99, and values out of range stop at INT_MAX or INT_MIN.
TEST_F(ProfileTest, ReadsNumbers) {
  struct Case {
    const char* line;
    int expected;
  } cases[] = {
      {"n=12", 12},   {"n=-5", -5},  {"n=+3", 3},  {"n= 7 days", 7}, {"n=abc", 0},
      {"n=", 99},     {"x=1", 99},   {"n=0x10", 0}, {"n=99999999999", INT_MAX}, {"n=-99999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    Put("t.ini", std::string("[s]\n") + c.line + "\n");
    int value = 0;
    ASSERT_TRUE(m_profile.GetInt("s", "n", 99, value, "t.ini")) << c.line;
    EXPECT_EQ(value, c.expected) << c.line;
  }
}

// Lines before the first section, empty section names, and later sections or keys that repeat an
// earlier name in another letter case are left out of the name lists. GetSection keeps every line
// of the first matching section, including the duplicate and the nameless ones, with the blanks
// around '=' trimmed.
TEST_F(ProfileTest, ListsSectionsKeysAndEntries) {
  Put("t.ini",
      "orphan=1\n"
      "[Fonts]\n"
      "Arial = arial.ttf\n"
      "; a comment\n"
      "\n"
      "Bare line  \n"
      "arial=second.ttf\n"
      "=no name\n"
      "[]\n"
      "[fonts]\n"
      "Hidden=1\n"
      "[Other] x\n");
  std::vector<std::string> names, keys, lines;
  ASSERT_TRUE(m_profile.GetSectionNames(names, "t.ini"));
  EXPECT_EQ(names, (std::vector<std::string>{"Fonts", "Other"}));
  ASSERT_TRUE(m_profile.GetKeyNames("FONTS", keys, "t.ini"));
  EXPECT_EQ(keys, (std::vector<std::string>{"Arial", "Bare line"}));
  ASSERT_TRUE(m_profile.GetSection("fonts", lines, "t.ini"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Arial=arial.ttf", "Bare line", "arial=second.ttf", "=no name"}));

  // A header with text after its ']' still starts a section, here one that has no lines.
  ASSERT_TRUE(m_profile.GetSection("Other", lines, "t.ini"));
  EXPECT_TRUE(lines.empty());
  // A missing file, a missing folder and an unknown drive all count as an empty profile: the list
  // calls succeed and return empty lists.
  for (const char* file : {"missing.ini", "C:\\no\\such\\folder\\x.ini", "Q:\\no-drive.ini"}) {
    ASSERT_TRUE(m_profile.GetSection("Fonts", lines, file)) << file;
    ASSERT_TRUE(m_profile.GetSectionNames(names, file)) << file;
    ASSERT_TRUE(m_profile.GetKeyNames("Fonts", keys, file)) << file;
    EXPECT_TRUE(lines.empty() && names.empty() && keys.empty()) << file;
  }
}

// The three changes a WriteCase can make.
enum class Op { kWrite, kDeleteKey, kDeleteSection };

// before and after give the whole file text; nullopt means no file on either side.
struct WriteCase {
  const char* what;
  std::optional<std::string> before;  // nullopt: the file does not exist
  Op op;
  const char* section;
  const char* key;
  const char* value;
  std::optional<std::string> after;
};

// The last return is reached only by an Op value outside the three cases.
Status RunOp(const CProfile& profile, const WriteCase& c, const std::string& file) {
  switch (c.op) {
    case Op::kWrite: return profile.WriteString(c.section, c.key, c.value, file);
    case Op::kDeleteKey: return profile.DeleteKey(c.section, c.key, file);
    case Op::kDeleteSection: return profile.DeleteSection(c.section, file);
  }
  return Status::InvalidArgument("bad op");
}

// Check deletes t.ini first, so cases without a before text start with no file. It names the file
// by a full path written in another letter case, which must still find the same file.
class ProfileWriteTest : public ProfileTest {
 protected:
  void Check(const std::vector<WriteCase>& cases) {
    for (const auto& c : cases) {
      ::unlink(Host("t.ini").c_str());
      if (c.before) Put("t.ini", *c.before);
      Status s = RunOp(m_profile, c, "C:\\WINDOWS\\t.ini");
      EXPECT_TRUE(s) << c.what << ": " << s.Message();
      EXPECT_EQ(Get("t.ini"), c.after) << c.what;
    }
  }
};

// Writes keep every byte they do not need to change. A new key goes after the last entry of the
// first matching section, and a new section goes at the end after one blank line. Files that do
// not exist yet, or hold no line ends, get CR-LF; otherwise the file's own line ends are used.
TEST_F(ProfileWriteTest, WritesChangeOnlyTheirLine) {
  Check({
      {"a missing file is created with CR-LF", std::nullopt, Op::kWrite, "boot", "shell", "x.exe",
       "[boot]\r\nshell=x.exe\r\n"},
      {"an empty file", "", Op::kWrite, "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"value replaced, every other byte kept",
       "; top\n\n[a]\n  ; note\nk=old\nz = 1  \n\n[b]\nk=b\n", Op::kWrite, "A", "K", "new",
       "; top\n\n[a]\n  ; note\nk=new\nz = 1  \n\n[b]\nk=b\n"},
      {"key keeps its spelling and indentation", "[a]\n\t KeY  =  old  \n", Op::kWrite, "a", "key", "new",
       "[a]\n\t KeY=new\n"},
      {"only the first of duplicate keys and sections", "[a]\nk=1\nk=2\n[a]\nk=3\n", Op::kWrite, "a", "k", "9",
       "[a]\nk=9\nk=2\n[a]\nk=3\n"},
      {"a line without = gets its value", "[a]\nflag\n", Op::kWrite, "a", "flag", "on", "[a]\nflag=on\n"},
      {"quotes and blanks in values written as given", "[a]\n", Op::kWrite, "a", "k", " \"q\" ; x",
       "[a]\nk= \"q\" ; x\n"},
      {"new key after the section's last entry, not after its trailing comment",
       "[a]\nx=1\n; c\ny=2\n\n; about b\n[b]\nq=1\n", Op::kWrite, "a", "new", "v",
       "[a]\nx=1\n; c\ny=2\nnew=v\n\n; about b\n[b]\nq=1\n"},
      {"new key right after an empty section's header", "[a]\n; c\n\n[b]\n", Op::kWrite, "a", "k", "v",
       "[a]\nk=v\n; c\n\n[b]\n"},
      {"new key in a CR-LF file", "[a]\r\nx=1\r\n\r\n[b]\r\n", Op::kWrite, "a", "k", "v",
       "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\n"},
      {"new key in a lone-CR file", "[a]\rx=1\r", Op::kWrite, "a", "k", "v", "[a]\rx=1\rk=v\r"},
      {"new key after a last line without line end", "[a]\nx=1", Op::kWrite, "a", "k", "v", "[a]\nx=1\nk=v\n"},
      {"new section after a blank line", "[a]\r\nx=1\r\n", Op::kWrite, "b", "k", "v",
       "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
      {"new section after an existing blank line", "[a]\nx=1\n\n", Op::kWrite, "b", "k", "v",
       "[a]\nx=1\n\n[b]\nk=v\n"},
      {"new section after a last line without line end", "[a]\nx=1", Op::kWrite, "b", "k", "v",
       "[a]\nx=1\n\n[b]\nk=v\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[a]\r\nx=1\r\n", Op::kWrite, "a", "x", "2", "\xEF\xBB\xBF[a]\r\nx=2\r\n"},
      {"byte-order mark only", "\xEF\xBB\xBF", Op::kWrite, "a", "x", "2", "\xEF\xBB\xBF[a]\r\nx=2\r\n"},
      {"names trimmed", "[a]\nk=1\n", Op::kWrite, "  a ", " k\t", "2", "[a]\nk=2\n"},
      {"a value that reads back the same leaves the line", "[a]\nk = same \n", Op::kWrite, "a", "k", "same",
       "[a]\nk = same \n"},
  });
}

// DeleteKey removes every line of that key name in the first matching section only. DeleteSection
// removes every section of that name along with the blank lines that follow it, but keeps a
// comment that comes before the next header.
TEST_F(ProfileWriteTest, DeletesKeysAndSections) {
  Check({
      {"key removed with its line end", "[a]\r\nx=1\r\nk=2\r\ny=3\r\n", Op::kDeleteKey, "A", "K", nullptr,
       "[a]\r\nx=1\r\ny=3\r\n"},
      {"every line of the key in the first section", "[a]\nk=1\nK=2\nflag\nk\n[a]\nk=3\n", Op::kDeleteKey, "a", "k",
       nullptr, "[a]\nflag\n[a]\nk=3\n"},
      {"last line without line end", "[a]\nx=1\nk=2", Op::kDeleteKey, "a", "k", nullptr, "[a]\nx=1\n"},
      {"a key of another section stays", "[a]\nx=1\n[b]\nk=2\n", Op::kDeleteKey, "a", "k", nullptr,
       "[a]\nx=1\n[b]\nk=2\n"},
      {"missing key: unchanged", "[a]\nx=1", Op::kDeleteKey, "a", "k", nullptr, "[a]\nx=1"},
      {"missing section: unchanged", "[a]\nx=1", Op::kDeleteKey, "b", "x", nullptr, "[a]\nx=1"},
      {"deleting a key does not create the file", std::nullopt, Op::kDeleteKey, "a", "k", nullptr, std::nullopt},
      {"section with entries, inner comments and the blank lines after it",
       "; top\n[a]\nx=1\n\n[b]\ny=2\n; inner\nz=3\n\n\n; about c\n[c]\nw=4\n", Op::kDeleteSection, "B", nullptr,
       nullptr, "; top\n[a]\nx=1\n\n; about c\n[c]\nw=4\n"},
      {"every section of the name", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[A]\r\nz=3\r\n", Op::kDeleteSection, "a", nullptr,
       nullptr, "[b]\r\ny=2\r\n"},
      {"last section without line end", "[a]\nx=1\n\n[b]\ny=2", Op::kDeleteSection, "b", nullptr, nullptr,
       "[a]\nx=1\n\n"},
      {"empty section", "[a]\n[b]\nx=1\n", Op::kDeleteSection, "a", nullptr, nullptr, "[b]\nx=1\n"},
      {"missing section: unchanged", "[a]\nx=1\n", Op::kDeleteSection, "b", nullptr, nullptr, "[a]\nx=1\n"},
      {"deleting a section does not create the file", std::nullopt, Op::kDeleteSection, "a", nullptr, nullptr,
       std::nullopt},
  });
}

// Writing a value the file already holds, and deleting a key or section that does not exist, leave
// the inode the same. A real change gives a new inode, because the file is replaced by a rename.
TEST_F(ProfileTest, WriteThatChangesNothingLeavesTheFileAlone) {
  Put("t.ini", "[a]\nk=v\n");
  ino_t before = Inode("t.ini");
  ASSERT_TRUE(m_profile.WriteString("a", "K", "v", "t.ini"));
  ASSERT_TRUE(m_profile.DeleteKey("a", "missing", "t.ini"));
  ASSERT_TRUE(m_profile.DeleteSection("missing", "t.ini"));
  EXPECT_EQ(Inode("t.ini"), before);
  ASSERT_TRUE(m_profile.WriteString("a", "k", "w", "t.ini"));
  EXPECT_NE(Inode("t.ini"), before);  // replaced by a rename, never rewritten in place
}

// The Profile calls use win.ini in the windows folder. A new file is written with CR-LF line ends.
TEST_F(ProfileTest, WinIniSystemIniAndPaths) {
  ASSERT_TRUE(m_profile.WriteProfileString("Windows", "Load", "app.exe"));
  EXPECT_EQ(Get("win.ini"), "[Windows]\r\nLoad=app.exe\r\n");
  std::string value;
  ASSERT_TRUE(m_profile.GetProfileString("windows", "load", "", value));
  EXPECT_EQ(value, "app.exe");
  int n = 0;
  ASSERT_TRUE(m_profile.WriteProfileString("Windows", "Beep", "1"));
  ASSERT_TRUE(m_profile.GetProfileInt("WINDOWS", "beep", 7, n));
  EXPECT_EQ(n, 1);

  // An existing file is found whatever the letter case of the name.
  Put("SYSTEM.INI", "[boot]\nshell=explorer.exe\n");
  // SYSTEM.INI on disk is found through the lower-case constant, so the host file's name is
  // matched without regard to letter case.
  ASSERT_TRUE(m_profile.GetString("boot", "shell", "", value, CProfile::kSystemIni));
  EXPECT_EQ(value, "explorer.exe");
  ASSERT_TRUE(m_profile.GetString("boot", "shell", "", value, "c:/windows/System.ini"));
  EXPECT_EQ(value, "explorer.exe");

  std::string path;
  // A bare name resolves to the windows folder, and an absolute path has its ".." parts resolved.
  // Empty, relative, drive-relative and UNC names are refused as invalid arguments.
  ASSERT_TRUE(m_profile.ResolvePath("win.ini", path));
  EXPECT_EQ(path, "C:\\windows\\win.ini");
  ASSERT_TRUE(m_profile.ResolvePath("c:\\x\\..\\y.ini", path));
  EXPECT_EQ(path, "C:\\y.ini");
  for (const char* bad : {"", "sub\\x.ini", "C:x.ini", "\\\\server\\share\\x.ini"}) {
    Status s = m_profile.WriteString("a", "k", "v", bad);
    EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << bad;
  }

  // A profile elsewhere on the machine; its folder must exist.
  ASSERT_TRUE(m_profile.WriteString("a", "k", "v", "C:\\Program Files\\app.ini"));
  EXPECT_EQ(ReadTestFile(m_prefix.Host("drive_c/Program Files/app.ini")), "[a]\r\nk=v\r\n");
  // A missing folder is not created: the write reports NotFound, and the message names the folder.
  Status s = m_profile.WriteString("a", "k", "v", "C:\\No Such\\app.ini");
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_NE(s.Message().find("C:\\No Such"), std::string::npos) << s.Message();
}

// Each case's text would read back as something else: a ']' or a line break in a section name, an
// empty key or one made of blanks, a key holding '=' or a line break, or starting with ';' or '[',
// and a value holding a line break or a NUL. Each is refused before the file is touched, and the
// message names the resolved path.
TEST_F(ProfileTest, RefusesWritesThatWouldNotReadBack) {
  const std::string before = "[a]\nk=1\n";
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"a]b", "k", "v"},  {"a\nb", "k", "v"}, {"a", "", "v"},    {"a", "  ", "v"},
      {"a", "k=x", "v"},  {"a", ";k", "v"},   {"a", "[k", "v"},  {"a", "k\r", "v"},
      {"a", "k", "v\nx=1"}, {"a", "k", "v\r"}, {"a", "k", std::string("v\0w", 3)},
  };
  for (const auto& c : cases) {
    Put("t.ini", before);
    Status s = m_profile.WriteString(c.section, c.key, c.value, "t.ini");
    EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << c.section << "/" << c.key;
    EXPECT_NE(s.Message().find("C:\\windows\\t.ini"), std::string::npos) << s.Message();
    EXPECT_EQ(Get("t.ini"), before) << c.section << "/" << c.key;
  }
}

// The aim is that no input makes a read fail or a write lose bytes. The new section goes at the
// end, so the old text must still be the start of the file.
TEST_F(ProfileTest, GarbageReadsSensiblyAndSurvivesWrites) {
  // Bytes of every value, NULs and stray brackets, from a fixed generator.
  std::string garbage;
  // A fixed linear congruential generator. Each byte is bits 16 to 23 of its state, so every run
  // gets the same garbage.
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    garbage += char(x >> 16);
  }
  // A 3 MiB value, used to check that long lines are neither cut short nor refused.
  std::string enormous(3 << 20, 'v');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"binary garbage", garbage},
      {"garbage before a section", garbage + "\n[a]\nk=1\n"},
      {"garbage inside a section", "[a]\nk=1\n" + garbage},
      {"enormous line", "[a]\nk=1\nbig=" + enormous + "\n"},
      {"only line ends", "\r\r\n\n\r"},
      {"only a bracket", "["},
  };
  for (const auto& c : cases) {
    Put("t.ini", c.text);
    std::string value;
    std::vector<std::string> list;
    EXPECT_TRUE(m_profile.GetString("a", "k", "d", value, "t.ini")) << c.what;
    EXPECT_TRUE(m_profile.GetSectionNames(list, "t.ini")) << c.what;
    for (const std::string& name : list) EXPECT_TRUE(m_profile.GetSection(name, list, "t.ini")) << c.what;
    ASSERT_TRUE(m_profile.WriteString("zz new", "k", "v", "t.ini")) << c.what;
    std::optional<std::string> after = Get("t.ini");
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(after->substr(0, c.text.size()), c.text) << c.what;  // nothing lost
    ASSERT_TRUE(m_profile.GetString("zz new", "k", "", value, "t.ini")) << c.what;
    EXPECT_EQ(value, "v") << c.what;
  }
  // The long value must read back in full, with the key matched in another letter case.
  Put("t.ini", "[a]\nk=1\nbig=" + enormous + "\n");
  std::string value;
  ASSERT_TRUE(m_profile.GetString("a", "BIG", "", value, "t.ini"));
  EXPECT_EQ(value, enormous);
}

// A file one byte over kMaxProfileBytes, made larger by truncate, and a file that starts with the
// UTF-16LE byte-order mark are both refused. The output keeps its default, the message gives the
// Windows path, and writes and deletes fail without changing the file.
TEST_F(ProfileTest, RefusesHugeAndUtf16FilesWithoutChangingThem) {
  Put("huge.ini", "[a]\nk=1\n");
  ASSERT_EQ(::truncate(Host("huge.ini").c_str(), off_t(CProfile::kMaxProfileBytes) + 1), 0);
  Put("wide.ini", std::string("\xFF\xFE[\0a\0]\0\r\0\n\0", 12));
  for (const char* file : {"huge.ini", "wide.ini"}) {
    std::string value;
    Status s = m_profile.GetString("a", "k", "def", value, file);
    EXPECT_FALSE(s) << file;
    EXPECT_EQ(value, "def") << file;
    EXPECT_NE(s.Message().find(std::string("C:\\windows\\") + file), std::string::npos) << s.Message();
    std::string before = *Get(file);
    EXPECT_FALSE(m_profile.WriteString("a", "k", "2", file)) << file;
    EXPECT_FALSE(m_profile.DeleteSection("a", file)) << file;
    EXPECT_EQ(*Get(file), before) << file;
  }
}

// The first case turns on file permissions. chmod 0444 blocks the write, even though the folder
// would allow a rename.
TEST_F(ProfileTest, FailuresLeaveTheFileAsItWas) {
  // A read-only profile is not replaced, though its folder is writable.
  Put("ro.ini", "[a]\nk=1\n");
  ASSERT_EQ(::chmod(Host("ro.ini").c_str(), 0444), 0);
  Status s = m_profile.WriteString("a", "k", "2", "ro.ini");
  EXPECT_EQ(s.GetCode(), Status::Code::kAccessDenied);
  EXPECT_NE(s.Message().find("ro.ini"), std::string::npos) << s.Message();
  EXPECT_EQ(Get("ro.ini"), "[a]\nk=1\n");

  // A profile that cannot be read is neither read as empty nor overwritten.
  Put("t.ini", "[a]\nk=1\n");
  // Every read through this filesystem fails. The profile must report an IOError, not read the
  // file as empty, and must then refuse any write that would build on that failed read.
  CFaultInjectingFileSystem faulty(m_fs);
  faulty.FailAlways(FsOp::kRead, Status::IOError("cannot read C:\\windows\\t.ini: I/O error"));
  CProfile profile(faulty, "C:\\windows");
  std::string value;
  s = profile.GetString("a", "k", "def", value, "t.ini");
  EXPECT_EQ(s.GetCode(), Status::Code::kIOError);
  EXPECT_EQ(value, "def");
  EXPECT_FALSE(profile.WriteString("a", "x", "2", "t.ini"));
  EXPECT_FALSE(profile.DeleteKey("a", "k", "t.ini"));
  EXPECT_EQ(Get("t.ini"), "[a]\nk=1\n");

  // A folder where the profile should be.
  ASSERT_TRUE(MakeHostDirs(Host("dir.ini")));
  // A folder standing where the profile file should be makes the write fail.
  EXPECT_FALSE(m_profile.WriteString("a", "k", "v", "dir.ini"));

  // A profile reached through a symbolic link stays linked.
  Put("real.ini", "[a]\nk=1\n");
  ASSERT_EQ(::symlink("real.ini", Host("link.ini").c_str()), 0);
  // The write goes through the link to real.ini and leaves link.ini as a symbolic link, instead of
  // putting a regular file in its place.
  ASSERT_TRUE(m_profile.WriteString("a", "k", "2", "link.ini"));
  struct stat st;
  ASSERT_EQ(::lstat(Host("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("real.ini"), "[a]\nk=2\n");
}

}  // namespace
