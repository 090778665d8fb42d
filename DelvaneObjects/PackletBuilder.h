// Building a Packlet of one recorded installation: the stub (resource EXE
// 303 of the program), then an archive of the installation's files and its
// list files (doc/packlet-format.md), written to a temporary file beside
// the package and renamed over it only once it is complete, so a cancelled
// or failed build leaves an existing package as it was.
//
// The build talks to the user through a message box and a progress window
// (Qt's, the terminal's or a test's) and asks for the kit options and the
// folder substitutions through an options sheet, which the window program
// shows as a property sheet and sentrack-cli fills from its command line.
// Every failure is said (text 50500 with the reason), and the final
// message 50114 only after a build without one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "packlet/PackletLists.h"
#include "platform/Status.h"

class CDelvaneDBDoc;
class CFileSystem;
class CFolderSubstitutions;
class CHostFileSystem;
class CRegistry;
class IMessageBox;
class IProgressWindow;

// The texts of the build.
enum PackletBuildText : uint32_t {
  kTextPackletNoWorkDir = 50106,      // %s = the temporary folder
  kTextPackletSpaceNeeded = 50108,
  kTextPackletLowSpace = 50110,       // %s = the shortfall (50502): continue anyway?
  kTextPackletTitle = 50111,
  kTextPackletCompressing = 50112,    // the file's path follows
  kTextPackletNotRemoved = 50113,
  kTextPackletComplete = 50114,
  kTextPackletLoadingInfo = 50170,
  kTextPackletLoadingAdded = 50171,
  kTextPackletLoadingDeleted = 50172,
  kTextPackletLoadingModified = 50173,
  kTextPackletLoadingRegistry = 50174,
  kTextPackletInitializing = 50178,
  kTextPackletSavingVersion = 50179,
  kTextPackletSavingDirs = 50180,
  kTextPackletSavingDeletedReg = 50181,
  kTextPackletSavingDeletedFiles = 50182,
  kTextPackletSavingRegistry = 50183,
  kTextPackletSavingIni = 50184,
  kTextPackletSavingFiles = 50185,
  kTextPackletClosing = 50186,
  kTextPackletOptions = 50193,        // the options sheet's caption
  kTextPackletFailed = 50500,         // %s = package, reason: not built, an existing one stays
  kTextPackletShortfall = 50502,      // %s = folder, the shortfall in KB
  kTextPackletTabInName = 50503,      // %s = the file's path
  kTextPackletCodePage = 50504,       // %s = entry, character; %d = code page
  kTextPackletFileUnreadable = 50505, // %s = the file's path, reason
  kTextPackletNoStub = 50506,         // %s = reason: the program carries no stub
  kTextPackletSuffix = 50507,         // ".exe", appended to an installation's name
};

// The options sheet: fills the options and the substitution table (built
// for the machine when relocation is allowed) and says whether the user
// confirmed.
using PackletOptionsSheet = std::function<bool(KitOptions& options, CFolderSubstitutions& substitutions)>;

// The stub the program carries (resource EXE 303 of its built-in table).
Status FindPackletStub(std::string_view& stub);

class CPackletBuilder {
 public:
  // The installation instnum of an open install database, recorded on the
  // machine whose files and registry are given.
  CPackletBuilder(CDelvaneDBDoc& doc, int32_t instnum, CFileSystem& files, CRegistry& registry, CHostFileSystem& host,
                  IMessageBox& messages, IProgressWindow& progress);

  // Another stub than the program's (tests).
  void SetStub(std::string_view stub) { m_stub = stub; m_haveStub = true; }
  void SetOptionsSheet(PackletOptionsSheet sheet) { m_sheet = std::move(sheet); }
  // Where the work directory is made (default: TMPDIR, else /tmp).
  void SetTempDirectory(std::string dir) { m_tempDir = std::move(dir); }

  // Builds the package at packagePath, a host path. Ok after a complete
  // build (50114 shown); Cancelled when the user stopped it (nothing
  // shown); otherwise the failure, which was shown (Status::WasShown).
  Status Build(const std::string& packagePath);

  // The file name proposed for the installation's package: its name with
  // ".exe" (characters a file name cannot hold replaced by "_").
  static std::string ProposedName(std::string_view installationName);

 private:
  struct Run;
  Status Fail(const std::string& packagePath, const Status& why);

  CDelvaneDBDoc& m_doc;
  int32_t m_instnum;
  CFileSystem& m_files;
  CRegistry& m_registry;
  CHostFileSystem& m_host;
  IMessageBox& m_messages;
  IProgressWindow& m_progress;
  PackletOptionsSheet m_sheet;
  std::string_view m_stub;
  bool m_haveStub = false;
  std::string m_tempDir;
};
