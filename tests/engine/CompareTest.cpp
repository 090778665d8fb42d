// The comparison of an analysis: a snapshot of a small fixture (files, an
// INI file, a machine hive in Wine's format), changes made in the test, and
// the recorder calls and change counters the analysis gives, with the skip
// library elidex.dll loaded beside this program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <set>

#include "engine/ChangeRecorder.h"
#include "engine/FileRecord.h"
#include "engine/RegValueRecord.h"
#include "talk/ScriptedProgress.h"
#include "engine/SnapshotEngine.h"
#include "platform/ByteIo.h"
#include "platform/FaultInjection.h"
#include "tests/engine/CoreTestUtil.h"
#include "tests/engine/SnapshotDump.h"
#include "talk/Messages.h"
#include "tools/SkipLibrary.h"

namespace {

using Calls = std::vector<std::string>;

// A recorder that writes each call down as one line:
//   "+file C:\Fix | new.txt 3"  (directory text | name and size; a directory
//                                record, with its zero fields checked, as "Name\")
//   "-file ...", "*file C:\Fix | a.txt 5 -> 7"
//   "+key HKEY_...\X", "-key ..."  (the empty record, checked)
//   "+value HKEY_...\X | Name = dword:00000001", "-value ...",
//   "*value HKEY_...\X | Name: "a" -> "b""
//   "ini C:\Fix\app.ini | [S] A: 1 -> 2"
class CCollectingRecorder : public IChangeRecorder {
 public:
  Calls calls;
  std::vector<CFileRecord> currentFiles;  // the current records handed over, in order

  void RecordAddedFile(const std::string& directory, const CFileRecord& current) override {
    calls.push_back("+file " + directory + " | " + FileText(current));
    currentFiles.push_back(current);
  }
  void RecordDeletedFile(const std::string& directory, const CFileRecord& snapshot) override {
    calls.push_back("-file " + directory + " | " + FileText(snapshot));
  }
  void RecordModifiedFile(const std::string& directory, const CFileRecord& snapshot,
                          const CFileRecord& current) override {
    calls.push_back("*file " + directory + " | " + FileText(snapshot) + " -> " + std::to_string(current.Size()));
    EXPECT_EQ(snapshot.Name(), current.Name());
    currentFiles.push_back(current);
  }
  void RecordAddedValue(const std::string& keyPath, const CRegValueRecord& current) override {
    calls.push_back(IsKey(current) ? "+key " + keyPath : "+value " + keyPath + " | " + ValueText(current));
  }
  void RecordDeletedValue(const std::string& keyPath, const CRegValueRecord& snapshot) override {
    calls.push_back(IsKey(snapshot) ? "-key " + keyPath : "-value " + keyPath + " | " + ValueText(snapshot));
  }
  void RecordModifiedValue(const std::string& keyPath, const CRegValueRecord& snapshot,
                           const CRegValueRecord& current) override {
    EXPECT_EQ(snapshot.Name(), current.Name());
    calls.push_back("*value " + keyPath + " | " + std::string(snapshot.Name()) + ": " + Data(snapshot) + " -> " +
                    Data(current));
  }
  void RecordIniItem(const std::string& iniPath, const std::string& section, const std::string& item,
                     const std::string& before, const std::string& after) override {
    calls.push_back("ini " + iniPath + " | [" + section + "] " + item + ": " + before + " -> " + after);
  }

 private:
  static std::string FileText(const CFileRecord& r) {
    if (r.IsDirectory()) {
      EXPECT_EQ(r.Attributes(), FILE_ATTRIBUTE_DIRECTORY) << r.Name();
      EXPECT_EQ(r.Size(), 0u) << r.Name();
      EXPECT_TRUE(r.LastWriteTime() == FILETIME()) << r.Name();
      EXPECT_EQ(r.Version(), "");
      EXPECT_EQ(r.Crc(), 0u);
      return std::string(r.Name()) + "\\";
    }
    return std::string(r.Name()) + " " + std::to_string(r.Size());
  }
  static bool IsKey(const CRegValueRecord& r) {
    if (r.NameLength() != 0) return false;
    EXPECT_EQ(r.Type(), 0u);
    EXPECT_EQ(r.DataLength(), 0u);
    return true;
  }
  static std::string Data(const CRegValueRecord& r) { return FormatRegistryValue(r.Data(), r.Type(), true, false); }
  static std::string ValueText(const CRegValueRecord& r) { return std::string(r.Name()) + " = " + Data(r); }
};

// Wine 8's hive of the fixture machine: Software and Software\Fix\Old are
// keys with subkeys but no values, which Wine does not write; Link is a link
// key to Sub.
// fixValues "" leaves Software\Fix out as Wine does once its last value went.
std::string MachineHive(const std::string& fixValues = "\"Change\"=dword:00000001\n\"Gone\"=\"g\"\n\"Keep\"=\"k\"\n") {
  std::string target;
  for (char c : std::string("\\Registry\\Machine\\Software\\Fix\\Sub")) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x,00,", unsigned(uint8_t(c)));
    target += buf;
  }
  target.pop_back();
  std::string fix = fixValues.empty() ? "" : "[Software\\\\Fix] 1700000000\n#time=1da1747c67fd687\n" + fixValues + "\n";
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n" + fix +
         "[Software\\\\Fix\\\\Link] 1700000000\n#time=1da1747c67fd687\n#link\n"
         "\"SymbolicLinkValue\"=hex(6):" +
         target +
         "\n\n"
         "[Software\\\\Fix\\\\Old\\\\Deep] 1700000000\n#time=1da1747c67fd687\n\"X\"=dword:00000002\n\n"
         "[Software\\\\Fix\\\\Sub] 1700000000\n#time=1da1747c67fd687\n\"V\"=\"v\"\n";
}

constexpr time_t kBaseTime = 1700000000;
const std::string kFix = "HKEY_LOCAL_MACHINE\\Software\\Fix";

