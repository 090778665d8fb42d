/*
 * Tests CHive, which reads and writes Wine's text registry files. It parses text into a key tree
 * and decodes each value form. It serializes either the original text, with only changed key
 * blocks rewritten, or the whole tree anew in Wine's layout. It saves to disk and merges with a
 * file that another writer replaced. KeyHead formats the head of each key block, Find walks keys
 * by backslash path and Get fetches one value. Most tests parse WineHive's text, change the tree,
 * and compare Serialize's output line by line with the input, or check the Status code and the
 * file and line in its message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "platform/Hive.h"
#include "platform/HostFile.h"
#include "tests/TestUtil.h"

namespace {

// Both constants count 100-nanosecond units from the Windows FILETIME epoch, which KeyHead turns
// into Unix seconds and a hex #time line.
constexpr uint64_t kT1 = 133444736001234567ULL;  // 2023-11-14 22:13:20.1234567 UTC
constexpr uint64_t kT2 = 132444736007654321ULL;  // 2020-09-13 12:26:40.7654321 UTC

// The key line and #time line Wine writes for a key.
std::string KeyHead(const std::string& escapedPath, uint64_t time) {
  // The longest output is "] ", up to 20 decimal digits, "\n#time=", 16 hex digits and "\n", well
  // under 96 bytes.
  char buf[96];
  // The seconds are FILETIME minus the 1601-to-1970 offset, divided by 10^7. The #time is the full
  // 64-bit value in hex, high word unpadded and low word padded to 8 digits. Example: time =
  // 116444736000000000 + 10^7 gives "] 1". Its #time has the same hex digits as the whole 64-bit
  // number, because the high word is nonzero.
  std::snprintf(buf, sizeof buf, "] %llu\n#time=%x%08x\n",
                (unsigned long long)((time - 116444736000000000ULL) / 10000000ULL), unsigned(time >> 32),
                unsigned(time & 0xFFFFFFFFu));
  // escapedPath must already carry Wine's escaping, with doubled backslashes and escaped brackets,
  // because it is pasted between the brackets as given.
  return "[" + escapedPath + buf;
}

const std::string kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";

// Sixty bytes, 0 through 59, which Wine wraps with a backslash continuation and two-space indent.
// The value tests build the same sixty bytes to compare with.
const std::string kBinLine =
    "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
    "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\\\n"
    "  30,31,32,33,34,35,36,37,38,39,3a,3b\n";
// A REG_LINK value as Wine writes it for a link key. KeysValuesOrderLinksAndTimes reads its target
// back through LinkTarget.
const std::string kLinkLine =
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
    "  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\\\n"
    "  74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,\\\n"
    "  00\n";
// One value of each encoding: wrapped hex, octal and \e escapes, dword, str(2), str(7), quotes and
// tabs, hex(b), hex(1) with an odd byte count, and \x escapes including a surrogate pair. The
// names are already in the sorted order the value-name test expects.
const std::string kTestValues = kBinLine +
                                "\"Ctl\"=\"\\0017\\e\"\n"
                                "\"Dword\"=dword:0000002a\n"
                                "\"Expand\"=str(2):\"%SystemRoot%\\\\system32\"\n"
                                "\"Multi\"=str(7):\"one\\0two\\0\"\n"
                                "\"Quote\"=\"say \\\"hi\\\"\\ttab\\\\back\"\n"
                                "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n"
                                "\"Raw\"=hex(1):41,00,42\n"
                                "\"Unicode\"=\"caf\\x00e9a \\x4e2d\\x6587 \\xd83d\\xde00\"\n";

// A hive as Wine writes it, with every kind of line Wine writes.
std::string WineHive() {
  // Blocks are separated by exactly one blank line, and the last block has no values and no
  // trailing blank. "Software" has no block of its own, so it is an implied key. Its three subkeys
  // carry different times, which the implied-key time test relies on.
  return kHeader + "\n" + KeyHead("Software\\\\Br\\[ack\\]et", kT1) + "\"x\"=\"y\"\n" + "\n" +
         KeyHead("Software\\\\Classes\\\\.txt", kT1) + "@=\"txtfile\"\n\"Content Type\"=\"text/plain\"\n" + "\n" +
         KeyHead("Software\\\\Classes\\\\Wow6432Node", kT2) + "#link\n" + kLinkLine + "\n" +
         KeyHead("Software\\\\Test", kT2) + "#class=\"My \\\"Class\\\"\"\n" + kTestValues + "\n" +
         KeyHead("Software\\\\Test\\\\Empty", kT1);
}

// Splits path at each backslash and descends one FindSubkey per component. It returns null as soon
// as a component is missing, and the root for an empty path. The tests look keys up in other
// letter cases, which relies on FindSubkey's matching.
CHive::Key* Find(const CHive& hive, const std::string& path) {
  CHive::Key* k = hive.Root();
  size_t start = 0;
  // After the last component start passes path.size(), which ends the loop. A trailing backslash
  // therefore adds no empty component.
  while (k && start < path.size()) {
    size_t cut = path.find('\\', start);
    if (cut == std::string::npos) cut = path.size();
    k = hive.FindSubkey(k, path.substr(start, cut - start));
    start = cut + 1;
  }
  return k;
}

// A missing key or value records a test failure but still returns a default CRegValue, so one bad
// case does not stop the loop it is called from.
CRegValue Get(const CHive& hive, const std::string& keyPath, const std::string& name) {
  CHive::Key* k = Find(hive, keyPath);
  EXPECT_NE(k, nullptr) << keyPath;
  CRegValue v;
  if (!k) return v;
  // FindValue gives a signed index, negative when the name is absent. Other tests expect -1 for
  // that case.
  long i = hive.FindValue(k, name);
  EXPECT_GE(i, 0) << keyPath << " " << name;
  std::string stored;
  if (i >= 0) {
    EXPECT_TRUE(hive.GetValue(k, size_t(i), stored, v));
  }
  return v;
}

// std::getline drops each '\n', so text ending in a newline yields no trailing empty element. Any
// '\r' stays in its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Emits each UTF-16 unit low byte first, the order Windows stores REG_SZ data in. Example:
// u"txtfile" with terminate gives 14 bytes plus two zero bytes, 16 in all.
std::string Utf16Bytes(std::u16string_view units, bool terminate) {
  std::string out;
  for (char16_t u : units) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  }
  if (terminate) out.append(2, '\0');
  return out;
}

}  // namespace

TEST(HiveTest, WineHiveRoundTripsByteForByte) {
  CHive hive;
  std::string text = WineHive();
  // Damage() holds the parse error, so a failure prints why.
  ASSERT_TRUE(hive.Parse(text, "system.reg")) << hive.Damage().Message();
  EXPECT_EQ(hive.RelativeTo(), "Machine");
  // Wine 8 names the same base "REGISTRY\\\\Machine".
  CHive wine8;
  // Here the base carries a "REGISTRY\\\\" prefix and doubled separators. RelativeTo must strip
  // the prefix and undouble the backslashes to give the same form as the older header.
  ASSERT_TRUE(wine8.Parse("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n",
                          "user.reg"));
  EXPECT_EQ(wine8.RelativeTo(), "User\\S-1-5-21-0-0-0-1000");
  // With nothing changed, Serialize() must return the parsed text unchanged.
  EXPECT_EQ(hive.Serialize(), text);
  // Written anew key by key, the way Wine writes, the text is the same too.
  EXPECT_EQ(hive.Serialize(true), text);
}

TEST(HiveTest, DecodesEveryValueForm) {
  CHive hive;
  ASSERT_TRUE(hive.Parse(WineHive(), "system.reg"));
  std::string bin;
  for (int i = 0; i < 60; ++i) bin += char(i);
  // rawBytes marks data kept as the file's bytes rather than decoded text. Only the hex(1) value
  // with three bytes sets it.
  struct Case {
    const char* key;
    const char* name;
    uint32_t type;
    std::string data;
    bool rawBytes;
  } cases[] = {
      {"Software\\Classes\\.txt", "", REG_SZ, "txtfile", false},
      {"software\\CLASSES\\.TXT", "content type", REG_SZ, "text/plain", false},
      {"Software\\Br[ack]et", "x", REG_SZ, "y", false},
      {"Software\\Test", "Bin", REG_BINARY, bin, false},
      {"Software\\Test", "Ctl", REG_SZ, "\x01" "7\x1b", false},
      {"Software\\Test", "Dword", REG_DWORD, std::string("\x2a\0\0\0", 4), false},
      {"Software\\Test", "Expand", REG_EXPAND_SZ, "%SystemRoot%\\system32", false},
      {"Software\\Test", "Multi", REG_MULTI_SZ, std::string("one\0two\0", 8), false},
      {"Software\\Test", "Quote", REG_SZ, "say \"hi\"\ttab\\back", false},
      {"Software\\Test", "Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08", false},
      {"Software\\Test", "Raw", REG_SZ, std::string("A\0B", 3), true},
      {"Software\\Test", "Unicode", REG_SZ, "caf\xC3\xA9" "a \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", false},
  };
  // The cases cover case-insensitive key and value lookup, the default value named by "", escaped
  // brackets in a key name, and every line form of kTestValues.
  for (const Case& c : cases) {
    CRegValue v = Get(hive, c.key, c.name);
    EXPECT_EQ(v.type, c.type) << c.name;
    EXPECT_EQ(v.data, c.data) << c.name;
    EXPECT_EQ(v.rawBytes, c.rawBytes) << c.name;
  }
  // Strings() splits REG_MULTI_SZ data at its NULs, and the final terminator adds no empty
  // element.
  CRegValue multi = Get(hive, "Software\\Test", "Multi");
  EXPECT_EQ(multi.Strings(), (std::vector<std::string>{"one", "two"}));
  // The dword is stored as four little-endian bytes; GetDword reassembles 0x2a into 42.
  uint32_t dw = 0;
  EXPECT_TRUE(Get(hive, "Software\\Test", "Dword").GetDword(dw));
  EXPECT_EQ(dw, 42u);
  std::string bytes;
  // WindowsBytes re-encodes the UTF-8 string as UTF-16LE with its terminator, the form Utf16Bytes
  // builds.
  ASSERT_TRUE(Get(hive, "Software\\Classes\\.txt", "").WindowsBytes(bytes));
  EXPECT_EQ(bytes, Utf16Bytes(u"txtfile", true));
}

TEST(HiveTest, KeysValuesOrderLinksAndTimes) {
  CHive hive;
  ASSERT_TRUE(hive.Parse(WineHive(), "system.reg"));
  // "Software" has no block in the text. Find must still reach it as an implied key.
  CHive::Key* software = Find(hive, "Software");
  ASSERT_NE(software, nullptr);
  // Implied keys exist, hold no values and take their first subkey's time.
  EXPECT_EQ(hive.ValueCount(software), 0u);
  // An implied key takes its first subkey's time, kT1 from Br[ack]et, not the later kT2 of Test.
  EXPECT_EQ(hive.LastWrite(software), kT1);
  ASSERT_EQ(hive.SubkeyCount(software), 3u);
  // The escaped "\\[ack\\]" in the key line reads back as plain brackets.
  EXPECT_EQ(hive.Name(hive.Subkey(software, 0)), "Br[ack]et");
  EXPECT_EQ(hive.Name(hive.Subkey(software, 1)), "Classes");
  EXPECT_EQ(hive.Name(hive.Subkey(software, 2)), "Test");
  CHive::Key* test = Find(hive, "Software\\Test");
  EXPECT_EQ(hive.LastWrite(test), kT2);
  // The #class line's escaped quotes are undone in ClassName.
  EXPECT_EQ(hive.ClassName(test), "My \"Class\"");
  std::vector<std::string> names;
  for (size_t i = 0; i < hive.ValueCount(test); ++i) {
    std::string n;
    ASSERT_TRUE(hive.GetValueName(test, i, n));
    names.push_back(n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Bin", "Ctl", "Dword", "Expand", "Multi", "Quote", "Qword", "Raw",
                                             "Unicode"}));
  // The "#link" line marks Wow6432Node as a link. Its SymbolicLinkValue supplies the target.
  CHive::Key* link = Find(hive, "Software\\Classes\\Wow6432Node");
  EXPECT_TRUE(hive.IsLink(link));
  EXPECT_EQ(hive.LinkTarget(link), "\\Registry\\Machine\\Software\\Classes");
  EXPECT_EQ(hive.SubkeyCount(Find(hive, "Software\\Test\\Empty")), 0u);
}

TEST(HiveTest, ChangedValueRewritesOnlyItsKey) {
  CHive hive;
  std::string text = WineHive();
  ASSERT_TRUE(hive.Parse(text, "system.reg"));
  // "dword" differs in case from the stored "Dword". The changed line below still shows the stored
  // name, so the lookup matched the existing value rather than adding one.
  ASSERT_TRUE(hive.SetValue(Find(hive, "Software\\Test"), "dword", CRegValue::Dword(7)));
  std::string out = hive.Serialize();
  std::vector<std::string> before = Lines(text), after = Lines(out);
  ASSERT_EQ(before.size(), after.size());
  std::vector<size_t> differing;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) differing.push_back(i);
  // The key line, its #time line and the value line: nothing else.
  ASSERT_EQ(differing.size(), 3u) << out;
  // 17 characters is "[Software\\\\Test] " as written in the file: bracket, name with doubled
  // separator, bracket and space.
  EXPECT_EQ(after[differing[0]].substr(0, 17), "[Software\\\\Test] ");
  EXPECT_EQ(after[differing[1]].substr(0, 6), "#time=");
  EXPECT_EQ(after[differing[2]], "\"Dword\"=dword:00000007");
  // The key line's seconds and the #time agree and are about now.
  unsigned long long secs = std::stoull(after[differing[0]].substr(17));
  // The #time line holds the same moment as a hex FILETIME. Converting it with the offset and 10^7
  // divisor from KeyHead must give the key line's seconds.
  uint64_t ft = std::stoull(after[differing[1]].substr(6), nullptr, 16);
  EXPECT_EQ(secs, (ft - 116444736000000000ULL) / 10000000ULL);
  // Five seconds of slack covers the time between SetValue and this check.
  EXPECT_NEAR(double(secs), double(time(nullptr)), 5.0);

  // Setting the same data again changes nothing, as in Wine.
  CHive same;
  ASSERT_TRUE(same.Parse(text, "system.reg"));
  // Dword 42 equals the stored value, so the key time is not refreshed and the hive does not count
  // as modified.
  ASSERT_TRUE(same.SetValue(Find(same, "Software\\Test"), "Dword", CRegValue::Dword(42)));
  EXPECT_FALSE(same.IsModified());
  EXPECT_EQ(same.Serialize(), text);
}

TEST(HiveTest, WritesValuesTheWayWineDoes) {
  CHive hive;
  // Starts from an empty hive relative to Machine, so every line below is produced by the writer,
  // not copied from parsed text.
  hive.InitEmpty("Machine", "system.reg");
  CHive::Key* key = nullptr;
  ASSERT_TRUE(hive.CreateSubkey(hive.Root(), "New", key));
  std::string bin;
  for (int i = 0; i < 60; ++i) bin += char(i);
  struct Case {
    std::string name;
    CRegValue value;
    std::string line;
  } cases[] = {
      {"Bin", CRegValue::Binary(bin), kBinLine},
      {"Ctl", CRegValue::String("\x01" "7\x1b"), "\"Ctl\"=\"\\0017\\e\"\n"},
      {"Dword", CRegValue::Dword(0xdeadbeef), "\"Dword\"=dword:deadbeef\n"},
      {"Empty", CRegValue::String(""), "\"Empty\"=\"\"\n"},
      {"Expand", CRegValue::String("%TEMP%", REG_EXPAND_SZ), "\"Expand\"=str(2):\"%TEMP%\"\n"},
      {"Multi", CRegValue::MultiString({"a", "b"}), "\"Multi\"=str(7):\"a\\0b\\0\"\n"},
      {"Name \"q\" [x]", CRegValue::String("a\\b\nc"), "\"Name \\\"q\\\" [x]\"=\"a\\\\b\\nc\"\n"},
      {"None", CRegValue::Binary("", REG_NONE), "\"None\"=hex(0):\n"},
      {"Odd", CRegValue::Binary("A", REG_SZ), "\"Odd\"=hex(1):41\n"},
      {"Short", CRegValue::Binary("ab", REG_DWORD), "\"Short\"=hex(4):61,62\n"},
      {"Unicode", CRegValue::String("\xC3\xA9" "1 \xF0\x9F\x98\x80"), "\"Unicode\"=\"\\x00e91 \\xd83d\\xde00\"\n"},
      {"\xC3\xA9t\xC3\xA9", CRegValue::Dword(1), "\"\\xe9t\\xe9\"=dword:00000001\n"},
      {"", CRegValue::String("default"), "@=\"default\"\n"},
  };
  for (const Case& c : cases) ASSERT_TRUE(hive.SetValue(key, c.name, c.value)) << c.name;
  std::string out = hive.Serialize();
  // Prefixing "\n" makes each expected line match only at the start of a line.
  for (const Case& c : cases) EXPECT_NE(out.find("\n" + c.line), std::string::npos) << c.line << "\nin:\n" << out;
  // Sorted with the default value first, and read back as they were set.
  EXPECT_LT(out.find("@=\"default\""), out.find("\"Bin\""));
  // "Unicode" sorts before the name that begins with a non-ASCII letter.
  EXPECT_LT(out.find("\"Unicode\""), out.find("\"\\xe9t\\xe9\""));
  CHive again;
  ASSERT_TRUE(again.Parse(out, "again.reg")) << again.Damage().Message();
  for (const Case& c : cases) {
    CRegValue v = Get(again, "New", c.name);
    EXPECT_EQ(v.type, c.value.type) << c.name;
    EXPECT_EQ(v.data, c.value.data) << c.name;
  }
  // The reparsed text is already in Wine's layout, so writing it anew key by key gives identical
  // output.
  EXPECT_EQ(again.Serialize(true), out);
  // Text that is not UTF-8 is refused, as is data for a link key that is no link.
  EXPECT_EQ(hive.SetValue(key, "Bad", CRegValue::String("\xFF")).GetCode(), Status::Code::kInvalidArgument);
  CHive wine;
  ASSERT_TRUE(wine.Parse(WineHive(), "wine.reg"));
  CHive::Key* link = Find(wine, "Software\\Classes\\Wow6432Node");
  ASSERT_TRUE(wine.IsLink(link));
  const std::string target = wine.LinkTarget(link);
  // A link key accepts only SymbolicLinkValue with REG_LINK data. Each case breaks one of the two
  // conditions, or both.
  struct LinkCase {
    const char* name;
    CRegValue value;
  } linkCases[] = {
      {"Other", CRegValue::String("data")},
      {"SymbolicLinkValue", CRegValue::String("\\Registry\\Machine\\Software")},  // not of the link type
      {"Other", CRegValue::Binary(std::string("\0\0", 2), REG_LINK)},  // the link type, another name
  };
  for (const LinkCase& c : linkCases) {
    Status s = wine.SetValue(link, c.name, c.value);
    EXPECT_EQ(s.GetCode(), Status::Code::kAccessDenied) << c.name << ": " << s.Message();
    EXPECT_NE(s.Message().find("Wow6432Node holds only its SymbolicLinkValue"), std::string::npos) << s.Message();
  }
  EXPECT_EQ(wine.LinkTarget(link), target);
  // A refused change must leave the tree and its serialized text untouched.
  EXPECT_EQ(wine.Serialize(), WineHive()) << "the refused values left the hive as it was";
}

TEST(HiveTest, NewKeysGoWhereWineWritesThem) {
  std::string a = KeyHead("A", kT1) + "\"v\"=\"1\"\n";
  std::string ab = KeyHead("A\\\\B", kT1) + "\"v\"=\"2\"\n";
  std::string aSpace = KeyHead("A B", kT1) + "\"v\"=\"3\"\n";
  // The file lists "A B" after "A\\B", tree order, though a byte comparison of the path texts
  // would put the space first.
  std::string text = kHeader + "\n" + a + "\n" + ab + "\n" + aSpace;
  CHive hive;
  ASSERT_TRUE(hive.Parse(text, "t.reg"));
  CHive::Key* k = nullptr;
  // "A\C" belongs after the keys below "A" and before "A B" (tree order, not
  // the order of the path texts, where "A B" would come first).
  ASSERT_TRUE(hive.CreateSubkey(Find(hive, "A"), "C", k));
  ASSERT_TRUE(hive.SetValue(k, "v", CRegValue::String("4")));
  CHive::Key* first = nullptr;
  // "0" and "Z" fall before and after every existing top-level key, checking insertion at both
  // ends.
  ASSERT_TRUE(hive.CreateSubkey(hive.Root(), "0", first));
  CHive::Key* last = nullptr;
  ASSERT_TRUE(hive.CreateSubkey(hive.Root(), "Z", last));
  std::string out = hive.Serialize();
  std::vector<std::string> keyLines;
  for (const std::string& line : Lines(out))
    if (!line.empty() && line[0] == '[') keyLines.push_back(line.substr(0, line.find(']') + 1));
  EXPECT_EQ(keyLines, (std::vector<std::string>{"[0]", "[A]", "[A\\\\B]", "[A\\\\C]", "[A B]", "[Z]"})) << out;
  // Untouched keys kept their lines ("A" got a new time with its new
  // subkey, as in Wine); blocks stay separated by one blank line.
  EXPECT_NE(out.find("\n\n" + ab + "\n[A\\\\C] "), std::string::npos) << out;
  EXPECT_NE(out.find("\n\n" + aSpace + "\n[Z] "), std::string::npos) << out;
  EXPECT_EQ(out.find("\n\n\n"), std::string::npos) << out;
  // The header and its single blank line come before the first key.
  EXPECT_EQ(out.substr(0, kHeader.size() + 1), kHeader + "\n");
  EXPECT_EQ(out.back(), '\n');
  EXPECT_NE(out.substr(out.size() - 2), "\n\n");
}

TEST(HiveTest, ImpliedKeysComeAndGoAsInWine) {
  // "A" has a value of its own, so it is written as its own block above A\B.
  std::string text = kHeader + "\n" + KeyHead("A", kT1) + "\"v\"=\"1\"\n\n" + KeyHead("A\\\\B", kT2) + "\"w\"=\"2\"\n";
  CHive hive;
  ASSERT_TRUE(hive.Parse(text, "t.reg"));
  CHive::Key* a = Find(hive, "A");
  // Without values but with a subkey, "A" is implied and not written.
  ASSERT_TRUE(hive.DeleteValue(a, "V"));
  EXPECT_EQ(hive.Serialize(), kHeader + "\n" + KeyHead("A\\\\B", kT2) + "\"w\"=\"2\"\n");
  // Without its last subkey it is written again, as an empty key.
  ASSERT_TRUE(hive.DeleteKey(Find(hive, "A\\B"), false));
  std::string out = hive.Serialize();
  std::vector<std::string> lines = Lines(out);
  // Four header lines, a blank line, the key line and its #time line: seven in all.
  ASSERT_EQ(lines.size(), 7u) << out;
  EXPECT_EQ(lines[5].substr(0, 4), "[A] ");
  EXPECT_EQ(lines[6].substr(0, 6), "#time=");
  // The value was already removed above, so a second removal reports kNotFound.
  EXPECT_EQ(hive.DeleteValue(a, "v").GetCode(), Status::Code::kNotFound);
}

TEST(HiveTest, DeletingKeys) {
  CHive hive;
  ASSERT_TRUE(hive.Parse(WineHive(), "system.reg"));
  CHive::Key* test = Find(hive, "Software\\Test");
  // A non-recursive delete of a key that still has subkeys is refused, and so is any delete of the
  // root.
  EXPECT_EQ(hive.DeleteKey(test, false).GetCode(), Status::Code::kAccessDenied);
  EXPECT_EQ(hive.DeleteKey(hive.Root(), true).GetCode(), Status::Code::kAccessDenied);
  CHive::Key* empty = Find(hive, "Software\\Test\\Empty");
  // A recursive delete also marks every descendant deleted. Pointers to them stay valid for
  // IsDeleted, but creating a subkey below a deleted key fails.
  ASSERT_TRUE(hive.DeleteKey(test, true));
  EXPECT_TRUE(hive.IsDeleted(empty));
  EXPECT_EQ(Find(hive, "Software\\Test"), nullptr);
  CHive::Key* k = nullptr;
  EXPECT_FALSE(hive.CreateSubkey(test, "X", k));
  std::string out = hive.Serialize();
  // No "Test" text may remain, so both the key and its subkey Empty left the output.
  EXPECT_EQ(out.find("Test"), std::string::npos) << out;
  EXPECT_NE(out.find(kLinkLine), std::string::npos);
  CHive again;
  ASSERT_TRUE(again.Parse(out, "again.reg")) << again.Damage().Message();
  // After reparsing, only Br[ack]et and Classes remain below Software.
  EXPECT_EQ(again.SubkeyCount(Find(again, "Software")), 2u);
}

TEST(HiveTest, RefusesDamagedTextNamingFileAndLine) {
  const std::string key = kHeader + "\n[A] 1\n";  // the key line is line 6
  struct Case {
    std::string text;
    int line;
    const char* what;
  } cases[] = {
      {"", 1, "not a Wine registry file"},
      {"WINE REGISTRY Version 1\n", 1, "not a Wine registry file"},
      {key + "\"v\"=\"open\n", 7, "closing quote"},
      {key + "\"v=\"x\"\n", 7, "'='"},
      {kHeader + "\n[A\\\\B 1\n", 6, "']'"},
      {key + "\"v\"=hex:00,0g\n", 7, "hex digits"},
      {key + "\"v\"=hex:123\n", 7, "hex digits"},
      {key + "\"v\"=hex:00,01,\\\n", 7, "ends inside a value"},
      {key + "\"v\"=hex:00,\\\n  01,\\\n", 8, "ends inside a value"},
      {key + "\"v\"=\"abc", 7, "closing quote"},
      {key + "\"v\"=\"" + std::string(17 << 20, 'a') + "\"\n", 7, "too long"},
      {key + std::string("\"v\"=\"a\0b\"\n", 10), 7, "NUL"},
      {key + "\"v\"=\"a\xFF\"\n", 7, "UTF-8"},
      {key + "\"v\"=str(3):\"x\"\n", 7, "unknown value type"},
      {key + "\"v\"=dword:xyz\n", 7, "dword"},
      {key + "\"v\"=dword:123456789\n", 7, "dword"},
      {key + "#time=zz\n", 7, "#time"},
      {key + "garbage\n", 7, "unrecognized"},
      {kHeader + "\"v\"=\"x\"\n", 5, "outside a key"},
      {kHeader + "\n[A\\\\\\\\B] 1\n", 6, "empty key name"},
      {kHeader + "\n[" + std::string(256, 'k') + "] 1\n", 6, "255"},
  };
  // Each message must begin with the file name given to Parse, then the line and ": ".
  for (const Case& c : cases) {
    CHive hive;
    Status s = hive.Parse(c.text, "bad.reg");
    std::string where = "bad.reg:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << where << c.what;
    EXPECT_EQ(s.Message().substr(0, where.size()), where) << s.Message();
    EXPECT_NE(s.Message().find(c.what), std::string::npos) << s.Message();
    EXPECT_TRUE(hive.IsDamaged());
  }
}

TEST(HiveTest, DamagedHiveReadsWhatWineReadsAndIsNeverWritten) {
  CTempDir dir;
  std::string text = kHeader + "\n[A] 1\n\"good\"=\"1\"\n\"bad\"=hex:zz\n\"alsogood\"=dword:00000002\n\n[B\n\"lost\"=\"x\"\n" +
                     "\n[C] 1\n\"c\"=\"3\"\n";
  std::string path = dir / "user.reg";
  ASSERT_TRUE(WriteHostFileAtomic(path, text));
  CHive hive;
  Status s = hive.Load(path);
  ASSERT_EQ(s.GetCode(), Status::Code::kCorruption);
  // Only the first damaged line is named; later ones are counted.
  EXPECT_NE(s.Message().find(path + ":8: "), std::string::npos) << s.Message();
  EXPECT_NE(s.Message().find("and 1 more damaged line"), std::string::npos) << s.Message();
  EXPECT_EQ(Get(hive, "A", "good").data, "1");
  EXPECT_EQ(Get(hive, "A", "alsogood").type, REG_DWORD);
  EXPECT_EQ(hive.FindValue(Find(hive, "A"), "bad"), -1);
  EXPECT_EQ(Get(hive, "C", "c").data, "3");
  // Only A and C exist, since the broken key line created no key.
  EXPECT_EQ(hive.SubkeyCount(hive.Root()), 2u);
  ASSERT_TRUE(hive.SetValue(Find(hive, "C"), "c", CRegValue::String("changed")));
  // A damaged hive is never written, even after a change, so the file on disk keeps the text it
  // had.
  EXPECT_EQ(hive.Save().GetCode(), Status::Code::kCorruption);
  std::string onDisk;
  ASSERT_TRUE(ReadHostFile(path, onDisk));
  EXPECT_EQ(onDisk, text);
}

TEST(HiveTest, UnsortedRepeatedValuesAndKeysReadAsWineReadsThem) {
  // Values are unsorted, "b" and "B" differ only in case, and key A appears twice, split by C.
  std::string text = kHeader + "\n[A] 1\n\"b\"=\"1\"\n\"a\"=\"2\"\n\"B\"=\"3\"\n\n[C] 1\n\"c\"=\"4\"\n\n[A] 1\n\"z\"=\"5\"\n";
  CHive hive;
  ASSERT_TRUE(hive.Parse(text, "t.reg"));
  CHive::Key* a = Find(hive, "A");
  // "b" and "B" count as one value, so A holds three, sorted.
  ASSERT_EQ(hive.ValueCount(a), 3u);
  std::string name;
  CRegValue v;
  ASSERT_TRUE(hive.GetValue(a, 0, name, v));
  EXPECT_EQ(name, "a");
  ASSERT_TRUE(hive.GetValue(a, 1, name, v));
  EXPECT_EQ(v.data, "3");  // the later "B" wins
  ASSERT_TRUE(hive.GetValue(a, 2, name, v));
  EXPECT_EQ(name, "z");
  // Serialize() still reproduces the unusual layout exactly.
  EXPECT_EQ(hive.Serialize(), text);
  // Written the way Wine would write it: one key, sorted values.
  std::string wine = hive.Serialize(true);
  // With no #time line, each key's time comes from its whole seconds, here 1. Writing anew merges
  // A's two blocks into one with sorted values.
  EXPECT_EQ(wine, kHeader + "\n" + KeyHead("A", 1 * 10000000ULL + 116444736000000000ULL) +
                      "\"a\"=\"2\"\n\"B\"=\"3\"\n\"z\"=\"5\"\n\n" +
                      KeyHead("C", 1 * 10000000ULL + 116444736000000000ULL) + "\"c\"=\"4\"\n");
}

TEST(HiveTest, CrLfAndLoneSurrogates) {
  // Every line ends in CRLF, including the hex continuation line, and "\xd800" is an unpaired high
  // surrogate.
  std::string text = kHeader + "\r\n[A] 1\r\n#time=1d9f1f3d5f0a000\r\n\"s\"=\"\\xd800x\"\r\n\"h\"=hex:01,\\\r\n  02\r\n";
  CHive hive;
  ASSERT_TRUE(hive.Parse(text, "t.reg")) << hive.Damage().Message();
  // The lone surrogate is kept as the three-byte sequence ED A0 80 rather than refused.
  EXPECT_EQ(Get(hive, "A", "s").data, "\xED\xA0\x80x");
  EXPECT_EQ(Get(hive, "A", "h").data, "\x01\x02");
  // CRLF endings survive an unchanged serialize.
  EXPECT_EQ(hive.Serialize(), text);
  // The lone surrogate goes back out as Wine wrote it.
  ASSERT_TRUE(hive.SetValue(Find(hive, "A"), "t", Get(hive, "A", "s")));
  // Copying the value to a new name writes the surrogate back as \xd800.
  EXPECT_NE(hive.Serialize().find("\n\"t\"=\"\\xd800x\"\n"), std::string::npos) << hive.Serialize();
}

TEST(HiveTest, SaveWritesChangesOnlyAndMergesWithAnotherWriter) {
  CTempDir dir;
  std::string path = dir / "system.reg";
  std::string text = WineHive();
  ASSERT_TRUE(WriteHostFileAtomic(path, text));
  struct stat before;
  // Records the inode, because an atomic write replaces the file with a new one.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    CHive hive;
    ASSERT_TRUE(hive.Load(path));
    ASSERT_TRUE(hive.Save());
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Same inode means Save wrote nothing for an unchanged hive.
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged hive was written";
    ASSERT_TRUE(hive.SetValue(Find(hive, "Software\\Br[ack]et"), "x", CRegValue::String("z")));
    ASSERT_TRUE(hive.Save());
    // A successful Save clears the modified state.
    EXPECT_FALSE(hive.IsModified());
    std::string onDisk;
    ASSERT_TRUE(ReadHostFile(path, onDisk));
    EXPECT_EQ(onDisk, hive.Serialize());
    EXPECT_NE(onDisk.find("\n\"x\"=\"z\"\n"), std::string::npos);
    // A second change after a save is written on top of the first.
    ASSERT_TRUE(hive.SetValue(Find(hive, "Software\\Test"), "Dword", CRegValue::Dword(1)));
    ASSERT_TRUE(hive.Save());
    CHive reread;
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(Get(reread, "Software\\Br[ack]et", "x").data, "z");
    EXPECT_EQ(Get(reread, "Software\\Test", "Dword").data, std::string("\1\0\0\0", 4));
  }
  {
    // Someone else replaces the file after we read it: every kind of change
    // made here is made again on their content, whose keys stay as they were.
    CHive hive;
    // Loads the file the first block saved, with its "z" and Dword 1 already in it.
    ASSERT_TRUE(hive.Load(path));
    CHive::Key* test = Find(hive, "Software\\Test");
    ASSERT_TRUE(hive.SetValue(test, "Dword", CRegValue::Dword(2)));
    ASSERT_TRUE(hive.DeleteValue(test, "Ctl"));
    ASSERT_TRUE(hive.DeleteKey(Find(hive, "Software\\Classes\\.txt"), false));
    CHive::Key* made = nullptr;
    ASSERT_TRUE(hive.CreatePath(hive.Root(), "Software\\Ours\\Deep", made));
    CHive::Key* link = nullptr;
    ASSERT_TRUE(hive.CreateLink(Find(hive, "Software"), "Alias", "\\Registry\\Machine\\Software\\Ours", link));
    // Simulates another program appending a key after this hive was loaded. Save must notice the
    // replaced file and replay each change on its content.
    std::string theirKey = KeyHead("Theirs", kT1) + "\"v\"=\"theirs\"\n";
    std::string before;
    ASSERT_TRUE(ReadHostFile(path, before));
    ASSERT_TRUE(WriteHostFileAtomic(path, before + "\n" + theirKey));
    Status s = hive.Save();
    ASSERT_TRUE(s) << s.Message();
    std::string onDisk;
    ASSERT_TRUE(ReadHostFile(path, onDisk));
    EXPECT_NE(onDisk.find("\n\n" + theirKey), std::string::npos) << onDisk;
    // The other writer's file had Br[ack]et untouched, so its escaped key line must still be there
    // after the merge.
    EXPECT_NE(onDisk.find("\n[Software\\\\Br\\[ack\\]et] "), std::string::npos) << onDisk;
    CHive reread;
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(Get(reread, "Software\\Test", "Dword").data, std::string("\2\0\0\0", 4));
    EXPECT_EQ(Get(reread, "Software\\Br[ack]et", "x").data, "z");
    EXPECT_EQ(reread.FindValue(Find(reread, "Software\\Test"), "Ctl"), -1);
    EXPECT_EQ(Find(reread, "Software\\Classes\\.txt"), nullptr);
    EXPECT_NE(Find(reread, "Software\\Ours\\Deep"), nullptr);
    ASSERT_NE(Find(reread, "Software\\Alias"), nullptr);
    EXPECT_EQ(reread.LinkTarget(Find(reread, "Software\\Alias")), "\\Registry\\Machine\\Software\\Ours");
    EXPECT_EQ(Get(reread, "Theirs", "v").data, "theirs");
    // Keys from before the merge say so and find their successor.
    EXPECT_TRUE(hive.IsDeleted(test));
    CHive::Key* now = hive.Current(test);
    ASSERT_FALSE(hive.IsDeleted(now));
    EXPECT_EQ(Get(hive, "Software\\Test", "Dword").data, std::string("\2\0\0\0", 4));
    EXPECT_EQ(now, Find(hive, "Software\\Test"));
    // The in-memory hive now matches what was written.
    EXPECT_EQ(hive.Serialize(), onDisk);
  }
  {
    // A change that cannot be made on the other program's content, or content
    // that cannot be read, is refused clearly and nothing is written.
    std::string good;
    // Every case starts from this merged file and restores it before the next case runs.
    ASSERT_TRUE(ReadHostFile(path, good));
    struct Case {
      std::string theirs;  // empty: the file is removed
      const char* said;
    } cases[] = {
        {good + "\n" + KeyHead("Software\\\\Test\\\\Empty\\\\Sub", kT1), "has subkeys"},
        {good + "\n[Broken\n", "key line without closing"},
        {"", "removed by another program"},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(WriteHostFileAtomic(path, good));
      CHive hive;
      ASSERT_TRUE(hive.Load(path));
      // The pending change deletes Empty non-recursively. The other program's version may make
      // that impossible.
      ASSERT_TRUE(hive.DeleteKey(Find(hive, "Software\\Test\\Empty"), false));
      if (c.theirs.empty())
        ASSERT_EQ(::unlink(path.c_str()), 0);
      else
        ASSERT_TRUE(WriteHostFileAtomic(path, c.theirs));
      Status s = hive.Save();
      // A failed merge reports kBusy and keeps the change pending, and the other program's file is
      // left exactly as it wrote it.
      EXPECT_EQ(s.GetCode(), Status::Code::kBusy) << c.said;
      EXPECT_NE(s.Message().find(c.said), std::string::npos) << s.Message();
      EXPECT_NE(s.Message().find("nothing was written"), std::string::npos) << s.Message();
      EXPECT_TRUE(hive.IsModified());
      std::string onDisk;
      if (!c.theirs.empty()) {
        ASSERT_TRUE(ReadHostFile(path, onDisk));
        EXPECT_EQ(onDisk, c.theirs);
      } else {
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
      }
    }
    ASSERT_TRUE(WriteHostFileAtomic(path, good));
  }
  {
    // A missing hive is made on first write.
    CHive hive;
    std::string fresh = dir / "sentrack.reg";
    // Load reports a missing file as NotFound. InitEmpty and SetPath then prepare a new hive at
    // that path.
    ASSERT_TRUE(hive.Load(fresh).IsNotFound());
    hive.InitEmpty("User\\S-1-5-21-0-0-0-1000\\Software\\Quorvel", fresh);
    hive.SetPath(fresh);
    CHive::Key* k = nullptr;
    ASSERT_TRUE(hive.CreateSubkey(hive.Root(), "DV Engine", k));
    ASSERT_TRUE(hive.SetValue(k, "SCANFILES", CRegValue::Dword(1)));
    ASSERT_TRUE(hive.Save());
    std::string onDisk;
    ASSERT_TRUE(ReadHostFile(fresh, onDisk));
    // A base other than Machine is written with the "REGISTRY\\\\" prefix and doubled separators.
    std::string start =
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\\\\Software\\\\Quorvel\n"
        "\n#arch=win64\n\n[DV Engine] ";
    EXPECT_EQ(onDisk.substr(0, start.size()), start);
    EXPECT_NE(onDisk.find("\n\"SCANFILES\"=dword:00000001\n"), std::string::npos);
  }
}

TEST(HiveTest, KeysInAnyOrderReadAsInWinesOrder) {
  // The same keys in Wine's order and shuffled, with implied parents, names
  // that differ in letter case only and a key that appears twice.
  std::vector<std::string> blocks;
  for (int i = 0; i < 300; ++i) {
    char name[64];
    // Names spread over G0 to G6 and alternate between "key" and "KEY", so sorting must ignore
    // letter case.
    std::snprintf(name, sizeof name, "Software\\\\G%d\\\\%s%03d", i % 7, i % 2 ? "key" : "KEY", i);
    blocks.push_back(KeyHead(name, kT1) + "\"v\"=dword:" + std::to_string(10000000 + i) + "\n");
  }
  CHive wine;
  {
    std::string text = kHeader;
    for (const std::string& b : blocks) text += "\n" + b;
    ASSERT_TRUE(wine.Parse(text, "sorted.reg"));
  }
  std::vector<std::string> shuffled = blocks;
  // A fixed-seed linear congruential generator makes the Fisher-Yates shuffle the same on every
  // run.
  uint32_t state = 12345;
  for (size_t i = shuffled.size(); i > 1; --i) {
    state = state * 1103515245u + 12345u;
    std::swap(shuffled[i - 1], shuffled[(state >> 8) % i]);
  }
  // i = 10 gives G3 and, being even, "KEY010". This block repeats that key in other letter case,
  // so its value joins the earlier block's.
  shuffled.push_back(KeyHead("software\\\\g3\\\\KEY010", kT2) + "\"w\"=\"again\"\n");
  std::string text = kHeader;
  for (const std::string& b : shuffled) text += "\n" + b;
  CHive hive;
  ASSERT_TRUE(hive.Parse(text, "shuffled.reg")) << hive.Damage().Message();
  // The same tree in the same order as Wine's file gives.
  std::function<void(const CHive::Key*, const CHive::Key*, const std::string&)> same =
      [&](const CHive::Key* a, const CHive::Key* b, const std::string& path) {
        ASSERT_EQ(wine.SubkeyCount(a), hive.SubkeyCount(b)) << path;
        for (size_t i = 0; i < wine.SubkeyCount(a); ++i) {
          ASSERT_EQ(wine.Name(wine.Subkey(a, i)), hive.Name(hive.Subkey(b, i))) << path;
          same(wine.Subkey(a, i), hive.Subkey(b, i), path + "\\" + wine.Name(wine.Subkey(a, i)));
        }
      };
  same(wine.Root(), hive.Root(), "");
  EXPECT_EQ(Get(hive, "SOFTWARE\\g3\\key010", "w").data, "again");
  // The repeated block added "w" to the key's own "v".
  EXPECT_EQ(hive.ValueCount(Find(hive, "Software\\G3\\KEY010")), 2u);
  // Untouched, the file comes back as it was; a change rewrites its key only.
  EXPECT_EQ(hive.Serialize(), text);
  ASSERT_TRUE(hive.SetValue(Find(hive, "Software\\G5\\key005"), "v", CRegValue::Dword(7)));
  std::vector<std::string> before = Lines(text), after = Lines(hive.Serialize());
  ASSERT_EQ(before.size(), after.size());
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  // The key line, its #time line and the value line of the one changed key.
  EXPECT_EQ(differing, 3u);
}

TEST(HiveTest, OnlyRegularFilesAreRead) {
  // A FIFO would wait for a writer for ever: every kind is refused at once.
  ::alarm(30);
  CTempDir dir;
  std::string fifo = dir / "fifo.reg", folder = dir / "folder.reg", device = dir / "device.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A symlink to /dev/null is reported as a character device, so Load classifies the file it
  // points to.
  ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "named pipe (FIFO)"}, {folder, "directory"}, {device, "character device"}};
  for (const auto& [path, kind] : cases) {
    CHive hive;
    Status s = hive.Load(path);
    EXPECT_FALSE(s.IsOk()) << path;
    EXPECT_FALSE(s.IsNotFound()) << path;
    EXPECT_NE(s.Message().find(path), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find(kind), std::string::npos) << s.Message();
    EXPECT_TRUE(hive.IsDamaged());
    // A file that could not be read marks the hive damaged, so it is never saved.
    EXPECT_EQ(hive.Save().GetCode(), Status::Code::kCorruption);
  }
  struct stat st;
  // lstat confirms the FIFO is still a FIFO, so nothing replaced it.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::alarm(0);
}
