#include "browser/Categories.h"

#include <utility>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "database/DelvaneDBDoc.h"
#include "database/SqlQuote.h"
#include "talk/Messages.h"

namespace {

std::string Label(uint32_t id) { return FormatString(id); }

bool HasChange(const CParentDirectoryInfo& info, EFileChange change) {
  switch (change) {
    case EFileChange::kAdded: return info.added;
    case EFileChange::kDeleted: return info.deleted;
    case EFileChange::kModified: return info.modified;
  }
  return false;
}

// The directories of the installation whose parent has the key, with the
// change, in list order. Reads the list once per installation.
std::vector<CParentDirectoryInfo> DirectoriesBelow(CInstallContainer& install, int32_t parentKey, EFileChange change) {
  std::vector<CParentDirectoryInfo> found;
  if (!install.HasDatabase() || !install.LoadParentDirectories()) return found;
  for (const CParentDirectoryInfo& info : install.ParentDirectories().Entries()) {
    if (info.parentKey == parentKey && HasChange(info, change)) found.push_back(info);
  }
  return found;
}

// The part of a directory path after its last backslash ("C:" for a drive).
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CDelvaneDetailReport::CDelvaneDetailReport(CInstallContainer& install, std::string label)
    : CTreeItem_DetailReport(std::move(label)), m_install(install) {}

CDelvaneDBDoc& CDelvaneDetailReport::GetDocument() const { return m_install.GetDocument(); }

int32_t CDelvaneDetailReport::GetInstallationNumber() const { return m_install.GetInstallationNumber(); }

// ---- Files ----------------------------------------------------------------

CAllFilesContainer::CAllFilesContainer(CInstallContainer& install) : CFileBase(install, Label(kTextAllFiles)) {
  AddPlaceholder();
  SetAcceptsDroppedFiles(true);
}

void CAllFilesContainer::Populate() {
  if (!m_childrenMade) {
    m_childrenMade = true;
    AddChild(std::make_unique<CAddedFilesContainer>(GetInstallation()));
    AddChild(std::make_unique<CDeletedFilesContainer>(GetInstallation()));
    AddChild(std::make_unique<CModifiedFilesContainer>(GetInstallation()));
  }
  OnExpand();
}

namespace {
uint32_t FilesLabel(EFileChange change) {
  switch (change) {
    case EFileChange::kAdded: return kTextAddedFiles;
    case EFileChange::kDeleted: return kTextDeletedFiles;
    case EFileChange::kModified: return kTextModifiedFiles;
  }
  return kTextAllFiles;
}
}  // namespace

CFilesContainer::CFilesContainer(CInstallContainer& install, EFileChange change)
    : CFileBase(install, Label(FilesLabel(change))), m_change(change) {
  AddPlaceholder();
  SetAcceptsDroppedFiles(change == EFileChange::kAdded);
}

int CFilesContainer::GetImageId() const {
  switch (m_change) {
    case EFileChange::kAdded: return kImageAddedFiles;
    case EFileChange::kDeleted: return kImageDeletedFiles;
    case EFileChange::kModified: return kImageFiles;
  }
  return kImageFiles;
}

void CFilesContainer::Populate() {
  for (const CParentDirectoryInfo& info : DirectoriesBelow(GetInstallation(), -1, m_change))
    AddChild(CDirContainer::Make(GetInstallation(), m_change, info));
  OnExpand();
}

CDirContainer::CDirContainer(CInstallContainer& install, EFileChange change, const CParentDirectoryInfo& directory)
    : CFileBase(install, LastComponent(directory.path)), m_change(change), m_path(directory.path),
      m_key(directory.key) {
  AddPlaceholder();
}

std::unique_ptr<CDirContainer> CDirContainer::Make(CInstallContainer& install, EFileChange change,
                                                   const CParentDirectoryInfo& directory) {
  switch (change) {
    case EFileChange::kAdded: return std::make_unique<CAddedDirContainer>(install, directory);
    case EFileChange::kDeleted: return std::make_unique<CDeletedDirContainer>(install, directory);
    case EFileChange::kModified: return std::make_unique<CModifiedDirContainer>(install, directory);
  }
  return nullptr;
}

void CDirContainer::Populate() {
  for (const CParentDirectoryInfo& info : DirectoriesBelow(GetInstallation(), m_key, m_change))
    AddChild(Make(GetInstallation(), m_change, info));
  OnExpand();
}

// ---- Registry -------------------------------------------------------------

CRegistryBase::CRegistryBase(CInstallContainer& install, std::string label, ERegistryChange change)
    : CDelvaneDetailReport(install, std::move(label)), m_change(change) {
  AddPlaceholder();
}

CRegistryContainer::CRegistryContainer(CInstallContainer& install)
    : CRegistryBase(install, Label(kTextRegistry), ERegistryChange::kAll) {}

void CRegistryContainer::Populate() {
  if (!m_childrenMade) {
    m_childrenMade = true;
    AddChild(std::make_unique<CAddedRegistryContainer>(GetInstallation()));
    AddChild(std::make_unique<CDeletedRegistryContainer>(GetInstallation()));
    AddChild(std::make_unique<CModifiedRegistryContainer>(GetInstallation()));
  }
  OnExpand();
}

namespace {
uint32_t RegistryLabel(ERegistryChange change) {
  switch (change) {
    case ERegistryChange::kAdded: return kTextAddedRegistry;
    case ERegistryChange::kDeleted: return kTextDeletedRegistry;
    case ERegistryChange::kModified: return kTextModifiedRegistry;
    case ERegistryChange::kAll: break;
  }
  return kTextRegistry;
}

int RegistryImage(ERegistryChange change) {
  switch (change) {
    case ERegistryChange::kAdded: return kImageAddedRegistry;
    case ERegistryChange::kDeleted: return kImageDeletedRegistry;
    case ERegistryChange::kModified:
    case ERegistryChange::kAll: break;
  }
  return kImageRegistry;
}
}  // namespace

CRegistryChangeContainer::CRegistryChangeContainer(CInstallContainer& install, ERegistryChange change)
    : CRegistryBase(install, Label(RegistryLabel(change)), change) {}

int CRegistryChangeContainer::GetImageId() const { return RegistryImage(GetChange()); }

void CRegistryChangeContainer::Populate() {
  for (const char* root : kRegistryRootKeys) {
    std::unique_ptr<CTreeItem> key;
    switch (GetChange()) {
      case ERegistryChange::kAdded: key = std::make_unique<CAddedRegistryKeyContainer>(GetInstallation(), root); break;
      case ERegistryChange::kDeleted: key = std::make_unique<CDeletedRegistryKeyContainer>(GetInstallation(), root); break;
      case ERegistryChange::kModified:
      case ERegistryChange::kAll: key = std::make_unique<CModifiedRegistryKeyContainer>(GetInstallation(), root); break;
    }
    AddChild(std::move(key));
  }
  OnExpand();
}

CRegistryKeyContainer::CRegistryKeyContainer(CInstallContainer& install, ERegistryChange change, std::string rootKey)
    : CRegistryBase(install, rootKey, change), m_rootKey(std::move(rootKey)) {}

int CRegistryKeyContainer::GetImageId() const { return RegistryImage(GetChange()); }

// ---- INI files ------------------------------------------------------------

CINIFilesContainer::CINIFilesContainer(CInstallContainer& install)
    : CDelvaneDetailReport(install, Label(kTextIniFiles)) {
  AddPlaceholder();
}

void CINIFilesContainer::Populate() {
  // Read first, then made: a child reads the sections through another set
  // while it is added.
  std::vector<std::pair<std::string, int32_t>> files;
  CDAOIniUpdateSet* set = GetDocument().IniUpdateSet();
  if (set) {
    set->SetFilter("[instnum]=" + std::to_string(GetInstallationNumber()));
    set->SetSort("");
    Status s = set->Requery();
    for (; s && !set->IsEOF(); s = set->MoveNext()) files.emplace_back(set->m_inifile.Get(), set->m_inifile_key.Get());
  }
  for (auto& [file, key] : files)
    AddChild(std::make_unique<CINIFileContainer>(GetInstallation(), std::move(file), key));
  OnExpand();
}

CINIFileContainer::CINIFileContainer(CInstallContainer& install, std::string iniFile, int32_t fileKey)
    : CDelvaneDetailReport(install, iniFile), m_iniFile(std::move(iniFile)), m_fileKey(fileKey) {
  AddPlaceholder();
}

void CINIFileContainer::Populate() {
  // Every section of the file: a file with more changed sections than one
  // batch holds still shows all of them at once.
  std::vector<std::pair<std::string, int32_t>> sections;
  CDAOIniFileSections* set = GetDocument().IniFileSectionsSet();
  if (set) {
    set->SetFilter("[instnum]=" + std::to_string(GetInstallationNumber()) +
                   " and [inifile_key]=" + std::to_string(m_fileKey));
    set->SetSort("");
    Status s = set->Requery();
    for (; s && !set->IsEOF(); s = set->MoveNext())
      sections.emplace_back(set->m_section.Get(), set->m_inisection_key.Get());
  }
  for (auto& [section, key] : sections)
    AddChild(std::make_unique<CINISectionContainer>(GetInstallation(), m_iniFile, std::move(section), m_fileKey, key));
  OnExpand();
}

CINISectionContainer::CINISectionContainer(CInstallContainer& install, std::string iniFile, std::string section,
                                           int32_t fileKey, int32_t sectionKey)
    : CDelvaneDetailReport(install, section), m_iniFile(std::move(iniFile)), m_section(std::move(section)),
      m_fileKey(fileKey), m_sectionKey(sectionKey) {
  AddPlaceholder();
}

// ---- Searches -------------------------------------------------------------

CSearch::CSearch(CDelvaneDBDoc& doc, std::string name) : CTreeItem_DetailReport(std::move(name)), m_doc(doc) {}

bool CSearch::DeleteWithConfirm(bool) {
  CDAOSearchParams* set = m_doc.SearchParamsSet();
  if (!set || m_doc.IsReadOnly() || m_doc.IsDamaged()) return false;
  const std::string name = GetLabel();
  set->SetFilter(name.empty() ? std::string("[sSearchName] is NULL") : "[sSearchName]=" + QuoteJetText(name));
  set->SetSort("");
  if (!set->Requery() || set->IsEOF()) return false;
  return set->Delete().IsOk();
}

CSearchContainer::CSearchContainer(CDelvaneDBDoc& doc) : CTreeItem(Label(kTextSearches)), m_doc(doc) {
  AddPlaceholder();
}

void CSearchContainer::Populate() {
  std::vector<std::string> names;
  if (CDAOSearchParams* set = m_doc.SearchParamsSet()) {
    set->SetFilter("");
    set->SetSort("");
    Status s = set->Requery();
    for (; s && !set->IsEOF(); s = set->MoveNext()) names.push_back(set->m_sSearchName.Get());
  }
  for (std::string& name : names) AddChild(std::make_unique<CSearch>(m_doc, std::move(name)));
  OnExpand();
}
