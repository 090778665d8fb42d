/*
 * Implements the search rules. Stored criterion kinds are read from integers. CTextMatcher folds a
 * criterion once and folds each cell text on every call. CSearchMatcher combines the matchers per
 * kind of row. For a file row, find-all alone decides; otherwise every criterion that is set must
 * hold, with size, date and version checked over any of the row's states and attributes over all
 * of them. The remaining functions turn form texts into bounds and dates and back, and build
 * result rows and the result columns.
 */
#include "browser/Search.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "database/ValueFormats.h"
#include "platform/CaseFold.h"
#include "talk/Messages.h"

// A search looks at files when find-all is on or any file criterion is set; registry and INI
// criteria never count here.
bool CSearchCriteria::SearchesFiles() const {
  return findAll || fileNameType != ETextMatch::kNone || sizeType != EComparison::kNone ||
         dateType != EComparison::kNone || versionType != EComparison::kNone || readOnly || hidden || system ||
         archive;
}

// Only values inside the enum's range are cast; 7 or -1 become kNone.
ETextMatch TextMatchOf(int32_t stored) {
  return stored >= 0 && stored <= int32_t(ETextMatch::kExactly) ? ETextMatch(stored) : ETextMatch::kNone;
}

EComparison ComparisonOf(int32_t stored) {
  return stored >= 0 && stored <= int32_t(EComparison::kBetween) ? EComparison(stored) : EComparison::kNone;
}

// ---- Texts -------------------------------------------------------------------

CTextMatcher::CTextMatcher(ETextMatch type, std::string_view criterion) : m_type(type), m_folded(FoldCase(criterion)) {}

// An empty criterion matches every text under each kind except kExactly, which needs an empty
// text.
bool CTextMatcher::Matches(std::string_view text) const {
  if (m_type == ETextMatch::kNone) return false;
  const std::string folded = FoldCase(text);
  const std::string_view t = folded;
  switch (m_type) {
    case ETextMatch::kContaining: return t.find(m_folded) != std::string_view::npos;
    case ETextMatch::kStartingWith: return t.starts_with(m_folded);
    case ETextMatch::kEndingWith: return t.ends_with(m_folded);
    case ETextMatch::kExactly: return t == m_folded;
    case ETextMatch::kNone: break;
  }
  return false;
}

// ---- Versions, sizes, dates -------------------------------------------------------

