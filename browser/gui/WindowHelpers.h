// Two helpers of the main window: the tiled background of its client area
// (CBMPMdiClient) and its icon in the desktop's notification area with a
// context menu (CSystemTray). The message box that can be switched off is
// the third helper (browser/SuppressibleMessage.h, with the check box of
// framework/QtMessageBox.h).
#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Status.h"

class CCommandActions;
class QMdiArea;
class QMenu;

// The background of an MDI client area: a solid colour when one is set,
// else a bitmap tiled from the area's top-left corner, else the area's own.
class CBMPMdiClient {
 public:
  explicit CBMPMdiClient(QMdiArea* area);

  // Tiles bitmap id of the program's resources (0: none). False when the
  // bitmap is missing (the background is then the area's own).
  bool SetTexture(uint32_t id);
  // Sets the solid colour (nullopt: none) and returns the previous one.
  std::optional<QColor> SetColor(std::optional<QColor> color);
  const QPixmap& Texture() const { return m_texture; }

 private:
  void Apply();

  QPointer<QMdiArea> m_area;
  QBrush m_default;
  QPixmap m_texture;
  std::optional<QColor> m_color;
};

// The icon in the notification area. Its context menu is menu n of the
// language library; a double click (or the desktop's single activation)
// sends the default item's command. Every operation but Create does nothing
// while the icon was never shown.
class CSystemTray : public QObject {
 public:
  using Sender = std::function<void(uint32_t command)>;

  // The menu's items send their commands through actions (the main
  // frame's); send carries out the default command.
  CSystemTray(CCommandActions& actions, Sender send, QObject* parent = nullptr);
  ~CSystemTray() override;

  // Makes the icon with its tip and context menu menuId (its first popup)
  // and shows it. False when the desktop has no notification area (nothing
  // is shown) or, with the reason in why, when the menu cannot be loaded.
  bool Create(const QString& tip, const QIcon& icon, uint32_t menuId, Status* why = nullptr);
  // The item chosen by a double click, by position in the menu or by
  // command; it is drawn in bold.
  void SetDefaultMenuItem(uint32_t item, bool byPosition);
  // The default item's command (0 when there is none).
  uint32_t DefaultCommand() const;

  void Hide();
  void Show();
  void SetIcon(const QIcon& icon);
  void SetTip(const QString& tip);
  void SetTip(uint32_t stringId);
  // Takes the icon away for good.
  void Remove();
  bool IsShown() const { return m_icon && m_icon->isVisible(); }
  bool IsHidden() const { return m_hidden; }
  QSystemTrayIcon* Icon() const { return m_icon; }
  QMenu* Menu() const { return m_menu; }

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  void MarkDefault();

  CCommandActions& m_actions;
  Sender m_send;
  QSystemTrayIcon* m_icon = nullptr;
  QMenu* m_menu = nullptr;
  bool m_everShown = false;
  bool m_hidden = false;
  uint32_t m_defaultItem = 0;
  bool m_defaultByPosition = true;
};
