/*
 * Provides two small dialogs: a folder chooser that works in Windows paths but browses host
 * folders, and a one-line text editor. The chooser converts between the two kinds of path through
 * the prefix: the typed Windows folder becomes the host folder the browser starts in, and the host
 * folder picked is mapped back to a Windows path. The browser is a replaceable function, which
 * defaults to a Qt directory dialog parented to the chooser. Both dialogs copy the edit text into
 * their member only at OK, and callers read it from there.
 */
#include "settings/gui/ConfigDialogs.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include "framework/Resources.h"
#include "platform/HostFileSystem.h"
#include "platform/Prefix.h"
#include "talk/Messages.h"

namespace {
// Resource ids of the two dialogs and their controls; 50142 and 50143 are text ids given to
// FormatString and ShowString.
constexpr uint32_t kFolderDialog = 155;
constexpr uint32_t kEditDialog = 154;
constexpr uint32_t kPromptLabel = 1019;
constexpr uint32_t kTextField = 1020;
// Dialog 154, which also renames installations.
constexpr uint32_t kEditField = 1000;
constexpr uint32_t kEditPrompt = 1001;
constexpr uint32_t kBrowseButton = 1024;
constexpr uint32_t kTextChooseFolder = 50142;
constexpr uint32_t kTextInvalidFolder = 50143;
}  // namespace

HostFolderBrowser QtHostFolderBrowser(QWidget* parent) {
  return [parent](const std::string& title, const std::string& start) {
    return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title), QString::fromStdString(start))
        .toStdString();
  };
}

CFolderChooser::CFolderChooser(const CPrefix& prefix, IMessageBox& messages, std::string title, std::string initial,
                               QWidget* parent)
    : CDialog(kFolderDialog, parent),
      m_prefix(prefix),
      m_messages(messages),
      m_title(title.empty() ? FormatString(kTextChooseFolder) : std::move(title)),
      m_folder(std::move(initial)),
      m_browser(QtHostFolderBrowser(this)) {
  // The browsed folder only fills the edit field; m_folder takes it when OK reads the field.
  OnCommand(kBrowseButton, [this] {
    std::string chosen;
    if (Browse(chosen))
      if (auto* edit = Item<QLineEdit>(kTextField)) edit->setText(QString::fromStdString(chosen));
  });
}

bool CFolderChooser::Browse(std::string& winPath) {
  std::string start;
  // The typed text is taken first so that the browser opens where the user typed; without the
  // edit, m_folder keeps its current value.
  if (auto* edit = Item<QLineEdit>(kTextField)) m_folder = edit->text().toStdString();
  // An empty folder, or one that maps to no host path, starts the browser in the home directory.
  if (m_folder.empty() || !m_prefix.ToHostPath(m_folder, start)) start = HomeDir();
  std::string host = m_browser(m_title, start);
  // An empty answer from the browser means it was cancelled.
  if (host.empty()) return false;
  // A host folder that lies on no drive of the machine is refused with a message and counts as a
  // cancel.
  if (!m_prefix.ToWinPath(host, winPath)) {
    m_messages.ShowString(kTextInvalidFolder, MsgButtons::kOk);
    return false;
  }
  return true;
}

int CFolderChooser::RunDirect() {
  std::string chosen;
  if (!Browse(chosen)) return kIdCancel;
  // Stored so that Folder() answers the same way as after OK in the modal form.
  m_folder = chosen;
  return kIdOk;
}

bool CFolderChooser::OnInitDialog() {
  if (auto* label = Item<QLabel>(kPromptLabel)) label->setText(QString::fromStdString(m_title));
  if (auto* edit = Item<QLineEdit>(kTextField)) edit->setText(QString::fromStdString(m_folder));
  return true;
}

void CFolderChooser::OnOK() {
  // Trimmed, so leading and trailing spaces never reach the setting.
  if (auto* edit = Item<QLineEdit>(kTextField)) m_folder = edit->text().trimmed().toStdString();
  EndDialog(kIdOk);
}

CEditTextDialog::CEditTextDialog(std::string caption, std::string prompt, std::string text, QWidget* parent)
    : CDialog(kEditDialog, parent), m_caption(std::move(caption)), m_prompt(std::move(prompt)), m_text(std::move(text)) {}

bool CEditTextDialog::OnInitDialog() {
  // Without a caption the dialog keeps its own title.
  if (!m_caption.empty()) setWindowTitle(QString::fromStdString(m_caption));
  if (auto* label = Item<QLabel>(kEditPrompt)) {
    if (m_prompt.empty()) label->hide();
    else label->setText(QString::fromStdString(m_prompt));
  }
  if (auto* edit = Item<QLineEdit>(kEditField)) {
    edit->setText(QString::fromStdString(m_text));
    // Selecting all lets the first keystroke replace the old text.
    edit->selectAll();
  }
  return true;
}

void CEditTextDialog::OnOK() {
  if (auto* edit = Item<QLineEdit>(kEditField)) m_text = edit->text().trimmed().toStdString();
  EndDialog(kIdOk);
}
