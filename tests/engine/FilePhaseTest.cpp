// The file phase of a snapshot: a tree built in the test is recorded and
// read back record by record, with the entries a scan must survive.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "engine/FileRecord.h"
#include "engine/FileScan.h"
#include "talk/ScriptedProgress.h"
#include "engine/SnapshotEngine.h"
#include "platform/FaultInjection.h"
#include "platform/WinPath.h"
#include "tests/engine/CoreTestUtil.h"
#include "tests/engine/SnapshotDump.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

// A PE file whose version resource holds one string table (key, e.g.
// "040904B0") with a FileVersion string.
std::string PeWithVersion(const std::u16string& table, const std::u16string& version) {
  std::string b;
  auto put16 = [](std::string& s, size_t at, uint16_t v) {
    if (s.size() < at + 2) s.resize(at + 2, '\0');
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
  };
  auto put32 = [&](std::string& s, size_t at, uint32_t v) {
    put16(s, at, uint16_t(v));
    put16(s, at + 2, uint16_t(v >> 16));
  };
  auto align = [](std::string& s) { s.resize((s.size() + 3) & ~size_t(3), '\0'); };
  // A node: length, value length, type, key, padding, value, children.
  std::function<void(std::string&, const std::u16string&, uint16_t, uint16_t, const std::string&,
                     const std::function<void(std::string&)>&)>
      node = [&](std::string& out, const std::u16string& key, uint16_t valueLength, uint16_t type,
                 const std::string& value, const std::function<void(std::string&)>& children) {
        align(out);
        size_t begin = out.size();
        put16(out, begin + 2, valueLength);
        put16(out, begin + 4, type);
        for (char16_t c : key) put16(out, out.size(), c);
        put16(out, out.size(), 0);
        align(out);
        out += value;
        if (children) children(out);
        put16(out, begin, uint16_t(out.size() - begin));
      };
  std::string text;
  for (char16_t c : version) put16(text, text.size(), c);
  put16(text, text.size(), 0);
  node(b, u"VS_VERSION_INFO", 0, 0, "", [&](std::string& o) {
    node(o, u"StringFileInfo", 0, 1, "", [&](std::string& o2) {
      node(o2, table, 0, 1, "", [&](std::string& o3) {
        node(o3, u"FileVersion", uint16_t(version.size() + 1), 1, text, nullptr);
      });
    });
  });
  // Headers, one section ".rsrc" at 0x200 (RVA 0x1000) with the resource
  // directory type 16 -> id 1 -> language 0x409 -> data entry -> block.
  std::string f(0x200, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, 0x40);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  put16(f, 0x44, 0x14C);
  put16(f, 0x46, 1);
  put16(f, 0x54, 224);
  put16(f, 0x56, 0x2102);
  size_t opt = 0x58;
  put16(f, opt, 0x10B);
  put32(f, opt + 92, 16);
  size_t rsrcSize = 0x58 + b.size();
  put32(f, opt + 96 + 16, 0x1000);
  put32(f, opt + 96 + 20, uint32_t(rsrcSize));
  size_t sec = opt + 224;
  std::memcpy(&f[sec], ".rsrc\0\0\0", 8);
  put32(f, sec + 8, uint32_t(rsrcSize));
  put32(f, sec + 12, 0x1000);
  put32(f, sec + 16, uint32_t((rsrcSize + 0x1FF) & ~size_t(0x1FF)));
  put32(f, sec + 20, 0x200);
  std::string r(0x58, '\0');
  auto dir = [&](size_t at, uint32_t id, uint32_t target) {
    put16(r, at + 14, 1);
    put32(r, at + 16, id);
    put32(r, at + 20, target);
  };
  dir(0x00, 16, 0x80000018);
  dir(0x18, 1, 0x80000030);
  dir(0x30, 0x409, 0x48);
  put32(r, 0x48, 0x1000 + 0x58);
  put32(r, 0x4C, uint32_t(b.size()));
  r += b;
  r.resize((r.size() + 0x1FF) & ~size_t(0x1FF), '\0');
  return f + r;
}

