// The resources of the windows as Qt objects: texts, images, animations,
// dialog forms, menus, accelerators and toolbars, loaded by number from the
// language library, else from the program's own table (formats:
// doc/language-library.md).
//
// A resource that is missing or damaged is reported with a message that
// names it and where it was looked for ("lexpack.dll has no dialog 152"),
// never with an empty window.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Resources.h"
#include "platform/Status.h"
#include "talk/Messages.h"
#include "tools/ResourceScripts.h"

class QWidget;

// The frames of an animation and the time between them.
struct CAnimationFrames {
  std::vector<QPixmap> frames;
  int intervalMs = 100;
};

class CResources {
 public:
  // The resources of this process.
  static CResources& Get();

  // The language library's table, asked first, and the library's file name
  // for messages; null for none. The table must stay valid while it is set.
  void SetLanguageTable(const CResourceTable* table, std::string name = "") {
    m_language = table;
    m_languageName = table && name.empty() ? table->Origin() : std::move(name);
  }
  // The program's own table, asked second; null for none.
  void SetProgramTable(const CResourceTable* table) { m_program = table; }
  const CResourceTable* LanguageTable() const { return m_language; }
  // How messages name the place resources come from ("lexpack.dll").
  std::string SourceName() const { return m_language ? m_languageName : std::string("the program"); }

  // The bytes of a resource. NotFound naming the language library (or the
  // program when no library is set) and the resource.
  Status Find(uint32_t type, uint32_t id, std::string_view& bytes) const;

  // Text n: the string tables, else the program's built-in texts
  // (talk/Messages.h); false when none has it.
  bool LoadString(uint32_t id, std::string& text) const;
  // Text n; "[text n]" when none has it.
  QString String(uint32_t id) const;
  // Text n formatted with the arguments.
  QString Format(uint32_t id, std::initializer_list<MsgArg> args) const;

  // A bitmap, icon or cursor as an image; Corruption when its bytes are no
  // readable image.
  Status LoadImage(uint32_t type, uint32_t id, QImage& image) const;
  // Bitmap n, or a null pixmap when it is missing or unreadable.
  QPixmap Bitmap(uint32_t id) const;
  // Icon n, or a null icon.
  QIcon Icon(uint32_t id) const;
  // Animation n: its frames, cut from the strip as its text chunks say.
  Status LoadAnimation(uint32_t id, CAnimationFrames& animation) const;

  // Dialog n as a widget (the form's top-level QWidget) under parent, with
  // the images its resource properties name applied. On failure form is null
  // and the status names the dialog and the reason.
  Status LoadForm(uint32_t id, QWidget* parent, QWidget*& form) const;

  // Menu, accelerator table and toolbar n, read from their scripts.
  Status LoadMenu(uint32_t id, std::vector<MenuItem>& menu) const;
  Status LoadAccelerators(uint32_t id, std::vector<AcceleratorEntry>& table) const;
  // The layout and one image per button (bitmap n cut into pieces).
  Status LoadToolbar(uint32_t id, ToolbarLayout& layout, std::vector<QPixmap>& images) const;

  // Applies the resource properties (resourceBitmap, resourceIcon,
  // resourceAnimation) of a widget and its children.
  Status ApplyResourceProperties(QWidget* root) const;

 private:
  // "lexpack.dll, menu 128": how messages name a resource.
  std::string Describe(uint32_t type, uint32_t id) const;

  const CResourceTable* m_language = nullptr;
  std::string m_languageName;
  const CResourceTable* m_program = nullptr;
};

// Shows a tiled bitmap as a widget's background (the control panel's and
// the property sheets' textures); a null pixmap restores the plain one.
void SetBackgroundTexture(QWidget* widget, const QPixmap& texture);
