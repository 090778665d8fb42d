// The rows of the detail lists: what a report item (TreeItem.h) shows beside
// the tree. Every report item has an ordered set of columns, each with a
// heading (a text of the language library) and a comparison kind that says
// how the column sorts; its rows answer the text of each cell.
//
// Rows read from the install database keep the bookmark (rowid) of their
// record in the record set they came from, so that deleting or editing a
// row changes exactly that record. Values are kept as read: cells are
// formatted when asked for (CListFormat), and sorting compares the values,
// not their texts.
//
// Nothing here knows the window system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/RegistryScript.h"  // kNoPreData, kNoPostData
#include "platform/Status.h"

class CRecordSet;

// How a column sorts (and aligns: numbers right, everything else left).
enum class EColumnKind : int { kNumber = 1, kText = 2, kDate = 3, kFloat = 4, kNone = 5 };

struct CListColumn {
  uint32_t heading = 0;  // text number
  EColumnKind kind = EColumnKind::kText;
};

// Texts of the lists.
enum DetailListText : uint32_t {
  kTextColumnError = 50068,    // a heading outside the column set
  kTextDeleteRows = 50069,     // %d rows, %s = "s " or " "
  kTextFileName = 50070,
  kTextSizeAfter = 50071,
  kTextAttribAfter = 50072,
  kTextDateAfter = 50073,
  kTextVersionAfter = 50074,
  kTextKey = 50076,
  kTextValue = 50077,
  kTextData = 50078,
  kTextDataBefore = 50079,
  kTextDataAfter = 50080,
  kTextSizeBefore = 50097,
  kTextAttribBefore = 50099,
  kTextDateBefore = 50101,
  kTextVersionBefore = 50103,
  kTextIniItem = 50116,
  kTextIniBefore = 50117,
  kTextIniAfter = 50118,
  kTextIniFileName = 50120,
  kTextIniSection = 50121,
  kTextCrcBefore = 62458,
  kTextCrcAfter = 62459,
};

// The heading of column index of a set: text 50068 outside the set.
std::string ColumnHeading(const std::vector<CListColumn>& columns, int index);
// The kind of column index; kNone outside the set.
EColumnKind ColumnKind(const std::vector<CListColumn>& columns, int index);

// How cells show sizes: in bytes, or in kilobytes (rounded up, with the
// user's thousands separator, which may be more than one byte).
struct CListFormat {
  bool kilobytes = false;
  std::string thousands = ",";
};

// The size cell: "" without a size; the bytes ("%llu"); or, in kilobytes,
// the size divided by 1000 and rounded up, grouped by threes with the
// separator, followed by "KB" (1234567 bytes give 1.235KB with a full stop).
std::string SizeCellText(std::optional<uint64_t> size, const CListFormat& format);
// The stored size column: -1 means none; every other value is the size's
// low 32 bits (a file of 3 GB is stored negative and read back right).
std::optional<uint64_t> StoredSize(int32_t stored);
// The date cell of a stored date (an OLE date of local time): "" for zero;
// else the date and time as the user's locale (LC_TIME) writes them, the
// date alone at midnight.
std::string DateCellText(double oleDate);
// Reads a date cell back (both forms); false when the text is no date in
// the user's locale.
bool ParseDateCellText(std::string_view text, double& oleDate);

// The value of a cell: its text, and for number and date columns the value
// it sorts by (none for an empty cell, which sorts first).
struct CCellValue {
  std::string text;
  std::optional<double> number;
};

// The text of a cell the row does not have.
inline constexpr char kUnknownCell[] = "<UNKNOWN>";

class CExplorerListRow {
 public:
  virtual ~CExplorerListRow() = default;
  virtual CCellValue GetCell(int column, const CListFormat& format) const = 0;
  std::string GetColumnText(int column, const CListFormat& format) const { return GetCell(column, format).text; }
  // The image of the row in the list; -1 for none.
  virtual int GetImageIndex() const { return -1; }
  // Deletes the row's record; NotSupported for rows of no record.
  virtual Status DeleteFromDatabase() { return Status::NotSupported("this row cannot be deleted"); }
  // The row as one line of text: its cells separated by tabs (the clipboard).
  std::string AsText(int columns, const CListFormat& format) const;
};

// True when row a sorts before row b in column (ascending) by the kind:
// numbers and dates by value (empty cells first), texts ignoring letter
// case, floating-point texts by their number; kNone orders nothing.
bool CellLess(const CExplorerListRow& a, const CExplorerListRow& b, int column, EColumnKind kind,
              const CListFormat& format);

// A row read from a record set of the install database.
class CDelvaneListRow : public CExplorerListRow {
 public:
  CDelvaneListRow(CRecordSet* set, int64_t bookmark) : m_set(set), m_bookmark(bookmark) {}
  CRecordSet* GetRecordSet() const { return m_set; }
  int64_t GetBookmark() const { return m_bookmark; }
  void SetSource(CRecordSet* set, int64_t bookmark) {
    m_set = set;
    m_bookmark = bookmark;
  }
  // Moves the record set to the row's record and deletes it.
  Status DeleteFromDatabase() override;

