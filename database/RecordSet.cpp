/*
 * Opens one SQLite table as a navigable record set and keeps the current row in a buffer that
 * bound fields and GetFieldValue/SetFieldValue read and write by column index. Open turns the
 * source into a table name, checks each bound field against the column types, prepares the row,
 * insert, max and delete statements, then calls Select. Select records the largest rowid present
 * and builds a selection: a list of matching rowids that is read lazily in doubling pages when
 * unsorted, or whole when sorted. The Move calls settle on the next key whose row still exists and
 * load it, from a read-ahead run when walking forward. AddNew and Edit put the buffer in an edit
 * mode, and Update writes it with an insert or with an UPDATE cached per set of changed columns.
 */
#include "database/RecordSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

#include "database/SqlQuote.h"
#include "platform/CaseFold.h"

namespace {

// The first key page holds 64 rows, and each later page doubles up to kLargestPage: 64, 128, 256
// and so on to 8192, then 8192 from there on.
constexpr size_t kFirstPage = 64;
constexpr size_t kLargestPage = 8192;

// When a bound field is matched to a column, text and memo count as one kind.
bool IsStringType(FieldType type) { return type == FieldType::kText || type == FieldType::kMemo; }

// "[name]", "name" or "select * from name" (any letter case, blanks around).
bool ParseSource(std::string_view source, std::string& table) {
  // Strips blanks from both ends; the view it returns still points into the caller's text.
  auto trim = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  };
  // Matches a keyword at the front in any letter case, then strips it and the blanks after it. A
  // keyword must be followed by a blank or the end of the text, unless it ends in '*'. So "select
  // *from t" parses, but "select*from t" fails the select test and is then rejected as a name
  // because of the '*'.
  auto takeWord = [&](std::string_view& s, const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s.size() < n || !EqualsNoCase(s.substr(0, n), word)) return false;
    if (s.size() > n && !std::isspace(static_cast<unsigned char>(s[n])) && word[n - 1] != '*') return false;
    s = trim(s.substr(n));
    return true;
  };
  std::string_view s = trim(source);
  std::string_view rest = s;
  // Text that does not begin with "select" is kept whole and is checked as a table name.
  if (takeWord(rest, "select")) {
    if (!takeWord(rest, "*") || !takeWord(rest, "from")) return false;
    s = rest;
  }
  // A bracketed name may hold any character except ']', so "[my table]" gives "my table". A bare
  // name may hold only letters, digits and '_'.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    s = s.substr(1, s.size() - 2);
    if (s.find(']') != std::string_view::npos) return false;
  } else {
    for (char c : s) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
  }
  // Rejects "[]" and a source made only of "select * from".
  if (s.empty()) return false;
  table = std::string(s);
  return true;
}

}  // namespace

// ---- bound fields ----

void CBoundField::Bind(CRecordSet& set, const char* column, bool optional) {
  // Only the set and the column name are stored here. Open resolves m_index against the table's
  // columns, and Close resets it to -1.
  m_set = &set;
  m_column = column;
  m_optional = optional;
  set.m_bindings.push_back(this);
}

// Gives null when the field is not resolved (for example an optional column the table lacks), when
// the set is closed, or when there is no row buffer. The typed getters then fall back to 0, an
// empty string or false.
const CDBValue* CBoundField::Value() const {
  if (m_index < 0 || !m_set->m_open || !m_set->HasRowBuffer()) return nullptr;
  return &m_set->m_values[size_t(m_index)];
}

// Marks the column changed, so that Update puts it in the SET list of its UPDATE. This does not
// check HasRowBuffer or the edit mode.
CDBValue* CBoundField::MutableValue() {
  if (m_index < 0 || !m_set->m_open) return nullptr;
  m_set->m_changed[size_t(m_index)] = true;
  return &m_set->m_values[size_t(m_index)];
}

bool CBoundField::IsNull() const {
  const CDBValue* v = Value();
  return !v || v->IsNull();
}

void CBoundField::SetNull() {
  if (CDBValue* v = MutableValue()) v->SetNull();
}

int32_t CLongField::Get() const {
  const CDBValue* v = Value();
  return v ? v->AsLong() : 0;
}

CLongField& CLongField::operator=(int32_t value) {
  if (CDBValue* v = MutableValue()) v->SetLong(value);
  return *this;
}

const std::string& CTextField::Get() const {
  // The static empty string lets Get return a reference even when there is no value.
  static const std::string kEmpty;
  const CDBValue* v = Value();
  return v ? v->AsText() : kEmpty;
}

CTextField& CTextField::operator=(std::string_view value) {
  if (CDBValue* v = MutableValue()) v->SetText(value);
  return *this;
}

double CDateField::Get() const {
  const CDBValue* v = Value();
  return v ? v->AsDouble() : 0;
}

CDateField& CDateField::operator=(double oleDate) {
  if (CDBValue* v = MutableValue()) v->SetDate(oleDate);
  return *this;
}

bool CBoolField::Get() const {
  const CDBValue* v = Value();
  return v && v->AsBool();
}

CBoolField& CBoolField::operator=(bool value) {
  if (CDBValue* v = MutableValue()) v->SetBool(value);
  return *this;
}

// ---- CRecordSet ----

CRecordSet::CRecordSet(CDatabase& db) : m_database(&db) { db.Register(this); }

// Closing first finalizes the statements while the database is still registered.
CRecordSet::~CRecordSet() {
  Close();
  if (m_database) m_database->Unregister(this);
}

