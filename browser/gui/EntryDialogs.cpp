/*
 * Runs the two modal entry dialogs of the detail lists: dialog 135 for a file row and dialog 134
 * for a registry row. Each dialog first checks that its resource holds every control it uses. If
 * one is missing, it shows a message and returns false from OnInitDialog. Otherwise it copies the
 * entry into the controls. OK reads the controls into a copy of the entry and checks that copy.
 * Only a copy that passes is written back into the caller's entry before the dialog closes. A
 * failing check shows its message and leaves both the dialog and the entry as they were.
 */
#include "browser/gui/EntryDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "database/ValueFormats.h"
#include "framework/Application.h"
#include "framework/Dialog.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Controls of dialog 135.
constexpr uint32_t kFileDirectory = 1000;
constexpr uint32_t kFileName = 1001;
constexpr uint32_t kFileChange = 1002;
// A group's fields sit at the group number plus one of the offsets below: the after date field is
// 1020 + 2 = 1022, and the before archive box is 1010 + 7 = 1017.
constexpr uint32_t kBeforeGroup = 1010;
constexpr uint32_t kAfterGroup = 1020;
// Offsets from a group's number.
constexpr uint32_t kSize = 1, kDate = 2, kVersion = 3, kReadOnly = 4, kHidden = 5, kSystem = 6, kArchive = 7;

// Controls of dialog 134.
constexpr uint32_t kRoot = 1030;
constexpr uint32_t kKeyName = 1031;
constexpr uint32_t kValueName = 1032;
constexpr uint32_t kBeforeType = 1033;
constexpr uint32_t kBeforeData = 1034;
constexpr uint32_t kBeforeLabel = 1035;
constexpr uint32_t kAfterType = 1036;
constexpr uint32_t kAfterData = 1037;
constexpr uint32_t kAfterLabel = 1038;

// Says that the dialog's resource lacks a control.
bool Missing(uint32_t dialog, uint32_t control) {
  AppMessages().ShowMessage(CResources::Get().SourceName() + ", dialog " + std::to_string(dialog) + " has no control " +
                            std::to_string(control));
  // Returns false so that OnInitDialog can end its initialization with a single return
  // Missing(...).
  return false;
}

class CFileEntryDialog : public CDialog {
 public:
  CFileEntryDialog(CFileEntry& entry, bool isNew, QWidget* parent)
      : CDialog(kFileEntryDialogId, parent), m_entry(entry), m_isNew(isNew) {}
  static constexpr uint32_t kFileEntryDialogId = 135;

 protected:
  bool OnInitDialog() override {
    // Every control is checked before any is used, because the Item<T> calls below use the result
    // without testing it.
    for (uint32_t n : {kFileDirectory, kFileName, kFileChange})
      if (!Item(n)) return Missing(135, n);
    for (uint32_t group : {kBeforeGroup, kAfterGroup})
      for (uint32_t n : {kSize, kDate, kVersion, kReadOnly, kHidden, kSystem, kArchive})
        if (!Item(group + n)) return Missing(135, group + n);
    if (m_isNew) setWindowTitle(Q(FormatString(kTextFileEntryTitle)));
    Item<QLineEdit>(kFileDirectory)->setText(Q(m_entry.directory));
    Item<QLineEdit>(kFileName)->setText(Q(m_entry.name));
    auto* change = Item<QComboBox>(kFileChange);
    // The entry's update value is used directly as the combo index, and ShowGroups compares the
    // index with CFileEntry's change values, so the combo's entries must follow the order of those
    // values.
    change->setCurrentIndex(m_entry.update);
    change->setEnabled(m_isNew);
    Fill(kBeforeGroup, m_entry.before);
    Fill(kAfterGroup, m_entry.after);
    // The handler is connected only after the combo is set, so no change signal fires during
    // filling; the ShowGroups call that follows gives the groups their first state.
    connect(change, &QComboBox::currentIndexChanged, this, [this](int) { ShowGroups(); });
    ShowGroups();
    return true;
  }

