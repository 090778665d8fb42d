// A database with recorded installations for the browser's tests, made the
// way an analysis makes it: through the recorder (CInstallContainer), one
// call per difference.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DelvaneObjects/InstallContainer.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "platform/WinTypes.h"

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
