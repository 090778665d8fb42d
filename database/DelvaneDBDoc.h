// CDelvaneDBDoc: one open install database (doc/database-format.md). It
// creates new database files, opens existing ones, converts files of the
// older formats 1.1 to 1.1i to the current format 1.2, owns the connection
// and one record set per role for as long as the file is open, and keeps the
// list of the file's installations that the browser shows and the commands
// act on. Every change goes to the file at once; the document itself holds
// nothing that needs saving.
//
// The document talks to the user only through a message box (texts by number,
// talk/Messages.h) and, for a conversion, a progress window
// (talk/ProgressWindow.h), so the window program, sentrack-cli and the
// tests share it.
//
// A file that cannot be written is opened read-only and says so (text 50035);
// a read-only document refuses every change. A file that fails SQLite's
// quick_check is damaged: it opens read-only with text 50230, which says how
// to save its data, and every change, conversion and analysis is refused
// with text 50231, so nothing is ever written into it. A file that is no
// install database, of an unknown or newer format, misses tables or columns, or is
// locked by another program is refused with a message naming it, and left as
// it was. Converting an older file runs in one transaction: a failure or a
// Cancel leaves the file exactly as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/DAOTables.h"
#include "database/Database.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/Status.h"

class CPrefix;
class CSettings;
class IMessageBox;
class IProgressWindow;

// The name of the database the program opens by default.
inline constexpr char kDefaultDatabaseName[] = "Default.dvc";

// The install database the program uses when none is named: "Default.dvc" in
// the DatabaseDir directory of the settings, as a host path. On first use it
// is set up the way the program's installer ships it: the machine defaults
// of the directories are written (CSettings::InstallMachineDefaults), the
// directory is made and an empty database is created in it. An existing
// file is never touched. machine resolves the directory to the host path
// SQLite is given; files makes the directory and the database.
Status LocateDefaultDatabase(CSettings& settings, CFileSystem& machine, IMessageBox& messages, std::string& hostPath,
                             CHostFileSystem& files = HostFileSystem());

class CDelvaneDBDoc {
 public:
  // The hints the views are notified with.
  enum Hint { kHintOpened = 1, kHintNewInstallation = 2, kHintNewSearch = 4 };

  // One installation of the file, in the order of its install rows.
  struct CInstallation {
    int32_t instnum = 0;
    std::string name;
  };

  // Makes the progress window of a conversion; may give null (no window).
  using ProgressFactory = std::function<std::unique_ptr<IProgressWindow>()>;
  // Told of every change the views show: the hint and, for hint 2, the new
  // installation (null otherwise).
  using ViewUpdate = std::function<void(Hint hint, const CInstallation* installation)>;

  explicit CDelvaneDBDoc(IMessageBox& messages, ProgressFactory progress = {});
  // Closes the database.
  ~CDelvaneDBDoc();
  CDelvaneDBDoc(const CDelvaneDBDoc&) = delete;
  CDelvaneDBDoc& operator=(const CDelvaneDBDoc&) = delete;

  // Where the views are told of changes (the window program's views).
  void SetViewUpdate(ViewUpdate update) { m_viewUpdate = std::move(update); }
  // Gets the reason why a file could not be opened, in the place of texts
  // 50031 and 50032, which ask the user to report the error: for a program
  // to which a file that is no install database (or of a newer format) is
  // its user's mistake, said in its own words (sentrack-cli).
  using OpenFailureReport = std::function<void(const Status& reason)>;
  void SetOpenFailureReport(OpenFailureReport report) { m_openFailureReport = std::move(report); }

