/*
 * Prints each user message to standard error for console programs.
 */
#include "database/MessageSink.h"

#include <cstdio>

void CConsoleMessageSink::ShowMessage(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}
