// The package stream coding held against data that does not come from our
// writer: the worked example of doc/package-format.md byte for byte, and
// streams of every block type assembled here bit by bit from the format's
// description. Writer and reader share one table of the coding, so a change
// to it leaves every round trip green while packages made before become
// unreadable; these tests are what notices.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "packrun/Checksum.h"
#include "packrun/Inflate.h"
#include "packrun/PackageTool.h"
#include "tests/packrun/PackageFixture.h"

namespace {

// Bytes from "0c 00 ff" text.
std::string Hex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The dump of the worked example (section 4), without offsets and text column.
const char* const kWorkedExample =
    "4d 5a 77 77 67 54 29 48 0c 00 00 00 34 12 00 00\n"
    "04 00 00 00 00 00 00 00 3e 12 00 00 6e 00 00 00\n"
    "00 00 00 00 54 00 00 00 00 00 00 00 59 00 00 00\n"
    "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "61 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "00 00 00 00 44 65 6d 6f 00 43 3a 5c 44 65 6d 6f\n"
    "00 01 00 44 65 6d 6f 20 53 65 74 75 70 00 3a 12\n"
    "00 00 33 00 00 00 01 00 00 00 2f 00 00 00 00 00\n"
    "00 00 00 00 0b 00 00 00 12 00 00 00 de ad 3b 99\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 61 2e\n"
    "74 78 74 00 00 00 00 00 00 7f 7f 00 00 0b 00 00\n"
    "00 0b 00 00 00 9b 91 9a 93 93 af 90 81 20 b9 00\n";

const char* const kHello = "hello hello hello\n";
const char* const kHelloStream = "9b 91 9a 93 93 af 90 81 20 b9 00";

CPackageInput DemoPackage() {
  CPackageInput in;
  in.flags = 0;
  in.compressRecords = false;
  CComponentInput demo;
  demo.component.product = "Demo";
  demo.component.defaultDir = "C:\\Demo";
  demo.component.tables[6] = {"Demo Setup"};
  demo.files.push_back(FileWith("a.txt", kHello));
  in.components.push_back(demo);
  return in;
}

TEST(CodingTest, TheWorkedExampleIsWrittenByteForByte) {
  std::vector<std::string> volumes;
  ASSERT_TRUE(BuildPackage(std::string("MZ") + StubMarker() + std::string(4, '\0'), DemoPackage(), volumes));
  ASSERT_EQ(volumes.size(), 1u);
  const std::string want = Hex(kWorkedExample);
  ASSERT_EQ(volumes[0].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(uint8_t(volumes[0][i]), uint8_t(want[i])) << "byte 0x" << std::hex << i;
  }
}

TEST(CodingTest, TheWorkedExampleReadsAndVerifies) {
  CTempDir dir;
  WriteTestFile(dir / "demo.exe", Hex(kWorkedExample));
  CPackage package;
  Status s = package.Load(dir / "demo.exe");
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(package.StubLength(), 12u);
  ASSERT_EQ(package.Components().size(), 1u);
  const CComponent& demo = package.Components()[0];
  EXPECT_EQ(demo.product, "Demo");
  EXPECT_EQ(demo.defaultDir, "C:\\Demo");
  EXPECT_EQ(demo.String(6, 0), "Demo Setup");
  ASSERT_EQ(demo.files.size(), 1u);
  EXPECT_EQ(demo.files[0].name, "a.txt");
  EXPECT_EQ(demo.files[0].checksum, 0x993BADDEu);
  std::string report;
  s = VerifyPackage(package, nullptr, report);
  EXPECT_TRUE(s) << s.Message() << "\n" << report;
}

TEST(CodingTest, TheDocumentedStreamAndChecksum) {
  std::string stream = Hex(kHelloStream);
  std::string out;
  Status s = InflateBuffer(kPackageCoding, stream.data(), stream.size(), 18, out);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(out, kHello);
  EXPECT_EQ(ChecksumOf(kHello, 18), 0x993BADDEu);
  // The same data as plain deflate, as the example gives it.
  stream = Hex("cb 48 cd c9 c9 57 c8 40 90 5c 00");
  s = InflateBuffer(kPlainDeflate, stream.data(), stream.size(), 18, out);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(out, kHello);
}

// A package stream written bit by bit as the format describes it: fields from
// their least significant bit, Huffman codes from their most significant bit.
class CStreamBits {
 public:
  CStreamBits& Put(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Bit(value >> i & 1);
    return *this;
  }
  CStreamBits& Code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) Bit(code >> i & 1);
    return *this;
  }
  // Block header: the 3-bit type, then the last-block bit.
  CStreamBits& Block(unsigned type, bool last) { return Put(type, 3).Put(last, 1); }
  // A stored block: to the byte boundary, LEN (no complement), the bytes.
  CStreamBits& Stored(const std::string& bytes, bool last) {
    Block(5, last);
    m_bits = (m_bits + 7) / 8 * 8;
    Put(uint32_t(bytes.size()), 16);
    for (char c : bytes) Put(uint8_t(c), 8);
    return *this;
  }
  // Literal/length symbol of the fixed codes.
  CStreamBits& Fixed(unsigned sym) {
    if (sym <= 143) return Code(0x30 + sym, 8);
    if (sym <= 255) return Code(0x190 + sym - 144, 9);
    if (sym <= 279) return Code(sym - 256, 7);
    return Code(0xC0 + sym - 280, 8);
  }
  CStreamBits& FixedText(const std::string& text) {
    for (char c : text) Fixed(uint8_t(c));
    return *this;
  }
  std::string Bytes() const { return m_bytes; }

 private:
  void Bit(unsigned b) {
    if (m_bits % 8 == 0) m_bytes.push_back('\0');
    if (b) m_bytes.back() = char(m_bytes.back() | 1 << (m_bits % 8));
    ++m_bits;
  }
  std::string m_bytes;
  size_t m_bits = 0;
};

