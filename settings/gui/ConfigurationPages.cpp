/*
 * Implements the pages of a configuration sheet: backup directories, file-scan directories and
 * extensions, ignored file patterns, registry roots, miscellaneous switches with texture and
 * language, and print colours and fonts. Each page follows the base class's cycle: the base runs
 * ConnectControls, LoadSettings and ShowFields when the page is first shown, and on Apply it runs
 * CollectControls and then SaveSettings. Data moves from CSettings into member fields, from the
 * fields into Qt controls found by numeric id through Item<T>, and back the same way. Edits that
 * alter the snapshot selection call MarkChanged; other edits only call SetModified to enable
 * Apply. The small helpers in the first anonymous namespace do nothing when a control id is
 * missing from the form.
 */
#include "settings/gui/ConfigurationPages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "framework/Dialog.h"
#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/WinPath.h"
#include "settings/ScanSelection.h"
#include "talk/Messages.h"
#include "tools/LanguageLibrary.h"

#include "engine/SnapshotEngine.h"

namespace {

// Texts of the pages.
constexpr uint32_t kTextAddScanDir = 50052;
constexpr uint32_t kTextScanningDiskAlready = 50053;
constexpr uint32_t kTextEditOnlyOne = 50054;
constexpr uint32_t kTextNewExtension = 50055;
constexpr uint32_t kTextNewExtensionPrompt = 50056;
constexpr uint32_t kTextAddIgnorePattern = 50057;
constexpr uint32_t kTextChooseBackupDir = 50058;
constexpr uint32_t kTextDirectoryNotEmpty = 50059;
constexpr uint32_t kTextCreateDirectory = 50060;
constexpr uint32_t kTextRegistryExportFiles = 50061;
constexpr uint32_t kTextPackletFiles = 50062;
constexpr uint32_t kTextDatabaseFiles = 50063;
constexpr uint32_t kTextChooseDatabaseDir = 50064;
constexpr uint32_t kTextChoosePackletDir = 50065;
constexpr uint32_t kTextChooseRegistryDir = 50066;

// Converts between std::string, which the page fields hold, and QString, which the controls hold;
// every crossing between the two goes through these helpers.
std::string Str(const QString& s) { return s.toStdString(); }
QString QStr(const std::string& s) { return QString::fromStdString(s); }

// Returns the edit's text with surrounding whitespace trimmed, or an empty string if the id is not
// a QLineEdit on this page. For example, "  C:\Backup " gives "C:\Backup".
std::string FieldText(const CPropertyPage& page, uint32_t id) {
  auto* edit = page.Item<QLineEdit>(id);
  return edit ? Str(edit->text().trimmed()) : std::string();
}
void SetFieldText(const CPropertyPage& page, uint32_t id, const std::string& text) {
  if (auto* edit = page.Item<QLineEdit>(id)) edit->setText(QStr(text));
}
// A missing box reads as unchecked, so a form without the control yields false rather than
// crashing.
bool Checked(const CPropertyPage& page, uint32_t id) {
  auto* box = page.Item<QCheckBox>(id);
  return box && box->isChecked();
}
void SetChecked(const CPropertyPage& page, uint32_t id, bool on) {
  if (auto* box = page.Item<QCheckBox>(id)) box->setChecked(on);
}
// Takes any widget, not only edits and boxes, so buttons and lists can be enabled with the same
// call.
void Enable(const CPropertyPage& page, uint32_t id, bool on) {
  if (QWidget* w = page.Item(id)) w->setEnabled(on);
}
// Returns rows in their displayed order, so a sorted list yields sorted texts; a null list gives
// an empty vector.
std::vector<std::string> ListTexts(QListWidget* list) {
  std::vector<std::string> texts;
  if (list)
    for (int i = 0; i < list->count(); ++i) texts.push_back(Str(list->item(i)->text()));
  return texts;
}
// Collects the selected rows into a vector first, so callers can delete them without row indices
// shifting under a running loop.
std::vector<QListWidgetItem*> Selected(QListWidget* list) {
  std::vector<QListWidgetItem*> items;
  if (!list) return items;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) items.push_back(list->item(i));
  return items;
}
// Adds a row to a list, in order when the list is a sorted one (the pages
// sort theirs themselves: a form's sortingEnabled is not applied when it
// is loaded).
void AddRow(QListWidget* list, const std::string& text) {
  if (!list) return;
  list->addItem(QStr(text));
  if (list->isSortingEnabled()) list->sortItems();
}
// Deleting a QListWidgetItem removes it from its list widget. The rows come from Selected, so the
// deletions do not disturb the iteration.
void DeleteSelected(QListWidget* list) {
  for (QListWidgetItem* item : Selected(list)) delete item;
}

}  // namespace

