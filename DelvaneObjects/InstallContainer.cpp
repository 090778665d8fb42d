/*
 * Records the differences of one installation as rows of the open database within one transaction,
 * and then serves as that installation's item in the tree. BeginRecording starts the transaction
 * and clears rows left under the number; the Record* methods then add one row per difference;
 * FinishRecording checks the name again, notes the snapshot's use, writes the install row and
 * commits; AbandonRecording rolls back and forgets every cached key. The first failure during
 * recording is kept in m_status: later Record* calls do nothing and the failure handler runs once.
 * After recording, the tree-item methods populate the children and load, edit and save the long
 * description.
 */
#include "DelvaneObjects/InstallContainer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "browser/Categories.h"
#include "browser/RichText.h"
#include "database/DelvaneDBDoc.h"
#include "database/ValueFormats.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "platform/FileSystem.h"
#include "talk/Messages.h"
#include "tools/Trace.h"

namespace {

// A status of the same kind with the difference it happened at in front.
Status WithContext(const Status& s, const std::string& context) {
  // The message is built for every code, but Ok comes back unchanged. kIOError, and any code this
  // switch does not list, becomes IOError. For example, NotFound("no row") with the context
  // "recording the added file C:\a\b.dll" becomes NotFound("recording the added file C:\a\b.dll:
  // no row").
  std::string message = context + ": " + s.Message();
  switch (s.GetCode()) {
    case Status::Code::kOk: return s;
    case Status::Code::kNotFound: return Status::NotFound(message);
    case Status::Code::kAccessDenied: return Status::AccessDenied(message);
    case Status::Code::kAlreadyExists: return Status::AlreadyExists(message);
    case Status::Code::kInvalidArgument: return Status::InvalidArgument(message);
    case Status::Code::kCorruption: return Status::Corruption(message);
    case Status::Code::kNotSupported: return Status::NotSupported(message);
    case Status::Code::kDiskFull: return Status::DiskFull(message);
    case Status::Code::kBusy: return Status::Busy(message);
    case Status::Code::kCancelled: return Status::Cancelled(message);
    case Status::Code::kIOError: break;
  }
  return Status::IOError(message);
}

// Directory and name are joined with one backslash, as the error messages show them.
std::string FilePath(const std::string& directory, const CFileRecord& record) {
  return directory + "\\" + std::string(record.Name());
}

// The stored text form of a value record (quoted strings, REG_EXPAND_SZ as
// bytes); "" for a key record.
std::string ValueText(const CRegValueRecord& record) {
  return FormatRegistryValue(record.Data(), record.Type(), true, false);
}

// The text a zero-terminated buffer holds: up to its first zero byte.
std::string CText(const std::string& bytes) { return bytes.substr(0, std::min(bytes.size(), bytes.find('\0'))); }

// Any value other than kAdded or kDeleted is named "modified", a combination of flags included.
const char* FlagName(unsigned flag) {
  return flag == CParentDirectoryList::kAdded ? "added" : flag == CParentDirectoryList::kDeleted ? "deleted"
                                                                                                   : "modified";
}

}  // namespace

// The directory list exists only when the document has a database; without one, BeginRecording
// refuses and every directory lookup fails.
CInstallContainer::CInstallContainer(CDelvaneDBDoc& doc, int32_t instnum, CFileSystem* fs)
    : m_doc(doc), m_instnum(instnum), m_fs(fs) {
  if (CDatabase* db = doc.GetDatabase()) m_directories = std::make_unique<CParentDirectoryList>(*db, instnum);
  AddPlaceholder();
}

// Delegates with a null file system, so ReadCurrentContents always returns false and no FileDetail
// row is ever written by such a container.
CInstallContainer::CInstallContainer(CDelvaneDBDoc& doc, int32_t instnum, std::string name)
    : CInstallContainer(doc, instnum, static_cast<CFileSystem*>(nullptr)) {
  SetName(std::move(name));
}

CInstallContainer::~CInstallContainer() {
  // A container destroyed while still recording rolls its transaction back, so leaving the scope
  // early keeps none of its rows.
  if (m_transaction) m_transaction->Rollback();
}

// ---------------------------------------------------------------------------
// Recording

