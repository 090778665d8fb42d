// The program's side of the skip-filter library elidex.dll: the fixed rules
// that keep noise (swap and hive files, shell caches, the program's own files
// and keys) out of an analysis.
//
// The library is loaded once and kept; every call looks its function up by
// the decorated name at the moment of the call. When the library or the
// function is missing, the call answers "keep", so a missing library simply
// lets every difference through.
#pragma once

#include <string>

#include "platform/Library.h"
#include "platform/Status.h"

class CSkipLibrary {
 public:
  // The file name the program loads the library by, found beside the program.
  static constexpr const char* kFileName = "elidex.dll";

  // Loads the library (a bare name is looked for beside the program), freeing
  // the one held before. On failure none is held, every call answers keep,
  // and the status says why.
  Status Load(const std::string& nameOrPath = kFileName);
  bool IsLoaded() const { return m_library.IsLoaded(); }
  // The path the library was loaded from; empty when none is held.
  const std::string& Path() const { return m_library.Path(); }

  // True when the file or directory with this full Windows path is to be
  // left out of the results.
  bool SkipThisFile(const std::string& fullPath) const;
  // True when the name (or path) names one of the system libraries that
  // every program imports.
  bool SkipThisImportFile(const std::string& fileName) const;
  // True when the key with this key path ("HKEY_LOCAL_MACHINE\SOFTWARE\X")
  // is to be left out of the results.
  bool SkipThisRegistry(const std::string& keyPath) const;
  // True when the value valueName of the key keyPath, whose data in the
  // registry value text form is data, is Wine's bookkeeping in a key that
  // installations write too (host fonts under the Fonts keys).
  bool SkipThisRegistryValue(const std::string& keyPath, const std::string& valueName, const std::string& data) const;
  // For a change of a shared-library reference count (a value under the
  // SharedDlls key) from secondData to firstData, both in the registry value
  // text form, sets instruction to "dword:%INC=<n>%" or "dword:%DEC=<n>%" and
  // returns true; returns false and leaves instruction alone for other keys
  // or when the library or function is missing.
  bool DetermineRegistrySpecialDataHandle(const std::string& keyPath, const std::string& valueName,
                                          const std::string& firstData, const std::string& secondData,
                                          std::string& instruction) const;

 private:
  bool AskSkip(const char* exportName, const std::string& argument) const;

  CLibrary m_library;
};

// The process's skip library, loaded by kFileName on the first call of
// either function and kept as it is until the process ends. The programs
// hand it to the engine; code that wants other rules has its own library.
const CSkipLibrary& ProcessSkipLibrary();
// Whether that load succeeded, and why not.
const Status& ProcessSkipLibraryLoadStatus();
