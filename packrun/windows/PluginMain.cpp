// The entry that packrun loads: one instance per user (a lock file, and a
// local socket through which a second start brings the first to the
// front), the pages, then the steps after them (program start, restart).
#include <unistd.h>

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "packrun/Installer.h"
#include "packrun/windows/InstallerWindow.h"
#include "packrun/windows/PackrunWindows.h"
#include "packrun/windows/TemplateWidget.h"
#include "platform/FileSystem.h"
#include "platform/LockFile.h"
#include "platform/Prefix.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace {

// Uses the string's length, so zero bytes inside it do not end the text.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The restart question of the package's template 8, or a message box when
// the package has none. True for a restart.
bool AskRestart(CPackage& package, CInstaller& installer, IMessageBox& questions, QWidget* owner) {
  std::string bytes;
  DialogTemplate t;
  // Falls back to a yes/no message box when template 8 is missing or does not parse.
  if (!package.DialogTemplate(8, bytes) || !ParseDialogTemplate(bytes, t)) {
    return questions.Show(installer.RestartQuestion(), MsgButtons::kYesNo, 0) == MsgAnswer::kYes;
  }
  QDialog dialog(owner);
  dialog.setWindowTitle(Q(package.String(6, 0)));
  auto* page = new CTemplateWidget(t, &dialog);
  dialog.setFixedSize(page->size());
  page->SetText(1000, installer.RestartQuestion());
  page->SetText(1, package.String(7, 6));
  page->SetText(2, package.String(7, 2));
  // Closing the dialog without pressing a button leaves the answer at 2, which counts as no.
  int answer = 2;
  for (int id : {1, 2}) {
    // Only controls that exist and are buttons get wired up. A click records the button's id and
    // closes the dialog.
    if (auto* b = qobject_cast<QAbstractButton*>(page->Control(uint32_t(id)))) {
      QObject::connect(b, &QAbstractButton::clicked, &dialog, [&dialog, &answer, id] {
        answer = id;
        dialog.accept();
      });
    }
  }
  dialog.exec();
  return answer == 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PackrunWindowsRun(const PackrunWindowsRequest* request) {
  // Returning -1 sends packrun back to the terminal, also for a null request or a request of
  // another version.
  if (!request || request->version != kPackrunWindowsVersion) return -1;
  CPackage package;
  Status s = request->stubLength ? package.Load(request->packagePath, request->stubLength)
                                 : package.Load(request->packagePath);
  if (!s) return -1;  // the terminal says why
  // A package without templates of its own installs from the terminal.
  if (package.TemplatesPayload().empty()) return -1;
  // QApplication keeps a reference to argc, so this copy must live as long as app does.
  int argc = request->argc;
  QApplication app(argc, request->argv);

  // One packrun at a time: the second brings the first to the front.
  const QString name = QStringLiteral("packrun-%1").arg(::getuid());
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    // Another packrun of this user is already listening. It raises its window on the connection,
    // and this start ends with 0.
    if (probe.waitForConnected(500)) {
      probe.write("front\n");
      probe.waitForBytesWritten(500);
      return 0;
    }
  }
  CLockFile lock;
  std::string runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
  if (runtime.empty()) runtime = QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString();
  // A held lock means another start is past the probe but may not be listening yet, so this one
  // also ends with 0.
  if (!lock.TryLock(runtime + "/packrun.lock", "packrun")) return 0;  // another one is starting
  // Runs only with the lock held, clearing a socket name that a previous run may have left behind.
  QLocalServer::removeServer(name);
  QLocalServer server;
  server.listen(name);

  CPrefix prefix;
  const std::string prefixDir = request->prefixDir ? request->prefixDir : "";
  // A null or empty directory means Locate. The registry opens only after the prefix did, so s
  // keeps the first failure.
  s = prefixDir.empty() ? CPrefix::Locate(prefix) : CPrefix::Open(prefixDir, prefix);
  CRegistry registry;
  if (s) s = CRegistry::Open(prefix, registry);
  CPackageMessageBox questions(package, nullptr);
  if (!s) {
    questions.Show(FormatString(50385, {prefix.Root().empty() ? prefixDir : prefix.Root(), s.Message()}), MsgButtons::kOk);
    return 1;
  }
  WindowsVersion version;
  GetWindowsVersion(registry, version);
  CPrefixFileSystem fs(prefix);
  CInstaller installer(package, prefix, fs, registry, questions);
  installer.SetNtFamily(version.IsNtFamily());
  // A bad component index is reported on stderr with status 2, before any window shows.
  if (request->component >= 0 && !(s = installer.SelectComponent(size_t(request->component)))) {
    std::fprintf(stderr, "packrun: %s\n", s.Message().c_str());
    return 2;
  }
  WineTools tools;
  const bool haveWine = FindWine(tools);
  CProgramRunner runner;
  installer.SetWine(&runner, haveWine ? &tools : nullptr);
  if (request->installDir && *request->installDir) installer.SetInstallDir(request->installDir);

  CInstallerWindow window(package, prefix, fs, installer, questions);
  if (!(s = window.Prepare())) {
    questions.Show(s.Message(), MsgButtons::kOk);
    return 1;
  }
  // Pending connections are dropped unread, and connecting alone restores and raises the window.
  QObject::connect(&server, &QLocalServer::newConnection, &window, [&] {
    while (QLocalSocket* c = server.nextPendingConnection()) c->deleteLater();
    window.showNormal();
    window.raise();
    window.activateWindow();
  });
  // Events are processed until the page sequence ends, in place of app.exec, so the steps after
  // the pages follow here.
  window.Begin();
  while (!window.Ended()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!window.Succeeded()) return 1;
  const bool restartWanted = installer.RestartWanted();
  // The program starts only when the run check box is set and no restart is pending.
  Status after = installer.AfterPages(window.RunProgram() && !restartWanted);
  if (!after) {
    std::string problems;
    for (const std::string& p : installer.Problems()) problems += p + "\n";
    questions.Show(problems, MsgButtons::kOk);
  }
  // The restart is asked even when AfterPages failed. Only a failed restart exits early, with
  // status 1.
  if (restartWanted && AskRestart(package, installer, questions, nullptr)) {
    Status restarted = installer.RestartPrefix(runner, haveWine);
    if (!restarted) {
      questions.Show(FormatString(50607, {prefix.Root(), restarted.Message()}), MsgButtons::kOk);
      return 1;
    }
  }
  return after ? 0 : 1;
}
