/*
 * Shows a report item's rows in a table whose model asks the item for each cell on demand. Rows
 * are read in slices of about 40 ms on a zero-interval timer, so the window keeps answering while
 * a long list loads. The constructor prepares the item's query and reads a first slice, and the
 * timer then calls LoadSome until the item reports it is loaded. After each slice the model's
 * Refresh appends the new rows or resets the table. Commands and key and drop events lead to
 * delete, cut, new, edit, select all and the reports. Changing rows needs CanChangeRows, which
 * refuses while loading, and every save ends in AfterRowsSaved. Detach must come before the item
 * is unloaded, so that neither the timer nor the model touches it afterwards.
 */
#include "browser/gui/ExplorerListView.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/TreeItem.h"
#include "browser/gui/EntryDialogs.h"
#include "browser/gui/ReportCommands.h"
#include "database/DelvaneDBDoc.h"
#include "framework/Application.h"
#include "framework/CommandActions.h"
#include "framework/FrameWnd.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

// How long one tick of loading may read before the window gets its turn.
constexpr int kLoadSliceMs = 40;
// The widest a column is made by its contents; longer cells are elided and
// shown whole in their tooltip.
constexpr int kMaxColumnWidth = 420;
// Cells longer than this carry their whole text as a tooltip.
constexpr int kTooltipLength = 60;

// Formats the message text of id with its arguments.
QString Text(uint32_t id, std::initializer_list<MsgArg> args = {}) {
  return QString::fromStdString(FormatString(id, args));
}

}  // namespace

// ---- The model ------------------------------------------------------------------

CDetailListModel::CDetailListModel(CTreeItem_DetailReport& item, CListFormat format, QObject* parent)
    : QAbstractTableModel(parent), m_item(&item), m_format(std::move(format)) {}

// Returns m_shown, the count last announced to the view, not the item's live count. Rows read
// since the last Refresh stay hidden until it runs, so the view never asks for a row it was not
// told of.
int CDetailListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown; }

int CDetailListModel::columnCount(const QModelIndex& parent) const {
  // After Detach there is no item, so the table has no columns.
  return parent.isValid() || !m_item ? 0 : int(m_item->GetColumns().size());
}

// Cells are not stored here; each one is asked of the item's row when the view needs it. Indexes
// at or past m_shown give nothing.
QVariant CDetailListModel::data(const QModelIndex& index, int role) const {
  if (!m_item || !index.isValid() || index.row() >= m_shown) return {};
  const CExplorerListRow* row = m_item->GetRow(size_t(index.row()));
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      std::string text = row->GetColumnText(index.column(), m_format);
      // A line break would make the row taller than its neighbours.
      std::replace(text.begin(), text.end(), '\n', ' ');
      return QString::fromStdString(text);
    }
    // A tooltip is given only for cells longer than 60 characters or holding a line break, whose
    // display text may be elided or flattened. For example, a 61-character path gets one and a
    // 12-character name does not.
    case Qt::ToolTipRole: {
      const std::string text = row->GetColumnText(index.column(), m_format);
      if (text.size() > size_t(kTooltipLength) || text.find('\n') != std::string::npos)
        return QString::fromStdString(text);
      return {};
    }
    case Qt::TextAlignmentRole:
      return ColumnKind(m_item->GetColumns(), index.column()) == EColumnKind::kNumber
                 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    // Only the first column of rows whose image index is 0 carries an icon.
    case Qt::DecorationRole:
      if (index.column() == 0 && row->GetImageIndex() == 0)
        return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
      return {};
    default: return {};
  }
}

// Headings take the same alignment as their cells, so number columns line up right.
QVariant CDetailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!m_item || orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return QString::fromStdString(ColumnHeading(m_item->GetColumns(), section));
  if (role == Qt::TextAlignmentRole)
    return ColumnKind(m_item->GetColumns(), section) == EColumnKind::kNumber ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                                             : int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

