// The window of an open install database: the list of its installations,
// in the order the database keeps them. The browser's tree of installations
// and change categories takes its place once it exists.
#pragma once

#include "framework/View.h"

class QListWidget;

class CDatabaseView : public CView {
 public:
  CDatabaseView();

  void OnUpdate(CView* sender, long hint) override;
  QListWidget* List() const { return m_list; }

 private:
  QListWidget* m_list;
};
