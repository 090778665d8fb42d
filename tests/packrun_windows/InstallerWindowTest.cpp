// The pages of a package built here, with templates written by the tests'
// template writer: every transition, the directory page's checks, the
// installation with its progress, the finish page, and the three ways to
// cancel. Each page is grabbed to /tmp/sentrack-grabs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>

#include "packrun/Installer.h"
#include "packrun/PageFlow.h"
#include "packrun/windows/InstallerWindow.h"
#include "packrun/windows/TemplateWidget.h"
#include "platform/Registry.h"
#include "tests/packrun/PackageFixture.h"
#include "tests/packrun/TemplateWriter.h"

namespace {

// stat follows symbolic links, so a link to a missing file counts as absent.
bool HostFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Standard control classes by number, as TemplateControl's classNumber takes them.
constexpr uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82;
// Style bits and button styles that are added to a control's style word.
constexpr uint32_t kVisible = 0x10000000, kCheckBox = 3, kRadio = 9;

// Every control built here is visible, with the given style bits added to kVisible.
TemplateControl Control(uint32_t id, uint16_t cls, int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t style = 0,
                        std::string text = "") {
  TemplateControl c;
  c.id = id;
  c.classNumber = cls;
  c.x = x, c.y = y, c.cx = cx, c.cy = cy;
  c.style = kVisible | style;
  c.text = std::move(text);
  return c;
}

// The other TemplateDialog settings keep their defaults: the classic layout with a font.
TemplateDialog Dialog(int16_t cx, int16_t cy, std::vector<TemplateControl> controls) {
  TemplateDialog d;
  d.cx = cx;
  d.cy = cy;
  d.controls = std::move(controls);
  return d;
}

// A page's four texts at the top.
std::vector<TemplateControl> PageTexts() {
  // Ids 1000 to 1003; PageText reads them, as 1000 for the welcome text and 1001 for the ready and
  // finish texts.
  return {Control(1000, kStatic, 0, 0, 220, 12), Control(1001, kStatic, 0, 16, 220, 24),
          Control(1002, kStatic, 0, 44, 220, 12), Control(1003, kStatic, 0, 60, 220, 12)};
}

std::map<unsigned, std::string> Templates(bool withDirectoryPage = true) {
  std::map<unsigned, std::string> t;
  // Template 0 is the frame: the tests expect 1007 disabled on the welcome page, and read 1 and 2
  // for button texts such as "&Install" and "Stop".
  t[0] = WriteTemplate(Dialog(300, 170, {Control(1011, kStatic, 4, 4, 60, 130, 0xE), Control(1006, kStatic, 70, 4, 226, 130),
                                         Control(1012, kStatic, 0, 138, 300, 2, 0x10),
                                         Control(1007, kButton, 130, 148, 50, 14), Control(1, kButton, 184, 148, 50, 14, 1),
                                         Control(2, kButton, 242, 148, 50, 14)}));
  t[5] = WriteTemplate(Dialog(226, 130, PageTexts()));
  auto agreement = PageTexts();
  agreement.push_back(Control(1004, kEdit, 0, 76, 220, 50, 0x4 | 0x800));
  t[3] = WriteTemplate(Dialog(226, 130, agreement));
  auto components = PageTexts();
  // Six radio buttons, 1021 to 1026, 9 units apart; with two components the tests expect 1023
  // hidden.
  for (uint32_t i = 0; i < 6; ++i) components.push_back(Control(1021 + i, kButton, 10, int16_t(76 + 9 * i), 150, 8, kRadio));
  t[9] = WriteTemplate(Dialog(226, 130, components));
  // Template 2 is the directory page; Templates(false) leaves it out so Prepare must fail.
  if (withDirectoryPage) {
    auto directory = PageTexts();
    for (const TemplateControl& c :
         {Control(1004, kEdit, 0, 76, 170, 12), Control(1005, kButton, 174, 76, 46, 12, 0, "&Browse..."),
          Control(1017, kStatic, 0, 96, 80, 10), Control(1016, kStatic, 84, 96, 60, 10),
          Control(1018, kStatic, 0, 108, 80, 10), Control(1019, kStatic, 84, 108, 60, 10)})
      directory.push_back(c);
    t[2] = WriteTemplate(Dialog(226, 130, directory));
  }
  auto install = PageTexts();
  // 1008 shows the file being placed and 1010 stays empty until progress shows, which the main
  // walk waits for.
  for (const TemplateControl& c : {Control(1008, kStatic, 0, 76, 220, 10), Control(1009, kStatic, 0, 90, 190, 12, 0x7),
                                   Control(1010, kStatic, 194, 90, 26, 12)})
    install.push_back(c);
  t[4] = WriteTemplate(Dialog(226, 130, install));
  auto finish = PageTexts();
  // On the finish page the tests expect 1014 hidden and 1015, the run check box, moved to 1014's
  // row.
  finish.push_back(Control(1014, kButton, 0, 90, 100, 14));
  finish.push_back(Control(1015, kButton, 0, 110, 150, 10, kCheckBox));
  t[6] = WriteTemplate(Dialog(226, 130, finish));
  return t;
}

// Builds a component whose string tables hold every text the pages and questions use, plus a
// 200000-byte app.exe and a small readme.
CComponentInput Component(const std::string& title, const std::string& dir, uint16_t flags) {
  CComponentInput c;
  c.component.title = title;
  c.component.defaultDir = dir;
  c.component.flags = flags;
  auto& t = c.component.tables;
  t[0] = {"Welcome", "Welcome to " + title + "."};
  t[1] = {"Agreement", "You agree to everything.", "I &agree"};
  t[9] = {"Components", "Choose what to install."};
  // "%d MB" gives the needed size on the directory page: the files, about 200 KB, show as "1 MB"
  // after rounding up.
  t[2] = {"Folder", "Install into:", "Folder text 2", "Folder text 3", "Folder text 4", "Needed:", "Free:", "%d MB"};
  t[3] = {"Ready", "", "Ready to install into %s."};
  t[4] = {"Installing", "Please wait."};
  t[5] = {"Done", "The installation is complete.", "", "Start the program now?", "Failed: %s", "", "&Run " + title};
  // Table 6 holds the questions and notices; entry 6 is the folder question the main walk answers
  // twice.
  t[6] = {"Sample Setup", "Choose a folder", "Look in", "Folder", "Checking...", "%s cannot be made.",
          "Make the folder %s?", "Attributes changed: go on?", "A file cannot be read:"};
  // Resized to 32 so the entries set next exist; those not set stay empty.
  t[6].resize(32);
  t[6][11] = "Not enough room: go on?";
  t[6][13] = "Stop the installation?";
  t[6][14] = "Leave the setup?";
  t[6][15] = "The setup was cancelled.";
  // Table 7 supplies the button texts, among them "&Install" on the ready page and "Stop" while
  // installing.
  t[7] = {"< &Back", "&Next >", "Cancel", "&Install", "OK", "Stop", "Restart"};
  CPackageFileInput app = FileWith("app.exe", std::string(200000, 'x'));
  app.entry.kind = packfmt::kKindRecorded;
  app.entry.offer = 2;
  c.files.push_back(app);
  c.files.push_back(FileWith("readme.txt", "read me"));
  return c;
}

class InstallerWindowTest : public ::testing::Test {
 protected:
  // The package must be loaded before the installer and the window are built from it together with
  // the prefix, the file system, the registry and the scripted answers.
  void Build(CPackageInput in) {
    ASSERT_TRUE(MakePackage(in, m_dir / "setup.exe"));
    ASSERT_TRUE(m_package.Load(m_dir / "setup.exe"));
    ASSERT_TRUE(CRegistry::Open(m_target.Prefix(), m_registry));
    m_fs = std::make_unique<CPrefixFileSystem>(m_target.Prefix());
    m_installer = std::make_unique<CInstaller>(m_package, m_target.Prefix(), *m_fs, m_registry, m_answers);
    // The window and the installer share m_answers, so every question either asks is answered from
    // one script and recorded in one history.
    m_window = std::make_unique<CInstallerWindow>(m_package, m_target.Prefix(), *m_fs, *m_installer, m_answers);
  }
  CPackageInput TwoComponents() {
    CPackageInput in;
    in.templates = Templates();
    in.components.push_back(Component("Sample", "C:\\Sample", 0x02));
    in.components.push_back(Component("Sample Tools", "C:\\Sample Tools", 0));
    return in;
  }
  void Grab(const std::string& name) {
    QDir().mkpath("/tmp/sentrack-grabs");
    m_window->grab().save(QString::fromStdString("/tmp/sentrack-grabs/packrun-" + name + ".png"));
  }
  // Text of a control on the current page, as opposed to Frame()->Text for the frame's buttons.
  std::string PageText(uint32_t id) { return m_window->Page()->Text(id); }
  // Lets the installation page's timer run until the page changes.
  void WaitWhileInstalling() {
    QElapsedTimer timer;
    timer.start();
    // processEvents with a 50 ms wait lets the page's timer run; the loop gives up after 20
    // seconds, so a stuck installation fails the test instead of hanging.
    while (m_window->PageIndex() == kPageInstall && !m_window->Ended() && timer.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }

  CTempDir m_dir;
  CTestPrefix m_target;
  CPackage m_package;
  CRegistry m_registry;
  CScriptedMessageBox m_answers;
  // Members are destroyed in reverse order, so the window goes before the installer and both go
  // before the file system, registry and package they were built from.
  std::unique_ptr<CPrefixFileSystem> m_fs;
  std::unique_ptr<CInstaller> m_installer;
  std::unique_ptr<CInstallerWindow> m_window;
};

TEST_F(InstallerWindowTest, WalksEveryPageAndInstalls) {
  Build(TwoComponents());
  ASSERT_TRUE(m_window->Prepare());
  m_window->Begin();
  EXPECT_EQ(m_window->PageIndex(), kPageWelcome);
  EXPECT_EQ(PageText(1000), "Welcome to Sample.");
  EXPECT_FALSE(m_window->Frame()->Control(1007)->isEnabled());
  EXPECT_EQ(m_window->windowTitle().toStdString(), "Sample Setup - Welcome");
  Grab("welcome");
  m_window->Press(kButtonNext);
  EXPECT_EQ(m_window->PageIndex(), kPageAgreement);
  // The agreement page puts the third text of table 1 on the frame's button 1.
  EXPECT_EQ(m_window->Frame()->Text(1), "I &agree");
  Grab("agreement");
  m_window->Press(kButtonNext);
  ASSERT_EQ(m_window->PageIndex(), kPageComponent);
  Grab("components");
  // Choosing the second component shows its texts.
  auto* second = qobject_cast<QAbstractButton*>(m_window->Page()->Control(1022));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text().toStdString(), "Sample Tools");
  // There are only two components, so the third radio button is hidden.
  EXPECT_FALSE(m_window->Page()->Control(1023)->isVisible());
  // Clicking a component's button makes it the package's current one at once, without pressing
  // Next.
  second->click();
  EXPECT_EQ(m_package.CurrentIndex(), 1u);
  // Back to the agreement and Next again returns to the component page, where the first component
  // is chosen again.
  m_window->Press(kButtonBack);
  EXPECT_EQ(m_window->PageIndex(), kPageAgreement);
  m_window->Press(kButtonNext);
  qobject_cast<QAbstractButton*>(m_window->Page()->Control(1021))->click();
  EXPECT_EQ(m_package.CurrentIndex(), 0u);
  m_window->Press(kButtonNext);
  ASSERT_EQ(m_window->PageIndex(), kPageDirectory);
  auto* field = qobject_cast<QLineEdit*>(m_window->Page()->Control(1004));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text().toStdString(), "C:\\Sample");
  EXPECT_FALSE(field->isReadOnly()) << "component flag bit 1 allows a change";
  EXPECT_EQ(PageText(1016), "1 MB");
  EXPECT_NE(PageText(1019), "");
  Grab("directory");
  // A folder that is missing: No stays, Yes makes it.
  field->setText("C:\\Programs\\Sample\\");
  // The answer is queued before Press, since the question is asked inside it.
  m_answers.Answer(MsgAnswer::kNo);
  m_window->Press(kButtonNext);
  EXPECT_EQ(m_window->PageIndex(), kPageDirectory);
  EXPECT_EQ(m_answers.History().back().text, "Make the folder C:\\Programs\\Sample?");
  m_answers.Answer(MsgAnswer::kYes);
  m_window->Press(kButtonNext);
  ASSERT_EQ(m_window->PageIndex(), kPageReady);
  EXPECT_EQ(PageText(1001), "Ready to install into C:\\Programs\\Sample.");
  EXPECT_EQ(m_window->Frame()->Text(1), "&Install");
  Grab("ready");
  m_window->Press(kButtonBack);
  EXPECT_EQ(m_window->PageIndex(), kPageDirectory);
  EXPECT_EQ(qobject_cast<QLineEdit*>(m_window->Page()->Control(1004))->text().toStdString(), "C:\\Programs\\Sample");
  m_window->Press(kButtonNext);
  // Next from the ready page starts the installation.
  m_window->Press(kButtonNext);
  ASSERT_EQ(m_window->PageIndex(), kPageInstall);
  EXPECT_FALSE(m_window->Frame()->Control(1)->isEnabled());
  EXPECT_EQ(m_window->Frame()->Text(2), "Stop");
  Grab("installing");
  QElapsedTimer started;
  started.start();
  // Waits up to 10 seconds for the progress text; a fast installation may already have left the
  // page.
  while (m_window->PageIndex() == kPageInstall && PageText(1010).empty() && started.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (m_window->PageIndex() == kPageInstall) {
    EXPECT_NE(PageText(1008).find("C:\\Programs\\"), std::string::npos) << PageText(1008);
    Grab("installing-progress");
  }
  WaitWhileInstalling();
  ASSERT_EQ(m_window->PageIndex(), kPageFinish);
  EXPECT_EQ(ReadTestFile(m_target.Host("drive_c/Programs/Sample/app.exe")), std::string(200000, 'x'));
  // The run check box, moved up to the document button's row, and its text.
  auto* run = qobject_cast<QCheckBox*>(m_window->Page()->Control(1015));
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->isVisible());
  EXPECT_TRUE(run->isChecked());
  EXPECT_EQ(run->y(), m_window->Page()->Control(1014)->y());
  EXPECT_FALSE(m_window->Page()->Control(1014)->isVisible());
  EXPECT_EQ(PageText(1001), "Start the program now?");
  // The box starts checked; one click unchecks it, so RunProgram reports false.
  run->click();
  EXPECT_FALSE(m_window->RunProgram());
  Grab("finish");
  // On the finish page Cancel ends the run as a success, with no question.
  m_window->Press(kButtonCancel);
  EXPECT_TRUE(m_window->Ended());
  EXPECT_TRUE(m_window->Succeeded());
  // The two entries are the No and the Yes given for the missing folder.
  EXPECT_TRUE(m_answers.History().size() == 2u) << "no question beyond the folder's";
}

