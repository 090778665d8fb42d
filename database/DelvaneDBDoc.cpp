#include "database/DelvaneDBDoc.h"

#include "database/InstallName.h"

#include <algorithm>
#include <cerrno>

#include "database/InstallSchema.h"
#include "database/ParentDirectoryList.h"
#include "database/SqlQuote.h"
#include "talk/ProgressWindow.h"
#include "platform/CaseFold.h"
#include "platform/Prefix.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

// Which snapshot each installation was recorded from (its identity), so that
// a snapshot is not recorded twice by mistake.
constexpr char kSnapshotUsesTable[] = "SnapshotUses";

// What text 50031 names as the source of an error.
constexpr char kErrorSource[] = "Sentrack";
// Line 1 of the first conversion step (a fixed text of the program).
constexpr char kConvertingRegistryUpdates[] = "Converting Registry Updates";
// Every this many rows a conversion step advances the progress bar.
constexpr int kRowsPerStep = 500;

// One conversion of an older file to the current format, inside the
// caller's transaction. Each step runs when the version is its starting
// version and ends by writing its own version into dbver, so a file passes
// through every later step.
class CConversion {
 public:
  CConversion(CDatabase& db, IProgressWindow* progress) : m_db(db), m_progress(progress) {}

  // Runs the steps from version; stepsRun tells how many ran.
  Status Run(std::string version, int& stepsRun) {
    stepsRun = 0;
    struct Step {
      const char* from;
      const char* to;
      Status (CConversion::*work)();
    };
    static const Step kSteps[] = {
        {"1.1", "1.1f", &CConversion::RegistryUpdateTypes},
        {"1.1f", "1.1g", &CConversion::FileNamesWithoutDirectory},
        {"1.1g", "1.1h", &CConversion::RegistryValueNames},
        {"1.1h", "1.1i", &CConversion::RegistryMemoColumns},
        {"1.1i", kDatabaseVersion, &CConversion::DirectoryTree},
    };
    for (const Step& step : kSteps) {
      if (version != step.from) continue;
      Status s = (this->*step.work)();
      if (s) s = WriteVersion(step.to);
      if (!s) return s;
      version = step.to;
      ++stepsRun;
    }
    return Status::Ok();
  }

 private:
  void SetLine(const std::string& text) {
    if (m_progress) m_progress->SetLine(1, text);
  }

  // Counts a processed row; every 500 rows the bar moves and Cancel is asked.
  Status CountRow() {
    if (++m_rows % kRowsPerStep != 0 || !m_progress) return Status::Ok();
    m_progress->StepIt();
    if (m_progress->IsCancelled()) return Status::Cancelled("the conversion of " + m_db.GetPath() + " was cancelled");
    return Status::Ok();
  }

  // Calls work for every row of the table, with the row current in a set
  // that reads and writes all its columns.
  Status ForEachRow(const std::string& table, const std::function<Status(CRecordSet&)>& work) {
    CRecordSet set(m_db);
    Status s = set.Open("select * from " + table);
    if (!s) return s;
    for (s = set.MoveFirst(); s && !set.IsEOF(); s = set.MoveNext()) {
      if (!(s = work(set)) || !(s = CountRow())) return s;
    }
    return s;
  }

  static Status Text(CRecordSet& set, const char* column, std::string& text) {
    CDBValue value;
    Status s = set.GetFieldValue(column, value);
    if (!s) return s;
    text = value.AsText();
    TrimRight(text);
    return Status::Ok();
  }

  Status SetFields(CRecordSet& set, std::initializer_list<std::pair<const char*, CDBValue>> fields) {
    Status s = set.Edit();
    for (const auto& [column, value] : fields) {
      if (s) s = set.SetFieldValue(column, value);
    }
    if (s) return set.Update();
    set.CancelUpdate();
    return s;
  }

  bool HasColumn(const std::string& table, const char* column) {
    CTableDef def;
    if (!m_db.GetTableDef(table, def)) return false;
    for (const CFieldDef& f : def.fields) {
      if (EqualsNoCase(f.name, column)) return true;
    }
    return false;
  }

  // Adds a column unless the file has it already (a file that was converted
  // by hand, or halfway by a program that did not use a transaction).
  Status AddField(const std::string& table, CFieldDef field) {
    if (HasColumn(table, field.name.c_str())) return Status::Ok();
    return m_db.AddField(table, field);
  }

