// The one place that puts a text from outside into query text. Values in
// filters are written as Jet text literals by QuoteJetText; the filter
// translator (JetFilter.h) reads them back and binds them as parameters, so
// no value ever reaches SQLite as SQL. Names of tables and columns are quoted
// as SQL identifiers by QuoteSqlIdentifier.
#pragma once

#include <string>
#include <string_view>

// A Jet text literal for a filter: the text in apostrophes, each apostrophe
// doubled. "O'Brien" gives 'O''Brien'.
std::string QuoteJetText(std::string_view text);
// An SQL identifier in double quotes, each double quote doubled.
std::string QuoteSqlIdentifier(std::string_view name);
