// ANSI code pages: the single- and double-byte character sets that Windows
// programs use for text without UTF-16 (registry scripts in the REGEDIT4
// format, for one). The program keeps its texts in UTF-8; a file that a
// Windows program of a machine reads as ANSI text is written in that
// machine's code page, which its registry names (ACP under
// HKLM\System\CurrentControlSet\Control\Nls\CodePage, "1252" on a Wine
// prefix made under an English or German locale).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Status.h"

class CRegistry;

// The code page of Western European Windows, taken when a machine names none.
constexpr uint32_t kDefaultAnsiCodePage = 1252;
// UTF-8 as a code page: text is written as it is.
constexpr uint32_t kCodePageUtf8 = 65001;

// The machine's ANSI code page from its registry: the number ACP names.
// kDefaultAnsiCodePage when the value is missing; InvalidArgument naming the
// value when it holds no number.
Status ReadAnsiCodePage(CRegistry& registry, uint32_t& codePage);

// Turns UTF-8 text into the bytes of one code page, as Windows'
// WideCharToMultiByte does without a default character: a character the
// code page cannot hold is refused, never replaced.
class CCodePageEncoder {
 public:
  CCodePageEncoder();
  ~CCodePageEncoder();
  CCodePageEncoder(const CCodePageEncoder&) = delete;
  CCodePageEncoder& operator=(const CCodePageEncoder&) = delete;

  // Prepares the conversion to codePage; NotSupported naming the number
  // when this system has no table for it.
  Status Open(uint32_t codePage);
  uint32_t CodePage() const { return m_codePage; }
  // Appends the bytes of text to out. False when text holds a character the
  // code page cannot hold, or bytes that are no UTF-8: bad is then that
  // character as text ("€", or "\xNN" for a byte that is no UTF-8) and out
  // is unchanged. Zero bytes are kept.
  bool Encode(std::string_view text, std::string& out, std::string& bad);

  struct Converter;

 private:
  std::unique_ptr<Converter> m_converter;
  uint32_t m_codePage = 0;
};

// The other way: the bytes of a code page as UTF-8 text, as Windows'
// MultiByteToWideChar does with MB_ERR_INVALID_CHARS.
class CCodePageDecoder {
 public:
  CCodePageDecoder();
  ~CCodePageDecoder();
  CCodePageDecoder(const CCodePageDecoder&) = delete;
  CCodePageDecoder& operator=(const CCodePageDecoder&) = delete;

  // NotSupported naming the number when this system has no table for it.
  Status Open(uint32_t codePage);
  uint32_t CodePage() const { return m_codePage; }
  // Appends the text of bytes to out. False when bytes hold a sequence the
  // code page does not define (UTF-8: bytes that are no UTF-8): bad is then
  // its offset in bytes and out is unchanged.
  bool Decode(std::string_view bytes, std::string& out, size_t& bad);

 private:
  struct Converter;
  std::unique_ptr<Converter> m_converter;
  uint32_t m_codePage = 0;
};
