// Texts for lengths of time ("2 days 03 hours"), as the program shows the
// age of a snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Formats a span of seconds: %D is the number of whole days in decimal, %H
// the hours of the last day, %M the minutes of the last hour and %S the
// seconds of the last minute, each as two digits; "%%" is a percent sign.
// Other characters are copied. A negative span counts as 0.
std::string FormatTimeSpan(std::string_view format, int64_t seconds);
