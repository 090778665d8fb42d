#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace std::string_literals;

#include "database/ValueFormats.h"
#include "engine/RegValueRecord.h"

namespace {

TEST(ValueFormatsTest, AttributeTextListsSetLettersInFixedOrder) {
  const struct { uint32_t attributes; const char* text; } cases[] = {
      {0x21, "RA"}, {0x10, "D"}, {0x00, ""}, {0x3F, "RHSVDA"}, {0x80, ""}, {0x126, "HSA"}, {0xFFFFFFFF, "RHSVDA"},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributeText(c.attributes), c.text) << std::hex << c.attributes;
}

TEST(ValueFormatsTest, CrcTextIsLowerHexWithoutLeadingZerosAndEmptyForZero) {
  EXPECT_EQ(CrcText(0xABCD), "abcd");
  EXPECT_EQ(CrcText(0), "");
  EXPECT_EQ(CrcText(0x0000000F), "f");
  EXPECT_EQ(CrcText(0xFFFFFFFF), "ffffffff");
}

TEST(ValueFormatsTest, FileSizeIsLowWordMinusHighWord) {
  EXPECT_EQ(FileSizeValue(0, 12345), 12345);
  EXPECT_EQ(FileSizeValue(0, 0x80000000u), INT32_MIN);  // 2 GB wraps like the 32-bit original
  EXPECT_EQ(FileSizeValue(1, 0), -1);
  EXPECT_EQ(FileSizeValue(1, 5), 4);
}

TEST(ValueFormatsTest, ParentKeyNameIsTextBeforeFirstBackslash) {
  EXPECT_EQ(ParentKeyName("HKEY_LOCAL_MACHINE\\SOFTWARE\\Example"), "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(ParentKeyName("HKEY_CURRENT_USER"), "");
  EXPECT_EQ(ParentKeyName("\\x"), "");
}

TEST(ValueFormatsTest, OleDatesRoundTripIncludingBeforeTheEpoch) {
  const struct { CivilTime t; double ole; } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1899, 12, 30, 12, 0, 0}, 0.5},
      {{1900, 1, 1, 6, 0, 0}, 2.25},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // whole part backwards, fraction forwards
      {{1899, 12, 28, 18, 0, 0}, -2.75},
      {{2000, 2, 29, 0, 0, 0}, 36585.0},
      {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(OleDateFromCivil(c.t), c.ole) << c.t.year << "-" << c.t.month << "-" << c.t.day;
    CivilTime back;
    ASSERT_TRUE(CivilFromOleDate(c.ole, back)) << c.ole;
    EXPECT_EQ(back.year, c.t.year);
    EXPECT_EQ(back.month, c.t.month);
    EXPECT_EQ(back.day, c.t.day);
    EXPECT_EQ(back.hour, c.t.hour);
    EXPECT_EQ(back.minute, c.t.minute);
  }
  CivilTime t;
  EXPECT_FALSE(CivilFromOleDate(1e300, t));
  EXPECT_FALSE(CivilFromOleDate(std::nan(""), t));
  EXPECT_FALSE(CivilFromOleDate(-1e7, t));  // before the year 100
  // 23:59:59.9 rounds into the next day, not to a 24th hour.
  ASSERT_TRUE(CivilFromOleDate(1.0 - 0.05 / 86400, t));
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 0);
}

