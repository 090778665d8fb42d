/*
 * Translates Jet-style filter and sort text into SQLite SQL, and supplies Jet date parsing and
 * Like pattern matching. CLexer splits the text into tokens that always end with a kEnd token.
 * CParser descends from Or to And to Not to a single predicate. It checks every name against the
 * table's columns and builds SQL text, while literals become numbered parameters appended to
 * CSqlCondition::params in the order they are emitted. The first error wins and is reported with a
 * 1-based character position. CJetPattern compiles a Like pattern over case-folded code points and
 * matches it with star backtracking.
 */
#include "database/JetFilter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "database/SqlQuote.h"
#include "database/ValueFormats.h"
#include "platform/CaseFold.h"
#include "platform/Utf16.h"

namespace {

// Deeper nesting than any real filter; keeps a hostile filter from using up
// the stack.
constexpr int kMaxDepth = 64;

// Every token list ends with a kEnd token whose pos is the text length; parser lookahead relies on
// it never running past the end.
struct Token {
  enum Kind { kEnd, kWord, kColumn, kString, kNumber, kDate, kOp, kComma, kOpen, kClose } kind = kEnd;
  std::string text;  // the word, column name, string value, number or date text, or operator
  size_t pos = 0;    // offset in the filter
};

// Bytes of 0x80 and above count as word characters, so UTF-8 column names work as plain words
// without brackets.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

class CLexer {
 public:
  explicit CLexer(std::string_view text) : m_text(text) {}

  // Splits the whole text; on failure fills error and errorPos.
  bool Run(std::vector<Token>& tokens, std::string& error, size_t& errorPos) {
    // One token per pass; the kEnd token is pushed when only blanks remain, and it is the sole way
    // Run succeeds.
    size_t i = 0;
    while (true) {
      while (i < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[i]))) ++i;
      Token t;
      t.pos = i;
      if (i == m_text.size()) {
        tokens.push_back(t);
        return true;
      }
      unsigned char c = m_text[i];
      // The name runs verbatim to the first ], so a bracketed name cannot hold ] but may hold
      // blanks: [file size] gives the column "file size".
      if (c == '[') {
        size_t close = m_text.find(']', i + 1);
        if (close == std::string_view::npos) return Fail("a [ without its ]", i, error, errorPos);
        if (close == i + 1) return Fail("an empty column name []", i, error, errorPos);
        t.kind = Token::kColumn;
        t.text = std::string(m_text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (c == '\'' || c == '"') {
        size_t j = i + 1;
        bool closed = false;
        while (j < m_text.size()) {
          // A doubled quote of the opening kind stands for one quote, so 'it''s' gives it's; the
          // other quote kind is plain text inside.
          if (m_text[j] == char(c)) {
            if (j + 1 < m_text.size() && m_text[j + 1] == char(c)) {
              t.text += char(c);
              j += 2;
              continue;
            }
            closed = true;
            ++j;
            break;
          }
          t.text += m_text[j++];
        }
        if (!closed) return Fail("a text that is not closed", i, error, errorPos);
        t.kind = Token::kString;
        i = j;
      } else if (c == '#') {
        // The text between the #s is kept raw; ParseJetDate checks it when the parser reaches the
        // operand.
        size_t close = m_text.find('#', i + 1);
        if (close == std::string_view::npos) return Fail("a date without its closing #", i, error, errorPos);
        t.kind = Token::kDate;
        t.text = std::string(m_text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (std::isdigit(c) || (c == '.' && i + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[i + 1])))) {
        size_t j = i;
        while (j < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[j]))) ++j;
        if (j < m_text.size() && m_text[j] == '.') {
          ++j;
          while (j < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[j]))) ++j;
        }
        // An exponent is taken only when digits follow, so "2e5" is one number while in "2e" the e
        // stays and fails as a malformed number just below.
        if (j < m_text.size() && (m_text[j] == 'e' || m_text[j] == 'E')) {
          size_t k = j + 1;
          if (k < m_text.size() && (m_text[k] == '+' || m_text[k] == '-')) ++k;
          if (k < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[k]))) {
            while (k < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[k]))) ++k;
            j = k;
          }
        }
        // A number directly followed by a letter, as in 12abc, fails instead of being read as a
        // number and a word.
        if (j < m_text.size() && IsWordChar(static_cast<unsigned char>(m_text[j]))) {
          return Fail("a malformed number", i, error, errorPos);
        }
        t.kind = Token::kNumber;
        t.text = std::string(m_text.substr(i, j - i));
        i = j;
      } else if (IsWordStart(c)) {
        size_t j = i;
        while (j < m_text.size() && IsWordChar(static_cast<unsigned char>(m_text[j]))) ++j;
        t.kind = Token::kWord;
        t.text = std::string(m_text.substr(i, j - i));
        i = j;
      } else if (c == '(' || c == ')' || c == ',') {
        t.kind = c == '(' ? Token::kOpen : c == ')' ? Token::kClose : Token::kComma;
        t.text = std::string(1, char(c));
        ++i;
      } else if (c == '=' || c == '<' || c == '>' || c == '-') {
        t.kind = Token::kOp;
        t.text = std::string(1, char(c));
        ++i;
        if ((c == '<' || c == '>') && i < m_text.size() && (m_text[i] == '=' || (c == '<' && m_text[i] == '>'))) {
          t.text += m_text[i++];
        }
      } else {
        // Any other character, such as + or &, fails the whole text.
        return Fail("an unexpected character", i, error, errorPos);
      }
      tokens.push_back(std::move(t));
    }
  }

 private:
  static bool Fail(const char* what, size_t pos, std::string& error, size_t& errorPos) {
    error = what;
    errorPos = pos;
    return false;
  }
  std::string_view m_text;
};

