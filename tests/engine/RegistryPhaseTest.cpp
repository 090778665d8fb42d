// The registry phase of a snapshot, the registry section read back into key
// paths, the value records and the text forms of registry data.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <tuple>

#include "engine/RegValueRecord.h"
#include "engine/RegistrySection.h"
#include "talk/ScriptedProgress.h"
#include "engine/SnapshotEngine.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/FaultInjection.h"
#include "tests/engine/CoreTestUtil.h"
#include "tests/engine/SnapshotDump.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Text forms

TEST(RegistryTextForms, StoredAndDisplayForms) {
  // Strings stop at their first zero and lose a last 0xFF; they are quoted only when quote is set,
  // and inner quotes stay as they are. A DWORD of exactly 4 bytes shows as eight hex digits, with
  // its signed value in display form. Anything else falls back to hex, written "hex:" for
  // REG_BINARY and "hex(t):" otherwise, with t the type in hex: 0x1234 gives "hex(1234)" and
  // REG_QWORD, 11, gives "hex(b)".
  struct Case {
    std::string data;
    uint32_t type;
    bool quote;
    // REG_EXPAND_SZ is written as a string only with this set; REG_MULTI_SZ stays hex even with
    // it.
    bool expandAsString;
    std::string stored;
    std::string display;
  } cases[] = {
      {"abc\0"s, REG_SZ, true, false, "\"abc\"", "\"abc\""},
      {"abc\0"s, REG_SZ, false, false, "abc", "abc"},
      {"ab\xff", REG_SZ, true, false, "\"ab\"", "\"ab\""},           // a last 0xFF disappears
      {"ab\0cd\0"s, REG_SZ, true, false, "\"ab\"", "\"ab\""},        // cut at the first zero
      {"abc", REG_SZ, true, false, "\"abc\"", "\"abc\""},            // no zero at all
      {"a\"b\0"s, REG_SZ, true, false, "\"a\"b\"", "\"a\"b\""},      // quotes are not escaped
      {"", REG_SZ, true, false, "", ""},
      {"Cr\xc3\xa8me\0"s, REG_SZ, true, false, "\"Cr\xc3\xa8me\"", "\"Cr\xc3\xa8me\""},
      {"", REG_NONE, true, false, "", ""},
      {"\x01\x02", REG_NONE, true, false, "hex(0):01,02,", "01 02 "},  // data is not lost
      {"\x0a\0\0\0"s, REG_DWORD, true, false, "dword:0000000a", "0x0000000a (10)"},
      {"\xff\xff\xff\xff", REG_DWORD, true, false, "dword:ffffffff", "0xffffffff (-1)"},
      {"\x01\x02", REG_DWORD, true, false, "hex(4):01,02,", "01 02 "},  // not four bytes
      {"\x01\x02\xff", REG_BINARY, true, false, "hex:01,02,ff,", "01 02 ff "},
      {"", REG_BINARY, true, false, "hex:", ""},
      {"%A%\0"s, REG_EXPAND_SZ, true, false, "hex(2):25,41,25,00,", "25 41 25 00 "},
      {"%A%\0"s, REG_EXPAND_SZ, true, true, "\"%A%\"", "\"%A%\""},
      {"%A%\0"s, REG_EXPAND_SZ, false, true, "%A%", "%A%"},
      {"a\0b\0\0"s, REG_MULTI_SZ, true, true, "hex(7):61,00,62,00,00,", "61 00 62 00 00 "},
      {"\x01\0\0\0\0\0\0\0"s, REG_QWORD, true, false, "hex(b):01,00,00,00,00,00,00,00,",
       "01 00 00 00 00 00 00 00 "},
      {"\xab", 0x1234, true, false, "hex(1234):ab,", "ab "},
  };
  // SCOPED_TRACE labels each failure with the type and the data size, since a case has no name of
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " data of " + std::to_string(c.data.size()) + " bytes, stored " +
                 c.stored);
    EXPECT_EQ(FormatRegistryValue(c.data, c.type, c.quote, c.expandAsString), c.stored);
    EXPECT_EQ(DisplayRegistryValue(c.data, c.type, c.quote, c.expandAsString), c.display);
  }
}

TEST(RegistryTextForms, RecordedDataIsWhatAnAnsiReaderGets) {
  // rawBytes keeps the data as given even though its type is a string, so "a\0b" is recorded
  // without an added zero.
  CRegValue raw = CRegValue::Binary("a\0b"s, REG_SZ);
  raw.rawBytes = true;  // a string type that holds no proper string
  struct Case {
    CRegValue value;
    std::string data;
  } cases[] = {
      {CRegValue::String("abc"), "abc\0"s},
      {CRegValue::String(""), "\0"s},
      {CRegValue::String("%X%", REG_EXPAND_SZ), "%X%\0"s},
      {CRegValue::String("\xc3\xa9"), "\xc3\xa9\0"s},
      {CRegValue::MultiString({"a", "b"}), "a\0b\0\0"s},
      {CRegValue::Dword(10), "\x0a\0\0\0"s},
      {CRegValue::Binary("\x01\x02"), "\x01\x02"},
      {raw, "a\0b"s},
  };
  // RecordedData returns the bytes, and MakeRecordedData rewrites the value's own data; the two
  // must agree. A string gains one zero, a multi-string one zero per string plus one at the end,
  // and Dword(10) becomes four bytes, low byte first.
  for (const Case& c : cases) {
    EXPECT_EQ(RecordedData(c.value), c.data) << c.value.type;
    CRegValue inPlace = c.value;
    MakeRecordedData(inPlace);
    EXPECT_EQ(inPlace.data, c.data) << c.value.type;
  }
}

// ---------------------------------------------------------------------------
// Value records

// A snapshot file of the given bytes in a temporary machine, open for
// reading.
class CSectionFile {
 public:
  // Each file gets its own machine, and m_machine is declared before m_reader, so the reader is
  // destroyed before the file system it reads. A failed Open is reported without ending the test.
  explicit CSectionFile(const std::string& bytes) {
    WriteTestFile(m_machine.Host("drive_c/section.bin"), bytes);
    Status s = m_reader.Open(m_machine.Fs(), "C:\\section.bin");
    if (!s) ADD_FAILURE() << s.Message();
  }
  CSnapshotReader& Reader() { return m_reader; }

 private:
  CTestMachine m_machine;
  CSnapshotReader m_reader;
};

// The bytes of one value record or subkey entry.
std::string RecordBytes(uint32_t type, const std::string& name, const std::string& data) {
  // The record is the type, the name length, the name, the data length and the data. The 32-bit
  // fields are stored low byte first with no padding, so a name of n bytes and data of m bytes
  // take 12 + n + m bytes.
  std::string out;
  PutLe32(out, type);
  PutLe32(out, uint32_t(name.size()));
  out += name;
  PutLe32(out, uint32_t(data.size()));
  out += data;
  return out;
}