  Status CreateTableIfMissing(const CTableDef& def) {
    CTableDef existing;
    Status s = m_db.GetTableDef(def.name, existing);
    if (s) return Status::Ok();
    if (!s.IsNotFound()) return s;
    return m_db.CreateTable(def);
  }

  Status WriteVersion(const char* version) {
    CDAODBVer dbver(m_db);
    Status s = dbver.Open();
    if (s) s = dbver.MoveFirst();
    if (s && dbver.IsEOF()) s = Status::Corruption(m_db.GetPath() + ": table dbver has no row");
    if (s) s = dbver.Edit();
    if (!s) return s;
    dbver.m_version = version;
    return dbver.Update();
  }

  // 1.1 -> 1.1f: the kind of each registry row, from which of its values is
  // empty ("NULL" counts as empty).
  Status RegistryUpdateTypes() {
    SetLine(kConvertingRegistryUpdates);
    // A file that has the column already keeps it; the rows are set anew.
    AddField("RegistryUpdate", {"update_type", FieldType::kLong, 0});
    return ForEachRow("RegistryUpdate", [this](CRecordSet& set) {
      std::string before, after;
      Status s = Text(set, "precopy", before);
      if (s) s = Text(set, "postcopy", after);
      if (!s) return s;
      bool noBefore = before.empty() || before == "NULL";
      bool noAfter = after.empty() || after == "NULL";
      int kind = noBefore && !noAfter ? 1 : !noBefore && noAfter ? 3 : 2;
      return SetFields(set, {{"update_type", CDBValue::Long(kind)}});
    });
  }

  // 1.1f -> 1.1g: file names lose the directory they were stored with.
  Status FileNamesWithoutDirectory() {
    SetLine(FormatString(kTextConvertingFiles));
    for (const char* table : {"added_files", "updated_files", "deleted_files"}) {
      Status s = ForEachRow(table, [this](CRecordSet& set) {
        std::string name;
        Status s = Text(set, "filename", name);
        if (!s) return s;
        size_t slash = name.rfind('\\');
        if (slash == std::string::npos) return Status::Ok();
        return SetFields(set, {{"filename", CDBValue::Text(name.substr(slash + 1))}});
      });
      if (!s) return s;
    }
    return Status::Ok();
  }

  // 1.1g -> 1.1h: the value name moves out of keyname into its own column.
  Status RegistryValueNames() {
    SetLine(FormatString(kTextConvertingRegistry));
    Status s = AddField("RegistryUpdate", {"value", FieldType::kText, 255});
    if (!s) return s;
    return ForEachRow("RegistryUpdate", [this](CRecordSet& set) {
      std::string key;
      Status s = Text(set, "keyname", key);
      if (!s) return s;
      size_t slash = key.rfind('\\');
      if (slash == std::string::npos) return Status::Ok();
      return SetFields(set, {{"keyname", CDBValue::Text(std::string_view(key).substr(0, slash))},
                             {"value", CDBValue::Text(std::string_view(key).substr(slash + 1))}});
    });
  }

  // 1.1h -> 1.1i: key paths and value names become Memo columns.
  Status RegistryMemoColumns() {
    SetLine(FormatString(kTextConvertingRegistryMemo));
    const char* table = "RegistryUpdate";
    Status s;
    for (const char* column : {"n_keyname", "n_parent_keyname", "n_value"}) {
      if (!(s = AddField(table, {column, FieldType::kMemo, 0}))) return s;
    }
    s = ForEachRow(table, [this](CRecordSet& set) {
      CDBValue key, parent, value;
      Status s = set.GetFieldValue("keyname", key);
      if (s) s = set.GetFieldValue("parent_keyname", parent);
      if (s) s = set.GetFieldValue("value", value);
      if (!s) return s;
      return SetFields(set, {{"n_keyname", key}, {"n_parent_keyname", parent}, {"n_value", value}});
    });
    if (!s) return s;
    for (const char* column : {"keyname", "parent_keyname", "value"}) {
      if (!(s = m_db.DeleteField(table, column))) return s;
    }
    const std::pair<const char*, const char*> renames[] = {
        {"n_value", "value"}, {"n_keyname", "keyname"}, {"n_parent_keyname", "parent_keyname"}};
    for (const auto& [from, to] : renames) {
      if (!(s = m_db.RenameField(table, from, to))) return s;
    }
    return Status::Ok();
  }