// When the item has more rows than are shown, only the new ones are inserted, so the view keeps
// its scroll position and selection while loading. For example, 200 shown and 350 read inserts
// rows 200 to 349. Any other case, including an equal count after a sort, resets the whole model
// because rows may have moved.
void CDetailListModel::Refresh() {
  const int rows = m_item ? int(m_item->GetRowCount()) : 0;
  if (rows > m_shown) {
    beginInsertRows({}, m_shown, rows - 1);
    m_shown = rows;
    endInsertRows();
  } else {
    beginResetModel();
    m_shown = rows;
    endResetModel();
  }
}

// After this call, data, headerData and the counts answer empty without touching the item.
void CDetailListModel::Detach() {
  beginResetModel();
  m_item = nullptr;
  m_shown = 0;
  endResetModel();
}

// ---- The view --------------------------------------------------------------------

CExplorerListView::CExplorerListView(CTreeItem_DetailReport& item, CContext context, QWidget* parent)
    : QWidget(parent), m_item(&item), m_context(std::move(context)),
      m_look(CPrintAppearance::Defaults(m_context.settings ? m_context.settings->GetSystemColors() : SystemColors{})) {
  setAccessibleName(QString::fromStdString(item.GetLabel()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_busy = new QProgressBar(this);
  // A range of 0 to 0 makes the bar an endless busy indicator.
  m_busy->setRange(0, 0);
  m_busy->setTextVisible(true);
  m_busy->setFormat(Text(kTextLoadingRows));
  m_busy->setAccessibleName(Text(kTextLoadingRows));
  m_busy->setMaximumHeight(fontMetrics().height() + 6);
  layout->addWidget(m_busy);
  m_table = new QTableView(this);
  m_table->setAccessibleName(QString::fromStdString(item.GetLabel()));
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setWordWrap(false);
  m_table->setTextElideMode(Qt::ElideRight);
  m_table->setShowGrid(false);
  m_table->verticalHeader()->hide();
  // Every row has the height of one line of text plus a margin, matching the flattened cell text.
  m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  m_table->horizontalHeader()->setSectionsClickable(true);
  m_table->horizontalHeader()->setHighlightSections(false);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  m_model = new CDetailListModel(item, m_context.format, this);
  m_table->setModel(m_model);
  layout->addWidget(m_table);
  connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { OnHeaderClicked(c); });
  connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OnDoubleClicked(i); });
  connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowContextMenu(p); });
  // Only this widget accepts drops, and only for items that take dropped files. The table and its
  // viewport refuse them, so the drag reaches dragEnterEvent and dropEvent here.
  setAcceptDrops(item.AcceptsDroppedFiles());
  m_table->setAcceptDrops(false);
  m_table->viewport()->setAcceptDrops(false);

  OnCommand(kCmdNewRow, [this] { NewRow(); });
  OnUpdate(kCmdNewRow, [this](CCmdUI& ui) { ui.Enable(CanAddRows()); });
  OnCommand(kCmdEditRow, [this] { EditSelected(); });
  // Editing needs a selection in a file or registry list; other report lists have no entry dialog.
  OnUpdate(kCmdEditRow, [this](CCmdUI& ui) {
    ui.Enable(CanChangeRows() && !SelectedRows().empty() &&
              (dynamic_cast<CFileBase*>(m_item) || dynamic_cast<CRegistryBase*>(m_item)));
  });
  OnCommand(kCmdCut, [this] { CutSelected(); });
  OnUpdate(kCmdCut, [this](CCmdUI& ui) { ui.Enable(CanChangeRows() && !SelectedRows().empty()); });
  OnCommand(kCmdSelectAll, [this] { SelectAll(); });
  OnUpdate(kCmdSelectAll, [this](CCmdUI& ui) { ui.Enable(m_item && m_item->GetRowCount() > 0); });
  OnCommand(kCmdExportHtml, [this] { ExportHtml(StandardReportDialogs()); });
  OnCommand(kCmdExportText, [this] { ExportText(StandardReportDialogs()); });
  OnCommand(kCmdPrintDetail, [this] { Print(EPrintMode::kPrint, StandardReportDialogs()); });
  OnCommand(kCmdPreviewDetail, [this] { Print(EPrintMode::kPreview, StandardReportDialogs()); });
  // The reports need only an attached item; ReportTable reads any rows still missing.
  for (uint32_t id : {kCmdExportHtml, kCmdExportText, kCmdPrintDetail, kCmdPreviewDetail})
    OnUpdate(id, [this](CCmdUI& ui) { ui.Enable(m_item != nullptr); });

  // An interval of 0 makes the timer fire each time the event loop is idle; each firing reads one
  // slice.
  m_timer = new QTimer(this);
  m_timer->setInterval(0);
  connect(m_timer, &QTimer::timeout, this, [this] { LoadSome(); });
  // The first rows are there when the list first shows.
  if (!item.IsLoaded() && item.GetRowCount() == 0) {
    // The query is prepared only for an item that is neither loaded nor holding rows, so an item
    // shown again keeps its rows. A failure is shown, and loading is still attempted.
    if (Status s = item.PrepareQuery(); !s) ShowFailure(kTextRowsNotRead, s);
  }
  // The first slice is read at once, before the list is first shown.
  LoadSome();
}

