/*
 * Implements a database window with a tree of CTreeItem objects beside a detail pane, split by a
 * QSplitter. OnInitialUpdate wraps the document's tree in a CTreeModel. OnCurrentChanged deselects
 * and unloads the old item, then builds a new pane for the new one: a row list, a search form, a
 * description editor or an empty pane. The constructor registers the commands, and OnCmdMsg offers
 * each command to the row list first. Detach saves a changed description and drops the model
 * before the document's items go away.
 */
#include "browser/gui/DelvaneTreeView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QPagedPaintDevice>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/gui/ExplorerEditView.h"
#include "browser/gui/ExplorerListView.h"
#include "browser/gui/RegistryExportCommand.h"
#include "browser/gui/ReportCommands.h"
#include "browser/gui/SearchForm.h"
#include "browser/gui/FileDifferenceDialog.h"
#include "browser/gui/TreeModel.h"
#include "database/gui/DelvaneDocument.h"
#include "framework/Application.h"
#include "framework/CommandActions.h"
#include "framework/Dialog.h"
#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "settings/Settings.h"

namespace {

// The detail pane of an item whose detail shows nothing (and, until the
// detail lists exist, of every item).
class CExplorerEmptyView : public QWidget {
 public:
  explicit CExplorerEmptyView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    // Filled with the palette's Base role rather than the window background.
    setBackgroundRole(QPalette::Base);
  }
};

// Dialog 154: the new name, preset with the old one.
class CRenameDialog : public CDialog {
 public:
  CRenameDialog(std::string name, QWidget* parent) : CDialog(kRenameDialog, parent), m_name(std::move(name)) {}
  const std::string& Name() const { return m_name; }

 protected:
  bool OnInitDialog() override {
    // A dialog resource without the name field makes OnInitDialog return false, after a message
    // names the resource source.
    auto* edit = Item<QLineEdit>(kRenameEdit);
    if (!edit) {
      AppMessages().ShowMessage(CResources::Get().SourceName() + ", dialog 154 has no name field 1000");
      return false;
    }
    edit->setText(QString::fromStdString(m_name));
    edit->selectAll();
    edit->setFocus();
    return true;
  }
  void OnOK() override {
    // The typed text replaces the preset name; Name() returns it after DoModal.
    m_name = Item<QLineEdit>(kRenameEdit)->text().toStdString();
    CDialog::OnOK();
  }

 private:
  std::string m_name;
};

}  // namespace

