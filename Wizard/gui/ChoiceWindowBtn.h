// CChoiceWindowBtn: a push button that offers a list of choices in a popup
// below itself. The button is enabled only while it holds a choice; a click
// shows every choice at once (no scrolling), Enter, Escape or a click
// elsewhere closes the popup without a choice, and picking one closes it
// after 100 ms and hands the choice's index (from 0) to the owner.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QFrame;
class QListWidget;
class QPushButton;

class CChoiceWindowBtn : public QObject {
 public:
  // Takes over button (a control of a form); chosen gets the index.
  CChoiceWindowBtn(QPushButton* button, std::function<void(int index)> chosen);

  void AddChoice(const QString& text);
  const QStringList& Choices() const { return m_choices; }
  QPushButton* Button() const { return m_button; }
  // The popup; null before the first click.
  QFrame* Popup() const { return m_popup; }
  QListWidget* List() const { return m_list; }
  // Fills and shows the popup below the button (what a click does).
  void ShowPopup();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Create();
  void Choose();

  QPointer<QPushButton> m_button;
  std::function<void(int)> m_chosen;
  QStringList m_choices;
  QFrame* m_popup = nullptr;
  QListWidget* m_list = nullptr;
  QTimer m_timer;
};
