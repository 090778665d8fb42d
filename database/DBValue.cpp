/*
 * Maps field definitions to and from the SQL column types of the file, and implements CDBValue, a
 * tagged value whose kind selects which of its long, double or text storage holds meaning.
 * ConvertForColumn checks a value against a column's type and produces the form to store. When it
 * refuses, it names the column, its type and a shortened Describe of the value. TextLength and
 * TrimRight work on UTF-8 bytes.
 */
#include "database/DBValue.h"

#include <cmath>
#include <cstdio>

#include "platform/CaseFold.h"

std::string DeclaredType(const CFieldDef& field) {
  switch (field.type) {
    case FieldType::kLong: return "INTEGER";
    case FieldType::kText: return "VARCHAR(" + std::to_string(field.size) + ")";
    case FieldType::kMemo: return "TEXT";
    case FieldType::kDate: return "DATE";
    case FieldType::kBoolean: return "BOOLEAN";
    case FieldType::kOther: break;
  }
  return "";
}

CFieldDef FieldFromDeclaredType(std::string name, std::string_view declared) {
  CFieldDef field;
  field.name = std::move(name);
  // Matching ignores letter case and trailing spaces, so "varchar(40) " reads as Text(40);
  // anything unrecognised becomes kOther.
  std::string type = UpperAscii(declared);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type == "INTEGER") {
    field.type = FieldType::kLong;
  } else if (type == "TEXT") {
    field.type = FieldType::kMemo;
  } else if (type == "DATE") {
    field.type = FieldType::kDate;
  } else if (type == "BOOLEAN") {
    field.type = FieldType::kBoolean;
  } else if (type.rfind("VARCHAR(", 0) == 0 && type.size() > 9 && type.back() == ')') {
    std::string digits = type.substr(8, type.size() - 9);
    int size = 0;
    // At most nine digits keep size below 2^31, so it cannot overflow; a non-digit or a size of 0
    // makes the type kOther.
    bool ok = !digits.empty() && digits.size() <= 9;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      else size = size * 10 + (c - '0');
    }
    if (ok && size > 0) {
      field.type = FieldType::kText;
      field.size = size;
    } else {
      field.type = FieldType::kOther;
    }
  } else {
    field.type = FieldType::kOther;
  }
  return field;
}

std::string TypeName(const CFieldDef& field) {
  switch (field.type) {
    case FieldType::kLong: return "Long";
    case FieldType::kText: return "Text(" + std::to_string(field.size) + ")";
    case FieldType::kMemo: return "Memo";
    case FieldType::kDate: return "Date";
    case FieldType::kBoolean: return "Boolean";
    case FieldType::kOther: break;
  }
  return "an unknown type";
}

size_t TextLength(std::string_view text) {
  size_t n = 0;
  // Only lead bytes are counted and continuation bytes 10xxxxxx are skipped, so "é" (two bytes)
  // counts as 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void TrimRight(std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    char c = text[end - 1];
    // These are the six characters isspace accepts in the C locale, tested directly so the locale
    // has no effect; an all-space text becomes empty.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') break;
    --end;
  }
  text.resize(end);
}

CDBValue CDBValue::Long(int32_t v) { CDBValue r; r.SetLong(v); return r; }
CDBValue CDBValue::Double(double v) { CDBValue r; r.SetDouble(v); return r; }
CDBValue CDBValue::Date(double oleDate) { CDBValue r; r.SetDate(oleDate); return r; }
CDBValue CDBValue::Text(std::string_view v) { CDBValue r; r.SetText(v); return r; }
CDBValue CDBValue::Bool(bool v) { CDBValue r; r.SetBool(v); return r; }

int32_t CDBValue::AsLong() const {
  switch (m_kind) {
    case Kind::kLong:
    case Kind::kBool: return m_long;
    case Kind::kDouble:
    case Kind::kDate:
      // The conversion truncates toward zero: 3.9 gives 3 and -3.9 gives -3. NaN, infinities and
      // values outside the int32 range, such as 3e9, give 0.
      if (std::isfinite(m_double) && m_double >= -2147483648.0 && m_double <= 2147483647.0) {
        return int32_t(m_double);
      }
      return 0;
    default: return 0;
  }
}

double CDBValue::AsDouble() const {
  switch (m_kind) {
    case Kind::kLong:
    case Kind::kBool: return m_long;
    case Kind::kDouble:
    case Kind::kDate: return m_double;
    default: return 0;
  }
}

// Goes through AsDouble, so null and text read as false and 0.5 reads as true.
bool CDBValue::AsBool() const { return AsDouble() != 0; }

