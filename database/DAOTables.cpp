/*
 * Builds the column table of each install-database table-access class, and adds the row rules of
 * the registry-kind and search-parameter sets. Each Columns() keeps its table in a function-local
 * static built on the first call and shared by every set of that class. The list order is the
 * table's column order for CREATE TABLE and the schema checks. Members may be declared in another
 * order, since binding goes through the member pointers. The registry-kind sets narrow each
 * Requery to their update_type and stamp it on every row they write.
 */
#include "database/DAOTables.h"

namespace {

// Attribute texts hold at most the six letters RHSVDA; CRC texts eight hex digits.
constexpr int kAttribSize = 6;
// Given as the third entry of a column, these set its declared Text size; accepts stays 0, so
// TextLimit keeps the larger of this and the file's own size.
constexpr int kCrcSize = 8;
// A path column: declared as Text(255), as the file format has it, but taking
// any path Windows allows (32767 characters).
constexpr int kDeclaredPath = 255;
// Both are given as size then accepts, so the table is created as VARCHAR(255) while TextLimit
// lets a row hold a path of up to 32767 characters.
constexpr int kLongestPath = 32767;

}  // namespace

const CColumnTable<CDelvaneDBSet>& CDelvaneDBSet::Columns() {
  using S = CDelvaneDBSet;
  // Built once, on the first call; C++ makes that initialisation thread-safe, and the returned
  // reference stays valid for the rest of the program.
  static const CColumnTable<S> table{
      "install",
      {{"instnum", &S::m_instnum},
       {"descr", &S::m_descr},
       {"longdescr", &S::m_longdescr}}};
  return table;
}

const CColumnTable<CDAORegistryUpdateSet>& CDAORegistryUpdateSet::Columns() {
  using S = CDAORegistryUpdateSet;
  static const CColumnTable<S> table{
      "RegistryUpdate",
      {{"instnum", &S::m_instnum},
       {"parent_keyname", &S::m_parent_keyname},
       {"keyname", &S::m_keyname},
       {"value", &S::m_value},
       {"precopy", &S::m_precopy},
       {"postcopy", &S::m_postcopy},
       {"update_type", &S::m_update_type}}};
  return table;
}

Status CDAORegistryKindSet::Requery() {
  std::string filter = GetFilter();
  if (!filter.empty()) filter += " and ";
  // For the filter "[instnum]=5" and the added kind this gives "[instnum]=5 and  [update_type] =
  // 1"; an empty filter gives " [update_type] = 1". The appended text stays in the set's filter,
  // so a second Requery without SetFilter appends the clause again.
  filter += " [update_type] = " + std::to_string(m_kind);
  SetFilter(std::move(filter));
  return CDAORegistryUpdateSet::Requery();
}

Status CDAORegistryKindSet::Update() {
  // This applies only while a row is being added or edited. The kind is assigned last, so any
  // update_type the caller set is replaced, and a row stored through CDAODeletedRegistrySet always
  // reads back with 3.
  if (GetEditMode() != EditMode::kNone) m_update_type = m_kind;
  return CDAORegistryUpdateSet::Update();
}

const CColumnTable<CDAOIniUpdateItemSet>& CDAOIniUpdateItemSet::Columns() {
  using S = CDAOIniUpdateItemSet;
  static const CColumnTable<S> table{
      "IniUpdateItem",
      {{"instnum", &S::m_instnum},
       {"parent_directory", &S::m_parent_directory, kDeclaredPath, kLongestPath},
       {"inifile_key", &S::m_inifile_key},
       {"inisection_key", &S::m_inisection_key},
       {"item", &S::m_item},
       {"precopy", &S::m_precopy},
       {"postcopy", &S::m_postcopy}}};
  return table;
}

const CColumnTable<CDAOIniUpdateSet>& CDAOIniUpdateSet::Columns() {
  using S = CDAOIniUpdateSet;
  static const CColumnTable<S> table{
      "iniupdate",
      {{"instnum", &S::m_instnum},
       {"parent_directory", &S::m_parent_directory, kDeclaredPath, kLongestPath},
       {"inifile", &S::m_inifile, kDeclaredPath, kLongestPath},
       {"precopy", &S::m_precopy},
       {"postcopy", &S::m_postcopy},
       {"inifile_key", &S::m_inifile_key}}};
  return table;
}

const CColumnTable<CDAOAddedFiles>& CDAOAddedFiles::Columns() {
  using S = CDAOAddedFiles;
  // The second list gives the CTableDef two indexes, one on instnum and one on
  // parent_directory_key.
  static const CColumnTable<S> table{
      "added_files",
      {{"instnum", &S::m_instnum},
       {"filename", &S::m_filename},
       {"post_size", &S::m_post_size},
       {"post_attrib", &S::m_post_attrib, kAttribSize},
       {"post_date", &S::m_post_date},
       {"post_version", &S::m_post_version},
       {"parent_directory_key", &S::m_parent_directory_key},
       {"post_crc", &S::m_post_crc, kCrcSize}},
      {"instnum", "parent_directory_key"}};
  return table;
}

const CColumnTable<CDAODeletedFiles>& CDAODeletedFiles::Columns() {
  using S = CDAODeletedFiles;
  static const CColumnTable<S> table{
      "deleted_files",
      {{"instnum", &S::m_instnum},
       {"filename", &S::m_filename},
       {"pre_size", &S::m_pre_size},
       {"pre_attrib", &S::m_pre_attrib, kAttribSize},
       {"pre_date", &S::m_pre_date},
       {"pre_version", &S::m_pre_version},
       {"parent_directory_key", &S::m_parent_directory_key},
       {"pre_crc", &S::m_pre_crc, kCrcSize}}};
  return table;
}