// Point makes the record refer to the caller's strings, while copying or building from strings
// gives it bytes of its own. An empty record owns nothing and has a FieldWidth of 4.
TEST(RegValueRecord, OwnsCopiesAndPointsWithoutCopying) {
  std::string name = "Path", data = "C:\\x\0"s;
  CRegValueRecord pointed;
  EXPECT_FALSE(pointed.Owns());
  EXPECT_EQ(pointed.FieldWidth(), 4);
  pointed.Point(name, data, REG_SZ);
  EXPECT_FALSE(pointed.Owns());
  // Equal data pointers show that Point stored no copy, so name must outlive pointed.
  EXPECT_EQ(pointed.Name().data(), name.data());

  // A copy keeps its own bytes after the originals change.
  CRegValueRecord copy = pointed;
  CRegValueRecord built(name, data, REG_SZ);
  // Changing the original after the copies were made shows that they no longer share its bytes.
  name[0] = 'X';
  for (const CRegValueRecord* r : {&copy, &built}) {
    EXPECT_TRUE(r->Owns());
    EXPECT_EQ(r->Name(), "Path");
    EXPECT_EQ(r->NameLength(), 4u);
    EXPECT_EQ(r->Data(), "C:\\x\0"s);
    EXPECT_EQ(r->DataLength(), 5u);
    EXPECT_EQ(r->Type(), REG_SZ);
  }
  // Self-assignment must keep the owned bytes.
  copy = copy;
  EXPECT_EQ(copy.Name(), "Path");
  // Copies in a growing vector stay valid.
  std::vector<CRegValueRecord> many;
  // Fifty emplacements make the vector grow and move its elements, and each record's bytes must
  // stay readable after that.
  for (int i = 0; i < 50; ++i) many.emplace_back("name" + std::to_string(i), std::string(i, 'd'), REG_BINARY);
  EXPECT_EQ(many[7].Name(), "name7");
  EXPECT_EQ(many[49].Data(), std::string(49, 'd'));
}

// Names do not count. A different type (REG_EXPAND_SZ against REG_SZ), data missing its zero, or
// one changed byte each make the data differ.
TEST(RegValueRecord, SameDataComparesTypeLengthAndBytesNotNames) {
  CRegValueRecord base("A", "abc\0"s, REG_SZ);
  struct Case {
    CRegValueRecord other;
    bool same;
  } cases[] = {
      {CRegValueRecord("B", "abc\0"s, REG_SZ), true},
      {CRegValueRecord("A", "abc\0"s, REG_EXPAND_SZ), false},
      {CRegValueRecord("A", "abc"s, REG_SZ), false},
      {CRegValueRecord("A", "abd\0"s, REG_SZ), false},
  };
  for (const Case& c : cases) EXPECT_EQ(base.IsSameDataAs(c.other), c.same) << c.other.Name() << c.other.Type();
}

// The writer lives in its own block, so its Close runs before the file is read back. A subkey
// entry is a record of type 0 with no data.
TEST(RegValueRecord, WrittenBytesReadBack) {
  CTestMachine machine;
  {
    CSnapshotWriter out;
    ASSERT_TRUE(out.Open(machine.Fs(), "C:\\records.bin"));
    CRegValueRecord("@", "x\0"s, REG_SZ).WriteTo(out);
    CRegValueRecord record;
    record.Point("Sub", "", 0);
    record.WriteTo(out);
    ASSERT_TRUE(out.Close(false));
  }
  std::string bytes = ReadTestFile(machine.Host("drive_c/records.bin"));
  EXPECT_EQ(bytes, RecordBytes(REG_SZ, "@", "x\0"s) + RecordBytes(0, "Sub", ""));
  // REG_SZ is 1 and the name "@" is 1 byte long, so the record starts with two fields of 1.
  EXPECT_EQ(bytes.substr(0, 8), "\1\0\0\0\1\0\0\0"s);

  CSnapshotReader in;
  ASSERT_TRUE(in.Open(machine.Fs(), "C:\\records.bin"));
  CRegValueRecord value, subkey;
  ASSERT_TRUE(value.ReadFrom(in));
  ASSERT_TRUE(subkey.ReadFrom(in));
  EXPECT_TRUE(value.Owns());
  EXPECT_EQ(value.Name(), "@");
  EXPECT_EQ(value.Data(), "x\0"s);
  EXPECT_EQ(value.Type(), REG_SZ);
  EXPECT_EQ(subkey.Name(), "Sub");
  EXPECT_EQ(subkey.DataLength(), 0u);
  EXPECT_EQ(subkey.Type(), 0u);
  // A third read, at the end of the file, fails.
  EXPECT_FALSE(value.ReadFrom(in));  // the end of the file
}

