/*
 * Copies a deflate stream bit by bit and rewrites only what differs between two codings: the field
 * order and type numbers of each block header, the stored-block length fields, and the order and
 * count of the code-length code lengths. CRecoder reads through CBitReader and writes through
 * CBitWriter, and both handle bits least-significant first. For Huffman blocks it builds a CCode
 * for each alphabet. That code finds where each symbol ends, and the recoder writes the symbol
 * back with the same canonical code. Extra bits are copied as they are, so no history window is
 * needed.
 */
#include "packrun/DeflateRecoder.h"

#include <cstring>
#include <vector>

#include "packrun/DeflateTables.h"

using namespace deflatecode;

namespace {

class CBitReader {
 public:
  CBitReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  // The next n bits (n <= 32) without taking them; bits past the end read as 0.
  uint32_t Peek(unsigned n) const {
    size_t byte = m_pos >> 3;
    uint64_t v = 0;
    // Near the end, only the bytes that exist are gathered and the rest read as zero. This lets
    // decoding look 15 bits ahead at the stream's tail.
    if (byte + 8 <= m_size) {
      std::memcpy(&v, m_data + byte, 8);
    } else {
      for (size_t i = 0; i < 8 && byte + i < m_size; ++i) v |= uint64_t(m_data[byte + i]) << (8 * i);
    }
    // A shift of at most 7 still leaves 57 valid bits, which is enough for n up to 32.
    return uint32_t((v >> (m_pos & 7)) & ((uint64_t(1) << n) - 1));
  }
  bool Take(unsigned n) {
    // Moving past the end is refused and the position stays. Callers take false to mean the stream
    // has ended.
    if (m_pos + n > m_size * 8) return false;
    m_pos += n;
    return true;
  }
  bool Get(unsigned n, uint32_t& v) {
    // v is set even when Take then fails.
    v = Peek(n);
    return Take(n);
  }
  // Rounds up to a multiple of 8: bit 13 becomes 16.
  void AlignToByte() { m_pos = (m_pos + 7) & ~size_t(7); }
  size_t BytePos() const { return m_pos >> 3; }
  const uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  void SkipBytes(size_t n) { m_pos += n * 8; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;  // in bits
};

class CBitWriter {
 public:
  explicit CBitWriter(std::string& out) : m_out(out) {}
  void Put(uint32_t bits, unsigned n) {
    // New bits go above the pending ones. bits must have nothing above its low n bits, or they
    // would spill into later output.
    m_acc |= uint64_t(bits) << m_n;
    m_n += n;
    // Whole bytes leave low first, so fewer than 8 bits are ever pending, and n up to 32 fits in
    // the 64-bit accumulator.
    while (m_n >= 8) {
      m_out.push_back(char(m_acc & 0xFF));
      m_acc >>= 8;
      m_n -= 8;
    }
  }
  void AlignToByte() {
    // Pads with zero bits; this does nothing when already aligned.
    if (m_n) Put(0, 8 - m_n);
  }
  // Bypasses the accumulator, so it is right only after AlignToByte.
  void Append(const uint8_t* data, size_t n) { m_out.append(reinterpret_cast<const char*>(data), n); }

 private:
  std::string& m_out;
  uint64_t m_acc = 0;
  unsigned m_n = 0;
};

// A decoding table and the codes to write each symbol with.
struct CCode {
  std::vector<uint32_t> table;
  unsigned primaryBits = 0;
  // Sized for the largest alphabet, so the same struct also serves distances and code lengths.
  uint32_t codes[kNumLitLen] = {};
  uint8_t lens[kNumLitLen] = {};

