// The value formats stored in the columns of the install database
// (doc/database-format.md, "Value formats"): attribute text, file date,
// file size, CRC text, the root key of a key path, OLE dates, and the
// registry value text as a person reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

// The letters of the set attributes in the order R H S V D A (read-only,
// hidden, system, volume label, directory, archive); other bits add nothing.
std::string AttributeText(uint32_t attributes);
// The CRC-32 as lower-case hexadecimal without leading zeros; "" for 0.
std::string CrcText(uint32_t crc);
// The stored size: the low size word minus the high one in 32-bit
// arithmetic, which is the size of every file below 4 GB.
int32_t FileSizeValue(uint32_t sizeHigh, uint32_t sizeLow);
// The root key of a key path: the text before its first backslash, or ""
// when it has none ("HKEY_LOCAL_MACHINE\SOFTWARE\X" gives HKEY_LOCAL_MACHINE).
std::string ParentKeyName(std::string_view keyPath);

// The registry value text of the precopy and postcopy columns (the stored
// form of engine/RegValueRecord.h) as a person reads it: a REG_EXPAND_SZ
// ("hex(2):...") as its text in double quotation marks, a REG_MULTI_SZ
// ("hex(7):...") as its strings in double quotation marks, separated by ", ",
// in brackets (["a", "b"]; [] for none). The strings may be UTF-8, as this
// program records them, or UTF-16LE, each ended by a zero (a REG_MULTI_SZ
// by one more). Every other form, and data that holds no such strings
// (an odd length, no terminating zero, bytes that are no UTF-8), comes back
// as it is.
std::string ReadableRegistryValue(std::string_view stored);
// The type and bytes of a stored "hex(%x):" form; false for another form.
bool ParseStoredHex(std::string_view stored, uint32_t& type, std::string& bytes);
// The strings of a stored REG_EXPAND_SZ (one) or REG_MULTI_SZ (any number),
// read as ReadableRegistryValue reads them; false for every other form.
bool StoredRegistryStrings(std::string_view stored, std::vector<std::string>& strings);

// A calendar date and time of day.
struct CivilTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};
// The OLE date of a calendar time: days since 1899-12-30 with the time as
// the fraction; before that day the whole part counts backwards while the
// fraction still counts forwards from midnight (-1.25 is 1899-12-29 06:00).
double OleDateFromCivil(const CivilTime& t);
// The calendar time of an OLE date, rounded to the second; false for values
// outside the years 100 to 9999 or not finite.
bool CivilFromOleDate(double oleDate, CivilTime& out);
// True for a valid calendar date (Gregorian, years 100 to 9999) and time.
bool IsValidCivil(const CivilTime& t);

// The stored file date: the last-write time (UTC) converted to the local time
// that was in force at that moment, whole seconds, as an OLE date.
double FileDateValue(const FILETIME& utc);
// The reverse of FileDateValue: a stored file date back to UTC; false when the
// date lies before 1601 or is not a valid date.
bool FileTimeFromFileDate(double oleDate, FILETIME& utc);
