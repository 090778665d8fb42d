// Deflate decoding with the package codings (doc/package-format.md,
// "Compressed streams"). The bit buffer is 64 bits wide and is refilled eight
// bytes at a time while the current input piece has that many left; near the
// end of a piece it is refilled byte by byte, and past the end of the stream
// with zero bytes that are counted, so a stream that ends early is noticed
// without reading beyond what the source handed over.
#include "packrun/Inflate.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "packrun/DeflateTables.h"

namespace deflatecode {

// Indexed by length symbol minus 257. Example: symbol 265 is index 8, with base 11 and 1 extra
// bit, so it gives lengths 11 or 12. Symbol 285 is the fixed length 258, with no extra bits.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol 0 to 29. Example: symbol 4 has base 5 and 1 extra bit, so it gives
// distances 5 or 6.
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

namespace {
// Packs a decode entry: the code length in bits 0 to 3, the extra-bit count in bits 4 to 7, and
// the literal, base or symbol in the top 16 bits. Flag bits mark literals, end of block and
// invalid codes.
uint32_t MakeEntry(TableKind kind, unsigned sym, unsigned len) {
  switch (kind) {
    case TableKind::kLitLen:
      if (sym < 256) return kLiteral | len | (sym << 16);
      if (sym == 256) return kEndOfBlock | len;
      // Literal/length symbols 286 and 287 and distance symbols 30 and 31 can have codes, but they
      // decode as invalid.
      if (sym <= 285) return len | (uint32_t(kLengthExtra[sym - 257]) << 4) | (uint32_t(kLengthBase[sym - 257]) << 16);
      return kInvalid | len;
    case TableKind::kDist:
      if (sym < 30) return len | (uint32_t(kDistExtra[sym]) << 4) | (uint32_t(kDistBase[sym]) << 16);
      return kInvalid | len;
    case TableKind::kSymbol:
      break;
  }
  // Code-length code entries keep the plain symbol (0 to 18) for DynamicHeader to interpret.
  return len | (sym << 16);
}
}  // namespace

// Builds a two-level table for a canonical Huffman code and returns null on success or a reason
// string. Codes up to primaryBits long fill the primary slots directly. Longer codes go through a
// subtable that hangs off their primary slot.
const char* BuildTable(const uint8_t* lens, unsigned n, TableKind kind, unsigned primaryBits, uint32_t* table,
                       size_t tableSize, bool allowEmpty) {
  unsigned count[kMaxCodeLen + 1] = {};
  for (unsigned i = 0; i < n; ++i) {
    if (lens[i] > kMaxCodeLen) return "a code length is out of range";
    count[lens[i]]++;
  }
  // Length 0 means the symbol has no code, so it is left out of the counts.
  count[0] = 0;
  unsigned total = 0;
  unsigned maxLen = 0;
  for (unsigned l = 1; l <= kMaxCodeLen; ++l) {
    total += count[l];
    if (count[l]) maxLen = l;
  }
  const size_t primarySize = size_t(1) << primaryBits;
  // Every primary slot starts out invalid, so a bit pattern with no code decodes as an invalid
  // entry.
  for (size_t i = 0; i < primarySize; ++i) table[i] = kInvalid;
  // allowEmpty lets a dynamic block declare no distance codes. Its table is then all invalid.
  if (total == 0) return allowEmpty ? nullptr : "no symbol has a code";
  // Kraft check, one length at a time. Example: three codes of length 1 give left = 2 - 3 = -1,
  // which is over-subscribed. Three codes of length 2 leave left = 1, which is incomplete.
  int left = 1;
  for (unsigned l = 1; l <= kMaxCodeLen; ++l) {
    left = left * 2 - int(count[l]);
    if (left < 0) return "the code lengths are over-subscribed";
  }
  // An incomplete code is accepted only in the one case the format names: a
  // single code of one bit (its other bit pattern never occurs).
  if (left > 0 && !(total == 1 && maxLen == 1)) return "the code lengths are incomplete";

  // First canonical code of each length. Example: lengths B=1, A=2, C=3, D=3 give nextCode 0, 2,
  // 6, so B=0, A=10, C=110, D=111.
  uint32_t nextCode[kMaxCodeLen + 1] = {};
  uint32_t code = 0;
  for (unsigned l = 1; l <= kMaxCodeLen; ++l) {
    code = (code + count[l - 1]) << 1;
    nextCode[l] = code;
  }
  // Each subtable has the same size, 2^(maxLen - primaryBits), so codes shorter than maxLen fill
  // several slots of their subtable.
  const unsigned subBits = maxLen > primaryBits ? maxLen - primaryBits : 0;
  const size_t subSize = size_t(1) << subBits;
  size_t next = primarySize;
  for (unsigned l = 1; l <= maxLen; ++l) {
    if (!count[l]) continue;
    for (unsigned s = 0; s < n; ++s) {
      if (lens[s] != l) continue;
      // Huffman codes come most significant bit first, but the bit buffer hands out the lowest bit
      // first. The table is therefore indexed by the reversed code.
      uint32_t rev = ReverseBits(nextCode[l]++, l);
      uint32_t entry = MakeEntry(kind, s, l);
      if (l <= primaryBits) {
        // Every slot whose low l bits equal the reversed code gets the entry. Example: with 9
        // primary bits, a 7-bit code fills 4 slots.
        for (size_t i = rev; i < primarySize; i += size_t(1) << l) table[i] = entry;
        continue;
      }
      // A longer code's first primaryBits bits pick the primary slot. In a prefix-free code, no
      // shorter code can own that slot.
      size_t p = rev & (primarySize - 1);
      if (!(table[p] & kSubTable)) {
        if (next + subSize > tableSize) return "the code table is too large";
        // The primary slot records the subtable's index width and its start. The decoder adds the
        // next bits above primaryBits to that start.
        table[p] = kSubTable | (subBits << 4) | (uint32_t(next) << 16);
        for (size_t i = 0; i < subSize; ++i) table[next + i] = kInvalid;
        next += subSize;
      }
      size_t base = table[p] >> 16;
      // The entry keeps the full length l, so the decoder drops all l bits at once after the
      // second lookup.
      for (size_t i = rev >> primaryBits; i < subSize; i += size_t(1) << (l - primaryBits)) table[base + i] = entry;
    }
  }
  return nullptr;
}

}  // namespace deflatecode

