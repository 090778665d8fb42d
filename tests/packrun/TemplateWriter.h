// Writes dialog templates for the tests: the classic layout or the extended
// one, with a font and controls of the standard classes (by number) or of a
// named class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteIo.h"
#include "platform/Utf16.h"

struct TemplateControl {
  uint32_t id = 0;
  uint16_t classNumber = 0x82;  // 0 for the class name below
  std::string className;
  std::string text;
  int16_t x = 0, y = 0, cx = 40, cy = 10;
  uint32_t style = 0x10000000;  // visible
  std::string extra;
};

struct TemplateDialog {
  bool extended = false;
  uint32_t style = 0x40 | 0x80000000;  // a font; a pop-up
  int16_t x = 0, y = 0, cx = 200, cy = 120;
  std::string title;
  uint16_t pointSize = 8;
  std::string face = "MS Sans Serif";
  std::vector<TemplateControl> controls;
};

inline void PutTemplateText(std::string& out, const std::string& text) {
  std::u16string units;
  Utf8ToUtf16(text, units);
  for (char16_t u : units) PutLe16(out, uint16_t(u));
  PutLe16(out, 0);
}

inline std::string WriteTemplate(const TemplateDialog& d) {
  std::string out;
  if (d.extended) {
    PutLe16(out, 1);
    PutLe16(out, 0xFFFF);
    PutLe32(out, 0);  // help id
    PutLe32(out, 0);  // extended style
    PutLe32(out, d.style);
  } else {
    PutLe32(out, d.style);
    PutLe32(out, 0);
  }
  PutLe16(out, uint16_t(d.controls.size()));
  for (int16_t v : {d.x, d.y, d.cx, d.cy}) PutLe16(out, uint16_t(v));
  PutLe16(out, 0);  // no menu
  PutLe16(out, 0);  // the standard class
  PutTemplateText(out, d.title);
  if (d.style & 0x40) {
    PutLe16(out, d.pointSize);
    if (d.extended) {
      PutLe16(out, 400);
      out.push_back(0);
      out.push_back(1);
    }
    PutTemplateText(out, d.face);
  }
  for (const TemplateControl& c : d.controls) {
    while (out.size() % 4) out.push_back(0);
    if (d.extended) {
      PutLe32(out, 0);
      PutLe32(out, 0);
      PutLe32(out, c.style);
    } else {
      PutLe32(out, c.style);
      PutLe32(out, 0);
    }
    for (int16_t v : {c.x, c.y, c.cx, c.cy}) PutLe16(out, uint16_t(v));
    if (d.extended) PutLe32(out, c.id);
    else PutLe16(out, uint16_t(c.id));
    if (c.classNumber) {
      PutLe16(out, 0xFFFF);
      PutLe16(out, c.classNumber);
    } else {
      PutTemplateText(out, c.className);
    }
    PutTemplateText(out, c.text);
    PutLe16(out, uint16_t(c.extra.size()));
    out += c.extra;
  }
  return out;
}
