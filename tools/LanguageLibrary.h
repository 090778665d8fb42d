// The program's side of the language library (lexpack.dll and its
// siblings): loading it by the file name the LanguageDLL setting holds, its
// one export, which names the language, and its resource table, from which
// every text, dialog, menu, toolbar and image of the windows is loaded.
//
// The export is looked up by its decorated name through the library's
// export directory (platform/ExportDirectory.h); the resources are the
// library's ResourceTable (platform/ResourceTable.h, described in
// doc/language-library.md). Plain C++: the core reads texts through this
// binding without Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HostFileSystem.h"
#include "platform/Library.h"
#include "platform/Resources.h"
#include "platform/Status.h"
#include "talk/Messages.h"

// The language libraries the program ships, beside the program; the German
// one keeps the name that LanguageDLL settings store.
constexpr char kGermanLibraryFileName[] = "lexpack.dll";
constexpr char kEnglishLibraryFileName[] = "lexpack-en.dll";

// The file name of a language's library (kGermanLibraryFileName, ...).
const char* LanguageLibraryFileName(Language language);
// The language library to load, as both programs choose it: the forced
// language when there is one (sentrack-cli --lang), else the LanguageDLL
// setting when it is set (not empty), else the library of the user's locale.
std::string ChooseLanguageLibrary(std::string_view languageDllSetting, const Language* forced = nullptr);
// The language whose texts a library holds, for the built-in texts
// (talk/Messages.h) that stand in for it: by its file name for the
// program's own libraries, else the user's language.
Language LanguageOfLibrary(std::string_view fileName);

class CLanguageLibrary {
 public:
  // The LanguageDLL setting's default.
  static constexpr const char* kDefaultFileName = kGermanLibraryFileName;
  // The decorated name of the export that names the language.
  static constexpr const char* kExportName = "?EnumerateLanguage@@YAHPADH@Z";
  // The buffer the export writes into, as every caller gives it.
  static constexpr int kNameBufferSize = 1024;

  // Loads the library (a bare name is looked for beside the program) and
  // attaches its resource table, freeing the library held before. Fails,
  // holding nothing, only when the file cannot be loaded as a library; a
  // library without a usable resource table loads, and ResourceStatus says
  // what is wrong with it.
  Status Load(const std::string& nameOrPath);
  void Free();
  bool IsLoaded() const { return m_library.IsLoaded(); }
  // The path the library was loaded from; empty when none is held.
  const std::string& Path() const { return m_library.Path(); }
  // The file name alone ("lexpack.dll"), as messages name the library.
  std::string FileName() const;

  // True when the library has the export that names its language.
  bool HasLanguageExport() const;
  // Calls that export with a zeroed buffer of kNameBufferSize bytes. NotFound
  // without the export; Corruption when it reports a failure or no name.
  Status LanguageName(std::string& name) const;

  // The library's resources; empty when it has none.
  const CResourceTable& Resources() const { return m_resources; }
  // Ok, or why the library's resource table could not be used.
  const Status& ResourceStatus() const { return m_resourceStatus; }
  // String id of the table; false when the library has none.
  bool LoadString(uint32_t id, std::string& text) const;
  // A text source for SetTextSource (talk/Messages.h) that reads this
  // library's string table; valid while this object lives and keeps the
  // library loaded.
  TextSource AsTextSource() const;

 private:
  CLibrary m_library;
  CResourceTable m_resources;
  Status m_resourceStatus;
};

// One language library found in a folder.
struct LanguageLibraryInfo {
  std::string fileName;      // "lexpack.dll"
  std::string languageName;  // "German"
};
// Every "*.dll" file in a host folder (letter case ignored) that loads and
// names its language through the export, in file name order. Libraries that
// cannot be loaded or lack the export are left out, and so is everything
// when the folder cannot be listed.
std::vector<LanguageLibraryInfo> FindLanguageLibraries(const std::string& hostDir,
                                                       CHostFileSystem& files = HostFileSystem());
