// Readers of the text resources of a language library: menu scripts,
// accelerator tables and toolbar layouts (doc/language-library.md). Each
// reader refuses damaged input with a message that names the resource and
// the line, and leaves its output empty then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

// Command numbers are 16-bit, as window commands are.
constexpr uint32_t kMaxCommandId = 0xFFFF;

struct MenuItem {
  enum class Kind { kCommand, kSeparator, kPopup };
  Kind kind = Kind::kCommand;
  uint32_t command = 0;  // kCommand only
  std::string text;      // label, "&" before the mnemonic, "\t" before the key text
  std::vector<MenuItem> items;  // kPopup only
};

// A menu script: POPUP "text" ... END, ITEM number "text", SEPARATOR, "#"
// comments. origin names the resource in messages ("lexpack.dll, menu 128").
// Popups nest at most 8 deep; a script holds at most 4096 items.
Status ParseMenuScript(std::string_view script, const std::string& origin, std::vector<MenuItem>& menu);

struct AcceleratorEntry {
  std::string keys;  // a key sequence in Qt's portable form ("Ctrl+N")
  uint32_t command = 0;
};
// An accelerator table: one "KEYS COMMAND" a line.
Status ParseAcceleratorTable(std::string_view table, const std::string& origin,
                             std::vector<AcceleratorEntry>& entries);

struct ToolbarLayout {
  int imageWidth = 0;
  int imageHeight = 0;
  std::vector<uint32_t> buttons;  // commands in order; 0 stands for a separator
  // How many buttons take an image (separators do not).
  int ImageCount() const;
};
// A toolbar layout: "SIZE w h" first (1 to 256 pixels), then BUTTON number
// and SEPARATOR lines.
Status ParseToolbarLayout(std::string_view layout, const std::string& origin, ToolbarLayout& toolbar);