 private:
  CRecordSet* m_set;
  int64_t m_bookmark;
};

// ---- Files -----------------------------------------------------------------

// One state of a file (before or after the installation) as stored.
struct CFileState {
  std::optional<uint64_t> size;
  std::string attrib;
  double date = 0;  // 0: none
  std::string version;
  std::string crc;
};

// Which states a file list shows: after (added), before (deleted) or both.
enum class EFileColumns { kAfter, kBefore, kBoth };

// The columns of the file lists.
const std::vector<CListColumn>& FileColumns(EFileColumns which);

// A file of an installation. The added, deleted and modified categories and
// their directories make it from the rows of their table.
class CFileRow : public CDelvaneListRow {
 public:
  enum class ETable { kAdded, kDeleted, kUpdated };

  CFileRow(CRecordSet* set, int64_t bookmark, ETable table, EFileColumns columns, bool fullPath)
      : CDelvaneListRow(set, bookmark), m_table(table), m_columns(columns), m_fullPath(fullPath) {}

  CCellValue GetCell(int column, const CListFormat& format) const override;
  // 0 for a modified file whose contents before and after are stored.
  int GetImageIndex() const override { return m_detailStored ? 0 : -1; }

  ETable GetTable() const { return m_table; }
  // The directory with a trailing backslash ("\" when its key is unknown).
  const std::string& GetDirectory() const { return m_directory; }
  const std::string& GetName() const { return m_name; }
  int32_t GetDirectoryKey() const { return m_directoryKey; }
  bool HasStoredContents() const { return m_detailStored; }
  const CFileState& Before() const { return m_before; }
  const CFileState& After() const { return m_after; }

  void SetLocation(std::string directory, int32_t key, std::string name) {
    m_directory = std::move(directory);
    m_directoryKey = key;
    m_name = std::move(name);
  }
  void SetStates(const CFileState& before, const CFileState& after) {
    m_before = before;
    m_after = after;
  }
  void SetStoredContents(bool stored) { m_detailStored = stored; }

 private:
  ETable m_table;
  EFileColumns m_columns;
  bool m_fullPath;
  std::string m_directory;
  int32_t m_directoryKey = -1;
  std::string m_name;
  CFileState m_before;
  CFileState m_after;
  bool m_detailStored = false;
};

// ---- Registry ----------------------------------------------------------------

// Which data a registry list shows: after (added), before (deleted), both.
enum class ERegistryColumns { kAfter, kBefore, kBoth };
const std::vector<CListColumn>& RegistryColumns(ERegistryColumns which);

// A registry value (or key) of an installation: a RegistryUpdate row.
class CRegistryRowBase : public CDelvaneListRow {
 public:
  CRegistryRowBase(CRecordSet* set, int64_t bookmark, ERegistryColumns columns)
      : CDelvaneListRow(set, bookmark), m_columns(columns) {}

  CCellValue GetCell(int column, const CListFormat& format) const override;
  // 1 added, 2 modified, 3 deleted (update_type).
  int GetChangeKind() const { return m_kind; }
  // The stored data texts; an added row has no data before and a deleted
  // row none after (kNoPreData, kNoPostData).
  std::string GetPreData() const;
  std::string GetPostData() const;
  const std::string& GetKeyName() const { return m_key; }
  const std::string& GetValueName() const { return m_valueName; }
  // The stored texts, whatever the columns.
  const std::string& StoredPreData() const { return m_pre; }
  const std::string& StoredPostData() const { return m_post; }
  ERegistryColumns GetColumns() const { return m_columns; }

  void SetValues(int kind, std::string key, std::string valueName, std::string pre, std::string post) {
    m_kind = kind;
    m_key = std::move(key);
    m_valueName = std::move(valueName);
    m_pre = std::move(pre);
    m_post = std::move(post);
  }

 private:
  ERegistryColumns m_columns;
  int m_kind = 1;
  std::string m_key;
  std::string m_valueName;
  std::string m_pre;
  std::string m_post;
};

// ---- INI files ---------------------------------------------------------------

// How much of an INI item's place a list shows: file and section (all INI
// changes), the section (one file), or the item alone (one section).
enum class EIniColumns { kAll, kFile, kSection };
const std::vector<CListColumn>& IniColumns(EIniColumns which);

class CIniRow : public CDelvaneListRow {
 public:
  CIniRow(CRecordSet* set, int64_t bookmark, EIniColumns columns) : CDelvaneListRow(set, bookmark), m_columns(columns) {}
  CCellValue GetCell(int column, const CListFormat& format) const override;
  void SetValues(std::string file, std::string section, std::string item, std::string pre, std::string post) {
    m_file = std::move(file);
    m_section = std::move(section);
    m_item = std::move(item);
    m_pre = std::move(pre);
    m_post = std::move(post);
  }

 private:
  EIniColumns m_columns;
  std::string m_file;
  std::string m_section;
  std::string m_item;
  std::string m_pre;
  std::string m_post;
};
