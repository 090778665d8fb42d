// Destination names: the one check that mkpackage, the builder and the
// package reader share, and packages that carry a refused name.
#include <gtest/gtest.h>

#include <functional>

#include "packrun/Destination.h"
#include "tests/packrun/PackageFixture.h"

using namespace packfmt;

namespace {

// The two forms choose which rules CheckDestinationName applies: "C:\\windows\\win.ini" is refused
// as relative because it holds a ":", but is good as a Windows path; "#Windows#" is a plain good
// name as relative, but as a Windows path it is refused because it names only a folder.
constexpr DestinationForm kRel = DestinationForm::kRelative;
constexpr DestinationForm kWin = DestinationForm::kWindowsPath;

// Every case goes through CheckDestinationName. A good name must pass. A refused name must fail
// with a message that quotes it as the destination "name" and also contains the case's phrase.
// Only part of the message is compared, so a message may say more around that phrase.
TEST(DestinationTest, OneCheckOfNames) {
  struct {
    const char* name;
    DestinationForm form;
    const char* refusal;  // part of the message; null: the name is good
  } cases[] = {
      // Good relative names.
      {"a.txt", kRel, nullptr},
      {"bin\\app.exe", kRel, nullptr},
      {"dir/sub/a b.txt", kRel, nullptr},
      {".hidden", kRel, nullptr},
      {"#Windows#", kRel, nullptr},  // no token here: the name as it is
      {"CONFIG.SYS", kRel, nullptr},
      {"COM10", kRel, nullptr},
      {"nul1.txt", kRel, nullptr},
      // Relative names that are empty, leave the folder or name no file.
      {"", kRel, "is empty"},
      {".", kRel, "has a \".\" part"},
      {".\\.", kRel, "has a \".\" part"},
      {"a\\", kRel, "ends with a separator"},
      {"a\\\\b", kRel, "has an empty part"},
      {"..", kRel, "has a \"..\" part"},
      {"bin\\..\\..\\evil.exe", kRel, "has a \"..\" part"},
      {"...\\x", kRel, "has a \"..\" part"},
      {"x\\.. \\y", kRel, "has a \"..\" part"},
      {"\\evil.exe", kRel, "is not relative to its folder"},
      {"/etc/passwd", kRel, "is a host path"},
      {"C:\\Windows\\evil.exe", kRel, "holds a \":\""},
      {"c:evil", kRel, "holds a \":\""},
      {"a.txt:stream", kRel, "holds a \":\""},
      // Parts that Windows changes.
      {" ", kRel, "whose final dot or space Windows drops"},
      {"a.", kRel, "whose final dot or space Windows drops"},
      {"dir \\a", kRel, "whose final dot or space Windows drops"},
      {"CON", kRel, "the device CON"},
      {"bin\\nul.txt", kRel, "the device NUL"},
      {"Aux.tar.gz", kRel, "the device AUX"},
      {"com1", kRel, "the device com1"},
      {"LPT9.log", kRel, "the device LPT9"},
      {"CON .txt", kRel, "the device CON"},
      {"conout$", kRel, "the device CONOUT$"},
      {"a\x01z", kRel, "the control character 0x01"},
      {"a\tb", kRel, "the control character 0x09"},
      {"a*b", kRel, "the character *"},
      {"a?b", kRel, "the character ?"},
      {"a\"b", kRel, "the character \""},
      // Good paths that the installer expands.
      {"win.ini", kWin, nullptr},
      {"#Windows#\\win.ini", kWin, nullptr},
      {"#windows#\\a\\b.ini", kWin, nullptr},
      {"#InstallDir#\\bin\\app.cfg", kWin, nullptr},
      {"#Program Files#\\Sample", kWin, nullptr},
      {"#SourceDir#\\setup.ini", kWin, nullptr},
      {"C:\\windows\\win.ini", kWin, nullptr},
      {"c:/Sample/x.ini", kWin, nullptr},
      {"%WINDIR%\\sample.ini", kWin, nullptr},  // no token: a relative name
      {"log#Date#.txt", kWin, nullptr},
      {"a#b.ini", kWin, nullptr},
      // Paths that leave where they belong or change on expansion.
      {"", kWin, "is empty"},
      {"/etc/x.ini", kWin, "is a host path"},
      {"%WINDIR%\\..\\x.ini", kWin, "has a \"..\" part"},
      {"#Windows#\\..\\x.ini", kWin, "has a \"..\" part"},
      {"C:\\Sample\\..\\..\\x", kWin, "has a \"..\" part"},
      {"C:..\\x.ini", kWin, "relative to the current folder of drive C:"},
      {"c:x.ini", kWin, "relative to the current folder of drive c:"},
      {"C:", kWin, "relative to the current folder of drive C:"},
      {"C:\\", kWin, "names only the root of drive C:"},
      {"\\x.ini", kWin, "starts at the root of a drive"},
      {"\\\\server\\s\\x.ini", kWin, "is a network or device path"},
      {"\\\\?\\C:\\x.ini", kWin, "is a network or device path"},
      {"#Windows#", kWin, "names only a folder"},
      {"#Windows#x.ini", kWin, "has no \"\\\" after its folder token"},
      {"#Foo#\\x.ini", kWin, "holds the token \"#Foo#\", which is no folder token"},
      {"x#y#.ini", kWin, "holds the token \"#y#\""},
      {"a\\#Windows#\\x.ini", kWin, "holds the folder token \"#Windows#\" after its start"},
      {"#Windows#\\sub\\", kWin, "ends with a separator"},
      {"#Windows#\\NUL", kWin, "the device NUL"},
      {"C:\\dir\\x.ini.", kWin, "whose final dot or space Windows drops"},
      {"ab:c.ini", kWin, "holds a \":\""},
      {"x\x1f.ini", kWin, "the control character 0x1F"},
  };
  // The form label is only printed in failure output, so a failing case shows both its name and
  // the rule set it was checked under.
  for (const auto& c : cases) {
    Status s = CheckDestinationName(c.name, c.form);
    const char* form = c.form == kRel ? "relative" : "Windows path";
    // A null refusal means the name must pass. If it is refused anyway, the printed message shows
    // which rule fired.
    if (!c.refusal) {
      EXPECT_TRUE(s) << form << " \"" << c.name << "\": " << s.Message();
      continue;
    }
    // ASSERT_FALSE returns from the whole test at the first name that was wrongly accepted. The
    // message checks below would be meaningless for a passing Status.
    ASSERT_FALSE(s) << form << " \"" << c.name << "\"";
    // Every refusal quotes the name in this exact wording. The package tests below build their
    // expected text on the same phrase, with the place of the record in front of it.
    EXPECT_NE(s.Message().find(std::string("the destination \"") + c.name + "\""), std::string::npos) << s.Message();
    EXPECT_NE(s.Message().find(c.refusal), std::string::npos) << form << " \"" << c.name << "\": " << s.Message();
  }
}

// Where a hostile name goes in a package, and where the message says it is.
struct Placement {
  // The refused name that put writes into the package.
  const char* name;
  // Writes its second argument into one spot of the component. Because the name comes in as an
  // argument, one placement can write the real name for BuildPackage and StandIn(name.size()) for
  // the hostile copy.
  std::function<void(CComponentInput&, const std::string& standIn)> put;
  // The place text that must come right before ": the destination" in both the builder's and the
  // reader's message.
  const char* place;
  const char* shown = nullptr;  // the destination as the message shows it, when not the name
};

// One component with one file entry; each placement puts a name somewhere.
std::vector<Placement> Placements() {
  // Each placement targets a different kind of record: file name, INI file, patch file,
  // installation directory and shortcut name. The shortcut name is checked with ".lnk" appended,
  // so its message quotes "..\\..\\Startup\\x.lnk" rather than the text that was put in.
  return {
      {"a\\", [](CComponentInput& c, const std::string& n) { c.files[0].entry.name = n; },
       "component 0, file entry 0 (record 0x123A)"},
      {"..\\x.dll", [](CComponentInput& c, const std::string& n) { c.files[0].entry.name = n; },
       "component 0, file entry 0 (record 0x123A)"},
      {"C:..\\x.ini", [](CComponentInput& c, const std::string& n) { c.component.iniEntries.push_back({0, n, "s", "k", "v"}); },
       "component 0, INI entry 0 (record 0x1240)"},
      {"%WINDIR%\\..\\x.ini",
       [](CComponentInput& c, const std::string& n) { c.component.iniEntries.push_back({0, n, "s", "k", "v"}); },
       "component 0, INI entry 0 (record 0x1240)"},
      {"/etc/x.ini",
       [](CComponentInput& c, const std::string& n) {
         // A default patch entry with only its file set, so the name under test is the only thing
         // that can be refused.
         CPatchEntry p;
         p.file = n;
         c.component.patches.push_back(p);
       },
       "component 0, patch entry 0 (record 0x1242)"},
      {"C:\\Sample\\..\\..\\Windows",
       [](CComponentInput& c, const std::string& n) { c.component.defaultDir = n; },
       "component 0 (record 0x123E), installation directory"},
      {"..\\..\\Startup\\x",
       [](CComponentInput& c, const std::string& n) { c.files[0].entry.shortcutName = n; },
       "component 0, file entry 0 (record 0x123A), shortcut name", "..\\..\\Startup\\x.lnk"},
  };
}

// The smallest package the placements work on: one component with defaultDir C:\\Sample and one
// file entry named a.txt. This way "component 0" and "file entry 0" exist for every placement.
CPackageInput OneFilePackage() {
  CPackageInput in;
  in.components.emplace_back();
  in.components[0].component.defaultDir = "C:\\Sample";
  in.components[0].files.push_back(FileWith("a.txt", "contents"));
  return in;
}

// Each name is refused twice over. BuildPackage must not write it, and a package that holds it
// anyway must fail to Load with kCorruption and the same place and destination text.
TEST(DestinationTest, TheBuilderAndTheReaderRefuseAPackageWithSuchAName) {
  for (const Placement& p : Placements()) {
    const std::string name = p.name;
    // For the INI placement this gives: component 0, INI entry 0 (record 0x1240): the destination
    // "C:..\\x.ini".
    const std::string refusal = std::string(p.place) + ": the destination \"" + (p.shown ? p.shown : p.name) + "\"";
    // A fresh package for each attempt, so the name put in for the builder step is not still
    // present in the hostile one.
    CPackageInput bad = OneFilePackage();
    p.put(bad.components[0], name);
    std::vector<std::string> volumes;
    Status built = BuildPackage(TinyStub(), bad, volumes);
    ASSERT_FALSE(built) << name;
    EXPECT_NE(built.Message().find(refusal), std::string::npos) << built.Message();

    CTempDir dir;
    CPackageInput hostile = OneFilePackage();
    // BuildPackage has just refused the real name. So here the entry gets StandIn(name.size()),
    // and the real name reaches the file only through MakeHostilePackage.
    p.put(hostile.components[0], StandIn(name.size()));
    ASSERT_TRUE(MakeHostilePackage(hostile, name, dir / "setup"));
    CPackage package;
    Status s = package.Load(dir / "setup");
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.GetCode(), Status::Code::kCorruption);
    // The reader's message begins with the path it loaded and ": ", followed by the same place and
    // destination text as the builder's.
    EXPECT_NE(s.Message().find((dir / "setup") + ": " + refusal), std::string::npos) << s.Message();
  }
}