Status CInstallContainer::BeginRecording() {
  // A second BeginRecording before the first one ends is refused rather than nested.
  if (m_transaction) return Status::InvalidArgument("installation " + std::to_string(m_instnum) + " is already being recorded");
  CDatabase* db = m_doc.GetDatabase();
  if (!db || !m_directories) return Status::InvalidArgument("recording an installation: no database is open");
  if (m_doc.IsReadOnly()) {
    return Status::AccessDenied(m_doc.GetPathName() + " is open read-only; no installation can be recorded in it");
  }
  // The transaction stays local until the leftover rows are gone, so m_transaction is set only
  // once a recording has really begun.
  auto transaction = std::make_unique<CTransaction>(*db);
  Status s = transaction->Begin();
  if (!s) return s;
  // Rows of this number without an install row: what an older program left
  // when it stopped halfway. They would mix with the new rows.
  if (!(s = m_doc.DeleteInstallationRows(m_instnum))) return s;  // the transaction rolls back
  m_transaction = std::move(transaction);
  // Clears an earlier failure; every Record* method returns at once while m_status is a failure.
  m_status = Status::Ok();
  return Status::Ok();
}

Status CInstallContainer::FinishRecording() {
  if (!m_transaction) return Status::InvalidArgument("installation " + std::to_string(m_instnum) + " is not being recorded");
  // Starting from m_status means a failure kept during the run is returned here, and nothing more
  // is written.
  Status s = m_status;
  // The name is checked again in the transaction that stores it, so that two
  // analyses at once cannot both take it.
  if (s) s = m_doc.CheckNameFor(GetName(), m_instnum);
  // The snapshot counts as used in the same transaction, so that a crash
  // before it is deleted cannot lead to recording it twice unasked.
  if (s && !m_snapshotIdentity.empty()) s = m_doc.NoteSnapshotUse(m_snapshotIdentity, m_instnum);
  // The install row comes last, after the name check and the snapshot note, so the number has an
  // install row only in a complete recording.
  if (s) s = WriteInstallRow();
  if (s) s = m_transaction->Commit();
  // Any failure of the chain rolls back and resets the caches; the returned status is that
  // failure, not the rollback's result.
  if (!s) {
    AbandonRecording();
    return s;
  }
  // A committed transaction is dropped without rollback, so the destructor then has nothing to
  // undo.
  m_transaction.reset();
  return Status::Ok();
}

Status CInstallContainer::AbandonRecording() {
  // Without a transaction this is a no-op returning Ok, so the analysis's failure paths may call
  // it again after FinishRecording has already abandoned.
  if (!m_transaction) return Status::Ok();
  Status s = m_transaction->Rollback();
  m_transaction.reset();
  // The rows are gone; what the container knew of them is too.
  if (CDatabase* db = m_doc.GetDatabase()) m_directories = std::make_unique<CParentDirectoryList>(*db, m_instnum);
  m_lastDirectory.clear();
  m_lastDirectoryKey = -1;
  m_lastDirectoryFlags = 0;
  m_iniLoaded = false;
  m_iniFiles.clear();
  m_iniSections.clear();
  // With -1, the next new INI file or section gets key 0.
  m_highestIniFile = m_highestIniSection = -1;
  return s;
}

void CInstallContainer::Fail(Status s, const std::string& what) {
  // Ok statuses and every failure after the first are ignored, so the reported failure is the
  // first one. In the analysis, the handler stops the progress window, so the engine sees Cancel
  // and ends the run.
  if (s || !m_status) return;
  m_status = WithContext(s, what);
  if (m_onFailure) m_onFailure();
}

// ---------------------------------------------------------------------------
// Files

Status CInstallContainer::DirectoryKey(const std::string& directory, unsigned flag, int32_t& key) {
  // Files arrive directory by directory: once a directory carries a flag, so
  // do all its ancestors, and the next file of it needs no walk.
  if (m_lastDirectoryKey != -1 && (m_lastDirectoryFlags & flag) && directory == m_lastDirectory) {
    // The cache is hit only when this very flag has already been set on the same directory. A file
    // added after a modified one in that directory still walks the list, to set kAdded.
    key = m_lastDirectoryKey;
    return Status::Ok();
  }
  Status s = TracedFindOrAdd(directory, flag, key);
  if (!s) return s;
  // A different directory starts a new flag set; the same directory gathers flags, e.g. kModified
  // then kAdded leaves both bits set.
  if (directory != m_lastDirectory || key != m_lastDirectoryKey) {
    m_lastDirectory = directory;
    m_lastDirectoryKey = key;
    m_lastDirectoryFlags = 0;
  }
  m_lastDirectoryFlags |= flag;
  return Status::Ok();
}

