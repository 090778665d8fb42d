#include <gtest/gtest.h>

#include "browser/RegistryScript.h"
#include "platform/FolderSubstitutions.h"
#include "talk/ScriptedProgress.h"

namespace {

using Row = RegistryScriptRow;

std::string Script(const std::vector<Row>& rows, RegistryState state, IProgressWindow* progress = nullptr,
                   const RegistryTextFilter& filter = {}) {
  std::string out;
  WriteRegistryScript(out, rows, state, progress, filter);
  return out;
}

}  // namespace

// The lines of each row form, and the rows each state takes.
TEST(RegistryScriptTest, EachRowGivesItsKeyAndValueLines) {
  const std::vector<Row> rows = {
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo\\", "Path", kNoPreData, "\"C:\\Demo\""},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "@", kNoPreData, "\"d\""},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "", kNoPreData, "dword:00000001"},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "Empty", kNoPreData, ""},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo\\Sub", "", kNoPreData, ""},
      {Row::kModified, "HKEY_LOCAL_MACHINE\\Software\\A", "v", "\"C:\\a\"b\"", "hex:01,02"},
      {Row::kDeleted, "HKEY_LOCAL_MACHINE\\Software\\Gone", "old", "\"x\"", kNoPostData},
  };
  EXPECT_EQ(Script(rows, RegistryState::kAfter),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n\"Path\"=\"C:\\\\Demo\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n@=\"d\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n@=dword:00000001\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n\"Empty\"=\"\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo\\Sub]\r\n\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=hex:01,02\r\n\r\n");
  EXPECT_EQ(Script(rows, RegistryState::kBefore),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=\"C:\\\\a\\\"b\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n\"old\"=\"x\"\r\n\r\n");
  EXPECT_EQ(Script({}, RegistryState::kAfter), "REGEDIT4\r\n\r\n");

  EXPECT_TRUE(HasPostState(rows));
  EXPECT_FALSE(HasPreState(rows)) << "the first row decides";
  EXPECT_FALSE(HasPreState({}));
  EXPECT_FALSE(HasPostState({}));
  EXPECT_TRUE(HasPreState({rows[6]}));
  EXPECT_FALSE(HasPostState({rows[6]}));
  EXPECT_EQ(EscapeRegistryText("\"a\"b\\c\""), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(EscapeRegistryText("\""), "\"");
}

// The package builder's use: every row steps the progress, and the folder
// substitutions see each escaped name and data text.
TEST(RegistryScriptTest, ProgressAndFilter) {
  const std::vector<Row> rows = {
      {Row::kDeleted, "HKEY_CURRENT_USER\\Software\\Old", "x", "\"1\"", kNoPostData},
      {Row::kAdded, "HKEY_LOCAL_MACHINE\\Software\\App", "Dir", kNoPreData, "\"C:\\WINDOWS\\App\""},
      {Row::kAdded, "HKEY_LOCAL_MACHINE\\Software\\App", "", kNoPreData, "\"C:\\WINDOWS\""},
  };
  CFolderSubstitutions table;
  table.Add(256, "CSIDL_WINDOWS", "C:\\WINDOWS", "");
  table.SetRelocating(true);
  std::vector<std::string> seen;
  RegistryTextFilter filter = [&](std::string_view text) {
    seen.emplace_back(text);
    return table.Substitute(text);
  };
  CScriptedProgress progress;
  // A folder is replaced where it ends the text or a "\" follows; a quoted
  // folder alone keeps its path.
  EXPECT_EQ(Script(rows, RegistryState::kAfter, &progress, filter),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Dir\"=\"%LNDS-CSIDL_WINDOWS%\\\\App\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n@=\"C:\\\\WINDOWS\"\r\n\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"Dir", "\"C:\\\\WINDOWS\\\\App\"", "@", "\"C:\\\\WINDOWS\""}));
  EXPECT_EQ(progress.High(), 3);
  EXPECT_EQ(progress.Pos(), 3);
}
