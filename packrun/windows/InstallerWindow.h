// packrun's main window: the frame of the package's template 0 (1 in
// full-screen mode) with Back, Next and Cancel, and in it the pages of the
// package's templates, which drive the install procedure. The window shows;
// the page sequence and the texts come from the page flow and the package.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "packrun/DialogTemplate.h"
#include "packrun/Installer.h"
#include "packrun/Package.h"
#include "platform/Status.h"
#include "talk/Messages.h"

class CTemplateWidget;
class QTimer;

// Message boxes titled with the package's title, with the program's button
// texts in the user's language.
class CPackageMessageBox : public IMessageBox {
 public:
  CPackageMessageBox(const CPackage& package, QWidget* parent) : m_package(package), m_parent(parent) {}
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton = 0) override;

 private:
  const CPackage& m_package;
  QWidget* m_parent;
};

class CInstallerWindow : public QWidget {
 public:
  CInstallerWindow(CPackage& package, const CPrefix& prefix, CFileSystem& fs, CInstaller& installer,
                   IMessageBox& questions);
  ~CInstallerWindow() override;

  // Reads every template the sequence needs; a missing or damaged one stops
  // packrun before any window shows.
  Status Prepare();
  // Shows the window at the first page (or the single page).
  void Begin();
  // True once the page sequence has ended.
  bool Ended() const { return m_ended; }
  // The installation completed without an error.
  bool Succeeded() const { return m_succeeded; }
  // The finish page's run check box.
  bool RunProgram() const { return m_runProgram; }

  // For tests: the current page, its controls and the frame's buttons.
  int PageIndex() const { return m_index; }
  CTemplateWidget* Page() const { return m_page; }
  CTemplateWidget* Frame() const { return m_frame; }
  void Press(unsigned button);  // kButtonBack, kButtonNext, kButtonCancel

 protected:
  void closeEvent(class QCloseEvent* event) override;
  void paintEvent(class QPaintEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;

 private:
  void ShowPage(int index);
  void SetUpPage();
  void Next();
  void Back();
  void Cancel();
  void End();
  bool DirectoryNext();
  void BrowseFolder();
  void ShowFreeSpace();
  void StartInstalling();
  void InstallStep();
  void FinishInstalling(bool cancelled);
  void SetUpFinishPage();
  bool FullScreen() const;
  const std::string& Text(unsigned table, unsigned index) const { return m_package.String(table, index); }

  CPackage& m_package;
  const CPrefix& m_prefix;
  CFileSystem& m_fs;
  CInstaller& m_installer;
  IMessageBox& m_questions;
  std::map<unsigned, DialogTemplate> m_templates;
  CTemplateWidget* m_frame = nullptr;
  CTemplateWidget* m_page = nullptr;
  class CBlockProgress* m_progress = nullptr;
  QTimer* m_timer = nullptr;
  int m_index = 0;
  int m_singlePage = -1;
  bool m_installing = false;
  bool m_paused = false;
  bool m_ended = false;
  bool m_succeeded = false;
  bool m_runProgram = true;
  bool m_finished = false;  // Finish ran
};
