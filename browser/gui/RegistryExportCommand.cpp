/*
 * Carries out the registry export as a fixed chain of steps, any of which can end it: an optional
 * deletion warning, a check that the rows carry some state, a choice of state, building the
 * script, choosing a file and writing it. The questions put to the user go through
 * RegistryExportDialogs, so StandardRegistryExportDialogs supplies the real dialog 141 and save
 * dialog while callers may pass others. RegistryExportFolder turns the saved registry folder into
 * a host path for the save dialog.
 */
#include "browser/gui/RegistryExportCommand.h"

#include "browser/SuppressibleMessage.h"
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/QtMessageBox.h"
#include "platform/Prefix.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

// The names under which the two messages are switched off.
constexpr char kDeleteWarningName[] = "REGDELETEWARN";
// These names are the keys kept in the settings; renaming one brings back a message that users
// switched off under the old name.
constexpr char kNothingToExportName[] = "REG_NODATATOEXPORT";

// Dialog 141: its two state buttons end it with their numbers.
class CRegistryStateDialog : public CDialog {
 public:
  // Each state button ends the modal loop with its own id, which RunRegistryExport compares; any
  // other value from DoModal counts as a cancel there.
  explicit CRegistryStateDialog(QWidget* parent) : CDialog(141, parent) {
    OnCommand(kIdExportAfter, [this] { EndDialog(kIdExportAfter); });
    OnCommand(kIdExportBefore, [this] { EndDialog(kIdExportBefore); });
  }
};

// A failure, with the error icon where the box can show one.
void ShowError(IMessageBox& messages, const std::string& text) {
  // Only a CQtMessageBox can show the icon; any other IMessageBox gets the plain text.
  if (auto* box = dynamic_cast<CQtMessageBox*>(&messages)) {
    box->ShowWithIcon(text, MsgButtons::kOk, CQtMessageBox::Icon::kError);
  } else {
    messages.ShowMessage(text);
  }
}

}  // namespace

RegistryExportDialogs StandardRegistryExportDialogs() {
  RegistryExportDialogs dialogs;
  dialogs.chooseState = [](QWidget* parent) {
    CRegistryStateDialog dialog(parent);
    return dialog.DoModal();
  };
  dialogs.chooseFile = [](QWidget* parent, const std::string& proposedName, const std::string& initialDir,
                          std::string& path) {
    // A name with its folder opens the dialog there.
    const std::string name = initialDir.empty() ? proposedName : initialDir + "/" + proposedName;
    CFileDialog dialog(false, "reg", QString::fromStdString(name),
                       QString::fromStdString(FormatString(kTextRegExportFilter)), parent);
    if (dialog.DoModal() != kIdOk) return false;
    path = dialog.GetPathName().toStdString();
    // A dialog accepted with an empty path counts as a cancel.
    return !path.empty();
  };
  return dialogs;
}

RegistryExportResult RunRegistryExport(QWidget* parent, const RegistryExportRequest& request, IMessageBox& messages,
                                       CSettings& settings, const RegistryExportDialogs& dialogs,
                                       CHostFileSystem& files) {
  // The warning never stops the export: the command goes on after it is closed or when it is
  // switched off.
  if (request.deletedCategory) {
    ShowSuppressibleMessage(messages, settings, FormatString(kTextRegDeleteWarning),
                            FormatString(kTextRegDeleteWarningCaption), MsgButtons::kOk, kDeleteWarningName);
  }
  const bool after = HasPostState(request.rows);
  const bool before = HasPreState(request.rows);
  if (!after && !before) {
    ShowSuppressibleMessage(messages, settings, FormatString(kTextRegNothingToExport),
                            FormatString(kTextRegNothingToExportCaption), MsgButtons::kOk, kNothingToExportName);
    return RegistryExportResult::kNothingToExport;
  }
  // With one state present it is used without asking; with both, dialog 141 decides, and a missing
  // chooseState counts as a cancel.
  RegistryState state = after ? RegistryState::kAfter : RegistryState::kBefore;
  if (after && before) {
    const int chosen = dialogs.chooseState ? dialogs.chooseState(parent) : kIdCancel;
    if (chosen == kIdExportAfter) {
      state = RegistryState::kAfter;
    } else if (chosen == kIdExportBefore) {
      state = RegistryState::kBefore;
    } else {
      return RegistryExportResult::kCancelled;
    }
  }

  // The script is made before a file is chosen: a row it cannot carry is
  // said at once, and the user has named no file in vain.
  std::string script;
  RegistryScriptOptions options;
  options.codePage = request.codePage;
  if (Status s = WriteRegistryScript(script, request.rows, state, options); !s) {
    ShowError(messages, s.Message());
    return RegistryExportResult::kRefused;
  }

  // For example, the title "App - Hinzugefügte Registry" in the after state gives "App -
  // Hinzugefügte Registry - Nach Installation.reg".
  const std::string proposed =
      request.reportTitle +
      FormatString(state == RegistryState::kAfter ? kTextRegAfterSuffix : kTextRegBeforeSuffix) + ".reg";
  std::string path;
  // A missing chooseFile counts as a cancel, the same as the user cancelling.
  if (!dialogs.chooseFile || !dialogs.chooseFile(parent, proposed, request.initialDir, path))
    return RegistryExportResult::kCancelled;

  if (Status s = files.ReplaceFile(path, script); !s) {
    // The message is the general "not created" text, a blank line, then the path and the reason
    // from ReplaceFile.
    ShowError(messages, FormatString(kTextRegExportNotCreated) + "\n\n" +
                            FormatString(kTextRegExportFileProblem, {path, s.Message()}));
    return RegistryExportResult::kFailed;
  }
  return RegistryExportResult::kWritten;
}

// A folder that ToHostPath cannot map gives the same empty result as no setting, so the save
// dialog then picks its own folder.
std::string RegistryExportFolder(const CSettings& settings, const CPrefix& prefix) {
  const std::string dir = settings.GetRegistryDir();
  std::string host;
  if (dir.empty() || !prefix.ToHostPath(dir, host)) return std::string();
  return host;
}