// ---- CBackupLocation -------------------------------------------------------

namespace {
// Each browse button's id is one more than its edit field's id, as the constructor's routing
// shows.
constexpr uint32_t kBackupField = 1007, kDatabaseField = 1009, kRegistryField = 1011, kPackletField = 1013;
}  // namespace

// Page 132. The four browse buttons all call Browse, each with its own field id and the title of
// its folder chooser.
CBackupLocation::CBackupLocation(ConfigurationContext& context) : CTOBSPropertyPage(132), m_context(context) {
  OnCommand(1008, [this] { Browse(kBackupField, kTextChooseBackupDir); });
  OnCommand(1010, [this] { Browse(kDatabaseField, kTextChooseDatabaseDir); });
  OnCommand(1012, [this] { Browse(kRegistryField, kTextChooseRegistryDir); });
  OnCommand(1014, [this] { Browse(kPackletField, kTextChoosePackletDir); });
}

// Typing only calls SetModified and never MarkChanged, so a directory edit never counts as a
// change to the snapshot selection.
void CBackupLocation::ConnectControls() {
  for (uint32_t field : {kBackupField, kDatabaseField, kRegistryField, kPackletField})
    if (auto* edit = Item<QLineEdit>(field)) QObject::connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

// m_backup holds the setting as it is stored, while m_snapshotDir takes BackupDirectory(), the
// resolved location. SaveSettings compares the two to decide whether the snapshot has to move.
void CBackupLocation::LoadSettings() {
  CSettings& s = *m_context.settings;
  m_backup = s.GetStringWithMachineDefault(kSectionDirectories, "BackupDir");
  m_database = s.GetDatabaseDir();
  m_registry = s.GetRegistryDir();
  m_packlet = s.GetPackletDir();
  m_snapshotDir = s.BackupDirectory();
}

void CBackupLocation::ShowFields() {
  SetFieldText(*this, kBackupField, m_backup);
  SetFieldText(*this, kDatabaseField, m_database);
  SetFieldText(*this, kRegistryField, m_registry);
  SetFieldText(*this, kPackletField, m_packlet);
}

void CBackupLocation::CollectControls() {
  m_backup = FieldText(*this, kBackupField);
  m_database = FieldText(*this, kDatabaseField);
  m_registry = FieldText(*this, kRegistryField);
  m_packlet = FieldText(*this, kPackletField);
}

// The chooser starts at the field's current text. On cancel, nothing changes and Apply is not
// enabled.
void CBackupLocation::Browse(uint32_t field, uint32_t title) {
  std::string folder;
  if (!m_context.chooseFolder(FormatString(title), FieldText(*this, field), true, folder)) return;
  if (field == kBackupField) {
    // Snapshots belong in a folder of their own; the user is told, not stopped.
    std::unique_ptr<CFindFile> find;
    FindData data;
    bool occupied = false;
    // Any entry whose name does not begin with '.' counts, so "." and ".." are skipped. The loop
    // stops at the first other name. A folder that holds only "." and ".." counts as empty.
    if (m_context.fs->FindFirst(JoinWinPath(folder, "*.*"), find, data)) {
      do {
        if (data.cFileName[0] != '.') occupied = true;
      } while (!occupied && find->Next(data));
    }
    // This is only a warning: the chosen folder is still written to the field below.
    if (occupied) m_context.messages->ShowString(kTextDirectoryNotEmpty, MsgButtons::kOk);
  }
  SetFieldText(*this, field, folder);
  SetModified();
}

// An empty entry passes with no checks. Otherwise the path is expanded relative to the program. If
// it already is a directory it passes; if not, the user is asked whether to create it, with `what`
// filled into the question. A No answer or a failed creation returns false, and the caller then
// skips that setter, so the stored value stays as it was.
bool CBackupLocation::DirectoryPasses(const std::string& dir, const std::string& what) {
  if (dir.empty()) return true;
  std::string expanded = m_context.settings->ExpandProgramRelative(dir);
  uint32_t attributes = m_context.fs->GetFileAttributes(expanded);
  // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so it must be ruled
  // out before the bit test.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  if (m_context.messages->ShowString(kTextCreateDirectory, MsgButtons::kYesNo, {what}) != MsgAnswer::kYes) return false;
  Status s = m_context.fs->CreateDirectory(expanded);
  if (!s) m_context.messages->ShowString(kTextError, MsgButtons::kOk, {s.Message()});
  return bool(s);
}

// Each directory is checked and saved on its own, so one rejected directory does not stop the
// others. The page returns true even when some were rejected.
bool CBackupLocation::SaveSettings() {
  CSettings& s = *m_context.settings;
  if (DirectoryPasses(m_backup, FormatString(kTextSnapshotFiles))) {
    s.SetBackupDir(m_backup);
    // Read after SetBackupDir so that `now` is the new resolved location. For example, with
    // m_snapshotDir "C:\Old" and a new m_backup "D:\New", the snapshot moves from "C:\Old" to the
    // resolved "D:\New".
    std::string now = s.BackupDirectory();
    if (!m_backup.empty() && !m_snapshotDir.empty()) {
      // A failed move was told; the snapshot stays where it was, and the
      // next save tries again from there.
      if (MoveSnapshotFileTo(*m_context.fs, *m_context.messages, m_snapshotDir, now)) m_snapshotDir = now;
    } else {
      // When the field was emptied or no earlier location was known, nothing is moved; the current
      // location is only recorded.
      m_snapshotDir = now;
    }
  }
  // The three remaining prompts, if any, appear in the order registry, packlet, database.
  if (DirectoryPasses(m_registry, FormatString(kTextRegistryExportFiles))) s.SetRegistryDir(m_registry);
  if (DirectoryPasses(m_packlet, FormatString(kTextPackletFiles))) s.SetPackletDir(m_packlet);
  if (DirectoryPasses(m_database, FormatString(kTextDatabaseFiles))) s.SetDatabaseDir(m_database);
  return true;
}

// ---- CFileScanDirectories --------------------------------------------------

namespace {
constexpr uint32_t kScanFiles = 1027, kIncludeVersion = 1057, kAllFixedDisks = 1064, kIncludeCrc = 1086;
constexpr uint32_t kDirList = 1006, kDirAdd = 1004, kDirDelete = 1005, kDirEdit = 1081;
constexpr uint32_t kExtList = 1060, kExtAdd = 1061, kExtDelete = 1062, kExtEdit = 1063;
}  // namespace

// Page 174. wizardButtons goes to the base class, and -1 means the page is not part of a wizard.
CFileScanDirectories::CFileScanDirectories(ConfigurationContext& context, int wizardButtons)
    : CTOBSPropertyPage(174, wizardButtons), m_context(context) {
  // Toggling the scan box changes which controls are enabled, so they are refreshed before the
  // change is marked.
  OnCommand(kScanFiles, [this] {
    EnableScanControls();
    MarkChanged();
  });
  OnCommand(kIncludeVersion, [this] { MarkChanged(); });
  // A CRC only adds to what a snapshot records of each file: no new snapshot.
  OnCommand(kIncludeCrc, [this] { SetModified(); });
  // Rebuilds the directory rows from the current list: drive markers are added, with IsFixedDisk
  // as the test for each letter, or removed, according to the box's new state.
  OnCommand(kAllFixedDisks, [this] {
    std::vector<std::string> entries = Entries();
    if (Checked(*this, kAllFixedDisks)) ApplyFixedDiskMarkers(entries, [this](char c) { return IsFixedDisk(c); });
    else RemoveFixedDiskMarkers(entries);
    SetEntries(entries);
    MarkChanged();
  });
  OnCommand(kDirAdd, [this] { AddDirectory(); });
  // Nothing is selected after the deletion, so Delete and Edit are disabled directly instead of
  // waiting for a selection signal.
  OnCommand(kDirDelete, [this] {
    DeleteSelected(Item<QListWidget>(kDirList));
    Enable(*this, kDirDelete, false);
    Enable(*this, kDirEdit, false);
    MarkChanged();
  });
  OnCommand(kDirEdit, [this] { EditDirectory(); });
  OnCommand(kExtAdd, [this] { AddOrEditExtension(false); });
  OnCommand(kExtEdit, [this] { AddOrEditExtension(true); });
  OnCommand(kExtDelete, [this] {
    DeleteSelected(Item<QListWidget>(kExtList));
    MarkChanged();
  });
}

// Only the extension list sorts itself. The directory list keeps rows in the order they were
// added.
void CFileScanDirectories::ConnectControls() {
  if (auto* list = Item<QListWidget>(kExtList)) list->setSortingEnabled(true);
  if (auto* list = Item<QListWidget>(kDirList)) {
    // Delete and Edit are enabled only when at least one row is selected and none of the selected
    // rows is a drive marker. Selecting one directory together with one marker disables both
    // buttons. Markers change only through the all-fixed-disks box.
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      std::vector<QListWidgetItem*> selected = Selected(list);
      bool editable = !selected.empty();
      for (QListWidgetItem* item : selected) editable = editable && !IsDriveMarker(Str(item->text()));
      Enable(*this, kDirDelete, editable);
      Enable(*this, kDirEdit, editable);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { EditDirectory(); });
  }
  if (auto* list = Item<QListWidget>(kExtList))
    QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { AddOrEditExtension(true); });
}

