// New and edited rows of the file and registry lists, and files dropped on
// a list: stored in the install database, then shown.
#include <optional>
#include <utility>

#include "DelvaneObjects/InstallContainer.h"
#include "browser/Categories.h"
#include "database/DelvaneDBDoc.h"
#include "database/ValueFormats.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/LoopGuard.h"
#include "platform/VersionInfo.h"
#include "platform/WinPath.h"
#include "talk/Messages.h"

// ---- Rows of the item's record sets ------------------------------------------------

CDelvaneDetailReport::CRowSource* CDelvaneDetailReport::SourceOf(const std::string& table) {
  // Returns the first of the item's record sets that reads the table, matched by exact name, or
  // null when none does.
  for (CRowSource& source : m_sources)
    if (source.set->GetTableName() == table) return &source;
  return nullptr;
}

// The row is built only once the set stands on the bookmarked record. When the move fails, m_rows
// is unchanged and the failing status is returned.
Status CDelvaneDetailReport::AppendRecordRow(CRowSource& source, int64_t bookmark) {
  Status s = source.set->SetBookmark(bookmark);
  if (s) m_rows.push_back(source.make(bookmark));
  return s;
}

// Replaces the row at index with one rebuilt from its record, found through the source whose set
// is the very set the row points at. The old row object is destroyed, so a caller's pointer to it
// is stale afterwards.
Status CDelvaneDetailReport::RereadRow(size_t index) {
  auto* row = dynamic_cast<CDelvaneListRow*>(GetRow(index));
  if (!row) return Status::InvalidArgument("no such row");
  for (CRowSource& source : m_sources) {
    if (source.set.get() != row->GetRecordSet()) continue;
    const int64_t bookmark = row->GetBookmark();
    Status s = source.set->SetBookmark(bookmark);
    if (s) m_rows[index] = source.make(bookmark);
    return s;
  }
  return Status::NotFound("the row's record set is gone");
}

// ---- Files ---------------------------------------------------------------------------

