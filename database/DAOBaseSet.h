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
#include <utility>
#include <variant>
#include <vector>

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
  // The same for the table def in db.
  static bool CreateTable(CDatabase& db, const CTableDef& def);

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

// One column of a table-access class Set: its name in the file and the member
// bound to it, whose field class gives the column's type. A Text column also
// has its declared length and, when the program stores longer texts in it
// (CFieldDef::accepts), that length. A column that older files of the format
// may lack is marked later (CFieldDef::later).
template <class Set>
struct CColumn {
  using Member = std::variant<CLongField Set::*, CTextField Set::*, CMemoField Set::*, CDateField Set::*,
                              CBoolField Set::*>;
  static constexpr int kTextSize = 255;

  const char* name;
  Member member;
  int size = kTextSize;
  int accepts = 0;
  bool later = false;
};

// A table as its access class knows it: the columns in table order, each
// listed once; the table definition (CREATE TABLE and the schema checks)
// and the binding of the members both come from that list.
template <class Set>
class CColumnTable {
 public:
  CColumnTable(std::string table, std::vector<CColumn<Set>> columns, std::vector<std::string> indexes = {})
      : m_columns(std::move(columns)) {
    m_def.name = std::move(table);
    m_def.indexes = std::move(indexes);
    for (const CColumn<Set>& column : m_columns) {
      CFieldDef field{column.name, std::visit([](auto member) { return TypeOf(member); }, column.member), 0, 0,
                      column.later};
      if (field.type == FieldType::kText) {
        field.size = column.size;
        field.accepts = column.accepts;
      }
      m_def.fields.push_back(std::move(field));
    }
  }

  const CTableDef& Definition() const { return m_def; }
  // Binds every member of set to its column.
  void Bind(Set& set) const {
    for (const CColumn<Set>& column : m_columns)
      std::visit([&](auto member) { (set.*member).Bind(set, column.name, column.later); }, column.member);
  }

 private:
  template <class Field>
  static constexpr FieldType TypeOf(Field Set::*) {
    return Field::kType;
  }

  std::vector<CColumn<Set>> m_columns;
  CTableDef m_def;
};

// The base of a table-access class Set with a column table: Set provides
// static const CColumnTable<Set>& Columns(). Its members are bound at the
// first Open (they read as null until a set is open anyway), when they exist.
template <class Set>
class CDAOTable : public CDAOBaseSet {
 public:
  static const CTableDef& Definition() { return Set::Columns().Definition(); }
  const CTableDef& TableDefinition() const override { return Definition(); }

  Status Open(std::string_view source = {}) override {
    if (!m_bound) {
      Set::Columns().Bind(static_cast<Set&>(*this));
      m_bound = true;
    }
    return CDAOBaseSet::Open(source);
  }

 protected:
  explicit CDAOTable(CDatabase& db) : CDAOBaseSet(db) {}

 private:
  bool m_bound = false;
};

// Calls each(set) for every row of one installation, in the order the file
// holds them (recording order).
template <class Set, class Each>
Status ForEachRowOf(Set& set, int32_t instnum, Each each) {
  set.SetFilter("[instnum]=" + std::to_string(instnum));
  set.SetSort("");
  Status s = set.Requery();
  for (s = s ? set.MoveFirst() : s; s && !set.IsEOF(); s = set.MoveNext()) each(set);
  return s;
}