// Builds a drive root from the letter, for example 'C' gives "C:\", and asks whether its type is
// DRIVE_FIXED.
bool CFileScanDirectories::IsFixedDisk(char letter) const {
  return m_context.fs->GetDriveType(std::string(1, letter) + ":\\") == DRIVE_FIXED;
}

std::vector<std::string> CFileScanDirectories::Entries() const { return ListTexts(Item<QListWidget>(kDirList)); }

// Clears the list and refills it in the vector's order. Nothing is sorted here, since the
// directory list has sorting off.
void CFileScanDirectories::SetEntries(const std::vector<std::string>& entries) {
  auto* list = Item<QListWidget>(kDirList);
  if (!list) return;
  list->clear();
  for (const std::string& e : entries) list->addItem(QStr(e));
}

// Reads every slot, empty ones included. ShowFields drops the empty ones when it builds the rows.
void CFileScanDirectories::LoadSettings() {
  CSettings& s = *m_context.settings;
  for (int i = 0; i < kFileScanDirSlots; ++i) m_dirs[size_t(i)] = s.GetFileScanDir(i);
  m_scanFiles = s.GetScanFiles();
  m_includeVersion = s.GetIncludeVersion();
  m_allFixedDisks = s.GetAllFixedDisks();
  m_includeCrc = s.GetIncludeCrc();
  m_extensions = SplitContentExtensions(s.GetContentExtensions());
}

