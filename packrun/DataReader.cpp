/*
 * Reads a package's data area as one run of offsets that is spread over volume files. Volume 0 is
 * the package itself, and each later volume is a file of its own. Every volume begins its part
 * with a 4-byte little-endian length. Volumes are found one by one, in order, as Seek or Read
 * reach past the known ones, and each starts where the previous one ended. Only one volume file is
 * open at a time. CDataSource feeds a stored stream to the inflater through this reader.
 */
#include "packrun/DataReader.h"

#include "platform/ByteIo.h"
#include "packrun/Package.h"
#include "talk/Messages.h"

namespace {
// ".D%2.2d" gives two digits up to 99 and more after; far beyond any real set.
constexpr unsigned kMaxVolumes = 999;
}  // namespace

CDataReader::CDataReader(const CPackage& package, IMessageBox* questions, CHostFileSystem& files)
    : m_package(package), m_questions(questions), m_files(files) {}

CDataReader::~CDataReader() = default;

std::string CDataReader::Where() const {
  // Before any volume is known, only the data offset can be given.
  if (m_volumes.empty()) return "data offset " + std::to_string(m_pos);
  const Volume& v = m_volumes[m_current];
  // If volume 1 starts at data offset 1000 and its part at file offset 4, then data offset 1500
  // gives file offset 504.
  return "data offset " + std::to_string(m_pos) + " (volume " + std::to_string(m_current) + ", " + v.path +
         ", file offset " + std::to_string(v.fileOffset + (m_pos - v.dataStart)) + ")";
}

Status CDataReader::OpenFile(unsigned k, const std::string& path) {
  // Retries until the open succeeds or the user confirms the cancel. A No on the confirm prompt
  // asks for the volume again.
  for (;;) {
    Status opened = m_files.OpenForRead(path, m_file);
    if (opened) return opened;
    // Without questions, the first failed open is the result.
    if (!m_questions) return opened.Prefixed("cannot open volume " + std::to_string(k) + " of the package");
    // The package's own texts; ours where it has none. Cancel is the
    // answer of a prompt nobody answers, and Yes then cancels.
    std::string prompt = m_package.String(6, 28);
    if (prompt.empty()) prompt = FormatString(kTextInsertVolume);
    if (m_questions->Show(FormatText(prompt, {int(k)}), MsgButtons::kOkCancel, 1) == MsgAnswer::kOk) continue;
    std::string cancel = m_package.String(6, 13);
    if (cancel.empty()) cancel = FormatString(kTextCancelInstallation);
    if (m_questions->Show(cancel, MsgButtons::kYesNo, 0) == MsgAnswer::kYes) {
      return Status::Cancelled("installation cancelled: volume " + std::to_string(k) + " (" + path + ") is missing");
    }
  }
}

Status CDataReader::OpenVolume(unsigned k) {
  // The old file is dropped first, so a failed open leaves m_file null, and the next Seek or Read
  // reopens the volume.
  m_file.reset();
  if (k < m_volumes.size()) {
    // A volume seen before: reopen it.
    const std::string path = m_volumes[k].path;
    // Volume 0 is the package file itself, so it is reopened without a prompt.
    Status s = k == 0 ? m_files.OpenForRead(path, m_file) : OpenFile(k, path);
    if (s) m_current = k;
    return s;
  }
  if (k > kMaxVolumes) return Status::Corruption(m_package.Path() + ": the data area needs more than 999 volumes");
  Volume v;
  // Parts follow each other: if volume 0 has length 1000, volume 1 starts at data offset 1000.
  // Seek only ever asks for the next unknown volume.
  v.dataStart = m_volumes.empty() ? 0 : m_volumes.back().dataStart + m_volumes.back().length;
  uint64_t lengthField = 0;
  if (k == 0) {
    v.path = m_package.Path();
    // Only volume 0 keeps its length field at the package's data field offset; later volumes have
    // it at file offset 0.
    lengthField = m_package.DataFieldOffset();
    Status s = m_files.OpenForRead(v.path, m_file);
    if (!s) return s;
  } else {
    v.path = VolumeName(m_package.Path(), k);
    Status s = OpenFile(k, v.path);
    if (!s) return s;
  }
  const uint64_t size = m_file->Size();
  uint8_t field[4];
  size_t fieldRead = 0;
  // A file too short for the field leaves fieldRead at 0, which falls to the Corruption below.
  if (size >= lengthField + 4) {
    Status s = m_file->ReadAt(lengthField, field, 4, fieldRead);
    if (!s) return s.Prefixed("cannot read volume " + std::to_string(k) + " of the package, " + v.path);
  }
  if (fieldRead != 4) {
    return Status::Corruption("volume " + std::to_string(k) + " of the package, " + v.path +
                              ", is short: it ends before its part length");
  }
  v.length = GetLe32(field);
  v.fileOffset = lengthField + 4;
  // The subtraction cannot wrap, because a 4-byte read means the size reaches fileOffset.
  if (size - v.fileOffset < v.length) {
    return Status::Corruption("volume " + std::to_string(k) + " of the package, " + v.path + ", is short: it holds " +
                              std::to_string(size - v.fileOffset) + " of the " + std::to_string(v.length) +
                              " bytes its header states");
  }
  // This keeps the sum of all parts within the data area, which also bounds the search in Seek.
  if (v.dataStart + v.length > m_package.DataLength()) {
    return Status::Corruption("volume " + std::to_string(k) + " of the package, " + v.path + ", holds " +
                              std::to_string(v.length) + " bytes, more than the data area's " +
                              std::to_string(m_package.DataLength()) + " leave for it");
  }
  // Only a fully checked volume is recorded, so m_volumes always holds volumes 0 to n-1 in order.
  m_volumes.push_back(v);
  m_current = k;
  return Status::Ok();
}

