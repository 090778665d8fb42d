// The search form (dialog 130) that the explorer window shows beside its
// search item: a new search is either one text in every cell ("Suchen:")
// or the advanced criteria, stored under a name with "Hinzufügen" (1099)
// and added below the search item.
//
// The combo boxes hold an empty entry and the match kinds or comparisons,
// from the texts of the language library; the "between" entry (text 50006)
// shows the second field of its line. Dates are typed DD/MM/YYYY in a
// masked field.
#pragma once

#include <QWidget>

#include <functional>

#include "browser/Search.h"

class CDelvaneDBDoc;
class CSearchContainer;
class IMessageBox;
class QComboBox;

// The controls of dialog 130.
enum SearchFormControl : uint32_t {
  kIdFindAllType = 1000,
  kIdFindAllValue = 1001,
  kIdSimpleSearch = 1002,
  kIdAdvancedSearch = 1003,
  kIdFileNameType = 1004,
  kIdFileNameValue = 1005,
  kIdSizeType = 1006,
  kIdSize = 1007,
  kIdSizeHigh = 1008,
  kIdDateType = 1009,
  kIdDate = 1010,
  kIdDateHigh = 1011,
  kIdReadOnly = 1012,
  kIdHidden = 1014,
  kIdSystem = 1015,
  kIdArchive = 1016,
  kIdVersionType = 1017,
  kIdVersion = 1018,
  kIdVersionHigh = 1019,
  kIdRegistryType = 1020,
  kIdRegistryValue = 1021,
  kIdIniType = 1022,
  kIdIniValue = 1023,
  kIdSearchName = 1028,
  kIdAddSearch = 1099,
  kSearchFormDialog = 130,
};

class CSearchForm : public QWidget {
 public:
  // added is told after a search was stored and put below the container.
  CSearchForm(CDelvaneDBDoc& doc, CSearchContainer& container, IMessageBox& messages, std::function<void()> added,
              QWidget* parent);

  QWidget* Item(uint32_t id) const;
  // The criteria the controls hold; InvalidArgument with the message when a
  // field holds what it cannot take.
  Status ReadCriteria(CSearchCriteria& criteria) const;
  // Button 1099: stores the search and adds its item; false (after the
  // message) when it was refused.
  bool AddSearch();
  // Simple or advanced mode: enables the controls of the mode.
  void SetSimpleMode(bool simple);

 private:
  void ShowSecondField(uint32_t combo);

  CDelvaneDBDoc& m_doc;
  CSearchContainer& m_container;
  IMessageBox& m_messages;
  std::function<void()> m_added;
  QWidget* m_form = nullptr;
};
