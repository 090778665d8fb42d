/*
 * Builds and runs the guided-recording wizard as a modal property sheet. RunVovozevEvaroz starts a
 * new run when the stored step is none, adds one page object per entry of WizardPages, shows the
 * sheet, and stores the step that StepAfterWizard gives. Each page advances the stored step in
 * settings as it completes, so a later run resumes from there. The sheet's Wait keeps the window
 * responsive while the host waits for the setup or the prefix. During that wait it disables
 * navigation and turns Cancel into a request to end the wait.
 */
#include "Wizard/gui/VovozevEvaroz.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Wizard/gui/ChoiceWindowBtn.h"
#include "database/gui/DelvaneDocument.h"
#include "engine/SnapshotEngine.h"
#include "framework/Dialog.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

constexpr int kTopmostMs = 500;       // the setup-starting page stays on top
constexpr int kReturnMs = 2000;       // the analyse page comes back up
constexpr int kSecondMs = 1000;       // counts the seconds of a wait
constexpr int kWaitEndedMs = 500;     // looks for the user's end of a wait
constexpr uint32_t kTextSetupNotStarted = 50620;
constexpr uint32_t kTextFirstWaitTime = 50621;  // ... 50626
constexpr uint32_t kTextSetupFilter = 50627;
constexpr uint32_t kTextChooseSetup = 50628;
constexpr uint32_t kTextRecordGone = 50629;
constexpr uint32_t kTextWaiting = 50630;

QString Text(uint32_t id, std::initializer_list<MsgArg> args = {}) {
  return QString::fromStdString(FormatString(id, args));
}

// Dialog 164: open a database, create one, or cancel; it ends with the
// number of the button.
class COpenOrNewDatabase : public CDialog {
 public:
  explicit COpenOrNewDatabase(QWidget* parent) : CDialog(kDialogOpenOrNewDatabase, parent) {
    // Both buttons end the dialog with their own id, which Record compares against; any other
    // ending is taken as cancel.
    for (uint32_t id : {kIdOpenDatabase, kIdNewDatabase}) OnCommand(id, [this, id] { EndDialog(int(id)); });
  }
};

// What every page of the wizard has: the host, the sheet, its text and the
// buttons for its place in the run.
class CVovozevEvarozPage : public CTOBSPropertyPage {
 public:
  CVovozevEvarozPage(uint32_t id, CVovozevEvarozSheet& sheet) : CTOBSPropertyPage(id), m_sheet(sheet) {}

  bool OnSetActive() override {
    // The last page in the sheet gets Finish instead of Next; Back is offered from the second page
    // on unless the page forbids it.
    int buttons = IsLast() ? kWizardFinish : kWizardNext;
    if (IndexInSheet() > 0 && MayGoBack()) buttons |= kWizardBack;
    m_sheet.SetWizardButtons(buttons);
    m_sheet.setWindowTitle(Caption());
    return true;
  }

 protected:
  virtual bool MayGoBack() const { return true; }
  IWizardHost& Host() { return m_sheet.Host(); }
  CSettings& Settings() { return m_sheet.Host().Settings(); }
  void SetStep(int32_t step) {
    // A failed store is shown to the user but does not stop the page.
    if (Status s = Settings().SetWizardStep(step); !s) Host().Messages().ShowMessage(s.Message());
  }
  void SetText(const QString& text) {
    if (auto* label = Item<QLabel>(kIdWizardText)) label->setText(text);
  }
  bool IsLast() { return IndexInSheet() + 1 == m_sheet.PageCount(); }
  // Found by identity among the sheet's pages; -1 when absent.
  int IndexInSheet() const {
    for (int i = 0; i < m_sheet.PageCount(); ++i)
      if (m_sheet.Page(i) == this) return i;
    return -1;
  }

  CVovozevEvarozSheet& m_sheet;
};

// ---- The setup-starting page ----------------------------------------------

