// The rows of the change categories: which record sets each category reads,
// with which filter, and how a record becomes a row.
#include <map>
#include <optional>
#include <utility>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "database/DelvaneDBDoc.h"
#include "database/SqlQuote.h"
#include "talk/Messages.h"

namespace {

using AddSource = CDelvaneDetailReport::AddSource;

// A new record set of the document's database, opened.
template <class Set>
Status OpenSet(CDelvaneDBDoc& doc, std::unique_ptr<Set>& out) {
  CDatabase* db = doc.GetDatabase();
  // Returns before touching out, so the caller's pointer stays empty when the document has no
  // database.
  if (!db) return Status::NotSupported("the install database is not open");
  out = std::make_unique<Set>(*db);
  // The list reads its rows in order, a batch at a time.
  out->SetReadAhead(CTreeItem_DetailReport::kBatchRows);
  // The set is created and given its read-ahead before Open; if Open fails, out still holds the
  // unopened set, and every caller here returns that status without using it.
  return out->Open();
}

// A null size column becomes -1, which StoredSize turns into no size, so the cell shows empty text
// rather than 0.
CFileState StateAfter(const CDAOAddedFiles& set) {
  return {StoredSize(set.m_post_size.IsNull() ? -1 : set.m_post_size.Get()), set.m_post_attrib.Get(),
          set.m_post_date.Get(), set.m_post_version.Get(), set.m_post_crc.Get()};
}

// The state before a deletion, read from the pre columns with the same null-size rule.
CFileState StateBefore(const CDAODeletedFiles& set) {
  return {StoredSize(set.m_pre_size.IsNull() ? -1 : set.m_pre_size.Get()), set.m_pre_attrib.Get(),
          set.m_pre_date.Get(), set.m_pre_version.Get(), set.m_pre_crc.Get()};
}

// An updated record has both states: before from the pre columns, after from the post columns.
void StatesOf(const CDAOUpdatedFiles& set, CFileState& before, CFileState& after) {
  before = {StoredSize(set.m_pre_size.IsNull() ? -1 : set.m_pre_size.Get()), set.m_pre_attrib.Get(),
            set.m_pre_date.Get(), set.m_pre_version.Get(), set.m_pre_crc.Get()};
  after = {StoredSize(set.m_post_size.IsNull() ? -1 : set.m_post_size.Get()), set.m_post_attrib.Get(),
           set.m_post_date.Get(), set.m_post_version.Get(), set.m_post_crc.Get()};
}

// Added files only have an after state and deleted files only a before state; kModified, and any
// value outside the enum, gets both column sets.
EFileColumns ColumnsOfChange(EFileChange change) {
  switch (change) {
    case EFileChange::kAdded: return EFileColumns::kAfter;
    case EFileChange::kDeleted: return EFileColumns::kBefore;
    case EFileChange::kModified: break;
  }
  return EFileColumns::kBoth;
}

// A source of file rows from the table of one change.
Status MakeFileSource(CDelvaneDBDoc& doc, CInstallContainer& install, EFileChange change, EFileColumns columns,
                      bool fullPath, std::string filter, const AddSource& add) {
  // Parent directories are loaded first because each row's location is resolved from its parent
  // directory key; on failure no set is opened.
  Status s = install.LoadParentDirectories();
  if (!s) return s;
  // locate captures install by reference, and each row maker copies it, so the makers must not be
  // called after install is gone.
  auto locate = [&install](CFileRow& row, int32_t key, std::string name) {
    row.SetLocation(install.GetParentDirectoryPath(key), key, std::move(name));
  };
  // Each case keeps a raw pointer to its set before ownership moves into add. The row maker reads
  // the fields of the set's current record, so it is only right when called while the set is
  // positioned on the record of the bookmark it is given, as LoadNextBatch does.
  switch (change) {
    case EFileChange::kAdded: {
      std::unique_ptr<CDAOAddedFiles> set;
      if (!(s = OpenSet(doc, set))) return s;
      // p stays valid after the move because moving the unique_ptr hands over the same object.
      CDAOAddedFiles* p = set.get();
      add(std::move(set), std::move(filter), [p, columns, fullPath, locate](int64_t bookmark) {
        auto row = std::make_unique<CFileRow>(p, bookmark, CFileRow::ETable::kAdded, columns, fullPath);
        locate(*row, p->m_parent_directory_key.Get(), p->m_filename.Get());
        // An added file has no before state, so the before half is left default.
        row->SetStates(CFileState{}, StateAfter(*p));
        return row;
      });
      break;
    }
    case EFileChange::kDeleted: {
      std::unique_ptr<CDAODeletedFiles> set;
      if (!(s = OpenSet(doc, set))) return s;
      CDAODeletedFiles* p = set.get();
      add(std::move(set), std::move(filter), [p, columns, fullPath, locate](int64_t bookmark) {
        auto row = std::make_unique<CFileRow>(p, bookmark, CFileRow::ETable::kDeleted, columns, fullPath);
        locate(*row, p->m_parent_directory_key.Get(), p->m_filename.Get());
        // A deleted file has no after state, so the after half is left default.
        row->SetStates(StateBefore(*p), CFileState{});
        return row;
      });
      break;
    }
    case EFileChange::kModified: {
      std::unique_ptr<CDAOUpdatedFiles> set;
      if (!(s = OpenSet(doc, set))) return s;
      CDAOUpdatedFiles* p = set.get();
      add(std::move(set), std::move(filter), [p, columns, fullPath, locate](int64_t bookmark) {
        auto row = std::make_unique<CFileRow>(p, bookmark, CFileRow::ETable::kUpdated, columns, fullPath);
        locate(*row, p->m_parent_directory_key.Get(), p->m_filename.Get());
        CFileState before, after;
        StatesOf(*p, before, after);
        row->SetStates(before, after);
        // Stored contents are marked only when the detail-exists column is non-null and nonzero.
        row->SetStoredContents(!p->m_file_detail_exists.IsNull() && p->m_file_detail_exists.Get() != 0);
        return row;
      });
      break;
    }
  }
  // With no default case, a change value outside the three adds no source and still returns Ok.
  return Status::Ok();
}

}  // namespace

