/*
 * Checks how the ANSI code page is read from a prefix's registry and how CCodePageEncoder turns
 * UTF-8 text into a code page's bytes. The registry test reads the value three times: with no
 * value set, with a valid value, then with a malformed one. The encoder test runs a table of
 * cases, each through a fresh encoder, and checks both the returned flag and what lands in the
 * output or in the refusal string.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "tests/TestUtil.h"

using namespace std::string_literals;

// The machine's code page from ACP under the Nls key, as Wine spells it.
TEST(CodePageTest, TheMachineNamesItsCodePage) {
  CTestPrefix machine;
  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(machine.Prefix(), registry));
  uint32_t cp = 0;
  ASSERT_TRUE(ReadAnsiCodePage(registry, cp));
  EXPECT_EQ(cp, kDefaultAnsiCodePage) << "no value: the Western code page";
  // Creating the Nls key and setting ACP as a string makes the same read parse that text instead
  // of falling back.
  CRegKey key;
  ASSERT_TRUE(registry.CreateKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Nls\\Codepage", key));
  ASSERT_TRUE(registry.SetValue(key, "ACP", CRegValue::String("1251")));
  ASSERT_TRUE(ReadAnsiCodePage(registry, cp));
  EXPECT_EQ(cp, 1251u);
  // Digits followed by other characters are refused as a whole rather than read as their leading
  // number, and the status names the value so the bad setting can be found.
  ASSERT_TRUE(registry.SetValue(key, "ACP", CRegValue::String("12x")));
  Status s = ReadAnsiCodePage(registry, cp);
  EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument);
  EXPECT_NE(s.Message().find("ACP"), std::string::npos) << s.Message();
}

// What each code page holds comes out as its bytes; what it cannot hold is
// refused and named, and nothing is appended.
TEST(CodePageTest, EncodesOrRefusesByCharacter) {
  struct Case {
    uint32_t codePage;
    std::string text;
    bool ok;
    std::string bytes;  // or the character refused
  } cases[] = {
      {1252, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", true, "Gr\xFC\xDF" "e \x80"},
      {1252, "a\0b"s, true, "a\0b"s},
      {1252, "x\xCE\xA9y", false, "\xCE\xA9"},
      {1252, "ok\xFFno", false, "\\xFF"},
      {1252, "\xED\xA0\x80", false, "\\xED"},  // a lone surrogate
      {1253, "\xCE\xA9", true, "\xD9"},
      {1251, "\xD0\x96", true, "\xC6"},
      {932, "\xE6\x97\xA5\xE6\x9C\xAC", true, "\x93\xFA\x96\x7B"},
      {932, "\xC3\xA4", false, "\xC3\xA4"},
      {kCodePageUtf8, "\xE6\x97\xA5", true, "\xE6\x97\xA5"},
      {kCodePageUtf8, "\xC3", false, "\\xC3"},
  };
  for (const Case& c : cases) {
    CCodePageEncoder encoder;
    ASSERT_TRUE(encoder.Open(c.codePage)) << c.codePage;
    EXPECT_EQ(encoder.CodePage(), c.codePage);
    // out starts as "<" so the check can see that success appends after what is there, and failure
    // leaves it exactly "<".
    std::string out = "<", bad;
    EXPECT_EQ(encoder.Encode(c.text, out, bad), c.ok) << c.codePage << " " << c.text;
    // bad holds a refused character as its own UTF-8 bytes when the input is well formed, and as
    // escape text naming the first byte when the input is not valid UTF-8: the stray byte, lone
    // surrogate and cut-off sequence cases.
    EXPECT_EQ(c.ok ? out : bad, c.ok ? "<" + c.bytes : c.bytes) << c.codePage << " " << c.text;
    if (!c.ok) EXPECT_EQ(out, "<");
  }
  CCodePageEncoder unknown;
  // An unknown code page fails at Open, not at Encode, with kNotSupported and the number in the
  // message.
  Status s = unknown.Open(4242);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported);
  EXPECT_NE(s.Message().find("4242"), std::string::npos);
}