// Canonical Huffman codes of the given code lengths.
std::vector<uint32_t> Canonical(const std::vector<unsigned>& lens) {
  unsigned count[16] = {};
  for (unsigned l : lens) ++count[l];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  for (size_t i = 0; i < lens.size(); ++i) codes[i] = lens[i] ? next[lens[i]]++ : 0;
  return codes;
}

// The order in which a dynamic header sends the code-length code lengths.
const unsigned kLengthOrder[19] = {18, 17, 16, 0, 7, 8, 6, 9, 5, 10, 4, 11, 3, 12, 2, 13, 1, 14, 15};

// A dynamic block that decodes to "abcdefghijklmnoonm" and uses every one of
// the 19 code-length symbols. `clens` are the lengths of the code-length code
// (by symbol), all non-zero and a complete code, so a header read in any other
// order either leaves a symbol without a code or gives two symbols each
// other's codes.
//   literal/length: 0..96 none ("0", then "18" for 96), 'a'..'l' lengths
//   1..12, 'm' 13, 'n' 14, 'o' 15, 112..255 none ("18" for 138, "17" for 6),
//   end of block 15; distances 0..3 length 2 ("2", then "16" for 3 more).
void Dynamic(CStreamBits& b, const std::vector<unsigned>& clens, bool last) {
  struct Sym {
    unsigned sym;
    unsigned extra;
    unsigned extraBits;
  };
  std::vector<Sym> seq = {{0, 0, 0}, {18, 96 - 11, 7}};
  for (unsigned l = 1; l <= 15; ++l) seq.push_back({l, 0, 0});
  seq.push_back({18, 138 - 11, 7});
  seq.push_back({17, 6 - 3, 3});
  seq.push_back({15, 0, 0});
  seq.push_back({2, 0, 0});
  seq.push_back({16, 3 - 3, 2});

  std::vector<unsigned> litLens(257, 0);
  for (unsigned i = 0; i < 12; ++i) litLens['a' + i] = i + 1;
  litLens['m'] = 13;
  litLens['n'] = 14;
  litLens['o'] = 15;
  litLens[256] = 15;
  std::vector<uint32_t> lit = Canonical(litLens);
  std::vector<uint32_t> cl = Canonical(clens);

  b.Block(6, last).Put(257 - 257, 5).Put(4 - 1, 5).Put(19 - 4, 4);
  for (unsigned sym : kLengthOrder) b.Put(clens[sym], 3);
  for (const Sym& s : seq) b.Code(cl[s.sym], clens[s.sym]).Put(s.extra, s.extraBits);
  for (char c : std::string("abcdefghijklmnoonm")) b.Code(lit[uint8_t(c)], litLens[uint8_t(c)]);
  b.Code(lit[256], litLens[256]);
}

