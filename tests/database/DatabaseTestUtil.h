// Helpers of the database tests: plain SQL on a database file through a
// connection of its own (so checks never go through the layer under test),
// and a fresh install database in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../TestUtil.h"
#include "database/Database.h"
#include "database/InstallSchema.h"
#include "talk/Messages.h"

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

// Every row of every table of an install database, table by table in
// storage order: a whole file to compare before and after.
inline SqlRows DumpInstallDatabase(const std::string& path) {
  SqlRows all;
  for (const CTableDef* def : InstallTableDefinitions()) {
    all.push_back({"table " + def->name});
    SqlRows rows = RunSql(path, "SELECT * FROM " + def->name + " ORDER BY rowid");
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

// Damages the file as a failing disk would: the page of the named index is
// overwritten with garbage. The page lies in the middle of the file, so the
// header on page 1 and the schema stay good: SQLite opens the file and its
// quick_check finds the damage.
inline void DamageIndexPage(const std::string& path, const std::string& index) {
  const size_t pageSize = std::stoul(SqlValue(path, "PRAGMA page_size"));
  const size_t page = std::stoul(SqlValue(path, "SELECT rootpage FROM sqlite_master WHERE name = '" + index + "'"));
  std::string bytes = ReadTestFile(path);
  ASSERT_GT(page, 1u) << index;
  ASSERT_LT(page * pageSize, bytes.size()) << index << " is on the last page";
  for (size_t i = 0; i < pageSize; ++i) bytes[(page - 1) * pageSize + i] = char(0xA5 + i * 7);
  WriteTestFile(path, bytes);
}

// Runs writer in a child process and kills it (SIGKILL) as soon as it calls
// ready(), in the middle of its work. The child ends with _exit: a writer
// that fails before it is ready should _exit with a code of its own. False
// (with the test failed) when the child did not get ready.
inline bool KillWhenReady(const std::function<void(const std::function<void()>& ready)>& writer) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return false;
  }
  pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    writer([&pipeFds] {
      char c = 'x';
      if (::write(pipeFds[1], &c, 1) != 1) ::_exit(100);
      ::pause();
    });
    ::_exit(101);  // finished without getting ready
  }
  ::close(pipeFds[1]);
  char c = 0;
  bool ready = ::read(pipeFds[0], &c, 1) == 1;
  ::close(pipeFds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(ready) << "the writer did not get going (exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                     << ")";
  return ready && WIFSIGNALED(status);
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

// The older formats a database is converted from, oldest first.
inline const char* const kOlderDatabaseVersions[] = {"1.1", "1.1f", "1.1g", "1.1h", "1.1i"};

// The tables as a file of that older version holds them (1.0 has the layout
// of 1.1), and the version row.
inline std::string OldInstallSchema(const std::string& version) {
  int v = 0;
  for (int i = 0; i < 5; ++i) {
    if (version == kOlderDatabaseVersions[i]) v = i;
  }
  std::string registry = v < 4 ? "parent_keyname VARCHAR(255), keyname VARCHAR(255), precopy TEXT, postcopy TEXT"
                               : "precopy TEXT, postcopy TEXT";
  if (v >= 1) registry += ", update_type INTEGER";
  if (v == 3) registry += ", value VARCHAR(255)";
  if (v == 4) registry += ", keyname TEXT, parent_keyname TEXT, value TEXT";
  return "CREATE TABLE install (instnum INTEGER, descr VARCHAR(255), longdescr TEXT);"
         "CREATE TABLE RegistryUpdate (instnum INTEGER, " + registry + ");"
         "CREATE TABLE IniUpdateItem (instnum INTEGER, parent_directory VARCHAR(255), inifile_key INTEGER,"
         "  inisection_key INTEGER, item VARCHAR(255), precopy TEXT, postcopy TEXT);"
         "CREATE TABLE iniupdate (instnum INTEGER, parent_directory VARCHAR(255), inifile VARCHAR(255), precopy TEXT,"
         "  postcopy TEXT, inifile_key INTEGER);"
         "CREATE TABLE added_files (instnum INTEGER, filename VARCHAR(255), post_size INTEGER, post_attrib VARCHAR(6),"
         "  post_date DATE, post_version TEXT, parent_directory_key INTEGER);"
         "CREATE INDEX key_added_files_instnum ON added_files (instnum ASC) WHERE instnum IS NOT NULL;"
         "CREATE INDEX key_added_files_parent_directory_key ON added_files (parent_directory_key ASC)"
         "  WHERE parent_directory_key IS NOT NULL;"
         "CREATE TABLE deleted_files (instnum INTEGER, filename VARCHAR(255), pre_size INTEGER, pre_attrib VARCHAR(6),"
         "  pre_date DATE, pre_version TEXT, parent_directory_key INTEGER);"
         "CREATE TABLE updated_files (instnum INTEGER, filename VARCHAR(255), pre_size INTEGER, pre_attrib VARCHAR(6),"
         "  pre_date DATE, post_size INTEGER, post_attrib VARCHAR(6), post_date DATE, post_version TEXT,"
         "  pre_version TEXT, parent_directory_key INTEGER);"
         "CREATE TABLE dbver (version VARCHAR(255));"
         "CREATE TABLE FileParentDirectories (instnum INTEGER, parent_directory VARCHAR(255),"
         "  parent_directory_key INTEGER, parent_directory_addedind BOOLEAN, parent_directory_deletedind BOOLEAN,"
         "  parent_directory_updatedind BOOLEAN);"
         "CREATE TABLE IniFileSections (instnum INTEGER, inifile_key INTEGER, inisection_key INTEGER, section TEXT);"
         "INSERT INTO dbver VALUES ('" + version + "');";
}

// Creates a database of an older version at path with the rows of a test.
inline std::string MakeOldInstallDatabase(const std::string& path, const std::string& version,
                                          const std::string& rows = "") {
  WriteTestFile(path, "");
  RunSql(path, OldInstallSchema(version) + rows);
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