  // 1.1i -> 1.2: directories learn their parent (missing ancestors are
  // added), saved searches and file contents get their tables, files their
  // CRC columns.
  Status DirectoryTree() {
    SetLine(FormatString(kTextConvertingDirectories));
    Status s = AddField("FileParentDirectories", {"parent_parent_key", FieldType::kLong, 0});
    if (s) s = CreateTableIfMissing(CDAOSearchParams::Definition());
    if (s) s = CreateTableIfMissing(CDAOFileDetail::Definition());
    if (!s) return s;

    std::vector<int32_t> installations;
    {
      CDelvaneDBSet install(m_db);
      if (!(s = install.Open())) return s;
      for (s = install.MoveFirst(); s && !install.IsEOF(); s = install.MoveNext()) {
        installations.push_back(install.m_instnum);
      }
      if (!s) return s;
    }
    for (int32_t instnum : installations) {
      CParentDirectoryList list(m_db, instnum);
      if (!(s = list.Load())) return s;
      // Parents first for every row that was there, then each row's flags
      // are carried up to its ancestors: the flags say that the directory
      // or a descendant holds such a file, also for the ancestors added now.
      size_t rows = list.Entries().size();
      for (size_t i = 0; i < rows; ++i) {
        std::string path = list.Entries()[i].path;
        size_t slash = path.rfind('\\');
        int32_t parentKey = -1;
        if (slash != std::string::npos &&
            !(s = list.FindOrAdd(std::string_view(path).substr(0, slash), CParentDirectoryList::kNone, parentKey))) {
          return s;
        }
        if (!(s = list.SetParentKey(i, parentKey)) || !(s = CountRow())) return s;
      }
      for (size_t i = 0; i < list.Entries().size(); ++i) {
        const CParentDirectoryInfo info = list.Entries()[i];
        if (info.parentKey == -1) continue;
        if (info.added && !(s = list.SetFlag(info.parentKey, CParentDirectoryList::kAdded))) return s;
        if (info.deleted && !(s = list.SetFlag(info.parentKey, CParentDirectoryList::kDeleted))) return s;
        if (info.modified && !(s = list.SetFlag(info.parentKey, CParentDirectoryList::kModified))) return s;
      }
    }

    const std::pair<const char*, CFieldDef> columns[] = {
        {"updated_files", {"file_detail_exists", FieldType::kLong, 0}},
        {"added_files", {"post_crc", FieldType::kText, 8}},
        {"deleted_files", {"pre_crc", FieldType::kText, 8}},
        {"updated_files", {"pre_crc", FieldType::kText, 8}},
        {"updated_files", {"post_crc", FieldType::kText, 8}},
    };
    for (const auto& [table, field] : columns) {
      if (!(s = AddField(table, field))) return s;
    }
    return Status::Ok();
  }

  CDatabase& m_db;
  IProgressWindow* m_progress;
  int64_t m_rows = 0;
};

}  // namespace

Status LocateDefaultDatabase(CSettings& settings, CFileSystem& machine, IMessageBox& messages, std::string& hostPath,
                             CHostFileSystem& files) {
  hostPath.clear();
  auto isDirectory = [&files](const std::string& path) {
    HostFileStatus st;
    return files.GetStatus(path, st) && st.isDirectory;
  };
  std::string dir = settings.GetDatabaseDir();
  // SQLite opens the database itself, so the directory is wanted as the
  // host path the machine's drives resolve it to.
  std::string hostDir;
  if (dir.empty() || !machine.ToHostPath(dir, hostDir) || !isDirectory(hostDir)) {
    // First use: what the program's installer sets up. It keeps a directory
    // an administrator chose, and makes the directory.
    Status s = settings.InstallMachineDefaults();
    if (!s) return s;
    dir = settings.GetDatabaseDir();
    if (dir.empty()) return Status::NotFound("the setting DatabaseDir names no directory for the install databases");
  }
  while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  Status s = machine.ToHostPath(dir, hostDir);
  if (!s) return Status::NotFound("the database directory " + dir + " is on no drive of the machine: " + s.Message());
  if (!(s = files.MakeDirectories(hostDir))) return s;
  // Found ignoring letter case, as Windows finds it.
  std::string file = dir + (dir.back() == '\\' ? "" : "\\") + kDefaultDatabaseName;
  if (!(s = machine.ToHostPath(file, hostPath))) return s;
  HostFileStatus st;
  if (files.GetStatus(hostPath, st, false)) return Status::Ok();  // opening tells what is wrong with it
  CDatabase db(messages, files);
  s = CreateInstallDatabase(hostPath, db);
  db.Close();
  return s;
}