Status CInstallContainer::FindOrAddParentDir(std::string_view path, bool added, bool deleted, bool modified,
                                             int32_t& key) {
  unsigned flags = CParentDirectoryList::kNone;
  if (added) flags |= CParentDirectoryList::kAdded;
  if (deleted) flags |= CParentDirectoryList::kDeleted;
  if (modified) flags |= CParentDirectoryList::kModified;
  // Flags may change behind the cache.
  m_lastDirectoryKey = -1;
  return TracedFindOrAdd(path, flags, key);
}

Status CInstallContainer::TracedFindOrAdd(std::string_view path, unsigned flags, int32_t& key) {
  // Key stays -1 on every path that fails before FindOrAdd.
  key = -1;
  if (!m_directories) return Status::InvalidArgument("recording a directory: no database is open");
  // Without the file trace, the list is changed directly and no copies are made.
  if (!ProcessTrace().IsOn(TraceSwitch::kFile)) return m_directories->FindOrAdd(path, flags, key);

  // Traced: the list before and after tells what was found, added and marked.
  Status s = m_directories->Load();
  if (!s) return s;
  SENTRACK_TRACE(TraceSwitch::kFile, "Trying to FindOrAddParentDir for " + std::string(path));
  // A copy is taken, because after refers to the live entries that FindOrAdd changes.
  const std::vector<CParentDirectoryInfo> before = m_directories->Entries();
  s = m_directories->FindOrAdd(path, flags, key);
  if (!s) return s;
  const std::vector<CParentDirectoryInfo>& after = m_directories->Entries();
  char line[64];
  // An unchanged count means nothing was added, so key is that of an existing entry.
  if (after.size() == before.size()) {
    SENTRACK_TRACE(TraceSwitch::kFile, " Cool, " + std::string(path) + " was already found at pos " + std::to_string(key));
  }
  // Entries past the old count are the newly added directories, ancestors included.
  for (size_t i = before.size(); i < after.size(); ++i) {
    SENTRACK_TRACE(TraceSwitch::kFile, " Adding " + after[i].path + " at position " + std::to_string(after[i].key));
  }
  for (unsigned flag : {CParentDirectoryList::kAdded, CParentDirectoryList::kDeleted, CParentDirectoryList::kModified}) {
    if (!(flags & flag)) continue;
    std::snprintf(line, sizeof line, " Trying to set key %d to %s", key, FlagName(flag));
    SENTRACK_TRACE(TraceSwitch::kFile, line);
    for (size_t i = 0; i < after.size(); ++i) {
      auto has = [flag](const CParentDirectoryInfo& d) {
        return flag == CParentDirectoryList::kAdded ? d.added : flag == CParentDirectoryList::kDeleted ? d.deleted : d.modified;
      };
      // An entry is logged when it has the flag now and either is new or lacked it before; old and
      // new entries are matched by index.
      if (has(after[i]) && (i >= before.size() || !has(before[i]))) {
        std::snprintf(line, sizeof line, " Setting key at position %d to %s", after[i].key, FlagName(flag));
        SENTRACK_TRACE(TraceSwitch::kFile, line);
      }
    }
    std::snprintf(line, sizeof line, " Done working on %d", key);
    SENTRACK_TRACE(TraceSwitch::kFile, line);
  }
  return Status::Ok();
}

void CInstallContainer::RecordAddedFile(const std::string& directory, const CFileRecord& current) {
  // After a failure, every later difference is skipped, so the doomed transaction gets no more
  // rows.
  if (!m_status) return;
  int32_t key = -1;
  Status s = DirectoryKey(directory, CParentDirectoryList::kAdded, key);
  CDAOAddedFiles* set = m_doc.AddedFilesSet();
  // A failed directory lookup skips the row but is still reported through Fail, with the file's
  // path.
  if (s && !set) s = Status::InvalidArgument("no database is open");
  if (s) s = set->AddNew();
  if (s) {
    set->m_instnum = m_instnum;
    set->m_filename = current.Name();
    set->m_post_size = FileSizeValue(current.SizeHigh(), current.SizeLow());
    set->m_post_attrib = AttributeText(current.Attributes());
    set->m_post_date = FileDateValue(current.LastWriteTime());
    set->m_post_version = current.Version();
    set->m_parent_directory_key = key;
    set->m_post_crc = CrcText(current.Crc());
    s = set->Update();
  }
  // Each failing difference goes to Fail; only the first one is kept.
  if (!s) Fail(s, "recording the added file " + FilePath(directory, current));
}

