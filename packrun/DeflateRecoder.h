// Rewrites a deflate stream from one set of codings into another (PackCoding.h):
// block headers, the order of the code-length code lengths and stored-block
// headers change; every Huffman code and every literal, length and distance
// stay as they were. The package maker uses it to turn zlib's raw deflate
// output into a package stream (doc/package-format.md).
#pragma once

#include <cstddef>
#include <string>

#include "packrun/PackCoding.h"
#include "platform/Status.h"

// Reads the whole stream in (coded with from) and appends it, coded with to,
// to out. Fails with Corruption when the input is not a valid stream.
Status RecodeDeflate(const CDeflateCoding& from, const CDeflateCoding& to, const void* in, size_t size,
                     std::string& out);