// The set counts as open only while the set itself is open and its database is still open.
Status CRecordSet::CheckOpen(const char* what) const {
  if (m_open && m_database && m_database->IsOpen()) return Status::Ok();
  return Status::InvalidArgument(std::string(what) + ": the record set is not open");
}

Status CRecordSet::Open(std::string_view source) {
  Close();
  if (!m_database || !m_database->IsOpen()) return Status::InvalidArgument("opening a record set: no database is open");
  // An empty source falls back to GetDefaultSQL.
  std::string text = source.empty() ? GetDefaultSQL() : std::string(source);
  std::string table;
  if (!ParseSource(text, table)) {
    return Status::InvalidArgument("a record set opens one whole table (\"[table]\" or \"select * from table\"), not \"" +
                                   text + "\"");
  }
  CTableDef def;
  Status s = m_database->GetTableDef(table, def);
  if (!s) return s;
  m_table = def.name;
  m_fields = std::move(def.fields);

  // A column may carry one of the rowid's names; take one it does not hide.
  m_rowid.clear();
  // Takes the first of these names that is not a column name. A table with a column named rowid
  // uses _rowid_; a table with all three as columns cannot be opened.
  for (const char* alias : {"rowid", "_rowid_", "oid"}) {
    if (FindField(alias) < 0) {
      m_rowid = alias;
      break;
    }
  }
  if (m_rowid.empty()) {
    s = Status::Corruption(m_database->GetPath() + ": table " + m_table + " hides its row numbers");
    Close();
    return s;
  }

  // Columns are found by case-insensitive name. A missing optional column leaves its binding at
  // -1, which Close set at the start of Open.
  for (CBoundField* b : m_bindings) {
    int index = FindField(b->m_column);
    if (index < 0 && b->m_optional) continue;
    const std::string where = "table " + m_table + " of " + m_database->GetPath();
    if (index < 0) {
      Close();
      return Status::Corruption(where + " has no column " + b->m_column);
    }
    const CFieldDef& f = m_fields[size_t(index)];
    // Types must match exactly, except that text and memo bindings fit either string column type.
    bool fits = f.type == b->m_type || (IsStringType(f.type) && IsStringType(b->m_type));
    if (!fits) {
      CFieldDef wanted{b->m_column, b->m_type, 0};
      // For a string binding the message asks for "text", whatever its own type is.
      std::string want = IsStringType(b->m_type) ? std::string("text") : TypeName(wanted);
      s = Status::Corruption(where + ": column " + f.name + " has type " + TypeName(f) + ", expected " + want);
      Close();
      return s;
    }
    b->m_index = index;
  }
  s = PrepareStatements();
  if (!s) {
    Close();
    return s;
  }
  // The buffers are sized to the columns before m_open is set, because Select and the bound fields
  // index them by column.
  m_values.assign(m_fields.size(), CDBValue());
  m_changed.assign(m_fields.size(), false);
  m_open = true;
  s = Select();
  // If the first selection fails, the set does not stay open.
  if (!s) Close();
  return s;
}

// Builds the four fixed statements with every column in table order. The insert's placeholders
// ?1..?n match the indexes of m_values, which Update binds in the same order. The rowid name goes
// in unquoted, since it is one of three fixed words.
Status CRecordSet::PrepareStatements() {
  std::string table = QuoteSqlIdentifier(m_table);
  std::string columns, placeholders;
  for (size_t i = 0; i < m_fields.size(); ++i) {
    if (i) {
      columns += ", ";
      placeholders += ", ";
    }
    columns += QuoteSqlIdentifier(m_fields[i].name);
    placeholders += "?" + std::to_string(i + 1);
  }
  const std::string what = "reading table " + m_table;
  Status s = m_rowQuery.Prepare(*m_database, "SELECT " + columns + " FROM " + table + " WHERE " + m_rowid + " = ?1", what);
  if (s) {
    s = m_insert.Prepare(*m_database, "INSERT INTO " + table + " (" + columns + ") VALUES (" + placeholders + ")",
                         "adding a row to table " + m_table);
  }
  if (s) {
    s = m_maxQuery.Prepare(*m_database, "SELECT max(" + m_rowid + ") FROM " + table, what);
  }
  if (s) {
    s = m_delete.Prepare(*m_database, "DELETE FROM " + table + " WHERE " + m_rowid + " = ?1",
                         "deleting a row of table " + m_table);
  }
  return s;
}

// Drops all statements, buffers and the selection. The bindings stay registered with the set, but
// their indexes go back to -1, so bound fields read as null until the next Open.
void CRecordSet::Close() {
  m_ahead.clear();
  m_aheadNext = 0;
  m_open = false;
  m_keyQuery.Finalize();
  m_keySql.clear();
  m_maxQuery.Finalize();
  m_rowQuery.Finalize();
  m_aheadQuery.Finalize();
  m_aheadSql.clear();
  m_insert.Finalize();
  m_updates.clear();
  m_changed.clear();
  m_delete.Finalize();
  for (CBoundField* b : m_bindings) b->m_index = -1;
  m_table.clear();
  m_fields.clear();
  m_values.clear();
  m_saved.clear();
  m_mode = EditMode::kNone;
  m_selection = Selection{};
}

// Always drops the read-ahead run. Only while open does it also discard a pending edit without
// reloading and replace the selection with Selection::Forgotten().
void CRecordSet::ForgetSelection() {
  m_ahead.clear();
  m_aheadNext = 0;
  if (!m_open) return;
  DropPendingEdit(false);
  m_keyQuery.Finalize();
  m_keySql.clear();
  m_selection = Selection::Forgotten();
}