TEST_F(InstallerWindowTest, CancelPaths) {
  // The frame's Cancel asks; No stays, Yes says so and ends.
  Build(TwoComponents());
  ASSERT_TRUE(m_window->Prepare());
  m_window->Begin();
  m_answers.Answer(MsgAnswer::kNo);
  m_window->Press(kButtonCancel);
  EXPECT_FALSE(m_window->Ended());
  EXPECT_EQ(m_answers.History().back().text, "Leave the setup?");
  m_answers.Answer(MsgAnswer::kYes);
  m_window->Press(kButtonCancel);
  EXPECT_TRUE(m_window->Ended());
  // After the Yes a notice follows, and it is the last entry in the history.
  EXPECT_EQ(m_answers.History().back().text, "The setup was cancelled.");
  EXPECT_FALSE(m_window->Succeeded());
}

TEST_F(InstallerWindowTest, CancellingTheInstallationTakesBackWhatWasPlaced) {
  // Run twice, once with the Cancel button and once by closing the window; both must remove the
  // app.exe already placed.
  for (bool byClosing : {false, true}) {
    CPackageInput in = TwoComponents();
    // Many files, so that the installation is still running when cancelled.
    for (int i = 0; i < 40; ++i) in.components[0].files.push_back(FileWith("f" + std::to_string(i) + ".dat", "data"));
    Build(in);
    ASSERT_TRUE(m_window->Prepare());
    m_window->Begin();
    m_window->Press(kButtonNext);
    m_window->Press(kButtonNext);
    m_window->Press(kButtonNext);
    m_window->Press(kButtonNext);  // the folder exists? it is made after Yes
    // The second round reuses the same prefix, where C:\Sample may already exist, so the folder
    // question is answered only when the page did not change.
    if (m_window->PageIndex() == kPageDirectory) {
      m_answers.Answer(MsgAnswer::kYes);
      m_window->Press(kButtonNext);
    }
    m_window->Press(kButtonNext);
    ASSERT_EQ(m_window->PageIndex(), kPageInstall);
    QElapsedTimer timer;
    timer.start();
    // Waits until app.exe is on disk, so the cancel lands mid-installation with something to take
    // back.
    while (!HostFileExists(m_target.Host("drive_c/Sample/app.exe")) && timer.elapsed() < 10000) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(HostFileExists(m_target.Host("drive_c/Sample/app.exe")));
    if (byClosing) {
      // Closing the window needs no answer; with Cancel a Yes is queued for its question.
      m_window->close();
    } else {
      m_answers.Answer(MsgAnswer::kYes);
      m_window->Press(kButtonCancel);
      EXPECT_EQ(m_answers.History().back().text, "The setup was cancelled.");
    }
    EXPECT_TRUE(m_window->Ended());
    EXPECT_FALSE(m_window->Succeeded());
    EXPECT_FALSE(HostFileExists(m_target.Host("drive_c/Sample/app.exe"))) << (byClosing ? "closed" : "cancelled");
    // Build replaces m_fs, which the old window and installer were built on, so they are dropped
    // first, and the package is emptied before it loads again.
    m_window.reset();
    m_installer.reset();
    m_package = CPackage();
  }
}