std::vector<uint64_t> SplitVersion(std::string_view version) {
  std::vector<uint64_t> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    uint64_t n = 0;
    // Digits are read up to the first non-digit, so the part "2b" gives 2 and "x" gives 0.
    for (char c : part) {
      if (c < '0' || c > '9') break;
      const uint64_t digit = uint64_t(c - '0');
      // The check clamps before multiplying, so the result never wraps; once at the maximum, the
      // value stays there for the remaining digits.
      n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                  : n * 10 + digit;
    }
    parts.push_back(n);
    // A trailing dot still adds a part: "1." gives [1, 0].
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool VersionNotAfter(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y) {
  const size_t common = std::min(x.size(), y.size());
  for (size_t i = 0; i < common; ++i) {
    if (x[i] != y[i]) return x[i] < y[i];
  }
  // Equal common parts: [1,2] is not after [1,2,0], but [1,2,0] is after [1,2].
  return x.size() <= common;
}

bool CompareVersion(EComparison type, std::string_view v, std::string_view lo, std::string_view hi) {
  const std::vector<uint64_t> version = SplitVersion(v), low = SplitVersion(lo);
  switch (type) {
    case EComparison::kLess: return VersionNotAfter(version, low);
    case EComparison::kGreater: return !VersionNotAfter(version, low);
    // Vector equality makes "1.2" and "1.2.0" unequal.
    case EComparison::kEqual: return version == low;
    // hi is only split for between, since the other kinds ignore it.
    case EComparison::kBetween: return VersionNotAfter(low, version) && VersionNotAfter(version, SplitVersion(hi));
    case EComparison::kNone: break;
  }
  return false;
}

bool CompareSize(EComparison type, uint64_t size, uint64_t lo, uint64_t hi) {
  switch (type) {
    case EComparison::kLess: return size < lo;
    case EComparison::kGreater: return size > lo;
    case EComparison::kEqual: return size == lo;
    case EComparison::kBetween: return lo <= size && size <= hi;
    case EComparison::kNone: break;
  }
  return false;
}

bool CompareDate(EComparison type, double date, double lo, double hi) {
  // Zero and non-finite values both count as no date.
  const bool valid = date != 0 && std::isfinite(date);
  // For equal, a missing date matches only a missing bound (lo == 0).
  if (type == EComparison::kEqual && !valid) return lo == 0;
  if (!valid) return false;
  // Flooring drops the time of day, so 45000.2 and 45000.75 are the same day.
  const double day = std::floor(date), low = std::floor(lo), high = std::floor(hi);
  switch (type) {
    // A bound of 0 is no date, so every comparison against it fails.
    case EComparison::kLess: return lo != 0 && day < low;
    case EComparison::kGreater: return lo != 0 && day > low;
    case EComparison::kEqual: return lo != 0 && day == low;
    case EComparison::kBetween: return lo != 0 && hi != 0 && low <= day && day <= high;
    case EComparison::kNone: break;
  }
  return false;
}

// ---- Rows ----------------------------------------------------------------------

namespace {

// The states a file row has: an added file only after, a deleted one only
// before.
std::vector<const CFileState*> StatesOf(const CFileRow& row) {
  switch (row.GetTable()) {
    case CFileRow::ETable::kAdded: return {&row.After()};
    case CFileRow::ETable::kDeleted: return {&row.Before()};
    case CFileRow::ETable::kUpdated: break;
  }
  return {&row.Before(), &row.After()};
}

// Registry data texts that stand for "no state" are no cell text to match.
bool IsNoDataText(std::string_view text) { return text == kNoPreData || text == kNoPostData; }

}  // namespace

// m_criteria is a reference, so the criteria must outlive the matcher.
CSearchMatcher::CSearchMatcher(const CSearchCriteria& criteria)
    : m_criteria(criteria), m_findAll(criteria.findAllType, criteria.findAllValue),
      m_fileName(criteria.fileNameType, criteria.fileNameValue), m_registry(criteria.registryType, criteria.registryValue),
      m_ini(criteria.iniType, criteria.iniValue) {}

// Cells before first are skipped, and cells holding a no-data text never match.
bool CSearchMatcher::AnyCell(const CTextMatcher& matcher, const std::vector<std::string>& cells, size_t first) const {
  for (size_t i = first; i < cells.size(); ++i) {
    if (!IsNoDataText(cells[i]) && matcher.Matches(cells[i])) return true;
  }
  return false;
}

bool CSearchMatcher::MatchesFile(const CFileRow& row, const CListFormat& format) const {
  const CSearchCriteria& c = m_criteria;
  // With find-all on, every other criterion is ignored; each file column's shown text is tried in
  // turn.
  if (c.findAll) {
    const size_t columns = FileColumns(EFileColumns::kBoth).size();
    for (size_t i = 0; i < columns; ++i) {
      if (m_findAll.Matches(row.GetColumnText(int(i), format))) return true;
    }
    return false;
  }
  const std::vector<const CFileState*> states = StatesOf(row);
  // The name criterion holds when either the bare name or the directory joined with the name
  // matches.
  if (m_fileName.IsSet() && !m_fileName.Matches(row.GetName()) &&
      !m_fileName.Matches(row.GetDirectory() + row.GetName()))
    return false;
  auto anyState = [&states](auto test) {
    for (const CFileState* state : states) {
      if (test(*state)) return true;
    }
    return false;
  };
  if (c.sizeType != EComparison::kNone && !anyState([&c](const CFileState& s) {
        // A state without a size fails the size test, so one state with a fitting size is enough.
        return s.size && CompareSize(c.sizeType, *s.size, c.size, c.sizeHigh);
      }))
    return false;
  if (c.dateType != EComparison::kNone &&
      !anyState([&c](const CFileState& s) { return CompareDate(c.dateType, s.date, c.date, c.dateHigh); }))
    return false;
  if (c.versionType != EComparison::kNone && !anyState([&c](const CFileState& s) {
        // An empty version in a state never satisfies the version criterion.
        return !s.version.empty() && CompareVersion(c.versionType, s.version, c.version, c.versionHigh);
      }))
    return false;
  const std::pair<bool, char> attributes[] = {{c.readOnly, 'R'}, {c.hidden, 'H'}, {c.system, 'S'}, {c.archive, 'A'}};
  for (const auto& [wanted, letter] : attributes) {
    if (!wanted) continue;
    for (const CFileState* state : states) {
      // Attributes are letters in the attrib text; a wanted letter missing in any state rejects
      // the row.
      if (state->attrib.find(letter) == std::string::npos) return false;
    }
  }
  return true;
}

bool CSearchMatcher::MatchesRegistry(const std::vector<std::string>& cells) const {
  return AnyCell(m_criteria.findAll ? m_findAll : m_registry, cells, 0);
}

bool CSearchMatcher::MatchesIni(const std::vector<std::string>& cells) const {
  if (m_criteria.findAll) return AnyCell(m_findAll, cells, 0);
  // Without find-all the first cell, the INI file's name, is skipped.
  return AnyCell(m_ini, cells, 1);
}

// ---- Titles, bounds, result rows -------------------------------------------------

std::string SearchReportTitle(std::string_view name) {
  std::string title = FormatString(kTextSearchResultsFor) + std::string(name);
  for (char& c : title) {
    // Path separators and the colon become "!" so the title can serve as one file name.
    if (c == '\\' || c == '/' || c == ':') c = '!';
  }
  return title;
}

Status ParseSearchSize(std::string_view text, uint32_t& size) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + uint64_t(text[i] - '0');
    // Checking after each digit keeps n at or below ten times the limit plus 9, which fits in 64
    // bits; "4294967296" fails on its last digit.
    if (n > std::numeric_limits<uint32_t>::max())
      return Status::InvalidArgument(FormatString(kTextSizeTooLarge, {std::string(text)}));
  }
  size = uint32_t(n);
  return Status::Ok();
}

