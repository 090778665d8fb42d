// The entry of packrun's windows, a library that packrun loads at run time
// (libpackrun-windows.so beside it, or where PACKRUN_WINDOWS names it) so
// that packrun itself starts on a machine without the window libraries.
#pragma once

#include <cstdint>

extern "C" {

struct PackrunWindowsRequest {
  int version;              // kPackrunWindowsVersion
  const char* packagePath;  // the package file
  uint32_t stubLength;      // packrun's own stub length, or 0 to find it in the file
  const char* prefixDir;    // "" for WINEPREFIX, else ~/.wine
  int component;            // -1 for the package's own choice
  const char* installDir;   // "" for the component's default
  int argc;                 // packrun's arguments, for the window system
  char** argv;
};

// Runs the pages. Returns packrun's exit status, or -1 when the package
// has no windows of its own (packrun then installs from the terminal).
typedef int (*PackrunWindowsRunFunction)(const PackrunWindowsRequest* request);
int PackrunWindowsRun(const PackrunWindowsRequest* request);
}

inline constexpr int kPackrunWindowsVersion = 1;
inline constexpr char kPackrunWindowsEntry[] = "PackrunWindowsRun";
inline constexpr char kPackrunWindowsLibrary[] = "libpackrun-windows.so";