// Full-screen mode: frame template 1 centred on the blue gradient, the
// title drawn with its shadow.
TEST_F(InstallerWindowTest, FullScreenModeDrawsTheBackgroundAndTheTitle) {
  CPackageInput in = TwoComponents();
  in.flags = 0x1;
  in.templates[1] = in.templates[0];
  in.title = "Sample Suite";
  CTitleStyle style;
  style.shadowColour = 0x000000;
  // 0x00FFFFFF is white, which the pixel search below looks for.
  style.textColour = 0x00FFFFFF;
  style.font.height = -40;
  style.font.weight = 700;
  style.font.faceName = "DejaVu Sans";
  in.titleStyle = style;
  Build(in);
  ASSERT_TRUE(m_window->Prepare());
  m_window->Begin();
  // Lets pending layout and paint events run before the window is grabbed.
  QApplication::processEvents();
  const QImage image = m_window->grab().toImage();
  Grab("fullscreen");
  // The frame's centre may differ from the window's by rounding, up to 2 pixels.
  EXPECT_LE((m_window->Frame()->geometry().center() - m_window->rect().center()).manhattanLength(), 2);
  // Blue at the top, darker towards the bottom.
  const QColor top = image.pixelColor(image.width() - 5, 100),
               bottom = image.pixelColor(image.width() - 5, image.height() - 5);
  EXPECT_EQ(top.red(), 0);
  EXPECT_GT(top.blue(), 200);
  EXPECT_LT(bottom.blue(), 40);
  // The title's white letters somewhere near the top left.
  bool white = false;
  // Searches rows 10 to 59 and columns 10 to 299 for one pure white pixel.
  for (int y = 10; y < 60 && !white; ++y)
    for (int x = 10; x < 300 && !white; ++x) white = image.pixelColor(x, y) == QColor(255, 255, 255);
  EXPECT_TRUE(white);
}

