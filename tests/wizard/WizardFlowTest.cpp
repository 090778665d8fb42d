// The guided recording's rules without windows: pages by step, the step a
// run leaves, the configure page's summary and the run history.
#include <gtest/gtest.h>

#include "Wizard/WizardFlow.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tests/TestUtil.h"

namespace {

using P = WizardPage;

// Each row gives the pages for a run. Normal runs start at configure for no step or a started one
// and resume later pages for later steps, down to none when packaged. A detected, unfinished run
// stops after the snapshot page because the setup is already running, and a finished one skips
// run-install.
TEST(WizardFlowTest, PagesFollowTheStoredStepAndTheShortForms) {
  struct Case {
    bool detected, finished;
    int32_t step;
    std::vector<WizardPage> pages;
  } cases[] = {
      {false, false, kStepNone, {P::kConfigure, P::kSnapshot, P::kRunInstall, P::kAnalyze, P::kBuildPacklet}},
      {false, false, kStepStarted, {P::kConfigure, P::kSnapshot, P::kRunInstall, P::kAnalyze, P::kBuildPacklet}},
      // Resumed after a restart with step 1: the snapshot page first.
      {false, false, kStepConfigured, {P::kSnapshot, P::kRunInstall, P::kAnalyze, P::kBuildPacklet}},
      // ... with step 3: the analyse page and the package page only.
      {false, false, kStepSetupStarted, {P::kAnalyze, P::kBuildPacklet}},
      {false, false, kStepRecorded, {P::kBuildPacklet}},
      {false, false, kStepPackaged, {}},
      {true, false, kStepNone, {P::kSetupStarting, P::kConfigure, P::kSnapshot}},
      {true, true, kStepSnapshot, {P::kSetupStarting, P::kConfigure, P::kSnapshot, P::kAnalyze, P::kBuildPacklet}},
      {false, true, kStepSnapshot, {P::kAnalyze, P::kBuildPacklet}},
  };
  // The printed flags and step tell which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(WizardPages(c.detected, c.finished, c.step), c.pages)
        << c.detected << " " << c.finished << " step " << c.step;
  }
  // Every run ends with no step, except a setup-detected one that was not
  // cancelled: the pages after the setup follow.
  EXPECT_EQ(StepAfterWizard(false, false, false, kStepRecorded), kStepNone);
  // The third argument is the cancel flag: a cancelled normal run also ends with no step.
  EXPECT_EQ(StepAfterWizard(false, false, true, kStepSnapshot), kStepNone);
  // A detected run that was neither finished nor cancelled keeps its step, here kStepSnapshot, for
  // the closing pages that follow when the setup ends.
  EXPECT_EQ(StepAfterWizard(true, false, false, kStepSnapshot), kStepSnapshot);
  EXPECT_EQ(StepAfterWizard(true, false, true, kStepSnapshot), kStepNone);
  // A finished run ends the wizard even though it was a detected one.
  EXPECT_EQ(StepAfterWizard(true, true, false, kStepRecorded), kStepNone);
  // The exact list and its order are part of the rule; it ends with 0.
  EXPECT_EQ(WizardWaitTimes(), (std::vector<int>{60, 120, 300, 600, 1800, 0}));
}

// The summary is a fixed heading followed by one text for each option that is on. The registry
// hives it names and the scan folders each follow on their own line, prefixed by \r\n\t.
TEST(WizardFlowTest, ConfigurationSummaryAndRunHistory) {
  CTestPrefix target;
  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(target.Prefix(), registry));
  CSettings settings(registry);
  ASSERT_TRUE(settings.SetScanFiles(true));
  ASSERT_TRUE(settings.SetIncludeVersion(true));
  ASSERT_TRUE(settings.SetAllFixedDisks(false));
  ASSERT_TRUE(settings.SetRegistryToScan("0102"));
  ASSERT_TRUE(settings.SetFileScanDir(0, "C:\\Program Files"));
  // Folder indices may leave gaps: indices 0 and 3 are both listed, in index order.
  ASSERT_TRUE(settings.SetFileScanDir(3, "D:\\Games"));
  EXPECT_EQ(ConfigurationSummary(settings),
            FormatString(50082, {kProgramName}) + FormatString(50083) + FormatString(50084) + FormatString(50086) +
                "\r\n\tHKEY_CURRENT_USER\r\n\tHKEY_LOCAL_MACHINE" + FormatString(50088) +
                "\r\n\tC:\\Program Files\r\n\tD:\\Games");
  ASSERT_TRUE(settings.SetScanFiles(false));
  ASSERT_TRUE(settings.SetRegistryToScan("0001020304"));
  // With file scanning off and this registry setting, neither hives nor folders are listed; only
  // fixed texts follow the heading.
  EXPECT_EQ(ConfigurationSummary(settings), FormatString(50082, {kProgramName}) + FormatString(50086) +
                                                FormatString(50087) + FormatString(50088) + FormatString(50085));

  // Without the RunMRU key the history is empty, not a failure.
  EXPECT_TRUE(RunHistory(registry).empty());
  CRegKey key;
  ASSERT_TRUE(registry.CreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU", key));
  // MRUList gives the order by value name: b, then c, then a. c is a DWORD and drops out, and each
  // text loses its trailing "\1", which yields "D:\setup.exe /s" and then "notepad".
  ASSERT_TRUE(registry.SetValue(key, "MRUList", CRegValue::String("bca")));
  ASSERT_TRUE(registry.SetValue(key, "a", CRegValue::String("notepad\\1")));
  ASSERT_TRUE(registry.SetValue(key, "b", CRegValue::String("D:\\setup.exe /s\\1")));
  ASSERT_TRUE(registry.SetValue(key, "c", CRegValue::Dword(7)));  // not a text: left out
  EXPECT_EQ(RunHistory(registry), (std::vector<std::string>{"D:\\setup.exe /s", "notepad"}));
}

}  // namespace
