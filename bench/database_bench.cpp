// Install database benchmark, two measurements in one run:
//   1. Recording: 100,000 added-file rows and 100,000 registry rows written
//      through the table-access classes (CDAOAddedFiles,
//      CDAOAddedRegistrySet) in one transaction, against a plain SQLite bulk
//      insert of the same rows with prepared statements in one transaction
//      on a connection with the same settings (the physical limit here).
//      Target: at most 2 times the plain insert.
//   2. Opening a database through the database document (CDelvaneDBDoc:
//      open, check the format, open every record set, list the
//      installations), on a database of 1,000,000 rows against one of
//      1,000 rows. Target: at most 2 times.
// Usage: database_bench [rows-per-table]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/SqliteBench.h"
#include "database/DAOTables.h"
#include "database/DelvaneDBDoc.h"
#include "database/InstallSchema.h"
#include "database/ValueFormats.h"
#include "platform/HostFile.h"

namespace {

struct FileRow {
  int32_t instnum;
  std::string filename;
  int32_t size;
  std::string attrib;
  double date;
  std::string version;
  int32_t parentKey;
  std::string crc;
};

struct RegistryRow {
  int32_t instnum;
  std::string parentKey;
  std::string keyName;
  std::string value;
  std::string postCopy;
};

// Rows like those of a large installation: files spread over 500
// directories, registry values under 2,000 keys.
void MakeRows(int count, int32_t instnum, std::vector<FileRow>& files, std::vector<RegistryRow>& registry) {
  uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  files.clear();
  registry.clear();
  for (int i = 0; i < count; ++i) {
    FileRow f;
    f.instnum = instnum;
    f.filename = "component" + std::to_string(i) + (i % 3 ? ".dll" : ".txt");
    f.size = int32_t(next() % 5000000);
    f.attrib = AttributeText(i % 7 ? 0x20 : 0x21);
    f.date = FileDateValue(FileTimeFromUnix(1600000000 + int64_t(next() % 100000000), 0));
    f.version = i % 2 ? "5.1." + std::to_string(i % 4000) + ".0" : "";
    f.parentKey = int32_t(i % 500);
    f.crc = CrcText(next());
    files.push_back(std::move(f));

    RegistryRow r;
    r.instnum = instnum;
    r.keyName = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Component" + std::to_string(i % 2000);
    r.parentKey = ParentKeyName(r.keyName);
    r.value = "Setting" + std::to_string(i);
    r.postCopy = "\"C:\\Program Files\\Vendor\\Product\\data" + std::to_string(i) + ".bin\"";
    registry.push_back(std::move(r));
  }
}

// Writes the rows through the table-access classes in one transaction.
double RecordThroughClasses(const std::string& path, const std::vector<FileRow>& files,
                            const std::vector<RegistryRow>& registry) {
  CScriptedMessageBox messages;
  CDatabase db(messages);
  Check(CreateInstallDatabase(path, db));
  double start = Now();
  CDAOAddedFiles added(db);
  CDAOAddedRegistrySet values(db);
  Check(added.Open());
  Check(values.Open());
  CTransaction transaction(db);
  Check(transaction.Begin());
  for (size_t i = 0; i < files.size(); ++i) {
    const FileRow& f = files[i];
    Check(added.AddNew());
    added.m_instnum = f.instnum;
    added.m_filename = f.filename;
    added.m_post_size = f.size;
    added.m_post_attrib = f.attrib;
    added.m_post_date = f.date;
    added.m_post_version = f.version;
    added.m_parent_directory_key = f.parentKey;
    added.m_post_crc = f.crc;
    Check(added.Update());

    const RegistryRow& r = registry[i];
    Check(values.AddNew());
    values.m_instnum = r.instnum;
    values.m_parent_keyname = r.parentKey;
    values.m_keyname = r.keyName;
    values.m_value = r.value;
    values.m_precopy = "";
    values.m_postcopy = r.postCopy;
    Check(values.Update());
  }
  Check(transaction.Commit());
  double t = Now() - start;
  if (!messages.Messages().empty()) Die(messages.Messages()[0]);
  return t;
}

void InsertPlain(sqlite3* db, const std::vector<FileRow>& files, const std::vector<RegistryRow>& registry) {
  sqlite3_stmt* file = Prepare(db,
                               "INSERT INTO added_files (instnum, filename, post_size, post_attrib, post_date, "
                               "post_version, parent_directory_key, post_crc) VALUES (?,?,?,?,?,?,?,?)");
  sqlite3_stmt* value = Prepare(db,
                                "INSERT INTO RegistryUpdate (instnum, parent_keyname, keyname, value, precopy, "
                                "postcopy, update_type) VALUES (?,?,?,?,?,?,?)");
  for (size_t i = 0; i < files.size(); ++i) {
    const FileRow& f = files[i];
    sqlite3_bind_int(file, 1, f.instnum);
    BindText(file, 2, f.filename);
    sqlite3_bind_int(file, 3, f.size);
    BindText(file, 4, f.attrib);
    sqlite3_bind_double(file, 5, f.date);
    BindText(file, 6, f.version);
    sqlite3_bind_int(file, 7, f.parentKey);
    BindText(file, 8, f.crc);
    Step(db, file);
    const RegistryRow& r = registry[i];
    sqlite3_bind_int(value, 1, r.instnum);
    BindText(value, 2, r.parentKey);
    BindText(value, 3, r.keyName);
    BindText(value, 4, r.value);
    sqlite3_bind_text(value, 5, "", 0, SQLITE_STATIC);
    BindText(value, 6, r.postCopy);
    sqlite3_bind_int(value, 7, 1);
    Step(db, value);
  }
  sqlite3_finalize(file);
  sqlite3_finalize(value);
}

// The same rows with plain prepared statements in one transaction.
double RecordPlain(const std::string& path, const std::vector<FileRow>& files, const std::vector<RegistryRow>& registry) {
  {
    CScriptedMessageBox messages;
    CDatabase db(messages);
    Check(CreateInstallDatabase(path, db));
  }
  double start = Now();
  sqlite3* db = OpenPlain(path);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  InsertPlain(db, files, registry);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  double t = Now() - start;
  sqlite3_close(db);
  return t;
}

// A database of `installations` installations with rowsPerTable rows in
// added_files and RegistryUpdate each, in total.
void BuildDatabase(const std::string& path, int installations, int rowsPerTable) {
  {
    CScriptedMessageBox messages;
    CDatabase db(messages);
    Check(CreateInstallDatabase(path, db));
  }
  sqlite3* db = OpenPlain(path);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  std::vector<FileRow> files;
  std::vector<RegistryRow> registry;
  sqlite3_stmt* install = Prepare(db, "INSERT INTO install (instnum, descr, longdescr) VALUES (?,?,?)");
  for (int n = 1; n <= installations; ++n) {
    MakeRows(rowsPerTable / installations, n, files, registry);
    InsertPlain(db, files, registry);
    sqlite3_bind_int(install, 1, n);
    std::string name = "Product " + std::to_string(n);
    BindText(install, 2, name);
    sqlite3_bind_text(install, 3, "The installation performed the following activity", -1, SQLITE_STATIC);
    Step(db, install);
  }
  sqlite3_finalize(install);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  sqlite3_close(db);
}

// Opens the database through the database document, which checks the
// format, opens every record set and lists the installations; returns the
// number listed.
int OpenAndList(const std::string& path) {
  CScriptedMessageBox messages;
  CDelvaneDBDoc doc(messages);
  if (!doc.OpenDatabase(path)) {
    Die("cannot open " + path + ": " + (messages.Messages().empty() ? "" : messages.Messages()[0]));
  }
  if (doc.GetHighestInstallationNumber() < 0) Die("no installations listed");
  return int(doc.GetInstallationCount());
}

double BestOf(int runs, const std::function<double()>& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, f());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (rows <= 0) Die("usage: database_bench [rows-per-table]");
  std::string base = GetEnv("TMPDIR");
  std::string dir = (base.empty() ? std::string("/tmp") : base) + "/database-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) Die("cannot make a temporary directory");