uint32_t Crc(const std::string& bytes) {
  return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Turns the debug trace on for one test and reads what it wrote.
class CTraceOn {
 public:
  explicit CTraceOn(CFileSystem& fs) : m_fs(fs) {
    TraceSwitches all;
    all.fill(true);
    ProcessTrace().SetFileSystem(&fs);
    ProcessTrace().SetSwitches(all);
  }
  ~CTraceOn() {
    ProcessTrace().SetSwitches(TraceSwitches{});
    ProcessTrace().SetFileSystem(nullptr);
  }
  std::string Text(const CTestMachine& machine) const {
    std::string text;
    ReadHostFile(machine.Host("drive_c/DEBUG.TXT"), text);
    return text;
  }

 private:
  CFileSystem& m_fs;
};

// A machine whose snapshot scans the directories given, nothing else, and
// keeps snapshots in C:\Snaps (left out of the scans by an ignore pattern).
class FilePhaseTest : public ::testing::Test {
 protected:
  FilePhaseTest() : m_settings(m_machine.Registry()) {
    m_settings.LoadSnapshotSelection();
    EXPECT_TRUE(m_settings.SetScanFiles(true));
    EXPECT_TRUE(m_settings.SetAllFixedDisks(false));
    EXPECT_TRUE(m_settings.SetRegistryToScan(""));
    EXPECT_TRUE(m_settings.SetIncludeCrc(true));
    EXPECT_TRUE(m_settings.SetIncludeVersion(true));
    EXPECT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Snaps")));
    EXPECT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
  }
  void ScanDirs(std::vector<std::string> dirs) {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(m_settings.SetFileScanDir(i, i < int(dirs.size()) ? dirs[size_t(i)] : ""));
  }
  std::string Host(const std::string& relative) const { return m_machine.Host("drive_c/" + relative); }
  void File(const std::string& relative, const std::string& text) { WriteTestFile(Host(relative), text); }
  void Dir(const std::string& relative) { ASSERT_TRUE(MakeHostDirs(Host(relative))); }
  // An empty file in an existing directory, made quickly.
  void Empty(const std::string& relative) {
    int fd = ::open(Host(relative).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << relative;
    ::close(fd);
  }
  Status Take(CFileSystem& fs) {
    m_messages.Answer(MsgAnswer::kYes);
    return TakeSnapshot(m_settings, fs, m_machine.Registry(), m_messages, &m_progress);
  }
  Status Take() { return Take(m_machine.Fs()); }
  SnapshotDump Dump() {
    SnapshotDump d;
    Status s = DumpSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), "C:\\Snaps\\snapshot.dvs", d);
    EXPECT_TRUE(s) << s.Message();
    return d;
  }
  static std::vector<std::string> Names(const DirectoryRecord* d) {
    std::vector<std::string> names;
    if (d)
      for (const CFileRecord& f : d->files) names.emplace_back(f.Name());
    return names;
  }
  bool SnapshotExists() const {
    struct stat st;
    return ::stat(m_machine.Host("drive_c/Snaps/snapshot.dvs").c_str(), &st) == 0;
  }

  CTestMachine m_machine;
  CSettings m_settings;
  CScriptedMessageBox m_messages;
  CScriptedProgress m_progress{&m_messages};
};

