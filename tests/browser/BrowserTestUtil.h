// A database with recorded installations for the browser's tests, made the
// way an analysis makes it: through the recorder (CInstallContainer), one
// call per difference.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/WinTypes.h"
#include "tests/TestUtil.h"
#include "tests/engine/CoreTestUtil.h"

// The record of a file as a listing gives it.
inline CFileRecord RecordedFile(const std::string& name, uint32_t size = 100) {
  FindData data;
  std::strncpy(data.cFileName, name.c_str(), sizeof data.cFileName - 1);
  data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  data.nFileSizeLow = size;
  data.ftLastWriteTime = FileTimeFromUnix(1705320000, 0);
  data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime;
  CFileRecord record;
  record.SetFindData(data);
  return record;
}

// Records a modified text file the way an analysis of a snapshot that
// captured its old contents does: the file is put in its place on the
// machine with its new contents, the snapshot's record (content flag 1,
// the old contents after it) is read back from its bytes, and the recorder,
// which reads the new contents from the machine, gets both records. The
// recorder must have been made with the machine's file system. directory is
// a path on drive C:.
inline void RecordModifiedTextFile(CInstallContainer& recorder, CTestMachine& machine, const std::string& directory,
                                   const std::string& name, const std::string& before, const std::string& after) {
  ASSERT_EQ(directory.rfind("C:", 0), 0u) << directory;
  std::string hostDir = "drive_c" + directory.substr(2);
  for (char& c : hostDir) c = c == '\\' ? '/' : c;
  WriteTestFile(machine.Host(hostDir + "/" + name), after);

  std::string bytes;
  const FILETIME t = FileTimeFromUnix(1705320000, 0);
  PutLe32(bytes, uint32_t(name.size()));
  bytes += name;
  for (uint32_t v : {uint32_t(FILE_ATTRIBUTE_ARCHIVE), t.dwLowDateTime, t.dwHighDateTime, 0u, uint32_t(before.size()),
                     1u /* content flag */, 0u /* version text */, 0u /* CRC */}) {
    PutLe32(bytes, v);
  }
  bytes += before;
  WriteTestFile(machine.Host("drive_c/captured.bin"), bytes);
  CSnapshotReader reader;
  CFileRecord snapshot;
  Status s = reader.Open(machine.Fs(), "C:\\captured.bin");
  if (s) s = snapshot.ReadFrom(reader);
  ASSERT_TRUE(s) << s.Message();
  ASSERT_TRUE(snapshot.HasContent());
  recorder.RecordModifiedFile(directory, snapshot, RecordedFile(name, uint32_t(after.size())));
}

// A registry value of type REG_SZ.
inline CRegValueRecord RecordedString(const std::string& name, const std::string& text) {
  return CRegValueRecord(name, text + std::string(1, '\0'), 1);
}

// Records into the open document:
//  1 "Office": added files under C:\Program Files\Office (and its new
//    directory Data), a file deleted from C:\Old\Only (a directory with
//    deleted files only), a modified C:\Windows\win.ini, registry values
//    added under HKEY_LOCAL_MACHINE, deleted under HKEY_CURRENT_USER and
//    modified under HKEY_CURRENT_CONFIG, INI items in two sections of
//    win.ini and one of office.ini;
//  2 "Paint": one added file.
inline void RecordSampleInstallations(CDelvaneDBDoc& doc) {
  {
    CInstallContainer office(doc, 1);
    ASSERT_TRUE(office.BeginRecording());
    office.RecordAddedFile("C:\\Program Files\\Office", RecordedFile("word.exe", 4096));
    office.RecordAddedFile("C:\\Program Files\\Office", CFileRecord::ForDirectory("Data"));
    office.RecordAddedFile("C:\\Program Files\\Office\\Data", RecordedFile("normal.dot"));
    office.RecordDeletedFile("C:\\Old\\Only", RecordedFile("gone.txt"));
    office.RecordModifiedFile("C:\\Windows", RecordedFile("win.ini", 10), RecordedFile("win.ini", 20));
    office.RecordAddedValue("HKEY_LOCAL_MACHINE\\Software\\Office", RecordedString("Path", "C:\\Program Files\\Office"));
    office.RecordDeletedValue("HKEY_CURRENT_USER\\Software\\Old", RecordedString("Last", "1"));
    office.RecordModifiedValue("HKEY_CURRENT_CONFIG\\Software\\Fonts", RecordedString("LogPixels", "96"),
                               RecordedString("LogPixels", "120"));
    office.RecordIniItem("C:\\Windows\\win.ini", "Fonts", "Office", "", "office.fon");
    office.RecordIniItem("C:\\Windows\\win.ini", "Ports", "LPT9:", "", "");
    office.RecordIniItem("C:\\Program Files\\Office\\office.ini", "Settings", "Lang", "", "de");
    office.SetName("Office");
    ASSERT_TRUE(office.FinishRecording());
    doc.AddInstallation(1, "Office");
  }
  {
    CInstallContainer paint(doc, 2);
    ASSERT_TRUE(paint.BeginRecording());
    paint.RecordAddedFile("C:\\Paint", RecordedFile("paint.exe"));
    paint.SetName("Paint");
    ASSERT_TRUE(paint.FinishRecording());
    doc.AddInstallation(2, "Paint");
  }
}

// The child with the label; fails the test when there is none.
inline CTreeItem* Child(CTreeItem* item, const std::string& label) {
  for (size_t i = 0; item && i < item->GetChildCount(); ++i)
    if (item->GetChild(i)->GetLabel() == label) return item->GetChild(i);
  ADD_FAILURE() << (item ? item->GetPath() : "(none)") << " has no child " << label;
  return nullptr;
}

// Follows labels down from item, expanding as a tree does.
inline CTreeItem* Walk(CTreeItem* item, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    if (!item) return nullptr;
    if (!item->IsPopulated()) item->Populate();
    item = Child(item, label);
  }
  if (item && !item->IsPopulated()) item->Populate();
  return item;
}
