/*
 * Wraps the core install-database document for the window program. The constructor links the core
 * document's change hints to the installation tree and the views, and registers the analyse
 * command together with its enable test. Analyze builds an analysis environment from the services
 * and hands it to AnalyzeInstallation.
 */
#include "database/gui/DelvaneDocument.h"

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "DelvaneObjects/gui/InstallNameDialog.h"

CDelvaneDocument::CDelvaneDocument(DocumentServices services)
    : m_services(std::move(services)), m_db(*m_services.messages, m_services.progress) {
  m_db.SetViewUpdate([this](CDelvaneDBDoc::Hint hint, const CDelvaneDBDoc::CInstallation* installation) {
    // The views make the tree afresh on hint 1 (they must forget the old
    // items at the same moment); new items join here.
    if (hint == CDelvaneDBDoc::kHintNewInstallation && installation)
      m_tree.AddInstallation(installation->instnum, installation->name);
    if (hint == CDelvaneDBDoc::kHintNewSearch) m_tree.AddSearchContainerIfNeeded();
    UpdateAllViews(nullptr, long(hint));
  });
  OnCommand(kCmdAnalyzeInstallation, [this] {
    Status s = Analyze();
    if (m_services.commandDone) m_services.commandDone(kCmdAnalyzeInstallation, s);
  });
  OnUpdate(kCmdAnalyzeInstallation, [this](CCmdUI& ui) {
    // Enables the command only when both services exist; && prevents dereferencing a missing one.
    ui.Enable(m_services.fs && m_services.settings && CanAnalyzeInstallation(m_db, *m_services.fs, *m_services.settings));
  });
}

bool CDelvaneDocument::OnOpenDocument(const std::string& path) {
  if (!m_db.OpenDatabase(path)) return false;
  SetPathName(path);
  return true;
}

void CDelvaneDocument::OnCloseDocument() {
  // The tree goes first because its items read through the open database.
  m_tree.Clear();
  m_db.CloseDatabase();
}

Status CDelvaneDocument::Analyze(AnalyzeResult* result) {
  if (!m_services.settings || !m_services.fs || !m_services.registry || !m_services.skip)
    return Status::InvalidArgument("the document has no machine to analyse");
  // Progress stays null when no factory is given, and the window lives until the analysis returns.
  std::unique_ptr<IProgressWindow> progress = m_services.progress ? m_services.progress() : nullptr;
  CInstallNameDialog windowDialog;
  AnalyzeEnvironment env(*m_services.settings, *m_services.fs, *m_services.registry, *m_services.skip);
  env.progress = progress.get();
  // The local dialog outlives its use, because AnalyzeInstallation returns before this function
  // ends.
  env.nameDialog = m_services.nameDialog ? m_services.nameDialog : &windowDialog;
  env.statusRefresh = m_services.statusRefresh;
  env.restart = m_services.restart;
  if (m_services.analysisName) env.name = *m_services.analysisName;
  return AnalyzeInstallation(m_db, env, result);
}
