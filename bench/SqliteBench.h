// Helpers of the benchmarks that write install databases with plain SQLite
// (the reference they are measured against): prepared statements with
// their values bound in place.
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench/BenchUtil.h"

// Opens a database file as a plain program would, with the page cache the
// program's own connections use.
inline sqlite3* OpenPlain(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Die("cannot open " + path);
  sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
  return db;
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  return stmt;
}

// Runs a statement that returns no rows and makes it ready for the next.
inline void Step(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Die(sqlite3_errmsg(db));
  sqlite3_reset(stmt);
}

// Binds a text without copying it: it must live until the statement ran.
inline void BindText(sqlite3_stmt* stmt, int i, const std::string& s) {
  sqlite3_bind_text(stmt, i, s.data(), int(s.size()), SQLITE_STATIC);
}
