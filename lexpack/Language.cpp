// A language library (lexpack.dll: German, lexpack-en.dll: English). It
// holds every dialog, menu, accelerator table, toolbar, text and image of the
// program's windows in its resource table (generated at build time from res/
// or res/en/, see doc/language-library.md), and exports one function under
// its decorated name, which names the language. The build gives the name as
// LANGUAGE_NAME.
#include <string.h>

#include "platform/ExportDirectory.h"

namespace {

const char kLanguageName[] = LANGUAGE_NAME;

// Copies the language's display name into the caller's buffer of size
// bytes (callers give 1024) and returns 0; returns 1 and writes nothing when
// there is no buffer or no room for the name.
int EnumerateLanguage(char* buffer, int size) {
  if (!buffer || size < int(sizeof kLanguageName)) return 1;
  memcpy(buffer, kLanguageName, sizeof kLanguageName);
  return 0;
}

}  // namespace

EXPORT_DIRECTORY_BEGIN
EXPORT_ENTRY("?EnumerateLanguage@@YAHPADH@Z", EnumerateLanguage)
EXPORT_DIRECTORY_END