void CInstallContainer::RecordDeletedFile(const std::string& directory, const CFileRecord& snapshot) {
  if (!m_status) return;
  int32_t key = -1;
  Status s = DirectoryKey(directory, CParentDirectoryList::kDeleted, key);
  CDAODeletedFiles* set = m_doc.DeletedFilesSet();
  if (s && !set) s = Status::InvalidArgument("no database is open");
  if (s) s = set->AddNew();
  if (s) {
    set->m_instnum = m_instnum;
    set->m_filename = snapshot.Name();
    set->m_pre_size = FileSizeValue(snapshot.SizeHigh(), snapshot.SizeLow());
    set->m_pre_attrib = AttributeText(snapshot.Attributes());
    set->m_pre_date = FileDateValue(snapshot.LastWriteTime());
    set->m_pre_version = snapshot.Version();
    set->m_parent_directory_key = key;
    set->m_pre_crc = CrcText(snapshot.Crc());
    s = set->Update();
  }
  if (!s) Fail(s, "recording the deleted file " + FilePath(directory, snapshot));
}

bool CInstallContainer::ReadCurrentContents(const std::string& path, uint64_t size, std::string& text) {
  text.clear();
  // Refused without a file system or when the listed size exceeds kMaxFileDetailBytes; false means
  // the modified file gets no FileDetail row.
  if (!m_fs || size > kMaxFileDetailBytes) return false;
  std::unique_ptr<CReadableFile> file;
  if (!m_fs->OpenForRead(path, file)) return false;
  // The text is what the file holds up to its first zero byte, at most its
  // listed size: a file that grew since the listing adds nothing.
  std::string buffer(size_t(size), '\0');
  size_t done = 0;
  while (done < buffer.size()) {
    size_t got = 0;
    // A read error partway keeps what was read and still returns true.
    if (!file->Read(buffer.data() + done, buffer.size() - done, got)) break;
    if (got == 0) break;
    done += got;
  }
  buffer.resize(done);
  // Cut at the first zero byte, so a binary file yields only its leading text.
  text = CText(buffer);
  return true;
}

void CInstallContainer::RecordModifiedFile(const std::string& directory, const CFileRecord& snapshot,
                                           const CFileRecord& current) {
  if (!m_status) return;
  const std::string path = FilePath(directory, current);
  int32_t key = -1;
  Status s = DirectoryKey(directory, CParentDirectoryList::kModified, key);
  bool detail = false;
  // Only snapshots that captured the file's old contents lead to a
  // FileDetail row; this program's snapshot writer never captures them. The
  // row names the file's directory too, so that files of the same name in
  // different directories each find their own contents.
  std::string after;
  // s still carries the directory lookup's result, and the FileDetail row needs that key.
  if (s && snapshot.HasContent() && ReadCurrentContents(path, current.Size(), after)) {
    CDAOFileDetail* set = m_doc.FileDetailSet();
    s = set ? set->AddNew() : Status::InvalidArgument("no database is open");
    if (s) {
      set->m_instnum = m_instnum;
      set->m_filename = current.Name();
      set->m_pre_copy = CText(snapshot.Content());
      set->m_post_copy = after;
      set->m_parent_directory_key = key;
      s = set->Update();
    }
    // detail is read only while s is still Ok, so m_file_detail_exists is 1 exactly when the
    // FileDetail row was stored.
    detail = true;
  }
  CDAOUpdatedFiles* set = m_doc.UpdatedFilesSet();
  if (s && !set) s = Status::InvalidArgument("no database is open");
  if (s) s = set->AddNew();
  if (s) {
    set->m_instnum = m_instnum;
    set->m_filename = current.Name();
    set->m_pre_size = FileSizeValue(snapshot.SizeHigh(), snapshot.SizeLow());
    set->m_pre_attrib = AttributeText(snapshot.Attributes());
    set->m_pre_date = FileDateValue(snapshot.LastWriteTime());
    set->m_post_size = FileSizeValue(current.SizeHigh(), current.SizeLow());
    set->m_post_attrib = AttributeText(current.Attributes());
    set->m_post_date = FileDateValue(current.LastWriteTime());
    set->m_pre_version = snapshot.Version();
    set->m_post_version = current.Version();
    set->m_parent_directory_key = key;
    set->m_file_detail_exists = detail ? 1 : 0;
    set->m_pre_crc = CrcText(snapshot.Crc());
    set->m_post_crc = CrcText(current.Crc());
    s = set->Update();
  }
  if (!s) Fail(s, "recording the modified file " + path);
}