CDelvaneTreeView::CDelvaneTreeView() {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(m_splitter);
  m_treeView = new QTreeView(m_splitter);
  m_treeView->setHeaderHidden(true);
  m_treeView->setRootIsDecorated(true);
  m_treeView->setUniformRowHeights(true);
  // No in-place editing: renaming goes through the rename dialog (kCmdRename).
  m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
  // Right-clicks arrive as customContextMenuRequested and go to ShowContextMenu.
  m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
  // Named as the document template names a database (string 129).
  m_treeView->setAccessibleName(CResources::Get().String(129).section('\n', 1, 1));
  // Filters on the tree and on its viewport catch the Delete key and the keyboard context menu
  // (eventFilter).
  m_treeView->installEventFilter(this);
  m_treeView->viewport()->installEventFilter(this);
  connect(m_treeView, &QWidget::customContextMenuRequested, this, &CDelvaneTreeView::ShowContextMenu);
  // An empty pane until a selection replaces it; ReplaceDetailPane always swaps splitter index 1.
  m_detail = new CExplorerEmptyView(m_splitter);
  m_splitter->addWidget(m_treeView);
  m_splitter->addWidget(m_detail);
  // Only the detail pane grows with the window, and neither side can be collapsed.
  m_splitter->setStretchFactor(1, 1);
  m_splitter->setCollapsible(0, false);
  m_splitter->setCollapsible(1, false);
  resize(450, 320);

  OnCommand(kCmdExpandAll, [this] { ExpandAll(); });
  OnCommand(kCmdCollapseAll, [this] { CollapseAll(); });
  OnCommand(kCmdExpandSelection, [this] { ExpandSelection(); });
  OnCommand(kCmdCollapseSelection, [this] { CollapseSelection(); });
  // Expand and collapse of the selection need a current item.
  CCmdTarget::OnUpdate(kCmdExpandSelection, [this](CCmdUI& ui) { ui.Enable(m_current != nullptr); });
  CCmdTarget::OnUpdate(kCmdCollapseSelection, [this](CCmdUI& ui) { ui.Enable(m_current != nullptr); });
  OnCommand(kCmdExportRegistry, [this] { ExportSelectedRegistry(StandardRegistryExportDialogs()); });
  CCmdTarget::OnUpdate(kCmdExportRegistry, [this](CCmdUI& ui) { ui.Enable(IsRegistryItemSelected()); });
  OnCommand(kCmdPrintTree, [this] { PrintTree(EPrintMode::kPrint, StandardReportDialogs()); });
  OnCommand(kCmdPreviewTree, [this] { PrintTree(EPrintMode::kPreview, StandardReportDialogs()); });
  // The list of rows takes these first; here they print the description.
  OnCommand(kCmdPrintDetail, [this] { PrintDescription(EPrintMode::kPrint, StandardReportDialogs()); });
  OnCommand(kCmdPreviewDetail, [this] { PrintDescription(EPrintMode::kPreview, StandardReportDialogs()); });
  // The description print commands are enabled only while the detail pane is the editor.
  for (uint32_t id : {kCmdPrintDetail, kCmdPreviewDetail})
    CCmdTarget::OnUpdate(id, [this](CCmdUI& ui) { ui.Enable(dynamic_cast<CExplorerEditView*>(m_detail) != nullptr); });
  // A Packlet of the selected installation.
  OnCommand(kCmdBuildPacklet, [this] {
    // A fresh context from the factory, or an empty one; nothing happens unless the selection is
    // an installation and the context carries buildPacklet.
    CExplorerListView::CContext context = ListContextFactory() ? ListContextFactory()() : CExplorerListView::CContext();
    auto* installation = dynamic_cast<CInstallContainer*>(m_current);
    if (installation && context.buildPacklet)
      context.buildPacklet(this, installation->GetDocument(), installation->GetInstallationNumber(), installation->GetName());
  });
  CCmdTarget::OnUpdate(kCmdBuildPacklet, [this](CCmdUI& ui) { ui.Enable(IsInstallationSelected()); });
  OnCommand(kCmdRename, [this] { RenameSelected(); });
  CCmdTarget::OnUpdate(kCmdRename, [this](CCmdUI& ui) { ui.Enable(CanRenameSelection() && IsWritable()); });
  OnCommand(kCmdDelete, [this] { DeleteSelected(); });
  CCmdTarget::OnUpdate(kCmdDelete, [this](CCmdUI& ui) {
    // Enabled only for installations and searches on a writable database, the same cases
    // DeleteSelected accepts.
    ui.Enable(IsWritable() && (IsInstallationSelected() || dynamic_cast<CSearch*>(m_current)));
  });
}

CDelvaneTreeView::~CDelvaneTreeView() { Detach(); }

void CDelvaneTreeView::showEvent(QShowEvent* event) {
  CView::showEvent(event);
  // Sized once, on the first show, when the splitter has its real width. Example: width 600 gives
  // 250 and 350; width 400 gives 250 and 200.
  if (m_sized) return;
  m_sized = true;
  // The tree starts 250 pixels wide, the detail pane takes the rest (at
  // least 200).
  m_splitter->setSizes({250, std::max(200, m_splitter->width() - 250)});
}

CDelvaneDocument* CDelvaneTreeView::Document() const { return dynamic_cast<CDelvaneDocument*>(GetDocument()); }

bool CDelvaneTreeView::IsWritable() const {
  CDelvaneDocument* doc = Document();
  // A missing document counts as not writable, as do a read-only or damaged database.
  return doc && !doc->Database().IsReadOnly() && !doc->Database().IsDamaged();
}

void CDelvaneTreeView::OnInitialUpdate() {
  CDelvaneDocument* doc = Document();
  if (!doc) return;
  // A document that is not a CDelvaneDocument leaves the view without a model, and the methods
  // that need one return early.
  m_model = std::make_unique<CTreeModel>(doc->Tree());
  m_treeView->setModel(m_model.get());
  // Connected after setModel, because setting a model gives the view a new selection model.
  connect(m_treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnCurrentChanged(current); });
  // An item is populated when it is first expanded, also while the window
  // is hidden (when the view itself fetches nothing).
  connect(m_treeView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (m_model) m_model->Expand(m_model->ItemAt(index));
  });
  m_model->Rebuild();
  UpdateTitle();
}

