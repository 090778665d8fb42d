// A view: the widget that shows a document inside a child window of the
// main frame. It takes part in command routing before its document.
#pragma once

#include <QWidget>

#include "framework/CmdTarget.h"

class CDocument;

class CView : public QWidget, public CCmdTarget {
 public:
  explicit CView(QWidget* parent = nullptr) : QWidget(parent) {}
  ~CView() override;

  // The document shown; null once it has gone.
  CDocument* GetDocument() const { return m_document; }

  // Runs once after the view was attached to its document and its window
  // was created; the default calls OnUpdate(nullptr, 0).
  virtual void OnInitialUpdate();
  // The document changed (hint says how); the default repaints.
  virtual void OnUpdate(CView* sender, long hint);
  // The document's title changed; the default sets the window's title.
  virtual void OnTitleChanged();
  // The view leaves its document (its window or the document closes): it
  // lets go of everything the document owns. Runs before the document closes.
  virtual void OnDetachedFromDocument() {}
  // Asked before the view's window or its document closes: saves what must
  // not be lost; false keeps the window open. The default agrees.
  virtual bool CanClose() { return true; }

 private:
  friend class CDocument;
  CDocument* m_document = nullptr;
};
