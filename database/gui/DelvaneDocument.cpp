#include "database/gui/DelvaneDocument.h"

CDelvaneDocument::CDelvaneDocument(IMessageBox& messages, CDelvaneDBDoc::ProgressFactory progress)
    : m_db(messages, std::move(progress)) {
  m_db.SetViewUpdate([this](CDelvaneDBDoc::Hint hint, const CDelvaneDBDoc::CInstallation*) {
    UpdateAllViews(nullptr, long(hint));
  });
}

bool CDelvaneDocument::OnOpenDocument(const std::string& path) {
  if (!m_db.OpenDatabase(path)) return false;
  SetPathName(path);
  return true;
}

void CDelvaneDocument::OnCloseDocument() { m_db.CloseDatabase(); }