  void OnOK() override {
    // The edits go into a copy so that a rejected check leaves the caller's entry untouched while
    // the dialog stays open.
    CFileEntry entry = m_entry;
    entry.directory = S(Item<QLineEdit>(kFileDirectory)->text());
    entry.name = S(Item<QLineEdit>(kFileName)->text());
    entry.update = Item<QComboBox>(kFileChange)->currentIndex();
    Read(kBeforeGroup, entry.before);
    Read(kAfterGroup, entry.after);
    if (Status s = CheckFileEntry(entry); !s) {
      AppMessages().ShowMessage(s.Message());
      return;
    }
    m_entry = entry;
    CDialog::OnOK();
  }

 private:
  void Fill(uint32_t group, const CFileEntryState& state) {
    Item<QLineEdit>(group + kSize)->setText(Q(state.size));
    Item<QLineEdit>(group + kDate)->setText(Q(state.date));
    // The placeholder shows a sample date formatted the way date cells are shown, which tells the
    // user what format to type.
    Item<QLineEdit>(group + kDate)->setPlaceholderText(Q(DateCellText(SampleDate())));
    Item<QLineEdit>(group + kVersion)->setText(Q(state.version));
    Item<QCheckBox>(group + kReadOnly)->setChecked(state.readOnly);
    Item<QCheckBox>(group + kHidden)->setChecked(state.hidden);
    Item<QCheckBox>(group + kSystem)->setChecked(state.system);
    Item<QCheckBox>(group + kArchive)->setChecked(state.archive);
  }
  void Read(uint32_t group, CFileEntryState& state) {
    state.size = S(Item<QLineEdit>(group + kSize)->text());
    state.date = S(Item<QLineEdit>(group + kDate)->text());
    state.version = S(Item<QLineEdit>(group + kVersion)->text());
    state.readOnly = Item<QCheckBox>(group + kReadOnly)->isChecked();
    state.hidden = Item<QCheckBox>(group + kHidden)->isChecked();
    state.system = Item<QCheckBox>(group + kSystem)->isChecked();
    state.archive = Item<QCheckBox>(group + kArchive)->isChecked();
  }
  // An added file has no state before, a deleted one none after.
  void ShowGroups() {
    const int change = Item<QComboBox>(kFileChange)->currentIndex();
    Item(kBeforeGroup)->setEnabled(change != CFileEntry::kAdded);
    Item(kAfterGroup)->setEnabled(change != CFileEntry::kDeleted);
  }
  static double SampleDate() {
    // The placeholder shows the date format with a sample: 31 December 2024.
    return OleDateFromCivil(CivilTime{2024, 12, 31, 13, 45, 0});
  }

  CFileEntry& m_entry;
  bool m_isNew;
};

class CRegistryEntryDialog : public CDialog {
 public:
  CRegistryEntryDialog(CRegistryEntry& entry, bool isNew, ERegistryChange change, bool rootFixed, QWidget* parent)
      : CDialog(134, parent), m_entry(entry), m_isNew(isNew), m_change(change), m_rootFixed(rootFixed) {}

 protected:
  bool OnInitDialog() override {
    for (uint32_t n : {kRoot, kKeyName, kValueName, kBeforeType, kBeforeData, kBeforeLabel, kAfterType, kAfterData,
                       kAfterLabel})
      if (!Item(n)) return Missing(134, n);
    setWindowTitle(Q(FormatString(m_isNew ? kTextNewRegistryTitle : kTextEditRegistryTitle)));
    auto* root = Item<QComboBox>(kRoot);
    // A root missing from the combo's list is appended and selected, so the entry's root still
    // shows and is read back unchanged by OK.
    int at = root->findText(Q(m_entry.root));
    if (at < 0) {
      root->addItem(Q(m_entry.root));
      at = root->count() - 1;
    }
    root->setCurrentIndex(at);
    // The root can be chosen only for a new row whose root is not fixed.
    root->setEnabled(m_isNew && !m_rootFixed);
    Item<QLineEdit>(kKeyName)->setText(Q(m_entry.keyName));
    Item<QLineEdit>(kKeyName)->setEnabled(m_isNew);
    Item<QLineEdit>(kValueName)->setText(Q(m_entry.valueName));
    Fill(kBeforeType, kBeforeData, m_entry.before);
    Fill(kAfterType, kAfterData, m_entry.after);
    const bool before = m_change != ERegistryChange::kAdded;
    const bool after = m_change != ERegistryChange::kDeleted;
    for (uint32_t n : {kBeforeType, kBeforeData, kBeforeLabel}) Item(n)->setVisible(before);
    for (uint32_t n : {kAfterType, kAfterData, kAfterLabel}) Item(n)->setVisible(after);
    return true;
  }

