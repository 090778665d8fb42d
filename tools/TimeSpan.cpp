/*
 * Expands a format string for a span of seconds, copying plain characters and replacing each
 * percent sequence with a field computed from the span.
 */
#include "tools/TimeSpan.h"

#include <cstdio>

std::string FormatTimeSpan(std::string_view format, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::string out;
  char buf[32];
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A percent sign that is the last character has no conversion after it and is copied as is.
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    char conv = format[++i];
    switch (conv) {
      case 'D': std::snprintf(buf, sizeof buf, "%lld", (long long)(seconds / 86400)); break;
      // For 93784 seconds, %D gives 1, %H 02, %M 03 and %S 04.
      case 'H': std::snprintf(buf, sizeof buf, "%02d", int(seconds / 3600 % 24)); break;
      case 'M': std::snprintf(buf, sizeof buf, "%02d", int(seconds / 60 % 60)); break;
      case 'S': std::snprintf(buf, sizeof buf, "%02d", int(seconds % 60)); break;
      case '%': std::snprintf(buf, sizeof buf, "%%"); break;
      default: std::snprintf(buf, sizeof buf, "%%%c", conv); break;
    }
    out += buf;
  }
  return out;
}
