// The guided recording without its windows: which pages a run shows for the
// stored step, the step a run leaves behind, the configuration summary of
// the configure page, the run history the setup page offers, and the wait
// times of the analyse page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRegistry;
class CSettings;

enum class WizardPage { kSetupStarting, kConfigure, kSnapshot, kRunInstall, kAnalyze, kBuildPacklet };

// Step values kept in the settings while a run goes on.
inline constexpr int32_t kStepNone = -1;
inline constexpr int32_t kStepStarted = 0;
inline constexpr int32_t kStepConfigured = 1;
inline constexpr int32_t kStepSnapshot = 2;
inline constexpr int32_t kStepSetupStarted = 3;
inline constexpr int32_t kStepWaiting = 4;
inline constexpr int32_t kStepRecorded = 5;
inline constexpr int32_t kStepPackaged = 6;

// The pages of a run: the short forms when a setup was detected or has
// finished, else those from the stored step on.
std::vector<WizardPage> WizardPages(bool setupDetected, bool setupFinished, int32_t step);

// The step a run leaves: none, except after a setup-detected run (without
// setup finished) that was not cancelled, which keeps its step so that the
// pages after the setup follow.
int32_t StepAfterWizard(bool setupDetected, bool setupFinished, bool cancelled, int32_t step);

// The configure page's text: the introduction, the file versions, the
// registry roots and the folders watched.
std::string ConfigurationSummary(const CSettings& settings);

// The shell's run history (RunMRU of the user), most recent first, each
// entry without its trailing "\1".
std::vector<std::string> RunHistory(CRegistry& registry);

// The analyse page's wait times in seconds, in the order of its choices; 0
// waits until the user says the setup is done.
const std::vector<int>& WizardWaitTimes();
