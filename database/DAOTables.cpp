#include "database/DAOTables.h"

namespace {

CFieldDef Long(const char* name) { return {name, FieldType::kLong, 0}; }
CFieldDef Text(const char* name, int size = 255) { return {name, FieldType::kText, size, 0}; }
CFieldDef Memo(const char* name) { return {name, FieldType::kMemo, 0}; }
CFieldDef Date(const char* name) { return {name, FieldType::kDate, 0}; }
CFieldDef Bool(const char* name) { return {name, FieldType::kBoolean, 0}; }

// A path column: declared as Text(255), as the file format has it, but taking
// any path Windows allows (32767 characters).
CFieldDef Path(const char* name) { return {name, FieldType::kText, 255, 32767}; }
// Attribute texts hold at most the six letters RHSVDA; CRC texts eight hex digits.
constexpr int kAttribSize = 6;
constexpr int kCrcSize = 8;

}  // namespace

const CTableDef& CDelvaneDBSet::Definition() {
  static const CTableDef def{"install", {Long("instnum"), Text("descr"), Memo("longdescr")}, {}};
  return def;
}

const CTableDef& CDAORegistryUpdateSet::Definition() {
  static const CTableDef def{"RegistryUpdate",
                             {Long("instnum"), Memo("parent_keyname"), Memo("keyname"), Memo("value"),
                              Memo("precopy"), Memo("postcopy"), Long("update_type")},
                             {}};
  return def;
}

Status CDAORegistryKindSet::Requery() {
  std::string filter = GetFilter();
  if (!filter.empty()) filter += " and ";
  filter += " [update_type] = " + std::to_string(m_kind);
  SetFilter(std::move(filter));
  return CDAORegistryUpdateSet::Requery();
}

Status CDAORegistryKindSet::Update() {
  if (GetEditMode() != EditMode::kNone) m_update_type = m_kind;
  return CDAORegistryUpdateSet::Update();
}

const CTableDef& CDAOIniUpdateItemSet::Definition() {
  static const CTableDef def{"IniUpdateItem",
                             {Long("instnum"), Path("parent_directory"), Long("inifile_key"),
                              Long("inisection_key"), Text("item"), Memo("precopy"), Memo("postcopy")},
                             {}};
  return def;
}

const CTableDef& CDAOIniUpdateSet::Definition() {
  static const CTableDef def{"iniupdate",
                             {Long("instnum"), Path("parent_directory"), Path("inifile"),
                              Memo("precopy"), Memo("postcopy"), Long("inifile_key")},
                             {}};
  return def;
}

const CTableDef& CDAOAddedFiles::Definition() {
  static const CTableDef def{"added_files",
                             {Long("instnum"), Text("filename"), Long("post_size"), Text("post_attrib", kAttribSize),
                              Date("post_date"), Memo("post_version"), Long("parent_directory_key"),
                              Text("post_crc", kCrcSize)},
                             {"instnum", "parent_directory_key"}};
  return def;
}

const CTableDef& CDAODeletedFiles::Definition() {
  static const CTableDef def{"deleted_files",
                             {Long("instnum"), Text("filename"), Long("pre_size"), Text("pre_attrib", kAttribSize),
                              Date("pre_date"), Memo("pre_version"), Long("parent_directory_key"),
                              Text("pre_crc", kCrcSize)},
                             {}};
  return def;
}

const CTableDef& CDAOUpdatedFiles::Definition() {
  static const CTableDef def{"updated_files",
                             {Long("instnum"), Text("filename"), Long("pre_size"), Text("pre_attrib", kAttribSize),
                              Date("pre_date"), Long("post_size"), Text("post_attrib", kAttribSize),
                              Date("post_date"), Memo("post_version"), Memo("pre_version"),
                              Long("parent_directory_key"), Long("file_detail_exists"), Text("pre_crc", kCrcSize),
                              Text("post_crc", kCrcSize)},
                             {}};
  return def;
}

const CTableDef& CDAODBVer::Definition() {
  static const CTableDef def{"dbver", {Text("version")}, {}};
  return def;
}

const CTableDef& CDAOFileParentDirectories::Definition() {
  static const CTableDef def{"FileParentDirectories",
                             {Long("instnum"), Path("parent_directory"), Long("parent_directory_key"),
                              Long("parent_parent_key"), Bool("parent_directory_addedind"),
                              Bool("parent_directory_deletedind"), Bool("parent_directory_updatedind")},
                             {}};
  return def;
}

const CTableDef& CDAOIniFileSections::Definition() {
  static const CTableDef def{"IniFileSections",
                             {Long("instnum"), Long("inifile_key"), Long("inisection_key"), Memo("section")},
                             {}};
  return def;
}

const CTableDef& CDAOSearchParams::Definition() {
  static const CTableDef def{
      "SearchParams",
      {Long("bFindAll"), Text("sSearchName"), Long("eFindAllType"), Text("sFindAllValue"), Long("eFileNameType"),
       Text("sFileNameValue"), Long("eSizeType"), Long("lSize"), Long("lSizeHigh"), Long("eDateType"),
       Date("oleDate"), Date("oleDateHigh"), Long("eVersionType"), Text("sVersion"), Text("sVersionHigh"),
       Long("bReadAttrib"), Long("bHiddenAttrib"), Long("bSystemAttrib"), Long("bArchived"),
       Long("eRegistryNameType"), Text("sRegistryName"), Long("eINIEntryType"), Text("sINIEntryType")},
      {}};
  return def;
}

void CDAOSearchParams::OnRowLoaded() {
  // The search form reads the kinds as combo-box positions; a stored negative
  // one would select nothing.
  for (CLongField* kind : {&m_eFindAllType, &m_eFileNameType, &m_eSizeType, &m_eDateType, &m_eVersionType,
                           &m_eRegistryNameType, &m_eINIEntryType}) {
    if (!kind->IsNull() && kind->Get() < 0) *kind = 0;
  }
}

const CTableDef& CDAOFileDetail::Definition() {
  static const CTableDef def{"FileDetail", {Long("instnum"), Text("filename"), Memo("pre_copy"), Memo("post_copy")}, {}};
  return def;
}
