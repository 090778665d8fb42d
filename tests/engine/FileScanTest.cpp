// The tests the file phase applies to entries (wildcards, ignore patterns,
// the INI-file test, which directories a walk enters) and the file record's
// bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "engine/FileRecord.h"
#include "engine/FileScan.h"
#include "engine/SnapshotFile.h"
#include "engine/Walker.h"
#include "platform/ByteIo.h"
#include "platform/FileSystem.h"
#include "tests/TestUtil.h"

namespace {

// Each case feeds one pattern and text to WildcardMatch, and the table pins the edge rules. A '*'
// may match nothing and '?' takes exactly one byte. A bracket class closes at the first ']' after
// its opening, so "[]" is empty, and a leading '!' or '^' negates it. Only the letters a to z
// compare without case.
TEST(WildcardMatch, Cases) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*.*", "README", true},  // a dot is added to a text without one
      {"README.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b", "a", false},  // the star runs out of text
      {"a*b", "axxb", true},
      {"a*b", "axxbc", false},
      {"a*", "a", true},
      {"*.TMP", "x.tmp", true},
      {"*.TMP", "C:\\A\\X.TMP", true},
      {"?", "", false},
      {"?", "é", false},  // '?' is one byte, é two
      {"a?c", "abc", true},
      {"[!a-c]*", "Delta", true},
      {"[a-c]*", "delta", false},
      {"[a-c]*", "Beta", true},
      {"[^a-c]x", "dx", true},
      {"[]a", "a", false},     // "[]" is an empty class
      {"[!]a", "xa", true},    // a negated empty class takes any character
      {"[abc", "a", false},    // unterminated
      {"[-a]x", "-x", true},   // a leading '-' is literal
      {"[c-a]x", "bx", false}, // a range upside down matches nothing
      {"[ab-]x", "bx", false}, // "b-" before ']' is ignored
      {"[ab-]x", "ax", true},
      {"[a-]x", "ax", false},
      {"x[0-9]", "X5", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"\xC3\xA9", "\xC3\x89", false},  // only a to z ignore case
  };
  // The pattern and text go into the failure message, so a broken row can be found without
  // counting.
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(WildcardMatch, ManyStarsEndInTime) {
  // Each star gives up as soon as the text runs out, so this fails quickly.
  std::string pattern;
  // The pattern is thirty "*a" pairs and a final 'b', 61 bytes in all. The text of a hundred 'a's
  // has no 'b', so every way of sharing the text among the stars fails, and only giving up early
  // keeps the search short.
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(WildcardMatch(pattern, std::string(100, 'a')));
}

