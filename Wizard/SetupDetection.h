// Setup detection: the main window counts the running setup programs every
// two seconds. A rise offers the wizard in its setup-detected form, so that
// a snapshot is taken before the setup goes on; a fall below the count of
// that rise, once the wizard waits for the setup, offers its closing pages.
//
// The detector is the state of that poll, without windows or timers: the
// main frame calls Tick from its timer and lends the rest through
// ISetupDetectionHost. The wizard runs modally inside a tick while the timer
// keeps firing; a tick that comes while one is running (nested) only counts,
// and the outer tick acts on what it counted once the wizard has ended, so
// that a setup that ends while the wizard is open still brings the closing
// pages.
#pragma once

#include <cstdint>
#include <string>

#include "tools/SetupPrograms.h"

class ISetupDetectionHost {
 public:
  virtual ~ISetupDetectionHost() = default;
  // DetectSetupPrograms is on.
  virtual bool DetectionOn() = 0;
  // The Setup debug trace is on.
  virtual bool SetupTraceOn() = 0;
  // Counts the setup programs running now.
  virtual SetupCount CountSetupPrograms(bool setupTrace) = 0;
  // The program may open windows: no active database is read-only.
  virtual bool MayAct() = 0;
  // A wizard run is in progress (the setting Step is not -1).
  virtual bool WizardInProgress() = 0;
  // Runs the wizard in its setup-detected or setup-finished form; true when
  // it ended with Finish or OK.
  virtual bool RunWizard(bool setupDetected, bool setupFinished) = 0;
  // Appends text to the trace file "c:\numsetup.txt".
  virtual void AppendSetupTrace(const std::string& text) = 0;
};

class CSetupDetector {
 public:
  // Counts once: the first count becomes the last count, and the detector
  // is armed when it is 0 (a setup running at start-up is not offered).
  explicit CSetupDetector(ISetupDetectionHost& host);

  // One poll of the timer.
  void Tick();
  // A wizard run that detection did not start (the wizard command, the
  // resume) ended: the setup-wait flag follows whether it was finished.
  void WizardEnded(bool finished) { m_setupWait = finished; }
  // The restore command of the notification icon starts counting afresh.
  void SetBaseline(int32_t baseline) { m_baseline = baseline; }

  int32_t Baseline() const { return m_baseline; }
  int32_t LastCount() const { return m_last; }
  bool Armed() const { return m_armed; }
  bool SetupWait() const { return m_setupWait; }
  // A tick is running (its wizard is open).
  bool InTick() const { return m_inTick; }

 private:
  // Acts on a fall of the last count below the baseline.
  void CheckFall(bool mayAct);
  // Writes the trace lines of this tick collected so far when its count
  // changed something: an unchanged poll leaves the trace alone.
  void FlushTrace();

  ISetupDetectionHost& m_host;
  int32_t m_baseline = 0;
  int32_t m_last = 0;
  bool m_armed = false;
  bool m_setupWait = false;
  bool m_inTick = false;
  // The lines of the tick in progress and whether they are worth keeping.
  std::string m_trace;
  bool m_traceChanged = false;
};
