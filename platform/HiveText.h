// The buffer that holds a registry hive's text (see Hive.h).
#pragma once

#include <cstddef>
#include <string_view>

// A large text in memory. Buffers of many megabytes are placed so that the
// kernel can back them with huge pages, which makes reading a big hive several
// times faster than with ordinary pages.
class CHiveText {
 public:
  CHiveText() = default;
  ~CHiveText();
  CHiveText(CHiveText&& other) noexcept;
  CHiveText& operator=(CHiveText&& other) noexcept;
  CHiveText(const CHiveText&) = delete;
  CHiveText& operator=(const CHiveText&) = delete;

  const char* data() const { return m_data; }
  char* data() { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  char back() const { return m_data[m_size - 1]; }
  std::string_view view() const { return std::string_view(m_data, m_size); }
  void clear() { m_size = 0; }
  void reserve(size_t n);
  // Grows or shrinks to n bytes; new bytes are not initialised.
  void resize(size_t n);
  void append(const char* p, size_t n);
  void push_back(char c) { append(&c, 1); }
  void pop_back() { --m_size; }

 private:
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};