// ---- The report item of an installation -----------------------------------------

CDelvaneDetailReport::~CDelvaneDetailReport() = default;

// For installation 7 this gives "[instnum]=7"; narrower filters append " and ..." clauses to it.
std::string CDelvaneDetailReport::InstallationFilter() const {
  return "[instnum]=" + std::to_string(GetInstallationNumber());
}

std::string CDelvaneDetailReport::GetReportTitle() const {
  return m_install.GetLabel() + " - " + GetLabel();
}

// Starts from nothing: old sources and rows are dropped before the new sources are made. The loop
// tests s before each source, so a failed MakeSources skips every requery, and the first failing
// requery stops the rest. On failure the sources are dropped and the item is marked loaded, so
// LoadNextBatch does not try again.
Status CDelvaneDetailReport::PrepareQuery() {
  m_sources.clear();
  FreeRows();
  Status s = MakeSources(m_sources);
  for (CRowSource& source : m_sources) {
    if (!s) break;
    source.set->SetFilter(source.filter);
    source.set->SetSort("");
    s = source.set->Requery();
  }
  if (!s) {
    m_sources.clear();
    SetLoaded();
  }
  return s;
}

Status CDelvaneDetailReport::LoadNextBatch() {
  // Preparation runs only when there are neither sources nor rows, which is the state before the
  // first batch.
  if (IsLoaded()) return Status::Ok();
  if (m_sources.empty() && m_rows.empty()) {
    Status s = PrepareQuery();
    if (!s) return s;
  }
  // One lock for the whole batch.
  std::optional<CReadBatch> batch;
  // Without a database the batch reads go ahead with no lock held.
  if (CDatabase* db = GetDocument().GetDatabase()) batch.emplace(*db);
  bool done = true;
  for (CRowSource& source : m_sources) {
    if (source.done) continue;
    CRecordSet& set = *source.set;
    Status s;
    // Each source gives up to kBatchRows rows per call, so with three sources one call can add up
    // to three times kBatchRows rows.
    for (size_t n = 0; s && n < kBatchRows && !set.IsEOF(); ++n) {
      int64_t bookmark = 0;
      s = set.GetBookmark(bookmark);
      // The row is made before MoveNext, while the set still stands on the bookmarked record that
      // the row maker reads.
      if (s) m_rows.push_back(source.make(bookmark));
      if (s) s = set.MoveNext();
    }
    // Any read failure marks the item loaded and returns at once; the rows read so far stay in the
    // list.
    if (!s) {
      SetLoaded();
      return s;
    }
    // The item becomes loaded only once every source has reached its end.
    source.done = set.IsEOF();
    done = done && source.done;
  }
  if (done) SetLoaded();
  return Status::Ok();
}

Status CDelvaneDetailReport::CheckWritable() const {
  CDelvaneDBDoc& doc = GetDocument();
  // NotSupported when the database is not open; AccessDenied, naming the file, when it is
  // read-only or damaged.
  if (!doc.IsOpen()) return Status::NotSupported("the install database is not open");
  if (doc.IsReadOnly() || doc.IsDamaged())
    return Status::AccessDenied(doc.GetPathName() + ": " + FormatString(kTextDatabaseReadOnly));
  return Status::Ok();
}