TEST_F(FilePhaseTest, TreeIsRecordedInPreOrderFieldForField) {
  const std::string dll = PeWithVersion(u"040904B0", u"2.5.0.1 \u00E9dition");
  File("Fix/a.txt", "hello");
  File("Fix/.hidden", "dot files are recorded");
  File("Fix/.git/config", "dot directories are not");
  File("Fix/A.TMP", "a file matching an ignore pattern is recorded");
  File("Fix/X.TMP/inside", "a directory matching one is not");
  File("Fix/Temporary/inside", "nor one under a prefix pattern");
  File("Fix/readonly.txt", "r");
  ASSERT_EQ(::chmod(Host("Fix/readonly.txt").c_str(), 0444), 0);
  Dir("Fix/Empty");
  File("Fix/Sub/b.dll", dll);
  File("Fix/Sub/c.INI", "; settings\n[S]\nA=1\n");
  File("Fix/Sub/noversion.exe", "MZ but nothing else");
  File("Fix/Sub/data.txt", dll);  // a version resource, but not a program's extension
  File("Other/o.txt", "second scan directory");
  ScanDirs({"C:\\Fix\\", "C:\\Other"});
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"*.TMP", "c:\\fix\\temp"}));
  ASSERT_TRUE(Take()) << m_messages.Messages().back();

  SnapshotDump d = Dump();
  EXPECT_EQ(d.scanDirs, (std::vector<std::string>{"C:\\Fix\\", "C:\\Other"}));
  // The trailing backslash of a scan directory is dropped; subdirectories
  // follow their parent in the order listed, each with its own subtree.
  EXPECT_EQ(d.DirectoryPaths(),
            (std::vector<std::string>{"C:\\Fix", "C:\\Fix\\Empty", "C:\\Fix\\Sub", "C:\\Other"}));
  EXPECT_EQ(d.counters[kDirectoryRecords], 4);
  EXPECT_EQ(d.counters[kEntriesSeen], 11);  // 4 + 2 in Fix, 4 in Sub, 1 in Other
  const DirectoryRecord* fix = d.Directory("C:\\Fix");
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(Names(fix), (std::vector<std::string>{".hidden", "A.TMP", "a.txt", "readonly.txt"}));
  EXPECT_EQ(fix->subdirs, (std::vector<std::string>{"Empty", "Sub"}));
  const DirectoryRecord* sub = d.Directory("C:\\Fix\\Sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Names(sub), (std::vector<std::string>{"b.dll", "c.INI", "data.txt", "noversion.exe"}));
  EXPECT_TRUE(sub->subdirs.empty());
  EXPECT_TRUE(d.Directory("C:\\Fix\\Empty")->files.empty());

  // Each record as the platform lists the file, with its CRC and version.
  struct Expect {
    const DirectoryRecord* dir;
    const char* name;
    std::string contents;
    const char* version;
  } expects[] = {
      {fix, "a.txt", "hello", ""},
      {fix, "readonly.txt", "r", ""},
      {sub, "b.dll", dll, "2.5.0.1   dition"},  // é is two bytes outside 0x20..0x7E
      {sub, "noversion.exe", "MZ but nothing else", ""},
      {sub, "data.txt", dll, ""},
  };
  for (const Expect& e : expects) {
    const CFileRecord* rec = nullptr;
    for (const CFileRecord& f : e.dir->files)
      if (f.Name() == e.name) rec = &f;
    ASSERT_NE(rec, nullptr) << e.name;
    FindData live;
    ASSERT_TRUE(m_machine.Fs().GetFileStatus(e.dir->path + "\\" + e.name, live));
    EXPECT_EQ(rec->Attributes(), live.dwFileAttributes) << e.name;
    EXPECT_EQ(rec->LastWriteTime(), live.ftLastWriteTime) << e.name;
    EXPECT_EQ(rec->SizeHigh(), 0u) << e.name;
    EXPECT_EQ(rec->SizeLow(), e.contents.size()) << e.name;
    EXPECT_EQ(rec->Crc(), Crc(e.contents)) << e.name;
    EXPECT_EQ(rec->Version(), e.version) << e.name;
    EXPECT_FALSE(rec->HasContent()) << e.name;
  }
  EXPECT_EQ(fix->files[3].Attributes(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fix->files[0].Attributes(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);

  // The INI file found on the way is stored after the file section.
  ASSERT_EQ(d.iniBlocks.size(), 1u);
  EXPECT_EQ(d.iniBlocks[0].path, "C:\\Fix\\Sub\\c.INI");
  EXPECT_EQ(d.iniContents[0], "; settings\n[S]\nA=1\n");
  // The last section ends where the machine record starts, which names this machine.
  EXPECT_EQ(d.iniBlocks[0].contentsOffset + d.iniBlocks[0].size, d.sectionsEnd);
  EXPECT_EQ(d.counters[kRegistryOffset], int32_t(d.sectionsEnd));
  EXPECT_EQ(d.machine, m_machine.Host("drive_c"));
}

TEST_F(FilePhaseTest, DetailsFollowTheSwitches) {
  File("Fix/b.dll", PeWithVersion(u"040904E4", u"7.1"));
  File("Fix/us.dll", PeWithVersion(u"040704B0", u"German only"));
  ScanDirs({"C:\\Fix"});
  struct Case {
    bool crc, version;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(m_settings.SetIncludeCrc(c.crc));
    ASSERT_TRUE(m_settings.SetIncludeVersion(c.version));
    ASSERT_TRUE(Take());
    SnapshotDump d = Dump();
    ASSERT_EQ(d.directories.size(), 1u);
    const std::vector<CFileRecord>& files = d.directories[0].files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Crc(), c.crc ? Crc(ReadTestFile(Host("Fix/b.dll"))) : 0u);
    // The Windows code page table is the second one asked for; other
    // languages are not read.
    EXPECT_EQ(files[0].Version(), c.version ? "7.1" : "");
    EXPECT_EQ(files[1].Version(), "");
  }
}

TEST_F(FilePhaseTest, ScanDirectoriesOfEveryKind) {
  // "C:\" is the drive C: (recorded as "C:"), a missing directory still
  // gets its record, and one directory named twice is recorded twice.
  File("Twice/t.txt", "t");
  ScanDirs({"C:\\", "C:\\Missing", "C:\\Twice", "c:\\twice\\"});
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"C:\\windows", "C:\\users", "C:\\Program Files", "C:\\Snaps",
                                             "C:\\ProgramData"}));
  ASSERT_TRUE(Take());
  SnapshotDump d = Dump();
  EXPECT_EQ(d.DirectoryPaths(),
            (std::vector<std::string>{"C:", "C:\\Twice", "C:\\Missing", "C:\\Twice", "c:\\twice"}));
  const DirectoryRecord* missing = d.Directory("C:\\Missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->files.empty());
  EXPECT_TRUE(missing->subdirs.empty());
  EXPECT_EQ(d.directories.back().files.size(), 1u);

  // Fixed disks come first, in letter order.
  ASSERT_TRUE(m_settings.SetAllFixedDisks(true));
  ScanDirs({"C:\\Twice"});
  ASSERT_TRUE(Take());
  EXPECT_EQ(Dump().scanDirs, (std::vector<std::string>{"C:", "C:\\Twice"}));

  // Without SCANFILES nothing is scanned, and the INI files are not looked for.
  File("Twice/x.ini", "[x]\n");
  ASSERT_TRUE(m_settings.SetScanFiles(false));
  ASSERT_TRUE(Take());
  d = Dump();
  EXPECT_TRUE(d.scanDirs.empty());
  EXPECT_TRUE(d.directories.empty());
  EXPECT_TRUE(d.iniBlocks.empty());
}

