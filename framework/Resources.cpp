/*
 * Turns resource-table bytes into Qt objects, asking the language table first and the program
 * table second, so a language entry overrides the program's. Find is the single lookup behind
 * images, forms, menus, accelerators and toolbars, while LoadString does its own two-table search
 * and then falls back to LoadText. LoadForm reads form XML through QUiLoader and then
 * ApplyResourceProperties resolves the resourceBitmap, resourceIcon and resourceAnimation
 * properties through the same tables. Every failure travels as a Status whose text comes from
 * Describe, naming the source and the resource; the tables must be set on the Get() instance
 * before anything is loaded.
 */
#include "framework/Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPalette>
#include <QUiLoader>
#include <QVariant>
#include <QWidget>

#include "framework/AnimateCtrl.h"

namespace {

// A frame count or interval from an animation's text chunk; 0 when the
// text is no number in range.
int ChunkNumber(const QImage& image, const char* key, int max) {
  // Rejects text that is no integer, zero, negatives and anything above max: "80" with max 10000
  // gives 80, while "0" or "abc" gives 0.
  bool ok = false;
  int value = image.text(key).toInt(&ok);
  return ok && value > 0 && value <= max ? value : 0;
}

// The number a resource property holds; 0 when absent or no number.
uint32_t PropertyNumber(const QWidget* w, const char* name, bool& present) {
  // present is set whenever the property exists, even with a bad value, so callers can tell "not
  // set" from "set to no positive number" ("-3" gives present true and 0).
  QVariant v = w->property(name);
  present = v.isValid();
  bool ok = false;
  int n = v.toInt(&ok);
  return ok && n > 0 ? uint32_t(n) : 0;
}

}  // namespace

CResources& CResources::Get() {
  // A function-local static: built on the first call and shared by every later one.
  static CResources resources;
  return resources;
}

std::string CResources::Describe(uint32_t type, uint32_t id) const {
  return SourceName() + ", " + ResourceName(type, id);
}

Status CResources::Find(uint32_t type, uint32_t id, std::string_view& bytes) const {
  // Cleared first so a caller sees an empty view on failure, whatever it passed in.
  bytes = {};
  if (m_language && m_language->Find(type, id, bytes)) return Status::Ok();
  if (m_program && m_program->Find(type, id, bytes)) return Status::Ok();
  return Status::NotFound(SourceName() + " has no " + ResourceName(type, id));
}

bool CResources::LoadString(uint32_t id, std::string& text) const {
  std::string_view bytes;
  // Does not go through Find, so a missing string produces no NotFound message and can still come
  // from the built-in texts.
  if ((m_language && m_language->Find(RESOURCE_STRING, id, bytes)) ||
      (m_program && m_program->Find(RESOURCE_STRING, id, bytes))) {
    text.assign(bytes.data(), bytes.size());
    return true;
  }
  return LoadText(id, text);
}

QString CResources::String(uint32_t id) const {
  std::string text;
  // For example, a missing 50141 shows as "[text 50141]" rather than an empty label.
  if (!LoadString(id, text)) return QString("[text %1]").arg(id);
  return QString::fromStdString(text);
}

QString CResources::Format(uint32_t id, std::initializer_list<MsgArg> args) const {
  std::string format;
  // Without a table format, FormatString gets the number and the arguments instead.
  if (!LoadString(id, format)) return QString::fromStdString(FormatString(id, args));
  return QString::fromStdString(FormatText(format, args));
}

Status CResources::LoadImage(uint32_t type, uint32_t id, QImage& image) const {
  image = QImage();
  std::string_view bytes;
  // Find's NotFound status goes back unchanged, and image stays null.
  if (Status s = Find(type, id, bytes); !s) return s;
  // The bytes are always decoded as PNG, whichever resource type they came from.
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG"))
    return Status::Corruption(Describe(type, id) + " is not a readable PNG image");
  return Status::Ok();
}

QPixmap CResources::Bitmap(uint32_t id) const {
  QImage image;
  // The Status decides the branch; Bitmap drops its message and returns a null pixmap.
  return LoadImage(RESOURCE_BITMAP, id, image) ? QPixmap::fromImage(image) : QPixmap();
}

QIcon CResources::Icon(uint32_t id) const {
  QImage image;
  return LoadImage(RESOURCE_ICON, id, image) ? QIcon(QPixmap::fromImage(image)) : QIcon();
}

Status CResources::LoadAnimation(uint32_t id, CAnimationFrames& animation) const {
  animation = CAnimationFrames();
  QImage strip;
  if (Status s = LoadImage(RESOURCE_ANIMATION, id, strip); !s) return s;
  int frames = ChunkNumber(strip, "Frames", 1000);
  int interval = ChunkNumber(strip, "Interval", 10000);
  // The frame count must divide the width exactly: a strip 1920 wide with Frames 16 yields frames
  // 120 wide, while 1900 is rejected.
  if (frames == 0 || interval == 0 || strip.width() % frames != 0)
    return Status::Corruption(Describe(RESOURCE_ANIMATION, id) +
                              " does not say how many frames it has and how fast they go, or its width is "
                              "no multiple of its frame count");
  int width = strip.width() / frames;
  CAnimationFrames out;
  out.intervalMs = interval;
  for (int i = 0; i < frames; ++i)
    out.frames.push_back(QPixmap::fromImage(strip.copy(i * width, 0, width, strip.height())));
  // Built in a local first, so on every failure the caller keeps the empty CAnimationFrames set
  // above.
  animation = std::move(out);
  return Status::Ok();
}

