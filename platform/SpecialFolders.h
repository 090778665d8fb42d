// The special folders of a machine (Windows, System, Fonts, Start Menu, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Prefix.h"
#include "platform/Status.h"

// Folder numbers as the shell numbers them.
enum SpecialFolder : int {
  CSIDL_DESKTOP = 0x00,  // the desktop's file-system folder (the user's Desktop)
  CSIDL_RECENT = 0x08,
  CSIDL_SENDTO = 0x09,
  CSIDL_NETHOOD = 0x13,
  CSIDL_TEMPLATES = 0x15,
  CSIDL_PROFILE = 0x28,
  CSIDL_DESKTOPDIRECTORY = 0x10,
  CSIDL_PROGRAMS = 0x02,
  CSIDL_PERSONAL = 0x05,
  CSIDL_STARTUP = 0x07,
  CSIDL_STARTMENU = 0x0b,
  CSIDL_FONTS = 0x14,
  CSIDL_COMMON_STARTMENU = 0x16,
  CSIDL_COMMON_PROGRAMS = 0x17,
  CSIDL_COMMON_STARTUP = 0x18,
  CSIDL_COMMON_DESKTOPDIRECTORY = 0x19,
  CSIDL_APPDATA = 0x1a,
  CSIDL_LOCAL_APPDATA = 0x1c,
  CSIDL_COMMON_APPDATA = 0x23,
  CSIDL_WINDOWS = 0x24,
  CSIDL_SYSTEM = 0x25,
  CSIDL_PROGRAM_FILES = 0x26,
  CSIDL_PROGRAM_FILES_COMMON = 0x2b,
  CSIDL_COMMON_DOCUMENTS = 0x2e,
  kFolderTemp = 0x1000,  // not a shell folder: the machine's temp directory
};

struct SpecialFolderInfo {
  int id;
  const char* name;  // the name users know it by ("Start Menu", "Common AppData")
};

// Every folder the machine reports, in a fixed order.
const std::vector<SpecialFolderInfo>& SpecialFolderList();
// The Windows path of a special folder: the machine's setting where it has
// one, else the standard place in a Wine prefix.
Status GetSpecialFolderPath(const CPrefix& prefix, int id, std::string& winPath);
// The standard place of a folder in a Wine prefix for the given user.
std::string DefaultSpecialFolderPath(int id, std::string_view user);

class CRegistry;
class CHive;
// The same through an open registry, which saves reading the hives again
// when several folders are asked for. Settings are read from User Shell
// Folders (with %USERPROFILE% and the like expanded), Shell Folders, the
// CurrentVersion values and the user's TEMP, in that order of preference.
Status GetSpecialFolderPath(CRegistry& registry, int id, std::string& winPath);
// Writes the folder settings of a fresh Wine prefix into its machine and user
// hives (Shell Folders, User Shell Folders, CurrentVersion, TEMP and TMP).
Status AddDefaultFolderSettings(CHive& machine, CHive& user, std::string_view userName);