// A package with the single-page record runs that page only: here the
// installation, without a question, a finish page or a restart.
TEST_F(InstallerWindowTest, SinglePageRunsOnlyItsPage) {
  CPackageInput in = TwoComponents();
  // Page kPageInstall with component 1, so the files go to component 1's directory, C:\Sample
  // Tools.
  in.singlePage = CSinglePage{kPageInstall, 1};
  Build(in);
  ASSERT_TRUE(m_window->Prepare());
  m_window->Begin();
  EXPECT_EQ(m_window->PageIndex(), kPageInstall);
  WaitWhileInstalling();
  EXPECT_TRUE(m_window->Ended());
  EXPECT_TRUE(m_window->Succeeded());
  EXPECT_EQ(ReadTestFile(m_target.Host("drive_c/Sample Tools/app.exe")), std::string(200000, 'x'));
  EXPECT_TRUE(m_answers.History().empty());
}

TEST_F(InstallerWindowTest, AMissingTemplateStopsBeforeAnyWindow) {
  CPackageInput in = TwoComponents();
  in.templates = Templates(false);
  Build(in);
  Status s = m_window->Prepare();
  ASSERT_FALSE(s);
  // The message is 50610 formatted with 2, the template Templates(false) leaves out, and an empty
  // second argument.
  EXPECT_NE(s.Message().find(FormatString(50610, {2, ""})), std::string::npos) << s.Message();
}

}  // namespace
