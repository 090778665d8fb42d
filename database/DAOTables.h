// The table-access classes of the install database: one record-set class per
// table (doc/database-format.md lists the tables, columns and value formats).
// Each binds every column of its table by name to a member named after the
// column, opens on "[table]" by default and creates its table.
#pragma once

#include "database/DAOBaseSet.h"

// install: one row per recorded installation.
class CDelvaneDBSet : public CDAOBaseSet {
 public:
  explicit CDelvaneDBSet(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_descr{this, "descr"};
  CMemoField m_longdescr{this, "longdescr"};
};

// RegistryUpdate: one row per added (1), modified (2) or deleted (3) value.
class CDAORegistryUpdateSet : public CDAOBaseSet {
 public:
  explicit CDAORegistryUpdateSet(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CMemoField m_parent_keyname{this, "parent_keyname"};
  CMemoField m_keyname{this, "keyname"};
  CMemoField m_value{this, "value"};
  CMemoField m_precopy{this, "precopy"};
  CMemoField m_postcopy{this, "postcopy"};
  CLongField m_update_type{this, "update_type"};
};

// The registry rows of one change kind. Requery narrows the filter to the
// kind (appending " [update_type] = k", after " and " when the filter is not
// empty, so set the filter afresh before each Requery); Update stores the
// kind in update_type.
class CDAORegistryKindSet : public CDAORegistryUpdateSet {
 public:
  static constexpr int kAdded = 1;
  static constexpr int kModified = 2;
  static constexpr int kDeleted = 3;

  int GetKind() const { return m_kind; }
  Status Requery() override;
  Status Update() override;

 protected:
  CDAORegistryKindSet(CDatabase& db, int kind) : CDAORegistryUpdateSet(db), m_kind(kind) {}

