// Mutations of a good package, a bounded number with a fixed seed: every one
// must be read or refused without a fault (the sanitizer build checks the
// memory accesses).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "packrun/DataReader.h"
#include "packrun/PackageTool.h"
#include "tests/packrun/PackageFixture.h"

namespace {

TEST(FuzzTest, MutatedPackagesAreReadOrRefused) {
  CPackageInput in = FullPackage();
  // Small files keep each case fast; some of them incompressible so the data
  // area holds stored blocks as well as coded ones.
  in.components[0].files[0].contents = Pseudo(3000, 1);
  in.components[0].files[1].contents = Noise(2000, 2);
  in.components[1].files[0].operations = Pseudo(2000, 3);
  in.templates[9] = "nine";
  std::vector<std::string> one;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, one));
  in.volumeSize = one[0].size() - 6000;
  std::vector<std::string> good;
  ASSERT_TRUE(BuildPackage(TinyStub(), in, good));
  ASSERT_GE(good.size(), 2u);

  CTempDir dir;
  const std::string path = dir / "setup.exe";
  const size_t stub = TinyStub().size();
  std::mt19937 rng(20240613);
  int loaded = 0, refusedAtLoad = 0, refusedAtVerify = 0;
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::string> files = good;
    const int mutations = 1 + int(rng() % 3);
    for (int m = 0; m < mutations; ++m) {
      size_t v = rng() % 4 == 0 ? 1 + rng() % (files.size() - 1) : 0;
      std::string& f = files[v];
      size_t from = v == 0 ? stub : 0;
      if (f.size() <= from) continue;
      size_t at = from + rng() % (f.size() - from);
      switch (rng() % 6) {
        case 0:
          f[at] = char(f[at] ^ (1 << (rng() % 8)));
          break;
        case 1:
          f[at] = char(rng());
          break;
        case 2:
          f.resize(at);
          break;
        case 3: {
          // A 32-bit field set to a boundary value.
          static const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000, 84};
          if (f.size() - at >= 4) SetLe32(f, at, values[rng() % 6]);
          break;
        }
        case 4:
          f.insert(at, std::string(1 + rng() % 8, char(rng())));
          break;
        default:
          f.erase(at, 1 + rng() % 16);
      }
    }
    for (size_t k = 0; k < files.size(); ++k) {
      // A plain write: no need to flush each case to disk.
      FILE* out = std::fopen((k == 0 ? path : VolumeName(path, unsigned(k))).c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(files[k].data(), 1, files[k].size(), out);
      std::fclose(out);
    }
    CPackage p;
    Status s = p.Load(path);
    if (!s) {
      ++refusedAtLoad;
      EXPECT_FALSE(s.Message().empty());
      continue;
    }
    ++loaded;
    (void)ListPackage(p);
    std::string t;
    for (unsigned n = 0; n < 12; ++n) (void)p.DialogTemplate(n, t);
    std::string report;
    if (!VerifyPackage(p, nullptr, report)) ++refusedAtVerify;
  }
  // The mutations reach both the records and the data.
  EXPECT_GT(refusedAtLoad, 50);
  EXPECT_GT(refusedAtVerify, 50);
  EXPECT_GT(loaded, refusedAtVerify);
}

}  // namespace