TEST(RegValueRecord, DamagedRecordsAreRefusedWithTheirOffset) {
  // The name lies at 8 to 12 and the data at 16 to 20. Cutting at 10 leaves 2 of the 4 name bytes,
  // and cutting at 18 leaves 2 of the 4 data bytes. A name length over 49149 is refused before any
  // name bytes are read.
  std::string good = RecordBytes(REG_BINARY, "Name", "data");  // name length at 4, data length at 12
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "offset 0: the type of a registry value"},
      {"cut in the name", good.substr(0, 10), "offset 8: the name of a registry value: needs 4 bytes"},
      {"cut in the data", good.substr(0, 18), "offset 16: the data of a registry value: needs 4 bytes"},
      {"huge name", [&] { std::string b = good; SetLe32(b, 4, 0x7fffffff); return b; }(),
       "offset 4: the name length of a registry value is 2147483647, more than 49149"},
      {"huge data", [&] { std::string b = good; SetLe32(b, 12, 0xffffffff); return b; }(),
       "offset 16: the data of a registry value: needs 4294967295 bytes, the file ends after 4"},
  };
  for (const Case& c : cases) {
    CSectionFile file(c.bytes);
    // The record starts with a name, so its empty name afterwards shows that a failed read clears
    // it.
    CRegValueRecord record("old", "old", REG_SZ);
    Status s = record.ReadFrom(file.Reader());
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.what;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
    EXPECT_TRUE(record.Name().empty()) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Reading a section back into key paths

std::string KeyBytes(const std::string& name, std::vector<std::string> values = {},
                     std::vector<std::string> subkeys = {}) {
  // A key record is its name, then the value count and the subkey count. Each value follows as a
  // REG_SZ record holding "1" and its zero, and each subkey as a record of type 0 with no data.
  std::string out;
  PutLe32(out, uint32_t(name.size()));
  out += name;
  PutLe32(out, uint32_t(values.size()));
  PutLe32(out, uint32_t(subkeys.size()));
  for (const std::string& v : values) out += RecordBytes(REG_SZ, v, "1\0"s);
  for (const std::string& k : subkeys) out += RecordBytes(0, k, "");
  return out;
}
// Markers are two-byte names after a length: ".." ends the current key and two backslashes end a
// root.
const std::string kUp = "\2\0\0\0.."s;
const std::string kRootEnd = "\2\0\0\0\\\\"s;

// What the reader says after each record: "key|<key path>|<subkey path>|
// <depth>|<values>|<subkeys>", "up|..." or "root|...".
std::vector<std::string> ReadBack(CSnapshotReader& in, int32_t keys, int32_t markers, Status& status) {
  // Reads from offset 0 with the given key and marker counts until a failure or until AtEnd holds.
  // For a key record the line also lists its value names and subkey names, each followed by a
  // comma.
  CRegistrySectionReader reader(in);
  std::vector<std::string> out;
  status = reader.Start(0, keys, markers);
  while (status && !reader.AtEnd()) {
    status = reader.Next();
    if (!status) break;
    const char* kind = reader.LastKind() == CRegistrySectionReader::Kind::kKey        ? "key"
                       : reader.LastKind() == CRegistrySectionReader::Kind::kEndOfKey ? "up"
                                                                                      : "root";
    std::string line = std::string(kind) + "|" + reader.KeyPath() + "|" + reader.SubkeyPath() + "|" +
                       std::to_string(reader.Depth());
    if (reader.LastKind() == CRegistrySectionReader::Kind::kKey) {
      line += "|";
      for (const CRegValueRecord& v : reader.Values()) line += std::string(v.Name()) + ",";
      line += "|";
      for (const CRegValueRecord& k : reader.Subkeys()) line += std::string(k.Name()) + ",";
      // The root must follow from the key path: paths starting with HKEY_CURRENT_USER belong to
      // that root, and all others here to HKEY_LOCAL_MACHINE.
      EXPECT_EQ(reader.Root(), reader.KeyPath().rfind("HKEY_CURRENT_USER", 0) == 0 ? HKEY_CURRENT_USER
                                                                                     : HKEY_LOCAL_MACHINE);
    }
    out.push_back(line);
  }
  return out;
}

// There are six key records (HKEY_LOCAL_MACHINE, Software, X, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE\\SOFTWARE, Y) and nine markers (seven ".." and two root ends), matching the
// counts passed below. Depth counts the levels below the top, and SubkeyPath is the key path
// without its root.
TEST(RegistrySectionReader, RecordsBecomeKeyPaths) {
  std::string bytes = KeyBytes("HKEY_LOCAL_MACHINE", {"@"}, {"Software"}) + KeyBytes("Software", {}, {"X"}) +
                      KeyBytes("X", {"a", "b"}) + kUp + kUp + kUp + kUp /* one too many: stays at the top */ +
                      kRootEnd + KeyBytes("HKEY_CURRENT_USER") + kUp +
                      // Without the root's end the next key record names a root again.
                      KeyBytes("HKEY_LOCAL_MACHINE\\SOFTWARE", {}, {"Y"}) + KeyBytes("Y") + kUp + kUp + kRootEnd;
  CSectionFile file(bytes);
  Status s;
  std::vector<std::string> lines = ReadBack(file.Reader(), 6, 9, s);
  ASSERT_TRUE(s) << s.Message();
  std::vector<std::string> expected = {
      "key|HKEY_LOCAL_MACHINE||1|@,|Software,",
      "key|HKEY_LOCAL_MACHINE\\Software|Software|2||X,",
      "key|HKEY_LOCAL_MACHINE\\Software\\X|Software\\X|3|a,b,|",
      "up|HKEY_LOCAL_MACHINE\\Software|Software|2",
      "up|HKEY_LOCAL_MACHINE||1",
      "up|||0",
      "up|||0",
      "root|||0",
      "key|HKEY_CURRENT_USER||1||",
      "up|||0",
      // A root record for part of a root: the part is the path below it.
      "key|HKEY_LOCAL_MACHINE\\SOFTWARE|SOFTWARE|1||Y,",
      "key|HKEY_LOCAL_MACHINE\\SOFTWARE\\Y|SOFTWARE\\Y|2||",
      "up|HKEY_LOCAL_MACHINE\\SOFTWARE|SOFTWARE|1",
      "up|HKEY_LOCAL_MACHINE||0",  // the root's name with a path loses its last name only
      "root|||0",
  };
  EXPECT_EQ(lines, expected);
}

TEST(RegistrySectionReader, DamagedSectionsAreRefusedWithTheirOffset) {
  // The good section is 70 bytes long. The name length is at 0 and the 18-byte root name at 4, and
  // the value and subkey counts are at 22 and 26. The value record starts at 30, with its data
  // length at 39 and its data at 43. The subkey record starts at 45, ".." at 58 and the root end
  // at 64. A count of 1 marker therefore refuses the marker at 64, and a count of 2 keys finds no
  // second key at 70.
  std::string good = KeyBytes("HKEY_LOCAL_MACHINE", {"@"}, {"S"}) + kUp + kRootEnd;  // 1 key, 2 markers
  struct Case {
    const char* what;
    std::string bytes;
    int32_t keys, markers;
    const char* message;
  } cases[] = {
      {"no root", KeyBytes("HKEY_NOWHERE") + kUp + kRootEnd, 1, 2,
       "offset 0: the registry key record \"HKEY_NOWHERE\" begins a root but names none"},
      {"root in lower case", KeyBytes("hkey_local_machine") + kUp + kRootEnd, 1, 2, "offset 0"},
      {"more markers than counted", good, 2, 1, "offset 64: more markers in the registry section than the 1"},
      {"more keys than counted", good + KeyBytes("HKEY_USERS"), 1, 3, "more key records"},
      {"data past the end", [&] { std::string b = good; SetLe32(b, 39, 1000); return b; }(), 1, 2,
       "offset 43: the data of a registry value: needs 1000 bytes"},
      {"records past the end", good.substr(0, 44), 1, 2,
       "offset 22: the 1 values and 1 subkeys of a registry key are more than"},
      {"negative value count", [&] { std::string b = good; SetLe32(b, 22, 0xffffffff); return b; }(), 1, 2,
       "offset 22: the number of values of a registry key is negative"},
      {"value count past the end", [&] { std::string b = good; SetLe32(b, 22, 100); return b; }(), 1, 2,
       "offset 22: the number of values of a registry key is 100, more than"},
      {"huge name", [&] { std::string b = good; SetLe32(b, 0, 1u << 30); return b; }(), 1, 2,
       "offset 0: the name length of a registry key record is 1073741824"},
      {"section shorter than counted", good, 2, 2, "offset 70: the name length of a registry key record"},
  };
  // Each case must fail as corruption, with its offset in the message.
  for (const Case& c : cases) {
    CSectionFile file(c.bytes);
    Status s;
    ReadBack(file.Reader(), c.keys, c.markers, s);
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.what;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
  }
}

// ---------------------------------------------------------------------------
// The registry phase over a machine

// A key record as read back: its path, values (name, type, data) and
// subkey names.
struct KeyDump {
  std::string path;
  std::vector<std::tuple<std::string, uint32_t, std::string>> values{};
  std::vector<std::string> subkeys{};
  // Defaulted equality compares the path, the values and the subkeys in order, so the order of
  // records and of their contents counts.
  bool operator==(const KeyDump&) const = default;
};
// Prints a KeyDump in gtest failure messages, with values in their stored text form.
std::ostream& operator<<(std::ostream& os, const KeyDump& k) {
  os << k.path << " {";
  for (const auto& [n, t, d] : k.values) os << n << ":" << t << ":" << FormatRegistryValue(d, t, true, false) << " ";
  os << "} [";
  for (const std::string& s : k.subkeys) os << s << " ";
  return os << "]";
}

// Writes each ASCII byte as one UTF-16LE code unit in hive hex form, so 'A' gives "41,00". The
// units are joined by commas, and pop_back removes the trailing one.
std::string Utf16Hex(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x,00,", unsigned(uint8_t(c)));
    out += buf;
  }
  out.pop_back();
  return out;
}

