/*
 * Shows the installer's pages in a Qt window built from the package's dialog templates, and drives
 * a CInstaller through them. Prepare must succeed before Begin, because ShowPage reads the parsed
 * templates and the frame that Prepare creates. Frame buttons reach Press, which moves between
 * pages with NextPage and PreviousPage. ShowPage swaps the page widget, and SetUpPage fills it
 * from the package's string tables. On the install page a timer calls InstallNext once per tick.
 * FinishInstalling then calls Finish, and the finish page shows either the offered document and
 * program or the failure report.
 */
#include "packrun/windows/InstallerWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "packrun/PageFlow.h"
#include "platform/WinPath.h"
#include "packrun/windows/TemplateWidget.h"

namespace {

// Uses the explicit size, so the whole string is converted, embedded NUL bytes included.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Frame controls.
constexpr uint32_t kIdNext = 1, kIdCancel = 2, kIdBack = 1007, kIdPlaceholder = 1006, kIdPicture = 1011,
                   kIdFrameArea = 1012;
// Page controls.
constexpr uint32_t kIdPath = 1008, kIdProgress = 1009, kIdPercent = 1010, kIdDirectory = 1004, kIdBrowse = 1005,
                   kIdNeeded = 1016, kIdNeededLabel = 1017, kIdFreeLabel = 1018, kIdFree = 1019,
                   kIdDocument = 1014, kIdRun = 1015, kIdFirstChoice = 1021;

}  // namespace

// The installation page's progress: blocks half the area's height wide in
// the active caption's colour on the button face, in a sunken frame.
class CBlockProgress : public QWidget {
 public:
  explicit CBlockProgress(QWidget* parent) : QWidget(parent) { setAccessibleName(QStringLiteral("progress")); }
  void SetPercent(int percent) {
    // Values outside 0–100 are clamped, so 150 paints a full bar and -5 an empty one.
    m_percent = std::clamp(percent, 0, 100);
    update();
  }
  int Percent() const { return m_percent; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));
    // Dark top and left edges with light bottom and right edges give the sunken look.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const int width = std::max(1, r.height() / 2);
    const int filled = r.width() * m_percent / 100;
    // Blocks are half the height wide with 2-pixel gaps. At 200×20 and 50 %, filled is 100 and
    // blocks start at x = 1, 13, …, 85: eight blocks, since a ninth at 97 would end past 100.
    for (int x = 1; x + width <= r.width() - 1 && x + width <= filled; x += width + 2) {
      p.fillRect(QRect(x, 2, width, std::max(1, r.height() - 4)), palette().color(QPalette::Highlight));
    }
  }

 private:
  int m_percent = 0;
};

// Builds the buttons in a fixed order for each MsgButtons value. defaultButton indexes that order,
// and the answer of the clicked button is returned.
MsgAnswer CPackageMessageBox::Show(std::string_view text, MsgButtons buttons, int defaultButton) {
  QMessageBox box(m_parent);
  box.setWindowTitle(Q(m_package.String(6, 0)));
  box.setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  // Plain text, so markup in a package or error text is shown as written.
  box.setTextFormat(Qt::PlainText);
  box.setIcon(buttons == MsgButtons::kOk ? QMessageBox::Information : QMessageBox::Question);
  std::vector<std::pair<MsgAnswer, uint32_t>> order;
  switch (buttons) {
    case MsgButtons::kOk: order = {{MsgAnswer::kOk, kTextButtonOk}}; break;
    case MsgButtons::kOkCancel: order = {{MsgAnswer::kOk, kTextButtonOk}, {MsgAnswer::kCancel, kTextButtonCancel}}; break;
    case MsgButtons::kYesNo: order = {{MsgAnswer::kYes, kTextButtonYes}, {MsgAnswer::kNo, kTextButtonNo}}; break;
    case MsgButtons::kYesNoCancel:
      order = {{MsgAnswer::kYes, kTextButtonYes}, {MsgAnswer::kNo, kTextButtonNo}, {MsgAnswer::kCancel, kTextButtonCancel}};
      break;
    case MsgButtons::kAbortRetryIgnore:
      order = {{MsgAnswer::kAbort, kTextButtonAbort}, {MsgAnswer::kRetry, kTextButtonRetry},
               {MsgAnswer::kIgnore, kTextButtonIgnore}};
      break;
  }
  std::vector<QPushButton*> made;
  for (const auto& [answer, label] : order) made.push_back(box.addButton(Q(FormatString(label)), QMessageBox::ActionRole));
  // An index outside the order, such as 2 with kYesNo, leaves the box with no default button.
  if (defaultButton >= 0 && size_t(defaultButton) < made.size()) box.setDefaultButton(made[size_t(defaultButton)]);
  box.exec();
  for (size_t i = 0; i < made.size(); ++i) {
    if (box.clickedButton() == made[i]) return order[i].first;
  }
  // Closed without a button: the last one (No, Cancel or Ignore) is the safe one.
  return order.back().first;
}