  std::vector<FileRow> files;
  std::vector<RegistryRow> registry;
  MakeRows(rows, 1, files, registry);
  const double total = 2.0 * rows;

  // Alternate the two so that neither profits from a warmer disk cache.
  double classes = 1e30, plain = 1e30;
  for (int run = 0; run < 3; ++run) {
    plain = std::min(plain, RecordPlain(dir + "/plain.dvc", files, registry));
    classes = std::min(classes, RecordThroughClasses(dir + "/classes.dvc", files, registry));
  }
  std::printf("recording %d added files + %d registry values, one transaction (best of 3):\n", rows, rows);
  std::printf("  table-access classes:  %.3f s  %9.0f rows/s\n", classes, total / classes);
  std::printf("  plain prepared insert: %.3f s  %9.0f rows/s\n", plain, total / plain);
  std::printf("  ratio %.2f (target <= 2)\n", classes / plain);

  const std::string big = dir + "/big.dvc", small = dir + "/small.dvc";
  BuildDatabase(big, 10, 500000);  // 1,000,000 rows in added_files and RegistryUpdate
  BuildDatabase(small, 10, 500);   // 1,000 rows
  int listedBig = OpenAndList(big), listedSmall = OpenAndList(small);
  constexpr int kRounds = 50;
  auto timeList = [&](const std::string& path) {
    return BestOf(5, [&] {
      double start = Now();
      for (int i = 0; i < kRounds; ++i) OpenAndList(path);
      return (Now() - start) / kRounds;
    });
  };
  double tSmall = timeList(small), tBig = timeList(big);
  std::printf("opening a database and listing its installations (best of 5 x %d):\n", kRounds);
  std::printf("  1,000,000 rows: %.3f ms (%d installations)\n", tBig * 1000, listedBig);
  std::printf("  1,000 rows:     %.3f ms (%d installations)\n", tSmall * 1000, listedSmall);
  std::printf("  ratio %.2f (target <= 2)\n", tBig / tSmall);

  RemoveHostTree(dir);
  return 0;
}