void CDelvaneTreeView::OnUpdate(CView*, long hint) {
  if (!m_model) return;
  switch (hint) {
    // A database opened: the selection and its list are dropped before the model rebuilds, and the
    // pane becomes empty.
    case CDelvaneDBDoc::kHintOpened:
      m_current = nullptr;
      DetachList();
      m_model->Rebuild();
      ReplaceDetailPane(nullptr);
      UpdateTitle();
      break;
    case kHintRowsChanged:
      // Rows changed in a list: the tree repopulates from the database and the model catches up
      // with the new items.
      m_model->Tree().Repopulate();
      m_model->Sync();
      break;
    default:
      // A new installation or search: the document has put it into the tree.
      m_model->Sync();
      break;
  }
}

void CDelvaneTreeView::OnDetachedFromDocument() { Detach(); }

bool CDelvaneTreeView::CanClose() {
  auto* edit = dynamic_cast<CTreeItem_DetailEdit*>(m_current);
  CDelvaneDocument* doc = Document();
  // There is nothing to ask unless the selection is an edit item with unsaved text; a successful
  // save lets the window close.
  if (!edit || !doc || !edit->IsTextChanged()) return true;
  Status s = edit->SaveText();
  if (s) return true;
  // The save failed: Yes closes and drops the text; any other answer keeps the window open.
  if (doc->Database().Messages().ShowString(kTextCloseWithoutDescription, MsgButtons::kYesNo,
                                            {edit->GetLabel(), s.Message()}) != MsgAnswer::kYes)
    return false;
  edit->RevertText();
  return true;
}

void CDelvaneTreeView::Detach() {
  DetachList();
  // The installation being shown keeps its description. Nobody was asked
  // (CanClose) on this way out: a save that fails now says what is lost.
  auto* edit = dynamic_cast<CTreeItem_DetailEdit*>(m_current);
  // A changed text is saved in place of OnDeselect; when that save fails, the message comes first
  // and the text is then reverted.
  if (edit && edit->IsTextChanged()) {
    if (Status s = edit->SaveText(); !s) {
      CDelvaneDocument* doc = Document();
      // Without a document, the application's message box reports it.
      IMessageBox& messages = doc ? doc->Database().Messages() : AppMessages();
      messages.ShowString(kTextDescriptionLost, MsgButtons::kOk, {edit->GetLabel(), s.Message()});
      edit->RevertText();
    }
  } else if (m_current) {
    // An unchanged selection still gets OnDeselect; its answer does not stop the detach.
    m_current->OnDeselect();
  }
  m_current = nullptr;
  // The items go with the document: the editor lets go of its item now.
  if (auto* view = dynamic_cast<CExplorerEditView*>(m_detail)) view->Attach(nullptr, true);
  if (m_model) {
    // The view lets go of the model before the model is destroyed.
    m_treeView->setModel(nullptr);
    m_model.reset();
  }
}

void CDelvaneTreeView::Select(CTreeItem* item) {
  if (!m_model || !item) return;
  // Its ancestors are expanded first, so that it has a row.
  std::vector<CTreeItem*> path;
  // Collects the ancestors below the invisible root, nearest first, then expands them from the top
  // down; Expand populates each so that the next one has an index.
  for (CTreeItem* p = item->GetParent(); p && p != &m_model->Tree().Root(); p = p->GetParent()) path.push_back(p);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    m_model->Expand(*it);
    m_treeView->expand(m_model->IndexOf(*it));
  }
  QModelIndex index = m_model->IndexOf(item);
  // An item without an index leaves the selection unchanged.
  if (index.isValid()) m_treeView->setCurrentIndex(index);
}

void CDelvaneTreeView::OnCurrentChanged(const QModelIndex& current) {
  // While DeleteSelected removes items, the model's row changes move the current index. Those
  // moves are ignored, and DeleteSelected calls this itself at the end.
  if (m_removing || !m_model) return;
  CTreeItem* item = m_model->ItemAt(current);
  // The setCurrentIndex(back) below re-enters here with the old item and stops at this check.
  if (item == m_current) return;
  if (CTreeItem* old = m_current) {
    // An item that cannot let go (a description that could not be saved)
    // keeps the selection, and its detail pane keeps what was typed.
    if (!old->OnDeselect()) {
      // When the old item has no index any more, the change goes ahead despite the refusal.
      QModelIndex back = m_model->IndexOf(old);
      if (back.isValid()) {
        m_treeView->setCurrentIndex(back);
        return;
      }
    }
    // The old item's list lets go of it before its rows are unloaded.
    m_current = nullptr;
    DetachList();
    old->Unload();
  }
  m_model->SetSelected(item);
  m_current = item;
  ReplaceDetailPane(item);
  UpdateTitle();
}

