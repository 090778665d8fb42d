// The German and the English language library hold the same resources:
// every string number in both with the same format arguments, every dialog
// with the same controls, menus, accelerators and toolbars with the same
// commands, and every text number the code uses in both. A text added to
// one language and forgotten in the other fails here, not in front of a
// user.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tools/LanguageLibrary.h"
#include "tools/ResourceScripts.h"

namespace {

// The arguments a printf-style format reads, one word each: its length
// modifier and conversion ("d", "s", "ld", "u"); flags, widths and
// precisions do not change what is read and are left out.
std::vector<std::string> FormatArguments(std::string_view format) {
  std::vector<std::string> args;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0123456789.*").find(format[i]) != std::string_view::npos) {
      if (format[i] == '*') args.push_back("*");
      ++i;
    }
    std::string arg;
    while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) arg += format[i++];
    if (i < format.size()) arg += format[i];
    args.push_back(arg);
  }
  return args;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The controls of a dialog form: class and name of every widget whose name
// is a number (the control numbers the program finds them by).
std::set<std::string> DialogControls(std::string_view form) {
  static const std::regex widget(R"re(<widget\s+class="([^"]+)"\s+name="([0-9]+)")re");
  std::set<std::string> controls;
  std::string text(form);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), widget); it != std::sregex_iterator(); ++it)
    controls.insert((*it)[2].str() + " " + (*it)[1].str());
  return controls;
}

// A menu's shape: popups, separators and commands in order, without texts.
void MenuShape(const std::vector<MenuItem>& items, std::string& shape) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::kCommand: shape += std::to_string(item.command) + " "; break;
      case MenuItem::Kind::kSeparator: shape += "- "; break;
      case MenuItem::Kind::kPopup:
        shape += "( ";
        MenuShape(item.items, shape);
        shape += ") ";
        break;
    }
  }
}

// The text numbers the code names: the values of its text enums (TextId,
// CliText) and the numbers written straight into calls that load texts.
std::map<uint32_t, std::string> TextNumbersOfTheCode() {
  std::map<uint32_t, std::string> used;
  static const std::regex enumValue(R"re(\b(k\w+)\s*=\s*([0-9]+)\b)re");
  for (const char* header : {"talk/Messages.h", "cli/CliText.h"}) {
    std::string text = ReadTestFile(std::string(SENTRACK_SOURCE_DIR) + "/" + header);
    // Only the enums of texts: TextId and CliText.
    size_t from = text.find("enum TextId");
    if (from == std::string::npos) from = text.find("enum CliText");
    EXPECT_NE(from, std::string::npos) << header << " has no enum of texts";
    if (from == std::string::npos) continue;
    std::string body = text.substr(from, text.find("};", from) - from);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), enumValue); it != std::sregex_iterator(); ++it)
      used[uint32_t(std::stoul((*it)[2].str()))] = std::string(header) + ": " + (*it)[1].str();
  }
  static const std::regex literalCall(R"re(\b(String|Format|FormatString|ShowString)\(\s*([0-9]{3,5})\b)re");
  for (const char* folder : {"shell", "framework", "engine", "database", "DelvaneObjects", "settings", "cli", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SENTRACK_SOURCE_DIR) + "/" + folder)) {
      const std::string file = entry.path().string();
      if (!entry.is_regular_file() || !(file.ends_with(".cpp") || file.ends_with(".h"))) continue;
      std::string text = ReadTestFile(file);
      for (auto it = std::sregex_iterator(text.begin(), text.end(), literalCall); it != std::sregex_iterator(); ++it)
        used[uint32_t(std::stoul((*it)[2].str()))] = file.substr(std::string(SENTRACK_SOURCE_DIR).size() + 1);
    }
  }
  return used;
}

class LanguageDriftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [lib, name] : {std::pair{&m_german, kGermanLibraryFileName}, {&m_english, kEnglishLibraryFileName}}) {
      Status s = lib->Load(name);
      ASSERT_TRUE(s) << s.Message();
      ASSERT_TRUE(lib->ResourceStatus()) << name << ": " << lib->ResourceStatus().Message();
    }
  }
  static std::string_view Bytes(const CLanguageLibrary& lib, uint32_t type, uint32_t id) {
    std::string_view bytes;
    EXPECT_TRUE(lib.Resources().Find(type, id, bytes));
    return bytes;
  }
  CLanguageLibrary m_german;
  CLanguageLibrary m_english;
};

TEST_F(LanguageDriftTest, EveryResourceIsInBothLibraries) {
  for (uint32_t type : {RESOURCE_CURSOR, RESOURCE_BITMAP, RESOURCE_ICON, RESOURCE_MENU, RESOURCE_DIALOG,
                        RESOURCE_STRING, RESOURCE_ACCELERATOR, RESOURCE_RCDATA, RESOURCE_DLGINIT, RESOURCE_TOOLBAR,
                        RESOURCE_ANIMATION}) {
    std::vector<uint32_t> german = m_german.Resources().Numbers(type);
    std::vector<uint32_t> english = m_english.Resources().Numbers(type);
    for (uint32_t id : german)
      EXPECT_TRUE(m_english.Resources().Has(type, id)) << ResourceName(type, id) << " is missing in English";
    for (uint32_t id : english)
      EXPECT_TRUE(m_german.Resources().Has(type, id)) << ResourceName(type, id) << " is missing in German";
  }
}

TEST_F(LanguageDriftTest, TextsTakeTheSameArguments) {
  std::vector<uint32_t> numbers = m_german.Resources().Numbers(RESOURCE_STRING);
  ASSERT_GT(numbers.size(), 100u);
  for (uint32_t id : numbers) {
    std::string german, english;
    ASSERT_TRUE(m_german.LoadString(id, german));
    if (!m_english.LoadString(id, english)) continue;  // reported by EveryResourceIsInBothLibraries
    EXPECT_EQ(Joined(FormatArguments(english)), Joined(FormatArguments(german)))
        << "string " << id << "\n  German:  " << german << "\n  English: " << english;
  }
}