// The table holds post_version before pre_version.
const CColumnTable<CDAOUpdatedFiles>& CDAOUpdatedFiles::Columns() {
  using S = CDAOUpdatedFiles;
  // The list follows the table's column order, with post_version ahead of pre_version, while the
  // class declares pre_version first. Binding uses the member pointers, so each member still reads
  // its own column.
  static const CColumnTable<S> table{
      "updated_files",
      {{"instnum", &S::m_instnum},
       {"filename", &S::m_filename},
       {"pre_size", &S::m_pre_size},
       {"pre_attrib", &S::m_pre_attrib, kAttribSize},
       {"pre_date", &S::m_pre_date},
       {"post_size", &S::m_post_size},
       {"post_attrib", &S::m_post_attrib, kAttribSize},
       {"post_date", &S::m_post_date},
       {"post_version", &S::m_post_version},
       {"pre_version", &S::m_pre_version},
       {"parent_directory_key", &S::m_parent_directory_key},
       {"file_detail_exists", &S::m_file_detail_exists},
       {"pre_crc", &S::m_pre_crc, kCrcSize},
       {"post_crc", &S::m_post_crc, kCrcSize}}};
  return table;
}

const CColumnTable<CDAODBVer>& CDAODBVer::Columns() {
  using S = CDAODBVer;
  static const CColumnTable<S> table{
      "dbver",
      {{"version", &S::m_version}}};
  return table;
}

const CColumnTable<CDAOFileParentDirectories>& CDAOFileParentDirectories::Columns() {
  using S = CDAOFileParentDirectories;
  static const CColumnTable<S> table{
      "FileParentDirectories",
      {{"instnum", &S::m_instnum},
       {"parent_directory", &S::m_parent_directory, kDeclaredPath, kLongestPath},
       {"parent_directory_key", &S::m_parent_directory_key},
       {"parent_parent_key", &S::m_parent_parent_key},
       {"parent_directory_addedind", &S::m_parent_directory_addedind},
       {"parent_directory_deletedind", &S::m_parent_directory_deletedind},
       {"parent_directory_updatedind", &S::m_parent_directory_updatedind}}};
  return table;
}

const CColumnTable<CDAOIniFileSections>& CDAOIniFileSections::Columns() {
  using S = CDAOIniFileSections;
  static const CColumnTable<S> table{
      "IniFileSections",
      {{"instnum", &S::m_instnum},
       {"inifile_key", &S::m_inifile_key},
       {"inisection_key", &S::m_inisection_key},
       {"section", &S::m_section}}};
  return table;
}

const CColumnTable<CDAOSearchParams>& CDAOSearchParams::Columns() {
  using S = CDAOSearchParams;
  // Every column here is Long, Text or Date, the b-prefixed flags included, and each Text column
  // keeps the default 255.
  static const CColumnTable<S> table{
      "SearchParams",
      {{"bFindAll", &S::m_bFindAll},
       {"sSearchName", &S::m_sSearchName},
       {"eFindAllType", &S::m_eFindAllType},
       {"sFindAllValue", &S::m_sFindAllValue},
       {"eFileNameType", &S::m_eFileNameType},
       {"sFileNameValue", &S::m_sFileNameValue},
       {"eSizeType", &S::m_eSizeType},
       {"lSize", &S::m_lSize},
       {"lSizeHigh", &S::m_lSizeHigh},
       {"eDateType", &S::m_eDateType},
       {"oleDate", &S::m_oleDate},
       {"oleDateHigh", &S::m_oleDateHigh},
       {"eVersionType", &S::m_eVersionType},
       {"sVersion", &S::m_sVersion},
       {"sVersionHigh", &S::m_sVersionHigh},
       {"bReadAttrib", &S::m_bReadAttrib},
       {"bHiddenAttrib", &S::m_bHiddenAttrib},
       {"bSystemAttrib", &S::m_bSystemAttrib},
       {"bArchived", &S::m_bArchived},
       {"eRegistryNameType", &S::m_eRegistryNameType},
       {"sRegistryName", &S::m_sRegistryName},
       {"eINIEntryType", &S::m_eINIEntryType},
       {"sINIEntryType", &S::m_sINIEntryType}}};
  return table;
}

void CDAOSearchParams::OnRowLoaded() {
  // The search form reads the kinds as combo-box positions; a stored negative
  // one would select nothing.
  for (CLongField* kind : {&m_eFindAllType, &m_eFileNameType, &m_eSizeType, &m_eDateType, &m_eVersionType,
                           &m_eRegistryNameType, &m_eINIEntryType}) {
    // A null kind stays null and only a negative value changes: -1 becomes 0 while 4 is kept.
    if (!kind->IsNull() && kind->Get() < 0) *kind = 0;
  }
}

const CColumnTable<CDAOFileDetail>& CDAOFileDetail::Columns() {
  using S = CDAOFileDetail;
  // The designated initialisers skip size and accepts, so the later column gets their defaults,
  // and Bind is told it may be absent from the file.
  static const CColumnTable<S> table{
      "FileDetail",
      {{"instnum", &S::m_instnum},
       {"filename", &S::m_filename},
       {"pre_copy", &S::m_pre_copy},
       {"post_copy", &S::m_post_copy},
       {.name = "parent_directory_key", .member = &S::m_parent_directory_key, .later = true}}};
  return table;
}
