/*
 * Converts the values gathered from a machine into the forms the database's columns store, and
 * back. Dates go through a day count since 1970: DaysFromCivil and CivilFromDays map calendar
 * dates to and from it, and an OLE date is that count minus the count of 1899-12-30, with the time
 * of day as its fraction. File dates pass through the C library's local-time conversion in both
 * directions. Registry value text is parsed from its "hex(type):" form by ParseTypedHex, split
 * into zero-ended strings and read as UTF-8 or else UTF-16LE.
 */
#include "database/ValueFormats.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/ByteIo.h"
#include "platform/Hive.h"
#include "platform/Utf16.h"

namespace {

// Days since 1970-01-01 of a Gregorian date (valid for any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day falls at the end of its year; January and February
  // belong to the year before.
  y -= m <= 2;
  // Rounds the era down for negative years too, so that doe stays within 0 to 146096.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
  // 719468 gives 0.
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverse of DaysFromCivil: it shifts the count to the same March-based era, then takes it apart
  // into year of era, day of year and month.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

// A negative count, because 1899 lies before 1970; subtracting it makes 1899-12-30 day 0 of an OLE
// date.
const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);
constexpr int64_t kSecondsPerDay = 86400;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = int64_t(kFileTimeUnixEpoch / 10000000ULL);

// Takes m from 1 to 12 only, since it indexes kDays. Under this leap rule 1900 has 28 days in
// February and 2000 has 29.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// The type and bytes of a stored "hex(%x):" form (two hexadecimal digits and
// a comma per byte; the last comma may be missing); false for another form.
bool ParseTypedHex(std::string_view stored, uint32_t& type, std::string& bytes) {
  // Gives -1 for any character that is not a hexadecimal digit, which ends the type loop and makes
  // the byte loop refuse the text.
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  constexpr std::string_view kPrefix = "hex(";
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t at = kPrefix.size();
  type = 0;
  size_t digits = 0;
  // Reads at most 8 digits, so a longer type runs into the "):" test and is refused.
  for (; at < stored.size() && digit(stored[at]) >= 0 && digits < 8; ++at, ++digits) {
    type = type * 16 + uint32_t(digit(stored[at]));
  }
  if (digits == 0 || stored.substr(at, 2) != "):") return false;
  bytes.clear();
  // Each byte takes three characters. "hex(7):61,00,00" gives type 7 and the bytes 'a', 0, 0, and
  // "hex(2):" gives type 2 and no bytes.
  for (at += 2; at < stored.size(); at += 3) {
    if (at + 1 >= stored.size() || digit(stored[at]) < 0 || digit(stored[at + 1]) < 0) return false;
    // Allows a missing comma only after the last pair, since at + 2 then lies past the end.
    if (at + 2 < stored.size() && stored[at + 2] != ',') return false;
    bytes += char(digit(stored[at]) * 16 + digit(stored[at + 1]));
  }
  return true;
}

// The strings of zero-ended text: one string and its zero, or (list) any
// number of non-empty strings, each with its zero, and one more zero.
template <typename Unit>
bool SplitZeroEnded(std::basic_string_view<Unit> units, bool list, std::vector<std::basic_string_view<Unit>>& out) {
  // Example with list set: "a\0b\0\0" gives "a" and "b", and "\0" alone gives no strings. "a\0" is
  // refused because the closing zero of the list is missing.
  if (units.empty() || units.back() != Unit(0)) return false;
  units.remove_suffix(1);
  if (!list) {
    if (units.find(Unit(0)) != units.npos) return false;
    out.push_back(units);
    return true;
  }
  while (!units.empty()) {
    size_t zero = units.find(Unit(0));
    // An empty string inside a list would end it early, so a zero at the front is refused.
    if (zero == 0 || zero == units.npos) return false;
    out.push_back(units.substr(0, zero));
    units.remove_prefix(zero + 1);
  }
  return true;
}

// The strings of REG_EXPAND_SZ or REG_MULTI_SZ data as UTF-8, from UTF-8
// (tried first: text that this program recorded) or UTF-16LE.
bool TextStrings(std::string_view bytes, bool list, std::vector<std::string>& out) {
  out.clear();
  std::vector<std::string_view> utf8;
  if (SplitZeroEnded(bytes, list, utf8)) {
    bool valid = true;
    std::u16string units;
    // The && stops conversion at the first string that is not valid UTF-8.
    for (std::string_view s : utf8) valid = valid && Utf8ToUtf16(s, units);
    if (valid) {
      out.assign(utf8.begin(), utf8.end());
      return true;
    }
  }
  // UTF-16LE "a" is 61 00 00 00. Read as UTF-8 it holds a zero before its end, so the first
  // attempt fails and the text arrives here.
  if (bytes.size() % 2 != 0) return false;
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = char16_t(GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i));
  }
  std::vector<std::u16string_view> utf16;
  if (!SplitZeroEnded(std::u16string_view(units), list, utf16)) return false;
  for (std::u16string_view s : utf16) out.push_back(Utf16ToUtf8(s));
  return true;
}

}  // namespace

// Returns the text unchanged when it is no "hex(2):" or "hex(7):" form, or when its bytes hold no
// strings of the required shape.
std::string ReadableRegistryValue(std::string_view stored) {
  uint32_t type = 0;
  std::string bytes;
  std::vector<std::string> strings;
  if (!ParseTypedHex(stored, type, bytes) || (type != REG_EXPAND_SZ && type != REG_MULTI_SZ) ||
      !TextStrings(bytes, type == REG_MULTI_SZ, strings)) {
    return std::string(stored);
  }
  // The single-string split always yields exactly one string, so front() exists.
  if (type == REG_EXPAND_SZ) return "\"" + strings.front() + "\"";
  std::string text = "[";
  // Writes the separator only once something follows "[": the strings "a" and "b" give ["a", "b"],
  // and no strings give [].
  for (const std::string& s : strings) text += (text.size() > 1 ? ", \"" : "\"") + s + "\"";
  return text + "]";
}