 private:
  int m_kind;
};

class CDAOAddedRegistrySet : public CDAORegistryKindSet {
 public:
  explicit CDAOAddedRegistrySet(CDatabase& db) : CDAORegistryKindSet(db, kAdded) {}
};

class CDAOModifiedRegistrySet : public CDAORegistryKindSet {
 public:
  explicit CDAOModifiedRegistrySet(CDatabase& db) : CDAORegistryKindSet(db, kModified) {}
};

class CDAODeletedRegistrySet : public CDAORegistryKindSet {
 public:
  explicit CDAODeletedRegistrySet(CDatabase& db) : CDAORegistryKindSet(db, kDeleted) {}
};

// IniUpdateItem: one row per added, deleted or modified INI item.
class CDAOIniUpdateItemSet : public CDAOBaseSet {
 public:
  explicit CDAOIniUpdateItemSet(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_parent_directory{this, "parent_directory"};
  CLongField m_inifile_key{this, "inifile_key"};
  CLongField m_inisection_key{this, "inisection_key"};
  CTextField m_item{this, "item"};
  CMemoField m_precopy{this, "precopy"};
  CMemoField m_postcopy{this, "postcopy"};
};

// iniupdate: one row per INI file with a changed item.
class CDAOIniUpdateSet : public CDAOBaseSet {
 public:
  explicit CDAOIniUpdateSet(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_parent_directory{this, "parent_directory"};
  CTextField m_inifile{this, "inifile"};
  CMemoField m_precopy{this, "precopy"};
  CMemoField m_postcopy{this, "postcopy"};
  CLongField m_inifile_key{this, "inifile_key"};
};

// added_files: one row per file or directory the installation created.
class CDAOAddedFiles : public CDAOBaseSet {
 public:
  explicit CDAOAddedFiles(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_filename{this, "filename"};
  CLongField m_post_size{this, "post_size"};
  CTextField m_post_attrib{this, "post_attrib"};
  CDateField m_post_date{this, "post_date"};
  CMemoField m_post_version{this, "post_version"};
  CLongField m_parent_directory_key{this, "parent_directory_key"};
  CTextField m_post_crc{this, "post_crc"};
};

// deleted_files: one row per file or directory the installation removed.
class CDAODeletedFiles : public CDAOBaseSet {
 public:
  explicit CDAODeletedFiles(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_filename{this, "filename"};
  CLongField m_pre_size{this, "pre_size"};
  CTextField m_pre_attrib{this, "pre_attrib"};
  CDateField m_pre_date{this, "pre_date"};
  CMemoField m_pre_version{this, "pre_version"};
  CLongField m_parent_directory_key{this, "parent_directory_key"};
  CTextField m_pre_crc{this, "pre_crc"};
};

// updated_files: one row per file the installation changed. The table holds
// post_version before pre_version; the members are bound by name.
class CDAOUpdatedFiles : public CDAOBaseSet {
 public:
  explicit CDAOUpdatedFiles(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_filename{this, "filename"};
  CLongField m_pre_size{this, "pre_size"};
  CTextField m_pre_attrib{this, "pre_attrib"};
  CDateField m_pre_date{this, "pre_date"};
  CLongField m_post_size{this, "post_size"};
  CTextField m_post_attrib{this, "post_attrib"};
  CDateField m_post_date{this, "post_date"};
  CMemoField m_pre_version{this, "pre_version"};
  CMemoField m_post_version{this, "post_version"};
  CLongField m_parent_directory_key{this, "parent_directory_key"};
  CLongField m_file_detail_exists{this, "file_detail_exists"};
  CTextField m_pre_crc{this, "pre_crc"};
  CTextField m_post_crc{this, "post_crc"};
};

// dbver: the one row with the format version of the file.
class CDAODBVer : public CDAOBaseSet {
 public:
  explicit CDAODBVer(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CTextField m_version{this, "version"};
};

// FileParentDirectories: the directory tree of each installation's files.
class CDAOFileParentDirectories : public CDAOBaseSet {
 public:
  explicit CDAOFileParentDirectories(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_parent_directory{this, "parent_directory"};
  CLongField m_parent_directory_key{this, "parent_directory_key"};
  CLongField m_parent_parent_key{this, "parent_parent_key"};
  CBoolField m_parent_directory_addedind{this, "parent_directory_addedind"};
  CBoolField m_parent_directory_deletedind{this, "parent_directory_deletedind"};
  CBoolField m_parent_directory_updatedind{this, "parent_directory_updatedind"};
};

// IniFileSections: one row per INI section with a changed item.
class CDAOIniFileSections : public CDAOBaseSet {
 public:
  explicit CDAOIniFileSections(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CLongField m_inifile_key{this, "inifile_key"};
  CLongField m_inisection_key{this, "inisection_key"};
  CMemoField m_section{this, "section"};
};

// SearchParams: the saved search definitions. A negative value in one of the
// seven kind columns (e...) reads as 0.
class CDAOSearchParams : public CDAOBaseSet {
 public:
  explicit CDAOSearchParams(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_bFindAll{this, "bFindAll"};
  CTextField m_sSearchName{this, "sSearchName"};
  CLongField m_eFindAllType{this, "eFindAllType"};
  CTextField m_sFindAllValue{this, "sFindAllValue"};
  CLongField m_eFileNameType{this, "eFileNameType"};
  CTextField m_sFileNameValue{this, "sFileNameValue"};
  CLongField m_eSizeType{this, "eSizeType"};
  CLongField m_lSize{this, "lSize"};
  CLongField m_lSizeHigh{this, "lSizeHigh"};
  CLongField m_eDateType{this, "eDateType"};
  CDateField m_oleDate{this, "oleDate"};
  CDateField m_oleDateHigh{this, "oleDateHigh"};
  CLongField m_eVersionType{this, "eVersionType"};
  CTextField m_sVersion{this, "sVersion"};
  CTextField m_sVersionHigh{this, "sVersionHigh"};
  CLongField m_bReadAttrib{this, "bReadAttrib"};
  CLongField m_bHiddenAttrib{this, "bHiddenAttrib"};
  CLongField m_bSystemAttrib{this, "bSystemAttrib"};
  CLongField m_bArchived{this, "bArchived"};
  CLongField m_eRegistryNameType{this, "eRegistryNameType"};
  CTextField m_sRegistryName{this, "sRegistryName"};
  CLongField m_eINIEntryType{this, "eINIEntryType"};
  CTextField m_sINIEntryType{this, "sINIEntryType"};

 protected:
  void OnRowLoaded() override;
};

// FileDetail: the contents of a modified text file before and after.
class CDAOFileDetail : public CDAOBaseSet {
 public:
  explicit CDAOFileDetail(CDatabase& db) : CDAOBaseSet(db) {}
  static const CTableDef& Definition();
  const CTableDef& TableDefinition() const override { return Definition(); }

  CLongField m_instnum{this, "instnum"};
  CTextField m_filename{this, "filename"};
  CMemoField m_pre_copy{this, "pre_copy"};
  CMemoField m_post_copy{this, "post_copy"};
};
