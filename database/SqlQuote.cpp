/*
 * QuoteJetText and QuoteSqlIdentifier both use Enclose, which wraps the text in one quote
 * character and doubles that character inside it.
 */
#include "database/SqlQuote.h"

namespace {

std::string Enclose(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

}  // namespace

std::string QuoteJetText(std::string_view text) { return Enclose(text, '\''); }

std::string QuoteSqlIdentifier(std::string_view name) { return Enclose(name, '"'); }