// ---------------------------------------------------------------------------
// Registry

void CInstallContainer::RecordRegistryRow(int kind, const std::string& keyPath, const CRegValueRecord* before,
                                          const CRegValueRecord* after) {
  if (!m_status) return;
  CDAORegistryKindSet* set = nullptr;
  const char* what = "";
  // Any kind other than kAdded or kModified is written to the deleted set.
  switch (kind) {
    case CDAORegistryKindSet::kAdded: set = m_doc.AddedRegistrySet(); what = "added"; break;
    case CDAORegistryKindSet::kModified: set = m_doc.ModifiedRegistrySet(); what = "modified"; break;
    default: set = m_doc.DeletedRegistrySet(); what = "deleted"; break;
  }
  // The value's name: the snapshot's for a modified value. A key as such
  // comes as a record without a name.
  const CRegValueRecord& named = before ? *before : *after;
  Status s = set ? set->AddNew() : Status::InvalidArgument("no database is open");
  if (s) {
    set->m_instnum = m_instnum;
    set->m_parent_keyname = ParentKeyName(keyPath);
    set->m_keyname = keyPath;
    set->m_value = named.Name();
    // The missing side is stored as empty text: an added value has no precopy, a deleted one no
    // postcopy.
    set->m_precopy = before ? ValueText(*before) : std::string();
    set->m_postcopy = after ? ValueText(*after) : std::string();
    s = set->Update();  // stores the kind in update_type
  }
  if (s) return;
  // The message names a key, or a value with its key path in front.
  std::string item = named.IsKeyAsSuch() ? "key " + keyPath : "value " + keyPath + "\\" + std::string(named.Name());
  Fail(s, std::string("recording the ") + what + " registry " + item);
}

void CInstallContainer::RecordAddedValue(const std::string& keyPath, const CRegValueRecord& current) {
  RecordRegistryRow(CDAORegistryKindSet::kAdded, keyPath, nullptr, &current);
}

void CInstallContainer::RecordDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) {
  RecordRegistryRow(CDAORegistryKindSet::kDeleted, keyPath, &snapshot, nullptr);
}

void CInstallContainer::RecordModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                                            const CRegValueRecord& current) {
  RecordRegistryRow(CDAORegistryKindSet::kModified, keyPath, &snapshot, &current);
}

// ---------------------------------------------------------------------------
// INI files

Status CInstallContainer::LoadIniMaps() {
  // Loaded once per recording; AbandonRecording clears m_iniLoaded, so the next recording reads
  // again.
  if (m_iniLoaded) return Status::Ok();
  CDAOIniUpdateSet* files = m_doc.IniUpdateSet();
  CDAOIniFileSections* sections = m_doc.IniFileSectionsSet();
  if (!files || !sections) return Status::InvalidArgument("reading the INI files of an installation: no database is open");
  const std::string filter = "[instnum]=" + std::to_string(m_instnum);
  // Built in locals and moved into the members only after both queries succeed, so a failed read
  // leaves m_iniLoaded false and the maps untouched.
  std::map<std::string, int32_t> fileKeys;
  std::map<int32_t, std::string> pathOfKey;
  std::map<std::pair<std::string, std::string>, int32_t> sectionKeys;
  int32_t highestFile = -1, highestSection = -1;

  files->SetFilter(filter);
  files->SetSort("");
  Status s = files->Requery();
  for (s = s ? files->MoveFirst() : s; s && !files->IsEOF(); s = files->MoveNext()) {
    int32_t key = files->m_inifile_key;
    // emplace keeps the first row seen when a path or key repeats.
    fileKeys.emplace(files->m_inifile.Get(), key);
    pathOfKey.emplace(key, files->m_inifile.Get());
    highestFile = std::max(highestFile, key);
  }
  if (!s) return s;
  sections->SetFilter(filter);
  sections->SetSort("");
  s = sections->Requery();
  for (s = s ? sections->MoveFirst() : s; s && !sections->IsEOF(); s = sections->MoveNext()) {
    int32_t key = sections->m_inisection_key;
    auto path = pathOfKey.find(sections->m_inifile_key);
    // A section whose file key has no file row is filed under the empty path.
    sectionKeys.emplace(std::make_pair(path == pathOfKey.end() ? std::string() : path->second,
                                       sections->m_section.Get()),
                        key);
    // New keys continue after the highest keys found for this number.
    highestSection = std::max(highestSection, key);
  }
  if (!s) return s;
  m_iniFiles = std::move(fileKeys);
  m_iniSections = std::move(sectionKeys);
  m_highestIniFile = highestFile;
  m_highestIniSection = highestSection;
  m_iniLoaded = true;
  return Status::Ok();
}

