/*
 * Checks the REGEDIT4 text that WriteRegistryScript makes from recorded registry rows for one
 * state, before or after, along with CountRegistryScriptRows, HasPreState and HasPostState. Every
 * expected script starts with the header "REGEDIT4\r\n\r\n", and each written row then adds a
 * bracketed key line, a value line and a blank line, all ending in CRLF. The tests pin the bytes
 * for each stored data form once it is turned from UTF-8 into a chosen code page. They also check
 * refusals, which leave the output untouched, and the filter and progress hooks that the package
 * builder passes in through RegistryScriptOptions.
 */
#include <gtest/gtest.h>

#include "browser/RegistryScript.h"
#include "platform/FolderSubstitutions.h"
#include "talk/Messages.h"
#include "talk/ScriptedProgress.h"

using namespace std::string_literals;

namespace {

using Row = RegistryScriptRow;

// This key is the default of AddedValue and the key of most expected lines, so those lines can be
// built as "[" + kKey + "]".
constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Demo";

// The script is written into a fresh string. A failing status counts as a test failure with its
// message, but the string is still returned, so a later comparison shows what was written.
std::string Script(const std::vector<Row>& rows, RegistryState state, const RegistryScriptOptions& options = {}) {
  std::string out;
  Status s = WriteRegistryScript(out, rows, state, options);
  EXPECT_TRUE(s) << s.Message();
  return out;
}

// The script of one added value in code page 1252.
std::string AddedValue(const std::string& name, const std::string& data, const std::string& key = kKey) {
  RegistryScriptOptions options;
  options.codePage = 1252;
  // The row fields are kind, key, value name, data before and data after. An added row has no
  // before data, so only the after state writes it.
  return Script({{Row::kAdded, key, name, kNoPreData, data}}, RegistryState::kAfter, options);
}

}  // namespace

// The lines of each row form, and the rows each state takes.
TEST(RegistryScriptTest, EachRowGivesItsKeyAndValueLines) {
  // The first key's trailing backslash is dropped in the output. The names "@" and "" both become
  // the default value "@". A row with no name and no data still gives an empty value line after
  // its key line, which is why "\r\n\r\n\r\n" follows the Sub key.
  const std::vector<Row> rows = {
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo\\", "Path", kNoPreData, "\"C:\\Demo\""},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "@", kNoPreData, "\"d\""},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "", kNoPreData, "dword:00000001"},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo", "Empty", kNoPreData, "\"\""},
      {Row::kAdded, "HKEY_CURRENT_USER\\Software\\Demo\\Sub", "", kNoPreData, ""},
      {Row::kModified, "HKEY_LOCAL_MACHINE\\Software\\A", "v", "\"C:\\a\"b\"", "hex:01,02"},
      {Row::kDeleted, "HKEY_LOCAL_MACHINE\\Software\\Gone", "old", "\"x\"", kNoPostData},
  };
  // In the after state the five added rows and the after data of the modified row are written,
  // while the deleted row is skipped.
  EXPECT_EQ(Script(rows, RegistryState::kAfter),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n\"Path\"=\"C:\\\\Demo\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n@=\"d\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n@=dword:00000001\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo]\r\n\"Empty\"=\"\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Demo\\Sub]\r\n\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=hex:01,02\r\n\r\n");
  // In the before state only the modified row (its before data, with the backslash doubled and the
  // quote escaped) and the deleted row are written.
  EXPECT_EQ(Script(rows, RegistryState::kBefore),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=\"C:\\\\a\\\"b\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n\"old\"=\"x\"\r\n\r\n");
  EXPECT_EQ(Script({}, RegistryState::kAfter), "REGEDIT4\r\n\r\n");
  // 6 is the five added rows plus the modified one, and 2 is the modified row plus the deleted
  // one. These counts match the rows each script writes.
  EXPECT_EQ(CountRegistryScriptRows(rows, RegistryState::kAfter), 6u);
  EXPECT_EQ(CountRegistryScriptRows(rows, RegistryState::kBefore), 2u);

  // Only rows[0] is looked at, and it is an added row. So the list has a post state but no pre
  // state, even though rows 5 and 6 carry before data.
  EXPECT_TRUE(HasPostState(rows));
  EXPECT_FALSE(HasPreState(rows)) << "the first row decides";
  EXPECT_FALSE(HasPreState({}));
  EXPECT_FALSE(HasPostState({}));
  // A deleted row by itself has before data and no after data.
  EXPECT_TRUE(HasPreState({rows[6]}));
  EXPECT_FALSE(HasPostState({rows[6]}));
}