void CDelvaneTreeView::SetListContext(std::function<CExplorerListView::CContext()> factory) {
  ListContextFactory() = std::move(factory);
}

std::function<CExplorerListView::CContext()>& CDelvaneTreeView::ListContextFactory() {
  // A single factory for every tree view, held in a function-local static; while it is empty,
  // contexts are default-built.
  static std::function<CExplorerListView::CContext()> factory;
  return factory;
}

CExplorerListView* CDelvaneTreeView::ListView() const { return dynamic_cast<CExplorerListView*>(m_detail); }

void CDelvaneTreeView::DetachList() {
  if (CExplorerListView* list = ListView()) list->Detach();
}

QWidget* CDelvaneTreeView::MakeDetailPane(CTreeItem* item) {
  if (auto* report = dynamic_cast<CTreeItem_DetailReport*>(item)) {
    CExplorerListView::CContext context;
    if (ListContextFactory()) {
      // Each pane gets a fresh context; without a factory, only the application message box is
      // set.
      context = ListContextFactory()();
    } else {
      context.messages = &AppMessages();
    }
    // After the list changes rows, every view of the document gets kHintRowsChanged, and OnUpdate
    // then repopulates the tree.
    context.rowsChanged = [this] {
      if (CDelvaneDocument* doc = Document()) doc->UpdateAllViews(nullptr, kHintRowsChanged);
    };
    // A double click on a modified file with stored contents: its
    // difference, found by its directory and name in its installation.
    auto* files = dynamic_cast<CDelvaneDetailReport*>(report);
    // A showDifference from the factory is kept; otherwise one is built for file reports, using
    // the report's document and installation number.
    if (files && !context.showDifference) {
      IMessageBox* messages = context.messages ? context.messages : &AppMessages();
      context.showDifference = [files, messages](QWidget* parent, const CFileRow& row) {
        ShowFileDifference(parent, files->GetDocument(), files->GetInstallationNumber(), row.GetDirectoryKey(),
                           row.GetName(), *messages);
      };
    }
    if (GetDocument()) context.documentTitle = GetDocument()->GetTitle();
    // Created without a parent; replaceWidget in ReplaceDetailPane puts it into the splitter.
    return new CExplorerListView(*report, std::move(context), nullptr);
  }
  QWidget* pane = nullptr;
  auto* searches = dynamic_cast<CSearchContainer*>(item);
  // The searches container shows the search form. A new search sends kHintNewSearchItem, and
  // OnUpdate's default case syncs the model.
  if (searches && Document()) {
    CDelvaneDBDoc& db = Document()->Database();
    pane = new CSearchForm(db, *searches, db.Messages(), [this] {
      if (CDelvaneDocument* doc = Document()) doc->UpdateAllViews(nullptr, kHintNewSearchItem);
    }, nullptr);
    return pane;
  }
  // Both the class and the reported view kind must be edit; the editor is read-only when the
  // database is not writable.
  if (auto* edit = dynamic_cast<CTreeItem_DetailEdit*>(item); edit && item->GetDetailViewClass() == EDetailView::kEdit) {
    auto* view = new CExplorerEditView(nullptr);
    view->Attach(edit, !IsWritable());
    pane = view;
  } else {
    pane = new CExplorerEmptyView(nullptr);
  }
  pane->setAccessibleName(item ? QString::fromStdString(item->GetLabel()) : QString());
  return pane;
}

void CDelvaneTreeView::ReplaceDetailPane(const CTreeItem* item) {
  // Each selection gets a view of its own: a list of rows for report
  // items, the editor for edit items, an empty pane for the others. The old
  // one lets go of its item at once.
  DetachList();
  // MakeDetailPane takes a non-const item, since the panes attach to it.
  QWidget* pane = MakeDetailPane(const_cast<CTreeItem*>(item));
  QWidget* old = m_detail;
  // The new pane takes the old one's place and size.
  m_splitter->replaceWidget(1, pane);
  m_splitter->setCollapsible(1, false);
  m_detail = pane;
  // Deleted through the event loop rather than at once.
  old->deleteLater();
}