// A file system that runs a step of the test right after a directory was
// listed or right before a file is opened, the way another program changes
// files while a scan runs.
class CChangingFileSystem : public CFaultInjectingFileSystem {
 public:
  using CFaultInjectingFileSystem::CFaultInjectingFileSystem;
  std::function<void(std::string_view pattern)> afterListing;
  std::function<void(std::string_view name)> beforeOpen;  // by path or from a listing
  Status FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) override {
    Status s = CFaultInjectingFileSystem::FindFirst(winPattern, find, first);
    if (s) find = std::make_unique<CHookedFind>(std::move(find), this, first.cFileName);
    if (afterListing) afterListing(winPattern);
    return s;
  }
  Status OpenForRead(std::string_view winPath, std::unique_ptr<CReadableFile>& file) override {
    if (beforeOpen) beforeOpen(WinBaseName(winPath));
    return CFaultInjectingFileSystem::OpenForRead(winPath, file);
  }

 private:
  class CHookedFind : public CFindFile {
   public:
    CHookedFind(std::unique_ptr<CFindFile> base, CChangingFileSystem* fs, std::string first)
        : m_base(std::move(base)), m_fs(fs), m_current(std::move(first)) {}
    bool Next(FindData& data) override {
      if (!m_base->Next(data)) return false;
      m_current = data.cFileName;
      return true;
    }
    FileIdentity Identity() const override { return m_base->Identity(); }
    bool IsSymlink() const override { return m_base->IsSymlink(); }
    Status OpenEntry(std::unique_ptr<CReadableFile>& file) override {
      if (m_fs->beforeOpen) m_fs->beforeOpen(m_current);
      return m_base->OpenEntry(file);
    }

   private:
    std::unique_ptr<CFindFile> m_base;
    CChangingFileSystem* m_fs;
    std::string m_current;
  };
};

