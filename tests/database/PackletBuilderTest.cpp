// Building a Packlet from an installation recorded through the recorder:
// the archive and its list files read back, a standard unzip listing every
// entry once the two signatures are made standard, and the ways a build
// ends early (cancelled sheet, no work directory, a vanished file, too
// little space), each leaving an existing package as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "DelvaneObjects/InstallContainer.h"
#include "DelvaneObjects/PackletBuilder.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "packlet/PackletArchive.h"
#include "platform/FaultInjection.h"
#include "platform/FolderSubstitutions.h"
#include "platform/HostFileSystem.h"
#include "talk/ScriptedProgress.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

constexpr time_t kNoon = 1705320000;
// The stub contains the same four bytes that the archive writes as its end-record signature,
// followed by more bytes, so a reader has to find the end record at the end of the file, not by
// searching for those bytes.
const std::string kStub = "#!stub\n" + std::string(3000, 'S') + std::string("PK\x94\x93", 4) + "inside the stub";

// Unlike the list-file helper, this record leaves the size unset, and all three of its times are
// kNoon.
CFileRecord File(const std::string& name, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
  FindData data;
  std::strncpy(data.cFileName, name.c_str(), sizeof data.cFileName - 1);
  data.dwFileAttributes = attributes;
  data.ftLastWriteTime = data.ftCreationTime = data.ftLastAccessTime = FileTimeFromUnix(kNoon, 0);
  CFileRecord record;
  record.SetFindData(data);
  return record;
}

CRegValueRecord Text(const std::string& name, const std::string& text) {
  return CRegValueRecord(name, text + std::string(1, '\0'), 1);
}

// A host file system whose folders have as much free space as a test says.
class CSmallDisk : public CFaultInjectingHostFileSystem {
 public:
  // Ignores the folder asked about and reports m_free, which is zero until a test sets it.
  Status GetFreeSpace(const std::string&, uint64_t& freeBytes) override {
    freeBytes = m_free;
    return Status::Ok();
  }
  uint64_t m_free = 0;
};

class PackletBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_doc.CreateNewDatabase(m_dir / "packlet.dvc"));
    // The builder's work directory; it must exist and is expected to be empty again after a
    // successful build.
    ASSERT_EQ(::mkdir((m_dir / "tmp").c_str(), 0755), 0);
  }

  void Place(const std::string& relative, const std::string& contents) {
    const std::string host = m_machine.Host(relative);
    WriteTestFile(host, contents);
    timespec times[2] = {{kNoon, 0}, {kNoon, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  }

  // Installation 1: files (one read-only, one INI file without item rows,
  // one with), a directory, a deletion, registry values, an INI item.
  void Record() {
    Place("drive_c/Program Files/App/app.exe", std::string(200000, 'x'));
    Place("drive_c/Program Files/App/readme.txt", "read me");
    // setup.ini gets no RecordIniItem, so it is the INI file without item rows that is archived
    // whole.
    Place("drive_c/Program Files/App/setup.ini", std::string("\xFF\xFE[\0a\0]\0", 8));
    Place("drive_c/windows/win.ini", "[Fonts]\r\nApp=C:\\windows\\Fonts\\app.fon\r\n");
    ::chmod(m_machine.Host("drive_c/Program Files/App/readme.txt").c_str(), 0444);
    CInstallContainer c(m_doc, 1);
    ASSERT_TRUE(c.BeginRecording());
    c.RecordAddedFile("C:\\Program Files", CFileRecord::ForDirectory("App"));
    c.RecordAddedFile("C:\\Program Files\\App", File("app.exe"));
    c.RecordAddedFile("C:\\Program Files\\App", File("readme.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    c.RecordAddedFile("C:\\Program Files\\App", File("setup.ini"));
    // A hidden directory, recorded through File with the directory attribute, must still reach
    // dirlist.lst.
    c.RecordAddedFile("C:\\Program Files", File(".cache", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    // win.ini has an item recorded at the RecordIniItem call, so it travels as an INI item and is
    // not archived.
    c.RecordModifiedFile("C:\\windows", File("win.ini"), File("win.ini"));
    c.RecordDeletedFile("C:\\Old", File("gone.txt"));
    c.RecordAddedValue("HKEY_LOCAL_MACHINE\\Software\\App", Text("Dir", "C:\\Program Files\\App"));
    c.RecordDeletedValue("HKEY_CURRENT_USER\\Software\\Old", Text("a\\b", "x"));
    c.RecordIniItem("C:\\windows\\win.ini", "Fonts", "App", "", "C:\\windows\\Fonts\\app.fon");
    c.SetName("App");
    ASSERT_TRUE(c.FinishRecording());
    m_doc.AddInstallation(1, "App");
  }

  // host lets a test inject a host file system for the output and work files; by default the real
  // one is used.
  Status Build(int32_t instnum, const std::string& path, bool confirm = true, CHostFileSystem* host = nullptr) {
    CPackletBuilder builder(m_doc, instnum, m_machine.Fs(), m_machine.Registry(), host ? *host : HostFileSystem(),
                            m_messages, m_progress);
    builder.SetStub(kStub);
    builder.SetTempDirectory(m_dir / "tmp");
    // Stands in for the options sheet: it fills the options and, when m_relocate is set, the
    // substitutions; returning false is the user cancelling.
    builder.SetOptionsSheet([&](KitOptions& options, CFolderSubstitutions& substitutions) {
      options = m_options;
      if (m_relocate) substitutions = m_relocation;
      return confirm;
    });
    return builder.Build(path);
  }

  // Fails the test, and returns an empty list, when the package cannot be opened or its directory
  // cannot be read.
  std::vector<PackletEntry> Entries(const std::string& path) {
    std::unique_ptr<CReadableFile> in;
    std::vector<PackletEntry> entries;
    EXPECT_TRUE(HostFileSystem().OpenForRead(path, in));
    if (in) {
      Status s = ReadPackletDirectory(*in, entries);
      EXPECT_TRUE(s) << s.Message();
    }
    return entries;
  }

  // Returns a marker text in place of the data when there is no package, the entry is damaged, or
  // no entry has that name, so a mismatch shows up in the assertion output.
  std::string Entry(const std::string& path, const std::string& name) {
    std::unique_ptr<CReadableFile> in;
    std::vector<PackletEntry> entries;
    if (!HostFileSystem().OpenForRead(path, in) || !ReadPackletDirectory(*in, entries)) return "<no package>";
    for (const PackletEntry& e : entries) {
      std::string data;
      if (e.name == name) return ReadPackletEntry(*in, e, data) ? data : "<damaged>";
    }
    return "<missing>";
  }

  CTempDir m_dir;
  CTestMachine m_machine;
  CScriptedMessageBox m_messages;
  CScriptedProgress m_progress{&m_messages};
  CDelvaneDBDoc m_doc{m_messages};
  KitOptions m_options;
  bool m_relocate = false;
  CFolderSubstitutions m_relocation;
};

std::vector<std::string> Names(const std::vector<PackletEntry>& entries) {
  std::vector<std::string> names;
  for (const PackletEntry& e : entries) names.push_back(e.name);
  return names;
}

}  // namespace

TEST_F(PackletBuilderTest, PackageOfARecordedInstallation) {
  ASSERT_NO_FATAL_FAILURE(Record());
  m_options = {false, true, true, 3};
  const std::string path = m_dir / "App.exe";
  Status s = Build(1, path);
  ASSERT_TRUE(s) << s.Message() << "\n" << ::testing::PrintToString(m_messages.Messages());
  // A successful build shows exactly one message, the completion notice.
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>{"Kit vollständig - keine Fehler oder Warnungen"});

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; the package has to be executable by its owner and
  // readable and runnable by others.
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "the package is a program";
  const std::string bytes = ReadTestFile(path);
  EXPECT_EQ(bytes.substr(0, kStub.size()), kStub) << "the stub is copied unchanged, its signature bytes too";
  const std::vector<PackletEntry> entries = Entries(path);
  // The INI file without item rows is archived; the one whose items travel is not.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"kit.opt", "F0000000", "F0000001", "F0000002", "FILELIST.LST",
                                                      "ver.txt", "dirlist.lst", "delreg.lst", "DELFILE.LST",
                                                      "dvt_registry.reg", "dvt_INI.lst"}));
  // The first entry starts right after the stub, with no padding between them.
  EXPECT_EQ(entries[0].localHeaderOffset, kStub.size());
  // entries[2] is F0000001, readme.txt; F names follow the order in which the files were recorded.
  EXPECT_EQ(entries[2].attributes, uint32_t(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  // The builder adds a codepage line after the line KitOptionsLine produces for {false, true,
  // true, 3}.
  EXPECT_EQ(Entry(path, "kit.opt"), "-n -q -o3 \r\ncodepage 1252\r\n");
  EXPECT_EQ(Entry(path, "F0000000"), std::string(200000, 'x'));
  // The numbers match the F entry names, and win.ini is absent because its changes travel as INI
  // items.
  EXPECT_EQ(Entry(path, "FILELIST.LST"),
            "0\tC:\\Program Files\\App\\app.exe\t1705320000\t\r\n"
            "1\tC:\\Program Files\\App\\readme.txt\t1705320000\t\r\n"
            "2\tC:\\Program Files\\App\\setup.ini\t1705320000\t\r\n");
  EXPECT_EQ(Entry(path, "ver.txt"), "1.1");
  // Every directory, the hidden one too.
  EXPECT_EQ(Entry(path, "dirlist.lst"), "C:\\Program Files\\App\r\nC:\\Program Files\\.cache\r\n");
  // The value name a\b is written in quotes with its backslash doubled.
  EXPECT_EQ(Entry(path, "delreg.lst"), "HKEY_CURRENT_USER\\Software\\Old\\\"a\\\\b\"\r\n");
  EXPECT_EQ(Entry(path, "DELFILE.LST"), "C:\\Old\\gone.txt\r\n");
  EXPECT_EQ(Entry(path, "dvt_registry.reg"),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Dir\"=\"C:\\\\Program Files\\\\App\"\r\n\r\n");
  EXPECT_EQ(Entry(path, "dvt_INI.lst"), "C:\\windows\\win.ini\r\nFonts\r\nApp\r\n\r\nC:\\windows\\Fonts\\app.fon\r\n");
  // No work files are left.
  std::vector<std::string> left;
  ASSERT_TRUE(HostFileSystem().ListDirectory(m_dir / "tmp", left));
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);

  // A standard reader finds every entry at its offset once the two
  // signatures are the standard ones.
  if (::access("/usr/bin/unzip", X_OK) == 0) {
    std::string standard = bytes;
    // Starts after the stub so the stub's bytes are left alone; the replacement bytes cannot match
    // the pattern again, so the search may restart at the same position without looping.
    for (size_t at = kStub.size(); (at = standard.find(std::string("PK\x98\x97", 4), at)) != std::string::npos;)
      standard.replace(at, 4, std::string("PK\x01\x02", 4));
    // The end record is the last 22 bytes, the fixed size of an end record with no comment.
    standard.replace(standard.size() - 22, 4, std::string("PK\x05\x06", 4));
    WriteTestFile(m_dir / "standard.zip", standard);
    const std::string list = m_dir / "unzip.txt";
    // unzip -tq checks every entry's data and CRC; a nonzero exit fails the test and prints what
    // unzip wrote.
    ASSERT_EQ(std::system(("/usr/bin/unzip -tq " + std::string(m_dir / "standard.zip") + " > " + list + " 2>&1").c_str()), 0)
        << ReadTestFile(list);
    ASSERT_EQ(std::system(("/usr/bin/unzip -Z1 " + std::string(m_dir / "standard.zip") + " > " + list + " 2>&1").c_str()), 0);
    EXPECT_EQ(ReadTestFile(list),
              "kit.opt\nF0000000\nF0000001\nF0000002\nFILELIST.LST\nver.txt\ndirlist.lst\ndelreg.lst\nDELFILE.LST\n"
              "dvt_registry.reg\ndvt_INI.lst\n");
  }

  // With relocation the lists name the folders by their tokens; the time
  // is read when the file is stored.
  m_relocate = true;
  // The substitutions come from the test machine's registry and files, as the options sheet would
  // supply them.
  ASSERT_TRUE(CFolderSubstitutions::Build(m_machine.Registry(), m_machine.Fs(), m_relocation));
  m_options = {};
  ASSERT_TRUE(Build(1, path));
  EXPECT_EQ(Entry(path, "kit.opt"), "-o0 \r\ncodepage 1252\r\n");
  // The 56 characters are the whole first line: 2 for "0\t", 28 for the token, 12 for the rest of
  // the path, 11 for the time and its tab, and 2 for CRLF.
  EXPECT_EQ(Entry(path, "FILELIST.LST").substr(0, 56), "0\t%LNSS-CSIDL_PROGRAMFILESDIR%\\App\\app.exe\t1705320000\t\r\n");
  EXPECT_EQ(Entry(path, "dvt_INI.lst"),
            "%LNSS-CSIDL_WINDOWS%\\win.ini\r\nFonts\r\nApp\r\n\r\n%LNSS-CSIDL_FONTS%\\app.fon\r\n");
}

// Installation 2 is never added with AddInstallation; the build works from its recorded rows
// alone.
TEST_F(PackletBuilderTest, RegistryOnlyInstallationAndRebuildingReplaces) {
  {
    CInstallContainer c(m_doc, 2);
    ASSERT_TRUE(c.BeginRecording());
    c.RecordAddedValue("HKEY_LOCAL_MACHINE\\Software\\App", Text("Version", "1.0"));
    c.SetName("Values");
    ASSERT_TRUE(c.FinishRecording());
  }
  const std::string path = m_dir / "Values.exe";
  WriteTestFile(path, "an older package");
  ASSERT_TRUE(Build(2, path));
  // With no files there are no F entries, but FILELIST.LST and the other list files are still
  // written, empty.
  EXPECT_EQ(Names(Entries(path)), (std::vector<std::string>{"kit.opt", "FILELIST.LST", "ver.txt", "dirlist.lst",
                                                            "delreg.lst", "DELFILE.LST", "dvt_registry.reg",
                                                            "dvt_INI.lst"}));
  for (const char* empty : {"FILELIST.LST", "dirlist.lst", "delreg.lst", "DELFILE.LST", "dvt_INI.lst"})
    EXPECT_EQ(Entry(path, empty), "") << empty;
  EXPECT_EQ(Entry(path, "dvt_registry.reg"),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Version\"=\"1.0\"\r\n\r\n");
  const std::string first = ReadTestFile(path);
  ASSERT_TRUE(Build(2, path));
  // Equal sizes show that the file was replaced, not appended to; the loop below checks that no
  // .partial work file is left beside it.
  EXPECT_EQ(ReadTestFile(path).size(), first.size()) << "the second build replaced the first";
  std::vector<std::string> names;
  ASSERT_TRUE(HostFileSystem().ListDirectory(m_dir.Path(), names));
  for (const std::string& n : names) EXPECT_EQ(n.find(".partial"), std::string::npos) << n;
}

TEST_F(PackletBuilderTest, EndsEarlyLeaveAnExistingPackage) {
  ASSERT_NO_FATAL_FAILURE(Record());
  const std::string path = m_dir / "App.exe";
  const std::string old = "the package of yesterday";
  // Checks that the old package is unchanged and that no .partial work file is left, after each
  // kind of early end.
  auto unchanged = [&] {
    EXPECT_EQ(ReadTestFile(path), old);
    std::vector<std::string> names;
    ASSERT_TRUE(HostFileSystem().ListDirectory(m_dir.Path(), names));
    for (const std::string& n : names) EXPECT_EQ(n.find(".partial"), std::string::npos) << n;
  };
  WriteTestFile(path, old);

  // A cancelled options sheet: nothing said, nothing changed.
  Status s = Build(1, path, false);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  EXPECT_TRUE(m_messages.Messages().empty()) << ::testing::PrintToString(m_messages.Messages());
  unchanged();

  // No work directory: 50106 with the folder.
  CFaultInjectingHostFileSystem noTemp;
  // Every directory creation fails, so the work directory cannot be set up; the build ends as
  // cancelled, after one message naming the tmp folder.
  noTemp.FailAlways(FsOp::kCreateDirectory, Status::AccessDenied("permission denied"));
  s = Build(1, path, true, &noTemp);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_NE(m_messages.Messages()[0].find("Leeren Sie das Verzeichnis " + std::string(m_dir / "tmp")), std::string::npos)
      << m_messages.Messages()[0];
  unchanged();

  // A recorded file that vanished: said by name, no success after it.
  m_messages.Clear();
  ::unlink(m_machine.Host("drive_c/Program Files/App/setup.ini").c_str());
  s = Build(1, path);
  EXPECT_TRUE(s.WasShown());
  ASSERT_EQ(m_messages.Messages().size(), 1u) << ::testing::PrintToString(m_messages.Messages());
  EXPECT_NE(m_messages.Messages()[0].find("C:\\Program Files\\App\\setup.ini"), std::string::npos);
  EXPECT_NE(m_messages.Messages()[0].find("bleibt unverändert"), std::string::npos);
  unchanged();
  // Restored so the space checks below see every recorded file again.
  Place("drive_c/Program Files/App/setup.ini", "back");

  // Too little space: seven tenths of the files' sizes are needed; No ends
  // the build as a Cancel does, Yes goes on.
  m_messages.Clear();
  CSmallDisk small;
  small.m_free = 1000;
  // The scripted message box answers No to the space question.
  m_messages.Answer(MsgAnswer::kNo);
  s = Build(1, path, true, &small);
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  // 200000 + 7 + 8 bytes: 140010 needed, 139010 missing.
  EXPECT_EQ(m_messages.Messages()[0], "Nicht genügend Speicherplatz!\n\nDer Ordner " + m_dir.Path() +
                                          " benötigt 140 KB mehr Speicherplatz.\n\nTrotzdem fortfahren?");
  unchanged();
  // With this much free space no question is asked, and the build completes with only the success
  // message.
  small.m_free = 140010;
  m_messages.Clear();
  ASSERT_TRUE(Build(1, path, true, &small));
  EXPECT_EQ(m_messages.Messages(), std::vector<std::string>{"Kit vollständig - keine Fehler oder Warnungen"});

  // A write that fails midway: said, the package before stays.
  WriteTestFile(path, old);
  m_messages.Clear();
  CFaultInjectingHostFileSystem full;
  // Writes to the work file named with .partial fail with a full-disk status; the message carries
  // that status's text, and the old package stays in place.
  full.FailAfter(FsOp::kWrite, 3, Status::DiskFull("no space left on device"), true, ".partial");
  s = Build(1, path, true, &full);
  EXPECT_TRUE(s.WasShown());
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_NE(m_messages.Messages()[0].find("no space left on device"), std::string::npos) << m_messages.Messages()[0];
  unchanged();
}
