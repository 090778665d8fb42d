/*
 * Keeps an MDI area's background in step with a chosen colour or bitmap, and runs a
 * notification-area icon whose context menu has a default item that is drawn bold and run on
 * activation. CBMPMdiClient stores the colour and texture, and Apply writes the winning brush to
 * the area after each change. CSystemTray::Create loads the menu through the command actions,
 * builds the icon and connects its activation to OnActivated, which passes DefaultCommand to the
 * sender. Hide, Show, SetIcon and SetTip act only once Create has shown the icon.
 */
#include "browser/gui/WindowHelpers.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>

#include "framework/CommandActions.h"
#include "framework/Resources.h"

// ---- The tiled background ---------------------------------------------------

CBMPMdiClient::CBMPMdiClient(QMdiArea* area) : m_area(area), m_default(area ? area->background() : QBrush()) {}

bool CBMPMdiClient::SetTexture(uint32_t id) {
  // A bitmap that cannot be loaded leaves a null texture, so Apply falls back and the result is
  // false; id 0 clears the texture and counts as success.
  m_texture = id ? CResources::Get().Bitmap(id) : QPixmap();
  Apply();
  return id == 0 || !m_texture.isNull();
}

std::optional<QColor> CBMPMdiClient::SetColor(std::optional<QColor> color) {
  std::optional<QColor> previous = m_color;
  m_color = color;
  Apply();
  return previous;
}

// A colour beats the texture, which beats the brush the area had at construction; once the area is
// destroyed the QPointer reads null and nothing is changed.
void CBMPMdiClient::Apply() {
  if (!m_area) return;
  // A texture brush tiles from the origin of the area's viewport, its
  // top-left corner, whatever the area's size.
  if (m_color) m_area->setBackground(QBrush(*m_color));
  else if (!m_texture.isNull()) m_area->setBackground(QBrush(m_texture));
  else m_area->setBackground(m_default);
}

// ---- The notification-area icon ---------------------------------------------

CSystemTray::CSystemTray(CCommandActions& actions, Sender send, QObject* parent)
    : QObject(parent), m_actions(actions), m_send(std::move(send)) {}

CSystemTray::~CSystemTray() { Remove(); }

bool CSystemTray::Create(const QString& tip, const QIcon& icon, uint32_t menuId, Status* why) {
  // Removing first lets a second Create replace the old icon and menu rather than keep both.
  Remove();
  auto menu = std::make_unique<QMenu>();
  // On failure the unique_ptr deletes the menu, so nothing is left built.
  if (Status s = m_actions.LoadPopupMenu(menuId, menu.get()); !s) {
    if (why) *why = s;
    return false;
  }
  m_menu = menu.release();
  m_icon = new QSystemTrayIcon(icon, this);
  m_icon->setToolTip(tip);
  m_icon->setContextMenu(m_menu);
  connect(m_icon, &QSystemTrayIcon::activated, this, &CSystemTray::OnActivated);
  MarkDefault();
  // Without a notification area the icon and menu stay built, but m_everShown stays false.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  m_icon->show();
  m_everShown = true;
  m_hidden = false;
  return true;
}

void CSystemTray::SetDefaultMenuItem(uint32_t item, bool byPosition) {
  m_defaultItem = item;
  m_defaultByPosition = byPosition;
  MarkDefault();
}

uint32_t CSystemTray::DefaultCommand() const {
  if (!m_menu) return 0;
  const QList<QAction*> actions = m_menu->actions();
  if (m_defaultByPosition) {
    // A position past the last item yields 0, so no item is bold and activation sends nothing.
    if (m_defaultItem >= uint32_t(actions.size())) return 0;
    return actions[int(m_defaultItem)]->data().toUInt();
  }
  // By command, the stored id counts only if a non-separator item carries it.
  for (QAction* action : actions)
    if (!action->isSeparator() && action->data().toUInt() == m_defaultItem) return m_defaultItem;
  return 0;
}

void CSystemTray::MarkDefault() {
  if (!m_menu) return;
  const uint32_t command = DefaultCommand();
  for (QAction* action : m_menu->actions()) {
    QFont font = action->font();
    font.setBold(!action->isSeparator() && command != 0 && action->data().toUInt() == command);
    action->setFont(font);
  }
}

void CSystemTray::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // Desktops that report a single activation and no double click get the
  // default command from the single one.
  if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger) return;
  // Command 0 or an empty sender sends nothing.
  if (uint32_t command = DefaultCommand(); command && m_send) m_send(command);
}

void CSystemTray::Hide() {
  if (!m_everShown || !m_icon) return;
  m_icon->hide();
  m_hidden = true;
}

void CSystemTray::Show() {
  if (!m_everShown || !m_icon) return;
  m_icon->show();
  m_hidden = false;
}

void CSystemTray::SetIcon(const QIcon& icon) {
  if (m_everShown && m_icon) m_icon->setIcon(icon);
}

void CSystemTray::SetTip(const QString& tip) {
  if (m_everShown && m_icon) m_icon->setToolTip(tip);
}

void CSystemTray::SetTip(uint32_t stringId) { SetTip(CResources::Get().String(stringId)); }

void CSystemTray::Remove() {
  delete m_icon;
  m_icon = nullptr;
  delete m_menu;
  m_menu = nullptr;
  m_everShown = false;
  m_hidden = false;
}
