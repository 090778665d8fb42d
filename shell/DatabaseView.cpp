/*
 * Shows the installations of its document in a single list that fills the view. OnUpdate clears
 * the list and fills it again each time, one row with icon 129 per installation.
 */
#include "shell/DatabaseView.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "database/gui/DelvaneDocument.h"
#include "framework/Resources.h"

CDatabaseView::CDatabaseView() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_list = new QListWidget(this);
  layout->addWidget(m_list);
  resize(420, 300);
}

void CDatabaseView::OnUpdate(CView*, long) {
  m_list->clear();
  auto* doc = dynamic_cast<CDelvaneDocument*>(GetDocument());
  // A view whose document is no CDelvaneDocument stays empty.
  if (!doc) return;
  QIcon icon = CResources::Get().Icon(129);
  for (const CDelvaneDBDoc::CInstallation& inst : doc->Database().Installations())
    m_list->addItem(new QListWidgetItem(icon, QString::fromStdString(inst.name)));
}
