/*
 * Turns a beat grid and a play position into arrows, bars or image cut-outs along a narrow strip.
 * show_beats() works out which beats are visible and requests a repaint only when the picture
 * would differ; paintEvent() then draws from the stored positions. The image style also needs
 * layers that app_settings_changed() composes in advance from the images, the mask and the deck
 * colour, so whatever changes those inputs has to run it again. Without a layer for the current
 * active state, painting falls back to bars or triangles.
 */
#include "skin/controls/cbg.h"

#include <QPainter>
#include <QRegion>
#include <cmath>

#include "app/appsettings.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/designgeometry.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/model/childforms.h"
#include "skin/model/rhythm.h"

namespace dj::view::rhythm {

namespace {

// Seconds covered by one waveform entry; a column covers scale entries, so at scale 2 it spans
// 0.02 s.
constexpr float kEntrySeconds = 0.01f;

}  // namespace

cbg::cbg(QWidget* parent, const QString& definition) : QWidget(parent) {
  const DefinitionFields fields(definition);
  const QString image = fields.text(0);
  m_channel = fields.integer(1);
  m_half = fields.integer(2) != 0;
  m_arrowColour = fields.colour(3);
  const QImage mask = SkinImages::load(image, QStringLiteral("_mask.png"));
  if (!mask.isNull()) m_mask = QBitmap::fromImage(mask);
  m_arrowImage = SkinImages::load(image, QStringLiteral(".png"));
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &cbg::app_settings_changed);
  // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
  // rectangle before anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The signal reports only later changes, so the first overlay is made by a direct call.
  app_settings_changed(Settings_Skin);
}

cbg::cbg(QWidget* parent, const model::rhythm& record, const QImage& texture, int deck)
    : QWidget(parent) {
  const model::rhythm_arrows& a = record.decks[std::size_t(deck == 1 ? 1 : 0)].arrows;
  // The record's rectangle is in window coordinates and its extent may be cut down here. The
  // strip-sized pictures below are cut with this held size, not with the record's own.
  const DesignGeometry design = design_in_parent(parent, QRect(a.position, a.size));
  setGeometry(design.rect());
  const QSize size = design.size();
  const auto argb = [](const QImage& image) {
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  // Without a background point of its own, the strip takes the texture found at its own position.
  const QPoint background = model::point_present(a.background) ? a.background : a.position;
  m_backgroundPicture = m_backgroundCopy = argb(cut_picture(texture, background, size));
  m_activeImage = m_activeCopy = argb(cut_picture(texture, a.active_graph, size));
  m_inactiveImage = m_inactiveCopy = argb(cut_picture(texture, a.inactive_graph, size));
  m_maskGraph = cut_bitmap(texture, a.deck_mask_graph, size);
  m_mask = cut_bitmap(texture, a.deck_mask, a.deck_mask_size);
  m_beatPicture = argb(cut_picture(texture, a.beat, a.deck_mask_size));
  m_deckMaskSize = a.deck_mask_size;
  m_channel = deck == 1 ? 2 : 1;  // the deck whose colour the settings give it
  m_half = deck == 1;
  setObjectName(QStringLiteral("cbg_view"));
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &cbg::app_settings_changed);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void cbg::show_beats(const AUDIOBPMResults& grid, double positionSeconds, double scale, bool active,
                     bool synced) {
  // What the strip shows now, to paint again only when it changes: the
  // beats move a column at a time while the play position moves far less
  // between two reads.
  const bool wasActive = m_active, wasSynced = m_synced;
  const int wasFirstDownbeat = m_firstDownbeat, wasBeatsPerBar = m_beatsPerBar;
  // The previous columns are kept for the comparison at the end, and the swap lets the two vectors
  // reuse their storage.
  m_shownColumns.swap(m_columns);
  m_columns.clear();
  m_active = active;
  m_synced = synced;
  m_beats.clear();
  m_firstDownbeat = -1;
  m_beatsPerBar = grid.timeSignature;
  const float columnSeconds = float(scale) * kEntrySeconds;
  // Time of the strip's left edge, in columns. With width 200, scale 1 and position 10 s it is
  // about 1000 - 100 = 900, so a beat at 10.5 s lands near x = 150 and one at 10 s in the centre.
  const float left = float(positionSeconds) / columnSeconds - float(width()) * 0.5f;
  // A zero scale makes the division infinite or NaN, and a negative one would mirror the strip;
  // either way no beats are kept.
  if (std::isfinite(left) && scale > 0) {
    for (int i = 0; i < grid.beats.size(); ++i) {
      const double t = grid.beats[i].time;
      if (!std::isfinite(t)) continue;
      const float x = float(t) / kEntrySeconds / float(scale) - left;
      if (x >= float(width())) break;  // beats are in order: none later is visible
      // Tested before the conversion to int, which truncates toward zero and would put a beat at
      // -0.5 into column 0.
      if (x < 0) continue;
      // i counts through the whole grid, while m_firstDownbeat is an index among the visible
      // beats. With 4 beats per bar, a tracker value of 1 and beat 10 visible first, beat 13 is
      // the first match and gives index 3.
      if (m_firstDownbeat == -1 && m_beatsPerBar > 0 && i % m_beatsPerBar == grid.trackerValue)
        m_firstDownbeat = m_beats.size();
      m_beats.push_back(double(x));
      m_columns.push_back(int(x));
    }
  }
  // Painting truncates positions to whole columns, so movement within a column would draw the same
  // pixels.
  if (m_columns != m_shownColumns || active != wasActive || synced != wasSynced ||
      m_firstDownbeat != wasFirstDownbeat || m_beatsPerBar != wasBeatsPerBar)
    update();
}

void cbg::setArrowImages(const QImage& active, const QImage& inactive) {
  m_activeImage = active;
  m_inactiveImage = inactive;
  app_settings_changed(Settings_Skin);
}

void cbg::app_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_Skin || width() <= 0 || height() <= 0) return;
  m_overlay = QPixmap();
  if (!m_mask.isNull()) {
    // Taken by value, so the colours do not depend on the published settings object after this
    // statement.
    const auto colours = app_settings::published()->deck_colors;
    QColor colour = Qt::white;
    // Any other channel, or an invalid deck colour, leaves the overlay white.
    if (m_channel == 1 || m_channel == 2) {
      const QColor deck = colours[std::size_t(m_channel - 1)];
      if (deck.isValid()) colour = deck;
    }
    m_overlay = QPixmap(size());
    m_overlay.fill(colour);
    // setMask() needs a mask of the pixmap's own size, hence the scaling.
    m_overlay.setMask(QBitmap::fromPixmap(m_mask.scaled(size())));
  }
  // The image goes over the coloured overlay, so the deck colour shows through its transparent
  // parts. A null image gives a null layer, which paintEvent() takes as the sign to draw without
  // the image style.
  auto composite = [this](const QImage& image) {
    if (image.isNull()) return QImage();
    QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    if (!m_overlay.isNull()) p.drawPixmap(layer.rect(), m_overlay);
    p.drawImage(layer.rect(), image);
    return layer;
  };
  m_activeLayer = composite(m_activeImage);
  m_inactiveLayer = composite(m_inactiveImage);
  update();
}

