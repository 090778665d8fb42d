// The tree of one open install database: its installations, in the order
// the database keeps them, each a CInstallContainer that is populated when
// first expanded, and after them the saved searches (CSearchContainer) when
// there is at least one installation. The items hang below an invisible
// root, which the windows show the children of.
//
// The tree follows the document's hints (CDelvaneDBDoc::Hint): opened (1)
// makes the items afresh, a new installation (2, 4) is put before the
// searches, rows added (3) repopulate what was populated. Queries of the
// explorer window's frame (is the selection an installation, a registry
// item, renameable) answer here. Nothing here knows the window system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/TreeItem.h"

class CDelvaneDBDoc;
class CInstallContainer;
class CSearchContainer;

// The hint sent after rows were added or edited in a detail list.
inline constexpr int kHintRowsChanged = 3;
// The hint of a new saved search (given with the search item).
inline constexpr int kHintNewSearchItem = 5;

class CInstallationTree {
 public:
  explicit CInstallationTree(CDelvaneDBDoc& doc);
  ~CInstallationTree();
  CInstallationTree(const CInstallationTree&) = delete;
  CInstallationTree& operator=(const CInstallationTree&) = delete;

  CDelvaneDBDoc& GetDocument() const { return m_doc; }
  // The invisible root; its children are the top-level items.
  CTreeItem& Root() { return m_root; }

  // Makes the top-level items afresh from the document's installations
  // (hint 1); no items while the document is closed.
  void Rebuild();
  // Destroys every item (before the database closes).
  void Clear() { m_root.RemoveAllChildren(); }
  // Puts the item of a newly recorded installation before the searches
  // (hints 2 and 4), and the searches after it when they were not there.
  CInstallContainer* AddInstallation(int32_t instnum, const std::string& name);
  // The search container; null when the tree shows none.
  CSearchContainer* GetSearchContainer() const;
  // Appends the search container when the document has an installation and
  // the tree none. Returns the item appended, else null.
  CSearchContainer* AddSearchContainerIfNeeded();
  // Runs Populate again on every populated item, top-level items first and
  // then their children (hint 3): directories recorded meanwhile appear.
  void Repopulate();
  // Takes a deleted installation's item out of the tree and the document's
  // list. The item is destroyed.
  void ForgetInstallation(CInstallContainer* item);

  // The installations among the children of root (a tree's root), in order:
  // recognised by their kind, whatever their labels.
  static std::vector<CInstallContainer*> InstallationsOf(const CTreeItem& root);
  std::vector<CInstallContainer*> Installations() const { return InstallationsOf(m_root); }

  // ---- Queries of the frame about the selected item (null: none).
  static bool IsInstallation(const CTreeItem* item);
  static bool IsRegistryItem(const CTreeItem* item);
  static bool CanRename(const CTreeItem* item) { return item && item->CanRename(); }

 private:
  static void RepopulateBelow(CTreeItem& item);

  CDelvaneDBDoc& m_doc;
  CTreeItem m_root;
};