bool IsKeyword(const Token& t, const char* word) { return t.kind == Token::kWord && EqualsNoCase(t.text, word); }

// Text without a dot or exponent that fits in int32 becomes a Long; anything else, including
// larger integers, goes through strtod and becomes a Double. "3000000000" becomes a Double, while
// "1e999" overflows to infinity and fails.
bool ParseNumber(const std::string& text, CDBValue& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  bool whole = text.find_first_of(".eE") == std::string::npos;
  if (whole) {
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (end != begin && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX) {
      out.SetLong(int32_t(v));
      return true;
    }
  }
  double d = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !std::isfinite(d)) return false;
  out.SetDouble(d);
  return true;
}

bool IsTextType(FieldType type) { return type == FieldType::kText || type == FieldType::kMemo; }

// One side of a condition; a literal stays unconverted until EmitOperand knows the column on the
// other side.
struct Operand {
  const CFieldDef* column = nullptr;  // null for a literal
  CDBValue value;                     // the literal (null for Null)
  bool isBool = false;                // True or False, whose number depends on the other side
  bool isNumber = false;              // a numeric literal (for coercion messages)
  size_t pos = 0;
};

class CParser {
 public:
  CParser(std::string_view filter, std::vector<Token> tokens, const std::vector<CFieldDef>& columns,
          CSqlCondition& out)
      : m_filter(filter), m_tokens(std::move(tokens)), m_columns(columns), m_out(out) {}

  // The whole token list must be used up: "[a]=1 [b]" fails with "unexpected text" at the second
  // name.
  Status Run() {
    std::string sql = ParseOr();
    if (m_error.empty() && Peek().kind != Token::kEnd) Error("unexpected text", Peek().pos);
    if (!m_error.empty()) return Failure();
    m_out.sql = std::move(sql);
    return Status::Ok();
  }

  // The stored offset is 0-based; the +1 makes the message 1-based.
  Status Failure() const {
    return Status::InvalidArgument("filter \"" + std::string(m_filter) + "\": " + m_error + " at character " +
                                   std::to_string(m_errorPos + 1));
  }

  const CFieldDef* FindColumn(std::string_view name) const {
    for (const CFieldDef& f : m_columns) {
      if (EqualsNoCase(f.name, name)) return &f;
    }
    return nullptr;
  }

