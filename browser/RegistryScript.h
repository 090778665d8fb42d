// Registry scripts (doc/registry-script.md): the registry changes of an
// installation written as a REGEDIT4 file, as the registry looked after
// the installation (the rows that added or modified a value) or before it
// (the rows that deleted or modified one). The registry categories' export
// command, sentrack-cli's export-reg and the package builder all write
// through here.
//
// Each row gives its own key line, even when the row before has the same
// key, and ends with an empty line. What a row writes is what regedit reads
// back as the same key, value name, type and data:
// - Keys are written as they are (the format has no escapes in key lines);
//   a key holding a line break is refused.
// - Value names have every backslash and double quote escaped; a name
//   holding a line break is refused.
// - A stored string ("...") has its backslashes and inner quotes escaped;
//   one holding a line break is written in its hex(1) form instead.
// - REG_EXPAND_SZ and REG_MULTI_SZ data (stored as hex(2):/hex(7): bytes of
//   UTF-8 text) are written as the bytes of the script's code page, each
//   string with its terminating zero and a list with one more.
// - A named value whose stored text is empty (a REG_NONE without data)
//   keeps its type as hex(0):; "dword:" and other hex forms pass as stored.
// Text is written in the script's code page: the machine's ANSI code page
// for a file that regedit reads (a character the code page cannot hold is
// refused, naming the value), UTF-8 for a package's script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FolderSubstitutions.h"  // EscapeRegistryText
#include "platform/Status.h"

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

// Rewrites a text before it is written (the folder substitutions); it adds
// nothing around it. It sees every value name and data text as the script
// carries it, escaped ("@", "\"C:\\\\Program Files\""), except data that is
// written as bytes (REG_EXPAND_SZ, REG_MULTI_SZ, a string with a line
// break): of those it sees each string as it is, before it is encoded.
using RegistryTextFilter = std::function<std::string(std::string_view)>;

enum class RegistryState { kBefore, kAfter };

struct RegistryScriptOptions {
  // The code page of the script's text (see above).
  uint32_t codePage = kCodePageUtf8;
  // Given the range 0..rows and one step per row.
  IProgressWindow* progress = nullptr;
  RegistryTextFilter filter;
};

// True when there are rows and the first one has a state before (after) the
// installation.
bool HasPreState(const std::vector<RegistryScriptRow>& rows);
bool HasPostState(const std::vector<RegistryScriptRow>& rows);

// Appends the script of the rows in one state to out: "REGEDIT4", then per
// row of the state's kinds its key line and value line, lines ending with
// CR LF. InvalidArgument, with a message for the user naming the key or
// value, for a row the script cannot carry (out is then unchanged);
// NotSupported when the code page is unknown.
Status WriteRegistryScript(std::string& out, const std::vector<RegistryScriptRow>& rows, RegistryState state,
                           const RegistryScriptOptions& options = {});

// The number of rows a state writes.
size_t CountRegistryScriptRows(const std::vector<RegistryScriptRow>& rows, RegistryState state);
