// The package container: record tags, the stub-length marker, and the
// records' contents as the reader hands them out and the package maker takes
// them in. Layout byte for byte: doc/package-format.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace packfmt {

// Record tags.
inline constexpr uint16_t kTagFlags = 0x1234;
inline constexpr uint16_t kTagPicture = 0x1235;
inline constexpr uint16_t kTagBackground = 0x1236;
inline constexpr uint16_t kTagTitle = 0x1237;
inline constexpr uint16_t kTagTemplates = 0x1239;
inline constexpr uint16_t kTagFiles = 0x123A;
inline constexpr uint16_t kTagSinglePage = 0x123B;
inline constexpr uint16_t kTagTitleStyle = 0x123D;
inline constexpr uint16_t kTagComponent = 0x123E;
inline constexpr uint16_t kTagUninstallPrefix = 0x123F;
inline constexpr uint16_t kTagIniEntries = 0x1240;
inline constexpr uint16_t kTagRegEntries = 0x1241;
inline constexpr uint16_t kTagPatches = 0x1242;
inline constexpr uint16_t kTagEnd = 0x7F7F;

inline constexpr uint8_t kRecordCompressed = 0x01;
inline constexpr size_t kRecordHeaderSize = 8;
inline constexpr size_t kMarkerSize = 6;       // "wwgT)H"
inline constexpr size_t kStubFieldSize = 10;   // the marker and the 32-bit stub length
inline constexpr unsigned kMaxComponents = 6;
inline constexpr unsigned kStringTables = 11;
inline constexpr unsigned kTemplateSlots = 11;     // templates 0..10; 11 ends the page sequence
inline constexpr size_t kTemplateBufferSize = 16384;
inline constexpr size_t kComponentRecordSize = 84;
inline constexpr size_t kFileEntryFixedSize = 36;
inline constexpr size_t kLogFontSize = 60;

// Package flags (record 0x1234).
inline constexpr uint32_t kPackageFullScreen = 0x01;
inline constexpr uint32_t kPackageRunOtherUninstallers = 0x10;

// Component flags.
inline constexpr uint16_t kComponentDirChangeable = 0x02;
inline constexpr uint16_t kComponentDirInRegistry = 0x04;
inline constexpr uint16_t kComponentDirInIni = 0x08;

// File entry flags.
inline constexpr uint8_t kFileUninstaller = 0x01;
inline constexpr uint8_t kFileCompareVersion = 0x02;
inline constexpr uint8_t kFileCompareLanguage = 0x04;
inline constexpr uint8_t kFileTimes = 0x08;
inline constexpr uint8_t kFileDifference = 0x10;
inline constexpr uint8_t kFileFromStartDir = 0x20;

// File entry kinds.
inline constexpr uint8_t kKindFile = 0;
inline constexpr uint8_t kKindRecorded = 1;
inline constexpr uint8_t kKindInPlace = 2;
inline constexpr uint8_t kKindDirectory = 3;

// Difference stream flags.
inline constexpr uint8_t kStreamCompressed = 0x01;
inline constexpr uint8_t kStreamLength32 = 0x02;
inline constexpr uint8_t kStreamPackedLength32 = 0x04;

// Registry root numbers 0..3; any other number means HKEY_CURRENT_USER.
const char* RegistryRootName(uint32_t root);

}  // namespace packfmt

// The platform's logical-font record (60 bytes).
struct CLogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::string faceName;  // at most 31 characters
  bool operator==(const CLogFont&) const = default;
};

struct CTitleStyle {
  uint32_t shadowColour = 0;
  uint32_t textColour = 0;
  CLogFont font;
  bool operator==(const CTitleStyle&) const = default;
};

struct CFileEntry {
  uint16_t state = 0;
  uint16_t icon = 0;
  uint32_t dataOffset = 0;
  uint32_t storedLength = 0;
  uint32_t fileLength = 0;
  uint32_t checksum = 0;
  uint8_t flags = 0;
  uint8_t destination = 0;  // 0 installation directory, 1 Windows, 2 shared system file, 3 fonts
  uint8_t offer = 0;        // 1 document to view, 2 program to run at the end
  uint8_t shared = 0;
  uint8_t kind = 0;
  uint8_t special = 0;      // 1 screen saver, 2 library to register
  uint16_t baseComponent = 0;
  uint32_t baseEntry = 0;
  uint32_t versionMs = 0;
  uint32_t versionLs = 0;
  uint32_t language = 0;
  uint64_t creationTime = 0;
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  std::string name;  // relative to the destination folder
  std::string shortcutFolders;
  std::string shortcutName;
  std::string shortcutArgs;
  std::string desktopName;
  std::string desktopArgs;
  bool operator==(const CFileEntry&) const = default;
};

struct CIniEntry {
  uint8_t flags = 0;  // bit 0: only when the key does not exist yet
  std::string file;
  std::string section;
  std::string key;
  std::string value;
  bool operator==(const CIniEntry&) const = default;
};

struct CRegEntry {
  uint32_t root = 1;
  uint8_t flags = 0;  // bit 0: only when the value does not exist yet
  std::string key;
  std::string name;
  std::string value;
  bool operator==(const CRegEntry&) const = default;
};

struct CPatchEntry {
  uint32_t offset = 0xFFFFFFFF;  // 0xFFFFFFFF: search for the pattern
  std::string file;
  std::string replacement;
  std::string pattern;
  bool operator==(const CPatchEntry&) const = default;
};

struct CComponent {
  uint16_t flags = 0;
  uint32_t registryRoot = 1;
  std::string product;
  std::string title;
  std::string defaultDir;
  std::string registryKey;
  std::string registryValue;
  std::string iniFile;
  std::string iniSection;
  std::string iniKey;
  std::array<std::vector<std::string>, packfmt::kStringTables> tables;
  std::vector<CFileEntry> files;
  std::vector<CIniEntry> iniEntries;
  std::vector<CRegEntry> regEntries;
  std::vector<CPatchEntry> patches;

  // String table, index: "" when the table or the string is missing.
  const std::string& String(unsigned table, unsigned index) const;
};