// A path is ignored when a pattern matches its full path or its name, or is a case-blind prefix of
// the path. "C:\\TEMP" covers "C:\\temporary" and "c:\\Temp\\x", but not the shorter "C:\\TEM" or
// a path on another drive.
TEST(IsIgnored, PatternsMatchPathNameOrPrefix) {
  // "*.TMP" matches by name. In "c:\\windows\\*\\cache" the star stands between two backslashes,
  // so "C:\\WINDOWS\\Cache", with only one backslash there, misses.
  const std::vector<std::string> patterns = {"*.TMP", "C:\\TEMP", "c:\\windows\\*\\cache"};
  struct Case {
    const char* path;
    const char* name;
    bool ignored;
  } cases[] = {
      {"C:\\A\\X.TMP", "X.TMP", true},
      {"C:\\TEMP", "TEMP", true},
      {"C:\\temporary", "temporary", true},  // the prefix rule
      {"c:\\Temp\\x", "x", true},
      {"C:\\TEM", "TEM", false},
      {"C:\\WINDOWS\\Fonts\\Cache", "Cache", true},
      {"C:\\WINDOWS\\Cache", "Cache", false},
      {"D:\\TEMP", "TEMP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIgnored(patterns, c.path, c.name), c.ignored) << c.path;
  // An empty pattern list ignores nothing.
  EXPECT_FALSE(IsIgnored({}, "C:\\A", "A"));
  EXPECT_FALSE(IsIgnored({""}, "C:\\A", "A"));  // an empty pattern is no prefix of everything
}

// A drive letter with its colon has no parent and comes back unchanged, so a walk upward stops at
// "C:".
TEST(ParentDirectoryOf, DriveAndDirectory) {
  EXPECT_EQ(ParentDirectoryOf("C:\\A\\B"), "C:\\A");
  EXPECT_EQ(ParentDirectoryOf("C:\\A"), "C:");
  EXPECT_EQ(ParentDirectoryOf("C:"), "C:");
}

// The first line that is neither blank nor a ';' comment decides: a '[' makes it an INI file and
// anything else does not. A file of blank lines alone counts as one, but a file holding only
// comments does not. A name not ending in ".ini", in any case, never counts.
TEST(IsIniFile, FirstMeaningfulLineDecides) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  struct Case {
    const char* name;
    std::string text;
    bool ini;
  } cases[] = {
      {"CONFIG.INI", "; comment\n[Section]\nA=1\n", true},
      {"only.ini", "; one\n;two\n", false},
      {"empty.ini", "", true},
      {"blank.ini", "\n\n\r\n", true},
      {"plain.ini", "\n\nkey=value\n[S]\n", false},
      {"crlf.ini", "\r\n;c\r\n[S]\r\n", true},
      {"nolf.ini", "[S]", true},
      {"binary.ini", std::string("\x7f" "ELF\0\0[S]\n", 10), false},
      {"config.txt", "[Section]\n", false},
      // A comment longer than 1023 bytes goes on as a second piece, which
      // is not a comment.
      {"longcomment.ini", ";" + std::string(1100, 'x') + "\n[S]\n", false},
      {"exact.ini", ";" + std::string(1022, 'x') + "\n[S]\n", true},
  };
  // Each file is written on the host under drive_c/ini and tested by its drive path C:\ini.
  // "exact.ini" has 1023 bytes before its line feed, so its comment ends within one piece and
  // "[S]" decides.
  for (const Case& c : cases) {
    WriteTestFile(t.Host(std::string("drive_c/ini/") + c.name), c.text);
    EXPECT_EQ(IsIniFile(fs, std::string("C:\\ini\\") + c.name), c.ini) << c.name;
  }
  // A file that cannot be opened is no INI file.
  EXPECT_FALSE(IsIniFile(fs, "C:\\ini\\missing.ini"));
  // An empty listing is taken as it is: a pipe is never opened.
  ASSERT_EQ(::mkfifo(t.Host("drive_c/ini/pipe.ini").c_str(), 0644), 0);
  // With a listed size of zero the answer is true at once. Opening a pipe that has no writer can
  // block, so this case would hang if the listed size were not used.
  uint64_t zero = 0;
  EXPECT_TRUE(IsIniFile(fs, "C:\\ini\\pipe.ini", &zero));
  // The listed size bounds what is read.
  uint64_t three = 3;
  // Three bytes of CONFIG.INI hold only a comment, so no '[' line is seen and the answer is false.
  EXPECT_FALSE(IsIniFile(fs, "C:\\ini\\CONFIG.INI", &three));  // "; c" only
}

// Only the last extension counts, matched without case and at its full length. ".dll" in a
// directory name, "dlls" and ".ex" do not count; ".386" counts even with no name before it.
TEST(FileRecord, VersionExtensions) {
  for (const char* yes : {"C:\\a.dll", "C:\\A.EXE", "C:\\x\\y.Ocx", "C:\\.386", "C:\\a.b.sys"})
    EXPECT_TRUE(HasVersionExtension(yes)) << yes;
  for (const char* no : {"C:\\a.txt", "C:\\a.dll\\b", "C:\\dll", "C:\\a.dlls", "C:\\a.ex"})
    EXPECT_FALSE(HasVersionExtension(no)) << no;
}

// Builds a find record with the 64-bit size split into high and low halves. The creation time is
// set 5 below the write time, so the two times differ.
FindData MakeData(const char* name, uint32_t attributes, uint64_t size, uint64_t time) {
  FindData d;
  std::strcpy(d.cFileName, name);
  d.dwFileAttributes = attributes;
  d.nFileSizeHigh = uint32_t(size >> 32);
  d.nFileSizeLow = uint32_t(size);
  d.ftLastWriteTime = U64ToFileTime(time);
  d.ftCreationTime = U64ToFileTime(time - 5);
  return d;
}

// IsSameAs ignores the case of the name and the creation time. It does not ignore the archive bit,
// either half of the size or of the write time, or the name itself. Each change below alters one
// field of an otherwise equal copy.
TEST(FileRecord, EqualityCountsWhatTheComparisonNeeds) {
  CFileRecord a;
  a.SetFindData(MakeData("Setup.EXE", FILE_ATTRIBUTE_ARCHIVE, 1000, 130000000000000000ull));
  CFileRecord b = a;
  EXPECT_TRUE(a.IsSameAs(b));
  FindData d = a.GetFindData();
  std::strcpy(d.cFileName, "SETUP.exe");
  d.ftCreationTime = U64ToFileTime(1);  // creation and access times do not count
  b.SetFindData(d);
  EXPECT_TRUE(a.IsSameAs(b));
  struct Change {
    const char* what;
    std::function<void(FindData&)> apply;
  } changes[] = {
      {"archive bit", [](FindData& x) { x.dwFileAttributes = 0; }},
      {"size low", [](FindData& x) { x.nFileSizeLow += 1; }},
      {"size high", [](FindData& x) { x.nFileSizeHigh = 1; }},
      {"time low", [](FindData& x) { x.ftLastWriteTime.dwLowDateTime ^= 1; }},
      {"time high", [](FindData& x) { x.ftLastWriteTime.dwHighDateTime ^= 1; }},
      {"name", [](FindData& x) { std::strcpy(x.cFileName, "setup2.exe"); }},
  };
  for (const Change& c : changes) {
    FindData changed = a.GetFindData();
    c.apply(changed);
    b.SetFindData(changed);
    EXPECT_FALSE(a.IsSameAs(b)) << c.what;
  }
}

// A file section written by the records and read back through the bounded reader.
class RecordFileTest : public ::testing::Test {
 protected:
  // m_prefix is declared before m_fs, so it is already built when m_fs takes its prefix. Swapping
  // the two members would hand m_fs an object that is not yet constructed.
  RecordFileTest() : m_fs(m_prefix.Prefix()) {}
  // Writes through a fresh writer onto C:\records.bin and returns the host file's bytes, so a test
  // sees exactly what the writer put out. A failed Open or Close is reported but does not stop the
  // test.
  std::string Write(const std::function<void(CSnapshotWriter&)>& fill) {
    CSnapshotWriter w;
    EXPECT_TRUE(w.Open(m_fs, "C:\\records.bin"));
    fill(w);
    EXPECT_TRUE(w.Close(false));
    return ReadTestFile(m_prefix.Host("drive_c/records.bin"));
  }
  // Replaces C:\records.bin with the given bytes and reads one directory record from its start. A
  // failed Open is returned as it is, with no read attempted.
  Status Read(const std::string& bytes, DirectoryRecord& out) {
    WriteTestFile(m_prefix.Host("drive_c/records.bin"), bytes);
    CSnapshotReader r;
    Status s = r.Open(m_fs, "C:\\records.bin");
    if (s) s = ReadDirectoryRecord(r, out);
    return s;
  }

  CTestPrefix m_prefix;
  CPrefixFileSystem m_fs;
};

// The size 0x100000005 splits into high 1 and low 5. The write time 0x0123456789ABCDEF splits into
// low 0x89ABCDEF and high 0x01234567, each stored low byte first. The path and the counts of 1
// file and 2 subdirectories take the first 16 bytes.
TEST_F(RecordFileTest, RecordBytesAndReadBack) {
  CFileRecord rec;
  rec.SetFindData(MakeData("a.dll", 0x21, 0x100000005ull, 0x0123456789ABCDEFull));
  std::string bytes = Write([&](CSnapshotWriter& w) {
    w.PutLengthText("C:\\W");
    w.PutI32(1);
    w.PutI32(2);
    rec.WriteTo(w);
    w.PutLengthText("sub");
    w.PutLengthText("Sub 2");
  });
  // The record: name, attributes, time low and high, size high and low,
  // content flag, version text, CRC.
  std::string expected = std::string("\4\0\0\0C:\\W\1\0\0\0\2\0\0\0", 16) + std::string("\5\0\0\0a.dll", 9) +
                         std::string("\x21\0\0\0\xEF\xCD\xAB\x89\x67\x45\x23\x01\1\0\0\0\5\0\0\0", 20) +
                         std::string(12, '\0') + std::string("\3\0\0\0sub\5\0\0\0Sub 2", 16);
  // The twelve zero bytes after the size are the content flag, the length of the empty version
  // text and the CRC, all zero here.
  EXPECT_EQ(bytes, expected);

  DirectoryRecord d;
  ASSERT_TRUE(Read(bytes, d));
  EXPECT_EQ(d.path, "C:\\W");
  ASSERT_EQ(d.files.size(), 1u);
  // HasContent is false because the content flag was written as zero.
  EXPECT_TRUE(d.files[0].IsSameAs(rec));
  EXPECT_EQ(d.files[0].Name(), "a.dll");
  EXPECT_EQ(d.files[0].Size(), 0x100000005ull);
  EXPECT_FALSE(d.files[0].HasContent());
  EXPECT_EQ(d.subdirs, (std::vector<std::string>{"sub", "Sub 2"}));
}

// Size high 1 and size low 4 give 4 - 1 = 3 content bytes, "abc". They follow the version text
// "1.0" and the CRC 0x12345678, which is stored low byte first.
TEST_F(RecordFileTest, ContentsOfOtherWritersAreRead) {
  // A content flag other than 0 carries (size low - size high) bytes.
  std::string bytes = std::string("\2\0\0\0C:\1\0\0\0\0\0\0\0", 14) + std::string("\1\0\0\0x", 5) +
                      std::string("\x20\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0\4\0\0\0\1\0\0\0", 24) +
                      std::string("\3\0\0\0" "1.0" "\x78\x56\x34\x12" "abc", 14);
  DirectoryRecord d;
  ASSERT_TRUE(Read(bytes, d));
  ASSERT_EQ(d.files.size(), 1u);
  EXPECT_TRUE(d.files[0].HasContent());
  EXPECT_EQ(d.files[0].Content(), "abc");
  EXPECT_EQ(d.files[0].Version(), "1.0");
  EXPECT_EQ(d.files[0].Crc(), 0x12345678u);
}

TEST_F(RecordFileTest, DamagedRecordsAreRefusedWithTheirOffset) {
  CFileRecord rec;
  rec.SetFindData(MakeData("a.txt", 0x20, 3, 1));
  std::string good = Write([&](CSnapshotWriter& w) {
    w.PutLengthText("C:\\D");
    w.PutI32(1);
    w.PutI32(1);
    rec.WriteTo(w);
    w.PutLengthText("s");
  });
  // The path length (4), "C:\\D" (4), F (4) and D (4) make 16. The record's name length is at rec0
  // and "a.txt" ends at rec0+9. Then come the attributes at +9, time low at +13, time high at +17,
  // size high at +21, size low at +25, the content flag at +29 and the version length at +33.
  const size_t rec0 = 16;  // the file record starts after path, F and D
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  } cases[] = {
      {"path length", [](std::string& b) { SetLe32(b, 0, 0x7FFFFFF0); }, "offset 0: the length of the path"},
      {"negative F", [](std::string& b) { SetLe32(b, 8, 0xFFFFFFFF); }, "offset 8: the number of file records"},
      {"huge F", [](std::string& b) { SetLe32(b, 8, 1000); }, "offset 8: the number of file records of C:\\D is 1000"},
      {"huge D", [](std::string& b) { SetLe32(b, 12, 10); }, "subdirectory names of C:\\D cannot fit"},
      {"name too long", [&](std::string& b) { SetLe32(b, rec0, 300); }, "is 300, more than 259"},
      {"empty name", [&](std::string& b) { SetLe32(b, rec0, 0); }, "a file record has no name"},
      {"zero in name", [&](std::string& b) { b[rec0 + 5] = '\0'; }, "holds a zero byte"},
      {"version length", [&](std::string& b) { SetLe32(b, rec0 + 33, 5000); }, "the version text of a.txt"},
      {"negative contents", [&](std::string& b) {
         // With the flag set, size high 7 and size low 3 give 3 - 7 = -4 bytes.
         SetLe32(b, rec0 + 29, 1);
         SetLe32(b, rec0 + 21, 7);
       }, "the contents of a.txt would be -4 bytes long"},
      {"contents past end", [&](std::string& b) {
         // Size low 100 with size high 0 asks for 100 content bytes that the file does not have.
         SetLe32(b, rec0 + 29, 1);
         SetLe32(b, rec0 + 25, 100);
       }, "the contents of a.txt: needs 100 bytes"},
      {"empty subdirectory", [&](std::string& b) { SetLe32(b, b.size() - 5, 0); }, "is empty or holds a zero byte"},
      {"cut", [&](std::string& b) { b.resize(b.size() - 1); }, "a subdirectory name of C:\\D"},
  };
  DirectoryRecord d;
  ASSERT_TRUE(Read(good, d));
  // Each case damages a fresh copy of the good bytes, so each failure comes from one change only.
  // The last name "s" takes 5 bytes, and its length field starts at size - 5, which the "empty
  // subdirectory" case zeroes.
  for (const Case& c : cases) {
    std::string bad = good;
    c.damage(bad);
    Status s = Read(bad, d);
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.what;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
    // The message names the file as well as the offset.
    EXPECT_NE(s.Message().find("records.bin"), std::string::npos) << c.what;
  }
  // Every cut of the record is refused, never read past the end.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(Read(good.substr(0, n), d)) << n;
}

