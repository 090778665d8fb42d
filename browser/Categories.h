// The change categories below an installation: all files
// with the added, deleted and modified files and their directory trees, the
// INI files with their sections, the registry with the added, deleted and
// modified values by root key; and the saved searches after the
// installations.
//
// The installation's items read what they show through the installation
// (CInstallContainer): its database document, its number and its directory
// list. A database that is not fully open gives empty categories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/EntryForms.h"
#include "browser/Search.h"
#include "browser/TreeItem.h"
#include "database/ParentDirectoryList.h"

class CDelvaneDBDoc;
class CInstallContainer;
class CFileSystem;
class CRecordSet;
struct FileIdentity;
struct FindData;

// A report item of an install database: knows its installation.
class CDelvaneDetailReport : public CTreeItem_DetailReport {
 public:
  CDelvaneDetailReport(CInstallContainer& install, std::string label);
  ~CDelvaneDetailReport() override;
  CInstallContainer& GetInstallation() const { return m_install; }
  CDelvaneDBDoc& GetDocument() const;
  int32_t GetInstallationNumber() const;
  uint32_t GetListMenuId() const override { return kMenuDetailRows; }
  // The installation's name and the category's label.
  std::string GetReportTitle() const override;

  // Opens the item's record sets on the document's database and selects
  // the installation's rows of the category.
  Status PrepareQuery() override;
  Status LoadNextBatch() override;
  // Refused while the database is read-only.
  Status DeleteRow(size_t index) override;
  // Ok when rows may be added, changed or deleted; else why not.
  Status CheckWritable() const;

 public:
  // One record set the item reads rows from; make turns its current record
  // (with this bookmark) into a row.
  struct CRowSource {
    std::unique_ptr<CRecordSet> set;
    std::string filter;
    std::function<std::unique_ptr<CExplorerListRow>(int64_t bookmark)> make;
    bool done = false;
  };
  // Adds a record set with its filter and row maker to sources.
  using AddSource = std::function<void(std::unique_ptr<CRecordSet> set, std::string filter,
                                       std::function<std::unique_ptr<CExplorerListRow>(int64_t bookmark)> make)>;
  static AddSource Adder(std::vector<CRowSource>& sources) {
    return [&sources](std::unique_ptr<CRecordSet> set, std::string filter,
                      std::function<std::unique_ptr<CExplorerListRow>(int64_t)> make) {
      sources.push_back(CRowSource{std::move(set), std::move(filter), std::move(make), false});
    };
  }
 protected:
  std::vector<CRowSource>& Sources() { return m_sources; }
  // The source of the table; null when the item reads none.
  CRowSource* SourceOf(const std::string& table);
  // Appends the row of the record with this bookmark of source's set.
  Status AppendRecordRow(CRowSource& source, int64_t bookmark);
  // Reads row index again from its record.
  Status RereadRow(size_t index);
  // Makes the item's record sets, opened, with their filters, in the order
  // their rows are read.
  virtual Status MakeSources(std::vector<CRowSource>& sources) {
    (void)sources;
    return Status::Ok();
  }
  // "[instnum]=N" of the installation.
  std::string InstallationFilter() const;

 private:
  CInstallContainer& m_install;
  std::vector<CRowSource> m_sources;
};

// The animations played while rows load.
inline constexpr int kAnimationFiles = 300;
inline constexpr int kAnimationRegistry = 301;

// ---- Files ----------------------------------------------------------------

// Which change a file category shows.
enum class EFileChange { kAdded, kDeleted, kModified };

// The base of the file categories: their menu.
class CFileBase : public CDelvaneDetailReport {
 public:
  using CDelvaneDetailReport::CDelvaneDetailReport;
  uint32_t GetTreeMenuId() const override { return kMenuFiles; }
  int GetAnimationId() const override { return kAnimationFiles; }

  // ---- New and edited rows (dialog 135).
  // The entry a new file of this list starts with: its change and, in a
  // directory, the directory.
  virtual CFileEntry NewFileEntry() const;
  // Adds the file of a checked entry (CheckFileEntry) to the installation,
  // its directory found or added with its ancestors, and appends its row
  // when this list shows files of that change (and directory).
  Status SaveNewFile(const CFileEntry& entry);
  // The entry of row index.
  CFileEntry FileEntryOfRow(size_t index) const;
  // Stores a checked entry in the record of row index and reads the row
  // again. A changed directory moves the file there (the entry's change is
  // that of the row's table).
  Status SaveEditedFile(size_t index, const CFileEntry& entry);
  // Adds a host file or folder dropped on the list (a folder with
  // everything below it, but names beginning with "."), through the
  // machine's drives and files.
  Status AddDroppedFile(const std::string& hostPath) override;
  // Where dropped files are looked up; set by the window.
  void SetDropMachine(CFileSystem* files, std::function<Status(const std::string&, std::string&)> windowsPathOf) {
    m_dropFiles = files;
    m_windowsPathOf = std::move(windowsPathOf);
  }

