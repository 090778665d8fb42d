// Removable media by the kernel's flag, in a folder laid out like /sys, and
// the temporary copy of a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/RemovableMedia.h"
#include "tests/TestUtil.h"

namespace {

TEST(RemovableMediaTest, TheKernelsFlagOfTheDeviceOrItsDisk) {
  CTempDir dir;
  const std::string file = dir / "setup";
  WriteTestFile(file, "program");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  struct Case {
    const char* what;
    std::string flagFile;  // relative to the fake /sys; "" for none
    const char* flag;
    bool removable;
  } cases[] = {
      {"a removable disk", "dev/block/" + device + "/removable", "1\n", true},
      {"a fixed disk", "dev/block/" + device + "/removable", "0\n", false},
      {"a partition of a removable disk", "dev/block/removable", "1\n", true},
      {"no flag at all", "", "", false},
  };
  for (const Case& c : cases) {
    CTempDir sys;
    ASSERT_TRUE(MakeHostDirs(sys / ("dev/block/" + device)));
    if (!c.flagFile.empty()) WriteTestFile(sys / c.flagFile, c.flag);
    EXPECT_EQ(IsOnRemovableMedia(file, sys.Path()), c.removable) << c.what;
  }
  EXPECT_FALSE(IsOnRemovableMedia(dir / "missing"));
}

TEST(RemovableMediaTest, TemporaryCopyHoldsTheProgramPart) {
  CTempDir dir;
  const std::string oldTmp = GetEnv("TMPDIR");
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  WriteTestFile(dir / "setup", "PROGRAMpackage data");
  std::string copy;
  ASSERT_TRUE(MakeTemporaryProgramCopy(dir / "setup", 7, copy));
  EXPECT_EQ(copy.rfind(dir / "_inst", 0), 0u) << copy;
  EXPECT_EQ(ReadTestFile(copy), "PROGRAM");
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // A second copy gets a name of its own; a short file is refused and
  // leaves nothing behind.
  std::string second;
  ASSERT_TRUE(MakeTemporaryProgramCopy(dir / "setup", 7, second));
  EXPECT_NE(second, copy);
  std::string failed;
  EXPECT_FALSE(MakeTemporaryProgramCopy(dir / "setup", 1000, failed));
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(MakeTemporaryProgramCopy(dir / "missing", 7, failed));
  if (oldTmp.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", oldTmp.c_str(), 1);
}

}  // namespace
