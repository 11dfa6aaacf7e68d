/*
 * Wraps each loop-length button in a highlight frame and shows a contiguous run of frames that
 * fits the width. The first resizeEvent calls build; later ones refill the run from the left or
 * keep it right-aligned. The engine's loop length marks one frame through set_checked, whose
 * signal comes back to child_button_was_checked and scrolls that frame into view. m_shown holds
 * the run, and apply carries it over to the widgets.
 */
#include "skin/controls/resizablelooppanel.h"

#include <QAbstractButton>
#include <QLayout>
#include <QResizeEvent>

#include "skin/controls/loopitemhighlight.h"
#include "skin/controls/resizableelementpanel.h"
#include "skin/controls/viewwiring.h"

namespace dj::view {

resizable_loop_panel::resizable_loop_panel(QWidget* parent, int channel)
    : QWidget(parent), m_channel(channel) {
  if (view_hub* hub = ViewWiring::find_hub(this))
    connect(hub, &view_hub::send_audio_property_changed, this,
            &resizable_loop_panel::received_audio_property_changed);
}

// Doubles from 1/32 beat: index 0 is 0.03125, index 5 is 1 and index 7 is 4. These are exact in
// binary, which lets the engine's value be compared with ==.
double resizable_loop_panel::length(int i) { return 0.03125 * double(1 << i); }

void resizable_loop_panel::build() {
  const QList<QWidget*> items = strip_items(this);
  if (!items.isEmpty()) {
    // One pixel on each side for the outline: a 30 x 20 button gets a 32 x 22 frame and sits at
    // (1, 1) in it.
    const QSize frameSize = items.first()->size() + QSize(2, 2);
    for (QWidget* item : items) {
      auto* frame = new loop_item_highlight(this);
      frame->resize(frameSize);
      frame->setMinimumSize(frameSize);
      frame->setMaximumSize(frameSize);
      const QSize itemSize = item->size();
      // Read before setParent, which hides the widget and would lose the button's own state.
      const bool hidden = item->isHidden();
      item->setParent(frame);
      item->setGeometry(QRect(QPoint(1, 1), itemSize));
      item->setVisible(!hidden);
      m_frames << frame;
      if (auto* button = qobject_cast<QAbstractButton*>(item))
        connect(button, &QAbstractButton::toggled, frame, &loop_item_highlight::child_checked);
      connect(frame, &loop_item_highlight::send_value_checked, this,
              &resizable_loop_panel::child_button_was_checked);
    }
  }
  if (layout()) layout()->setEnabled(false);
  place();
  m_shown = QVector<bool>(m_frames.size(), false);
  for (loop_item_highlight* frame : m_frames) frame->hide();
  if (!m_shown.isEmpty()) m_shown[0] = true;
  // With no buttons yet, the next resize builds again.
  m_laidOut = !m_frames.isEmpty();
  m_lastWidth = width();
}

void resizable_loop_panel::place() {
  for (int i = 0; i < m_frames.size(); ++i) {
    loop_item_highlight* frame = m_frames[i];
    frame->setGeometry(i * frame->width(), 1, frame->width(), frame->height());
  }
}

// Gives 0 when nothing is shown as well, so a caller that must tell the two apart checks m_shown
// itself.
int resizable_loop_panel::first_shown() const {
  const int i = int(m_shown.indexOf(true));
  return i < 0 ? 0 : i;
}

int resizable_loop_panel::last_shown() const {
  const int i = int(m_shown.lastIndexOf(true));
  return i < 0 ? 0 : i;
}

void resizable_loop_panel::apply() {
  for (int i = 0; i < m_frames.size(); ++i) m_frames[i]->setVisible(m_shown[i]);
}

void resizable_loop_panel::slide(int by) {
  // Both ends are read before the loop overwrites m_shown. A run of 2 to 4 slid by 2 becomes 4 to
  // 6; what would pass either end is cut off.
  const int first = first_shown(), last = last_shown();
  for (int k = 0; k < m_shown.size(); ++k) m_shown[k] = first + by <= k && k <= last + by;
  apply();
}

void resizable_loop_panel::move_all(int dx) {
  for (loop_item_highlight* frame : m_frames) frame->move(frame->x() + dx, frame->y());
}

void resizable_loop_panel::move_by_own_widths(int n) {
  for (loop_item_highlight* frame : m_frames)
    frame->move(frame->x() + n * frame->width(), frame->y());
}

void resizable_loop_panel::align_to_start() {
  if (m_frames.isEmpty()) return;
  const int x = m_frames[first_shown()]->x();
  // The first shown frame starts one pixel in from the left edge.
  if (x != 1) move_all(1 - x);
}

void resizable_loop_panel::align_to_end() {
  if (m_frames.isEmpty()) return;
  const loop_item_highlight* last = m_frames[last_shown()];
  const int end = last->x() + last->width();
  // Only closes a gap on the right: with a width of 200 and the last frame ending at 180,
  // everything moves right by 19.
  if (end < width() - 1) move_all(width() - 1 - end);
}

void resizable_loop_panel::resizeEvent(QResizeEvent* event) {
  const int width = event->size().width();
  const int oldWidth = event->oldSize().width();
  if (!m_laidOut) build();
  const int count = int(m_frames.size());
  if (count > 0) {
    const int lastIndex = count - 1;
    // Qt reports an old size of -1 on a widget's first resize, so the strip starts from its
    // initial places.
    if (oldWidth < 0) {
      place();
      m_shown[0] = true;
    }
    if (!m_shown.contains(true) || m_shown[0]) {
      // Counted from the left edge: frames of 32 in a width of 200 give six, ending at 192.
      for (int k = 0; k < count; ++k) m_shown[k] = (k + 1) * m_frames[k]->width() < width;
    } else {
      bool done = false;
      if (!m_shown[lastIndex]) {
        // Fill to the right from the first shown frame.
        const int first = first_shown();
        const int x = m_frames[first]->x();
        for (int k = first, d = 1; k < count; ++k, ++d)
          m_shown[k] = x + d * m_frames[k]->width() <= width;
        align_to_start();
        // If the refill reached the last frame, the right-aligned case below takes over.
        done = !m_shown[lastIndex];
      }
      if (!done) {
        // The last frame is shown: keep the strip right-aligned.
        if (first_shown() > 0) {
          const loop_item_highlight* last = m_frames[last_shown()];
          if (oldWidth > 0) m_lastWidth = oldWidth;
          if (last->x() + last->width() >= width || width > m_lastWidth)
            move_all(width - m_lastWidth);
          for (int m = 0; m < count; ++m) m_shown[m] = m_frames[m]->x() >= 0;
        }
        align_to_end();
      }
    }
    // The cases above only change m_shown and positions; visibility follows here in one go.
    apply();
    // A resize that left the current length out of view brings it back
    // (a strip too narrow for any frame shows none).
    for (int k = 0; k < count && m_shown.contains(true); ++k)
      if (m_frames[k]->checked()) bring_into_view(k);
  }
  QWidget::resizeEvent(event);
}

void resizable_loop_panel::child_button_was_checked(bool checked) {
  if (!checked) return;
  // The sender is the frame, so this must run from its signal. An unknown sender gives -1, which
  // bring_into_view ignores.
  bring_into_view(int(m_frames.indexOf(qobject_cast<loop_item_highlight*>(sender()))));
}

void resizable_loop_panel::bring_into_view(int i) {
  if (i < 0 || m_shown[i]) return;
  if (i > last_shown()) {
    // Moves just far enough to make the frame the run's new edge: with 0 to 5 shown, index 7 gives
    // n = 2 and a run of 2 to 7.
    const int n = i - last_shown();
    move_by_own_widths(-n);
    slide(n);
    align_to_end();
  } else if (i < first_shown()) {
    const int n = first_shown() - i;
    move_by_own_widths(n);
    slide(-n);
    align_to_start();
  }
}

void resizable_loop_panel::received_audio_property_changed(AUDIOEnum property, int channel,
                                                           QVariant value) {
  // Ignored until build has made exactly kLengths frames, since the loop indexes them all.
  if (channel != m_channel || property != AUDIO_PRESET_LOOP_LENGTH || m_frames.size() != kLengths)
    return;
  const double beats = value.toDouble();
  // A length that matches no entry clears every outline. Frames being cleared signal too, but
  // child_button_was_checked drops those.
  for (int i = 0; i < kLengths; ++i) m_frames[i]->set_checked(beats == length(i));
}

}  // namespace dj::view
