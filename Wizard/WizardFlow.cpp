/*
 * Window-free helpers for the guided recording: page lists from the two setup flags and the stored
 * step, the step stored after a run, the configure page's summary built from settings, the shell
 * run history read from the registry, and the fixed wait-time table.
 */
#include "Wizard/WizardFlow.h"

#include "platform/Registry.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

std::vector<WizardPage> WizardPages(bool setupDetected, bool setupFinished, int32_t step) {
  std::vector<WizardPage> pages;
  if (setupDetected) {
    pages = {WizardPage::kSetupStarting, WizardPage::kConfigure, WizardPage::kSnapshot};
    if (setupFinished) pages.insert(pages.end(), {WizardPage::kAnalyze, WizardPage::kBuildPacklet});
    return pages;
  }
  if (setupFinished) return {WizardPage::kAnalyze, WizardPage::kBuildPacklet};
  // Each threshold drops pages already done: at kStepSnapshot (2) only Analyze and BuildPacklet
  // remain, at kStepRecorded (5) BuildPacklet alone, and from kStepPackaged on, none.
  if (step < kStepConfigured) pages.push_back(WizardPage::kConfigure);
  if (step < kStepSnapshot) pages.insert(pages.end(), {WizardPage::kSnapshot, WizardPage::kRunInstall});
  if (step < kStepRecorded) pages.push_back(WizardPage::kAnalyze);
  if (step < kStepPackaged) pages.push_back(WizardPage::kBuildPacklet);
  return pages;
}

int32_t StepAfterWizard(bool setupDetected, bool setupFinished, bool cancelled, int32_t step) {
  return setupDetected && !setupFinished && !cancelled ? step : kStepNone;
}

std::string ConfigurationSummary(const CSettings& settings) {
  static const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                           "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
  std::string text = FormatString(50082, {kProgramName});
  if (settings.GetScanFiles()) {
    text += FormatString(50083);
    text += FormatString(settings.GetIncludeVersion() ? 50084 : 50085);
  }
  text += FormatString(50086);
  const std::string& roots = settings.GetRegistryToScan();
  if (roots == kAllRegistryRoots) {
    text += FormatString(50087);
  } else if (roots.empty()) {
    text += FormatString(50085);
  } else {
    // The roots string holds two-character pairs, and only a '0' followed by a digit 0–4 indexes
    // kRootNames, so "0204" lists HKEY_LOCAL_MACHINE and HKEY_CURRENT_CONFIG; other pairs and an
    // odd last character are skipped.
    for (size_t i = 0; i + 1 < roots.size(); i += 2) {
      if (roots[i] != '0' || roots[i + 1] < '0' || roots[i + 1] > '4') continue;
      text += "\r\n\t";
      text += kRootNames[roots[i + 1] - '0'];
    }
  }
  text += FormatString(50088);
  if (!settings.GetScanFiles()) {
    text += FormatString(50085);
  } else {
    if (settings.GetAllFixedDisks()) text += FormatString(50089);
    for (int slot = 0; slot < kFileScanDirSlots; ++slot) {
      const std::string dir = settings.GetFileScanDir(slot);
      if (!dir.empty()) text += "\r\n\t" + dir;
    }
  }
  return text;
}

std::vector<std::string> RunHistory(CRegistry& registry) {
  std::vector<std::string> entries;
  CRegKey key;
  CRegValue order;
  if (!registry.OpenKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU", key) ||
      !registry.QueryValue(key, "MRUList", order) || !order.IsText()) {
    return entries;
  }
  // MRUList names the entries by single letters in most-recent-first order; reading stops at its
  // first NUL, and a missing or non-text entry is skipped.
  for (char letter : order.data) {
    if (letter == '\0') break;
    CRegValue v;
    if (!registry.QueryValue(key, std::string(1, letter), v) || !v.IsText()) continue;
    std::string text = v.data.substr(0, v.data.find('\0'));
    // Each entry is cut at its first NUL before the trailing "\1" is dropped, and an entry left
    // empty is not returned.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\1") == 0) text.resize(text.size() - 2);
    if (!text.empty()) entries.push_back(text);
  }
  return entries;
}

const std::vector<int>& WizardWaitTimes() {
  static const std::vector<int> times{60, 120, 300, 600, 1800, 0};
  return times;
}
