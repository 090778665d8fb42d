// Detail list benchmark: the added-files list of an installation of 100,000
// files, read the way the explorer window reads it (the category's record
// set, rows in batches, each row with its directory's path), against a plain
// SQLite SELECT of the same rows with every column read.
//   first rows: preparing the query and reading the first batch; target
//               within one tick of the window's loading (40 ms);
//   all rows:   every row read; target at most 3 times the plain query.
// Usage: detail_list_bench [files]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DelvaneObjects/InstallContainer.h"
#include "bench/BenchInstallDatabase.h"
#include "bench/BenchUtil.h"
#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "platform/HostFile.h"

namespace {

double PlainSelect(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Die("cannot open " + path);
  const double start = Now();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT rowid, instnum, filename, post_size, post_attrib, post_date, post_version, "
                     "parent_directory_key, post_crc FROM added_files WHERE instnum = ?1",
                     -1, &stmt, nullptr);
  sqlite3_bind_int(stmt, 1, 1);
  size_t rows = 0, bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c : {2, 4, 6, 8}) {
      const unsigned char* text = sqlite3_column_text(stmt, c);
      bytes += text ? std::string(reinterpret_cast<const char*>(text)).size() : 0;
    }
    bytes += size_t(sqlite3_column_int(stmt, 3)) + size_t(sqlite3_column_double(stmt, 5)) > 0;
    ++rows;
  }
  sqlite3_finalize(stmt);
  const double seconds = Now() - start;
  sqlite3_close(db);
  if (rows == 0 || bytes == 0) Die("the plain query read nothing");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  char dirTemplate[] = "/tmp/detail-list-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) Die("cannot make a temporary directory");
  const std::string dir = dirTemplate;
  const std::string path = dir + "/bench.dvc";

  CScriptedMessageBox messages;
  CDelvaneDBDoc doc(messages);
  MakeBenchInstallDatabase(doc, path, files, [](int i) { return "file" + std::to_string(i) + ".dll"; });

  double first = 1e9, all = 1e9, plain = 1e9;
  size_t rows = 0;
  for (int run = 0; run < 5; ++run) {
    CInstallationTree tree(doc);
    tree.Rebuild();
    CTreeItem* install = tree.Root().GetChild(0);
    install->Populate();
    CTreeItem* allFiles = install->GetChild(0);
    allFiles->Populate();
    auto* added = dynamic_cast<CTreeItem_DetailReport*>(allFiles->GetChild(0));
    if (!added) Die("no added-files category");
    double start = Now();
    Check(added->PrepareQuery());
    Check(added->LoadNextBatch());
    first = std::min(first, Now() - start);
    Check(added->LoadAll());
    all = std::min(all, Now() - start);
    rows = added->GetRowCount();
    // What the list shows of every row.
    size_t cells = 0;
    CListFormat format;
    for (size_t r = 0; r < rows; r += 997) cells += added->GetRow(r)->GetColumnText(0, format).size();
    if (cells == 0) Die("the rows are empty");
    plain = std::min(plain, PlainSelect(path));
  }
  if (rows != size_t(files)) Die("read " + std::to_string(rows) + " rows of " + std::to_string(files));

  std::printf("detail list of %d added files (best of 5)\n", files);
  std::printf("  first rows (query + one batch)   %8.1f ms   target <= 40 ms (one tick)\n", first * 1000);
  std::printf("  all rows                         %8.1f ms\n", all * 1000);
  std::printf("  plain SELECT of the same rows    %8.1f ms\n", plain * 1000);
  std::printf("  ratio all rows / plain SELECT    %8.2f   target <= 3.00\n", all / plain);
  RemoveHostTree(dir);
  return 0;
}