const std::string& CDBValue::AsText() const {
  // Non-text kinds return a reference to this static, so the result never dangles.
  static const std::string kEmpty;
  return m_kind == Kind::kText ? m_text : kEmpty;
}

std::string CDBValue::Describe() const {
  switch (m_kind) {
    case Kind::kNull: return "NULL";
    case Kind::kLong: return std::to_string(m_long);
    case Kind::kBool: return m_long ? "True" : "False";
    case Kind::kDouble:
    case Kind::kDate: {
      char buf[40];
      // %.17g prints enough digits to read the same double back.
      std::snprintf(buf, sizeof buf, "%.17g", m_double);
      return buf;
    }
    case Kind::kText: {
      constexpr size_t kShown = 40;
      if (TextLength(m_text) <= kShown) return "'" + m_text + "'";
      size_t cut = 0;
      // The loop stops just past the 40th lead byte, and the loop below then skips that
      // character's continuation bytes so no character is split. 50 ASCII letters show as the
      // first 40 followed by "...".
      for (size_t chars = 0; cut < m_text.size() && chars < kShown; ++cut) {
        if ((static_cast<unsigned char>(m_text[cut]) & 0xC0) != 0x80) ++chars;
      }
      while (cut < m_text.size() && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80) ++cut;
      return "'" + m_text.substr(0, cut) + "...'";
    }
  }
  return "";
}

void CDBValue::SetNull() {
  m_kind = Kind::kNull;
  m_text.clear();
}
void CDBValue::SetLong(int32_t v) { m_kind = Kind::kLong; m_long = v; m_text.clear(); }
void CDBValue::SetDouble(double v) { m_kind = Kind::kDouble; m_double = v; m_text.clear(); }
void CDBValue::SetDate(double oleDate) { m_kind = Kind::kDate; m_double = oleDate; m_text.clear(); }
void CDBValue::SetText(std::string_view v) { m_kind = Kind::kText; m_text.assign(v); }
void CDBValue::SetBool(bool v) { m_kind = Kind::kBool; m_long = v ? 1 : 0; m_text.clear(); }

bool CDBValue::operator==(const CDBValue& other) const {
  // The kinds must match, so Long 1 and Bool true differ; a NaN double never equals itself.
  if (m_kind != other.m_kind) return false;
  switch (m_kind) {
    case Kind::kNull: return true;
    case Kind::kLong:
    case Kind::kBool: return m_long == other.m_long;
    case Kind::kDouble:
    case Kind::kDate: return m_double == other.m_double;
    case Kind::kText: return m_text == other.m_text;
  }
  return false;
}

namespace {

bool IsNumber(CDBValue::Kind kind) {
  return kind == CDBValue::Kind::kLong || kind == CDBValue::Kind::kDouble ||
         kind == CDBValue::Kind::kDate || kind == CDBValue::Kind::kBool;
}

Status Refuse(const CFieldDef& field, const CDBValue& in) {
  return Status::InvalidArgument("column " + field.name + " (" + TypeName(field) + ") cannot hold the value " +
                                 in.Describe());
}

}  // namespace

Status ConvertForColumn(const CFieldDef& field, const CDBValue& in, CDBValue& out) {
  // A null fits every column type.
  if (in.IsNull()) {
    out.SetNull();
    return Status::Ok();
  }
  switch (field.type) {
    case FieldType::kLong: {
      if (!IsNumber(in.GetKind())) return Refuse(field, in);
      double d = in.AsDouble();
      // Only whole numbers in int32 range pass: 3.0 becomes 3 and Bool true becomes 1, while 2.5
      // and 3e9 are refused, as text such as "12" already was.
      if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return Refuse(field, in);
      out.SetLong(int32_t(d));
      return Status::Ok();
    }
    case FieldType::kText:
    case FieldType::kMemo:
      // Length is not checked here; a value for a Text or Memo column only has to be text.
      if (in.GetKind() != CDBValue::Kind::kText) return Refuse(field, in);
      out.SetText(in.AsText());
      return Status::Ok();
    case FieldType::kDate:
      if (!IsNumber(in.GetKind()) || !std::isfinite(in.AsDouble())) return Refuse(field, in);
      out.SetDate(in.AsDouble());
      return Status::Ok();
    case FieldType::kBoolean:
      if (!IsNumber(in.GetKind())) return Refuse(field, in);
      // Any nonzero number is true, e.g. 2 or -0.5.
      out.SetBool(in.AsDouble() != 0);
      return Status::Ok();
    case FieldType::kOther:
      // A column of unknown type takes the value unchanged.
      out = in;
      return Status::Ok();
  }
  return Refuse(field, in);
}
