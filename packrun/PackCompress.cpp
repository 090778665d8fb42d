/*
 * Compresses a buffer for a package: zlib writes raw deflate (window bits -15, a 32 KiB window)
 * into one buffer sized by deflateBound, and that stream is then recoded from plain deflate into
 * the package coding, with the plain stream optionally handed back too.
 */
#include "packrun/PackCompress.h"

#include <zlib.h>

#include "packrun/DeflateRecoder.h"
#include "packrun/PackCoding.h"

Status CompressPackageStream(const void* data, size_t size, int level, std::string& out, std::string* plain) {
  if (level < 0 || level > 9) return Status::InvalidArgument("compression level must be 0 to 9");
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Status::IOError("cannot start the compressor");
  }
  std::string raw;
  raw.resize(deflateBound(&z, uLong(size)) + 16);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.next_out = reinterpret_cast<Bytef*>(raw.data());
  z.avail_out = uInt(raw.size());
  // zlib counts in 32-bit units: feed the input in slices.
  size_t left = size;
  int rc = Z_OK;
  // Each pass offers at most 1 GiB and takes back what zlib left unread. Z_FINISH goes only with
  // the last slice, and a full output buffer with Z_OK leaves the loop and fails below.
  while (rc == Z_OK) {
    uInt slice = left > (1u << 30) ? (1u << 30) : uInt(left);
    z.avail_in = slice;
    left -= slice;
    rc = deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
    left += z.avail_in;
    if (rc == Z_OK && z.avail_out == 0) break;
  }
  size_t rawSize = raw.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Status::IOError("the compressor failed (zlib code " + std::to_string(rc) + ")");
  raw.resize(rawSize);
  Status s = RecodeDeflate(kPlainDeflate, kPackageCoding, raw.data(), raw.size(), out);
  if (s && plain) *plain = std::move(raw);
  return s;
}