// Linear, case-insensitive search; the first matching column wins, and -1 means no match.
int CRecordSet::FindField(std::string_view name) const {
  for (size_t i = 0; i < m_fields.size(); ++i) {
    if (EqualsNoCase(m_fields[i].name, name)) return int(i);
  }
  return -1;
}

// The extra condition is joined to the filter's SQL with AND. With no filter the result is just "
// WHERE " followed by the extra text.
std::string CRecordSet::Where(const char* extra) const {
  if (m_selection.condition.sql.empty()) return std::string(" WHERE ") + extra;
  return " WHERE " + m_selection.condition.sql + " AND " + extra;
}

Status CRecordSet::StaleSelection() const {
  return Status::InvalidArgument("table " + m_table + ": the selection ended with a rollback; select again");
}

Status CRecordSet::Requery() {
  Status s = CheckOpen("selecting rows");
  if (!s) return s;
  return Select();
}

// Rebuilds the selection from m_filter and m_sort. It discards the read-ahead and any pending edit
// without reloading, and ends on the first readable row.
Status CRecordSet::Select() {
  m_ahead.clear();
  m_aheadNext = 0;
  DropPendingEdit(false);
  if (m_keyQuery.IsPrepared()) {
    // Its texts are bound from the old condition, which goes now.
    m_keyQuery.Reset();
    sqlite3_clear_bindings(m_keyQuery.Handle());
  }
  m_selection = Selection{};

  // The translated filter supplies SQL and parameters, and the sort supplies an ORDER BY list. If
  // either fails, the selection becomes Empty and the message names the database and table.
  Status s = TranslateJetFilter(m_filter, m_fields, m_selection.condition);
  if (s) s = TranslateJetSort(m_sort, m_fields, m_selection.orderBy);
  if (!s) {
    m_selection = Selection::Empty();
    return Status::InvalidArgument(m_database->GetPath() + ", table " + m_table + ": " + s.Message());
  }

  // Rows added after this moment join the selection only through AddNew, so
  // the key query never sees a row twice.
  bool row = false;
  // The largest rowid now present becomes the selection's upper bound, and every key query binds
  // it.
  s = m_maxQuery.Step(row);
  if (!s) return s;
  bool empty = !row || m_maxQuery.ColumnIsNull(0);
  if (!empty) m_selection.maxRowid = m_maxQuery.ColumnInt64(0);
  m_maxQuery.Reset();
  // An empty table, or one whose max is null, ends with position 0 and no key query prepared.
  if (empty) {
    m_selection.pos = 0;
    return Status::Ok();
  }

  // Filter parameters take ?1..?n and the rowid bounds and limit follow them. With two filter
  // parameters, ?3 is the lower rowid, ?4 is maxRowid and ?5 is the page limit.
  const int n = int(m_selection.condition.params.size());
  const std::string table = QuoteSqlIdentifier(m_table);
  std::string sql;
  // Unsorted selections page through rowids above the last key seen. Sorted ones read every key in
  // one pass, with rowid breaking ties so the order is fixed.
  if (m_selection.orderBy.empty()) {
    sql = "SELECT " + m_rowid + " FROM " + table +
          Where((m_rowid + " > ?" + std::to_string(n + 1) + " AND " + m_rowid + " <= ?" + std::to_string(n + 2)).c_str()) +
          " ORDER BY " + m_rowid + " LIMIT ?" + std::to_string(n + 3);
  } else {
    sql = "SELECT " + m_rowid + " FROM " + table + Where((m_rowid + " <= ?" + std::to_string(n + 1)).c_str()) +
          " ORDER BY " + m_selection.orderBy + ", " + m_rowid;
  }
  // Filters of one shape with other values (the usual case) reuse the query.
  if (!m_keyQuery.IsPrepared() || sql != m_keySql) {
    m_keySql.clear();
    s = m_keyQuery.Prepare(*m_database, sql, "selecting rows of table " + m_table);
    if (!s) return s;
    m_keySql = sql;
  }
  // The filter values are bound again each time, because the prepared query may be reused from an
  // earlier Select.
  for (int i = 0; i < n; ++i) m_keyQuery.Bind(i + 1, m_selection.condition.params[size_t(i)]);
  m_selection.keysComplete = false;
  m_selection.firstPage = true;
  m_selection.pageSize = kFirstPage;
  // A sorted selection binds only its upper bound and is read whole at once. An unsorted one asks
  // for one key, which fetches a first page of 64.
  if (!m_selection.orderBy.empty()) {
    m_keyQuery.BindInt64(n + 1, m_selection.maxRowid);
    s = FetchAllKeys();
  } else {
    s = FetchKeys(1);
  }
  if (!s) return s;
  return SettleForward(0);
}

