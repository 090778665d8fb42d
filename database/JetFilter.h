// Filters and sort orders of record sets, written in the Jet syntax that the
// program's record sets have always used, translated to SQLite SQL:
//
//   [instnum]=5 and [parent_directory_key]=3
//   instnum=7 and keyname like 'HKEY_LOCAL_MACHINE\SOFTWARE\*' and value='X'
//   [descr]='O''Brien'        [sSearchName] is NULL        [a] <> #1/31/2024#
//
// Columns are [bracketed] or bare names of the record set's table; literals
// are texts in apostrophes or double quotes (the quote doubled inside),
// numbers, #date# literals (m/d/yyyy or yyyy-mm-dd, optional h:mm[:ss] and
// AM/PM), True, False and Null. Operators: = <> < > <= >=, [Not] Like,
// Is [Not] Null, [Not] Between .. And .., [Not] In (..), And, Or, Not and
// parentheses; a Boolean column alone is a condition. Words are
// case-insensitive. Every literal becomes a bound parameter: the SQL text
// holds only column names, operators and "?N".
//
// Comparisons follow Jet: texts compare ignoring letter case (the WINCASE
// collation), Like matches * (any run), ? (one character), # (one digit),
// [abc], [a-z] and [!abc] ignoring letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/DBValue.h"
#include "platform/Status.h"

// The name of the collation and of the function that the SQL uses; the
// database connection registers both (Database.cpp).
inline constexpr const char* kJetCollation = "WINCASE";
inline constexpr const char* kJetLikeFunction = "jet_like";

struct CSqlCondition {
  std::string sql;                // a boolean SQL expression, or "" for no filter
  std::vector<CDBValue> params;   // bound to ?1, ?2, ... in order
};

// Translates a Jet filter over the given columns. An empty or blank filter
// gives an empty condition. Unknown columns, unknown words and malformed
// literals fail with a message that quotes the filter and names the place.
Status TranslateJetFilter(std::string_view filter, const std::vector<CFieldDef>& columns, CSqlCondition& out);
// Translates a Jet sort order ("[filename], [post_size] DESC") to the text
// after ORDER BY; an empty sort gives "".
Status TranslateJetSort(std::string_view sort, const std::vector<CFieldDef>& columns, std::string& orderBy);
// Reads the text between the # signs of a date literal into an OLE date.
bool ParseJetDate(std::string_view text, double& oleDate);

// A compiled Like pattern.
class CJetPattern {
 public:
  // Compiles a pattern; fails on an unclosed [ or a reversed range such as [z-a].
  Status Compile(std::string_view pattern);
  // True when the whole text matches, ignoring letter case.
  bool Match(std::string_view text) const;

 private:
  struct Token {
    enum Kind : uint8_t { kChar, kAnyChar, kStar, kDigit, kSet } kind = kChar;
    bool negate = false;
    char32_t ch = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };
  bool Matches(const Token& token, char32_t c) const;
  std::vector<Token> m_tokens;
};
