// The INI phase of a snapshot: the INI blocks as bytes and read back, the
// files that cannot be stored whole, and the INI text readers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/IniText.h"
#include "talk/ScriptedProgress.h"
#include "engine/SnapshotEngine.h"
#include "platform/ByteIo.h"
#include "platform/FaultInjection.h"
#include "tests/engine/CoreTestUtil.h"
#include "tests/engine/SnapshotDump.h"
#include "talk/Messages.h"

namespace {

// Scans files only, under C:\Cfg, with no registry roots and no CRCs. Snapshots go to C:\Snaps,
// which is created on the host before SetBackupDir is called.
class IniPhaseTest : public ::testing::Test {
 protected:
  // m_machine is declared before m_settings, so its registry exists when the settings are bound to
  // it.
  IniPhaseTest() : m_settings(m_machine.Registry()) {
    m_settings.LoadSnapshotSelection();
    EXPECT_TRUE(m_settings.SetScanFiles(true));
    EXPECT_TRUE(m_settings.SetAllFixedDisks(false));
    EXPECT_TRUE(m_settings.SetRegistryToScan(""));
    EXPECT_TRUE(m_settings.SetIncludeCrc(false));
    EXPECT_TRUE(m_settings.SetFileScanDir(0, "C:\\Cfg"));
    EXPECT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Snaps")));
    EXPECT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
  }
  std::string Host(const std::string& relative) const { return m_machine.Host("drive_c/" + relative); }
  // Writes a file and gives it a known modification time.
  void File(const std::string& relative, const std::string& text, time_t modified = 1000000000) {
    WriteTestFile(Host(relative), text);
    // Access and modification times are both set to modified seconds, so the time line stored for
    // the file is known. A negative value gives a time before 1970.
    timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Host(relative).c_str(), times, 0), 0);
  }
  // Answers Yes to any question the run asks, such as replacing an older snapshot. The snapshot is
  // then taken through fs, which may be a fault-injecting wrapper.
  Status Take(CFileSystem& fs) {
    m_messages.Answer(MsgAnswer::kYes);
    return TakeSnapshot(m_settings, fs, m_machine.Registry(), m_messages, &m_progress);
  }
  SnapshotDump Dump() {
    SnapshotDump d;
    Status s = DumpSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), "C:\\Snaps\\snapshot.dvs", d);
    EXPECT_TRUE(s) << s.Message();
    return d;
  }
  std::string SnapshotBytes() const { return ReadTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs")); }

  CTestMachine m_machine;
  CSettings m_settings;
  CScriptedMessageBox m_messages;
  CScriptedProgress m_progress{&m_messages};
};

// The walk finds five INI files. not.ini fails the INI-file test and f.txt the name test, so
// neither gets a block.
TEST_F(IniPhaseTest, BlocksLieAtTheirTableOffsets) {
  File("Cfg/a.ini", "[a]\nx=1\n");
  File("Cfg/b.INI", "\n\n[b]  \r\n  x = 1\n", 1700000000);  // blank lines and spaces come back intact
  File("Cfg/c.Ini", "");                               // empty: an INI file with no contents
  File("Cfg/Sub/d.ini", "; comment\n[d]\n");
  File("Cfg/Sub/e.ini", "[e]", -100);  // before 1970
  File("Cfg/not.ini", "key=1\n[x]\n");  // no section first: not an INI file
  File("Cfg/f.txt", "[f]\n");           // not named .INI
  ASSERT_TRUE(Take(m_machine.Fs())) << m_messages.Messages().back();

  std::string bytes = SnapshotBytes();
  SnapshotDump d = Dump();
  // For the last block, e.ini, the layout is 16 path bytes and a line feed, "-100" and a line
  // feed, "3" and a line feed, then 3 content bytes. That gives table[4] + 27, which must equal
  // sectionsEnd.
  const std::vector<std::string> paths = {"C:\\Cfg\\a.ini", "C:\\Cfg\\b.INI", "C:\\Cfg\\c.Ini",
                                          "C:\\Cfg\\Sub\\d.ini", "C:\\Cfg\\Sub\\e.ini"};
  const std::vector<std::string> contents = {"[a]\nx=1\n", "\n\n[b]  \r\n  x = 1\n", "", "; comment\n[d]\n", "[e]"};
  const std::vector<std::string> times = {"1000000000", "1700000000", "1000000000", "1000000000", "-100"};
  ASSERT_EQ(d.iniBlocks.size(), 5u);
  // The count field at kIniCountOffset holds 5, the number of blocks.
  EXPECT_EQ(GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + kIniCountOffset), 5u);
  for (size_t i = 0; i < 5; ++i) {
    // The bytes at the offset: path, time and size lines, then the contents.
    std::string block = paths[i] + "\n" + times[i] + "\n" + std::to_string(contents[i].size()) + "\n" + contents[i];
    // A block is its path, its time in decimal seconds and its size in bytes, each ending in a
    // line feed, followed by the raw contents.
    EXPECT_EQ(bytes.substr(size_t(d.iniTable[i]), block.size()), block) << i;
    EXPECT_EQ(d.iniBlocks[i].path, paths[i]);
    EXPECT_EQ(std::to_string(d.iniBlocks[i].modified), times[i]);
    EXPECT_EQ(d.iniContents[i], contents[i]);
  }
  // Table slots past the last block stay zero.
  for (size_t i = 5; i < size_t(kMaxIniBlocks); ++i) ASSERT_EQ(d.iniTable[i], 0) << i;
  // The blocks follow the file section one after another.
  EXPECT_EQ(uint64_t(d.iniTable[4]) + paths[4].size() + 1 + times[4].size() + 1 + 2 + contents[4].size(),
            d.sectionsEnd);

  // The third title names the INI phase.
  ASSERT_GE(m_progress.TitleHistory().size(), 3u);
  EXPECT_EQ(m_progress.TitleHistory()[2], "Sentrack 2.5c - INI-Dateien werden durchsucht");
  const std::vector<std::string>& lines = m_progress.LineHistory(1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "4 INI-Dateien gelesen"), lines.end());
  // The progress position ends at 5, one step per block.
  EXPECT_EQ(m_progress.Pos(), 5);
}