 private:
  // Clamps to the last token, the kEnd, so looking ahead past the end keeps returning kEnd; Take
  // never moves past it either.
  const Token& Peek(size_t ahead = 0) const {
    size_t i = std::min(m_next + ahead, m_tokens.size() - 1);
    return m_tokens[i];
  }
  const Token& Take() {
    const Token& t = Peek();
    if (m_next < m_tokens.size() - 1) ++m_next;
    return t;
  }
  // Only the first error is kept; parse functions return "" after a failure and their callers may
  // go on, so later errors must not overwrite it.
  void Error(const std::string& what, size_t pos) {
    if (!m_error.empty()) return;
    m_error = what;
    m_errorPos = pos;
  }
  bool Failed() const { return !m_error.empty(); }

  // Every parenthesised group comes back here, so m_depth counts nesting and stops at kMaxDepth
  // before recursion grows too deep.
  std::string ParseOr() {
    if (++m_depth > kMaxDepth) {
      Error("too many nested parentheses", Peek().pos);
      return "";
    }
    std::string left = ParseAnd();
    while (!Failed() && IsKeyword(Peek(), "or")) {
      Take();
      std::string right = ParseAnd();
      // Each step is wrapped in parentheses, so "a Or b Or c" becomes "((a OR b) OR c)" and
      // SQLite's own precedence never matters.
      left = "(" + left + " OR " + right + ")";
    }
    --m_depth;
    return left;
  }

  std::string ParseAnd() {
    std::string left = ParseNot();
    while (!Failed() && IsKeyword(Peek(), "and")) {
      Take();
      std::string right = ParseNot();
      left = "(" + left + " AND " + right + ")";
    }
    return left;
  }

  std::string ParseNot() {
    // Not applies to the next Not or predicate only, so "Not a And b" means (NOT a) AND b; Not
    // chains count toward the depth limit too.
    if (IsKeyword(Peek(), "not")) {
      Take();
      if (++m_depth > kMaxDepth) {
        Error("too many nested conditions", Peek().pos);
        return "";
      }
      std::string inner = ParseNot();
      --m_depth;
      return "(NOT " + inner + ")";
    }
    return ParsePredicate();
  }

  std::string ParsePredicate() {
    if (Peek().kind == Token::kOpen) {
      Take();
      std::string inner = ParseOr();
      if (Failed()) return "";
      if (Peek().kind != Token::kClose) {
        Error("a ( without its )", Peek().pos);
        return "";
      }
      Take();
      return "(" + inner + ")";
    }
    Operand left;
    if (!ParseOperand(left)) return "";
    const Token& t = Peek();
    // Any operator token except '-', which only starts a negative number.
    if (t.kind == Token::kOp && t.text != "-") {
      std::string op = Take().text;
      Operand right;
      if (!ParseOperand(right)) return "";
      return Compare(left, op, right);
    }
    bool negate = false;
    // Not followed by Like, Between or In is the negated form of that test; Not anywhere else here
    // ends in "expected a comparison".
    if (IsKeyword(t, "not") &&
        (IsKeyword(Peek(1), "like") || IsKeyword(Peek(1), "between") || IsKeyword(Peek(1), "in"))) {
      Take();
      negate = true;
    }
    if (IsKeyword(Peek(), "like")) {
      Take();
      Operand pattern;
      if (!ParseOperand(pattern)) return "";
      return Like(left, pattern, negate);
    }
    if (IsKeyword(Peek(), "between")) {
      Take();
      Operand low, high;
      if (!ParseOperand(low)) return "";
      if (!IsKeyword(Peek(), "and")) {
        Error("Between without its And", Peek().pos);
        return "";
      }
      Take();
      if (!ParseOperand(high)) return "";
      return Between(left, low, high, negate);
    }
    if (IsKeyword(Peek(), "in")) {
      Take();
      return In(left, negate);
    }
    if (IsKeyword(Peek(), "is")) {
      Take();
      bool isNot = false;
      if (IsKeyword(Peek(), "not")) {
        Take();
        isNot = true;
      }
      if (!IsKeyword(Peek(), "null")) {
        Error("Is without Null", Peek().pos);
        return "";
      }
      Take();
      // A literal on the left is emitted too, so "5 Is Null" gives a parameter ?n followed by IS
      // NULL.
      std::string sql = EmitOperand(left, nullptr);
      return "(" + sql + (isNot ? " IS NOT NULL)" : " IS NULL)");
    }
    // A Boolean column alone is a condition that holds when the value is not 0.
    if (left.column && left.column->type == FieldType::kBoolean) {
      return "(" + QuoteSqlIdentifier(left.column->name) + " <> 0)";
    }
    Error(t.kind == Token::kEnd ? "a condition that ends too early" : "expected a comparison", t.pos);
    return "";
  }

