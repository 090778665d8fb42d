// The items of the explorer window's tree: every node of
// the tree of an install database is a CTreeItem. The same objects are the
// data sources of the detail pane beside the tree: a report item lists rows,
// an edit item shows a text. The windows hold only pointers to items; an
// item owns its children.
//
// Containers are created with a placeholder child, so that a tree shows an
// expand button on them before their children are known; the placeholder
// goes when the item is first expanded (OnExpand), which also marks the item
// populated. Populate creates the children (from the database where the
// class says so) and may run again: children whose label is already there
// are dropped by AddChild, so a second run only adds what is new.
//
// Nothing here knows the window system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/DetailRows.h"
#include "platform/Status.h"

// The kind of view the detail pane shows for an item.
enum class EDetailView {
  kEmpty,  // nothing (plain items)
  kEdit,   // a rich-text editor (edit items: an installation's description)
  kList,   // a list of rows (report items)
};

// Bitmap resources of the program, one per kind of item.
enum TreeImageId : int {
  kImageRegistry = 141,
  kImageAddedFiles = 142,
  kImageAddedRegistry = 143,
  kImageDeletedRegistry = 144,
  kImageDeletedFiles = 145,
  kImageFiles = 146,
  kImageIni = 147,
  kImageInstallation = 148,
  kImageDirectory = 151,
  kImageSearch = 152,
};
// The order in which the tree's image list takes the bitmaps: an item's
// image index is the position of its image id here.
inline constexpr int kTreeImageOrder[] = {kImageInstallation,  kImageDirectory,    kImageIni,
                                          kImageSearch,        kImageAddedFiles,   kImageAddedRegistry,
                                          kImageDeletedFiles,  kImageDeletedRegistry, kImageFiles,
                                          kImageRegistry};

// Context menus of the language library: installations, file categories,
// registry categories (tree), and the detail rows (list).
enum TreeMenuId : uint32_t {
  kMenuNone = 0,
  kMenuDetailRows = 133,
  kMenuRegistry = 138,
  kMenuInstallation = 176,
  kMenuFiles = 177,
};

// The labels of the categories (string table of the language library).
enum TreeTextId : uint32_t {
  kTextSearches = 50036,          // "Suchen..."
  kTextRegistry = 50081,          // "Registry"
  kTextModifiedRegistry = 50095,  // "Geänderte Registry"
  kTextModifiedFiles = 50105,     // "Geänderte Dateien"
  kTextClickForDescription = 50115, // an installation without description; %s = its name
  kTextIniFiles = 50119,          // "INI-Dateien"
  kTextDeletedRegistry = 50124,   // "Gelöschte Registry"
  kTextDeletedFiles = 50125,      // "Gelöschte Dateien"
  kTextAllFiles = 50126,          // "Alle Dateien"
  kTextAddedRegistry = 50128,     // "Hinzugefügte Registry"
  kTextAddedFiles = 50129,        // "Hinzugefügte Dateien"
};

// The label of a placeholder: "DUMMY" and four bytes 0xAD.
inline constexpr char kPlaceholderLabel[] = "DUMMY\xAD\xAD\xAD\xAD";

class CTreeItem {
 public:
  // A plain item with a label (the invisible root of a tree has none).
  explicit CTreeItem(std::string label = "");
  virtual ~CTreeItem();
  CTreeItem(const CTreeItem&) = delete;
  CTreeItem& operator=(const CTreeItem&) = delete;

  // ---- The detail pane.
  virtual EDetailView GetDetailViewClass() const { return EDetailView::kEmpty; }

