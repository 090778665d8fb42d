// The message box that can be switched off: what it keeps in the settings
// (section DONTSHOWDIALOGS) and what it answers once switched off.
#include <gtest/gtest.h>

#include "browser/SuppressibleMessage.h"
#include "settings/Settings.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

class SuppressibleMessageTest : public ::testing::Test {
 protected:
  MsgAnswer Show(MsgButtons buttons, const char* name = "SNAPSHOTDISKSPACE") {
    return ShowSuppressibleMessage(m_box, m_settings, "Weiter?", "Titel", buttons, name);
  }

  CTestMachine m_machine;
  CSettings m_settings{m_machine.Registry()};
  CScriptedMessageBox m_box;
};

// A message switched off answers what it was switched off with, when that
// is an answer of its buttons; anything else (the 1 of older programs, a
// Cancel) reads as 8, the answer of a box closed without a choice.
struct SKeptCase {
  int32_t kept;
  MsgButtons buttons;
  MsgAnswer answer;
};

TEST_F(SuppressibleMessageTest, ASwitchedOffMessageGivesItsKeptAnswerWithoutShowing) {
  const SKeptCase cases[] = {
      {7, MsgButtons::kYesNo, MsgAnswer::kNo},        {6, MsgButtons::kYesNo, MsgAnswer::kYes},
      {1, MsgButtons::kYesNo, MsgAnswer::kClose},     {1, MsgButtons::kOk, MsgAnswer::kOk},
      {2, MsgButtons::kOkCancel, MsgAnswer::kClose},  {6, MsgButtons::kOk, MsgAnswer::kClose},
      {-5, MsgButtons::kYesNoCancel, MsgAnswer::kClose},
  };
  for (const SKeptCase& c : cases) {
    ASSERT_TRUE(m_settings.SuppressMessage("SNAPSHOTDISKSPACE", c.kept));
    EXPECT_EQ(Show(c.buttons), c.answer) << c.kept;
  }
  EXPECT_TRUE(m_box.History().empty());
}

TEST_F(SuppressibleMessageTest, TheTickIsKeptWithTheAnswerGiven) {
  // Not ticked: shown again next time.
  m_box.Answer(MsgAnswer::kYes);
  EXPECT_EQ(Show(MsgButtons::kYesNo), MsgAnswer::kYes);
  EXPECT_FALSE(m_settings.IsMessageSuppressed("SNAPSHOTDISKSPACE"));
  ASSERT_EQ(m_box.History().size(), 1u);
  EXPECT_TRUE(m_box.History()[0].checkBox);

  // Ticked with Cancel: no choice to repeat.
  m_box.Answer(MsgAnswer::kCancel);
  m_box.TickCheckBox(true);
  EXPECT_EQ(Show(MsgButtons::kYesNoCancel), MsgAnswer::kCancel);
  EXPECT_FALSE(m_settings.IsMessageSuppressed("SNAPSHOTDISKSPACE"));

  // Ticked with No: No from now on, without a box.
  m_box.Answer(MsgAnswer::kNo);
  m_box.TickCheckBox(true);
  EXPECT_EQ(Show(MsgButtons::kYesNo), MsgAnswer::kNo);
  EXPECT_EQ(m_settings.GetSuppressedAnswer("SNAPSHOTDISKSPACE"), 7);
  m_box.Clear();
  m_box.Answer(MsgAnswer::kYes);
  EXPECT_EQ(Show(MsgButtons::kYesNo), MsgAnswer::kNo);
  EXPECT_TRUE(m_box.History().empty());
}

TEST_F(SuppressibleMessageTest, AMessageWithoutANameIsAlwaysShown) {
  m_box.TickCheckBox(true);
  EXPECT_EQ(Show(MsgButtons::kOk, ""), MsgAnswer::kOk);
  m_box.Answer(MsgAnswer::kYes);
  EXPECT_EQ(Show(MsgButtons::kYesNo, ""), MsgAnswer::kYes);
  EXPECT_EQ(m_box.History().size(), 2u);
}

}  // namespace
