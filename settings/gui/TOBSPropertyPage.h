// CTOBSPropertyPage: the base of the configuration pages and of the
// wizard's pages. A page copies the settings into its fields when it is
// first shown (LoadSettings), then the fields into its controls
// (ShowFields); OK and Apply copy the controls back (CollectControls) and
// commit (SaveSettings); the wizard's Back, Next and Finish only collect.
//
// Two flags: the framework's modified flag enables Apply, and the page's
// changed flag says that the snapshot selection was edited. The changed
// flag is never cleared while the sheet is open; SavedChange tells whether
// a save committed the page while it was set.
#pragma once

#include "framework/PropertySheet.h"

class CTOBSPropertyPage : public CPropertyPage {
 public:
  // wizardButtons: kWizardBack | kWizardNext | kWizardFinish shown while
  // the page is active in a wizard, or -1.
  explicit CTOBSPropertyPage(uint32_t id, int wizardButtons = -1) : CPropertyPage(id), m_wizardButtons(wizardButtons) {}

  void SetWizardButtonsValue(int buttons) { m_wizardButtons = buttons; }

  // Connects the signals of the page's controls (the form exists now).
  virtual void ConnectControls() {}
  // Copies the settings into the page's fields.
  virtual void LoadSettings() {}
  // Copies the fields into the controls.
  virtual void ShowFields() {}
  // Copies the controls into the fields.
  virtual void CollectControls() {}
  // Writes the fields to the settings; false keeps the page open.
  virtual bool SaveSettings() { return true; }

  bool Changed() const { return m_changed; }
  // The page's edit changes the snapshot selection (and enables Apply).
  void MarkChanged() {
    m_changed = true;
    SetModified();
  }
  // A save ran while the changed flag was set.
  bool SavedChange() const { return m_savedChange; }
  // SaveSettings, noting whether it committed a change.
  bool Save() {
    if (!SaveSettings()) return false;
    if (m_changed) m_savedChange = true;
    return true;
  }

  void OnInitPage() override {
    ConnectControls();
    LoadSettings();
    ShowFields();
  }
  bool OnSetActive() override {
    if (m_wizardButtons >= 0 && Sheet()) Sheet()->SetWizardButtons(m_wizardButtons);
    return true;
  }
  bool OnApply() override {
    CollectControls();
    return Save();
  }
  bool OnWizardBack() override {
    CollectControls();
    return true;
  }
  bool OnWizardNext() override {
    CollectControls();
    return true;
  }
  bool OnWizardFinish() override {
    CollectControls();
    return true;
  }

 private:
  int m_wizardButtons;
  bool m_changed = false;
  bool m_savedChange = false;
};