CDelvaneDBDoc::CDelvaneDBDoc(IMessageBox& messages, ProgressFactory progress)
    : m_messages(messages), m_progressFactory(std::move(progress)) {}

CDelvaneDBDoc::~CDelvaneDBDoc() { CloseDatabase(); }

void CDelvaneDBDoc::CloseDatabase() {
  // Record sets first (in the order of their roles), then the connection.
  m_install.reset();
  m_registry.reset();
  m_addedRegistry.reset();
  m_modifiedRegistry.reset();
  m_deletedRegistry.reset();
  m_iniItems.reset();
  m_iniFiles.reset();
  m_addedFiles.reset();
  m_deletedFiles.reset();
  m_updatedFiles.reset();
  m_directories.reset();
  m_iniSections.reset();
  m_searches.reset();
  m_fileDetail.reset();
  if (m_db) m_db->Close();
  m_db.reset();
  m_installations.clear();
  m_path.clear();
  m_version.clear();
  m_highest = -1;
  m_mostRecent = -1;
}

Status CDelvaneDBDoc::OpenRecordSets() {
  CDatabase& db = *m_db;
  m_install = std::make_unique<CDelvaneDBSet>(db);
  m_registry = std::make_unique<CDAORegistryUpdateSet>(db);
  m_addedRegistry = std::make_unique<CDAOAddedRegistrySet>(db);
  m_modifiedRegistry = std::make_unique<CDAOModifiedRegistrySet>(db);
  m_deletedRegistry = std::make_unique<CDAODeletedRegistrySet>(db);
  m_iniItems = std::make_unique<CDAOIniUpdateItemSet>(db);
  m_iniFiles = std::make_unique<CDAOIniUpdateSet>(db);
  m_addedFiles = std::make_unique<CDAOAddedFiles>(db);
  m_deletedFiles = std::make_unique<CDAODeletedFiles>(db);
  m_updatedFiles = std::make_unique<CDAOUpdatedFiles>(db);
  m_directories = std::make_unique<CDAOFileParentDirectories>(db);
  m_iniSections = std::make_unique<CDAOIniFileSections>(db);
  m_searches = std::make_unique<CDAOSearchParams>(db);
  m_fileDetail = std::make_unique<CDAOFileDetail>(db);
  CRecordSet* sets[] = {m_install.get(),       m_registry.get(),     m_addedRegistry.get(), m_modifiedRegistry.get(),
                        m_deletedRegistry.get(), m_iniItems.get(),   m_iniFiles.get(),      m_addedFiles.get(),
                        m_deletedFiles.get(),  m_updatedFiles.get(), m_directories.get(),   m_iniSections.get(),
                        m_searches.get(),      m_fileDetail.get()};
  for (CRecordSet* set : sets) {
    Status s = set->Open();
    if (!s) return s;
  }
  return Status::Ok();
}

Status CDelvaneDBDoc::LoadInstallations() {
  m_installations.clear();
  m_highest = -1;
  CDelvaneDBSet& install = *m_install;
  install.SetFilter("");
  install.SetSort("");
  Status s = install.Requery();
  for (s = s ? install.MoveFirst() : s; s && !install.IsEOF(); s = install.MoveNext()) {
    m_installations.push_back({install.m_instnum, install.m_descr});
    m_highest = std::max(m_highest, install.m_instnum.Get());
  }
  return s;
}

void CDelvaneDBDoc::ReportOpenError(const Status& s) {
  if (m_openFailureReport) return m_openFailureReport(s);
  m_messages.ShowString(kTextOpenDatabaseError, MsgButtons::kOk,
                        {int(s.GetCode()), kErrorSource, s.Message(), "", 0});
}