// Reads key pages until at least `wanted` new keys arrive or no keys remain. A page shorter than
// its limit marks the end. For example, with wanted 1 and a first page that returns 64 rows, got
// becomes 64 and the next page size becomes 128; if the page returns 40 rows, the keys are
// complete.
Status CRecordSet::FetchKeys(size_t wanted) {
  const int n = int(m_selection.condition.params.size());
  size_t got = 0;
  while (!m_selection.keysComplete && got < wanted) {
    bool row = false;
    if (!m_selection.orderBy.empty()) {
      // A sorted selection is read whole.
      while (true) {
        Status s = m_keyQuery.Step(row);
        if (!s) return s;
        if (!row) break;
        m_selection.keys.push_back({m_keyQuery.ColumnInt64(0), false});
        ++got;
      }
      m_keyQuery.Reset();
      m_selection.keysComplete = true;
      break;
    }
    if (m_selection.firstPage) {
      // Below every rowid, also the smallest one a file can hold.
      sqlite3_bind_double(m_keyQuery.Handle(), n + 1, -1e19);
    } else {
      // Later pages start after the last key already read; this works because the unsorted query
      // returns rowids in ascending order.
      m_keyQuery.BindInt64(n + 1, m_selection.lastKey);
    }
    m_keyQuery.BindInt64(n + 2, m_selection.maxRowid);
    m_keyQuery.BindInt64(n + 3, int64_t(m_selection.pageSize));
    size_t page = 0;
    while (true) {
      Status s = m_keyQuery.Step(row);
      if (!s) return s;
      if (!row) break;
      m_selection.lastKey = m_keyQuery.ColumnInt64(0);
      m_selection.keys.push_back({m_selection.lastKey, false});
      ++page;
    }
    m_keyQuery.Reset();
    m_selection.firstPage = false;
    got += page;
    if (page < m_selection.pageSize) m_selection.keysComplete = true;
    m_selection.pageSize = std::min(m_selection.pageSize * 2, kLargestPage);
  }
  return Status::Ok();
}

// Counts each key only once, however many times it is marked.
void CRecordSet::MarkDeleted(Key& key) {
  if (!key.deleted) ++m_selection.deletedCount;
  key.deleted = true;
}

// Asks for kLargestPage keys per call until no keys remain.
Status CRecordSet::FetchAllKeys() {
  while (!m_selection.keysComplete) {
    Status s = FetchKeys(kLargestPage);
    if (!s) return s;
  }
  return Status::Ok();
}

// Reads pages until position pos is covered or no keys remain, then tests pos against KeyCount().
Status CRecordSet::EnsureKey(size_t pos, bool& exists) {
  while (pos >= m_selection.keys.size() && !m_selection.keysComplete) {
    Status s = FetchKeys(pos + 1 - m_selection.keys.size());
    if (!s) return s;
  }
  exists = pos < KeyCount();
  return Status::Ok();
}

// Converts one row into values, reading fields from column `first` onward and following each
// column's declared type. A null is stored as null whatever the type. The first value that does
// not fit ends the call with Corruption, after earlier columns have already been overwritten.
Status CRecordSet::ReadValues(sqlite3_stmt* stmt, int first, int64_t rowid, std::vector<CDBValue>& values) const {
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const CFieldDef& f = m_fields[i];
    CDBValue& v = values[i];
    int col = first + int(i);
    int type = sqlite3_column_type(stmt, col);
    bool ok = true;
    if (type == SQLITE_NULL) {
      v.SetNull();
      continue;
    }
    switch (f.type) {
      case FieldType::kLong: {
        if (type == SQLITE_INTEGER) {
          int64_t x = sqlite3_column_int64(stmt, col);
          // A long accepts integers within int32, or whole finite floats within int32: 3.0 becomes
          // 3, while 3.5 or 2147483648 fails.
          ok = x >= INT32_MIN && x <= INT32_MAX;
          if (ok) v.SetLong(int32_t(x));
        } else if (type == SQLITE_FLOAT) {
          double d = sqlite3_column_double(stmt, col);
          ok = std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX;
          if (ok) v.SetLong(int32_t(d));
        } else {
          ok = false;
        }
        break;
      }
      case FieldType::kText:
      case FieldType::kMemo:
      case FieldType::kOther: {
        // Text and memo columns reject binary data, but kOther takes it as text bytes.
        if (type == SQLITE_BLOB && f.type != FieldType::kOther) {
          ok = false;
          break;
        }
        // For kOther, integers outside int32 are kept as doubles.
        if (f.type == FieldType::kOther && type == SQLITE_INTEGER) {
          int64_t x = sqlite3_column_int64(stmt, col);
          if (x >= INT32_MIN && x <= INT32_MAX) v.SetLong(int32_t(x));
          else v.SetDouble(double(x));
          break;
        }
        if (f.type == FieldType::kOther && type == SQLITE_FLOAT) {
          v.SetDouble(sqlite3_column_double(stmt, col));
          break;
        }
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        // The byte count is passed explicitly, so zero bytes inside the text are kept.
        v.SetText(std::string_view(p ? p : "", size_t(sqlite3_column_bytes(stmt, col))));
        if (m_trimText) TrimRight(v.MutableText());
        break;
      }
      case FieldType::kDate: {
        double d = sqlite3_column_double(stmt, col);
        // A date must be stored as a finite number; text is refused, even if it reads as a number.
        ok = (type == SQLITE_INTEGER || type == SQLITE_FLOAT) && std::isfinite(d);
        if (ok) v.SetDate(d);
        break;
      }
      case FieldType::kBoolean:
        ok = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
        // Any nonzero number is true.
        if (ok) v.SetBool(sqlite3_column_double(stmt, col) != 0);
        break;
    }
    if (!ok) {
      // The message shows the value as text, or as "binary data" for a blob.
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      std::string shown = type == SQLITE_BLOB ? std::string("binary data")
                                              : CDBValue::Text(p ? p : "").Describe();
      return Status::Corruption(m_database->GetPath() + ": table " + m_table + ", row " + std::to_string(rowid) +
                                ", column " + f.name + " holds " + shown + ", which is not a " + TypeName(f) +
                                " value");
    }
  }
  return Status::Ok();
}

