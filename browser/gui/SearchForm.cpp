/*
 * Builds the search pane from dialog 130 inside a scroll area, fills its combo boxes with match
 * and comparison texts, and wires the mode buttons and the add button. SetSimpleMode enables
 * either the find-all pair or the advanced controls, and ShowSecondField shows a comparison's
 * upper field only for "between". AddSearch reads the controls through ReadCriteria, stores the
 * criteria in the document, and only then adds a CSearch below the container and calls the added
 * callback. Every control is found through Item by its numeric id, and a control that is not there
 * is skipped.
 */
#include "browser/gui/SearchForm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>

#include "browser/Categories.h"
#include "framework/Dialog.h"
#include "framework/Resources.h"
#include "talk/Messages.h"

namespace {

// Combos whose entry index becomes a text match kind through TextMatchOf.
constexpr uint32_t kTextCombos[] = {kIdFindAllType, kIdFileNameType, kIdRegistryType, kIdIniType};
// Combos whose entry index becomes a comparison through ComparisonOf; each has a second field for
// "between".
constexpr uint32_t kComparisonCombos[] = {kIdSizeType, kIdDateType, kIdVersionType};
// The controls of the advanced search.
constexpr uint32_t kAdvancedControls[] = {kIdFileNameType, kIdFileNameValue, kIdSizeType,  kIdSize,
                                          kIdSizeHigh,     kIdDateType,      kIdDate,      kIdDateHigh,
                                          kIdVersionType,  kIdVersion,       kIdVersionHigh, kIdReadOnly,
                                          kIdHidden,       kIdSystem,        kIdArchive,   kIdRegistryType,
                                          kIdRegistryValue, kIdIniType,      kIdIniValue};

// The second field of a comparison line and its "und" label.
std::pair<uint32_t, uint32_t> SecondFieldOf(uint32_t combo) {
  // Any combo other than size or date maps to the version line, with labels 1030 to 1032 in the
  // same order.
  switch (combo) {
    case kIdSizeType: return {kIdSizeHigh, 1030};
    case kIdDateType: return {kIdDateHigh, 1031};
    default: return {kIdVersionHigh, 1032};
  }
}

// A text of the language library by its id.
QString Text(uint32_t id) { return QString::fromStdString(FormatString(id)); }

}  // namespace

