// Small helpers for the package tests: a tiny stub
// that carries the stub-length field, and a package that uses every record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ByteIo.h"
#include "packrun/Package.h"
#include "packrun/PackageBuilder.h"
#include "platform/HostFile.h"
#include "tests/TestUtil.h"

// A stand-in for packrun's file: some bytes, the field, some more bytes.
inline std::string TinyStub() { return std::string("#!stub\n") + StubMarker() + std::string(4, '\0') + "tail-of-stub"; }

// Writes the package file to path and its further volumes beside it.
inline Status WriteVolumes(const std::vector<std::string>& volumes, const std::string& path) {
  Status s;
  for (size_t k = 0; s && k < volumes.size(); ++k) {
    s = WriteHostFileAtomic(k == 0 ? path : VolumeName(path, unsigned(k)), volumes[k]);
  }
  return s;
}

// Builds the package and writes its volumes beside path.
inline Status MakePackage(const CPackageInput& input, const std::string& path) {
  std::vector<std::string> volumes;
  Status s = BuildPackage(TinyStub(), input, volumes);
  return s ? WriteVolumes(volumes, path) : s;
}

// A stand-in of n characters for a destination that the builder would
// refuse: a package is built with it, and BuildHostilePackage puts the
// destination in its place.
inline std::string StandIn(size_t n) { return std::string(n, 'Q'); }

// Builds the package (records uncompressed) on stub and writes name over the
// one stand-in of the same length in its records, as a tool that does not
// check would write it: the package then carries a destination the builder
// refuses.
inline Status BuildHostilePackage(const std::string& stub, CPackageInput in, const std::string& name,
                                  std::vector<std::string>& volumes) {
  in.compressRecords = false;
  Status s = BuildPackage(stub, in, volumes);
  if (!s) return s;
  const std::string standIn = StandIn(name.size()) + '\0';
  size_t at = volumes[0].find(standIn, stub.size());
  if (name.empty() || at == std::string::npos || volumes[0].find(standIn, at + 1) != std::string::npos) {
    return Status::InvalidArgument("the package holds no single stand-in of " + std::to_string(name.size()) +
                                   " characters for \"" + name + "\"");
  }
  volumes[0].replace(at, name.size(), name);
  return Status::Ok();
}

// The same with the tiny stub, written to path.
inline Status MakeHostilePackage(const CPackageInput& in, const std::string& name, const std::string& path) {
  std::vector<std::string> volumes;
  Status s = BuildHostilePackage(TinyStub(), in, name, volumes);
  return s ? WriteVolumes(volumes, path) : s;
}

// A bitmap file of w x h pixels at the given bits per pixel.
inline std::string Bitmap(int32_t w, int32_t h, uint16_t bits, uint32_t colours = 0) {
  uint32_t tableEntries = colours ? colours : bits <= 8 ? (1u << bits) : 0;
  uint32_t stride = (uint32_t(w) * bits + 31) / 32 * 4;
  uint32_t pixels = stride * uint32_t(h < 0 ? -h : h);
  std::string b = "BM";
  PutLe32(b, 54 + tableEntries * 4 + pixels);
  PutLe32(b, 0);
  PutLe32(b, 54 + tableEntries * 4);
  PutLe32(b, 40);
  PutLe32(b, uint32_t(w));
  PutLe32(b, uint32_t(h));
  PutLe16(b, 1);
  PutLe16(b, bits);
  PutLe32(b, 0);
  PutLe32(b, pixels);
  PutLe32(b, 2835);
  PutLe32(b, 2835);
  PutLe32(b, colours);
  PutLe32(b, 0);
  for (uint32_t i = 0; i < tableEntries * 4 + pixels; ++i) b.push_back(char(i * 7));
  return b;
}

inline std::string Pseudo(size_t n, uint32_t seed) {
  std::string s;
  uint32_t x = seed * 2654435761u + 1;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    // Text-like runs with some noise: compressible but not trivially.
    s += (x >> 28) < 3 ? std::string(1, char(x >> 16)) : std::string("word") + char('a' + (x >> 24) % 26) + " ";
  }
  s.resize(n);
  return s;
}

// Bytes that do not compress.
inline std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = char(x >> 24);
  }
  return s;
}

inline CPackageFileInput FileWith(const std::string& name, std::string contents) {
  CPackageFileInput f;
  f.entry.name = name;
  f.contents = std::move(contents);
  return f;
}