  // Null leaves both column and value empty; a plain word names a column unless it is Null, True,
  // False or one of the reserved keywords.
  bool ParseOperand(Operand& op) {
    const Token& t = Peek();
    op.pos = t.pos;
    switch (t.kind) {
      case Token::kColumn:
      case Token::kWord: {
        if (t.kind == Token::kWord) {
          if (IsKeyword(t, "null")) {
            Take();
            return true;
          }
          if (IsKeyword(t, "true") || IsKeyword(t, "false")) {
            op.isBool = true;
            op.value.SetBool(IsKeyword(t, "true"));
            Take();
            return true;
          }
          static const char* const kReserved[] = {"and", "or", "not", "like", "is", "between", "in"};
          for (const char* word : kReserved) {
            if (IsKeyword(t, word)) {
              Error("expected a column or a value", t.pos);
              return false;
            }
          }
        }
        // Words and bracketed names both find columns without regard to case; Null, True and False
        // are only recognised as words, so [Null] names a column.
        op.column = FindColumn(t.text);
        if (!op.column) {
          Error("no column \"" + t.text + "\" in this table", t.pos);
          return false;
        }
        Take();
        // A ( right after a name would be a function call, which is refused.
        if (Peek().kind == Token::kOpen) {
          Error("functions are not supported", Peek().pos);
          return false;
        }
        return true;
      }
      case Token::kString:
        op.value.SetText(t.text);
        Take();
        return true;
      case Token::kNumber:
        if (!ParseNumber(t.text, op.value)) {
          Error("a malformed number", t.pos);
          return false;
        }
        op.isNumber = true;
        Take();
        return true;
      case Token::kDate: {
        double date = 0;
        if (!ParseJetDate(t.text, date)) {
          Error("a malformed date #" + t.text + "#", t.pos);
          return false;
        }
        op.value.SetDate(date);
        Take();
        return true;
      }
      case Token::kOp:
        // A minus directly before a number token makes a negative literal, blanks between them
        // allowed; the error position points at the minus.
        if (t.text == "-" && Peek(1).kind == Token::kNumber) {
          Take();
          const Token& n = Take();
          if (!ParseNumber("-" + n.text, op.value)) {
            Error("a malformed number", t.pos);
            return false;
          }
          op.isNumber = true;
          return true;
        }
        break;
      default:
        break;
    }
    Error(t.kind == Token::kEnd ? "a condition that ends too early" : "expected a column or a value", t.pos);
    return false;
  }

