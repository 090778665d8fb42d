/*
 * Drives the setup-detection poll. Tick counts the running setup programs through the host and
 * keeps three pieces of state: the last count, the baseline of the rise that was offered, and
 * whether detection is armed. A rise above the last count, while armed and with no wizard run in
 * progress, sets the baseline and runs the setup-detected wizard. CheckFall then handles a fall
 * below that baseline. m_inTick keeps timer ticks that fire during the modal wizard from acting.
 * Trace lines are collected per tick and written only when something changed.
 */
#include "Wizard/SetupDetection.h"

#include "talk/Messages.h"

CSetupDetector::CSetupDetector(ISetupDetectionHost& host) : m_host(host) {
  m_last = m_host.CountSetupPrograms(false).count;
  // With one setup running at start, m_last is 1 and the detector is not armed; ticks only track
  // the count until one reads 0, and a later rise to 1 is then offered.
  m_armed = m_last == 0;
}

void CSetupDetector::FlushTrace() {
  if (m_traceChanged && !m_trace.empty()) m_host.AppendSetupTrace(m_trace);
  m_trace.clear();
}

void CSetupDetector::Tick() {
  if (!m_host.DetectionOn()) return;
  const bool trace = m_host.SetupTraceOn();
  if (m_inTick) {
    // The wizard of an outer tick is open: count, and leave acting to that
    // tick once the wizard has ended.
    SetupCount counted = m_host.CountSetupPrograms(trace);
    if (trace && counted.changed)
      m_host.AppendSetupTrace(FormatText("TimerBegin:%d\n", {m_last}) + counted.trace +
                              FormatText("TimerEnd: %d\n", {counted.count}));
    m_last = counted.count;
    if (counted.count == 0) m_armed = true;
    return;
  }
  m_inTick = true;
  // Clears m_inTick however Tick leaves, so the next timer tick is treated as an outer one again.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m_inTick};

  const bool mayAct = m_host.MayAct();
  m_trace.clear();
  m_traceChanged = false;
  if (trace) m_trace = FormatText("TimerBegin:%d\n", {m_last});
  SetupCount counted = m_host.CountSetupPrograms(trace);
  const int32_t n = counted.count;
  if (trace) m_trace += counted.trace;
  m_traceChanged = counted.changed || n != m_last;

  if (!m_armed) {
    m_last = n;
    if (n == 0) m_armed = true;
  } else if (n > m_last && !m_host.WizardInProgress()) {
    m_setupWait = false;
    m_baseline = m_last = n;
    if (mayAct) {
      FlushTrace();
      m_setupWait = m_host.RunWizard(true, false);
      // Ticks during the wizard kept the last count: a setup that ended
      // meanwhile is acted on now.
      CheckFall(mayAct);
    }
  } else {
    m_last = n;
    CheckFall(mayAct);
  }
  if (trace) {
    m_trace += FormatText("TimerEnd: %d\n", {m_last});
    FlushTrace();
  }
}

void CSetupDetector::CheckFall(bool mayAct) {
  if (m_last >= m_baseline) return;
  if (m_setupWait && m_host.WizardInProgress()) {
    m_baseline = m_last;
    if (mayAct) {
      FlushTrace();
      m_host.RunWizard(false, true);
    }
  }
  m_setupWait = false;
}
