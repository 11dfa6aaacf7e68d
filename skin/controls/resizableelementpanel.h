#pragma once

#include <QList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "audio/records/audioenums.h"

namespace dj::view {

// Every widget below panel, depth first, each level in the order the
// widgets were created, then ordered by ascending x (ties keep that order).
QList<QWidget*> strip_items(QWidget* panel);

// A strip of equal buttons (a deck's hot cues) that shows as many of them as
// fit its width and scrolls by one button when the engine echoes the deck's
// "shift_cue_panel" (+1 forward, -1 back). The strip places its items itself
// from its first resize on, once its form has filled it.
class resizable_element_panel : public QWidget {
  Q_OBJECT
 public:
  resizable_element_panel(QWidget* parent, int channel);

  int channel() const { return m_channel; }
  int first_index() const { return m_first; }
  int shown_count() const { return m_shownCount; }
  const QList<QWidget*>& items() const { return m_items; }

 public slots:
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void lay_out();
  void set_shown(int index, bool shown);
  void scroll(int step);

  bool m_laidOut = false;
  int m_channel;
  int m_shownCount = 0;
  int m_first = 0;
  QList<QWidget*> m_items;
  // Whether each item is shown in the strip, apart from whether the strip
  // itself is on screen.
  QVector<bool> m_shown;
};

}  // namespace dj::view