// An INI entry whose file name contains #y# is accepted when it matches a file entry of the same
// component, compared without case: both "X#Y#.INI" and "x#y#.ini" match the file x#y#.ini. With
// no matching file entry, the same shape is refused as a token.
TEST(DestinationTest, AnIniFileThatNamesAFileEntryIsThatEntry) {
  CTempDir dir;
  CPackageInput in = OneFilePackage();
  in.components[0].files.push_back(FileWith("x#y#.ini", "[s]"));  // a name; as a path its token would vanish
  in.components[0].component.iniEntries.push_back({0, "X#Y#.INI", "s", "k", "v"});
  in.components[0].component.iniEntries.push_back({0, "x#y#.ini", "s", "k", "v"});
  // A real folder token in an INI path is accepted next to the names that match a file entry.
  in.components[0].component.iniEntries.push_back({0, "#Windows#\\win.ini", "s", "k", "v"});
  ASSERT_TRUE(MakePackage(in, dir / "setup"));
  CPackage package;
  Status s = package.Load(dir / "setup");
  EXPECT_TRUE(s) << s.Message();

  // "z#y#.ini" matches no file entry, so it is read as a path that holds the token #y#. It is INI
  // entry 3 because three entries were pushed before it.
  in.components[0].component.iniEntries.push_back({0, "z#y#.ini", "s", "k", "v"});
  std::vector<std::string> volumes;
  s = BuildPackage(TinyStub(), in, volumes);
  ASSERT_FALSE(s);
  EXPECT_NE(s.Message().find("component 0, INI entry 3 (record 0x1240): the destination \"z#y#.ini\" holds the token"),
            std::string::npos)
      << s.Message();
}

}  // namespace
