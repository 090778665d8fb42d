// The table-access classes of the install database: one record-set class per
// table (doc/database-format.md lists the tables, columns and value formats).
// Each has a member named after each column of its table and lists its
// columns once, in order, in its column table (DAOTables.cpp): the table's
// definition, which creates and checks it, and the binding of the members
// both come from there. A set opens on "[table]" by default.
#pragma once

#include "database/DAOBaseSet.h"

// install: one row per recorded installation.
class CDelvaneDBSet : public CDAOTable<CDelvaneDBSet> {
 public:
  explicit CDelvaneDBSet(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDelvaneDBSet>& Columns();

  CLongField m_instnum;
  CTextField m_descr;
  CMemoField m_longdescr;
};

// RegistryUpdate: one row per added (1), modified (2) or deleted (3) value.
class CDAORegistryUpdateSet : public CDAOTable<CDAORegistryUpdateSet> {
 public:
  explicit CDAORegistryUpdateSet(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAORegistryUpdateSet>& Columns();

  CLongField m_instnum;
  CMemoField m_parent_keyname;
  CMemoField m_keyname;
  CMemoField m_value;
  CMemoField m_precopy;
  CMemoField m_postcopy;
  CLongField m_update_type;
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
class CDAOIniUpdateItemSet : public CDAOTable<CDAOIniUpdateItemSet> {
 public:
  explicit CDAOIniUpdateItemSet(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOIniUpdateItemSet>& Columns();

  CLongField m_instnum;
  CTextField m_parent_directory;
  CLongField m_inifile_key;
  CLongField m_inisection_key;
  CTextField m_item;
  CMemoField m_precopy;
  CMemoField m_postcopy;
};

// iniupdate: one row per INI file with a changed item.
class CDAOIniUpdateSet : public CDAOTable<CDAOIniUpdateSet> {
 public:
  explicit CDAOIniUpdateSet(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOIniUpdateSet>& Columns();

  CLongField m_instnum;
  CTextField m_parent_directory;
  CTextField m_inifile;
  CMemoField m_precopy;
  CMemoField m_postcopy;
  CLongField m_inifile_key;
};

// added_files: one row per file or directory the installation created.
class CDAOAddedFiles : public CDAOTable<CDAOAddedFiles> {
 public:
  explicit CDAOAddedFiles(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOAddedFiles>& Columns();

  CLongField m_instnum;
  CTextField m_filename;
  CLongField m_post_size;
  CTextField m_post_attrib;
  CDateField m_post_date;
  CMemoField m_post_version;
  CLongField m_parent_directory_key;
  CTextField m_post_crc;
};

// deleted_files: one row per file or directory the installation removed.
class CDAODeletedFiles : public CDAOTable<CDAODeletedFiles> {
 public:
  explicit CDAODeletedFiles(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAODeletedFiles>& Columns();

  CLongField m_instnum;
  CTextField m_filename;
  CLongField m_pre_size;
  CTextField m_pre_attrib;
  CDateField m_pre_date;
  CMemoField m_pre_version;
  CLongField m_parent_directory_key;
  CTextField m_pre_crc;
};

// updated_files: one row per file the installation changed.
class CDAOUpdatedFiles : public CDAOTable<CDAOUpdatedFiles> {
 public:
  explicit CDAOUpdatedFiles(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOUpdatedFiles>& Columns();

  CLongField m_instnum;
  CTextField m_filename;
  CLongField m_pre_size;
  CTextField m_pre_attrib;
  CDateField m_pre_date;
  CLongField m_post_size;
  CTextField m_post_attrib;
  CDateField m_post_date;
  CMemoField m_pre_version;
  CMemoField m_post_version;
  CLongField m_parent_directory_key;
  CLongField m_file_detail_exists;
  CTextField m_pre_crc;
  CTextField m_post_crc;
};

// dbver: the one row with the format version of the file.
class CDAODBVer : public CDAOTable<CDAODBVer> {
 public:
  explicit CDAODBVer(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAODBVer>& Columns();

  CTextField m_version;
};

// FileParentDirectories: the directory tree of each installation's files.
class CDAOFileParentDirectories : public CDAOTable<CDAOFileParentDirectories> {
 public:
  explicit CDAOFileParentDirectories(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOFileParentDirectories>& Columns();

  CLongField m_instnum;
  CTextField m_parent_directory;
  CLongField m_parent_directory_key;
  CLongField m_parent_parent_key;
  CBoolField m_parent_directory_addedind;
  CBoolField m_parent_directory_deletedind;
  CBoolField m_parent_directory_updatedind;
};

// IniFileSections: one row per INI section with a changed item.
class CDAOIniFileSections : public CDAOTable<CDAOIniFileSections> {
 public:
  explicit CDAOIniFileSections(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOIniFileSections>& Columns();

  CLongField m_instnum;
  CLongField m_inifile_key;
  CLongField m_inisection_key;
  CMemoField m_section;
};

// SearchParams: the saved search definitions. A negative value in one of the
// seven kind columns (e...) reads as 0.
class CDAOSearchParams : public CDAOTable<CDAOSearchParams> {
 public:
  explicit CDAOSearchParams(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOSearchParams>& Columns();

  CLongField m_bFindAll;
  CTextField m_sSearchName;
  CLongField m_eFindAllType;
  CTextField m_sFindAllValue;
  CLongField m_eFileNameType;
  CTextField m_sFileNameValue;
  CLongField m_eSizeType;
  CLongField m_lSize;
  CLongField m_lSizeHigh;
  CLongField m_eDateType;
  CDateField m_oleDate;
  CDateField m_oleDateHigh;
  CLongField m_eVersionType;
  CTextField m_sVersion;
  CTextField m_sVersionHigh;
  CLongField m_bReadAttrib;
  CLongField m_bHiddenAttrib;
  CLongField m_bSystemAttrib;
  CLongField m_bArchived;
  CLongField m_eRegistryNameType;
  CTextField m_sRegistryName;
  CLongField m_eINIEntryType;
  CTextField m_sINIEntryType;

 protected:
  void OnRowLoaded() override;
};

// FileDetail: the contents of a modified text file before and after. The
// file is the updated_files row of the same installation, directory
// (parent_directory_key) and name. Rows of files written before the
// directory was kept have none (null), and such files may lack the column
// until they are opened for writing: it is a later column.
class CDAOFileDetail : public CDAOTable<CDAOFileDetail> {
 public:
  explicit CDAOFileDetail(CDatabase& db) : CDAOTable(db) {}
  static const CColumnTable<CDAOFileDetail>& Columns();

  CLongField m_instnum;
  CTextField m_filename;
  CMemoField m_pre_copy;
  CMemoField m_post_copy;
  CLongField m_parent_directory_key;
};
