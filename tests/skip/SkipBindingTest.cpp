// The exports of elidex.dll by their exact names, what they do with their
// callers' memory, and the binding's answers when the library or one of its
// functions is missing. The libraries lie beside this program: elidex.dll
// and the loader fixture test_exports.dll (tests/fixtures/test_exports.cpp),
// which exports a SkipThisFile of its own and none of the other three.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/HostFile.h"
#include "platform/Library.h"
#include "tools/SkipLibrary.h"

namespace {

constexpr const char* kSkipThisFile = "?SkipThisFile@@YAHPBD@Z";
constexpr const char* kSkipThisImportFile = "?SkipThisImportFile@@YAHPBD@Z";
constexpr const char* kSkipThisRegistry = "?SkipThisRegistry@@YAHPBD@Z";
constexpr const char* kSpecialData = "?DetermineRegistrySpecialDataHandle@@YAHPBD000PADH@Z";
constexpr const char* kSkipThisRegistryValue = "?SkipThisRegistryValue@@YAHPBD00@Z";
constexpr const char* kHostFonts = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
constexpr const char* kSharedDlls = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

using SkipFn = int(const char*);
using SpecialDataFn = int(const char*, const char*, const char*, const char*, char*, int);

// Every call of a binding with nothing to ask answers keep.
void ExpectKeepsEverything(const CSkipLibrary& skip) {
  EXPECT_FALSE(skip.SkipThisFile("C:\\PAGEFILE.SYS"));
  EXPECT_FALSE(skip.SkipThisImportFile("KERNEL32.DLL"));
  EXPECT_FALSE(skip.SkipThisRegistry("HKEY_CURRENT_USER\\Software\\Quorvel\\DV Engine"));
  EXPECT_FALSE(skip.SkipThisRegistryValue(kHostFonts, "A (TrueType)", "\"Z:\\usr\\a.ttf\""));
  std::string instruction = "untouched";
  EXPECT_FALSE(skip.DetermineRegistrySpecialDataHandle(kSharedDlls, "A.DLL", "dword:3", "dword:1", instruction));
  EXPECT_EQ(instruction, "untouched");
}

TEST(SkipBindingTest, ExportsAreFoundByTheirExactDecoratedNamesOnly) {
  CLibrary lib;
  Status s = lib.Load(CSkipLibrary::kFileName);
  ASSERT_TRUE(s) << s.Message();
  for (const char* name : {kSkipThisFile, kSkipThisImportFile, kSkipThisRegistry, kSpecialData, kSkipThisRegistryValue}) {
    void* address = nullptr;
    s = lib.FindExport(name, address);
    EXPECT_TRUE(s) << s.Message();
    EXPECT_NE(address, nullptr) << name;
  }
  for (const char* name : {"SkipThisFile", "?skipthisfile@@yahpbd@z", "?SkipThisFile@@YAHPBD@Z ",
                           "?SkipThisRegistry@@YAHPBD@", "?DetermineRegistrySpecialDataHandle@@YAHPBD000PADH@",
                           "DetermineRegistrySpecialDataHandle", "ExportDirectoryEntries"}) {
    void* address = nullptr;
    EXPECT_TRUE(lib.FindExport(name, address).IsNotFound()) << name;
  }
}

TEST(SkipBindingTest, ExportsLeaveTheCallersMemoryAsItWas) {
  CLibrary lib;
  ASSERT_TRUE(lib.Load(CSkipLibrary::kFileName));
  SkipFn* skipFile = nullptr;
  SkipFn* skipImport = nullptr;
  SkipFn* skipKey = nullptr;
  SpecialDataFn* special = nullptr;
  ASSERT_TRUE(lib.FindFunction(kSkipThisFile, skipFile));
  ASSERT_TRUE(lib.FindFunction(kSkipThisImportFile, skipImport));
  ASSERT_TRUE(lib.FindFunction(kSkipThisRegistry, skipKey));
  ASSERT_TRUE(lib.FindFunction(kSpecialData, special));

  // Arguments are read, never changed (the rules upper-case only their view).
  char path[] = "c:\\windows\\pagefile.sys";
  char key[] = "hkey_current_user\\software\\quorvel";
  char import[] = "c:\\windows\\system\\kernel32.dll";
  EXPECT_EQ(skipFile(path), 1);
  EXPECT_EQ(skipKey(key), 1);
  EXPECT_EQ(skipImport(import), 1);
  EXPECT_STREQ(path, "c:\\windows\\pagefile.sys");
  EXPECT_STREQ(key, "hkey_current_user\\software\\quorvel");
  EXPECT_STREQ(import, "c:\\windows\\system\\kernel32.dll");

  // A missing argument is kept.
  EXPECT_EQ(skipFile(nullptr), 0);
  EXPECT_EQ(skipImport(nullptr), 0);
  EXPECT_EQ(skipKey(nullptr), 0);

  // The output size is honoured: "dword:%INC=2%" needs 14 bytes with its
  // terminator; a smaller output is left as it was and 0 answered.
  struct SOutputCase {
    int size;
    int answer;
  };
  for (const SOutputCase& c : std::vector<SOutputCase>{{64, 1}, {14, 1}, {13, 0}, {1, 0}, {0, 0}, {-5, 0}}) {
    SCOPED_TRACE(c.size);
    char output[64];
    std::memset(output, 'x', sizeof output);
    EXPECT_EQ(special(kSharedDlls, "A.DLL", "dword:3", "dword:1", output, c.size), c.answer);
    if (c.answer) {
      EXPECT_STREQ(output, "dword:%INC=2%");
      EXPECT_EQ(output[14], 'x');  // nothing written after the terminator
    } else {
      EXPECT_EQ(std::string(output, sizeof output), std::string(sizeof output, 'x'));
    }
  }
  char output[32] = {};
  EXPECT_EQ(special(kSharedDlls, "A.DLL", "dword:3", "dword:1", nullptr, 32), 0);
  EXPECT_EQ(special(nullptr, "A.DLL", "dword:3", "dword:1", output, 32), 0);
  // Missing data texts count 0, as any text that is no count does.
  EXPECT_EQ(special(kSharedDlls, nullptr, nullptr, "dword:2", output, 32), 1);
  EXPECT_STREQ(output, "dword:%DEC=2%");
}

TEST(SkipBindingTest, MissingLibraryKeepsEverything) {
  CSkipLibrary never;
  EXPECT_FALSE(never.IsLoaded());
  ExpectKeepsEverything(never);

  CSkipLibrary missing;
  Status s = missing.Load("no-such-skip-library.dll");
  EXPECT_TRUE(s.IsNotFound()) << s.Message();
  EXPECT_NE(s.Message().find("no-such-skip-library.dll"), std::string::npos) << s.Message();
  EXPECT_FALSE(missing.IsLoaded());
  ExpectKeepsEverything(missing);
}

TEST(SkipBindingTest, LibraryWithoutTheExportsKeepsWhatItCannotAsk) {
  CSkipLibrary other;
  Status s = other.Load("test_exports.dll");
  ASSERT_TRUE(s) << s.Message();
  ASSERT_TRUE(other.IsLoaded());
  // The functions it lacks answer keep.
  EXPECT_FALSE(other.SkipThisImportFile("KERNEL32.DLL"));
  EXPECT_FALSE(other.SkipThisRegistry("HKEY_CURRENT_USER\\Software\\Quorvel\\DV Engine"));
  EXPECT_FALSE(other.SkipThisRegistryValue(kHostFonts, "A (TrueType)", "\"Z:\\usr\\a.ttf\""));
  std::string instruction = "untouched";
  EXPECT_FALSE(other.DetermineRegistrySpecialDataHandle(kSharedDlls, "A.DLL", "dword:3", "dword:1", instruction));
  EXPECT_EQ(instruction, "untouched");
  // The one it has is asked, and answers by its own rule (a path containing
  // "skip"), not by ours.
  EXPECT_FALSE(other.SkipThisFile("C:\\PAGEFILE.SYS"));
  EXPECT_TRUE(other.SkipThisFile("C:\\skip\\a.txt"));
}

TEST(SkipBindingTest, EveryCallAsksTheLibraryHeldNow) {
  CSkipLibrary skip;
  ASSERT_TRUE(skip.Load());
  EXPECT_TRUE(skip.SkipThisFile("C:\\PAGEFILE.SYS"));
  EXPECT_FALSE(skip.SkipThisFile("C:\\skip\\a.txt"));
  // No function address outlives the library it came from.
  ASSERT_TRUE(skip.Load("test_exports.dll"));
  EXPECT_FALSE(skip.SkipThisFile("C:\\PAGEFILE.SYS"));
  EXPECT_TRUE(skip.SkipThisFile("C:\\skip\\a.txt"));
  EXPECT_FALSE(skip.Load("no-such-skip-library.dll"));
  ExpectKeepsEverything(skip);
}

TEST(SkipBindingTest, TheProcessLoadsTheLibraryOnceFromBesideTheProgram) {
  const Status& loaded = ProcessSkipLibraryLoadStatus();
  ASSERT_TRUE(loaded) << loaded.Message();
  const CSkipLibrary& skip = ProcessSkipLibrary();
  EXPECT_EQ(&skip, &ProcessSkipLibrary());
  EXPECT_EQ(skip.Path(), ProgramDir() + "/" + CSkipLibrary::kFileName);
  EXPECT_TRUE(skip.SkipThisRegistry("HKEY_CURRENT_USER\\Software\\Quorvel\\DV Engine"));
  EXPECT_FALSE(skip.SkipThisRegistry("HKEY_CURRENT_USER\\Software\\Other"));
}

}  // namespace
