/*
 * Plays an animation on a label: Open loads the frames and shows the first one, Play starts a
 * timer whose timeouts step forward one frame, looping to the start, and Stop halts the timer with
 * the current frame still shown.
 */
#include "framework/AnimateCtrl.h"

#include <QLabel>

CAnimateCtrl::CAnimateCtrl(QLabel* label) : QObject(label), m_label(label) {
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // With three frames, frame 2 is followed by frame 0.
    if (!m_animation.frames.empty()) ShowFrame((m_frame + 1) % int(m_animation.frames.size()));
  });
}

Status CAnimateCtrl::Open(uint32_t id) {
  Stop();
  // Old frames are cleared first, so after a failed load Play does nothing.
  m_animation = CAnimationFrames();
  m_frame = 0;
  Status s = CResources::Get().LoadAnimation(id, m_animation);
  if (!s) {
    m_label->clear();
    return s;
  }
  m_timer.setInterval(m_animation.intervalMs);
  ShowFrame(0);
  return Status::Ok();
}

void CAnimateCtrl::Play() {
  if (!m_animation.frames.empty()) m_timer.start();
}

void CAnimateCtrl::Stop() { m_timer.stop(); }

CAnimateCtrl* CAnimateCtrl::Of(QLabel* label) {
  return label ? label->findChild<CAnimateCtrl*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void CAnimateCtrl::ShowFrame(int frame) {
  m_frame = frame;
  m_label->setPixmap(m_animation.frames[size_t(frame)]);
}