// A machine whose snapshots scan C:\Fix and HKEY_LOCAL_MACHINE, with
// IncludeCRC on, and keep snapshots in C:\Snaps.
class CCompareMachine {
 public:
  CCompareMachine() : m_hiveWritten(WriteHive(MachineHive())), m_settings(m_machine.Registry()) {
    m_settings.LoadSnapshotSelection();
    EXPECT_TRUE(m_settings.SetScanFiles(true));
    EXPECT_TRUE(m_settings.SetAllFixedDisks(false));
    EXPECT_TRUE(m_settings.SetFileScanDir(0, "C:\\Fix"));
    EXPECT_TRUE(m_settings.SetRegistryToScan("02"));
    EXPECT_TRUE(m_settings.SetIncludeCrc(true));
    EXPECT_TRUE(m_settings.SaveIgnorePatterns({}));
    EXPECT_TRUE(MakeHostDirs(m_machine.Host("drive_c/Snaps")));
    EXPECT_TRUE(m_settings.SetBackupDir("C:\\Snaps"));
    File("Fix/keep.txt", "keep");
    File("Fix/change.txt", "12345");
    File("Fix/gone.txt", "gone");
    File("Fix/app.ini", "[S]\nA=1\nB=2\n");
    File("Fix/Sub/inner.txt", "inner");
    File("Fix/Old/o1.txt", "o1");
    File("Fix/Old/Deep/o2.txt", "o2");
  }
  bool WriteHive(const std::string& text) {
    WriteTestFile(m_machine.Host("system.reg"), text);
    return true;
  }
  std::string Host(const std::string& relative) const { return m_machine.Host("drive_c/" + relative); }
  // Writes a file with the modification time given.
  void File(const std::string& relative, const std::string& text, time_t modified = kBaseTime) {
    WriteTestFile(Host(relative), text);
    Touch(relative, modified);
  }
  void Touch(const std::string& relative, time_t modified) {
    timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Host(relative).c_str(), times, 0), 0) << relative;
  }
  void Remove(const std::string& relative) { ASSERT_TRUE(RemoveHostTree(Host(relative))) << relative; }
  CRegKey Key(const std::string& path) {
    CRegKey key;
    Status s = m_machine.Registry().CreateKey(HKEY_LOCAL_MACHINE, path, key);
    EXPECT_TRUE(s) << s.Message();
    return key;
  }
  void Set(const std::string& path, const std::string& name, const CRegValue& value) {
    Status s = m_machine.Registry().SetValue(Key(path), name, value);
    ASSERT_TRUE(s) << s.Message();
  }

  void Take() {
    m_messages.Answer(MsgAnswer::kYes);
    Status s = TakeSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), m_messages, nullptr);
    ASSERT_TRUE(s) << s.Message();
  }
  // Runs an analysis of the snapshot with the settings of now; false when
  // the run failed (m_status says why).
  bool Analyse(CCollectingRecorder& recorder, CRegistry* registry = nullptr, IProgressWindow* progress = nullptr,
               CFileSystem* fs = nullptr) {
    CSnapshotEngine engine(m_settings, fs ? *fs : m_machine.Fs(), registry ? *registry : m_machine.Registry(),
                           m_messages, progress, &m_skip);
    engine.SetSnapshotPath(GetSnapshotFilePath(m_settings));
    m_status = engine.OpenForReading();
    if (!m_status) return false;
    bool ok = engine.Run(CSnapshotEngine::Mode::kAnalysis, &recorder);
    m_status = engine.LastStatus();
    m_counters = engine.Changes();
    engine.CloseFile();
    return ok;
  }
  // The six counters as text: files added, deleted, updated, registry
  // entries added, deleted, updated.
  std::string Counters() const {
    const auto& c = m_counters;
    return std::to_string(c.filesAdded) + " " + std::to_string(c.filesDeleted) + " " +
           std::to_string(c.filesUpdated) + " " + std::to_string(c.registryAdded) + " " +
           std::to_string(c.registryDeleted) + " " + std::to_string(c.registryUpdated);
  }
  std::string SnapshotHost() const { return m_machine.Host("drive_c/Snaps/snapshot.dvs"); }

  CTestMachine m_machine;
  bool m_hiveWritten;
  CSettings m_settings;
  CScriptedMessageBox m_messages;
  CTestSkipLibrary m_skip;
  Status m_status;
  CSnapshotEngine::ChangeCounters m_counters;
};

class CompareTest : public ::testing::Test, public CCompareMachine {};

TEST_F(CompareTest, SkipLibraryIsLoadedBesideTheTests) { EXPECT_TRUE(m_skip.IsLoaded()); }

