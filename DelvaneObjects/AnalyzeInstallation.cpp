#include "DelvaneObjects/AnalyzeInstallation.h"

#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/RichText.h"
#include "browser/SuppressibleMessage.h"
#include "database/DBValue.h"
#include "database/DelvaneDBDoc.h"
#include "talk/ProgressWindow.h"
#include "platform/FileSystem.h"
#include "platform/LockFile.h"
#include "platform/PendingRestart.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "platform/Utf16.h"
#include "platform/WinPath.h"
#include "settings/Settings.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

// How much of a name file's first line is read.
constexpr size_t kNameFileLineChars = 1020;

// The filter of the uninstall display names an installation added.
constexpr char kDisplayNameFilter[] =
    " and keyname like 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*'"
    " and value='DisplayName'";

// The progress window the engine sees: the caller's, which also reports
// Cancel once the recorder has stopped, so that a failed recording ends the
// run at once instead of walking the rest of the machine for nothing.
class CRecordingProgress : public IProgressWindow {
 public:
  explicit CRecordingProgress(IProgressWindow* window) : m_window(window) {}
  void Stop() { m_stopped = true; }

  void Create() override {
    if (m_window) m_window->Create();
  }
  void Destroy() override {
    if (m_window) m_window->Destroy();
  }
  void SetStyle(Style style) override {
    if (m_window) m_window->SetStyle(style);
  }
  void SetTitle(std::string_view text, bool clearLines) override {
    if (m_window) m_window->SetTitle(text, clearLines);
  }
  void SetLine(int line, std::string_view text) override {
    if (m_window) m_window->SetLine(line, text);
  }
  void SetRange(int low, int high) override {
    if (m_window) m_window->SetRange(low, high);
  }
  void SetPos(int pos) override {
    if (m_window) m_window->SetPos(pos);
  }
  void SetStep(int step) override {
    if (m_window) m_window->SetStep(step);
  }
  void StepIt() override {
    if (m_window) m_window->StepIt();
  }
  bool IsCancelled() override { return m_stopped || (m_window && m_window->IsCancelled()); }

 private:
  IProgressWindow* m_window;
  bool m_stopped = false;
};

