/*
 * Creates, identifies and checks the install database. InstallTableDefinitions is the one list of
 * tables that creation, checking and column upgrades all walk. CreateInstallDatabase builds a new
 * file under a temporary name with CreateInstallTables and renames it over path.
 * CheckInstallDatabase reads the version through ReadDatabaseVersion, then compares each expected
 * table and column with the file. AddLaterColumns expects a database that passed that check,
 * because a missing table makes it fail, and adds the later columns the check allowed to be
 * missing.
 */
#include "database/InstallSchema.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "database/DAOTables.h"
#include "platform/CaseFold.h"

namespace {

// Text and memo count as the same kind of string, both for the version column and when column
// types are compared.
bool IsString(FieldType type) { return type == FieldType::kText || type == FieldType::kMemo; }

}  // namespace

bool IsOlderDatabaseVersion(std::string_view version) {
  for (const char* v : {"1.0", "1.1", "1.1f", "1.1g", "1.1h", "1.1i"}) {
    if (version == v) return true;
  }
  return false;
}

const std::vector<const CTableDef*>& InstallTableDefinitions() {
  // Built on the first call as a function-local static and then shared by reference; its order is
  // the creation order.
  static const std::vector<const CTableDef*> defs = {
      &CDelvaneDBSet::Definition(),       &CDAORegistryUpdateSet::Definition(), &CDAOIniUpdateItemSet::Definition(),
      &CDAOIniUpdateSet::Definition(),    &CDAOAddedFiles::Definition(),        &CDAODeletedFiles::Definition(),
      &CDAOUpdatedFiles::Definition(),    &CDAODBVer::Definition(),             &CDAOFileParentDirectories::Definition(),
      &CDAOIniFileSections::Definition(), &CDAOSearchParams::Definition(),      &CDAOFileDetail::Definition(),
  };
  return defs;
}

Status CreateInstallTables(CDatabase& db) {
  // The tables and the version row all go into this one transaction; every early return below
  // comes before Commit, so only a full run commits.
  CTransaction transaction(db);
  Status s = transaction.Begin();
  if (!s) return s;
  for (const CTableDef* def : InstallTableDefinitions()) {
    if (!CDAOBaseSet::CreateTable(db, *def))
      return Status::IOError(db.GetPath() + ": table " + def->name + " could not be created");
  }
  CDAODBVer version(db);
  s = version.Open();
  if (s) s = version.AddNew();
  if (s) {
    version.m_version = kDatabaseVersion;
    s = version.Update();
  }
  // Closed on every path, and before the status is looked at, so the record set is not left open
  // when the transaction commits or fails.
  version.Close();
  if (!s) return s;
  return transaction.Commit();
}

Status CreateInstallDatabase(const std::string& path, CDatabase& db) {
  db.Close();
  CHostFileSystem& files = db.Files();
  // A temporary name of our own, made with the usual permissions (a private
  // temporary file would keep other users out of a database meant to be
  // shared).
  std::string temp;
  std::unique_ptr<CWritableFile> file;
  Status s;
  // Tries up to 100 names of the form path.new-<pid>-<n>. Only kAlreadyExists moves on to the next
  // number; any other failure stops at once. If all 100 names exist, s still holds kAlreadyExists
  // and the function fails below.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    s = files.OpenForWrite(temp, CHostFileSystem::WriteMode::kCreateNew, file);
    if (s.GetCode() != Status::Code::kAlreadyExists) break;
  }
  // The empty file only reserves the name; it is closed so that db.Open can open it as a database.
  if (s) s = file->Close();
  file.reset();
  if (!s) return s.Prefixed("cannot create a new database beside " + path);
  // Closes db, removes the temporary file and its journal, and hands back the failure it was
  // given.
  auto discard = [&](Status failure) {
    db.Close();
    files.DeleteFile(temp);
    files.DeleteFile(temp + "-journal");
    return failure;
  };
  s = db.Open(temp);
  if (s) s = CreateInstallTables(db);
  if (!s) return discard(s);
  // Closed before the side files are deleted and the file is renamed, so no handle is open on it
  // while it moves.
  db.Close();
  // Side files of a database that is being replaced belong to it; left
  // beside the new file SQLite would take them for the new one's.
  for (const char* side : {"-journal", "-wal", "-shm"}) files.DeleteFile(path + side);
  if (!(s = files.Rename(temp, path))) {
    return discard(s.Prefixed("cannot put the new database in place as " + path));
  }
  // db is reopened under the final name, not the temporary one it was built under.
  return db.Open(path);
}