  // The SQL of an operand; a literal becomes the next parameter, converted
  // to suit the column on the other side.
  std::string EmitOperand(const Operand& op, const Operand* other) {
    if (op.column) return QuoteSqlIdentifier(op.column->name);
    CDBValue v = op.value;
    const CFieldDef* column = other ? other->column : nullptr;
    // True is -1 as in Jet, but 1 against a Boolean column: [flag] = True with flag Boolean sends
    // 1, while [count] = True sends -1.
    if (op.isBool) {
      // Jet's True is -1; a Boolean column holds 1.
      bool b = v.AsBool();
      v.SetLong(column && column->type == FieldType::kBoolean ? (b ? 1 : 0) : (b ? -1 : 0));
    } else if (column && v.GetKind() == CDBValue::Kind::kText && !IsTextType(column->type) &&
               column->type != FieldType::kOther) {
      CDBValue converted;
      double date = 0;
      if (column->type == FieldType::kDate && ParseJetDate(v.AsText(), date)) {
        v.SetDate(date);
      } else if (ParseNumber(v.AsText(), converted)) {
        v = converted;
      } else {
        Error("column " + column->name + " holds " + TypeName(*column) + " values, not the text " + v.Describe(),
              op.pos);
        return "";
      }
    }
    // Null is written inline rather than as a parameter; parameters are numbered from 1 in the
    // order they are emitted.
    if (v.IsNull()) return "NULL";
    m_out.params.push_back(std::move(v));
    return "?" + std::to_string(m_out.params.size());
  }

  // True when the operand compares as text: a text column, or a text
  // literal that is not turned into a number by the column it meets.
  bool IsText(const Operand& op, const Operand* other = nullptr) const {
    // A column decides by its own type alone; a non-text literal never compares as text.
    if (op.column) return IsTextType(op.column->type);
    if (op.value.GetKind() != CDBValue::Kind::kText) return false;
    const CFieldDef* column = other ? other->column : nullptr;
    return !column || IsTextType(column->type) || column->type == FieldType::kOther;
  }

  std::string Collate(const Operand& a, const Operand& b) const {
    // The Jet collation is added when either side compares as text; it follows the left operand in
    // the SQL.
    return IsText(a, &b) || IsText(b, &a) ? std::string(" COLLATE ") + kJetCollation : std::string();
  }

  std::string Compare(const Operand& left, const std::string& op, const Operand& right) {
    std::string collate = Collate(left, right);
    // Left is emitted before right, so parameter numbers follow the order of the filter text.
    std::string l = EmitOperand(left, &right);
    std::string r = EmitOperand(right, &left);
    return "(" + l + collate + " " + op + " " + r + ")";
  }

  std::string Like(const Operand& value, const Operand& pattern, bool negate) {
    // A literal pattern is compiled here only to report a bad pattern while parsing; the match
    // itself runs in SQL through kJetLikeFunction.
    if (!pattern.column) {
      if (pattern.value.IsNull()) {
        Error("Like needs a pattern, not Null", pattern.pos);
        return "";
      }
      CDBValue text = pattern.value;
      // A non-text literal such as a number is turned into its described text, and the Bool mark
      // is dropped below so EmitOperand sends it as text.
      if (text.GetKind() != CDBValue::Kind::kText) text.SetText(pattern.value.Describe());
      CJetPattern check;
      Status s = check.Compile(text.AsText());
      if (!s) {
        Error(s.Message(), pattern.pos);
        return "";
      }
      Operand p = pattern;
      p.value = text;
      p.isBool = false;
      std::string ps = EmitOperand(p, nullptr);
      std::string vs = EmitOperand(value, nullptr);
      // The pattern is the function's first argument and the tested value the second.
      return std::string(negate ? "(NOT " : "(") + kJetLikeFunction + "(" + ps + ", " + vs + "))";
    }
    // A column used as the pattern is passed as is; its values are not checked here.
    std::string ps = EmitOperand(pattern, nullptr);
    std::string vs = EmitOperand(value, nullptr);
    return std::string(negate ? "(NOT " : "(") + kJetLikeFunction + "(" + ps + ", " + vs + "))";
  }

  std::string Between(const Operand& value, const Operand& low, const Operand& high, bool negate) {
    // Collates as text if the value or either bound compares as text; the bounds are converted
    // against the value's column, the value against none.
    std::string collate = IsText(value) || IsText(low, &value) || IsText(high, &value)
                              ? std::string(" COLLATE ") + kJetCollation
                              : "";
    std::string v = EmitOperand(value, nullptr);
    std::string l = EmitOperand(low, &value);
    std::string h = EmitOperand(high, &value);
    return "(" + v + collate + (negate ? " NOT BETWEEN " : " BETWEEN ") + l + " AND " + h + ")";
  }