CInstallerWindow::CInstallerWindow(CPackage& package, const CPrefix& prefix, CFileSystem& fs, CInstaller& installer,
                                   IMessageBox& questions)
    : QWidget(nullptr), m_package(package), m_prefix(prefix), m_fs(fs), m_installer(installer), m_questions(questions) {
  setWindowTitle(Q(Text(6, 0)));
  // With a single page, only that page is shown: Back stays off and Next or a finished
  // installation ends the window.
  if (const auto& single = package.SinglePage()) m_singlePage = single->startPage;
}

CInstallerWindow::~CInstallerWindow() = default;

// Bit 0x1 of the package flags selects the full-screen frame, template 1, instead of template 0.
bool CInstallerWindow::FullScreen() const { return m_package.Flags() & 0x1; }

Status CInstallerWindow::Prepare() {
  std::vector<unsigned> needed{FullScreen() ? 1u : 0u};
  if (m_singlePage >= 0) {
    needed.push_back(PageOf(m_singlePage).templateNumber);
  } else {
    // Follows the same chain Next would take, from welcome to kPageEnd, so only the templates of
    // reachable pages are loaded.
    for (int i = kPageWelcome; i != kPageEnd; i = NextPage(m_package, i)) needed.push_back(PageOf(i).templateNumber);
    if (m_package.Components().size() >= 2) needed.push_back(PageOf(kPageComponent).templateNumber);
  }
  for (unsigned n : needed) {
    // Template 11 is PageOf's "no page" and is never loaded. Numbers already parsed are skipped.
    if (n == 11 || m_templates.count(n)) continue;
    std::string bytes;
    Status s = m_package.DialogTemplate(n, bytes);
    DialogTemplate t;
    if (s) s = ParseDialogTemplate(bytes, t);
    // Any missing or unreadable template fails Prepare with message 50610 naming its number.
    if (!s) return Status::Corruption(FormatString(50610, {int(n), s.Message()}));
    m_templates.emplace(n, std::move(t));
  }
  const DialogTemplate& frame = m_templates.at(FullScreen() ? 1u : 0u);
  m_frame = new CTemplateWidget(frame, this);
  // The frame is a dialog of its own: it paints its own background over the
  // full-screen window's.
  m_frame->setAutoFillBackground(true);
  // All three frame buttons must exist, since SetUpPage enables and labels them without checking.
  for (uint32_t id : {kIdBack, kIdNext, kIdCancel}) {
    auto* button = qobject_cast<QAbstractButton*>(m_frame->Control(id));
    if (!button) return Status::Corruption(FormatString(50610, {FullScreen() ? 1 : 0, FormatString(50611, {int(id)})}));
    connect(button, &QAbstractButton::clicked, this, [this, id] {
      Press(id == kIdBack ? kButtonBack : id == kIdNext ? kButtonNext : kButtonCancel);
    });
  }
  // The placeholder is required because ShowPage places every page at its top-left corner.
  if (!m_frame->Control(kIdPlaceholder)) {
    return Status::Corruption(FormatString(50610, {FullScreen() ? 1 : 0, FormatString(50611, {int(kIdPlaceholder)})}));
  }
  // The page picture, centred in its area with a sunken edge.
  if (QWidget* area = m_frame->Control(kIdPicture); area && !m_package.Picture().empty()) {
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(m_package.Picture().data()),
                                    int(m_package.Picture().size()), "BMP");
    auto* picture = new QLabel(m_frame);
    picture->setGeometry(area->geometry());
    picture->setAlignment(Qt::AlignCenter);
    picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture->setPixmap(QPixmap::fromImage(image));
    picture->setAccessibleName(QStringLiteral("picture"));
    area->hide();
  }
  if (QWidget* area = m_frame->Control(kIdFrameArea)) {
    if (auto* frame = qobject_cast<QFrame*>(area)) frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
  if (FullScreen()) {
    // Without a screen, a 1024×768 size is used. A windowed frame fixes the window to the frame's
    // size.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    resize(screen.size());
  } else {
    setFixedSize(m_frame->size());
  }
  return Status::Ok();
}