// Each change is made after the snapshot; the analysis reports exactly the
// calls given, in that order, and the counters say the same.
TEST_F(CompareTest, EachChangeGivesItsCallsInOrder) {
  struct Case {
    const char* what;
    std::function<void(CCompareMachine&)> change;
    Calls calls;
    const char* counters;
  } cases[] = {
      {"nothing changed (a link key, keys without values and all)", [](CCompareMachine&) {}, {}, "0 0 0 0 0 0"},
      {"a file grew; its time is the old one",
       [](CCompareMachine& t) { t.File("Fix/change.txt", "1234567"); },
       {"*file C:\\Fix | change.txt 5 -> 7"},
       "0 0 1 0 0 0"},
      {"a file replaced by an older copy of the same size",
       [](CCompareMachine& t) { t.File("Fix/change.txt", "54321", kBaseTime - 86400 * 365); },
       {"*file C:\\Fix | change.txt 5 -> 5"},
       "0 0 1 0 0 0"},
      {"same size and time, other contents",
       [](CCompareMachine& t) { t.File("Fix/change.txt", "54321"); },
       {"*file C:\\Fix | change.txt 5 -> 5"},
       "0 0 1 0 0 0"},
      {"only an attribute changed",
       [](CCompareMachine& t) { ASSERT_TRUE(t.m_machine.Fs().SetAttributes("C:\\Fix\\keep.txt", FILE_ATTRIBUTE_READONLY)); },
       {"*file C:\\Fix | keep.txt 4 -> 4"},
       "0 0 1 0 0 0"},
      {"a file added, one deleted",
       [](CCompareMachine& t) {
         t.File("Fix/new.txt", "new");
         t.Remove("Fix/gone.txt");
       },
       {"+file C:\\Fix | new.txt 3", "-file C:\\Fix | gone.txt 4"},
       "1 1 0 0 0 0"},
      {"a new directory with files and a subdirectory, each in its place; dot directories are not walked",
       [](CCompareMachine& t) {
         t.File("Fix/New/a.txt", "a");
         t.File("Fix/New/B/c.txt", "cc");
         t.File("Fix/New/z.txt", "zzz");
         t.File("Fix/New/.keep", "");
         t.File("Fix/New/.git/config", "not walked");
       },
       {"+file C:\\Fix | New\\", "+file C:\\Fix\\New | .keep 0", "+file C:\\Fix\\New | B\\",
        "+file C:\\Fix\\New\\B | c.txt 2", "+file C:\\Fix\\New | a.txt 1", "+file C:\\Fix\\New | z.txt 3"},
       "6 0 0 0 0 0"},
      {"a directory vanished with its subdirectory",
       [](CCompareMachine& t) { t.Remove("Fix/Old"); },
       {"-file C:\\Fix | Old\\", "-file C:\\Fix\\Old | o1.txt 2", "-file C:\\Fix\\Old | Deep\\",
        "-file C:\\Fix\\Old\\Deep | o2.txt 2"},
       "0 4 0 0 0 0"},
      {"the scan directory itself vanished",
       [](CCompareMachine& t) { t.Remove("Fix"); },
       {"-file C: | Fix\\", "-file C:\\Fix | app.ini 12", "-file C:\\Fix | change.txt 5",
        "-file C:\\Fix | gone.txt 4", "-file C:\\Fix | keep.txt 4", "-file C:\\Fix | Old\\",
        "-file C:\\Fix\\Old | o1.txt 2", "-file C:\\Fix\\Old | Deep\\", "-file C:\\Fix\\Old\\Deep | o2.txt 2",
        "-file C:\\Fix | Sub\\", "-file C:\\Fix\\Sub | inner.txt 5", "ini C:\\Fix\\app.ini | [S] A: 1 -> ",
        "ini C:\\Fix\\app.ini | [S] B: 2 -> "},
       "0 11 0 0 0 0"},
      {"the only file of a directory deleted: the directory stays",
       [](CCompareMachine& t) { t.Remove("Fix/Sub/inner.txt"); },
       {"-file C:\\Fix\\Sub | inner.txt 5"},
       "0 1 0 0 0 0"},
      {"INI items changed, added and removed; the file too",
       [](CCompareMachine& t) { t.File("Fix/app.ini", "[S]\nA=9\nC=3\n", kBaseTime + 60); },
       {"*file C:\\Fix | app.ini 12 -> 12", "ini C:\\Fix\\app.ini | [S] A: 1 -> 9",
        "ini C:\\Fix\\app.ini | [S] C:  -> 3", "ini C:\\Fix\\app.ini | [S] B: 2 -> "},
       "0 0 1 0 0 0"},
      {"an INI file rewritten within the second of the snapshot, to the same size, gives its items",
       [](CCompareMachine& t) { t.File("Fix/app.ini", "[S]\nA=9\nB=9\n"); },
       {"*file C:\\Fix | app.ini 12 -> 12", "ini C:\\Fix\\app.ini | [S] A: 1 -> 9",
        "ini C:\\Fix\\app.ini | [S] B: 2 -> 9"},
       "0 0 1 0 0 0"},
      {"a new INI file and a deleted one",
       [](CCompareMachine& t) {
         t.File("Fix/new.ini", "; made by setup\n[N]\nX=1\nno equals sign\n");
         t.Remove("Fix/app.ini");
       },
       {"+file C:\\Fix | new.ini 39", "-file C:\\Fix | app.ini 12", "ini C:\\Fix\\new.ini | [N] X:  -> 1",
        "ini C:\\Fix\\app.ini | [S] A: 1 -> ", "ini C:\\Fix\\app.ini | [S] B: 2 -> "},
       "1 1 0 0 0 0"},
      {"values added, changed, retyped and deleted",
       [](CCompareMachine& t) {
         t.Set("Software\\Fix", "New", CRegValue::Dword(5));
         t.Set("Software\\Fix", "Change", CRegValue::Dword(2));
         t.Set("Software\\Fix", "Keep", CRegValue::String("k", REG_EXPAND_SZ));
         ASSERT_TRUE(t.m_machine.Registry().DeleteValue(t.Key("Software\\Fix"), "Gone"));
       },
       {"*value " + kFix + " | Change: dword:00000001 -> dword:00000002",
        "*value " + kFix + " | Keep: \"k\" -> hex(2):6b,00,", "+value " + kFix + " | New = dword:00000005",
        "-value " + kFix + " | Gone = \"g\""},
       "0 0 0 1 1 2"},
      {"a new key with its tree",
       [](CCompareMachine& t) {
         t.Set("Software\\Fix\\New", "", CRegValue::String("default"));
         t.Set("Software\\Fix\\New\\Child", "B", CRegValue::Binary("\x01\x02"));
         t.Key("Software\\Fix\\New\\Child\\Empty");
       },
       {"+key " + kFix + "\\New", "+value " + kFix + "\\New | @ = \"default\"", "+key " + kFix + "\\New\\Child",
        "+value " + kFix + "\\New\\Child | B = hex:01,02,", "+key " + kFix + "\\New\\Child\\Empty"},
       "0 0 0 5 0 0"},
      {"a key deleted with its subkeys, one of them without values",
       [](CCompareMachine& t) { ASSERT_TRUE(t.m_machine.Registry().DeleteTree(t.Key("Software\\Fix"), "Old")); },
       {"-key " + kFix + "\\Old", "-key " + kFix + "\\Old\\Deep", "-value " + kFix + "\\Old\\Deep | X = dword:00000002"},
       "0 0 0 0 3 0"},
      {"the skip library leaves out the program's keys and files, swap and temporary files",
       [](CCompareMachine& t) {
         t.Set("Software\\Quorvel\\DV Engine", "Seen", CRegValue::Dword(1));
         t.File("Fix/pagefile.sys", "swap");
         t.File("Fix/setup.tmp", "tmp");
         t.File("Fix/Sentrack/a.txt", "a");
         t.File("Fix/Sub/x.dvs", "snapshot");
         t.File("Fix/kept.txt", "kept");
       },
       {"+file C:\\Fix | kept.txt 4"},
       "1 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCompareMachine t;
    ASSERT_NO_FATAL_FAILURE(t.Take());
    ASSERT_NO_FATAL_FAILURE(c.change(t));
    CCollectingRecorder recorder;
    ASSERT_TRUE(t.Analyse(recorder)) << t.m_status.Message();
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(t.Counters(), c.counters);
  }
}


TEST_F(CompareTest, KeyWhoseLastValueWentIsNotReportedAsDeleted) {
  ASSERT_NO_FATAL_FAILURE(Take());
  // Wine writes the hive without Software\Fix, which still has subkeys.
  ASSERT_TRUE(WriteHive(MachineHive("")));
  CRegistry rewritten;
  ASSERT_TRUE(CRegistry::Open(m_machine.Prefix(), rewritten));
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder, &rewritten)) << m_status.Message();
  EXPECT_EQ(recorder.calls, (Calls{"-value " + kFix + " | Change = dword:00000001", "-value " + kFix + " | Gone = \"g\"",
                                   "-value " + kFix + " | Keep = \"k\""}));
  EXPECT_EQ(Counters(), "0 0 0 0 3 0");
}

TEST_F(CompareTest, IgnorePatternsLeaveOutFilesButNotTheInsideOfANewDirectory) {
  File("Fix/b.log", "b");
  File("Fix/c.log", "c");
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"*.LOG", "C:\\Fix\\Cache"}));
  ASSERT_NO_FATAL_FAILURE(Take());
  File("Fix/a.log", "a");
  File("Fix/b.log", "bigger");
  Remove("Fix/c.log");
  File("Fix/Cache/x.txt", "x");
  File("Fix/NewDir/d.log", "d");
  File("Fix/e.txt", "e");
  // An INI file ignored only now is neither compared nor taken for gone.
  ASSERT_TRUE(m_settings.SaveIgnorePatterns({"*.LOG", "C:\\Fix\\Cache", "app.ini"}));
  File("Fix/app.ini", "[S]\nA=2\n", kBaseTime + 60);
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls,
            (Calls{"+file C:\\Fix | NewDir\\", "+file C:\\Fix\\NewDir | d.log 1", "+file C:\\Fix | e.txt 1"}));
  EXPECT_EQ(Counters(), "3 0 0 0 0 0");
}

