/*
 * Presents a CInstallationTree to Qt views through m_shown, a cache of the children each item's
 * views know, taken on first request with placeholders left out. An index's internal pointer is
 * the CTreeItem itself, and its row is the position in its parent's cache. Expand and fetchMore
 * populate containers, Sync compares the cache with the live children and signals removals and
 * insertions, RemoveItem drops a row before running the caller's destroy, and Rebuild resets
 * everything. m_changing defers fetchMore requests that arrive during a notification, and
 * m_generation drops them when items were removed meanwhile.
 */
#include "browser/gui/TreeModel.h"

#include <QBitmap>
#include <QFont>
#include <QPixmap>

#include <algorithm>

#include "browser/InstallationTree.h"
#include "browser/TreeItem.h"
#include "framework/Resources.h"

namespace {

// The children of an item that a view shows: all but the placeholder.
std::vector<CTreeItem*> RealChildren(const CTreeItem& item) {
  // A placeholder child is never a row; hasChildren stands in for it.
  std::vector<CTreeItem*> children;
  for (size_t i = 0; i < item.GetChildCount(); ++i) {
    CTreeItem* child = item.GetChild(i);
    if (!child->IsPlaceholder()) children.push_back(child);
  }
  return children;
}

}  // namespace

CTreeModel::CTreeModel(CInstallationTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_root(&tree.Root()) {
  // The image list: the bitmaps in their fixed order, white as transparent.
  for (int id : kTreeImageOrder) {
    // An id listed twice is loaded once. m_imageIds and m_images stay parallel, and a bitmap that
    // fails to load keeps a null icon so later positions do not shift.
    if (std::find(m_imageIds.begin(), m_imageIds.end(), id) != m_imageIds.end()) continue;
    QPixmap pixmap = CResources::Get().Bitmap(uint32_t(id));
    // The mask makes white pixels transparent.
    if (!pixmap.isNull()) pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
    m_imageIds.push_back(id);
    m_images.push_back(pixmap.isNull() ? QIcon() : QIcon(pixmap));
  }
}

// Null stands for the root, so the top-level items are cached under m_root.
CTreeItem* CTreeModel::Key(const CTreeItem* item) const { return item ? const_cast<CTreeItem*>(item) : m_root; }

std::vector<CTreeItem*>& CTreeModel::Shown(const CTreeItem* item) const {
  CTreeItem* key = Key(item);
  auto it = m_shown.find(key);
  // The first request snapshots the children. Later changes reach the cache only through Sync,
  // RemoveItem or Rebuild.
  if (it == m_shown.end()) it = m_shown.emplace(key, RealChildren(*key)).first;
  return it->second;
}

CTreeItem* CTreeModel::ItemAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<CTreeItem*>(index.internalPointer()) : nullptr;
}

QModelIndex CTreeModel::IndexOf(const CTreeItem* item) const {
  // An item added since its parent's snapshot, and not yet synced, has no index.
  if (!item || item == m_root || !item->GetParent()) return {};
  const std::vector<CTreeItem*>& siblings = Shown(item->GetParent());
  auto it = std::find(siblings.begin(), siblings.end(), item);
  if (it == siblings.end()) return {};
  return createIndex(int(it - siblings.begin()), 0, const_cast<CTreeItem*>(item));
}

QModelIndex CTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 exists, and a row beyond the snapshot gives an invalid index.
  if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
  const std::vector<CTreeItem*>& children = Shown(ItemAt(parent));
  if (size_t(row) >= children.size()) return {};
  return createIndex(row, 0, children[size_t(row)]);
}

QModelIndex CTreeModel::parent(const QModelIndex& index) const {
  CTreeItem* item = ItemAt(index);
  // Top-level items report the invalid root index as their parent.
  if (!item || !item->GetParent() || item->GetParent() == m_root) return {};
  return IndexOf(item->GetParent());
}

int CTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(Shown(ItemAt(parent)).size());
}

int CTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CTreeModel::data(const QModelIndex& index, int role) const {
  CTreeItem* item = ItemAt(index);
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromUtf8(item->GetLabelText());
    case Qt::DecorationRole: {
      QIcon icon = ImageOf(item);
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::FontRole:
      // Items on the selected path get a bold font; others leave the font to the view.
      if (std::find(m_boldPath.begin(), m_boldPath.end(), item) != m_boldPath.end()) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default: return {};
  }
}

Qt::ItemFlags CTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool CTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  CTreeItem* item = Key(ItemAt(parent));
  // An unpopulated container with a placeholder claims children without being populated, so the
  // view shows an expand button. The root always answers from its real children.
  if (item != m_root && !item->IsPopulated() && item->HasPlaceholder()) return true;
  return !Shown(item).empty();
}

bool CTreeModel::canFetchMore(const QModelIndex& parent) const {
  CTreeItem* item = ItemAt(parent);
  return item && !item->IsPopulated() && item->HasPlaceholder();
}

void CTreeModel::fetchMore(const QModelIndex& parent) {
  CTreeItem* item = ItemAt(parent);
  if (!item) return;
  // A nonzero m_changing means a begin/end notification is in progress, and populating now would
  // nest another one inside it.
  if (m_changing == 0) {
    Expand(item);
    return;
  }
  // Asked while the views hear of another change (a view looks at the rows
  // just inserted): the rows come once that change is through, unless items
  // went meanwhile.
  const uint64_t generation = m_generation;
  QMetaObject::invokeMethod(
      this, [this, item, generation] {
        if (generation == m_generation) Expand(item);
      },
      Qt::QueuedConnection);
}

void CTreeModel::Expand(CTreeItem* item) {
  if (!item || item == m_root || item->IsPopulated()) return;
  // The count is taken before populating, to detect that no row came.
  const size_t before = Shown(item).size();
  item->Populate();
  // A class that makes no children still loses its placeholder.
  if (item->HasPlaceholder() || !item->IsPopulated()) item->OnExpand();
  // Sync tells the views of the rows now under item.
  Sync(item);
  // Without children the expand button goes.
  if (Shown(item).size() == before) {
    // Repainting the row lets the view drop the expand button that hasChildren no longer claims.
    QModelIndex index = IndexOf(item);
    if (index.isValid()) emit dataChanged(index, index);
  }
}

void CTreeModel::Sync(CTreeItem* item) {
  CTreeItem* key = Key(item);
  auto found = m_shown.find(key);
  if (found == m_shown.end()) return;  // the views never asked for these children
  std::vector<CTreeItem*>& shown = found->second;
  const std::vector<CTreeItem*> now = RealChildren(*key);
  // A set of the live children gives constant-time membership tests.
  const std::unordered_set<CTreeItem*> present(now.begin(), now.end());
  const QModelIndex parentIndex = IndexOf(key);
  // Items are taken out through RemoveItem, which tells the views while they
  // still exist; a child missing here went some other way and is only
  // forgotten, its row removed without anything of it being read.
  for (int row = int(shown.size()) - 1; row >= 0; --row) {
    // Walking from the last row down keeps the rows still to check at their indexes after an
    // erase. Each removal raises the generation.
    if (present.count(shown[size_t(row)])) continue;
    ++m_generation;
    ++m_changing;
    beginRemoveRows(parentIndex, row, row);
    // Forget clears the cached descendants and bold entries without reading the item.
    Forget(shown[size_t(row)]);
    shown.erase(shown.begin() + row);
    endRemoveRows();
    --m_changing;
  }
  // The children keep their order; new ones come in where they stand.
  for (size_t i = 0; i < now.size(); ++i) {
    // After the removals, shown is an ordered subsequence of now, so a mismatch at i means now[i]
    // is new. For example, shown [A,C] against now [A,B,C] inserts B at 1 and then matches C at 2.
    if (i < shown.size() && shown[i] == now[i]) continue;
    ++m_changing;
    beginInsertRows(parentIndex, int(i), int(i));
    shown.insert(shown.begin() + std::ptrdiff_t(i), now[i]);
    endInsertRows();
    --m_changing;
  }
  // Recursion runs over a copy; children the views never asked for stop at the early return.
  const std::vector<CTreeItem*> children = shown;
  for (CTreeItem* child : children) Sync(child);
}

