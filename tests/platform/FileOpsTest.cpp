/*
 * Exercises CPrefixFileSystem, which maps Windows-style paths onto a test prefix on the host,
 * through creating directories, writing, copying, moving and deleting files, temp files and the
 * program directory. It also checks CFaultInjectingFileSystem wrapped around it. Two local helpers
 * read a whole file through the abstraction and write one with Append, Sync and Close. Paths match
 * without regard to case, and each failure is checked by its Status code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "tests/TestUtil.h"

namespace {
std::string ReadAll(CFileSystem& fs, const std::string& path) {
  std::unique_ptr<CReadableFile> f;
  Status s = fs.OpenForRead(path, f);
  EXPECT_TRUE(s) << s.Message();
  if (!s) return std::string();
  std::string out;
  char buf[3];  // small, so that reads loop
  // The loop stops at the first failed Read or at a read of zero bytes, which marks the end of the
  // file.
  size_t got = 0;
  while (f->Read(buf, sizeof buf, got) && got > 0) out.append(buf, got);
  return out;
}

// Each step runs only if the previous one succeeded, so the returned status is that of the first
// step that failed.
Status WriteAll(CFileSystem& fs, const std::string& path, const std::string& text) {
  std::unique_ptr<CWritableFile> f;
  Status s = fs.OpenForWrite(path, f);
  if (s) s = f->Append(text);
  if (s) s = f->Sync();
  if (s) s = f->Close();
  return s;
}
}  // namespace

TEST(FileOpsTest, CreateWriteCopyMoveDelete) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  ASSERT_TRUE(fs.CreateDirectory("C:\\Data"));
  // Names that differ only in case refer to the same directory, so this is a duplicate; a missing
  // parent gives NotFound rather than being created.
  EXPECT_EQ(fs.CreateDirectory("c:\\DATA").GetCode(), Status::Code::kAlreadyExists);
  EXPECT_TRUE(fs.CreateDirectory("C:\\No\\Parent").IsNotFound());

  ASSERT_TRUE(WriteAll(fs, "C:\\data\\a.txt", "hello world"));
  EXPECT_EQ(ReadTestFile(t.Host("drive_c/Data/a.txt")), "hello world");  // found the existing folder's case
  EXPECT_EQ(ReadAll(fs, "C:\\DATA\\A.TXT"), "hello world");

  FILETIME old = FileTimeFromUnix(946684800, 0);  // 2000-01-01
  ASSERT_TRUE(fs.SetFileTimes("C:\\Data\\a.txt", nullptr, nullptr, &old));
  // With the third argument true, the copy refuses an existing target, as the next check shows;
  // false lets it overwrite.
  ASSERT_TRUE(fs.CopyFile("C:\\Data\\a.txt", "C:\\Data\\b.txt", true));
  FindData copy;
  ASSERT_TRUE(fs.GetFileStatus("C:\\Data\\b.txt", copy));
  EXPECT_EQ(copy.ftLastWriteTime, old);  // copies keep the last-write time, as on Windows
  EXPECT_EQ(fs.CopyFile("C:\\Data\\a.txt", "C:\\Data\\b.txt", true).GetCode(), Status::Code::kAlreadyExists);
  ASSERT_TRUE(WriteAll(fs, "C:\\Data\\c.txt", "other"));
  ASSERT_TRUE(fs.CopyFile("C:\\Data\\c.txt", "C:\\Data\\b.txt", false));
  EXPECT_EQ(ReadAll(fs, "C:\\Data\\b.txt"), "other");

  // For MoveFile the flag works the other way round: false refuses an existing target, true
  // replaces it.
  EXPECT_EQ(fs.MoveFile("C:\\Data\\a.txt", "C:\\Data\\b.txt", false).GetCode(), Status::Code::kAlreadyExists);
  ASSERT_TRUE(fs.MoveFile("C:\\Data\\a.txt", "C:\\Data\\b.txt", true));
  EXPECT_EQ(ReadAll(fs, "C:\\Data\\b.txt"), "hello world");
  EXPECT_EQ(fs.GetFileAttributes("C:\\Data\\a.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(fs.MoveFile("C:\\Data\\gone.txt", "C:\\Data\\x.txt", true).IsNotFound());

  // Read-only files and directories are not deleted by DeleteFile.
  ASSERT_TRUE(fs.SetAttributes("C:\\Data\\b.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fs.DeleteFile("C:\\Data\\b.txt").GetCode(), Status::Code::kAccessDenied);
  ASSERT_TRUE(fs.SetAttributes("C:\\Data\\b.txt", 0));
  ASSERT_TRUE(fs.DeleteFile("C:\\Data\\b.txt"));
  // A directory passed to DeleteFile is also refused with kAccessDenied, and RemoveDirectory
  // removes it only once it is empty.
  EXPECT_EQ(fs.DeleteFile("C:\\Data").GetCode(), Status::Code::kAccessDenied);
  EXPECT_FALSE(fs.RemoveDirectory("C:\\Data"));  // not empty
  ASSERT_TRUE(fs.DeleteFile("C:\\Data\\c.txt"));
  ASSERT_TRUE(fs.RemoveDirectory("C:\\Data"));
  EXPECT_TRUE(fs.DeleteFile("C:\\Data\\c.txt").IsNotFound());
}

TEST(FileOpsTest, TempFilesAndProgramDirectory) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  std::string temp;
  ASSERT_TRUE(fs.GetTempPath(temp));
  EXPECT_EQ(temp, "C:\\users\\" + t.Prefix().UserName() + "\\Temp");
  std::string a, b;
  // Only the first three characters of the prefix go into the name, which ends in .tmp. Each call
  // makes a distinct name and creates the file empty, so it shows just the archive attribute.
  ASSERT_TRUE(fs.GetTempFileName(temp, "dvsnap", a));
  ASSERT_TRUE(fs.GetTempFileName(temp, "dvsnap", b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(temp + "\\dvs", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  EXPECT_EQ(fs.GetFileAttributes(a), FILE_ATTRIBUTE_ARCHIVE);  // created, empty

  std::string progDir, host;
  ASSERT_TRUE(fs.GetProgramDirectory(progDir));
  ASSERT_TRUE(fs.ToHostPath(progDir, host));
  EXPECT_EQ(host, ProgramDir());
}

TEST(FaultInjectionTest, FailsChosenCallsAndPassesTheRest) {
  CTestPrefix t;
  CPrefixFileSystem real(t.Prefix());
  CFaultInjectingFileSystem fs(real);

  // A full disk on the third write of one file.
  fs.FailAfter(FsOp::kWrite, 2, Status::DiskFull("disk full"));
  std::unique_ptr<CWritableFile> f;
  ASSERT_TRUE(fs.OpenForWrite("C:\\out.bin", f));
  EXPECT_TRUE(f->Append("a"));
  EXPECT_TRUE(f->Append("b"));
  Status s = f->Append("c");
  EXPECT_EQ(s.GetCode(), Status::Code::kDiskFull);
  EXPECT_TRUE(f->Append("d"));  // once only
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(ReadTestFile(t.Host("drive_c/out.bin")), "abd");
  EXPECT_EQ(fs.Calls(FsOp::kWrite), 4);

  // A listing that fails for one directory only, every time.
  fs.Reset();
  WriteTestFile(t.Host("drive_c/good/x.txt"), "x");
  WriteTestFile(t.Host("drive_c/bad/y.txt"), "y");
  fs.FailAlways(FsOp::kFindFirst, Status::AccessDenied("denied"), "\\BAD\\");
  std::unique_ptr<CFindFile> find;
  FindData d;
  EXPECT_TRUE(fs.FindFirst("C:\\good\\*.*", find, d));
  EXPECT_EQ(fs.FindFirst("C:\\bad\\*.*", find, d).GetCode(), Status::Code::kAccessDenied);
  EXPECT_EQ(fs.FindFirst("C:\\Bad\\*.*", find, d).GetCode(), Status::Code::kAccessDenied);

  // A listing cut short after two entries.
  fs.Reset();
  // FindFirst is not counted as a kFindNext call, so the first Next passes and the second fails,
  // ending the listing.
  fs.FailAfter(FsOp::kFindNext, 1, Status::IOError("gone"));
  ASSERT_TRUE(fs.FindFirst("C:\\good\\*.*", find, d));  // "."
  EXPECT_TRUE(find->Next(d));                           // ".."
  EXPECT_FALSE(find->Next(d));
}
