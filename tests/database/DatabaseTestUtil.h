// Helpers of the database tests: plain SQL on a database file through a
// connection of its own (so checks never go through the layer under test),
// and a fresh install database in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "../TestUtil.h"
#include "database/Database.h"
#include "database/InstallSchema.h"
#include "tools/Messages.h"

using SqlRows = std::vector<std::vector<std::string>>;

// Runs SQL on the file with a connection of its own; each value as text, a
// null as "NULL". Fails the test on an SQLite error.
inline SqlRows RunSql(const std::string& path, const std::string& sql) {
  SqlRows rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  auto collect = [](void* out, int n, char** values, char**) {
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i) row.push_back(values[i] ? values[i] : "NULL");
    static_cast<SqlRows*>(out)->push_back(std::move(row));
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
  sqlite3_close(db);
  return rows;
}

// One value of a query that returns one row with one column.
inline std::string SqlValue(const std::string& path, const std::string& sql) {
  SqlRows rows = RunSql(path, sql);
  if (rows.size() != 1 || rows[0].size() != 1) {
    ADD_FAILURE() << sql << " gave " << rows.size() << " rows";
    return "";
  }
  return rows[0][0];
}

// Creates a new install database at path and runs sql on it (rows of a test).
inline std::string MakeInstallDatabase(const std::string& path, const std::string& sql) {
  CScriptedMessageBox messages;
  CDatabase db(messages);
  Status s = CreateInstallDatabase(path, db);
  EXPECT_TRUE(s) << s.Message();
  db.Close();
  if (!sql.empty()) RunSql(path, sql);
  return path;
}

// A new install database in a temporary directory, open on m_db.
class CInstallDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir / "test.dvc";
    Status s = CreateInstallDatabase(m_path, m_db);
    ASSERT_TRUE(s) << s.Message();
  }

  CTempDir m_dir;
  CScriptedMessageBox m_messages;
  CDatabase m_db{m_messages};
  std::string m_path;
};