  // ---- Children.
  // Destroys all children.
  virtual void RemoveAllChildren();
  // True when AddChild populates the item at once (most categories); false
  // for items that wait until they are expanded.
  virtual bool PopulatesWhenAdded() const { return false; }
  // Creates the children; ends with OnExpand. May run more than once.
  virtual void Populate() {}
  virtual bool IsPopulated() const { return m_populated; }
  // Removes the placeholder (also when Populate put the real children
  // beside it), and marks the item populated.
  virtual void OnExpand();
  // Destroys child 0.
  virtual void RemoveFirstChild();
  // Iterates the children with the child cursor; null past either end.
  CTreeItem* GetFirstChild();
  CTreeItem* GetNextChild();
  CTreeItem* GetPrevChild();
  // Makes item a child: a placeholder given to a populated item and a child
  // whose label is already among the children (IsSameItem) are destroyed
  // instead. A child that PopulatesWhenAdded is populated at once. Returns
  // the child, or null when it was dropped.
  virtual CTreeItem* AddChild(std::unique_ptr<CTreeItem> item);
  // Puts item at position index (clamped to the end) without looking at its
  // label and without populating it: the top-level items of a database.
  CTreeItem* InsertChild(size_t index, std::unique_ptr<CTreeItem> item);
  // Calls the child's OnRemove, then destroys it and takes it out of the
  // children; -1 when item is no child of this item, else its former index.
  virtual int RemoveChild(CTreeItem* item);
  // Called before the item is destroyed by RemoveChild.
  virtual bool OnRemove() { return true; }
  size_t GetChildCount() const { return m_children.size(); }
  CTreeItem* GetChild(size_t index) const { return index < m_children.size() ? m_children[index].get() : nullptr; }
  // The position of child among the children, -1 when it is none of them.
  int IndexOf(const CTreeItem* child) const;
  CTreeItem* GetParent() const { return m_parent; }
  // True for the placeholder child of an unexpanded container.
  bool IsPlaceholder() const { return m_placeholder; }
  // True while the placeholder is there (always the first child).
  bool HasPlaceholder() const { return !m_children.empty() && m_children[0]->IsPlaceholder(); }

  // ---- Commands on the item.
  // Deletes what the item stands for, after asking when ask is set; true
  // when it was deleted (the caller then removes the item). The default
  // cannot be deleted.
  virtual bool DeleteWithConfirm(bool ask) {
    (void)ask;
    return false;
  }
  // The context menu of the item in the tree and of its rows; 0 for none.
  virtual uint32_t GetTreeMenuId() const { return kMenuNone; }
  virtual uint32_t GetListMenuId() const { return kMenuNone; }
  // Gives what the item stands for a new name. Ok when renamed; otherwise
  // why not (NotSupported for items that cannot be renamed).
  virtual Status Rename(std::string_view name);
  virtual bool CanRename() const { return false; }

  // ---- Label and image.
  virtual int GetImageId() const { return m_imageId; }
  virtual int GetSelectedImageId() const { return GetImageId(); }
  void SetImageId(int id) { m_imageId = id; }
  virtual std::string GetLabel() const { return m_label; }
  // The label as a zero-terminated text, kept until the label changes.
  const char* GetLabelText();
  // The items the tree shows above this one and the item itself, their
  // labels joined by " - " (items without a label add nothing): the title
  // of the window while the item is selected.
  std::string GetPath() const;
  // True when the labels are equal (letter case counts).
  virtual bool IsSameItem(const CTreeItem& other) const { return GetLabel() == other.GetLabel(); }

  // ---- The detail data (rows or text).
  virtual bool IsLoaded() const { return m_loaded; }
  virtual void SetLoaded() { m_loaded = true; }
  virtual void Unload() { m_loaded = false; }
  // Unloads every item of this subtree except origin, which keeps its data.
  virtual void UnloadExcept(const CTreeItem* origin);
  // The item loses the selection (an installation saves its description);
  // true when it may.
  virtual bool OnDeselect() { return true; }

 protected:
  // Replaces the label (which drops the kept label text).
  void SetLabel(std::string label);
  // Adds the placeholder child: containers call it in their constructor.
  void AddPlaceholder();
  void MarkPopulated() { m_populated = true; }

 private:
  std::string m_labelCache;
  bool m_labelCached = false;
  int m_imageId = -1;
  bool m_populated = false;
  bool m_loaded = false;
  bool m_placeholder = false;
  std::string m_label;
  size_t m_childCursor = 0;
  CTreeItem* m_parent = nullptr;
  std::vector<std::unique_ptr<CTreeItem>> m_children;
};