  // Creates a new, empty database at path (replacing a file there only once
  // the new one is complete) and leaves the document open on it with no
  // installations. On failure shows text 50030 with the path and the reason
  // and returns false; an old file at path is then unchanged.
  bool CreateNewDatabase(const std::string& path);
  // Opens the database at path, converting an older format after asking
  // (text 50033). Shows why it fails (texts 50031, 50032, 50034 or the
  // conversion's reason; the first two go to the open failure report when
  // there is one) and returns false, leaving the document closed and
  // the file as it was. A file that cannot be written opens read-only after
  // text 50035, a damaged one after text 50230 (50231 when it cannot be read
  // far enough to open). A writable file of the current format that lacks a
  // column which joined the format later gets it without a question
  // (AddLaterColumns). Notifies the views with hint 1 on success.
  bool OpenDatabase(const std::string& path);
  // Closes every record set and the connection and forgets the installations.
  void CloseDatabase();
  // True between a successful open or creation and CloseDatabase.
  bool IsOpen() const { return m_db && m_db->IsOpen(); }
  // The path of the open file ("" when closed).
  const std::string& GetPathName() const { return m_path; }
  // The format version read when the file was opened ("1.2" after a conversion).
  const std::string& GetVersion() const { return m_version; }
  // True when the file could only be opened for reading: every change is
  // refused (and the analysis is not offered).
  bool IsReadOnly() const { return m_readOnly; }
  void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
  // True when the open file is damaged (CDatabase::IsDamaged): it stays
  // read-only whatever SetReadOnly says.
  bool IsDamaged() const { return m_db && m_db->IsDamaged(); }
  // Where the document tells and asks the user.
  IMessageBox& Messages() const { return m_messages; }
  // The connection; null when closed.
  CDatabase* GetDatabase() const { return IsOpen() ? m_db.get() : nullptr; }

  // ---- The record sets, one per role; null while the document is closed.
  CDelvaneDBSet* InstallSet() const { return m_install.get(); }
  CDAORegistryUpdateSet* RegistryUpdateSet() const { return m_registry.get(); }
  CDAOAddedRegistrySet* AddedRegistrySet() const { return m_addedRegistry.get(); }
  CDAOModifiedRegistrySet* ModifiedRegistrySet() const { return m_modifiedRegistry.get(); }
  CDAODeletedRegistrySet* DeletedRegistrySet() const { return m_deletedRegistry.get(); }
  CDAOIniUpdateItemSet* IniUpdateItemSet() const { return m_iniItems.get(); }
  CDAOIniUpdateSet* IniUpdateSet() const { return m_iniFiles.get(); }
  CDAOAddedFiles* AddedFilesSet() const { return m_addedFiles.get(); }
  CDAODeletedFiles* DeletedFilesSet() const { return m_deletedFiles.get(); }
  CDAOUpdatedFiles* UpdatedFilesSet() const { return m_updatedFiles.get(); }
  CDAOFileParentDirectories* ParentDirectoriesSet() const { return m_directories.get(); }
  CDAOIniFileSections* IniFileSectionsSet() const { return m_iniSections.get(); }
  CDAOSearchParams* SearchParamsSet() const { return m_searches.get(); }
  CDAOFileDetail* FileDetailSet() const { return m_fileDetail.get(); }

  // ---- The installations (the browser's top-level items).
  // How many installations the list holds.
  size_t GetInstallationCount() const { return m_installations.size(); }
  // The installation at index (0 <= index < count), in display order.
  const CInstallation& GetInstallation(size_t index) const { return m_installations[index]; }
  // All of them, in display order.
  const std::vector<CInstallation>& Installations() const { return m_installations; }
  // The installation with that number, or null.
  const CInstallation* FindInstallation(int32_t instnum) const;
  // Takes the installation with that number out of the list (not out of the
  // file); false when there is none.
  bool RemoveInstallation(int32_t instnum);
  // Appends a newly recorded installation whose install row was written: it
  // becomes the most recent one and the highest number is raised to it. The
  // views get hint 2 with it, and hint 4 when it is the first one (the search
  // item appears with it).
  void AddInstallation(int32_t instnum, std::string name);
  // The browser shows a search item after the installations when there is
  // at least one installation.
  bool HasSearchItem() const { return !m_installations.empty(); }
  // The highest installation number known (-1 before any); a new
  // installation takes this plus one.
  int32_t GetHighestInstallationNumber() const { return m_highest; }
  // Sets it (an analysis takes a number, and gives it back when it fails).
  void SetHighestInstallationNumber(int32_t instnum) { m_highest = instnum; }
  // The number of the installation added last in this session, -1 when none.
  int32_t GetMostRecentInstallation() const { return m_mostRecent; }

