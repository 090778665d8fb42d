// The explorer window of an install database: the tree of its
// installations and change categories on the left (browser/TreeItem.h,
// shown through CTreeModel) and the detail pane of the selected item on the
// right. The window's title is the path of the selected item.
//
// Commands: rename (32811, dialog 154), delete (32780 and the Delete key,
// question 50107), expand and collapse all (32781, 32782) and the selection
// (32834, 32835); the context menu of an item is its menu of the language
// library (176, 177, 138). Items are renamed only through the dialog, never
// in place.
#pragma once

#include <functional>
#include <memory>

#include "browser/TreeItem.h"
#include "browser/gui/ExplorerListView.h"
#include "framework/View.h"

class CDelvaneDocument;
struct RegistryExportDialogs;
struct ReportDialogs;
enum class EPrintMode;
class CInstallationTree;
class CTreeModel;
class QModelIndex;
class QSplitter;
class QTreeView;

// The commands of the explorer window.
constexpr uint32_t kCmdDelete = 32780;
constexpr uint32_t kCmdExpandAll = 32781;
constexpr uint32_t kCmdCollapseAll = 32782;
constexpr uint32_t kCmdRename = 32811;
constexpr uint32_t kCmdExportRegistry = 32788;
constexpr uint32_t kCmdBuildPacklet = 32809;
constexpr uint32_t kCmdExpandSelection = 32834;
constexpr uint32_t kCmdCollapseSelection = 32835;
// The rename dialog and its name field.
constexpr uint32_t kRenameDialog = 154;
constexpr uint32_t kRenameEdit = 1000;
// The texts the window shows.
constexpr uint32_t kTextNameTaken = 50266;  // %s = the name another installation has

class CDelvaneTreeView : public CView {
 public:
  CDelvaneTreeView();
  ~CDelvaneTreeView() override;

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, long hint) override;
  void OnDetachedFromDocument() override;
  // Saves the description being edited; when that fails, asks whether to
  // close anyway (text 50321) and drops the description on Yes.
  bool CanClose() override;
  void OnTitleChanged() override { UpdateTitle(); }

  QTreeView* Tree() const { return m_treeView; }
  CTreeModel* Model() const { return m_model.get(); }
  QWidget* DetailPane() const { return m_detail; }
  // The selected item; null when none.
  CTreeItem* Selected() const { return m_current; }
  // Selects the item (shown or not).
  void Select(CTreeItem* item);
  // The window's title: the selected item's path, else the document's title.
  QString Title() const;

  // ---- The frame's queries about the selection (false without one).
  bool IsInstallationSelected() const;
  bool IsRegistryItemSelected() const;
  bool CanRenameSelection() const;

  // The list of rows the detail pane shows; null when it shows none.
  CExplorerListView* ListView() const;
  // What every list of rows gets from the program (its settings, its
  // machine); set once by the program before windows open.
  static void SetListContext(std::function<CExplorerListView::CContext()> factory);
  // Commands go to the list of rows first.
  bool OnCmdMsg(uint32_t id) override;
  bool OnUpdateCmdUI(CCmdUI& ui) override;

  // ---- Commands.
  void ExpandAll();
  void CollapseAll();
  void ExpandSelection();
  void CollapseSelection();
  // Asks for a new name (dialog 154) until the installation takes it or the
  // dialog is cancelled; true when renamed.
  bool RenameSelected();
  // Deletes the selected item after its question; true when it went.
  bool DeleteSelected();
  // Exports the rows of the selected registry category, all of them in the
  // order its list shows them, as a REGEDIT4 file (command 32788), asking
  // through dialogs.
  void ExportSelectedRegistry(const RegistryExportDialogs& dialogs);
  // Prints or previews the expanded items of the tree (32865, 32866), a page
  // of items after another, with the title and page numbers.
  bool PrintTree(EPrintMode mode, const ReportDialogs& dialogs);
  // Prints or previews the description shown (32857, 32858).
  bool PrintDescription(EPrintMode mode, const ReportDialogs& dialogs);

 private:
  CDelvaneDocument* Document() const;
  bool IsWritable() const;
  void OnCurrentChanged(const QModelIndex& current);
  void ShowContextMenu(const QPoint& pos);
  void ShowMenuOf(CTreeItem* item, const QPoint& globalPos);
  void ReplaceDetailPane(const CTreeItem* item);
  QWidget* MakeDetailPane(CTreeItem* item);
  // The list lets go of its item (before the item unloads or goes).
  void DetachList();
  static std::function<CExplorerListView::CContext()>& ListContextFactory();
  void UpdateTitle();
  void ExpandBelow(const QModelIndex& index);
  void CollapseBelow(const QModelIndex& index);
  void Detach();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

  QSplitter* m_splitter;
  QTreeView* m_treeView;
  QWidget* m_detail;
  std::unique_ptr<CTreeModel> m_model;
  CTreeItem* m_current = nullptr;
  // Set while an item is taken out: the selection moves meanwhile, but the
  // window follows it only afterwards.
  bool m_removing = false;
  // The panes get their first widths when the window is first shown.
  bool m_sized = false;
};
