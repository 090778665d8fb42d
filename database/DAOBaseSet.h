// The base of the table-access classes (DAOTables.h): a record set on one
// table of the install database that knows how to create its table, trims
// trailing white space of every text it reads or stores, and guards the
// operations its callers use without checking each result.
//
// A guarded operation that fails sets the last-error value to 28 and, except
// Update, tells the user "Error: " and the reason through the database's
// message box; a successful one sets it to 0. Update stays quiet about
// failures of the database itself but does report a row it refuses (a text
// too long for its column), so that no value is lost unseen. Every guarded
// operation still returns its Status.
#pragma once

#include <string>
#include <string_view>

#include "database/RecordSet.h"

class CDAOBaseSet : public CRecordSet {
 public:
  // The last-error value after a failed guarded operation.
  static constexpr int kDatabaseError = 28;

  explicit CDAOBaseSet(CDatabase& db);

  // The table this class reads and writes: name, columns in order, indexes.
  virtual const CTableDef& TableDefinition() const = 0;
  // "[" + table name + "]".
  std::string GetDefaultSQL() const override;
  // Creates the table in the database. On failure shows "Error: " and the
  // reason, returns false and leaves the database unchanged.
  bool CreateTable();

  // A column of TableDefinition() that accepts more than the file declares
  // (CFieldDef::accepts) takes that much.
  int TextLimit(const CFieldDef& field) const override;

  // 0 or kDatabaseError, and the reason of the last failure.
  int GetLastError() const { return m_lastError; }
  const std::string& GetLastErrorText() const { return m_lastErrorText; }

  Status AddNew() override;
  Status Update() override;
  Status MoveFirst() override;
  Status MoveNext() override;
  using CRecordSet::GetFieldValue;
  Status GetFieldValue(std::string_view name, CDBValue& out) const override;
  // A field of the current row by name; null after a failure.
  CDBValue GetFieldValue(std::string_view name) const;
  // Deletes every row the filter selects; a failure is shown.
  Status DeleteAll();

 protected:
  // Records the outcome of a guarded operation and shows a failure when asked.
  Status Guard(Status s, bool show) const;

 private:
  mutable int m_lastError = 0;
  mutable std::string m_lastErrorText;
};
