// Package decompression: a package of 200 MB of mixed data (text, binaries,
// already-compressed data) decompressed by packrun's inflater, beside zlib's
// inflate on the same data as plain deflate, in the same run.
//   package_bench [MEGABYTES]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "packrun/Checksum.h"
#include "packrun/Inflate.h"
#include "packrun/PackCompress.h"
#include "packrun/Package.h"
#include "packrun/PackageBuilder.h"
#include "packrun/PackageTool.h"
#include "platform/HostFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// This is the one generator state shared by Text, Binary and Noise, so the order of their calls
// decides the content each one gets.
uint64_t g_state = 88172645463325252ull;
uint32_t Next() { return XorShift(g_state); }

// Program text with words, numbers, indentation and repeated lines.
std::string Text(size_t n) {
  static const char* words[] = {"install", "registry", "value", "file", "directory", "the", "of", "and",
                                "component", "return", "if", "else", "for", "while", "{", "}", ";", "=",
                                "HKEY_LOCAL_MACHINE", "Software", "Windows", "CurrentVersion", "0", "1"};
  std::string s;
  while (s.size() < n) {
    // Each line is indented by 0, 2, 4 or 6 spaces.
    s.append(size_t(Next() % 4) * 2, ' ');
    int len = 3 + int(Next() % 10);
    for (int i = 0; i < len; ++i) {
      s += words[Next() % (sizeof words / sizeof *words)];
      // About one word in seven is followed by a number below 1000 instead of a plain space.
      s += (Next() % 7) ? " " : std::to_string(Next() % 1000) + " ";
    }
    s += "\r\n";
  }
  // Lines are appended whole, so the string usually overshoots; the resize cuts it back to exactly
  // n bytes.
  s.resize(n);
  return s;
}

// Machine code and tables: recurring instruction patterns, small numbers,
// zero padding, and some noise.
std::string Binary(size_t n) {
  static const char* ops[] = {"\x55\x8B\xEC", "\x83\xEC\x10", "\x8B\x45\x08", "\xE8\x00\x00", "\x5D\xC3",
                              "\x89\x45\xFC", "\x33\xC0", "\x6A\x00", "\xFF\x15"};
  std::string s;
  while (s.size() < n) {
    // There are eight equally likely cases: a run of up to 63 zero bytes, 16 random bytes, eight
    // 4-byte values below 4096, and in the other five cases a pattern followed by one byte below
    // 16.
    switch (Next() % 8) {
      case 0:
        s.append(size_t(Next() % 64), '\0');
        break;
      case 1:
        for (int i = 0; i < 16; ++i) s.push_back(char(Next()));
        break;
      case 2:
        for (int i = 0; i < 8; ++i) {
          uint32_t v = Next() % 4096;
          s.append(reinterpret_cast<const char*>(&v), 4);
        }
        break;
      default:
        s += ops[Next() % (sizeof ops / sizeof *ops)];
        s.push_back(char(Next() % 16));
    }
  }
  s.resize(n);
  return s;
}

// When n is not a multiple of 4, its last n % 4 bytes stay zero.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = Next();
    std::memcpy(&s[i], &v, 4);
  }
  return s;
}

// The sink keeps only a running sum of the first and last byte of each chunk, so the decoded
// output is read but never stored.
class CDiscard : public CInflateSink {
 public:
  Status Write(const uint8_t* data, size_t n) override {
    m_sum += data[0] + data[n - 1];
    return Status::Ok();
  }
  uint64_t m_sum = 0;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 200;
  const size_t fileSize = 4 << 20;
  // Whole 4 MiB files are made from the megabyte count, so any remainder is dropped; for example,
  // 200 gives 50 files and 202 also gives 50.
  const size_t files = megabytes * (1 << 20) / fileSize;
  std::printf("package_bench: %zu files of 4 MiB, text / binary / compressed in turn\n", files);

  std::vector<std::string> plain(files);
  std::vector<std::string> packed(files);
  CPackageInput input;
  input.components.emplace_back();
  uint64_t total = 0;
  for (size_t i = 0; i < files; ++i) {
    // The three kinds of data take turns by index: text, then binary, then noise.
    std::string data = i % 3 == 0 ? Text(fileSize) : i % 3 == 1 ? Binary(fileSize) : Noise(fileSize);
    // Level 6 compression fills packed[i] for the package and plain[i] for zlib, which reads it
    // below as a raw deflate stream.
    Status s = CompressPackageStream(data.data(), data.size(), 6, packed[i], &plain[i]);
    if (!s) {
      std::fprintf(stderr, "compression failed: %s\n", s.Message().c_str());
      return 1;
    }
    CPackageFileInput f;
    f.entry.name = "file" + std::to_string(i);
    f.entry.fileLength = uint32_t(data.size());
    f.entry.checksum = ChecksumOf(data.data(), data.size());
    f.packed = packed[i];
    input.components[0].files.push_back(std::move(f));
    total += data.size();
  }
  uint64_t compressed = 0;
  for (const std::string& p : packed) compressed += p.size();
  std::printf("data: %.1f MB, compressed %.1f MB (%.1f%%)\n", total / 1e6, compressed / 1e6, 100.0 * compressed / total);