using namespace deflatecode;

// The first call hands out the whole buffer. Every later call returns size 0, which the inflater
// reads as the end of the stream.
Status CMemorySource::Next(const uint8_t*& data, size_t& size) {
  data = m_data;
  size = m_size;
  m_data += m_size;
  m_size = 0;
  return Status::Ok();
}

Status CStringSink::Write(const uint8_t* data, size_t n) {
  m_out.append(reinterpret_cast<const char*>(data), n);
  return Status::Ok();
}

namespace {

// The largest distance deflate allows, and so the history that must survive a flush.
constexpr size_t kWindow = 32768;
// Output gathered beyond the window before it is handed to the sink.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kFlushAt = kWindow + kChunk;
// A match starts below the flush point and its copy may write up to 7 bytes
// past its end.
constexpr size_t kSlack = 258 + 16;
// Masks for the first-level lookup in the literal/length and distance tables.
constexpr uint32_t kLitMask = (1u << kLitLenBits) - 1;
constexpr uint32_t kDistMask = (1u << kDistBits) - 1;

// A little-endian load on any host. memcpy avoids alignment traps.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

struct FixedTables {
  uint32_t lit[kLitLenTableSize];
  uint32_t dist[kDistTableSize];
};

// Built once, on first use, from the fixed code lengths: literals 0 to 143 get 8 bits, 144 to 255
// get 9, 256 to 279 get 7, and 280 to 287 get 8. Every distance symbol gets 5 bits.
const FixedTables& Fixed() {
  static const FixedTables tables = [] {
    FixedTables t{};
    uint8_t lens[kNumLitLen];
    for (unsigned i = 0; i < kNumLitLen; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    BuildTable(lens, kNumLitLen, TableKind::kLitLen, kLitLenBits, t.lit, kLitLenTableSize, false);
    uint8_t dlens[kNumDist];
    for (unsigned i = 0; i < kNumDist; ++i) dlens[i] = 5;
    BuildTable(dlens, kNumDist, TableKind::kDist, kDistBits, t.dist, kDistTableSize, false);
    return t;
  }();
  return tables;
}

class CInflater {
 public:
  // Example: with maxOutput 100, m_flushAt is 101. The buffer then holds 101 + 274 bytes, and
  // writing the 101st byte triggers a Flush that refuses it.
  CInflater(const CDeflateCoding& coding, CInflateSource& source, CInflateSink& sink, uint64_t maxOutput)
      : m_coding(coding), m_source(source), m_sink(sink), m_maxOutput(maxOutput),
        // A short output needs no more buffer than itself: the first byte
        // past it flushes and is refused.
        m_flushAt(maxOutput < kFlushAt ? size_t(maxOutput) + 1 : kFlushAt),
        m_buf(new uint8_t[m_flushAt + kSlack]), m_tables(new uint32_t[kLitLenTableSize + kDistTableSize]) {}

  Status Run();
  uint64_t Produced() const { return m_total; }

 private:
  bool Fail(const char* reason);
  bool NextPiece();
  bool RefillSlow();
  // The fast path adds the whole bytes that fit below bit 64 and leaves m_bc between 56 and 63.
  // Example: m_bc 10 advances 6 bytes and ends at 58. The bits above m_bc are copies of bytes that
  // are not yet counted.
  bool Refill() {
    if (m_inEnd - m_in >= 8) {
      m_bb |= Load64(m_in) << m_bc;
      m_in += (63 - m_bc) >> 3;
      m_bc |= 56;
      return true;
    }
    return RefillSlow();
  }
  // Takes n bits; the caller made sure the buffer holds them.
  uint32_t Bits(unsigned n) {
    // n stays at or below 16 here. A shift by n of 32 or more would misbehave.
    uint32_t v = uint32_t(m_bb & ((uint64_t(1) << n) - 1));
    m_bb >>= n;
    m_bc -= n;
    return v;
  }
  bool Flush(bool slide);
  bool StoredBlock();
  bool DynamicHeader();
  bool DecodeBlock(const uint32_t* lit, const uint32_t* dist);

  const CDeflateCoding& m_coding;
  CInflateSource& m_source;
  CInflateSink& m_sink;
  uint64_t m_maxOutput;
  size_t m_flushAt;  // kFlushAt, or less for an output shorter than that
  Status m_error;

  // Input: the current piece and the bit buffer.
  const uint8_t* m_pieceBegin = nullptr;
  const uint8_t* m_in = nullptr;
  const uint8_t* m_inEnd = nullptr;
  uint64_t m_pieceStart = 0;  // stream offset of m_pieceBegin
  bool m_sourceDone = false;
  unsigned m_overread = 0;  // zero bytes put in the bit buffer past the end
  uint64_t m_bb = 0;
  unsigned m_bc = 0;

  // Output: the window and the bytes not yet handed to the sink.
  std::unique_ptr<uint8_t[]> m_buf;
  size_t m_out = 0;
  size_t m_flushed = 0;
  uint64_t m_total = 0;

  std::unique_ptr<uint32_t[]> m_tables;
  uint32_t m_codeLenTable[kCodeLenTableSize];
};

bool CInflater::Fail(const char* reason) {
  // If some consumed bits were zero fill past the stream's end, the real cause is a short stream,
  // whatever the caller reported.
  if (m_overread * 8 > m_bc) reason = "the compressed data ends early";
  uint64_t fed = m_pieceStart + uint64_t(m_in - m_pieceBegin) + m_overread;
  // Bytes fed in minus the bytes still held, rounded up, and clamped to the end of the piece.
  // Example: 100 bytes fed with 20 bits held gives byte 97.
  uint64_t pos = fed - (m_bc + 7) / 8;
  if (pos > m_pieceStart + uint64_t(m_inEnd - m_pieceBegin)) pos = m_pieceStart + uint64_t(m_inEnd - m_pieceBegin);
  m_error = Status::Corruption("damaged compressed data at byte " + std::to_string(pos) + " of the stream: " + reason);
  return false;
}

bool CInflater::NextPiece() {
  m_pieceStart += uint64_t(m_inEnd - m_pieceBegin);
  const uint8_t* data = nullptr;
  size_t size = 0;
  Status s = m_source.Next(data, size);
  if (!s) {
    m_error = s;
    return false;
  }
  // A zero-size piece ends the stream. The null pointers make m_in equal m_inEnd from then on.
  if (size == 0) {
    m_sourceDone = true;
    data = nullptr;
  }
  m_pieceBegin = m_in = data;
  m_inEnd = data ? data + size : nullptr;
  return true;
}

bool CInflater::RefillSlow() {
  // Clears the bits above m_bc that the fast load filled, because the bytes added one at a time
  // may come from the next piece or be zero fill.
  m_bb &= m_bc ? (~uint64_t(0) >> (64 - m_bc)) : 0;
  while (m_bc < 56) {
    if (m_in != m_inEnd) {
      m_bb |= uint64_t(*m_in++) << m_bc;
      m_bc += 8;
    } else if (!m_sourceDone) {
      if (!NextPiece()) return false;
    } else {
      // Up to 8 zero bytes may be added past the end, so the buffer can top up near the end.
      // Whether any of them was actually used is checked through m_overread * 8 > m_bc.
      if (++m_overread > 8) return Fail("the compressed data ends early");
      m_bc += 8;
    }
  }
  return true;
}

bool CInflater::Flush(bool slide) {
  size_t n = m_out - m_flushed;
  // The limit is checked before anything is written, so the sink never receives more than
  // maxOutput bytes.
  if (n > m_maxOutput - m_total) {
    m_error = Status::Corruption("compressed data decompresses to more than the stated " +
                                 std::to_string(m_maxOutput) + " bytes");
    return false;
  }
  if (n) {
    Status s = m_sink.Write(m_buf.get() + m_flushed, n);
    if (!s) {
      m_error = s;
      return false;
    }
    m_total += n;
  }
  // Keeps the last 32 KiB at the front of the buffer so back references stay valid. Example: m_out
  // of kFlushAt + 10 becomes kWindow.
  if (slide && m_out > kWindow) {
    std::memmove(m_buf.get(), m_buf.get() + m_out - kWindow, kWindow);
    m_out = kWindow;
  }
  // The kept window has already been written, so it is marked as flushed.
  m_flushed = m_out;
  return true;
}

bool CInflater::StoredBlock() {
  // A stored block starts on a byte boundary, so the bits left in the current byte are dropped.
  unsigned drop = m_bc & 7;
  m_bb >>= drop;
  m_bc -= drop;
  if (!Refill()) return false;
  uint32_t len = Bits(16);
  // Codings without storedComplement have no complement word after the length.
  if (m_coding.storedComplement) {
    uint32_t nlen = Bits(16);
    if (len != (~nlen & 0xFFFF)) return Fail("a stored block's length does not match its complement");
  }
  // Also catches a length or complement made of zero fill.
  if (m_overread * 8 > m_bc) return Fail("the compressed data ends early");
  // First the whole bytes still in the bit buffer, then straight from the input.
  while (len > 0 && m_bc >= 8) {
    // A byte made only of fill zeros is not input, so copying it would mean the data ran out.
    if (m_overread * 8 >= m_bc) return Fail("the compressed data ends early");
    m_buf[m_out++] = uint8_t(m_bb);
    m_bb >>= 8;
    m_bc -= 8;
    --len;
    if (m_out >= m_flushAt && !Flush(true)) return false;
  }
  if (len == 0) return true;
  // The bit buffer is empty; the bits above it belong to bytes copied below.
  m_bb = 0;
  while (len > 0) {
    if (m_in == m_inEnd) {
      if (m_sourceDone) return Fail("the compressed data ends early");
      if (!NextPiece()) return false;
      continue;
    }
    size_t n = len;
    if (n > size_t(m_inEnd - m_in)) n = size_t(m_inEnd - m_in);
    if (n > m_flushAt + 258 - m_out) n = m_flushAt + 258 - m_out;
    std::memcpy(m_buf.get() + m_out, m_in, n);
    m_in += n;
    m_out += n;
    len -= uint32_t(n);
    if (m_out >= m_flushAt && !Flush(true)) return false;
  }
  return true;
}

bool CInflater::DynamicHeader() {
  if (!Refill()) return false;
  // The 14 header bits come from the refill just above.
  unsigned nlit = Bits(5) + 257;
  unsigned ndist = Bits(5) + 1;
  unsigned ncode = Bits(4) + 4;
  if (nlit > 286) return Fail("too many literal/length codes");
  if (ndist > 30) return Fail("too many distance codes");
  uint8_t codeLens[kNumCodeLen] = {};
  // Up to 19 x 3 bits: more than one refill guarantees.
  for (unsigned i = 0; i < ncode; ++i) {
    if (m_bc < 3 && !Refill()) return false;
    // The coding gives the order in which the code-length code lengths are stored.
    codeLens[m_coding.codeLengthOrder[i]] = uint8_t(Bits(3));
  }
  if (const char* why = BuildTable(codeLens, kNumCodeLen, TableKind::kSymbol, kCodeLenBits, m_codeLenTable,
                                   kCodeLenTableSize, false)) {
    return Fail((std::string("bad code-length code: ") + why).c_str());
  }
  uint8_t lens[kNumLitLen + kNumDist] = {};
  unsigned n = 0;
  const unsigned total = nlit + ndist;
  while (n < total) {
    // 14 bits cover the longest code-length code plus the 7 extra bits of symbol 18.
    if (m_bc < 14 && !Refill()) return false;
    // A single-level lookup: the entry's length tells how many bits to drop.
    uint32_t e = m_codeLenTable[m_bb & (kCodeLenTableSize - 1)];
    if (e & kInvalid) return Fail("invalid code-length code");
    m_bb >>= e & 15;
    m_bc -= e & 15;
    unsigned sym = e >> 16;
    if (sym < 16) {
      lens[n++] = uint8_t(sym);
      continue;
    }
    unsigned rep;
    uint8_t value = 0;
    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18 writes
    // 11 to 138 zeros. Example: symbol 18 with extra bits 127 writes 138 zeros. Literal and
    // distance lengths form one sequence, so a repeat may run from one into the other.
    if (sym == 16) {
      if (n == 0) return Fail("a code-length repeat has no previous length");
      value = lens[n - 1];
      rep = 3 + Bits(2);
    } else if (sym == 17) {
      rep = 3 + Bits(3);
    } else {
      rep = 11 + Bits(7);
    }
    // rep is checked against the room left, so the memset never writes past lens.
    if (rep > total - n) return Fail("a code-length repeat runs past the last code");
    std::memset(lens + n, value, rep);
    n += rep;
  }
  // Without a code for symbol 256, the block could never end.
  if (lens[256] == 0) return Fail("the block has no end-of-block code");
  uint32_t* lit = m_tables.get();
  uint32_t* dist = lit + kLitLenTableSize;
  if (const char* why = BuildTable(lens, nlit, TableKind::kLitLen, kLitLenBits, lit, kLitLenTableSize, false)) {
    return Fail((std::string("bad literal/length code lengths: ") + why).c_str());
  }
  // The distance code may be empty, in which case any match in the block fails as an invalid
  // distance.
  if (const char* why = BuildTable(lens + nlit, ndist, TableKind::kDist, kDistBits, dist, kDistTableSize, true)) {
    return Fail((std::string("bad distance code lengths: ") + why).c_str());
  }
  return true;
}

bool CInflater::DecodeBlock(const uint32_t* lit, const uint32_t* dist) {
  // Works on local copies of the state. SAVE_STATE is called before every call that reads or
  // changes the members, and LOAD_STATE picks up their changes afterwards.
  uint64_t bb = m_bb;
  unsigned bc = m_bc;
  const uint8_t* in = m_in;
  const uint8_t* inEnd = m_inEnd;
  uint8_t* const buf = m_buf.get();
  const size_t flushAt = m_flushAt;
  size_t out = m_out;
#define SAVE_STATE() (m_bb = bb, m_bc = bc, m_in = in, m_inEnd = inEnd, m_out = out)
#define LOAD_STATE() (bb = m_bb, bc = m_bc, in = m_in, inEnd = m_inEnd, out = m_out)
  for (;;) {
    // One refill covers a whole length/distance pair: at most 15+5+15+13 bits.
    if (inEnd - in >= 8) {
      // The same fast refill as Refill. It leaves at least 56 bits, which is more than the 48 a
      // length/distance pair can take.
      bb |= Load64(in) << bc;
      in += (63 - bc) >> 3;
      bc |= 56;
    } else {
      SAVE_STATE();
      if (!RefillSlow()) return false;
      LOAD_STATE();
    }
    uint32_t e = lit[bb & kLitMask];
    // A subtable entry gives the subtable's start and width, and the bits above the primary index
    // choose the slot.
    if (e & kSubTable) e = lit[(e >> 16) + ((bb >> kLitLenBits) & ((1u << ((e >> 4) & 15)) - 1))];
    bb >>= e & 15;
    bc -= e & 15;
    if (e & kLiteral) {
      buf[out++] = uint8_t(e >> 16);
      if (out >= flushAt) {
        SAVE_STATE();
        if (!Flush(true)) return false;
        LOAD_STATE();
      }
      continue;
    }
    if (e & (kEndOfBlock | kInvalid)) {
      SAVE_STATE();
      // On end of block the state is saved, so the next block header is read from the right bit.
      if (e & kEndOfBlock) return true;
      return Fail("invalid literal/length code");
    }
    unsigned extra = (e >> 4) & 15;
    // Example: symbol 265 (base 11, 1 extra bit) with extra bit 1 gives length 12.
    uint32_t length = (e >> 16) + uint32_t(bb & ((1u << extra) - 1));
    bb >>= extra;
    bc -= extra;
    uint32_t d = dist[bb & kDistMask];
    if (d & kSubTable) d = dist[(d >> 16) + ((bb >> kDistBits) & ((1u << ((d >> 4) & 15)) - 1))];
    if (d & kInvalid) {
      SAVE_STATE();
      return Fail("invalid distance code");
    }
    bb >>= d & 15;
    bc -= d & 15;
    extra = (d >> 4) & 15;
    uint32_t distance = (d >> 16) + uint32_t(bb & ((1u << extra) - 1));
    bb >>= extra;
    bc -= extra;
    // The buffer holds the whole output so far, or at least the last 32 KiB.
    if (distance > out) {
      // Distances are at most 32768, and after any slide m_out is at least kWindow, so this fires
      // only near the start of the output.
      SAVE_STATE();
      return Fail("a distance reaches back before the start of the data");
    }
    uint8_t* dst = buf + out;
    const uint8_t* src = dst - distance;
    out += length;
    // With a distance of 8 or more, the source of each 8-byte copy ends at or before its
    // destination, so the chunks never overlap. The last chunk may write up to 7 bytes past the
    // match into the slack.
    if (distance >= 8) {
      uint8_t* end = dst + length;
      do {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      } while (dst < end);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      // For distances 2 to 7, copying byte by byte repeats the short pattern through the whole
      // length.
      for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    if (out >= flushAt) {
      SAVE_STATE();
      if (!Flush(true)) return false;
      LOAD_STATE();
    }
  }
#undef SAVE_STATE
#undef LOAD_STATE
}

Status CInflater::Run() {
  const FixedTables& fixed = Fixed();
  bool last = false;
  bool ok = true;
  while (ok && !last) {
    if (!Refill()) break;
    unsigned type;
    // The coding sets the order and width of the block header fields and the numbers of the three
    // block types.
    if (m_coding.typeFirst) {
      type = Bits(m_coding.typeBits);
      last = Bits(1) != 0;
    } else {
      last = Bits(1) != 0;
      type = Bits(m_coding.typeBits);
    }
    if (type == m_coding.storedType) {
      ok = StoredBlock();
    } else if (type == m_coding.fixedType) {
      ok = DecodeBlock(fixed.lit, fixed.dist);
    } else if (type == m_coding.dynamicType) {
      ok = DynamicHeader() && DecodeBlock(m_tables.get(), m_tables.get() + kLitLenTableSize);
    } else {
      ok = Fail(("invalid block type " + std::to_string(type)).c_str());
    }
  }
  if (!m_error.IsOk()) return m_error;
  // The final block must not have used zero-fill bits. Bits left after the final block are
  // ignored.
  if (m_overread * 8 > m_bc) {
    Fail("the compressed data ends early");
    return m_error;
  }
  // Writes the tail without sliding, since no more back references follow.
  if (!Flush(false)) return m_error;
  return Status::Ok();
}

}  // namespace

// produced counts the bytes already handed to the sink, including on failure.
Status Inflate(const CDeflateCoding& coding, CInflateSource& source, CInflateSink& sink, uint64_t maxOutput,
               uint64_t& produced) {
  CInflater inflater(coding, source, sink, maxOutput);
  Status s = inflater.Run();
  produced = inflater.Produced();
  return s;
}

Status InflateBuffer(const CDeflateCoding& coding, const void* data, size_t size, uint64_t expectedSize,
                     std::string& out) {
  out.clear();
  CMemorySource source(data, size);
  CStringSink sink(out);
  uint64_t produced = 0;
  Status s = Inflate(coding, source, sink, expectedSize, produced);
  if (!s) return s;
  // expectedSize serves both as the limit and as the exact size: a larger output is stopped by
  // Flush, and a smaller one fails here.
  if (produced != expectedSize) {
    return Status::Corruption("compressed data decompresses to " + std::to_string(produced) +
                              " bytes instead of the stated " + std::to_string(expectedSize));
  }
  return Status::Ok();
}
