// The list files of a package, from an installation recorded through the
// recorder, with and without relocation.
#include <gtest/gtest.h>

#include <cstring>

#include "DelvaneObjects/InstallContainer.h"
#include "DelvaneObjects/PackageLists.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "platform/FaultInjection.h"
#include "platform/FolderSubstitutions.h"
#include "tests/database/DatabaseTestUtil.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

// Builds a file record of 10 bytes whose three times are all the same instant; at most one byte
// less than cFileName holds is copied from the name.
CFileRecord File(const std::string& name, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
  FindData data;
  std::strncpy(data.cFileName, name.c_str(), sizeof data.cFileName - 1);
  data.dwFileAttributes = attributes;
  data.nFileSizeLow = 10;
  data.ftLastWriteTime = data.ftCreationTime = data.ftLastAccessTime = FileTimeFromUnix(1705320000, 0);
  CFileRecord record;
  record.SetFindData(data);
  return record;
}

CRegValueRecord Text(const std::string& name, const std::string& text) {
  // The value's data is the text followed by one NUL byte, so what is stored ends like a
  // terminated string.
  return CRegValueRecord(name, text + std::string(1, '\0'), 1);
}

class PackageListsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_doc.CreateNewDatabase(m_dir / "lists.dvc")); }

  // Records installation 1 with what the lines show.
  void Record() {
    CInstallContainer c(m_doc, 1);
    ASSERT_TRUE(c.BeginRecording());
    c.RecordAddedFile("C:\\windows\\system32", File("app.dll"));
    c.RecordAddedFile("C:\\Program Files", CFileRecord::ForDirectory("App"));
    c.RecordAddedFile("C:\\Program Files\\App", File("app.exe"));
    c.RecordAddedFile("C:\\Program Files\\App", File("app.ini"));
    // win.ini is modified and also has an INI item at the RecordIniItem call, so the lists leave
    // it out of the archive; notepad.exe has no item rows and is archived whole.
    c.RecordModifiedFile("C:\\windows", File("win.ini"), File("WIN.INI"));
    c.RecordModifiedFile("C:\\windows", File("notepad.exe"), File("notepad.exe"));
    c.RecordDeletedFile("C:\\Old", File("gone.txt"));
    c.RecordDeletedFile("C:", CFileRecord::ForDirectory("Old"));  // a drive root is recorded as "C:"
    c.RecordAddedValue("HKEY_LOCAL_MACHINE\\Software\\App", Text("Dir", "C:\\Program Files\\App"));
    c.RecordDeletedValue("HKEY_CURRENT_USER\\Software\\Old", Text("@", "x"));
    // An empty value record stands for the key itself: its deleted-registry line is the key path
    // ending in a backslash.
    c.RecordDeletedValue("HKEY_CURRENT_USER\\Software\\Old", CRegValueRecord());
    c.RecordModifiedValue("HKEY_CURRENT_USER\\Software\\App", Text("Last", "C:\\windows"),
                          Text("Last", "C:\\windows\\system32\\a\"b"));
    c.RecordIniItem("C:\\windows\\win.ini", "Fonts", "App", "", "C:\\windows\\Fonts\\app.fon");
    c.SetName("App");
    ASSERT_TRUE(c.FinishRecording());
    m_doc.AddInstallation(1, "App");
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CDelvaneDBDoc m_doc{m_messages};
};

}  // namespace

