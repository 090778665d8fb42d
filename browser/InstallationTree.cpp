/*
 * Keeps the items of one database document below an invisible root: one CInstallContainer per
 * installation of the document, and after them one CSearchContainer when the document reports a
 * search item. Rebuild makes the items afresh, AddInstallation and ForgetInstallation keep the
 * tree and the document in step, and Repopulate refreshes the items that are already populated.
 * Kinds of item are told apart by dynamic_cast, never by their labels.
 */
#include "browser/InstallationTree.h"

#include <memory>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "database/DelvaneDBDoc.h"

CInstallationTree::CInstallationTree(CDelvaneDBDoc& doc) : m_doc(doc) {}

CInstallationTree::~CInstallationTree() = default;

void CInstallationTree::Rebuild() {
  m_root.RemoveAllChildren();
  // The old items are removed first, so a closed document leaves the root empty.
  if (!m_doc.IsOpen()) return;
  for (const CDelvaneDBDoc::CInstallation& inst : m_doc.Installations())
    m_root.InsertChild(m_root.GetChildCount(), std::make_unique<CInstallContainer>(m_doc, inst.instnum, inst.name));
  AddSearchContainerIfNeeded();
}

CSearchContainer* CInstallationTree::GetSearchContainer() const {
  for (size_t i = 0; i < m_root.GetChildCount(); ++i) {
    if (auto* search = dynamic_cast<CSearchContainer*>(m_root.GetChild(i))) return search;
  }
  return nullptr;
}

CSearchContainer* CInstallationTree::AddSearchContainerIfNeeded() {
  // Returns null both when the container exists and when the document has no search item, so
  // repeated calls add at most one.
  if (GetSearchContainer() || !m_doc.HasSearchItem()) return nullptr;
  return static_cast<CSearchContainer*>(
      m_root.InsertChild(m_root.GetChildCount(), std::make_unique<CSearchContainer>(m_doc)));
}

CInstallContainer* CInstallationTree::AddInstallation(int32_t instnum, const std::string& name) {
  CSearchContainer* search = GetSearchContainer();
  // Inserting at the search container's index keeps it last; without it the item is appended.
  size_t at = search ? size_t(m_root.IndexOf(search)) : m_root.GetChildCount();
  auto* item = static_cast<CInstallContainer*>(
      m_root.InsertChild(at, std::make_unique<CInstallContainer>(m_doc, instnum, name)));
  AddSearchContainerIfNeeded();
  return item;
}

void CInstallationTree::Repopulate() {
  // A whole level is refreshed before any item below it, and items never populated are left as
  // they are.
  for (size_t i = 0; i < m_root.GetChildCount(); ++i) {
    CTreeItem& item = *m_root.GetChild(i);
    if (item.IsPopulated()) item.Populate();
  }
  for (size_t i = 0; i < m_root.GetChildCount(); ++i) RepopulateBelow(*m_root.GetChild(i));
}

void CInstallationTree::RepopulateBelow(CTreeItem& item) {
  for (size_t i = 0; i < item.GetChildCount(); ++i) {
    CTreeItem& child = *item.GetChild(i);
    if (child.IsPopulated()) child.Populate();
  }
  for (size_t i = 0; i < item.GetChildCount(); ++i) RepopulateBelow(*item.GetChild(i));
}

void CInstallationTree::ForgetInstallation(CInstallContainer* item) {
  // The number is read first because RemoveChild destroys the item.
  const int32_t instnum = item->GetInstallationNumber();
  m_root.RemoveChild(item);
  m_doc.RemoveInstallation(instnum);
}

std::vector<CInstallContainer*> CInstallationTree::InstallationsOf(const CTreeItem& root) {
  std::vector<CInstallContainer*> installations;
  for (size_t i = 0; i < root.GetChildCount(); ++i) {
    if (auto* install = dynamic_cast<CInstallContainer*>(root.GetChild(i))) installations.push_back(install);
  }
  return installations;
}

bool CInstallationTree::IsInstallation(const CTreeItem* item) {
  return dynamic_cast<const CInstallContainer*>(item) != nullptr;
}

bool CInstallationTree::IsRegistryItem(const CTreeItem* item) {
  return dynamic_cast<const CRegistryBase*>(item) != nullptr;
}
