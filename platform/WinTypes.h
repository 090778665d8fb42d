// The Windows data types that records and files of the program carry as they
// are (find data, file times, attribute bits, drive types).
#pragma once

#include <cstdint>
#include <ctime>

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

constexpr int kMaxPath = 260;

// A directory entry as find-first/find-next report it: 320 bytes, the layout
// of the ANSI find-data record, which the snapshot file relies on.
struct FindData {
  uint32_t dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  char cFileName[kMaxPath] = {};
  char cAlternateFileName[14] = {};
};
static_assert(sizeof(FindData) == 320, "find data must keep the 320-byte layout");

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

enum DriveType : uint32_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

inline uint64_t FileTimeToU64(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(uint64_t v) {
  return FILETIME{uint32_t(v & 0xFFFFFFFFu), uint32_t(v >> 32)};
}
inline FILETIME FileTimeFromUnix(int64_t sec, int64_t nsec) {
  int64_t ticks = sec * 10000000LL + nsec / 100 + int64_t(kFileTimeUnixEpoch);
  return U64ToFileTime(ticks < 0 ? 0 : uint64_t(ticks));
}
inline timespec UnixFromFileTime(const FILETIME& ft) {
  int64_t ticks = int64_t(FileTimeToU64(ft)) - int64_t(kFileTimeUnixEpoch);
  int64_t sec = ticks / 10000000LL;
  int64_t rem = ticks % 10000000LL;
  if (rem < 0) { rem += 10000000LL; --sec; }
  return timespec{time_t(sec), long(rem * 100)};
}
inline bool operator==(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}