bool CDelvaneDBDoc::CreateNewDatabase(const std::string& path) {
  CloseDatabase();
  m_db = std::make_unique<CDatabase>(m_messages);
  Status s = CreateInstallDatabase(path, *m_db);
  if (s) s = OpenRecordSets();
  if (!s) {
    CloseDatabase();
    m_messages.Show(FormatString(kTextCreateDatabaseFailed, {path}) + "\n\n" + s.Message(), MsgButtons::kOk);
    return false;
  }
  m_path = path;
  m_version = kDatabaseVersion;
  m_readOnly = false;
  return true;
}

bool CDelvaneDBDoc::OpenDatabase(const std::string& path) {
  CloseDatabase();
  m_readOnly = false;
  m_db = std::make_unique<CDatabase>(m_messages);
  auto fail = [this, &path](const Status& s) {
    // A damaged file is no fault of the program's: it is told how to save it.
    if (!s.IsOk() && IsDamaged()) {
      m_messages.Show(FormatString(kTextDatabaseDamagedUnchanged, {path, m_db->DamageReport()}) + "\n\n" + s.Message(),
                      MsgButtons::kOk);
    } else if (!s.IsOk()) {
      ReportOpenError(s);
    }
    CloseDatabase();
    return false;
  };
  Status s = m_db->Open(path);
  if (!s) return fail(s);
  m_readOnly = m_db->IsReadOnly();
  std::string version;
  s = CheckInstallDatabase(*m_db, version);
  if (!s) {
    if (IsOlderDatabaseVersion(version)) {
      if (!ConvertDatabase(version)) return fail(Status::Ok());
      version = kDatabaseVersion;
    } else if (s.GetCode() == Status::Code::kNotSupported && !version.empty() && !m_openFailureReport) {
      m_messages.ShowString(kTextUnknownDatabaseFormat, MsgButtons::kOk, {path, version, kDatabaseVersion});
      return fail(Status::Ok());
    } else {
      return fail(s);
    }
  }
  // Columns that joined the format later are added without a question: the
  // file stays readable for older programs. A file that cannot be written
  // keeps without them, and its sets read them as null.
  if (!m_readOnly && !IsDamaged()) {
    bool added = false;
    if (!(s = AddLaterColumns(*m_db, added))) return fail(s);
  }
  if (!(s = OpenRecordSets())) return fail(s);
  if (m_readOnly && !IsDamaged()) m_messages.ShowString(kTextDatabaseReadOnly, MsgButtons::kOk);
  if (!(s = LoadInstallations())) return fail(s);
  // Told once the installations could be read; a damaged file that cannot
  // even be read that far was told by fail.
  if (IsDamaged()) m_messages.ShowString(kTextDatabaseDamaged, MsgButtons::kOk, {path, m_db->DamageReport()});
  m_path = path;
  m_version = version;
  UpdateAllViews(kHintOpened);
  return true;
}

bool CDelvaneDBDoc::ConvertDatabase(const std::string& oldVersion) {
  const std::string& path = m_db->GetPath();
  if (IsDamaged()) {
    m_messages.ShowString(kTextDatabaseDamagedUnchanged, MsgButtons::kOk, {path, m_db->DamageReport()});
    return false;
  }
  if (m_readOnly) {
    m_messages.ShowString(kTextReadOnlyNeedsConversion, MsgButtons::kOk, {path, oldVersion, kDatabaseVersion});
    return false;
  }
  if (m_messages.ShowString(kTextConvertDatabase, MsgButtons::kYesNo, {path}, 1) != MsgAnswer::kYes) return false;

  std::unique_ptr<IProgressWindow> progress = m_progressFactory ? m_progressFactory() : nullptr;
  if (progress) {
    progress->Create();
    progress->SetStyle(IProgressWindow::Style::kAnalysis);
    progress->SetTitle(FormatString(kTextConversionTitle, {oldVersion, kDatabaseVersion}), true);
    progress->SetRange(0, 100);
    progress->SetStep(1);
    progress->SetPos(0);
  }
  int stepsRun = 0;
  CTransaction transaction(*m_db);
  Status s = transaction.Begin();
  if (s) s = CConversion(*m_db, progress.get()).Run(oldVersion, stepsRun);
  if (s && stepsRun > 0) {
    // Only a complete file of the current format is kept.
    std::string version;
    s = CheckInstallDatabase(*m_db, version);
    if (s) s = transaction.Commit();
  }
  if (progress) {
    if (s && stepsRun > 0) progress->SetLine(1, FormatString(kTextConversionDone));
    progress->Destroy();
  }
  if (!s) {
    transaction.Rollback();
    if (s.GetCode() != Status::Code::kCancelled) {
      m_messages.ShowString(kTextConversionFailed, MsgButtons::kOk, {path, oldVersion, s.Message()});
    }
    return false;
  }
  if (stepsRun == 0) {
    transaction.Rollback();
    m_messages.ShowString(kTextNoConversion, MsgButtons::kOk, {path, oldVersion, kDatabaseVersion});
    return false;
  }
  return true;
}