// Empty slots are not shown. Markers are added only when the stored all-disks flag is set. After
// the rebuild nothing is selected, so Delete and Edit start disabled. EnableScanControls runs last
// so that it reads the scan box just set above.
void CFileScanDirectories::ShowFields() {
  SetChecked(*this, kScanFiles, m_scanFiles);
  SetChecked(*this, kIncludeVersion, m_includeVersion);
  SetChecked(*this, kAllFixedDisks, m_allFixedDisks);
  SetChecked(*this, kIncludeCrc, m_includeCrc);
  std::vector<std::string> entries;
  for (const std::string& d : m_dirs)
    if (!d.empty()) entries.push_back(d);
  if (m_allFixedDisks) ApplyFixedDiskMarkers(entries, [this](char c) { return IsFixedDisk(c); });
  SetEntries(entries);
  if (auto* list = Item<QListWidget>(kExtList)) {
    list->clear();
    for (const std::string& e : m_extensions) AddRow(list, e);
  }
  Enable(*this, kDirDelete, false);
  Enable(*this, kDirEdit, false);
  EnableScanControls();
}

// Only these five controls follow the scan box. Delete and Edit follow the directory selection
// instead.
void CFileScanDirectories::EnableScanControls() {
  bool on = Checked(*this, kScanFiles);
  for (uint32_t id : {kIncludeVersion, kAllFixedDisks, kDirList, kIncludeCrc, kDirAdd}) Enable(*this, id, on);
}

// Three checks are tried in order, and the first that fails shows its message and leaves the list
// unchanged. `root` is the first three characters, for example "D:\Data" gives "D:\".
void CFileScanDirectories::AddDirectory() {
  std::string folder;
  if (!m_context.chooseFolder(FormatString(kTextAddScanDir), "", true, folder) || folder.empty()) return;
  std::vector<std::string> entries = Entries();
  std::string root = folder.substr(0, 3);
  std::string covering;
  // When all fixed disks are already scanned, a folder on a fixed drive adds nothing. The letter
  // is upper-cased before the test, so "d:\x" tests 'D'.
  if (Checked(*this, kAllFixedDisks) && folder.size() >= 2 && folder[1] == ':' && IsFixedDisk(char(std::toupper(folder[0])))) {
    m_context.messages->ShowString(kTextScanningDiskAlready, MsgButtons::kOk, {root});
  } else if (!(covering = ListedEntryCovering(entries, folder)).empty()) {
    m_context.messages->ShowString(kTextScanDirListed, MsgButtons::kOk, {folder, covering});
  } else if (CountScanDirectories(entries) >= kFileScanDirSlots) {
    m_context.messages->ShowString(kTextTooManyScanDirs, MsgButtons::kOk, {kFileScanDirSlots, folder});
  } else {
    entries.push_back(folder);
    SetEntries(entries);
  }
  MarkChanged();
}

