// The page sequence of packrun's windows without the windows: which page
// follows which, what the pages show (the shortened path, sizes, the finish
// report) and the installer's own command-line options. The window front
// end only shows what these say.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CInstaller;
class CPackage;

// Page indexes (3 is not used).
enum PageIndex : int {
  kPageWelcome = 0,
  kPageAgreement = 1,
  kPageComponent = 2,
  kPageDirectory = 4,
  kPageReady = 5,
  kPageInstall = 6,
  kPageFinish = 7,
  kPageEnd = 8,
};

// Buttons of the frame.
inline constexpr unsigned kButtonBack = 0x1;
inline constexpr unsigned kButtonNext = 0x2;
inline constexpr unsigned kButtonCancel = 0x4;

struct PageInfo {
  unsigned templateNumber;
  int table;  // -1: none
  unsigned buttons;
};

// The template, string table and buttons of a page.
PageInfo PageOf(int index);

// The page after Next and after Back from index, for the package's current
// component; kPageEnd after the finish page.
int NextPage(const CPackage& package, int index);
int PreviousPage(const CPackage& package, int index);

// The path shortened to fewer than 30 characters where it can be: the start
// up to the first "\", the folders after it that fit, "...", and the last
// "\" with the file name.
std::string ShortenedPath(std::string_view path);

// The room the current component needs, each file rounded up to 32 KiB, in
// MB rounded up; and free bytes in MB rounded up.
uint64_t NeededMegabytes(const CPackage& package);
uint64_t MegabytesRoundedUp(uint64_t bytes);

// The finish page's report of a failed installation ("" when it succeeded):
// a cancel is the package's text 15 of table 6, any other state its message
// in the format of text 4 of table 5.
std::string FinishReport(const CPackage& package, const CInstaller& installer);

// The installer's own options: "/S" directly followed by the package path
// (in double quotation marks, or up to the next space; any length), and
// "/DEL" (a temporary copy to remove). Options start with "-" or "/", their
// letter in any case; other letters are passed over; the first character
// that starts no option ends the list.
struct InstallerOptions {
  std::string packagePath;
  bool temporaryCopy = false;
};
void ParseInstallerOptions(std::string_view line, InstallerOptions& options);
