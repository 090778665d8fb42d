/*
 * Connects the package builder to the Qt windows. RunPackletBuild asks for a target through a save
 * dialog that starts in the configured Packlet folder. It then runs CPackletBuilder with a Qt
 * progress window and a callback that shows the options sheet. The sheet works on copies,
 * m_options and m_substitutions: the kit page edits the options through a reference and the
 * substitutions page edits the table through the sheet. Ask writes the copies back to the caller
 * only on OK.
 */
#include "DelvaneObjects/gui/PackletCommand.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "DelvaneObjects/PackletBuilder.h"
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/QtProgressWindow.h"
#include "platform/HostFileSystem.h"
#include "platform/Prefix.h"
#include "settings/Settings.h"
#include "talk/Messages.h"

namespace {

constexpr uint32_t kKitOptionsPage = 168;
constexpr uint32_t kSubstitutionsPage = 169;
constexpr uint32_t kTextKitFilter = 50508;  // the save dialog's filter

class CKitOptionsPage : public CPropertyPage {
 public:
  explicit CKitOptionsPage(KitOptions& options) : CPropertyPage(kKitOptionsPage), m_options(options) {}

  void OnInitPage() override {
    auto* automatic = Item<QCheckBox>(kIdKitAutomatic);
    auto* force = Item<QCheckBox>(kIdKitForceRestart);
    auto* never = Item<QCheckBox>(kIdKitNeverRestart);
    if (!automatic || !force || !never) return;
    automatic->setChecked(m_options.quiet);
    force->setChecked(m_options.forceRestart);
    never->setChecked(m_options.neverRestart);
    if (auto* mode = Mode(m_options.overwriteMode)) mode->setChecked(true);
    Follow();
    // Ticking selects kOverwriteOlder before Follow disables the asking modes; clearing keeps
    // whatever mode is selected.
    QObject::connect(automatic, &QCheckBox::toggled, this, [this](bool on) {
      if (on) Mode(kOverwriteOlder)->setChecked(true);
      Follow();
    });
    // setChecked(false) on the other box fires that box's own handler as well, which only calls
    // Follow again.
    QObject::connect(force, &QCheckBox::toggled, this, [this, never](bool on) {
      if (on) never->setChecked(false);
      Follow();
    });
    QObject::connect(never, &QCheckBox::toggled, this, [this, force](bool on) {
      if (on) force->setChecked(false);
      Follow();
    });
  }

  bool OnApply() override {
    m_options.quiet = Checked(kIdKitAutomatic);
    m_options.forceRestart = Checked(kIdKitForceRestart);
    m_options.neverRestart = Checked(kIdKitNeverRestart);
    // Every mode from 0 to kOverwriteAlways is checked, and the last checked button wins; with
    // none checked, overwriteMode keeps its previous value.
    for (int mode = 0; mode <= kOverwriteAlways; ++mode)
      if (Mode(mode) && Mode(mode)->isChecked()) m_options.overwriteMode = mode;
    return true;
  }

 private:
  QRadioButton* Mode(int mode) const { return Item<QRadioButton>(kIdKitMode0 + uint32_t(mode)); }
  bool Checked(uint32_t id) const {
    auto* box = Item<QCheckBox>(id);
    return box && box->isChecked();
  }
  // The rules of the sheet: the automatic mode asks nothing, the restart
  // options exclude each other.
  void Follow() {
    const bool automatic = Checked(kIdKitAutomatic);
    for (int mode : {kOverwriteAsk, kOverwriteOlderElseAsk})
      if (QRadioButton* button = Mode(mode)) button->setEnabled(!automatic);
    // Each restart box is disabled while the other one is ticked.
    Item(kIdKitNeverRestart)->setEnabled(!Checked(kIdKitForceRestart));
    Item(kIdKitForceRestart)->setEnabled(!Checked(kIdKitNeverRestart));
  }

  KitOptions& m_options;
};

class CSubstitutionsPage : public CPropertyPage {
 public:
  explicit CSubstitutionsPage(CPackletOptionsSheet& sheet) : CPropertyPage(kSubstitutionsPage), m_sheet(sheet) {}

