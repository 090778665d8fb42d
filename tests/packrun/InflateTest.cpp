// The inflater against zlib on plain deflate (codings switched off), the
// package codings through the maker's recoder, and damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "packrun/DeflateRecoder.h"
#include "packrun/DeflateTables.h"
#include "packrun/Inflate.h"
#include "packrun/PackCompress.h"

namespace {

// Seeded, so each run builds the same bytes. Each mt19937 output is cut to its low byte, which
// gives data that deflate cannot shrink.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

// The nine-byte unit repeats, so nearly all of the compressed stream is long back-references.
// resize cuts the last copy so the result is exactly n bytes.
std::string Repetitive(size_t n) {
  std::string s;
  std::string unit = "abcabcabd";
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

// Words, numbers, runs and random stretches: something of every coding.
std::string Mixed(size_t n, uint32_t seed) {
  // Seeded, so the same seed always gives the same mix, in every test that asks for it.
  std::mt19937 rng(seed);
  const char* words[] = {"registry", "file", "the ", "install", "\r\n", "C:\\Windows\\", "0000", "value="};
  std::string s;
  while (s.size() < n) {
    switch (rng() % 4) {
      case 0:
        s += words[rng() % 8];
        break;
      case 1:
        // A run of 0 to 299 copies of one byte, which gives length codes of many sizes.
        s.append(rng() % 300, char(rng()));
        break;
      case 2:
        for (int i = 0; i < 40; ++i) s.push_back(char(rng()));
        break;
      default:
        // Copies up to 199 bytes, starting up to 100 bytes back from the end. substr stops at the
        // end, so a copy can come out shorter. Nothing is copied until more than 100 bytes exist,
        // which keeps the start position in range.
        if (s.size() > 100) s += s.substr(s.size() - 1 - rng() % 100, rng() % 200);
    }
  }
  // The last piece can overshoot n by up to a few hundred bytes; resize trims the result to
  // exactly n.
  s.resize(n);
  return s;
}

// windowBits -15 asks zlib for raw deflate without header or checksum, the form Inflate reads. The
// buffer is deflateBound plus 64, so one Z_FINISH call must reach Z_STREAM_END.
std::string ZlibRaw(const std::string& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// One byte more room than expected means a stream that decodes longer does not fit exactly and so
// shows up as a mismatch. Any failure returns the text "zlib failed", which no test input equals.
std::string ZlibInflateRaw(const std::string& stream, size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out(size + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = uInt(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string("zlib failed");
}

// Hands the stream over in pieces of a fixed size.
class CPieceSource : public CInflateSource {
 public:
  // Keeps a reference to data, so the string must outlive the source.
  CPieceSource(const std::string& data, size_t piece) : m_data(data), m_piece(piece) {}
  Status Next(const uint8_t*& data, size_t& size) override {
    // Once m_pos reaches the end, size becomes 0: the source signals no more input by an empty
    // piece with an ok status.
    size = std::min(m_piece, m_data.size() - m_pos);
    data = reinterpret_cast<const uint8_t*>(m_data.data()) + m_pos;
    m_pos += size;
    return Status::Ok();
  }

 private:
  const std::string& m_data;
  size_t m_piece;
  size_t m_pos = 0;
};

// Inflate writes into out through a CStringSink. max is the stated size of the output, and the
// produced count stays local.
Status InflateInPieces(const CDeflateCoding& coding, const std::string& stream, size_t piece, uint64_t max,
                       std::string& out) {
  out.clear();
  CPieceSource source(stream, piece);
  CStringSink sink(out);
  uint64_t produced = 0;
  return Inflate(coding, source, sink, max, produced);
}

// Each input is compressed by zlib under seven level and strategy pairs. Level 0 gives stored
// blocks and Z_FIXED gives fixed codes. zlib must first restore the data itself, so a later
// failure points at InflateBuffer rather than at the stream.
TEST(InflateTest, AgreesWithZlibOnPlainDeflate) {
  struct Data {
    const char* name;
    std::string bytes;
  } inputs[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"random", RandomBytes(300000, 1)},
      {"repetitive", Repetitive(2000000)},
      {"zeros", std::string(1000000, '\0')},
      {"mixed", Mixed(700000, 2)},
  };
  struct Setting {
    int level;
    int strategy;
  } settings[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                  {6, Z_FIXED},            {6, Z_HUFFMAN_ONLY},      {6, Z_RLE}};
  for (const Data& d : inputs) {
    for (const Setting& st : settings) {
      std::string stream = ZlibRaw(d.bytes, st.level, st.strategy);
      ASSERT_EQ(ZlibInflateRaw(stream, d.bytes.size()), d.bytes);
      std::string out;
      Status s = InflateBuffer(kPlainDeflate, stream.data(), stream.size(), d.bytes.size(), out);
      ASSERT_TRUE(s) << d.name << " level " << st.level << " strategy " << st.strategy << ": " << s.Message();
      // Comparing with == inside ASSERT_TRUE prints only the case on failure, not strings that are
      // megabytes long.
      ASSERT_TRUE(out == d.bytes) << d.name << " level " << st.level << " strategy " << st.strategy;
    }
  }
}

// Pieces of 1 and 7 bytes split codes, headers and stored lengths across calls to Next, and 4096
// gives many full pieces. Level 0 adds stored blocks that are split in the middle of their copy.
TEST(InflateTest, ReadsStreamsHandedOverInSmallPieces) {
  std::string data = Mixed(200000, 3) + Repetitive(100000);
  for (int level : {0, 6}) {
    std::string stream = ZlibRaw(data, level, Z_DEFAULT_STRATEGY);
    for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
      std::string out;
      Status s = InflateInPieces(kPlainDeflate, stream, piece, data.size(), out);
      ASSERT_TRUE(s) << "level " << level << " piece " << piece << ": " << s.Message();
      EXPECT_TRUE(out == data) << "level " << level << " piece " << piece;
    }
  }
}

// CompressPackageStream fills packed with a package-coded stream and plain with a plain deflate
// stream. The packed stream must decode under kPackageCoding, must recode to exactly plain, and
// must not be read as the original data by zlib or by the plain coding.
TEST(InflateTest, PackageCodingRoundTripsThroughTheRecoder) {
  for (const std::string& data : {std::string(), Mixed(500000, 4), RandomBytes(100000, 5), Repetitive(500000)}) {
    for (int level : {0, 1, 9}) {
      std::string packed;
      std::string plain;
      ASSERT_TRUE(CompressPackageStream(data.data(), data.size(), level, packed, &plain));
      // The codings differ from deflate: zlib must not read a package stream.
      EXPECT_NE(ZlibInflateRaw(packed, data.size()), data) << "level " << level;
      std::string out;
      Status s = InflateBuffer(kPackageCoding, packed.data(), packed.size(), data.size(), out);
      ASSERT_TRUE(s) << s.Message();
      EXPECT_TRUE(out == data);
      // And back: the recoded stream is plain deflate again, bit for bit.
      std::string back;
      ASSERT_TRUE(RecodeDeflate(kPackageCoding, kPlainDeflate, packed.data(), packed.size(), back));
      EXPECT_EQ(back, plain);
      // The plain reader refuses a package stream.
      std::string wrong;
      // With empty data, any success of the plain reader would already equal data, so this check
      // only means something for non-empty input.
      if (!data.empty()) {
        EXPECT_FALSE(InflateBuffer(kPlainDeflate, packed.data(), packed.size(), data.size(), wrong) && wrong == data);
      }
    }
  }
}

// Writes deflate bits by hand for the damaged-stream cases.
class CBits {
 public:
  // Stores bits least significant first, starting a new zero byte whenever the bit count reaches a
  // multiple of 8, as deflate orders them. For example, Put(5, 3) on an empty writer gives the
  // single byte 0x05.
  CBits& Put(uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (m_n % 8 == 0) m_bytes.push_back('\0');
      if (v >> i & 1) m_bytes.back() = char(m_bytes.back() | (1 << (m_n % 8)));
      ++m_n;
    }
    return *this;
  }
  // A Huffman code, sent from its most significant bit.
  CBits& Code(uint32_t code, unsigned len) { return Put(deflatecode::ReverseBits(code, len), len); }
  // Plain header: last-block bit then type.
  CBits& Header(unsigned type, bool last = true) { return Put(last, 1).Put(type, 2); }
  // Fixed-code literal/length symbol.
  CBits& Fixed(unsigned sym) {
    // These are the fixed-code ranges of deflate: 0..143 use 8 bits from 0x30, 144..255 use 9 bits
    // from 0x190, 256..279 use 7 bits from 0, and 280 upward use 8 bits from 0xC0. Symbol 286
    // still gets a code here, so an invalid symbol can be sent.
    if (sym < 144) return Code(0x30 + sym, 8);
    if (sym < 256) return Code(0x190 + sym - 144, 9);
    if (sym < 280) return Code(sym - 256, 7);
    return Code(0xC0 + sym - 280, 8);
  }
  // Rounds the bit count up to a multiple of 8, so the next Put starts a new byte, as the length
  // of a stored block requires.
  CBits& Align() {
    m_n = (m_n + 7) & ~size_t(7);
    return *this;
  }
  std::string Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  size_t m_n = 0;
};

// Numbers codes the canonical way: count each length, ignore length 0, find the first code of each
// length, then number symbols in order. For 13 lengths of 4 and 6 lengths of 5, the 4-bit codes
// are 0..12 and the 5-bit codes start at 13 << 1 = 26. Lengths must stay below 16.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lens) {
  unsigned count[16] = {};
  for (uint8_t l : lens) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (unsigned b = 1; b < 16; ++b) next[b] = code = (code + count[b - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  for (size_t i = 0; i < lens.size(); ++i) codes[i] = lens[i] ? next[lens[i]]++ : 0;
  return codes;
}

// A dynamic block header whose code-length code gives 0..12 four bits and
// 13..18 five bits; `lengths` are code-length symbols (with their extra bits).
struct ClSym {
  unsigned sym;
  unsigned extra;
};
// Sends the block type, HLIT, HDIST and HCLEN 15, which means all 19 code-length lengths follow at
// 3 bits each. Then it sends each code-length symbol with its extra bits: 2 for 16, 3 for 17, 7
// for 18. Only the header is written; tests that need a body append it.
CBits DynamicHeader(unsigned nlit, unsigned ndist, const std::vector<ClSym>& lengths) {
  std::vector<uint8_t> clens(19);
  for (unsigned i = 0; i < 19; ++i) clens[i] = i < 13 ? 4 : 5;
  std::vector<uint32_t> codes = CanonicalCodes(clens);
  CBits b;
  b.Header(2).Put(nlit - 257, 5).Put(ndist - 1, 5).Put(19 - 4, 4);
  // The order is taken from kPlainDeflate, so this header is in plain deflate order. A
  // package-coded header must go through RecodeDeflate.
  for (unsigned i = 0; i < 19; ++i) b.Put(clens[kPlainDeflate.codeLengthOrder[i]], 3);
  for (const ClSym& s : lengths) {
    b.Code(codes[s.sym], clens[s.sym]);
    if (s.sym == 16) b.Put(s.extra, 2);
    if (s.sym == 17) b.Put(s.extra, 3);
    if (s.sym == 18) b.Put(s.extra, 7);
  }
  return b;
}

// Lengths as code-length symbols: n times the same length.
void Repeat(std::vector<ClSym>& out, unsigned len, unsigned n) {
  // One symbol per length with no repeat codes, so each count is exact.
  for (unsigned i = 0; i < n; ++i) out.push_back({len, 0});
}

// Each stream must be refused with kCorruption and its phrase. Every case except the stated-size
// overrun must also report the byte where reading stopped.
TEST(InflateTest, RefusesDamagedStreamsWithThePlace) {
  std::string good = ZlibRaw(Mixed(100000, 9), 6, Z_DEFAULT_STRATEGY);
  // This gives 259 literal/length lengths: 256 literals of 8 bits, 0 for symbol 256, and 8 for 257
  // and 258. Then one distance length of 5 follows. Symbol 256 has no code, which the reader must
  // report.
  std::vector<ClSym> noEnd;
  Repeat(noEnd, 8, 256);
  Repeat(noEnd, 0, 1);  // end-of-block without a code
  Repeat(noEnd, 8, 2);
  Repeat(noEnd, 5, 1);
  // 257 literal/length lengths and one distance length, all of 1 bit, while a 1-bit code has room
  // for only two symbols.
  std::vector<ClSym> overSubscribed;
  Repeat(overSubscribed, 1, 258);
  // 257 codes of 9 bits fill only 257 of the 512 places, so the literal/length code is incomplete.
  std::vector<ClSym> incomplete;
  Repeat(incomplete, 9, 257);
  Repeat(incomplete, 5, 1);
  // After 250 lengths, symbol 18 with extra 127 asks for 11 + 127 = 138 zeros, while only 8 of the
  // 258 lengths are left.
  std::vector<ClSym> overrun;
  Repeat(overrun, 8, 250);
  overrun.push_back({18, 127});

  // HLIT and HDIST of 0 and HCLEN 15, then all 19 code-length lengths set to 1. Nineteen 1-bit
  // codes cannot exist, so the code-length code itself is over-subscribed.
  CBits allOnes;
  allOnes.Header(2).Put(0, 5).Put(0, 5).Put(15, 4);
  for (int i = 0; i < 19; ++i) allOnes.Put(1, 3);

  struct Case {
    const char* name;
    std::string stream;
    uint64_t max;
    const char* message;
  } cases[] = {
      {"block type 3", CBits().Header(3).Bytes(), 100, "invalid block type 3"},
      {"stored length without its complement", CBits().Header(0).Align().Put(5, 16).Put(0, 16).Bytes() + "hello", 100,
       "does not match its complement"},
      {"stored block cut short", CBits().Header(0).Align().Put(5, 16).Put(0xFFFA, 16).Bytes() + "he", 100, "ends early"},
      {"match before any output", CBits().Header(1).Fixed(257).Code(0, 5).Fixed(256).Bytes(), 100,
       "reaches back before the start"},
      {"match further back than the output", CBits().Header(1).Fixed('a').Fixed(257).Code(1, 5).Fixed(256).Bytes(), 100,
       "reaches back before the start"},
      {"literal/length symbol 286", CBits().Header(1).Fixed(286).Bytes(), 100, "invalid literal/length code"},
      {"distance symbol 30", CBits().Header(1).Fixed('a').Fixed(257).Code(30, 5).Bytes(), 100,
       "invalid distance code"},
      {"code-length code over-subscribed",
       allOnes.Bytes() + "xxxx", 100, "bad code-length code: the code lengths are over-subscribed"},
      {"literal/length lengths over-subscribed", DynamicHeader(257, 1, overSubscribed).Bytes(), 100,
       "over-subscribed"},
      {"literal/length lengths incomplete", DynamicHeader(257, 1, incomplete).Bytes(), 100, "incomplete"},
      {"no end-of-block code", DynamicHeader(259, 1, noEnd).Bytes(), 100, "no end-of-block code"},
      {"repeat without a previous length", DynamicHeader(257, 1, {{16, 0}}).Bytes(), 100, "no previous length"},
      {"repeat past the last code", DynamicHeader(257, 1, overrun).Bytes(), 100, "runs past the last code"},
      {"too many literal/length codes", CBits().Header(2).Put(30, 5).Put(0, 5).Put(0, 4).Bytes() + "xxxx", 100,
       "too many literal/length codes"},
      {"too many distance codes", CBits().Header(2).Put(0, 5).Put(30, 5).Put(0, 4).Bytes() + "xxxx", 100,
       "too many distance codes"},
      {"truncated", good.substr(0, good.size() / 2), 100000, "ends early"},
      {"empty", "", 100, "ends early"},
      {"longer than stated", good, 99999, "more than the stated 99999 bytes"},
  };
  for (const Case& c : cases) {
    std::string out;
    Status s = InflateBuffer(kPlainDeflate, c.stream.data(), c.stream.size(), c.max, out);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption) << c.name;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.name << ": " << s.Message();
    // Output beyond the stated size is reported without a byte position, so only the other
    // messages are checked for "at byte ".
    if (std::string(c.message) != std::string("more than the stated 99999 bytes")) {
      EXPECT_NE(s.Message().find("at byte "), std::string::npos) << c.name << ": " << s.Message();
    }
  }
}

TEST(InflateTest, ReadsAHeaderWithAllNineteenCodeLengthLengths) {
  // 'a' and end-of-block get one bit each; every code-length symbol has a
  // length, so both codings send all 19 code-length lengths (57 bits).
  std::vector<ClSym> lens = {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {1, 0}, {1, 0}};
  // The runs from symbol 18 are 11 + 86 = 97, 138 and 20 zeros. Together with the three 1s, this
  // gives one bit to 'a' (97), one to end-of-block (256) and one to the single distance code.
  CBits b = DynamicHeader(257, 1, lens);
  // Canonical numbering gives 'a' code 0 and end-of-block code 1, so three zeros and then a one
  // decode to "aaa" followed by the end of the block.
  b.Code(0, 1).Code(0, 1).Code(0, 1).Code(1, 1);
  std::string plain = b.Bytes();
  std::string out;
  Status s = InflateBuffer(kPlainDeflate, plain.data(), plain.size(), 3, out);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(out, "aaa");
  std::string packed;
  // The same block recoded into the package coding must still decode to "aaa", with all 19 lengths
  // present in its header.
  ASSERT_TRUE(RecodeDeflate(kPlainDeflate, kPackageCoding, plain.data(), plain.size(), packed));
  s = InflateBuffer(kPackageCoding, packed.data(), packed.size(), 3, out);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(out, "aaa");
}

// A 5000-byte result against a stated 5001 must be refused, and both numbers must be quoted.
TEST(InflateTest, RefusesAStreamThatDecodesToTooFewBytes) {
  std::string data = Mixed(5000, 11);
  std::string stream = ZlibRaw(data, 6, Z_DEFAULT_STRATEGY);
  std::string out;
  Status s = InflateBuffer(kPlainDeflate, stream.data(), stream.size(), data.size() + 1, out);
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("5000 bytes instead of the stated 5001"), std::string::npos) << s.Message();
}

}  // namespace
