/*
 * Builds the tree items below an installation and the saved-search items, and fills them lazily:
 * containers add their children only when Populate runs, then call OnExpand. File categories split
 * by change into directory trees read from the installation's parent-directory list. Registry
 * categories split by change and then by root key. INI categories read files and then sections
 * from the document's record sets. A saved search builds fresh, temporary categories per
 * installation, loads all their rows and copies the matching rows into its own list; searches are
 * read from and written to the document's SearchParams set, whose filter and sort each method
 * resets before requerying.
 */
#include "browser/Categories.h"

#include <utility>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/InstallationTree.h"
#include "database/DelvaneDBDoc.h"
#include "database/SqlQuote.h"
#include "talk/Messages.h"

namespace {

// Turns a text id into its display string for the fixed category labels.
std::string Label(uint32_t id) { return FormatString(id); }

// A directory entry carries separate added, deleted and modified flags, so one directory can
// appear under more than one change category; an enum value outside the three gives false.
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
  // An installation without a database, or whose directory list fails to load, yields no
  // directories, so its file categories stay empty instead of failing.
  if (!install.HasDatabase() || !install.LoadParentDirectories()) return found;
  for (const CParentDirectoryInfo& info : install.ParentDirectories().Entries()) {
    // Only direct children of parentKey match; deeper directories are found when their own
    // container is populated.
    if (info.parentKey == parentKey && HasChange(info, change)) found.push_back(info);
  }
  return found;
}

// The part of a directory path after its last backslash ("C:" for a drive).
std::string LastComponent(const std::string& path) {
  // Example: "C:\Windows\System" gives "System"; "C:" has no backslash and comes back whole; a
  // path ending in a backslash gives an empty label.
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Keeps a reference to the installation, which must outlive this item; the document and
// installation number are asked of it on each call.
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
  // The flag keeps a repeated Populate from adding a second set of the three change categories;
  // OnExpand still runs every time.
  if (!m_childrenMade) {
    m_childrenMade = true;
    // Children are added as added, deleted, modified, which is their order in the tree.
    AddChild(std::make_unique<CAddedFilesContainer>(GetInstallation()));
    AddChild(std::make_unique<CDeletedFilesContainer>(GetInstallation()));
    AddChild(std::make_unique<CModifiedFilesContainer>(GetInstallation()));
  }
  OnExpand();
}

namespace {
// An enum value outside the three falls back to the all-files label.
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
  // Only the added-files list accepts dropped host files; the deleted and modified lists refuse
  // them.
  SetAcceptsDroppedFiles(change == EFileChange::kAdded);
}

int CFilesContainer::GetImageId() const {
  switch (m_change) {
    case EFileChange::kAdded: return kImageAddedFiles;
    case EFileChange::kDeleted: return kImageDeletedFiles;
    // Modified files have no image of their own and share the generic files image.
    case EFileChange::kModified: return kImageFiles;
  }
  return kImageFiles;
}

void CFilesContainer::Populate() {
  // Parent key -1 asks for the top-level directories, each becoming a directory container of this
  // list's change; deeper levels come when those containers populate.
  for (const CParentDirectoryInfo& info : DirectoriesBelow(GetInstallation(), -1, m_change))
    AddChild(CDirContainer::Make(GetInstallation(), m_change, info));
  OnExpand();
}

// The label is the last path component, while the full path and the directory's key are kept; the
// key is what Populate matches against other directories' parent keys.
CDirContainer::CDirContainer(CInstallContainer& install, EFileChange change, const CParentDirectoryInfo& directory)
    : CFileBase(install, LastComponent(directory.path)), m_change(change), m_path(directory.path),
      m_key(directory.key) {
  AddPlaceholder();
}

std::unique_ptr<CDirContainer> CDirContainer::Make(CInstallContainer& install, EFileChange change,
                                                   const CParentDirectoryInfo& directory) {
  // Picks the subclass matching the change, so the child's type tells its category as
  // CFilesContainer's own subclasses do.
  switch (change) {
    case EFileChange::kAdded: return std::make_unique<CAddedDirContainer>(install, directory);
    case EFileChange::kDeleted: return std::make_unique<CDeletedDirContainer>(install, directory);
    case EFileChange::kModified: return std::make_unique<CModifiedDirContainer>(install, directory);
  }
  return nullptr;
}

