// Building a Packlet from the window program (command 32809 of the explorer
// window and the control panel's button): the save dialog, then the build
// (DelvaneObjects/PackletBuilder.h) with the progress window and the
// options sheet, which holds the kit options (dialog 168) and the folder
// substitutions (dialog 169) under the caption "Optionen", without Apply.
//
// Kit options: ticking the automatic installation chooses overwrite mode 3
// and disables the two modes that ask (0 and 1); clearing it enables them
// again. Forcing a restart and never restarting exclude each other: ticking
// one clears and disables the other. Substitutions: ticking "Allow
// "Relocation"" builds the machine's table and lists its folders; clearing
// it empties the list and writes every path as recorded.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

#include "framework/PropertySheet.h"
#include "packlet/PackletLists.h"
#include "platform/FolderSubstitutions.h"

class CDelvaneDBDoc;
class CFileSystem;
class CPrefix;
class CRegistry;
class CSettings;
class IMessageBox;

// The controls of the two pages.
constexpr uint32_t kIdKitAutomatic = 1150;
constexpr uint32_t kIdKitForceRestart = 1151;
constexpr uint32_t kIdKitNeverRestart = 1152;
constexpr uint32_t kIdKitModes = 1153;
constexpr uint32_t kIdKitMode0 = 1154;  // ... 1158 for mode 4
constexpr uint32_t kIdAllowRelocation = 1160;
constexpr uint32_t kIdSubstitutionList = 1161;

// The options sheet, filled from and into a builder's options.
class CPackletOptionsSheet : public CPropertySheet {
 public:
  CPackletOptionsSheet(CRegistry& registry, CFileSystem& files, IMessageBox& messages, QWidget* parent = nullptr);
  // Shows the sheet; true on OK with the choices in options and
  // substitutions.
  bool Ask(KitOptions& options, CFolderSubstitutions& substitutions);

  KitOptions m_options;
  CFolderSubstitutions m_substitutions;
  CRegistry& m_registry;
  CFileSystem& m_files;
  IMessageBox& m_messages;
};

// What a build from the window program needs of the machine.
struct PackletBuildMachine {
  const CPrefix& prefix;
  CRegistry& registry;
  CFileSystem& files;
  CSettings& settings;
  IMessageBox& messages;
};

// Builds the Packlet of installation instnum (called name) of doc: asks for
// the file (in the settings' PackletDir), then builds it.
void RunPackletBuild(QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, const std::string& name,
                     const PackletBuildMachine& machine);
