// An install database as a document of the window program: the framework's
// document (framework/Document.h) around the database document of the core
// (database/DelvaneDBDoc.h), which does the work and knows nothing of Qt.
// The core document's changes reach the views as their hints.
#pragma once

#include <string>

#include "database/DelvaneDBDoc.h"
#include "framework/Document.h"

class CDelvaneDocument : public CDocument {
 public:
  CDelvaneDocument(IMessageBox& messages, CDelvaneDBDoc::ProgressFactory progress);

  CDelvaneDBDoc& Database() { return m_db; }
  const CDelvaneDBDoc& Database() const { return m_db; }

  // Opens (and if need be converts) the database; the core document tells
  // the user what went wrong.
  bool OnOpenDocument(const std::string& path) override;
  // A database document is always a file: new ones are created under a
  // name first (CreateNewDatabase), never untitled.
  bool OnNewDocument() override { return false; }
  void OnCloseDocument() override;

 private:
  CDelvaneDBDoc m_db;
};
