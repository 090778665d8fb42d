// The pages of the configuration sheet, each a dialog of the language
// library driven by its control numbers.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/gui/Configuration.h"
#include "settings/gui/TOBSPropertyPage.h"

class QListWidget;

// Dialog 132: the four standard directories.
class CBackupLocation : public CTOBSPropertyPage {
 public:
  explicit CBackupLocation(ConfigurationContext& context);
  void ConnectControls() override;
  void LoadSettings() override;
  void ShowFields() override;
  void CollectControls() override;
  bool SaveSettings() override;

 private:
  void Browse(uint32_t field, uint32_t title);
  // Empty or existing, or created when the user agrees (text 50060).
  bool DirectoryPasses(const std::string& dir, const std::string& what);

  ConfigurationContext& m_context;
  std::string m_backup, m_database, m_registry, m_packlet;
  // The expanded backup directory that holds the snapshot now.
  std::string m_snapshotDir;
};

// Dialog 174: what the file scan covers.
class CFileScanDirectories : public CTOBSPropertyPage {
 public:
  explicit CFileScanDirectories(ConfigurationContext& context, int wizardButtons = -1);
  void ConnectControls() override;
  void LoadSettings() override;
  void ShowFields() override;
  void CollectControls() override;
  bool SaveSettings() override;

 private:
  void EnableScanControls();
  void AddDirectory();
  void EditDirectory();
  void AddOrEditExtension(bool edit);
  std::vector<std::string> Entries() const;
  void SetEntries(const std::vector<std::string>& entries);
  bool IsFixedDisk(char letter) const;

  ConfigurationContext& m_context;
  std::array<std::string, kFileScanDirSlots> m_dirs;
  std::vector<std::string> m_extensions;
  bool m_scanFiles = false, m_includeVersion = false, m_allFixedDisks = false, m_includeCrc = false;
};

// Dialog 165: the file patterns the scan ignores.
class CFilePatternsToIgnore : public CTOBSPropertyPage {
 public:
  explicit CFilePatternsToIgnore(ConfigurationContext& context, int wizardButtons = -1);
  void ConnectControls() override;
  void LoadSettings() override { m_patterns = m_context.settings->IgnorePatterns(); }
  void ShowFields() override;
  void CollectControls() override;
  bool SaveSettings() override;

 private:
  void Edit();
  ConfigurationContext& m_context;
  std::vector<std::string> m_patterns;
};

// Dialog 161: the registry roots a snapshot covers.
class CRegistryScanRoots : public CTOBSPropertyPage {
 public:
  explicit CRegistryScanRoots(ConfigurationContext& context, int wizardButtons = -1);
  void ConnectControls() override;
  void LoadSettings() override;
  void ShowFields() override;
  void CollectControls() override;
  bool SaveSettings() override;

 private:
  ConfigurationContext& m_context;
  std::string m_roots;
  bool m_scanIni = true;
  bool m_updating = false;
};

// Dialog 171: the program's switches, the control panel's background and
// the language.
class CConfigureMisc : public CTOBSPropertyPage {
 public:
  explicit CConfigureMisc(ConfigurationContext& context);
  void ConnectControls() override;
  void LoadSettings() override;
  void ShowFields() override;
  void CollectControls() override;
  bool SaveSettings() override;

 private:
  ConfigurationContext& m_context;
  bool m_startup = false, m_tray = false, m_sizesInK = true, m_detect = true;
  std::string m_texture, m_language;
  // The language was chosen here; an unset LanguageDLL (the locale's
  // language) stays unset otherwise.
  bool m_languageChosen = false;
};

// Dialog 181: printing colours and fonts.
class CConfigurePrintOptions : public CTOBSPropertyPage {
 public:
  explicit CConfigurePrintOptions(ConfigurationContext& context);
  void LoadSettings() override { m_print = m_context.settings->ReadPrintSettings(); }
  void ShowFields() override;
  bool SaveSettings() override;
  // "%s %d" with the face and size, then the styles that are on.
  static std::string DescribeFont(const PrintFont& font);

 private:
  void ChooseColor(int32_t& color);
  void ChooseFont(bool header);
  PrintFont HeaderFont() const;
  PrintFont BodyFont() const;

  ConfigurationContext& m_context;
  PrintSettings m_print;
};