CExplorerListView::~CExplorerListView() = default;

// Loading is exactly "the timer is running"; LoadSome, LoadAllNow and Detach are the only places
// that stop it.
bool CExplorerListView::IsLoading() const { return m_timer->isActive(); }

// The timer stops first so that no further slice reaches the item, and then the model forgets it.
void CExplorerListView::Detach() {
  m_timer->stop();
  m_busy->hide();
  m_model->Detach();
  m_item = nullptr;
}

// Reads every remaining row in one call. The timer stops and the table refreshes even when reading
// fails, so the rows read so far are still shown. The status is returned for the caller to report.
Status CExplorerListView::LoadAllNow() {
  if (!m_item) return Status::Ok();
  Status s = m_item->LoadAll();
  m_timer->stop();
  m_busy->hide();
  m_model->Refresh();
  SizeColumns();
  return s;
}

// Reads batches until 40 ms have passed, the item is loaded, or a batch fails. At least one batch
// is read when rows remain, because the clock starts near zero. Columns are sized once when the
// first rows appear and again when loading ends, because later rows can be wider. The timer is
// started only when rows remain and it is not already running.
void CExplorerListView::LoadSome() {
  if (!m_item) return;
  QElapsedTimer clock;
  clock.start();
  Status s;
  while (s && !m_item->IsLoaded() && clock.elapsed() < kLoadSliceMs) s = m_item->LoadNextBatch();
  const bool first = m_model->rowCount() == 0;
  m_model->Refresh();
  if (first && m_model->rowCount() > 0) SizeColumns();
  if (!s) ShowFailure(kTextRowsNotRead, s);
  if (m_item->IsLoaded()) {
    m_timer->stop();
    m_busy->hide();
    SizeColumns();
  } else if (!m_timer->isActive()) {
    m_busy->show();
    m_timer->start();
  }
}

// Each column fits its contents, capped at 420 pixels, but is never narrower than its heading or
// 10 pixels. For example, contents of 600 and a heading of 80 give 420, while contents of 30 and a
// heading of 80 give 80. The last section's stretch is turned off while measuring, so its own
// width is measured, and repainting is held until every column is set.
void CExplorerListView::SizeColumns() {
  if (!m_item) return;
  QHeaderView* header = m_table->horizontalHeader();
  m_table->setUpdatesEnabled(false);
  header->setStretchLastSection(false);
  for (int c = 0; c < m_model->columnCount(); ++c) {
    m_table->resizeColumnToContents(c);
    const int contents = m_table->columnWidth(c);
    const int heading = header->sectionSizeHint(c);
    m_table->setColumnWidth(c, std::max({std::min(contents, kMaxColumnWidth), heading, 10}));
  }
  header->setStretchLastSection(true);
  m_table->setUpdatesEnabled(true);
}