// Requires exactly one selected row. A marker row is ignored without any message, and a cancelled
// or empty edit keeps the row. The edited text is appended, so it moves to the end of the unsorted
// list.
void CFileScanDirectories::EditDirectory() {
  auto* list = Item<QListWidget>(kDirList);
  std::vector<QListWidgetItem*> selected = Selected(list);
  if (selected.size() != 1) {
    m_context.messages->ShowString(kTextEditOnlyOne, MsgButtons::kOk);
    return;
  }
  if (IsDriveMarker(Str(selected[0]->text()))) return;
  std::string text;
  if (!m_context.editText("", "", Str(selected[0]->text()), text) || text.empty()) return;
  delete selected[0];
  list->addItem(QStr(text));
  Enable(*this, kDirDelete, false);
  Enable(*this, kDirEdit, false);
  MarkChanged();
}

// Edit mode needs exactly one selected row; add mode ignores the selection. The dialog is seeded
// with the row's text only in edit mode.
void CFileScanDirectories::AddOrEditExtension(bool edit) {
  auto* list = Item<QListWidget>(kExtList);
  if (!list) return;
  std::vector<QListWidgetItem*> selected = Selected(list);
  if (edit && selected.size() != 1) {
    m_context.messages->ShowString(kTextEditOnlyOne, MsgButtons::kOk);
    return;
  }
  std::string text;
  if (!m_context.editText(FormatString(kTextNewExtension), FormatString(kTextNewExtensionPrompt),
                          edit ? Str(selected[0]->text()) : std::string(), text))
    return;
  // Shown as it is stored, in upper case.
  text = UpperAscii(CleanExtension(text));
  if (text.empty()) return;
  // The stored list separates extensions by commas.
  if (text.find(',') != std::string::npos) {
    m_context.messages->ShowString(kTextExtensionHasComma, MsgButtons::kOk, {text});
    return;
  }
  // The old row is removed only after the new text has passed every check, so a rejected edit
  // keeps the original row.
  if (edit) delete selected[0];
  AddRow(list, text);
  MarkChanged();
}

// The extensions are read in displayed order, which is sorted because sorting is on for that list.
void CFileScanDirectories::CollectControls() {
  m_scanFiles = Checked(*this, kScanFiles);
  m_includeVersion = Checked(*this, kIncludeVersion);
  m_allFixedDisks = Checked(*this, kAllFixedDisks);
  m_includeCrc = Checked(*this, kIncludeCrc);
  m_dirs = CollectScanDirSlots(Entries());
  m_extensions = ListTexts(Item<QListWidget>(kExtList));
}

// Every slot is written, so a directory removed from the list also clears its stored slot.
bool CFileScanDirectories::SaveSettings() {
  CSettings& s = *m_context.settings;
  for (int i = 0; i < kFileScanDirSlots; ++i) s.SetFileScanDir(i, m_dirs[size_t(i)]);
  s.SetAllFixedDisks(m_allFixedDisks);
  s.SetScanFiles(m_scanFiles);
  s.SetIncludeVersion(m_includeVersion);
  s.SetContentExtensions(JoinContentExtensions(m_extensions));
  s.SetIncludeCrc(m_includeCrc);
  return true;
}

// ---- CFilePatternsToIgnore -------------------------------------------------

namespace {
constexpr uint32_t kPatternList = 1045, kPatternAdd = 1046, kPatternDelete = 1047, kPatternEdit = 1081;
}  // namespace

// Page 165. It uses the same folder chooser as the directory pages, but with false as its third
// argument.
CFilePatternsToIgnore::CFilePatternsToIgnore(ConfigurationContext& context, int wizardButtons)
    : CTOBSPropertyPage(165, wizardButtons), m_context(context) {
  // A cancelled chooser or an empty result adds nothing and marks nothing.
  OnCommand(kPatternAdd, [this] {
    std::string pattern;
    if (!m_context.chooseFolder(FormatString(kTextAddIgnorePattern), "", false, pattern) || pattern.empty()) return;
    AddRow(Item<QListWidget>(kPatternList), pattern);
    MarkChanged();
  });
  OnCommand(kPatternDelete, [this] {
    DeleteSelected(Item<QListWidget>(kPatternList));
    Enable(*this, kPatternDelete, false);
    Enable(*this, kPatternEdit, true);
    MarkChanged();
  });
  OnCommand(kPatternEdit, [this] { Edit(); });
}

// Sorting is turned on before ShowFields fills the list, so each AddRow keeps the rows in order.
void CFilePatternsToIgnore::ConnectControls() {
  if (auto* list = Item<QListWidget>(kPatternList)) list->setSortingEnabled(true);
  if (auto* list = Item<QListWidget>(kPatternList)) {
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      bool any = !Selected(list).empty();
      Enable(*this, kPatternDelete, any);
      Enable(*this, kPatternEdit, any);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { Edit(); });
  }
}