TEST_F(CompareTest, WithoutTheSkipLibraryEverythingIsReported) {
  ASSERT_NO_FATAL_FAILURE(Take());
  File("Fix/setup.tmp", "tmp");
  Set("Software\\Quorvel\\DV Engine", "Seen", CRegValue::Dword(1));
  ASSERT_FALSE(m_skip.Load(m_machine.Host("no-such-elidex.dll")));
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  const std::string quorvel = "HKEY_LOCAL_MACHINE\\Software\\Quorvel";
  EXPECT_EQ(recorder.calls, (Calls{"+file C:\\Fix | setup.tmp 3", "+key " + quorvel, "+key " + quorvel + "\\DV Engine",
                                   "+value " + quorvel + "\\DV Engine | Seen = dword:00000001"}));
}

// IncludeCRC switched between snapshot and analysis: CRCs are compared only
// when both hold them; the records handed over carry what the analysis was
// asked for.
TEST(CompareCrcTest, CrcsAreComparedOnlyWhenTheSnapshotHoldsThem) {
  for (bool snapshotCrc : {false, true}) {
    SCOPED_TRACE(snapshotCrc ? "snapshot with CRCs, analysis without" : "snapshot without CRCs, analysis with");
    CCompareMachine t;
    ASSERT_TRUE(t.m_settings.SetIncludeCrc(snapshotCrc));
    ASSERT_NO_FATAL_FAILURE(t.Take());
    ASSERT_TRUE(t.m_settings.SetIncludeCrc(!snapshotCrc));
    t.File("Fix/change.txt", "54321");  // same size and time
    t.File("Fix/keep.txt", "kept!");
    CCollectingRecorder recorder;
    ASSERT_TRUE(t.Analyse(recorder)) << t.m_status.Message();
    EXPECT_EQ(recorder.calls, Calls{"*file C:\\Fix | keep.txt 4 -> 5"});
    ASSERT_EQ(recorder.currentFiles.size(), 1u);
    EXPECT_EQ(recorder.currentFiles[0].Crc(), snapshotCrc ? 0u : uint32_t(crc32(0, reinterpret_cast<const Bytef*>("kept!"), 5)));
  }
}