// Clicks are ignored while rows are still loading. The item sorts itself and decides the
// direction, and the indicator reads the direction back from it. Refresh then resets the table,
// because the count is unchanged.
void CExplorerListView::OnHeaderClicked(int column) {
  if (!m_item || IsLoading()) return;
  m_item->SortBy(column, m_model->Format());
  m_table->horizontalHeader()->setSortIndicatorShown(true);
  m_table->horizontalHeader()->setSortIndicator(column, m_item->IsSortedAscending() ? Qt::AscendingOrder
                                                                                      : Qt::DescendingOrder);
  m_model->Refresh();
}

// A view row is the item's row of the same index, because the model maps row i to GetRow(i). The
// sort makes the order ascending whatever order the user selected in.
std::vector<size_t> CExplorerListView::SelectedRows() const {
  std::vector<size_t> rows;
  if (!m_item) return rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) rows.push_back(size_t(index.row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Only rows of a report over the install database can change, only when its database is writable,
// and never while loading.
bool CExplorerListView::CanChangeRows() const {
  auto* report = dynamic_cast<CDelvaneDetailReport*>(m_item);
  return report && !IsLoading() && report->CheckWritable().IsOk();
}

bool CExplorerListView::CanAddRows() const {
  return CanChangeRows() && (dynamic_cast<CFileBase*>(m_item) || dynamic_cast<CRegistryBase*>(m_item));
}

// Nothing is shown without a message box, or when the status was already shown to the user.
void CExplorerListView::ShowFailure(uint32_t text, const Status& why) {
  if (m_context.messages && !why.WasShown()) m_context.messages->ShowString(text, MsgButtons::kOk, {why.Message()});
}

// The question receives the count and a plural ending, for example " " for 1 row and "s " for 3.
// Declining deletes nothing.
void CExplorerListView::DeleteSelected(bool ask) {
  if (!m_item || !m_item->CanDeleteRows() || IsLoading()) return;
  const std::vector<size_t> rows = SelectedRows();
  if (rows.empty()) return;
  if (ask && m_context.messages &&
      m_context.messages->ShowString(kTextDeleteRows, MsgButtons::kYesNo,
                                     {int(rows.size()), rows.size() == 1 ? " " : "s "}) != MsgAnswer::kYes)
    return;
  // From the last to the first, so that the indexes stay right; a row
  // whose record cannot be deleted stays, and so do the rows before it.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    Status s = m_item->DeleteRow(*it);
    if (!s) {
      ShowFailure(kTextRowNotDeleted, s);
      break;
    }
  }
  // The selection is cleared before Refresh because the remaining rows have moved up.
  m_table->clearSelection();
  m_model->Refresh();
}

// Each selected row is put on the clipboard as one line of text, in ascending order. The clipboard
// is filled even if the user then declines the deletion.
void CExplorerListView::CutSelected() {
  if (!m_item) return;
  const std::vector<size_t> rows = SelectedRows();
  if (rows.empty()) return;
  std::string text;
  const int columns = int(m_item->GetColumns().size());
  for (size_t r : rows) text += m_item->GetRow(r)->AsText(columns, m_model->Format()) + "\n";
  QApplication::clipboard()->setText(QString::fromStdString(text));
  DeleteSelected(true);
}

void CExplorerListView::SelectAll() { m_table->selectAll(); }

// Walks up to the nearest all-files or registry container and unloads its other lists, so that
// they read the saved rows again. This list keeps its rows and is only refreshed and resized.
void CExplorerListView::AfterRowsSaved() {
  // The other lists of the installation read their rows again.
  for (CTreeItem* p = m_item ? m_item->GetParent() : nullptr; p; p = p->GetParent()) {
    if (dynamic_cast<CAllFilesContainer*>(p) || dynamic_cast<CRegistryContainer*>(p)) {
      p->UnloadExcept(m_item);
      break;
    }
  }
  if (m_context.rowsChanged) m_context.rowsChanged();
  m_model->Refresh();
  SizeColumns();
}

// A cancelled dialog returns at once, without AfterRowsSaved. A failed save is shown and still
// ends in AfterRowsSaved, and false is returned.
bool CExplorerListView::NewRow() {
  if (!CanAddRows()) return false;
  bool saved = false;
  if (auto* files = dynamic_cast<CFileBase*>(m_item)) {
    CFileEntry entry = files->NewFileEntry();
    if (!RunFileEntryDialog(this, entry, true)) return false;
    Status s = files->SaveNewFile(entry);
    if (!s) ShowFailure(kTextRowNotSaved, s);
    saved = s.IsOk();
  } else if (auto* registry = dynamic_cast<CRegistryBase*>(m_item)) {
    CRegistryEntry entry = registry->NewRegistryEntry();
    // The last argument is true when the registry list has a root key filter.
    if (!RunRegistryEntryDialog(this, entry, true, registry->GetChange(), !registry->GetRootKeyFilter().empty()))
      return false;
    Status s = registry->SaveNewValue(entry);
    if (!s) ShowFailure(kTextRowNotSaved, s);
    saved = s.IsOk();
  }
  AfterRowsSaved();
  return saved;
}

// Only the first selected row (the lowest index) is edited, whatever else is selected.
bool CExplorerListView::EditSelected() {
  const std::vector<size_t> rows = SelectedRows();
  if (rows.empty() || !CanChangeRows()) return false;
  const size_t index = rows.front();
  bool saved = false;
  if (auto* files = dynamic_cast<CFileBase*>(m_item)) {
    CFileEntry entry = files->FileEntryOfRow(index);
    if (!RunFileEntryDialog(this, entry, false)) return false;
    Status s = files->SaveEditedFile(index, entry);
    if (!s) ShowFailure(kTextRowNotSaved, s);
    saved = s.IsOk();
  } else if (auto* registry = dynamic_cast<CRegistryBase*>(m_item)) {
    auto* row = dynamic_cast<CRegistryRowBase*>(m_item->GetRow(index));
    if (!row) return false;
    CRegistryEntry entry = RegistryEntryOf(*row);
    // A change kind of 1 opens the dialog as added and 3 as deleted; any other value opens it as
    // modified.
    const ERegistryChange change = row->GetChangeKind() == 1   ? ERegistryChange::kAdded
                                   : row->GetChangeKind() == 3 ? ERegistryChange::kDeleted
                                                               : ERegistryChange::kModified;
    if (!RunRegistryEntryDialog(this, entry, false, change, true)) return false;
    Status s = registry->SaveEditedValue(index, entry);
    if (!s) ShowFailure(kTextRowNotSaved, s);
    saved = s.IsOk();
  } else {
    return false;
  }
  AfterRowsSaved();
  return saved;
}

// A file row with stored contents opens the difference window, if the window provides one, and is
// never edited by a double click. Any other row is edited when rows can change.
void CExplorerListView::OnDoubleClicked(const QModelIndex& index) {
  if (!m_item || !index.isValid()) return;
  const auto* file = dynamic_cast<const CFileRow*>(m_item->GetRow(size_t(index.row())));
  if (file && file->HasStoredContents()) {
    if (m_context.showDifference) m_context.showDifference(this, *file);
    return;
  }
  if (CanChangeRows()) EditSelected();
}

// Items whose menu id is 0 have no context menu. The menu comes from the main frame's actions; if
// it cannot be loaded, the reason is shown and no menu appears.
void CExplorerListView::ShowContextMenu(const QPoint& pos) {
  if (!m_item || m_item->GetListMenuId() == 0) return;
  CApplication* app = CApplication::Current();
  CMDIFrameWnd* frame = app ? app->MainFrame() : nullptr;
  if (!frame) return;
  QMenu menu(this);
  if (Status s = frame->Actions()->LoadPopupMenu(m_item->GetListMenuId(), &menu); !s) {
    if (m_context.messages) m_context.messages->ShowMessage(s.Message());
    return;
  }
  menu.exec(m_table->viewport()->mapToGlobal(pos));
}

// Delete always asks first. Every other key goes to the base class.
void CExplorerListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    DeleteSelected(true);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A drag is accepted only when it carries URLs and the list can change now. An item that does not
// take dropped files refuses it.
void CExplorerListView::dragEnterEvent(QDragEnterEvent* event) {
  if (m_item && m_item->AcceptsDroppedFiles() && event->mimeData()->hasUrls() && CanChangeRows())
    event->acceptProposedAction();
}

// Only local files are taken. When none remain, the drop is left unaccepted and nothing is added.
void CExplorerListView::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  if (paths.empty()) return;
  event->acceptProposedAction();
  AddDroppedPaths(paths);
}

