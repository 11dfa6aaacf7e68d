#pragma once

#include <QList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "audio/records/audioenums.h"

namespace dj::view {

class loop_item_highlight;

// The strip of a deck's eleven loop-length buttons (1/32 to 32 beats), each
// in a frame that outlines the deck's current loop length. It shows as many
// frames as fit its width and scrolls by whole frames to keep the current
// or last pressed length in view. From its first resize on, once its form
// has filled it, the strip places its frames itself.
class resizable_loop_panel : public QWidget {
  Q_OBJECT
 public:
  resizable_loop_panel(QWidget* parent, int channel);

  int channel() const { return m_channel; }
  const QList<loop_item_highlight*>& frames() const { return m_frames; }
  // Whether frame i is shown in the strip, apart from whether the strip
  // itself is on screen.
  bool is_shown(int i) const { return i >= 0 && i < m_shown.size() && m_shown[i]; }

  // The loop length of each frame, in beats.
  static constexpr int kLengths = 11;
  static double length(int i);

 public slots:
  void child_button_was_checked(bool checked);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void place();
  int first_shown() const;
  int last_shown() const;
  void apply();
  void slide(int by);
  void move_all(int dx);
  void move_by_own_widths(int n);  // each frame by n times its width
  void align_to_start();
  void align_to_end();
  // Scrolls the strip by whole items until frame i shows.
  void bring_into_view(int i);

  bool m_laidOut = false;
  QList<loop_item_highlight*> m_frames;
  QVector<bool> m_shown;
  int m_channel;
  int m_lastWidth = 0;
};

}  // namespace dj::view