// The machine's hive: defaults first, an implied key (Software, and
// Implied), an empty key, a link to Implied and text that is not ASCII.
std::string FixtureHive() {
  // "Caf\\xe9" is an escape in the hive text, and the tests expect it back as UTF-8. The Link key
  // holds a REG_LINK value, type 6, whose target is UTF-16LE text.
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
         "[Software\\\\Fixture] 1700000000\n#time=1da1747c67fd687\n"
         "@=\"default\"\n\"Binary\"=hex:01,02,ff\n\"Caf\\xe9\"=\"Cr\\xe8me\"\n\"Count\"=dword:0000000a\n"
         "\"Expand\"=str(2):\"%SystemRoot%\\\\x\"\n\"Multi\"=str(7):\"a\\0b\\0\"\n\n"
         "[Software\\\\Fixture\\\\Empty] 1700000000\n#time=1da1747c67fd687\n\n"
         "[Software\\\\Fixture\\\\Implied\\\\Child] 1700000000\n#time=1da1747c67fd687\n\"V\"=dword:00000001\n\n"
         "[Software\\\\Fixture\\\\Link] 1700000000\n#time=1da1747c67fd687\n#link\n"
         "\"SymbolicLinkValue\"=hex(6):" +
         Utf16Hex("\\Registry\\Machine\\Software\\Fixture\\Implied") + "\n";
}

// Turns the debug trace's registry lines on for one test, into C:\DEBUG.TXT.
class CTraceGuard {
 public:
  // Only the kReg switch is on, and trace lines are written through fs.
  explicit CTraceGuard(CFileSystem& fs) {
    TraceSwitches on{};
    on[size_t(TraceSwitch::kReg)] = true;
    ProcessTrace().SetFileSystem(&fs);
    ProcessTrace().SetSwitches(on);
  }
  // Turning every switch off and detaching the file system keeps later tests from tracing into a
  // machine that no longer exists.
  ~CTraceGuard() {
    ProcessTrace().SetSwitches({});
    ProcessTrace().SetFileSystem(nullptr);
  }
};

// A machine whose system.reg is written by the test before anything reads
// it, with Sentrack's settings and a backup directory C:\Snaps; the file
// phase takes nothing.
class RegistryPhaseTest : public ::testing::Test {
 protected:
  // m_hiveWritten is declared after m_machine and before m_settings. WriteHives therefore runs in
  // the initializer list after the machine exists and before the settings first reach its
  // registry. An empty default-user hive means no userdef.reg is written.
  explicit RegistryPhaseTest(const std::string& machineHive = FixtureHive(), const std::string& defaultUserHive = "")
      : m_hiveWritten(WriteHives(machineHive, defaultUserHive)), m_settings(m_machine.Registry()) {
    m_settings.LoadSnapshotSelection();
    EXPECT_TRUE(m_settings.SetScanFiles(false));
    EXPECT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Snaps")));
    EXPECT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
  }
  bool WriteHives(const std::string& machine, const std::string& defaultUser) {
    WriteTestFile(m_machine.Host("system.reg"), machine);
    if (!defaultUser.empty()) WriteTestFile(m_machine.Host("userdef.reg"), defaultUser);
    return true;
  }
  std::string SnapshotHost() const { return m_machine.Host("drive_c/Snaps/snapshot.dvs"); }
  bool HostExists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  // roots is a selection text of two-digit pairs. From the cases below: 00 is HKEY_CLASSES_ROOT,
  // 01 HKEY_CURRENT_USER, 02 HKEY_LOCAL_MACHINE, 03 HKEY_USERS and 04 HKEY_CURRENT_CONFIG.
  Status Take(const std::string& roots, CFileSystem* fs = nullptr) {
    EXPECT_TRUE(m_settings.SetRegistryToScan(roots));
    m_messages.Answer(MsgAnswer::kYes);
    return TakeSnapshot(m_settings, fs ? *fs : m_machine.Fs(), m_machine.Registry(), m_messages, &m_progress);
  }
  // The header of the snapshot taken and every key record of its registry
  // section, with "..", "\\" for the markers.
  std::vector<KeyDump> ReadSection(SnapshotHeader* headerOut = nullptr) {
    // Reads the header, then the registry section from the offset the header gives, using the
    // header's key and marker counts.
    std::vector<KeyDump> keys;
    CSnapshotReader in;
    Status s = in.Open(m_machine.Fs(), GetSnapshotFilePath(m_settings));
    std::string headerBytes;
    SnapshotHeader header;
    if (s) s = in.ReadBytes(kSnapshotHeaderSize, headerBytes, "header");
    if (s) s = SnapshotHeader::Decode(headerBytes, header);
    CRegistrySectionReader reader(in);
    if (s) s = reader.Start(header.counters[kRegistryOffset], header.counters[kKeyRecords],
                            header.counters[kMarkerRecords]);
    while (s && !reader.AtEnd()) {
      s = reader.Next();
      if (!s) break;
      KeyDump k;
      if (reader.LastKind() != CRegistrySectionReader::Kind::kKey) {
        // Markers become ".." and two backslashes, the same texts they are stored as.
        k.path = reader.LastKind() == CRegistrySectionReader::Kind::kEndOfKey ? ".." : "\\\\";
      } else {
        k.path = reader.KeyPath();
        for (const CRegValueRecord& v : reader.Values())
          k.values.emplace_back(std::string(v.Name()), v.Type(), std::string(v.Data()));
        for (const CRegValueRecord& sub : reader.Subkeys()) {
          // Each subkey entry must carry type 0 and no data.
          EXPECT_EQ(sub.Type(), 0u);
          EXPECT_EQ(sub.DataLength(), 0u);
          k.subkeys.emplace_back(sub.Name());
        }
      }
      keys.push_back(std::move(k));
    }
    EXPECT_TRUE(s) << s.Message();
    if (s) {
      uint64_t end = in.Offset();
      // The section must end exactly where the machine record begins.
      EXPECT_EQ(end, MachineRecordOffset(in)) << "the registry section is the last one";
    }
    if (headerOut) *headerOut = header;
    return keys;
  }

  CTestMachine m_machine;
  bool m_hiveWritten;
  CSettings m_settings;
  CScriptedMessageBox m_messages;
  CScriptedProgress m_progress{&m_messages};
};

