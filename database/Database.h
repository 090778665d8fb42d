// The connection to one install database, an SQLite file (layout in
// doc/database-format.md): creating and opening files, transactions, and the
// table definitions (tables, columns, indexes). Record sets (RecordSet.h)
// work on an open CDatabase; it closes them when it closes.
//
// Hostile files: the connection runs with SQLite's defensive mode, untrusted
// schema, and triggers and views switched off, so a file can hold no code
// that runs on our writes. Errors name the file and say what failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/DBValue.h"
#include "platform/HostFileSystem.h"
#include "platform/Status.h"
#include "talk/Messages.h"

struct sqlite3;
struct sqlite3_stmt;
class CDatabase;
class CRecordSet;

// One prepared statement. Values are always bound, never written into the
// SQL text.
class CStatement {
 public:
  CStatement() = default;
  ~CStatement() { Finalize(); }
  CStatement(const CStatement&) = delete;
  CStatement& operator=(const CStatement&) = delete;

  // Prepares SQL written by this program; what = the operation for messages.
  Status Prepare(const CDatabase& db, std::string_view sql, std::string_view what);
  bool IsPrepared() const { return m_stmt != nullptr; }
  void Finalize();
  // Binds ?index (from 1). Texts are bound without copying: the value must
  // live until the statement has been stepped.
  void Bind(int index, const CDBValue& value);
  void BindInt64(int index, int64_t value);
  void BindText(int index, std::string_view text);
  // Steps once: row = true when a row is ready, false at the end.
  Status Step(bool& row);
  // Steps to the end, for statements that return no rows.
  Status Run();
  // Makes the statement ready to run again (bindings stay).
  void Reset();
  int ColumnCount() const;
  bool ColumnIsNull(int column) const;
  int64_t ColumnInt64(int column) const;
  std::string ColumnText(int column) const;
  sqlite3_stmt* Handle() const { return m_stmt; }

 private:
  sqlite3_stmt* m_stmt = nullptr;
  const CDatabase* m_db = nullptr;
  std::string m_what;
};

class CDatabase {
 public:
  // Messages of the record sets on this connection go to messages; the
  // database file is made and looked at through files (SQLite itself opens
  // it by its path).
  explicit CDatabase(IMessageBox& messages, CHostFileSystem& files = HostFileSystem());
  ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  // Creates a new, empty database file; fails when the path exists.
  Status Create(const std::string& path);
  // Opens an existing database file. A file that is not an SQLite database
  // fails with a message naming it, and is not changed. When readOnly is
  // false and the file cannot be written, it is opened read-only
  // (IsReadOnly tells). Then SQLite's quick_check reads the whole file: a
  // damaged one is opened read-only whatever readOnly says, so that nothing
  // is ever written into it, and IsDamaged tells.
  Status Open(const std::string& path, bool readOnly = false);
  // The file system the database file is reached through.
  CHostFileSystem& Files() const { return m_files; }
  // Closes the record sets on this connection, then the file. An open
  // transaction is rolled back.
  void Close();
  bool IsOpen() const { return m_db != nullptr; }
  bool IsReadOnly() const;
  // True when the open file failed quick_check; DamageReport says what
  // SQLite found there.
  bool IsDamaged() const { return !m_damage.empty(); }
  const std::string& DamageReport() const { return m_damage; }
  const std::string& GetPath() const { return m_path; }
  IMessageBox& Messages() const { return m_messages; }
  // How long an operation waits for another program's lock before it fails
  // (2000 ms unless set).
  void SetBusyTimeout(int milliseconds);

  // Transactions nest: the outermost one is an SQLite transaction (it takes
  // the write lock at once, so a locked file fails here and not halfway), the
  // inner ones are savepoints. A crash before the outermost commit leaves the
  // file as it was before it began.
  Status BeginTrans();
  // Commits the innermost transaction. When SQLite already rolled the
  // transaction back after an error, fails and ends it.
  Status CommitTrans();
  // Rolls back the innermost transaction. Every open record set forgets its
  // selection (its rows may be gone); the next Requery or MoveFirst selects
  // again.
  Status Rollback();
  int TransactionDepth() const { return m_depth; }

  // Runs SQL written by this program that takes no values.
  Status Execute(std::string_view sql, std::string_view what);
  // Creates a table with its columns in order and its single-column indexes
  // ("key_" + table + "_" + column, ascending, not unique, nulls left out).
  // All or nothing: on failure the database is unchanged.
  Status CreateTable(const CTableDef& def);
  // Adds a column at the end of a table.
  Status AddField(std::string_view table, const CFieldDef& field);
  // Removes a column (it must not be part of an index).
  Status DeleteField(std::string_view table, std::string_view column);
  // Renames a column.
  Status RenameField(std::string_view table, std::string_view oldName, std::string_view newName);
  // Creates the single-column index of CreateTable on an existing table.
  Status CreateIndex(std::string_view table, std::string_view column);
  // Reads a table's columns (in table order, types from their declarations)
  // and its single-column indexes; NotFound when there is no such table.
  Status GetTableDef(std::string_view table, CTableDef& out) const;
  // The names of the tables in the order they were created.
  Status GetTableNames(std::vector<std::string>& out) const;

  // A Status for an SQLite result code: the file, what failed and why.
  Status MakeError(int rc, std::string_view what) const;
  sqlite3* Handle() const { return m_db; }

 private:
  friend class CRecordSet;
  Status Configure();
  // Runs quick_check; damage is empty for a sound file, else what it found.
  // Fails only when the check cannot run (a lock, a read error).
  Status CheckStructure(std::string& damage);
  Status OpenHandle(const std::string& path, int flags);
  void Register(CRecordSet* set);
  void Unregister(CRecordSet* set);
  void ForgetSelections();

  IMessageBox& m_messages;
  CHostFileSystem& m_files;
  sqlite3* m_db = nullptr;
  std::string m_path;
  std::string m_damage;
  int m_depth = 0;
  int m_busyTimeout = 2000;
  std::vector<CRecordSet*> m_recordSets;
};

// A transaction that rolls back when it goes out of scope uncommitted (on an
// error return, a Cancel or an exception).
// A run of reads in one snapshot of the file: a deferred transaction, so
// that the reads share one lock instead of taking one each. Inside a
// transaction it does nothing. Nothing may be written while it lasts.
class CReadBatch {
 public:
  explicit CReadBatch(CDatabase& db);
  ~CReadBatch();
  CReadBatch(const CReadBatch&) = delete;
  CReadBatch& operator=(const CReadBatch&) = delete;

 private:
  CDatabase* m_db = nullptr;
};

class CTransaction {
 public:
  explicit CTransaction(CDatabase& db) : m_db(db) {}
  ~CTransaction();
  CTransaction(const CTransaction&) = delete;
  CTransaction& operator=(const CTransaction&) = delete;

  Status Begin();
  Status Commit();
  Status Rollback();

 private:
  CDatabase& m_db;
  bool m_active = false;
};
