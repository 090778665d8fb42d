// The control panel (dialog 152): the program's first window, a modeless
// dialog with the main buttons on the chosen background texture. Each
// button sends its command to the main frame, the panel disabled while the
// command runs; a button whose command the program cannot carry out is
// disabled. Timer 1 refreshes the buttons every second (the analysis
// needs an open, writable database and a snapshot).
#pragma once

#include <QTimer>

#include <string>
#include <vector>

#include "framework/Dialog.h"

class CDelvaneDocument;
class CSentrackApp;

// The buttons, by number.
constexpr uint32_t kPanelInstall = 1100;
constexpr uint32_t kPanelInstallations = 1107;
constexpr uint32_t kPanelConfigure = 1001;
constexpr uint32_t kPanelSnapshot = 1102;
constexpr uint32_t kPanelAnalyze = 1103;
constexpr uint32_t kPanelPacklet = 1104;
constexpr uint32_t kPanelHelp = 1105;
constexpr uint32_t kPanelExit = 1065;
constexpr uint32_t kPanelUpdates = 1133;

// Dialog 166 "Installation auswählen": the installations of a database in
// list 1108; OK is enabled once one is selected (a double click chooses it).
constexpr uint32_t kSelectInstallationDialog = 166;
constexpr uint32_t kSelectInstallationList = 1108;
class CSelectInstallationDialog : public CDialog {
 public:
  CSelectInstallationDialog(std::vector<std::string> names, QWidget* parent);
  // The index of the installation chosen (after OK).
  int Chosen() const { return m_chosen; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<std::string> m_names;
  int m_chosen = -1;
};

class CControlPanel : public CDialog {
 public:
  explicit CControlPanel(CSentrackApp& app);

  // Loads dialog 152 and sets it up; the failure names what is missing.
  Status Create();
  // The loading state shows "Loading..." and takes no clicks.
  void SetLoading(bool loading);
  bool IsLoading() const { return m_loading; }
  // Shows the Texture setting's background again (after the configuration).
  void ReloadTexture();
  // Enables each button whose command can run now.
  void UpdateButtons();
  // The Packlet button: in the active database window's database, the
  // installation chosen in dialog 166 is built; nothing without one.
  void BuildChosenPacklet();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  // Sends a command to the main frame with the panel disabled meanwhile.
  void RunCommand(uint32_t command);
  // The database of the active database window, open and with at least
  // one installation; else null.
  CDelvaneDocument* PackletDatabase() const;

  CSentrackApp& m_app;
  QTimer m_timer;
  bool m_loading = false;
};