bool ParseSearchDate(std::string_view text, double& oleDate) {
  auto number = [&text](size_t at, size_t digits, int& out) {
    // Each field must be all digits in its fixed place; a sign or space rejects the text.
    if (at + digits > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  CivilTime t;
  bool ok = false;
  // Only 10-character texts are tried; the separators' positions choose the field order.
  if (text.size() == 10 && text[2] == '/' && text[5] == '/')
    ok = number(0, 2, t.day) && number(3, 2, t.month) && number(6, 4, t.year);
  else if (text.size() == 10 && text[4] == '-' && text[7] == '-')
    ok = number(0, 4, t.year) && number(5, 2, t.month) && number(8, 2, t.day);
  // Digits that form no real day, such as month 13, are rejected here.
  if (!ok || !IsValidCivil(t)) return false;
  oleDate = OleDateFromCivil(t);
  return true;
}

std::string SearchDateText(double oleDate) {
  CivilTime t;
  // A value the conversion cannot turn into a day gives "", the same as no date.
  if (oleDate == 0 || !CivilFromOleDate(oleDate, t)) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.day, t.month, t.year);
  return text;
}

CCellValue CSearchDetail::GetCell(int column, const CListFormat&) const {
  // Column 0 is the installation's label, empty when there is no installation; column n shows cell
  // n-1.
  if (column == 0) return {m_installation ? m_installation->GetLabel() : std::string(), std::nullopt};
  if (column > 0 && size_t(column) <= m_cells.size()) return {m_cells[size_t(column) - 1], std::nullopt};
  // Columns past the cells give an empty value.
  return {};
}

const std::vector<CListColumn>& SearchColumns() {
  // Built once on first use: one headed column and ten with heading 0, eleven in all.
  static const std::vector<CListColumn> columns = [] {
    std::vector<CListColumn> c{{kTextInstallationName, EColumnKind::kText}};
    for (int i = 0; i < 10; ++i) c.push_back({0, EColumnKind::kText});
    return c;
  }();
  return columns;
}
