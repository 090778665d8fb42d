// Reading the data area of a package, which may run across volume files
// (doc/package-format.md, "Data area"). A missing volume is asked for through
// the question interface when the reader may ask; otherwise it is a read error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "packrun/Inflate.h"
#include "platform/HostFileSystem.h"
#include "platform/Status.h"

class CPackage;
class IMessageBox;

class CDataReader {
 public:
  // Reads the data area of a loaded package. With questions, a volume that
  // cannot be opened is asked for (table 6 string 28 of the current
  // component, then string 13 on Cancel); without, it is an error. The
  // volumes are read through files.
  CDataReader(const CPackage& package, IMessageBox* questions, CHostFileSystem& files = HostFileSystem());
  ~CDataReader();
  CDataReader(const CDataReader&) = delete;
  CDataReader& operator=(const CDataReader&) = delete;

  // Positions the reader at data offset, opening volumes as needed.
  Status Seek(uint64_t offset);
  // Reads up to n bytes from the current position, continuing into the next
  // volume when one ends; got is less than n only at the end of the data area.
  Status Read(uint8_t* buf, size_t n, size_t& got);
  uint64_t Position() const { return m_pos; }
  // "volume 1 (setup.D01) offset 1234" for the current position.
  std::string Where() const;

 private:
  struct Volume {
    std::string path;
    uint64_t dataStart;  // data offset of the volume's first byte
    uint32_t length;
    uint64_t fileOffset;  // where the part starts in its file
  };
  Status OpenVolume(unsigned k);
  Status OpenFile(unsigned k, const std::string& path);

  const CPackage& m_package;
  IMessageBox* m_questions;
  CHostFileSystem& m_files;
  std::vector<Volume> m_volumes;
  std::unique_ptr<CReadableFile> m_file;  // the current volume
  unsigned m_current = 0;
  uint64_t m_pos = 0;
};

// Hands a stored stream of a given length to the inflater in pieces of at
// most 4096 bytes, read through a data reader.
class CDataSource : public CInflateSource {
 public:
  CDataSource(CDataReader& reader, uint64_t length) : m_reader(reader), m_left(length) {}
  Status Next(const uint8_t*& data, size_t& size) override;

 private:
  CDataReader& m_reader;
  uint64_t m_left;
  uint8_t m_buf[4096];
};