// "02" selects HKEY_LOCAL_MACHINE alone. There are seven key records (the root, Software, Fixture,
// Empty, Implied, Child, Link) and eight markers (seven ".." and the root end). Software and
// Implied are named only inside a deeper key's path, yet each gets its own record with no values.
TEST_F(RegistryPhaseTest, SmallRegistryReadsBackKeyByKeyAndValueByValue) {
  ASSERT_TRUE(Take("02")) << m_messages.Messages().back();
  SnapshotHeader header;
  std::vector<KeyDump> keys = ReadSection(&header);
  const uint32_t link = 6;
  std::string target;
  // The link target in UTF-16LE: each ASCII byte followed by a zero.
  for (char c : "\\Registry\\Machine\\Software\\Fixture\\Implied"s) target += std::string{c, '\0'};
  std::vector<KeyDump> expected = {
      {"HKEY_LOCAL_MACHINE", {}, {"Software"}},
      {"HKEY_LOCAL_MACHINE\\Software", {}, {"Fixture"}},  // implied by its subkeys
      {"HKEY_LOCAL_MACHINE\\Software\\Fixture",
       {{"@", REG_SZ, "default\0"s},
        {"Binary", REG_BINARY, "\x01\x02\xff"},
        {"Caf\xc3\xa9", REG_SZ, "Cr\xc3\xa8me\0"s},
        {"Count", REG_DWORD, "\x0a\0\0\0"s},
        {"Expand", REG_EXPAND_SZ, "%SystemRoot%\\x\0"s},
        {"Multi", REG_MULTI_SZ, "a\0b\0\0"s}},
       {"Empty", "Implied", "Link"}},
      {"HKEY_LOCAL_MACHINE\\Software\\Fixture\\Empty", {}, {}},
      {".."},  // an empty key is followed directly by its end
      {"HKEY_LOCAL_MACHINE\\Software\\Fixture\\Implied", {}, {"Child"}},
      {"HKEY_LOCAL_MACHINE\\Software\\Fixture\\Implied\\Child", {{"V", REG_DWORD, "\1\0\0\0"s}}, {}},
      {".."},
      {".."},
      // The link is listed with its value and not followed.
      {"HKEY_LOCAL_MACHINE\\Software\\Fixture\\Link", {{"SymbolicLinkValue", link, target}}, {}},
      {".."},
      {".."},
      {".."},
      {".."},
      {"\\\\"},
  };
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(header.counters[kKeyRecords], 7);
  EXPECT_EQ(header.counters[kMarkerRecords], 8);
  EXPECT_EQ(m_progress.TitleHistory().back(), "Sentrack 2.5c - Durchsuche Registry Abschnitt: HKEY_LOCAL_MACHINE");
  // Stored forms as the install database keeps them.
  EXPECT_EQ(FormatRegistryValue(std::get<2>(keys[2].values[4]), REG_EXPAND_SZ, true, false),
            "hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,78,00,");
}

// The section of a real snapshot with one byte changed, or cut short, is
// read to its end or refused as damaged; never read out of bounds (the
// sanitizer build watches).
TEST_F(RegistryPhaseTest, DamagedSectionIsReadOrRefusedNeverOverrun) {
  // The good section runs from the header's registry offset up to the machine record. Each of its
  // bytes is set in turn to five values, and every result must read whole or fail as corruption.
  // Every shorter prefix must fail as corruption.
  ASSERT_TRUE(Take("02"));
  std::string bytes = ReadTestFile(SnapshotHost());
  SnapshotHeader header;
  ASSERT_TRUE(SnapshotHeader::Decode(bytes.substr(0, kSnapshotHeaderSize), header));
  const size_t start = size_t(header.counters[kRegistryOffset]);
  const std::string good = bytes.substr(start, MachineRecordOffset(bytes) - start);
  const int32_t keys = header.counters[kKeyRecords], markers = header.counters[kMarkerRecords];
  int files = 0;
  // Writes the section to a new file, reads it from offset 0 with the good section's counts up to
  // its end, then removes the file so thousands of files do not pile up.
  auto read = [&](const std::string& section) {
    // A new file each time: rewriting one file would wait for the disk.
    std::string name = "section" + std::to_string(++files) + ".bin";
    {
      std::ofstream out(m_machine.Host("drive_c/" + name), std::ios::binary);
      out << section;
    }
    CSnapshotReader in;
    Status s = in.Open(m_machine.Fs(), "C:\\" + name);
    CRegistrySectionReader reader(in);
    if (s) s = reader.Start(0, keys, markers);
    while (s && !reader.AtEnd()) s = reader.Next();
    ::unlink(m_machine.Host("drive_c/" + name).c_str());
    return s;
  };
  ASSERT_TRUE(read(good));
  for (size_t offset = 0; offset < good.size(); ++offset) {
    for (char v : {'\0', '\xff', '\x7f', '.', '\\'}) {
      std::string section = good;
      section[offset] = v;
      Status s = read(section);
      EXPECT_TRUE(s.IsOk() || s.GetCode() == Status::Code::kCorruption) << offset << ": " << s.Message();
    }
  }
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_EQ(read(good.substr(0, size)).GetCode(), Status::Code::kCorruption) << size;
}

TEST_F(RegistryPhaseTest, EmptyRootIsAKeyRecordWithItsTwoMarkers) {
  // The fixture has no hardware profile: HKEY_CURRENT_CONFIG is empty.
  ASSERT_TRUE(Take("04"));
  std::string bytes = ReadTestFile(SnapshotHost());
  SnapshotHeader header;
  ASSERT_TRUE(SnapshotHeader::Decode(bytes.substr(0, kSnapshotHeaderSize), header));
  const size_t start = size_t(header.counters[kRegistryOffset]);
  // 0x13 is the length of the 19-byte name, followed by zero value and subkey counts, then ".."
  // and the root end.
  EXPECT_EQ(bytes.substr(start, MachineRecordOffset(bytes) - start),
            "\x13\0\0\0HKEY_CURRENT_CONFIG\0\0\0\0\0\0\0\0\2\0\0\0..\2\0\0\0\\\\"s);
  EXPECT_EQ(header.counters[kKeyRecords], 1);
  EXPECT_EQ(header.counters[kMarkerRecords], 2);
}