// The run is in ascending rowid order. Entries below the wanted rowid are skipped for good. On a
// hit, the row is swapped into m_values, and the cursor moves past that slot.
bool CRecordSet::TakeReadAhead(int64_t rowid) {
  while (m_aheadNext < m_ahead.size() && m_ahead[m_aheadNext].first < rowid) ++m_aheadNext;
  if (m_aheadNext >= m_ahead.size() || m_ahead[m_aheadNext].first != rowid) return false;
  m_values.swap(m_ahead[m_aheadNext].second);
  ++m_aheadNext;
  m_selection.haveRow = true;
  OnRowLoaded();
  return true;
}

// Reads up to m_readAhead rows starting at rowid under the selection's filter and bound. The lower
// bound is >= so that the requested row comes first.
Status CRecordSet::FillReadAhead(int64_t rowid) {
  m_ahead.clear();
  m_aheadNext = 0;
  // Only a selection in rowid order reads runs; rows added through the set
  // lie beyond it.
  if (!m_selection.orderBy.empty() || rowid > m_selection.maxRowid) return Status::Ok();
  const int n = int(m_selection.condition.params.size());
  // The rowid is column 0 and the fields start at column 1, matching the `first` argument of
  // ReadValues below.
  std::string columns = m_rowid;
  for (const CFieldDef& f : m_fields) columns += ", " + QuoteSqlIdentifier(f.name);
  const std::string sql = "SELECT " + columns + " FROM " + QuoteSqlIdentifier(m_table) +
                          Where((m_rowid + " >= ?" + std::to_string(n + 1) + " AND " + m_rowid + " <= ?" +
                                 std::to_string(n + 2)).c_str()) +
                          " ORDER BY " + m_rowid + " LIMIT ?" + std::to_string(n + 3);
  if (!m_aheadQuery.IsPrepared() || sql != m_aheadSql) {
    m_aheadSql.clear();
    Status s = m_aheadQuery.Prepare(*m_database, sql, "reading rows of table " + m_table);
    if (!s) return s;
    m_aheadSql = sql;
  }
  for (int i = 0; i < n; ++i) m_aheadQuery.Bind(i + 1, m_selection.condition.params[size_t(i)]);
  m_aheadQuery.BindInt64(n + 1, rowid);
  m_aheadQuery.BindInt64(n + 2, m_selection.maxRowid);
  m_aheadQuery.BindInt64(n + 3, int64_t(m_readAhead));
  while (true) {
    bool row = false;
    Status s = m_aheadQuery.Step(row);
    // A step error, or the end of the rows, resets the query and returns its status, which is Ok
    // at the end.
    if (!s || !row) {
      m_aheadQuery.Reset();
      return s;
    }
    const int64_t id = m_aheadQuery.ColumnInt64(0);
    std::vector<CDBValue> values(m_fields.size());
    // A row that does not fit its columns ends the run: read on its own, it
    // says what is wrong with it when it becomes current.
    if (!ReadValues(m_aheadQuery.Handle(), 1, id, values)) break;
    m_ahead.emplace_back(id, std::move(values));
  }
  m_aheadQuery.Reset();
  return Status::Ok();
}

// The read-ahead is used only while SettleForward is walking and no edit is pending; otherwise the
// row is read alone. found stays false when the rowid no longer exists.
Status CRecordSet::LoadRow(int64_t rowid, bool& found) {
  found = false;
  if (m_readAhead > 0 && m_walkingForward && m_mode == EditMode::kNone) {
    if (TakeReadAhead(rowid)) {
      found = true;
      return Status::Ok();
    }
    Status s = FillReadAhead(rowid);
    if (!s) return s;
    if (TakeReadAhead(rowid)) {
      found = true;
      return Status::Ok();
    }
  }
  m_rowQuery.BindInt64(1, rowid);
  bool row = false;
  Status s = m_rowQuery.Step(row);
  if (!s) return s;
  if (!row) {
    m_rowQuery.Reset();
    return Status::Ok();
  }
  s = ReadValues(m_rowQuery.Handle(), 0, rowid, m_values);
  m_rowQuery.Reset();
  if (!s) {
    m_selection.haveRow = false;  // the row buffer holds part of this row now
    return s;
  }
  found = true;
  m_selection.haveRow = true;
  OnRowLoaded();
  return Status::Ok();
}

// Moves from pos toward the end to the first key whose row still loads, marking keys whose rows
// vanished as deleted. Past the last key it leaves pos at KeyCount(), the end position.
Status CRecordSet::SettleForward(int64_t pos) {
  m_selection.haveRow = false;
  // The guard sets m_walkingForward for the length of this call and clears it on every return,
  // including error returns.
  struct Walking {
    bool& flag;
    explicit Walking(bool& f) : flag(f) { flag = true; }
    ~Walking() { flag = false; }
  } walking(m_walkingForward);
  while (true) {
    bool exists = false;
    Status s = EnsureKey(size_t(pos), exists);
    if (!s) return s;
    if (!exists) {
      m_selection.pos = int64_t(KeyCount());
      return Status::Ok();
    }
    Key& key = KeyAt(size_t(pos));
    if (!key.deleted) {
      bool found = false;
      m_selection.pos = pos;
      s = LoadRow(key.rowid, found);
      if (!s) return s;
      if (found) {
        m_selection.haveRow = true;
        return Status::Ok();
      }
      MarkDeleted(key);  // deleted elsewhere
    }
    ++pos;
  }
}

