// The registry export against Wine's own regedit: an installation recorded
// in a prefix made by Wine, with values of every type and the names and
// data that need escaping, exported by sentrack-cli export-reg and imported
// with "regedit /S" into a fresh prefix. The imported values, read with the
// program's own hive reader, equal the recorded ones. Runs only where Wine
// is installed; labelled "wine" in CTest.
#include "tests/wine/WineTestUtil.h"

#include "tests/cli/CliRun.h"

namespace {

using namespace std::string_literals;

using CWineRegistryExportTest = CWinePrefixTest;

struct Value {
  RegRoot root;
  std::string key;
  std::string name;  // "" for the default value
  CRegValue value;
};

// What the installation leaves: every value type, names and data that need
// escapes, text in code page 1252, a line break in a string.
std::vector<Value> InstalledValues() {
  const std::string k = "Software\\RoundTrip";
  return {
      {HKEY_CURRENT_USER, k, "sz", CRegValue::String("plain")},
      {HKEY_CURRENT_USER, k, "", CRegValue::String("the default value")},
      {HKEY_CURRENT_USER, k, "\"quoted name\"", CRegValue::String("\"quoted\" C:\\back\\slashes\\")},
      {HKEY_CURRENT_USER, k, "back\\slash", CRegValue::String("\\")},
      {HKEY_CURRENT_USER, k, "Gr\xC3\xB6\xC3\x9F" "e", CRegValue::String("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC")},
      {HKEY_CURRENT_USER, k, "lines", CRegValue::String("first\r\nsecond\nthird")},
      {HKEY_CURRENT_USER, k, "empty", CRegValue::String("")},
      {HKEY_CURRENT_USER, k, "expand", CRegValue::String("%SystemRoot%\\Gr\xC3\xB6\xC3\x9F" "e", REG_EXPAND_SZ)},
      {HKEY_CURRENT_USER, k, "expandEmpty", CRegValue::String("", REG_EXPAND_SZ)},
      {HKEY_CURRENT_USER, k, "multi", CRegValue::MultiString({"a", "Gr\xC3\xB6\xC3\x9F" "e", "C:\\x"})},
      {HKEY_CURRENT_USER, k, "multiEmpty", CRegValue::MultiString({})},
      {HKEY_CURRENT_USER, k, "dword", CRegValue::Dword(0x12345678)},
      {HKEY_CURRENT_USER, k, "qword", CRegValue::Qword(0x0102030405060708ULL)},
      {HKEY_CURRENT_USER, k, "binary", CRegValue::Binary("\x01\x02\xff")},
      {HKEY_CURRENT_USER, k, "binaryEmpty", CRegValue::Binary("")},
      {HKEY_CURRENT_USER, k, "none", CRegValue::Binary("", REG_NONE)},
      {HKEY_CURRENT_USER, k, "noneData", CRegValue::Binary("\x01\x02", REG_NONE)},
      {HKEY_CURRENT_USER, k, "bigEndian", CRegValue::Binary("\x00\x00\x01\x02"s, REG_DWORD_BIG_ENDIAN)},
      {HKEY_CURRENT_USER, k, "odd", CRegValue::Binary("\xab", 0x1234)},
      {HKEY_CURRENT_USER, k + "\\Sub \xC3\xA4", "v", CRegValue::String("\xC3\xA4")},
      {HKEY_CURRENT_USER, k + "\\br]acket", "", CRegValue::String("]")},
      {HKEY_LOCAL_MACHINE, k, "InstallDir", CRegValue::String("C:\\Program Files\\RoundTrip")},
      // Modified by the installation: another type and data.
      {HKEY_CURRENT_USER, k + "\\Old", "changed", CRegValue::String("new")},
  };
}

void SetValues(CRegistry& registry, const std::vector<Value>& values) {
  for (const Value& v : values) {
    CRegKey key;
    ASSERT_TRUE(registry.CreateKey(v.root, v.key, key)) << v.key;
    ASSERT_TRUE(registry.SetValue(key, v.name, v.value)) << v.key << " " << v.name;
  }
}

// The value a prefix holds, or a failure naming it.
::testing::AssertionResult HasValue(CRegistry& registry, const Value& want) {
  CRegKey key;
  CRegValue got;
  if (!registry.OpenKey(want.root, want.key, key)) return ::testing::AssertionFailure() << "no key " << want.key;
  if (!registry.QueryValue(key, want.name, got))
    return ::testing::AssertionFailure() << "no value \"" << want.name << "\" under " << want.key;
  if (got == want.value) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << want.key << " \"" << want.name << "\": type " << got.type << " data ["
                                       << got.data << "], recorded type " << want.value.type << " data ["
                                       << want.value.data << "]";
}

TEST_F(CWineRegistryExportTest, RegeditImportsTheExportedStatesAsRecorded) {
  // The machine before: values the installation changes and deletes, and
  // a selection that snapshots the user's and the machine's registry.
  const std::string k = "Software\\RoundTrip\\Old";
  const std::vector<Value> old = {{HKEY_CURRENT_USER, k, "changed", CRegValue::Dword(1)},
                                  {HKEY_CURRENT_USER, k, "gone", CRegValue::String("old \xC3\xA9t\xC3\xA9")}};
  {
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    ASSERT_NO_FATAL_FAILURE(SetValues(*m_registry, old));
    ASSERT_TRUE(MakeHostDirs(m_prefixDir + "/drive_c/Snaps"));
    ASSERT_TRUE(m_settings->SetBackupDir("C:\\Snaps"));
    ASSERT_TRUE(m_settings->SetScanFiles(false));
    ASSERT_TRUE(m_settings->SetScanIni(false));
    ASSERT_TRUE(m_settings->SetRegistryToScan("0102"));
    ASSERT_TRUE(m_registry->Flush());
  }
  const std::string db = m_dir / "installs.dvc";
  CliRun r = Cli({"--prefix", m_prefixDir, "snapshot", "take", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The installation.
  const std::vector<Value> installed = InstalledValues();
  {
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_prefix, registry));
    ASSERT_NO_FATAL_FAILURE(SetValues(registry, installed));
    CRegKey key, empty;
    ASSERT_TRUE(registry.OpenKey(HKEY_CURRENT_USER, k, key));
    ASSERT_TRUE(registry.DeleteValue(key, "gone"));
    ASSERT_TRUE(registry.CreateKey(HKEY_CURRENT_USER, "Software\\RoundTrip\\Empty", empty));
    ASSERT_TRUE(registry.Flush());
  }
  r = Cli({"--prefix", m_prefixDir, "analyze", "--name", "Round trip", "--db", db, "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string after = m_dir / "after.reg";
  const std::string before = m_dir / "before.reg";
  r = Cli({"--prefix", m_prefixDir, "export-reg", "0", after, "--db", db});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Cli({"--prefix", m_prefixDir, "export-reg", "0", before, "--before", "--db", db});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(ReadTestFile(after).substr(0, 12), "REGEDIT4\r\n\r\n");

  // A fresh prefix, then regedit, then the prefix as Wine left it.
  const std::string target = m_dir / "target";
  m_env.Set("WINEPREFIX", target);
  ASSERT_EQ(Wine({"wineboot", "-i"}, 180), 0) << ReadTestFile(m_log);
  auto import = [&](const std::string& file) {
    std::string windowsPath = "Z:" + file;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    ASSERT_EQ(Wine({"regedit", "/S", windowsPath}), 0) << ReadTestFile(m_log);
  };
  ASSERT_NO_FATAL_FAILURE(import(after));
  CPrefix targetPrefix;
  ASSERT_TRUE(CPrefix::Open(target, targetPrefix));
  {
    CRegistry imported;
    ASSERT_TRUE(CRegistry::Open(targetPrefix, imported));
    EXPECT_TRUE(imported.Problems().empty());
    for (const Value& v : installed) EXPECT_TRUE(HasValue(imported, v));
    CRegKey key;
    EXPECT_TRUE(imported.OpenKey(HKEY_CURRENT_USER, "Software\\RoundTrip\\Empty", key)) << "an added key without values";
    CRegValue value;
    ASSERT_TRUE(imported.OpenKey(HKEY_CURRENT_USER, k, key));
    EXPECT_FALSE(imported.QueryValue(key, "gone", value)) << "the deleted value is no part of the state after";
  }

  // The state before puts back what the installation changed and deleted.
  ASSERT_NO_FATAL_FAILURE(import(before));
  CRegistry restored;
  ASSERT_TRUE(CRegistry::Open(targetPrefix, restored));
  for (const Value& v : old) EXPECT_TRUE(HasValue(restored, v));
}

}  // namespace
