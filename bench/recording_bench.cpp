// Recording benchmark: an analysis that found 100,000 added files (in 500
// directories, reported directory by directory as the comparison reports
// them) and 100,000 added registry values (under 2,000 keys), handed to the
// recorder (CInstallContainer) one call per difference and committed as one
// installation, against a plain SQLite bulk insert of exactly the same rows
// (files, values, the directory tree and the install row) with prepared
// statements in one transaction, the physical limit here. Both databases are
// compared row by row afterwards. Target: at most 2 times the plain insert.
// Usage: recording_bench [differences-per-kind]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DelvaneObjects/InstallContainer.h"
#include "bench/BenchUtil.h"
#include "bench/SqliteBench.h"
#include "database/DelvaneDBDoc.h"
#include "database/InstallSchema.h"
#include "database/ValueFormats.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "engine/SnapshotFile.h"
#include "platform/ByteIo.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"

namespace {

constexpr int kDirectories = 500;
// Runs of each; the best counts (a busy machine only ever slows a run down).
constexpr int kRuns = 5;
constexpr int kKeys = 2000;
constexpr int32_t kInstnum = 0;
const char kName[] = "Benchmark Product 1.0";
const char kSummary[] = "The installation performed the following activity:";
const std::string kBaseDir = "C:\\Program Files\\Vendor\\Product";

// The differences as the comparison hands them over.
struct Differences {
  std::vector<std::string> fileDirs;  // the directory of each file
  std::vector<CFileRecord> files;
  std::vector<std::string> keys;      // the key of each value
  std::vector<CRegValueRecord> values;
};

// File records with version text and CRC, as a snapshot holds them: written
// in the snapshot's record layout and read back.
void MakeDifferences(int count, CFileSystem& fs, const std::string& hostFile, Differences& d) {
  uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string name = "component" + std::to_string(i) + (i % 3 ? ".dll" : ".txt");
    std::string version = i % 2 ? "5.1." + std::to_string(i % 4000) + ".0" : "";
    FILETIME t = FileTimeFromUnix(1600000000 + int64_t(next() % 100000000), 0);
    PutLe32(bytes, uint32_t(name.size()));
    bytes += name;
    PutLe32(bytes, i % 7 ? 0x20 : 0x21);
    PutLe32(bytes, t.dwLowDateTime);
    PutLe32(bytes, t.dwHighDateTime);
    PutLe32(bytes, 0);
    PutLe32(bytes, next() % 5000000);
    PutLe32(bytes, 0);
    PutLe32(bytes, uint32_t(version.size()));
    bytes += version;
    PutLe32(bytes, next());
  }
  Check(WriteHostFileAtomic(hostFile, bytes));
  CSnapshotReader reader;
  Check(reader.Open(fs, "C:\\records.bin"));
  // Directory by directory: file i lies in directory i * kDirectories / count.
  for (int i = 0; i < count; ++i) {
    CFileRecord record;
    Check(record.ReadFrom(reader));
    d.files.push_back(std::move(record));
    d.fileDirs.push_back(kBaseDir + "\\Component" + std::to_string(int64_t(i) * kDirectories / count));
  }
  for (int i = 0; i < count; ++i) {
    std::string data = "C:\\Program Files\\Vendor\\Product\\data" + std::to_string(i) + ".bin";
    data.push_back('\0');
    d.keys.push_back("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Component" +
                     std::to_string(int64_t(i) * kKeys / count));
    d.values.emplace_back("Setting" + std::to_string(i), data, 1);
  }
}

// Records the differences through the recorder, from the start of the
// recording to its commit.
double RecordThroughContainer(const std::string& path, const Differences& d) {
  CScriptedMessageBox messages;
  CDelvaneDBDoc doc(messages);
  if (!doc.CreateNewDatabase(path)) Die("cannot create " + path);
  double start = Now();
  CInstallContainer container(doc, kInstnum);
  Check(container.BeginRecording());
  for (size_t i = 0; i < d.files.size(); ++i) container.RecordAddedFile(d.fileDirs[i], d.files[i]);
  for (size_t i = 0; i < d.values.size(); ++i) container.RecordAddedValue(d.keys[i], d.values[i]);
  container.SetName(kName);
  container.SetLongDescription(kSummary);
  Check(container.FinishRecording());
  double t = Now() - start;
  if (!messages.Messages().empty()) Die(messages.Messages()[0]);
  return t;
}

// The rows the recording writes, with every value already in its stored form.
struct PlainRows {
  struct Directory {
    std::string path;
    int32_t key, parent;
  };
  struct File {
    std::string name, attrib, version, crc;
    int32_t size, key;
    double date;
  };
  struct Value {
    std::string parent, key, name, post;
  };
  std::vector<Directory> directories;
  std::vector<File> files;
  std::vector<Value> values;
};