Status CDataReader::Seek(uint64_t offset) {
  // An offset equal to the data length is allowed: it is the end position, where Read returns
  // nothing.
  if (offset > m_package.DataLength()) {
    return Status::Corruption(m_package.Path() + ": data offset " + std::to_string(offset) +
                              " lies beyond the data area of " + std::to_string(m_package.DataLength()) + " bytes");
  }
  // Find the volume that holds offset (the one that ends there when it is the
  // end of the data area); open further volumes until one does.
  for (;;) {
    for (unsigned k = 0; k < m_volumes.size(); ++k) {
      const Volume& v = m_volumes[k];
      // With a data length of 1500 and a last volume covering 1000 to 1500, offset 1500 maps to
      // that last volume.
      bool holds = offset < v.dataStart + v.length ||
                   (offset == m_package.DataLength() && offset == v.dataStart + v.length);
      if (offset >= v.dataStart && holds) {
        // The file is reopened only when switching volumes or after a failed open.
        if (k != m_current || !m_file) {
          Status s = OpenVolume(k);
          if (!s) return s;
        }
        m_pos = offset;
        return Status::Ok();
      }
    }
    // No known volume holds the offset, so the next one is opened and the scan repeats. This stops
    // on a match, a failed open or the volume limit.
    Status s = OpenVolume(unsigned(m_volumes.size()));
    if (!s) return s;
  }
}

Status CDataReader::Read(uint8_t* buf, size_t n, size_t& got) {
  got = 0;
  // On the first read, or after a failed open, this opens the volume for the current position.
  if (m_volumes.empty() || !m_file) {
    Status s = Seek(m_pos);
    if (!s) return s;
  }
  while (got < n && m_pos < m_package.DataLength()) {
    const Volume* v = &m_volumes[m_current];
    // The current volume is used up, so Seek moves on to the next one.
    if (m_pos >= v->dataStart + v->length) {
      Status s = Seek(m_pos);
      if (!s) return s;
      v = &m_volumes[m_current];
    }
    uint64_t inVolume = v->dataStart + v->length - m_pos;
    // Each ReadAt stays inside one volume's part.
    size_t want = size_t(std::min<uint64_t>(n - got, inVolume));
    if (want == 0) continue;
    size_t r = 0;
    Status s = m_file->ReadAt(v->fileOffset + (m_pos - v->dataStart), buf + got, want, r);
    if (!s) return s.Prefixed("cannot read " + Where());
    // A read of 0 bytes inside a stated part counts as corruption. This also stops the loop from
    // spinning.
    if (r == 0) return Status::Corruption("the package ends early at " + Where());
    got += r;
    m_pos += r;
  }
  return Status::Ok();
}

Status CDataSource::Next(const uint8_t*& data, size_t& size) {
  size_t want = size_t(std::min<uint64_t>(m_left, sizeof m_buf));
  size = 0;
  data = m_buf;
  // A stream that is empty or used up hands back size 0 with Ok.
  if (want == 0) return Status::Ok();
  Status s = m_reader.Read(m_buf, want, size);
  if (!s) return s;
  // A stored stream must be whole, so a short read here means the data area ended inside the
  // stream.
  if (size < want) return Status::Corruption("the data area ends inside a stored stream at " + m_reader.Where());
  m_left -= size;
  return Status::Ok();
}