// Refills the list from m_patterns. Delete and Edit start disabled because nothing is selected
// yet.
void CFilePatternsToIgnore::ShowFields() {
  if (auto* list = Item<QListWidget>(kPatternList)) {
    list->clear();
    for (const std::string& p : m_patterns) AddRow(list, p);
  }
  Enable(*this, kPatternDelete, false);
  Enable(*this, kPatternEdit, false);
}

// Works like the directory edit, but AddRow re-sorts the list, so the edited pattern moves to its
// sorted place.
void CFilePatternsToIgnore::Edit() {
  auto* list = Item<QListWidget>(kPatternList);
  std::vector<QListWidgetItem*> selected = Selected(list);
  if (selected.size() != 1) {
    m_context.messages->ShowString(kTextEditOnlyOne, MsgButtons::kOk);
    return;
  }
  std::string text;
  if (!m_context.editText("", "", Str(selected[0]->text()), text) || text.empty()) return;
  delete selected[0];
  AddRow(list, text);
  MarkChanged();
}

// Patterns are collected in sorted display order, and SaveSettings stores that whole list.
void CFilePatternsToIgnore::CollectControls() { m_patterns = ListTexts(Item<QListWidget>(kPatternList)); }

bool CFilePatternsToIgnore::SaveSettings() {
  m_context.settings->SaveIgnorePatterns(m_patterns);
  return true;
}

// ---- CRegistryScanRoots ----------------------------------------------------

namespace {
constexpr uint32_t kAllRoots = 1029, kRootList = 1030;
}  // namespace

// Page 161. The all-roots box selects every row or none. m_updating makes the list's selection
// handler ignore these changes, so it does not re-set the box and mark a change once per row.
CRegistryScanRoots::CRegistryScanRoots(ConfigurationContext& context, int wizardButtons)
    : CTOBSPropertyPage(161, wizardButtons), m_context(context) {
  OnCommand(kAllRoots, [this] {
    auto* list = Item<QListWidget>(kRootList);
    if (!list) return;
    m_updating = true;
    bool all = Checked(*this, kAllRoots);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(all);
    m_updating = false;
    MarkChanged();
  });
}

// The box is checked exactly when every row is selected. With five rows, five selected checks it
// and four unchecks it.
void CRegistryScanRoots::ConnectControls() {
  if (auto* list = Item<QListWidget>(kRootList))
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      if (m_updating) return;
      SetChecked(*this, kAllRoots, int(Selected(list).size()) == list->count());
      MarkChanged();
    });
}

// m_scanIni has no control on this page: it is loaded here and written back unchanged by
// SaveSettings.
void CRegistryScanRoots::LoadSettings() {
  m_roots = m_context.settings->GetRegistryToScan();
  m_scanIni = m_context.settings->GetScanIni();
}

// Rows are added in root index order, so row i stands for root i, which CollectControls relies on.
// m_updating keeps the filling from marking a change. The box is checked only when the stored text
// equals kAllRegistryRoots exactly.
void CRegistryScanRoots::ShowFields() {
  auto* list = Item<QListWidget>(kRootList);
  if (!list) return;
  m_updating = true;
  list->clear();
  std::vector<int> selected = CSettings::ParseRegistryRoots(m_roots);
  for (int i = 0; i < kRegistryRootCount; ++i) {
    list->addItem(RegistryRootName(i));
    list->item(i)->setSelected(std::find(selected.begin(), selected.end(), i) != selected.end());
  }
  SetChecked(*this, kAllRoots, m_roots == kAllRegistryRoots);
  m_updating = false;
}

// Reads one flag per row, ignoring any row past kRegistryRootCount; missing rows stay false.
// RegistryRootsText turns the flags into the stored text.
void CRegistryScanRoots::CollectControls() {
  auto* list = Item<QListWidget>(kRootList);
  if (!list) return;
  std::array<bool, kRegistryRootCount> selected{};
  for (int i = 0; i < list->count() && i < kRegistryRootCount; ++i) selected[size_t(i)] = list->item(i)->isSelected();
  m_roots = RegistryRootsText(selected);
}

bool CRegistryScanRoots::SaveSettings() {
  m_context.settings->SetRegistryToScan(m_roots);
  m_context.settings->SetScanIni(m_scanIni);
  return true;
}

// ---- CConfigureMisc --------------------------------------------------------

namespace {
constexpr uint32_t kTray = 1056, kStartup = 1060, kSizesInK = 1082, kDetect = 1148;
constexpr uint32_t kTextureList = 1109, kLanguageList = 1126;
}  // namespace