namespace {

// -1 means no size; any other size keeps its low 32 bits read as signed, the inverse of
// StoredSize. For example, 3,000,000,000 bytes are stored as -1,294,967,296. CheckFileEntry's
// bound keeps a size from storing -1.
int32_t StoredSizeOf(const CFileState& state) {
  return state.size ? int32_t(uint32_t(*state.size)) : -1;
}

// Fills the post_ fields. It is a template so one body serves every set class that has those
// fields (added and updated files).
template <class Set>
void StoreAfter(Set& set, const CFileState& state) {
  set.m_post_size = StoredSizeOf(state);
  set.m_post_attrib = state.attrib;
  set.m_post_date = state.date;
  set.m_post_version = state.version;
  set.m_post_crc = state.crc;
}

// Fills the pre_ fields, for the deleted and updated file sets.
template <class Set>
void StoreBefore(Set& set, const CFileState& state) {
  set.m_pre_size = StoredSizeOf(state);
  set.m_pre_attrib = state.attrib;
  set.m_pre_date = state.date;
  set.m_pre_version = state.version;
  set.m_pre_crc = state.crc;
}

// The change of the table a row was read from, and the update type of a change.
EFileChange ChangeOfTable(CFileRow::ETable table) {
  return table == CFileRow::ETable::kDeleted   ? EFileChange::kDeleted
         : table == CFileRow::ETable::kUpdated ? EFileChange::kModified
                                               : EFileChange::kAdded;
}

int UpdateOf(EFileChange change) {
  return change == EFileChange::kDeleted    ? CFileEntry::kDeleted
         : change == EFileChange::kModified ? CFileEntry::kModified
                                            : CFileEntry::kAdded;
}

// Any number other than deleted or modified is taken as added.
EFileChange ChangeOf(int update) {
  return update == CFileEntry::kDeleted    ? EFileChange::kDeleted
         : update == CFileEntry::kModified ? EFileChange::kModified
                                           : EFileChange::kAdded;
}

// These names are what SourceOf compares against a set's table name. Modified, and any value
// outside the enumeration, falls through to "updated_files".
const char* TableOf(EFileChange change) {
  switch (change) {
    case EFileChange::kAdded: return "added_files";
    case EFileChange::kDeleted: return "deleted_files";
    case EFileChange::kModified: break;
  }
  return "updated_files";
}

// The fields every file table has: instnum (of a new row), name, directory.
template <class Set>
Set& StorePlace(CRecordSet& set, const CFileEntry& entry, int32_t key, int32_t newInstnum) {
  // The cast is unchecked, so the caller must pass a set of the class that belongs to the change.
  auto& s = static_cast<Set&>(set);
  // A negative number marks an edit, which keeps the row's installation.
  if (newInstnum >= 0) s.m_instnum = newInstnum;
  s.m_filename = entry.name;
  s.m_parent_directory_key = key;
  return s;
}

// Stores the entry's fields in the row being added (newInstnum >= 0) or
// edited of the set that belongs to the change.
void StoreFile(CRecordSet& set, EFileChange change, const CFileEntry& entry, int32_t key, int32_t newInstnum) {
  // Both states are converted, though an added or deleted file stores only one of them.
  const CFileState before = FileStateOf(entry.before);
  const CFileState after = FileStateOf(entry.after);
  switch (change) {
    case EFileChange::kAdded: StoreAfter(StorePlace<CDAOAddedFiles>(set, entry, key, newInstnum), after); break;
    case EFileChange::kDeleted: StoreBefore(StorePlace<CDAODeletedFiles>(set, entry, key, newInstnum), before); break;
    case EFileChange::kModified: {
      auto& s = StorePlace<CDAOUpdatedFiles>(set, entry, key, newInstnum);
      StoreBefore(s, before);
      StoreAfter(s, after);
      // A new modified file starts with no stored contents. An edit leaves the field as it was.
      if (newInstnum >= 0) s.m_file_detail_exists = 0;
      break;
    }
  }
}

template <class Set>
Status OpenTable(CDelvaneDBDoc& doc, std::unique_ptr<CRecordSet>& out) {
  // Without an open database there is nothing to add to.
  CDatabase* db = doc.GetDatabase();
  if (!db) return Status::NotSupported("the install database is not open");
  auto set = std::make_unique<Set>(*db);
  set->SetFilter("[instnum]=-1");  // selects nothing: the set only adds
  Status s = set->Open();
  // out takes the set even when Open fails. Callers return that status, and the pointer then frees
  // the set.
  out = std::move(set);
  return s;
}

}  // namespace

// A blank entry for an added file.
CFileEntry CFileBase::NewFileEntry() const { return CFileEntry{}; }

CFileEntry CFilesContainer::NewFileEntry() const {
  CFileEntry entry;
  entry.update = UpdateOf(m_change);
  return entry;
}

// A bare drive path such as "C:" gets its backslash, so the preset directory passes
// CheckFileEntry's form check.
CFileEntry CDirContainer::NewFileEntry() const {
  CFileEntry entry;
  entry.update = UpdateOf(m_change);
  entry.directory = m_path.size() == 2 ? m_path + "\\" : m_path;
  return entry;
}

