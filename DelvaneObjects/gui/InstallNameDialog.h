// The name dialog of the analysis in windows (dialog 105, "Wie heißt die
// von Ihnen installierte Software?"): the suggestions in combo box 1088,
// whose text is the name, the description in edit 1078, and button 1077
// ("Erweitert >>") that shrinks the dialog to frame 1075 and back.
// OK with an empty name does nothing; a name with a character that names
// cannot hold is refused with text 50149 and the dialog stays.
#pragma once

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "framework/Dialog.h"

class CInstallNameDialog : public CDialog, public IInstallNameDialog {
 public:
  explicit CInstallNameDialog(QWidget* parent = nullptr);

  bool Ask(const std::vector<std::string>& suggestions, std::string& name, std::string& description) override;

 protected:
  void OnOK() override;

 private:
  void ToggleDescription();

  bool m_shrunk = false;
  QSize m_fullSize;
};