  void OnOK() override {
    CRegistryEntry entry = m_entry;
    entry.root = S(Item<QComboBox>(kRoot)->currentText());
    entry.keyName = S(Item<QLineEdit>(kKeyName)->text());
    while (!entry.keyName.empty() && entry.keyName.front() == '\\') entry.keyName.erase(0, 1);
    entry.valueName = S(Item<QLineEdit>(kValueName)->text());
    Read(kBeforeType, kBeforeData, entry.before);
    Read(kAfterType, kAfterData, entry.after);
    // Fill filled both sides even when one side is hidden, so the side this change lacks is reset
    // here rather than stored with leftover text.
    if (m_change == ERegistryChange::kAdded) entry.before = {};
    if (m_change == ERegistryChange::kDeleted) entry.after = {};
    // JoinRegistryData is called only for its status; the joined text it writes is discarded.
    std::string unused;
    // The checks run in order: empty key name, then the before data, then the after data. Only the
    // first failure's message is shown.
    Status s = entry.keyName.empty() ? Status::InvalidArgument(FormatString(kTextNoKeyName)) : Status::Ok();
    if (s) s = JoinRegistryData(entry.before, unused);
    if (s) s = JoinRegistryData(entry.after, unused);
    if (!s) {
      AppMessages().ShowMessage(s.Message());
      return;
    }
    m_entry = entry;
    CDialog::OnOK();
  }

 private:
  // The combo's entries are the types in ERegistryDataType's order; a row
  // of another type gets an entry "hex(N)" after them.
  void Fill(uint32_t typeId, uint32_t dataId, const CRegistryData& data) {
    auto* type = Item<QComboBox>(typeId);
    auto* text = Item<QPlainTextEdit>(dataId);
    if (data.type == ERegistryDataType::kOther) {
      // An unlisted type gets an extra entry with the number in hexadecimal, for example 32 shows
      // as hex(20), and keeps the number as item data for Read to recover.
      type->addItem(QString("hex(%1)").arg(data.otherType, 0, 16), data.otherType);
      type->setCurrentIndex(type->count() - 1);
    } else {
      type->setCurrentIndex(int(data.type));
    }
    text->setPlainText(Q(data.text));
    text->setEnabled(data.type != ERegistryDataType::kNone);
    // Any later type change clears the data field, even a change back to the original type, so the
    // user must retype the data.
    connect(type, &QComboBox::currentIndexChanged, this, [text](int index) {
      // A new type starts with an empty field; none has no data.
      text->clear();
      text->setEnabled(index != int(ERegistryDataType::kNone));
    });
  }
  void Read(uint32_t typeId, uint32_t dataId, CRegistryData& data) {
    auto* type = Item<QComboBox>(typeId);
    const int index = type->currentIndex();
    // Indexes at or past kOther are read as the appended entry, whose raw type number comes back
    // from the item data stored by Fill.
    if (index >= int(ERegistryDataType::kOther)) {
      data.type = ERegistryDataType::kOther;
      data.otherType = type->currentData().toUInt();
    } else {
      data.type = ERegistryDataType(index);
    }
    data.text = S(Item<QPlainTextEdit>(dataId)->toPlainText());
  }

  CRegistryEntry& m_entry;
  bool m_isNew;
  ERegistryChange m_change;
  bool m_rootFixed;
};

}  // namespace

// The caller's entry is changed only when OK passed its check, and exactly then DoModal returns
// kIdOk.
bool RunFileEntryDialog(QWidget* parent, CFileEntry& entry, bool isNew) {
  CFileEntryDialog dialog(entry, isNew, parent);
  return dialog.DoModal() == kIdOk;
}

// Works like RunFileEntryDialog: change and rootFixed are passed through to decide which data
// lines show and whether the root can be edited.
bool RunRegistryEntryDialog(QWidget* parent, CRegistryEntry& entry, bool isNew, ERegistryChange change,
                            bool rootFixed) {
  CRegistryEntryDialog dialog(entry, isNew, change, rootFixed, parent);
  return dialog.DoModal() == kIdOk;
}