TEST_F(FilePhaseTest, EntriesThatCannotBeReadAreRecordedAsFarAsPossible) {
  File("Bad/Locked/inside.txt", "unlisted");
  File("Bad/secret.txt", "cannot be opened");
  File("Bad/vanishing.txt", "gone before its turn");
  File("Bad/growing.txt", "12345");
  File("Bad/what?.txt", "names Windows cannot hold");
  File("Bad/x:y|z", "are recorded like others");
  File("Bad/back\\slash.txt", "a backslash cannot be named in a Windows path");
  ASSERT_EQ(::mkfifo(Host("Bad/pipe.dll").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(Host("Bad/pipe.ini").c_str(), 0644), 0);
  ScanDirs({"C:\\Bad"});
  CTraceOn trace(m_machine.Fs());

  CChangingFileSystem fs(m_machine.Fs());
  fs.FailAlways(FsOp::kFindFirst, Status::AccessDenied("C:\\Bad\\Locked: permission denied"), "Locked");
  fs.FailAlways(FsOp::kOpenForRead, Status::AccessDenied("cannot open C:\\Bad\\secret.txt"), "secret");
  fs.afterListing = [&](std::string_view pattern) {
    if (pattern == "C:\\Bad\\*.*") ::unlink(Host("Bad/vanishing.txt").c_str());
  };
  // Grows after it was listed: the record keeps the listed size, and the
  // CRC covers as many bytes.
  fs.beforeOpen = [&](std::string_view name) {
    if (name != "growing.txt") return;
    int fd = ::open(Host("Bad/growing.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(fd, "67890", 5), 5);
    ::close(fd);
  };
  ASSERT_TRUE(Take(fs)) << m_messages.Messages().back();
  SnapshotDump d = Dump();
  EXPECT_EQ(d.DirectoryPaths(), (std::vector<std::string>{"C:\\Bad", "C:\\Bad\\Locked"}));
  const DirectoryRecord* bad = d.Directory("C:\\Bad");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(Names(bad), (std::vector<std::string>{"growing.txt", "pipe.dll", "pipe.ini", "secret.txt", "what?.txt",
                                                  "x:y|z"}));
  EXPECT_TRUE(d.Directory("C:\\Bad\\Locked")->files.empty());
  EXPECT_EQ(ReadTestFile(Host("Bad/growing.txt")), "1234567890");  // grew between listing and reading
  EXPECT_EQ(bad->files[0].SizeLow(), 5u);
  EXPECT_EQ(bad->files[0].Crc(), Crc("12345"));
  EXPECT_EQ(bad->files[1].Crc(), 0u);  // a pipe is never opened
  EXPECT_EQ(bad->files[3].Crc(), 0u);
  EXPECT_EQ(bad->files[4].Crc(), Crc("names Windows cannot hold"));
  EXPECT_EQ(bad->files[5].Crc(), Crc("are recorded like others"));
  // An empty INI file (as a pipe lists) is stored empty.
  ASSERT_EQ(d.iniBlocks.size(), 1u);
  EXPECT_EQ(d.iniBlocks[0].path, "C:\\Bad\\pipe.ini");
  EXPECT_EQ(d.iniBlocks[0].size, 0u);

  std::string text = trace.Text(m_machine);
  EXPECT_NE(text.find("Snapshot cannot list C:\\Bad\\Locked: C:\\Bad\\Locked: permission denied"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Snapshot leaves out C:\\Bad\\back\\slash.txt: no Windows path can name it"), std::string::npos)
      << text;
  EXPECT_NE(text.find("cannot open C:\\Bad\\secret.txt"), std::string::npos) << text;
}

TEST_F(FilePhaseTest, TreesDeeperThanTheHostPathLimitAreScannedWhole) {
  // Over 260 characters: scanned like any other path.
  std::string longDir = "Long";
  for (int i = 0; i < 3; ++i) longDir += "/" + std::string(120, char('a' + i));
  File(longDir + "/deep.txt", "deep");
  // Deeper than the host's 4096-byte path limit: each level is listed from
  // the one above, its files read from there, and an INI file at the
  // bottom is stored like any other.
  Dir("Long/deeper");
  std::vector<std::string> parts;
  for (int i = 0; i < 20; ++i) parts.push_back(std::string(250, char('a' + i)));
  CDeepTreeGuard cleanup(Host("Long"), "deeper");
  int fd = OpenDeepDirectory(Host("Long/deeper"), parts, true);
  ASSERT_GE(fd, 0);
  WriteFileAt(fd, "bottom.txt", "bottom");
  WriteFileAt(fd, "bottom.ini", "[s]\nk=v\n");
  ::close(fd);
  File("After/after.txt", "after");
  ScanDirs({"C:\\Long", "C:\\After"});
  ASSERT_TRUE(Take());
  SnapshotDump d = Dump();

  std::string winLong = "C:\\Long";
  for (int i = 0; i < 3; ++i) winLong += "\\" + std::string(120, char('a' + i));
  const DirectoryRecord* rec = d.Directory(winLong);
  ASSERT_NE(rec, nullptr) << testing::PrintToString(d.DirectoryPaths());
  ASSERT_EQ(Names(rec), std::vector<std::string>{"deep.txt"});
  EXPECT_EQ(rec->files[0].Crc(), Crc("deep"));
  // C:\Long, its three long levels, deeper and its 20 levels, C:\After.
  EXPECT_EQ(d.directories.size(), 26u);
  std::string winDeep = "C:\\Long\\deeper";
  for (const std::string& part : parts) winDeep += "\\" + part;
  std::string host;
  ASSERT_TRUE(m_machine.Fs().ToHostPath(winDeep, host));
  EXPECT_GT(host.size(), 4096u);
  const DirectoryRecord* bottom = d.Directory(winDeep);
  ASSERT_NE(bottom, nullptr);
  ASSERT_EQ(Names(bottom), (std::vector<std::string>{"bottom.ini", "bottom.txt"}));
  EXPECT_EQ(bottom->files[1].Crc(), Crc("bottom"));
  ASSERT_EQ(d.iniBlocks.size(), 1u);
  EXPECT_EQ(d.iniBlocks[0].path, winDeep + "\\bottom.ini");
  EXPECT_EQ(d.iniContents[0], "[s]\nk=v\n");
  EXPECT_EQ(d.directories.back().path, "C:\\After");
  EXPECT_EQ(Names(&d.directories.back()), std::vector<std::string>{"after.txt"});
}

// A file system in which every directory below C:\Endless holds one more
// directory with a long name: a tree without end, as a looping link or a
// broken file system can present one.
class CEndlessFileSystem : public CFaultInjectingFileSystem {
 public:
  using CFaultInjectingFileSystem::CFaultInjectingFileSystem;
  Status FindFirst(std::string_view winPattern, std::unique_ptr<CFindFile>& find, FindData& first) override {
    if (winPattern.rfind("C:\\Endless", 0) != 0) return CFaultInjectingFileSystem::FindFirst(winPattern, find, first);
    class CListing : public CFindFile {
     public:
      explicit CListing(uint64_t inode) : inode(inode) {}
      uint64_t inode;
      int next = 0;
      bool Next(FindData& data) override {
        if (next++ > 0) return false;
        data = FindData();
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        std::memset(data.cFileName, 'n', 250);
        return true;
      }
      FileIdentity Identity() const override { return FileIdentity{1, inode}; }
      bool IsSymlink() const override { return false; }
    };
    auto listing = std::make_unique<CListing>(++m_directories);
    listing->Next(first);
    find = std::move(listing);
    return Status::Ok();
  }

 private:
  uint64_t m_directories = 0;
};

TEST_F(FilePhaseTest, PathsBeyondWindowsLimitAreLeftOut) {
  ScanDirs({"C:\\Endless"});
  CEndlessFileSystem fs(m_machine.Fs());
  ASSERT_TRUE(Take(fs));
  SnapshotDump d = Dump();
  // Directories are recorded while their paths fit in 32767 characters.
  ASSERT_EQ(d.directories.size(), 1u + (kMaxScanPath - 10) / 251);
  EXPECT_LE(d.directories.back().path.size(), kMaxScanPath);
  EXPECT_GT(d.directories.back().path.size() + 251, kMaxScanPath);
  EXPECT_TRUE(d.directories.back().subdirs.empty());
}

TEST_F(FilePhaseTest, SymbolicLinksIntoOrAboveTheTreeAreRecordedAsLinks) {
  File("Loop/real/f.txt", "f");
  ASSERT_EQ(::symlink("..", Host("Loop/real/up").c_str()), 0);     // back to Loop
  ASSERT_EQ(::symlink(".", Host("Loop/real/self").c_str()), 0);    // itself
  ASSERT_EQ(::symlink("real", Host("Loop/another").c_str()), 0);   // sorts before real
  ASSERT_EQ(::symlink("real", Host("Loop/zlink").c_str()), 0);     // a second link to it
  ASSERT_EQ(::symlink("nowhere", Host("Loop/dangling").c_str()), 0);
  // Out of the tree: followed once, under the first name that leads there.
  CTempDir outside;
  WriteTestFile(outside.Path() + "/out.txt", "out");
  ASSERT_EQ(::symlink(outside.Path().c_str(), Host("Loop/docs").c_str()), 0);
  ASSERT_EQ(::symlink(outside.Path().c_str(), Host("Loop/real/docs2").c_str()), 0);
  ScanDirs({"C:\\Loop"});
  ASSERT_TRUE(Take());
  SnapshotDump d = Dump();
  // Each directory once, under its own name; the links that lead into the
  // tree or back up are recorded as the links they are.
  EXPECT_EQ(d.DirectoryPaths(), (std::vector<std::string>{"C:\\Loop", "C:\\Loop\\docs", "C:\\Loop\\real"}));
  EXPECT_EQ(Names(d.Directory("C:\\Loop")), (std::vector<std::string>{"another", "dangling", "zlink"}));
  EXPECT_EQ(d.Directory("C:\\Loop")->subdirs, (std::vector<std::string>{"docs", "real"}));
  EXPECT_EQ(Names(d.Directory("C:\\Loop\\docs")), std::vector<std::string>{"out.txt"});
  const DirectoryRecord* real = d.Directory("C:\\Loop\\real");
  EXPECT_EQ(Names(real), (std::vector<std::string>{"docs2", "f.txt", "self", "up"}));
  EXPECT_TRUE(real->subdirs.empty());
  // A link's record: a file the size of its target text, with its own
  // time, and neither CRC nor version.
  const CFileRecord& up = real->files[3];
  struct stat st;
  ASSERT_EQ(::lstat(Host("Loop/real/up").c_str(), &st), 0);
  EXPECT_EQ(up.Attributes(), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(up.Size(), 2u);
  EXPECT_EQ(up.LastWriteTime(), FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  EXPECT_EQ(up.Crc(), 0u);
  EXPECT_EQ(real->files[0].Size(), outside.Path().size());
}

TEST_F(FilePhaseTest, FullDiskStopsTheRunAndKeepsTheOldSnapshot) {
  // Enough records to fill the writer's buffer more than once.
  Dir("Many");
  for (int i = 0; i < 6000; ++i) Empty("Many/file-with-a-longer-name-" + std::to_string(i));
  ScanDirs({"C:\\Many"});
  WriteTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"), "an older snapshot");
  CFaultInjectingFileSystem fs(m_machine.Fs());
  // The first write is the header; the second is the first full buffer.
  fs.FailAfter(FsOp::kWrite, 1, Status::DiskFull("no space left on the device"), true, "\\Snaps\\dvs");
  Status s = Take(fs);
  EXPECT_EQ(s.GetCode(), Status::Code::kDiskFull);
  EXPECT_EQ(m_messages.Messages().back(), FormatString(kTextDiskFull));
  EXPECT_EQ(ReadTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs")), "an older snapshot");
  struct stat st;
  EXPECT_NE(::stat(m_machine.Host("drive_c/Snaps/snapshot.dvs.tmp").c_str(), &st), 0);
  EXPECT_EQ(m_progress.Destroyed(), 1);
}

TEST_F(FilePhaseTest, ProgressEvery200EntriesAndCancel) {
  Dir("Many/Sub");
  for (int i = 0; i < 450; ++i) Empty("Many/f" + std::to_string(i));
  ScanDirs({"C:\\Many"});
  ASSERT_TRUE(Take());
  // Line 1 is refreshed at 0, 200 and 400 entries; line 2 names the directory.
  std::vector<std::string> expected = {"1 Verzeichnisse mit 0 Dateien durchsucht",
                                       "1 Verzeichnisse mit 200 Dateien durchsucht",
                                       "1 Verzeichnisse mit 400 Dateien durchsucht"};
  const std::vector<std::string>& lines = m_progress.LineHistory(1);
  for (const std::string& e : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
  EXPECT_NE(std::find(m_progress.LineHistory(2).begin(), m_progress.LineHistory(2).end(), "C:\\Many"),
            m_progress.LineHistory(2).end());
  EXPECT_EQ(m_progress.LineHistory(3).back(), "0 INI-Dateis gefunden");

  // A Cancel confirmed at the second query stops the run; the older
  // snapshot stays.
  std::string before = ReadTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs"));
  CScriptedProgress progress;
  progress.PressCancelAtQuery(2);
  m_messages.Answer(MsgAnswer::kYes);
  Status s = TakeSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, &progress);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  EXPECT_EQ(ReadTestFile(m_machine.Host("drive_c/Snaps/snapshot.dvs")), before);
}

TEST_F(FilePhaseTest, AtMost3000IniFilesAreStored) {
  Dir("Ini");
  for (int i = 0; i < 3005; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Ini/f%04d.ini", i);
    int fd = ::open(Host(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "[s]\n", 4), 4);
    ::close(fd);
  }
  ScanDirs({"C:\\Ini"});
  CTraceOn trace(m_machine.Fs());
  ASSERT_TRUE(Take());
  SnapshotDump d = Dump();
  // Every file is in the file section; the first 3000 found have blocks.
  EXPECT_EQ(d.directories[0].files.size(), 3005u);
  ASSERT_EQ(d.iniBlocks.size(), 3000u);
  EXPECT_EQ(d.iniBlocks.back().path, "C:\\Ini\\f2999.ini");
  EXPECT_EQ(d.iniContents.back(), "[s]\n");
  std::string text = trace.Text(m_machine);
  EXPECT_NE(text.find("Snapshot leaves out C:\\Ini\\f3004.ini: the snapshot holds the first 3000 INI files only"),
            std::string::npos);
  EXPECT_EQ(text.find("f2999.ini: the snapshot"), std::string::npos);
}

}  // namespace
