/*
 * Implements the connection to an install database file over SQLite. CStatement wraps one prepared
 * statement (binding, stepping, reading columns) and reports its errors through the CDatabase it
 * was prepared on, whose MakeError turns SQLite result codes into Status messages naming the file.
 * CDatabase creates or opens the file, sets up each new connection with defensive settings, a
 * case-insensitive collation and a pattern-matching SQL function, and runs quick_check on open,
 * reopening read-only when damage is found. Transactions nest through a depth counter: depth 0
 * starts a real transaction, deeper levels use savepoints sp1, sp2, and commits and rollbacks
 * unwind them in reverse. Record sets register with the database so that Close and Rollback can
 * reach them, and CTransaction and CReadBatch tie a transaction or a read snapshot to a scope.
 */
#include "database/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "database/JetFilter.h"
#include "database/RecordSet.h"
#include "database/SqlQuote.h"
#include "platform/CaseFold.h"

namespace {

// Collation callback: SQLite passes byte ranges that are not NUL-terminated, so each is wrapped
// with its length before CompareNoCase, whose sign orders the two texts.
int CompareWinCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareNoCase(std::string_view(static_cast<const char*>(a), size_t(lengthA)),
                       std::string_view(static_cast<const char*>(b), size_t(lengthB)));
}

// Destructor handed to sqlite3_set_auxdata, so SQLite frees a compiled pattern whenever it drops
// the auxiliary data.
void DeletePattern(void* p) { delete static_cast<CJetPattern*>(p); }

// jet_like(pattern, text): 1 when text matches the Jet pattern, null when
// either is null. The compiled pattern is kept for the rows that follow.
void JetLike(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // SQLite may keep auxiliary data for argument 0 across rows while that argument stays the same;
  // on the first row, or after SQLite drops it, the pattern is compiled again below.
  auto* pattern = static_cast<CJetPattern*>(sqlite3_get_auxdata(ctx, 0));
  if (!pattern) {
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    auto compiled = std::make_unique<CJetPattern>();
    // The byte count is taken after sqlite3_value_text so that it measures the UTF-8 form; a null
    // pointer is read as an empty pattern.
    Status s = compiled->Compile(std::string_view(p ? p : "", size_t(sqlite3_value_bytes(argv[0]))));
    if (!s) {
      // A pattern that does not compile makes the whole SQL statement fail with the compiler's
      // message instead of matching nothing.
      sqlite3_result_error(ctx, s.Message().c_str(), -1);
      return;
    }
    pattern = compiled.get();
    // release hands ownership to SQLite, which destroys the pattern through DeletePattern.
    sqlite3_set_auxdata(ctx, 0, compiled.release(), DeletePattern);
  }
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  std::string_view view(text ? text : "", size_t(sqlite3_value_bytes(argv[1])));
  // The result is the integer 1 or 0, so the call can stand as a WHERE condition.
  sqlite3_result_int(ctx, pattern->Match(view) ? 1 : 0);
}

// Names go into SQL text through QuoteSqlIdentifier; an embedded NUL would cut the text where
// Execute passes it as a C string, so such names and empty ones are refused first.
bool ValidName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

}  // namespace

// ---- CStatement ----

Status CStatement::Prepare(const CDatabase& db, std::string_view sql, std::string_view what) {
  // Finalizing first lets one CStatement be prepared again; after a failed Prepare, IsPrepared is
  // false.
  Finalize();
  m_db = &db;
  m_what = what;
  if (!db.Handle()) return Status::InvalidArgument("no database is open (" + m_what + ")");
  // Only the first statement in sql is prepared; any tail is ignored. PERSISTENT tells SQLite the
  // statement will be kept and reused.
  int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
  if (rc != SQLITE_OK) {
    Status s = db.MakeError(rc, m_what);
    Finalize();
    return s;
  }
  return Status::Ok();
}

void CStatement::Finalize() {
  if (m_stmt) sqlite3_finalize(m_stmt);
  m_stmt = nullptr;
}

