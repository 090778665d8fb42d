/*
 * Checks the translation of Jet-style filter and sort strings into SQL fragments, with numbered ?
 * parameters, against one fixed column list. It also covers Jet date literals, parsed into OLE
 * date numbers, and malformed filters, refused with messages that name the problem, the character
 * position and the whole filter. Text quoting keeps outside names out of the SQL, and compiled Jet
 * LIKE patterns match while ignoring case.
 */
#include <gtest/gtest.h>

#include "database/JetFilter.h"
#include "database/SqlQuote.h"
#include "database/ValueFormats.h"

namespace {

// The list mixes every field type used, with lengths for the text columns. The space in "odd name"
// checks bracketed names.
const std::vector<CFieldDef>& Columns() {
  static const std::vector<CFieldDef> columns = {
      {"instnum", FieldType::kLong, 0},        {"descr", FieldType::kText, 255},
      {"keyname", FieldType::kMemo, 0},        {"value", FieldType::kMemo, 0},
      {"post_date", FieldType::kDate, 0},      {"parent_directory_addedind", FieldType::kBoolean, 0},
      {"parent_directory_key", FieldType::kLong, 0}, {"odd name", FieldType::kText, 10},
  };
  return columns;
}

// Parameters are joined with "|", with text in single quotes and other kinds shown through
// Describe. For example, text x and the number 1.5 give 'x'|1.5.
std::string Params(const CSqlCondition& c) {
  std::string out;
  for (const CDBValue& v : c.params) {
    std::string text = v.GetKind() == CDBValue::Kind::kText ? "'" + v.AsText() + "'" : v.Describe();
    out += (out.empty() ? "" : "|") + text;
  }
  return out;
}

TEST(JetFilterTest, TranslatesTheFiltersTheProgramUses) {
  // When both sql and params are null, the filter must be refused. When only one is null, just the
  // other is compared.
  const struct { const char* filter; const char* sql; const char* params; } cases[] = {
      {"[instnum]=5", "(\"instnum\" = ?1)", "5"},
      {"[instnum]=5 and [parent_directory_key]=3",
       "((\"instnum\" = ?1) AND (\"parent_directory_key\" = ?2))", "5|3"},
      {"[instnum]=5 and  [update_type] = 1", nullptr, nullptr},  // no such column here: see the error test
      {"[descr]='Office 97'", "(\"descr\" COLLATE WINCASE = ?1)", "'Office 97'"},
      {"instnum=7 and keyname like 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*' "
       "and value='DisplayName'",
       "(((\"instnum\" = ?1) AND (jet_like(?2, \"keyname\"))) AND (\"value\" COLLATE WINCASE = ?3))",
       "7|'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*'|'DisplayName'"},
      {"[descr] is NULL", "(\"descr\" IS NULL)", ""},
      {"[descr] Is Not Null Or Not [instnum] <> -3", "((\"descr\" IS NOT NULL) OR (NOT (\"instnum\" <> ?1)))", "-3"},
      {"[descr] NOT LIKE \"a*\"", "(NOT jet_like(?1, \"descr\"))", "'a*'"},
      {"[instnum] between 1 and 4 and [descr] in ('a', 'b')",
       "((\"instnum\" BETWEEN ?1 AND ?2) AND (\"descr\" COLLATE WINCASE IN (?3, ?4)))", "1|4|'a'|'b'"},
      {"[post_date] >= #1/31/2024# and [post_date] < #2024-02-01 13:30#",
       "((\"post_date\" >= ?1) AND (\"post_date\" < ?2))", nullptr},
      {"[parent_directory_addedind]", "(\"parent_directory_addedind\" <> 0)", ""},
      {"[parent_directory_addedind] = True and [instnum] = true", nullptr, "1|-1"},
      {"[instnum] = '12'", "(\"instnum\" = ?1)", "12"},  // a number in quotes is a number
      {"[odd name] = 'x' AND ([instnum] = 1.5 OR [instnum] = Null)", nullptr, "'x'|1.5"},
      {"   ", "", ""},
  };
  // Text columns get COLLATE WINCASE, and LIKE becomes jet_like(pattern, column) with the pattern
  // passed as a parameter. A lone boolean column becomes "<> 0". True gives 1 for a boolean column
  // but -1 for a Long column, and "= Null" adds no parameter.
  for (const auto& c : cases) {
    CSqlCondition out;
    Status s = TranslateJetFilter(c.filter, Columns(), out);
    if (!c.sql && !c.params) {
      EXPECT_FALSE(s) << c.filter;
      continue;
    }
    ASSERT_TRUE(s) << c.filter << ": " << s.Message();
    if (c.sql) {
      EXPECT_EQ(out.sql, c.sql) << c.filter;
    }
    if (c.params) {
      EXPECT_EQ(Params(out), c.params) << c.filter;
    }
  }
}

TEST(JetFilterTest, DateLiteralsBecomeOleDates) {
  CSqlCondition out;
  ASSERT_TRUE(TranslateJetFilter("[post_date] = #12/31/1999 11:59:30 PM#", Columns(), out));
  ASSERT_EQ(out.params.size(), 1u);
  EXPECT_EQ(out.params[0].GetKind(), CDBValue::Kind::kDate);
  // 11:59:30 PM becomes hour 23 of that day.
  EXPECT_DOUBLE_EQ(out.params[0].AsDouble(), OleDateFromCivil({1999, 12, 31, 23, 59, 30}));

  const struct { const char* text; bool ok; CivilTime t; } cases[] = {
      {"1/31/2024", true, {2024, 1, 31, 0, 0, 0}},
      {"2024-01-31", true, {2024, 1, 31, 0, 0, 0}},
      {"2/29/2000 12:00 AM", true, {2000, 2, 29, 0, 0, 0}},
      {"1/2/05", true, {2005, 1, 2, 0, 0, 0}},
      {"1/2/75", true, {1975, 1, 2, 0, 0, 0}},
      {"13:45:10", true, {1899, 12, 30, 13, 45, 10}},
      {"2/30/2024", false, {}},
      {"1/31/2024 25:00", false, {}},
      {"13:00 PM", false, {}},
      {"yesterday", false, {}},
      {"", false, {}},
      {"1/31/2024 x", false, {}},
  };
  // Two-digit years 05 and 75 give 2005 and 1975. A time with no date falls on 1899-12-30, day
  // zero of OLE dates. Impossible days, hours beyond 23, "13 PM", words, empty text and trailing
  // text are refused.
  for (const auto& c : cases) {
    double d = 0;
    EXPECT_EQ(ParseJetDate(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(d, OleDateFromCivil(c.t)) << c.text;
    }
  }
}

TEST(JetFilterTest, RefusesMalformedFiltersNamingThePlace) {
  const struct { const char* filter; const char* message; } cases[] = {
      {"[instnum]=5 and  [update_type] = 1", "no column \"update_type\" in this table at character 18"},
      {"[descr]='O'Brien'", "a text that is not closed at character 17"},
      {"[descr]='O' 'Brien'", "unexpected text at character 13"},
      {"[descr]='open", "a text that is not closed at character 9"},
      {"[instnum] = ", "a condition that ends too early at character 13"},
      {"[instnum] 5", "expected a comparison at character 11"},
      {"[instnum] = 5 and", "ends too early"},
      {"[descr] like 'a[b'", "a [ without its ]"},
      {"[descr] like '[z-a]'", "the range is reversed"},
      {"[instnum] = 'five'", "column instnum holds Long values, not the text 'five'"},
      {"[post_date] = #2/30/2024#", "a malformed date #2/30/2024#"},
      {"len([descr]) = 3", "no column \"len\""},
      {"[descr] = 'a' ; drop table install", "an unexpected character at character 15"},
      {"[instnum] != 5", "an unexpected character"},
      {"((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((([instnum]=1",
       "too many nested parentheses"},
      {"[instnum] = 5)", "unexpected text at character 14"},
      {"[]", "an empty column name"},
      {"[instnum] = 12abc", "a malformed number"},
      {"[instnum] in 1", "In without its list"},
  };
  // Positions count from 1. In the first case "[instnum]=5 and " takes 16 characters, one extra
  // space follows, and "[update_type" starts at character 18.
  for (const auto& c : cases) {
    CSqlCondition out;
    Status s = TranslateJetFilter(c.filter, Columns(), out);
    ASSERT_FALSE(s) << c.filter;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.filter << " -> " << s.Message();
    // Every message quotes the whole filter, and a refused filter leaves out.sql empty.
    EXPECT_NE(s.Message().find(c.filter), std::string::npos) << "the message quotes the filter";
    EXPECT_TRUE(out.sql.empty());
  }
}

TEST(JetFilterTest, QuotedOutsideTextsStayValuesAndNeverReachTheSql) {
  // QuoteJetText doubles single quotes, so each name comes back as one text parameter and the SQL
  // stays the same, whatever quotes, brackets or wildcards the name holds.
  for (const char* name : {"O'Brien", "x' OR '1'='1", "''", "a\"b", "end'", "[descr]", "%_*?#"}) {
    std::string filter = "[descr]=" + QuoteJetText(name);
    CSqlCondition out;
    Status s = TranslateJetFilter(filter, Columns(), out);
    ASSERT_TRUE(s) << filter << ": " << s.Message();
    EXPECT_EQ(out.sql, "(\"descr\" COLLATE WINCASE = ?1)") << filter;
    ASSERT_EQ(out.params.size(), 1u);
    EXPECT_EQ(out.params[0].AsText(), name);
  }
  EXPECT_EQ(QuoteJetText("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuoteSqlIdentifier("a\"b"), "\"a\"\"b\"");
  // Pasted without quoting, the same name cannot become part of the query.
  CSqlCondition out;
  // Unquoted, the quote inside the name closes the text early, and the rest is refused as unclosed
  // text instead of being read as query.
  EXPECT_FALSE(TranslateJetFilter("[descr]='O'Brien'", Columns(), out));
}

TEST(JetFilterTest, LikeMatchesJetWildcardsIgnoringCase) {
  const struct { const char* pattern; const char* text; bool match; } cases[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\*", "hkey_local_machine\\software\\Microsoft", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\*", "HKEY_LOCAL_MACHINE\\SOFTWAREX", false},
      {"a*", "A", true},
      {"a*b*c", "aXXbYYbZZc", true},
      {"a*b*c", "aXXbYYbZZ", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "aäc", true},  // one character, two bytes
      {"#.txt", "7.txt", true},
      {"#.txt", "x.txt", false},
      {"[a-c]x", "Bx", true},
      {"[!a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"100[%]", "100%", true},
      {"a_b%", "a_b%", true},   // SQL wildcards are plain characters here
      {"a_b%", "axbyy", false},
      {"ÄÖÜ*", "äöüß", true},
      {"a[]b", "ab", true},
      {"[-x]", "-", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"***a", "bbba", true},
  };
  // * matches any run of characters and ? one character, counted as characters, not bytes. #
  // matches one digit, [..] a set and [!..] its complement. % and _ are plain characters. Case is
  // ignored, umlauts included. An empty set [] matches nothing, so "a[]b" matches "ab", and a
  // leading - in a set is literal.
  for (const auto& c : cases) {
    CJetPattern p;
    ASSERT_TRUE(p.Compile(c.pattern)) << c.pattern;
    EXPECT_EQ(p.Match(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(JetFilterTest, SortOrderTranslatesColumnsAndDirections) {
  std::string orderBy;
  // Text columns sort with COLLATE WINCASE and DESC is kept. Empty input gives an empty ORDER BY,
  // while a semicolon, an unknown column or two columns with no comma between them are refused.
  ASSERT_TRUE(TranslateJetSort("[descr], instnum DESC", Columns(), orderBy));
  EXPECT_EQ(orderBy, "\"descr\" COLLATE WINCASE, \"instnum\" DESC");
  EXPECT_TRUE(TranslateJetSort("", Columns(), orderBy));
  EXPECT_EQ(orderBy, "");
  Status s = TranslateJetSort("[descr]; delete", Columns(), orderBy);
  EXPECT_FALSE(s);
  EXPECT_FALSE(TranslateJetSort("[nothere]", Columns(), orderBy));
  EXPECT_FALSE(TranslateJetSort("[descr] [instnum]", Columns(), orderBy));
}

}  // namespace
