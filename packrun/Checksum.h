// The checksum of an installed file (doc/package-format.md, "Checksum"): a
// 32-bit value that is rotated left by one bit before each addition; the file
// is added in 16384-byte pieces, word by word (4-byte little-endian words),
// and the bytes of a piece that make no whole word one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/HostFileSystem.h"
#include "platform/Status.h"

class CChecksum {
 public:
  // Adds the next bytes of the file; any split of the file gives the same value.
  void Update(const uint8_t* data, size_t n);
  // The checksum of everything added so far.
  uint32_t Value() const;

 private:
  uint32_t m_value = 0;
  uint8_t m_partial[4] = {};
  size_t m_partialCount = 0;  // bytes of an unfinished word
};

// The checksum of bytes in memory.
uint32_t ChecksumOf(const void* data, size_t n);
// The checksum of a whole host file.
Status ChecksumOfFile(const std::string& path, uint32_t& value, CHostFileSystem& files = HostFileSystem());
