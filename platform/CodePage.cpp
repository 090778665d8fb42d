/*
 * Reads the machine's ANSI code page from its registry and converts text between UTF-8 and a code
 * page through iconv, under the iconv name "CP" plus the number. Encoder and decoder share one
 * Converter type that owns an iconv handle opened in their direction. For code page 65001 no
 * converter is opened; the text is only checked to be UTF-8 without surrogate code points, then
 * copied. Open clears the previous state first, so a failed Open leaves CodePage() at 0.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/Registry.h"
#include "platform/Utf16.h"

namespace {

constexpr char kCodePageKey[] = "System\\CurrentControlSet\\Control\\Nls\\CodePage";

// A character as a message names it: itself, or its bytes when it is no
// UTF-8 (a lone surrogate's form included).
std::string NameCharacter(std::string_view text, size_t at) {
  char32_t cp = 0;
  size_t length = DecodeUtf8At(text, at, cp);
  // A valid non-surrogate sequence is named by its own bytes; otherwise the single byte at `at` is
  // named, so a stray 0xFF byte gives the four characters \xFF.
  if (length > 0 && (cp < 0xD800 || cp > 0xDFFF)) return std::string(text.substr(at, length));
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[at]));
  return buf;
}

}  // namespace

Status ReadAnsiCodePage(CRegistry& registry, uint32_t& codePage) {
  codePage = kDefaultAnsiCodePage;
  CRegKey key;
  CRegValue value;
  if (!registry.OpenKey(HKEY_LOCAL_MACHINE, kCodePageKey, key) || !registry.QueryValue(key, "ACP", value))
    return Status::Ok();
  std::string text = value.IsText() ? value.data : std::string();
  uint32_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be a non-zero number: "1252" passes, while "", "0" and "1252 " fail; a
  // value that is not text is checked as empty.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number == 0) {
    return Status::InvalidArgument("HKEY_LOCAL_MACHINE\\" + std::string(kCodePageKey) +
                                   ", value ACP, names no code page: \"" + text + "\"");
  }
  codePage = number;
  return Status::Ok();
}

// An iconv conversion between UTF-8 and a code page, either way.
struct CCodePageEncoder::Converter {
  // -1 is what iconv_open returns on failure, so it marks a converter that holds no handle to
  // close.
  iconv_t handle = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
  }
  Status Open(uint32_t codePage, bool fromUtf8) {
    const std::string name = "CP" + std::to_string(codePage);
    handle = fromUtf8 ? iconv_open(name.c_str(), "UTF-8") : iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
      return Status::NotSupported("code page " + std::to_string(codePage) + " is not known on this system");
    return Status::Ok();
  }
  // Appends the conversion of in to out; false with the offset of the
  // first sequence that does not convert (out unchanged).
  bool Convert(std::string_view in, std::string& out, size_t& badAt) {
    // Resets the conversion state, so a shift state left by an earlier call does not affect this
    // one.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    // Room for three output bytes per input byte plus 16, e.g. 46 bytes for 10; E2BIG doubles it.
    std::string result(in.size() * 3 + 16, '\0');
    char* from = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t done = 0;
    while (inLeft > 0) {
      // Recomputed each pass because resize may move the buffer; done keeps the bytes already
      // written.
      char* to = result.data() + done;
      size_t toLeft = result.size() - done;
      size_t rc = iconv(handle, &from, &inLeft, &to, &toLeft);
      done = result.size() - toLeft;
      if (rc != size_t(-1)) break;
      if (errno == E2BIG) {
        result.resize(result.size() * 2);
        continue;
      }
      // EILSEQ (a character the other side lacks) or EINVAL (a sequence
      // cut short at the end).
      badAt = size_t(from - in.data());
      return false;
    }
    // Shift states of the double-byte code pages end here.
    for (;;) {
      char* to = result.data() + done;
      size_t toLeft = result.size() - done;
      if (iconv(handle, nullptr, nullptr, &to, &toLeft) != size_t(-1)) {
        done = result.size() - toLeft;
        break;
      }
      if (errno != E2BIG) break;
      result.resize(result.size() * 2);
    }
    result.resize(done);
    // result stays local until here, so a failure above leaves out as it was.
    out += result;
    return true;
  }
};

CCodePageEncoder::CCodePageEncoder() = default;
CCodePageEncoder::~CCodePageEncoder() = default;

Status CCodePageEncoder::Open(uint32_t codePage) {
  m_converter.reset();
  m_codePage = 0;
  if (codePage != kCodePageUtf8) {
    auto converter = std::make_unique<Converter>();
    if (Status s = converter->Open(codePage, true); !s) return s;
    m_converter = std::move(converter);
  }
  m_codePage = codePage;
  return Status::Ok();
}

bool CCodePageEncoder::Encode(std::string_view text, std::string& out, std::string& bad) {
  bad.clear();
  if (!m_converter) {
    // UTF-8 stays as it is; only its validity is checked.
    for (size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      size_t length = DecodeUtf8At(text, i, cp);
      if (length == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        bad = NameCharacter(text, i);
        return false;
      }
      i += length;
    }
    out.append(text);
    return true;
  }
  size_t badAt = 0;
  if (m_converter->Convert(text, out, badAt)) return true;
  bad = NameCharacter(text, badAt);
  return false;
}

// The same converter, opened from the code page to UTF-8 by Open below.
struct CCodePageDecoder::Converter : CCodePageEncoder::Converter {};

CCodePageDecoder::CCodePageDecoder() = default;
CCodePageDecoder::~CCodePageDecoder() = default;

Status CCodePageDecoder::Open(uint32_t codePage) {
  m_converter.reset();
  m_codePage = 0;
  if (codePage != kCodePageUtf8) {
    auto converter = std::make_unique<Converter>();
    if (Status s = converter->Open(codePage, false); !s) return s;
    m_converter = std::move(converter);
  }
  m_codePage = codePage;
  return Status::Ok();
}

bool CCodePageDecoder::Decode(std::string_view bytes, std::string& out, size_t& bad) {
  bad = 0;
  if (!m_converter) {
    for (size_t i = 0; i < bytes.size();) {
      char32_t cp = 0;
      size_t length = DecodeUtf8At(bytes, i, cp);
      if (length == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        bad = i;
        return false;
      }
      i += length;
    }
    out.append(bytes);
    return true;
  }
  return m_converter->Convert(bytes, out, bad);
}
