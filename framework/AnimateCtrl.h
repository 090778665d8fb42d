// An animation resource played on a label, frame after frame in a loop (the
// progress window's animation 304).
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

#include "framework/Resources.h"

class QLabel;

class CAnimateCtrl : public QObject {
  Q_OBJECT
 public:
  // Plays on label, and lives as long as it.
  explicit CAnimateCtrl(QLabel* label);

  // Loads animation n and shows its first frame; on failure the label stays
  // empty and the status says why.
  Status Open(uint32_t id);
  // Plays in a loop from the current frame; nothing without frames.
  void Play();
  // Stops at the current frame.
  void Stop();
  bool IsPlaying() const { return m_timer.isActive(); }
  int FrameCount() const { return int(m_animation.frames.size()); }
  int CurrentFrame() const { return m_frame; }

  // The player a form attached to a label (resourceAnimation), or null.
  static CAnimateCtrl* Of(QLabel* label);

 private:
  void ShowFrame(int frame);

  QLabel* m_label;
  QTimer m_timer;
  CAnimationFrames m_animation;
  int m_frame = 0;
};