// Runs a test body in a fixed time zone.
class CTimeZone {
 public:
  explicit CTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~CTimeZone() {
    if (m_had) setenv("TZ", m_old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

TEST(ValueFormatsTest, FileDateIsLocalTimeOfTheMomentInWholeSeconds) {
  CTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2024-01-15 12:00:00.5 UTC is 13:00:00 in winter, 2024-07-15 12:00 UTC is
  // 14:00 in summer time.
  auto fileTime = [](int64_t unixSeconds, int64_t nanos) { return FileTimeFromUnix(unixSeconds, nanos); };
  CivilTime t;
  ASSERT_TRUE(CivilFromOleDate(FileDateValue(fileTime(1705320000, 500000000)), t));
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.second, 0);
  EXPECT_DOUBLE_EQ(FileDateValue(fileTime(1705320000, 0)), OleDateFromCivil({2024, 1, 15, 13, 0, 0}));
  EXPECT_DOUBLE_EQ(FileDateValue(fileTime(1721044800, 0)), OleDateFromCivil({2024, 7, 15, 14, 0, 0}));

  FILETIME back;
  ASSERT_TRUE(FileTimeFromFileDate(OleDateFromCivil({2024, 7, 15, 14, 0, 0}), back));
  EXPECT_EQ(FileTimeToU64(back), FileTimeToU64(fileTime(1721044800, 0)));
  // A zero file time (a directory record) is a valid early date, not an error.
  double zero = FileDateValue(FILETIME{});
  ASSERT_TRUE(CivilFromOleDate(zero, t));
  EXPECT_EQ(t.year, 1601);
  EXPECT_FALSE(FileTimeFromFileDate(OleDateFromCivil({1500, 1, 1, 0, 0, 0}), back));
}

TEST(ValueFormatsTest, ReadableRegistryValueShowsTextTypesAsTheirStrings) {
  // As the recorder stores them: the UTF-8 text with its zeros.
  const struct { std::string data; uint32_t type; const char* readable; } recorded[] = {
      {"%USERPROFILE%\\Acme\0"s, REG_EXPAND_SZ, "\"%USERPROFILE%\\Acme\""},
      {"Gr\xC3\xBC\xC3\x9F" "e\0"s, REG_EXPAND_SZ, "\"Gr\xC3\xBC\xC3\x9F" "e\""},
      {"\0"s, REG_EXPAND_SZ, "\"\""},
      {"a\tb\0"s, REG_EXPAND_SZ, "\"a\tb\""},  // control characters are the caller's to escape
      {"C:\\A\0b c\0\0"s, REG_MULTI_SZ, "[\"C:\\A\", \"b c\"]"},
      {"only\0\0"s, REG_MULTI_SZ, "[\"only\"]"},
      {"\0"s, REG_MULTI_SZ, "[]"},
  };
  for (const auto& c : recorded) {
    EXPECT_EQ(ReadableRegistryValue(FormatRegistryValue(c.data, c.type, true, false)), c.readable) << c.readable;
  }

  const struct { const char* stored; const char* readable; } cases[] = {
      // UTF-16LE, each string ended by a zero unit; a surrogate pair is one character.
      {"hex(2):25,00,41,00,fc,00,3d,d8,00,de,00,00,", "\"%A\xC3\xBC\xF0\x9F\x98\x80\""},
      {"hex(2):00,00,", "\"\""},
      {"hex(7):61,00,00,00,62,00,63,00,00,00,00,00,", "[\"a\", \"bc\"]"},
      {"hex(7):00,00,", "[]"},
      {"hex(2):41,00", "\"A\""},  // without the last comma
      // Other forms are readable as they are.
      {"\"C:\\Acme\"", "\"C:\\Acme\""},
      {"dword:0000000a", "dword:0000000a"},
      {"hex:01,02,ff,", "hex:01,02,ff,"},
      {"hex(4):01,02,", "hex(4):01,02,"},
      {"hex(0):41,00,", "hex(0):41,00,"},
      {"", ""},
      // Data that holds no proper strings stays in the stored form.
      {"hex(2):25,00,41,", "hex(2):25,00,41,"},              // odd length
      {"hex(2):25,00,41,00,", "hex(2):25,00,41,00,"},        // no terminating zero
      {"hex(2):", "hex(2):"},
      {"hex(2):4b,e4,73,65,00,", "hex(2):4b,e4,73,65,00,"},  // Windows-1252, no UTF-8
      {"hex(7):61,00,62,00,", "hex(7):61,00,62,00,"},        // the list's last zero missing
      {"hex(7):61,00,00,62,00,00,", "hex(7):61,00,00,62,00,00,"},
      // A stored form that is damaged stays as it is.
      {"hex(2):4g,00,", "hex(2):4g,00,"},
      {"hex(2):410,00,", "hex(2):410,00,"},
      {"hex(2)41,00,", "hex(2)41,00,"},
      {"hex(", "hex("},
      {"hex(200000002):41,00,", "hex(200000002):41,00,"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableRegistryValue(c.stored), c.readable) << c.stored;
}

}  // namespace
