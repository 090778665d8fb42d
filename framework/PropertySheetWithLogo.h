// A property sheet with a logo: the logo text drawn engraved, twice on one
// line in bold italic Arial 24 pixels high, in the strip beside the sheet's
// buttons (the configuration sheet and the installation wizard).
#pragma once

#include <QFont>
#include <QString>

#include "framework/PropertySheet.h"

class CPropertySheetWithLogo : public CPropertySheet {
 public:
  CPropertySheetWithLogo(const QString& caption, const QString& logo, QWidget* parent = nullptr);
  const QString& Logo() const { return m_logo; }
  // Where the logo is drawn: at the height of OK (wizard: Cancel), from the
  // left edge of the pages (wizard: 14 pixels from the sheet's edge) to
  // that button. Empty before the buttons exist.
  QRect LogoStrip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_logo;
  QFont m_font;
};