// Each place of the registry is recorded once, under one name: the user's
// hive as HKEY_CURRENT_USER (also when only HKEY_USERS is selected), the
// classes under the hive that stores them when HKEY_CLASSES_ROOT is selected
// without it, HKEY_CURRENT_CONFIG only without HKEY_LOCAL_MACHINE.
TEST_F(RegistryPhaseTest, SelectedRootsGiveEachPlaceOnce) {
  // A .fix class key goes under both the machine's and the user's classes, so the cases can tell
  // which one was recorded.
  CRegistry& reg = m_machine.Registry();
  CRegKey key;
  for (RegRoot root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    ASSERT_TRUE(reg.CreateKey(root, "Software\\Classes\\.fix", key));
    ASSERT_TRUE(reg.SetValue(key, "", CRegValue::String("x")));
  }
  const std::string machineClasses = "HKEY_LOCAL_MACHINE\\Software\\Classes";
  const std::string userClasses = "HKEY_CURRENT_USER\\Software\\Classes";
  // With HKEY_LOCAL_MACHINE selected, HKEY_CURRENT_CONFIG is dropped ("0402"). HKEY_CLASSES_ROOT
  // alone ("00") records both Software\\Classes keys, and beside a root that holds one of them it
  // records only the other.
  struct Case {
    const char* selection;
    std::vector<std::string> roots;
  } cases[] = {
      {"0402", {"HKEY_LOCAL_MACHINE"}},
      {"04020", {"HKEY_LOCAL_MACHINE"}},  // a trailing odd character is ignored
      {"99020x05", {"HKEY_LOCAL_MACHINE"}},  // pairs that name no root are ignored
      {"0302010004", {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"}},
      {"03", {"HKEY_CURRENT_USER", "HKEY_USERS"}},
      {"00", {userClasses, machineClasses}},
      {"0001", {"HKEY_CURRENT_USER", machineClasses}},
      {"0002", {"HKEY_LOCAL_MACHINE", userClasses}},
      {"04", {"HKEY_CURRENT_CONFIG"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Take(c.selection)) << c.selection;
    SnapshotHeader header;
    std::vector<KeyDump> keys = ReadSection(&header);
    std::vector<std::string> roots;
    // The first record, and each record right after a root end, names a root. Collecting them
    // gives the roots in the order recorded.
    bool atTop = true;
    for (const KeyDump& k : keys) {
      if (atTop && k.path != "\\\\") roots.push_back(k.path);
      atTop = k.path == "\\\\";
    }
    EXPECT_EQ(roots, c.roots) << c.selection;
    // An empty selection writes no records and leaves both counts at zero.
    if (c.roots.empty()) {
      EXPECT_EQ(header.counters[kKeyRecords], 0);
      EXPECT_EQ(header.counters[kMarkerRecords], 0);
    }
  }
}

// Every place as the registry shows it: each key record opens in the live
// registry under its root and holds what the key holds, in the order of a
// depth-first walk. Class keys are recorded under the machine's and the
// user's own roots only, and the user's hive is not recorded again under
// HKEY_USERS, which lists it without its contents.
TEST_F(RegistryPhaseTest, EveryPlaceReadsBackAsTheLiveRegistryShowsIt) {
  // The snapshot of every root is compared record by record with a depth-first walk of the live
  // registry over HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS, in that order.
  CRegistry& reg = m_machine.Registry();
  CRegKey key;
  ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.fix", key));
  ASSERT_TRUE(reg.SetValue(key, "", CRegValue::String("machine")));
  ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Classes\\.fix", key));
  ASSERT_TRUE(reg.SetValue(key, "", CRegValue::String("user")));
  ASSERT_TRUE(reg.SetValue(key, "UserOnly", CRegValue::Dword(1)));

  ASSERT_TRUE(Take("0001020304"));
  std::vector<KeyDump> keys = ReadSection();

  // The same walk over the live registry.
  std::vector<KeyDump> live;
  // leftOut names one subkey that is listed but not walked into. Only HKEY_USERS passes one: the
  // user's SID.
  std::function<void(const CRegKey&, const std::string&, const std::string&)> walk =
      [&](const CRegKey& k, const std::string& path, const std::string& leftOut) {
        KeyDump dump{path};
        std::string name, sub;
        CRegValue value;
        // An unnamed value shows as "@", and its data goes through RecordedData so it compares
        // equal to the snapshot's bytes.
        for (uint32_t i = 0; reg.EnumValue(k, i, name, value); ++i)
          dump.values.emplace_back(name.empty() ? "@" : name, value.type, RecordedData(value));
        for (uint32_t i = 0; reg.EnumKey(k, i, sub); ++i) dump.subkeys.push_back(sub);
        live.push_back(dump);
        for (const std::string& s : dump.subkeys) {
          if (s == leftOut) continue;
          CRegKey child;
          ASSERT_TRUE(reg.OpenKey(k, s, child)) << path << "\\" << s;
          walk(child, path + "\\" + s, "");
        }
        live.push_back({".."});
      };
  for (RegRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
    CRegKey rootKey;
    ASSERT_TRUE(reg.OpenKey(root, "", rootKey));
    walk(rootKey, RegRootName(root), root == HKEY_USERS ? reg.UserSid() : "");
    live.push_back({"\\\\"});
  }
  // The sizes are checked first, so one missing record fails once instead of shifting every later
  // comparison.
  ASSERT_EQ(keys.size(), live.size());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], live[i]) << "record " << i;

  auto find = [&](const std::string& path) -> const KeyDump* {
    for (const KeyDump& k : keys)
      if (k.path == path) return &k;
    return nullptr;
  };
  const KeyDump* machine = find("HKEY_LOCAL_MACHINE\\Software\\Classes\\.fix");
  const KeyDump* user = find("HKEY_CURRENT_USER\\Software\\Classes\\.fix");
  ASSERT_TRUE(machine && user);
  // Each .fix key keeps its own default value, so each was read from its own hive.
  EXPECT_EQ(std::get<2>(machine->values[0]), "machine\0"s);
  EXPECT_EQ(user->values.size(), 2u);
  EXPECT_EQ(std::get<2>(user->values[0]), "user\0"s);
  EXPECT_FALSE(find("HKEY_CLASSES_ROOT\\.fix"));
  EXPECT_FALSE(find("HKEY_CURRENT_CONFIG"));
  // Sentrack's own settings are in the snapshot once, under the user's root.
  EXPECT_TRUE(find("HKEY_CURRENT_USER\\Software\\Quorvel\\DV Engine"));
  EXPECT_FALSE(find("HKEY_USERS\\" + reg.UserSid()));
  const KeyDump* users = find("HKEY_USERS");
  ASSERT_TRUE(users);
  // HKEY_USERS lists .DEFAULT and the user's SID as its subkeys.
  EXPECT_EQ(users->subkeys, (std::vector<std::string>{".DEFAULT", reg.UserSid()}));
  EXPECT_TRUE(find("HKEY_USERS\\.DEFAULT"));
}

class DamagedHiveTest : public RegistryPhaseTest {
 protected:
  // "Bad"=hex:zz, on the hive's sixth line, is not valid hex.
  DamagedHiveTest()
      : RegistryPhaseTest("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                          "[Software\\\\Fixture] 1700000000\n"
                          "\"Before\"=dword:00000001\n"
                          "\"Bad\"=hex:zz\n"
                          "\"After\"=dword:00000002\n\n"
                          "[Software\\\\Later] 1700000000\n\"X\"=\"y\"\n") {}
};

// A hive refused in part is recorded as far as the registry reads it, with a
// trace line naming the file; the run goes on and succeeds.
TEST_F(DamagedHiveTest, ScanRecordsWhatTheRegistryCanRead) {
  // The values before and after the bad line, and the later key, are all recorded. The trace names
  // the phase's source file and the hive with its line number.
  CTraceGuard trace(m_machine.Fs());
  ASSERT_TRUE(Take("02"));
  std::vector<KeyDump> keys = ReadSection();
  std::vector<KeyDump> expected = {
      {"HKEY_LOCAL_MACHINE", {}, {"Software"}},
      {"HKEY_LOCAL_MACHINE\\Software", {}, {"Fixture", "Later"}},
      {"HKEY_LOCAL_MACHINE\\Software\\Fixture",
       {{"After", REG_DWORD, "\2\0\0\0"s}, {"Before", REG_DWORD, "\1\0\0\0"s}},
       {}},
      {".."},
      {"HKEY_LOCAL_MACHINE\\Software\\Later", {{"X", REG_SZ, "y\0"s}}, {}},
      {".."},
      {".."},
      {".."},
      {"\\\\"},
  };
  EXPECT_EQ(keys, expected);
  std::string traced = ReadTestFile(m_machine.Host("drive_c/DEBUG.TXT"));
  EXPECT_NE(traced.find("RegistryPhase.cpp : "), std::string::npos) << traced;
  EXPECT_NE(traced.find("damaged hive"), std::string::npos) << traced;
  EXPECT_NE(traced.find("system.reg:6"), std::string::npos) << traced;
  // Nothing is written to a damaged hive.
  EXPECT_NE(ReadTestFile(m_machine.Host("system.reg")).find("hex:zz"), std::string::npos);
}

class UnreadableHiveTest : public RegistryPhaseTest {
 protected:
  // "REGEDIT4" is not the Wine hive header, so no key of system.reg is read.
  UnreadableHiveTest() : RegistryPhaseTest("REGEDIT4\n\n[Software\\\\X]\n\"a\"=\"b\"\n") {}
};

// "0204" records only HKEY_LOCAL_MACHINE, since HKEY_CURRENT_CONFIG is dropped beside it. "04"
// alone records HKEY_CURRENT_CONFIG, which is also empty.
TEST_F(UnreadableHiveTest, RootOfAHiveThatIsNoHiveIsRecordedEmpty) {
  CTraceGuard trace(m_machine.Fs());
  ASSERT_TRUE(Take("0204"));
  EXPECT_EQ(ReadSection(), (std::vector<KeyDump>{{"HKEY_LOCAL_MACHINE"}, {".."}, {"\\\\"}}));
  ASSERT_TRUE(Take("04"));
  EXPECT_EQ(ReadSection(), (std::vector<KeyDump>{{"HKEY_CURRENT_CONFIG"}, {".."}, {"\\\\"}}));
  EXPECT_NE(ReadTestFile(m_machine.Host("drive_c/DEBUG.TXT")).find("system.reg"), std::string::npos);
}

// A key named ".." beside an ordinary one: its key record would read back
// as the end of its parent.
class DotsKeyTest : public RegistryPhaseTest {
 protected:
  DotsKeyTest()
      : RegistryPhaseTest("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                          "[Software\\\\..\\\\Inner] 1700000000\n\"V\"=dword:00000001\n\n"
                          "[Software\\\\Next] 1700000000\n\"W\"=dword:00000002\n") {}
};

// Software lists both ".." and Next as subkeys, but only Next gets a key record; the trace gives
// the reason.
TEST_F(DotsKeyTest, KeyNamedDotDotIsListedWithoutItsContents) {
  CTraceGuard trace(m_machine.Fs());
  ASSERT_TRUE(Take("02"));
  std::vector<KeyDump> expected = {
      {"HKEY_LOCAL_MACHINE", {}, {"Software"}},
      {"HKEY_LOCAL_MACHINE\\Software", {}, {"..", "Next"}},
      {"HKEY_LOCAL_MACHINE\\Software\\Next", {{"W", REG_DWORD, "\2\0\0\0"s}}, {}},
      {".."},
      {".."},
      {".."},
      {"\\\\"},
  };
  EXPECT_EQ(ReadSection(), expected);
  std::string traced = ReadTestFile(m_machine.Host("drive_c/DEBUG.TXT"));
  EXPECT_NE(traced.find("HKEY_LOCAL_MACHINE\\Software\\.. is listed, its contents are left out"), std::string::npos)
      << traced;
}

// A chain of 512 keys in the default user's hive, as deep as a hive holds:
// through HKEY_USERS\.DEFAULT its last key lies 513 levels below the root.
std::string DeepHive() {
  // The hive's keys lie under the default user. Each level adds "\\\\L%03d" to the text, a single
  // backslash once read, for L002 up to L512.
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\.Default\n\n[L001";
  char level[16];
  for (int i = 2; i <= 512; ++i) {
    std::snprintf(level, sizeof level, "\\\\L%03d", i);
    text += level;
  }
  return text + "] 1700000000\n\"Bottom\"=dword:00000002\n";
}

class DeepKeysTest : public RegistryPhaseTest {
 protected:
  DeepKeysTest() : RegistryPhaseTest(FixtureHive(), DeepHive()) {}
};

// "0103" selects HKEY_CURRENT_USER and HKEY_USERS. L511 is the deepest key recorded; L512 appears
// only among its subkeys, and no record path holds it.
TEST_F(DeepKeysTest, KeysMoreThan512LevelsDownAreListedWithoutTheirContents) {
  CTraceGuard trace(m_machine.Fs());
  ASSERT_TRUE(Take("0103"));
  std::vector<KeyDump> keys = ReadSection();
  const KeyDump* last = nullptr;
  for (const KeyDump& k : keys) {
    // The last five characters of the path are compared with "\\L511".
    if (k.path.size() > 5 && k.path.compare(k.path.size() - 5, 5, "\\L511") == 0) last = &k;
    EXPECT_EQ(k.path.find("\\L512"), std::string::npos) << k.path;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->path.rfind("HKEY_USERS\\.DEFAULT\\L001\\L002\\", 0), 0u);
  EXPECT_EQ(last->subkeys, std::vector<std::string>{"L512"});
  std::string traced = ReadTestFile(m_machine.Host("drive_c/DEBUG.TXT"));
  EXPECT_NE(traced.find("\\L512 is listed, its contents are left out of the snapshot: it lies more than 512 levels"),
            std::string::npos)
      << traced;
}

// 2,500 keys with a value of 120 bytes each (a section larger than the
// writer's buffer).
std::string ManyKeysHive() {
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
  std::string data;
  // 120 "ab" bytes joined by commas, with the trailing comma removed.
  for (int i = 0; i < 120; ++i) data += "ab,";
  data.pop_back();
  char line[64];
  for (int i = 0; i < 2500; ++i) {
    std::snprintf(line, sizeof line, "[Software\\\\Many\\\\K%04d] 1700000000\n", i);
    text += line;
    text += "\"V\"=hex:" + data + "\n\n";
  }
  return text;
}

class ManyKeysTest : public RegistryPhaseTest {
 protected:
  ManyKeysTest() : RegistryPhaseTest(ManyKeysHive()) {}
};

// After the cancel, neither the snapshot nor any temporary file is left. Counting the root,
// Software, Many and 2500 keys gives 2503 key records; one ".." per key record plus one root end
// gives 2504 markers.
TEST_F(ManyKeysTest, ProgressEveryThousandKeysAndCancel) {
  // Key records: HKEY_LOCAL_MACHINE, Software, Many, then K0000...: the
  // 1000th is K0996, after 996 values. Take's Yes answers the question
  // whether to cancel.
  m_progress.PressCancelAtQuery(1);
  Status s = Take("02");
  EXPECT_EQ(s.GetCode(), Status::Code::kCancelled);
  EXPECT_EQ(m_progress.Queries(), 1);
  ASSERT_EQ(m_progress.LineHistory(1).size(), 1u);
  // Exactly one progress line was shown before the cancel.
  EXPECT_EQ(m_progress.LineHistory(1)[0], "Insgesamt wurden 1000 Schlüssel und 996 Registry-Einträge durchsucht");
  EXPECT_EQ(m_progress.LineHistory(2), std::vector<std::string>{"K0996"});
  EXPECT_FALSE(HostExists(SnapshotHost()));
  EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty());

  // Not cancelled: asked at 1000 and 2000 key records, every key recorded.
  CScriptedProgress progress;
  // With a fresh progress object the run completes, asking at 1000 and at 2000 key records.
  ASSERT_TRUE(TakeSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, &progress));
  EXPECT_EQ(progress.Queries(), 2);
  EXPECT_EQ(progress.LineHistory(1).back(), "Insgesamt wurden 2000 Schlüssel und 1996 Registry-Einträge durchsucht");
  SnapshotHeader header;
  std::vector<KeyDump> keys = ReadSection(&header);
  EXPECT_EQ(header.counters[kKeyRecords], 2503);
  EXPECT_EQ(header.counters[kMarkerRecords], 2504);
  EXPECT_EQ(keys[3].path, "HKEY_LOCAL_MACHINE\\Software\\Many\\K0000");
  // hex "ab" reads back as 120 bytes of 0xab.
  EXPECT_EQ(std::get<2>(keys[3].values[0]), std::string(120, '\xab'));
}

