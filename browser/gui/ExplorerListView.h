// The detail pane of a report item: its rows in a table, read from the
// install database in batches while a busy bar runs, so that the window
// answers while a category of any size loads.
//
// The list holds no texts: the model asks the item's rows for the cells of
// the rows shown. A click on a heading sorts by the column (a second click
// reverses). Commands (from menu 133, the tree's menus and keys): new row
// (32774), edit row (32775, and a double click on a row that is not a
// modified file with stored contents), cut (57635: the rows as text on the
// clipboard, then deleted after the same question as Delete), select all
// (32783), and the Delete key. Files and folders dropped on the added-files
// and all-files lists are added to the installation.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <string>

#include "browser/DetailRows.h"
#include "browser/Report.h"
#include "framework/CmdTarget.h"

class CFileRow;
class CFileSystem;
class CDelvaneDBDoc;
class CSettings;
struct RegistryExportRequest;
class CTreeItem;
class CTreeItem_DetailReport;
class IMessageBox;
struct ReportDialogs;
enum class EPrintMode;
class QProgressBar;
class QTableView;
class QTimer;

// The commands of the detail lists.
constexpr uint32_t kCmdNewRow = 32774;
constexpr uint32_t kCmdEditRow = 32775;
constexpr uint32_t kCmdSelectAll = 32783;
constexpr uint32_t kCmdCut = 57635;
// The dialogs of new and edited rows.
constexpr uint32_t kRegistryEntryDialog = 134;
constexpr uint32_t kFileEntryDialog = 135;
// Texts of the list.
constexpr uint32_t kTextLoadingRows = 50365;   // the busy bar's text
constexpr uint32_t kTextDropProgress = 50366;  // %d files so far
constexpr uint32_t kTextRowNotSaved = 50367;   // %s = why
constexpr uint32_t kTextRowsNotRead = 50368;   // %s = why
constexpr uint32_t kTextRowNotDeleted = 50369; // %s = why
constexpr uint32_t kTextNotOnAnyDrive = 50370; // %s = the host path

class CDetailListModel : public QAbstractTableModel {
 public:
  CDetailListModel(CTreeItem_DetailReport& item, CListFormat format, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  CTreeItem_DetailReport* Item() const { return m_item; }
  const CListFormat& Format() const { return m_format; }
  // Shows the item's rows as they are now (rows read meanwhile, or after a
  // sort or a deletion).
  void Refresh();
  // Forgets the item (it is about to lose its rows): the list shows nothing.
  void Detach();

 private:
  CTreeItem_DetailReport* m_item;
  CListFormat m_format;
  int m_shown = 0;
};

class CExplorerListView : public QWidget, public CCmdTarget {
 public:
  // What the list needs of the window around it.
  struct CContext {
    CListFormat format;
    IMessageBox* messages = nullptr;
    // Rows were added or changed: the tree shows new folders and keys.
    std::function<void()> rowsChanged;
    // Status bar pane 1.
    std::function<void(const std::string&)> status;
    // The machine dropped files are read from, and how a host path becomes
    // a Windows path of it.
    CFileSystem* files = nullptr;
    std::function<Status(const std::string&, std::string&)> windowsPathOf;
    // Opens the difference window of a modified file with stored contents.
    std::function<void(QWidget*, const CFileRow&)> showDifference;
    // The settings (messages switched off) and what a registry export needs
    // of the machine (its code page, the export folder).
    CSettings* settings = nullptr;
    std::function<void(RegistryExportRequest&)> prepareExport;
    // The database's file title (the title of HTML reports).
    std::string documentTitle;
    // Builds the Packlet of an installation (command 32809).
    std::function<void(QWidget*, CDelvaneDBDoc&, int32_t instnum, const std::string& name)> buildPacklet;
  };

  CExplorerListView(CTreeItem_DetailReport& item, CContext context, QWidget* parent);
  ~CExplorerListView() override;

  QTableView* Table() const { return m_table; }
  CDetailListModel* Model() const { return m_model; }
  bool IsLoading() const;
  // Stops loading and forgets the item (before it is unloaded or destroyed).
  void Detach();
  // Reads every remaining row at once (an export needs them all).
  Status LoadAllNow();

  // ---- Commands.
  // Deletes the selected rows, after question 50069 when ask is set.
  void DeleteSelected(bool ask);
  void CutSelected();
  // A new row through the item's entry dialog; true when one was added.
  bool NewRow();
  // Edits the first selected row in its entry dialog; true when saved.
  bool EditSelected();
  void SelectAll();
  // Adds dropped host files and folders (added-files and all-files lists).
  void AddDroppedPaths(const std::vector<std::string>& hostPaths);
  // The selected rows' indexes in the item, ascending.
  std::vector<size_t> SelectedRows() const;
  // The reports of the list, of every row in the order shown (32863,
  // 32864); true when written.
  bool ExportHtml(const ReportDialogs& dialogs);
  bool ExportText(const ReportDialogs& dialogs);
  // Prints or previews the list (32857, 32858) with the Printing settings,
  // which the HTML export then uses too.
  bool Print(EPrintMode mode, const ReportDialogs& dialogs);
  // The appearance of printing and HTML export now.
  const CPrintAppearance& Appearance() const { return m_look; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void LoadSome();
  void SizeColumns();
  void OnHeaderClicked(int column);
  void OnDoubleClicked(const QModelIndex& index);
  void ShowContextMenu(const QPoint& pos);
  bool CanChangeRows() const;
  bool CanAddRows() const;
  void AfterRowsSaved();
  void ShowFailure(uint32_t text, const Status& why);

  // Every row read and the table of what the list shows; false after the
  // failure was shown.
  bool ReportTable(CReportTable& table);
  IMessageBox& Messages() const;

  CTreeItem_DetailReport* m_item;
  CContext m_context;
  CPrintAppearance m_look;
  QTableView* m_table;
  CDetailListModel* m_model;
  QProgressBar* m_busy;
  QTimer* m_timer;
};
