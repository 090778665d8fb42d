// Values and column definitions of the install database: the five column
// types of the schema (Long, Text(n), Memo, Date, Boolean), how each is
// declared in an SQLite table, and one field value that may be null.
// The file layout is described in doc/database-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

enum class FieldType : uint8_t {
  kLong,     // 32-bit signed integer
  kText,     // text of at most CFieldDef::size characters
  kMemo,     // text without a fixed limit
  kDate,     // OLE date: days since 1899-12-30, the time as the fraction
  kBoolean,  // yes/no, stored as 0 or 1
  kOther,    // a column of a type this program never creates (read as it is)
};

struct CFieldDef {
  std::string name;
  FieldType type = FieldType::kLong;
  int size = 0;  // characters for kText as declared, else 0
  // For kText: the characters the program stores in it when more than size
  // (paths, which Windows allows up to 32767 characters long); the file keeps
  // the declaration, SQLite stores any length. 0: size.
  int accepts = 0;
  // A column that joined its table after files of the current format were
  // written: such a file may lack it until it is opened for writing, which
  // adds it (AddLaterColumns, InstallSchema.h); a record set on a file
  // without it reads the column as null and ignores what is stored in it.
  bool later = false;
};

struct CTableDef {
  std::string name;
  std::vector<CFieldDef> fields;     // in table order
  std::vector<std::string> indexes;  // single-column indexes, by column name
};

// The declared type written into CREATE TABLE for a column: INTEGER,
// VARCHAR(n), TEXT, DATE, BOOLEAN.
std::string DeclaredType(const CFieldDef& field);
// Reads a declared type back; types this program does not write give kOther.
CFieldDef FieldFromDeclaredType(std::string name, std::string_view declared);
// The schema's own name of a column type: "Long", "Text(255)", "Memo", ...
std::string TypeName(const CFieldDef& field);
// Number of characters (UTF-8 code points) of a text, as column lengths count.
size_t TextLength(std::string_view text);
// Removes trailing blanks, tabs and line ends.
void TrimRight(std::string& text);

// One field value: null or a value of one kind. Texts are UTF-8.
class CDBValue {
 public:
  enum class Kind : uint8_t { kNull, kLong, kDouble, kDate, kText, kBool };

  CDBValue() = default;
  static CDBValue Long(int32_t v);
  static CDBValue Double(double v);
  static CDBValue Date(double oleDate);
  static CDBValue Text(std::string_view v);
  static CDBValue Bool(bool v);

  Kind GetKind() const { return m_kind; }
  bool IsNull() const { return m_kind == Kind::kNull; }
  // The value in the wanted form: numbers for kLong/kDouble/kDate/kBool (0
  // for null or text), the text for kText ("" for null or numbers).
  int32_t AsLong() const;
  double AsDouble() const;
  bool AsBool() const;
  const std::string& AsText() const;
  // The value as a short text for messages: NULL, 5, 'abc'.
  std::string Describe() const;

  void SetNull();
  void SetLong(int32_t v);
  void SetDouble(double v);
  void SetDate(double oleDate);
  void SetText(std::string_view v);
  void SetBool(bool v);
  std::string& MutableText() { return m_text; }

  bool operator==(const CDBValue& other) const;

 private:
  Kind m_kind = Kind::kNull;
  int32_t m_long = 0;
  double m_double = 0;
  std::string m_text;  // keeps its capacity while the kind changes
};

// Converts a value for storing in a column of the given type: numbers stay
// numbers (a Long must be whole and fit 32 bits), texts stay texts, null fits
// every column. Fails with a message naming the column otherwise.
Status ConvertForColumn(const CFieldDef& field, const CDBValue& in, CDBValue& out);