void cbg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (m_synced)
    p.fillRect(rect(), syncedColour());
  else if (!m_backgroundPicture.isNull())  // a strip from a skin description
    p.drawImage(rect(), m_backgroundPicture);
  else
    p.fillRect(rect(), m_background);
  if (m_beats.isEmpty()) return;
  const QImage& layer = m_active ? m_activeLayer : m_inactiveLayer;
  if (!layer.isNull()) {
    paintImageStyle(p, layer);
    return;
  }
  for (int k = 0; k < m_beats.size(); ++k) {
    const int x = int(m_beats[k]);
    if (m_barStyle) {
      // Every m_beatsPerBar-th visible beat counted from the first downbeat is wide: index 3 with
      // 4 beats per bar marks 3, 7, 11. When no downbeat was found the index is -1, which the
      // remainder never equals.
      const bool downbeat =
          m_beatsPerBar != 0 && m_beatsPerBar > 0 && k % m_beatsPerBar == m_firstDownbeat;
      p.setPen(m_active ? QColor(Qt::darkGreen) : QColor(Qt::red));
      p.setBrush(Qt::NoBrush);
      // The outline reaches one pixel past the QRect, so height() - 2 puts its lower edge on the
      // last row.
      p.drawRect(QRect(QPoint(x, 0), QPoint(x + (downbeat ? 7 : 3), height() - 2)));
    } else {
      p.setPen(m_arrowColour);
      p.setBrush(m_arrowColour);
      // Both triangles have their tip in the beat's column and span three columns to either side.
      const QPoint up[] = {{x, 0}, {x - 3, 3}, {x + 3, 3}};
      const QPoint down[] = {{x, 3}, {x - 3, 0}, {x + 3, 0}};
      p.drawPolygon(m_half ? up : down, 3);
    }
  }
}

// One arrow shape per beat, cut from the strip-sized layer: the shape of the
// arrow image's opaque pixels, or of the mask when the image has none.
void cbg::paintImageStyle(QPainter& p, const QImage& layer) {
  QRegion shape;
  // The mask is used only when there is no arrow image, not when that image yields an empty
  // region.
  if (!m_arrowImage.isNull())
    shape = QRegion(QBitmap::fromImage(m_arrowImage.createAlphaMask()));
  else if (!m_mask.isNull())
    shape = QRegion(m_mask);
  if (shape.isEmpty()) return;
  // Centres the shape on its beat: a shape 9 wide starting at column 0 moves by 46 for a beat at
  // 50 and covers columns 46 to 54.
  const int half = shape.boundingRect().width() / 2;
  QRegion clip;
  for (double position : m_beats) clip += shape.translated(int(position) - half, 0);
  p.save();
  p.setClipRegion(clip);
  // The layer stays fixed at the origin and only the clip follows the beats, so each arrow reveals
  // the part of the layer lying at its place.
  p.drawImage(0, 0, layer);
  p.restore();
}

}  // namespace dj::view::rhythm