void CDirContainer::Populate() {
  // Subdirectories are the entries whose parent key equals this directory's key and which carry
  // the same change flag.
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
  // Same guard as the all-files category: the three change categories are added only on the first
  // Populate.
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
    // kAll has no label of its own and takes the plain registry label below.
    case ERegistryChange::kAll: break;
  }
  return kTextRegistry;
}

int RegistryImage(ERegistryChange change) {
  switch (change) {
    case ERegistryChange::kAdded: return kImageAddedRegistry;
    case ERegistryChange::kDeleted: return kImageDeletedRegistry;
    // Modified values and the all-changes list share the generic registry image.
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
  // One key container per entry of kRegistryRootKeys, in that order, so five children whatever the
  // database holds.
  for (const char* root : kRegistryRootKeys) {
    std::unique_ptr<CTreeItem> key;
    switch (GetChange()) {
      case ERegistryChange::kAdded: key = std::make_unique<CAddedRegistryKeyContainer>(GetInstallation(), root); break;
      case ERegistryChange::kDeleted: key = std::make_unique<CDeletedRegistryKeyContainer>(GetInstallation(), root); break;
      case ERegistryChange::kModified:
      // A kAll list is given modified key containers, as it has no key container type of its own.
      case ERegistryChange::kAll: key = std::make_unique<CModifiedRegistryKeyContainer>(GetInstallation(), root); break;
    }
    AddChild(std::move(key));
  }
  OnExpand();
}

// The base is built first, so it receives a copy of rootKey as its label before m_rootKey takes
// the string by move.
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
  // The set belongs to the document, so filter and sort are reset before each requery; without a
  // set no INI files are listed.
  CDAOIniUpdateSet* set = GetDocument().IniUpdateSet();
  if (set) {
    set->SetFilter("[instnum]=" + std::to_string(GetInstallationNumber()));
    set->SetSort("");
    Status s = set->Requery();
    // The loop ends at the end of the set or at the first failing Requery or MoveNext, keeping the
    // files read until then; the failure is not reported.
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
    // Both the installation number and the file key filter the sections, since section rows of
    // different files share one set.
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

CSearch::CSearch(CDelvaneDBDoc& doc, CSearchCriteria criteria)
    : CTreeItem_DetailReport(criteria.name), m_doc(doc), m_criteria(std::move(criteria)) {}

bool CSearch::DeleteWithConfirm(bool) {
  CDAOSearchParams* set = m_doc.SearchParamsSet();
  // Refused when the set is missing or the document is read-only or damaged.
  if (!set || m_doc.IsReadOnly() || m_doc.IsDamaged()) return false;
  const std::string& name = m_criteria.name;
  // An empty name is matched with IS NULL instead of an equality on an empty string; other names
  // go through QuoteJetText before entering the filter.
  set->SetFilter(name.empty() ? std::string("[sSearchName] is NULL") : "[sSearchName]=" + QuoteJetText(name));
  set->SetSort("");
  // Only the first matching record is deleted; no match or a failed requery gives false.
  if (!set->Requery() || set->IsEOF()) return false;
  return set->Delete().IsOk();
}

Status CSearch::LoadNextBatch() {
  // The search container hangs beside the installations.
  const CTreeItem* root = GetParent() ? GetParent()->GetParent() : nullptr;
  Status s = root ? Run(CInstallationTree::InstallationsOf(*root)) : Status::Ok();
  // Marked loaded even when the run failed, so this one call produces the whole result.
  SetLoaded();
  return s;
}

namespace {

// The texts of the first n cells of a row.
std::vector<std::string> CellTexts(const CExplorerListRow& row, size_t n, const CListFormat& format) {
  std::vector<std::string> cells;
  // Cells are taken by column index from 0 to n-1 with the given list format.
  for (size_t i = 0; i < n; ++i) cells.push_back(row.GetColumnText(int(i), format));
  return cells;
}

}  // namespace

Status CSearch::Run(const std::vector<CInstallContainer*>& installations) {
  const CSearchMatcher matcher(m_criteria);
  const CListFormat format;
  Status failure;
  // Status converts to true when ok, so failure is replaced only while still ok: the first failing
  // installation's message is returned, later ones are dropped, and searching goes on.
  auto fail = [&failure](const CInstallContainer& install, const Status& s) {
    if (failure) failure = Status::IOError(FormatString(kTextSearchFailed, {install.GetLabel(), s.Message()}));
  };
  // Each category is made for the search alone and goes, with its rows,
  // when the installation is searched.
  for (CInstallContainer* install : installations) {
    if (m_criteria.SearchesFiles()) {
      CAllFilesContainer files(*install);
      // LoadAll reads every file row of the installation, whichever change table it comes from.
      if (Status s = files.LoadAll(); !s) {
        fail(*install, s);
      } else {
        // Added, then deleted, then modified files, whatever the batches.
        std::vector<std::unique_ptr<CExplorerListRow>> byTable[3];
        for (size_t i = 0; i < files.GetRowCount(); ++i) {
          const auto* row = dynamic_cast<const CFileRow*>(files.GetRow(i));
          if (!row || !matcher.MatchesFile(*row, format)) continue;
          // A result row starts with the word for a file, then the text of each file column, so N
          // file columns give N+1 cells.
          std::vector<std::string> cells{FormatString(kTextFile)};
          for (std::string& cell : CellTexts(*row, FileColumns(EFileColumns::kBoth).size(), format))
            cells.push_back(std::move(cell));
          // The row's table value picks one of the three buckets; ownership moves into the bucket
          // and then into this list.
          byTable[int(row->GetTable())].push_back(std::make_unique<CSearchDetail>(install, std::move(cells)));
        }
        for (auto& rows : byTable) {
          for (auto& row : rows) AppendRow(std::move(row));
        }
      }
    }
    // The registry values and INI items: every cell of the row counts.
    auto searchRows = [&](CDelvaneDetailReport&& category, size_t cellCount, uint32_t word, auto matches) {
      // The category is a temporary bound to an rvalue reference, alive until this call returns; a
      // load failure is recorded and that category is skipped.
      if (Status s = category.LoadAll(); !s) return fail(*install, s);
      for (size_t i = 0; i < category.GetRowCount(); ++i) {
        std::vector<std::string> cells = CellTexts(*category.GetRow(i), cellCount, format);
        if (!matches(cells)) continue;
        // The kind word goes in front only after matching, so the matcher sees just the data
        // cells: four for a registry row, five for an INI row.
        cells.insert(cells.begin(), FormatString(word));
        AppendRow(std::make_unique<CSearchDetail>(install, std::move(cells)));
      }
    };
    if (m_criteria.SearchesRegistry())
      searchRows(CRegistryContainer(*install), 4, kTextRegistry, [&](const auto& c) { return matcher.MatchesRegistry(c); });
    if (m_criteria.SearchesIni())
      searchRows(CINIFilesContainer(*install), 5, kTextIniEntry, [&](const auto& c) { return matcher.MatchesIni(c); });
  }
  // Ok unless some installation failed; the rows found in the others stay appended either way.
  return failure;
}

CSearchContainer::CSearchContainer(CDelvaneDBDoc& doc) : CTreeItem(Label(kTextSearches)), m_doc(doc) {
  AddPlaceholder();
}

void CSearchContainer::Populate() {
  std::vector<CSearchCriteria> searches;
  Status s = ReadSearches(m_doc, searches);
  (void)s;  // a table that cannot be read shows no searches
  // Each search item gets the document and owns its criteria.
  for (CSearchCriteria& criteria : searches) AddChild(std::make_unique<CSearch>(m_doc, std::move(criteria)));
  OnExpand();
}

Status CSearchContainer::ReadSearches(CDelvaneDBDoc& doc, std::vector<CSearchCriteria>& searches) {
  // Cleared first, so after a failure it holds only the searches read before it.
  searches.clear();
  CDAOSearchParams* set = doc.SearchParamsSet();
  // A document without the set has no saved searches, and this is not an error.
  if (!set) return Status::Ok();
  set->SetFilter("");
  set->SetSort("");
  Status s = set->Requery();
  // Reading stops at the end or at the first failing move, whose status is returned.
  for (; s && !set->IsEOF(); s = set->MoveNext()) {
    CSearchCriteria c;
    c.findAll = set->m_bFindAll.Get() != 0;
    c.name = set->m_sSearchName.Get();
    c.findAllType = TextMatchOf(set->m_eFindAllType.Get());
    c.findAllValue = set->m_sFindAllValue.Get();
    c.fileNameType = TextMatchOf(set->m_eFileNameType.Get());
    c.fileNameValue = set->m_sFileNameValue.Get();
    c.sizeType = ComparisonOf(set->m_eSizeType.Get());
    // The bounds are 32-bit columns: read back as the unsigned sizes stored.
    c.size = uint32_t(set->m_lSize.Get());
    c.sizeHigh = uint32_t(set->m_lSizeHigh.Get());
    c.dateType = ComparisonOf(set->m_eDateType.Get());
    c.date = set->m_oleDate.Get();
    c.dateHigh = set->m_oleDateHigh.Get();
    c.versionType = ComparisonOf(set->m_eVersionType.Get());
    c.version = set->m_sVersion.Get();
    c.versionHigh = set->m_sVersionHigh.Get();
    c.readOnly = set->m_bReadAttrib.Get() != 0;
    c.hidden = set->m_bHiddenAttrib.Get() != 0;
    c.system = set->m_bSystemAttrib.Get() != 0;
    c.archive = set->m_bArchived.Get() != 0;
    c.registryType = TextMatchOf(set->m_eRegistryNameType.Get());
    c.registryValue = set->m_sRegistryName.Get();
    c.iniType = TextMatchOf(set->m_eINIEntryType.Get());
    c.iniValue = set->m_sINIEntryType.Get();
    searches.push_back(std::move(c));
  }
  return s;
}

Status CSearchContainer::StoreSearch(CDelvaneDBDoc& doc, const CSearchCriteria& c) {
  // The empty-name check comes before any database access, so it fails the same way on a read-only
  // or missing database.
  if (c.name.empty()) return Status::InvalidArgument(FormatString(kTextEmptySearchName));
  CDAOSearchParams* set = doc.SearchParamsSet();
  auto failed = [](const Status& s) { return Status::IOError(FormatString(kTextSearchNotStored, {s.Message()})); };
  if (!set) return failed(Status::NotFound(doc.GetPathName()));
  // Read-only and damaged documents are refused with the same read-only message.
  if (doc.IsReadOnly() || doc.IsDamaged()) return failed(Status::AccessDenied(FormatString(kTextDatabaseReadOnly)));
  set->SetFilter("[sSearchName]=" + QuoteJetText(c.name));
  set->SetSort("");
  Status s = set->Requery();
  if (!s) return failed(s);
  // Any existing row with this name stops the store with AlreadyExists before a record is added.
  if (!set->IsEOF()) return Status::AlreadyExists(FormatString(kTextDuplicateSearch));
  // AddNew opens a new record whose fields are filled below; nothing is written until Update.
  if (!(s = set->AddNew())) return failed(s);
  set->m_bFindAll = c.findAll ? 1 : 0;
  set->m_sSearchName = c.name;
  set->m_eFindAllType = int32_t(c.findAllType);
  set->m_sFindAllValue = c.findAllValue;
  set->m_eFileNameType = int32_t(c.fileNameType);
  set->m_sFileNameValue = c.fileNameValue;
  set->m_eSizeType = int32_t(c.sizeType);
  // Sizes above the int32 range wrap when stored, e.g. 3000000000 is written as -1294967296, and
  // the unsigned cast in ReadSearches restores it.
  set->m_lSize = int32_t(c.size);
  set->m_lSizeHigh = int32_t(c.sizeHigh);
  set->m_eDateType = int32_t(c.dateType);
  set->m_oleDate = c.date;
  set->m_oleDateHigh = c.dateHigh;
  set->m_eVersionType = int32_t(c.versionType);
  set->m_sVersion = c.version;
  set->m_sVersionHigh = c.versionHigh;
  set->m_bReadAttrib = c.readOnly ? 1 : 0;
  set->m_bHiddenAttrib = c.hidden ? 1 : 0;
  set->m_bSystemAttrib = c.system ? 1 : 0;
  set->m_bArchived = c.archive ? 1 : 0;
  set->m_eRegistryNameType = int32_t(c.registryType);
  set->m_sRegistryName = c.registryValue;
  set->m_eINIEntryType = int32_t(c.iniType);
  set->m_sINIEntryType = c.iniValue;
  if (!(s = set->Update())) {
    // On a failed Update the pending new record is discarded, so nothing is stored.
    set->CancelUpdate();
    return failed(s);
  }
  return Status::Ok();
}
