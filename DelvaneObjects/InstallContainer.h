// CInstallContainer: one installation of an open install database
// (doc/database-format.md), and the recorder that an analysis hands its
// differences to. Each difference becomes its rows at once: the file rows
// with the directory tree of the installation (FileParentDirectories), the
// registry rows by change kind, and the INI rows with the keys of their
// files and sections. The install row, which makes the installation visible,
// is written last.
//
// A recording is one transaction (BeginRecording ... FinishRecording): a
// failure, a Cancel or a crash before FinishRecording leaves the database
// exactly as it was, and so does destroying the container before it. The
// first row that cannot be stored ends the recording: later differences are
// not stored, RecordingStatus tells why, and the analysis stops its engine
// through the failure handler.
//
// In the explorer window the same object is the installation's tree item
// (browser/TreeItem.h): labelled with its name, its children the three
// change categories (made when it is first expanded), its detail the long
// description, which it saves when it loses the selection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "browser/TreeItem.h"
#include "database/Database.h"
#include "database/ParentDirectoryList.h"
#include "engine/ChangeRecorder.h"
#include "platform/Status.h"

class CDelvaneDBDoc;
class CFileSystem;

// The texts of the description.
constexpr uint32_t kTextDescriptionNotSaved = 50320;  // %s = installation, reason: it stays in the editor

// The most a modified file's new contents may hold to be kept beside its
// captured old contents (FileDetail); a larger file gets no such row.
constexpr uint64_t kMaxFileDetailBytes = 16 * 1024 * 1024;

class CInstallContainer : public CTreeItem_DetailEdit, public IChangeRecorder {
 public:
  // The installation instnum of the document's database, which must be
  // open. fs, when given, reads the new contents of modified files whose old
  // contents the snapshot captured.
  CInstallContainer(CDelvaneDBDoc& doc, int32_t instnum, CFileSystem* fs = nullptr);
  // The tree item of a recorded installation called name.
  CInstallContainer(CDelvaneDBDoc& doc, int32_t instnum, std::string name);
  // Rolls back a recording that was not finished.
  ~CInstallContainer() override;
  CInstallContainer(const CInstallContainer&) = delete;
  CInstallContainer& operator=(const CInstallContainer&) = delete;

  int32_t GetInstallationNumber() const { return m_instnum; }
  CDelvaneDBDoc& GetDocument() const { return m_doc; }
  // The name (install.descr, the item's label) and long description
  // (install.longdescr) that WriteInstallRow stores.
  std::string GetName() const { return GetLabel(); }
  void SetName(std::string name) { SetLabel(std::move(name)); }
  const std::string& GetLongDescription() const { return m_longDescription; }
  void SetLongDescription(std::string text) { m_longDescription = std::move(text); }
  // The identity of the snapshot being recorded; FinishRecording notes it
  // with the installation (empty: a snapshot without one).
  void SetSnapshotIdentity(std::string identity) { m_snapshotIdentity = std::move(identity); }