Status CDelvaneDetailReport::DeleteRow(size_t index) {
  Status s = CheckWritable();
  // The base deletion runs only after the write check passes; otherwise the check's status is
  // returned.
  return s ? CTreeItem_DetailReport::DeleteRow(index) : s;
}

// ---- Files -----------------------------------------------------------------------

Status CAllFilesContainer::MakeSources(std::vector<CRowSource>& sources) {
  // Sources are added in the order added, deleted, modified, all with full paths and both column
  // sets. The first failure returns at once, and the sources added before it stay in the vector.
  for (EFileChange change : {EFileChange::kAdded, EFileChange::kDeleted, EFileChange::kModified}) {
    Status s = MakeFileSource(GetDocument(), GetInstallation(), change, EFileColumns::kBoth, true,
                              InstallationFilter(), Adder(sources));
    if (!s) return s;
  }
  return Status::Ok();
}

// The columns follow m_change through the same mapping MakeSources uses, so headings and cells
// agree.
const std::vector<CListColumn>& CFilesContainer::GetColumns() const { return FileColumns(ColumnsOfChange(m_change)); }

Status CFilesContainer::MakeSources(std::vector<CRowSource>& sources) {
  return MakeFileSource(GetDocument(), GetInstallation(), m_change, ColumnsOfChange(m_change), true,
                        InstallationFilter(), Adder(sources));
}

const std::vector<CListColumn>& CDirContainer::GetColumns() const { return FileColumns(ColumnsOfChange(m_change)); }

// Rows show bare file names (no full path), and the filter is narrowed to one directory; for
// installation 7 and key 12 it reads "[instnum]=7 and [parent_directory_key]=12".
Status CDirContainer::MakeSources(std::vector<CRowSource>& sources) {
  return MakeFileSource(GetDocument(), GetInstallation(), m_change, ColumnsOfChange(m_change), false,
                        InstallationFilter() + " and [parent_directory_key]=" + std::to_string(m_key),
                        Adder(sources));
}

// ---- Registry ---------------------------------------------------------------------

namespace {

// kModified, kAll and any value outside the enum all get both the before and after columns.
ERegistryColumns RegistryColumnsOf(ERegistryChange change) {
  switch (change) {
    case ERegistryChange::kAdded: return ERegistryColumns::kAfter;
    case ERegistryChange::kDeleted: return ERegistryColumns::kBefore;
    case ERegistryChange::kModified:
    case ERegistryChange::kAll: break;
  }
  return ERegistryColumns::kBoth;
}

// Set must convert to CDAORegistryUpdateSet, since every row is read through that base pointer
// whichever table is opened.
template <class Set>
Status AddRegistrySource(CDelvaneDBDoc& doc, ERegistryColumns columns, std::string filter, const AddSource& add) {
  std::unique_ptr<Set> set;
  Status s = OpenSet(doc, set);
  if (!s) return s;
  CDAORegistryUpdateSet* p = set.get();
  // The row copies the update type, key name, value name and the pre and post copies of the
  // current record.
  add(std::move(set), std::move(filter), [p, columns](int64_t bookmark) {
    auto row = std::make_unique<CRegistryRowBase>(p, bookmark, columns);
    row->SetValues(p->m_update_type.Get(), p->m_keyname.Get(), p->m_value.Get(), p->m_precopy.Get(),
                   p->m_postcopy.Get());
    return row;
  });
  return Status::Ok();
}

}  // namespace

const std::vector<CListColumn>& CRegistryBase::GetColumns() const {
  return RegistryColumns(RegistryColumnsOf(m_change));
}

// Only the first row is checked; with no rows, or a first row that is not a registry row, the
// answer is false. A kAfter row always reports kNoPreData.
bool CRegistryBase::HasPreState() const {
  const auto* row = dynamic_cast<const CRegistryRowBase*>(GetRow(0));
  return row && row->GetPreData() != kNoPreData;
}

// The same first-row check for the post state; a kBefore row always reports kNoPostData.
bool CRegistryBase::HasPostState() const {
  const auto* row = dynamic_cast<const CRegistryRowBase*>(GetRow(0));
  return row && row->GetPostData() != kNoPostData;
}