  std::string In(const Operand& value, bool negate) {
    if (Peek().kind != Token::kOpen) {
      Error("In without its list in parentheses", Peek().pos);
      return "";
    }
    Take();
    std::vector<Operand> items;
    // The list collates as text when the value or any item compares as text; all items are parsed
    // first so the collation is known before any SQL is built.
    bool text = IsText(value);
    while (true) {
      Operand item;
      if (!ParseOperand(item)) return "";
      text = text || IsText(item, &value);
      items.push_back(std::move(item));
      if (Peek().kind == Token::kComma) {
        Take();
        continue;
      }
      if (Peek().kind == Token::kClose) {
        Take();
        break;
      }
      Error("expected , or ) in the In list", Peek().pos);
      return "";
    }
    // The value is emitted before the items, so its parameter number comes first.
    std::string sql = "(" + EmitOperand(value, nullptr) + (text ? std::string(" COLLATE ") + kJetCollation : "") +
                      (negate ? " NOT IN (" : " IN (");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) sql += ", ";
      sql += EmitOperand(items[i], &value);
    }
    return sql + "))";
  }

  std::string_view m_filter;
  std::vector<Token> m_tokens;
  const std::vector<CFieldDef>& m_columns;
  CSqlCondition& m_out;
  size_t m_next = 0;
  int m_depth = 0;
  std::string m_error;
  size_t m_errorPos = 0;
};

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Reads an unsigned decimal number of 1..maxDigits digits at text[i].
bool ReadInt(std::string_view text, size_t& i, int maxDigits, int& value, int* digits = nullptr) {
  size_t start = i;
  value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && int(i - start) < maxDigits) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (digits) *digits = int(i - start);
  // Digits beyond maxDigits fail rather than being split: "12345" read with a limit of 4 fails.
  return i > start && !(i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])));
}

void SkipBlanks(std::string_view text, size_t& i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
}

}  // namespace

// out is reset at the start and again on failure, so the caller never sees a half-built condition;
// a blank filter gives an empty condition and Ok.
Status TranslateJetFilter(std::string_view filter, const std::vector<CFieldDef>& columns, CSqlCondition& out) {
  out = CSqlCondition();
  if (IsBlank(filter)) return Status::Ok();
  std::vector<Token> tokens;
  std::string error;
  size_t errorPos = 0;
  // Lexing errors carry the same 1-based position format as parser errors.
  if (!CLexer(filter).Run(tokens, error, errorPos)) {
    return Status::InvalidArgument("filter \"" + std::string(filter) + "\": " + error + " at character " +
                                   std::to_string(errorPos + 1));
  }
  CParser parser(filter, std::move(tokens), columns, out);
  Status s = parser.Run();
  if (!s) out = CSqlCondition();
  return s;
}

