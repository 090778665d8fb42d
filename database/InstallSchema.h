// The install database as a whole: the twelve tables of the current format
// "1.2" (doc/database-format.md), creating a new database, reading its
// format version and checking that an opened file is a complete install
// database of that format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/DBValue.h"
#include "database/Database.h"

// The format version this program writes and reads.
inline constexpr const char* kDatabaseVersion = "1.2";

// True for the older format versions that can be converted: 1.0, 1.1, 1.1f,
// 1.1g, 1.1h and 1.1i.
bool IsOlderDatabaseVersion(std::string_view version);
// The twelve tables in the order a new database creates them.
const std::vector<const CTableDef*>& InstallTableDefinitions();
// Creates the twelve tables in an open, empty database and the dbver row
// "1.2", all in one transaction: on failure nothing is left. A table that
// cannot be created has shown "Error: ..." (CDAOBaseSet::CreateTable).
Status CreateInstallTables(CDatabase& db);
// Creates a complete new install database at path and leaves db open on it.
// The database is built in a temporary file beside path and renamed over an
// existing file only when complete, so a failure never loses the old file.
Status CreateInstallDatabase(const std::string& path, CDatabase& db);
// The format version of an open database (the first dbver row, trailing
// blanks removed). A file without a dbver table or version fails as not
// being an install database.
Status ReadDatabaseVersion(const CDatabase& db, std::string& version);
// Checks an open database before use and reads nothing else: Ok when it is
// of the current format with every table and column (a later column,
// CFieldDef::later, may be missing). An older or unknown version fails with
// kNotSupported (version tells which); a file that is no install database or
// misses tables or columns fails with kCorruption.
Status CheckInstallDatabase(const CDatabase& db, std::string& version);
// Adds every later column (CFieldDef::later) that a checked database of the
// current format lacks, in one transaction; added tells whether it changed
// the file. Older programs of the format find their columns by name and
// leave the new ones alone, so the file stays theirs too.
Status AddLaterColumns(CDatabase& db, bool& added);