Status ReadDatabaseVersion(const CDatabase& db, std::string& version) {
  version.clear();
  CTableDef def;
  Status s = db.GetTableDef("dbver", def);
  if (s.IsNotFound()) {
    return Status::Corruption(db.GetPath() + " is not an install database: it has no table dbver");
  }
  if (!s) return s;
  bool hasColumn = false;
  // Any column named version in any letter case counts, but only with a string type; a numeric
  // version column counts as missing.
  for (const CFieldDef& f : def.fields) hasColumn = hasColumn || (EqualsNoCase(f.name, "version") && IsString(f.type));
  if (!hasColumn) return Status::Corruption(db.GetPath() + " is not an install database: table dbver has no version");
  CStatement read;
  // ORDER BY rowid LIMIT 1 takes the oldest row if the table holds several.
  s = read.Prepare(db, "SELECT \"version\" FROM \"dbver\" ORDER BY rowid LIMIT 1", "reading the format version");
  bool row = false;
  if (s) s = read.Step(row);
  if (!s) return s;
  // With no row, version stays empty, and the check below then reports it the same way as a blank
  // value.
  if (row) version = read.ColumnText(0);
  TrimRight(version);
  if (version.empty()) return Status::Corruption(db.GetPath() + " is not an install database: it holds no format version");
  return Status::Ok();
}

Status CheckInstallDatabase(const CDatabase& db, std::string& version) {
  Status s = ReadDatabaseVersion(db, version);
  if (!s) return s;
  // The comparison is exact after trimming, so "1.2 " passes while "1.20" counts as an unknown
  // version.
  if (version != kDatabaseVersion) {
    if (IsOlderDatabaseVersion(version)) {
      return Status::NotSupported(db.GetPath() + " was written by an older version of the program (format " + version +
                                  ") and must be converted to format " + kDatabaseVersion + " first");
    }
    return Status::NotSupported(db.GetPath() + " has the format version " + version +
                                ", which this program does not know (it reads format " + kDatabaseVersion + ")");
  }
  // Extra tables and extra columns in the file are ignored; only what the definitions list is
  // required.
  for (const CTableDef* want : InstallTableDefinitions()) {
    CTableDef have;
    s = db.GetTableDef(want->name, have);
    if (s.IsNotFound()) return Status::Corruption(db.GetPath() + " is damaged: it has no table " + want->name);
    if (!s) return s;
    for (const CFieldDef& field : want->fields) {
      const CFieldDef* found = nullptr;
      for (const CFieldDef& f : have.fields) {
        // Names match without regard to case, so a column Version meets the definition's version.
        if (EqualsNoCase(f.name, field.name)) found = &f;
      }
      // A later column may be absent, but when it is present its type is still checked below.
      if (!found && field.later) continue;
      if (!found) {
        return Status::Corruption(db.GetPath() + " is damaged: table " + want->name + " has no column " + field.name);
      }
      // Types must agree exactly, except that text and memo pass for each other.
      if (found->type != field.type && !(IsString(found->type) && IsString(field.type))) {
        return Status::Corruption(db.GetPath() + " is damaged: column " + field.name + " of table " + want->name +
                                  " has the type " + TypeName(*found) + ", not " + TypeName(field));
      }
    }
  }
  return Status::Ok();
}

Status AddLaterColumns(CDatabase& db, bool& added) {
  added = false;
  // Every missing column is gathered first, so the file's schema is read in full before one
  // transaction writes to it.
  std::vector<std::pair<std::string, const CFieldDef*>> missing;
  for (const CTableDef* want : InstallTableDefinitions()) {
    CTableDef have;
    Status s = db.GetTableDef(want->name, have);
    // A missing table fails here, which is why this runs only after CheckInstallDatabase.
    if (!s) return s;
    for (const CFieldDef& field : want->fields) {
      if (!field.later) continue;
      bool found = false;
      for (const CFieldDef& f : have.fields) found = found || EqualsNoCase(f.name, field.name);
      if (!found) missing.emplace_back(want->name, &field);
    }
  }
  if (missing.empty()) return Status::Ok();
  CTransaction transaction(db);
  Status s = transaction.Begin();
  // Once s fails, the remaining AddField calls and the Commit are skipped.
  for (const auto& [table, field] : missing) {
    if (s) s = db.AddField(table, *field);
  }
  if (s) s = transaction.Commit();
  if (!s) return s.Prefixed("bringing " + db.GetPath() + " up to date");
  // Set only after a successful commit, so added is true only when the file really changed.
  added = true;
  return Status::Ok();
}
