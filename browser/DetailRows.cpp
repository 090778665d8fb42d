/*
 * Formats and compares the cells of the detail lists: the column tables of each category, the text
 * of sizes and dates, and the cell values of file, registry and INI rows. Each row kind maps a
 * column index through the same table its list's columns are built from, so the headings and the
 * cells stay in step. Dates pass through OLE-date conversion and the user's LC_TIME locale, which
 * is looked up once and kept. Sorting compares numbers for number and date columns and case-folded
 * text for text columns.
 */
#include "browser/DetailRows.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

#include "database/RecordSet.h"
#include "database/ValueFormats.h"
#include "platform/CaseFold.h"
#include "talk/Messages.h"

// ---- Columns ------------------------------------------------------------------

std::string ColumnHeading(const std::vector<CListColumn>& columns, int index) {
  // An index outside the table gives the column-error text rather than failing.
  if (index < 0 || size_t(index) >= columns.size()) return FormatString(kTextColumnError);
  // Columns without a heading (0) have an empty one.
  if (columns[size_t(index)].heading == 0) return "";
  return FormatString(columns[size_t(index)].heading);
}

EColumnKind ColumnKind(const std::vector<CListColumn>& columns, int index) {
  // An index outside the table has no kind, so CellLess treats its cells as never less.
  if (index < 0 || size_t(index) >= columns.size()) return EColumnKind::kNone;
  return columns[size_t(index)].kind;
}

// ---- Cell formats -------------------------------------------------------------

std::optional<uint64_t> StoredSize(int32_t stored) {
  // Any other negative value is read as unsigned 32-bit, so -2 becomes 4294967294.
  if (stored == -1) return std::nullopt;
  return uint64_t(uint32_t(stored));
}

std::string SizeCellText(std::optional<uint64_t> size, const CListFormat& format) {
  if (!size) return "";
  if (!format.kilobytes) return std::to_string(*size);
  // Kilobytes round up and use 1000 bytes: 1500 gives 2, 1000 gives 1, and 0 gives 0.
  const std::string digits = std::to_string(*size / 1000 + (*size % 1000 != 0 ? 1 : 0));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each group of three digits counted from the right: 1234567 bytes
    // gives 1235, then "1,235KB" when thousands is ",".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += format.thousands;
    out += digits[i];
  }
  return out + "KB";
}

namespace {

// The user's time locale, looked up once; null when it cannot be made.
locale_t UserTimeLocale() {
  // Made once, falling back to the C locale; if both fail it stays null, and date text then comes
  // out empty and parsing fails.
  static const locale_t user = [] {
    locale_t l = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    return l ? l : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }();
  return user;
}

// The user's date and time formats, the year always with its century (a
// two-digit year would not read back as the same date).
struct CDateFormats {
  std::string date = "%x";
  std::string dateTime = "%x %X";
};
const CDateFormats& UserDateFormats() {
  static const CDateFormats formats = [] {
    CDateFormats f;
    locale_t user = UserTimeLocale();
    const char* date = user ? ::nl_langinfo_l(D_FMT, user) : nullptr;
    const char* time = user ? ::nl_langinfo_l(T_FMT, user) : nullptr;
    if (date && *date && time && *time) {
      f.date = date;
      // Each %y becomes %Y, so "%m/%d/%y" becomes "%m/%d/%Y". The locale's formats are used only
      // when both the date and the time format are non-empty; otherwise the %x and %X defaults
      // stay.
      for (size_t at = f.date.find("%y"); at != std::string::npos; at = f.date.find("%y", at + 2)) f.date[at + 1] = 'Y';
      f.dateTime = f.date + " " + time;
    }
    return f;
  }();
  return formats;
}

std::tm TmOf(const CivilTime& t) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0; tm_isdst -1 leaves daylight time undecided.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  // The weekday, for formats that name it (days since Sunday; 1899-12-30
  // was a Saturday).
  long days = long(std::floor(OleDateFromCivil(CivilTime{t.year, t.month, t.day, 0, 0, 0})));
  // Day 0 gives (0+6)%7 = 6, a Saturday; the added 7 and second %7 keep days before 1899 in range,
  // so day -7 gives -1, then 6.
  tm.tm_wday = int(((days + 6) % 7 + 7) % 7);
  return tm;
}

}  // namespace