// The old snapshot file holds known text, so the test can show that a failed run leaves it
// unchanged and removes its temporary file.
TEST_F(ManyKeysTest, FullDiskDuringTheRegistryPhaseLosesNothing) {
  WriteTestFile(SnapshotHost(), "an older snapshot");
  CFaultInjectingFileSystem faulty(m_machine.Fs());
  // The header goes out in the first write; the registry section fills the
  // writer's buffer and fails in the second.
  faulty.FailAfter(FsOp::kWrite, 1, Status::DiskFull("no space left on the device"), true, "\\Snaps\\dvs");
  Status s = Take("02", &faulty);
  EXPECT_EQ(s.GetCode(), Status::Code::kDiskFull);
  // At least two writes reached the wrapper: the header's and the one that failed.
  EXPECT_GE(faulty.Calls(FsOp::kWrite), 2);
  std::vector<std::string> shown = m_messages.Messages();
  ASSERT_EQ(shown.size(), 2u);  // the question to replace, then the full disk once
  EXPECT_EQ(shown[1], FormatString(kTextDiskFull));
  EXPECT_EQ(ReadTestFile(SnapshotHost()), "an older snapshot");
  EXPECT_TRUE(SnapshotTempFiles(m_machine.Host("drive_c/Snaps")).empty());
}