void CTreeModel::RemoveItem(CTreeItem* item, const std::function<void()>& destroy) {
  // Raised first, so a deferred expansion is dropped even when the item was never shown.
  ++m_generation;
  CTreeItem* parentItem = item ? item->GetParent() : nullptr;
  // An item that has no parent, or that the views never saw, is destroyed without notification.
  if (!parentItem) {
    destroy();
    return;
  }
  std::vector<CTreeItem*>& siblings = Shown(parentItem);
  auto it = std::find(siblings.begin(), siblings.end(), item);
  if (it == siblings.end()) {
    destroy();
    return;
  }
  const int row = int(it - siblings.begin());
  ++m_changing;
  beginRemoveRows(IndexOf(parentItem), row, row);
  // The cache entries go and destroy runs inside the removal, so views are told before the item is
  // gone.
  Forget(item);
  siblings.erase(siblings.begin() + row);
  destroy();
  endRemoveRows();
  --m_changing;
}

void CTreeModel::Forget(CTreeItem* item) {
  // The cached children are copied before erase destroys them, then each is forgotten in turn.
  m_boldPath.erase(std::remove(m_boldPath.begin(), m_boldPath.end(), item), m_boldPath.end());
  auto it = m_shown.find(item);
  if (it == m_shown.end()) return;
  const std::vector<CTreeItem*> children = it->second;
  m_shown.erase(it);
  for (CTreeItem* child : children) Forget(child);
}

void CTreeModel::Rebuild() {
  ++m_generation;
  // The reset brackets the tree's rebuild so views drop every index before the old items go. The
  // cache and bold path are cleared because their pointers become stale.
  beginResetModel();
  m_shown.clear();
  m_boldPath.clear();
  m_tree.Rebuild();
  endResetModel();
}

void CTreeModel::LabelChanged(CTreeItem* item) {
  QModelIndex index = IndexOf(item);
  if (index.isValid()) emit dataChanged(index, index);
}

std::vector<CTreeItem*> CTreeModel::PathOf(CTreeItem* item) const {
  std::vector<CTreeItem*> path;
  // The path runs from item up to, but not including, the root; item B under top-level A gives [B,
  // A].
  for (; item && item != m_root; item = item->GetParent()) path.push_back(item);
  return path;
}

void CTreeModel::EmitChanged(const std::vector<CTreeItem*>& items) {
  for (CTreeItem* item : items) {
    QModelIndex index = IndexOf(item);
    // Only the font role is signalled, so views repaint the row without refetching its other data.
    if (index.isValid()) emit dataChanged(index, index, {Qt::FontRole});
  }
}

void CTreeModel::SetSelected(CTreeItem* item) {
  // Both the old and the new path are signalled so that bold is removed and added; an item on both
  // is signalled twice.
  std::vector<CTreeItem*> old = std::move(m_boldPath);
  m_boldPath = PathOf(item);
  EmitChanged(old);
  EmitChanged(m_boldPath);
}

QIcon CTreeModel::ImageOf(const CTreeItem* item) const {
  const int id = item ? item->GetImageId() : -1;
  // -1 means no image. An id that is not in the image list also gives a null icon.
  if (id == -1) return {};
  auto it = std::find(m_imageIds.begin(), m_imageIds.end(), id);
  return it == m_imageIds.end() ? QIcon() : m_images[size_t(it - m_imageIds.begin())];
}