// A package with every record and every kind of entry.
inline CPackageInput FullPackage() {
  using namespace packfmt;
  CPackageInput in;
  in.flags = kPackageFullScreen | kPackageRunOtherUninstallers;
  in.picture = Bitmap(16, 8, 8);
  in.background = Bitmap(4, -3, 24);
  in.title = "Sample Product 2.0";
  CTitleStyle ts;
  ts.shadowColour = 0x101010;
  ts.textColour = 0xFFEEDD;
  ts.font.height = -32;
  ts.font.weight = 700;
  ts.font.italic = 1;
  ts.font.charSet = 0;
  ts.font.faceName = "Times New Roman";
  in.titleStyle = ts;
  for (unsigned n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) in.templates[n] = "template " + std::to_string(n);
  in.templates[9] = std::string(20000, 'T');  // only 16384 bytes of it are used
  in.singlePage = CSinglePage{3, 1};
  in.uninstallPrefix = "uninstaller prefix bytes";
  in.rawRecords.push_back({0x4242, 0, "a record of some other program"});
  in.rawRecords.push_back({kTagComponent, 0, ""});  // length 0: ignored although its tag is known

  CComponentInput a;
  a.component.flags = kComponentDirChangeable | kComponentDirInRegistry;
  a.component.product = "Sample";
  a.component.title = "Full installation";
  a.component.defaultDir = "#Program Files#\\Sample";
  a.component.registryRoot = 7;
  a.component.registryKey = "Software\\Sample";
  a.component.registryValue = "InstallDir";
  a.component.iniFile = "sample.ini";
  a.component.iniSection = "Setup";
  a.component.iniKey = "Dir";
  for (unsigned t = 0; t < kStringTables; ++t) {
    for (unsigned i = 0; i < 5; ++i) a.component.tables[t].push_back("text " + std::to_string(t) + "." + std::to_string(i));
  }
  a.component.tables[6].resize(32);
  a.component.tables[6][13] = "Cancel the installation?";
  a.component.tables[6][28] = "Insert disk %d, then choose OK";
  a.component.tables[6][31] = "The package is incomplete.";
  a.component.iniEntries.push_back({0, "readme.txt", "Docs", "Seen", "1"});
  a.component.iniEntries.push_back({1, "#Windows#\\win.ini", "Sample", "Path", "#InstallDir#"});
  a.component.regEntries.push_back({2, 0, "Software\\Sample", "Version", "2.0"});
  a.component.regEntries.push_back({7, 1, "Software\\Sample\\User", "", "default"});
  CPatchEntry patch;
  patch.file = "bin\\app.cfg";
  patch.replacement = "new";
  patch.pattern = std::string("old\0pattern", 11);
  a.component.patches.push_back(patch);
  patch.offset = 100;
  a.component.patches.push_back(patch);

  CPackageFileInput readme = FileWith("readme.txt", Pseudo(50000, 1));
  readme.entry.offer = 1;
  readme.entry.shortcutFolders = "Programs;Sample";
  readme.entry.shortcutName = "Read me";
  readme.entry.shortcutArgs = "/view";
  readme.entry.desktopName = "Sample read me";
  readme.entry.desktopArgs = "-d";
  a.files.push_back(readme);
  CPackageFileInput app = FileWith("bin\\app.exe", Pseudo(120000, 2));
  app.entry.flags = kFileCompareVersion | kFileCompareLanguage | kFileTimes;
  app.entry.versionMs = 0x00020001;
  app.entry.versionLs = 0x00030004;
  app.entry.language = 0x040904E4;
  app.entry.creationTime = 132000000000000000ull;
  app.entry.accessTime = 132000000000000001ull;
  app.entry.writeTime = 132000000000000002ull;
  app.entry.offer = 2;
  app.entry.special = 2;
  app.entry.icon = 3;
  a.files.push_back(app);
  a.files.push_back(FileWith("bin\\app.cfg", "setting=old"));
  a.files.push_back(FileWith("empty.txt", ""));
  CPackageFileInput shared = FileWith("shared.dll", Pseudo(3000, 3));
  shared.entry.destination = 2;
  shared.entry.shared = 1;
  a.files.push_back(shared);
  CPackageFileInput uninst = FileWith("uninst.exe", Pseudo(7000, 4));
  uninst.entry.flags = kFileUninstaller;
  uninst.entry.kind = kKindRecorded;
  a.files.push_back(uninst);
  CPackageFileInput dir;
  dir.entry.name = "data";
  dir.entry.kind = kKindDirectory;
  a.files.push_back(dir);
  CPackageFileInput inPlace = FileWith("existing.dat", "already there");
  inPlace.entry.kind = kKindInPlace;
  a.files.push_back(inPlace);
  CPackageFileInput fromStart = FileWith("extra.cab", "copied from the start directory");
  fromStart.entry.flags = kFileFromStartDir;
  a.files.push_back(fromStart);
  in.components.push_back(a);

  CComponentInput b;
  b.component.product = "Sample";
  b.component.title = "Update";
  b.component.defaultDir = "C:\\Sample";
  b.component.tables[6] = {"Sample update"};
  CPackageFileInput diff;
  diff.entry.name = "bin\\app.exe";
  diff.entry.flags = kFileDifference;
  diff.entry.baseComponent = 0;
  diff.entry.baseEntry = 1;
  diff.entry.fileLength = 120500;
  diff.entry.checksum = 0x12345678;
  diff.operations = Pseudo(70000, 5);  // long: 32-bit lengths
  diff.literals = "xyz";               // short: stored as it is
  b.files.push_back(diff);
  b.files.push_back(FileWith("fonts\\sample.ttf", Pseudo(9000, 6)));
  b.files.back().entry.destination = 3;
  in.components.push_back(b);
  return in;
}
