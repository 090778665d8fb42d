/*
 * Wraps the skip-filter library. Each question looks its function up by exported name when asked,
 * calls it with C strings, and reads a non-zero result as yes. When the library is not loaded or
 * lacks the function, the answer is no, which keeps the item. One process-wide instance is loaded
 * on first use and kept for the life of the process.
 */
#include "tools/SkipLibrary.h"

#include <cstring>

namespace {

// The names the library exports its functions under (its export directory
// carries them; see platform/ExportDirectory.h).
constexpr const char* kSkipThisFile = "?SkipThisFile@@YAHPBD@Z";
constexpr const char* kSkipThisImportFile = "?SkipThisImportFile@@YAHPBD@Z";
constexpr const char* kSkipThisRegistry = "?SkipThisRegistry@@YAHPBD@Z";
constexpr const char* kDetermineRegistrySpecialDataHandle = "?DetermineRegistrySpecialDataHandle@@YAHPBD000PADH@Z";
constexpr const char* kSkipThisRegistryValue = "?SkipThisRegistryValue@@YAHPBD00@Z";

using SkipFn = int(const char*);
using SkipValueFn = int(const char*, const char*, const char*);
using SpecialDataFn = int(const char*, const char*, const char*, const char*, char*, int);

// Room for the instruction the shared-DLL helper writes; its longest answer
// ("dword:%DEC=2147483648%") takes 23 bytes.
constexpr int kInstructionBufferSize = 256;

// Loading happens in the constructor, so the status is recorded together with the library and the
// load is never retried.
struct SProcessLibrary {
  CSkipLibrary library;
  Status loadStatus;
  SProcessLibrary() { loadStatus = library.Load(); }
};

SProcessLibrary& TheProcessLibrary() {
  // A function-local static, built once on the first call of either accessor; C++ makes that
  // initialisation thread-safe.
  static SProcessLibrary instance;
  return instance;
}

}  // namespace

Status CSkipLibrary::Load(const std::string& nameOrPath) { return m_library.Load(nameOrPath); }

// Shared by the three single-argument questions. Each call repeats the lookup, so nothing about
// the library's functions is cached.
bool CSkipLibrary::AskSkip(const char* exportName, const std::string& argument) const {
  if (!m_library.IsLoaded()) return false;
  SkipFn* skip = nullptr;
  if (!m_library.FindFunction(exportName, skip)) return false;
  return skip(argument.c_str()) != 0;
}

bool CSkipLibrary::SkipThisFile(const std::string& fullPath) const { return AskSkip(kSkipThisFile, fullPath); }

bool CSkipLibrary::SkipThisImportFile(const std::string& fileName) const {
  return AskSkip(kSkipThisImportFile, fileName);
}

bool CSkipLibrary::SkipThisRegistry(const std::string& keyPath) const { return AskSkip(kSkipThisRegistry, keyPath); }

bool CSkipLibrary::SkipThisRegistryValue(const std::string& keyPath, const std::string& valueName,
                                         const std::string& data) const {
  if (!m_library.IsLoaded()) return false;
  SkipValueFn* skip = nullptr;
  if (!m_library.FindFunction(kSkipThisRegistryValue, skip)) return false;
  return skip(keyPath.c_str(), valueName.c_str(), data.c_str()) != 0;
}

bool CSkipLibrary::DetermineRegistrySpecialDataHandle(const std::string& keyPath, const std::string& valueName,
                                                      const std::string& firstData, const std::string& secondData,
                                                      std::string& instruction) const {
  if (!m_library.IsLoaded()) return false;
  SpecialDataFn* special = nullptr;
  if (!m_library.FindFunction(kDetermineRegistrySpecialDataHandle, special)) return false;
  // Zeroed, so a library that reports success without writing anything gives an empty instruction.
  char buffer[kInstructionBufferSize] = {};
  // A zero result means the value is not special, and instruction is left as the caller had it.
  if (special(keyPath.c_str(), valueName.c_str(), firstData.c_str(), secondData.c_str(), buffer,
              kInstructionBufferSize) == 0)
    return false;
  // Take no more than the buffer holds, even from a library that left it
  // without a terminator.
  instruction.assign(buffer, strnlen(buffer, sizeof buffer));
  return true;
}

const CSkipLibrary& ProcessSkipLibrary() { return TheProcessLibrary().library; }

const Status& ProcessSkipLibraryLoadStatus() { return TheProcessLibrary().loadStatus; }
