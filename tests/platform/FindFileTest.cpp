/*
 * Tests the listing side of CPrefixFileSystem: what FindFirst and Next report for each entry,
 * including dot entries, sizes, times, attributes and 8.3 short names. It covers stored DOS
 * attributes kept in extended attributes and pseudo file systems. It also covers symbolic link
 * cycles, entries that vanish mid-listing, unreadable directories, and very deep and very long
 * paths. Helpers collect a whole listing, index it by name, and probe for user extended attributes
 * so dependent tests can skip. Deep walks list each directory through a handle taken from the one
 * above, with the count of host directories kept open bounded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/HostFind.h"
#include "platform/LoopGuard.h"
#include "platform/ShortName.h"
#include "tests/TestUtil.h"

namespace {

// Collects FindFirst's entry and every one Next yields. On failure it returns an empty list and,
// if asked, the status, so callers can check NotFound or other codes.
std::vector<FindData> ListAll(CFileSystem& fs, const std::string& pattern, Status* status = nullptr) {
  std::vector<FindData> out;
  std::unique_ptr<CFindFile> find;
  FindData data;
  Status s = fs.FindFirst(pattern, find, data);
  if (status) *status = s;
  if (!s) return out;
  do out.push_back(data);
  while (find->Next(data));
  return out;
}

// Keyed on cFileName, so a repeated name would keep only its last entry.
std::map<std::string, FindData> ByName(const std::vector<FindData>& list) {
  std::map<std::string, FindData> m;
  for (const auto& d : list) m[d.cFileName] = d;
  return m;
}

// Sets and then removes a throwaway user attribute; if either call fails, the file system takes no
// user extended attributes and the caller skips.
bool CanSetXattr(const std::string& path) {
  return ::setxattr(path.c_str(), "user.test", "1", 1, 0) == 0 && ::removexattr(path.c_str(), "user.test") == 0;
}

}  // namespace

TEST(FindFileTest, ListsEntriesWithDotEntriesFindDataAndShortNames) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  WriteTestFile(t.Host("drive_c/App/readme.txt"), "hello");
  WriteTestFile(t.Host("drive_c/App/Long File Name.html"), "0123456789");
  WriteTestFile(t.Host("drive_c/App/.config"), "");
  ASSERT_TRUE(MakeHostDirs(t.Host("drive_c/App/Sub Dir")));
  timespec times[2] = {{1000000000, 0}, {1234567890, 500}};  // access, write
  ASSERT_EQ(::utimensat(AT_FDCWD, t.Host("drive_c/App/readme.txt").c_str(), times, 0), 0);

  std::vector<FindData> list = ListAll(fs, "C:\\app\\*.*");
  // Six entries: the two dot entries first, then readme.txt, the long name, .config and Sub Dir.
  // Only the order of the first two is relied on.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_STREQ(list[0].cFileName, ".");
  EXPECT_STREQ(list[1].cFileName, "..");
  EXPECT_EQ(list[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  auto m = ByName(list);

  const FindData& readme = m["readme.txt"];
  // A plain file reports only the archive attribute. A name starting with a dot adds hidden, and a
  // directory reports the directory bit without archive.
  EXPECT_EQ(readme.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(readme.nFileSizeLow, 5u);
  EXPECT_EQ(readme.nFileSizeHigh, 0u);
  // Nanoseconds become 100-nanosecond ticks counted from the Windows epoch: 500 ns is 5 ticks, so
  // the write time is 1234567890 × 10^7 + 5 + kFileTimeUnixEpoch.
  EXPECT_EQ(FileTimeToU64(readme.ftLastWriteTime), 1234567890ULL * 10000000 + 5 + kFileTimeUnixEpoch);
  EXPECT_EQ(FileTimeToU64(readme.ftLastAccessTime), 1000000000ULL * 10000000 + kFileTimeUnixEpoch);
  EXPECT_NE(FileTimeToU64(readme.ftCreationTime), 0u);
  EXPECT_STREQ(readme.cAlternateFileName, "");  // already an 8.3 name

  // Names that are not already 8.3 get a generated name. Spaces are dropped, the base is cut to
  // six characters plus ~1, and the extension is cut to three.
  EXPECT_STREQ(m["Long File Name.html"].cAlternateFileName, "LONGFI~1.HTM");
  EXPECT_STREQ(m["Sub Dir"].cAlternateFileName, "SUBDIR~1");
  EXPECT_EQ(m["Sub Dir"].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(m["Sub Dir"].nFileSizeLow, 0u);
  EXPECT_EQ(m[".config"].dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);

  // A drive root has no "." and ".." entries; patterns filter ignoring case.
  for (const auto& d : ListAll(fs, "C:\\*")) {
    EXPECT_STRNE(d.cFileName, ".");
    EXPECT_STRNE(d.cFileName, "..");
  }
  // *.HTML matches the lower-case .html file. A pattern matching nothing gives NotFound, as a
  // missing directory does, and the latter's message names the directory.
  std::vector<FindData> html = ListAll(fs, "C:\\App\\*.HTML");
  ASSERT_EQ(html.size(), 1u);
  EXPECT_STREQ(html[0].cFileName, "Long File Name.html");
  Status s;
  ListAll(fs, "C:\\App\\*.exe", &s);
  EXPECT_TRUE(s.IsNotFound());
  ListAll(fs, "C:\\Missing\\*.*", &s);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_NE(s.Message().find("C:\\Missing"), std::string::npos) << s.Message();
}

TEST(FindFileTest, SplitsLargeSizesIntoHighAndLowHalves) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  std::string path = t.Host("drive_c/big.bin");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, (off_t(5) << 32) + 7), 0);  // sparse: takes no disk space
  ::close(fd);
  FindData d;
  // Looked up in upper case, the entry still carries the name as stored on the host, and the size
  // (5 << 32) + 7 splits into a high word of 5 and a low word of 7.
  ASSERT_TRUE(fs.GetFileStatus("C:\\BIG.BIN", d));
  EXPECT_EQ(d.nFileSizeHigh, 5u);
  EXPECT_EQ(d.nFileSizeLow, 7u);
  EXPECT_STREQ(d.cFileName, "big.bin");
}

TEST(FindFileTest, AttributesFromModeNameAndDosAttrib) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  WriteTestFile(t.Host("drive_c/ro.txt"), "x");
  WriteTestFile(t.Host("drive_c/sys.dat"), "x");
  ASSERT_EQ(::chmod(t.Host("drive_c/ro.txt").c_str(), 0444), 0);
  // Mode 0444 shows up as the read-only attribute; SetAttributes with archive alone takes it away
  // again.
  EXPECT_EQ(fs.GetFileAttributes("C:\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fs.GetFileAttributes("C:\\nothing.txt"), INVALID_FILE_ATTRIBUTES);

  ASSERT_TRUE(fs.SetAttributes("C:\\ro.txt", FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(fs.GetFileAttributes("C:\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE);

  if (!CanSetXattr(t.Host("drive_c/sys.dat"))) GTEST_SKIP() << "no user extended attributes on this file system";
  // The stored text is parsed as hex, and its hidden and system bits are reported next to archive.
  ASSERT_EQ(::setxattr(t.Host("drive_c/sys.dat").c_str(), "user.DOSATTRIB", "0x26", 4, 0), 0);
  EXPECT_EQ(fs.GetFileAttributes("C:\\sys.dat"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  // Afterwards the stored text holds the hidden bit alone, yet read-only is still reported, so
  // read-only is not carried in that text. Setting 0 leaves plain archive.
  ASSERT_TRUE(fs.SetAttributes("C:\\sys.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  char buf[16] = {};
  ASSERT_GT(::getxattr(t.Host("drive_c/sys.dat").c_str(), "user.DOSATTRIB", buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "0x2");
  EXPECT_EQ(fs.GetFileAttributes("C:\\sys.dat"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(fs.SetAttributes("C:\\sys.dat", 0));
  EXPECT_EQ(fs.GetFileAttributes("C:\\sys.dat"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(FindFileTest, DosAttribTexts) {
  struct Case {
    std::string text;
    uint32_t bits;
  } cases[] = {{"0x21", 0x21}, {"0X2", 2}, {"0x", 0}, {"21", 0}, {std::string("0x22\0\x01\x02", 7), 0x22}, {"0xzz", 0}};
  // Only text starting with 0x or 0X is read, as hex, and anything after a NUL is ignored. A
  // missing prefix, no digits or a non-hex digit give 0.
  for (const auto& c : cases) EXPECT_EQ(ParseDosAttrib(c.text), c.bits) << c.text;
}

TEST(FindFileTest, NeverListsPseudoFileSystems) {
  EXPECT_TRUE(IsPseudoFileSystem("/proc"));
  EXPECT_TRUE(IsPseudoFileSystem("/proc/self"));
  EXPECT_TRUE(IsPseudoFileSystem("/sys"));
  EXPECT_TRUE(IsPseudoFileSystem("/dev"));
  EXPECT_FALSE(IsPseudoFileSystem("/usr"));
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  Status s;
  // A listing under a pseudo file system is refused with kNotSupported, while an ordinary host
  // directory reached through the same drive lists.
  ListAll(fs, "Z:\\proc\\*.*", &s);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported) << s.Message();
  EXPECT_FALSE(ListAll(fs, "Z:\\usr\\*.*", &s).empty()) << s.Message();
}

TEST(FindFileTest, LoopGuardStopsSymbolicLinkCycles) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  ASSERT_TRUE(MakeHostDirs(t.Host("drive_c/loop/a")));
  ASSERT_EQ(::symlink("..", t.Host("drive_c/loop/a/up").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", t.Host("drive_c/loop/dangling").c_str()), 0);

  // Walk the tree the way a scan does; the link back up must be entered once only.
  CLoopGuard guard;
  // Enter returns true the first time an identity is seen and false after that, so a directory
  // reached again through a link is not walked twice.
  int dirsEntered = 0, linksSeen = 0;
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    std::unique_ptr<CFindFile> find;
    FindData d;
    if (!fs.FindFirst(dir + "\\*.*", find, d)) return;
    do {
      std::string name = d.cFileName;
      if (name == "." || name == "..") continue;
      if (find->IsSymlink()) ++linksSeen;
      if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && guard.Enter(find->Identity())) {
        ++dirsEntered;
        walk(dir + "\\" + name);
      }
    } while (find->Next(d));
  };
  FindData root;
  ASSERT_TRUE(fs.GetFileStatus("C:\\loop", root));
  std::unique_ptr<CFindFile> find;
  FindData first;
  ASSERT_TRUE(fs.FindFirst("C:\\loop\\*.*", find, first));
  ASSERT_TRUE(guard.Enter(find->Identity()));  // "." of C:\loop
  walk("C:\\loop");
  EXPECT_EQ(dirsEntered, 1);  // a, but not a\up (= C:\loop again)
  EXPECT_EQ(linksSeen, 2);    // a\up and the dangling link, which is listed as a file
  // Looked up directly, the dangling link gives the same plain-file attributes it had in the
  // listing.
  EXPECT_EQ(fs.GetFileAttributes("C:\\loop\\dangling"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(FindFileTest, SkipsEntriesThatVanishAfterListing) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteTestFile(t.Host(std::string("drive_c/v/") + n), "x");
  std::unique_ptr<CFindFile> find;
  FindData d;
  // b.txt is removed after FindFirst has returned a.txt. Next passes over it and returns c.txt,
  // instead of an entry for a file that is gone.
  ASSERT_TRUE(fs.FindFirst("C:\\v\\*.txt", find, d));
  EXPECT_STREQ(d.cFileName, "a.txt");
  ASSERT_EQ(::unlink(t.Host("drive_c/v/b.txt").c_str()), 0);
  ASSERT_TRUE(find->Next(d));
  EXPECT_STREQ(d.cFileName, "c.txt");
  EXPECT_FALSE(find->Next(d));
}

TEST(FindFileTest, UnreadableDirectoryIsAClearError) {
  CTestPrefix t;
  ASSERT_TRUE(MakeHostDirs(t.Host("drive_c/locked")));
  // Mode 0 leaves the directory unreadable to anyone but root.
  ASSERT_EQ(::chmod(t.Host("drive_c/locked").c_str(), 0), 0);
  // 0: refused as it should be; 1: listed; 2: refused with another code or
  // a message without the directory's name. The message goes to stderr.
  auto listLocked = [&t]() -> int {
    CPrefixFileSystem fs(t.Prefix());
    Status s;
    ListAll(fs, "C:\\locked\\*.*", &s);
    if (s) return 1;
    std::fprintf(stderr, "%s\n", s.Message().c_str());
    return s.GetCode() == Status::Code::kAccessDenied && s.Message().find("locked") != std::string::npos ? 0 : 2;
  };
  int result;
  if (::geteuid() != 0) {
    result = listLocked();
  } else {
    // Root reads every directory: look as an ordinary user.
    ASSERT_EQ(::chmod(t.Dir().Path().c_str(), 0755), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // If dropping group or user fails, the child exits 99, which the final check counts as a
      // failure like any non-zero result.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::_exit(listLocked());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    result = WEXITSTATUS(status);
  }
  ::chmod(t.Host("drive_c/locked").c_str(), 0755);
  EXPECT_EQ(result, 0);
}

TEST(ShortNameTest, GeneratesUniqueShortNames) {
  std::vector<std::string> names = {"Program Files", "Program Files (x86)", "PROGRA~1", "a.b.c.txt", "readme.txt",
                                    ".profile", "verylongname.jpeg", "veryLongName2.jpeg", "x+y=z.doc", "ünïcode.txt"};
  std::vector<std::string> shortNames = MakeShortNames(names);
  // PROGRA~1 is already among the names, so the two Program Files names take ~2 and ~3, and names
  // already 8.3 get an empty short name. Characters 8.3 does not allow become underscores, one per
  // character even when multi-byte. Dots before the last are dropped, and so is a leading dot.
  std::vector<std::string> expected = {"PROGRA~2", "PROGRA~3", "", "ABC~1.TXT", "", "PROFIL~1",
                                       "VERYLO~1.JPE", "VERYLO~2.JPE", "X_Y_Z~1.DOC", "_N_COD~1.TXT"};
  EXPECT_EQ(shortNames, expected);
  // Per these cases, an 8.3 name has at most eight base characters, at most one dot, and no
  // spaces.
  EXPECT_TRUE(IsShortName("AUTOEXEC.BAT"));
  EXPECT_TRUE(IsShortName("readme"));
  EXPECT_FALSE(IsShortName("a.b.c"));
  EXPECT_FALSE(IsShortName("NINECHARS.TXT"));
  EXPECT_FALSE(IsShortName("a b.txt"));
}

TEST(FindFileTest, StoredAttributesOfLargeDirectoriesMatchSingleLookups) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  std::string dir = t.Host("drive_c/many");
  ASSERT_TRUE(MakeHostDirs(dir));
  if (!CanSetXattr(dir)) GTEST_SKIP() << "no user extended attributes on this file system";
  // Every seventh file gets stored attributes, which read back as hidden plus system.
  const int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) {
    std::string path = dir + "/f" + std::to_string(i);
    WriteTestFile(path, "");
    if (i % 7 == 0) {
      ASSERT_EQ(::setxattr(path.c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
    }
  }
  // Listings read the stored attributes ahead in the background; whole
  // listings and listings abandoned early must agree with single look-ups.
  for (int round = 0; round < 30; ++round) {
    std::unique_ptr<CFindFile> find;
    FindData d;
    ASSERT_TRUE(fs.FindFirst("C:\\many\\*.*", find, d));
    // Every third round stops after 5 + round entries, abandoning the listing while read-ahead may
    // still be running; round 3, for example, stops at 8. Other rounds go past the end, so seen
    // must reach kFiles.
    int seen = 0, stop = round % 3 == 0 ? 5 + round : kFiles + 2;
    do {
      std::string name = d.cFileName;
      if (name == "." || name == "..") continue;
      uint32_t expected = FILE_ATTRIBUTE_ARCHIVE;
      // The number after the f decides whether this file was given stored attributes.
      if (std::stoi(name.substr(1)) % 7 == 0) expected |= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
      ASSERT_EQ(d.dwFileAttributes, expected) << name;
      ++seen;
    } while (seen < stop && find->Next(d));
    EXPECT_EQ(seen, std::min(stop, kFiles));
  }
}

// A walk's listing of a subdirectory has no "." and ".."; an empty one is a
// listing without entries, a missing one NotFound: the same from the real
// file system and through a wrapper that only has FindFirstIn.
TEST(FindFileTest, EntriesOnlyListingsLeaveOutTheDotsAndTellEmptyFromGone) {
  CTestPrefix t;
  CPrefixFileSystem real(t.Prefix());
  CFaultInjectingFileSystem wrapped(real);
  WriteTestFile(t.Host("drive_c/top/full/b.txt"), "b");
  WriteTestFile(t.Host("drive_c/top/full/a.txt"), "a");
  ASSERT_EQ(::mkdir(t.Host("drive_c/top/empty").c_str(), 0755), 0);
  for (CFileSystem* fs : std::initializer_list<CFileSystem*>{&real, &wrapped}) {
    std::unique_ptr<CFindFile> top;
    FindData d;
    ASSERT_TRUE(fs->FindFirst("C:\\top\\*.*", top, d));
    // The handle of the listed folder is what ListEntriesIn opens the named subdirectory relative
    // to.
    std::shared_ptr<CDirHandle> dir = top->Directory();
    auto names = [&](const char* name, Status& s) {
      std::vector<std::string> out;
      std::unique_ptr<CFindFile> find;
      // The returned find yields its first entry from Next, not from the call itself, so an empty
      // directory simply ends at the first Next.
      s = fs->ListEntriesIn(dir, name, std::string("C:\\top\\") + name, find);
      FindData data;
      while (s && find->Next(data)) out.emplace_back(data.cFileName);
      return out;
    };
    Status s;
    // The files were written b first, yet come back as a.txt then b.txt.
    EXPECT_EQ(names("full", s), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(s) << s.Message();
    EXPECT_EQ(names("empty", s), std::vector<std::string>{});
    EXPECT_TRUE(s) << s.Message();
    names("gone", s);
    EXPECT_TRUE(s.IsNotFound()) << s.Message();
  }
}

// A walk lists each directory from the one above it, keeping every level it
// is inside: any depth is reached with a bounded number of descriptors, the
// levels closed on the way are opened again when the walk comes back up,
// and a directory replaced in between is refused rather than listed.
TEST(FindFileTest, ListingsFromListedDirectoriesReachAnyDepthWithFewDescriptors) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  const int kLevels = 300;
  std::string host = t.Host("drive_c/c");
  for (int i = 0; i < kLevels; ++i) {
    host += "/l" + std::to_string(i);
    WriteTestFile(host + "/s/x" + std::to_string(i) + ".txt", "x");
  }
  // The count is taken before the walk, so that growth can be bounded against it and the return to
  // it checked at the end.
  const size_t before = CHostDirectory::OpenCount();
  std::vector<std::shared_ptr<CDirHandle>> levels;
  std::vector<std::string> winDirs = {"C:\\c"};
  std::unique_ptr<CFindFile> find;
  FindData d;
  ASSERT_TRUE(fs.FindFirst("C:\\c\\*.*", find, d));
  // levels[0] is C:\c and levels[i + 1] is l<i>. Each handle keeps its level usable after the find
  // that produced it is reset.
  levels.push_back(find->Directory());
  ASSERT_NE(levels.back(), nullptr);
  for (int i = 0; i < kLevels; ++i) {
    std::string name = "l" + std::to_string(i);
    winDirs.push_back(winDirs.back() + "\\" + name);
    // Each level is listed by name from its parent's handle, so the full path is never handed to
    // the host, and the open count stays under kMaxOpenDirectories however deep the walk goes.
    Status s = fs.FindFirstIn(levels.back(), name, winDirs.back() + "\\*.*", find, d);
    ASSERT_TRUE(s) << s.Message();
    levels.push_back(find->Directory());
    find.reset();
    EXPECT_LE(CHostDirectory::OpenCount(), before + CHostDirectory::kMaxOpenDirectories);
  }
  // Back up, listing the other subdirectory of each level.
  for (int i = kLevels; i-- > 0;) {
    // Going back up reuses handles whose host directories may have been closed on the way down;
    // listing from them opens them again, and each s holds just its x<i>.txt.
    Status s = fs.FindFirstIn(levels[size_t(i) + 1], "s", winDirs[size_t(i) + 1] + "\\s\\*.*", find, d);
    ASSERT_TRUE(s) << s.Message();
    std::vector<std::string> names;
    do names.push_back(d.cFileName);
    while (find->Next(d));
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "x" + std::to_string(i) + ".txt"}));
    EXPECT_LE(CHostDirectory::OpenCount(), before + CHostDirectory::kMaxOpenDirectories);
  }
  find.reset();

  // l250, used longest ago, is closed by now; another directory takes its
  // name.
  std::string l250 = host.substr(0, host.find("/l251/"));
  ASSERT_EQ(::rename(l250.c_str(), (l250 + "-old").c_str()), 0);
  ASSERT_TRUE(MakeHostDirs(l250 + "/s"));
  Status s = fs.FindFirstIn(levels[251], "s", winDirs[251] + "\\s\\*.*", find, d);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find("replaced"), std::string::npos) << s.Message();
  find.reset();
  levels.clear();
  // Once every handle and find is released, no host directory opened here stays open.
  EXPECT_EQ(CHostDirectory::OpenCount(), before);
}

// Paths longer than the host takes in one piece are listed, read and
// looked at piece by piece.
TEST(FindFileTest, PathsLongerThanTheHostTakesAreListedAndRead) {
  CTestPrefix t;
  CPrefixFileSystem fs(t.Prefix());
  std::vector<std::string> parts;
  std::string win = "C:\\long", host = t.Host("drive_c/long");
  // Twenty names of 250 characters each push the host path past PATH_MAX.
  for (int i = 0; i < 20; ++i) {
    parts.push_back(std::string(250, char('a' + i)));
    win += "\\" + parts.back();
    host += "/" + parts.back();
  }
  ASSERT_GT(host.size(), size_t(PATH_MAX));
  ASSERT_TRUE(MakeHostDirs(t.Host("drive_c/long")));
  CDeepTreeGuard cleanup(t.Host("drive_c/long"), parts[0]);
  // The file is made through a descriptor opened down the deep tree, because the whole path cannot
  // go to the host in one call.
  int fd = OpenDeepDirectory(t.Host("drive_c/long"), parts, true);
  ASSERT_GE(fd, 0);
  WriteFileAt(fd, "f.txt", "hello");
  ::close(fd);

  std::vector<FindData> list = ListAll(fs, win + "\\*.*");
  // The two dot entries plus f.txt.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_STREQ(list[2].cFileName, "f.txt");
  FindData status;
  ASSERT_TRUE(fs.GetFileStatus(win + "\\f.txt", status));
  EXPECT_EQ(status.nFileSizeLow, 5u);
  std::unique_ptr<CReadableFile> reader;
  Status s = fs.OpenForRead(win + "\\f.txt", reader);
  ASSERT_TRUE(s) << s.Message();
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(reader->Read(buf, sizeof buf, got));
  EXPECT_EQ(std::string(buf, got), "hello");
  struct stat st;
  // StatHostPath takes the full over-long host path as well.
  ASSERT_EQ(StatHostPath(host + "/f.txt", st, false), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(fs.GetFileAttributes(win + "\\missing.txt"), INVALID_FILE_ATTRIBUTES);
}
