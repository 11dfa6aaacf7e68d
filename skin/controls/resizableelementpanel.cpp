/*
 * Lays widgets out in a row and shows the run that fits. The first resizeEvent calls lay_out,
 * which collects the items and takes over from the form's layout; later ones recount the run
 * according to where the strip is scrolled. An engine property for the strip's channel moves it by
 * one item through scroll. m_first and m_shownCount describe the run, and set_shown keeps the
 * count in step with m_shown.
 */
#include "skin/controls/resizableelementpanel.h"

#include <QLayout>
#include <QResizeEvent>
#include <algorithm>

#include "skin/controls/viewwiring.h"

namespace dj::view {

namespace {

void collect(QWidget* parent, QList<QWidget*>& items) {
  for (QObject* child : parent->children()) {
    if (QWidget* widget = qobject_cast<QWidget*>(child)) {
      items << widget;
      collect(widget, items);
    }
  }
}

}  // namespace

QList<QWidget*> strip_items(QWidget* panel) {
  QList<QWidget*> items;
  collect(panel, items);
  std::stable_sort(items.begin(), items.end(),
                   [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
  return items;
}

resizable_element_panel::resizable_element_panel(QWidget* parent, int channel)
    : QWidget(parent), m_channel(channel) {
  if (view_hub* hub = ViewWiring::find_hub(this))
    connect(hub, &view_hub::send_audio_property_changed, this,
            &resizable_element_panel::received_audio_property_changed);
}

void resizable_element_panel::lay_out() {
  m_items = strip_items(this);
  // An active layout would put the items back in their old places.
  if (layout()) layout()->setEnabled(false);
  m_shown = QVector<bool>(m_items.size(), false);
  // m_laidOut stays false for an empty strip, so the next resize tries again.
  if (m_items.isEmpty()) return;
  // Centres the row by its first item: a strip 40 high with items 30 high gives y = 5.
  const int y = height() / 2 - m_items.first()->height() / 2;
  for (int j = 0; j < m_items.size(); ++j) {
    QWidget* item = m_items[j];
    item->setGeometry(j * item->width(), y, item->width(), item->height());
    item->hide();
  }
  m_laidOut = true;
}

void resizable_element_panel::set_shown(int index, bool shown) {
  // Only a real change moves the count, so the same state can be set repeatedly.
  if (m_shown[index] != shown) m_shownCount += shown ? 1 : -1;
  m_shown[index] = shown;
  m_items[index]->setVisible(shown);
}

void resizable_element_panel::resizeEvent(QResizeEvent* event) {
  const int width = event->size().width();
  const int oldWidth = event->oldSize().width();
  if (!m_laidOut) lay_out();
  const int count = int(m_items.size());
  // At the start the items are counted from the left. The comparison is strict: a width of 200
  // with items of 50 shows three, as the fourth would end exactly at 200.
  if (m_first == 0) {
    bool firstShown = true;
    for (int j = 0; j < count; ++j) {
      const bool fits = (j + 1) * m_items[j]->width() < width;
      set_shown(j, fits);
      if (fits && firstShown) {
        m_first = j;
        firstShown = false;
      }
    }
  } else if (m_first + m_shownCount < count) {
    for (int j = m_first, d = 1; j < count; ++j, ++d) set_shown(j, d * m_items[j]->width() < width);
  } else {
    // Scrolled to the end: the strip stays right-aligned.
    for (QWidget* item : m_items) item->move(item->x() + (width - oldWidth), item->y());
    int first = -1;
    for (int j = 0; j < count; ++j) {
      // Items pushed past the left edge are hidden, and the first one left becomes the new start.
      set_shown(j, m_items[j]->x() >= 0);
      if (m_shown[j] && first < 0) first = j;
    }
    if (first >= 0) m_first = first;
  }
  QWidget::resizeEvent(event);
}

void resizable_element_panel::scroll(int step) {
  const int count = int(m_items.size());
  // With no items, or none fitting, there is nothing to scroll.
  if (count == 0 || m_shownCount <= 0) return;
  // Stops at the end being scrolled towards once its last item is in view.
  if (step > 0 ? m_shown[count - 1] : m_shown[0]) return;
  if (m_first + step < 0 || m_first + step >= count) return;
  m_first += step;
  // Saved first, because set_shown changes m_shownCount while the loop below still needs the old
  // run length.
  const int shown = m_shownCount;
  for (QWidget* item : m_items) item->move(item->x() - step * item->width(), item->y());
  for (int i = 0; i < count; ++i) set_shown(i, m_first <= i && i < m_first + shown);
}

void resizable_element_panel::received_audio_property_changed(AUDIOEnum property, int channel,
                                                              QVariant value) {
  if (channel != m_channel || property != AUDIO_SHIFT_CUE_PANEL) return;
  scroll(value.toInt() > 0 ? 1 : -1);
}

}  // namespace dj::view