void CInstallerWindow::resizeEvent(QResizeEvent*) {
  // Keeps the frame centred: a 1024×768 window with a 500×360 frame puts it at (262, 204).
  if (m_frame && FullScreen()) m_frame->move((width() - m_frame->width()) / 2, (height() - m_frame->height()) / 2);
}

void CInstallerWindow::paintEvent(QPaintEvent*) {
  if (!FullScreen()) return;
  QPainter p(this);
  const std::string& background = m_package.Background();
  QImage tile;
  if (!background.empty()) {
    tile = QImage::fromData(reinterpret_cast<const uchar*>(background.data()), int(background.size()), "BMP");
  }
  if (!tile.isNull()) {
    for (int y = 0; y < height(); y += tile.height())
      for (int x = 0; x < width(); x += tile.width()) p.drawImage(x, y, tile);
  } else {
    // Blue fading to black from the top, in bands of eight rows.
    const int h = std::max(1, height());
    for (int y = 0; y < h; y += 8) {
      // Blue falls with the square of the height. With h = 768, the band at y = 384 gets 255 - 63
      // = 192, and the top band gets 255.
      const int blue = 255 - int(255LL * y * y / (int64_t(h) * h));
      p.fillRect(0, y, width(), 8, QColor(0, 0, blue));
    }
  }
  const auto& style = m_package.TitleStyle();
  if (style && !m_package.Title().empty()) {
    QFont font(Q(style->font.faceName));
    // A negative font height is used by its magnitude, and 0 keeps the default size.
    if (style->font.height != 0) font.setPixelSize(std::abs(style->font.height));
    font.setWeight(style->font.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(style->font.italic != 0);
    p.setFont(font);
    // The low byte is red, the next green and the third blue.
    auto colour = [](uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
    const QString title = Q(m_package.Title());
    const int ascent = QFontMetrics(font).ascent();
    // The shadow is drawn first, 4 pixels down and right, so the title at (10, 10) lies over it.
    p.setPen(colour(style->shadowColour));
    p.drawText(14, 14 + ascent, title);
    p.setPen(colour(style->textColour));
    p.drawText(10, 10 + ascent, title);
  }
}

void CInstallerWindow::Begin() {
  if (m_singlePage >= 0) {
    // A single page works on the component the package names for it, which is selected before the
    // page is filled.
    m_installer.SelectComponent(m_package.SinglePage()->component);
    ShowPage(m_singlePage);
  } else {
    ShowPage(kPageWelcome);
  }
  if (FullScreen()) showMaximized();
  else show();
}

void CInstallerWindow::ShowPage(int index) {
  m_index = index;
  if (m_page) {
    m_page->hide();
    // deleteLater rather than delete, so the old page goes only once control has returned to the
    // event loop.
    m_page->deleteLater();
    m_page = nullptr;
  }
  m_progress = nullptr;
  const PageInfo info = PageOf(index);
  // An index with no page, such as kPageEnd after the finish page, closes the window instead.
  if (info.templateNumber == 11) {
    End();
    return;
  }
  m_page = new CTemplateWidget(m_templates.at(info.templateNumber), m_frame);
  m_page->move(m_frame->Control(kIdPlaceholder)->geometry().topLeft());
  SetUpPage();
  m_page->show();
  // Installing starts only after SetUpPage has made the progress bar, which the progress callback
  // fills.
  if (index == kPageInstall) StartInstalling();
  if (index == kPageFinish) SetUpFinishPage();
}

void CInstallerWindow::SetUpPage() {
  const PageInfo info = PageOf(m_index);
  const std::string& pageTitle = Text(unsigned(info.table), 0);
  if (FullScreen()) {
    setWindowTitle(Q(Text(6, 0)));
    m_frame->setWindowTitle(Q(pageTitle));
  } else {
    // In a window the title combines both texts, the package's first and then " - " with the
    // page's.
    setWindowTitle(Q(pageTitle.empty() ? Text(6, 0) : Text(6, 0) + " - " + pageTitle));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // Controls 1000 to 1003 get texts 1 to 4 of the page's table: on the directory page (table 2),
    // control 1000 shows Text(2, 1).
    if (m_page->Control(1000 + i)) m_page->SetText(1000 + i, Text(unsigned(info.table), i + 1));
  }
  m_frame->SetText(kIdBack, Text(7, 0));
  m_frame->SetText(kIdNext, Text(7, 1));
  m_frame->SetText(kIdCancel, Text(7, 2));
  // A single page offers only Next and Cancel, except the install page, which keeps its own
  // buttons.
  const unsigned buttons = m_singlePage >= 0 && m_index != kPageInstall ? (kButtonNext | kButtonCancel) : info.buttons;
  m_frame->Control(kIdBack)->setEnabled(buttons & kButtonBack);
  m_frame->Control(kIdNext)->setEnabled(buttons & kButtonNext);
  m_frame->Control(kIdCancel)->setEnabled(buttons & kButtonCancel);
  const CComponent& component = m_package.Components()[m_package.CurrentIndex()];
  switch (m_index) {
    case kPageAgreement:
      if (!Text(1, 2).empty()) m_frame->SetText(kIdNext, Text(1, 2));
      break;
    case kPageComponent:
      // Up to six choices, controls 1021 to 1026. Those beyond the component count are hidden. A
      // click selects the component and refills the page for it.
      for (size_t i = 0; i < 6; ++i) {
        auto* choice = qobject_cast<QAbstractButton*>(m_page->Control(kIdFirstChoice + uint32_t(i)));
        if (!choice) continue;
        choice->setVisible(i < m_package.Components().size());
        if (i >= m_package.Components().size()) continue;
        choice->setText(Q(m_package.Components()[i].title));
        choice->setChecked(i == m_package.CurrentIndex());
        connect(choice, &QAbstractButton::clicked, this, [this, i] {
          if (i == m_package.CurrentIndex()) return;
          m_installer.SelectComponent(i);
          SetUpPage();
        });
      }
      break;
    case kPageDirectory: {
      if (auto* field = qobject_cast<QLineEdit*>(m_page->Control(kIdDirectory))) {
        field->setText(Q(WithoutFinalBackslash(m_installer.InstallDir())));
        // The folder is read-only, and Browse disabled, unless the current component allows
        // changing it.
        const bool changeable = component.flags & packfmt::kComponentDirChangeable;
        field->setReadOnly(!changeable);
        if (changeable) field->setFocus();
        connect(field, &QLineEdit::textChanged, this, [this] { ShowFreeSpace(); });
      }
      if (QWidget* browse = m_page->Control(kIdBrowse)) {
        browse->setEnabled(component.flags & packfmt::kComponentDirChangeable);
        if (auto* b = qobject_cast<QAbstractButton*>(browse)) connect(b, &QAbstractButton::clicked, this, [this] { BrowseFolder(); });
      }
      m_page->SetText(kIdNeededLabel, Text(2, 5));
      m_page->SetText(kIdFreeLabel, Text(2, 6));
      m_page->SetText(kIdNeeded, FormatText(Text(2, 7), {int64_t(NeededMegabytes(m_package))}));
      ShowFreeSpace();
      break;
    }
    case kPageReady:
      m_page->SetText(1001, FormatText(Text(3, 2), {WithoutFinalBackslash(m_installer.InstallDir())}));
      if (!Text(7, 3).empty()) m_frame->SetText(kIdNext, Text(7, 3));
      break;
    case kPageInstall:
      m_frame->SetText(kIdCancel, Text(7, 5));
      // The template's progress control only marks the area; a CBlockProgress is drawn there
      // instead.
      if (QWidget* area = m_page->Control(kIdProgress)) {
        m_progress = new CBlockProgress(m_page);
        m_progress->setGeometry(area->geometry());
        area->hide();
      }
      break;
    default:
      break;
  }
}

void CInstallerWindow::ShowFreeSpace() {
  auto* field = qobject_cast<QLineEdit*>(m_page ? m_page->Control(kIdDirectory) : nullptr);
  if (!field) return;
  const std::string dir = field->text().toStdString();
  uint64_t freeBytes = 0, total = 0;
  // An unknown drive shows 0 MB and does not block the installation.
  if (dir.size() < 2 || dir[1] != ':' || !m_fs.GetDiskFreeSpace(dir.substr(0, 2) + "\\", freeBytes, total)) freeBytes = 0;
  m_page->SetText(kIdFree, FormatText(Text(2, 7), {int64_t(MegabytesRoundedUp(freeBytes))}));
}

void CInstallerWindow::BrowseFolder() {
  auto* field = qobject_cast<QLineEdit*>(m_page->Control(kIdDirectory));
  std::string start;
  if (field && !m_fs.ToHostPath(field->text().toStdString(), start)) start.clear();
  QFileDialog dialog(this, Q(Text(6, 1)), Q(start));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Label texts set below apply to Qt's own dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!Text(6, 2).empty()) dialog.setLabelText(QFileDialog::LookIn, Q(Text(6, 2)));
  if (!Text(6, 3).empty()) dialog.setLabelText(QFileDialog::FileName, Q(Text(6, 3)));
  if (!Text(7, 4).empty()) dialog.setLabelText(QFileDialog::Accept, Q(Text(7, 4)));
  if (!Text(7, 5).empty()) dialog.setLabelText(QFileDialog::Reject, Q(Text(7, 5)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string host = dialog.selectedFiles().front().toStdString();
  std::string win;
  // A folder outside the prefix has no Windows path. It is reported with 50609, and the field is
  // left unchanged.
  if (!m_prefix.WindowsPathOfHost(host, win)) {
    m_questions.Show(FormatString(50609, {host, m_prefix.Root()}), MsgButtons::kOk, 0);
    return;
  }
  if (field) field->setText(Q(WithoutFinalBackslash(win)));
}

bool CInstallerWindow::DirectoryNext() {
  auto* field = qobject_cast<QLineEdit*>(m_page->Control(kIdDirectory));
  std::string dir = WithoutFinalBackslash(field ? field->text().trimmed().toStdString() : m_installer.InstallDir());
  // Puts back texts 2 to 4 of table 2 that the check below replaces, and returns false so the page
  // stays.
  auto restore = [&] {
    for (uint32_t i = 0; i < 3; ++i) m_page->SetText(1001 + i, Text(2, i + 2));
    return false;
  };
  // A full path: a drive and a folder.
  if (dir.size() < 3 || dir[1] != ':' || dir[2] != '\\') {
    m_questions.Show(Text(6, 5).empty() ? dir : FormatText(Text(6, 5), {dir}), MsgButtons::kOk, 0);
    return restore();
  }
  if (m_fs.GetFileAttributes(dir) == INVALID_FILE_ATTRIBUTES) {
    if (m_questions.Show(FormatText(Text(6, 6), {dir}), MsgButtons::kYesNo, 0) != MsgAnswer::kYes) return false;
    // Checked through a file name inside the folder, so a folder that would lie outside the prefix
    // is neither created nor accepted.
    Status made = m_installer.CheckInsidePrefix(dir + "\\x");
    if (made) made = m_fs.CreateDirectories(dir);
    if (!made || m_fs.GetFileAttributes(dir) == INVALID_FILE_ATTRIBUTES) {
      m_questions.Show(FormatText(Text(6, 5), {dir}), MsgButtons::kOk, 0);
      return false;
    }
  }
  m_installer.SetInstallDir(dir);
  // The package keeps the folder for its current component as well as the installer.
  m_package.SetInstallDir(m_package.CurrentIndex(), dir);
  m_page->SetText(1001, Text(6, 4));
  m_page->SetText(1002, "");
  m_page->SetText(1003, "");
  // Lack of room asks whether to go on anyway, where Yes continues. Any other problem shows
  // Text(6, 8) with the installer's message and keeps the page.
  switch (m_installer.CheckTarget()) {
    case kInstallOk: return true;
    case kInstallNoRoom:
      if (m_questions.Show(Text(6, 11), MsgButtons::kYesNo, 0) == MsgAnswer::kYes) return true;
      return restore();
    default:
      m_questions.Show(Text(6, 8) + "\n\n" + m_installer.ErrorMessage(), MsgButtons::kOk, 0);
      return restore();
  }
}

void CInstallerWindow::Press(unsigned button) {
  // Buttons do nothing once the window has ended.
  if (m_ended) return;
  if (button == kButtonNext) Next();
  else if (button == kButtonBack) Back();
  else Cancel();
}

void CInstallerWindow::Next() {
  if (m_index == kPageDirectory && !DirectoryNext()) return;
  // When the ready page reports changed attributes, Next goes on only after a Yes.
  if (m_index == kPageReady && m_installer.AttributesChanged() &&
      m_questions.Show(Text(6, 7), MsgButtons::kYesNo, 0) != MsgAnswer::kYes) {
    return;
  }
  if (m_singlePage >= 0) {
    End();
    return;
  }
  ShowPage(NextPage(m_package, m_index));
}

void CInstallerWindow::Back() {
  // Nothing happens on the welcome page or on a single page.
  if (m_index > 0 && m_singlePage < 0) ShowPage(PreviousPage(m_package, m_index));
}

void CInstallerWindow::Cancel() {
  // InstallStep skips ticks while m_paused is set, so no entry is placed while the question is
  // open. No, index 1, is the default. A single page cancels without asking.
  if (m_index == kPageInstall && m_installing) {
    // Paused while the question is open.
    m_paused = true;
    const bool yes = m_singlePage >= 0 || m_questions.Show(Text(6, 13), MsgButtons::kYesNo, 1) == MsgAnswer::kYes;
    m_paused = false;
    if (!yes) return;
    if (!Text(6, 15).empty()) m_questions.Show(Text(6, 15), MsgButtons::kOk, 0);
    FinishInstalling(true);
    End();
    return;
  }
  // On the finish page, and on a single page, Cancel closes without a question.
  if (m_index != kPageFinish && m_singlePage < 0) {
    if (m_questions.Show(Text(6, 14), MsgButtons::kYesNo, 1) != MsgAnswer::kYes) return;
    if (!Text(6, 15).empty()) m_questions.Show(Text(6, 15), MsgButtons::kOk, 0);
  }
  End();
}

void CInstallerWindow::closeEvent(QCloseEvent* event) {
  // Closing cancels without a question, but what was placed is taken back.
  if (m_installing) FinishInstalling(true);
  End();
  event->accept();
}

void CInstallerWindow::End() {
  // Runs once. It only stops the timer and hides the window.
  if (m_ended) return;
  m_ended = true;
  if (m_timer) m_timer->stop();
  hide();
}

void CInstallerWindow::StartInstalling() {
  m_installing = true;
  m_finished = false;
  Status s = m_installer.Start();
  if (!s) {
    // A failed start goes straight to the finish page, which shows the installer's error.
    FinishInstalling(false);
    return;
  }
  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, [this] { InstallStep(); });
  m_installer.SetProgress([this](int percent, const std::string& path) {
    // The page may already be gone when the installer reports progress.
    if (!m_page) return;
    m_page->SetText(kIdPath, ShortenedPath(path));
    // The shown percent is capped at 100: 57 gives "57%".
    m_page->SetText(kIdPercent, FormatText("%d%%", {std::min(percent, 100)}));
    if (m_progress) m_progress->SetPercent(percent);
  });
  // The first entry 100 ms after the page opened, then one every 50 ms.
  QTimer::singleShot(100, this, [this] {
    // If the installation ended within those 100 ms, InstallStep does nothing and the timer is
    // never started.
    if (!m_timer) return;
    InstallStep();
    if (m_installing) m_timer->start(50);
  });
}

void CInstallerWindow::InstallStep() {
  if (m_paused || !m_installing) return;
  // False ends the loop, whether the entries ran out or one failed, and FinishInstalling tells
  // which from the error state.
  if (!m_installer.InstallNext()) FinishInstalling(false);
}

void CInstallerWindow::FinishInstalling(bool cancelled) {
  // Runs once, even when a cancel and the last timer tick both reach it.
  if (m_finished) return;
  m_finished = true;
  m_installing = false;
  if (m_timer) m_timer->stop();
  if (cancelled) m_installer.Cancel();
  Status finished = m_installer.Finish();
  // Success needs no cancel, no error, a good Finish and no entry left not replaced.
  m_succeeded = !cancelled && m_installer.ErrorState() == kInstallOk && finished;
  for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
    if (f.state == kEntryNotReplaced) m_succeeded = false;
  }
  // A cancel shows no finish page; the caller ends the window.
  if (cancelled) return;
  if (m_singlePage >= 0) {
    End();
    return;
  }
  ShowPage(kPageFinish);
  // Problems from Finish are shown over the new finish page.
  if (!finished && m_page) {
    std::string problems;
    for (const std::string& p : m_installer.Problems()) problems += p + "\n";
    if (!problems.empty()) m_questions.Show(problems, MsgButtons::kOk, 0);
  }
}

void CInstallerWindow::SetUpFinishPage() {
  QWidget* document = m_page->Control(kIdDocument);
  auto* run = qobject_cast<QCheckBox*>(m_page->Control(kIdRun));
  // Both the document and run controls start hidden and are shown only when they apply.
  if (document) document->hide();
  if (run) {
    run->hide();
    run->setChecked(m_runProgram);
    connect(run, &QCheckBox::clicked, this, [this](bool on) { m_runProgram = on; });
  }
  m_page->SetText(1003, "");
  const std::string report = FinishReport(m_package, m_installer);
  // Failure means a report from FinishReport or any error state.
  const bool failed = !report.empty() || m_installer.ErrorState() != kInstallOk;
  if (!failed) {
    bool hasDocument = false, hasProgram = false;
    for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
      hasDocument |= f.offer == 1;
      hasProgram |= f.offer == 2;
    }
    bool documentShown = false;
    // With text 5 of table 5 and a document control, a button opens the document. Otherwise a
    // document entry is opened at once.
    if (hasDocument || m_singlePage >= 0) {
      if (!Text(5, 5).empty() && document) {
        m_page->SetText(kIdDocument, Text(5, 5));
        document->show();
        documentShown = true;
        if (auto* b = qobject_cast<QAbstractButton*>(document)) {
          connect(b, &QAbstractButton::clicked, this, [this] {
            Status s = m_installer.OpenDocument();
            if (!s) m_questions.Show(s.Message(), MsgButtons::kOk, 0);
          });
        }
      } else if (hasDocument) {
        Status s = m_installer.OpenDocument();
        if (!s) m_questions.Show(s.Message(), MsgButtons::kOk, 0);
      }
    }
    // No program is offered when a restart is wanted.
    if (!m_installer.RestartWanted() && (hasProgram || m_singlePage >= 0) && !Text(5, 6).empty() && run) {
      m_page->SetText(kIdRun, Text(5, 6));
      run->show();
      // With no document shown and no text 2 of table 5, the run box takes the document's place,
      // and control 1001 gets text 3 of table 5 instead.
      if (!documentShown && Text(5, 2).empty() && document) {
        run->move(run->x(), document->y());
        m_page->SetText(1001, Text(5, 3));
        m_page->SetText(1002, "");
      }
    }
  } else {
    QWidget* first = m_page->Control(1000);
    QWidget* last = m_page->Control(1002);
    // The first text control is stretched down to the bottom of control 1002 to hold the report,
    // and the others are hidden.
    if (first && last) first->resize(first->width(), last->geometry().bottom() - first->y());
    if (QWidget* w = m_page->Control(1001)) w->hide();
    if (last) last->hide();
    m_page->SetText(1000, report.empty() ? m_installer.ErrorMessage() : report);
    // Clearing m_runProgram keeps a failed installation from starting the program.
    m_runProgram = false;
  }
  // Focus goes to the Cancel button, which on the finish page is the way to close.
  if (QWidget* close = m_frame->Control(kIdCancel)) close->setFocus();
}