class CVovozevEvarozSetupStarting : public CVovozevEvarozPage {
 public:
  explicit CVovozevEvarozSetupStarting(CVovozevEvarozSheet& sheet) : CVovozevEvarozPage(kPageSetupStarting, sheet) {
    m_timer.setInterval(kTopmostMs);
    // Re-asserts the topmost flag every 500 ms while the page shows; Next and Cancel stop the
    // timer.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_sheet.SetTopmost(true); });
  }
  void OnInitPage() override {
    CVovozevEvarozPage::OnInitPage();
    m_sheet.raise();
    m_sheet.activateWindow();
    SetText(Text(kTextSetupDetected, {kProgramName, kProgramName}));
    m_timer.start();
  }
  bool OnWizardNext() override {
    m_timer.stop();
    // Dropped before moving on so that the following pages are not kept above other windows.
    m_sheet.SetTopmost(false);
    return CVovozevEvarozPage::OnWizardNext();
  }
  void OnCancel() override { m_timer.stop(); }

 private:
  QTimer m_timer;
};

// ---- The configure page ---------------------------------------------------

class CVovozevEvarozConfigure : public CVovozevEvarozPage {
 public:
  explicit CVovozevEvarozConfigure(CVovozevEvarozSheet& sheet) : CVovozevEvarozPage(kPageConfigure, sheet) {
    OnCommand(kIdConfigure, [this] {
      // A Cancel on the sheet changes nothing, and a change saved once
      // stays a change.
      if (Host().ConfigureForWizard(&m_sheet)) m_sheet.m_configurationChanged = true;
      ShowSummary();
    });
  }
  void OnInitPage() override {
    CVovozevEvarozPage::OnInitPage();
    if (QWidget* button = Item(kIdConfigure)) button->setFocus();
  }
  bool OnSetActive() override {
    ShowSummary();
    return CVovozevEvarozPage::OnSetActive();
  }
  bool OnWizardNext() override {
    SetStep(kStepConfigured);
    return CVovozevEvarozPage::OnWizardNext();
  }

 private:
  void ShowSummary() {
    if (auto* edit = Item<QPlainTextEdit>(kIdSummary))
      edit->setPlainText(QString::fromStdString(ConfigurationSummary(Settings())).remove('\r'));
  }
};

// ---- The snapshot page ----------------------------------------------------

class CVovozevEvarozSnapshot : public CVovozevEvarozPage {
 public:
  explicit CVovozevEvarozSnapshot(CVovozevEvarozSheet& sheet) : CVovozevEvarozPage(kPageSnapshot, sheet) {}
  void OnInitPage() override {
    CVovozevEvarozPage::OnInitPage();
    SetText(Text(50154));
  }
  // The base handler runs first; the snapshot is taken only if it agrees, and a failed snapshot
  // keeps the page.
  bool OnWizardNext() override { return CVovozevEvarozPage::OnWizardNext() && Take(false); }
  // Finish also closes the databases through the host, as the run-setup page does before starting
  // a setup.
  bool OnWizardFinish() override { return CVovozevEvarozPage::OnWizardFinish() && Take(true); }

 private:
  bool Take(bool finish) {
    CFileSystem& fs = Host().FileSystem();
    if (m_sheet.m_configurationChanged) {
      DeleteSnapshotFile(fs, Settings());
      m_sheet.m_configurationChanged = false;
    }
    Host().TakeSnapshot();
    // Success is judged by whether the snapshot file exists afterwards.
    if (!SnapshotFileExists(fs, Settings())) {
      Host().Messages().ShowString(50153, MsgButtons::kOk);
      return false;
    }
    SetStep(kStepSnapshot);
    if (finish) Host().CloseDatabasesForSetup();
    return true;
  }
};

// ---- The run-setup page ---------------------------------------------------

