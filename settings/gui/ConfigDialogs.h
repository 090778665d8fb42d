// The small dialogs of the configuration pages: the folder chooser (dialog
// 155) and the one-line text editor (dialog 154).
#pragma once

#include <functional>
#include <string>

#include "framework/Dialog.h"

class CPrefix;
class IMessageBox;

// Asks for a host folder with a title, starting in a host folder; "" when
// cancelled. The window's: a Qt directory dialog.
using HostFolderBrowser = std::function<std::string(const std::string& title, const std::string& startHostDir)>;
HostFolderBrowser QtHostFolderBrowser(QWidget* parent);

// Dialog 155: a folder typed into edit 1020 or chosen with Browse 1024 in
// the host's folder dialog and mapped back to a Windows path through the
// machine's drives; a folder on no drive is refused with text 50143.
class CFolderChooser : public CDialog {
 public:
  // title "" takes text 50142.
  CFolderChooser(const CPrefix& prefix, IMessageBox& messages, std::string title, std::string initial,
                 QWidget* parent = nullptr);
  void SetBrowser(HostFolderBrowser browser) { m_browser = std::move(browser); }
  // The direct form: the folder dialog at once, kIdOk with a folder chosen,
  // else kIdCancel; nothing else is shown.
  int RunDirect();
  // The folder (edit 1020) after OK.
  const std::string& Folder() const { return m_folder; }
  // Runs the host's folder dialog; true and the Windows path when a folder
  // on a drive was chosen.
  bool Browse(std::string& winPath);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const CPrefix& m_prefix;
  IMessageBox& m_messages;
  std::string m_title;
  std::string m_folder;
  HostFolderBrowser m_browser;
};

// Dialog 154 (which also renames installations): one line of text (edit
// 1000) under a prompt (1001, hidden without one), with the caller's
// caption or the dialog's own.
class CEditTextDialog : public CDialog {
 public:
  CEditTextDialog(std::string caption, std::string prompt, std::string text, QWidget* parent = nullptr);
  const std::string& Text() const { return m_text; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::string m_caption;
  std::string m_prompt;
  std::string m_text;
};
