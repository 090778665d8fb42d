// Setup detection: which names count as setup programs, the counter's
// change-only trace, and the poll's state machine driven by scripted counts.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Wizard/SetupDetection.h"
#include "tools/SetupPrograms.h"

namespace {

TEST(SetupProgramsTest, NamesThatCountAsSetupPrograms) {
  const struct {
    const char* path;
    bool counts;
  } cases[] = {
      {"C:\\TEMP\\SETUP.EXE", true},
      {"C:\\TEMP\\SETUP.TXT", false},             // extension
      {"C:\\TOOLS\\SENTRACK_SETUP.EXE", false},   // excluded word
      {"C:\\X\\DelvaneSetup.exe", false},
      {"C:\\X\\fanrel-install.exe", false},
      {"D:\\UNINSTALL.COM", true},                // "INSTALL" inside
      {"C:\\WINDOWS\\_ISDEL.EXE", true},
      {"C:\\temp\\setup.exe", true},              // letter case does not matter
      {"./INSTALL.BAT", true},                    // a path as typed on the host
      {"C:\\SETUP\\NOTEPAD.EXE", false},          // only the file name counts
      {"/usr/bin/install", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSetupProgramName(ProgramFileName(c.path)), c.counts) << c.path;
  EXPECT_EQ(ProgramFileName("C:\\Temp\\setup.exe"), "SETUP.EXE");
}

TEST(SetupProgramsTest, TheTraceTellsOnlyWhatChangedSinceTheCountBefore) {
  std::vector<ProcessEntry> processes = {{1, 0, "C:\\windows\\explorer.exe"}, {2, 0, "C:\\TEMP\\SETUP.EXE"}};
  bool listable = true;
  CSetupProgramCounter counter([&](const std::function<bool(const ProcessEntry&)>& visit) {
    if (!listable) return false;
    for (const ProcessEntry& p : processes)
      if (!visit(p)) break;
    return true;
  });
  SetupCount first = counter.Count(true);
  EXPECT_EQ(first.count, 1);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.trace, "   EXPLORER.EXE\n   SETUP.EXE\n Increasing counter to 1\n");

  SetupCount same = counter.Count(true);
  EXPECT_EQ(same.count, 1);
  EXPECT_FALSE(same.changed);
  EXPECT_EQ(same.trace, "");

  processes.push_back({3, 0, "D:\\INSTALL.EXE"});
  SetupCount more = counter.Count(true);
  EXPECT_EQ(more.count, 2);
  EXPECT_TRUE(more.changed);
  EXPECT_EQ(more.trace, "   INSTALL.EXE\n Increasing counter to 2\n");

  processes.erase(processes.begin() + 1);
  SetupCount fewer = counter.Count(false);
  EXPECT_EQ(fewer.count, 1);
  EXPECT_TRUE(fewer.changed);
  EXPECT_EQ(fewer.trace, "");  // the trace is off

  listable = false;
  EXPECT_EQ(counter.Count(true).count, 0);
}

// The main frame as the detector sees it, with counts given in advance.
// The wizard records its runs; while it is open, the test runs what it
// wants (timer ticks that come meanwhile).
class CScriptedHost : public ISetupDetectionHost {
 public:
  struct Run {
    bool detected, finished;
  };
  std::deque<int> counts;   // the next counts; the last one repeats
  int current = 0;
  int countCalls = 0;
  bool detectionOn = true;
  bool mayAct = true;
  bool traceOn = false;
  int32_t step = -1;
  std::vector<Run> runs;
  // How the next wizard ends: true with Finish.
  std::deque<bool> wizardFinishes;
  std::function<void()> duringWizard;
  std::string trace;