  const char* Build(const uint8_t* l, unsigned n, unsigned bits, bool allowEmpty) {
    primaryBits = bits;
    // A primary table plus room for one full sub-table per symbol. For 288 literal/length codes at
    // 10 bits, that is 1024 + 288 * 32 entries.
    table.assign((size_t(1) << bits) + size_t(n) * (size_t(1) << (kMaxCodeLen > bits ? kMaxCodeLen - bits : 0)), 0);
    if (const char* why = BuildTable(l, n, TableKind::kSymbol, bits, table.data(), table.size(), allowEmpty)) {
      return why;
    }
    unsigned count[kMaxCodeLen + 1] = {};
    for (unsigned i = 0; i < n; ++i) count[l[i]]++;
    // Unused symbols must not take code space in the canonical count.
    count[0] = 0;
    uint32_t next[kMaxCodeLen + 1] = {};
    uint32_t code = 0;
    // Gives the first code of each length. For lengths {2,1,3,3}: next[1]=0, next[2]=2, next[3]=6,
    // so symbol 1 gets 0, symbol 0 gets 10, and symbols 2 and 3 get 110 and 111.
    for (unsigned b = 1; b <= kMaxCodeLen; ++b) {
      code = (code + count[b - 1]) << 1;
      next[b] = code;
    }
    for (unsigned i = 0; i < n; ++i) {
      lens[i] = l[i];
      // Reversed because the writer sends bits low first, while deflate codes start with their
      // most significant bit.
      codes[i] = l[i] ? ReverseBits(next[l[i]]++, l[i]) : 0;
    }
    return nullptr;
  }
  // Decodes one symbol; -1 when the bits form no code.
  int Decode(CBitReader& r) const {
    uint32_t bits = r.Peek(kMaxCodeLen);
    uint32_t e = table[bits & ((1u << primaryBits) - 1)];
    // A pointer entry keeps its sub-table position in bits 16-31 and its index width in bits 4-7.
    // It is indexed by the bits that follow the primary ones.
    if (e & kSubTable) e = table[(e >> 16) + ((bits >> primaryBits) & ((1u << ((e >> 4) & 15)) - 1))];
    // Take rejects a code that is longer than the bits left.
    if ((e & kInvalid) || !r.Take(e & 15)) return -1;
    return int(e >> 16);
  }
  void Write(CBitWriter& w, unsigned sym) const { w.Put(codes[sym], lens[sym]); }
};

class CRecoder {
 public:
  CRecoder(const CDeflateCoding& from, const CDeflateCoding& to, const void* in, size_t size, std::string& out)
      : m_from(from), m_to(to), m_r(in, size), m_w(out) {}

  Status Run() {
    bool last = false;
    while (!last) {
      uint32_t type = 0;
      uint32_t lastBit = 0;
      // Both header fields are read with from's widths, in from's order.
      bool ok = m_from.typeFirst ? (m_r.Get(m_from.typeBits, type) && m_r.Get(1, lastBit))
                                 : (m_r.Get(1, lastBit) && m_r.Get(m_from.typeBits, type));
      if (!ok) return Fail("the stream ends inside a block header");
      last = lastBit != 0;
      // Each input type number is matched against from's three types; no match leaves ~0u.
      unsigned outType = type == m_from.storedType  ? m_to.storedType
                         : type == m_from.fixedType ? m_to.fixedType
                         : type == m_from.dynamicType ? m_to.dynamicType
                                                      : ~0u;
      if (outType == ~0u) return Fail("invalid block type");
      // The header goes out in to's order before the body is recoded.
      if (m_to.typeFirst) {
        m_w.Put(outType, m_to.typeBits);
        m_w.Put(lastBit, 1);
      } else {
        m_w.Put(lastBit, 1);
        m_w.Put(outType, m_to.typeBits);
      }
      Status s = type == m_from.storedType ? Stored() : type == m_from.fixedType ? Fixed() : Dynamic();
      if (!s) return s;
    }
    // Pads the final byte. On a failure the output keeps the whole bytes written so far.
    m_w.AlignToByte();
    return Status::Ok();
  }

 private:
  Status Fail(const char* why) {
    return Status::Corruption("cannot recode deflate data at byte " + std::to_string(m_r.BytePos()) + ": " + why);
  }

  Status Stored() {
    // A stored length starts at a byte boundary.
    m_r.AlignToByte();
    uint32_t len = 0;
    uint32_t nlen = 0;
    if (!m_r.Get(16, len)) return Fail("the stream ends inside a stored block");
    // The complement is read only when from has one: a len of 5 needs an nlen of 0xFFFA.
    if (m_from.storedComplement && (!m_r.Get(16, nlen) || len != (~nlen & 0xFFFF))) {
      return Fail("bad stored block length");
    }
    // The whole payload must be present before anything is copied.
    if (m_r.BytePos() + len > m_r.Size()) return Fail("the stream ends inside a stored block");
    // Aligns the output so the raw bytes can be appended directly.
    m_w.AlignToByte();
    m_w.Put(len, 16);
    if (m_to.storedComplement) m_w.Put(~len & 0xFFFF, 16);
    m_w.Append(m_r.Data() + m_r.BytePos(), len);
    m_r.SkipBytes(len);
    return Status::Ok();
  }

