#include "framework/View.h"

#include "framework/Document.h"

CView::~CView() {
  if (m_document) m_document->RemoveView(this);
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0); }

void CView::OnUpdate(CView*, long) { update(); }

void CView::OnTitleChanged() {
  if (m_document && window()) {
    // The child window that holds the view shows the document's title.
    if (QWidget* frame = parentWidget()) frame->setWindowTitle(QString::fromStdString(m_document->GetTitle()));
  }
}
