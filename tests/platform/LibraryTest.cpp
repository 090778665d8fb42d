// Run-time libraries: the fixture test_exports.dll lies beside this program
// (tests/fixtures/test_exports.cpp).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/HostFile.h"
#include "platform/Library.h"
#include "tests/TestUtil.h"

namespace {

constexpr const char* kFixture = "test_exports.dll";
constexpr const char* kSkipThisFile = "?SkipThisFile@@YAHPBD@Z";
constexpr const char* kAddNumbers = "?AddNumbers@@YAHHH@Z";

using SkipFn = int(const char*);
using AddFn = int(int, int);
using IntFn = int();

void ExpectFixtureExports(const CLibrary& lib) {
  SkipFn* skip = nullptr;
  Status s = lib.FindFunction(kSkipThisFile, skip);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(skip("C:\\skip\\a.tmp"), 1);
  EXPECT_EQ(skip("C:\\keep\\a.dll"), 0);
  AddFn* add = nullptr;
  s = lib.FindFunction(kAddNumbers, add);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(add(2, 40), 42);
  IntFn* answer = nullptr;
  s = lib.FindFunction("PlainAnswer", answer);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(answer(), 42);
}

TEST(LibraryTest, LoadsByBareNameOrPathAndFindsBothKindsOfExport) {
  const std::string beside = ProgramDir() + "/" + kFixture;
  // A bare name is found beside the program, also in another letter case.
  for (const std::string& name : {std::string(kFixture), beside, std::string("TEST_Exports.DLL")}) {
    SCOPED_TRACE(name);
    CLibrary lib;
    Status s = lib.Load(name);
    ASSERT_TRUE(s) << s.Message();
    EXPECT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.Path(), beside);
    ExpectFixtureExports(lib);
  }
}

TEST(LibraryTest, LooksUpOnlyExactNamesOfTheLibraryItself) {
  CLibrary lib;
  ASSERT_TRUE(lib.Load(kFixture));
  // Case, a blank, an undecorated name, an empty name, and a symbol of a
  // library it depends on (the C runtime) are all missing.
  for (const char* name : {"?skipthisfile@@YAHPBD@Z", "?SkipThisFile@@YAHPBD@Z ", "SkipThisFile", "", "malloc",
                           "plainanswer"}) {
    void* address = reinterpret_cast<void*>(1);
    Status s = lib.FindExport(name, address);
    EXPECT_TRUE(s.IsNotFound()) << name << ": " << s.Message();
    EXPECT_EQ(address, nullptr) << name;
    EXPECT_EQ(s.Message(), lib.Path() + " has no export " + name);
  }
}

TEST(LibraryTest, UsesTheSystemSearchForOtherNames) {
  CLibrary lib;
  Status s = lib.Load("libm.so.6");
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(lib.Path(), "libm.so.6");
  using CosFn = double(double);
  CosFn* cosine = nullptr;
  ASSERT_TRUE(lib.FindFunction("cos", cosine));
  EXPECT_EQ(cosine(0.0), 1.0);
  // A library without an export directory has no decorated names.
  void* address = nullptr;
  EXPECT_TRUE(lib.FindExport(kSkipThisFile, address).IsNotFound());
}

TEST(LibraryTest, RefusesMissingFilesAndNonLibraries) {
  CTempDir dir;
  WriteTestFile(dir / "notes.dll", "This is a text file, not a library.\n");
  ASSERT_TRUE(MakeHostDirs(dir / "folder.dll"));
  struct Case {
    std::string name;
    Status::Code code;
    std::string mentions;
  } cases[] = {
      {"no-such-library.dll", Status::Code::kNotFound, "no-such-library.dll"},
      {dir / "missing.dll", Status::Code::kNotFound, dir / "missing.dll"},
      {dir / "notes.dll", Status::Code::kInvalidArgument, dir / "notes.dll: "},
      {dir / "folder.dll", Status::Code::kInvalidArgument, "is a directory"},
      {"", Status::Code::kInvalidArgument, "without a name"},
  };
  for (const Case& c : cases) {
    CLibrary lib;
    Status s = lib.Load(c.name);
    EXPECT_EQ(s.GetCode(), c.code) << c.name << ": " << s.Message();
    EXPECT_NE(s.Message().find(c.mentions), std::string::npos) << s.Message();
    EXPECT_FALSE(lib.IsLoaded());
  }
  // The loader's own reason is part of the message for a file that is not a
  // library (the file is shorter than a library's header).
  CLibrary lib;
  Status s = lib.Load(dir / "notes.dll");
  EXPECT_NE(s.Message().find("file too short"), std::string::npos) << s.Message();

  void* address = nullptr;
  s = lib.FindExport("PlainAnswer", address);
  EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument);
  EXPECT_NE(s.Message().find("no library is loaded"), std::string::npos);
}

TEST(LibraryTest, FreesReloadsAndMoves) {
  CLibrary lib;
  ASSERT_TRUE(lib.Load(kFixture));
  IntFn* count = nullptr;
  ASSERT_TRUE(lib.FindFunction("CountCalls", count));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 2);

  // A second holder keeps the library loaded when the first frees it.
  CLibrary other;
  ASSERT_TRUE(other.Load(kFixture));
  lib.Free();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_TRUE(lib.Path().empty());
  ASSERT_TRUE(other.FindFunction("CountCalls", count));
  EXPECT_EQ(count(), 3);

  // Moving hands the library over; the last holder's Free unloads it, so a
  // reload starts from fresh state.
  CLibrary moved = std::move(other);
  EXPECT_FALSE(other.IsLoaded());
  ASSERT_TRUE(moved.FindFunction("CountCalls", count));
  EXPECT_EQ(count(), 4);
  moved = CLibrary();
  EXPECT_FALSE(moved.IsLoaded());

  ASSERT_TRUE(lib.Load(kFixture));
  ASSERT_TRUE(lib.FindFunction("CountCalls", count));
  EXPECT_EQ(count(), 1);
  ExpectFixtureExports(lib);
  // Loading again through the same object frees the previous handle first.
  ASSERT_TRUE(lib.Load(kFixture));
  ASSERT_TRUE(lib.FindFunction("CountCalls", count));
  EXPECT_EQ(count(), 1);
}

}  // namespace
