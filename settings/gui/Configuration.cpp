/*
 * Builds and runs the configuration property sheet and fills in the window dialogs that any unset
 * chooser of the context uses. RunConfiguration warns first, builds the pages for the form, runs
 * the sheet modally and then calls the caller's hook. In the full form each page handles its own
 * saving. In wizard form the sheet saves its pages only on Finish. The sheet keeps pointers to the
 * three snapshot-selection pages so that it can save them and report whether any of them saved a
 * change.
 */
#include "settings/gui/Configuration.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>

#include "engine/SnapshotEngine.h"
#include "framework/Application.h"
#include "framework/Resources.h"
#include "settings/Settings.h"
#include "settings/gui/ConfigurationPages.h"
#include "talk/Messages.h"

namespace {

constexpr uint32_t kTextSettingsMakeSnapshotStale = 50042;
constexpr char kLogo[] = "Sentrack";

// The screen's pixels per inch, for font sizes in points.
double ScreenDpi() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the standard 96 dpi is used.
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

// Only choosers that are unset are filled, so choosers a test set in advance stay. The prefix and
// messages pointers are copied now and dereferenced at each call, so they must already be set and
// must outlive the context.
void UseWindowChoosers(ConfigurationContext& context, QWidget* parent) {
  if (!context.chooseFolder) {
    const CPrefix* prefix = context.prefix;
    IMessageBox* messages = context.messages;
    context.chooseFolder = [prefix, messages, parent](const std::string& title, const std::string& initial,
                                                      bool direct, std::string& folder) {
      CFolderChooser chooser(*prefix, *messages, title, initial, parent);
      // Any end but kIdOk returns false and leaves folder untouched.
      if ((direct ? chooser.RunDirect() : chooser.DoModal()) != kIdOk) return false;
      folder = chooser.Folder();
      return true;
    };
  }
  if (!context.editText) {
    context.editText = [parent](const std::string& caption, const std::string& prompt, const std::string& initial,
                                std::string& text) {
      CEditTextDialog dialog(caption, prompt, initial, parent);
      if (dialog.DoModal() != kIdOk) return false;
      text = dialog.Text();
      return true;
    };
  }
  if (!context.chooseColor) {
    context.chooseColor = [parent](int32_t initial, int32_t& chosen) {
      QColor start(initial & 0xff, (initial >> 8) & 0xff, (initial >> 16) & 0xff);
      QColor color = QColorDialog::getColor(start, parent);
      if (!color.isValid()) return false;
      chosen = int32_t(color.red() | (color.green() << 8) | (color.blue() << 16));
      return true;
    };
  }
  if (!context.chooseFont) {
    context.chooseFont = [parent](const PrintFont& initial, PrintFont& chosen) {
      QFont font(QString::fromStdString(initial.name));
      // Points become pixels at the screen's dpi: 8 points at 96 dpi is 8*96/72 = 10.67, rounded
      // to 11 pixels, and never less than 1.
      font.setPixelSize(std::max(1, int(std::lround(initial.points * ScreenDpi() / 72.0))));
      font.setItalic(initial.italic);
      font.setUnderline(initial.underline);
      font.setWeight(initial.bold ? QFont::Bold : QFont::Normal);
      bool ok = false;
      QFont picked = QFontDialog::getFont(&ok, font, parent);
      if (!ok) return false;
      chosen.name = picked.family().toStdString();
      // A font sized in pixels reports no point size, so the pixels are converted back: 11*72/96 =
      // 8.25, which rounds to 8 points.
      double points = picked.pointSizeF() > 0 ? picked.pointSizeF() : picked.pixelSize() * 72.0 / ScreenDpi();
      chosen.points = std::max(1, int(std::lround(points)));
      chosen.italic = picked.italic();
      chosen.underline = picked.underline();
      // Any weight above Medium, such as DemiBold or Bold, is kept as bold.
      chosen.bold = picked.weight() > QFont::Medium;
      return true;
    };
  }
}

CConfigurationSheet::CConfigurationSheet(ConfigureForm form, ConfigurationContext context, QWidget* parent)
    : CPropertySheetWithLogo(QString::fromStdString(FormatString(kTextConfigurationCaption)), kLogo, parent), m_form(form), m_context(std::move(context)) {
  // The default choosers are parented to this sheet.
  UseWindowChoosers(m_context, this);
  if (form == ConfigureForm::kWizard) SetWizardMode();
}

Status CConfigurationSheet::Build() {
  std::vector<CTOBSPropertyPage*> pages;
  // The full form has six pages. The wizard form has only the three selection pages, with Finish
  // on the last one. Only those three are kept in members for Run and SelectionSaved.
  if (m_form == ConfigureForm::kFull) {
    pages.push_back(new CBackupLocation(m_context));
    pages.push_back(m_fileScan = new CFileScanDirectories(m_context));
    pages.push_back(m_patterns = new CFilePatternsToIgnore(m_context));
    pages.push_back(m_roots = new CRegistryScanRoots(m_context));
    pages.push_back(new CConfigureMisc(m_context));
    pages.push_back(new CConfigurePrintOptions(m_context));
  } else {
    pages.push_back(m_fileScan = new CFileScanDirectories(m_context, kWizardBack | kWizardNext));
    pages.push_back(m_patterns = new CFilePatternsToIgnore(m_context, kWizardBack | kWizardNext));
    pages.push_back(m_roots = new CRegistryScanRoots(m_context, kWizardBack | kWizardFinish));
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (Status s = AddPage(pages[i]); !s) {
      // AddPage deleted the page that failed; the rest were never added.
      for (size_t j = i + 1; j < pages.size(); ++j) delete pages[j];
      // Cleared so that Run and SelectionSaved never touch pages that may have been deleted.
      m_fileScan = m_patterns = m_roots = nullptr;
      return s;
    }
  }
  // Wide enough for every tab's caption.
  if (auto* tabs = findChild<QTabWidget*>()) resize(std::max(560, tabs->tabBar()->sizeHint().width() + 40), 540);
  return Status::Ok();
}

int CConfigurationSheet::Run() {
  int result = DoModal();
  // Only Finish saves, and only the pages the user reached, so a page that was never opened writes
  // nothing.
  if (m_form == ConfigureForm::kWizard && result == kIdWizardFinish) {
    for (CTOBSPropertyPage* page : {m_fileScan, m_roots, m_patterns})
      if (page && page->WasShown()) page->Save();
  }
  return result;
}

bool CConfigurationSheet::SelectionSaved() const {
  // Only the three selection pages count; a saved change on the backup, miscellaneous or printing
  // pages does not make a snapshot stale.
  for (CTOBSPropertyPage* page : {m_fileScan, m_patterns, m_roots})
    if (page && page->SavedChange()) return true;
  return false;
}

bool RunConfiguration(ConfigureForm form, ConfigurationContext context, QWidget* parent,
                      const std::function<void()>& afterwards) {
  // The warning comes before the sheet, only in the full form and only when a snapshot file
  // exists.
  if (form == ConfigureForm::kFull && SnapshotFileExists(*context.fs, *context.settings))
    context.messages->ShowString(kTextSettingsMakeSnapshotStale, MsgButtons::kOk, {kProgramName});
  CConfigurationSheet sheet(form, std::move(context), parent);
  // On a build failure the message is shown, the hook still runs and the answer is false.
  if (Status s = sheet.Build(); !s) {
    sheet.Context().messages->ShowMessage(s.Message());
    if (afterwards) afterwards();
    return false;
  }
  // The closing button is not used: a change saved with Apply still counts after Cancel.
  sheet.Run();
  if (afterwards) afterwards();
  return sheet.SelectionSaved();
}
