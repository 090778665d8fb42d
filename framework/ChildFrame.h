// The child window of the main frame that holds one view of a document.
// Closing it removes the view; closing the last view of a document closes
// the document.
#pragma once

#include <QMdiSubWindow>

#include "framework/CmdTarget.h"

class CView;

class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
 public:
  explicit CMDIChildWnd(QWidget* parent = nullptr);

  // Puts the view into the window; the window owns it from then on.
  void SetView(CView* view);
  CView* GetView() const { return m_view; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CView* m_view = nullptr;
};
