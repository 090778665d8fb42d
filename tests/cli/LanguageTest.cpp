// sentrack-cli speaks the language the window program would: --lang over
// the LanguageDLL setting over the locale; its help and its usage mistakes
// in that language too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/CliPrefixTest.h"

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class CliLanguageTest : public CCliPrefixTest {
 protected:
  // The locale of the user, with nothing else set.
  void Locale(const char* lang) {
    m_env.Unset("LC_ALL");
    m_env.Unset("LC_MESSAGES");
    m_env.Set("LANG", lang);
  }
};

TEST_F(CliLanguageTest, HelpInEitherLanguage) {
  const struct {
    std::vector<std::string> args;
    const char* starts;
    std::vector<const char*> holds;
  } cases[] = {
      {{"--lang", "en", "--help"}, "Usage: sentrack-cli [--prefix DIR] [--lang de|en] COMMAND", {"Options:", "Commands:", "Exit status:"}},
      {{"--lang", "de", "--help"}, "Aufruf: sentrack-cli [--prefix VERZ] [--lang de|en] BEFEHL", {"Optionen:", "Befehle:", "Rückgabewert:"}},
      {{"--lang=de", "-h"}, "Aufruf: sentrack-cli", {"Befehle:"}},
      // A command's own help, not the program's.
      {{"--lang", "en", "list", "--help"}, "Usage: sentrack-cli list [--db FILE] [--yes]", {"Options:", "--db FILE"}},
      {{"--lang", "de", "list", "--help"}, "Aufruf: sentrack-cli list [--db DATEI] [--yes]", {"Optionen:", "--db DATEI"}},
      {{"list", "--help", "--lang", "de"}, "Aufruf: sentrack-cli list", {}},
      {{"--lang", "de", "reg", "add", "--help"}, "Aufruf: sentrack-cli reg add", {}},
  };
  for (const auto& c : cases) {
    CliRun r = Cli(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_TRUE(StartsWith(r.out, c.starts)) << what << "\n" << r.out;
    for (const char* part : c.holds) EXPECT_NE(r.out.find(part), std::string::npos) << what << ": " << part;
    EXPECT_EQ(r.err, "") << what;
  }
}

TEST_F(CliLanguageTest, TheLocaleChoosesWithoutLang) {
  const struct {
    const char* lang;
    const char* usage;
  } cases[] = {
      {"de_DE.UTF-8", "Aufruf:"}, {"de_AT", "Aufruf:"}, {"C.UTF-8", "Usage:"}, {"en_US.UTF-8", "Usage:"}, {"fr_FR.UTF-8", "Usage:"},
  };
  for (const auto& c : cases) {
    Locale(c.lang);
    CliRun r = Run({"--help"});
    EXPECT_TRUE(StartsWith(r.out, c.usage)) << c.lang << "\n" << r.out;
  }
  // LC_ALL before LANG, as the C library reads them.
  Locale("C.UTF-8");
  m_env.Set("LC_ALL", "de_DE.UTF-8");
  EXPECT_TRUE(StartsWith(Run({"--help"}).out, "Aufruf:"));
  // --lang before the locale.
  EXPECT_TRUE(StartsWith(Run({"--lang", "en", "--help"}).out, "Usage:"));
}

TEST_F(CliLanguageTest, TheSettingChoosesOverTheLocaleAndLangOverTheSetting) {
  Locale("de_DE.UTF-8");
  const std::string settings = "HKCU\\Software\\Quorvel\\DV Engine\\Settings";
  ASSERT_EQ(Run({"reg", "add", settings, "/v", "LanguageDLL", "/d", "lexpack-en.dll", "/f"}).status, 0);
  EXPECT_TRUE(StartsWith(Run({"--help"}).out, "Usage:"));
  EXPECT_TRUE(StartsWith(Run({"--lang", "de", "--help"}).out, "Aufruf:"));
  // An empty setting is no setting.
  ASSERT_EQ(Run({"reg", "add", settings, "/v", "LanguageDLL", "/d", "", "/f"}).status, 0);
  EXPECT_TRUE(StartsWith(Run({"--help"}).out, "Aufruf:"));
}

TEST_F(CliLanguageTest, AnUnknownLanguageIsAUsageMistake) {
  const struct {
    const char* lang;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"C.UTF-8", {"--lang", "xx", "machine"}, "--lang takes de or en, not \"xx\""},
      {"C.UTF-8", {"--lang=", "machine"}, "--lang takes de or en, not \""},
      {"C.UTF-8", {"--lang", "DE", "list"}, "--lang takes de or en, not \"DE\""},
      // Said in the language of the locale, since the one asked for is none.
      {"de_DE.UTF-8", {"--lang", "fr", "machine"}, "--lang nimmt de oder en, nicht \"fr\""},
      {"C.UTF-8", {"machine", "--lang"}, "--lang"},
  };
  for (const auto& c : cases) {
    Locale(c.lang);
    CliRun r = Run(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << what << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
}

}  // namespace
