// The package maker's writer: turns what a package should hold into the
// package file (a copy of the packrun stub with its stub length set, the
// records, the data area) and its volumes. Format: doc/package-format.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packrun/Package.h"
#include "packrun/PackFormat.h"
#include "platform/Status.h"

struct CPackageFileInput {
  // The entry as written; data offset, stored length and (with contents)
  // file length and checksum are filled in by the builder.
  CFileEntry entry;
  // The installed file's bytes: compressed into the data area for entries
  // that carry data, and the source of length and checksum for all.
  std::optional<std::string> contents;
  // For a difference entry (flag 0x10): its two streams.
  std::string operations;
  std::string literals;
  // Data already compressed into a package stream; entry must then give the
  // file length and checksum.
  std::optional<std::string> packed;
};

struct CComponentInput {
  CComponent component;  // its files are taken from `files`
  std::vector<CPackageFileInput> files;
};

// A record written as given, in front of all others (records of other
// programs' tags, records of length 0).
struct CRawRecord {
  uint16_t tag = 0;
  uint8_t flags = 0;
  std::string payload;
};

struct CPackageInput {
  std::optional<uint32_t> flags;
  std::string picture;
  std::string background;
  std::string title;
  std::optional<CTitleStyle> titleStyle;
  std::map<unsigned, std::string> templates;  // number -> template bytes
  std::optional<CSinglePage> singlePage;
  std::string uninstallPrefix;
  std::vector<CComponentInput> components;
  std::vector<CRawRecord> rawRecords;
  bool compressRecords = true;  // compress payloads of 32 bytes or more
  int level = 9;                // zlib level 0..9 for file data
  uint64_t volumeSize = 0;      // largest volume file; 0 = everything in one file
};

// Builds the package from a stub (packrun's file, stub-length field 0):
// volumes[0] is the package file, volumes[k] the file named ".Dkk".
Status BuildPackage(const std::string& stub, const CPackageInput& input, std::vector<std::string>& volumes);

// Builds the package and writes it to path (executable) and its volumes
// beside it, each replaced atomically.
Status WritePackage(const std::string& stubPath, const CPackageInput& input, const std::string& path,
                    CHostFileSystem& files = HostFileSystem());