// Every row is loaded before the new record is written, so the new row is appended after all the
// others.
Status CFileBase::SaveNewFile(const CFileEntry& entry) {
  Status s = CheckWritable();
  if (s) s = LoadAll();
  if (!s) return s;
  const EFileChange change = ChangeOf(entry.update);
  int32_t key = -1;
  // Gets the key of the file's directory, telling FindOrAddParentDir which of the three changes
  // the file is.
  s = GetInstallation().FindOrAddParentDir(entry.directory, change == EFileChange::kAdded,
                                           change == EFileChange::kDeleted, change == EFileChange::kModified, key);
  if (!s) return s;
  // Through the list's own set when it shows the file (the new record joins
  // its rows), else through a set that only adds.
  CRowSource* source = ShowsFile(change, key) ? SourceOf(TableOf(change)) : nullptr;
  // Lives only until the method returns, so a set that only adds closes with it.
  std::unique_ptr<CRecordSet> adder;
  if (!source) {
    switch (change) {
      case EFileChange::kAdded: s = OpenTable<CDAOAddedFiles>(GetDocument(), adder); break;
      case EFileChange::kDeleted: s = OpenTable<CDAODeletedFiles>(GetDocument(), adder); break;
      case EFileChange::kModified: s = OpenTable<CDAOUpdatedFiles>(GetDocument(), adder); break;
    }
    if (!s) return s;
  }
  CRecordSet& set = source ? *source->set : *adder;
  s = set.AddNew();
  if (!s) return s;
  // A non-negative installation number makes StorePlace write instnum, since this is a new record.
  StoreFile(set, change, entry, key, GetInstallationNumber());
  s = set.Update();
  // Only a record added through the list's own set joins the rows, located by the bookmark Update
  // just wrote.
  if (s && source) s = AppendRecordRow(*source, set.GetLastModifiedBookmark());
  return s;
}

// A row that is not a file row gives a blank added entry.
CFileEntry CFileBase::FileEntryOfRow(size_t index) const {
  CFileEntry entry;
  const auto* row = dynamic_cast<const CFileRow*>(GetRow(index));
  if (!row) return entry;
  entry.update = UpdateOf(ChangeOfTable(row->GetTable()));
  std::string dir = row->GetDirectory();
  // Stored directories end in a backslash. It is dropped except on a root, so "C:\Apps\" becomes
  // "C:\Apps" while "C:\" stays and still passes the form check.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  entry.directory = dir;
  entry.name = row->GetName();
  entry.before = EntryStateOf(row->Before());
  entry.after = EntryStateOf(row->After());
  return entry;
}

Status CFileBase::SaveEditedFile(size_t index, const CFileEntry& entry) {
  Status s = CheckWritable();
  if (!s) return s;
  auto* row = dynamic_cast<CFileRow*>(GetRow(index));
  if (!row) return Status::InvalidArgument("no such row");
  // The change comes from the row's table, not from entry.update, so an edit never moves a file to
  // another table.
  const EFileChange change = ChangeOfTable(row->GetTable());
  int32_t key = row->GetDirectoryKey();
  std::string oldDir = row->GetDirectory();
  if (oldDir.size() > 3 && oldDir.back() == '\\') oldDir.pop_back();
  // The directory is looked up again only when it changed (ignoring case) or when the row had no
  // known key.
  if (!EqualsNoCase(oldDir, entry.directory) || key < 0) {
    s = GetInstallation().FindOrAddParentDir(entry.directory, change == EFileChange::kAdded,
                                             change == EFileChange::kDeleted, change == EFileChange::kModified, key);
    if (!s) return s;
  }
  CRecordSet& set = *row->GetRecordSet();
  s = set.SetBookmark(row->GetBookmark());
  if (s) s = set.Edit();
  if (!s) return s;
  // -1 leaves the record's instnum as it was.
  StoreFile(set, change, entry, key, -1);
  s = set.Update();
  // Rebuilds the row from what was stored. The row pointer above is invalid after this call.
  return s ? RereadRow(index) : s;
}

// ---- Dropped files -------------------------------------------------------------------

Status CFileBase::AddDroppedFile(const std::string& hostPath) {
  CTreeItem_DetailReport::AddDroppedFile(hostPath);
  // Both the drop lister and the path converter are needed: the host path is turned into a Windows
  // path first.
  if (!m_dropFiles || !m_windowsPathOf) return Status::NotSupported("files cannot be dropped here");
  std::string winPath;
  Status s = m_windowsPathOf(hostPath, winPath);
  if (!s) return s;
  // Found the way a listing finds it, with its identity for the loop guard.
  FindData data;
  std::unique_ptr<CFindFile> find;
  s = m_dropFiles->FindFirst(winPath, find, data);
  if (!s) return s;
  // The identity of the find handle becomes the dropped item's identity, so a dropped folder is
  // entered in the loop guard too.
  return AddDroppedWindowsPath(winPath, data, find->Identity());
}