  // ---- Recording ----------------------------------------------------------
  // Opens the transaction that will hold every row of the installation and
  // deletes the rows that already carry its number (left behind by an older
  // program; they have no install row). Fails on a read-only or locked
  // database, having changed nothing.
  Status BeginRecording();
  // True between BeginRecording and FinishRecording or AbandonRecording.
  bool IsRecording() const { return m_transaction != nullptr; }
  // Writes the install row and commits: the installation is then complete in
  // the file. Fails without committing when a Record* call failed before;
  // on any failure the whole recording is rolled back.
  Status FinishRecording();
  // Rolls back everything recorded since BeginRecording.
  Status AbandonRecording();
  // The first failure of a Record* call (Ok while every row was stored).
  const Status& RecordingStatus() const { return m_status; }
  // Called once, at the first Record* call that fails.
  void SetFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }

  // ---- IChangeRecorder: one call per difference, rows written at once ------
  void RecordAddedFile(const std::string& directory, const CFileRecord& current) override;
  void RecordDeletedFile(const std::string& directory, const CFileRecord& snapshot) override;
  void RecordModifiedFile(const std::string& directory, const CFileRecord& snapshot,
                          const CFileRecord& current) override;
  void RecordAddedValue(const std::string& keyPath, const CRegValueRecord& current) override;
  void RecordDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) override;
  void RecordModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                           const CRegValueRecord& current) override;
  void RecordIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                     const std::string& before, const std::string& after) override;

  // ---- The directory tree -------------------------------------------------
  // The key of the directory (matched ignoring letter case), created with its
  // missing ancestors; each requested flag is set on it and its ancestors.
  Status FindOrAddParentDir(std::string_view path, bool added, bool deleted, bool modified, int32_t& key);
  // Reads the installation's directories once per container.
  Status LoadParentDirectories() { return m_directories->Load(); }
  // The path of the directory with that key and a backslash; "\" when no
  // directory has the key. A file's full path is this and its file name.
  std::string GetParentDirectoryPath(int32_t key) const { return m_directories->GetPath(key); }
  const CParentDirectoryList& ParentDirectories() const { return *m_directories; }

  // ---- The INI keys -------------------------------------------------------
  // Fills both maps from the installation's iniupdate and IniFileSections
  // rows (once per container; the recording loads them before its first
  // INI row). A section whose file key has no iniupdate row is filed under
  // the empty path.
  Status LoadIniMaps();
  // INI file path -> inifile_key, and (path, section) -> inisection_key.
  // Texts compare exactly.
  const std::map<std::string, int32_t>& IniFileKeys() const { return m_iniFiles; }
  const std::map<std::pair<std::string, std::string>, int32_t>& IniSectionKeys() const { return m_iniSections; }

  // ---- The installation as a whole ----------------------------------------
  // Adds the install row: instnum, descr = the name, longdescr = the long
  // description.
  Status WriteInstallRow();
  // Deletes every row of the installation from the ten tables that hold
  // installations, in one transaction. With ask, the user is asked first
  // (text 50107 with the name); false when the user said No or the rows
  // could not be deleted (the reason has been shown). A description not yet
  // saved is dropped with the rows.
  bool DeleteWithConfirm(bool ask) override;

  // ---- The tree item ------------------------------------------------------
  // True when the document had its database open when the container was made.
  bool HasDatabase() const { return m_directories != nullptr; }
  bool PopulatesWhenAdded() const override { return true; }
  // The three categories: all files, INI files, registry (once).
  void Populate() override;
  int GetImageId() const override { return kImageInstallation; }
  uint32_t GetTreeMenuId() const override { return kMenuInstallation; }
  bool CanRename() const override { return true; }
  // Renames the installation in the file (CDelvaneDBDoc::RenameInstallation:
  // a usable name no other installation has) and then the item.
  Status Rename(std::string_view name) override;
  // The long description, or text 50115 with the name when it has none
  // (no install row, or a description without any text).
  void LoadText() override;
  bool IsPlaceholderText() const override { return m_placeholder; }
  // A changed description is kept until the item loses the selection.
  void SetText(std::string text) override;
  bool IsDescriptionChanged() const { return m_descriptionChanged; }
  bool IsTextChanged() const override { return m_descriptionChanged; }
  // Writes a changed description into install.longdescr. On failure the
  // description stays changed and the Status says why; an installation
  // whose row has gone has nothing to keep it and counts as saved.
  Status SaveText() override;
  void RevertText() override;
  // Saves a changed description. A failure is shown (text 50320 with the
  // reason) and answers false: the description stays changed and the
  // installation keeps the selection, so that nothing typed is lost.
  bool OnDeselect() override;

 private:
  // Ends the recording with the first failure: what = the difference.
  void Fail(Status s, const std::string& what);
  // The directory key for a file row, through a cache of the last directory.
  Status DirectoryKey(const std::string& directory, unsigned flag, int32_t& key);
  // FindOrAdd with the trace lines of the File switch.
  Status TracedFindOrAdd(std::string_view path, unsigned flags, int32_t& key);
  void RecordRegistryRow(int kind, const std::string& keyPath, const CRegValueRecord* before,
                         const CRegValueRecord* after);
  // The new contents of a modified file for FileDetail; false when the file
  // cannot be read or is too large.
  bool ReadCurrentContents(const std::string& path, uint64_t size, std::string& text);

  CDelvaneDBDoc& m_doc;
  int32_t m_instnum;
  CFileSystem* m_fs;
  bool m_descriptionChanged = false;
  bool m_placeholder = false;
  std::string m_snapshotIdentity;
  std::string m_longDescription;
  std::unique_ptr<CTransaction> m_transaction;
  Status m_status;
  std::function<void()> m_onFailure;

  std::unique_ptr<CParentDirectoryList> m_directories;
  // The directory of the last file row and the flags it is known to carry
  // (with all its ancestors).
  std::string m_lastDirectory;
  int32_t m_lastDirectoryKey = -1;
  unsigned m_lastDirectoryFlags = 0;

  bool m_iniLoaded = false;
  std::map<std::string, int32_t> m_iniFiles;
  std::map<std::pair<std::string, std::string>, int32_t> m_iniSections;
  int32_t m_highestIniFile = -1;
  int32_t m_highestIniSection = -1;
};
