// An install database for the list benchmarks: one installation "Big" of
// `files` added files in 500 folders of C:\Program Files\Big, each file
// named by name(i) with a size that follows i.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "DelvaneObjects/InstallContainer.h"
#include "bench/BenchUtil.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "platform/HostFile.h"

inline CFileRecord BenchFile(const std::string& name, uint32_t size) {
  FindData data;
  std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
  data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  data.nFileSizeLow = size;
  data.ftLastWriteTime = FileTimeFromUnix(1700000000 + size % 100000, 0);
  CFileRecord record;
  record.SetFindData(data);
  return record;
}

// Creates the database at path (in a fresh temporary folder) and records
// the installation into it.
inline void MakeBenchInstallDatabase(CDelvaneDBDoc& doc, const std::string& path, int files,
                                     const std::function<std::string(int)>& name) {
  if (!doc.CreateNewDatabase(path)) Die("cannot create " + path);
  CInstallContainer install(doc, 1);
  Check(install.BeginRecording());
  for (int i = 0; i < files; ++i) {
    install.RecordAddedFile("C:\\Program Files\\Big\\Folder" + std::to_string(i % 500),
                            BenchFile(name(i), uint32_t(i * 37)));
  }
  install.SetName("Big");
  Check(install.FinishRecording());
  doc.AddInstallation(1, "Big");
}
