/*
 * Tests the install database: the twelve tables a new file gets, how the table-access classes
 * bind, store, trim and filter rows, what a failed guarded operation leaves behind, and how
 * foreign, damaged, locked, unwritable or hostile files are refused without being changed.
 * SchemaTest runs on the database of CInstallDbTest (m_db, m_path, m_messages) and checks what the
 * classes write against plain SQL run through RunSql and SqlValue. BadDatabaseTest builds each bad
 * file from a complete install database plus some SQL. It then opens and checks that file with a
 * message box of its own and asserts that its bytes stay the same.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "DatabaseTestUtil.h"
#include "database/DAOTables.h"
#include "database/ValueFormats.h"
#include "platform/FaultInjection.h"

namespace {

using SchemaTest = CInstallDbTest;

// Column name and declared type of every column of a table, in order.
SqlRows Columns(const std::string& path, const std::string& table) {
  return RunSql(path, "SELECT name, type FROM pragma_table_info('" + table + "')");
}

// A new database must hold exactly these tables, columns, indexes and version row, and it must
// pass CheckInstallDatabase without showing any message.
TEST_F(SchemaTest, NewDatabaseHoldsTheTwelveTablesWithTheirColumnsInOrder) {
  // ORDER BY rowid returns the tables in the order they were created, so this also fixes the
  // creation order.
  EXPECT_EQ(RunSql(m_path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            (SqlRows{{"install"}, {"RegistryUpdate"}, {"IniUpdateItem"}, {"iniupdate"}, {"added_files"},
                     {"deleted_files"}, {"updated_files"}, {"dbver"}, {"FileParentDirectories"},
                     {"IniFileSections"}, {"SearchParams"}, {"FileDetail"}}));
  // The expected column list of each table, with its declared types written exactly as SQLite
  // stores them (for example VARCHAR(255), DATE, BOOLEAN).
  const struct { const char* table; SqlRows columns; } tables[] = {
      {"install", {{"instnum", "INTEGER"}, {"descr", "VARCHAR(255)"}, {"longdescr", "TEXT"}}},
      {"RegistryUpdate",
       {{"instnum", "INTEGER"}, {"parent_keyname", "TEXT"}, {"keyname", "TEXT"}, {"value", "TEXT"},
        {"precopy", "TEXT"}, {"postcopy", "TEXT"}, {"update_type", "INTEGER"}}},
      {"IniUpdateItem",
       {{"instnum", "INTEGER"}, {"parent_directory", "VARCHAR(255)"}, {"inifile_key", "INTEGER"},
        {"inisection_key", "INTEGER"}, {"item", "VARCHAR(255)"}, {"precopy", "TEXT"}, {"postcopy", "TEXT"}}},
      {"iniupdate",
       {{"instnum", "INTEGER"}, {"parent_directory", "VARCHAR(255)"}, {"inifile", "VARCHAR(255)"},
        {"precopy", "TEXT"}, {"postcopy", "TEXT"}, {"inifile_key", "INTEGER"}}},
      {"added_files",
       {{"instnum", "INTEGER"}, {"filename", "VARCHAR(255)"}, {"post_size", "INTEGER"}, {"post_attrib", "VARCHAR(6)"},
        {"post_date", "DATE"}, {"post_version", "TEXT"}, {"parent_directory_key", "INTEGER"},
        {"post_crc", "VARCHAR(8)"}}},
      {"deleted_files",
       {{"instnum", "INTEGER"}, {"filename", "VARCHAR(255)"}, {"pre_size", "INTEGER"}, {"pre_attrib", "VARCHAR(6)"},
        {"pre_date", "DATE"}, {"pre_version", "TEXT"}, {"parent_directory_key", "INTEGER"},
        {"pre_crc", "VARCHAR(8)"}}},
      {"updated_files",
       {{"instnum", "INTEGER"}, {"filename", "VARCHAR(255)"}, {"pre_size", "INTEGER"}, {"pre_attrib", "VARCHAR(6)"},
        {"pre_date", "DATE"}, {"post_size", "INTEGER"}, {"post_attrib", "VARCHAR(6)"}, {"post_date", "DATE"},
        {"post_version", "TEXT"}, {"pre_version", "TEXT"}, {"parent_directory_key", "INTEGER"},
        {"file_detail_exists", "INTEGER"}, {"pre_crc", "VARCHAR(8)"}, {"post_crc", "VARCHAR(8)"}}},
      {"dbver", {{"version", "VARCHAR(255)"}}},
      {"FileParentDirectories",
       {{"instnum", "INTEGER"}, {"parent_directory", "VARCHAR(255)"}, {"parent_directory_key", "INTEGER"},
        {"parent_parent_key", "INTEGER"}, {"parent_directory_addedind", "BOOLEAN"},
        {"parent_directory_deletedind", "BOOLEAN"}, {"parent_directory_updatedind", "BOOLEAN"}}},
      {"IniFileSections",
       {{"instnum", "INTEGER"}, {"inifile_key", "INTEGER"}, {"inisection_key", "INTEGER"}, {"section", "TEXT"}}},
      {"SearchParams",
       {{"bFindAll", "INTEGER"}, {"sSearchName", "VARCHAR(255)"}, {"eFindAllType", "INTEGER"},
        {"sFindAllValue", "VARCHAR(255)"}, {"eFileNameType", "INTEGER"}, {"sFileNameValue", "VARCHAR(255)"},
        {"eSizeType", "INTEGER"}, {"lSize", "INTEGER"}, {"lSizeHigh", "INTEGER"}, {"eDateType", "INTEGER"},
        {"oleDate", "DATE"}, {"oleDateHigh", "DATE"}, {"eVersionType", "INTEGER"}, {"sVersion", "VARCHAR(255)"},
        {"sVersionHigh", "VARCHAR(255)"}, {"bReadAttrib", "INTEGER"}, {"bHiddenAttrib", "INTEGER"},
        {"bSystemAttrib", "INTEGER"}, {"bArchived", "INTEGER"}, {"eRegistryNameType", "INTEGER"},
        {"sRegistryName", "VARCHAR(255)"}, {"eINIEntryType", "INTEGER"}, {"sINIEntryType", "VARCHAR(255)"}}},
      {"FileDetail",
       {{"instnum", "INTEGER"},
        {"filename", "VARCHAR(255)"},
        {"pre_copy", "TEXT"},
        {"post_copy", "TEXT"},
        {"parent_directory_key", "INTEGER"}}},
  };
  // Streaming the table name into the failure message shows which of the twelve tables differs.
  for (const auto& t : tables) EXPECT_EQ(Columns(m_path, t.table), t.columns) << t.table;

  // Only two indexes exist, both partial ones on added_files that skip rows whose key is null; the
  // stored CREATE text is compared exactly, quoting included.
  EXPECT_EQ(RunSql(m_path, "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            (SqlRows{{"key_added_files_instnum", "added_files",
                      "CREATE INDEX \"key_added_files_instnum\" ON \"added_files\" (\"instnum\" ASC) "
                      "WHERE \"instnum\" IS NOT NULL"},
                     {"key_added_files_parent_directory_key", "added_files",
                      "CREATE INDEX \"key_added_files_parent_directory_key\" ON \"added_files\" "
                      "(\"parent_directory_key\" ASC) WHERE \"parent_directory_key\" IS NOT NULL"}}));
  // The single dbver row holds the format version that CheckInstallDatabase reports in the next
  // lines.
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM dbver"), (SqlRows{{"1.2"}}));
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM install"), "0");
  std::string version;
  EXPECT_TRUE(CheckInstallDatabase(m_db, version));
  EXPECT_EQ(version, "1.2");
  EXPECT_TRUE(m_messages.Messages().empty());
}

// Each number is the expected field count and matches the column count of the table the class
// reads; the four registry sets all read RegistryUpdate and so all bind 7 fields.
TEST_F(SchemaTest, EveryTableAccessClassBindsEveryColumnOfItsTable) {
  std::vector<std::pair<std::unique_ptr<CDAOBaseSet>, int>> sets;
  sets.emplace_back(std::make_unique<CDelvaneDBSet>(m_db), 3);
  sets.emplace_back(std::make_unique<CDAORegistryUpdateSet>(m_db), 7);
  sets.emplace_back(std::make_unique<CDAOAddedRegistrySet>(m_db), 7);
  sets.emplace_back(std::make_unique<CDAOModifiedRegistrySet>(m_db), 7);
  sets.emplace_back(std::make_unique<CDAODeletedRegistrySet>(m_db), 7);
  sets.emplace_back(std::make_unique<CDAOIniUpdateItemSet>(m_db), 7);
  sets.emplace_back(std::make_unique<CDAOIniUpdateSet>(m_db), 6);
  sets.emplace_back(std::make_unique<CDAOAddedFiles>(m_db), 8);
  sets.emplace_back(std::make_unique<CDAODeletedFiles>(m_db), 8);
  sets.emplace_back(std::make_unique<CDAOUpdatedFiles>(m_db), 14);
  sets.emplace_back(std::make_unique<CDAODBVer>(m_db), 1);
  sets.emplace_back(std::make_unique<CDAOFileParentDirectories>(m_db), 7);
  sets.emplace_back(std::make_unique<CDAOIniFileSections>(m_db), 4);
  sets.emplace_back(std::make_unique<CDAOSearchParams>(m_db), 23);
  sets.emplace_back(std::make_unique<CDAOFileDetail>(m_db), 5);
  // For each class, the default SQL must be the bracketed table name, opening must succeed, and
  // both the bound fields and the table definition must hold the expected number of columns.
  for (auto& [set, columns] : sets) {
    const CTableDef& def = set->TableDefinition();
    EXPECT_EQ(set->GetDefaultSQL(), "[" + def.name + "]");
    Status s = set->Open();
    // ASSERT stops the loop at the first class that cannot open, because its field count would
    // mean nothing.
    ASSERT_TRUE(s) << def.name << ": " << s.Message();
    EXPECT_EQ(set->GetFieldCount(), columns) << def.name;
    EXPECT_EQ(int(def.fields.size()), columns) << def.name;
  }
}

// One row per table through the table-access classes, checked column by
// column with plain SQL: the worked example of doc/database-format.md.
TEST_F(SchemaTest, RowsAreStoredColumnByColumnInTheDocumentedForm) {
  // The file date is stored as a day count with a fraction of a day, so the zone is fixed to UTC
  // to make the expected fraction independent of the machine running the test.
  setenv("TZ", "UTC", 1);
  tzset();
  // All writes share one transaction; the checks below read through a separate connection only
  // after Commit.
  CTransaction transaction(m_db);
  ASSERT_TRUE(transaction.Begin());

  CDelvaneDBSet install(m_db);
  ASSERT_TRUE(install.Open());
  ASSERT_TRUE(install.AddNew());
  install.m_instnum = 1;
  install.m_descr = "Example 1.0";
  install.m_longdescr = "The installation performed the following activity:\r\n\t1 file added";
  ASSERT_TRUE(install.Update());

  CDAOFileParentDirectories dirs(m_db);
  ASSERT_TRUE(dirs.Open());
  // The directories form a tree through keys: the root has parent -1, and the second row points at
  // the root through parent 0.
  const struct { const char* path; int key, parent; } dirRows[] = {{"C:", 0, -1}, {"C:\\Example", 1, 0}};
  for (const auto& d : dirRows) {
    ASSERT_TRUE(dirs.AddNew());
    dirs.m_instnum = 1;
    dirs.m_parent_directory = d.path;
    dirs.m_parent_directory_key = d.key;
    dirs.m_parent_parent_key = d.parent;
    dirs.m_parent_directory_addedind = true;
    dirs.m_parent_directory_deletedind = false;
    dirs.m_parent_directory_updatedind = false;
    ASSERT_TRUE(dirs.Update());
  }

  CDAOAddedFiles added(m_db);
  ASSERT_TRUE(added.Open());
  ASSERT_TRUE(added.AddNew());
  added.m_instnum = 1;
  added.m_filename = "example.dll";
  // The size is built from two parts, a high and a low one; with a high part of 0 the stored value
  // is just 73728.
  added.m_post_size = FileSizeValue(0, 73728);
  // The attribute bits are stored as letter text, expected below as "RA".
  added.m_post_attrib = AttributeText(0x21);
  // Noon gives the .5 fraction of the expected day count 45306.5.
  added.m_post_date = FileDateValue(FileTimeFromUnix(1705320000, 0));  // 2024-01-15 12:00 UTC
  added.m_post_version = "1.0.0.1";
  added.m_parent_directory_key = 1;
  // The CRC is stored as lowercase hex without leading zeros, expected below as "badf00d".
  added.m_post_crc = CrcText(0x0BADF00D);
  ASSERT_TRUE(added.Update());

  CDAOAddedRegistrySet registry(m_db);
  ASSERT_TRUE(registry.Open());
  ASSERT_TRUE(registry.AddNew());
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Example";
  registry.m_instnum = 1;
  // The parent key name is taken from the full key; the expected row shows HKEY_LOCAL_MACHINE for
  // this key.
  registry.m_parent_keyname = ParentKeyName(key);
  registry.m_keyname = key;
  registry.m_value = "Path";
  registry.m_precopy = "";
  // update_type is never set here: the added-registry set writes its kind itself, so the stored
  // row shows 1.
  registry.m_postcopy = "\"C:\\Example\"";
  ASSERT_TRUE(registry.Update());

  // The INI file row, its section and its item are linked only through inifile_key and
  // inisection_key, which are all 0 in this example.
  CDAOIniUpdateSet iniFile(m_db);
  CDAOIniFileSections section(m_db);
  CDAOIniUpdateItemSet item(m_db);
  ASSERT_TRUE(iniFile.Open());
  ASSERT_TRUE(section.Open());
  ASSERT_TRUE(item.Open());
  ASSERT_TRUE(iniFile.AddNew());
  iniFile.m_instnum = 1;
  iniFile.m_parent_directory = "";
  iniFile.m_inifile = "C:\\windows\\win.ini";
  iniFile.m_precopy = "";
  iniFile.m_postcopy = "";
  iniFile.m_inifile_key = 0;
  ASSERT_TRUE(iniFile.Update());
  ASSERT_TRUE(section.AddNew());
  section.m_instnum = 1;
  section.m_inifile_key = 0;
  section.m_inisection_key = 0;
  section.m_section = "Example";
  ASSERT_TRUE(section.Update());
  ASSERT_TRUE(item.AddNew());
  item.m_instnum = 1;
  item.m_inifile_key = 0;
  item.m_inisection_key = 0;
  item.m_item = "Installed";
  item.m_precopy = "";
  item.m_postcopy = "1";
  ASSERT_TRUE(item.Update());
  // Commit must succeed before the plain-SQL reads, which go through their own connection.
  ASSERT_TRUE(transaction.Commit());

  EXPECT_EQ(RunSql(m_path, "SELECT * FROM install"),
            (SqlRows{{"1", "Example 1.0", "The installation performed the following activity:\r\n\t1 file added"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM FileParentDirectories ORDER BY parent_directory_key"),
            (SqlRows{{"1", "C:", "0", "-1", "1", "0", "0"}, {"1", "C:\\Example", "1", "0", "1", "0", "0"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM added_files"),
            (SqlRows{{"1", "example.dll", "73728", "RA", "45306.5", "1.0.0.1", "1", "badf00d"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM RegistryUpdate"),
            (SqlRows{{"1", "HKEY_LOCAL_MACHINE", key, "Path", "", "\"C:\\Example\"", "1"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM iniupdate"), (SqlRows{{"1", "", "C:\\windows\\win.ini", "", "", "0"}}));
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM IniFileSections"), (SqlRows{{"1", "0", "0", "Example"}}));
  // RunSql reports an SQL null as the text "NULL", unlike the empty strings written to precopy and
  // elsewhere.
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM IniUpdateItem"), (SqlRows{{"1", "NULL", "0", "0", "Installed", "", "1"}}))
      << "parent_directory of an item is never written and stays null";
  // The zone is put back so later tests see the normal environment.
  unsetenv("TZ");
  tzset();
}

// Guarded operations set the last-error value to 28 on failure and 0 on success, and they show an
// "Error: " message; Open is not guarded, and a database failure during Update only sets the
// value.
TEST_F(SchemaTest, GuardedOperationsShowErrorAndSetTheLastErrorTo28) {
  CDAOAddedFiles added(m_db);
  // AddNew before Open is refused, shows one message and sets the value.
  EXPECT_FALSE(added.AddNew()) << "not open";
  EXPECT_EQ(added.GetLastError(), 28);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0].rfind("Error: ", 0), 0u) << m_messages.Messages()[0];
  m_messages.Clear();

  ASSERT_TRUE(added.Open());
  // The 28 left by the failed AddNew is still there after a successful Open.
  EXPECT_EQ(added.GetLastError(), 28) << "Open is not guarded and leaves the value alone";
  ASSERT_TRUE(added.MoveFirst());
  // MoveFirst on an empty table succeeds and clears the value to 0.
  EXPECT_EQ(added.GetLastError(), 0);
  EXPECT_FALSE(added.MoveNext()) << "an empty table is at its end";
  EXPECT_EQ(added.GetLastError(), 28);
  // With no current row and with an unknown column name alike, GetFieldValue returns null instead
  // of failing.
  EXPECT_TRUE(added.GetFieldValue("filename").IsNull());
  EXPECT_TRUE(added.GetFieldValue("nothere").IsNull());
  // Three messages have been shown by now, the last one naming the missing column.
  ASSERT_EQ(m_messages.Messages().size(), 3u);
  EXPECT_EQ(m_messages.Messages()[2], "Error: table added_files has no column nothere");
  m_messages.Clear();

  // A text too long for its column: refused, shown, nothing stored.
  ASSERT_TRUE(added.AddNew());
  EXPECT_EQ(added.GetLastError(), 0);
  added.m_instnum = 1;
  // 256 characters are one more than the VARCHAR(255) of filename, so Update refuses the row,
  // shows a message and stores nothing.
  added.m_filename = std::string(256, 'n');
  EXPECT_FALSE(added.Update());
  EXPECT_EQ(added.GetLastError(), 28);
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_NE(m_messages.Messages()[0].find("Error: table added_files, column filename: the text"), std::string::npos)
      << m_messages.Messages()[0];
  EXPECT_EQ(SqlValue(m_path, "SELECT count(*) FROM added_files"), "0");
  // 258 characters before trimming and 255 after it, so the length check runs on the trimmed text.
  added.m_filename = std::string(255, 'n') + "   ";  // trailing blanks go first, so it fits
  ASSERT_TRUE(added.Update());
  EXPECT_EQ(added.GetLastError(), 0);
  // The stored text is exactly 255 characters, which shows the blanks were cut before writing.
  EXPECT_EQ(SqlValue(m_path, "SELECT length(filename) FROM added_files"), "255");
  m_messages.Clear();

  // A failure of the database itself: Update stays quiet, the value tells.
  CScriptedMessageBox readOnlyMessages;
  // A second connection opened read-only, with a message box of its own, so that any message it
  // shows could be told apart from those of m_db.
  CDatabase readOnly(readOnlyMessages);
  ASSERT_TRUE(readOnly.Open(m_path, true));
  CDAOAddedFiles other(readOnly);
  ASSERT_TRUE(other.Open());
  ASSERT_TRUE(other.AddNew());
  other.m_filename = "x";
  // The write is refused by the database; Update returns kAccessDenied, sets 28 and keeps the
  // read-only reason in GetLastErrorText without showing a message.
  Status s = other.Update();
  EXPECT_FALSE(s);
  EXPECT_EQ(s.GetCode(), Status::Code::kAccessDenied);
  EXPECT_EQ(other.GetLastError(), 28);
  EXPECT_NE(other.GetLastErrorText().find("read-only"), std::string::npos) << other.GetLastErrorText();
  EXPECT_TRUE(readOnlyMessages.Messages().empty());
}

// Trailing spaces, tabs and CR/LF are cut both when a text is stored and when it is read; leading
// blanks and inner blanks stay.
TEST_F(SchemaTest, TextsAreTrimmedOnTheRightWhenStoredAndWhenRead) {
  CDAOFileDetail detail(m_db);
  ASSERT_TRUE(detail.Open());
  ASSERT_TRUE(detail.AddNew());
  detail.m_instnum = 1;
  // Becomes "a b.txt": the inner space stays, and the trailing space, tab and space all go.
  detail.m_filename = "a b.txt \t ";
  detail.m_pre_copy = "line\r\n";
  detail.m_post_copy = "  lead stays";
  ASSERT_TRUE(detail.Update());
  EXPECT_EQ(RunSql(m_path, "SELECT filename, pre_copy, post_copy FROM FileDetail"),
            (SqlRows{{"a b.txt", "line", "  lead stays"}}));
  // A row written past the class, with trailing blanks, shows that trimming on read is separate
  // from trimming on store.
  RunSql(m_path, "INSERT INTO FileDetail (instnum, filename) VALUES (2, 'written   ')");
  detail.SetFilter("[instnum]=2");
  ASSERT_TRUE(detail.Requery());
  EXPECT_EQ(detail.m_filename.Get(), "written");
  // pre_copy was not written by that insert, so the field reads as null, not as an empty string.
  EXPECT_TRUE(detail.m_pre_copy.IsNull());
}

// The added, modified and deleted sets share RegistryUpdate and differ only in update_type, which
// they append to the filter on Requery and write on every Update.
TEST_F(SchemaTest, RegistryKindSetsNarrowTheirFilterAndStoreTheirKind) {
  // Rows for installation 3 of each kind 1, 2 and 3, plus one kind-1 row for installation 4 that
  // the filter on instnum must leave out.
  RunSql(m_path,
         "INSERT INTO RegistryUpdate (instnum, keyname, update_type) VALUES "
         "(3, 'a', 1), (3, 'b', 2), (3, 'c', 3), (4, 'd', 1), (3, 'e', 1)");
  CDAOAddedRegistrySet addedSet(m_db);
  ASSERT_TRUE(addedSet.Open());
  addedSet.SetFilter("[instnum]=3");
  ASSERT_TRUE(addedSet.Requery());
  // The set appends " and  [update_type] = 1" to the user filter, so only a and e of installation
  // 3 remain, in table order.
  EXPECT_EQ(addedSet.GetFilter(), "[instnum]=3 and  [update_type] = 1");
  std::vector<std::string> keys;
  for (; !addedSet.IsEOF(); addedSet.MoveNext()) keys.push_back(addedSet.m_keyname);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "e"}));

  CDAODeletedRegistrySet deletedSet(m_db);
  ASSERT_TRUE(deletedSet.Open());
  ASSERT_TRUE(deletedSet.Requery());
  // With no user filter the appended part stands alone, starting with a space.
  EXPECT_EQ(deletedSet.GetFilter(), " [update_type] = 3");
  deletedSet.SetFilter("");
  // Clearing the filter and calling Open again reads the whole table, so the current row is a,
  // which has kind 1.
  ASSERT_TRUE(deletedSet.Open()) << "Open selects without narrowing: the first row is of kind 1";
  EXPECT_EQ(deletedSet.m_update_type.Get(), 1);
  ASSERT_TRUE(deletedSet.Edit());
  // Edit and Update with no field changed still write kind 3, and likewise the new row f stores 3
  // although 1 was assigned.
  ASSERT_TRUE(deletedSet.Update());
  ASSERT_TRUE(deletedSet.AddNew());
  deletedSet.m_instnum = 5;
  deletedSet.m_keyname = "f";
  deletedSet.m_update_type = 1;
  ASSERT_TRUE(deletedSet.Update());
  EXPECT_EQ(RunSql(m_path, "SELECT keyname, update_type FROM RegistryUpdate WHERE keyname IN ('a', 'f') ORDER BY 1"),
            (SqlRows{{"a", "3"}, {"f", "3"}}));

  // DeleteAll narrows too: only the modified rows of installation 3 go.
  CDAOModifiedRegistrySet modifiedSet(m_db);
  ASSERT_TRUE(modifiedSet.Open());
  modifiedSet.SetFilter("[instnum]=3");
  // DeleteAll honours the narrowed filter instnum=3 and update_type=2, so only b is removed: the
  // concatenated key names read "acdef".
  ASSERT_TRUE(modifiedSet.DeleteAll());
  EXPECT_EQ(SqlValue(m_path, "SELECT group_concat(keyname, '') FROM (SELECT keyname FROM RegistryUpdate ORDER BY 1)"),
            "acdef");
  // After DeleteAll the set has no current row.
  EXPECT_TRUE(modifiedSet.IsEOF());
}

// Only the e-prefixed kind columns read a negative stored value as 0; other integer columns keep
// their sign, and columns never written stay null.
TEST_F(SchemaTest, SearchParamsReadNegativeKindsAsZero) {
  RunSql(m_path,
         "INSERT INTO SearchParams (sSearchName, eFindAllType, eSizeType, lSize, eINIEntryType) "
         "VALUES ('big', 2, -5, -7, -1)");
  CDAOSearchParams search(m_db);
  ASSERT_TRUE(search.Open());
  EXPECT_EQ(search.m_sSearchName.Get(), "big");
  EXPECT_EQ(search.m_eFindAllType.Get(), 2);
  // The row stores -5, which is read as 0.
  EXPECT_EQ(search.m_eSizeType.Get(), 0);
  EXPECT_EQ(search.m_eINIEntryType.Get(), 0);
  EXPECT_EQ(search.m_lSize.Get(), -7) << "only the kind columns";
  // GetFieldValue applies the same mapping as the bound field.
  EXPECT_EQ(search.GetFieldValue("eSizeType").AsLong(), 0);
  EXPECT_TRUE(search.m_eDateType.IsNull());
  search.SetFilter("[sSearchName] is NULL");
  ASSERT_TRUE(search.Requery());
  // The single row has a name, so a filter for a null name leaves the set at its end.
  EXPECT_TRUE(search.IsEOF());
}

// CreateTable on a table that already exists fails with a message and leaves the schema unchanged,
// and CreateInstallTables either creates every table or none of them.
TEST_F(SchemaTest, CreatingATableThatCannotBeMadeShowsErrorAndChangesNothing) {
  // A snapshot of the whole schema, compared after each attempt to show that nothing was added or
  // changed.
  const SqlRows before = RunSql(m_path, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
  CDAOAddedFiles added(m_db);
  EXPECT_FALSE(added.CreateTable());
  ASSERT_EQ(m_messages.Messages().size(), 1u);
  EXPECT_EQ(m_messages.Messages()[0].rfind("Error: table added_files could not be created", 0), 0u)
      << m_messages.Messages()[0];
  EXPECT_EQ(RunSql(m_path, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), before);
  // Creating every table in a database that already holds some: all or nothing.
  EXPECT_FALSE(CreateInstallTables(m_db));
  EXPECT_EQ(RunSql(m_path, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), before);
  // The version row survives the failed attempt to create every table.
  EXPECT_EQ(RunSql(m_path, "SELECT * FROM dbver"), (SqlRows{{"1.2"}}));
}

// Bad files: each is refused with a message naming it and what is wrong,
// and not changed by the attempt.
class BadDatabaseTest : public ::testing::Test {
 protected:
  // A complete install database changed by some SQL.
  std::string MakeDatabase(const std::string& name, const std::string& sql) {
    // The CTempDir operator/ joins the directory and the file name into a path.
    std::string path = m_dir / name;
    CScriptedMessageBox messages;
    CDatabase db(messages);
    EXPECT_TRUE(CreateInstallDatabase(path, db));
    db.Close();
    // An empty string keeps the complete, valid database.
    if (!sql.empty()) RunSql(path, sql);
    return path;
  }

  // Opens and checks the file; returns the failure.
  Status OpenAndCheck(const std::string& path, std::string* version = nullptr) {
    // The raw bytes before opening are compared after closing, to prove that neither opening nor
    // checking writes to the file.
    std::string before = ReadTestFile(path);
    CScriptedMessageBox messages;
    CDatabase db(messages);
    // A short busy timeout keeps a locked file from stalling the test.
    db.SetBusyTimeout(50);
    Status s = db.Open(path);
    std::string v;
    // The check runs only when Open succeeded, so the Status returned is the first failure of the
    // two.
    if (s) s = CheckInstallDatabase(db, v);
    if (version) *version = v;
    db.Close();
    EXPECT_EQ(ReadTestFile(path), before) << path << " was changed";
    // A refused file is reported only through the returned Status; the message box must stay
    // empty.
    EXPECT_TRUE(messages.Messages().empty());
    return s;
  }

  CTempDir m_dir;
};

TEST_F(BadDatabaseTest, FilesThatAreNotCompleteInstallDatabasesAreRefused) {
  // Each case pairs the SQL that spoils a complete database with the Status code and the message
  // part expected when the file is checked.
  const struct { const char* name; std::string sql; Status::Code code; const char* message; } cases[] = {
      {"newer.dvc", "UPDATE dbver SET version = '2.0'", Status::Code::kNotSupported,
       "has the format version 2.0, which this program does not know"},
      {"older.dvc", "UPDATE dbver SET version = '1.1h'", Status::Code::kNotSupported,
       "was written by an older version of the program (format 1.1h)"},
      {"noversion.dvc", "DELETE FROM dbver", Status::Code::kCorruption, "it holds no format version"},
      {"nodbver.dvc", "DROP TABLE dbver", Status::Code::kCorruption, "is not an install database: it has no table dbver"},
      {"nocolumn.dvc", "ALTER TABLE updated_files DROP COLUMN post_crc", Status::Code::kCorruption,
       "table updated_files has no column post_crc"},
      {"notable.dvc", "DROP TABLE FileDetail", Status::Code::kCorruption, "it has no table FileDetail"},
      {"wrongtype.dvc",
       "ALTER TABLE install RENAME COLUMN descr TO d; ALTER TABLE install ADD COLUMN descr INTEGER",
       Status::Code::kCorruption, "column descr of table install has the type Long, not Text(255)"},
  };
  // Each refusal must start its message with the file path, so the user sees which file is at
  // fault.
  for (const auto& c : cases) {
    std::string path = MakeDatabase(c.name, c.sql);
    std::string version;
    Status s = OpenAndCheck(path, &version);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.GetCode(), c.code) << c.name << ": " << s.Message();
    EXPECT_EQ(s.Message().rfind(path, 0), 0u) << s.Message();
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << s.Message();
  }
  std::string version;
  // A version older than 1.2, such as 1.1, is still reported through the out parameter, and
  // IsOlderDatabaseVersion tells it apart from the current and newer ones.
  OpenAndCheck(MakeDatabase("older2.dvc", "UPDATE dbver SET version = '1.1'"), &version);
  EXPECT_EQ(version, "1.1");
  EXPECT_TRUE(IsOlderDatabaseVersion(version));
  EXPECT_FALSE(IsOlderDatabaseVersion("1.2"));
  EXPECT_FALSE(IsOlderDatabaseVersion("2.0"));

  // Files that are no SQLite database at all, or nothing.
  std::string text = m_dir / "notes.dvc";
  WriteTestFile(text, "This is a text file, not a database.\n");
  // A plain text file is reported as not being an SQLite database at all.
  Status s = OpenAndCheck(text);
  EXPECT_EQ(s.GetCode(), Status::Code::kCorruption);
  EXPECT_EQ(s.Message(), text + " is not an install database: it is not an SQLite database file");
  std::string empty = m_dir / "empty.dvc";
  WriteTestFile(empty, "");
  // SQLite treats a zero-length file as an empty database, so it fails like a file without tables,
  // with no dbver.
  s = OpenAndCheck(empty);
  EXPECT_NE(s.Message().find("has no table dbver"), std::string::npos) << s.Message();
  std::string damaged = MakeDatabase("damaged.dvc", "");
  std::string bytes = ReadTestFile(damaged);
  // Cutting the file in half damages it; only the failure and the path at the start of the message
  // are fixed, not the exact wording.
  bytes.resize(bytes.size() / 2);
  WriteTestFile(damaged, bytes);
  s = OpenAndCheck(damaged);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.Message().rfind(damaged, 0), 0u) << s.Message();

  CScriptedMessageBox messages;
  CDatabase db(messages);
  // Open reports a missing file as not found instead of creating it.
  s = db.Open(m_dir / "missing.dvc");
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.Message(), (m_dir / "missing.dvc") + " does not exist");
  // A directory is refused as not a file.
  s = db.Open(m_dir.Path());
  EXPECT_NE(s.Message().find("is not a file"), std::string::npos);
  // text still exists, so Create must fail rather than replace it.
  EXPECT_FALSE(db.Create(text)) << "Create never overwrites";
}

TEST_F(BadDatabaseTest, ALockedDatabaseIsReportedAndLeftAlone) {
  // The committed row one is there before the other connection starts writing.
  std::string path = MakeDatabase("locked.dvc", "INSERT INTO install VALUES (1, 'one', '')");
  sqlite3* other = nullptr;
  // A second connection opened directly through SQLite plays the other program.
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);

  // Another program writes: our reads still work, our transaction waits
  // and then gives up with a clear message, nothing changed.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO install VALUES (2, 'two', '')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    CScriptedMessageBox messages;
    CDatabase db(messages);
    // The short timeout makes BeginTrans give up quickly while the other connection holds its
    // write lock.
    db.SetBusyTimeout(50);
    ASSERT_TRUE(db.Open(path));
    std::string version;
    // Reading still works while the other connection has an unfinished write transaction.
    EXPECT_TRUE(CheckInstallDatabase(db, version));
    Status s = db.BeginTrans();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.GetCode(), Status::Code::kBusy);
    EXPECT_EQ(s.Message().rfind(path + " is locked by another program; starting a transaction is not possible", 0), 0u)
        << s.Message();
    // A failed BeginTrans leaves no transaction counted.
    EXPECT_EQ(db.TransactionDepth(), 0);
  }
  // Another program holds the file exclusively: even opening fails clearly.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The bytes are read after the other connection commits and before Open is tried, so the
  // comparison covers only the failed Open.
  std::string before = ReadTestFile(path);
  {
    CScriptedMessageBox messages;
    CDatabase db(messages);
    db.SetBusyTimeout(50);
    // In exclusive locking mode the other connection blocks reading too, so Open itself fails with
    // kBusy and leaves the database closed.
    Status s = db.Open(path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.GetCode(), Status::Code::kBusy) << s.Message();
    EXPECT_NE(s.Message().find("is locked by another program"), std::string::npos) << s.Message();
    EXPECT_FALSE(db.IsOpen());
  }
  EXPECT_EQ(ReadTestFile(path), before);
  // The exclusive transaction was empty, so rolling it back keeps row two, which was committed
  // before it.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Both rows stayed: the failed attempts changed nothing.
  EXPECT_EQ(SqlValue(path, "SELECT group_concat(descr) FROM install"), "one,two");
}

// 0 when the file opens read-only and refuses a new row as read-only.
int OpenUnwritable(const std::string& path) {
  // The return values 1 to 4 name the step that failed, so the function can also serve as the exit
  // status of a child process.
  CScriptedMessageBox messages;
  CDatabase db(messages);
  if (!db.Open(path)) return 1;
  if (!db.IsReadOnly()) return 2;
  CDelvaneDBSet install(db);
  if (!install.Open() || !install.AddNew()) return 3;
  install.m_descr = "x";
  Status s = install.Update();
  // Update must fail with kAccessDenied and a message saying the file is open read-only.
  if (s.GetCode() != Status::Code::kAccessDenied || s.Message().find("is open read-only") == std::string::npos) return 4;
  return 0;
}

TEST_F(BadDatabaseTest, AFileThatCannotBeWrittenOpensReadOnly) {
  std::string path = MakeDatabase("readonly.dvc", "");
  // Taking away the write bits must make Open fall back to read-only.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::string before = ReadTestFile(path);
  // Root is not stopped by the file mode, so for root the check runs in a child process under
  // another identity.
  if (::geteuid() != 0) {
    EXPECT_EQ(OpenUnwritable(path), 0);
  } else {
    // Root writes every file: try as an ordinary user.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is changed before the user because setgid no longer works once the process has
      // given up root; exit status 9 marks a failure to switch.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
      ::_exit(OpenUnwritable(path));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any nonzero status is either the failing step from OpenUnwritable or 9.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Whichever way it ran, the file was left as it was.
  EXPECT_EQ(ReadTestFile(path), before);
}

TEST_F(BadDatabaseTest, CodeInAHostileFileNeverRuns) {
  // The file carries a trigger that would empty install on any insert into added_files, and a view
  // over install.
  std::string path = MakeDatabase(
      "hostile.dvc",
      "INSERT INTO install VALUES (1, 'keep me', ''); "
      "CREATE TRIGGER wipe AFTER INSERT ON added_files BEGIN DELETE FROM install; END; "
      "CREATE VIEW sneaky AS SELECT * FROM install;");
  CScriptedMessageBox messages;
  CDatabase db(messages);
  ASSERT_TRUE(db.Open(path));
  CDAOAddedFiles added(db);
  ASSERT_TRUE(added.Open());
  ASSERT_TRUE(added.AddNew());
  added.m_instnum = 1;
  added.m_filename = "a.txt";
  // The insert goes through the class, which is exactly the case that would fire the trigger.
  ASSERT_TRUE(added.Update());
  // Counted through a separate connection: the row in install is still there.
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM install"), "1") << "the trigger did not run";
  CRecordSet view(db);
  // Opening by bracketed name accepts only tables, so the view is refused.
  EXPECT_FALSE(view.Open("[sneaky]")) << "a view is not a table";
}

TEST_F(BadDatabaseTest, CreatingADatabaseReplacesAnOldFileOnlyWhenComplete) {
  // An existing database with one row, plus a journal file that must not be applied to the new
  // file.
  std::string path = MakeDatabase("Default.dvc", "INSERT INTO install VALUES (1, 'old', '')");
  WriteTestFile(path + "-journal", "stale journal of the old file");
  CScriptedMessageBox messages;
  CDatabase db(messages);
  // Creating over the existing file replaces it with an empty, complete database and leaves it
  // open on db.
  Status s = CreateInstallDatabase(path, db);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(SqlValue(path, "SELECT count(*) FROM install"), "0");
  std::string version;
  EXPECT_TRUE(CheckInstallDatabase(db, version));
  db.Close();
  struct stat st{};
  // No journal is left beside the new file.
  EXPECT_NE(::stat((path + "-journal").c_str(), &st), 0);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and then put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022, for example, the expected mode is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a new database has the usual permissions";

  std::string nowhere = m_dir / "no/such/dir/x.dvc";
  // A path whose directories do not exist fails, the message names the path, and db stays closed.
  s = CreateInstallDatabase(nowhere, db);
  EXPECT_FALSE(s);
  EXPECT_NE(s.Message().find(nowhere), std::string::npos) << s.Message();
  EXPECT_FALSE(db.IsOpen());
}

// When the disk refuses the new file or its move into place, the old
// database stays as it was, nothing is left beside it, and the message
// names the file.
TEST_F(BadDatabaseTest, ACreationTheDiskRefusesLeavesTheOldFileAndNoLeftovers) {
  // The same checks run once with the opening of the new file failing and once with its move over
  // the old file failing.
  for (FsOp op : {FsOp::kOpenForWrite, FsOp::kRename}) {
    CTempDir dir;
    // A fresh directory for each operation, so a leftover from the first pass cannot hide one from
    // the second.
    std::string path = dir / "Default.dvc";
    {
      CScriptedMessageBox messages;
      CDatabase db(messages);
      ASSERT_TRUE(CreateInstallDatabase(path, db));
      db.Close();
    }
    RunSql(path, "INSERT INTO install VALUES (1, 'old', '')");
    CFaultInjectingHostFileSystem files;
    // Every call of the chosen operation fails with a disk-full status, whose text must reach the
    // returned message.
    files.FailAlways(op, Status::DiskFull("no space left on the device"));
    CScriptedMessageBox messages;
    // This CDatabase does its file work through the fault-injecting file system instead of the
    // real one.
    CDatabase db(messages, files);
    Status s = CreateInstallDatabase(path, db);
    EXPECT_FALSE(s) << int(op);
    EXPECT_NE(s.Message().find(path), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find("no space left"), std::string::npos) << s.Message();
    EXPECT_FALSE(db.IsOpen());
    // The old row is still readable, so the old file was not replaced or damaged.
    EXPECT_EQ(SqlValue(path, "SELECT descr FROM install"), "old");
    std::vector<std::string> names;
    ASSERT_TRUE(HostFileSystem().ListDirectory(dir.Path(), names));
    // No temporary or journal file is left in the directory, only the old database.
    EXPECT_EQ(names, std::vector<std::string>{"Default.dvc"}) << int(op);
  }
}

}  // namespace
