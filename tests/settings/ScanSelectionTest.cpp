// The rules behind the configuration pages: drive markers, which directory
// may be added, content extensions, registry roots, and moving the snapshot
// to a new backup directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/SnapshotEngine.h"
#include "platform/HostFile.h"
#include "settings/ScanSelection.h"
#include "talk/Messages.h"
#include "tests/TestUtil.h"

namespace {

using List = std::vector<std::string>;

TEST(ScanSelectionTest, DriveMarkersStandForTheFixedDisksAndReplaceTheirDirectories) {
  auto fixedCD = [](char letter) { return letter == 'C' || letter == 'D'; };
  List list = {"\\\\server\\share", "c:\\Programme", "E:\\Data"};
  ApplyFixedDiskMarkers(list, fixedCD);
  EXPECT_EQ(list, (List{"[-C-]", "[-D-]", "\\\\server\\share", "E:\\Data"}));
  // Applied twice, the markers stay once.
  ApplyFixedDiskMarkers(list, fixedCD);
  EXPECT_EQ(list, (List{"[-C-]", "[-D-]", "\\\\server\\share", "E:\\Data"}));
  RemoveFixedDiskMarkers(list);
  EXPECT_EQ(list, (List{"\\\\server\\share", "E:\\Data"}));
}

TEST(ScanSelectionTest, AFolderIsRefusedOnlyWhenAListedEntryIsItOrLiesBelowIt) {
  const struct {
    const char* path;
    const char* dir;
    bool within;
  } cases[] = {
      {"C:\\A", "C:\\A", true},        {"c:\\a\\B", "C:\\A", true},   {"C:\\AB", "C:\\A", false},
      {"C:\\A", "C:\\A\\", true},      {"C:\\A\\B", "C:\\", true},    {"C:\\A", "C:\\A\\B", false},
      {"D:\\A", "C:\\A", false},       {"C:\\A.old", "C:\\A", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathIsWithin(c.path, c.dir), c.within) << c.path << " in " << c.dir;

  List list = {"[-C-]", "C:\\AB", "D:\\Tools\\Bin"};
  EXPECT_EQ(ListedEntryCovering(list, "C:\\A"), "");
  EXPECT_EQ(ListedEntryCovering(list, "d:\\tools"), "D:\\Tools\\Bin");
  EXPECT_EQ(ListedEntryCovering(list, "[-C-]"), "");  // markers are no directories
}

TEST(ScanSelectionTest, TwentyDirectoriesAreCollectedWhateverMarkersAreListed) {
  List list = {"[-C-]", "[-D-]"};
  for (int i = 0; i < 21; ++i) list.push_back("E:\\Dir" + std::to_string(i));
  EXPECT_EQ(CountScanDirectories(list), 21);
  auto slots = CollectScanDirSlots(list);
  EXPECT_EQ(slots.front(), "E:\\Dir0");
  EXPECT_EQ(slots.back(), "E:\\Dir19");
  slots = CollectScanDirSlots({"E:\\One"});
  EXPECT_EQ(slots[0], "E:\\One");
  EXPECT_EQ(slots[1], "");
}

TEST(ScanSelectionTest, ContentExtensionsKeepEveryItem) {
  EXPECT_EQ(SplitContentExtensions("LOG,CFG,TXT"), (List{"LOG", "CFG", "TXT"}));
  EXPECT_EQ(SplitContentExtensions("LOG,,CFG,"), (List{"LOG", "CFG"}));
  EXPECT_EQ(SplitContentExtensions(""), List{});
  EXPECT_EQ(JoinContentExtensions({"LOG", "TXT"}), "LOG,TXT,");
  EXPECT_EQ(CleanExtension(".txt"), "txt");
  EXPECT_EQ(CleanExtension("txt"), "txt");
}

TEST(ScanSelectionTest, RegistryRootsAsText) {
  EXPECT_EQ(RegistryRootsText({true, true, true, true, true}), kAllRegistryRoots);
  EXPECT_EQ(RegistryRootsText({false, false, true, false, true}), "0204");
  EXPECT_EQ(RegistryRootsText({}), "");
  EXPECT_STREQ(RegistryRootName(0), "HKEY_CLASSES_ROOT");
  EXPECT_STREQ(RegistryRootName(4), "HKEY_CURRENT_CONFIG");
}

// A machine whose drive D: lies on a tmpfs (/dev/shm) and C: on the disk
// of the temporary directory, so that a move between them crosses file
// systems; E: is a second name of C:'s folder Snap.
class SnapshotMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_shm = "/dev/shm/sentrack-move-" + std::to_string(::getpid());
    ASSERT_TRUE(MakeHostDirs(m_shm + "/New"));
    ASSERT_TRUE(MakeHostDirs(m_prefix.Host("drive_c/Snap")));
    ASSERT_EQ(::symlink(m_shm.c_str(), m_prefix.Host("dosdevices/d:").c_str()), 0);
    ASSERT_EQ(::symlink(m_prefix.Host("drive_c/Snap").c_str(), m_prefix.Host("dosdevices/e:").c_str()), 0);
    m_fs = std::make_unique<CPrefixFileSystem>(m_prefix.Prefix());
  }
  void TearDown() override {
    ::unlink((m_shm + "/New/snapshot.dvs").c_str());
    ::rmdir((m_shm + "/New").c_str());
    ::rmdir(m_shm.c_str());
  }
  std::string Read(const std::string& host) {
    std::string text;
    return ReadHostFile(host, text) ? text : "<missing>";
  }