std::string DateCellText(double oleDate) {
  CivilTime t;
  // A zero date counts as no date and gives empty text, as does a value that cannot be converted.
  if (oleDate == 0 || !CivilFromOleDate(oleDate, t)) return "";
  const std::tm tm = TmOf(t);
  // At exactly midnight only the date is shown.
  const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0;
  char buffer[256];
  locale_t user = UserTimeLocale();
  const CDateFormats& formats = UserDateFormats();
  size_t n = user ? ::strftime_l(buffer, sizeof buffer, (midnight ? formats.date : formats.dateTime).c_str(), &tm, user)
                  : 0;
  return std::string(buffer, n);
}

bool ParseDateCellText(std::string_view text, double& oleDate) {
  locale_t user = UserTimeLocale();
  const std::string s(text);
  const CDateFormats& formats = UserDateFormats();
  // The date and time form is tried before the date alone. Trailing spaces are allowed, but any
  // other leftover text moves on to the next form.
  for (const std::string* form : {&formats.dateTime, &formats.date}) {
    std::tm tm{};
    const char* end = user ? ::strptime_l(s.c_str(), form->c_str(), &tm, user) : nullptr;
    if (!end) continue;
    while (*end == ' ') ++end;
    if (*end) continue;
    // Fields a format does not set stay 0 from tm{}, so a date with no time reads as midnight.
    CivilTime t{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    // An invalid date fails at once without trying the remaining form.
    if (!IsValidCivil(t)) return false;
    oleDate = OleDateFromCivil(t);
    return true;
  }
  return false;
}

// ---- Rows -----------------------------------------------------------------------

std::string CExplorerListRow::AsText(int columns, const CListFormat& format) const {
  // Columns are joined by tabs, with no tab after the last one.
  std::string line;
  for (int c = 0; c < columns; ++c) {
    if (c) line += '\t';
    line += GetColumnText(c, format);
  }
  return line;
}

bool CellLess(const CExplorerListRow& a, const CExplorerListRow& b, int column, EColumnKind kind,
              const CListFormat& format) {
  const CCellValue x = a.GetCell(column, format);
  const CCellValue y = b.GetCell(column, format);
  switch (kind) {
    case EColumnKind::kNumber:
    case EColumnKind::kDate:
      // Cells with no number sort first: a missing y is never greater, and a missing x is less
      // than any present y; two missing numbers count as equal.
      if (!y.number) return false;
      if (!x.number) return true;
      return *x.number < *y.number;
    case EColumnKind::kText: return CompareNoCase(x.text, y.text) < 0;
    // Float cells are compared by parsing their text; text that does not parse reads as 0.
    case EColumnKind::kFloat: return std::strtod(x.text.c_str(), nullptr) < std::strtod(y.text.c_str(), nullptr);
    case EColumnKind::kNone: break;
  }
  return false;
}

Status CDelvaneListRow::DeleteFromDatabase() {
  if (!m_set) return Status::NotSupported("this row has no record");
  // The set is moved to the row's bookmark first, so Delete removes this row's record and not
  // whichever record is current.
  Status s = m_set->SetBookmark(m_bookmark);
  if (s) s = m_set->Delete();
  return s;
}

// ---- File rows ----------------------------------------------------------------

namespace {

constexpr EColumnKind kNum = EColumnKind::kNumber;
constexpr EColumnKind kTxt = EColumnKind::kText;
constexpr EColumnKind kDat = EColumnKind::kDate;

// What a file column shows.
enum class EFileField { kName, kSize, kAttrib, kDate, kVersion, kCrc };
// A file column's heading and kind, the field it shows, and whether it reads the after state.
struct CFileColumn {
  CListColumn column;
  EFileField field;
  bool after;
};

// Each table starts with the file name. In the both table the before and after columns of each
// field sit side by side.
const std::vector<CFileColumn>& FileColumnFields(EFileColumns which) {
  static const std::vector<CFileColumn> after = {
      {{kTextFileName, kTxt}, EFileField::kName, true},       {{kTextSizeAfter, kNum}, EFileField::kSize, true},
      {{kTextAttribAfter, kTxt}, EFileField::kAttrib, true},  {{kTextDateAfter, kDat}, EFileField::kDate, true},
      {{kTextVersionAfter, kTxt}, EFileField::kVersion, true}, {{kTextCrcAfter, kTxt}, EFileField::kCrc, true}};
  static const std::vector<CFileColumn> before = {
      {{kTextFileName, kTxt}, EFileField::kName, false},        {{kTextSizeBefore, kNum}, EFileField::kSize, false},
      {{kTextAttribBefore, kTxt}, EFileField::kAttrib, false},  {{kTextDateBefore, kDat}, EFileField::kDate, false},
      {{kTextVersionBefore, kTxt}, EFileField::kVersion, false}, {{kTextCrcBefore, kTxt}, EFileField::kCrc, false}};
  static const std::vector<CFileColumn> both = {
      {{kTextFileName, kTxt}, EFileField::kName, false},        {{kTextSizeBefore, kNum}, EFileField::kSize, false},
      {{kTextSizeAfter, kNum}, EFileField::kSize, true},        {{kTextAttribBefore, kTxt}, EFileField::kAttrib, false},
      {{kTextAttribAfter, kTxt}, EFileField::kAttrib, true},    {{kTextDateBefore, kDat}, EFileField::kDate, false},
      {{kTextDateAfter, kDat}, EFileField::kDate, true},        {{kTextVersionBefore, kTxt}, EFileField::kVersion, false},
      {{kTextVersionAfter, kTxt}, EFileField::kVersion, true},  {{kTextCrcBefore, kTxt}, EFileField::kCrc, false},
      {{kTextCrcAfter, kTxt}, EFileField::kCrc, true}};
  switch (which) {
    case EFileColumns::kAfter: return after;
    case EFileColumns::kBefore: return before;
    case EFileColumns::kBoth: break;
  }
  return both;
}

template <class Fields>
std::vector<CListColumn> ColumnsOf(const Fields& fields) {
  std::vector<CListColumn> columns;
  for (const auto& f : fields) columns.push_back(f.column);
  return columns;
}

}  // namespace

const std::vector<CListColumn>& FileColumns(EFileColumns which) {
  // Built once from the field tables, so the headings match the order CFileRow::GetCell reads.
  static const std::vector<CListColumn> after = ColumnsOf(FileColumnFields(EFileColumns::kAfter));
  static const std::vector<CListColumn> before = ColumnsOf(FileColumnFields(EFileColumns::kBefore));
  static const std::vector<CListColumn> both = ColumnsOf(FileColumnFields(EFileColumns::kBoth));
  switch (which) {
    case EFileColumns::kAfter: return after;
    case EFileColumns::kBefore: return before;
    case EFileColumns::kBoth: break;
  }
  return both;
}

CCellValue CFileRow::GetCell(int column, const CListFormat& format) const {
  const std::vector<CFileColumn>& fields = FileColumnFields(m_columns);
  // GetCell reads the same field table FileColumns is built from, so column indexes match the
  // headings.
  if (column < 0 || size_t(column) >= fields.size()) return {kUnknownCell, std::nullopt};
  const CFileColumn& f = fields[size_t(column)];
  const CFileState& state = f.after ? m_after : m_before;
  switch (f.field) {
    // With full paths the directory and name are joined with no separator added here.
    case EFileField::kName: return {m_fullPath ? m_directory + m_name : m_name, std::nullopt};
    case EFileField::kSize:
      // The sort value is the size in bytes even when the text shows kilobytes.
      return {SizeCellText(state.size, format), state.size ? std::optional<double>(double(*state.size)) : std::nullopt};
    case EFileField::kAttrib: return {state.attrib, std::nullopt};
    case EFileField::kDate:
      // A zero date has no sort value, and its text is empty.
      return {DateCellText(state.date), state.date != 0 ? std::optional<double>(state.date) : std::nullopt};
    case EFileField::kVersion: return {state.version, std::nullopt};
    case EFileField::kCrc: return {state.crc, std::nullopt};
  }
  return {kUnknownCell, std::nullopt};
}

// ---- Registry rows --------------------------------------------------------------

const std::vector<CListColumn>& RegistryColumns(ERegistryColumns which) {
  static const std::vector<CListColumn> one = {{kTextKey, kTxt}, {kTextValue, kTxt}, {kTextData, kTxt}};
  static const std::vector<CListColumn> both = {
      {kTextKey, kTxt}, {kTextValue, kTxt}, {kTextDataBefore, kTxt}, {kTextDataAfter, kTxt}};
  // kAfter and kBefore share the three-column table; only kBoth has separate before and after
  // data.
  return which == ERegistryColumns::kBoth ? both : one;
}

std::string CRegistryRowBase::GetPreData() const {
  // A kAfter row has no pre state, so the kNoPreData marker is returned in place of m_pre.
  return m_columns == ERegistryColumns::kAfter ? std::string(kNoPreData) : m_pre;
}

std::string CRegistryRowBase::GetPostData() const {
  // A kBefore row has no post state, so the kNoPostData marker is returned in place of m_post.
  return m_columns == ERegistryColumns::kBefore ? std::string(kNoPostData) : m_post;
}

CCellValue CRegistryRowBase::GetCell(int column, const CListFormat&) const {
  switch (column) {
    case 0: return {m_key, std::nullopt};
    case 1: return {m_valueName, std::nullopt};
    case 2:
      // Column 2 shows the post data in an after-only list, and the pre data in before-only and
      // both lists.
      return {ReadableRegistryValue(m_columns == ERegistryColumns::kAfter ? m_post : m_pre), std::nullopt};
    case 3:
      // Column 3 exists only in a both list; elsewhere it falls through to the unknown cell.
      if (m_columns == ERegistryColumns::kBoth) return {ReadableRegistryValue(m_post), std::nullopt};
      break;
    default: break;
  }
  return {kUnknownCell, std::nullopt};
}

// ---- INI rows ---------------------------------------------------------------------

const std::vector<CListColumn>& IniColumns(EIniColumns which) {
  // The full table; the file and section tables drop leading columns from it, which
  // CIniRow::GetCell relies on.
  static const std::vector<CListColumn> all = {{kTextIniFileName, kTxt},
                                               {kTextIniSection, kTxt},
                                               {kTextIniItem, kTxt},
                                               {kTextIniBefore, kTxt},
                                               {kTextIniAfter, kTxt}};
  static const std::vector<CListColumn> file = {
      {kTextIniSection, kTxt}, {kTextIniItem, kTxt}, {kTextIniBefore, kTxt}, {kTextIniAfter, kTxt}};
  static const std::vector<CListColumn> section = {{kTextIniItem, kTxt}, {kTextIniBefore, kTxt}, {kTextIniAfter, kTxt}};
  switch (which) {
    case EIniColumns::kAll: return all;
    case EIniColumns::kFile: return file;
    case EIniColumns::kSection: break;
  }
  return section;
}

CCellValue CIniRow::GetCell(int column, const CListFormat&) const {
  // The columns a list leaves out come first in the full set.
  const int skipped = m_columns == EIniColumns::kAll ? 0 : m_columns == EIniColumns::kFile ? 1 : 2;
  const std::string* cells[] = {&m_file, &m_section, &m_item, &m_pre, &m_post};
  const int index = column + skipped;
  // Negative columns and columns past the last of the five cells give the unknown cell.
  if (column < 0 || index >= 5) return {kUnknownCell, std::nullopt};
  return {*cells[index], std::nullopt};
}