// A sort is one or more columns separated by commas, each optionally followed by Asc or Desc; text
// columns sort with the Jet collation. On failure orderBy is left empty.
Status TranslateJetSort(std::string_view sort, const std::vector<CFieldDef>& columns, std::string& orderBy) {
  orderBy.clear();
  if (IsBlank(sort)) return Status::Ok();
  auto fail = [&](const std::string& what, size_t pos) {
    orderBy.clear();
    return Status::InvalidArgument("sort order \"" + std::string(sort) + "\": " + what + " at character " +
                                   std::to_string(pos + 1));
  };
  std::vector<Token> tokens;
  std::string error;
  size_t errorPos = 0;
  if (!CLexer(sort).Run(tokens, error, errorPos)) return fail(error, errorPos);
  size_t i = 0;
  while (true) {
    // i stays in range: the token at i is checked not to be kEnd before it is passed, and the list
    // always ends with a kEnd token.
    const Token& t = tokens[i];
    if (t.kind != Token::kColumn && t.kind != Token::kWord) return fail("expected a column", t.pos);
    const CFieldDef* column = nullptr;
    for (const CFieldDef& f : columns) {
      // No break, so for names that differ only in case the last matching column wins.
      if (EqualsNoCase(f.name, t.text)) column = &f;
    }
    if (!column) return fail("no column \"" + t.text + "\" in this table", t.pos);
    if (!orderBy.empty()) orderBy += ", ";
    orderBy += QuoteSqlIdentifier(column->name);
    if (IsTextType(column->type)) orderBy += std::string(" COLLATE ") + kJetCollation;
    ++i;
    // Asc and Desc are recognised only as plain words; with neither, SQLite's default ascending
    // order applies.
    if (IsKeyword(tokens[i], "asc") || IsKeyword(tokens[i], "desc")) {
      orderBy += IsKeyword(tokens[i], "desc") ? " DESC" : " ASC";
      ++i;
    }
    if (tokens[i].kind == Token::kEnd) return Status::Ok();
    if (tokens[i].kind != Token::kComma) return fail("expected , between columns", tokens[i].pos);
    ++i;
  }
}

// Accepts a date, a time, or a date followed by a time, but not an empty text. A date is
// year-first or month/day/year with one separator, '/' or '-', used twice. A time is h:mm with
// optional :ss and AM or PM. Blanks may surround the parts.
bool ParseJetDate(std::string_view text, double& oleDate) {
  CivilTime c;
  size_t i = 0;
  SkipBlanks(text, i);
  bool haveDate = false;
  size_t save = i;
  int a = 0, b = 0, y = 0, aDigits = 0, yDigits = 0;
  // A first number of three or four digits means year first, with month and day after it.
  if (ReadInt(text, i, 4, a, &aDigits) && i < text.size() && (text[i] == '/' || text[i] == '-')) {
    char sep = text[i++];
    if (!ReadInt(text, i, 2, b) || i >= text.size() || text[i] != sep) return false;
    ++i;
    int third = 0;
    if (!ReadInt(text, i, 4, third, &yDigits)) return false;
    if (aDigits > 2) {
      c.year = a;
      c.month = b;
      c.day = third;
      // In year-first form the day has at most two digits.
      if (yDigits > 2) return false;
    } else {
      // Jet reads dates the American way: month/day/year.
      c.month = a;
      c.day = b;
      y = third;
      if (yDigits == 3) return false;
      // Two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930; a four-digit year is
      // kept and a three-digit one fails.
      if (yDigits <= 2) y += y < 30 ? 2000 : 1900;
      c.year = y;
    }
    haveDate = true;
  } else {
    // No date here, so rewind and read the same number as the hour.
    i = save;
  }
  SkipBlanks(text, i);
  if (i < text.size()) {
    int h = 0, m = 0, s = 0;
    if (!ReadInt(text, i, 2, h) || i >= text.size() || text[i] != ':') return false;
    ++i;
    if (!ReadInt(text, i, 2, m)) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!ReadInt(text, i, 2, s)) return false;
    }
    SkipBlanks(text, i);
    if (i + 2 <= text.size()) {
      std::string_view rest = text.substr(i, 2);
      bool am = EqualsNoCase(rest, "am"), pm = EqualsNoCase(rest, "pm");
      if (am || pm) {
        if (h < 1 || h > 12) return false;
        // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13; an hour outside 1..12 with AM
        // or PM fails.
        h = h % 12 + (pm ? 12 : 0);
        i += 2;
      }
    }
    SkipBlanks(text, i);
    c.hour = h;
    c.minute = m;
    c.second = s;
  } else if (!haveDate) {
    return false;
  }
  // Trailing text fails, and the assembled fields must pass IsValidCivil, so a month of 13 is
  // refused here rather than while reading.
  if (i != text.size() || !IsValidCivil(c)) return false;
  oleDate = OleDateFromCivil(c);
  return true;
}

