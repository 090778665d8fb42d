// The compressed-stream codings of packages, shared by the package reader
// (packrun) and the package maker (mkpackage). A package stream is the deflate
// format with a 32 KiB window except in three places, written down in
// doc/package-format.md ("Compressed streams"): the block header, the order of
// the code-length code lengths, and the stored-block header. Changing a value
// here changes the package format: every package made before becomes unreadable.
#pragma once

#include <cstdint>

struct CDeflateCoding {
  // Block header: true = the type field comes first, then the last-block bit.
  bool typeFirst;
  unsigned typeBits;  // width of the block-type field
  unsigned storedType;
  unsigned fixedType;
  unsigned dynamicType;
  // Order in which the 19 code lengths of the code-length alphabet are sent.
  uint8_t codeLengthOrder[19];
  // Stored-block header: true = LEN is followed by its one's complement NLEN.
  bool storedComplement;
};

// The codings of package streams.
inline constexpr CDeflateCoding kPackageCoding{
    true, 3, 5, 3, 6,
    {18, 17, 16, 0, 7, 8, 6, 9, 5, 10, 4, 11, 3, 12, 2, 13, 1, 14, 15},
    false};

// Plain deflate as RFC 1951 defines it (what zlib writes as raw deflate); used
// by the package maker to read zlib's output and by the tests.
inline constexpr CDeflateCoding kPlainDeflate{
    false, 2, 0, 1, 2,
    {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15},
    true};