TEST(CompareIniTest, RepeatedAndRecasedItems) {
  struct Case {
    const char* before;
    const char* after;
    Calls calls;
  } cases[] = {
      {"[S]\nKey=1\n", "[S]\nKey=2\n", {"[S] Key: 1 -> 2"}},
      {"[S]\na=1\na=2\n", "[S]\na=1\na=3\n", {"[S] a: 2 -> 3"}},
      {"[S]\na=1\na=2\n", "[S]\na=3\na=1\n", {"[S] a:  -> 3", "[S] a: 2 -> "}},
      {"[S]\na=1\na=2\n", "[S]\na=2\na=1\n", {}},
      {"[S]\nA=1\n", "[S]\na=1\n", {"[S] a:  -> 1", "[S] A: 1 -> "}},
      {"[S]\nA=1\n", "[s]\nA=1\n", {"[s] A:  -> 1", "[S] A: 1 -> "}},
      {"[S]\nA=1\n", "[S]\nA=1 \n", {"[S] A: 1 -> 1 "}},
      {"[S]\nA=1\n[T]\nA=1\n", "[T]\nA=1\n[S]\nA=1\n", {}},
      // Items are kept apart by section and name, not by the joined text.
      {"[a;b]\nc=1\n", "[a]\nb;c=1\n", {"[a] b;c:  -> 1", "[a;b] c: 1 -> "}},
      // No longer an INI file to the walk, but still there: compared, not
      // reported as removed.
      {"[S]\nA=1\n", "A=0\n[S]\nA=1\n", {"[] A:  -> 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " => " + c.after);
    CCompareMachine t;
    t.File("Fix/app.ini", c.before);
    ASSERT_NO_FATAL_FAILURE(t.Take());
    t.File("Fix/app.ini", c.after, kBaseTime + 60);
    CCollectingRecorder recorder;
    ASSERT_TRUE(t.Analyse(recorder)) << t.m_status.Message();
    Calls items;
    for (const std::string& call : recorder.calls)
      if (call.rfind("ini C:\\Fix\\app.ini | ", 0) == 0) items.push_back(call.substr(21));
    EXPECT_EQ(items, c.calls);
  }
}

TEST(CompareIniTest, FileInTwoScanDirectoriesIsComparedOnce) {
  CCompareMachine t;
  ASSERT_TRUE(t.m_settings.SetFileScanDir(1, "C:\\Fix"));
  ASSERT_NO_FATAL_FAILURE(t.Take());
  t.File("Fix/app.ini", "[S]\nA=1\nB=3\n", kBaseTime + 60);
  CCollectingRecorder recorder;
  ASSERT_TRUE(t.Analyse(recorder)) << t.m_status.Message();
  EXPECT_EQ(recorder.calls, (Calls{"*file C:\\Fix | app.ini 12 -> 12", "*file C:\\Fix | app.ini 12 -> 12",
                                   "ini C:\\Fix\\app.ini | [S] B: 2 -> 3"}));
}

TEST_F(CompareTest, LinksTheSnapshotRecordedAsLinksAreComparedAsLinks) {
  ASSERT_EQ(::symlink("..", Host("Fix/Sub/Up").c_str()), 0);
  ASSERT_EQ(::symlink("Sub", Host("Fix/SubAgain").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(Take());
  CCollectingRecorder unchanged;
  ASSERT_TRUE(Analyse(unchanged)) << m_status.Message();
  EXPECT_EQ(unchanged.calls, Calls{});

  // A new tree with a link back into itself and one to a recorded
  // directory, a new link to a recorded directory, and a link pointed
  // elsewhere: the links are entries like files, never walked.
  File("Fix/New/Inner/a.txt", "a");
  ASSERT_EQ(::symlink("..", Host("Fix/New/Inner/Back").c_str()), 0);
  ASSERT_EQ(::symlink("../../Sub", Host("Fix/New/Inner/ToSub").c_str()), 0);
  ASSERT_EQ(::symlink("Old", Host("Fix/OldAgain").c_str()), 0);
  ASSERT_EQ(::unlink(Host("Fix/SubAgain").c_str()), 0);
  ASSERT_EQ(::symlink("Old", Host("Fix/SubAgain").c_str()), 0);
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls,
            (Calls{"+file C:\\Fix | New\\", "+file C:\\Fix\\New | Inner\\", "+file C:\\Fix\\New\\Inner | Back 2",
                   "+file C:\\Fix\\New\\Inner | ToSub 9", "+file C:\\Fix\\New\\Inner | a.txt 1",
                   "+file C:\\Fix | OldAgain 3", "*file C:\\Fix | SubAgain 3 -> 3"}));
}

TEST_F(CompareTest, DirectoryThatCannotBeListedIsNotTakenForGone) {
  ASSERT_NO_FATAL_FAILURE(Take());
  CFaultInjectingFileSystem faulty(m_machine.Fs());
  faulty.FailAlways(FsOp::kFindFirst, Status::AccessDenied("permission denied"), "C:\\Fix\\Sub");
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder, nullptr, nullptr, &faulty)) << m_status.Message();
  EXPECT_EQ(recorder.calls, Calls{});
}

// A tree with every kind of entry a walk decides about: a link out of the
// scanned tree (walked), one into it and one back up (recorded as links),
// dot directories (left out), a name no Windows path can hold (left out),
// a directory that cannot be listed, and depth.
void MakeRichTree(CCompareMachine& m) {
  m.File("Outside/o.txt", "outside");
  m.File("Fix/Rich/a.txt", "a");
  m.File("Fix/Rich/.dotfile", "dot");
  m.File("Fix/Rich/.dotdir/x.txt", "x");
  m.File("Fix/Rich/back\\slash.txt", "b");
  m.File("Fix/Rich/d1/d2/d3/f.txt", "deep");
  m.File("Fix/Rich/Locked/l.txt", "l");
  ASSERT_EQ(::symlink("../../Outside", m.Host("Fix/Rich/Out").c_str()), 0);
  ASSERT_EQ(::symlink("../Sub", m.Host("Fix/Rich/Into").c_str()), 0);
  ASSERT_EQ(::symlink("..", m.Host("Fix/Rich/d1/Loop").c_str()), 0);
}

// Every entry at or below C:\Fix\Rich that a snapshot holds, directories
// with a trailing backslash.
std::set<std::string> RichEntries(const SnapshotDump& d) {
  std::set<std::string> out;
  const std::string top = "C:\\Fix\\Rich";
  auto below = [&](const std::string& path) { return path == top || path.rfind(top + "\\", 0) == 0; };
  for (const DirectoryRecord& dir : d.directories) {
    for (const CFileRecord& f : dir.files) {
      std::string path = dir.path + "\\" + std::string(f.Name()) + (f.IsDirectory() ? "\\" : "");
      if (below(path)) out.insert(path);
    }
    for (const std::string& sub : dir.subdirs) {
      std::string path = dir.path + "\\" + sub + "\\";
      if (below(path)) out.insert(path);
    }
  }
  return out;
}

// The snapshot's walk and the analysis's two walks (of directories the
// snapshot knows, and of new trees) decide every entry alike; a walk with
// helper threads records what a walk on one thread records.
TEST_F(CompareTest, SnapshotAndAnalysisWalksAgreeOnEveryEntry) {
  CFaultInjectingFileSystem oneThread(m_machine.Fs());  // a wrapper walks on one thread
  oneThread.FailAlways(FsOp::kFindFirst, Status::AccessDenied("permission denied"), "C:\\Fix\\Rich\\Locked");
  // The new tree, walked by the analysis, against a snapshot that knows it.
  ASSERT_NO_FATAL_FAILURE(Take());
  ASSERT_NO_FATAL_FAILURE(MakeRichTree(*this));
  CCollectingRecorder added;
  ASSERT_TRUE(Analyse(added, nullptr, nullptr, &oneThread)) << m_status.Message();
  std::set<std::string> reported;
  size_t next = 0;
  for (const std::string& call : added.calls) {
    ASSERT_EQ(call.rfind("+file ", 0), 0u) << call;
    std::string dir = call.substr(6, call.find(" | ") - 6);
    const CFileRecord& r = added.currentFiles.at(next++);
    reported.insert(dir + "\\" + std::string(r.Name()) + (r.IsDirectory() ? "\\" : ""));
  }
  m_messages.Answer(MsgAnswer::kYes);
  ASSERT_TRUE(TakeSnapshot(m_settings, oneThread, m_machine.Registry(), m_messages, nullptr));
  SnapshotDump single;
  ASSERT_TRUE(DumpSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), GetSnapshotFilePath(m_settings), single));
  const std::set<std::string> expected{
      "C:\\Fix\\Rich\\",          "C:\\Fix\\Rich\\.dotfile",       "C:\\Fix\\Rich\\Into",
      "C:\\Fix\\Rich\\Locked\\",  "C:\\Fix\\Rich\\Out\\",          "C:\\Fix\\Rich\\Out\\o.txt",
      "C:\\Fix\\Rich\\a.txt",     "C:\\Fix\\Rich\\d1\\",           "C:\\Fix\\Rich\\d1\\Loop",
      "C:\\Fix\\Rich\\d1\\d2\\",  "C:\\Fix\\Rich\\d1\\d2\\d3\\",    "C:\\Fix\\Rich\\d1\\d2\\d3\\f.txt"};
  EXPECT_EQ(RichEntries(single), expected);
  EXPECT_EQ(reported, expected);

  // The known directories, walked again: nothing differs.
  CCollectingRecorder unchanged;
  ASSERT_TRUE(Analyse(unchanged, nullptr, nullptr, &oneThread)) << m_status.Message();
  EXPECT_EQ(unchanged.calls, Calls{});

  // With the real file system the walk reads ahead on helper threads (on a
  // machine with more than one core) and records the same, in the same order.
  oneThread.Reset();
  auto dump = [&](CFileSystem& fs, SnapshotDump& d) {
    m_messages.Answer(MsgAnswer::kYes);
    ASSERT_TRUE(TakeSnapshot(m_settings, fs, m_machine.Registry(), m_messages, nullptr));
    ASSERT_TRUE(DumpSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), GetSnapshotFilePath(m_settings), d));
  };
  // A tree wide enough that the helpers read far ahead, wait for the walk
  // to catch up, and go on.
  for (int i = 0; i < 150; ++i)
    for (int j = 0; j < 2; ++j) File("Fix/Wide/d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.txt", "w");
  SnapshotDump one, threaded;
  ASSERT_NO_FATAL_FAILURE(dump(oneThread, one));
  ASSERT_NO_FATAL_FAILURE(dump(m_machine.Fs(), threaded));
  EXPECT_EQ(RichEntries(one).count("C:\\Fix\\Rich\\Locked\\l.txt"), 1u);
  ASSERT_EQ(threaded.DirectoryPaths(), one.DirectoryPaths());
  for (size_t i = 0; i < one.directories.size(); ++i) {
    const DirectoryRecord& a = one.directories[i];
    const DirectoryRecord& b = threaded.directories[i];
    EXPECT_EQ(a.subdirs, b.subdirs) << a.path;
    ASSERT_EQ(a.files.size(), b.files.size()) << a.path;
    for (size_t j = 0; j < a.files.size(); ++j) {
      EXPECT_EQ(a.files[j].Name(), b.files[j].Name()) << a.path;
      EXPECT_EQ(a.files[j].Size(), b.files[j].Size()) << a.path;
      EXPECT_EQ(a.files[j].Crc(), b.files[j].Crc()) << a.path;
    }
  }
}

