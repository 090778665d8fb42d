// Record sets over one table of an install database, with the operations the
// table-access classes (DAOTables.h) and their callers use: open with a Jet
// filter and sort (JetFilter.h), MoveFirst/Next/Prev/Last, IsBOF/IsEOF,
// field access by name and index, AddNew/Edit/Update/Delete, Requery,
// bookmarks and the record count.
//
// A record set is a dynaset: Open and Requery select the rows (their rowids,
// read in pages as the set is walked, so opening a large table costs no more
// than a small one), and each row is read from the table when it becomes
// current, so changes made elsewhere show. Rows added through the set join
// the selection at its end; deleted rows leave it. Bookmarks are rowids.
// After Open and Requery the first row is current (or IsEOF when none).
//
// Values are checked both ways: a text longer than its column's declared
// length is refused by Update with a message naming the column (never cut),
// and a stored value that does not fit its column's type (a damaged or
// hostile file) makes the move fail with a message naming table, row and
// column. Nothing here throws; every operation that can fail returns Status.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/DBValue.h"
#include "database/Database.h"
#include "database/JetFilter.h"
#include "platform/Status.h"

class CRecordSet;

// A member of a table-access class bound to one column by name: it reads and
// writes the record set's current row. Assign after AddNew or Edit; Update
// stores. Until it is bound and the set is open it reads as null and ignores
// writes. Each field class names the column type it binds to (kType).
class CBoundField {
 public:
  CBoundField(const CBoundField&) = delete;
  CBoundField& operator=(const CBoundField&) = delete;
  // Binds the field to the column of set with this name, once, before the
  // set's first Open (DAOBaseSet.h binds from the column table). Open fails
  // when the table lacks the column, unless it is optional: then the field
  // reads as null and ignores writes.
  void Bind(CRecordSet& set, const char* column, bool optional = false);
  bool IsNull() const;
  void SetNull();
  const char* Column() const { return m_column; }
  FieldType Type() const { return m_type; }

 protected:
  explicit CBoundField(FieldType type) : m_type(type) {}
  const CDBValue* Value() const;
  CDBValue* MutableValue();

 private:
  friend class CRecordSet;
  CRecordSet* m_set = nullptr;
  const char* m_column = "";
  FieldType m_type;
  bool m_optional = false;
  int m_index = -1;
};

class CLongField : public CBoundField {
 public:
  static constexpr FieldType kType = FieldType::kLong;
  CLongField() : CBoundField(kType) {}
  int32_t Get() const;
  operator int32_t() const { return Get(); }
  CLongField& operator=(int32_t v);
};

// Text(n) columns; Memo columns through CMemoField.
class CTextField : public CBoundField {
 public:
  static constexpr FieldType kType = FieldType::kText;
  CTextField() : CBoundField(kType) {}
  const std::string& Get() const;
  operator const std::string&() const { return Get(); }
  CTextField& operator=(std::string_view v);

 protected:
  explicit CTextField(FieldType type) : CBoundField(type) {}
};

class CMemoField : public CTextField {
 public:
  static constexpr FieldType kType = FieldType::kMemo;
  CMemoField() : CTextField(kType) {}
  using CTextField::operator=;
};

// Date columns: an OLE date (ValueFormats.h).
class CDateField : public CBoundField {
 public:
  static constexpr FieldType kType = FieldType::kDate;
  CDateField() : CBoundField(kType) {}
  double Get() const;
  operator double() const { return Get(); }
  CDateField& operator=(double oleDate);
};

class CBoolField : public CBoundField {
 public:
  static constexpr FieldType kType = FieldType::kBoolean;
  CBoolField() : CBoundField(kType) {}
  bool Get() const;
  operator bool() const { return Get(); }
  CBoolField& operator=(bool v);
};

class CRecordSet {
 public:
  enum class EditMode { kNone, kEdit, kAddNew };

  explicit CRecordSet(CDatabase& db);
  virtual ~CRecordSet();
  CRecordSet(const CRecordSet&) = delete;
  CRecordSet& operator=(const CRecordSet&) = delete;