QString CDelvaneTreeView::Title() const {
  std::string path = m_current ? m_current->GetPath() : std::string();
  // No selection, or a selection whose path is empty: the document's title.
  if (path.empty() && GetDocument()) path = GetDocument()->GetTitle();
  return QString::fromStdString(path);
}

void CDelvaneTreeView::UpdateTitle() {
  // The parent widget, the frame around the view, carries the title.
  if (QWidget* frame = parentWidget()) frame->setWindowTitle(Title());
}

bool CDelvaneTreeView::IsInstallationSelected() const { return CInstallationTree::IsInstallation(m_current); }

bool CDelvaneTreeView::IsRegistryItemSelected() const { return CInstallationTree::IsRegistryItem(m_current); }

bool CDelvaneTreeView::CanRenameSelection() const { return CInstallationTree::CanRename(m_current); }

// ---- Expand and collapse ----------------------------------------------------

void CDelvaneTreeView::ExpandBelow(const QModelIndex& index) {
  // Populates before expanding, so the row count read next includes the new children; the
  // recursion covers the subtree depth first.
  if (CTreeItem* item = m_model->ItemAt(index)) m_model->Expand(item);
  if (index.isValid()) m_treeView->expand(index);
  const int rows = m_model->rowCount(index);
  for (int row = 0; row < rows; ++row) ExpandBelow(m_model->index(row, 0, index));
}

void CDelvaneTreeView::CollapseBelow(const QModelIndex& index) {
  const int rows = m_model->rowCount(index);
  // Children collapse before their parent, deepest first.
  for (int row = 0; row < rows; ++row) CollapseBelow(m_model->index(row, 0, index));
  if (index.isValid()) m_treeView->collapse(index);
}

void CDelvaneTreeView::ExpandAll() {
  if (!m_model) return;
  // Repainting is off during the bulk expansion; afterwards the selection is scrolled back into
  // view.
  m_treeView->setUpdatesEnabled(false);
  ExpandBelow(QModelIndex());
  m_treeView->setUpdatesEnabled(true);
  if (m_current) m_treeView->scrollTo(m_model->IndexOf(m_current));
}

void CDelvaneTreeView::CollapseAll() {
  if (!m_model) return;
  // Finds the selection's top-level ancestor below the invisible root; it stays visible once
  // everything is collapsed, so it takes the selection.
  CTreeItem* top = m_current;
  while (top && top->GetParent() && top->GetParent() != &m_model->Tree().Root()) top = top->GetParent();
  m_treeView->setUpdatesEnabled(false);
  CollapseBelow(QModelIndex());
  m_treeView->setUpdatesEnabled(true);
  if (top) m_treeView->setCurrentIndex(m_model->IndexOf(top));
}

void CDelvaneTreeView::ExpandSelection() {
  if (!m_model || !m_current) return;
  QModelIndex index = m_model->IndexOf(m_current);
  ExpandBelow(index);
  m_treeView->scrollTo(index);
}

void CDelvaneTreeView::CollapseSelection() {
  if (!m_model || !m_current) return;
  // Taken from the view, which still points at the selection before the collapse.
  QModelIndex index = m_treeView->currentIndex();
  CollapseBelow(index);
  // The selection stays where it is, which the collapsed item now shows.
  m_treeView->setCurrentIndex(index);
}

// ---- Rename and delete ------------------------------------------------------