bool IsDirectory(CFileSystem& fs, const std::string& path) {
  uint32_t attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : fs.GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Cuts UTF-8 text after n characters.
void CutToChars(std::string& text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) {
      text.resize(i);
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pieces

std::string GetNameFilePath(CSettings& settings) { return JoinWinPath(settings.BackupDirectory(), kNameFileName); }

Status WriteNameFile(CFileSystem& fs, CSettings& settings, std::string_view name) {
  std::unique_ptr<CWritableFile> file;
  Status s = fs.OpenForWrite(GetNameFilePath(settings), file);
  if (s) s = file->Append(std::string(name) + "\r\n");
  if (s) s = file->Close();
  return s;
}

std::string ReadNameFile(CFileSystem& fs, CSettings& settings) {
  std::unique_ptr<CReadableFile> file;
  if (!fs.OpenForRead(GetNameFilePath(settings), file)) return "";
  // The first line: enough bytes for its characters at their longest.
  std::string text(kNameFileLineChars * 4 + 3, '\0');
  size_t done = 0;
  while (done < text.size()) {
    size_t got = 0;
    if (!file->Read(text.data() + done, text.size() - done, got) || got == 0) break;
    done += got;
  }
  text.resize(done);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark some editors write
  text.resize(std::min(text.find_first_of("\r\n"), text.size()));
  CutToChars(text, kNameFileLineChars);
  TrimRight(text);
  return text;
}

std::string AnalysisSummary(const CSnapshotEngine::ChangeCounters& c, std::string_view installedAt) {
  using E = CSnapshotEngine;
  return FormatString(kTextAnalysisSummary,
                      {c.filesAdded, E::FileFiller(c.filesAdded), c.filesDeleted, E::FileFiller(c.filesDeleted),
                     c.filesUpdated, E::FileFiller(c.filesUpdated), c.registryAdded, E::EntryFiller(c.registryAdded),
                     c.registryDeleted, E::EntryFiller(c.registryDeleted), c.registryUpdated,
                     E::EntryFiller(c.registryUpdated), installedAt});
}

std::string LocalDateTimeText(std::time_t when) {
  std::tm local{};
  if (!::localtime_r(&when, &local)) return "";
  char buffer[128] = {};
  // The user's own formats, whatever locale the program itself runs in.
  locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  size_t n = user ? ::strftime_l(buffer, sizeof buffer, "%x %X", &local, user)
                  : std::strftime(buffer, sizeof buffer, "%x %X", &local);
  if (user) ::freelocale(user);
  return std::string(buffer, n);
}

std::string DescriptionToRichText(std::string_view text) { return RtfEnvelope(text); }

Status CollectNameSuggestions(CDelvaneDBDoc& doc, int32_t instnum, std::vector<std::string>& out) {
  out.clear();
  CDAOAddedRegistrySet* set = doc.AddedRegistrySet();
  if (!set) return Status::InvalidArgument("collecting name suggestions: no database is open");
  set->SetFilter("instnum=" + std::to_string(instnum) + kDisplayNameFilter);
  set->SetSort("");
  Status s = set->Requery();
  for (s = s ? set->MoveFirst() : s; s && !set->IsEOF(); s = set->MoveNext()) {
    out.push_back(RemoveForbiddenNameCharacters(set->m_postcopy.Get()));
  }
  return s;
}

bool CanAnalyzeInstallation(const CDelvaneDBDoc& doc, CFileSystem& fs, CSettings& settings) {
  return doc.IsOpen() && !doc.IsReadOnly() && SnapshotFileExists(fs, settings);
}

// ---------------------------------------------------------------------------
// The procedure

Status AnalyzeInstallation(CDelvaneDBDoc& doc, const AnalyzeEnvironment& env, AnalyzeResult* result) {
  IMessageBox& messages = doc.Messages();
  CSettings& settings = env.settings;
  CFileSystem& fs = env.fs;
  auto refuse = [&messages](Status s) {
    messages.ShowMessage(s.Message());
    return s.AsShown();
  };
  if (!doc.IsOpen()) return refuse(Status::InvalidArgument("No install database is open to record the analysis in."));
  if (doc.IsReadOnly()) {
    return refuse(Status::AccessDenied(doc.GetPathName() +
                                       " is open read-only, so no installation can be recorded in it."));
  }

  // A setup may finish its work only when the machine restarts: files in use
  // replaced or removed, programs run once. Recording before that would keep
  // what the restart still changes out of the installation.
  if (env.restart) {
    PendingRestartWork pending;
    Status found = FindPendingRestartWork(env.registry, fs, pending);
    if (!found) SENTRACK_TRACE(TraceSwitch::kFile, "Analysis cannot tell what waits for a restart: " + found.Message());
    if (pending.Any() && messages.ShowString(kTextRestartToComplete, MsgButtons::kYesNo) == MsgAnswer::kYes) {
      Status restarted = env.restart();
      if (!restarted) messages.ShowMessage(restarted.Message());
    }
  }

  const std::string backupDir = settings.BackupDirectory();
  if (!IsDirectory(fs, backupDir)) {
    messages.ShowString(kTextSnapshotDirNotFound, MsgButtons::kOk, {kProgramName});
    return Status::NotFound(backupDir.empty() ? std::string("no backup directory is configured")
                                              : "the backup directory " + backupDir + " does not exist")
        .AsShown();
  }
  uint64_t freeBytes = 0, totalBytes = 0;
  // The warning can be switched off with its answer: No stops the analysis
  // also when it is no longer asked; an answer kept by an older program
  // (which kept none) goes on.
  if (fs.GetDiskFreeSpace(backupDir, freeBytes, totalBytes) &&
      int64_t(std::min<uint64_t>(freeBytes, INT32_MAX)) < kAnalysisSpaceNeeded &&
      ShowSuppressibleMessage(messages, settings, FormatString(kTextLowDiskSpace, {kProgramName, backupDir}),
                              FormatString(kTextLowDiskSpaceCaption), MsgButtons::kYesNo,
                              kDiskSpaceMessageName) == MsgAnswer::kNo) {
    return Status::Cancelled("the analysis was not started for lack of disk space");
  }
  // One snapshot or analysis of the backup directory at a time.
  CLockFile lock;
  if (Status locked = LockSnapshot(fs, settings, lock); !locked) return refuse(locked);
  const std::string snapshotPath = GetSnapshotFilePath(settings);
  if (!SnapshotFileExists(fs, settings)) {
    return refuse(Status::NotFound("There is no snapshot to compare the machine with (" + snapshotPath +
                                   "). Take a snapshot before the installation, then analyse it."));
  }

  // A new number, taken now; it is given back only when the analysis fails.
  const int32_t previousHighest = doc.GetHighestInstallationNumber();
  if (previousHighest == INT32_MAX) {
    return refuse(Status::NotSupported(doc.GetPathName() + " has no installation number left"));
  }
  const int32_t instnum = previousHighest + 1;
  doc.SetHighestInstallationNumber(instnum);
  const std::string nameFile = GetNameFilePath(settings);

  CInstallContainer container(doc, instnum, &fs);
  Status s = container.BeginRecording();
  if (!s) {
    doc.SetHighestInstallationNumber(previousHighest);
    fs.DeleteFile(nameFile);
    messages.ShowString(kTextCannotRecordAnalysis, MsgButtons::kOk, {doc.GetPathName(), s.Message()});
    return s.AsShown();
  }

  // The failure path: nothing of the analysis stays in the database; the
  // snapshot goes only when the user says so, and never in the middle of a
  // guided recording.
  auto fail = [&](Status reason) {
    container.AbandonRecording();
    doc.SetHighestInstallationNumber(previousHighest);
    // The user's own Cancel needs no message.
    if (!reason.WasShown() && reason.GetCode() != Status::Code::kCancelled) {
      messages.ShowString(kTextAnalysisNotRecorded, MsgButtons::kOk, {doc.GetPathName(), reason.Message()});
      reason = reason.AsShown();
    }
    if (settings.GetWizardStep() == -1 && !env.keepSnapshotOnFailure &&
        messages.ShowString(kTextAnalysisFailed, MsgButtons::kYesNo, {}, 1) == MsgAnswer::kYes) {
      DeleteSnapshotFile(fs, settings);
    }
    fs.DeleteFile(nameFile);
    return reason;
  };

  CSnapshotEngine::ChangeCounters changes;
  {
    CRecordingProgress progress(env.progress);
    container.SetFailureHandler([&progress] { progress.Stop(); });
    CSnapshotEngine engine(settings, fs, env.registry, messages, &progress, &env.skip);
    engine.SetSnapshotPath(snapshotPath);
    s = engine.OpenForReading();
    if (!s) {
      ShowSnapshotInvalid(messages, s);
      return fail(s.AsShown());
    }
    if (!engine.IsChecked()) messages.ShowMessage(UncheckedSnapshotText(snapshotPath));
    // A snapshot that was recorded before (the program ended between storing
    // the installation and deleting the snapshot) is recorded again only
    // when the user says so.
    int32_t recordedAs = -1;
    if (!engine.Identity().empty() && !(s = doc.FindSnapshotUse(engine.Identity(), recordedAs))) {
      engine.CloseFile();
      return fail(s);
    }
    if (recordedAs >= 0) {
      const CDelvaneDBDoc::CInstallation* earlier = doc.FindInstallation(recordedAs);
      if (messages.ShowString(kTextSnapshotRecordedBefore, MsgButtons::kYesNo,
                              {int(recordedAs), earlier ? earlier->name : std::string("?")}, 1) != MsgAnswer::kYes) {
        engine.CloseFile();
        container.AbandonRecording();
        doc.SetHighestInstallationNumber(previousHighest);
        fs.DeleteFile(nameFile);
        return Status::Cancelled("the snapshot was recorded before as installation " + std::to_string(recordedAs) +
                                 "; nothing was recorded");
      }
    }
    container.SetSnapshotIdentity(engine.Identity());
    bool ran = engine.Run(CSnapshotEngine::Mode::kAnalysis, &container);
    engine.CloseFile();
    changes = engine.Changes();
    container.SetFailureHandler({});
    if (!container.RecordingStatus()) return fail(container.RecordingStatus());
    if (!ran) {
      return fail(engine.LastStatus());
    }
  }

  std::string summary = AnalysisSummary(changes, LocalDateTimeText(std::time(nullptr)));
  // The name: the caller's, else the name file's. A given name is checked
  // like one typed into the dialog; when it cannot be used the dialog asks,
  // and without a dialog the analysis fails and keeps the snapshot.
  std::string name = env.name.empty() ? ReadNameFile(fs, settings) : env.name;
  std::string description = summary;
  bool named = false;
  if (!name.empty()) {
    Status usable = doc.CheckNameFor(name, instnum);
    if (usable) {
      named = true;
    } else if (!env.nameDialog) {
      return fail(usable);
    } else {
      messages.ShowMessage(usable.Message());
    }
  }
  if (!named) {
    std::vector<std::string> suggestions;
    if (!(s = CollectNameSuggestions(doc, instnum, suggestions))) return fail(s);
    if (!env.nameDialog) {
      return fail(Status::InvalidArgument("the installation needs a name, and there is no " + nameFile +
                                          " to take it from"));
    }
    for (;;) {
      if (!env.nameDialog->Ask(suggestions, name, description)) {
        // Cancelled by the user: nothing is recorded, and the number stays
        // taken until the file is opened again. The snapshot has served its
        // analysis, unless a guided recording is in progress: it
        // goes on only once the installation is recorded under its name, so
        // it keeps the snapshot for another try.
        container.AbandonRecording();
        if (settings.GetWizardStep() == -1) DeleteSnapshotFile(fs, settings);
        fs.DeleteFile(nameFile);
        return Status::Cancelled("the naming of the installation was cancelled");
      }
      TrimRight(name);
      ENameProblem problem = CheckInstallationName(name);
      if (problem == ENameProblem::kEmpty) continue;
      if (problem == ENameProblem::kForbidden) {
        messages.ShowMessage(FormatString(kTextNameHasBadCharacters) + kForbiddenNameCharacters);
        continue;
      }
      if (problem != ENameProblem::kNone) {
        messages.ShowMessage(CheckInstallationNameStatus(name).Message());
        continue;
      }
      if (doc.IsNameFree(name, -1)) break;
    }
    if (!description.empty()) description = DescriptionToRichText(description);
  }

  container.SetName(name);
  container.SetLongDescription(description);
  if (!(s = container.FinishRecording())) return fail(s);

  // The snapshot has served its analysis.
  if (!DeleteSnapshotFile(fs, settings)) {
    messages.ShowString(kTextSnapshotNotDeleted, MsgButtons::kOk, {snapshotPath});
  }
  TrimRight(name);  // as the file keeps it
  doc.AddInstallation(instnum, name);
  if (env.statusRefresh) env.statusRefresh();
  fs.DeleteFile(nameFile);
  if (result) {
    result->instnum = instnum;
    result->name = name;
    result->summary = summary;
    result->changes = changes;
  }
  return Status::Ok();
}