// A snapshot damaged inside one of its sections is refused with the offset
// when the analysis reaches it.
TEST(CompareDamageTest, DamagedSectionsFailTheRunWithTheirOffset) {
  struct Case {
    const char* what;
    std::string find;     // bytes of the intact file
    size_t at;            // where in them to write
    std::string replace;  // what to write there
  } cases[] = {
      {"a file name length", std::string("\x08\0\0\0keep.txt", 12), 0, std::string("\xf0\xff\xff\x7f", 4)},
      {"a file record's version length", std::string("\x08\0\0\0keep.txt", 12), 12 + 24, std::string("\xf0\xff\xff\x7f", 4)},
      {"an INI block's time", "C:\\Fix\\app.ini\n1700000000\n", 15, "x"},
      {"a registry value's data length", std::string("\x04\0\0\0Keep", 8), 8, std::string("\xf0\xff\xff\x7f", 4)},
      {"a registry key name length", std::string("\x03\0\0\0Sub\x01\0\0\0", 11), 0, std::string("\xf0\xff\xff\x7f", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCompareMachine t;
    ASSERT_NO_FATAL_FAILURE(t.Take());
    std::string bytes = ReadTestFile(t.SnapshotHost());
    size_t pos = bytes.find(c.find);
    ASSERT_NE(pos, std::string::npos);
    ASSERT_EQ(bytes.find(c.find, pos + 1), std::string::npos) << "the bytes to damage are not unique";
    bytes.replace(pos + c.at, c.replace.size(), c.replace);
    WriteTestFile(t.SnapshotHost(), bytes);
    CCollectingRecorder recorder;
    EXPECT_FALSE(t.Analyse(recorder));
    EXPECT_EQ(t.m_status.GetCode(), Status::Code::kCorruption) << t.m_status.Message();
    EXPECT_NE(t.m_status.Message().find("snapshot.dvs, offset "), std::string::npos) << t.m_status.Message();
  }
}

// A snapshot that does not cover what the settings of now select, or that
// was taken on another machine, is refused before anything is reported;
// differences that cannot make the report wrong are accepted.
TEST(CompareFitTest, SnapshotOfAnotherSelectionOrMachineIsRefusedBeforeAnyReport) {
  struct Case {
    const char* what;
    std::function<void(CCompareMachine&)> change;  // after the snapshot
    const char* refusal;                           // "" = the analysis runs
  } cases[] = {
      {"nothing changed", [](CCompareMachine&) {}, ""},
      {"a scan directory spelled in other letter case",
       [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SetFileScanDir(0, "c:\\FIX")); }, ""},
      {"an ignore pattern added", [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SaveIgnorePatterns({"c:\\fix\\cache", "*.tmp"})); },
       ""},
      {"INCLUDEVERSION switched", [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SetIncludeVersion(true)); }, ""},
      {"a scan directory added",
       [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SetFileScanDir(1, "C:\\Other")); },
       "it scanned the directories C:\\Fix; the settings now select C:\\Fix, C:\\Other"},
      {"the file scan switched off", [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SetScanFiles(false)); },
       "it scanned the directories C:\\Fix; the settings now select nothing"},
      {"another registry root",
       [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SetRegistryToScan("0102")); },
       "it scanned the registry roots HKEY_LOCAL_MACHINE; the settings now select HKEY_CURRENT_USER, "
       "HKEY_LOCAL_MACHINE"},
      {"an ignore pattern dropped", [](CCompareMachine& t) { ASSERT_TRUE(t.m_settings.SaveIgnorePatterns({})); },
       "it left out what the ignore pattern \"C:\\Fix\\Cache\" matched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCompareMachine t;
    ASSERT_TRUE(t.m_settings.SaveIgnorePatterns({"C:\\Fix\\Cache"}));
    t.File("Fix/Cache/x.txt", "x");
    ASSERT_NO_FATAL_FAILURE(t.Take());
    ASSERT_NO_FATAL_FAILURE(c.change(t));
    t.File("Fix/new.txt", "new");
    CCollectingRecorder recorder;
    bool ran = t.Analyse(recorder);
    if (!*c.refusal) {
      EXPECT_TRUE(ran) << t.m_status.Message();
      EXPECT_EQ(recorder.calls, Calls{"+file C:\\Fix | new.txt 3"});
      continue;
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(t.m_status.GetCode(), Status::Code::kInvalidArgument);
    EXPECT_NE(t.m_status.Message().find(c.refusal), std::string::npos) << t.m_status.Message();
    EXPECT_NE(t.m_status.Message().find("Restore these settings"), std::string::npos) << t.m_status.Message();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(t.Counters(), "0 0 0 0 0 0");
  }
}

TEST(CompareFitTest, SnapshotOfAnotherMachineIsRefusedOneWithoutAMachineRecordIsNot) {
  CCompareMachine taken, other;
  ASSERT_NO_FATAL_FAILURE(taken.Take());
  const std::string bytes = ReadTestFile(taken.SnapshotHost());
  other.File("Fix/new.txt", "new");

  WriteTestFile(other.SnapshotHost(), bytes);
  CCollectingRecorder recorder;
  EXPECT_FALSE(other.Analyse(recorder));
  EXPECT_EQ(other.m_status.GetCode(), Status::Code::kInvalidArgument);
  const std::string expected = "it was taken on another machine, whose drive C: is " +
                               taken.m_machine.Host("drive_c") + " (this machine's is " +
                               other.m_machine.Host("drive_c") + ")";
  EXPECT_NE(other.m_status.Message().find(expected), std::string::npos) << other.m_status.Message();
  EXPECT_NE(other.m_status.Message().find("Analyse it on the machine it was taken on"), std::string::npos);
  EXPECT_TRUE(recorder.calls.empty());

  // A file written before machines were recorded says nothing about its
  // machine and is compared.
  const size_t recordAt = MachineRecordOffset(bytes);
  WriteTestFile(other.SnapshotHost(), OlderSnapshot(bytes, recordAt));
  EXPECT_TRUE(other.Analyse(recorder)) << other.m_status.Message();
  EXPECT_EQ(recorder.calls, Calls{"+file C:\\Fix | new.txt 3"});

  // A machine record that points outside the file is damage: the check sum
  // says so, and so does the record itself in a file without the check.
  std::string damaged = bytes;
  const size_t end = CheckedLength(bytes);
  SetLe32(damaged, end - 12, uint32_t(damaged.size()));
  for (const auto& [file, message] : {std::pair{damaged, "check sum"}, std::pair{OlderSnapshot(damaged, end), "machine record"}}) {
    WriteTestFile(other.SnapshotHost(), file);
    EXPECT_FALSE(other.Analyse(recorder));
    EXPECT_EQ(other.m_status.GetCode(), Status::Code::kCorruption) << other.m_status.Message();
    EXPECT_NE(other.m_status.Message().find(message), std::string::npos) << other.m_status.Message();
  }
}