// The host's directories are numbered; each chain runs up to the host's
// root, 1. The listed directory 11 lies inside the scan directory 10.
FileIdentity Id(uint64_t n) { return FileIdentity{1, n}; }

// A chain lists a directory's identities from the directory itself up to the root 1, all on device
// 1.
std::vector<FileIdentity> Chain(const std::vector<uint64_t>& numbers) {
  std::vector<FileIdentity> chain;
  for (uint64_t n : numbers) chain.push_back(Id(n));
  return chain;
}

// Each case starts a fresh guard with the scan directory 10 as its top, enters directory 11, then
// decides one target twice. The target chain says where it lies: {12,11,...} inside the tree,
// {20,3,1} outside it. A directory is entered once, and a bind mount on the walk is left out. A
// link leading out is entered first and recorded after; other links are recorded, or left out when
// they have vanished.
TEST(WalkGuard, EntersEachDirectoryOnceAndFollowsOnlyLinksThatLeadOut) {
  using Step = CWalkGuard::Step;
  struct Case {
    const char* what;
    std::vector<uint64_t> target;
    bool isLink, onWalk, placeFails, linkFails;
    Step first, second;  // deciding the same entry twice
  } cases[] = {
      {"a directory", {12, 11, 10, 2, 1}, false, false, false, false, Step::kEnter, Step::kLeaveOut},
      {"a bind mount of a directory above", {10, 2, 1}, false, true, false, false, Step::kLeaveOut, Step::kLeaveOut},
      {"a link out of the tree", {20, 3, 1}, true, false, false, false, Step::kEnter, Step::kRecordLink},
      {"a link into the tree", {13, 10, 2, 1}, true, false, false, false, Step::kRecordLink, Step::kRecordLink},
      {"a link to the scan directory", {10, 2, 1}, true, true, false, false, Step::kRecordLink, Step::kRecordLink},
      {"a link to the directory above the scan directory", {2, 1}, true, false, false, false, Step::kRecordLink,
       Step::kRecordLink},
      {"a link to the host's root", {1}, true, false, false, false, Step::kRecordLink, Step::kRecordLink},
      {"a link whose place cannot be found", {20, 3, 1}, true, false, true, false, Step::kRecordLink,
       Step::kRecordLink},
      {"a link that vanished", {13, 10, 2, 1}, true, false, false, true, Step::kLeaveOut, Step::kLeaveOut},
  };
  for (const Case& c : cases) {
    CWalkGuard guard;
    guard.Start();
    guard.EnterTop(Id(10));
    WalkPlaceFacts place;
    place.chain = Chain({11, 10, 2, 1});
    if (c.placeFails) place.status = Status::AccessDenied("cannot find the directories above");
    WalkLinkFacts link;
    if (c.linkFails) link.linkStatus = Status::NotFound("the link vanished");
    link.targetChain = Chain(c.target);
    // A null link facts pointer makes the entry an ordinary directory. The place facts give the
    // chain of directory 11, which holds the entry.
    const WalkLinkFacts* facts = c.isLink ? &link : nullptr;
    // The entry's identity is the first number of its target chain, so the second decision sees
    // the same identity as the first.
    FileIdentity id = Id(c.target[0]);
    std::string why;
    // The listed directory, entered from the scan directory.
    ASSERT_EQ(guard.Decide(Id(11), nullptr, nullptr, false, why), Step::kEnter);
    EXPECT_EQ(guard.Decide(id, facts, &place, c.onWalk, why), c.first) << c.what;
    // Every decision other than entering fills why with its reason.
    if (c.first != Step::kEnter) {
      EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_EQ(guard.Decide(id, facts, &place, c.onWalk, why), c.second) << c.what;
  }
}

}  // namespace