// Page 171. Turning startup on checks the tray box and locks it. Turning startup off unlocks the
// tray box but leaves it checked.
CConfigureMisc::CConfigureMisc(ConfigurationContext& context) : CTOBSPropertyPage(171), m_context(context) {
  OnCommand(kStartup, [this] {
    // A program started at login lives in the notification area.
    bool on = Checked(*this, kStartup);
    if (on) SetChecked(*this, kTray, true);
    Enable(*this, kTray, !on);
    SetModified();
  });
  // These switches only enable Apply; none of them changes the snapshot selection.
  for (uint32_t id : {kTray, kSizesInK, kDetect}) OnCommand(id, [this] { SetModified(); });
}

// The texture list sorts itself. A click in the language list also records that the user picked a
// language, which SaveSettings checks.
void CConfigureMisc::ConnectControls() {
  if (auto* list = Item<QListWidget>(kTextureList)) list->setSortingEnabled(true);
  if (auto* list = Item<QListWidget>(kTextureList))
    QObject::connect(list, &QListWidget::itemClicked, this, [this] { SetModified(); });
  if (auto* list = Item<QListWidget>(kLanguageList))
    QObject::connect(list, &QListWidget::itemClicked, this, [this] {
      m_languageChosen = true;
      SetModified();
    });
}

void CConfigureMisc::LoadSettings() {
  CSettings& s = *m_context.settings;
  m_startup = s.GetRunInStartup();
  m_tray = s.GetRunInSystemTray();
  m_sizesInK = s.GetDisplayFileSizeInK();
  m_detect = s.GetDetectSetupPrograms();
  m_texture = s.GetTexture();
  m_language = ChooseLanguageLibrary(s.GetLanguageDllSetting());
}

// The tray box shows checked whenever startup is on, even if the stored tray flag is off, and it
// can be changed only while startup is off.
void CConfigureMisc::ShowFields() {
  SetChecked(*this, kStartup, m_startup);
  SetChecked(*this, kTray, m_tray || m_startup);
  Enable(*this, kTray, !m_startup);
  SetChecked(*this, kSizesInK, m_sizesInK);
  SetChecked(*this, kDetect, m_detect);
  // A texture with no exact match leaves the list with no current item, and CollectControls then
  // keeps m_texture.
  if (auto* list = Item<QListWidget>(kTextureList)) {
    list->clear();
    for (const std::string& name : CSettings::TextureNames()) list->addItem(QStr(name));
    list->sortItems();
    if (auto found = list->findItems(QStr(m_texture), Qt::MatchExactly); !found.isEmpty()) list->setCurrentItem(found[0]);
  }
  if (auto* list = Item<QListWidget>(kLanguageList)) {
    list->clear();
    for (const LanguageLibraryInfo& info : FindLanguageLibraries(m_context.languageDir)) {
      // Each row shows the language name and carries the library's file name in UserRole, which is
      // the value CollectControls reads back.
      auto* item = new QListWidgetItem(QStr(info.languageName), list);
      item->setData(Qt::UserRole, QStr(info.fileName));
      if (info.fileName == m_language) list->setCurrentItem(item);
    }
  }
}

// If a list has no current item, its field keeps the value it was loaded with.
void CConfigureMisc::CollectControls() {
  m_startup = Checked(*this, kStartup);
  m_tray = Checked(*this, kTray);
  m_sizesInK = Checked(*this, kSizesInK);
  m_detect = Checked(*this, kDetect);
  if (auto* list = Item<QListWidget>(kTextureList); list && list->currentItem())
    m_texture = Str(list->currentItem()->text());
  if (auto* list = Item<QListWidget>(kLanguageList); list && list->currentItem())
    m_language = Str(list->currentItem()->data(Qt::UserRole).toString());
}

bool CConfigureMisc::SaveSettings() {
  CSettings& s = *m_context.settings;
  s.SetRunInStartup(m_startup);
  s.SetRunInSystemTray(m_tray);
  s.SetDisplayFileSizeInK(m_sizesInK);
  s.SetDetectSetupPrograms(m_detect);
  s.SetTexture(m_texture);
  // Although ShowFields selects the current language's row, nothing is written unless the user
  // clicked a language or a setting already exists. For example, with no stored setting and no
  // click, the setting stays empty.
  if (m_languageChosen || !s.GetLanguageDllSetting().empty()) s.SetLanguageDll(m_language);
  return true;
}

// ---- CConfigurePrintOptions ------------------------------------------------