TEST_F(CompareTest, CancelStopsTheRun) {
  for (int i = 0; i < 250; ++i) File("Fix/Many/f" + std::to_string(i), "x");
  ASSERT_NO_FATAL_FAILURE(Take());
  struct Case {
    const char* what;
    int scans;  // SCANFILES
    int cancelAtQuery;
  } cases[] = {
      {"in the file phase, at the 200th entry", 1, 1},
      {"in the registry phase, at the first key", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.scans) {
      ASSERT_TRUE(m_settings.SetScanFiles(false));
      ASSERT_NO_FATAL_FAILURE(Take());
    }
    File("Fix/Many/f0", "changed");
    Set("Software\\Fix", "Change", CRegValue::Dword(7));
    CScriptedProgress progress(&m_messages);
    progress.PressCancelAtQuery(c.cancelAtQuery);
    m_messages.Answer(MsgAnswer::kYes);
    CCollectingRecorder recorder;
    EXPECT_FALSE(Analyse(recorder, nullptr, &progress));
    EXPECT_EQ(m_status.GetCode(), Status::Code::kCancelled) << m_status.Message();
    EXPECT_EQ(progress.Queries(), c.cancelAtQuery);
    for (const std::string& call : recorder.calls) EXPECT_EQ(call.find("Change"), std::string::npos) << call;
  }
}

}  // namespace

// Each place of the registry is compared once, under one name, whatever
// roots are selected: the user's hive as HKEY_CURRENT_USER (not again under
// HKEY_USERS\<sid>), the classes under the hive that stores them (not again
// under HKEY_CLASSES_ROOT). Snapshots of the older kind, which recorded every
// selected root whole, report each change once too.
TEST(CompareRegistryPlacesTest, EachChangeIsReportedOnceUnderOneName) {
  const std::string user = "HKEY_CURRENT_USER\\Software\\Acme";
  const std::string userClass = "HKEY_CURRENT_USER\\Software\\Classes\\.acu";
  const std::string machineClass = "HKEY_LOCAL_MACHINE\\Software\\Classes\\.acm";
  const Calls userCalls = {"+key " + user, "+value " + user + " | V = \"1\""};
  const Calls userClassCalls = {"+key " + userClass, "+value " + userClass + " | @ = \"u\""};
  const Calls machineClassCalls = {"+key " + machineClass, "+value " + machineClass + " | @ = \"m\""};
  auto join = [](std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  struct SCase {
    const char* roots;
    bool olderKind;
    Calls expected;
  } cases[] = {
      {"0001020304", false, join({userCalls, userClassCalls, machineClassCalls})},
      {"0001020304", true, join({userCalls, userClassCalls, machineClassCalls})},
      {"00", false, join({userClassCalls, machineClassCalls})},
      {"0003", false, join({userCalls, userClassCalls, machineClassCalls})},
      {"0103", true, join({userCalls, userClassCalls})},
      {"0204", false, join({machineClassCalls})},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.roots) + (c.olderKind ? " (older kind of snapshot)" : ""));
    CCompareMachine t;
    ASSERT_TRUE(t.m_settings.SetScanFiles(false));
    ASSERT_TRUE(t.m_settings.SetRegistryToScan(c.roots));
    CRegistry& reg = t.m_machine.Registry();
    CRegKey key;
    for (RegRoot root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      ASSERT_TRUE(reg.CreateKey(root, "Software\\Classes\\.old", key));
      ASSERT_TRUE(reg.SetValue(key, "", CRegValue::String("old")));
    }
    if (c.olderKind) {
      CSnapshotEngine engine(t.m_settings, t.m_machine.Fs(), reg, t.m_messages, nullptr, nullptr);
      engine.RecordRootsWhole();
      engine.SetSnapshotPath(GetSnapshotFilePath(t.m_settings));
      ASSERT_TRUE(engine.OpenForWriting());
      ASSERT_TRUE(engine.Run(CSnapshotEngine::Mode::kSnapshot, nullptr)) << engine.LastStatus().Message();
      ASSERT_TRUE(engine.WriteHeader());
      ASSERT_TRUE(engine.CloseFile());
    } else {
      ASSERT_NO_FATAL_FAILURE(t.Take());
    }
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Acme", key));
    ASSERT_TRUE(reg.SetValue(key, "V", CRegValue::String("1")));
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Classes\\.acu", key));
    ASSERT_TRUE(reg.SetValue(key, "", CRegValue::String("u")));
    ASSERT_TRUE(reg.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\.acm", key));
    ASSERT_TRUE(reg.SetValue(key, "", CRegValue::String("m")));

    CCollectingRecorder recorder;
    ASSERT_TRUE(t.Analyse(recorder)) << t.m_status.Message();
    Calls calls = recorder.calls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, c.expected);
  }
}

// Wine's bookkeeping of the host's fonts and of its menu files is left out;
// a font the installation copies into the prefix and registers is its change.
TEST_F(CompareTest, HostFontsAndMenuFilesAreWinesAFontOfThePrefixIsTheInstallations) {
  ASSERT_TRUE(m_settings.SetRegistryToScan("0102"));
  const std::string fonts = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  Set(fonts, "Host Old (TrueType)", CRegValue::String("Z:\\usr\\share\\fonts\\old.ttf"));
  Set(fonts, "Host Moved (TrueType)", CRegValue::String("Z:\\usr\\share\\fonts\\a.ttf"));
  CRegistry& reg = m_machine.Registry();
  CRegKey key;
  // As in a prefix that Wine made.
  ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Wine\\Fonts", key));
  ASSERT_TRUE(reg.SetValue(key, "LogPixels", CRegValue::Dword(96)));
  ASSERT_NO_FATAL_FAILURE(Take());
  // The host's fonts changed: one came, one went, one moved.
  Set(fonts, "Host New (TrueType)", CRegValue::String("Z:\\usr\\share\\fonts\\new.ttf"));
  Set(fonts, "Host Moved (TrueType)", CRegValue::String("Z:\\usr\\local\\share\\fonts\\a.ttf"));
  ASSERT_TRUE(reg.OpenKey(HKEY_LOCAL_MACHINE, fonts, key));
  ASSERT_TRUE(reg.DeleteValue(key, "Host Old (TrueType)"));
  ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Wine\\Fonts\\External Fonts", key));
  ASSERT_TRUE(reg.SetValue(key, "Host New (TrueType)", CRegValue::String("Z:\\usr\\share\\fonts\\new.ttf")));
  ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Wine\\MenuFiles", key));
  ASSERT_TRUE(reg.SetValue(key, "\\\\?\\unix\\home\\u\\.config\\menus\\applications-merged\\wine-Acme.menu",
                           CRegValue::String("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme.lnk")));
  // The installation's font.
  Set(fonts, "Acme Sans (TrueType)", CRegValue::String("acmesans.ttf"));

  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls,
            (Calls{"+value HKEY_LOCAL_MACHINE\\" + fonts + " | Acme Sans (TrueType) = \"acmesans.ttf\""}));
}