class CVovozevEvarozRunInstall : public CVovozevEvarozPage {
 public:
  explicit CVovozevEvarozRunInstall(CVovozevEvarozSheet& sheet) : CVovozevEvarozPage(kPageRunInstall, sheet) {
    OnCommand(kIdBrowseSetup, [this] { Browse(); });
  }
  void OnInitPage() override {
    CVovozevEvarozPage::OnInitPage();
    SetText(Text(50158, {kProgramName}));
    if (auto* combo = Item<QComboBox>(kIdSetupCommand)) {
      for (const std::string& entry : RunHistory(Host().Registry())) combo->addItem(QString::fromStdString(entry));
      combo->setCurrentIndex(-1);
      combo->setEditText("");
      combo->setFocus();
    }
  }
  bool OnWizardBack() override {
    // The snapshot is discarded only after the user confirms; No keeps both the page and the
    // snapshot.
    if (Host().Messages().ShowString(50159, MsgButtons::kYesNo) != MsgAnswer::kYes) return false;
    DeleteSnapshotFile(Host().FileSystem(), Settings());
    // Without its snapshot a run that is resumed starts at the snapshot.
    SetStep(kStepConfigured);
    return CVovozevEvarozPage::OnWizardBack();
  }
  bool OnWizardNext() override {
    if (!CVovozevEvarozPage::OnWizardNext()) return false;
    auto* combo = Item<QComboBox>(kIdSetupCommand);
    // Whitespace around the command is trimmed; a missing combo counts as an empty command.
    const std::string command = combo ? combo->currentText().trimmed().toStdString() : "";
    if (command.empty()) {
      Host().Messages().ShowString(50157, MsgButtons::kOk);
      return true;
    }
    return RunSetup(command);
  }

 private:
  void Browse() {
    std::string path;
    if (!Host().ChooseSetupProgram(this, path)) return;
    auto* combo = Item<QComboBox>(kIdSetupCommand);
    if (!combo) return;
    // A path with blanks is one program, as the command line reads it.
    QString text = QString::fromStdString(path);
    if (text.contains(' ')) text = '"' + text + '"';
    combo->addItem(text);
    combo->setCurrentIndex(combo->count() - 1);
  }

  bool RunSetup(const std::string& command) {
    IWizardHost& host = Host();
    ProgramRun run;
    // A failure here comes before any window is hidden or the step changes, so the page simply
    // stays.
    Status s = host.PrepareSetup(command, run);
    if (!s) {
      host.Messages().ShowString(kTextSetupNotStarted, MsgButtons::kOk, {s.Message()});
      return false;
    }
    const bool primaryShown = host.PrimaryVisible();
    // Out of the setup's way, where the desktop can bring the wizard back.
    const bool hidden = host.ShowWaitIcon(true);
    if (hidden) {
      if (primaryShown) host.HidePrimary();
      m_sheet.hide();
    }
    // Stored before the setup starts; on a start failure it is set back to kStepSnapshot below.
    SetStep(kStepSetupStarted);
    host.CloseDatabasesForSetup();
    std::unique_ptr<CStartedProgram> setup;
    s = host.StartSetup(run, setup);
    const bool started = s.IsOk();
    // Only a started program is waited for, and s then holds the wait's result instead of the
    // start's.
    if (started) s = m_sheet.Wait([&](const std::function<bool()>& tick) { return host.WaitForSetup(*setup, tick); });
    // The windows come back the same way whether the wait ended, failed or was cancelled.
    if (hidden) {
      host.ShowWaitIcon(false);
      if (primaryShown) host.ShowPrimary();
      m_sheet.show();
      m_sheet.raise();
      m_sheet.activateWindow();
    }
    if (!started) {
      // Nothing ran: the databases come back and the page stays.
      host.ReopenDatabases();
      SetStep(kStepSnapshot);
      host.Messages().ShowString(kTextSetupNotStarted, MsgButtons::kOk, {s.Message()});
      return false;
    }
    // The setup ran; a wait the user ended or that failed is no reason to
    // stay (the next page waits for the prefix again before recording).
    if (!s && s.GetCode() != Status::Code::kCancelled) host.Messages().ShowMessage(s.Message());
    return true;
  }
};

// ---- The analyse page -----------------------------------------------------