  void OnInitPage() override {
    auto* allow = Item<QCheckBox>(kIdAllowRelocation);
    if (!allow) return;
    allow->setChecked(m_sheet.m_substitutions.Relocating());
    Fill();
    QObject::connect(allow, &QCheckBox::toggled, this, [this](bool on) {
      // The table is reset first, so clearing the box leaves it empty and the recorded paths are
      // used. If building it fails, the message is shown and the box is unticked, which fires this
      // handler again with false.
      m_sheet.m_substitutions = CFolderSubstitutions();
      if (on) {
        Status s = CFolderSubstitutions::Build(m_sheet.m_registry, m_sheet.m_files, m_sheet.m_substitutions);
        if (!s) {
          m_sheet.m_messages.ShowMessage(s.Message());
          m_sheet.m_substitutions = CFolderSubstitutions();
          Item<QCheckBox>(kIdAllowRelocation)->setChecked(false);
        }
      }
      Fill();
    });
  }

 private:
  void Fill() {
    auto* list = Item<QTreeWidget>(kIdSubstitutionList);
    if (!list) return;
    list->clear();
    if (m_sheet.m_substitutions.Relocating()) {
      for (const SubstitutionEntry& e : m_sheet.m_substitutions.Entries())
        list->addTopLevelItem(
            new QTreeWidgetItem({QString::fromStdString(e.name), QString::fromStdString(e.longPath)}));
    }
    // Columns are fitted to their contents after each refill, including an empty one.
    list->header()->resizeSections(QHeaderView::ResizeToContents);
  }

  CPackletOptionsSheet& m_sheet;
};

}  // namespace

CPackletOptionsSheet::CPackletOptionsSheet(CRegistry& registry, CFileSystem& files, IMessageBox& messages,
                                           QWidget* parent)
    : CPropertySheet(QString::fromStdString(FormatString(kTextPackletOptions)), parent),
      m_registry(registry),
      m_files(files),
      m_messages(messages) {}

bool CPackletOptionsSheet::Ask(KitOptions& options, CFolderSubstitutions& substitutions) {
  m_options = options;
  m_substitutions = substitutions;
  for (CPropertyPage* page : {static_cast<CPropertyPage*>(new CKitOptionsPage(m_options)),
                              static_cast<CPropertyPage*>(new CSubstitutionsPage(*this))}) {
    // The first page that cannot be added ends Ask with false, and the caller's values stay
    // untouched.
    if (Status s = AddPage(page); !s) {
      m_messages.ShowMessage(s.Message());
      return false;
    }
  }
  if (QPushButton* apply = Button(kIdApply)) apply->hide();
  if (DoModal() != kIdOk) return false;
  options = m_options;
  substitutions = m_substitutions;
  return true;
}

void RunPackletBuild(QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, const std::string& name,
                     const PackletBuildMachine& machine) {
  std::string folder;
  const std::string packletDir = machine.settings.GetPackletDir();
  // The configured folder is used only if it converts to a host path; otherwise the dialog starts
  // with the bare proposed name.
  if (!packletDir.empty() && !machine.prefix.ToHostPath(packletDir, folder)) folder.clear();
  const std::string proposed = CPackletBuilder::ProposedName(name);
  CFileDialog dialog(false, "exe", QString::fromStdString(folder.empty() ? proposed : folder + "/" + proposed),
                     QString::fromStdString(FormatString(kTextKitFilter)), parent);
  if (dialog.DoModal() != kIdOk) return;
  const std::string path = dialog.GetPathName().toStdString();
  if (path.empty()) return;
  CQtProgressWindow progress(&machine.messages, parent ? parent->window() : nullptr);
  CPackletBuilder builder(doc, instnum, machine.files, machine.registry, HostFileSystem(), machine.messages,
                          progress);
  builder.SetOptionsSheet([&](KitOptions& options, CFolderSubstitutions& substitutions) {
    // A new sheet is built for each call, with the same parent window as the save dialog.
    CPackletOptionsSheet sheet(machine.registry, machine.files, machine.messages, parent);
    return sheet.Ask(options, substitutions);
  });
  builder.Build(path);
}