const CDelvaneDBDoc::CInstallation* CDelvaneDBDoc::FindInstallation(int32_t instnum) const {
  for (const CInstallation& i : m_installations) {
    if (i.instnum == instnum) return &i;
  }
  return nullptr;
}

bool CDelvaneDBDoc::RemoveInstallation(int32_t instnum) {
  auto it = std::find_if(m_installations.begin(), m_installations.end(),
                         [instnum](const CInstallation& i) { return i.instnum == instnum; });
  if (it == m_installations.end()) return false;
  m_installations.erase(it);
  if (m_mostRecent == instnum) m_mostRecent = -1;
  return true;
}

void CDelvaneDBDoc::AddInstallation(int32_t instnum, std::string name) {
  bool first = m_installations.empty();
  m_installations.push_back({instnum, std::move(name)});
  m_mostRecent = instnum;
  m_highest = std::max(m_highest, instnum);
  UpdateAllViews(kHintNewInstallation, &m_installations.back());
  if (first) UpdateAllViews(kHintNewSearch);
}

void CDelvaneDBDoc::UpdateAllViews(Hint hint, const CInstallation* installation) {
  if (m_viewUpdate) m_viewUpdate(hint, installation);
}

Status CDelvaneDBDoc::CheckWritable(const char* what) const {
  if (!IsOpen() || !m_install) return Status::InvalidArgument(std::string(what) + ": no database is open");
  if (IsDamaged()) {
    return Status::Corruption(FormatString(kTextDatabaseDamagedUnchanged, {m_path, m_db->DamageReport()}));
  }
  if (m_readOnly) {
    return Status::AccessDenied(m_path + " is open read-only; " + what + " is not possible");
  }
  return Status::Ok();
}

bool CDelvaneDBDoc::IsNameFree(std::string_view name, int32_t instnum) {
  bool free = false;
  return FindNameOwner(name, instnum, free) && free;
}

Status CDelvaneDBDoc::CheckNameFor(std::string_view name, int32_t instnum) {
  Status s = CheckInstallationNameStatus(name);
  bool free = false;
  if (s) s = FindNameOwner(name, instnum, free);
  if (s && !free) {
    std::string wanted(name);
    TrimRight(wanted);
    s = Status::AlreadyExists(m_path + " already holds another installation called \"" + TerminalText(wanted) + "\"");
  }
  return s;
}

Status CDelvaneDBDoc::FindNameOwner(std::string_view name, int32_t instnum, bool& free) {
  free = false;
  if (!m_install) return Status::InvalidArgument("checking a name: no database is open");
  std::string wanted(name);
  TrimRight(wanted);
  CDelvaneDBSet& install = *m_install;
  install.SetFilter("[descr]=" + QuoteJetText(wanted));
  install.SetSort("");
  Status s = install.Requery();
  if (!s) return s;
  for (s = install.MoveFirst(); s && !install.IsEOF(); s = install.MoveNext()) {
    if (instnum == -1 || install.m_instnum != instnum) return Status::Ok();
  }
  free = s.IsOk();
  return s;
}