// Example: 0x21 gives "RA". Bits outside the table are ignored.
std::string AttributeText(uint32_t attributes) {
  static constexpr struct { uint32_t bit; char letter; } kLetters[] = {
      {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x08, 'V'}, {0x10, 'D'}, {0x20, 'A'}};
  std::string text;
  for (const auto& l : kLetters) {
    if (attributes & l.bit) text += l.letter;
  }
  return text;
}

std::string CrcText(uint32_t crc) {
  if (crc == 0) return "";
  char buf[9];
  // Nine bytes hold the eight digits of the largest CRC and the terminator.
  std::snprintf(buf, sizeof buf, "%x", unsigned(crc));
  return buf;
}

// The unsigned subtraction wraps modulo 2^32 before the result becomes signed.
int32_t FileSizeValue(uint32_t sizeHigh, uint32_t sizeLow) { return int32_t(uint32_t(sizeLow - sizeHigh)); }

std::string ParentKeyName(std::string_view keyPath) {
  size_t slash = keyPath.find('\\');
  return slash == std::string_view::npos ? std::string() : std::string(keyPath.substr(0, slash));
}

bool IsValidCivil(const CivilTime& t) {
  // The month is tested before DaysInMonth runs, and && stops at the first failure, so kDays is
  // never indexed out of range.
  return t.year >= 100 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
         t.second >= 0 && t.second < 60;
}

double OleDateFromCivil(const CivilTime& t) {
  int64_t days = DaysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) - kOleEpochDays;
  double fraction = double(t.hour * 3600 + t.minute * 60 + t.second) / double(kSecondsPerDay);
  // Example: 1899-12-28 12:00 gives days -2 and fraction 0.5, so -2.5.
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

bool CivilFromOleDate(double oleDate, CivilTime& out) {
  // 0100-01-01 and 9999-12-31 23:59:59, the range an OLE date can show.
  static const double kMin = OleDateFromCivil({100, 1, 1, 0, 0, 0});
  static const double kMax = OleDateFromCivil({9999, 12, 31, 23, 59, 59});
  if (!std::isfinite(oleDate) || oleDate < kMin || oleDate > kMax) return false;
  // Truncates towards zero, so -1.25 gives day -1 and fraction 0.25, which is 21600 seconds:
  // 1899-12-29 06:00.
  double whole = oleDate >= 0 ? std::floor(oleDate) : std::ceil(oleDate);
  double fraction = std::fabs(oleDate - whole);
  int64_t days = int64_t(whole);
  int64_t seconds = std::llround(fraction * double(kSecondsPerDay));
  // Rounding a fraction close to 1 can reach 86400 seconds; that carries into the next day as
  // midnight.
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++days;
  }
  CivilFromDays(days + kOleEpochDays, out.year, out.month, out.day);
  out.hour = int(seconds / 3600);
  out.minute = int(seconds / 60 % 60);
  out.second = int(seconds % 60);
  return out.year <= 9999;
}

double FileDateValue(const FILETIME& utc) {
  // A FILETIME counts 100 ns units since 1601. Dividing by 10^7 drops the parts of a second, and
  // subtracting the epoch gap gives Unix seconds.
  int64_t seconds = int64_t(FileTimeToU64(utc) / 10000000ULL) - kFileTimeEpochSeconds;
  time_t t = time_t(seconds);
  tm local{};
  // Falls back to UTC when the local conversion fails.
  if (!localtime_r(&t, &local)) gmtime_r(&t, &local);
  CivilTime c{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  // A leap second (tm_sec 60) counts as the last second of its minute.
  if (c.second > 59) c.second = 59;
  return OleDateFromCivil(c);
}

bool FileTimeFromFileDate(double oleDate, FILETIME& utc) {
  CivilTime c;
  if (!CivilFromOleDate(oleDate, c)) return false;
  tm local{};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hour;
  local.tm_min = c.minute;
  local.tm_sec = c.second;
  // -1 lets mktime decide whether daylight saving time was in force on that date.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  // mktime also returns -1 for the second before 1970 UTC, which is a real time, so -1 is accepted
  // when the date is 1969-12-31.
  if (t == time_t(-1) && !(local.tm_year == 69 && local.tm_mon == 11 && local.tm_mday == 31)) return false;
  int64_t since1601 = int64_t(t) + kFileTimeEpochSeconds;
  // A FILETIME cannot hold a moment before 1601.
  if (since1601 < 0) return false;
  utc = U64ToFileTime(uint64_t(since1601) * 10000000ULL);
  return true;
}

bool ParseStoredHex(std::string_view stored, uint32_t& type, std::string& bytes) {
  return ParseTypedHex(stored, type, bytes);
}

bool StoredRegistryStrings(std::string_view stored, std::vector<std::string>& strings) {
  uint32_t type = 0;
  std::string bytes;
  // When this returns false, strings is left empty: it is cleared here, and TextStrings adds
  // strings only when it succeeds.
  strings.clear();
  return ParseTypedHex(stored, type, bytes) && (type == REG_EXPAND_SZ || type == REG_MULTI_SZ) &&
         TextStrings(bytes, type == REG_MULTI_SZ, strings);
}