void CInstallContainer::RecordIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                                      const std::string& before, const std::string& after) {
  if (!m_status) return;
  auto what = [&] { return "recording the INI item " + item + " in [" + section + "] of " + iniPath; };
  Status s = LoadIniMaps();
  if (!s) return Fail(s, what());
  // Guards the +1 below from overflowing.
  if (m_highestIniFile == INT32_MAX || m_highestIniSection == INT32_MAX) {
    return Fail(Status::Corruption("installation " + std::to_string(m_instnum) + " has no INI key left"), what());
  }

  int32_t fileKey;
  auto file = m_iniFiles.find(iniPath);
  if (file != m_iniFiles.end()) {
    fileKey = file->second;
  } else {
    // A new file gets one above the highest key; with keys 0 and 3 present, it gets 4.
    fileKey = m_highestIniFile + 1;
    CDAOIniUpdateSet& set = *m_doc.IniUpdateSet();
    if (!(s = set.AddNew())) return Fail(s, what());
    set.m_instnum = m_instnum;
    set.m_parent_directory = "";
    set.m_inifile = iniPath;
    set.m_precopy = "";
    set.m_postcopy = "";
    set.m_inifile_key = fileKey;
    if (!(s = set.Update())) return Fail(s, what());
    // The cache learns the key only after the row has been stored.
    m_iniFiles.emplace(iniPath, fileKey);
    m_highestIniFile = fileKey;
  }

  // Keyed by file and section as a pair: a path that holds ";" cannot be
  // mistaken for another file's section.
  int32_t sectionKey;
  // Paths and section names must match exactly, case included, since std::string compares bytes;
  // "Setup.ini" and "SETUP.INI" get separate rows.
  auto sectionEntry = m_iniSections.find({iniPath, section});
  if (sectionEntry != m_iniSections.end()) {
    sectionKey = sectionEntry->second;
  } else {
    sectionKey = m_highestIniSection + 1;
    CDAOIniFileSections& set = *m_doc.IniFileSectionsSet();
    if (!(s = set.AddNew())) return Fail(s, what());
    set.m_instnum = m_instnum;
    set.m_inifile_key = fileKey;
    set.m_inisection_key = sectionKey;
    set.m_section = section;
    if (!(s = set.Update())) return Fail(s, what());
    m_iniSections.emplace(std::make_pair(iniPath, section), sectionKey);
    m_highestIniSection = sectionKey;
  }

  // Every call adds a new item row; items are not merged.
  CDAOIniUpdateItemSet& set = *m_doc.IniUpdateItemSet();
  if (!(s = set.AddNew())) return Fail(s, what());
  set.m_instnum = m_instnum;
  set.m_inifile_key = fileKey;
  set.m_inisection_key = sectionKey;
  set.m_item = item;
  set.m_precopy = before;
  set.m_postcopy = after;
  if (!(s = set.Update())) Fail(s, what());
}

// ---------------------------------------------------------------------------
// The installation

Status CInstallContainer::WriteInstallRow() {
  CDelvaneDBSet* set = m_doc.InstallSet();
  if (!set) return Status::InvalidArgument("writing an installation: no database is open");
  Status s = set->AddNew();
  if (!s) return s;
  set->m_instnum = m_instnum;
  set->m_descr = GetName();
  // The name goes to m_descr and the long description to m_longdescr.
  set->m_longdescr = m_longDescription;
  return set->Update();
}

bool CInstallContainer::DeleteWithConfirm(bool ask) {
  IMessageBox& messages = m_doc.Messages();
  // With ask false, the rows are deleted without a question. Both No and a failed deletion return
  // false.
  if (ask && messages.ShowString(kTextReallyDeleteInstallation, MsgButtons::kYesNo, {GetName()}) != MsgAnswer::kYes) {
    return false;
  }
  // The deletion runs outside any recording transaction of this container.
  Status s = m_doc.DeleteInstallationRows(m_instnum);
  if (!s) {
    messages.ShowString(kTextInstallationNotDeleted, MsgButtons::kOk, {s.Message()});
    return false;
  }
  // Nothing of the installation is left to save the description into.
  m_descriptionChanged = false;
  return true;
}