  Status Fixed() {
    uint8_t lens[kNumLitLen];
    // The fixed lengths: literals 0-143 take 8 bits, 144-255 take 9, 256-279 take 7, and 280-287
    // take 8. All distances take 5.
    for (unsigned i = 0; i < kNumLitLen; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    uint8_t dlens[kNumDist];
    std::memset(dlens, 5, sizeof dlens);
    // Rebuilt for each fixed block, because m_lit and m_dist are shared with dynamic blocks.
    if (m_lit.Build(lens, kNumLitLen, kLitLenBits, false) || m_dist.Build(dlens, kNumDist, kDistBits, false)) {
      return Fail("internal table error");
    }
    return Symbols();
  }

  Status Dynamic() {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!m_r.Get(5, hlit) || !m_r.Get(5, hdist) || !m_r.Get(4, hclen)) return Fail("the stream ends in a header");
    unsigned nlit = hlit + 257;
    unsigned ndist = hdist + 1;
    // 286 literal/length codes and 30 distance codes are the most deflate uses.
    if (nlit > 286 || ndist > 30) return Fail("too many codes");
    uint8_t clens[kNumCodeLen] = {};
    for (unsigned i = 0; i < hclen + 4; ++i) {
      uint32_t v = 0;
      if (!m_r.Get(3, v)) return Fail("the stream ends in a header");
      // clens is indexed by symbol, so writing it in to's order only permutes the same lengths.
      clens[m_from.codeLengthOrder[i]] = uint8_t(v);
    }
    CCode clCode;
    if (const char* why = clCode.Build(clens, kNumCodeLen, kCodeLenBits, false)) return Fail(why);
    struct Item {
      uint8_t sym;
      uint8_t extra;
    };
    // Each code-length symbol is kept with its extra bits, so the output can replay them exactly.
    std::vector<Item> items;
    uint8_t lens[kNumLitLen + kNumDist] = {};
    unsigned n = 0;
    while (n < nlit + ndist) {
      int sym = clCode.Decode(m_r);
      if (sym < 0) return Fail("invalid code-length code");
      uint32_t extra = 0;
      unsigned rep = 1;
      uint8_t value = uint8_t(sym);
      if (sym == 16) {
        // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
        if (n == 0 || !m_r.Get(2, extra)) return Fail("bad code-length repeat");
        rep = 3 + extra;
        value = lens[n - 1];
      } else if (sym == 17) {
        if (!m_r.Get(3, extra)) return Fail("bad code-length repeat");
        rep = 3 + extra;
        value = 0;
      } else if (sym == 18) {
        if (!m_r.Get(7, extra)) return Fail("bad code-length repeat");
        rep = 11 + extra;
        value = 0;
      }
      // A repeat may run from the literal lengths into the distance lengths, but not past the last
      // one.
      if (rep > nlit + ndist - n) return Fail("a code-length repeat runs past the last code");
      std::memset(lens + n, value, rep);
      n += rep;
      items.push_back({uint8_t(sym), uint8_t(extra)});
    }
    if (const char* why = m_lit.Build(lens, nlit, kLitLenBits, false)) return Fail(why);
    // Distances may be empty: a block of only literals needs no distance codes.
    if (const char* why = m_dist.Build(lens + nlit, ndist, kDistBits, true)) return Fail(why);

    unsigned outClen = kNumCodeLen;
    while (outClen > 4 && clens[m_to.codeLengthOrder[outClen - 1]] == 0) --outClen;
    // The counts stay the same, since every code length is kept.
    m_w.Put(hlit, 5);
    m_w.Put(hdist, 5);
    m_w.Put(outClen - 4, 4);
    for (unsigned i = 0; i < outClen; ++i) m_w.Put(clens[m_to.codeLengthOrder[i]], 3);
    for (const Item& it : items) {
      // Each item is written with the same code-length code and its 2, 3 or 7 extra bits.
      clCode.Write(m_w, it.sym);
      if (it.sym == 16) m_w.Put(it.extra, 2);
      if (it.sym == 17) m_w.Put(it.extra, 3);
      if (it.sym == 18) m_w.Put(it.extra, 7);
    }
    return Symbols();
  }

  Status Symbols() {
    for (;;) {
      int sym = m_lit.Decode(m_r);
      // Symbols 286 and 287 have codes but no meaning.
      if (sym < 0 || sym > 285) return Fail("invalid literal/length code");
      m_lit.Write(m_w, unsigned(sym));
      if (sym < 256) continue;
      if (sym == 256) return Status::Ok();
      uint32_t extra = 0;
      // Length symbols 257 to 285 index the extra-bit table; the extra bits are copied unread.
      unsigned lx = kLengthExtra[sym - 257];
      if (!m_r.Get(lx, extra)) return Fail("the stream ends inside a length");
      m_w.Put(extra, lx);
      int d = m_dist.Decode(m_r);
      // Distance symbols 30 and 31 are refused in the same way.
      if (d < 0 || d > 29) return Fail("invalid distance code");
      m_dist.Write(m_w, unsigned(d));
      unsigned dx = kDistExtra[d];
      if (!m_r.Get(dx, extra)) return Fail("the stream ends inside a distance");
      m_w.Put(extra, dx);
    }
  }

  const CDeflateCoding& m_from;
  const CDeflateCoding& m_to;
  CBitReader m_r;
  CBitWriter m_w;
  CCode m_lit;
  CCode m_dist;
};

}  // namespace

// The whole input must be in memory. Output is appended to out, whose earlier content stays.
Status RecodeDeflate(const CDeflateCoding& from, const CDeflateCoding& to, const void* in, size_t size,
                     std::string& out) {
  CRecoder recoder(from, to, in, size, out);
  return recoder.Run();
}
