#pragma once

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QVector>
#include <QWidget>
#include <vector>

#include "app/settingscategory.h"
#include "audio/records/deckrecords.h"

namespace dj::model {
class rhythm;
}

namespace dj::view::rhythm {

// A beat-phase strip: a thin bar under a deck's scrolling waveform marking
// one deck's visible beats, on the waveform's time scale and centred on that
// deck's play position. The A half points its arrows down, the B half up,
// so when both decks play in phase the arrows of the two strips meet tip to
// tip. The strip turns cyan while its deck is beat-synchronised. It has no
// connection to the engine: its waveform view feeds it with show_beats().
//
// Definition: "image;channel;half;colour", e.g.
// "misc/2d_song_beat_arrow_blue;1;0;#E6E6E6".
class cbg : public QWidget {
  Q_OBJECT
 public:
  cbg(QWidget* parent, const QString& definition);
  // Deck deck's strip (0 or 1) of a skin description's rhythm record, its
  // pictures cut from the skin's texture.
  cbg(QWidget* parent, const model::rhythm& record, const QImage& texture, int deck);

  // Places the grid's beats that fall inside the strip: x = t / 0.01 /
  // scale - L with L = position / (scale x 0.01) - width / 2, both in
  // single precision; scale is the waveform entries per column (tempo rate
  // x zoom). Paints again, at the next paint, only when a beat moved to
  // another column or the strip's look changed.
  void show_beats(const AUDIOBPMResults& grid, double positionSeconds, double scale, bool active,
                  bool synced);

  // What the strip shows, for its views and tests.
  const QVector<double>& beatPositions() const { return m_beats; }
  int firstDownbeat() const { return m_firstDownbeat; }
  bool isActive() const { return m_active; }
  bool isSynced() const { return m_synced; }
  bool pointsUp() const { return m_half; }
  int channel() const { return m_channel; }
  const QImage& background_picture() const { return m_backgroundPicture; }
  const QImage& active_picture() const { return m_activeImage; }
  const QImage& inactive_picture() const { return m_inactiveImage; }
  const QImage& beat_picture() const { return m_beatPicture; }
  const QBitmap& deck_mask() const { return m_mask; }
  const QBitmap& deck_mask_graph() const { return m_maskGraph; }

  // Bars in place of triangles, for strips built from a skin description.
  void setBarStyle(bool on) { m_barStyle = on; }
  // The images of the image style (skin descriptions only): the arrows are
  // cut from a strip-sized layer of the active or inactive image.
  void setArrowImages(const QImage& active, const QImage& inactive);

  // The cyan of a synchronised strip.
  static QColor syncedColour() { return QColor(90, 190, 210, 255); }

 public slots:
  void app_settings_changed(SettingsCategory_enum category);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintImageStyle(QPainter& p, const QImage& layer);

  QColor m_background{0, 0, 0};
  QColor m_arrowColour;
  bool m_half = false;
  int m_channel = 0;
  bool m_barStyle = false;
  QVector<double> m_beats;
  std::vector<int> m_columns, m_shownColumns;  // the beats' columns, now and as last fed
  int m_firstDownbeat = -1;
  int m_beatsPerBar = -1;
  bool m_active = true;
  bool m_synced = false;
  QImage m_arrowImage;  // the definition's image; drawn only by the image style
  QBitmap m_mask;
  QPixmap m_overlay;  // the mask in the deck's colour
  QImage m_activeImage, m_inactiveImage;
  QImage m_activeLayer, m_inactiveLayer;  // strip-sized composites
  // Only from a skin description's record.
  QImage m_backgroundPicture, m_backgroundCopy;
  QImage m_activeCopy, m_inactiveCopy;
  QBitmap m_maskGraph;
  QImage m_beatPicture;
  QSize m_deckMaskSize;
};

}  // namespace dj::view::rhythm
