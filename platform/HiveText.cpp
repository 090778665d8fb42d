// The buffer that holds a hive's text.
#include "platform/HiveText.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Huge pages are 2 MiB; buffers of at least 4 MiB get whole huge pages aligned to that size, and
// smaller ones come from plain malloc.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = size_t(4) << 20;
}  // namespace

CHiveText::~CHiveText() { std::free(m_data); }

CHiveText::CHiveText(CHiveText&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
  other.m_data = nullptr;
  other.m_size = other.m_capacity = 0;
}

CHiveText& CHiveText::operator=(CHiveText&& other) noexcept {
  if (this != &other) {
    std::free(m_data);
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
  }
  return *this;
}

// Capacity never shrinks. A new buffer is taken, the used bytes are copied and the old one is
// freed, so pointers from data() become invalid. For n = 5 MiB the capacity is rounded up to 6
// MiB, a multiple of the alignment as aligned_alloc requires.
void CHiveText::reserve(size_t n) {
  if (n <= m_capacity) return;
  char* p;
  size_t capacity = n;
  if (n >= kHugeFrom) {
    capacity = (n + kHugePage - 1) / kHugePage * kHugePage;
    p = static_cast<char*>(std::aligned_alloc(kHugePage, capacity));
    if (p) ::madvise(p, capacity, MADV_HUGEPAGE);
  } else {
    p = static_cast<char*>(std::malloc(capacity));
  }
  // Thrown before the old buffer is touched, so the contents survive a failed allocation.
  if (!p) throw std::bad_alloc();
  if (m_size) std::memcpy(p, m_data, m_size);
  std::free(m_data);
  m_data = p;
  m_capacity = capacity;
}

void CHiveText::resize(size_t n) {
  reserve(n);
  m_size = n;
}

void CHiveText::append(const char* p, size_t n) {
  if (n == 0) return;
  // Growing to at least double the capacity keeps a long run of push_back calls from copying the
  // whole buffer each time.
  if (m_size + n > m_capacity) reserve(std::max(m_size + n, m_capacity * 2));
  std::memcpy(m_data + m_size, p, n);
  m_size += n;
}
