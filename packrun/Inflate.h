// Decompression of package streams: deflate (RFC 1951, 32 KiB window) with the
// codings of PackCoding.h. Input is pulled piece by piece from a source and
// output is pushed to a sink, so a stream may run across volumes and a file of
// any size needs only a fixed buffer. Format: doc/package-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "packrun/PackCoding.h"
#include "platform/Status.h"

// Where the compressed bytes come from.
class CInflateSource {
 public:
  virtual ~CInflateSource() = default;
  // Sets data/size to the next piece of the stream; size 0 means the stream
  // has no more bytes. The piece stays valid until the next call.
  virtual Status Next(const uint8_t*& data, size_t& size) = 0;
};

// Where the decompressed bytes go.
class CInflateSink {
 public:
  virtual ~CInflateSink() = default;
  // Takes the next n bytes of output; a failure stops the decompression.
  virtual Status Write(const uint8_t* data, size_t n) = 0;
};

// A source over one buffer in memory.
class CMemorySource : public CInflateSource {
 public:
  CMemorySource(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  Status Next(const uint8_t*& data, size_t& size) override;

 private:
  const uint8_t* m_data;
  size_t m_size;
};

// A sink that appends to a string.
class CStringSink : public CInflateSink {
 public:
  explicit CStringSink(std::string& out) : m_out(out) {}
  Status Write(const uint8_t* data, size_t n) override;

 private:
  std::string& m_out;
};

// Decompresses one stream from source into sink. Fails with Corruption naming
// the byte of the stream where the fault lies when the stream is damaged or
// ends early, or when it would produce more than maxOutput bytes; produced
// receives the number of bytes given to the sink.
Status Inflate(const CDeflateCoding& coding, CInflateSource& source, CInflateSink& sink, uint64_t maxOutput,
               uint64_t& produced);

// Decompresses a whole stream held in memory into out, which must come to
// exactly expectedSize bytes.
Status InflateBuffer(const CDeflateCoding& coding, const void* data, size_t size, uint64_t expectedSize,
                     std::string& out);