Status CFileBase::AddDroppedWindowsPath(const std::string& winPath, const FindData& data, const FileIdentity& identity) {
  // The file itself, then (for a folder) everything below it, each folder
  // once however links lead back to it.
  struct Pending {
    std::string path;
    FindData data;
    std::optional<FileIdentity> identity;  // of a folder found in a listing
  };
  CLoopGuard guard;
  // Works depth-first from an explicit stack, saving each item as an added file before listing it
  // when it is a folder.
  std::vector<Pending> stack{{winPath, data, identity}};
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    CFileEntry entry;
    entry.update = CFileEntry::kAdded;
    // The parent path becomes the directory; a drive root "C:" gets its backslash to pass the form
    // check.
    entry.directory = std::string(WinDirName(item.path));
    if (entry.directory.size() == 2) entry.directory += '\\';  // a drive's root
    entry.name = std::string(WinBaseName(item.path));
    CFileState after;
    const bool isDir = (item.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Joins the two 32-bit halves into the full size.
    after.size = uint64_t(item.data.nFileSizeHigh) << 32 | item.data.nFileSizeLow;
    after.date = FileDateValue(item.data.ftLastWriteTime);
    // A folder is stored with the attribute "D" only; a file keeps only the attribute bits that
    // the mask selects.
    after.attrib = isDir ? "D" : AttributeText(item.data.dwFileAttributes & 0x27);
    if (!isDir) {
      std::unique_ptr<CReadableFile> file;
      VersionInfo version;
      // Reads the FileVersion string of one version block and falls back to a second block when it
      // is missing or empty. A file without version information keeps an empty version.
      if (m_dropFiles->OpenForRead(item.path, file) && ReadVersionInfo(*file, item.path, version)) {
        const std::string* text = version.FindString("040904E4", "FileVersion");
        if (!text || text->empty()) text = version.FindString("040904B0", "FileVersion");
        if (text) after.version = *text;
      }
    }
    entry.after = EntryStateOf(after);
    entry.after.date = DateCellText(after.date);
    // Each item is checked as the dialog's OK would check it. The first failure ends the whole
    // drop with the item's path prefixed, while items saved before it stay stored.
    Status s = CheckFileEntry(entry);
    if (s) s = SaveNewFile(entry);
    if (!s) return s.Prefixed(item.path);
    // Each item found below the dropped path is also passed to the base class, as the dropped path
    // itself was.
    if (item.path != winPath) CTreeItem_DetailReport::AddDroppedFile(item.path);
    // Only folders are listed, and a folder whose identity the guard has already entered is
    // skipped, so links that lead back are not followed again.
    if (!isDir || (item.identity && !guard.Enter(*item.identity))) continue;
    std::unique_ptr<CFindFile> find;
    FindData child;
    // A folder that cannot be listed is skipped without an error.
    if (!m_dropFiles->FindFirst(JoinWinPath(item.path, "*"), find, child)) continue;
    std::vector<Pending> children;
    do {
      const std::string name = child.cFileName;
      // Names starting with a full stop are skipped; this drops "." and "..", and also any other
      // name with that start.
      if (name.empty() || name[0] == '.') continue;
      children.push_back({JoinWinPath(item.path, name), child, find->Identity()});
    } while (find->Next(child));
    // Children are pushed in reverse, so they are taken in listing order: for a, b, c the stack
    // ends c, b, a and a comes next.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return Status::Ok();
}

// ---- Registry ---------------------------------------------------------------------------

CRegistryEntry CRegistryBase::NewRegistryEntry() const {
  // A list filtered to one root offers that root; otherwise the first root key is offered.
  CRegistryEntry entry;
  entry.root = GetRootKeyFilter().empty() ? kEntryRootKeys[0] : GetRootKeyFilter();
  // Sides that the change has get string data and the rest stay none. In the all-changes list, a
  // new value therefore starts as added.
  if (m_change == ERegistryChange::kAdded || m_change == ERegistryChange::kModified || m_change == ERegistryChange::kAll)
    entry.after.type = ERegistryDataType::kString;
  if (m_change == ERegistryChange::kDeleted || m_change == ERegistryChange::kModified)
    entry.before.type = ERegistryDataType::kString;
  return entry;
}

Status CRegistryBase::SaveNewValue(const CRegistryEntry& entry) {
  Status s = CheckWritable();
  if (s) s = LoadAll();
  if (!s) return s;
  // A value needs a key below the root.
  if (entry.keyName.empty()) return Status::InvalidArgument(FormatString(kTextNoKeyName));
  std::string pre, post;
  // Both sides are joined before anything is written, so a bad data field stops the save without
  // touching the database.
  if (!(s = JoinRegistryData(entry.before, pre)) || !(s = JoinRegistryData(entry.after, post))) return s;
  // The change's number serves as update_type (1 added, 2 modified, 3 deleted). In the all-changes
  // list it is derived: no before data gives 1, no after data gives 3, and both give 2.
  int kind = int(m_change);
  if (m_change == ERegistryChange::kAll)
    kind = entry.before.type == ERegistryDataType::kNone   ? 1
           : entry.after.type == ERegistryDataType::kNone ? 3
                                                           : 2;
  // The side that the kind does not have is stored empty, whatever its field held.
  if (kind == 1) pre.clear();
  if (kind == 3) post.clear();
  CRowSource* source = Sources().empty() ? nullptr : &Sources().front();
  // The new record joins the list only when the list has a set and shows every root or this root,
  // compared ignoring case.
  const bool shown = source && (GetRootKeyFilter().empty() || EqualsNoCase(GetRootKeyFilter(), entry.root));
  std::unique_ptr<CRecordSet> adder;
  if (!shown) {
    if (!(s = OpenTable<CDAORegistryUpdateSet>(GetDocument(), adder))) return s;
  }
  auto& set = static_cast<CDAORegistryUpdateSet&>(shown ? *source->set : *adder);
  if (!(s = set.AddNew())) return s;
  set.m_instnum = GetInstallationNumber();
  set.m_parent_keyname = entry.root;
  // The full key is stored, with the root again as the parent key name.
  set.m_keyname = entry.FullKey();
  set.m_value = entry.valueName;
  set.m_precopy = pre;
  set.m_postcopy = post;
  set.m_update_type = kind;
  s = set.Update();
  if (s && shown) s = AppendRecordRow(*source, set.GetLastModifiedBookmark());
  return s;
}

Status CRegistryBase::SaveEditedValue(size_t index, const CRegistryEntry& entry) {
  Status s = CheckWritable();
  if (!s) return s;
  auto* row = dynamic_cast<CRegistryRowBase*>(GetRow(index));
  if (!row) return Status::InvalidArgument("no such row");
  std::string pre, post;
  if (!(s = JoinRegistryData(entry.before, pre)) || !(s = JoinRegistryData(entry.after, post))) return s;
  // Edits go through the row's own set, at its bookmark.
  auto& set = static_cast<CDAORegistryUpdateSet&>(*row->GetRecordSet());
  s = set.SetBookmark(row->GetBookmark());
  if (s) s = set.Edit();
  if (!s) return s;
  // An edit changes the value name and data only; the key and the change kind stay as stored.
  set.m_value = entry.valueName;
  // An added row never gets before data and a deleted row never gets after data, so those fields
  // keep what was stored.
  if (row->GetChangeKind() != 1) set.m_precopy = pre;
  if (row->GetChangeKind() != 3) set.m_postcopy = post;
  s = set.Update();
  // Rebuilds the row from its record, so the list shows what was stored.
  return s ? RereadRow(index) : s;
}
