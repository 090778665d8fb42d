// The package's dialog templates: the in-memory template format of Windows
// dialogs, both the classic layout and the extended one (version 1,
// signature 0xFFFF). Coordinates are dialog units; texts are UTF-16 in the
// template and UTF-8 here. Every length and offset is checked against the
// bytes, so a damaged template fails with the offset and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

// Window styles the pages look at.
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsVScroll = 0x00200000;
inline constexpr uint32_t kDsSetFont = 0x40;

// The standard control classes, by their numbers in a template.
enum class ControlClass { kButton, kEdit, kStatic, kListBox, kScrollBar, kComboBox, kNamed };

// A name or a number, as the template stores menus, classes and titles.
struct TemplateName {
  bool isNumber = false;
  uint16_t number = 0;
  std::string text;
};

struct DialogItem {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  ControlClass kind = ControlClass::kNamed;
  std::string className;  // the class name for kNamed (e.g. "msctls_progress32")
  TemplateName title;     // a number is a resource (an icon or bitmap)
  std::string extra;      // creation data
  size_t offset = 0;      // where the item starts in the template
};

struct DialogTemplate {
  bool extended = false;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  TemplateName menu;
  TemplateName className;
  std::string title;
  // The font (when the style has DS_SETFONT).
  uint16_t pointSize = 0;
  uint16_t weight = 400;
  bool italic = false;
  std::string face;
  std::vector<DialogItem> items;

  // The item with the id, or null.
  const DialogItem* Item(uint32_t id) const;
};

// Reads a template. Corruption naming the offset when a field, a text or an
// item runs past the bytes, or when the template announces more than 1000
// items.
Status ParseDialogTemplate(std::string_view bytes, DialogTemplate& out);