// Callers have already read all keys, so KeyAt is reached only for positions below KeyCount(). If
// no row loads, pos ends at -1.
Status CRecordSet::SettleBackward(int64_t pos) {
  m_selection.haveRow = false;
  while (pos >= 0) {
    Key& key = KeyAt(size_t(pos));
    if (!key.deleted) {
      bool found = false;
      m_selection.pos = pos;
      Status s = LoadRow(key.rowid, found);
      if (!s) return s;
      if (found) {
        m_selection.haveRow = true;
        return Status::Ok();
      }
      MarkDeleted(key);
    }
    --pos;
  }
  m_selection.pos = -1;
  return Status::Ok();
}

bool CRecordSet::IsEOF() const {
  if (!m_open) return true;
  // At the end only when there is no current row, every key has been read and the position is at
  // or past the last key.
  return !m_selection.haveRow && m_selection.keysComplete && m_selection.pos >= int64_t(KeyCount());
}

bool CRecordSet::IsBOF() const {
  if (!m_open || m_selection.pos < 0) return true;
  // Before the start at position -1, or at the end when every key is deleted; an empty selection
  // is both.
  return IsEOF() && int64_t(KeyCount()) == m_selection.deletedCount;
}

Status CRecordSet::MoveFirst() {
  Status s = CheckOpen("moving to the first row");
  if (!s) return s;
  // After a stale selection, MoveFirst selects again, and Select already settles on the first row.
  if (m_selection.stale) return Select();
  DropPendingEdit(false);
  return SettleForward(0);
}

Status CRecordSet::MoveNext() {
  Status s = CheckOpen("moving to the next row");
  if (!s) return s;
  if (m_selection.stale) return StaleSelection();
  // MoveNext from the end position is an error rather than a no-op.
  if (IsEOF()) return Status::InvalidArgument("table " + m_table + ": there is no row after the last one");
  DropPendingEdit(false);
  return SettleForward(m_selection.pos + 1);
}

Status CRecordSet::MovePrev() {
  Status s = CheckOpen("moving to the previous row");
  if (!s) return s;
  if (m_selection.stale) return StaleSelection();
  if (m_selection.pos < 0)
    return Status::InvalidArgument("table " + m_table + ": there is no row before the first one");
  DropPendingEdit(false);
  // From the end position, all keys are read first and the move lands on the last readable row.
  if (m_selection.pos >= int64_t(KeyCount())) {
    s = FetchAllKeys();
    if (!s) return s;
    return SettleBackward(int64_t(KeyCount()) - 1);
  }
  return SettleBackward(m_selection.pos - 1);
}

Status CRecordSet::MoveLast() {
  Status s = CheckOpen("moving to the last row");
  if (!s) return s;
  // A stale selection is selected again before moving to its end.
  if (m_selection.stale) {
    s = Select();
    if (!s) return s;
  }
  DropPendingEdit(false);
  s = FetchAllKeys();
  if (!s) return s;
  s = SettleBackward(int64_t(KeyCount()) - 1);
  if (s && !m_selection.haveRow) m_selection.pos = int64_t(KeyCount());  // empty: at the end as well
  return s;
}

// Reads every key first. The count is KeyCount() minus the keys marked deleted.
Status CRecordSet::GetRecordCount(int64_t& count) {
  count = 0;
  Status s = CheckOpen("counting rows");
  if (!s) return s;
  s = FetchAllKeys();
  if (!s) return s;
  count = int64_t(KeyCount()) - m_selection.deletedCount;
  return Status::Ok();
}

// A pending AddNew gets back its saved buffer and current-row state. A pending Edit keeps its
// changed buffer unless reload is true, in which case the row is read again and the row is dropped
// if it is gone.
void CRecordSet::DropPendingEdit(bool reload) {
  if (m_mode == EditMode::kAddNew) {
    std::swap(m_values, m_saved);
    m_selection.haveRow = m_savedHaveRow;
  } else if (m_mode == EditMode::kEdit && reload && m_selection.haveRow) {
    bool found = false;
    if (!LoadRow(KeyAt(size_t(m_selection.pos)).rowid, found) || !found) m_selection.haveRow = false;
  }
  m_mode = EditMode::kNone;
}

// Reloads the row, so edits made in the buffer are thrown away.
void CRecordSet::CancelUpdate() { DropPendingEdit(true); }

// Keeps the current buffer in m_saved and starts an all-null buffer with no changed columns. The
// read-ahead is cleared because the buffers are swapped.
Status CRecordSet::AddNew() {
  m_ahead.clear();
  m_aheadNext = 0;
  Status s = CheckOpen("adding a row");
  if (!s) return s;
  DropPendingEdit(true);
  std::swap(m_values, m_saved);
  m_savedHaveRow = m_selection.haveRow;
  m_values.resize(m_fields.size());
  for (CDBValue& v : m_values) v.SetNull();
  m_changed.assign(m_fields.size(), false);
  m_mode = EditMode::kAddNew;
  return Status::Ok();
}

// Reloads the row so the edit starts from its stored values. If the row has vanished, it is marked
// deleted and there is no current row.
Status CRecordSet::Edit() {
  m_ahead.clear();
  m_aheadNext = 0;
  Status s = CheckOpen("changing a row");
  if (!s) return s;
  DropPendingEdit(false);
  if (!m_selection.haveRow) return Status::InvalidArgument("table " + m_table + ": there is no current row to change");
  Key& key = KeyAt(size_t(m_selection.pos));
  bool found = false;
  s = LoadRow(key.rowid, found);
  if (!s) return s;
  if (!found) {
    MarkDeleted(key);
    m_selection.haveRow = false;
    return Status::NotFound("table " + m_table + ": the current row was deleted meanwhile");
  }
  m_changed.assign(m_fields.size(), false);
  m_mode = EditMode::kEdit;
  return Status::Ok();
}

