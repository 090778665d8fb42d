#include "framework/Document.h"

#include <algorithm>

#include "framework/View.h"

CDocument::~CDocument() {
  // Views outlive their document only while their windows are being torn
  // down; they must not reach it any more.
  for (CView* view : m_views) {
    view->OnDetachedFromDocument();
    view->m_document = nullptr;
  }
}

void CDocument::SetPathName(const std::string& path) {
  m_path = path;
  size_t slash = path.rfind('/');
  SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
}

void CDocument::SetTitle(const std::string& title) {
  m_title = title;
  for (CView* view : m_views) view->OnTitleChanged();
}

void CDocument::AddView(CView* view) {
  if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
  view->m_document = this;
}

void CDocument::RemoveView(CView* view) {
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
  if (view->m_document == this) {
    view->OnDetachedFromDocument();
    view->m_document = nullptr;
  }
}

void CDocument::UpdateAllViews(CView* sender, long hint) {
  // A view may close itself while it is told; tell a copy of the list.
  std::vector<CView*> views = m_views;
  for (CView* view : views)
    if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end()) view->OnUpdate(sender, hint);
}