// Progress is reported on the status bar as a count. BeginDrop and EndDrop always enclose the
// files, even when one fails. Adding stops at the first failure, and the files added before it
// stay added. The progress callback captures this view, so it is cleared again before returning.
void CExplorerListView::AddDroppedPaths(const std::vector<std::string>& hostPaths) {
  auto* files = dynamic_cast<CFileBase*>(m_item);
  if (!files || !files->AcceptsDroppedFiles() || !CanChangeRows()) return;
  files->SetDropMachine(m_context.files, m_context.windowsPathOf);
  files->SetDropProgress([this](size_t count) {
    if (m_context.status) m_context.status(FormatString(kTextDropProgress, {int(count)}));
  });
  files->BeginDrop();
  for (const std::string& path : hostPaths) {
    Status s = files->AddDroppedFile(path);
    if (!s) {
      ShowFailure(kTextRowNotSaved, s);
      break;
    }
  }
  files->EndDrop();
  files->SetDropProgress({});
  if (m_context.status) m_context.status("");
  AfterRowsSaved();
}

// ---- Reports ---------------------------------------------------------------------

IMessageBox& CExplorerListView::Messages() const { return m_context.messages ? *m_context.messages : AppMessages(); }

// Every row is read first, because a report covers the whole list, not just the rows loaded so
// far.
bool CExplorerListView::ReportTable(CReportTable& table) {
  if (!m_item) return false;
  if (Status s = LoadAllNow(); !s) {
    ShowFailure(kTextRowsNotRead, s);
    return false;
  }
  table = ReportTableOf(*m_item, m_context.format);
  return true;
}

