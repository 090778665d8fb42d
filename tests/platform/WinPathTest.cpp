#include <gtest/gtest.h>

#include "platform/WinPath.h"

TEST(WinPathTest, ParsesDrivePathsAndPrefixes) {
  struct Case {
    const char* text;
    const char* formatted;
  } cases[] = {
      {"C:", "C:\\"},
      {"c:\\", "C:\\"},
      {"C:\\Program Files\\X\\a.dll", "C:\\Program Files\\X\\a.dll"},
      {"c:/windows//system32/", "C:\\windows\\system32"},
      {"\\\\?\\C:\\windows\\..\\users\\.\\bob", "C:\\users\\bob"},
      {"D:\\..\\..\\x", "D:\\x"},
  };
  for (const auto& c : cases) {
    WinPath p;
    ASSERT_TRUE(ParseWinPath(c.text, p)) << c.text;
    EXPECT_EQ(FormatWinPath(p), c.formatted) << c.text;
  }
}

TEST(WinPathTest, RefusesRelativeAndUncPaths) {
  for (const char* text : {"", "windows\\system", "\\\\server\\share\\x", "C:relative", "1:\\x", "\\\\?\\UNC\\s\\x"}) {
    WinPath p;
    Status s = ParseWinPath(text, p);
    EXPECT_FALSE(s) << text;
    EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << text;
  }
}

TEST(WinPathTest, DirAndBaseNames) {
  EXPECT_EQ(WinDirName("C:\\A\\B"), "C:\\A");
  EXPECT_EQ(WinDirName("C:\\A"), "C:");
  EXPECT_EQ(WinBaseName("C:\\A\\b.txt"), "b.txt");
  EXPECT_EQ(JoinWinPath("C:\\A\\", "\\b"), "C:\\A\\b");
}

TEST(WinPathTest, FindPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "noext", true},  {"*.INI", "win.ini", true}, {"*.ini", "win.inf", false},
      {"a?c", "ABC", true},    {"a?c", "ac", false},       {"*.*", ".hidden", true},
      {"ab*.*", "abc", true},  {"*x*y", "axxbxy", true},   {"straße.txt", "STRASSE.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchFindPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
