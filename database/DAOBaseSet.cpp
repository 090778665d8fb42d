/*
 * Adds error recording, user messages and wider text limits to CRecordSet for each table-access
 * set. Each guarded operation passes its Status through Guard, which stores the outcome in the
 * last-error fields and, when asked, shows the reason through the database's message box.
 */
#include "database/DAOBaseSet.h"

#include <algorithm>

#include "platform/CaseFold.h"

CDAOBaseSet::CDAOBaseSet(CDatabase& db) : CRecordSet(db) { SetTrimText(true); }

int CDAOBaseSet::TextLimit(const CFieldDef& field) const {
  // The column is matched by name ignoring case. For example, a file column declared 255 whose
  // known column accepts 32767 gets 32767, and a file that declares more than both keeps its own
  // size.
  for (const CFieldDef& known : TableDefinition().fields)
    if (known.type == FieldType::kText && EqualsNoCase(known.name, field.name))
      return std::max({known.size, known.accepts, field.size});
  return field.size;
}

std::string CDAOBaseSet::GetDefaultSQL() const { return "[" + TableDefinition().name + "]"; }

Status CDAOBaseSet::Guard(Status s, bool show) const {
  // The last-error fields are mutable because const reads such as GetFieldValue also record their
  // outcome.
  if (s) {
    m_lastError = 0;
    m_lastErrorText.clear();
    return s;
  }
  m_lastError = kDatabaseError;
  m_lastErrorText = s.Message();
  // Without a database there is no message box, so the failure is only recorded.
  if (!show || !GetDatabase()) return s;
  GetDatabase()->Messages().ShowString(kTextError, MsgButtons::kOk, {s.Message()});
  return s.AsShown();
}

bool CDAOBaseSet::CreateTable() { return GetDatabase() && CreateTable(*GetDatabase(), TableDefinition()); }

bool CDAOBaseSet::CreateTable(CDatabase& db, const CTableDef& def) {
  Status s = db.CreateTable(def);
  if (!s) {
    db.Messages().ShowString(kTextTableNotCreated, MsgButtons::kOk, {def.name, s.Message()});
    return false;
  }
  return true;
}

Status CDAOBaseSet::AddNew() { return Guard(CRecordSet::AddNew(), true); }

Status CDAOBaseSet::Update() {
  // A refused value is the user's data going missing: say so. Failures of the
  // database itself are left to the caller, who reads the last error.
  Status s = CheckRow();
  // CheckRow runs before the write, so a refused row never reaches the database.
  if (!s) return Guard(s, true);
  return Guard(CRecordSet::Update(), false);
}

Status CDAOBaseSet::MoveFirst() { return Guard(CRecordSet::MoveFirst(), true); }

Status CDAOBaseSet::MoveNext() { return Guard(CRecordSet::MoveNext(), true); }

Status CDAOBaseSet::GetFieldValue(std::string_view name, CDBValue& out) const {
  return Guard(CRecordSet::GetFieldValue(name, out), true);
}

CDBValue CDAOBaseSet::GetFieldValue(std::string_view name) const {
  CDBValue value;
  GetFieldValue(name, value);
  return value;
}

Status CDAOBaseSet::DeleteAll() { return Guard(DeleteSelection(), true); }
