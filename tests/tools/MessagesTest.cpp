/*
 * Tests for the text helpers: printf-like formatting of message arguments, message texts looked up
 * by number, a message box that gives queued answers, time spans, the trace file and Ctrl+C in the
 * console progress.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "talk/ConsoleProgress.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "tests/TestUtil.h"
#include "talk/Messages.h"
#include "tools/TimeSpan.h"
#include "tools/Trace.h"

namespace {

TEST(FormatText, ConversionsAndTheirArguments) {
  struct Case {
    const char* format;
    std::vector<MsgArg> args;
    const char* expected;
  };
  // Besides ordinary conversions, these cases pin the lenient rules: an argument of the wrong kind
  // prints as it is, a missing argument prints nothing, and an unknown conversion, a lone trailing
  // percent sign or a huge width stays in the output as written.
  const Case cases[] = {
      {"%d Datei%sgefunden", {1, " "}, "1 Datei gefunden"},
      {"%d Datei%sgefunden", {2, "s "}, "2 Dateis gefunden"},
      {"dword:%08x", {10}, "dword:0000000a"},
      {"%2.2d", {5}, "05"},
      {"0x%08x (%d)", {-1, -1}, "0xffffffff (-1)"},
      {"%ld(0x%x)", {255L, 255}, "255(0xff)"},
      {"Laufwerk %c:", {'D'}, "Laufwerk D:"},
      {"[%-4s][%4s][%.2s]", {"ab", "cd", "efgh"}, "[ab  ][  cd][ef]"},
      {"100%% %s", {"fertig"}, "100% fertig"},
      {"%s and %s", {"one"}, "one and "},
      {"%d", {"text"}, "text"},
      {"%s", {42}, "42"},
      {"%q %s", {"x"}, "%q x"},
      {"trailing %", {}, "trailing %"},
      {"%99999999d", {1}, "%99999999d"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

TEST(FormatString, BuiltInTableAndAnotherSource) {
  EXPECT_EQ(FormatString(kTextDirsScanned, {3, 40}), "3 Verzeichnisse mit 40 Dateien durchsucht");
  EXPECT_EQ(FormatString(kTextScanningRegistry, {"HKEY_USERS"}), "Durchsuche Registry Abschnitt: HKEY_USERS");
  // A number with no text in the table prints as "[text N]" followed by its arguments, separated
  // by spaces.
  EXPECT_EQ(FormatString(1, {"a", 2}), "[text 1] a 2");
  SetTextSource([](uint32_t id, std::string& text) {
    if (id != kTextNotVeryOld) return false;
    text = "not very";
    return true;
  });
  EXPECT_EQ(FormatString(kTextNotVeryOld), "not very");
  EXPECT_EQ(FormatString(kTextSnapshotInfo), "Backupdatei-Info");
  // Passing nullptr removes the source, so the built-in German text comes back.
  SetTextSource(nullptr);
  EXPECT_EQ(FormatString(kTextNotVeryOld), "nicht sehr");
}

TEST(ScriptedMessageBox, AnswersInOrderThenDefaults) {
  CScriptedMessageBox box;
  box.Answer(MsgAnswer::kNo);
  box.ShowMessage("info");  // an OK box takes no answer from the queue
  EXPECT_EQ(box.Show("q1", MsgButtons::kYesNo), MsgAnswer::kNo);
  // Once the queue is empty, Show returns the default button, a zero-based index that is 0 unless
  // given: Yes here, Cancel for index 2 of YesNoCancel and for index 1 of OkCancel.
  EXPECT_EQ(box.Show("q2", MsgButtons::kYesNo), MsgAnswer::kYes);
  EXPECT_EQ(box.Show("q3", MsgButtons::kYesNoCancel, 2), MsgAnswer::kCancel);
  EXPECT_EQ(box.ShowString(kTextReallyCancel, MsgButtons::kOkCancel, {}, 1), MsgAnswer::kCancel);
  EXPECT_EQ(box.Messages(), (std::vector<std::string>{"info", "q1", "q2", "q3",
                                                      "Möchten Sie den Vorgang wirklich abbrechen?"}));
  // With no answer queued, ConfirmCancel returns false; a queued kYes makes it return true.
  EXPECT_FALSE(ConfirmCancel(box));
  box.Answer(MsgAnswer::kYes);
  EXPECT_TRUE(ConfirmCancel(box));
}

TEST(TimeSpan, Fields) {
  EXPECT_EQ(FormatTimeSpan("%D day %H:%M:%S %%", 86400 + 2 * 3600 + 3 * 60 + 4), "1 day 02:03:04 %");
  // A negative span counts as zero, and an unknown field such as %Q is kept as written.
  EXPECT_EQ(FormatTimeSpan("%D %H", -10), "0 00");
  EXPECT_EQ(FormatTimeSpan("%Q", 0), "%Q");
}

TEST(Trace, LinesGoToDebugTxtOnDriveC) {
  CTestPrefix prefix;
  CPrefixFileSystem fs(prefix.Prefix());
  CTrace trace;
  trace.SetFileSystem(&fs);
  trace.Line(TraceSwitch::kGeneric, "/src/tools/x.cpp", 12, "off");
  std::string host = prefix.Host("drive_c/DEBUG.TXT");
  // While the switch is off, the trace file is not even created.
  EXPECT_NE(::access(host.c_str(), F_OK), 0);

  TraceSwitches on{};
  on[static_cast<int>(TraceSwitch::kGeneric)] = true;
  trace.SetSwitches(on);
  trace.Line(TraceSwitch::kGeneric, "/src/tools/x.cpp", 12, "erste");
  // Only the file name after the last slash or backslash is kept, and a trailing newline is not
  // doubled.
  trace.Line(TraceSwitch::kGeneric, "Wizard\\Page.cpp", 7, "zweite\n");
  trace.Line(TraceSwitch::kFile, "y.cpp", 1, "switch off");
  EXPECT_EQ(ReadTestFile(host), "x.cpp : 12 - erste\nPage.cpp : 7 - zweite\n");
}

// A trace file that cannot be opened or written loses those lines only:
// the program goes on, and the lines before and after stay whole.
TEST(Trace, AFailingTraceFileLosesOnlyTheLinesItCouldNotTake) {
  CTestPrefix prefix;
  CPrefixFileSystem real(prefix.Prefix());
  CFaultInjectingFileSystem fs(real);
  CTrace trace;
  trace.SetFileSystem(&fs);
  TraceSwitches on{};
  on[static_cast<int>(TraceSwitch::kGeneric)] = true;
  trace.SetSwitches(on);
  trace.Line(TraceSwitch::kGeneric, "a.cpp", 1, "before");
  // A count of 0 makes the next call of that kind fail.
  fs.FailAfter(FsOp::kOpenForAppend, 0, Status::AccessDenied("no room"));
  trace.Line(TraceSwitch::kGeneric, "a.cpp", 2, "not opened");
  fs.FailAfter(FsOp::kWrite, 0, Status::DiskFull("disk full"));
  trace.Line(TraceSwitch::kGeneric, "a.cpp", 3, "not written");
  trace.Line(TraceSwitch::kGeneric, "a.cpp", 4, "after");
  // Four opens for four lines show that each line opens the file anew, so one failure does not
  // stop the lines after it.
  EXPECT_EQ(fs.Calls(FsOp::kOpenForAppend), 4);
  EXPECT_EQ(ReadTestFile(prefix.Host("drive_c/DEBUG.TXT")), "a.cpp : 1 - before\na.cpp : 4 - after\n");
}

TEST(ConsoleProgress, CtrlCIsTheCancelButton) {
  CScriptedMessageBox messages;
  messages.Answer(MsgAnswer::kYes);
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  {
    CConsoleProgress progress(&messages);
    progress.Create();
    EXPECT_FALSE(progress.IsCancelled());
    ::raise(SIGINT);
    EXPECT_TRUE(progress.IsCancelled());
    progress.Destroy();
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  // Destroy puts back the SIGINT handler that Create replaced.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