class CVovozevEvarozAnalyze : public CVovozevEvarozPage {
 public:
  explicit CVovozevEvarozAnalyze(CVovozevEvarozSheet& sheet) : CVovozevEvarozPage(kPageAnalyze, sheet) {
    m_return.setInterval(kReturnMs);
    m_seconds.setInterval(kSecondMs);
    m_waitEnded.setInterval(kWaitEndedMs);
    // All three timers share OnTimer, which tells them apart by pointer.
    for (QTimer* timer : {&m_return, &m_seconds, &m_waitEnded})
      QObject::connect(timer, &QTimer::timeout, this, [this, timer] { OnTimer(timer); });
  }
  void OnInitPage() override {
    CVovozevEvarozPage::OnInitPage();
    // Reaching this page stores the waiting step and reopens the databases closed for the setup.
    SetStep(kStepWaiting);
    Host().ReopenDatabases();
    m_primaryShown = Host().PrimaryVisible();
    SetText(Text(50152));
    m_sheet.raise();
    m_sheet.activateWindow();
    // m_return and m_waitEnded run from the start; m_seconds runs only once a wait time is chosen.
    m_return.start();
    m_waitEnded.start();
    if (auto* button = Item<QPushButton>(kIdWaitChoice)) {
      // Owned by the button.
      auto* choice = new CChoiceWindowBtn(button, [this](int index) { OnWaitChosen(index); });
      // Choice i matches WizardWaitTimes()[i], with its text taken from consecutive message
      // numbers starting at kTextFirstWaitTime.
      for (size_t i = 0; i < WizardWaitTimes().size(); ++i) choice->AddChoice(Text(kTextFirstWaitTime + uint32_t(i)));
    }
  }
  bool OnWizardNext() override {
    if (!CVovozevEvarozPage::OnWizardNext()) return false;
    m_return.stop();
    m_sheet.SetTopmost(false);
    // On success the wait timers stop; on failure m_return restarts and the page stays, still
    // counting any chosen wait.
    if (Record()) {
      m_waitEnded.stop();
      m_seconds.stop();
      return true;
    }
    m_return.start();
    return false;
  }
  void OnCancel() override {
    for (QTimer* timer : {&m_return, &m_seconds, &m_waitEnded}) timer->stop();
    // An icon shown for a wait is removed again if the user cancels during it.
    if (m_iconShown) Host().ShowWaitIcon(false);
  }

 private:
  void OnWaitChosen(int index) {
    // Index 2 waits 300 seconds; index 5 (value 0) sets no limit.
    if (index < 0 || size_t(index) >= WizardWaitTimes().size()) return;
    m_return.stop();
    // The count restarts for each choice, and m_return stays stopped while the sheet is away.
    m_counter = 0;
    m_limit = WizardWaitTimes()[size_t(index)];
    m_seconds.start();
    SENTRACK_TRACE(TraceSwitch::kGeneric, std::string("Wizard/VovozevEvarozAnalyze: ") +
                                              (m_primaryShown ? "Main Window is visible" : "Main Window is NOT visible"));
    // Without a notification area nothing could bring a hidden wizard back.
    m_iconShown = Host().ShowWaitIcon(true);
    if (m_iconShown) {
      if (m_primaryShown) Host().HidePrimary();
      m_sheet.hide();
    } else {
      m_sheet.SetTopmost(false);
    }
    // Re-activates the application's active window, if any, after the sheet was hidden or lowered.
    if (QWidget* top = QApplication::activeWindow()) top->activateWindow();
  }

  void OnTimer(QTimer* timer) {
    if (timer == &m_seconds) ++m_counter;
    // Only m_seconds ticks count toward the limit: with 60 chosen, the 60th tick ends the wait,
    // and a limit of 0 never does.
    const bool limitReached = timer == &m_seconds && m_limit > 0 && m_counter >= m_limit;
    // Any of the three timers ends the wait when the host reports that the user ended it.
    if (!Host().TakeWaitEnded() && !limitReached) return;
    m_seconds.stop();
    m_return.start();
    m_sheet.show();
    if (m_iconShown) Host().ShowWaitIcon(false);
    m_iconShown = false;
    // The primary window comes back only if it was visible when the page opened.
    if (m_primaryShown) Host().ShowPrimary();
    m_sheet.SetTopmost(true);
  }