// A silent installer may rewrite an INI file within the second in which the
// snapshot read it: its stored time is the same, but its size is not. (The
// same size is a case of the table above.)
TEST_F(CompareTest, IniFileRewrittenWithinTheSecondOfTheSnapshotGivesItsItems) {
  ASSERT_NO_FATAL_FAILURE(Take());
  File("Fix/app.ini", "[S]\nA=1\nB=2\n[Acme]\nWriter=1\n");
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls, (Calls{"*file C:\\Fix | app.ini 12 -> 28", "ini C:\\Fix\\app.ini | [Acme] Writer:  -> 1"}));
}

// Trees deeper than the host takes in one path are compared level by level,
// each listed from the one above, and changes at the bottom are reported
// with their full Windows paths. A directory that cannot be read there is
// taken as unchanged, never as gone.
TEST_F(CompareTest, TreesDeeperThanTheHostPathLimitAreComparedWhole) {
  // 40 levels of 120-character names: over 4,800 bytes of host path.
  std::vector<std::string> parts;
  for (int i = 0; i < 40; ++i) parts.push_back(std::string(119, char('a' + i % 26)) + char('0' + i % 10));
  // More levels than the walk keeps open at once, below a directory whose
  // second subdirectory is listed after the deep one.
  std::vector<std::string> chain = {"s", "x"};
  for (int i = 0; i < 200; ++i) chain.push_back("d" + std::to_string(i));
  CDeepTreeGuard cleanDeep(Host("Fix"), parts[0]);
  CDeepTreeGuard cleanChain(Host("Fix"), "s");
  for (const auto* levels : {&parts, &chain}) {
    int fd = OpenDeepDirectory(Host("Fix"), *levels, true);
    ASSERT_GE(fd, 0);
    WriteFileAt(fd, "deep.txt", "deep");
    ::close(fd);
  }
  File("Fix/s/y/y.txt", "y");
  ASSERT_NO_FATAL_FAILURE(Take());
  CCollectingRecorder unchanged;
  ASSERT_TRUE(Analyse(unchanged)) << m_status.Message();
  EXPECT_EQ(unchanged.calls, Calls{});

  int fd = OpenDeepDirectory(Host("Fix"), parts, false);
  ASSERT_GE(fd, 0);
  WriteFileAt(fd, "deep.txt", "changed");
  WriteFileAt(fd, "new.txt", "n");
  ::close(fd);
  fd = OpenDeepDirectory(Host("Fix"), chain, false);
  ASSERT_GE(fd, 0);
  ::unlinkat(fd, "deep.txt", 0);
  ::close(fd);
  File("Fix/s/y/y.txt", "yy");
  std::string winDeep = "C:\\Fix", winChain = "C:\\Fix";
  for (const std::string& part : parts) winDeep += "\\" + part;
  for (const std::string& part : chain) winChain += "\\" + part;
  const Calls changes = {"*file " + winDeep + " | deep.txt 4 -> 7", "+file " + winDeep + " | new.txt 1",
                         "-file " + winChain + " | deep.txt 4", "*file C:\\Fix\\s\\y | y.txt 1 -> 2"};
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls, changes);

  // The bottom of the first tree cannot be listed; below d150 neither the
  // listings nor the state of a directory can be read.
  CFaultInjectingFileSystem faulty(m_machine.Fs());
  faulty.FailAlways(FsOp::kFindFirst, Status::AccessDenied("permission denied"), parts.back());
  faulty.FailAlways(FsOp::kFindFirst, Status::IOError("input/output error"), "\\d150");
  faulty.FailAlways(FsOp::kGetFileStatus, Status::IOError("input/output error"), "\\d150");
  CCollectingRecorder unreadable;
  ASSERT_TRUE(Analyse(unreadable, nullptr, nullptr, &faulty)) << m_status.Message();
  EXPECT_EQ(unreadable.calls, Calls{"*file C:\\Fix\\s\\y | y.txt 1 -> 2"});
}

// Symbolic links to the drive's root, to the directory above it, and back
// up the tree: every real directory is entered once, each link is an entry
// of its own, and nothing changed is nothing reported.
TEST_F(CompareTest, LinksToTheDriveRootOrAboveItAreEntriesNotWalks) {
  ASSERT_TRUE(m_settings.SetFileScanDir(0, "C:"));
  ASSERT_TRUE(m_settings.SaveIgnorePatterns(
      {"C:\\windows", "C:\\users", "C:\\Program Files", "C:\\ProgramData", "C:\\Snaps"}));
  File("a/b/c/f.txt", "f");
  ASSERT_EQ(::symlink("..", Host("loop").c_str()), 0);  // the prefix, which holds the drive
  ASSERT_EQ(::symlink("../..", Host("a/b/up").c_str()), 0);
  ASSERT_EQ(::symlink(m_machine.Host("drive_c").c_str(), Host("a/b/c/root").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(Take());

  SnapshotDump d;
  Status s = DumpSnapshot(m_settings, m_machine.Fs(), m_machine.Registry(), GetSnapshotFilePath(m_settings), d);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(d.DirectoryPaths(), (std::vector<std::string>{"C:", "C:\\Fix", "C:\\Fix\\Old", "C:\\Fix\\Old\\Deep",
                                                          "C:\\Fix\\Sub", "C:\\a", "C:\\a\\b", "C:\\a\\b\\c"}));
  auto names = [&](const char* path) {
    std::vector<std::string> out;
    for (const CFileRecord& f : d.Directory(path)->files) out.emplace_back(f.Name());
    return out;
  };
  EXPECT_EQ(names("C:"), std::vector<std::string>{"loop"});
  EXPECT_EQ(names("C:\\a\\b"), std::vector<std::string>{"up"});
  EXPECT_EQ(names("C:\\a\\b\\c"), (std::vector<std::string>{"f.txt", "root"}));

  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls, Calls{});
  EXPECT_EQ(Counters(), "0 0 0 0 0 0");
}

// A drive root lists no "." and "..": one whose files have all gone lists
// nothing, and it has not gone itself.
TEST_F(CompareTest, DriveRootThatWasEmptiedReportsItsFiles) {
  CTempDir drive;
  ASSERT_EQ(::symlink(drive.Path().c_str(), m_machine.Host("dosdevices/d:").c_str()), 0);
  WriteTestFile(drive.Path() + "/d.txt", "d");
  ASSERT_TRUE(m_settings.SetFileScanDir(1, "D:"));
  ASSERT_NO_FATAL_FAILURE(Take());
  ASSERT_EQ(::unlink((drive.Path() + "/d.txt").c_str()), 0);
  CCollectingRecorder recorder;
  ASSERT_TRUE(Analyse(recorder)) << m_status.Message();
  EXPECT_EQ(recorder.calls, Calls{"-file D: | d.txt 1"});
}
