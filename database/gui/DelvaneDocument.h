// An install database as a document of the window program: the framework's
// document (framework/Document.h) around the database document of the core
// (database/DelvaneDBDoc.h), which does the work and knows nothing of Qt.
// The core document's changes reach the views as their hints; the tree of
// items the explorer window shows is kept here, as the document owns its
// top-level items. Its command:
// analyse (33774), enabled while the database is writable and a snapshot
// exists.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "browser/InstallationTree.h"
#include "database/DelvaneDBDoc.h"
#include "talk/ProgressWindow.h"
#include "framework/Document.h"
#include "platform/Status.h"

class CFileSystem;
class CRegistry;
class CSettings;
class CSkipLibrary;
class IInstallNameDialog;
struct AnalyzeResult;
class IMessageBox;

// What the program's database documents use of the application.
struct DocumentServices {
  IMessageBox* messages = nullptr;
  CSettings* settings = nullptr;
  CFileSystem* fs = nullptr;
  CRegistry* registry = nullptr;
  // The skip library whose rules leave noise out of an analysis.
  const CSkipLibrary* skip = nullptr;
  std::function<std::unique_ptr<IProgressWindow>()> progress;
  // The main window's status pane after the snapshot went.
  std::function<void()> statusRefresh;
  // Told how each command of the document ended.
  std::function<void(uint32_t command, const Status& result)> commandDone;
  // The name dialog of the analysis; without one the window's dialog 105.
  IInstallNameDialog* nameDialog = nullptr;
  // The name the command line gave the analysis (may be null or empty).
  const std::string* analysisName = nullptr;
  // Restarts the machine when a setup left work for its next start.
  std::function<Status()> restart;
};

constexpr uint32_t kCmdAnalyzeInstallation = 33774;

class CDelvaneDocument : public CDocument {
 public:
  explicit CDelvaneDocument(DocumentServices services);

  CDelvaneDBDoc& Database() { return m_db; }
  const CDelvaneDBDoc& Database() const { return m_db; }
  // The installations and their change categories, as the explorer window
  // shows them; a new installation joins them before the views hear of it.
  CInstallationTree& Tree() { return m_tree; }

  // Opens (and if need be converts) the database; the core document tells
  // the user what went wrong.
  bool OnOpenDocument(const std::string& path) override;
  // A database document is always a file: new ones are created under a
  // name first (CreateNewDatabase), never untitled.
  bool OnNewDocument() override { return false; }
  void OnCloseDocument() override;

  // The analyse command: records the changes since the snapshot as a new
  // installation of this database. Every failure has been shown; result,
  // when given, says what was recorded.
  Status Analyze(AnalyzeResult* result = nullptr);

 private:
  DocumentServices m_services;
  CDelvaneDBDoc m_db;
  // Destroyed before the database closes: its items read through it.
  CInstallationTree m_tree{m_db};
};