bool CDelvaneTreeView::RenameSelected() {
  CDelvaneDocument* doc = Document();
  CTreeItem* item = m_current;
  // Only items that CInstallationTree allows to be renamed are renamed, and only with a document
  // and a model.
  if (!doc || !m_model || !CInstallationTree::CanRename(item)) return false;
  IMessageBox& messages = doc->Database().Messages();
  if (!IsWritable()) {
    messages.ShowString(kTextDatabaseReadOnly, MsgButtons::kOk);
    return false;
  }
  std::string name = item->GetLabel();
  // Loops until a rename succeeds or the user cancels; each round opens the dialog with the name
  // last typed.
  for (;;) {
    CRenameDialog dialog(name, this);
    if (dialog.DoModal() != kIdOk) return false;
    name = dialog.Name();
    Status s = item->Rename(name);
    if (s) {
      m_model->LabelChanged(item);
      UpdateTitle();
      return true;
    }
    // A name the user can mend gets the dialog again, with what was typed.
    if (s.GetCode() == Status::Code::kAlreadyExists) {
      // Trailing spaces and tabs are cut only for the message. Example: "Setup \t" is shown as
      // "Setup" in quotes.
      std::string trimmed = name;
      while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
      messages.ShowString(kTextNameTaken, MsgButtons::kOk, {"\"" + trimmed + "\""});
    } else {
      messages.ShowMessage(s.Message());
      // An invalid name shows its message and asks again; any other failure ends the rename.
      if (s.GetCode() != Status::Code::kInvalidArgument) return false;
    }
  }
}

bool CDelvaneTreeView::DeleteSelected() {
  CDelvaneDocument* doc = Document();
  CTreeItem* item = m_current;
  if (!doc || !m_model || !item) return false;
  auto* install = dynamic_cast<CInstallContainer*>(item);
  if (!install && !dynamic_cast<CSearch*>(item)) return false;
  if (!IsWritable()) {
    doc->Database().Messages().ShowString(kTextDatabaseReadOnly, MsgButtons::kOk);
    return false;
  }
  // The item asks and deletes what it stands for; false leaves the tree unchanged.
  if (!item->DeleteWithConfirm(true)) return false;
  // The item goes: the window lets go of it first, so that nothing (the
  // description's save on deselection among them) reaches it afterwards.
  m_current = nullptr;
  m_model->SetSelected(nullptr);
  ReplaceDetailPane(nullptr);
  // Set around the removals, so currentChanged from the model is ignored until the explicit call
  // below.
  m_removing = true;
  CInstallationTree& tree = m_model->Tree();
  if (install) {
    // The callback does the removal from the tree; RemoveItem runs it.
    m_model->RemoveItem(item, [&tree, install] { tree.ForgetInstallation(install); });
    // The searches go with the last installation, as a database without
    // installations shows none.
    CSearchContainer* search = tree.GetSearchContainer();
    // The search container goes once the database holds no search item.
    if (search && !doc->Database().HasSearchItem())
      m_model->RemoveItem(search, [&tree, search] { tree.Root().RemoveChild(search); });
  } else {
    CTreeItem* parentItem = item->GetParent();
    // The parent is captured before the item is destroyed.
    m_model->RemoveItem(item, [parentItem, item] { parentItem->RemoveChild(item); });
  }
  m_removing = false;
  // Whatever index the view now shows becomes the selection and gets its pane.
  OnCurrentChanged(m_treeView->currentIndex());
  UpdateTitle();
  return true;
}

// ---- Keys and the context menu ----------------------------------------------

bool CDelvaneTreeView::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the tree is consumed even when DeleteSelected refuses.
  if (watched == m_treeView && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteSelected();
    return true;
  }
  // The menu key opens the selection's menu near the tree's top-left corner.
  if ((watched == m_treeView || watched == m_treeView->viewport()) && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    ShowMenuOf(m_current, m_treeView->mapToGlobal(QPoint(5, 5)));
    return true;
  }
  return CView::eventFilter(watched, event);
}

void CDelvaneTreeView::ShowContextMenu(const QPoint& pos) {
  if (!m_model) return;
  QModelIndex index = m_treeView->indexAt(pos);
  if (!index.isValid()) return;
  // The menu's commands act on the selection: the item clicked becomes it.
  m_treeView->setCurrentIndex(index);
  ShowMenuOf(m_model->ItemAt(index), m_treeView->viewport()->mapToGlobal(pos));
}

