// The reader of dialog templates: both layouts read back as written, and
// every damaged template refused with its offset, never read past its end.
#include <gtest/gtest.h>

#include "packrun/DialogTemplate.h"
#include "tests/packrun/TemplateWriter.h"

namespace {

// One page in either layout with five controls. The title and one text hold UTF-8 bytes, one
// control is named by its class string "msctls_progress32" rather than a number, and that control
// carries two extra bytes. The numbered classes map to kStatic, kEdit and kButton, as checked
// below.
TemplateDialog SamplePage(bool extended) {
  TemplateDialog d;
  d.extended = extended;
  d.title = "Willkommen \xE2\x80\x93 Setup";
  d.face = "Tahoma";
  d.controls = {
      {1000, 0x82, "", "Welcome to the setup of \xC3\x84pfel", 10, 10, 180, 20},
      {1004, 0x81, "", "C:\\Program Files\\Sample", 10, 40, 150, 12, 0x10000000 | 0x800},
      {1005, 0x80, "", "&Browse...", 165, 40, 30, 12},
      {1009, 0, "msctls_progress32", "", 10, 60, 180, 8, 0x10000000, "\x01\x02"},
      {1015, 0x80, "", "Run the program", 10, 80, 100, 10, 0x10000000 | 0x08000000 | 3},
  };
  return d;
}

// Each layout must read back with the same title, face, control ids, texts, styles, positions and
// extra data that WriteTemplate was given.
TEST(DialogTemplateTest, BothLayoutsReadBackAsWritten) {
  for (bool extended : {false, true}) {
    TemplateDialog in = SamplePage(extended);
    DialogTemplate t;
    Status s = ParseDialogTemplate(WriteTemplate(in), t);
    ASSERT_TRUE(s) << s.Message();
    EXPECT_EQ(t.extended, extended);
    EXPECT_EQ(t.title, in.title);
    EXPECT_EQ(t.face, "Tahoma");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.cx, 200);
    ASSERT_EQ(t.items.size(), in.controls.size());
    for (size_t i = 0; i < in.controls.size(); ++i) {
      const TemplateControl& c = in.controls[i];
      const DialogItem& item = t.items[i];
      EXPECT_EQ(item.id, c.id);
      EXPECT_EQ(item.title.text, c.text);
      EXPECT_EQ(item.style, c.style);
      EXPECT_EQ(item.x, c.x);
      EXPECT_EQ(item.cx, c.cx);
      EXPECT_EQ(item.extra, c.extra);
      // Every item starts on a four-byte boundary in both layouts, even after texts of odd length.
      EXPECT_EQ(item.offset % 4, 0u);
    }
    EXPECT_EQ(t.items[0].kind, ControlClass::kStatic);
    EXPECT_EQ(t.items[1].kind, ControlClass::kEdit);
    EXPECT_EQ(t.items[2].kind, ControlClass::kButton);
    EXPECT_EQ(t.items[3].kind, ControlClass::kNamed);
    EXPECT_EQ(t.items[3].className, "msctls_progress32");
    // Item finds a control by its id and gives null for an id that no control has, such as 4711.
    ASSERT_NE(t.Item(1005), nullptr);
    EXPECT_EQ(t.Item(1005)->title.text, "&Browse...");
    EXPECT_EQ(t.Item(4711), nullptr);
  }
}

// Every cut of a whole template must be refused with kCorruption and a message that mentions an
// offset. Two whole templates, each with one field bent, then check the wording of two specific
// refusals.
TEST(DialogTemplateTest, DamagedTemplatesAreRefusedWithTheirOffset) {
  for (bool extended : {false, true}) {
    const std::string whole = WriteTemplate(SamplePage(extended));
    // Cut anywhere: refused, or (cut inside the last control's padding)
    // read; never read past the end.
    for (size_t n = 0; n < whole.size(); ++n) {
      DialogTemplate t;
      Status s = ParseDialogTemplate(std::string_view(whole.data(), n), t);
      ASSERT_FALSE(s) << "cut at " << n;
      EXPECT_EQ(s.GetCode(), Status::Code::kCorruption);
      EXPECT_NE(s.Message().find("offset"), std::string::npos) << s.Message();
    }
  }
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"too many controls", [] {
         std::string b = WriteTemplate(SamplePage(false));
         // The expected message shows that these two bytes of the plain layout are read as the
         // control count: 0xFF 0xFF gives 65535 controls, far more than the bytes that follow
         // could hold.
         b[8] = char(0xFF);
         b[9] = char(0xFF);
         return b;
       }(), "announces 65535 controls"},
      {"an unknown class number", [] {
         TemplateDialog d = SamplePage(false);
         // 0x90 is 144, the number the refusal must quote.
         d.controls[0].classNumber = 0x90;
         return WriteTemplate(d);
       }(), "unknown class number 144"},
  };
  for (const Case& c : cases) {
    DialogTemplate t;
    Status s = ParseDialogTemplate(c.bytes, t);
    EXPECT_FALSE(s) << c.what;
    EXPECT_NE(s.Message().find(c.message), std::string::npos) << c.what << ": " << s.Message();
  }
}

}  // namespace