// Only text values are checked. In Edit mode, unchanged columns are skipped because they are
// stored as they are. Each checked text is trimmed first when m_trimText is set. The byte size is
// tested first, and only a text longer in bytes than the limit has its characters counted.
Status CRecordSet::CheckRow() {
  if (!m_open || m_mode == EditMode::kNone) return Status::Ok();
  for (size_t i = 0; i < m_fields.size(); ++i) {
    CDBValue& v = m_values[i];
    if (v.GetKind() != CDBValue::Kind::kText) continue;
    if (m_mode == EditMode::kEdit && !m_changed[i]) continue;  // stored as it is
    if (m_trimText) TrimRight(v.MutableText());
    const CFieldDef& f = m_fields[i];
    const int limit = f.type == FieldType::kText ? TextLimit(f) : 0;
    if (f.type == FieldType::kText && v.AsText().size() > size_t(limit)) {
      size_t length = TextLength(v.AsText());
      if (length > size_t(limit)) {
        return Status::InvalidArgument("table " + m_table + ", column " + f.name + ": the text " + v.Describe() +
                                       " has " + std::to_string(length) + " characters, more than the " +
                                       std::to_string(limit) + " the column holds; the row was not stored");
      }
    }
  }
  return Status::Ok();
}

// Any failure leaves the edit mode in place, so the caller can fix the buffer and call Update
// again, or call CancelUpdate.
Status CRecordSet::Update() {
  m_ahead.clear();
  m_aheadNext = 0;
  Status s = CheckOpen("storing a row");
  if (!s) return s;
  if (m_mode == EditMode::kNone) {
    return Status::InvalidArgument("table " + m_table + ": Update without AddNew or Edit");
  }
  s = CheckRow();
  if (!s) return s;
  const int n = int(m_fields.size());
  if (m_mode == EditMode::kAddNew) {
    // All columns are bound, including nulls. The new rowid is added to the selection's added
    // rows, and the buffer from before AddNew comes back.
    for (int i = 0; i < n; ++i) m_insert.Bind(i + 1, m_values[size_t(i)]);
    s = m_insert.Run();
    if (!s) return s;
    int64_t rowid = sqlite3_last_insert_rowid(m_database->Handle());
    m_selection.added.push_back({rowid, false});
    m_lastModified = rowid;
    std::swap(m_values, m_saved);
    m_selection.haveRow = m_savedHaveRow;
    m_mode = EditMode::kNone;
    return Status::Ok();
  }
  int64_t rowid = KeyAt(size_t(m_selection.pos)).rowid;
  // When nothing changed, no statement runs and the edit simply ends.
  if (std::find(m_changed.begin(), m_changed.end(), true) != m_changed.end()) {
    // UPDATE statements are cached by the pattern of changed columns. For three columns with the
    // first and third changed, the key is {true, false, true} and the text is "SET a = ?1, c = ?2
    // WHERE rowid = ?3".
    std::unique_ptr<CStatement>& update = m_updates[m_changed];
    if (!update) {
      std::string assignments;
      int param = 0;
      for (int i = 0; i < n; ++i) {
        if (!m_changed[size_t(i)]) continue;
        if (param) assignments += ", ";
        assignments += QuoteSqlIdentifier(m_fields[size_t(i)].name) + " = ?" + std::to_string(++param);
      }
      auto made = std::make_unique<CStatement>();
      s = made->Prepare(*m_database,
                        "UPDATE " + QuoteSqlIdentifier(m_table) + " SET " + assignments + " WHERE " + m_rowid +
                            " = ?" + std::to_string(param + 1),
                        "storing a row of table " + m_table);
      if (!s) {
        // Drops the empty cache entry, so the next Update prepares the statement again.
        m_updates.erase(m_changed);
        return s;
      }
      update = std::move(made);
    }
    int param = 0;
    for (int i = 0; i < n; ++i) {
      if (m_changed[size_t(i)]) update->Bind(++param, m_values[size_t(i)]);
    }
    update->BindInt64(param + 1, rowid);
    s = update->Run();
    if (!s) return s;
    // No changed rows means the row was deleted by someone else, and the edit mode is kept.
    if (sqlite3_changes(m_database->Handle()) == 0) {
      return Status::NotFound("table " + m_table + ": the row being changed was deleted meanwhile");
    }
  }
  m_lastModified = rowid;
  m_mode = EditMode::kNone;
  return Status::Ok();
}

// A pending edit is cancelled with a reload first. The deleted key keeps its position, so MoveNext
// carries on from it.
Status CRecordSet::Delete() {
  m_ahead.clear();
  m_aheadNext = 0;
  Status s = CheckOpen("deleting a row");
  if (!s) return s;
  DropPendingEdit(true);
  if (!m_selection.haveRow) return Status::InvalidArgument("table " + m_table + ": there is no current row to delete");
  Key& key = KeyAt(size_t(m_selection.pos));
  m_delete.BindInt64(1, key.rowid);
  s = m_delete.Run();
  if (!s) return s;
  MarkDeleted(key);
  m_selection.haveRow = false;
  return Status::Ok();
}