void CDelvaneTreeView::ShowMenuOf(CTreeItem* item, const QPoint& globalPos) {
  // Nothing is shown for an item without a tree menu or without a main frame.
  const uint32_t menuId = item ? item->GetTreeMenuId() : 0;
  CApplication* app = CApplication::Current();
  CMDIFrameWnd* frame = app ? app->MainFrame() : nullptr;
  if (menuId == 0 || !frame) return;
  // Its commands go to the active window: this one.
  if (auto* child = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->MdiArea()->setActiveSubWindow(child);
  QMenu menu(this);
  // A menu that cannot be loaded is reported and not shown.
  if (Status s = frame->Actions()->LoadPopupMenu(menuId, &menu); !s) {
    AppMessages().ShowMessage(s.Message());
    return;
  }
  menu.exec(globalPos);
}

// ---- Commands of the detail list ---------------------------------------------

bool CDelvaneTreeView::OnCmdMsg(uint32_t id) {
  // The row list sees each command first; only what it does not handle reaches the view's own
  // handlers, the description print commands among them.
  if (CExplorerListView* list = ListView(); list && list->OnCmdMsg(id)) return true;
  return CView::OnCmdMsg(id);
}

bool CDelvaneTreeView::OnUpdateCmdUI(CCmdUI& ui) {
  // Enabling follows the same order: the row list first, then the view.
  if (CExplorerListView* list = ListView(); list && list->OnUpdateCmdUI(ui)) return true;
  return CView::OnUpdateCmdUI(ui);
}

// ---- Registry export -------------------------------------------------------------

void CDelvaneTreeView::ExportSelectedRegistry(const RegistryExportDialogs& dialogs) {
  auto* registry = dynamic_cast<CRegistryBase*>(m_current);
  if (!registry) return;
  CExplorerListView::CContext context;
  if (ListContextFactory()) context = ListContextFactory()();
  IMessageBox& messages = context.messages ? *context.messages : AppMessages();
  // Every row, in the order the list shows them (sorted as the user sorted).
  CExplorerListView* list = ListView();
  // When the pane shows this very item, the list loads the rest itself and keeps its order;
  // otherwise the item reads all its rows directly.
  Status s = list && list->Model()->Item() == registry ? list->LoadAllNow() : registry->LoadAll();
  if (!s) {
    messages.ShowString(kTextRowsNotRead, MsgButtons::kOk, {s.Message()});
    return;
  }
  RegistryExportRequest request;
  // Exports from the deleted-registry category are flagged in the request.
  request.deletedCategory = registry->GetChange() == ERegistryChange::kDeleted;
  request.reportTitle = registry->GetReportTitle();
  for (size_t i = 0; i < registry->GetRowCount(); ++i) {
    const auto* row = dynamic_cast<const CRegistryRowBase*>(registry->GetRow(i));
    // Rows that are not registry rows are skipped.
    if (!row) continue;
    request.rows.push_back(
        {row->GetChangeKind(), row->GetKeyName(), row->GetValueName(), row->GetPreData(), row->GetPostData()});
  }
  // The context may adjust the request before the export runs.
  if (context.prepareExport) context.prepareExport(request);
  // A context without settings passes a local, default-constructed CSettings.
  CSettings fallback;
  RunRegistryExport(this, request, messages, context.settings ? *context.settings : fallback, dialogs);
}

// ---- Printing --------------------------------------------------------------------

bool CDelvaneTreeView::PrintTree(EPrintMode mode, const ReportDialogs& dialogs) {
  // The job title joins the program title and the document title with " - ".
  const std::string title = std::string(kAppTitle) + " - " + (GetDocument() ? GetDocument()->GetTitle() : std::string());
  // The lines are taken from the tree as it is shown now; the paint callback holds its own copy.
  const std::vector<CTreeLine> lines = VisibleTreeLines(*m_treeView);
  IMessageBox& messages = Document() ? Document()->Database().Messages() : AppMessages();
  return RunPrintJob(this, mode, title, messages, dialogs,
                     [lines, title](QPagedPaintDevice& printer) { PaintTree(printer, lines, title); });
}

bool CDelvaneTreeView::PrintDescription(EPrintMode mode, const ReportDialogs& dialogs) {
  auto* view = dynamic_cast<CExplorerEditView*>(m_detail);
  IMessageBox& messages = Document() ? Document()->Database().Messages() : AppMessages();
  // Only the editor pane has a text to print; any other pane gets the nothing-to-print message.
  if (!view || !view->Editor()) {
    messages.ShowString(kTextNothingToPrint, MsgButtons::kOk);
    return false;
  }
  QTextDocument* text = view->Editor()->document();
  // The text document paints onto the device RunPrintJob hands over, for printing or preview; the
  // job is titled with the item's label.
  return RunPrintJob(this, mode, m_current ? m_current->GetLabel() : std::string(), messages, dialogs,
                     [text](QPagedPaintDevice& printer) { text->print(&printer); });
}
