// Which language library the programs load: the LanguageDLL setting when
// set, sentrack-cli's --lang over everything, else the user's locale from
// LC_ALL, LC_MESSAGES and LANG in that order.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/engine/CoreTestUtil.h"
#include "tools/LanguageLibrary.h"

namespace {

// Sets the three locale variables for one test (nullptr: not set) and puts
// the old values back.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* all, const char* messages, const char* lang) {
    const std::pair<const char*, const char*> values[] = {{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
    for (const auto& [name, value] : values) {
      if (value) m_env.Set(name, value);
      else m_env.Unset(name);
    }
  }

 private:
  CEnvGuard m_env;
};

const char* Name(Language language) { return language == Language::kGerman ? "German" : "English"; }

TEST(LanguageChoiceTest, LanguageOfALocaleName) {
  const struct {
    const char* locale;
    Language language;
  } cases[] = {
      {"de", Language::kGerman},          {"de_DE.UTF-8", Language::kGerman},  {"de_AT", Language::kGerman},
      {"de_CH.ISO-8859-1", Language::kGerman}, {"de@euro", Language::kGerman}, {"de.UTF-8", Language::kGerman},
      {"C", Language::kEnglish},          {"POSIX", Language::kEnglish},       {"C.UTF-8", Language::kEnglish},
      {"en_US.UTF-8", Language::kEnglish}, {"fr_FR", Language::kEnglish},     {"", Language::kEnglish},
      // Only the language code "de" is German: ISO 639-2 names are no
      // locale names, and "del" is another language.
      {"deu", Language::kEnglish},        {"del_US", Language::kEnglish},      {"DE_de", Language::kEnglish},
      {"d", Language::kEnglish},
  };
  for (const auto& c : cases) EXPECT_STREQ(Name(LanguageOfLocale(c.locale)), Name(c.language)) << '"' << c.locale << '"';
}

TEST(LanguageChoiceTest, LcAllBeforeLcMessagesBeforeLang) {
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    Language language;
  } cases[] = {
      {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::kGerman},
      {"C", "de_DE.UTF-8", "de_DE.UTF-8", Language::kEnglish},
      {nullptr, "de_DE.UTF-8", "C.UTF-8", Language::kGerman},
      {nullptr, "en_GB.UTF-8", "de_DE.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "de_AT.UTF-8", Language::kGerman},
      // A variable set to nothing counts as not set.
      {"", "", "de_DE.UTF-8", Language::kGerman},
      {"", nullptr, "", Language::kEnglish},
      {nullptr, nullptr, nullptr, Language::kEnglish},
  };
  for (const auto& c : cases) {
    LocaleEnvironment env(c.all, c.messages, c.lang);
    EXPECT_STREQ(Name(UserLanguage()), Name(c.language))
        << "LC_ALL=" << (c.all ? c.all : "(unset)") << " LC_MESSAGES=" << (c.messages ? c.messages : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

TEST(LanguageChoiceTest, ForcedLanguageThenSettingThenLocale) {
  LocaleEnvironment german(nullptr, nullptr, "de_DE.UTF-8");
  const Language english = Language::kEnglish;
  const Language deutsch = Language::kGerman;
  // Nothing set: the locale's.
  EXPECT_EQ(ChooseLanguageLibrary(""), "lexpack.dll");
  // The setting over the locale, whatever it names.
  EXPECT_EQ(ChooseLanguageLibrary("lexpack-en.dll"), "lexpack-en.dll");
  EXPECT_EQ(ChooseLanguageLibrary("/opt/langs/mine.dll"), "/opt/langs/mine.dll");
  // A forced language over both.
  EXPECT_EQ(ChooseLanguageLibrary("lexpack.dll", &english), "lexpack-en.dll");
  EXPECT_EQ(ChooseLanguageLibrary("", &deutsch), "lexpack.dll");
  {
    LocaleEnvironment plain("C", nullptr, nullptr);
    EXPECT_EQ(ChooseLanguageLibrary(""), "lexpack-en.dll");
    EXPECT_EQ(ChooseLanguageLibrary("", &deutsch), "lexpack.dll");
  }

  // The built-in texts that stand in for a library speak its language; a
  // library of someone else's speaks the user's.
  EXPECT_STREQ(Name(LanguageOfLibrary("lexpack-en.dll")), "English");
  EXPECT_STREQ(Name(LanguageOfLibrary("/usr/lib/sentrack/lexpack.dll")), "German");
  EXPECT_STREQ(Name(LanguageOfLibrary("mine.dll")), "German");
  LocaleEnvironment plain("C", nullptr, nullptr);
  EXPECT_STREQ(Name(LanguageOfLibrary("mine.dll")), "English");
}

TEST(LanguageChoiceTest, LanguageCodes) {
  Language language = Language::kGerman;
  EXPECT_TRUE(ParseLanguageCode("en", language));
  EXPECT_EQ(language, Language::kEnglish);
  EXPECT_TRUE(ParseLanguageCode("de", language));
  EXPECT_EQ(language, Language::kGerman);
  for (const char* bad : {"", "xx", "DE", "de_DE", "german", "e"}) {
    language = Language::kEnglish;
    EXPECT_FALSE(ParseLanguageCode(bad, language)) << bad;
    EXPECT_EQ(language, Language::kEnglish) << bad;
  }
}

}  // namespace