// Selects again to rebuild the filter. A single DELETE then uses the same condition and upper
// rowid bound, and the selection ends Empty.
Status CRecordSet::DeleteSelection() {
  m_ahead.clear();
  m_aheadNext = 0;
  Status s = Requery();
  if (!s) return s;
  if (IsEOF()) return Status::Ok();
  CStatement erase;
  const int n = int(m_selection.condition.params.size());
  s = erase.Prepare(*m_database,
                    "DELETE FROM " + QuoteSqlIdentifier(m_table) +
                        Where((m_rowid + " <= ?" + std::to_string(n + 1)).c_str()),
                    "deleting rows of table " + m_table);
  if (!s) return s;
  for (int i = 0; i < n; ++i) erase.Bind(i + 1, m_selection.condition.params[size_t(i)]);
  erase.BindInt64(n + 1, m_selection.maxRowid);
  s = erase.Run();
  if (!s) return s;
  m_keyQuery.Reset();
  m_selection = Selection::Empty();
  return Status::Ok();
}

// The bookmark is the rowid. Positions past the read keys refer to rows added through AddNew.
Status CRecordSet::GetBookmark(int64_t& bookmark) const {
  bookmark = 0;
  if (!m_open || !m_selection.haveRow || m_mode == EditMode::kAddNew) {
    return Status::InvalidArgument("table " + m_table + ": there is no current row to mark");
  }
  const std::vector<Key>& keys = m_selection.keys;
  const size_t pos = size_t(m_selection.pos);
  bookmark = pos < keys.size() ? keys[pos].rowid : m_selection.added[pos - keys.size()].rowid;
  return Status::Ok();
}

Status CRecordSet::SetBookmark(int64_t bookmark) {
  Status s = CheckOpen("returning to a row");
  if (!s) return s;
  if (m_selection.stale) return StaleSelection();
  DropPendingEdit(false);
  const std::vector<Key>& keys = m_selection.keys;
  const std::vector<Key>& added = m_selection.added;
  int64_t pos = -1;
  // Keys are read until the last one reaches the bookmark, the bookmark lies above maxRowid, or no
  // keys remain. The lower_bound search below relies on the keys being ascending.
  if (m_selection.orderBy.empty()) {
    // The query's keys ascend: read on until the bookmark is passed.
    while (!m_selection.keysComplete && bookmark <= m_selection.maxRowid &&
           (keys.empty() || keys.back().rowid < bookmark)) {
      s = FetchKeys(m_selection.pageSize);
      if (!s) return s;
    }
    auto it = std::lower_bound(keys.begin(), keys.end(), bookmark, [](const Key& k, int64_t b) { return k.rowid < b; });
    if (it != keys.end() && it->rowid == bookmark) pos = int64_t(it - keys.begin());
  } else {
    // A sorted selection already holds all its keys, so it is scanned in full.
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].rowid == bookmark) pos = int64_t(i);
    }
  }
  // Rows added through AddNew are searched only when the bookmark is not among the selected keys.
  if (pos < 0) {
    for (size_t i = 0; i < added.size(); ++i) {
      if (added[i].rowid == bookmark) pos = int64_t(keys.size() + i);
    }
  }
  if (pos < 0 || KeyAt(size_t(pos)).deleted) {
    return Status::NotFound("table " + m_table + ": row " + std::to_string(bookmark) + " is not in the selection");
  }
  bool found = false;
  s = LoadRow(bookmark, found);
  if (!s) return s;
  if (!found) {
    // The current row stays as it was: a row that is not found is not read.
    MarkDeleted(KeyAt(size_t(pos)));
    return Status::NotFound("table " + m_table + ": row " + std::to_string(bookmark) + " was deleted");
  }
  m_selection.pos = pos;
  m_selection.haveRow = true;
  return Status::Ok();
}

Status CRecordSet::GetFieldValue(std::string_view name, CDBValue& out) const {
  int index = FindField(name);
  if (index < 0) {
    out.SetNull();
    return Status::InvalidArgument("table " + m_table + " has no column " + std::string(name));
  }
  return GetFieldValue(index, out);
}

// out is null after every failure. During AddNew the buffer can be read even when there was no
// current row.
Status CRecordSet::GetFieldValue(int index, CDBValue& out) const {
  out.SetNull();
  if (!m_open) return Status::InvalidArgument("reading a field: the record set is not open");
  if (index < 0 || index >= GetFieldCount()) {
    return Status::InvalidArgument("table " + m_table + " has no column number " + std::to_string(index));
  }
  if (!m_selection.haveRow && m_mode == EditMode::kNone) {
    return Status::InvalidArgument("table " + m_table + ": there is no current row");
  }
  out = m_values[size_t(index)];
  return Status::Ok();
}

Status CRecordSet::SetFieldValue(std::string_view name, const CDBValue& value) {
  int index = FindField(name);
  if (index < 0) return Status::InvalidArgument("table " + m_table + " has no column " + std::string(name));
  return SetFieldValue(index, value);
}

// Works only after AddNew or Edit. The value is converted for the column into the buffer, and the
// column is marked changed only when the conversion succeeds.
Status CRecordSet::SetFieldValue(int index, const CDBValue& value) {
  if (!m_open) return Status::InvalidArgument("setting a field: the record set is not open");
  if (index < 0 || index >= GetFieldCount()) {
    return Status::InvalidArgument("table " + m_table + " has no column number " + std::to_string(index));
  }
  if (m_mode == EditMode::kNone) {
    return Status::InvalidArgument("table " + m_table + ": a field can only be set after AddNew or Edit");
  }
  Status s = ConvertForColumn(m_fields[size_t(index)], value, m_values[size_t(index)]);
  if (!s) return Status::InvalidArgument("table " + m_table + ": " + s.Message());
  m_changed[size_t(index)] = true;
  return Status::Ok();
}
