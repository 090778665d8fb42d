// What an analysis hands its differences to: the installation being
// recorded (CInstallContainer). One call per difference, in the order they
// are found. Records are lent for the call; the recorder copies what it
// keeps.
//
// A whole directory is reported through the file calls with a directory
// record (the directory attribute, zero times and sizes); a registry key as
// such through the value calls with an empty value record (no name, no data,
// type 0). Directory texts have no trailing backslash; key paths are
// "HKEY_LOCAL_MACHINE\SOFTWARE\X".
#pragma once

#include <string>

class CFileRecord;
class CRegValueRecord;

class IChangeRecorder {
 public:
  virtual ~IChangeRecorder() = default;
  virtual void RecordAddedFile(const std::string& directory, const CFileRecord& current) = 0;
  virtual void RecordDeletedFile(const std::string& directory, const CFileRecord& snapshot) = 0;
  virtual void RecordModifiedFile(const std::string& directory, const CFileRecord& snapshot,
                                  const CFileRecord& current) = 0;
  virtual void RecordAddedValue(const std::string& keyPath, const CRegValueRecord& current) = 0;
  virtual void RecordDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) = 0;
  virtual void RecordModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                                   const CRegValueRecord& current) = 0;
  // before is "" for an added item, after is "" for a removed one.
  virtual void RecordIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                             const std::string& before, const std::string& after) = 0;
};