// Each file fails at a different stage, yet each keeps its block in the order of the names. Binary
// contents are stored whole. A locked, vanished or oversized file is stored with size 0, and the
// last file is stored unaffected by those before it.
TEST_F(IniPhaseTest, FilesThatCannotBeStoredWholeKeepTheirPlace) {
  File("Cfg/1-binary.ini", std::string("[x]\nk=v\n\0\x01\xFF\nafter=zero\n", 23));
  File("Cfg/2-locked.ini", "[locked]\n");
  File("Cfg/3-gone.ini", "[gone]\n");
  File("Cfg/4-huge.ini", "[huge]\n");
  // One byte over kMaxIniFileBytes makes the file too large to store. truncate extends the file
  // with zero bytes.
  ASSERT_EQ(::truncate(Host("Cfg/4-huge.ini").c_str(), off_t(kMaxIniFileBytes + 1)), 0);
  File("Cfg/5-last.ini", "[last]\n");
  CFaultInjectingFileSystem fs(m_machine.Fs());
  // The INI-file test may open it; storing it may not.
  fs.FailAfter(FsOp::kOpenForRead, 1, Status::AccessDenied("cannot open 2-locked.ini"), true, "locked");
  // Every status query of the "gone" file fails, so its block keeps its path with size and time
  // both zero.
  fs.FailAlways(FsOp::kGetFileStatus, Status::NotFound("3-gone.ini does not exist"), "gone");
  ASSERT_TRUE(Take(fs)) << m_messages.Messages().back();

  SnapshotDump d = Dump();
  ASSERT_EQ(d.iniBlocks.size(), 5u);
  // The binary block is stored whole, zero byte included.
  EXPECT_EQ(d.iniContents[0], std::string("[x]\nk=v\n\0\x01\xFF\nafter=zero\n", 23));
  // The locked file's status was read, so its time survives even though its contents do not.
  EXPECT_EQ(d.iniBlocks[1].size, 0u);  // unreadable
  EXPECT_EQ(d.iniBlocks[1].modified, 1000000000);
  EXPECT_EQ(d.iniBlocks[2].size, 0u);  // no status
  EXPECT_EQ(d.iniBlocks[2].modified, 0);
  EXPECT_EQ(d.iniBlocks[3].size, 0u);  // too large to hold
  EXPECT_EQ(d.iniBlocks[3].path, "C:\\Cfg\\4-huge.ini");
  EXPECT_EQ(d.iniContents[4], "[last]\n");
  EXPECT_LT(d.fileSize, uint64_t(1) << 20);
  // Binary contents read as text end at their first zero byte.
  EXPECT_EQ(ReadStoredIniItems(d.iniContents[0]), (std::vector<IniItem>{{"x", "k", "v"}}));
}

