// Every 16384-byte piece holds whole words, so only the file's last piece can
// end with bytes that make no word: a checksum over a stream carries at most
// three bytes to the next call and adds them one by one only at the end.
#include "packrun/Checksum.h"

#include <cstring>
#include <memory>

#include "platform/ByteIo.h"

namespace {
inline uint32_t Step(uint32_t value, uint32_t add) { return ((value << 1) | (value >> 31)) + add; }
}  // namespace

void CChecksum::Update(const uint8_t* data, size_t n) {
  while (m_partialCount > 0 && m_partialCount < 4 && n > 0) {
    m_partial[m_partialCount++] = *data++;
    --n;
  }
  if (m_partialCount == 4) {
    m_value = Step(m_value, GetLe32(m_partial));
    m_partialCount = 0;
  }
  uint32_t v = m_value;
  while (n >= 4) {
    v = Step(v, GetLe32(data));
    data += 4;
    n -= 4;
  }
  m_value = v;
  while (n > 0) {
    m_partial[m_partialCount++] = *data++;
    --n;
  }
}

uint32_t CChecksum::Value() const {
  uint32_t v = m_value;
  for (size_t i = 0; i < m_partialCount; ++i) v = Step(v, m_partial[i]);
  return v;
}

uint32_t ChecksumOf(const void* data, size_t n) {
  CChecksum c;
  c.Update(static_cast<const uint8_t*>(data), n);
  return c.Value();
}

Status ChecksumOfFile(const std::string& path, uint32_t& value, CHostFileSystem& files) {
  std::unique_ptr<CReadableFile> file;
  Status s = files.OpenForRead(path, file);
  if (!s) return s;
  CChecksum c;
  uint8_t buf[16384];
  for (;;) {
    size_t n = 0;
    if (!(s = file->Read(buf, sizeof buf, n))) return s;
    if (n == 0) break;
    c.Update(buf, n);
  }
  value = c.Value();
  return Status::Ok();
}
