/*
 * Implements the tree node and the report item. Each item owns its children as unique pointers and
 * keeps a raw pointer to its parent, which AddChild, InsertChild and AddPlaceholder set. One child
 * cursor per item is shared by GetFirstChild, GetNextChild and GetPrevChild, so two iterations
 * over the same item move the same cursor. A report item keeps its rows in m_rows, fills them
 * through PrepareQuery and then LoadNextBatch, and keeps the sort column and direction until the
 * rows are freed.
 */
#include "browser/TreeItem.h"

#include <algorithm>

CTreeItem::CTreeItem(std::string label) : m_label(std::move(label)) {}

CTreeItem::~CTreeItem() = default;

void CTreeItem::RemoveAllChildren() {
  m_children.clear();
  // The cursor returns to 0, so a later iteration starts from the first child.
  m_childCursor = 0;
}

void CTreeItem::OnExpand() {
  // Only a placeholder in position 0 is removed; an item without one is only marked populated.
  if (HasPlaceholder()) RemoveFirstChild();
  m_populated = true;
}

void CTreeItem::RemoveFirstChild() {
  if (!m_children.empty()) m_children.erase(m_children.begin());
}

CTreeItem* CTreeItem::GetFirstChild() {
  m_childCursor = 0;
  return GetChild(0);
}

CTreeItem* CTreeItem::GetNextChild() {
  // Stops at the count: with 2 children and cursor 1, the cursor becomes 2 and GetChild(2) gives
  // null; further calls return null without moving the cursor.
  if (m_childCursor >= m_children.size()) return nullptr;
  return GetChild(++m_childCursor);
}

CTreeItem* CTreeItem::GetPrevChild() {
  // At 0 or past the end, the cursor is parked at the count and null is returned, so the next call
  // gives the last child. Example: 3 children, cursor 0 → cursor 3 and null; the next call gives
  // child 2.
  if (m_childCursor == 0 || m_childCursor > m_children.size()) {
    m_childCursor = m_children.size();
    return nullptr;
  }
  return GetChild(--m_childCursor);
}

CTreeItem* CTreeItem::AddChild(std::unique_ptr<CTreeItem> item) {
  if (!item) return nullptr;
  // Once the item is populated, a placeholder offered again is destroyed when the unique pointer
  // goes out of scope.
  if (m_populated && item->IsPlaceholder()) return nullptr;
  for (const auto& child : m_children) {
    // Placeholders never count as duplicates, so real children can sit beside one until OnExpand
    // removes it.
    if (!child->IsPlaceholder() && child->IsSameItem(*item)) return nullptr;
  }
  item->m_parent = this;
  m_children.push_back(std::move(item));
  CTreeItem* added = m_children.back().get();
  // Populate runs only after the child is linked to its parent and stored.
  if (added->PopulatesWhenAdded()) added->Populate();
  return added;
}

CTreeItem* CTreeItem::InsertChild(size_t index, std::unique_ptr<CTreeItem> item) {
  if (!item) return nullptr;
  item->m_parent = this;
  // An index past the end appends. There is no duplicate check and no Populate, unlike AddChild.
  index = std::min(index, m_children.size());
  m_children.insert(m_children.begin() + std::ptrdiff_t(index), std::move(item));
  return m_children[index].get();
}

int CTreeItem::RemoveChild(CTreeItem* item) {
  // Found by identity: two children may carry the same label (items added
  // with InsertChild), and the one asked for is the one that goes.
  int index = IndexOf(item);
  if (index < 0) return -1;
  // OnRemove runs while the child is still stored; the erase then destroys it, so item dangles
  // afterwards.
  item->OnRemove();
  m_children.erase(m_children.begin() + index);
  return index;
}

int CTreeItem::IndexOf(const CTreeItem* child) const {
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (m_children[i].get() == child) return int(i);
  }
  return -1;
}

Status CTreeItem::Rename(std::string_view) { return Status::NotSupported("this item cannot be renamed"); }

const char* CTreeItem::GetLabelText() {
  // The virtual GetLabel is read once; only SetLabel drops the kept text.
  if (!m_labelCached) {
    m_labelCache = GetLabel();
    m_labelCached = true;
  }
  return m_labelCache.c_str();
}

std::string CTreeItem::GetPath() const {
  std::vector<std::string> labels;
  // Collects labels from this item up to the root, then joins them root first. Example: root "",
  // installation "A", category "Files" → "A - Files".
  for (const CTreeItem* item = this; item; item = item->m_parent) {
    std::string label = item->GetLabel();
    if (!label.empty()) labels.push_back(std::move(label));
  }
  std::string path;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (!path.empty()) path += " - ";
    path += *it;
  }
  return path;
}

void CTreeItem::UnloadExcept(const CTreeItem* origin) {
  // Children are unloaded before the item itself. Origin keeps its own data, but its children are
  // still unloaded.
  for (const auto& child : m_children) child->UnloadExcept(origin);
  if (this != origin) Unload();
}

void CTreeItem::SetLabel(std::string label) {
  m_label = std::move(label);
  m_labelCached = false;
  m_labelCache.clear();
}

void CTreeItem::AddPlaceholder() {
  // Appended directly, without AddChild's checks, so it is first only when the item has no
  // children yet.
  auto placeholder = std::make_unique<CTreeItem>(kPlaceholderLabel);
  placeholder->m_placeholder = true;
  placeholder->m_parent = this;
  m_children.push_back(std::move(placeholder));
}

// ---- Report items -----------------------------------------------------------

CTreeItem_DetailReport::~CTreeItem_DetailReport() = default;

const std::vector<CListColumn>& CTreeItem_DetailReport::GetColumns() const {
  static const std::vector<CListColumn> none;
  return none;
}

int CTreeItem_DetailReport::IndexOfRow(const CExplorerListRow* row) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].get() == row) return int(i);
  return -1;
}

Status CTreeItem_DetailReport::LoadAll() {
  // PrepareQuery runs only for a fresh start (not loaded, no rows), so a partly read list goes on
  // from its next batch.
  if (!IsLoaded() && m_rows.empty()) {
    Status s = PrepareQuery();
    if (!s) return s;
  }
  // Loops until LoadNextBatch marks the item loaded; a failure returns at once and keeps the rows
  // read so far.
  while (!IsLoaded()) {
    Status s = LoadNextBatch();
    if (!s) return s;
  }
  return Status::Ok();
}

void CTreeItem_DetailReport::FreeRows() {
  m_rows.clear();
  m_sortColumn = -1;
  m_ascending = true;
}

void CTreeItem_DetailReport::Unload() {
  CTreeItem::Unload();
  FreeRows();
}

void CTreeItem_DetailReport::SortBy(int column, const CListFormat& format) {
  // The same column again only reverses the rows and flips the direction. For a new column,
  // stable_sort keeps record order among equal cells.
  if (column == m_sortColumn) {
    std::reverse(m_rows.begin(), m_rows.end());
    m_ascending = !m_ascending;
    return;
  }
  const EColumnKind kind = ColumnKind(GetColumns(), column);
  std::stable_sort(m_rows.begin(), m_rows.end(), [&](const auto& a, const auto& b) {
    return CellLess(*a, *b, column, kind, format);
  });
  m_sortColumn = column;
  m_ascending = true;
}

Status CTreeItem_DetailReport::DeleteRow(size_t index) {
  if (index >= m_rows.size()) return Status::InvalidArgument("no such row");
  Status s = m_rows[index]->DeleteFromDatabase();
  // The row leaves the list only when its record was deleted.
  if (s) m_rows.erase(m_rows.begin() + std::ptrdiff_t(index));
  return s;
}