// The section name is the header line without its first and last characters, so "[Paths]x" gives
// "Paths]" and "[" gives an empty section. Keys and values keep their spaces, a line splits at its
// first '=', and a trailing '\r' is dropped. A last line with no line feed is not read.
// kWithEquals keeps only lines that hold '='; kAll keeps the others too, with an empty key.
TEST(IniText, LineRules) {
  const std::string text =
      "top=before any section\n"
      "[boot]\n"
      "shell=Explorer.exe\r\n"
      " spaced = kept \n"
      "NoEquals\n"
      "\r\n"
      "a=b=c\n"
      "[Paths]x\n"
      "=empty item\n"
      "[\n"
      "Case=Upper\n"
      "last=no line feed";
  EXPECT_EQ(SplitIniText(text, IniLines::kWithEquals),
            (std::vector<IniItem>{{"", "top", "before any section"},
                                  {"boot", "shell", "Explorer.exe"},
                                  {"boot", " spaced ", " kept "},
                                  {"boot", "a", "b=c"},
                                  {"Paths]", "", "empty item"},
                                  {"", "Case", "Upper"}}));
  EXPECT_EQ(SplitIniText(text, IniLines::kAll),
            (std::vector<IniItem>{{"", "top", "before any section"},
                                  {"boot", "shell", "Explorer.exe"},
                                  {"boot", " spaced ", " kept "},
                                  {"boot", "", "NoEquals"},
                                  {"boot", "a", "b=c"},
                                  {"Paths]", "", "empty item"},
                                  {"", "Case", "Upper"}}));
  EXPECT_TRUE(SplitIniText("", IniLines::kAll).empty());
  // "k=v" has no line feed, so it is a last line without one and nothing is read.
  EXPECT_TRUE(SplitIniText("k=v", IniLines::kAll).empty());
  // Text after a zero byte is not read.
  EXPECT_EQ(SplitIniText(std::string("[s]\nk=v\n\0x=y\n", 13), IniLines::kAll),
            (std::vector<IniItem>{{"s", "k", "v"}}));
  // Lines have no length limit.
  std::string longValue(5000, 'v');
  EXPECT_EQ(SplitIniText("k=" + longValue + "\n", IniLines::kWithEquals)[0].value, longValue);
}

// A live file reads with CRLF line ends. NoEquals and the last line without a line feed are
// dropped, as with kWithEquals. A missing file gives NotFound, and one over kMaxIniFileBytes gives
// NotSupported with its path in the message.
TEST(IniText, LiveFiles) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  WriteTestFile(t.Host("drive_c/live.ini"), "[s]\r\nk=v\r\nNoEquals\r\nlast=x");
  std::vector<IniItem> items;
  ASSERT_TRUE(ReadLiveIniItems(fs, "C:\\live.ini", items));
  EXPECT_EQ(items, (std::vector<IniItem>{{"s", "k", "v"}}));
  EXPECT_TRUE(ReadLiveIniItems(fs, "C:\\missing.ini", items).IsNotFound());
  // items was filled by the read above, so an empty list here shows that a failed read clears it.
  EXPECT_TRUE(items.empty());
  ASSERT_EQ(::mkfifo(t.Host("drive_c/pipe.ini").c_str(), 0644), 0);
  EXPECT_TRUE(ReadLiveIniItems(fs, "C:\\pipe.ini", items));  // lists as empty; never opened
  EXPECT_TRUE(items.empty());
  WriteTestFile(t.Host("drive_c/big.ini"), "[s]\nk=v\n");
  ASSERT_EQ(::truncate(t.Host("drive_c/big.ini").c_str(), off_t(kMaxIniFileBytes + 1)), 0);
  Status s = ReadLiveIniItems(fs, "C:\\big.ini", items);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported);
  EXPECT_NE(s.Message().find("C:\\big.ini"), std::string::npos);
  EXPECT_TRUE(items.empty());
}

// Four filler bytes put the block at offset 4, so each message's offset counts from the file's
// start. The time line starts at 4 + 9 = 13, after "C:\\a.ini" and its line feed, and the size
// line at 15, after "1\n". The good case's contents stop at the stated 4 bytes and leave "NEXT"
// unread.
TEST(IniText, DamagedBlocksAreRefusedWithTheirOffset) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  const std::string good = "XXXXC:\\a.ini\n1700000000\n4\n[a]\nNEXT";
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"good", good, nullptr},
      {"no line feed", "XXXXC:\\a.ini", "offset 4: the path of the INI block at 4: the line has no line feed"},
      {"time", "XXXXC:\\a.ini\n17x\n4\n[a]\n", "offset 13: the time of INI block C:\\a.ini is not a decimal number"},
      {"empty time", "XXXXC:\\a.ini\n\n4\n[a]\n", "offset 13: the time of INI block C:\\a.ini is not"},
      {"negative size", "XXXXC:\\a.ini\n1\n-4\n[a]\n", "offset 15: the size of INI block C:\\a.ini is not"},
      {"size past end", "XXXXC:\\a.ini\n1\n400\n[a]\n", "says 400 bytes of contents follow, but the file ends after 4"},
      {"size too long", "XXXXC:\\a.ini\n1\n" + std::string(40, '1') + "\n", "the line is longer than"},
  };
  for (const Case& c : cases) {
    WriteTestFile(t.Host("drive_c/s.dvs"), c.bytes);
    CSnapshotReader reader;
    ASSERT_TRUE(reader.Open(fs, "C:\\s.dvs"));
    IniBlockHeader h;
    Status s = ReadIniBlockHeader(reader, 4, h);
    // A case without an expected message must read whole.
    if (!c.message) {
      ASSERT_TRUE(s) << s.Message();
      std::string contents;
      ASSERT_TRUE(ReadIniBlockContents(reader, h, contents));
      EXPECT_EQ(contents, "[a]\n");
      EXPECT_EQ(h.modified, 1700000000);
      continue;
    }
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.what;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
  }
}

}  // namespace
