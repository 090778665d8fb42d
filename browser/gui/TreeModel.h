// The tree of an install database as a Qt model: one row per CTreeItem
// below the invisible root of a CInstallationTree, the item's label as
// text, its image from the program's bitmaps, and the path from the
// selected item up to its top-level item in bold.
//
// The model keeps, per item, the children the views have been told of.
// After the items changed (expanded, repopulated, an installation added or
// renamed) Sync tells the views what is new or gone; items are removed
// through RemoveItem, which tells the views before the item is destroyed.
// A container shows an expand button until it is first expanded: fetchMore
// populates it. The model is not editable: items are renamed through their
// dialog.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CInstallationTree;
class CTreeItem;

class CTreeModel : public QAbstractItemModel {
 public:
  explicit CTreeModel(CInstallationTree& tree, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  CInstallationTree& Tree() const { return m_tree; }
  // The item of an index (null for the root's invalid index).
  CTreeItem* ItemAt(const QModelIndex& index) const;
  // The index of an item the views know; invalid for the root or an item
  // not shown yet.
  QModelIndex IndexOf(const CTreeItem* item) const;

  // Makes the tree afresh from the document (its items are destroyed).
  void Rebuild();
  // Tells the views of the children of item (null: the top-level items)
  // that were added or went since they were last told, and of those of
  // every descendant the views know.
  void Sync(CTreeItem* item = nullptr);
  // Populates item, when it is not, and shows its children.
  void Expand(CTreeItem* item);
  // Takes item out of the views and then runs destroy, which must destroy
  // it (CTreeItem::RemoveChild of its parent).
  void RemoveItem(CTreeItem* item, const std::function<void()>& destroy);
  // The item's label changed.
  void LabelChanged(CTreeItem* item);
  // The selected item: it and its ancestors are drawn in bold.
  void SetSelected(CTreeItem* item);

  // The image of an item: its bitmap in the tree's image list (null when
  // the item has none).
  QIcon ImageOf(const CTreeItem* item) const;

 private:
  std::vector<CTreeItem*>& Shown(const CTreeItem* item) const;
  CTreeItem* Key(const CTreeItem* item) const;
  void Forget(CTreeItem* item);
  void EmitChanged(const std::vector<CTreeItem*>& items);
  std::vector<CTreeItem*> PathOf(CTreeItem* item) const;

  CInstallationTree& m_tree;
  CTreeItem* m_root;
  // The children the views know, per item (the root's under m_root). Keys
  // are compared only, so an entry can be forgotten after its item went.
  mutable std::unordered_map<const CTreeItem*, std::vector<CTreeItem*>> m_shown;
  std::vector<CTreeItem*> m_boldPath;
  // Set while the views are told of a change; counts the changes that
  // destroyed items.
  int m_changing = 0;
  uint64_t m_generation = 0;
  std::vector<int> m_imageIds;
  std::vector<QIcon> m_images;
};
