// Every 16384-byte piece holds whole words, so only the file's last piece can
// end with bytes that make no word: a checksum over a stream carries at most
// three bytes to the next call and adds them one by one only at the end.
#include "packrun/Checksum.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

Status ChecksumOfFile(const std::string& path, uint32_t& value) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, "cannot open " + path);
  CChecksum c;
  uint8_t buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Status::FromErrno(err, "cannot read " + path);
    }
    if (n == 0) break;
    c.Update(buf, size_t(n));
  }
  ::close(fd);
  value = c.Value();
  return Status::Ok();
}