 protected:
  // True when this list shows a file of the change in the directory.
  virtual bool ShowsFile(EFileChange change, int32_t directoryKey) const {
    (void)directoryKey;
    (void)change;
    return true;
  }

 private:
  Status AddDroppedWindowsPath(const std::string& winPath, const FindData& data, const FileIdentity& identity);

  CFileSystem* m_dropFiles = nullptr;
  std::function<Status(const std::string&, std::string&)> m_windowsPathOf;
};

// The three file categories; populated when expanded.
class CAllFilesContainer : public CFileBase {
 public:
  explicit CAllFilesContainer(CInstallContainer& install);
  bool PopulatesWhenAdded() const override { return true; }
  int GetImageId() const override { return kImageFiles; }
  void Populate() override;
  const std::vector<CListColumn>& GetColumns() const override { return FileColumns(EFileColumns::kBoth); }

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;

 private:
  bool m_childrenMade = false;
};

// A file category of one change: below it, the drive roots and directories
// that hold a file of that change.
class CFilesContainer : public CFileBase {
 public:
  CFilesContainer(CInstallContainer& install, EFileChange change);
  EFileChange GetChange() const { return m_change; }
  int GetImageId() const override;
  // One directory container per top-level directory with the change.
  void Populate() override;
  const std::vector<CListColumn>& GetColumns() const override;
  CFileEntry NewFileEntry() const override;

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;
  bool ShowsFile(EFileChange change, int32_t) const override { return change == m_change; }

 private:
  EFileChange m_change;
};

class CAddedFilesContainer : public CFilesContainer {
 public:
  explicit CAddedFilesContainer(CInstallContainer& install) : CFilesContainer(install, EFileChange::kAdded) {}
};
class CDeletedFilesContainer : public CFilesContainer {
 public:
  explicit CDeletedFilesContainer(CInstallContainer& install) : CFilesContainer(install, EFileChange::kDeleted) {}
};
class CModifiedFilesContainer : public CFilesContainer {
 public:
  explicit CModifiedFilesContainer(CInstallContainer& install) : CFilesContainer(install, EFileChange::kModified) {}
};

// One directory inside a file category: labelled with the last component of
// its path; below it the subdirectories with the same change.
class CDirContainer : public CFileBase {
 public:
  CDirContainer(CInstallContainer& install, EFileChange change, const CParentDirectoryInfo& directory);
  bool PopulatesWhenAdded() const override { return true; }
  int GetImageId() const override { return kImageDirectory; }
  void Populate() override;
  EFileChange GetChange() const { return m_change; }
  const std::string& GetDirectoryPath() const { return m_path; }
  int32_t GetDirectoryKey() const { return m_key; }
  const std::vector<CListColumn>& GetColumns() const override;

  // A new directory container of the change.
  static std::unique_ptr<CDirContainer> Make(CInstallContainer& install, EFileChange change,
                                             const CParentDirectoryInfo& directory);
  CFileEntry NewFileEntry() const override;

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;
  bool ShowsFile(EFileChange change, int32_t key) const override { return change == m_change && key == m_key; }

 private:
  EFileChange m_change;
  std::string m_path;
  int32_t m_key;
};

class CAddedDirContainer : public CDirContainer {
 public:
  CAddedDirContainer(CInstallContainer& install, const CParentDirectoryInfo& directory)
      : CDirContainer(install, EFileChange::kAdded, directory) {}
};
class CDeletedDirContainer : public CDirContainer {
 public:
  CDeletedDirContainer(CInstallContainer& install, const CParentDirectoryInfo& directory)
      : CDirContainer(install, EFileChange::kDeleted, directory) {}
};
class CModifiedDirContainer : public CDirContainer {
 public:
  CModifiedDirContainer(CInstallContainer& install, const CParentDirectoryInfo& directory)
      : CDirContainer(install, EFileChange::kModified, directory) {}
};

// ---- Registry -------------------------------------------------------------