// An item whose detail is a text in a rich-text editor.
class CTreeItem_DetailEdit : public CTreeItem {
 public:
  using CTreeItem::CTreeItem;
  EDetailView GetDetailViewClass() const override { return EDetailView::kEdit; }
  // Reads the text; marks the item loaded when it could.
  virtual void LoadText() { SetLoaded(); }
  // Loads the text unless it is loaded.
  void EnsureLoaded() {
    if (!IsLoaded()) LoadText();
  }
  virtual std::string GetText() { return m_text; }
  virtual void SetText(std::string text) { m_text = std::move(text); }
  // True while the loaded text only invites the user to write one (the item
  // has no text of its own yet): an editor shows it as a hint.
  virtual bool IsPlaceholderText() const { return false; }
  // True while the item holds a text that is not saved yet.
  virtual bool IsTextChanged() const { return false; }
  // Saves a changed text; on failure the text stays changed (and says why).
  virtual Status SaveText() { return Status::Ok(); }
  // Drops a changed text: the next load reads the saved one.
  virtual void RevertText() { Unload(); }

 protected:
  std::string m_text;
};

// An item whose detail is a list of rows (DetailRows.h). The rows are read
// in batches (LoadNextBatch) while the list shows what it has, kept until
// the item is unloaded, and sorted by column on request.
class CTreeItem_DetailReport : public CTreeItem {
 public:
  // The most rows a batch reads from each of the item's record sets.
  static constexpr size_t kBatchRows = 100;

  using CTreeItem::CTreeItem;
  ~CTreeItem_DetailReport() override;
  EDetailView GetDetailViewClass() const override { return EDetailView::kList; }

  // ---- Columns and rows.
  virtual const std::vector<CListColumn>& GetColumns() const;
  size_t GetRowCount() const { return m_rows.size(); }
  CExplorerListRow* GetRow(size_t index) const { return index < m_rows.size() ? m_rows[index].get() : nullptr; }
  // The position of the row in the list; -1 when it is not there.
  int IndexOfRow(const CExplorerListRow* row) const;
  void AppendRow(std::unique_ptr<CExplorerListRow> row) { m_rows.push_back(std::move(row)); }
  // The title of the item's reports: the installation and the category.
  virtual std::string GetReportTitle() const { return GetPath(); }
  // The animation played while the rows load (300 files and INI, 301
  // registry); 0 for none.
  virtual int GetAnimationId() const { return 0; }

  // ---- Loading.
  // Gets the item ready to read rows from the start (sets its filters).
  virtual Status PrepareQuery() { return Status::Ok(); }
  // Reads up to kBatchRows further rows from each record set; marks the
  // item loaded at the end of its rows. A failure marks it loaded with the
  // rows read so far and says why.
  virtual Status LoadNextBatch() {
    SetLoaded();
    return Status::Ok();
  }
  // Reads every remaining row.
  Status LoadAll();
  // Destroys the rows; the sort goes with them.
  void FreeRows();
  // Forgets the rows: the next selection reads them again.
  void Unload() override;

  // ---- Sorting.
  // The column the rows are sorted by (-1: record order) and the direction.
  int GetSortColumn() const { return m_sortColumn; }
  bool IsSortedAscending() const { return m_ascending; }
  // Sorts by column ascending; a second call for the same column reverses
  // the rows (and a third reverses them back).
  void SortBy(int column, const CListFormat& format);

  // ---- Deleting.
  virtual bool CanDeleteRows() const { return true; }
  // Deletes the row's record and then the row; when the record cannot be
  // deleted, the row stays in the list and the reason is returned.
  virtual Status DeleteRow(size_t index);

  // ---- Dropped files.
  void SetAcceptsDroppedFiles(bool accepts) { m_acceptsDrops = accepts; }
  bool AcceptsDroppedFiles() const { return m_acceptsDrops; }
  void BeginDrop() { m_dropCount = 0; }
  // Counts the file (telling the progress at every fifth); the categories
  // that accept drops add its row.
  virtual Status AddDroppedFile(const std::string& hostPath) {
    (void)hostPath;
    if (++m_dropCount % 5 == 0 && m_dropProgress) m_dropProgress(m_dropCount);
    return Status::Ok();
  }
  // Told the number of files so far while dropped files are added.
  void SetDropProgress(std::function<void(size_t count)> progress) { m_dropProgress = std::move(progress); }
  size_t GetDropCount() const { return m_dropCount; }
  void EndDrop() {}

 protected:
  std::vector<std::unique_ptr<CExplorerListRow>> m_rows;
  size_t m_dropCount = 0;

 private:
  std::function<void(size_t)> m_dropProgress;
  int m_sortColumn = -1;
  bool m_ascending = true;
  bool m_acceptsDrops = false;
};
