// The package reader: finds the records behind the stub, loads every record
// and checks it against what remains of its payload, and knows where the data
// area lies. Format: doc/package-format.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packrun/PackFormat.h"
#include "platform/HostFileSystem.h"
#include "platform/Status.h"

// The marker "wwgT)H" that precedes the stub-length field. It is assembled at
// run time so that it stands in packrun's file only once, in the field itself.
std::string StubMarker();
// Finds the first stub-length field in a file: its offset and the stub length
// stored there. NotFound when the file holds no marker.
Status FindStubField(const std::string& path, uint64_t& fieldOffset, uint32_t& stubLength);

// The name of data volume k (1, 2, ...): the package's name with its extension
// replaced by ".D" and k as two digits ("setup.exe" -> "setup.D01"), or with
// that appended when the name has no extension.
std::string VolumeName(const std::string& packagePath, unsigned k);

// True when a file entry's contents lie in the data area.
bool EntryHasData(const CFileEntry& entry);

struct CBitmapInfo {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colours = 0;      // entries of the colour table
  size_t pixelOffset = 0;    // where the pixels start in the bitmap file
};

struct CSinglePage {
  uint16_t startPage = 0;
  uint16_t component = 0;
};

class CPackage {
 public:
  // Loads a package file, finding its stub length in the file's own field.
  Status Load(const std::string& path, CHostFileSystem& files = HostFileSystem());
  // Loads a package whose stub length is known (packrun's own field).
  Status Load(const std::string& path, uint32_t stubLength, CHostFileSystem& files = HostFileSystem());

  const std::string& Path() const { return m_path; }
  uint32_t StubLength() const { return m_stubLength; }
  // Package flags; 0 without a flags record.
  uint32_t Flags() const { return m_flags; }
  bool HasFlagsRecord() const { return m_hasFlags; }
  const std::string& Picture() const { return m_picture; }
  const std::string& Background() const { return m_background; }
  const CBitmapInfo& PictureInfo() const { return m_pictureInfo; }
  const CBitmapInfo& BackgroundInfo() const { return m_backgroundInfo; }
  const std::string& Title() const { return m_title; }
  const std::optional<CTitleStyle>& TitleStyle() const { return m_titleStyle; }
  const std::optional<CSinglePage>& SinglePage() const { return m_singlePage; }
  const std::string& UninstallPrefix() const { return m_uninstallPrefix; }
  const std::string& TemplatesPayload() const { return m_templates; }
  // Records skipped: length 0, unknown tags, components after the sixth.
  unsigned SkippedRecords() const { return m_skipped; }

  // Dialog template n (0..10): the bytes from its offset, at most 16384.
  // NotFound when the package has no template n, Corruption when its offset
  // lies outside the record.
  Status DialogTemplate(unsigned n, std::string& out) const;

  const std::vector<CComponent>& Components() const { return m_components; }
  // Makes component index current, remembering the installation directory of
  // the previously current one. InvalidArgument for an index out of range.
  Status SelectComponent(size_t index);
  size_t CurrentIndex() const { return m_current; }
  // The file list of the current component, whose entry states the install
  // steps set.
  std::vector<CFileEntry>& MutableComponentFiles() { return m_components.at(m_current).files; }
  // String table, index of the current component ("" when missing).
  const std::string& String(unsigned table, unsigned index) const;
  // The installation directory of a component (its default directory text;
  // the install steps expand its tokens) and of the one current before.
  const std::string& InstallDir(size_t component) const { return m_installDirs.at(component); }
  const std::string& PreviousInstallDir() const { return m_previousDir; }
  void SetInstallDir(size_t component, std::string dir) { m_installDirs.at(component) = std::move(dir); }

  // The data area: total length, and where volume 0's part-length field lies.
  uint32_t DataLength() const { return m_dataLength; }
  uint64_t DataFieldOffset() const { return m_dataField; }
  uint32_t Volume0Length() const { return m_volume0Length; }

 private:
  Status LoadRecords(CReadableFile& file, uint64_t fileSize);
  Status LoadRecord(uint16_t tag, const std::string& payload, uint64_t recordOffset);
  Status Validate();

  std::string m_path;
  uint32_t m_stubLength = 0;
  uint32_t m_flags = 0;
  bool m_hasFlags = false;
  std::string m_picture;
  std::string m_background;
  CBitmapInfo m_pictureInfo;
  CBitmapInfo m_backgroundInfo;
  std::string m_title;
  std::optional<CTitleStyle> m_titleStyle;
  std::optional<CSinglePage> m_singlePage;
  std::string m_uninstallPrefix;
  std::string m_templates;
  unsigned m_skipped = 0;
  unsigned m_componentRecords = 0;
  std::vector<CComponent> m_components;
  std::vector<std::string> m_installDirs;
  std::string m_previousDir;
  size_t m_current = 0;
  uint32_t m_dataLength = 0;
  uint64_t m_dataField = 0;
  uint32_t m_volume0Length = 0;
};