  // ---- Operations on installations.
  // True when no installation other than instnum (-1: a new one) is called
  // name; names compare ignoring letter case and trailing blanks, as the
  // file stores and compares them. False too when the check fails (the
  // failure has been shown).
  bool IsNameFree(std::string_view name, int32_t instnum);
  // Ok when name can name installation instnum (-1: a new one): a usable
  // name (database/InstallName.h) that no other installation has;
  // InvalidArgument or AlreadyExists with the reason. Reads within the
  // caller's transaction, so a check and the write that follows it see the
  // same file.
  Status CheckNameFor(std::string_view name, int32_t instnum);
  // Deletes every row of installation instnum from the ten tables that hold
  // installations (not the saved searches), in one transaction; the list is
  // not changed.
  Status DeleteInstallationRows(int32_t instnum);
  // Deletes the installation with all its rows (one transaction) and takes
  // it out of the list. NotFound when the list has no such installation.
  Status DeleteInstallation(int32_t instnum);
  // The installation that the snapshot with this identity (the check record's,
  // 32 hex digits) was recorded as in this file; -1 when none. Files that
  // never recorded a snapshot's identity answer -1.
  Status FindSnapshotUse(std::string_view identity, int32_t& instnum);
  // Notes that the snapshot became installation instnum, in the caller's
  // transaction (table SnapshotUses, made when missing).
  Status NoteSnapshotUse(std::string_view identity, int32_t instnum);
  // Gives the installation a new name (one transaction). The name must pass
  // CheckNameFor.
  Status RenameInstallation(int32_t instnum, std::string_view name);

 private:
  Status OpenRecordSets();
  Status LoadInstallations();
  void ReportOpenError(const Status& s);
  // Converts the open older file; true when it is now of the current format.
  bool ConvertDatabase(const std::string& oldVersion);
  Status CheckWritable(const char* what) const;
  // free = no installation other than instnum is called name.
  Status FindNameOwner(std::string_view name, int32_t instnum, bool& free);
  void UpdateAllViews(Hint hint, const CInstallation* installation = nullptr);

  IMessageBox& m_messages;
  ProgressFactory m_progressFactory;
  ViewUpdate m_viewUpdate;
  OpenFailureReport m_openFailureReport;
  std::unique_ptr<CDatabase> m_db;
  std::string m_path;
  std::string m_version;
  bool m_readOnly = false;
  int32_t m_highest = -1;
  int32_t m_mostRecent = -1;
  std::vector<CInstallation> m_installations;

  std::unique_ptr<CDelvaneDBSet> m_install;
  std::unique_ptr<CDAORegistryUpdateSet> m_registry;
  std::unique_ptr<CDAOAddedRegistrySet> m_addedRegistry;
  std::unique_ptr<CDAOModifiedRegistrySet> m_modifiedRegistry;
  std::unique_ptr<CDAODeletedRegistrySet> m_deletedRegistry;
  std::unique_ptr<CDAOIniUpdateItemSet> m_iniItems;
  std::unique_ptr<CDAOIniUpdateSet> m_iniFiles;
  std::unique_ptr<CDAOAddedFiles> m_addedFiles;
  std::unique_ptr<CDAODeletedFiles> m_deletedFiles;
  std::unique_ptr<CDAOUpdatedFiles> m_updatedFiles;
  std::unique_ptr<CDAOFileParentDirectories> m_directories;
  std::unique_ptr<CDAOIniFileSections> m_iniSections;
  std::unique_ptr<CDAOSearchParams> m_searches;
  std::unique_ptr<CDAOFileDetail> m_fileDetail;
};