void CStatement::Bind(int index, const CDBValue& value) {
  switch (value.GetKind()) {
    // Bool is bound through AsLong as an integer; Date is bound as its OLE day count, a real.
    case CDBValue::Kind::kNull: sqlite3_bind_null(m_stmt, index); break;
    case CDBValue::Kind::kLong:
    case CDBValue::Kind::kBool: sqlite3_bind_int(m_stmt, index, value.AsLong()); break;
    case CDBValue::Kind::kDouble:
    case CDBValue::Kind::kDate: sqlite3_bind_double(m_stmt, index, value.AsDouble()); break;
    case CDBValue::Kind::kText: BindText(index, value.AsText()); break;
  }
}

void CStatement::BindInt64(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void CStatement::BindText(int index, std::string_view text) {
  // bind_text64 takes an explicit length, so the view needs no terminating NUL.
  sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

Status CStatement::Step(bool& row) {
  row = false;
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) {
    row = true;
    return Status::Ok();
  }
  if (rc == SQLITE_DONE) return Status::Ok();
  // The error text belongs to the statement's connection; take it before the
  // reset that makes the statement usable again.
  Status s = m_db->MakeError(rc, m_what);
  // After an error the statement must be reset before it can run again; its bindings survive the
  // reset.
  sqlite3_reset(m_stmt);
  return s;
}

Status CStatement::Run() {
  // row starts true so the loop steps at least once; any rows the statement returns are skipped,
  // and the final reset lets it run again.
  bool row = true;
  while (row) {
    Status s = Step(row);
    if (!s) return s;
  }
  sqlite3_reset(m_stmt);
  return Status::Ok();
}

void CStatement::Reset() { sqlite3_reset(m_stmt); }
int CStatement::ColumnCount() const { return sqlite3_column_count(m_stmt); }
bool CStatement::ColumnIsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
int64_t CStatement::ColumnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }
std::string CStatement::ColumnText(int column) const {
  const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  // column_bytes read after column_text gives the UTF-8 length, so embedded NULs are kept; a null
  // pointer, as for a NULL value, gives "".
  return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

// ---- CDatabase ----

CDatabase::CDatabase(IMessageBox& messages, CHostFileSystem& files) : m_messages(messages), m_files(files) {}

CDatabase::~CDatabase() {
  Close();
  // Close has already closed every record set; clearing their m_database leaves none of them
  // pointing at the destroyed database.
  for (CRecordSet* set : m_recordSets) set->m_database = nullptr;
}

Status CDatabase::MakeError(int rc, std::string_view what) const {
  // With a handle, sqlite3_errmsg gives the connection's last message; without one, sqlite3_errstr
  // gives the generic text of rc.
  std::string detail = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
  std::string w(what);
  // Configure turns on extended result codes, so the low byte picks the primary code:
  // SQLITE_BUSY_SNAPSHOT, 517, becomes 517 & 0xFF = 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Status::Busy(m_path + " is locked by another program; " + w +
                          " is not possible until that program lets go of it (" + detail + ")");
    case SQLITE_READONLY:
      return Status::AccessDenied(m_path + " is open read-only; " + w + " is not possible (" + detail + ")");
    case SQLITE_NOTADB:
      return Status::Corruption(m_path + " is not an install database: it is not an SQLite database file");
    case SQLITE_CORRUPT:
      return Status::Corruption(m_path + " is damaged; " + w + " failed (" + detail + ")");
    case SQLITE_FULL:
      return Status::DiskFull(m_path + ": the disk is full; " + w + " failed");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Status::AccessDenied(m_path + " cannot be opened; " + w + " failed (" + detail + ")");
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_ERROR:
      return Status::InvalidArgument(m_path + ": " + w + " failed (" + detail + ")");
    default:
      return Status::IOError(m_path + ": " + w + " failed (" + detail + ")");
  }
}

Status CDatabase::OpenHandle(const std::string& path, int flags) {
  m_path = path;
  // NOMUTEX puts the connection in multi-thread mode: one connection must never be used from two
  // threads at once.
  int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Status s = MakeError(rc, "opening the database");
    // sqlite3_open_v2 can leave a handle even when it fails; the message is taken from it first,
    // then it is closed.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return s;
  }
  Status s = Configure();
  if (!s) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  return s;
}