namespace {

// Code points of a case-folded text; a byte that is not valid UTF-8 stands
// for itself (as U+DC80..U+DCFF, which valid text never holds).
std::u32string FoldedCodePoints(std::string_view text) {
  std::string folded = FoldCase(text);
  std::u32string out;
  out.reserve(folded.size());
  for (size_t i = 0; i < folded.size();) {
    char32_t cp = 0;
    size_t len = DecodeUtf8At(folded, i, cp);
    if (len == 0) {
      out += char32_t(0xDC00 + static_cast<unsigned char>(folded[i]));
      ++i;
    } else {
      out += cp;
      i += len;
    }
  }
  return out;
}

}  // namespace

// Works on case-folded code points, so a pattern and the text it meets ignore case alike. Runs of
// * collapse into one star. [] is dropped, [!...] negates a set, and a-b inside a set is a range.
// A '-' right before the closing ] is literal, so [a-] holds a and '-'. The first ] ends a set, so
// a [ inside a set is an ordinary member.
Status CJetPattern::Compile(std::string_view pattern) {
  m_tokens.clear();
  std::u32string p = FoldedCodePoints(pattern);
  for (size_t i = 0; i < p.size(); ++i) {
    Token t;
    char32_t c = p[i];
    if (c == U'*') {
      if (!m_tokens.empty() && m_tokens.back().kind == Token::kStar) continue;
      t.kind = Token::kStar;
    } else if (c == U'?') {
      t.kind = Token::kAnyChar;
    } else if (c == U'#') {
      t.kind = Token::kDigit;
    } else if (c == U'[') {
      size_t close = p.find(U']', i + 1);
      if (close == std::u32string::npos) {
        return Status::InvalidArgument("pattern \"" + std::string(pattern) + "\": a [ without its ]");
      }
      size_t j = i + 1;
      if (close == j) {  // [] matches the empty text: nothing to match
        i = close;
        continue;
      }
      t.kind = Token::kSet;
      if (p[j] == U'!') {
        t.negate = true;
        ++j;
      }
      for (; j < close; ++j) {
        char32_t lo = p[j], hi = p[j];
        if (j + 2 < close && p[j + 1] == U'-') {
          hi = p[j + 2];
          j += 2;
          // Ranges compare folded code points, so [Z-A] fails as reversed just as [z-a] does.
          if (hi < lo) {
            return Status::InvalidArgument("pattern \"" + std::string(pattern) + "\": the range is reversed");
          }
        }
        t.ranges.emplace_back(lo, hi);
      }
      i = close;
    } else {
      t.kind = Token::kChar;
      t.ch = c;
    }
    m_tokens.push_back(std::move(t));
  }
  return Status::Ok();
}

// A set matches when membership differs from negate; a star never matches one character here,
// because Match handles it.
bool CJetPattern::Matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::kChar: return c == token.ch;
    case Token::kAnyChar: return true;
    case Token::kDigit: return c >= U'0' && c <= U'9';
    case Token::kSet: {
      bool in = false;
      for (const auto& r : token.ranges) {
        if (c >= r.first && c <= r.second) in = true;
      }
      return in != token.negate;
    }
    case Token::kStar: break;
  }
  return false;
}

// Walks text and pattern together and remembers only the last star. On a mismatch the star takes
// one more character and matching resumes just after it. For "a*c" against "abcbc" the first c
// matches at index 2, text remains, and the star grows until the final c matches.
bool CJetPattern::Match(std::string_view text) const {
  std::u32string s = FoldedCodePoints(text);
  size_t si = 0, pi = 0;
  size_t starP = std::string::npos, starS = 0;
  while (si < s.size()) {
    if (pi < m_tokens.size() && m_tokens[pi].kind == Token::kStar) {
      starP = pi++;
      starS = si;
    } else if (pi < m_tokens.size() && Matches(m_tokens[pi], s[si])) {
      ++pi;
      ++si;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < m_tokens.size() && m_tokens[pi].kind == Token::kStar) ++pi;
  // Trailing stars match an empty rest; an empty pattern matches only an empty text.
  return pi == m_tokens.size();
}