Status CDelvaneDBDoc::DeleteInstallationRows(int32_t instnum) {
  Status s = CheckWritable("deleting an installation");
  if (!s) return s;
  // The tables that hold installations; saved searches belong to none.
  CDAOBaseSet* sets[] = {m_install.get(),    m_registry.get(),     m_iniItems.get(),
                         m_iniFiles.get(),   m_iniSections.get(),  m_addedFiles.get(),
                         m_deletedFiles.get(), m_updatedFiles.get(), m_directories.get(),
                         m_fileDetail.get()};
  CTransaction transaction(*m_db);
  if (!(s = transaction.Begin())) return s;
  const std::string filter = "[instnum]=" + std::to_string(instnum);
  for (CDAOBaseSet* set : sets) {
    set->SetFilter(filter);
    if (!(s = set->DeleteAll())) return s;
  }
  // Its snapshot may be recorded again once the installation is gone.
  CTableDef uses;
  if (m_db->GetTableDef(kSnapshotUsesTable, uses)) {
    CStatement statement;
    s = statement.Prepare(*m_db, "DELETE FROM SnapshotUses WHERE instnum = ?", "forgetting an installation's snapshot");
    if (s) {
      statement.BindInt64(1, instnum);
      s = statement.Run();
    }
    if (!s) return s;
  }
  return transaction.Commit();
}

Status CDelvaneDBDoc::FindSnapshotUse(std::string_view identity, int32_t& instnum) {
  instnum = -1;
  if (!IsOpen()) return Status::InvalidArgument("no database is open");
  CTableDef uses;
  if (!m_db->GetTableDef(kSnapshotUsesTable, uses)) return Status::Ok();
  CStatement statement;
  Status s = statement.Prepare(*m_db, "SELECT instnum FROM SnapshotUses WHERE identity = ? ORDER BY rowid DESC",
                               "looking for a snapshot's installation");
  if (!s) return s;
  statement.BindText(1, identity);
  bool row = false;
  s = statement.Step(row);
  if (s && row) instnum = int32_t(statement.ColumnInt64(0));
  return s;
}

Status CDelvaneDBDoc::NoteSnapshotUse(std::string_view identity, int32_t instnum) {
  Status s = CheckWritable("noting a snapshot's installation");
  if (s) s = m_db->Execute("CREATE TABLE IF NOT EXISTS SnapshotUses (identity VARCHAR(32), instnum INTEGER)",
                           "making the table of recorded snapshots");
  CStatement statement;
  if (s) s = statement.Prepare(*m_db, "INSERT INTO SnapshotUses (identity, instnum) VALUES (?, ?)",
                               "noting a snapshot's installation");
  if (!s) return s;
  statement.BindText(1, identity);
  statement.BindInt64(2, instnum);
  return statement.Run();
}

Status CDelvaneDBDoc::DeleteInstallation(int32_t instnum) {
  Status s = CheckWritable("deleting an installation");
  if (!s) return s;
  if (!FindInstallation(instnum)) {
    return Status::NotFound(m_path + " has no installation number " + std::to_string(instnum));
  }
  if (!(s = DeleteInstallationRows(instnum))) return s;
  RemoveInstallation(instnum);
  return Status::Ok();
}

Status CDelvaneDBDoc::RenameInstallation(int32_t instnum, std::string_view name) {
  Status s = CheckWritable("renaming an installation");
  if (!s) return s;
  std::string newName(name);
  TrimRight(newName);
  if (!(s = CheckInstallationNameStatus(newName))) return s;
  auto it = std::find_if(m_installations.begin(), m_installations.end(),
                         [instnum](const CInstallation& i) { return i.instnum == instnum; });
  if (it == m_installations.end()) {
    return Status::NotFound(m_path + " has no installation number " + std::to_string(instnum));
  }
  CTransaction transaction(*m_db);
  if (!(s = transaction.Begin())) return s;
  if (!(s = CheckNameFor(newName, instnum))) return s;
  CDelvaneDBSet& install = *m_install;
  install.SetFilter("[instnum]=" + std::to_string(instnum));
  s = install.Requery();
  if (s && install.IsEOF()) s = Status::NotFound(m_path + ": the installation " + std::to_string(instnum) + " is gone");
  // Every install row of the number gets the name (a damaged file may hold two).
  for (s = s ? install.MoveFirst() : s; s && !install.IsEOF(); s = install.MoveNext()) {
    if (!(s = install.Edit())) return s;
    install.m_descr = newName;
    if (!(s = install.Update())) return s;
  }
  if (!s || !(s = transaction.Commit())) return s;
  it->name = newName;
  return Status::Ok();
}