  // Opens the set on a table: "[table]", "table" or "select * from table";
  // empty means GetDefaultSQL(). Selects with the current filter and sort.
  virtual Status Open(std::string_view source = {});
  // Closes the set; a pending AddNew or Edit is dropped.
  void Close();
  bool IsOpen() const { return m_open; }
  // The source Open uses when given none.
  virtual std::string GetDefaultSQL() const { return ""; }
  const std::string& GetTableName() const { return m_table; }
  CDatabase* GetDatabase() const { return m_database; }

  // The Jet filter and sort order; they take effect at the next Requery.
  void SetFilter(std::string filter) { m_filter = std::move(filter); }
  const std::string& GetFilter() const { return m_filter; }
  void SetSort(std::string sort) { m_sort = std::move(sort); }
  const std::string& GetSort() const { return m_sort; }
  // Selects the rows again with the current filter and sort.
  virtual Status Requery();
  // The translated filter of the last Requery (SQL and bound values); empty
  // after Close, a rollback or DeleteSelection.
  const CSqlCondition& GetCondition() const { return m_selection.condition; }

  bool IsBOF() const;
  bool IsEOF() const;
  // Moves make a pending AddNew or Edit void.
  virtual Status MoveFirst();
  virtual Status MoveNext();
  Status MovePrev();
  Status MoveLast();
  // The number of rows in the selection, added rows included, deleted rows
  // not (reads the remaining keys of the selection).
  Status GetRecordCount(int64_t& count);

  // Starts a new row (every field null); Update stores it at the end of the
  // selection and makes the row current before AddNew current again.
  virtual Status AddNew();
  // Starts changing the current row, read afresh from the table.
  virtual Status Edit();
  // Stores the new row, or the fields of the changed row that were set since
  // Edit (other fields keep what is stored, also what others stored meanwhile).
  virtual Status Update();
  // Drops a pending AddNew or Edit.
  void CancelUpdate();
  // Deletes the current row; afterwards there is no current row until a move.
  virtual Status Delete();
  // Deletes every row of the selection (selected again first, so that it
  // holds what the filter selects now).
  Status DeleteSelection();
  EditMode GetEditMode() const { return m_mode; }

  // Reading ahead: while the set walks forward (MoveFirst, MoveNext), the
  // rows that follow are read in runs of this many with one query instead
  // of one query each; 0 (the default) reads each row when it becomes
  // current. A row read ahead shows what the file held when its run was
  // read; writing through the set drops what was read ahead.
  void SetReadAhead(size_t rows) {
    m_readAhead = rows;
    m_ahead.clear();
  }
  // The current row's bookmark (its rowid).
  Status GetBookmark(int64_t& bookmark) const;
  // Makes the row with this bookmark current; it must be in the selection.
  Status SetBookmark(int64_t bookmark);
  // The bookmark of the row most recently stored by Update (0 when none).
  int64_t GetLastModifiedBookmark() const { return m_lastModified; }

  // Columns in table order.
  int GetFieldCount() const { return int(m_fields.size()); }
  const CFieldDef& GetFieldInfo(int index) const { return m_fields[size_t(index)]; }
  // The index of a column (ignoring letter case), or -1.
  int FindField(std::string_view name) const;
  // Reads a field of the current row (or of the row being added or edited).
  virtual Status GetFieldValue(std::string_view name, CDBValue& out) const;
  Status GetFieldValue(int index, CDBValue& out) const;
  // Sets a field of the row being added or edited, converted to the
  // column's type (ConvertForColumn).
  Status SetFieldValue(std::string_view name, const CDBValue& value);
  Status SetFieldValue(int index, const CDBValue& value);

 protected:
  // Trailing white space of every text is removed when a row is read and
  // before it is stored (the table-access classes ask for this).
  void SetTrimText(bool trim) { m_trimText = trim; }
  // Called after a row was read into the current row.
  virtual void OnRowLoaded() {}
  CDBValue& FieldBuffer(int index) { return m_values[size_t(index)]; }
  // Checks the row being added or edited before it is stored (texts trimmed
  // when asked, lengths against the columns); Update runs it too.
  Status CheckRow();
  // The most characters a text column takes: its declared length, unless the
  // table-access class knows the column to take more (files made before the
  // column was widened keep their declaration; SQLite stores any length).
  virtual int TextLimit(const CFieldDef& field) const { return field.size; }
  bool HasRowBuffer() const { return m_selection.haveRow || m_mode != EditMode::kNone; }