TEST_F(PackageListsTest, ListsOfARecordedInstallation) {
  ASSERT_NO_FATAL_FAILURE(Record());
  PackageLists lists;
  CFolderSubstitutions asRecorded;
  // An empty substitution set does not relocate, so every path is written as it was recorded.
  ASSERT_TRUE(MakePackageLists(m_doc, 1, asRecorded, lists));
  // Files only, the added ones before the modified ones; an INI file
  // whose changes travel item by item stays out, one without item rows
  // (a file the INI reader could not take) goes in whole.
  EXPECT_EQ(lists.archiveItems, (std::vector<std::string>{"C:\\windows\\system32\\app.dll",
                                                          "C:\\Program Files\\App\\app.exe",
                                                          "C:\\Program Files\\App\\app.ini",
                                                          "C:\\windows\\notepad.exe"}));
  // Only the added directory is listed; the deleted directory Old goes to deletedFiles, after the
  // file it held, in recording order.
  EXPECT_EQ(lists.dirList, "C:\\Program Files\\App\r\n");
  EXPECT_EQ(lists.deletedFiles, "C:\\Old\\gone.txt\r\nC:\\Old\r\n");
  // Deleted values are listed as key, backslash, name, with "@" as it stands; they never reach the
  // registry script.
  EXPECT_EQ(lists.deletedRegistry, "HKEY_CURRENT_USER\\Software\\Old\\@\r\nHKEY_CURRENT_USER\\Software\\Old\\\r\n");
  EXPECT_EQ(lists.registryScript,
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Dir\"=\"C:\\\\Program Files\\\\App\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\App]\r\n\"Last\"=\"C:\\\\windows\\\\system32\\\\a\\\"b\"\r\n\r\n");
  // One INI item takes five lines: the file, the section, the key, an empty line for the empty
  // fourth argument, and the value.
  EXPECT_EQ(lists.iniList, "C:\\windows\\win.ini\r\nFonts\r\nApp\r\n\r\nC:\\windows\\Fonts\\app.fon\r\n");

  // With relocation the same lines name folders by their tokens.
  CFolderSubstitutions relocating;
  // For a path inside system32, the system32 entry must win over the windows entry, as the Last
  // value below shows.
  relocating.Add(256, "CSIDL_WINDOWS", "C:\\windows", "");
  relocating.Add(257, "CSIDL_WINDOWS_SYSTEM", "C:\\windows\\system32", "");
  relocating.Add(262, "CSIDL_PROGRAMFILESDIR", "C:\\Program Files", "C:\\PROGRA~1");
  relocating.Sort();
  relocating.SetRelocating(true);
  // The same lists object is filled again; this call, and the one for installation 7, shows that
  // MakePackageLists replaces what the object held.
  ASSERT_TRUE(MakePackageLists(m_doc, 1, relocating, lists));
  EXPECT_EQ(lists.archiveItems[0], "C:\\windows\\system32\\app.dll") << "the sources stay where they are";
  // dirList and iniList write a folder as %LNSS-token%; the registry script writes %LNDS-token%
  // and keeps doubling the backslash after it.
  EXPECT_EQ(lists.dirList, "%LNSS-CSIDL_PROGRAMFILESDIR%\\App\r\n");
  EXPECT_EQ(lists.iniList,
            "%LNSS-CSIDL_WINDOWS%\\win.ini\r\nFonts\r\nApp\r\n\r\n%LNSS-CSIDL_WINDOWS%\\Fonts\\app.fon\r\n");
  EXPECT_NE(lists.registryScript.find("\"Dir\"=\"%LNDS-CSIDL_PROGRAMFILESDIR%\\\\App\""), std::string::npos)
      << lists.registryScript;
  EXPECT_NE(lists.registryScript.find("\"Last\"=\"%LNDS-CSIDL_WINDOWS_SYSTEM%\\\\a\\\"b\""), std::string::npos)
      << lists.registryScript;

  // An installation with nothing recorded: empty lists, the script's header.
  ASSERT_TRUE(MakePackageLists(m_doc, 7, asRecorded, lists));
  EXPECT_TRUE(lists.archiveItems.empty());
  EXPECT_EQ(lists.dirList + lists.deletedFiles + lists.deletedRegistry + lists.iniList, "");
  EXPECT_EQ(lists.registryScript, "REGEDIT4\r\n\r\n");
}

TEST_F(PackageListsTest, OptionsNamesAndFileLines) {
  // The four option fields give, in order, -r, -n, -q and the number after -o; default options
  // give only "-o0 " with its trailing blank and CRLF.
  EXPECT_EQ(KitOptionsLine({}), "-o0 \r\n");
  EXPECT_EQ(KitOptionsLine({false, false, true, 3}), "-q -o3 \r\n");
  EXPECT_EQ(KitOptionsLine({true, true, false, 4}), "-r -n -o4 \r\n");
  // An archive name is F followed by the index as seven zero-padded decimal digits, so 10 becomes
  // F0000010.
  EXPECT_EQ(ArchivedFileName(0), "F0000000");
  EXPECT_EQ(ArchivedFileName(10), "F0000010");

  CTestMachine machine;
  WriteTestFile(machine.Host("drive_c/App/readme.txt"), "text");
  const std::string host = machine.Host("drive_c/App/readme.txt");
  struct timespec times[2] = {{1705320000, 0}, {1705320000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  CFolderSubstitutions none;
  // Forward slashes come out as backslashes; the line holds the index, the path, the modification
  // time in Unix seconds and an empty last field, each followed by a tab.
  EXPECT_EQ(FileListLine(machine.Fs(), 10, "C:/App/readme.txt", none), "10\tC:\\App\\readme.txt\t1705320000\t\r\n");
  // A missing file gets -1 as its time, and so does a failing status read below; neither fails the
  // line.
  EXPECT_EQ(FileListLine(machine.Fs(), 11, "C:\\App\\missing.dll", none), "11\tC:\\App\\missing.dll\t-1\t\r\n");
  CFaultInjectingFileSystem failing(machine.Fs());
  failing.FailAlways(FsOp::kGetFileStatus, Status::IOError("input/output error"));
  EXPECT_EQ(FileListLine(failing, 0, "C:\\App\\readme.txt", none), "0\tC:\\App\\readme.txt\t-1\t\r\n");
}