  // In memory: the two decoders on the same streams.
  double ours = 1e9, zlib = 1e9;
  // This single 256 KiB output buffer is reused for every zlib call.
  std::vector<uint8_t> out(1 << 18);
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    for (size_t i = 0; i < files; ++i) {
      CMemorySource source(packed[i].data(), packed[i].size());
      CDiscard sink;
      uint64_t produced = 0;
      // The inflater is given the expected size, and the byte count it reports is checked against
      // the file size.
      Status s = Inflate(kPackageCoding, source, sink, fileSize, produced);
      if (!s || produced != fileSize) {
        std::fprintf(stderr, "packrun's inflater failed on file %zu: %s\n", i, s.Message().c_str());
        return 1;
      }
    }
    auto t1 = Clock::now();
    for (size_t i = 0; i < files; ++i) {
      z_stream z{};
      // Window bits of -15 make zlib read raw deflate data with no header or trailer.
      inflateInit2(&z, -15);
      z.next_in = reinterpret_cast<Bytef*>(plain[i].data());
      z.avail_in = uInt(plain[i].size());
      uint64_t produced = 0;
      int rc = Z_OK;
      uint64_t sum = 0;
      // The loop runs until inflate returns something other than Z_OK. A result of Z_STREAM_END
      // with the full size produced counts as success; anything else fails.
      while (rc == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // This counts only the bytes written by this call, since the buffer is reset before each
        // call.
        produced += out.size() - z.avail_out;
        sum += out[0];
      }
      inflateEnd(&z);
      if (rc != Z_STREAM_END || produced != fileSize) {
        std::fprintf(stderr, "zlib failed on file %zu\n", i);
        return 1;
      }
    }
    auto t2 = Clock::now();
    // Each decoder keeps its best round on its own, and both are timed inside the same round.
    ours = std::min(ours, Seconds(t0, t1));
    zlib = std::min(zlib, Seconds(t1, t2));
  }
  std::printf("inflate, in memory:   packrun %7.1f MB/s   zlib %7.1f MB/s   time ratio packrun/zlib %.2f (target <= 1.5)\n",
              total / 1e6 / ours, total / 1e6 / zlib, ours / zlib);

  // The whole package: read in 4096-byte pieces across volumes, checksummed.
  char tmpl[] = "/tmp/package-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string stub = std::string("stub") + StubMarker() + std::string(4, '\0');
  // The package is split into volumes of 64 MiB each.
  input.volumeSize = 64u << 20;
  std::vector<std::string> volumes;
  Status s = BuildPackage(stub, input, volumes);
  for (size_t k = 0; s && k < volumes.size(); ++k) {
    // The first volume is written as setup.exe and later ones under the names VolumeName gives.
    // The loop stops at the first failed write.
    s = WriteHostFileAtomic(k == 0 ? dir + "/setup.exe" : VolumeName(dir + "/setup.exe", unsigned(k)), volumes[k]);
  }
  // The volume contents are freed once they are on disk, before the timed verification.
  volumes.clear();
  if (!s) {
    std::fprintf(stderr, "cannot write the package: %s\n", s.Message().c_str());
    RemoveHostTree(dir);
    return 1;
  }
  double verify = 1e9;
  // The best of two load-and-verify rounds is kept, and the rounds stop at the first failure.
  for (int round = 0; round < 2 && s; ++round) {
    auto t0 = Clock::now();
    CPackage package;
    s = package.Load(dir + "/setup.exe");
    std::string report;
    if (s) s = VerifyPackage(package, nullptr, report);
    verify = std::min(verify, Seconds(t0, Clock::now()));
  }
  RemoveHostTree(dir);
  if (!s) {
    std::fprintf(stderr, "verify failed: %s\n", s.Message().c_str());
    return 1;
  }
  // The volume count printed is the compressed size rounded up to 64 MiB; for example, 150e6 bytes
  // gives 3.
  std::printf("packrun --verify (%zu volumes, checksums): %7.1f MB/s\n", size_t((compressed + (64u << 20) - 1) / (64u << 20)),
              total / 1e6 / verify);
  return 0;
}