  bool Record() {
    IWizardHost& host = Host();
    CDelvaneDocument* doc = host.ActiveDatabase();
    if (!doc) {
      // Without an active database the user opens or creates one; any other answer, or still no
      // database afterwards, keeps the page.
      COpenOrNewDatabase ask(&m_sheet);
      const int answer = ask.DoModal();
      if (answer == kIdOpenDatabase) host.OpenDatabaseCommand();
      else if (answer == kIdNewDatabase) host.NewDatabaseCommand();
      else return false;
      doc = host.ActiveDatabase();
      if (!doc) {
        host.Messages().ShowString(50150, MsgButtons::kOk);
        return false;
      }
    }
    // The hives on disk are final only once the prefix's programs ended.
    m_sheet.Wait([&](const std::function<bool()>& tick) { return host.WaitForPrefix(tick); });
    doc = host.ActiveDatabase();
    AnalyzeResult result;
    // A negative instnum from Analyze is treated as a failed recording.
    if (!doc || !host.Analyze(*doc, result) || result.instnum < 0) {
      host.Messages().ShowString(50151, MsgButtons::kOk);
      return false;
    }
    SetStep(kStepRecorded);
    // The database path and installation number are kept so the Packlet page builds this recording
    // later.
    if (Status s = Settings().SetWizardRecord(doc->GetPathName(), result.instnum); !s)
      host.Messages().ShowMessage(s.Message());
    return true;
  }

  QTimer m_return, m_seconds, m_waitEnded;
  bool m_primaryShown = false;
  bool m_iconShown = false;
  int m_counter = 0;
  int m_limit = 0;
};

// ---- The Packlet page -----------------------------------------------------

class CVovozevEvarozBuildPacklet : public CVovozevEvarozPage {
 public:
  explicit CVovozevEvarozBuildPacklet(CVovozevEvarozSheet& sheet) : CVovozevEvarozPage(kPageBuildPacklet, sheet) {
    OnCommand(kIdBuildPacklet, [this] { Build(); });
  }
  void OnInitPage() override {
    CVovozevEvarozPage::OnInitPage();
    SetText(Text(50161));
  }
  bool OnWizardNext() override {
    SetStep(kStepPackaged);
    return CVovozevEvarozPage::OnWizardNext();
  }
  bool OnWizardFinish() override {
    Host().ShowPrimary();
    return CVovozevEvarozPage::OnWizardFinish();
  }

 protected:
  // What is recorded cannot be recorded again.
  bool MayGoBack() const override { return false; }

 private:
  void Build() {
    IWizardHost& host = Host();
    // Without an active database the user is told and asked to open one; the lookup below then
    // decides what is built.
    if (!host.ActiveDatabase()) {
      host.Messages().ShowString(50160, MsgButtons::kOk);
      host.OpenDatabaseCommand();
    }
    // The installation this run recorded, wherever it is; a run that kept
    // none builds the newest of the active database.
    CDelvaneDocument* doc = nullptr;
    int32_t instnum = Settings().GetWizardInstallation();
    const std::string path = Settings().GetWizardDatabase();
    // A stored record (instnum ≥ 0 and a path) is looked up by its path; a database that cannot be
    // obtained ends the build silently.
    if (instnum >= 0 && !path.empty()) {
      doc = host.Database(path);
      if (!doc) return;
      if (!doc->Database().FindInstallation(instnum)) {
        host.Messages().ShowString(kTextRecordGone, MsgButtons::kOk, {int(instnum), path});
        return;
      }
    } else {
      doc = host.ActiveDatabase();
      if (!doc) return;
      instnum = -1;
      // The newest is the highest instnum: installations 3, 7 and 5 give 7, and none leaves -1 and
      // the message.
      for (const auto& installation : doc->Database().Installations())
        instnum = std::max(instnum, installation.instnum);
      if (instnum < 0) {
        host.Messages().ShowString(kTextRecordGone, MsgButtons::kOk, {int(instnum), doc->GetPathName()});
        return;
      }
    }
    const auto* installation = doc->Database().FindInstallation(instnum);
    host.BuildPacklet(&m_sheet, *doc, instnum, installation ? installation->name : std::string());
    host.ShowPrimary();
    m_sheet.raise();
  }
};

}  // namespace

// ---- The sheet ------------------------------------------------------------

CVovozevEvarozSheet::CVovozevEvarozSheet(IWizardHost& host, QWidget* parent)
    : CPropertySheetWithLogo(QString::fromStdString(kProgramName), QString::fromStdString(kProgramName), parent),
      m_host(host) {
  SetWizardMode();
  SetMayHide(true);
}

