// What the guided recording uses of the window program: the application's
// machine, windows and databases, and the setup's process through the
// program runner.
#pragma once

#include "Wizard/gui/VovozevEvaroz.h"

class CSentrackApp;

// Implements IWizardHost for the window program. It keeps a reference to the application, so the
// application must outlive the host, and the reference member makes the class non-assignable.
class CAppWizardHost : public IWizardHost {
 public:
  // explicit keeps a CSentrackApp from turning into a host through an implicit conversion.
  explicit CAppWizardHost(CSentrackApp& app) : m_app(app) {}

  CSettings& Settings() override;
  CFileSystem& FileSystem() override;
  CRegistry& Registry() override;
  IMessageBox& Messages() override;
  QWidget* Frame() override;
  bool PrimaryVisible() override;
  void HidePrimary() override;
  void ShowPrimary() override;
  bool ShowWaitIcon(bool show) override;
  bool TakeWaitEnded() override;
  bool ConfigureForWizard(QWidget* parent) override;
  Status TakeSnapshot() override;
  void CloseDatabasesForSetup() override;
  void ReopenDatabases() override;
  CDelvaneDocument* ActiveDatabase() override;
  CDelvaneDocument* Database(const std::string& hostPath) override;
  void OpenDatabaseCommand() override;
  void NewDatabaseCommand() override;
  Status Analyze(CDelvaneDocument& doc, AnalyzeResult& result) override;
  void BuildPacklet(QWidget* parent, CDelvaneDocument& doc, int32_t instnum, const std::string& name) override;
  bool ChooseSetupProgram(QWidget* parent, std::string& hostPath) override;
  // run is an out-parameter here and the input of StartSetup, so PrepareSetup is called before
  // StartSetup.
  Status PrepareSetup(const std::string& commandLine, ProgramRun& run) override;
  // The started program comes back in a unique_ptr, so the caller owns it and must keep it alive
  // while WaitForSetup uses it by reference.
  Status StartSetup(const ProgramRun& run, std::unique_ptr<CStartedProgram>& started) override;
  Status WaitForSetup(CStartedProgram& setup, const std::function<bool()>& tick) override;
  Status WaitForPrefix(const std::function<bool()>& tick) override;

 private:
  // Wine's tools, or null when Wine is not installed.
  const WineTools* Wine();

  CSentrackApp& m_app;
  WineTools m_wine;
  bool m_wineLooked = false;
  bool m_wineFound = false;
};
