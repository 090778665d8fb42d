// Compression of package streams for the package maker: zlib finds the
// matches and writes raw deflate, which is then recoded into the package
// codings (PackCoding.h, doc/package-format.md).
#pragma once

#include <cstddef>
#include <string>

#include "platform/Status.h"

// Compresses size bytes into a package stream appended to out. level is
// zlib's 0 (stored blocks only) to 9. When plain is given it receives the
// same stream as plain deflate.
Status CompressPackageStream(const void* data, size_t size, int level, std::string& out,
                             std::string* plain = nullptr);
