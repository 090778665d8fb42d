// The configuration sheet: the pages that edit the settings, in their full
// form (the configure command, the control panel's button, "-configure")
// and in the wizard's reduced form with the three pages of the snapshot
// selection. It answers whether a change of the snapshot selection was
// saved, so that the caller can take a new snapshot.
#pragma once

#include <QColor>

#include <functional>
#include <memory>
#include <string>

#include "framework/PropertySheetWithLogo.h"
#include "settings/gui/ConfigDialogs.h"

class CFileSystem;
class CHostFileSystem;
class CPrefix;
class CSettings;
class IMessageBox;
class CTOBSPropertyPage;

// A font of the printing page as the settings keep it.
struct PrintFont {
  std::string name;
  int points = 8;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// What the pages work with. The choosers default to the windows' dialogs;
// tests answer them in advance.
struct ConfigurationContext {
  CSettings* settings = nullptr;
  CFileSystem* fs = nullptr;
  const CPrefix* prefix = nullptr;
  IMessageBox* messages = nullptr;
  // Where the language libraries lie (the program's folder, a host path).
  std::string languageDir;
  // The folder chooser (dialog 155): title, initial text, and whether it
  // opens the host's folder dialog at once (direct) rather than offering
  // to type the folder; true and the folder with OK.
  std::function<bool(const std::string& title, const std::string& initial, bool direct, std::string& folder)>
      chooseFolder;
  // The text editor (dialog 154): caption, prompt, initial text.
  std::function<bool(const std::string& caption, const std::string& prompt, const std::string& initial,
                     std::string& text)> editText;
  // The colour chooser, with colours as 0x00BBGGRR.
  std::function<bool(int32_t initial, int32_t& chosen)> chooseColor;
  // The font chooser.
  std::function<bool(const PrintFont& initial, PrintFont& chosen)> chooseFont;
};

// Fills the choosers that are not set with the windows' dialogs.
void UseWindowChoosers(ConfigurationContext& context, QWidget* parent);

enum class ConfigureForm { kFull, kWizard };

class CConfigurationSheet : public CPropertySheetWithLogo {
 public:
  CConfigurationSheet(ConfigureForm form, ConfigurationContext context, QWidget* parent = nullptr);
  // Adds the pages of the form; fails, naming the dialog, when one cannot be
  // loaded.
  Status Build();
  // Shows the sheet modally; in wizard form Finish saves the three pages.
  // The button that ended it (kIdOk, kIdCancel, kIdWizardFinish).
  int Run();
  // A change of the snapshot selection was saved (OK, Apply or Finish).
  bool SelectionSaved() const;
  ConfigurationContext& Context() { return m_context; }

 private:
  ConfigureForm m_form;
  ConfigurationContext m_context;
  CTOBSPropertyPage* m_fileScan = nullptr;
  CTOBSPropertyPage* m_patterns = nullptr;
  CTOBSPropertyPage* m_roots = nullptr;
};

// Runs the sheet: in full form first warns with text 50042 when a snapshot
// exists. True when the snapshot became stale through a saved change.
// afterwards runs whatever closed the sheet (the main window applies its
// tray setting again).
bool RunConfiguration(ConfigureForm form, ConfigurationContext context, QWidget* parent,
                      const std::function<void()>& afterwards = {});