  bool DetectionOn() override { return detectionOn; }
  bool SetupTraceOn() override { return traceOn; }
  SetupCount CountSetupPrograms(bool) override {
    ++countCalls;
    if (!counts.empty()) {
      current = counts.front();
      counts.pop_front();
    }
    return {current, true, ""};
  }
  bool MayAct() override { return mayAct; }
  bool WizardInProgress() override { return step != -1; }
  bool RunWizard(bool detected, bool finished) override {
    runs.push_back({detected, finished});
    if (step == -1) step = 0;
    if (duringWizard) {
      auto during = std::move(duringWizard);
      during();
    }
    bool finish = wizardFinishes.empty() ? true : wizardFinishes.front();
    if (!wizardFinishes.empty()) wizardFinishes.pop_front();
    // A setup-detected run that was not cancelled keeps its step for the
    // closing pages; every other run ends the wizard.
    step = detected && !finished && finish ? 2 : -1;
    return finish;
  }
  void AppendSetupTrace(const std::string& text) override { trace += text; }
};

// Runs ticks with the given counts, one count a tick.
void Ticks(CSetupDetector& detector, CScriptedHost& host, std::initializer_list<int> counts) {
  for (int n : counts) {
    host.counts.push_back(n);
    detector.Tick();
  }
}

TEST(SetupDetectionTest, ARiseOffersTheWizardAndAFallAfterItTheClosingPages) {
  CScriptedHost host;
  host.counts = {0};
  CSetupDetector detector(host);
  EXPECT_TRUE(detector.Armed());
  Ticks(detector, host, {0, 1});
  ASSERT_EQ(host.runs.size(), 1u);
  EXPECT_TRUE(host.runs[0].detected);
  EXPECT_FALSE(host.runs[0].finished);
  EXPECT_EQ(detector.Baseline(), 1);
  EXPECT_TRUE(detector.SetupWait());
  EXPECT_EQ(host.step, 2);

  Ticks(detector, host, {1, 1});
  EXPECT_EQ(host.runs.size(), 1u);
  Ticks(detector, host, {0});
  ASSERT_EQ(host.runs.size(), 2u);
  EXPECT_FALSE(host.runs[1].detected);
  EXPECT_TRUE(host.runs[1].finished);
  EXPECT_FALSE(detector.SetupWait());
  EXPECT_EQ(host.step, -1);
  // The next setup is offered again.
  Ticks(detector, host, {0, 1});
  EXPECT_EQ(host.runs.size(), 3u);
}

TEST(SetupDetectionTest, ASetupRunningAtStartIsNotOfferedButTheNextOneIs) {
  CScriptedHost host;
  host.counts = {1};
  CSetupDetector detector(host);
  EXPECT_FALSE(detector.Armed());
  Ticks(detector, host, {1, 2, 1});
  EXPECT_TRUE(host.runs.empty());
  Ticks(detector, host, {0});
  EXPECT_TRUE(detector.Armed());
  EXPECT_TRUE(host.runs.empty());
  Ticks(detector, host, {1});
  EXPECT_EQ(host.runs.size(), 1u);
}

TEST(SetupDetectionTest, TicksWhileTheWizardIsOpenOnlyCount) {
  // Two setups start one after the other while the wizard is open: no
  // second wizard, and the closing pages come once both have ended.
  CScriptedHost host;
  host.counts = {0};
  CSetupDetector detector(host);
  host.duringWizard = [&] {
    EXPECT_TRUE(detector.InTick());
    Ticks(detector, host, {2, 2});
    EXPECT_EQ(detector.LastCount(), 2);
  };
  Ticks(detector, host, {1});
  EXPECT_EQ(host.runs.size(), 1u);
  Ticks(detector, host, {2, 1});
  EXPECT_EQ(host.runs.size(), 1u);
  Ticks(detector, host, {0});
  ASSERT_EQ(host.runs.size(), 2u);
  EXPECT_TRUE(host.runs[1].finished);
}

TEST(SetupDetectionTest, ASetupThatEndsWhileTheWizardIsOpenBringsTheClosingPagesWhenItEnds) {
  CScriptedHost host;
  host.counts = {0};
  CSetupDetector detector(host);
  host.duringWizard = [&] { Ticks(detector, host, {0}); };
  Ticks(detector, host, {1});
  ASSERT_EQ(host.runs.size(), 2u);
  EXPECT_TRUE(host.runs[0].detected);
  EXPECT_TRUE(host.runs[1].finished);
  EXPECT_EQ(detector.Baseline(), 0);
  EXPECT_FALSE(detector.SetupWait());
  EXPECT_EQ(host.step, -1);
}

TEST(SetupDetectionTest, ACancelledWizardWaitsForNoSetup) {
  CScriptedHost host;
  host.counts = {0};
  CSetupDetector detector(host);
  host.wizardFinishes = {false};
  Ticks(detector, host, {1});
  EXPECT_FALSE(detector.SetupWait());
  EXPECT_EQ(host.step, -1);
  Ticks(detector, host, {0});
  EXPECT_EQ(host.runs.size(), 1u);
}

TEST(SetupDetectionTest, NoWizardWhileOneIsInProgressOrThePageMayNotActOrDetectionIsOff) {
  CScriptedHost host;
  host.counts = {0};
  CSetupDetector detector(host);
  host.step = 3;  // a normal wizard run waits for its own setup
  Ticks(detector, host, {1, 2});
  EXPECT_TRUE(host.runs.empty());
  EXPECT_EQ(detector.LastCount(), 2);

  host.step = -1;
  host.mayAct = false;  // a read-only database is active
  Ticks(detector, host, {3});
  EXPECT_TRUE(host.runs.empty());
  EXPECT_EQ(detector.Baseline(), 3);

  host.mayAct = true;
  host.detectionOn = false;
  int calls = host.countCalls;
  Ticks(detector, host, {0, 5});
  EXPECT_EQ(host.countCalls, calls);
  EXPECT_EQ(detector.LastCount(), 3);  // the counts keep their last values
  EXPECT_TRUE(host.runs.empty());
}

TEST(SetupDetectionTest, TheSetupTraceIsWrittenForTicksThatChangedSomething) {
  std::vector<ProcessEntry> processes;
  CSetupProgramCounter counter([&](const std::function<bool(const ProcessEntry&)>& visit) {
    for (const ProcessEntry& p : processes) visit(p);
    return true;
  });
  struct CHost : CScriptedHost {
    CSetupProgramCounter* counter = nullptr;
    SetupCount CountSetupPrograms(bool trace) override { return counter->Count(trace); }
  } host;
  host.counter = &counter;
  host.traceOn = true;
  host.wizardFinishes = {false};
  CSetupDetector detector(host);
  detector.Tick();
  detector.Tick();
  EXPECT_EQ(host.trace, "");
  processes.push_back({7, 0, "C:\\TEMP\\SETUP.EXE"});
  detector.Tick();
  EXPECT_EQ(host.trace, "TimerBegin:0\n   SETUP.EXE\n Increasing counter to 1\nTimerEnd: 1\n");
  host.trace.clear();
  detector.Tick();
  detector.Tick();
  EXPECT_EQ(host.trace, "");
}

}  // namespace