PlainRows MakePlainRows(const Differences& d) {
  PlainRows rows;
  rows.directories = {{"C:", 0, -1}, {"C:\\Program Files", 1, 0}, {"C:\\Program Files\\Vendor", 2, 1},
                      {kBaseDir, 3, 2}};
  for (int k = 0; k < kDirectories; ++k) rows.directories.push_back({kBaseDir + "\\Component" + std::to_string(k), 4 + k, 3});
  for (size_t i = 0; i < d.files.size(); ++i) {
    const CFileRecord& f = d.files[i];
    int32_t key = 4 + int32_t(int64_t(i) * kDirectories / int64_t(d.files.size()));
    rows.files.push_back({std::string(f.Name()), AttributeText(f.Attributes()), f.Version(), CrcText(f.Crc()),
                          FileSizeValue(f.SizeHigh(), f.SizeLow()), key, FileDateValue(f.LastWriteTime())});
  }
  for (size_t i = 0; i < d.values.size(); ++i) {
    const CRegValueRecord& v = d.values[i];
    rows.values.push_back({ParentKeyName(d.keys[i]), d.keys[i], std::string(v.Name()),
                           FormatRegistryValue(v.Data(), v.Type(), true, false)});
  }
  return rows;
}

double RecordPlain(const std::string& path, const PlainRows& rows) {
  {
    CScriptedMessageBox messages;
    CDatabase db(messages);
    Check(CreateInstallDatabase(path, db));
  }
  double start = Now();
  sqlite3* db = OpenPlain(path);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* dir = Prepare(db,
                              "INSERT INTO FileParentDirectories (instnum, parent_directory, parent_directory_key, "
                              "parent_parent_key, parent_directory_addedind, parent_directory_deletedind, "
                              "parent_directory_updatedind) VALUES (?,?,?,?,1,0,0)");
  for (const PlainRows::Directory& r : rows.directories) {
    sqlite3_bind_int(dir, 1, kInstnum);
    BindText(dir, 2, r.path);
    sqlite3_bind_int(dir, 3, r.key);
    sqlite3_bind_int(dir, 4, r.parent);
    Step(db, dir);
  }
  sqlite3_stmt* file = Prepare(db,
                               "INSERT INTO added_files (instnum, filename, post_size, post_attrib, post_date, "
                               "post_version, parent_directory_key, post_crc) VALUES (?,?,?,?,?,?,?,?)");
  for (const PlainRows::File& f : rows.files) {
    sqlite3_bind_int(file, 1, kInstnum);
    BindText(file, 2, f.name);
    sqlite3_bind_int(file, 3, f.size);
    BindText(file, 4, f.attrib);
    sqlite3_bind_double(file, 5, f.date);
    BindText(file, 6, f.version);
    sqlite3_bind_int(file, 7, f.key);
    BindText(file, 8, f.crc);
    Step(db, file);
  }
  sqlite3_stmt* value = Prepare(db,
                                "INSERT INTO RegistryUpdate (instnum, parent_keyname, keyname, value, precopy, "
                                "postcopy, update_type) VALUES (?,?,?,?,'',?,1)");
  for (const PlainRows::Value& v : rows.values) {
    sqlite3_bind_int(value, 1, kInstnum);
    BindText(value, 2, v.parent);
    BindText(value, 3, v.key);
    BindText(value, 4, v.name);
    BindText(value, 5, v.post);
    Step(db, value);
  }
  sqlite3_stmt* install = Prepare(db, "INSERT INTO install (instnum, descr, longdescr) VALUES (?,?,?)");
  sqlite3_bind_int(install, 1, kInstnum);
  sqlite3_bind_text(install, 2, kName, -1, SQLITE_STATIC);
  sqlite3_bind_text(install, 3, kSummary, -1, SQLITE_STATIC);
  Step(db, install);
  for (sqlite3_stmt* s : {dir, file, value, install}) sqlite3_finalize(s);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  double t = Now() - start;
  sqlite3_close(db);
  return t;
}

// Every row of the tables an analysis writes, as one text.
std::string Rows(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Die("cannot open " + path);
  std::string out;
  for (const char* table : {"install", "FileParentDirectories", "added_files", "RegistryUpdate"}) {
    std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    sqlite3_stmt* stmt = Prepare(db, sql.c_str());
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count < kKeys) Die("usage: recording_bench [differences-per-kind, at least 2000]");
  std::string base = GetEnv("TMPDIR");
  std::string dir = (base.empty() ? std::string("/tmp") : base) + "/recording-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) Die("cannot make a temporary directory");

  CPrefix prefix;
  Check(CPrefix::Create(dir + "/machine", prefix));
  CPrefixFileSystem fs(prefix);
  Differences d;
  MakeDifferences(count, fs, prefix.Root() + "/drive_c/records.bin", d);
  const PlainRows rows = MakePlainRows(d);
  const double total = double(rows.directories.size() + rows.files.size() + rows.values.size() + 1);

  // Alternate the two so that neither profits from a warmer disk cache.
  double container = 1e30, plain = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    plain = std::min(plain, RecordPlain(dir + "/plain.dvc", rows));
    container = std::min(container, RecordThroughContainer(dir + "/recorded.dvc", d));
  }
  if (Rows(dir + "/plain.dvc") != Rows(dir + "/recorded.dvc")) Die("the two databases hold different rows");

  std::printf("recording %d added files + %d added registry values as one installation (%.0f rows, best of %d):\n",
              count, count, total, kRuns);
  std::printf("  CInstallContainer:     %.3f s  %9.0f rows/s\n", container, total / container);
  std::printf("  plain prepared insert: %.3f s  %9.0f rows/s\n", plain, total / plain);
  std::printf("  ratio %.2f (target <= 2)\n", container / plain);
  RemoveHostTree(dir);
  return 0;
}
