/*
 * Owns the open documents of one template and makes, for each, a view in a child window of the
 * main frame. Opening checks FindDocument first, so a file already open in this template is only
 * brought to the front. A new document is registered in m_documents before its window is made.
 * Closing detaches every view before the document's OnCloseDocument runs and hands the windows to
 * Qt for deferred deletion.
 */
#include "framework/DocTemplate.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QStringList>

#include <algorithm>

#include "framework/ChildFrame.h"
#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "framework/View.h"

namespace {

// Two host paths name the same file.
bool SameFile(const std::string& a, const std::string& b) {
  // Equal text is enough. Otherwise both paths are resolved through links and dots, and a path
  // that does not exist has an empty canonical form, so it matches only by equal text.
  if (a == b) return true;
  QString ca = QFileInfo(QString::fromStdString(a)).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(QString::fromStdString(b)).canonicalFilePath();
}

}  // namespace

CDocTemplate::CDocTemplate(uint32_t resourceId, DocumentFactory document, ViewFactory view, FrameFactory frame)
    : m_resourceId(resourceId),
      m_makeDocument(std::move(document)),
      m_makeView(std::move(view)),
      m_makeFrame(std::move(frame)) {}

// Destroying the template closes its documents, which detaches their views first.
CDocTemplate::~CDocTemplate() { CloseAllDocuments(); }

CDocument* CDocTemplate::FindDocument(const std::string& path) const {
  for (const auto& doc : m_documents)
    if (!doc->GetPathName().empty() && SameFile(doc->GetPathName(), path)) return doc.get();
  return nullptr;
}

CMDIChildWnd* CDocTemplate::CreateWindowFor(CDocument* document) {
  // The view gets its document before the window holds it, and OnInitialUpdate runs last, after
  // the window is placed and shown.
  CMDIChildWnd* child = m_makeFrame ? m_makeFrame() : new CMDIChildWnd;
  CView* view = m_makeView();
  document->AddView(view);
  child->SetView(view);
  // The window shows the template's icon (its resource number).
  QIcon icon = CResources::Get().Icon(m_resourceId);
  if (!icon.isNull()) child->setWindowIcon(icon);
  // Without a frame, the window is made but never added to an MDI area or shown.
  if (m_frame) {
    m_frame->MdiArea()->addSubWindow(child);
    // Before the frame was first shown its client area has no size yet.
    QSize area = m_frame->MdiArea()->isVisible() ? m_frame->MdiArea()->size() : m_frame->size() - QSize(0, 120);
    child->resize(std::max(320, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3));
    child->show();
    m_frame->MdiArea()->setActiveSubWindow(child);
  }
  view->OnInitialUpdate();
  return child;
}

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path) {
  // An open file only activates the window of its first view; no document or window is added.
  if (CDocument* open = FindDocument(path)) {
    if (!open->Views().empty())
      if (auto* child = qobject_cast<QMdiSubWindow*>(open->Views().front()->parentWidget()))
        if (m_frame) m_frame->MdiArea()->setActiveSubWindow(child);
    return open;
  }
  std::unique_ptr<CDocument> doc = m_makeDocument();
  // A document that fails to open is dropped here, before it is registered.
  if (!doc || !doc->OnOpenDocument(path)) return nullptr;
  doc->m_template = this;
  // The requested path is kept unless OnOpenDocument set one; setting it also titles the document
  // with the file name.
  if (doc->GetPathName().empty()) doc->SetPathName(path);
  CDocument* raw = doc.get();
  m_documents.push_back(std::move(doc));
  CreateWindowFor(raw);
  return raw;
}

CDocument* CDocTemplate::OpenNewDocument() {
  std::unique_ptr<CDocument> doc = m_makeDocument();
  if (!doc || !doc->OnNewDocument()) return nullptr;
  doc->m_template = this;
  // A new document that titled itself keeps that title; otherwise it takes part 2 of the
  // describing string.
  if (doc->GetTitle().empty()) doc->SetTitle(DescriptionPart(2).toStdString());
  CDocument* raw = doc.get();
  m_documents.push_back(std::move(doc));
  CreateWindowFor(raw);
  return raw;
}

void CDocTemplate::CloseDocument(CDocument* document) {
  auto it = std::find_if(m_documents.begin(), m_documents.end(), [&](const auto& d) { return d.get() == document; });
  if (it == m_documents.end()) return;
  // Take it out first: closing its windows comes back here.
  std::unique_ptr<CDocument> doc = std::move(*it);
  m_documents.erase(it);
  // The views let go of the document first: closing it may destroy what
  // they show.
  std::vector<CView*> views = doc->Views();
  for (CView* view : views) {
    doc->RemoveView(view);
    // deleteLater defers deletion to the event loop, so a window whose own close led here still
    // exists when this returns.
    if (QWidget* frame = view->parentWidget()) frame->deleteLater();
  }
  doc->OnCloseDocument();
}

// Closes from the back; each CloseDocument erases its entry, so the loop ends when the list is
// empty.
void CDocTemplate::CloseAllDocuments() {
  while (!m_documents.empty()) CloseDocument(m_documents.back().get());
}

QString CDocTemplate::DescriptionPart(int index) const {
  // Split at newlines, so part 0 is whatever precedes the first newline; a missing string or one
  // with too few parts gives an empty part.
  QStringList parts = CResources::Get().String(m_resourceId).split('\n');
  return index >= 0 && index < parts.size() ? parts[index] : QString();
}

QString CDocTemplate::FileFilter() const {
  QString name = DescriptionPart(3), ext = DescriptionPart(4);
  if (ext.isEmpty()) return name;
  QString pattern = "*" + ext;
  // A name that already shows its pattern is kept: "Databases (*.dvc)" with ".dvc" stays as it is,
  // and "Databases" becomes "Databases (*.dvc)". Without an extension, the name alone is returned.
  return name.contains(pattern) ? name : name + " (" + pattern + ")";
}
