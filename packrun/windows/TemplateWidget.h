// A widget made from a dialog template: its controls at their places in
// dialog units of the template's font, each reachable by its id.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

#include "packrun/DialogTemplate.h"

class CTemplateWidget : public QWidget {
 public:
  CTemplateWidget(const DialogTemplate& dialog, QWidget* parent);

  // The control with the id, or null.
  QWidget* Control(uint32_t id) const;
  // Sets the text of a label, button, field or list (nothing when missing).
  void SetText(uint32_t id, const std::string& text);
  std::string Text(uint32_t id) const;
  // The rectangle of a template area in pixels.
  QRect Area(int x, int y, int cx, int cy) const;
  const DialogTemplate& Template() const { return m_template; }

 private:
  QWidget* MakeControl(const DialogItem& item);

  DialogTemplate m_template;
  std::map<uint32_t, QWidget*> m_controls;
  int m_baseX = 6;
  int m_baseY = 13;
};
