// The options sheet of a Packlet, offscreen in both languages: its rules
// (the automatic mode takes overwrite mode 3 and rules out the modes that
// ask; the restart options exclude each other), the folder list that
// relocation fills, and what OK and Cancel give the builder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "DelvaneObjects/gui/PackletCommand.h"
#include "framework/Dialog.h"
#include "tests/gui/GuiTestUtil.h"

namespace {

// Each test gets its own machine, language, registry and scripted message box; the registry is
// opened under the machine's prefix before any sheet is built.
class PackletOptionsTest : public ::testing::Test {
 protected:
  // A fatal failure here stops the test before its body runs, so no sheet is ever built on a
  // registry that failed to open.
  void SetUp() override { ASSERT_TRUE(CRegistry::Open(m_machine.Prefix(), m_registry)); }

  CGuiTestMachine m_machine;
  CTestLanguage m_language;
  CRegistry m_registry;
  CScriptedMessageBox m_messages;
};

// Finds a control by its object name, which is the decimal id: id 12 is looked up as "12". It
// returns null when no child of type T has that name, so callers check the result before using it.
template <typename T>
T* Control(QWidget* sheet, uint32_t id) {
  return sheet->findChild<T*>(QString::number(id));
}

}  // namespace

TEST_F(PackletOptionsTest, RulesOfTheSheetAndWhatItGives) {
  m_language.Use(kGermanLibraryFileName);
  CPrefixFileSystem files(m_machine.Prefix());
  KitOptions options;
  CFolderSubstitutions substitutions;
  {
    // The braces end the sheet's life before its results are checked, so what is checked is only
    // what Ask wrote into options and substitutions.
    CPackletOptionsSheet sheet(m_registry, files, m_messages);
    // The callback runs once the sheet's modal window is open. It drives the controls and presses
    // OK itself, and only then does Ask on the next line return.
    AnswerNextModal([](QWidget* modal) {
      EXPECT_EQ(modal->windowTitle(), "Optionen");
      // Apply passes if it is absent or if it is present but hidden.
      EXPECT_FALSE(Control<QWidget>(modal, kIdApply) && Control<QWidget>(modal, kIdApply)->isVisible());
      auto* automatic = Control<QCheckBox>(modal, kIdKitAutomatic);
      auto* force = Control<QCheckBox>(modal, kIdKitForceRestart);
      auto* never = Control<QCheckBox>(modal, kIdKitNeverRestart);
      ASSERT_TRUE(automatic && force && never);
      EXPECT_EQ(automatic->text(), "Modus »Automatische Installation«");
      EXPECT_TRUE(Control<QRadioButton>(modal, kIdKitMode0)->isChecked()) << "mode 0 at first";
      automatic->setChecked(true);
      // Ticking the automatic mode selects mode 3 and disables modes 0 and 1.
      EXPECT_TRUE(Control<QRadioButton>(modal, kIdKitMode0 + 3)->isChecked());
      EXPECT_FALSE(Control<QRadioButton>(modal, kIdKitMode0)->isEnabled());
      EXPECT_FALSE(Control<QRadioButton>(modal, kIdKitMode0 + 1)->isEnabled());
      // Force and never restart disable each other while ticked, and unticking force enables never
      // again.
      force->setChecked(true);
      EXPECT_FALSE(never->isEnabled());
      force->setChecked(false);
      EXPECT_TRUE(never->isEnabled());
      never->setChecked(true);
      EXPECT_FALSE(force->isEnabled());
      // Mode 4 is chosen after the automatic tick, so the result shows that other modes still
      // remain open.
      Control<QRadioButton>(modal, kIdKitMode0 + 4)->setChecked(true);
      GrabToFile(modal, "packlet-options-de");
      // The second page: relocation lists the machine's folders.
      auto* tabs = modal->findChild<QTabWidget*>();
      ASSERT_TRUE(tabs);
      tabs->setCurrentIndex(1);
      auto* allow = Control<QCheckBox>(modal, kIdAllowRelocation);
      auto* list = Control<QTreeWidget>(modal, kIdSubstitutionList);
      ASSERT_TRUE(allow && list);
      // The list stays empty until relocation is allowed; ticking it fills the list with more than
      // ten folders, the first named "CSIDL_…".
      EXPECT_EQ(list->topLevelItemCount(), 0);
      allow->setChecked(true);
      EXPECT_GT(list->topLevelItemCount(), 10);
      EXPECT_EQ(list->topLevelItem(0)->text(0).left(6), "CSIDL_");
      GrabToFile(modal, "packlet-substitutions-de");
      // OK is found by its object name, compared with the decimal id.
      for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->objectName() == QString::number(kIdOk)) b->click();
    });
    // Ask returns true after OK.
    ASSERT_TRUE(sheet.Ask(options, substitutions));
  }
  // After OK the options are compared whole with the expected value.
  EXPECT_EQ(options, (KitOptions{false, true, true, 4}));
  EXPECT_TRUE(substitutions.Relocating());
  EXPECT_FALSE(substitutions.Entries().empty());

  // Cancel gives nothing.
  m_language.Use(kEnglishLibraryFileName);
  KitOptions untouched;
  CFolderSubstitutions none;
  // This sheet is built after the switch to English, so it shows the English texts.
  CPackletOptionsSheet sheet(m_registry, files, m_messages);
  AnswerNextModal([](QWidget* modal) {
    EXPECT_EQ(Control<QCheckBox>(modal, kIdKitAutomatic)->text(), "Automatic installation mode");
    GrabToFile(modal, "packlet-options-en");
    Control<QCheckBox>(modal, kIdKitAutomatic)->setChecked(true);
    // Closing the window gives the same result as Cancel: the automatic tick above is lost, Ask
    // returns false, and both outputs keep their default state.
    modal->close();
  });
  EXPECT_FALSE(sheet.Ask(untouched, none));
  EXPECT_EQ(untouched, KitOptions());
  EXPECT_FALSE(none.Relocating());
}
