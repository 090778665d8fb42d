// Saved searches over every recorded installation of an install database:
// the criteria of a search (one row of SearchParams) and the rules that
// decide whether a row of a detail list matches them. The search items of
// the tree (Categories.h) run them; sentrack-cli runs the same rules.
//
// Texts match ignoring letter case by Unicode case folding. A criterion on
// the state of a file (size, date, version, attributes) looks only at the
// states the file has: an added file has no state before, a deleted one none
// after. Size, date and version hold when one of those states satisfies the
// comparison; the attributes must be set in every one of them.
//
// The INI criterion matches an INI row when its section, its item, or its
// data before or after matches, as the registry criterion matches a key,
// a value name or its data. The INI file's own name is not compared.
//
// Nothing here knows the window system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/DetailRows.h"
#include "browser/TreeItem.h"

// How a criterion text is matched (the positions of the form's combo boxes,
// whose first entry is empty).
enum class ETextMatch : int { kNone = 0, kContaining = 1, kStartingWith = 2, kEndingWith = 3, kExactly = 4 };
// How a size, date or version is compared.
enum class EComparison : int { kNone = 0, kLess = 1, kGreater = 2, kEqual = 3, kBetween = 4 };

// Texts of the searches.
enum SearchText : uint32_t {
  kTextBetween = 50006,           // "zwischen": the entry that shows a second bound
  kTextInstallationName = 50075,  // heading of the first column of results
  kTextIniEntry = 50122,          // category word of INI results
  kTextFile = 50127,              // category word of file results
  kTextEmptySearchName = 62460,   // a search must have a name
  kTextDuplicateSearch = 50400,   // a search of that name exists
  kTextSearchNotStored = 50401,   // %s = the reason
  kTextSearchResultsFor = 50402,  // "Search results for " (the name follows)
  kTextSizeTooLarge = 50403,      // %s = the text; a bound above 4294967295
  kTextBadSearchDate = 50404,     // %s = the text; no date
  kTextContaining = 50405,        // the entries of the text-match combos
  kTextStartingWith = 50406,
  kTextEndingWith = 50407,
  kTextMatchesExactly = 50408,
  kTextLessThan = 50409,          // the entries of the comparison combos
  kTextGreaterThan = 50410,
  kTextEqual = 50411,
  kTextSearchFailed = 50412,      // %s = installation, reason
};

// The criteria of one search: the fields of a SearchParams row.
struct CSearchCriteria {
  bool findAll = true;  // one text in every cell
  std::string name;
  ETextMatch findAllType = ETextMatch::kNone;
  std::string findAllValue;
  ETextMatch fileNameType = ETextMatch::kNone;
  std::string fileNameValue;
  EComparison sizeType = EComparison::kNone;
  uint32_t size = 0, sizeHigh = 0;  // bounds in bytes (32-bit columns)
  EComparison dateType = EComparison::kNone;
  double date = 0, dateHigh = 0;  // OLE dates; 0 is no date
  EComparison versionType = EComparison::kNone;
  std::string version, versionHigh;
  bool readOnly = false, hidden = false, system = false, archive = false;
  ETextMatch registryType = ETextMatch::kNone;
  std::string registryValue;
  ETextMatch iniType = ETextMatch::kNone;
  std::string iniValue;

  // True when the search looks at files, registry values, INI items.
  bool SearchesFiles() const;
  bool SearchesRegistry() const { return findAll || registryType != ETextMatch::kNone; }
  bool SearchesIni() const { return findAll || iniType != ETextMatch::kNone; }
};

// A stored kind as the criteria read it: values outside the list, negative
// ones included, are none.
ETextMatch TextMatchOf(int32_t stored);
EComparison ComparisonOf(int32_t stored);

// A criterion text, folded once, matched against cell texts.
class CTextMatcher {
 public:
  CTextMatcher(ETextMatch type, std::string_view criterion);
  bool Matches(std::string_view text) const;
  bool IsSet() const { return m_type != ETextMatch::kNone; }

 private:
  ETextMatch m_type;
  std::string m_folded;
};

// A version text split at every "." into numbers: the digits at the start of
// each part (0 when none), clamped to the largest value; "" gives one part.
std::vector<uint64_t> SplitVersion(std::string_view version);
// x is not after y: at the first differing part the smaller one is first;
// without a difference, x must have no more parts than y.
bool VersionNotAfter(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y);
// The version rule: less than is v <= lo (so an equal version counts),
// greater than is its negation, equal needs the same parts, between is
// lo <= v <= hi.
bool CompareVersion(EComparison type, std::string_view v, std::string_view lo, std::string_view hi);
// Sizes: less and greater are strict, between includes both bounds.
bool CompareSize(EComparison type, uint64_t size, uint64_t lo, uint64_t hi);
// Dates by whole days (the fraction dropped); 0 is no date, which is only
// equal to no date and compares with nothing else.
bool CompareDate(EComparison type, double date, double lo, double hi);

// The criteria ready to test rows.
class CSearchMatcher {
 public:
  explicit CSearchMatcher(const CSearchCriteria& criteria);
  // A row of the all-files list (its eleven cells shown with format).
  bool MatchesFile(const CFileRow& row, const CListFormat& format) const;
  // A row of the all-registry list: key, value name, data before, after.
  bool MatchesRegistry(const std::vector<std::string>& cells) const;
  // A row of the all-INI list: file, section, item, data before, after.
  bool MatchesIni(const std::vector<std::string>& cells) const;

 private:
  bool AnyCell(const CTextMatcher& matcher, const std::vector<std::string>& cells, size_t first) const;

  const CSearchCriteria& m_criteria;
  CTextMatcher m_findAll;
  CTextMatcher m_fileName;
  CTextMatcher m_registry;
  CTextMatcher m_ini;
};

// The title of a search's reports: text 50402 and the name, with every
// backslash, slash and colon replaced by "!" so that it names one file.
std::string SearchReportTitle(std::string_view name);

// Parses a bound of the size fields: the digits at the start of the text
// (0 when none). InvalidArgument (text 50403) above 4294967295.
Status ParseSearchSize(std::string_view text, uint32_t& size);

// Reads a date of the search form: DD/MM/YYYY (the form's one format) or
// YYYY-MM-DD, as the OLE date of that day; false for anything else.
bool ParseSearchDate(std::string_view text, double& oleDate);
// The form's text of a date: DD/MM/YYYY; "" for no date (0).
std::string SearchDateText(double oleDate);

// A result row of a search: the installation's current name, then the
// category word and the cells of the matching row.
class CSearchDetail : public CExplorerListRow {
 public:
  CSearchDetail(const CTreeItem* installation, std::vector<std::string> cells)
      : m_installation(installation), m_cells(std::move(cells)) {}
  CCellValue GetCell(int column, const CListFormat& format) const override;
  const std::vector<std::string>& Cells() const { return m_cells; }

 private:
  const CTreeItem* m_installation;
  std::vector<std::string> m_cells;
};

// The columns of the result list: text 50075 and ten without heading.
const std::vector<CListColumn>& SearchColumns();
