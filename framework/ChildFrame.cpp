/*
 * Shows a document's view in an MDI sub-window that deletes itself once closed; an accepted close
 * detaches the view and, when it was the document's last view, closes the document through its
 * template.
 */
#include "framework/ChildFrame.h"

#include <QCloseEvent>

#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/View.h"

CMDIChildWnd::CMDIChildWnd(QWidget* parent) : QMdiSubWindow(parent) { setAttribute(Qt::WA_DeleteOnClose); }

void CMDIChildWnd::SetView(CView* view) {
  m_view = view;
  setWidget(view);
  if (CDocument* doc = view->GetDocument()) setWindowTitle(QString::fromStdString(doc->GetTitle()));
}

void CMDIChildWnd::closeEvent(QCloseEvent* event) {
  // A view that refuses to close keeps the window open.
  if (m_view && !m_view->CanClose()) {
    event->ignore();
    return;
  }
  CDocument* doc = m_view ? m_view->GetDocument() : nullptr;
  QMdiSubWindow::closeEvent(event);
  if (!event->isAccepted() || !doc) return;
  doc->RemoveView(m_view);
  // The last window of a document takes the document with it.
  if (doc->Views().empty() && doc->GetDocTemplate()) doc->GetDocTemplate()->CloseDocument(doc);
}