Status CResources::LoadForm(uint32_t id, QWidget* parent, QWidget*& form) const {
  form = nullptr;
  std::string_view bytes;
  if (Status s = Find(RESOURCE_DIALOG, id, bytes); !s) return s;
  // QBuffer reads from the QByteArray copy, opened read-only for QUiLoader.
  QByteArray data(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QUiLoader loader;
  // Passing parent makes the loaded top-level widget a child of parent.
  QWidget* widget = loader.load(&buffer, parent);
  if (!widget)
    return Status::Corruption(Describe(RESOURCE_DIALOG, id) + " cannot be read: " + loader.errorString().toStdString());
  if (Status s = ApplyResourceProperties(widget); !s) {
    // Deleted so that a form whose images failed does not stay behind under parent.
    delete widget;
    return Status::Corruption(Describe(RESOURCE_DIALOG, id) + ": " + s.Message());
  }
  form = widget;
  return Status::Ok();
}

Status CResources::ApplyResourceProperties(QWidget* root) const {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren does not include the root, so it is added first and its own properties are
  // applied too.
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    bool present = false;
    QString control = w->objectName();
    uint32_t bitmap = PropertyNumber(w, "resourceBitmap", present);
    // A property that is present but not a positive number fails here, as does one that names a
    // missing bitmap; the first failing control ends the whole walk.
    if (present) {
      QImage image;
      Status s = bitmap ? LoadImage(RESOURCE_BITMAP, bitmap, image)
                        : Status::InvalidArgument("its resourceBitmap is no bitmap number");
      if (!s) return Status::Corruption("control " + control.toStdString() + ": " + s.Message());
      QPixmap pixmap = QPixmap::fromImage(image);
      // Only buttons and labels take the image; other widget types ignore resourceBitmap.
      if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setIcon(QIcon(pixmap));
      else if (auto* label = qobject_cast<QLabel*>(w)) label->setPixmap(pixmap);
    }
    uint32_t icon = PropertyNumber(w, "resourceIcon", present);
    if (present) {
      QImage image;
      Status s = icon ? LoadImage(RESOURCE_ICON, icon, image)
                      : Status::InvalidArgument("its resourceIcon is no icon number");
      if (!s) return Status::Corruption("control " + control.toStdString() + ": " + s.Message());
      QPixmap pixmap = QPixmap::fromImage(image);
      if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setIcon(QIcon(pixmap));
      else if (auto* label = qobject_cast<QLabel*>(w))
        label->setPixmap(pixmap.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    uint32_t animation = PropertyNumber(w, "resourceAnimation", present);
    if (present) {
      auto* label = qobject_cast<QLabel*>(w);
      if (!label) return Status::Corruption("control " + control.toStdString() + " plays an animation but is no label");
      // The player is attached to the label before Open runs, so it already exists even when Open
      // fails.
      auto* player = new CAnimateCtrl(label);
      Status s = animation ? player->Open(animation)
                           : Status::InvalidArgument("its resourceAnimation is no animation number");
      if (!s) return Status::Corruption("control " + control.toStdString() + ": " + s.Message());
    }
  }
  return Status::Ok();
}

Status CResources::LoadMenu(uint32_t id, std::vector<MenuItem>& menu) const {
  menu.clear();
  std::string_view bytes;
  if (Status s = Find(RESOURCE_MENU, id, bytes); !s) return s;
  // Describe's text is passed on so the parser's messages name this menu.
  return ParseMenuScript(bytes, Describe(RESOURCE_MENU, id), menu);
}

Status CResources::LoadAccelerators(uint32_t id, std::vector<AcceleratorEntry>& table) const {
  table.clear();
  std::string_view bytes;
  if (Status s = Find(RESOURCE_ACCELERATOR, id, bytes); !s) return s;
  return ParseAcceleratorTable(bytes, Describe(RESOURCE_ACCELERATOR, id), table);
}

Status CResources::LoadToolbar(uint32_t id, ToolbarLayout& layout, std::vector<QPixmap>& images) const {
  layout = ToolbarLayout();
  images.clear();
  std::string_view bytes;
  if (Status s = Find(RESOURCE_TOOLBAR, id, bytes); !s) return s;
  ToolbarLayout read;
  if (Status s = ParseToolbarLayout(bytes, Describe(RESOURCE_TOOLBAR, id), read); !s) return s;
  QImage strip;
  // The button images come from the bitmap with the toolbar's own number, such as bitmap 3 for
  // toolbar 3.
  if (Status s = LoadImage(RESOURCE_BITMAP, id, strip); !s) return s;
  int count = read.ImageCount();
  // With 11 buttons of 20 by 20, the strip must be at least 220 wide and 20 tall; a wider strip is
  // accepted and its rest ignored.
  if (strip.width() < count * read.imageWidth || strip.height() < read.imageHeight)
    return Status::Corruption(Describe(RESOURCE_BITMAP, id) + " holds fewer images than toolbar " +
                              std::to_string(id) + " has buttons (" + std::to_string(count) + " of " +
                              std::to_string(read.imageWidth) + " by " + std::to_string(read.imageHeight) + ")");
  for (int i = 0; i < count; ++i)
    images.push_back(QPixmap::fromImage(strip.copy(i * read.imageWidth, 0, read.imageWidth, read.imageHeight)));
  // layout is only filled once the images are cut, so a failure leaves the default layout and no
  // images.
  layout = std::move(read);
  return Status::Ok();
}

void SetBackgroundTexture(QWidget* widget, const QPixmap& texture) {
  QPalette palette = widget->palette();
  // A null texture takes the application palette's Window brush for this widget, undoing an
  // earlier texture.
  if (texture.isNull()) palette.setBrush(QPalette::Window, QApplication::palette(widget).brush(QPalette::Window));
  else palette.setBrush(QPalette::Window, QBrush(texture));
  widget->setPalette(palette);
  // Without auto-fill the widget would not paint its Window brush, and the texture would not show.
  widget->setAutoFillBackground(true);
}
