// Huffman decoding tables of the deflate format, shared by the inflater and
// the stream recoder of the package maker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace deflatecode {

inline constexpr unsigned kNumLitLen = 288;  // 286 used, 2 reserved
inline constexpr unsigned kNumDist = 32;     // 30 used, 2 reserved
inline constexpr unsigned kNumCodeLen = 19;
inline constexpr unsigned kMaxCodeLen = 15;

extern const uint16_t kLengthBase[29];
extern const uint8_t kLengthExtra[29];
extern const uint16_t kDistBase[30];
extern const uint8_t kDistExtra[30];

// A table entry: bits 0-3 the code length, bits 4-7 the extra-bit count (or,
// in a pointer entry, the index width of its sub-table), bits 8-11 flags,
// bits 16-31 the value (literal byte, length or distance base, symbol number,
// or the sub-table's position).
inline constexpr uint32_t kLiteral = 0x100;
inline constexpr uint32_t kSubTable = 0x200;
inline constexpr uint32_t kEndOfBlock = 0x400;
inline constexpr uint32_t kInvalid = 0x800;

enum class TableKind {
  kLitLen,  // literals, lengths with their bases, end of block
  kDist,    // distances with their bases
  kSymbol,  // the symbol number itself (code lengths; the recoder)
};

inline constexpr unsigned kLitLenBits = 10;
inline constexpr unsigned kDistBits = 8;
inline constexpr unsigned kCodeLenBits = 7;
// Room for the largest table each alphabet can need: the primary table plus
// one full sub-table per symbol longer than the primary width.
inline constexpr size_t kLitLenTableSize = (1u << kLitLenBits) + kNumLitLen * (1u << (kMaxCodeLen - kLitLenBits));
inline constexpr size_t kDistTableSize = (1u << kDistBits) + kNumDist * (1u << (kMaxCodeLen - kDistBits));
inline constexpr size_t kCodeLenTableSize = 1u << kCodeLenBits;

// Builds the decoding table of n code lengths (0 = unused symbol). Returns
// nullptr, or the reason the lengths form no usable code: over-subscribed, or
// incomplete (allowed only for a single code of length 1, or when
// allowEmpty and no symbol has a code).
const char* BuildTable(const uint8_t* lens, unsigned n, TableKind kind, unsigned primaryBits, uint32_t* table,
                       size_t tableSize, bool allowEmpty);

// Reverses the low len bits of code (deflate sends codes starting with their
// most significant bit).
inline uint32_t ReverseBits(uint32_t code, unsigned len) {
  uint32_t r = 0;
  for (unsigned i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

}  // namespace deflatecode