// Two code-length codes under which every two code-length symbols have
// different lengths in at least one, so that no two places of the order can
// be exchanged unnoticed (18 and 17 differ already in the first).
const std::vector<unsigned> kCodeLengthCodes[] = {
    {5, 5, 6, 3, 7, 3, 7, 4, 2, 5, 5, 3, 6, 7, 5, 7, 6, 6, 4},
    {6, 7, 6, 5, 5, 4, 4, 4, 6, 5, 4, 7, 7, 6, 2, 7, 4, 3, 3},
};

std::string Inflated(const std::string& stream, size_t size, Status& s) {
  std::string out;
  s = InflateBuffer(kPackageCoding, stream.data(), stream.size(), size, out);
  return out;
}

TEST(CodingTest, ReadsBlocksAssembledFromTheFormat) {
  // A fixed block with the example's data: literals, a length-10 match at
  // distance 6 (distance code 4, extra bit 1), "\n", end of block.
  CStreamBits hello;
  hello.Block(3, true).FixedText("hello h").Fixed(264).Code(4, 5).Put(1, 1).FixedText("\n").Fixed(256);
  EXPECT_EQ(hello.Bytes(), Hex(kHelloStream));

  // Fixed codes of every length: 9-bit literals, 7- and 8-bit lengths with
  // extra bits, a distance with extra bits, the longest match.
  CStreamBits wide;
  wide.Block(3, true)
      .FixedText("\xE9\x90xyz")
      .Fixed(269).Put(1, 2)          // length 20
      .Code(2, 5)                    // distance 3
      .Fixed(285)                    // length 258
      .Code(1, 5)                    // distance 2
      .Fixed(256);
  std::string wideText = "\xE9\x90xyz";
  for (int i = 0; i < 20 + 258; ++i) wideText.push_back(wideText[wideText.size() - (i < 20 ? 3 : 2)]);

  struct Case {
    const char* name;
    std::string stream;
    std::string text;
  } cases[] = {
      {"fixed", hello.Bytes(), kHello},
      {"fixed, every code length", wide.Bytes(), wideText},
      {"stored", CStreamBits().Stored("stored bytes", true).Bytes(), "stored bytes"},
      {"stored, empty, then stored", CStreamBits().Stored("", false).Stored("x", true).Bytes(), "x"},
      {"dynamic, first code-length code", [] {
         CStreamBits b;
         Dynamic(b, kCodeLengthCodes[0], true);
         return b.Bytes();
       }(), "abcdefghijklmnoonm"},
      {"dynamic, second code-length code", [] {
         CStreamBits b;
         Dynamic(b, kCodeLengthCodes[1], true);
         return b.Bytes();
       }(), "abcdefghijklmnoonm"},
      {"stored, fixed, dynamic", [] {
         CStreamBits b;
         b.Stored("one ", false).Block(3, false).FixedText("two ").Fixed(256);
         Dynamic(b, kCodeLengthCodes[0], true);
         return b.Bytes();
       }(), "one two abcdefghijklmnoonm"},
  };
  for (const Case& c : cases) {
    Status s;
    std::string out = Inflated(c.stream, c.text.size(), s);
    ASSERT_TRUE(s) << c.name << ": " << s.Message();
    EXPECT_EQ(out, c.text) << c.name;
  }
}

TEST(CodingTest, RefusesTheBlockTypesThatAreNotUsed) {
  for (unsigned type : {0u, 1u, 2u, 4u, 7u}) {
    CStreamBits b;
    b.Block(type, true).Put(0, 28);
    Status s;
    Inflated(b.Bytes(), 10, s);
    ASSERT_FALSE(s) << "type " << type;
    EXPECT_NE(s.Message().find("invalid block type " + std::to_string(type)), std::string::npos)
        << "type " << type << ": " << s.Message();
  }
}

}  // namespace