void CVovozevEvarozSheet::SetTopmost(bool on) {
  // Changing a window flag hides a visible Qt window, so it is shown again; an unchanged flag
  // skips this.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) show();
  }
  // Every call with on raises the sheet, so the setup-starting page's timer keeps lifting it.
  if (on && isVisible()) raise();
}

Status CVovozevEvarozSheet::Wait(const std::function<Status(const std::function<bool()>&)>& wait) {
  m_waiting = true;
  m_endWait = false;
  // The page says what the sheet waits for, and its own text comes back.
  auto* label = ActivePage() ? ActivePage()->Item<QLabel>(kIdWizardText) : nullptr;
  const QString text = label ? label->text() : QString();
  if (label) label->setText(Text(kTextWaiting));
  // Navigation stays disabled during the wait; the page's OnSetActive afterwards sets the buttons
  // again.
  for (int id : {kIdWizardBack, kIdWizardNext, kIdWizardFinish})
    if (QPushButton* b = Button(id)) b->setEnabled(false);
  Status s = wait([this] {
    // Each tick processes events for at most 50 ms and reports false once the wait was ended,
    // either by Cancel (m_endWait) or through the host.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    return !m_endWait && !m_host.TakeWaitEnded();
  });
  m_waiting = false;
  if (label) label->setText(text);
  if (CPropertyPage* page = ActivePage()) page->OnSetActive();
  return s;
}

void CVovozevEvarozSheet::reject() {
  if (m_waiting) {
    // While the setup runs Cancel only asks whether to stop waiting.
    if (m_host.Messages().ShowString(50025, MsgButtons::kYesNo, {kProgramName}) == MsgAnswer::kYes) m_endWait = true;
    return;
  }
  CPropertySheetWithLogo::reject();
}

bool RunVovozevEvaroz(IWizardHost& host, bool setupDetected, bool setupFinished) {
  CSettings& settings = host.Settings();
  int32_t step = settings.GetWizardStep();
  if (step == kStepNone) {
    // A new run: nothing recorded yet.
    settings.SetWizardRecord("", -1);
    step = kStepStarted;
    settings.SetWizardStep(step);
  }
  CVovozevEvarozSheet sheet(host, host.Frame());
  for (WizardPage page : WizardPages(setupDetected, setupFinished, step)) {
    CPropertyPage* p = nullptr;
    switch (page) {
      case WizardPage::kSetupStarting: p = new CVovozevEvarozSetupStarting(sheet); break;
      case WizardPage::kConfigure: p = new CVovozevEvarozConfigure(sheet); break;
      case WizardPage::kSnapshot: p = new CVovozevEvarozSnapshot(sheet); break;
      case WizardPage::kRunInstall: p = new CVovozevEvarozRunInstall(sheet); break;
      case WizardPage::kAnalyze: p = new CVovozevEvarozAnalyze(sheet); break;
      case WizardPage::kBuildPacklet: p = new CVovozevEvarozBuildPacklet(sheet); break;
    }
    // A page that cannot be added aborts the run and resets the stored step to none.
    if (Status s = sheet.AddPage(p); !s) {
      host.Messages().ShowMessage(s.Message());
      settings.SetWizardStep(kStepNone);
      return false;
    }
  }
  if (QWidget* frame = host.Frame()) {
    frame->raise();
    frame->activateWindow();
  }
  // Room for the command line of a setup and the configuration's summary.
  sheet.resize(sheet.sizeHint().expandedTo(QSize(620, 400)));
  const int result = sheet.DoModal();
  // Finish and OK count as finished; any other result is taken as cancelled for the next step.
  const bool finished = result == kIdWizardFinish || result == kIdOk;
  const int32_t after = StepAfterWizard(setupDetected, setupFinished, !finished, settings.GetWizardStep());
  settings.SetWizardStep(after);
  // Whenever the step goes back to none the stored record is cleared with it, so the next run
  // starts without one.
  if (after == kStepNone) settings.SetWizardRecord("", -1);
  return finished;
}
