// The song position's mouse and touch: seeking by the marker, the cue
// markers' hover, drag, rename and delete.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "browser/views/renamecuewindow.h"
#include "skin/controls/songposview.h"
#include "skin/controls/viewwiring.h"

namespace dj::view {

// --- Mouse and touch -------------------------------------------------------------

QSize songpos_view::marker_size() const {
  // Without a cue picture the marker is 3 x 3 pixels, so a cue can still be hit.
  return m_hotcue.isNull() ? QSize(3, 3) : m_hotcue.size();
}

// Centres the marker on the cue's share of the width and spans the full height, so the pointer's
// height does not matter. At width 400, a cue at 30 s of 120 s and a marker 10 wide give 100 - 5 =
// 95. m_length must be above 0, which hover() checks first.
QRect songpos_view::cue_marker_rect(const AudioCue& cue) const {
  const QSize m = marker_size();
  const double x = std::trunc(width() * cue.time / m_length - m.width() / 2.0);
  // The clamp keeps a cue time far outside the track from overflowing the cast to int.
  return QRect(int(std::clamp(x, -1e6, 1e6)), 0, m.width(), height());
}

// The track runs clockwise from the top. The cue is taken 1/96 of the track early, unless that
// falls before the start. With length 240 and a cue at 62.5 s, p is 60 and the angle 90, so the
// marker's corner lands halfway down the right edge, turned by 90 degrees.
QPolygonF songpos_view::cue_marker_polygon(const AudioCue& cue) const {
  double p = cue.time - m_length / 96;
  if (p < 0) p = cue.time;
  const double angle = p * 360 / m_length;
  const double t = (angle + 270) * M_PI / 180;
  const double w = width(), h = height();
  QTransform turn;
  turn.translate(w / 2 + std::cos(t) * w / 2, h / 2 + std::sin(t) * h / 2);
  turn.rotate(angle);
  return turn.map(QPolygonF(QRectF(QPointF(0, 0), QSizeF(marker_size()))));
}

void songpos_view::hover(QPoint at) {
  int hovered = -1;
  if (m_length > 0 && m_type != WaveformColor) {
    // The search ends at the first hit, so of two overlapping markers the one earlier in m_cues
    // wins.
    for (int i = 0; i < m_cues.size() && hovered < 0; ++i) {
      const bool inside = m_type == Waveform
                              ? cue_marker_rect(m_cues[i]).contains(at)
                              : cue_marker_polygon(m_cues[i]).containsPoint(at, Qt::OddEvenFill);
      if (inside) hovered = i;
    }
  }
  if (hovered != m_hoveredCue) {
    m_hoveredCue = hovered;
    drop_cue_layer();
    update();
  }
}

void songpos_view::send(UIActionEnum action, const control_value& value) {
  emit do_action(action, m_channel, value);
}

void songpos_view::pointer_press(QPoint at) {
  if (!m_deckView || !(m_length > 0)) return;
  // Relies on the hover() that ran before the press. It returns with m_pressed unset, so the
  // release does not seek as well. The action carries the cue's own index, not its place in
  // m_cues.
  if (m_hoveredCue >= 0 && m_hoveredCue < m_cues.size()) {
    control_value v;
    v.value = m_cues[m_hoveredCue].index;
    send(UI_goto_cue, v);
    return;
  }
  if (m_loopBand.contains(at)) {
    m_loopDrag = true;
    m_pressPoint = at;
    return;
  }
  if (m_type == Circular) {
    // On the ring a press counts only in the outer 15 pixels; the middle is ignored.
    const QRegion outer(rect(), QRegion::Ellipse);
    const QRegion inner(rect().adjusted(15, 15, -15, -15), QRegion::Ellipse);
    if (!outer.subtracted(inner).contains(at)) return;
  }
  m_pressed = true;
  m_secondHalf = false;
  m_dragPoint = m_pressPoint = at;
}

void songpos_view::pointer_move(QPoint at) {
  if (!m_deckView || !(m_length > 0)) return;
  if (m_loop.lengthSeconds > 0 && m_loopBand.contains(at))
    setCursor(Qt::OpenHandCursor);
  else
    unsetCursor();
  if (m_pressed && !m_dragging && !m_loopBand.contains(at)) m_dragging = true;
  if (m_dragging) {
    m_dragPoint = at;
    if (m_type == Circular) {
      const double a = ring_angle(size(), at);
      // At an angle of exactly 0 the half last seen is kept, as 0 alone does not tell the start
      // from the end.
      if (a != 0.0) m_secondHalf = 360.0 - a > 180.0;
    }
    update();
    return;
  }
  if (m_loopDrag && m_loopBand.contains(at)) {
    if ((at - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
      auto* drag = new QDrag(this);
      auto* data = new QMimeData;
      data->setText(QString::number(m_channel));
      drag->setMimeData(data);
      // Cleared before the drag runs, so moves handled meanwhile cannot start a second one.
      m_loopDrag = false;
      MessageBoxProvider::execDrag(*drag, Qt::MoveAction);
      drag->deleteLater();  // also when an answerer took the drag's place
    }
    return;
  }
  hover(at);
}

void songpos_view::pointer_release(QPoint at) {
  const bool wasPressed = m_pressed;
  m_pressed = false;
  m_loopDrag = false;
  const bool wasDragging = m_dragging;
  // A press that went to a cue or the loop band left m_pressed false and ends here without a seek.
  if (!wasPressed || !(m_length > 0) || !m_deckView) {
    m_dragging = false;
    return;
  }
  double v = 0;
  if (m_type == Circular) {
    const double a = ring_angle(size(), m_dragPoint);
    const float length = float(m_length);
    double steps = 0;
    if (a == 0.0)
      steps = full_turn_at(a) ? 96.0 : 0.0;
    else
      steps = (360.0 - a) * 96 / 360;
    // The angle becomes 96ths of a turn, then whole seconds, then the 0 to 32766 scale. For an
    // angle of 270 and a length of 240, steps is 24, s is 60 and v is 8191.
    double s = std::trunc(std::trunc(steps * length) / 96);
    s = std::clamp(s, 0.0, std::trunc(double(length)));
    v = std::trunc(s * 32766 / double(length));
  } else {
    v = std::trunc(double(at.x()) / std::max(1, width()) * 32766);
  }
  m_dragging = false;
  (void)wasDragging;
  control_value value;
  value.kind = CV_set;
  value.value = std::clamp(v, 0.0, 32766.0);
  send(UI_song_pos, value);
  update();
}

void songpos_view::mousePressEvent(QMouseEvent* event) {
  // A real mouse takes over from touch.
  if (event->source() == Qt::MouseEventNotSynthesized) m_touchMode = false;
  // In touch mode, mouse events synthesized from the finger are dropped, or one tap would act
  // twice.
  if (m_touchMode || event->button() != Qt::LeftButton) return;
  m_mouseHeld = true;
  pointer_press(event->position().toPoint());
}

void songpos_view::mouseMoveEvent(QMouseEvent* event) {
  if (m_touchMode) return;
  pointer_move(event->position().toPoint());
}

void songpos_view::mouseReleaseEvent(QMouseEvent* event) {
  if (m_touchMode || event->button() != Qt::LeftButton) return;
  m_mouseHeld = false;
  pointer_release(event->position().toPoint());
}

bool songpos_view::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Gesture:
      m_touchMode = true;
      return QWidget::event(e);
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      if (m_mouseHeld || !m_deckView) return QWidget::event(e);
      auto* touch = static_cast<QTouchEvent*>(e);
      if (touch->points().isEmpty()) return true;
      m_touchMode = true;
      const QPoint at = touch->points().first().position().toPoint();
      if (e->type() == QEvent::TouchBegin) {
        // A finger arrives without earlier moves, so the cue under it must be found before
        // pointer_press reads m_hoveredCue.
        hover(at);
        pointer_press(at);
      } else if (e->type() == QEvent::TouchUpdate) {
        pointer_move(at);
      } else {
        pointer_release(at);
      }
      e->accept();
      return true;
    }
    default:
      return QWidget::event(e);
  }
}

void songpos_view::leaveEvent(QEvent*) {
  if (m_hoveredCue != -1) {
    m_hoveredCue = -1;
    drop_cue_layer();
    update();
  }
}

void songpos_view::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_deckView) return;
  hover(event->pos());
  if (m_hoveredCue < 0 || m_hoveredCue >= m_cues.size()) return;
  // A copy, because m_cues may change while the menu or the dialog is open.
  const AudioCue cue = m_cues[m_hoveredCue];
  QMenu menu(this);
  QAction* rename = menu.addAction(tr("Rename"));
  QAction* remove = menu.addAction(tr("Delete"));
  QAction* chosen = MessageBoxProvider::execMenu(menu, event->globalPos());
  control_value value;
  value.value = cue.index;
  if (chosen == rename) {
    rename_cue_window window(this, cue.name);
    if (MessageBoxProvider::execDialog(window) == QDialog::Accepted) {
      value.text = window.text();
      send(UI_set_cue_name, value);
    }
  } else if (chosen == remove) {
    send(UI_delete_cue, value);
  }
}

}  // namespace dj::view
