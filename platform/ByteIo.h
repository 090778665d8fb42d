// Little-endian integers and zero-terminated texts in byte buffers: the one
// place where the program encodes and decodes such fields (packages,
// doc/package-format.md; snapshot files, doc/snapshot-format.md; shell links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline uint16_t GetLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) { return uint64_t(GetLe32(p)) | (uint64_t(GetLe32(p + 4)) << 32); }

inline void PutLe16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
inline void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void PutLe64(std::string& out, uint64_t v) {
  PutLe32(out, uint32_t(v));
  PutLe32(out, uint32_t(v >> 32));
}
inline void SetLe32(std::string& out, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[pos + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// Appends the text and its terminating zero.
inline void PutText(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\0');
}

// Reads fields from a buffer without ever going past its end: a read that
// does not fit fails and leaves the cursor where it was.
class CByteCursor {
 public:
  CByteCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  explicit CByteCursor(std::string_view data)
      : m_data(reinterpret_cast<const uint8_t*>(data.data())), m_size(data.size()) {}

  size_t Pos() const { return m_pos; }
  size_t Remaining() const { return m_size - m_pos; }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    m_pos += n;
    return true;
  }
  bool U8(uint8_t& v) {
    if (Remaining() < 1) return false;
    v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (Remaining() < 2) return false;
    v = GetLe16(m_data + m_pos);
    m_pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Remaining() < 4) return false;
    v = GetLe32(m_data + m_pos);
    m_pos += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (Remaining() < 8) return false;
    v = GetLe64(m_data + m_pos);
    m_pos += 8;
    return true;
  }
  bool Bytes(size_t n, std::string& out) {
    if (n > Remaining()) return false;
    out.assign(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return true;
  }
  // A text ending with a zero byte; fails when no zero byte follows.
  bool Text(std::string& out) {
    const void* zero = std::memchr(m_data + m_pos, 0, Remaining());
    if (!zero) return false;
    size_t len = size_t(static_cast<const uint8_t*>(zero) - (m_data + m_pos));
    out.assign(reinterpret_cast<const char*>(m_data + m_pos), len);
    m_pos += len + 1;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};
