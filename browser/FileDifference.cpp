#include "browser/FileDifference.h"

#include <unordered_map>

#include "database/DAOTables.h"
#include "database/DelvaneDBDoc.h"
#include "database/ParentDirectoryList.h"
#include "database/SqlQuote.h"
#include "platform/Utf16.h"
#include "talk/Messages.h"

namespace {

// Where each distinct line of one side occurs, for the searches of the
// alignment: the positions in order and, per line, how far a search has
// gone. The positions a search starts from never decrease, so each list is
// walked once over the whole alignment.
class CLineIndex {
 public:
  explicit CLineIndex(const std::vector<std::string>& lines) {
    m_occurrences.reserve(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) m_occurrences[lines[k]].positions.push_back(int32_t(k));
  }
  // The first position at or after from that holds text, or -1. from must
  // not be smaller than in any earlier call.
  int32_t FindFrom(const std::string& text, int32_t from) {
    auto it = m_occurrences.find(text);
    if (it == m_occurrences.end()) return -1;
    Occurrences& o = it->second;
    while (o.next < o.positions.size() && o.positions[o.next] < from) ++o.next;
    return o.next < o.positions.size() ? o.positions[o.next] : -1;
  }

 private:
  struct Occurrences {
    std::vector<int32_t> positions;
    size_t next = 0;
  };
  std::unordered_map<std::string_view, Occurrences> m_occurrences;
};

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = DecodeUtf8At(text, i, cp);
    if (length == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep
// their own value, as Windows converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The failure to read the stored contents of path: text 50146 and the reason.
Status CannotRead(const std::string& path, const Status& reason) {
  return reason.Prefixed(FormatString(kTextCannotOpen) + path);
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    size_t lineEnd = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text.substr(start, lineEnd - start));
    start = end + 1;
  }
  return lines;
}

CLineAlignment AlignLines(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  CLineAlignment out;
  const int32_t na = int32_t(before.size());
  const int32_t nb = int32_t(after.size());
  auto onlyBefore = [&out](int32_t m) {
    out.before.push_back({LineStatus::kBeforeOnly, m});
    out.after.push_back({LineStatus::kFiller, -1});
  };
  auto onlyAfter = [&out](int32_t m) {
    out.before.push_back({LineStatus::kFiller, -1});
    out.after.push_back({LineStatus::kAfterOnly, m});
  };
  CLineIndex inBefore(before);
  CLineIndex inAfter(after);
  int32_t i = 0;
  int32_t j = 0;
  while (i < na && j < nb) {
    if (before[size_t(i)] == after[size_t(j)]) {
      out.before.push_back({LineStatus::kSame, i++});
      out.after.push_back({LineStatus::kSame, j++});
      continue;
    }
    if (int32_t k = inBefore.FindFrom(after[size_t(j)], i); k >= 0) {
      for (; i < k; ++i) onlyBefore(i);
      continue;
    }
    if (int32_t k = inAfter.FindFrom(before[size_t(i)], j); k >= 0) {
      for (; j < k; ++j) onlyAfter(j);
      continue;
    }
    onlyBefore(i++);
    onlyAfter(j++);
  }
  for (; i < na; ++i) onlyBefore(i);
  for (; j < nb; ++j) onlyAfter(j);
  return out;
}

std::string DecodeStoredText(std::string_view bytes) {
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      AppendUtf8(b < 0xA0 ? kWindows1252High[b - 0x80] : char32_t(b), out);
    }
  }
  return out;
}

// The contents are read straight from the record, not through temporary
// copies: a copy of a file's contents (which may be private) would be left
// behind when the program ends abnormally, and the copies could only add
// failures of their own. Text 50146 still tells when the row itself cannot
// be read. Own record sets are used, so the lists that show the document's
// sets keep their selections and bookmarks. Reads go through the plain
// record-set moves: the failure is told once, by the caller, with the path.
Status LoadFileDifference(CDelvaneDBDoc& doc, int32_t instnum, int32_t directoryKey, std::string_view fileName,
                          CFileDifference& out) {
  out = CFileDifference();
  CDatabase* db = doc.GetDatabase();
  if (!db) return Status::InvalidArgument("showing the difference of " + std::string(fileName) + ": no database is open");

  CParentDirectoryList directories(*db, instnum);
  Status s = directories.Load();
  const std::string path = (s ? directories.GetPath(directoryKey) : std::string("\\")) + std::string(fileName);
  if (!s) return CannotRead(path, s);

  CDAOFileDetail details(*db);
  if (!(s = details.Open())) return CannotRead(path, s);
  auto first = [&details](const std::string& filter) {
    details.SetFilter(filter);
    Status s = details.Requery();
    return s ? details.CRecordSet::MoveFirst() : s;
  };
  auto take = [&details, &out, &path](bool byName) {
    out.path = path;
    out.before = details.m_pre_copy.Get();
    out.after = details.m_post_copy.Get();
    out.matchedByName = byName;
    return Status::Ok();
  };
  const std::string ofFile = "[instnum]=" + std::to_string(instnum) + " and [filename]=" + QuoteJetText(fileName);
  // A file that cannot be written may still lack the column: all its rows
  // are then rows without a directory.
  const bool keyed = details.FindField("parent_directory_key") >= 0;
  if (keyed) {
    if (!(s = first(ofFile + " and [parent_directory_key]=" + std::to_string(directoryKey)))) return CannotRead(path, s);
    if (!details.IsEOF()) return take(false);
  }
  if (!(s = first(keyed ? ofFile + " and [parent_directory_key] Is Null" : ofFile))) return CannotRead(path, s);
  if (details.IsEOF()) return Status::NotFound(FormatString(kTextNoStoredContents, {path}));

  // A row without a directory belongs to this file only when no other
  // modified file of the name has stored contents.
  CDAOUpdatedFiles files(*db);
  files.SetFilter(ofFile + " and [file_detail_exists]=1");
  int holders = 0;
  bool thisOne = false;
  if (!(s = files.Open())) return CannotRead(path, s);
  for (s = files.CRecordSet::MoveFirst(); s && !files.IsEOF(); s = files.CRecordSet::MoveNext()) {
    ++holders;
    thisOne = thisOne || files.m_parent_directory_key.Get() == directoryKey;
  }
  if (!s) return CannotRead(path, s);
  if (holders > 1) return Status::NotSupported(FormatString(kTextContentsNotMatched, {path}));
  if (!thisOne) return Status::NotFound(FormatString(kTextNoStoredContents, {path}));
  return take(true);
}