namespace {
constexpr uint32_t kHeaderFontText = 1145, kBodyFontText = 1146, kReset = 1147;
// Swatch, button and the colour of the settings each pair edits.
struct ColorControl {
  uint32_t swatch, button;
  // A pointer to the PrintSettings member that this pair edits, so one loop can wire and paint all
  // five colours.
  int32_t PrintSettings::*color;
};
constexpr ColorControl kColors[] = {
    {1144, 135, &PrintSettings::lineColor},           {1140, 131, &PrintSettings::headerTextColor},
    {1141, 132, &PrintSettings::headerBackgroundColor}, {1142, 133, &PrintSettings::bodyTextColor},
    {1143, 134, &PrintSettings::bodyBackgroundColor},
};
// The low byte is red, the next is green and the third is blue; the top byte is ignored. For
// example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor FromBgr(int32_t bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }
}  // namespace

// Page 181. There is no CollectControls override because the choosers write straight into m_print.
// Reset writes the stored printing settings at once, then reloads and redisplays them without
// enabling Apply.
CConfigurePrintOptions::CConfigurePrintOptions(ConfigurationContext& context)
    : CTOBSPropertyPage(181), m_context(context) {
  for (const ColorControl& c : kColors) {
    // The member pointer is copied so that each lambda captures its own value, not the loop
    // variable.
    int32_t PrintSettings::*color = c.color;
    OnCommand(c.button, [this, color] { ChooseColor(m_print.*color); });
  }
  // Button 136 edits the header font and button 137 the body font.
  OnCommand(136, [this] { ChooseFont(true); });
  OnCommand(137, [this] { ChooseFont(false); });
  OnCommand(kReset, [this] {
    m_context.settings->ResetPrinting();
    LoadSettings();
    ShowFields();
  });
}

// The styles are appended in the order italic, bold, underline. For example, Arial at 10 points in
// italic gives "Arial 10" followed by the italic text.
std::string CConfigurePrintOptions::DescribeFont(const PrintFont& font) {
  std::string text = FormatText("%s %d", {font.name, font.points});
  if (font.italic) text += FormatString(kTextFontItalic);
  if (font.bold) text += FormatString(kTextFontBold);
  if (font.underline) text += FormatString(kTextFontUnderline);
  return text;
}

// The stored style values are integers, and != 0 turns each one into a bool for PrintFont.
PrintFont CConfigurePrintOptions::HeaderFont() const {
  return {m_print.headerFontName, m_print.headerFontSize, m_print.headerFontBold != 0, m_print.headerFontItalic != 0,
          m_print.headerFontUnderline != 0};
}

PrintFont CConfigurePrintOptions::BodyFont() const {
  return {m_print.bodyFontName, m_print.bodyFontSize, m_print.bodyFontBold != 0, m_print.bodyFontItalic != 0,
          m_print.bodyFontUnderline != 0};
}

// Each swatch shows its colour through the Window palette role. A QLabel paints that role only
// when autoFillBackground is on.
void CConfigurePrintOptions::ShowFields() {
  for (const ColorControl& c : kColors) {
    if (auto* swatch = Item<QLabel>(c.swatch)) {
      QPalette palette = swatch->palette();
      palette.setColor(QPalette::Window, FromBgr(m_print.*(c.color)));
      swatch->setPalette(palette);
      swatch->setAutoFillBackground(true);
    }
  }
  if (auto* label = Item<QLabel>(kHeaderFontText)) label->setText(QStr(DescribeFont(HeaderFont())));
  if (auto* label = Item<QLabel>(kBodyFontText)) label->setText(QStr(DescribeFont(BodyFont())));
}

// The reference points into m_print, so a chosen colour lands directly in the settings copy. A
// cancelled chooser leaves it untouched and does not enable Apply.
void CConfigurePrintOptions::ChooseColor(int32_t& color) {
  int32_t chosen = color;
  if (!m_context.chooseColor(color, chosen)) return;
  color = chosen;
  ShowFields();
  SetModified();
}

// The chooser starts from the current header or body font. On success, all five attributes of that
// font are replaced together.
void CConfigurePrintOptions::ChooseFont(bool header) {
  PrintFont chosen;
  if (!m_context.chooseFont(header ? HeaderFont() : BodyFont(), chosen)) return;
  if (header) {
    m_print.headerFontName = chosen.name;
    m_print.headerFontSize = chosen.points;
    m_print.headerFontBold = chosen.bold;
    m_print.headerFontItalic = chosen.italic;
    m_print.headerFontUnderline = chosen.underline;
  } else {
    m_print.bodyFontName = chosen.name;
    m_print.bodyFontSize = chosen.points;
    m_print.bodyFontBold = chosen.bold;
    m_print.bodyFontItalic = chosen.italic;
    m_print.bodyFontUnderline = chosen.underline;
  }
  ShowFields();
  SetModified();
}

// Returns true in every case, so this page never keeps the sheet open.
bool CConfigurePrintOptions::SaveSettings() {
  // The StrikeOut keys keep what they held: no page edits them.
  m_context.settings->WritePrintSettings(m_print);
  return true;
}