  CTestPrefix m_prefix;
  std::string m_shm;
  std::unique_ptr<CPrefixFileSystem> m_fs;
  CScriptedMessageBox m_messages;
};

TEST_F(SnapshotMoveTest, MovesAcrossFileSystemsAndAsksBeforeReplacing) {
  WriteTestFile(m_prefix.Host("drive_c/Snap/snapshot.dvs"), "old snapshot");
  ASSERT_TRUE(MoveSnapshotFileTo(*m_fs, m_messages, "C:\\Snap", "D:\\New"));
  EXPECT_EQ(Read(m_shm + "/New/snapshot.dvs"), "old snapshot");
  EXPECT_EQ(Read(m_prefix.Host("drive_c/Snap/snapshot.dvs")), "<missing>");
  EXPECT_TRUE(m_messages.History().empty());

  // Back, over a snapshot there: No keeps both, Yes replaces.
  WriteTestFile(m_prefix.Host("drive_c/Snap/snapshot.dvs"), "other snapshot");
  m_messages.Answer(MsgAnswer::kNo);
  ASSERT_TRUE(MoveSnapshotFileTo(*m_fs, m_messages, "D:\\New", "C:\\Snap"));
  ASSERT_EQ(m_messages.History().size(), 1u);
  EXPECT_EQ(m_messages.History()[0].text, FormatString(kTextReplaceSnapshot, {"C:\\Snap", "D:\\New"}));
  EXPECT_EQ(Read(m_shm + "/New/snapshot.dvs"), "old snapshot");
  EXPECT_EQ(Read(m_prefix.Host("drive_c/Snap/snapshot.dvs")), "other snapshot");
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(MoveSnapshotFileTo(*m_fs, m_messages, "D:\\New", "C:\\Snap"));
  EXPECT_EQ(Read(m_prefix.Host("drive_c/Snap/snapshot.dvs")), "old snapshot");
  EXPECT_EQ(Read(m_shm + "/New/snapshot.dvs"), "<missing>");
}

TEST_F(SnapshotMoveTest, TwoNamesOfOneFolderKeepTheSnapshot) {
  WriteTestFile(m_prefix.Host("drive_c/Snap/snapshot.dvs"), "the snapshot");
  for (const char* other : {"c:\\SNAP", "E:\\", "E:"}) {
    ASSERT_TRUE(MoveSnapshotFileTo(*m_fs, m_messages, "C:\\Snap", other)) << other;
    EXPECT_EQ(Read(m_prefix.Host("drive_c/Snap/snapshot.dvs")), "the snapshot") << other;
  }
  EXPECT_TRUE(m_messages.History().empty());
  // The platform's move itself never copies a file over itself.
  ASSERT_TRUE(m_fs->MoveFile("C:\\Snap\\snapshot.dvs", "E:\\snapshot.dvs", true));
  EXPECT_EQ(Read(m_prefix.Host("drive_c/Snap/snapshot.dvs")), "the snapshot");
}

TEST_F(SnapshotMoveTest, AFailedMoveIsToldAndKeepsTheSnapshot) {
  WriteTestFile(m_prefix.Host("drive_c/Snap/snapshot.dvs"), "the snapshot");
  Status s = MoveSnapshotFileTo(*m_fs, m_messages, "C:\\Snap", "D:\\Missing");
  EXPECT_FALSE(s);
  EXPECT_TRUE(s.WasShown());
  ASSERT_EQ(m_messages.History().size(), 1u);
  EXPECT_NE(m_messages.History()[0].text.find("D:\\Missing\\snapshot.dvs"), std::string::npos);
  EXPECT_EQ(Read(m_prefix.Host("drive_c/Snap/snapshot.dvs")), "the snapshot");
  // Nothing to move is no failure.
  EXPECT_TRUE(MoveSnapshotFileTo(*m_fs, m_messages, "D:\\New", "C:\\Snap"));
}

}  // namespace