// ---------------------------------------------------------------------------
// Single values addressed by a path text

TEST(RegistryValuePaths, ReadAndWriteOneValue) {
  CTestMachine machine;
  CRegistry& reg = machine.Registry();
  ASSERT_TRUE(WriteRegistryStringValue(reg, "HKEY_CURRENT_USER\\Software\\Test\\Name", "hello"));
  ASSERT_TRUE(WriteRegistryStringValue(reg, "HKEY_CURRENT_USER\\Software\\Test\\Sub\\", "default of Sub"));
  ASSERT_TRUE(WriteRegistryStringValue(reg, "HKEY_CURRENT_USER\\Top", "default of Top"));
  CRegKey key;
  ASSERT_TRUE(reg.OpenKey(HKEY_CURRENT_USER, "Software\\Test", key));
  ASSERT_TRUE(reg.SetValue(key, "Count", CRegValue::Dword(10)));
  ASSERT_TRUE(reg.SetValue(key, "Expand", CRegValue::String("%X%", REG_EXPAND_SZ)));
  ASSERT_TRUE(reg.SetValue(key, "Fits", CRegValue::String(std::string(2599, 'f'))));  // 2600 bytes with its zero
  // One character more than Fits, 2601 bytes with its zero, reads back as an empty text.
  ASSERT_TRUE(reg.SetValue(key, "TooLong", CRegValue::String(std::string(2600, 't'))));
  ASSERT_TRUE(reg.SetValue(key, "Bin", CRegValue::Binary("\x01\xfe")));

  struct Case {
    const char* path;
    std::string text;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Test\\Name", "hello"},
      {"HKEY_CURRENT_USER\\Software\\Test\\Count", "0x0000000a (10)"},
      {"HKEY_CURRENT_USER\\Software\\Test\\Expand", "%X%"},
      {"HKEY_CURRENT_USER\\Software\\Test\\Bin", "01 fe "},
      {"HKEY_CURRENT_USER\\Software\\Test\\Fits", std::string(2599, 'f')},
      {"HKEY_CURRENT_USER\\Software\\Test\\TooLong", ""},
      {"HKEY_CURRENT_USER\\Software\\Test\\Sub\\", "default of Sub"},
      {"HKEY_CURRENT_USER\\Top", "default of Top"},  // no second backslash: the key's default value
      {"HKEY_CLASSES_ROOT\\Software\\Test\\Name", ""},
      {"hkey_current_user\\Software\\Test\\Name", ""},  // root names are exact
      {"HKCU\\Software\\Test\\Name", ""},
      {"HKEY_CURRENT_USER", ""},
      {"HKEY_CURRENT_USER\\Software\\Test\\Missing", ""},
      {"HKEY_CURRENT_USER\\Software\\Nowhere\\Name", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadRegistryValueText(reg, c.path), c.text) << c.path;

  // Refused paths change nothing; a written value is in the hive file.
  for (const char* bad : {"hkey_current_user\\Software\\Bad\\Name", "HKEY_CURRENT_USER", "HKCU\\Software\\Bad\\X"})
    EXPECT_EQ(WriteRegistryStringValue(reg, bad, "x").GetCode(), Status::Code::kInvalidArgument) << bad;
  // The refused writes created no key.
  EXPECT_FALSE(reg.OpenKey(HKEY_CURRENT_USER, "Software\\Bad", key));
  // A fresh registry opened on the same prefix reads the hive files, so finding the value there
  // shows the write reached disk.
  CRegistry fresh;
  ASSERT_TRUE(CRegistry::Open(machine.Prefix(), fresh));
  CRegValue value;
  ASSERT_TRUE(fresh.OpenKey(HKEY_CURRENT_USER, "Software\\Test", key));
  ASSERT_TRUE(fresh.QueryValue(key, "Name", value));
  EXPECT_EQ(value, CRegValue::String("hello"));
}

}  // namespace