TEST_F(LanguageDriftTest, ArgumentsAreReadAsPrintfReadsThem) {
  const struct {
    const char* format;
    const char* args;
  } cases[] = {
      {"%d Datei%sgefunden", "d s"},
      {"100%% of %-10s in %5.2d", "s d"},
      {"%ld %lu %lld %hd %x %c", "ld lu lld hd x c"},
      {"%*d", "* d"},
      {"no arguments", ""},
      {"trailing %", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Joined(FormatArguments(c.format)), c.args) << c.format;
}

TEST_F(LanguageDriftTest, DialogsHaveTheSameControls) {
  for (uint32_t id : m_german.Resources().Numbers(RESOURCE_DIALOG)) {
    if (!m_english.Resources().Has(RESOURCE_DIALOG, id)) continue;
    std::set<std::string> german = DialogControls(Bytes(m_german, RESOURCE_DIALOG, id));
    std::set<std::string> english = DialogControls(Bytes(m_english, RESOURCE_DIALOG, id));
    EXPECT_FALSE(german.empty()) << "dialog " << id << " names no control by number";
    EXPECT_EQ(english, german) << "dialog " << id;
  }
}

TEST_F(LanguageDriftTest, MenusAcceleratorsAndToolbarsHaveTheSameCommands) {
  for (uint32_t id : m_german.Resources().Numbers(RESOURCE_MENU)) {
    if (!m_english.Resources().Has(RESOURCE_MENU, id)) continue;
    std::vector<MenuItem> german, english;
    ASSERT_TRUE(ParseMenuScript(Bytes(m_german, RESOURCE_MENU, id), "German menu", german));
    ASSERT_TRUE(ParseMenuScript(Bytes(m_english, RESOURCE_MENU, id), "English menu", english));
    std::string germanShape, englishShape;
    MenuShape(german, germanShape);
    MenuShape(english, englishShape);
    EXPECT_EQ(englishShape, germanShape) << "menu " << id;
  }
  for (uint32_t id : m_german.Resources().Numbers(RESOURCE_ACCELERATOR)) {
    if (!m_english.Resources().Has(RESOURCE_ACCELERATOR, id)) continue;
    std::vector<AcceleratorEntry> german, english;
    ASSERT_TRUE(ParseAcceleratorTable(Bytes(m_german, RESOURCE_ACCELERATOR, id), "German", german));
    ASSERT_TRUE(ParseAcceleratorTable(Bytes(m_english, RESOURCE_ACCELERATOR, id), "English", english));
    ASSERT_EQ(english.size(), german.size()) << "accelerators " << id;
    for (size_t i = 0; i < german.size(); ++i) {
      EXPECT_EQ(english[i].keys, german[i].keys) << "accelerators " << id << ", entry " << i;
      EXPECT_EQ(english[i].command, german[i].command) << "accelerators " << id << ", entry " << i;
    }
  }
  for (uint32_t id : m_german.Resources().Numbers(RESOURCE_TOOLBAR)) {
    if (!m_english.Resources().Has(RESOURCE_TOOLBAR, id)) continue;
    ToolbarLayout german, english;
    ASSERT_TRUE(ParseToolbarLayout(Bytes(m_german, RESOURCE_TOOLBAR, id), "German", german));
    ASSERT_TRUE(ParseToolbarLayout(Bytes(m_english, RESOURCE_TOOLBAR, id), "English", english));
    EXPECT_EQ(english.buttons, german.buttons) << "toolbar " << id;
  }
}

TEST_F(LanguageDriftTest, EnglishTextsHoldNoGerman) {
  // German letters, and German words that no English text holds: a text
  // copied from the German library and left untranslated.
  static const std::regex german(
      R"re((ä|ö|ü|Ä|Ö|Ü|ß|\b(Abbrechen|Datei|Dateien|nicht|Schnappschuss|Fehler|Weiter|Beenden|Hilfe|Datenbank|und|oder|wird|werden|Sie)\b))re");
  auto check = [&](uint32_t type, uint32_t id, std::string_view bytes) {
    std::string text(bytes);
    std::smatch found;
    if (std::regex_search(text, found, german))
      ADD_FAILURE() << ResourceName(type, id) << " of the English library holds \"" << found.str() << "\": " << text;
  };
  for (uint32_t id : m_english.Resources().Numbers(RESOURCE_STRING)) {
    std::string text;
    ASSERT_TRUE(m_english.LoadString(id, text));
    check(RESOURCE_STRING, id, text);
  }
  for (uint32_t type : {RESOURCE_DIALOG, RESOURCE_MENU, RESOURCE_DLGINIT})
    for (uint32_t id : m_english.Resources().Numbers(type)) check(type, id, Bytes(m_english, type, id));
}

TEST_F(LanguageDriftTest, EveryTextTheCodeUsesIsInBothLibraries) {
  std::map<uint32_t, std::string> used = TextNumbersOfTheCode();
  // Both enums and the calls with numbers were found.
  ASSERT_TRUE(used.count(kTextReallyCancel) && used.count(51000) && used.count(50024)) << used.size();
  for (const auto& [id, where] : used) {
    std::string text;
    EXPECT_TRUE(m_german.LoadString(id, text)) << "string " << id << " (" << where << ") is missing in German";
    EXPECT_TRUE(m_english.LoadString(id, text)) << "string " << id << " (" << where << ") is missing in English";
  }
}

}  // namespace