Status CDatabase::Configure() {
  sqlite3_extended_result_codes(m_db, 1);
  // The stored timeout applies here, so a SetBusyTimeout made before Open or Create takes effect
  // on the new connection.
  sqlite3_busy_timeout(m_db, m_busyTimeout);
  // A database file comes from outside: nothing in it may run code on our
  // writes or be written around the schema.
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // Collation and function are registered per connection, so each OpenHandle registers them again.
  int rc = sqlite3_create_collation_v2(m_db, kJetCollation, SQLITE_UTF8, nullptr, CompareWinCase, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(m_db, kJetLikeFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, JetLike, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) return MakeError(rc, "preparing the connection");
  // Reading the schema is the first access to the file: a file that is not a
  // database, is damaged or is locked fails here, before anything else.
  Status s = Execute("PRAGMA cell_size_check = ON; PRAGMA cache_size = -16384; SELECT count(*) FROM sqlite_master",
                     "reading the database");
  return s;
}

Status CDatabase::Create(const std::string& path) {
  Close();
  std::unique_ptr<CWritableFile> file;
  // OpenHandle passes no SQLITE_OPEN_CREATE, so the empty file must exist first; creating it new
  // also refuses an existing path, and SQLite takes an empty file as a new database.
  Status s = m_files.OpenForWrite(path, CHostFileSystem::WriteMode::kCreateNew, file);
  if (s) s = file->Close();
  file.reset();
  if (!s) return s;
  s = OpenHandle(path, SQLITE_OPEN_READWRITE);
  if (!s) {
    // A failed setup deletes the just-made empty file, so Create leaves nothing behind; the
    // delete's own result is not checked.
    m_files.DeleteFile(path);
    m_path.clear();
  }
  return s;
}

Status CDatabase::Open(const std::string& path, bool readOnly) {
  Close();
  HostFileStatus st;
  Status found = m_files.GetStatus(path, st);
  if (!found) return found;
  // Directories and other non-regular paths are refused before SQLite sees them.
  if (!st.isRegular) return Status::InvalidArgument(path + " is not a file, so it cannot be a database");
  Status s = OpenHandle(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  std::string damage;
  // quick_check runs only on a connection that opened and was configured.
  if (s) s = CheckStructure(damage);
  if (s && !damage.empty()) {
    // Writing into a damaged file can spread the damage over what is still
    // good: from now on SQLite refuses every write on this connection.
    Close();
    s = OpenHandle(path, SQLITE_OPEN_READONLY);
    // m_damage is set only after the reopen succeeds, because Close cleared it.
    if (s) m_damage = std::move(damage);
  }
  if (!s) Close();
  return s;
}

Status CDatabase::CheckStructure(std::string& damage) {
  damage.clear();
  // The first findings are enough to tell the user; the rest would only
  // take longer.
  sqlite3_stmt* stmt = nullptr;
  // quick_check(5) stops after five findings. If prepare fails, the loop below never runs and rc
  // reaches MakeError unchanged.
  int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(5)", -1, &stmt, nullptr);
  std::vector<std::string> findings;
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) break;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::string finding = text ? text : "";
    // quick_check names the schema ("*** in database main ***") before its
    // findings: there is only one.
    if (finding.rfind("*** ", 0) == 0) {
      // A finding such as "*** in database main ***\nPage 3: ..." keeps only "Page 3: ..."; a
      // header with nothing after it becomes empty and is dropped.
      size_t end = finding.find('\n');
      finding = end == std::string::npos ? "" : finding.substr(end + 1);
    }
    for (char& c : finding) {
      // Line ends become blanks so the report stays on one line.
      if (c == '\n') c = ' ';
    }
    if (!finding.empty()) findings.push_back(std::move(finding));
  }
  Status s;
  // SQLITE_CORRUPT while stepping is a finding, not a failure, so Open still goes on and reopens
  // the file read-only.
  if ((rc & 0xFF) == SQLITE_CORRUPT) {
    findings.push_back(sqlite3_errmsg(m_db));
  } else if (rc != SQLITE_DONE) {
    s = MakeError(rc, "checking the database");
  }
  sqlite3_finalize(stmt);
  if (!s) return s;
  // A sound file yields exactly one row, "ok".
  if (findings.size() == 1 && findings[0] == "ok") return Status::Ok();
  for (const std::string& f : findings) damage += (damage.empty() ? "" : "; ") + f;
  if (damage.empty()) damage = "quick_check found no words for it";
  return Status::Ok();
}

