// Registry scripts: the registry changes of an installation written as a
// REGEDIT4 file, as the registry looked after the installation (the rows
// that added or modified a value) or before it (the rows that deleted or
// modified one). The registry categories' export command and the package
// builder both write through here.
//
// Each row gives its own key line, even when the row before has the same
// key, and ends with an empty line. Data texts are copied as the database
// stores them ("dword:...", "hex:...", quoted strings), with backslashes
// doubled and quotes inside escaped; keys are written unchanged.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderSubstitutions.h"  // EscapeRegistryText

class IProgressWindow;

// The data text of a row that has no state before, or none after, the
// installation.
constexpr char kNoPreData[] = "---NOPRE---";
constexpr char kNoPostData[] = "---NOPOST---";

// One registry row as a script needs it.
struct RegistryScriptRow {
  enum Kind { kAdded = 1, kModified = 2, kDeleted = 3 };
  int kind = kAdded;
  std::string key;        // full path, root key first
  std::string valueName;  // "" for a key without value; "@" or "" for the default value
  std::string preData;    // kNoPreData when the row has no state before
  std::string postData;   // kNoPostData when the row has no state after
};

// Rewrites an escaped value name or data text before it is written (the
// package builder's folder substitutions); it adds nothing around it.
using RegistryTextFilter = std::function<std::string(std::string_view)>;

enum class RegistryState { kBefore, kAfter };

// True when there are rows and the first one has a state before (after) the
// installation.
bool HasPreState(const std::vector<RegistryScriptRow>& rows);
bool HasPostState(const std::vector<RegistryScriptRow>& rows);

// Appends the script of the rows in one state to out: "REGEDIT4", then per
// row of the state's kinds its key line and value line, lines ending with
// CR LF. progress, when given, gets the range 0..rows and one step per row;
// filter, when given, sees every escaped name and data text.
void WriteRegistryScript(std::string& out, const std::vector<RegistryScriptRow>& rows, RegistryState state,
                         IProgressWindow* progress = nullptr, const RegistryTextFilter& filter = {});