 private:
  friend class CDatabase;
  friend class CBoundField;
  struct Key {
    int64_t rowid;
    bool deleted;
  };
  // What Open or Requery selected and where the set stands in it. It starts
  // afresh as a whole: a new value is assigned, never field by field.
  struct Selection {
    CSqlCondition condition;  // the filter, translated
    std::string orderBy;      // the sort, translated
    int64_t maxRowid = 0;     // the query sees no row added after it started
    std::vector<Key> keys;    // selected by the query, in order
    std::vector<Key> added;   // added through this set after the query
    bool keysComplete = true;
    bool firstPage = true;
    int64_t lastKey = 0;      // the last rowid read from the query
    size_t pageSize = 0;
    bool stale = false;       // forgotten after a rollback: select again
    int64_t pos = -1;         // position in keys then added; -1 = before the first
    int64_t deletedCount = 0;
    bool haveRow = false;     // the row buffer holds the row at pos

    // No rows: at the start and the end at once.
    static Selection Empty() {
      Selection empty;
      empty.pos = 0;
      return empty;
    }
    // What a rollback leaves: no rows, and moves refused until selected again.
    static Selection Forgotten() {
      Selection forgotten = Empty();
      forgotten.stale = true;
      return forgotten;
    }
  };

  Status CheckOpen(const char* what) const;
  // The refusal of a move within a selection a rollback ended.
  Status StaleSelection() const;
  Status Select();
  void ForgetSelection();
  void DropPendingEdit(bool reload);
  size_t KeyCount() const { return m_selection.keys.size() + m_selection.added.size(); }
  Key& KeyAt(size_t pos) {
    std::vector<Key>& keys = m_selection.keys;
    return pos < keys.size() ? keys[pos] : m_selection.added[pos - keys.size()];
  }
  void MarkDeleted(Key& key);
  Status FetchKeys(size_t wanted);
  Status FetchAllKeys();
  Status EnsureKey(size_t pos, bool& exists);
  Status LoadRow(int64_t rowid, bool& found);
  // Converts the columns of the statement's row (from column first on) into
  // values; Corruption naming the column when one does not fit its type.
  Status ReadValues(sqlite3_stmt* stmt, int first, int64_t rowid, std::vector<CDBValue>& values) const;
  // True when the row was read ahead (it then becomes the current row).
  bool TakeReadAhead(int64_t rowid);
  Status FillReadAhead(int64_t rowid);
  Status SettleForward(int64_t pos);
  Status SettleBackward(int64_t pos);
  Status PrepareStatements();
  std::string Where(const char* extra) const;

  CDatabase* m_database;
  bool m_open = false;
  bool m_trimText = false;
  std::string m_table;
  std::string m_rowid = "rowid";  // the name that reaches the rowid in this table
  std::vector<CFieldDef> m_fields;
  std::vector<CBoundField*> m_bindings;
  std::string m_filter;
  std::string m_sort;

  CStatement m_keyQuery;
  std::string m_keySql;  // the SQL m_keyQuery was prepared from
  CStatement m_maxQuery;
  CStatement m_rowQuery;
  CStatement m_insert;
  // UPDATE statements by the columns they store: Update writes only the
  // columns that were set, so columns it does not know stay as they are.
  std::map<std::vector<bool>, std::unique_ptr<CStatement>> m_updates;
  CStatement m_delete;

  Selection m_selection;
  EditMode m_mode = EditMode::kNone;
  std::vector<CDBValue> m_values;
  std::vector<bool> m_changed;    // the fields set since AddNew or Edit
  std::vector<CDBValue> m_saved;  // the current row while AddNew is pending
  bool m_savedHaveRow = false;
  int64_t m_lastModified = 0;
  // The rows read ahead, in rowid order, and the next one to use.
  size_t m_readAhead = 0;
  bool m_walkingForward = false;
  CStatement m_aheadQuery;
  std::string m_aheadSql;
  std::vector<std::pair<int64_t, std::vector<CDBValue>>> m_ahead;
  size_t m_aheadNext = 0;
};
