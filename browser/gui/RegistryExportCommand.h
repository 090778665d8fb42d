// The export command of the registry categories (menu command 32788 and
// the registry items' context menu): writes the rows of the selected
// category as a REGEDIT4 file that the user names, in the state before or
// after the installation.
//
// Steps: the warning that deleted entries are exported as they were before
// (REGDELETEWARN, a deleted-registry category only); nothing to export
// (REG_NODATATOEXPORT) when the rows carry neither state; dialog 141 when
// they carry both; the script is made (a value the machine's code page
// cannot hold is refused by name before any file is chosen); the save
// dialog proposes the category's title with " - Nach Installation" or
// " - Vor Installation"; the file is written through a temporary file
// beside it and renamed into place, so a failure leaves neither a partial
// file nor loses the one the user chose to overwrite, and is reported with
// the file's name. A successful export says nothing.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/RegistryScript.h"
#include "platform/CodePage.h"
#include "platform/HostFileSystem.h"

class CPrefix;
class CSettings;
class IMessageBox;

// The buttons of dialog 141 that choose a state.
constexpr int kIdExportAfter = 1055;   // "&Neu"
constexpr int kIdExportBefore = 1064;  // "&Original"

// What the command exports.
struct RegistryExportRequest {
  // A deleted-registry category (CDeletedRegistryContainer or
  // CDeletedRegistryKeyContainer): the deletion warning comes first.
  bool deletedCategory = false;
  // The category's report title ("App - Hinzugefügte Registry"), the
  // proposed file name before the state's suffix.
  std::string reportTitle;
  // Every row of the category, loaded completely, in the list's order.
  std::vector<RegistryScriptRow> rows;
  // The machine's ANSI code page (ReadAnsiCodePage), the script's text.
  uint32_t codePage = kDefaultAnsiCodePage;
  // The host folder the save dialog opens in ("" for its own choice);
  // RegistryExportFolder gives the one the settings name.
  std::string initialDir;
};

// The questions of the command, answered by windows in the program and in
// advance by tests.
struct RegistryExportDialogs {
  // Dialog 141: kIdExportAfter, kIdExportBefore, or anything else to stop.
  std::function<int(QWidget* parent)> chooseState;
  // The save dialog proposing a file name in a folder (host paths): false
  // when the user cancelled, else true with the chosen file's host path.
  std::function<bool(QWidget* parent, const std::string& proposedName, const std::string& initialDir,
                     std::string& path)>
      chooseFile;
};
// Dialog 141 and the save dialog ("reg" added to a name typed without it,
// asking before a file is replaced).
RegistryExportDialogs StandardRegistryExportDialogs();

// How the command ended.
enum class RegistryExportResult {
  kWritten,          // the file holds the script
  kCancelled,        // the user stopped it in dialog 141 or the save dialog
  kNothingToExport,  // the rows carry no state
  kRefused,          // the script cannot carry a row (the message named it)
  kFailed,           // the file could not be written (the message named it)
};

// Runs the command. settings keeps the two messages that the user switched
// off (section DONTSHOWDIALOGS); files writes the file.
RegistryExportResult RunRegistryExport(QWidget* parent, const RegistryExportRequest& request, IMessageBox& messages,
                                       CSettings& settings,
                                       const RegistryExportDialogs& dialogs = StandardRegistryExportDialogs(),
                                       CHostFileSystem& files = HostFileSystem());

// The host folder of the RegistryDir setting on a machine; "" when it is not
// set or names no folder of the machine.
std::string RegistryExportFolder(const CSettings& settings, const CPrefix& prefix);