CSearchForm::CSearchForm(CDelvaneDBDoc& doc, CSearchContainer& container, IMessageBox& messages,
                         std::function<void()> added, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_container(container), m_messages(messages), m_added(std::move(added)) {
  // When the form cannot be loaded, the pane shows the load message in a wrapping label and the
  // constructor stops, so none of the wiring below is done.
  if (Status s = CResources::Get().LoadForm(kSearchFormDialog, this, m_form); !s) {
    auto* label = new QLabel(QString::fromStdString(s.Message()), this);
    label->setWordWrap(true);
    EmbedForm(this, label);
    return;
  }
  // A short pane scrolls the form rather than squeezing its fields.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(m_form);
  EmbedForm(this, scroll);
  setAccessibleName(m_form->windowTitle());
  for (uint32_t id : kTextCombos) {
    // The empty first entry is index 0, meaning no match kind was chosen.
    if (auto* combo = qobject_cast<QComboBox*>(Item(id)))
      combo->addItems({"", Text(kTextContaining), Text(kTextStartingWith), Text(kTextEndingWith), Text(kTextMatchesExactly)});
  }
  for (uint32_t id : kComparisonCombos) {
    auto* combo = qobject_cast<QComboBox*>(Item(id));
    if (!combo) continue;
    combo->addItems({"", Text(kTextLessThan), Text(kTextGreaterThan), Text(kTextEqual), Text(kTextBetween)});
    // A change of entry decides the second field again. The direct call hides it at the start,
    // since the empty entry is not "between".
    connect(combo, &QComboBox::currentIndexChanged, this, [this, id] { ShowSecondField(id); });
    ShowSecondField(id);
  }
  if (auto* simple = qobject_cast<QAbstractButton*>(Item(kIdSimpleSearch)))
    connect(simple, &QAbstractButton::clicked, this, [this] { SetSimpleMode(true); });
  if (auto* advanced = qobject_cast<QAbstractButton*>(Item(kIdAdvancedSearch)))
    connect(advanced, &QAbstractButton::clicked, this, [this] { SetSimpleMode(false); });
  if (auto* add = qobject_cast<QAbstractButton*>(Item(kIdAddSearch)))
    connect(add, &QAbstractButton::clicked, this, [this] { AddSearch(); });
  // The form starts in simple mode with the advanced controls disabled.
  if (auto* simple = qobject_cast<QAbstractButton*>(Item(kIdSimpleSearch))) simple->setChecked(true);
  SetSimpleMode(true);
}

QWidget* CSearchForm::Item(uint32_t id) const {
  // A control's object name is its id in decimal; for example, "1006" finds the size combo.
  return m_form ? m_form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void CSearchForm::SetSimpleMode(bool simple) {
  // The search name and the add button are in neither list, so they stay enabled in both modes.
  for (uint32_t id : {kIdFindAllType, kIdFindAllValue}) {
    if (QWidget* w = Item(id)) w->setEnabled(simple);
  }
  for (uint32_t id : kAdvancedControls) {
    if (QWidget* w = Item(id)) w->setEnabled(!simple);
  }
}

void CSearchForm::ShowSecondField(uint32_t comboId) {
  auto* combo = qobject_cast<QComboBox*>(Item(comboId));
  if (!combo) return;
  // The entry's text decides, as the entry of "between" is text 50006.
  const bool between = combo->currentText() == Text(kTextBetween);
  // Both the second field and its "und" label are hidden unless "between" is chosen.
  const auto [field, label] = SecondFieldOf(comboId);
  for (uint32_t id : {field, label}) {
    if (QWidget* w = Item(id)) w->setVisible(between);
  }
}

Status CSearchForm::ReadCriteria(CSearchCriteria& c) const {
  // A missing control reads as empty text, index 0 or unchecked.
  auto text = [this](uint32_t id) {
    auto* edit = qobject_cast<QLineEdit*>(Item(id));
    return edit ? edit->text().toStdString() : std::string();
  };
  auto match = [this](uint32_t id) {
    auto* combo = qobject_cast<QComboBox*>(Item(id));
    // An index of -1 (no entry current) is read as 0, the empty entry.
    return TextMatchOf(combo ? std::max(0, combo->currentIndex()) : 0);
  };
  auto comparison = [this](uint32_t id) {
    auto* combo = qobject_cast<QComboBox*>(Item(id));
    return ComparisonOf(combo ? std::max(0, combo->currentIndex()) : 0);
  };
  auto checked = [this](uint32_t id) {
    auto* button = qobject_cast<QAbstractButton*>(Item(id));
    return button && button->isChecked();
  };
  // Reset first so nothing of an earlier read survives. A parse failure returns early and leaves c
  // only partly filled.
  c = CSearchCriteria{};
  c.name = text(kIdSearchName);
  // The simple button's state records the mode, while the fields of both modes are still read.
  c.findAll = checked(kIdSimpleSearch);
  c.findAllType = match(kIdFindAllType);
  c.findAllValue = text(kIdFindAllValue);
  c.fileNameType = match(kIdFileNameType);
  c.fileNameValue = text(kIdFileNameValue);
  c.sizeType = comparison(kIdSizeType);
  // A size that cannot be parsed returns the parser's own status unchanged.
  if (Status s = ParseSearchSize(text(kIdSize), c.size); !s) return s;
  if (Status s = ParseSearchSize(text(kIdSizeHigh), c.sizeHigh); !s) return s;
  c.dateType = comparison(kIdDateType);
  for (auto [id, date] : {std::pair{kIdDate, &c.date}, std::pair{kIdDateHigh, &c.dateHigh}}) {
    // An empty masked field holds only its separators.
    const std::string value = text(id);
    // A field with no digit counts as empty and leaves the date as reset. For example,
    // "__/__/____" is skipped, but "3/__/____" is parsed and may fail with a message naming the
    // value.
    if (value.find_first_of("0123456789") == std::string::npos) continue;
    if (!ParseSearchDate(value, *date)) return Status::InvalidArgument(FormatString(kTextBadSearchDate, {value}));
  }
  c.versionType = comparison(kIdVersionType);
  c.version = text(kIdVersion);
  c.versionHigh = text(kIdVersionHigh);
  c.readOnly = checked(kIdReadOnly);
  c.hidden = checked(kIdHidden);
  c.system = checked(kIdSystem);
  c.archive = checked(kIdArchive);
  c.registryType = match(kIdRegistryType);
  c.registryValue = text(kIdRegistryValue);
  c.iniType = match(kIdIniType);
  c.iniValue = text(kIdIniValue);
  return Status::Ok();
}

bool CSearchForm::AddSearch() {
  CSearchCriteria criteria;
  Status s = ReadCriteria(criteria);
  // The search is stored only when reading succeeded. Either failure is shown in the message box,
  // and nothing is added.
  if (s) s = CSearchContainer::StoreSearch(m_doc, criteria);
  if (!s) {
    m_messages.ShowMessage(s.Message());
    return false;
  }
  // The criteria move into the new item only after storing succeeded; the callback is told last.
  m_container.AddChild(std::make_unique<CSearch>(m_doc, std::move(criteria)));
  if (m_added) m_added();
  return true;
}