void CDatabase::Close() {
  // Record sets are closed while the connection is still open, before it goes away.
  for (CRecordSet* set : m_recordSets) set->Close();
  if (m_db) {
    // Closing rolls back an open transaction.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  // Closing ends any transaction, so the depth starts from 0 on the next connection.
  m_depth = 0;
  m_path.clear();
  m_damage.clear();
}

// sqlite3_db_readonly gives 1 read-only, 0 writable, -1 when there is no such schema; only 1
// counts.
bool CDatabase::IsReadOnly() const { return m_db && sqlite3_db_readonly(m_db, "main") == 1; }

void CDatabase::SetBusyTimeout(int milliseconds) {
  m_busyTimeout = milliseconds;
  if (m_db) sqlite3_busy_timeout(m_db, milliseconds);
}

Status CDatabase::Execute(std::string_view sql, std::string_view what) {
  if (!m_db) return Status::InvalidArgument("no database is open (" + std::string(what) + ")");
  // The copy supplies the terminating NUL. sqlite3_exec runs every statement in the text and stops
  // at the first error; those before it stay done.
  std::string text(sql);
  int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::Ok() : MakeError(rc, what);
}

Status CDatabase::BeginTrans() {
  if (!m_db) return Status::InvalidArgument("no database is open (starting a transaction)");
  if (m_depth > 0 && sqlite3_get_autocommit(m_db)) {
    // SQLite ended the transaction after an error; the caller's Rollback or
    // Commit has not come yet. Nesting into nothing would commit piecemeal.
    return Status::IOError(m_path + ": the transaction was rolled back after an earlier error");
  }
  // Depth 0 gives BEGIN IMMEDIATE (plain BEGIN on a read-only connection, which cannot take the
  // write lock); depth 1 gives SAVEPOINT sp1, depth 2 gives SAVEPOINT sp2.
  std::string sql = m_depth == 0 ? (IsReadOnly() ? "BEGIN" : "BEGIN IMMEDIATE") : "SAVEPOINT sp" + std::to_string(m_depth);
  Status s = Execute(sql, "starting a transaction");
  if (s) ++m_depth;
  return s;
}

Status CDatabase::CommitTrans() {
  if (!m_db || m_depth == 0) return Status::InvalidArgument("no transaction to commit");
  // With m_depth above 0 and autocommit back on, SQLite has ended the transaction; every nesting
  // level ends at once and record sets forget rows that may have been rolled back.
  if (sqlite3_get_autocommit(m_db)) {
    m_depth = 0;
    ForgetSelections();
    return Status::IOError(m_path + ": the transaction was rolled back after an earlier error; nothing was stored");
  }
  if (m_depth == 1) {
    Status s = Execute("COMMIT", "storing the changes");
    if (!s) return s;  // still open: the caller may retry or roll back
  } else {
    // An inner level releases the savepoint its BeginTrans made: at depth 3 that is sp2.
    Status s = Execute("RELEASE sp" + std::to_string(m_depth - 1), "storing the changes");
    if (!s) return s;
  }
  --m_depth;
  return Status::Ok();
}

Status CDatabase::Rollback() {
  if (!m_db || m_depth == 0) return Status::InvalidArgument("no transaction to roll back");
  Status s;
  if (sqlite3_get_autocommit(m_db)) {
    m_depth = 0;  // SQLite rolled it back already
  } else if (m_depth == 1) {
    s = Execute("ROLLBACK", "rolling back the changes");
    m_depth = 0;
  } else {
    std::string name = "sp" + std::to_string(m_depth - 1);
    // ROLLBACK TO undoes the changes but keeps the savepoint; RELEASE then removes it so the name
    // is free for the next BeginTrans at this depth. At depth 2 the name is sp1.
    s = Execute("ROLLBACK TO " + name + "; RELEASE " + name, "rolling back the changes");
    --m_depth;
  }
  // Selections are forgotten even when the rollback statement itself failed.
  ForgetSelections();
  return s;
}

Status CDatabase::CreateTable(const CTableDef& def) {
  if (!ValidName(def.name) || def.fields.empty()) {
    return Status::InvalidArgument("a table needs a name and at least one column");
  }
  std::string sql = "CREATE TABLE " + QuoteSqlIdentifier(def.name) + " (";
  for (size_t i = 0; i < def.fields.size(); ++i) {
    const CFieldDef& f = def.fields[i];
    // kOther stands for types this program never creates, so it cannot be declared; a Text column
    // needs a positive size for VARCHAR(n).
    if (!ValidName(f.name) || f.type == FieldType::kOther || (f.type == FieldType::kText && f.size <= 0)) {
      return Status::InvalidArgument("table " + def.name + ": column " + f.name + " has no valid name or type");
    }
    if (i) sql += ", ";
    sql += QuoteSqlIdentifier(f.name) + " " + DeclaredType(f);
  }
  sql += ")";
  // Table and indexes share one transaction, a savepoint inside the caller's, so a failing index
  // also removes the table.
  Status s = BeginTrans();
  if (!s) return s;
  s = Execute(sql, "creating table " + def.name);
  for (size_t i = 0; s && i < def.indexes.size(); ++i) s = CreateIndex(def.name, def.indexes[i]);
  if (!s) {
    Rollback();
    return s;
  }
  return CommitTrans();
}

Status CDatabase::CreateIndex(std::string_view table, std::string_view column) {
  if (!ValidName(table) || !ValidName(column)) return Status::InvalidArgument("an index needs a table and a column");
  // Table Files, column Path gives key_Files_Path; the whole name is quoted, so any characters in
  // it are kept.
  std::string name = "key_" + std::string(table) + "_" + std::string(column);
  std::string col = QuoteSqlIdentifier(column);
  // A partial index: rows whose column is null are left out of it.
  return Execute("CREATE INDEX " + QuoteSqlIdentifier(name) + " ON " + QuoteSqlIdentifier(table) + " (" + col +
                     " ASC) WHERE " + col + " IS NOT NULL",
                 "creating index " + name);
}

Status CDatabase::AddField(std::string_view table, const CFieldDef& field) {
  if (!ValidName(table) || !ValidName(field.name) || field.type == FieldType::kOther ||
      (field.type == FieldType::kText && field.size <= 0)) {
    return Status::InvalidArgument("a new column needs a table, a name and a type");
  }
  // SQLite appends the column; rows already stored read it as null.
  return Execute("ALTER TABLE " + QuoteSqlIdentifier(table) + " ADD COLUMN " + QuoteSqlIdentifier(field.name) + " " +
                     DeclaredType(field),
                 "adding column " + field.name + " to table " + std::string(table));
}

Status CDatabase::DeleteField(std::string_view table, std::string_view column) {
  if (!ValidName(table) || !ValidName(column)) return Status::InvalidArgument("deleting a column needs its name");
  return Execute("ALTER TABLE " + QuoteSqlIdentifier(table) + " DROP COLUMN " + QuoteSqlIdentifier(column),
                 "deleting column " + std::string(column) + " of table " + std::string(table));
}

Status CDatabase::RenameField(std::string_view table, std::string_view oldName, std::string_view newName) {
  if (!ValidName(table) || !ValidName(oldName) || !ValidName(newName)) {
    return Status::InvalidArgument("renaming a column needs both names");
  }
  return Execute("ALTER TABLE " + QuoteSqlIdentifier(table) + " RENAME COLUMN " + QuoteSqlIdentifier(oldName) +
                     " TO " + QuoteSqlIdentifier(newName),
                 "renaming column " + std::string(oldName) + " of table " + std::string(table));
}

Status CDatabase::GetTableDef(std::string_view table, CTableDef& out) const {
  // out is emptied first, so a failure leaves no partial definition from an earlier call.
  out = CTableDef();
  CStatement find;
  // The lookup ignores case, and out.name takes the stored spelling: asking for "files" finds
  // Files, and the later queries use "Files".
  Status s = find.Prepare(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                          "reading the table list");
  if (!s) return s;
  find.BindText(1, table);
  bool row = false;
  s = find.Step(row);
  if (!s) return s;
  if (!row) return Status::NotFound(m_path + " has no table " + std::string(table));
  out.name = find.ColumnText(0);
  find.Finalize();

  CStatement columns;
  s = columns.Prepare(*this, "SELECT name, type FROM pragma_table_info(?1)", "reading table " + out.name);
  if (!s) return s;
  columns.BindText(1, out.name);
  while (true) {
    s = columns.Step(row);
    if (!s) return s;
    if (!row) break;
    out.fields.push_back(FieldFromDeclaredType(columns.ColumnText(0), columns.ColumnText(1)));
  }

  CStatement indexes;
  // Joining each index with its columns and grouping per index: count 1 marks a single-column
  // index, and min then is its only column. Indexes over several columns are left out.
  s = indexes.Prepare(*this,
                      "SELECT il.name, min(ii.name), count(*) FROM pragma_index_list(?1) AS il, "
                      "pragma_index_info(il.name) AS ii GROUP BY il.name ORDER BY il.name",
                      "reading the indexes of table " + out.name);
  if (!s) return s;
  indexes.BindText(1, out.name);
  while (true) {
    s = indexes.Step(row);
    if (!s) return s;
    if (!row) break;
    if (indexes.ColumnInt64(2) == 1) out.indexes.push_back(indexes.ColumnText(1));
  }
  return Status::Ok();
}

Status CDatabase::GetTableNames(std::vector<std::string>& out) const {
  out.clear();
  CStatement list;
  // The escaped underscore is literal, so only names starting with "sqlite_", SQLite's own tables,
  // are skipped; rows come in sqlite_master rowid order.
  Status s = list.Prepare(*this,
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                          "ESCAPE '\\' ORDER BY rowid",
                          "reading the table list");
  if (!s) return s;
  bool row = false;
  while (true) {
    s = list.Step(row);
    if (!s) return s;
    if (!row) return Status::Ok();
    out.push_back(list.ColumnText(0));
  }
}

void CDatabase::Register(CRecordSet* set) { m_recordSets.push_back(set); }

void CDatabase::Unregister(CRecordSet* set) {
  // Erase-remove drops every copy of the pointer, not just the first.
  m_recordSets.erase(std::remove(m_recordSets.begin(), m_recordSets.end(), set), m_recordSets.end());
}

void CDatabase::ForgetSelections() {
  for (CRecordSet* set : m_recordSets) set->ForgetSelection();
}

// ---- CTransaction ----

CTransaction::~CTransaction() {
  // Rolls back only when Begin succeeded and neither Commit nor Rollback has ended the
  // transaction.
  if (m_active) m_db.Rollback();
}

Status CTransaction::Begin() {
  if (m_active) return Status::InvalidArgument("the transaction has already begun");
  Status s = m_db.BeginTrans();
  // m_active follows the result, so a failed Begin leaves nothing for the destructor to roll back.
  m_active = s.IsOk();
  return s;
}

Status CTransaction::Commit() {
  if (!m_active) return Status::InvalidArgument("no transaction to commit");
  Status s = m_db.CommitTrans();
  // After a failed commit the transaction stays open and is rolled back by
  // Rollback or the destructor, unless SQLite ended it already.
  if (s || m_db.TransactionDepth() == 0) m_active = false;
  return s;
}

Status CTransaction::Rollback() {
  if (!m_active) return Status::InvalidArgument("no transaction to roll back");
  // Cleared before the call, so a Rollback that fails is not tried again by the destructor.
  m_active = false;
  return m_db.Rollback();
}

CReadBatch::CReadBatch(CDatabase& db) {
  // Outside any transaction a plain BEGIN is deferred and takes the read lock at the first read;
  // inside one, m_db stays null and the destructor does nothing.
  if (db.Handle() && db.TransactionDepth() == 0 && sqlite3_get_autocommit(db.Handle()) &&
      db.Execute("BEGIN", "starting to read").IsOk())
    m_db = &db;
}

CReadBatch::~CReadBatch() {
  // Ends the snapshot only if it is still open: COMMIT releases the lock, and ROLLBACK follows
  // only when COMMIT fails.
  if (m_db && sqlite3_get_autocommit(m_db->Handle()) == 0 && !m_db->Execute("COMMIT", "ending a read"))
    m_db->Execute("ROLLBACK", "ending a read");
}