// The value line of every stored form, byte for byte, in code page 1252:
// what regedit reads back as the same name, type and data.
TEST(RegistryScriptTest, ValueLinesOfEveryForm) {
  // what names the case in a failure, name and data are the row as stored, and line is the one
  // value line expected between the key line and the blank line.
  struct Case {
    const char* what;
    std::string name, data, line;
  } cases[] = {
      {"REG_SZ", "s", "\"text\"", "\"s\"=\"text\""},
      {"empty REG_SZ", "s", "\"\"", "\"s\"=\"\""},
      {"backslash and quote inside", "s", "\"C:\\a\"b\"", "\"s\"=\"C:\\\\a\\\"b\""},
      {"quotes first and last in the string", "s", "\"\"q\"\"", "\"s\"=\"\\\"q\\\"\""},
      {"a lone quote", "s", "\"\"\"", "\"s\"=\"\\\"\""},
      {"non-ASCII", "s", "\"Cr\xC3\xA8me \xE2\x82\xAC\"", "\"s\"=\"Cr\xE8me \x80\""},
      {"line break: bytes with the zero", "s", "\"a\r\nb\"", "\"s\"=hex(1):61,0d,0a,62,00,"},
      {"line break and non-ASCII", "s", "\"\xC3\xA4\n\"", "\"s\"=hex(1):e4,0a,00,"},
      {"quotes first and last in the name", "\"q\"", "\"v\"", "\"\\\"q\\\"\"=\"v\""},
      {"backslash in the name", "a\\b", "\"v\"", "\"a\\\\b\"=\"v\""},
      {"non-ASCII name", "Gr\xC3\xB6\xC3\x9F" "e", "dword:00000001", "\"Gr\xF6\xDF" "e\"=dword:00000001"},
      {"default value", "@", "\"d\"", "@=\"d\""},
      {"default value without name", "", "\"d\"", "@=\"d\""},
      {"REG_DWORD", "n", "dword:0000000a", "\"n\"=dword:0000000a"},
      {"REG_BINARY", "b", "hex:01,02,ff,", "\"b\"=hex:01,02,ff,"},
      {"empty REG_BINARY", "b", "hex:", "\"b\"=hex:"},
      {"REG_QWORD", "q", "hex(b):01,00,00,00,00,00,00,00,", "\"q\"=hex(b):01,00,00,00,00,00,00,00,"},
      {"a type without a name", "t", "hex(1234):ab,", "\"t\"=hex(1234):ab,"},
      {"REG_NONE with data", "z", "hex(0):01,", "\"z\"=hex(0):01,"},
      {"REG_NONE without data keeps its type", "z", "", "\"z\"=hex(0):"},
      {"empty default REG_NONE", "@", "", "@=hex(0):"},
      {"REG_EXPAND_SZ in the code page", "e", "hex(2):25,41,25,c3,a4,00,", "\"e\"=hex(2):25,41,25,e4,00,"},
      {"REG_EXPAND_SZ without its zero", "e", "hex(2):25,41,25,", "\"e\"=hex(2):25,41,25,00,"},
      {"empty REG_EXPAND_SZ", "e", "hex(2):00,", "\"e\"=hex(2):00,"},
      {"REG_EXPAND_SZ of another writer in UTF-16", "e", "hex(2):e4,00,00,00,", "\"e\"=hex(2):e4,00,"},
      {"REG_MULTI_SZ", "m", "hex(7):61,00,c3,a4,00,00,", "\"m\"=hex(7):61,00,e4,00,00,"},
      {"REG_MULTI_SZ without its last zero", "m", "hex(7):61,00,62,00,", "\"m\"=hex(7):61,00,62,00,00,"},
      {"REG_MULTI_SZ with an empty string", "m", "hex(7):61,00,00,62,00,00,", "\"m\"=hex(7):61,00,00,62,00,00,"},
      {"empty REG_MULTI_SZ", "m", "hex(7):00,", "\"m\"=hex(7):00,"},
  };
  // Notable cases: a string with a line break becomes hex(1) bytes in the code page with a closing
  // zero, and "è" (UTF-8 c3 a8) becomes the single byte e8. Hex data of REG_EXPAND_SZ and
  // REG_MULTI_SZ is read as UTF-8 and encoded again, with a missing final zero added. A REG_NONE
  // with empty data is written as "hex(0):".
  for (const Case& c : cases) {
    EXPECT_EQ(AddedValue(c.name, c.data), "REGEDIT4\r\n\r\n["s + kKey + "]\r\n" + c.line + "\r\n\r\n") << c.what;
  }
  // Key lines are written as they are, in the code page.
  EXPECT_EQ(AddedValue("", "", "HKEY_CURRENT_USER\\Software\\Caf\xC3\xA9\\[x]"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Caf\xE9\\[x]]\r\n\r\n\r\n");
  // A double-byte code page holds what 1252 cannot.
  RegistryScriptOptions japanese;
  // Code page 932 turns the one character whose UTF-8 is e6 97 a5 into the two bytes 93 fa, both
  // in the name and in the REG_EXPAND_SZ data.
  japanese.codePage = 932;
  EXPECT_EQ(Script({{Row::kAdded, kKey, "\xE6\x97\xA5", kNoPreData, "hex(2):e6,97,a5,00,"}}, RegistryState::kAfter,
                   japanese),
            "REGEDIT4\r\n\r\n["s + kKey + "]\r\n\"\x93\xFA\"=hex(2):93,fa,00,\r\n\r\n");
}

// What a script cannot carry is refused by name, and nothing is written.
TEST(RegistryScriptTest, RefusesWhatTheScriptCannotCarry) {
  const std::string omega = "\xCE\xA9";  // not in code page 1252
  // Each expected message is built from the same text constant and arguments as the writer's
  // refusal: the value name, the key, the part that cannot be encoded and the code page. An
  // invalid byte is shown as "\xFF".
  struct Case {
    const char* what;
    Row row;
    std::string message;
  } cases[] = {
      {"a string the code page cannot hold", {Row::kAdded, kKey, "v", kNoPreData, "\"1 " + omega + "\""},
       FormatString(kTextRegValueCodePage, {"v", kKey, omega, 1252})},
      {"a name the code page cannot hold", {Row::kAdded, kKey, omega, kNoPreData, "\"x\""},
       FormatString(kTextRegValueCodePage, {omega, kKey, omega, 1252})},
      {"a REG_MULTI_SZ the code page cannot hold", {Row::kAdded, kKey, "m", kNoPreData, "hex(7):61,00,ce,a9,00,00,"},
       FormatString(kTextRegValueCodePage, {"m", kKey, omega, 1252})},
      {"a REG_EXPAND_SZ that is no text", {Row::kAdded, kKey, "e", kNoPreData, "hex(2):ff,00,"},
       FormatString(kTextRegValueCodePage, {"e", kKey, "\\xFF", 1252})},
      {"a default value the code page cannot hold", {Row::kModified, kKey, "@", "\"a\"", "\"" + omega + "\""},
       FormatString(kTextRegValueCodePage, {"@", kKey, omega, 1252})},
      {"a key the code page cannot hold", {Row::kAdded, kKey + omega, "", kNoPreData, ""},
       FormatString(kTextRegKeyCodePage, {kKey + omega, omega, 1252})},
      {"a key with a line break", {Row::kAdded, "HKEY_CURRENT_USER\\a\nb", "v", kNoPreData, "\"x\""},
       FormatString(kTextRegKeyLineBreak, {"HKEY_CURRENT_USER\\a\nb"})},
      {"a name with a line break", {Row::kAdded, kKey, "a\r\nb", kNoPreData, "\"x\""},
       FormatString(kTextRegValueLineBreak, {"a\r\nb", kKey})},
  };
  RegistryScriptOptions options;
  options.codePage = 1252;
  // The valid row comes first, so each case shows that a refusal on a later row also discards what
  // an earlier row would have written.
  const Row good{Row::kAdded, kKey, "ok", kNoPreData, "\"fine\""};
  for (const Case& c : cases) {
    // The output starts as "kept" to prove that a refused script leaves it exactly as it was.
    std::string out = "kept";
    Status s = WriteRegistryScript(out, {good, c.row}, RegistryState::kAfter, options);
    EXPECT_EQ(s.GetCode(), Status::Code::kInvalidArgument) << c.what;
    EXPECT_EQ(s.Message(), c.message) << c.what;
    EXPECT_EQ(out, "kept") << c.what;
  }
  // A row of the other state is not looked at.
  std::string out;
  // cases[0].row is an added row, so the before state skips it and never tries to encode its
  // omega.
  EXPECT_TRUE(WriteRegistryScript(out, {cases[0].row}, RegistryState::kBefore, options));
  // An unknown code page fails with kNotSupported rather than kInvalidArgument, and the message
  // carries the number.
  options.codePage = 4242;
  Status s = WriteRegistryScript(out, {good}, RegistryState::kAfter, options);
  EXPECT_EQ(s.GetCode(), Status::Code::kNotSupported);
  EXPECT_EQ(s.Message(), FormatString(kTextRegUnknownCodePage, {4242}));
}

// The package builder's use: every row steps the progress, and the folder
// substitutions see each escaped name and data text, and the strings of
// data written as bytes before they are encoded.
TEST(RegistryScriptTest, ProgressAndFilter) {
  // The deleted row comes first. The after state writes nothing for it, yet it still counts as a
  // progress step.
  const std::vector<Row> rows = {
      {Row::kDeleted, "HKEY_CURRENT_USER\\Software\\Old", "x", "\"1\"", kNoPostData},
      {Row::kAdded, "HKEY_LOCAL_MACHINE\\Software\\App", "Dir", kNoPreData, "\"C:\\WINDOWS\\App\""},
      {Row::kAdded, "HKEY_LOCAL_MACHINE\\Software\\App", "", kNoPreData, "\"C:\\WINDOWS\""},
      // "C:\WINDOWS\x" with its zero
      {Row::kAdded, "HKEY_LOCAL_MACHINE\\Software\\App", "E", kNoPreData,
       "hex(2):43,3a,5c,57,49,4e,44,4f,57,53,5c,78,00,"},
      // "C:\windows" and "D:\x", each with its zero, and the list's
      {Row::kAdded, "HKEY_LOCAL_MACHINE\\Software\\App", "M", kNoPreData,
       "hex(7):43,3a,5c,77,69,6e,64,6f,77,73,00,44,3a,5c,78,00,00,"},
  };
  // The table maps "C:\WINDOWS" to CSIDL_WINDOWS. In the expected output, escaped text gets the
  // %LNDS-…% form, and strings held as hex bytes get the %LNSS-…% form.
  CFolderSubstitutions table;
  table.Add(256, "CSIDL_WINDOWS", "C:\\WINDOWS", "");
  table.SetRelocating(true);
  std::vector<std::string> seen;
  RegistryScriptOptions options;
  // The filter records every text it is given and returns the substituted text. It therefore
  // receives the default value as "@", quoted data with its backslashes already doubled, and each
  // string of hex(2) or hex(7) data without its zero. The lowercase "C:\windows" is replaced as
  // well.
  options.filter = [&](std::string_view text) {
    seen.emplace_back(text);
    return table.Substitute(text);
  };
  CScriptedProgress progress;
  options.progress = &progress;
  std::string script = Script(rows, RegistryState::kAfter, options);
  // This renders bytes the way the script writes them: two lowercase hex digits and a comma each.
  // buf holds the two digits, the comma and the terminator.
  auto hex = [](std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
      std::snprintf(buf, sizeof buf, "%02x,", b);
      out += buf;
    }
    return out;
  };
  EXPECT_EQ(script,
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"Dir\"=\"%LNDS-CSIDL_WINDOWS%\\\\App\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n@=\"%LNDS-CSIDL_WINDOWS%\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"E\"=hex(2):" +
                hex("%LNSS-CSIDL_WINDOWS%\\x\0"s) +
                "\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n\"M\"=hex(7):" +
                hex("%LNSS-CSIDL_WINDOWS%\0D:\\x\0\0"s) + "\r\n\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"Dir", "\"C:\\\\WINDOWS\\\\App\"", "@", "\"C:\\\\WINDOWS\"", "E",
                                            "C:\\WINDOWS\\x", "M", "C:\\windows", "D:\\x"}));
  // There are five rows and five steps, so skipped rows advance the progress too.
  EXPECT_EQ(progress.High(), 5);
  EXPECT_EQ(progress.Pos(), 5);
}