Status CRegistryBase::MakeSources(std::vector<CRowSource>& sources) {
  std::string filter = InstallationFilter();
  const std::string root = GetRootKeyFilter();
  // The root key is quoted as Jet text before it is appended; an empty root adds no clause.
  if (!root.empty()) filter += " and [parent_keyname]=" + QuoteJetText(root);
  const ERegistryColumns columns = RegistryColumnsOf(m_change);
  switch (m_change) {
    case ERegistryChange::kAdded:
      return AddRegistrySource<CDAOAddedRegistrySet>(GetDocument(), columns, filter, Adder(sources));
    case ERegistryChange::kDeleted:
      return AddRegistrySource<CDAODeletedRegistrySet>(GetDocument(), columns, filter, Adder(sources));
    case ERegistryChange::kModified:
      return AddRegistrySource<CDAOModifiedRegistrySet>(GetDocument(), columns, filter,
                                                        Adder(sources));
    // kAll, and any value outside the enum, opens the base CDAORegistryUpdateSet.
    case ERegistryChange::kAll: break;
  }
  return AddRegistrySource<CDAORegistryUpdateSet>(GetDocument(), columns, filter, Adder(sources));
}

std::string CRegistryKeyContainer::GetReportTitle() const {
  const CTreeItem* category = GetParent();
  // The category's label sits between the installation label and the root key only when there is a
  // parent item.
  return GetInstallation().GetLabel() + " - " + (category ? category->GetLabel() + " - " : std::string()) + m_rootKey;
}

// ---- INI files ---------------------------------------------------------------------

namespace {

// The rows of IniUpdateItem under filter, with the names of their files and
// sections.
Status AddIniSource(CDelvaneDBDoc& doc, CInstallContainer& install, EIniColumns columns, std::string filter,
                    const AddSource& add) {
  // The INI maps are loaded first because every row takes its file and section names from them.
  Status s = install.LoadIniMaps();
  if (!s) return s;
  // The maps are shared through shared_ptr, so each copy of the row maker uses the same ones. They
  // are filled once here, when the source is made.
  auto files = std::make_shared<std::map<int32_t, std::string>>();
  auto sections = std::make_shared<std::map<std::pair<int32_t, int32_t>, std::string>>();
  // Inverts path-to-key into key-to-path; if two paths share a key, the later one wins.
  for (const auto& [path, key] : install.IniFileKeys()) (*files)[key] = path;
  // Each section is keyed by its file's key and its own key; a section whose file path is not
  // among the file keys is stored under file key -1.
  for (const auto& [place, key] : install.IniSectionKeys()) {
    auto file = install.IniFileKeys().find(place.first);
    (*sections)[{file == install.IniFileKeys().end() ? -1 : file->second, key}] = place.second;
  }
  std::unique_ptr<CDAOIniUpdateItemSet> set;
  if (!(s = OpenSet(doc, set))) return s;
  CDAOIniUpdateItemSet* p = set.get();
  add(std::move(set), std::move(filter), [p, columns, files, sections](int64_t bookmark) {
    auto row = std::make_unique<CIniRow>(p, bookmark, columns);
    const int32_t fileKey = p->m_inifile_key.Get();
    const int32_t sectionKey = p->m_inisection_key.Get();
    auto file = files->find(fileKey);
    // A file or section key that is not in the maps gives an empty name instead of failing the
    // row.
    auto section = sections->find({fileKey, sectionKey});
    row->SetValues(file == files->end() ? std::string() : file->second,
                   section == sections->end() ? std::string() : section->second, p->m_item.Get(),
                   p->m_precopy.Get(), p->m_postcopy.Get());
    return row;
  });
  return Status::Ok();
}

}  // namespace

Status CINIFilesContainer::MakeSources(std::vector<CRowSource>& sources) {
  // All files and sections of the installation, with every INI column.
  return AddIniSource(GetDocument(), GetInstallation(), EIniColumns::kAll, InstallationFilter(),
                      Adder(sources));
}

Status CINIFileContainer::MakeSources(std::vector<CRowSource>& sources) {
  // One file's items, so the file-name column is left out.
  return AddIniSource(GetDocument(), GetInstallation(), EIniColumns::kFile,
                      InstallationFilter() + " and [inifile_key]=" + std::to_string(m_fileKey),
                      Adder(sources));
}

Status CINISectionContainer::MakeSources(std::vector<CRowSource>& sources) {
  // One section of one file, so both the file and the section columns are left out.
  return AddIniSource(GetDocument(), GetInstallation(), EIniColumns::kSection,
                      InstallationFilter() + " and [inifile_key]=" + std::to_string(m_fileKey) +
                          " and [inisection_key]=" + std::to_string(m_sectionKey),
                      Adder(sources));
}