bool CExplorerListView::ExportHtml(const ReportDialogs& dialogs) {
  CReportTable table;
  if (!ReportTable(table)) return false;
  // m_look is whatever Print last read from the settings, or the defaults if the list has not been
  // printed yet.
  ReportContext context{&Messages(), m_look, {}, {}, m_context.documentTitle};
  return ExportListAsHtml(this, table, m_item->GetReportTitle(), context, dialogs);
}

bool CExplorerListView::ExportText(const ReportDialogs& dialogs) {
  CReportTable table;
  if (!ReportTable(table)) return false;
  ReportContext context{&Messages(), m_look, {}, {}, m_context.documentTitle};
  return ExportListAsText(this, table, m_item->GetReportTitle(), context, dialogs);
}

// The appearance is read from the settings again before each print or preview and kept in m_look,
// so later HTML exports use it too. The paint callback captures copies of the table and the
// appearance, so it does not depend on this view's members.
bool CExplorerListView::Print(EPrintMode mode, const ReportDialogs& dialogs) {
  if (m_context.settings)
    m_look = CPrintAppearance::FromSettings(m_context.settings->ReadPrintSettings(), m_context.settings->GetSystemColors());
  CReportTable table;
  if (!ReportTable(table)) return false;
  const CPrintAppearance look = m_look;
  return RunPrintJob(this, mode, m_item->GetReportTitle(), Messages(), dialogs,
                     [table, look](QPagedPaintDevice& printer) { PaintTable(printer, table, look); });
}