// Which change a registry category shows (the update_type of its rows).
enum class ERegistryChange { kAll = 0, kAdded = 1, kModified = 2, kDeleted = 3 };

// The root keys a registry category shows, in this order. Values recorded
// under HKEY_CURRENT_CONFIG have a container of their own, after the four
// classic ones.
inline constexpr const char* kRegistryRootKeys[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS",
                                                    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG"};

// The base of the registry categories: their menu (with registry export).
class CRegistryBase : public CDelvaneDetailReport {
 public:
  CRegistryBase(CInstallContainer& install, std::string label, ERegistryChange change);
  uint32_t GetTreeMenuId() const override { return kMenuRegistry; }
  bool PopulatesWhenAdded() const override { return true; }
  int GetAnimationId() const override { return kAnimationRegistry; }
  ERegistryChange GetChange() const { return m_change; }
  const std::vector<CListColumn>& GetColumns() const override;
  // The root key the rows are restricted to; "" for all.
  virtual std::string GetRootKeyFilter() const { return ""; }
  // True when the first row has a state before (after) the installation.
  bool HasPreState() const;
  bool HasPostState() const;

  // ---- New and edited rows (dialog 134).
  // The entry a new value of this list starts with (its root key preset).
  CRegistryEntry NewRegistryEntry() const;
  // Adds the value of an entry (its change: that of the list; in the list
  // of all registry changes, added when it has no data before, deleted
  // when it has none after, else modified) and appends its row when the
  // list shows it.
  Status SaveNewValue(const CRegistryEntry& entry);
  // Stores an edited entry's value name and data in row index's record and
  // reads the row again (the key stays).
  Status SaveEditedValue(size_t index, const CRegistryEntry& entry);

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;

 private:
  ERegistryChange m_change;
};

// All registry changes: the three change categories below it.
class CRegistryContainer : public CRegistryBase {
 public:
  explicit CRegistryContainer(CInstallContainer& install);
  int GetImageId() const override { return kImageRegistry; }
  void Populate() override;

 private:
  bool m_childrenMade = false;
};

// The registry changes of one kind: a key container per root key.
class CRegistryChangeContainer : public CRegistryBase {
 public:
  CRegistryChangeContainer(CInstallContainer& install, ERegistryChange change);
  int GetImageId() const override;
  void Populate() override;
};

class CAddedRegistryContainer : public CRegistryChangeContainer {
 public:
  explicit CAddedRegistryContainer(CInstallContainer& install)
      : CRegistryChangeContainer(install, ERegistryChange::kAdded) {}
};
class CDeletedRegistryContainer : public CRegistryChangeContainer {
 public:
  explicit CDeletedRegistryContainer(CInstallContainer& install)
      : CRegistryChangeContainer(install, ERegistryChange::kDeleted) {}
};
class CModifiedRegistryContainer : public CRegistryChangeContainer {
 public:
  explicit CModifiedRegistryContainer(CInstallContainer& install)
      : CRegistryChangeContainer(install, ERegistryChange::kModified) {}
};

// The changes of one kind under one root key; labelled with the root's name.
class CRegistryKeyContainer : public CRegistryBase {
 public:
  CRegistryKeyContainer(CInstallContainer& install, ERegistryChange change, std::string rootKey);
  int GetImageId() const override;
  void Populate() override { OnExpand(); }
  const std::string& GetRootKey() const { return m_rootKey; }
  std::string GetRootKeyFilter() const override { return m_rootKey; }
  // The installation, the category's label and the root key.
  std::string GetReportTitle() const override;

 private:
  std::string m_rootKey;
};

class CAddedRegistryKeyContainer : public CRegistryKeyContainer {
 public:
  CAddedRegistryKeyContainer(CInstallContainer& install, std::string rootKey)
      : CRegistryKeyContainer(install, ERegistryChange::kAdded, std::move(rootKey)) {}
};
class CDeletedRegistryKeyContainer : public CRegistryKeyContainer {
 public:
  CDeletedRegistryKeyContainer(CInstallContainer& install, std::string rootKey)
      : CRegistryKeyContainer(install, ERegistryChange::kDeleted, std::move(rootKey)) {}
};
class CModifiedRegistryKeyContainer : public CRegistryKeyContainer {
 public:
  CModifiedRegistryKeyContainer(CInstallContainer& install, std::string rootKey)
      : CRegistryKeyContainer(install, ERegistryChange::kModified, std::move(rootKey)) {}
};

// ---- INI files ------------------------------------------------------------

// All INI changes: one container per changed INI file.
class CINIFilesContainer : public CDelvaneDetailReport {
 public:
  explicit CINIFilesContainer(CInstallContainer& install);
  bool PopulatesWhenAdded() const override { return true; }
  int GetImageId() const override { return kImageIni; }
  int GetAnimationId() const override { return kAnimationFiles; }
  void Populate() override;
  const std::vector<CListColumn>& GetColumns() const override { return IniColumns(EIniColumns::kAll); }

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;
};

// One INI file (labelled with its path): one container per changed section.
class CINIFileContainer : public CDelvaneDetailReport {
 public:
  CINIFileContainer(CInstallContainer& install, std::string iniFile, int32_t fileKey);
  bool PopulatesWhenAdded() const override { return true; }
  int GetImageId() const override { return kImageIni; }
  void Populate() override;
  const std::string& GetIniFile() const { return m_iniFile; }
  int32_t GetFileKey() const { return m_fileKey; }
  int GetAnimationId() const override { return kAnimationFiles; }
  const std::vector<CListColumn>& GetColumns() const override { return IniColumns(EIniColumns::kFile); }

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;

 private:
  std::string m_iniFile;
  int32_t m_fileKey;
};

// One section of an INI file.
class CINISectionContainer : public CDelvaneDetailReport {
 public:
  CINISectionContainer(CInstallContainer& install, std::string iniFile, std::string section, int32_t fileKey,
                       int32_t sectionKey);
  bool PopulatesWhenAdded() const override { return true; }
  int GetImageId() const override { return kImageIni; }
  void Populate() override { OnExpand(); }
  const std::string& GetIniFile() const { return m_iniFile; }
  const std::string& GetSection() const { return m_section; }
  int32_t GetFileKey() const { return m_fileKey; }
  int32_t GetSectionKey() const { return m_sectionKey; }
  int GetAnimationId() const override { return kAnimationFiles; }
  const std::vector<CListColumn>& GetColumns() const override { return IniColumns(EIniColumns::kSection); }

 protected:
  Status MakeSources(std::vector<CRowSource>& sources) override;

 private:
  std::string m_iniFile;
  std::string m_section;
  int32_t m_fileKey;
  int32_t m_sectionKey;
};

// ---- Searches -------------------------------------------------------------

// One saved search (a row of SearchParams), labelled with its name. Its
// rows are the matches in every installation of the tree (Search.h), found
// afresh each time it loads: installations in tree order, and within one
// the added, deleted and modified files, then the registry values, then the
// INI items.
class CSearch : public CTreeItem_DetailReport {
 public:
  CSearch(CDelvaneDBDoc& doc, CSearchCriteria criteria);
  int GetImageId() const override { return kImageSearch; }
  const CSearchCriteria& GetCriteria() const { return m_criteria; }
  const std::vector<CListColumn>& GetColumns() const override { return SearchColumns(); }
  std::string GetReportTitle() const override { return SearchReportTitle(m_criteria.name); }
  uint32_t GetListMenuId() const override { return kMenuDetailRows; }
  bool CanDeleteRows() const override { return false; }
  // Deletes its SearchParams row without asking (an empty name is the row
  // whose name is NULL); false when there is none or it cannot be deleted.
  bool DeleteWithConfirm(bool ask) override;
  // Runs the whole search over the installations beside the search
  // container. An installation that cannot be read is left out and
  // said as the failure, after the others were searched.
  Status LoadNextBatch() override;
  // Runs the search over these installations (appending to the rows).
  Status Run(const std::vector<CInstallContainer*>& installations);

 private:
  CDelvaneDBDoc& m_doc;
  CSearchCriteria m_criteria;
};

// The saved searches of a database, after its installations.
class CSearchContainer : public CTreeItem {
 public:
  explicit CSearchContainer(CDelvaneDBDoc& doc);
  bool PopulatesWhenAdded() const override { return true; }
  int GetImageId() const override { return kImageSearch; }
  // One CSearch per row of SearchParams, in row order.
  void Populate() override;
  // Stores a new search: AlreadyExists (text 50400) when a search of that
  // name is stored, InvalidArgument (62460) for an empty name, else the
  // failure of the database (text 50401). Nothing is stored on failure.
  static Status StoreSearch(CDelvaneDBDoc& doc, const CSearchCriteria& criteria);
  // Reads every stored search, in row order.
  static Status ReadSearches(CDelvaneDBDoc& doc, std::vector<CSearchCriteria>& searches);

 private:
  CDelvaneDBDoc& m_doc;
};