// ---------------------------------------------------------------------------
// The tree item

void CInstallContainer::Populate() {
  // Populated once. A failure to read the directories is only traced, and the three children are
  // added anyway.
  if (IsPopulated()) return;
  if (m_directories) {
    Status s = LoadParentDirectories();
    if (!s) SENTRACK_TRACE(TraceSwitch::kGeneric, "the directories of installation " + std::to_string(m_instnum) +
                                                      " cannot be read: " + s.Message());
  }
  AddChild(std::make_unique<CAllFilesContainer>(*this));
  AddChild(std::make_unique<CINIFilesContainer>(*this));
  AddChild(std::make_unique<CRegistryContainer>(*this));
  OnExpand();
}

Status CInstallContainer::Rename(std::string_view name) {
  Status s = m_doc.RenameInstallation(m_instnum, name);
  if (!s) return s;
  const CDelvaneDBDoc::CInstallation* renamed = m_doc.FindInstallation(m_instnum);
  // Takes the name as the document now lists it, and the given name only when the installation is
  // not found.
  SetName(renamed ? renamed->name : std::string(name));
  return s;
}

void CInstallContainer::LoadText() {
  // A description not saved yet is the text, whatever the file holds.
  if (m_descriptionChanged) {
    SetLoaded();
    return;
  }
  CDelvaneDBSet* set = m_doc.InstallSet();
  bool found = false;
  if (set) {
    set->SetFilter("[instnum]=" + std::to_string(m_instnum));
    set->SetSort("");
    // A failed query or a missing row leaves found false, which leads to the placeholder.
    if (set->Requery() && !set->IsEOF()) {
      m_text = set->m_longdescr.Get();
      found = true;
    }
  }
  // A description without a letter in it invites the user as a missing one.
  CRichDocument doc;
  if (found) ReadRtf(m_text, doc);
  std::string plain = doc.PlainText();
  // A description whose plain text holds only blanks and line breaks counts as missing, like one
  // with no row at all.
  m_placeholder = !found || plain.find_first_not_of(" \t\r\n") == std::string::npos;
  if (m_placeholder) m_text = FormatString(kTextClickForDescription, {GetName()});
  SetLoaded();
}

void CInstallContainer::SetText(std::string text) {
  CTreeItem_DetailEdit::SetText(std::move(text));
  // Any edit, even one made to the placeholder, marks the description for saving.
  m_placeholder = false;
  m_descriptionChanged = true;
}

Status CInstallContainer::SaveText() {
  if (!m_descriptionChanged) return Status::Ok();
  CDelvaneDBSet* set = m_doc.InstallSet();
  if (!set) return Status::InvalidArgument("no database is open");
  // A damaged file is refused like a read-only one.
  if (m_doc.IsReadOnly() || m_doc.IsDamaged()) return Status::AccessDenied(m_doc.GetPathName() + " is open read-only");
  set->SetFilter("[instnum]=" + std::to_string(m_instnum));
  set->SetSort("");
  Status s = set->Requery();
  if (!s) return s;
  // The installation is gone: there is no row to keep its description.
  if (set->IsEOF()) {
    m_descriptionChanged = false;
    return Status::Ok();
  }
  if (!(s = set->Edit())) return s;
  set->m_longdescr = m_text;
  if (!(s = set->Update())) {
    // The set leaves edit mode; m_descriptionChanged stays true, so a later save tries again.
    set->CancelUpdate();
    return s;
  }
  m_descriptionChanged = false;
  return Status::Ok();
}

void CInstallContainer::RevertText() {
  m_descriptionChanged = false;
  // Unloading makes the next LoadText read the text from the file.
  Unload();
}

bool CInstallContainer::OnDeselect() {
  if (!m_descriptionChanged) return true;
  Status s = SaveText();
  if (s) return true;
  // On a failed save, the message is shown and false is returned, with the text still marked as
  // changed.
  m_doc.Messages().ShowString(kTextDescriptionNotSaved, MsgButtons::kOk, {GetName(), s.Message()});
  return false;
}
