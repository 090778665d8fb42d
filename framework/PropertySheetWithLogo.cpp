/*
 * Draws a logo text into the empty strip beside the buttons of a property sheet, in a form that
 * looks engraved. LogoStrip finds the strip from the geometry of the OK button, or of Cancel in a
 * wizard, and paintEvent draws the text there after the sheet has painted itself.
 */
#include "framework/PropertySheetWithLogo.h"

#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include "framework/Dialog.h"

namespace {
constexpr int kWizardLogoLeft = 14;
constexpr int kLogoHeight = 24;
}  // namespace

CPropertySheetWithLogo::CPropertySheetWithLogo(const QString& caption, const QString& logo, QWidget* parent)
    : CPropertySheet(caption, parent), m_logo(logo), m_font("Arial") {
  m_font.setPixelSize(kLogoHeight);
  m_font.setBold(true);
  m_font.setItalic(true);
}

QRect CPropertySheetWithLogo::LogoStrip() const {
  QPushButton* anchor = Button(IsWizard() ? kIdCancel : kIdOk);
  // A button that is hidden, or not made yet, gives an empty strip, and nothing is drawn.
  if (!anchor || !anchor->isVisible()) return QRect();
  QRect button = anchor->geometry();
  int left = kWizardLogoLeft;
  if (!IsWizard())
    if (auto* tabs = findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly)) left = tabs->geometry().left();
  // Example: tabs starting at x 11 and OK at x 200, y 300, 23 high give the rectangle 11, 300, 189
  // wide, 23 high; an OK button at or left of the start leaves no room.
  if (button.left() <= left) return QRect();
  return QRect(left, button.top(), button.left() - left, button.height());
}

void CPropertySheetWithLogo::paintEvent(QPaintEvent* event) {
  // The base paint comes first, so the logo lies on top of it.
  CPropertySheet::paintEvent(event);
  QRect strip = LogoStrip();
  if (strip.isEmpty() || m_logo.isEmpty()) return;
  QPainter painter(this);
  painter.setFont(m_font);
  // Highlight one pixel right and down, then the shadow over it: engraved.
  painter.setPen(palette().color(QPalette::Light));
  painter.drawText(strip.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_logo);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawText(strip, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_logo);
}
