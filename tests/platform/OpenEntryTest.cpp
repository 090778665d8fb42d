// Opening the entries of a listing where they were listed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "tests/TestUtil.h"

namespace {

std::string ReadAll(CReadableFile& file) {
  std::string text;
  char buf[64];
  for (;;) {
    size_t got = 0;
    if (!file.Read(buf, sizeof buf, got) || got == 0) return text;
    text.append(buf, got);
  }
}

// Opens every entry of the listing of pattern; name -> contents, or the
// error code for entries that cannot be opened.
std::map<std::string, std::string> OpenEach(CFileSystem& fs, const std::string& pattern) {
  std::map<std::string, std::string> out;
  std::unique_ptr<CFindFile> find;
  FindData d;
  if (!fs.FindFirst(pattern, find, d)) return out;
  do {
    std::unique_ptr<CReadableFile> file;
    Status s = find->OpenEntry(file);
    out[d.cFileName] = s ? ReadAll(*file) + " (" + std::to_string(file->Size()) + ")"
                         : "error " + std::to_string(int(s.GetCode()));
  } while (find->Next(d));
  return out;
}

TEST(OpenEntryTest, OpensRegularFilesOnly) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  WriteTestFile(t.Host("drive_c/a.txt"), "first");
  WriteTestFile(t.Host("drive_c/Dir/b.txt"), "second");
  ASSERT_EQ(::mkfifo(t.Host("drive_c/Dir/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("b.txt", t.Host("drive_c/Dir/link").c_str()), 0);
  const std::string accessDenied = "error " + std::to_string(int(Status::Code::kAccessDenied));

  // The root lists no "." entries: its first entry is a file.
  std::map<std::string, std::string> root = OpenEach(fs, "C:\\*.*");
  EXPECT_EQ(root["a.txt"], "first (5)");
  EXPECT_EQ(root["Dir"], accessDenied);
  std::map<std::string, std::string> dir = OpenEach(fs, "C:\\Dir\\*.*");
  EXPECT_EQ(dir["b.txt"], "second (6)");
  EXPECT_EQ(dir["link"], "second (6)");
  EXPECT_EQ(dir["pipe"], accessDenied);  // refused at once, never waits for a writer
  EXPECT_EQ(dir["."], accessDenied);
}

TEST(OpenEntryTest, FaultsApplyAsToOpenForRead) {
  CTestPrefix t;
  CPrefixFileSystem base(t.Prefix());
  WriteTestFile(t.Host("drive_c/a.txt"), "first");
  WriteTestFile(t.Host("drive_c/b.txt"), "second");
  CFaultInjectingFileSystem fs(base);
  fs.FailAlways(FsOp::kOpenForRead, Status::AccessDenied("refused"), "C:\\b.txt");
  fs.FailAlways(FsOp::kRead, Status::IOError("bad sector"), "C:\\a.txt");
  std::map<std::string, std::string> root = OpenEach(fs, "C:\\*.*");
  EXPECT_EQ(root["a.txt"], " (5)");  // opened; its reads fail
  EXPECT_EQ(root["b.txt"], "error " + std::to_string(int(Status::Code::kAccessDenied)));
  EXPECT_GE(fs.Calls(FsOp::kOpenForRead), 2);
}

}  // namespace
