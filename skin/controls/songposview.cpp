/*
 * Draws a track's position as a ring of 96 steps, as a coloured waveform or as an outline built
 * from peaks, and keeps the state behind it. Engine values arrive through two slots, one for
 * positions and one for properties; they update the stored length, cues, loop and peaks and ask
 * for a repaint when something visible has changed. Peaks are gathered per pixel column first and
 * painted into images, which the paint code then shows. A length has to be known before positions,
 * cues or the loop have a place. Every change of size goes through the skin settings path, which
 * rebuilds the scaled pictures.
 */
#include "skin/controls/songposview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTouchEvent>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "audio/records/audiopeak.h"
#include "browser/views/renamecuewindow.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/controls/viewwiring.h"
#include "skin/model/songpos.h"

namespace dj::view {

namespace {

// Compares the exact metatype, with no conversion. QVariant::value would hand back a default
// record for a foreign payload, and that would then pass for real data.
template <class T>
bool holds(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<T>();
}

int alertSecondsSetting() { return app_settings::published()->general_options.songEndAlert; }

// The played part's wash while the end-of-track alert is on.
const QColor kAlertWash(230, 80, 80, 200);

// A deck view's column colour moves half way from the last colour to the
// window's, channel by channel.
std::uint32_t blended(std::uint32_t old, std::uint32_t entry) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = int((old >> shift) & 0xFF), b = int((entry >> shift) & 0xFF);
    // Rounds towards zero, for alpha as for the colours: from 100 to 201 gives 150.5, stored as
    // 150.
    const int c = std::min(255, int(std::trunc(a + 0.5 * (b - a))));
    out |= std::uint32_t(c) << shift;
  }
  return out;
}

// The column of a time in a picture width wide, or -1 when it has none.
int columnOf(double time, double length, int width) {
  // A time equal to the length gives width itself, one past the last column, so callers that index
  // by column have to check the upper end. Example: 30 s of 120 s in 400 pixels is column 100. The
  // negated test also turns away a length that is not a number.
  if (!(length > 0) || !std::isfinite(time)) return -1;
  const double c = std::trunc(time / length * width);
  if (!std::isfinite(c) || c < -1e9 || c > 1e9) return -1;
  return int(c);
}

}  // namespace

// Builds the view from a skin definition: image name, type, channel, then width and height for the
// coloured waveform. An unknown type stays -1 and is painted as missing.
songpos_view::songpos_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  const DefinitionFields fields(definition);
  const QString image = fields.text(0);
  m_type = fields.enumeration(1, {"waveform", "circular", "waveform_color"}, -1);
  m_channel = std::max(1, fields.channel(2));
  // Channels below 1000 are decks; pads are numbered deck * 1000 + pad.
  m_deckView = m_channel < 1000;

  if (m_type == Circular) {
    m_ringNormal = SkinImages::load(image, QStringLiteral("_normal.png"));
    m_ringSelected = SkinImages::load(image, QStringLiteral("_selected.png"));
    m_hotcue = SkinImages::load(image, QStringLiteral("_hotcue.png"));
    const QImage mask = SkinImages::load(image, QStringLiteral("_mask.png"));
    if (!mask.isNull()) m_mask = QBitmap::fromImage(mask);
    m_imagesOk = !m_ringNormal.isNull() && !m_ringSelected.isNull();
    if (!m_ringNormal.isNull()) {
      setMinimumSize(m_ringNormal.size());
      setMaximumSize(m_ringNormal.size());
      resize(m_ringNormal.size());
    }
    // The marker's size is kept as a share of the ring's, so it follows later resizes: a marker 20
    // wide on a ring of 200 gives 0.1, and 30 pixels once the ring is 300 wide. The ring must
    // already have its size here.
    if (!m_hotcue.isNull() && width() > 0 && height() > 0) {
      m_markerRatioW = double(m_hotcue.width()) / width();
      m_markerRatioH = double(m_hotcue.height()) / height();
    }
  }
  if (m_type == WaveformColor) {
    const int w = std::max(0, fields.integer(3)), h = std::max(0, fields.integer(4));
    (void)fields.integer(5);  // the window: read, not used
    // The unscaled copy stays untouched as the source for each later scaling.
    m_indicator = m_indicatorUnscaled = SkinImages::load(image, QStringLiteral("_indicator.png"));
    m_design = DesignGeometry{0, 0, w, h};
    resize(w, h);
    m_waveformImage = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    m_waveformImage.fill(0);
    reset_accumulators(w);
  }

  start_common();
  ViewWiring::connect<ViewKind::SongPos>(this);
  // Qt holds back the resize event of a widget that is not yet visible, so the composites are
  // built here and do not wait for it.
  rebuild_composites();
}

// Builds the view from a description record, cutting each picture out of the shared texture at the
// design size. The widget itself takes the geometry scaled to its parent, so the two sizes can
// differ.
songpos_view::songpos_view(QWidget* parent, const model::songpos& record, const QImage& texture)
    : QWidget(parent), m_fromDescription(true) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  m_type = record.type;
  m_channel = std::max(1, record.channel);
  m_deckView = m_channel < 1000;

  const QSize size = m_design.size();
  const auto picture = [&](QPoint at, QSize of) { return cut_picture(texture, at, of); };
  const auto argb = [&](QPoint at, QSize of) {
    const QImage image = picture(at, of);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  m_pictures.background = argb(QPoint(record.x, record.y), size);
  if (!m_pictures.background.isNull())
    m_background = QPixmap::fromImage(m_pictures.background).scaled(this->size());
  // The attribute promises Qt that each paint covers the whole widget, so nothing is erased
  // beforehand. A ring's composites start transparent and may leave the parent showing through, so
  // a ring must not make that promise.
  if (m_type != Circular) setAttribute(Qt::WA_OpaquePaintEvent);

  m_pictures.not_played_min = argb(record.song_not_played_min, size);
  m_pictures.played_min = argb(record.song_played_min, size);
  m_pictures.not_played_max = argb(record.song_not_played_max, size);
  m_pictures.played_max = argb(record.song_played_max, size);
  // A ring uses the loud pair of pictures as its empty and its filled state.
  m_ringNormal = m_pictures.not_played_max;
  m_ringSelected = m_pictures.played_max;
  m_mask = cut_bitmap(texture, record.deck_mask, size);
  m_hotcue = m_pictures.cue = picture(record.cue_normal, record.cue_size);
  m_pictures.cue_hover = picture(record.cue_hover, record.cue_size);
  m_pictures.cue_pushed = picture(record.cue_pushed, record.cue_size);
  m_cueMask = picture(record.cue_mask, record.cue_size);
  m_indicator = m_indicatorUnscaled = m_pictures.indicator =
      picture(record.pos_indicator, record.pos_indicator_size);

  switch (m_type) {
    case Circular:
      m_imagesOk = !m_ringNormal.isNull() && !m_ringSelected.isNull();
      if (!m_hotcue.isNull() && width() > 0 && height() > 0) {
        m_markerRatioW = double(m_hotcue.width()) / width();
        m_markerRatioH = double(m_hotcue.height()) / height();
      }
      break;
    case WaveformColor:
      // The image has the design size, not the widget's; painting stretches it over the widget
      // until a resize draws it anew.
      m_waveformImage = QImage(std::max(0, size.width()), std::max(0, size.height()),
                               QImage::Format_ARGB32_Premultiplied);
      m_waveformImage.fill(0);
      reset_accumulators(size.width());
      if (m_indicator.isNull()) m_indicator = m_indicatorUnscaled = QImage();
      break;
    case Waveform:
      m_imagesOk = !m_pictures.not_played_min.isNull() && !m_pictures.not_played_max.isNull() &&
                   !m_pictures.played_min.isNull() && !m_pictures.played_max.isNull();
      if (!size.isEmpty()) {
        // The outlines the chunks draw start empty, as for pictures given later.
        m_inner = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_outer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_inner.fill(0);
        m_outer.fill(0);
      }
      reset_accumulators(size.width());
      break;
    default:
      break;
  }

  start_common();
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &songpos_view::app_settings_changed);
  ViewWiring::connect_positions(this);
  setObjectName(QStringLiteral("songpos_view"));
}

// Sets up what both constructors need. The alert is a blink made of two timers: the period timer
// fires every 1500 ms and switches the wash on, the single-shot flash timer switches it off 750 ms
// later. The redraw timer is single-shot too, and starting it again pushes the redraw back.
void songpos_view::start_common() {
  setMouseTracking(true);
  m_alertPeriodTimer.setInterval(1500);
  m_alertFlashTimer.setInterval(750);
  m_alertFlashTimer.setSingleShot(true);
  m_redrawAtSize.setInterval(kRedrawAtSizeMs);
  m_redrawAtSize.setSingleShot(true);
  connect(&m_redrawAtSize, &common::EngineTimer::timeout, this, &songpos_view::redraw_at_size);
  connect(&m_alertPeriodTimer, &common::EngineTimer::timeout, this,
          &songpos_view::song_end_alert_time_timedout);
  connect(&m_alertFlashTimer, &common::EngineTimer::timeout, this,
          &songpos_view::song_end_duration_timedout);
  const int alert = alertSecondsSetting();
  // A setting outside 0 to 120 seconds starts out as 30.
  m_alertSeconds = alert >= 0 && alert <= 120 ? alert : 30;
}

songpos_view::~songpos_view() = default;

QSize songpos_view::sizeHint() const {
  if (m_type == WaveformColor && m_design.width > 0 && m_design.height > 0)
    return QSize(m_design.width, m_design.height);
  return QWidget::sizeHint();
}

// Takes over pictures supplied by the caller. A null background, indicator or cue leaves the one
// in use alone. For the outline type the gathered columns are emptied as well. Composites come
// before masks, because the masks are cut from the composites.
void songpos_view::set_pictures(const songpos_pictures& pictures) {
  m_pictures = pictures;
  if (!pictures.background.isNull())
    m_background = QPixmap::fromImage(pictures.background).scaled(size());
  if (!pictures.indicator.isNull()) m_indicator = m_indicatorUnscaled = pictures.indicator;
  if (!pictures.cue.isNull()) m_hotcue = pictures.cue;
  if (m_type == Waveform) {
    m_inner = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_outer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_inner.fill(0);
    m_outer.fill(0);
    reset_accumulators(width());
  }
  drop_cue_layer();
  rebuild_composites();
  rebuild_masks();
  update();
}

// Picks this channel's entry out of the record that carries all decks and pads. Channel 2003 is
// deck 2, pad 3, so sampler[1][2]. A channel with no entry gives -1, which callers reject with a
// test for p >= 0.
double songpos_view::position() const {
  if (m_channel == 1 || m_channel == 2) return m_positions.deck[std::size_t(m_channel - 1)];
  const int d = m_channel / 1000, p = m_channel % 1000;
  if (d >= 1 && d <= 2 && p >= 1 && p <= 4)
    return m_positions.sampler[std::size_t(d - 1)][std::size_t(p - 1)];
  return -1.0;
}

// --- Positions ---------------------------------------------------------------

void songpos_view::received_audio_position_changed(AUDIOEnum, int, QVariant value) {
  if (!holds<AudioSongPos>(value)) return;
  const AudioSongPos record = value.value<AudioSongPos>();
  const AudioSongPos kept = m_positions;
  // position() reads m_positions, so the new record is put in place just long enough to be asked,
  // then the old one goes back. An update with no usable position for this channel therefore
  // leaves the stored record as it was.
  m_positions = record;
  const double p = position();
  m_positions = kept;
  if (!(p >= 0) || !std::isfinite(p)) return;
  if (m_type == Circular) {
    if (!m_deckView) return;
    m_positions = record;
    // The ring repaints when the step changes, not on each position: 30 s of 120 s is step 24, and
    // the next repaint comes at 31.25 s.
    const int step = m_length > 0 ? int(std::trunc(p * 96 / m_length)) : 0;
    if (step != m_lastStep && p < m_length) {
      m_lastStep = step;
      update();
    }
    return;
  }
  m_positions = record;
  // Without a length a position has no column.
  if (!(m_length > 0)) return;
  // Positions that fall in the same pixel column cause no repaint.
  const int column = columnOf(p, m_length, width());
  if (column != m_lastColumn) {
    m_lastColumn = column;
    update();
  }
  // Runs on each position, even when the column stayed the same, since the alert's start depends
  // on time and not on pixels.
  if (m_type == Waveform) check_alert();
}

// --- State -------------------------------------------------------------------

void songpos_view::received_audio_property_changed(AUDIOEnum property, int c, QVariant value) {
  if (c != m_channel) return;
  switch (property) {
    case AUDIO_WAVEFORM_CHUNK:
      if (holds<AudioPeak>(value)) take_chunk(value.value<AudioPeak>());
      break;
    case AUDIO_WAVEFORM_START:
      // Until this is set, chunks are ignored and draw_waveform draws nothing.
      if (m_type == WaveformColor) m_analysisRunning = true;
      break;
    case AUDIO_WAVEFORM_DONE:
      analysis_done();
      break;
    case AUDIO_LENGTH:
      if (holds<AUDIOLength>(value)) take_length(value.value<AUDIOLength>());
      break;
    case AUDIO_CUE_SET: {
      if (!holds<AudioCue>(value)) break;
      const AudioCue cue = value.value<AudioCue>();
      if (!std::isfinite(cue.time)) break;
      // Cues are unique by their index: setting one that exists replaces it in place, so its
      // position in the list, which m_hoveredCue refers to, stays the same.
      auto it = std::find_if(m_cues.begin(), m_cues.end(),
                             [&](const AudioCue& stored) { return stored.index == cue.index; });
      if (it != m_cues.end())
        *it = cue;
      else
        m_cues.append(cue);
      // The ring's cues are painted once into a layer and reused, so any change to the list has to
      // drop that layer or the old markers stay.
      drop_cue_layer();
      update();
      break;
    }
    case AUDIO_CUE_REMOVED: {
      const int index = value.toInt();
      m_cues.removeIf([index](const AudioCue& cue) { return cue.index == index; });
      // m_hoveredCue is a position in the list, not a cue's index, so a shorter list can leave it
      // past the end.
      if (m_hoveredCue >= m_cues.size()) m_hoveredCue = -1;
      drop_cue_layer();
      update();
      break;
    }
    case AUDIO_FILE_LOADED:
    case AUDIO_UNLOADED:
      reset_track();
      break;
    case AUDIO_SAMPLER_OPEN_FAILED:  // the pad's sample changed
      if (m_channel > 1000)
        reset_track();
      else
        update();
      break;
    case AUDIO_PLAYING:
      m_notPlaying = false;
      update();
      break;
    case AUDIO_STOPPED_AT_START:
      m_positions = AudioSongPos{};
      m_notPlaying = true;
      update();
      break;
    case AUDIO_LOOP:
      if (holds<AUDIOLoop>(value)) m_loop = value.value<AUDIOLoop>();
      update();
      break;
    default:
      break;
  }
}

// Forgets everything that belongs to the track. A length of 0 is what marks the view as empty:
// positions, cues and the loop are not drawn without one. It also lets take_length accept the next
// track's length.
void songpos_view::reset_track() {
  if (m_type == Circular) drop_cue_layer();
  if (m_type == Waveform) {
    reset_accumulators(width());
    m_inner.fill(0);
    m_outer.fill(0);
    // Clearing the outlines alone is not enough; the masked pixmaps still hold the old shape until
    // they are cut again.
    rebuild_masks();
  }
  if (m_type == WaveformColor) {
    // The accumulators must match the image, whose width can differ from the widget's while a
    // redraw is pending.
    reset_accumulators(m_waveformImage.width());
    m_entriesReady = 0;
    m_waveformImage.fill(0);
    m_analysisRunning = false;
    m_waveform = AUDIOLength{};
  }
  m_currentColumn = 0;
  m_length = 0.0;
  m_lastStep = 0;
  m_cues.clear();
  m_hoveredCue = -1;
  m_loop = AUDIOLoop{};
  m_loopBand = QRect();
  m_alertArea = QRect();
  m_notPlaying = true;
  update();
}

void songpos_view::take_length(const AUDIOLength& record) {
  const double length = std::isfinite(record.length) ? record.length : 0.0;
  // The coloured waveform follows each length it is given. The other types keep the first one
  // until reset_track sets it back to 0, so columns already placed keep their scale.
  if (m_type == WaveformColor || !(m_length > 0)) m_length = length;
  if (m_type == WaveformColor) {
    m_waveform = record;
    // A record without its peaks or its colours counts as having no entries, so later reads have
    // nothing to index.
    if (!m_waveform.maxima || !m_waveform.colours) m_waveform.count = 0;
    m_waveform.count = std::max(0, m_waveform.count);
    m_entriesReady = std::min(m_entriesReady, m_waveform.count);
    // A complete record needs no chunks: it is marked as running and fully ready, then drawn at
    // once.
    if (record.complete && m_waveform.count > 0) {
      m_analysisRunning = true;
      m_entriesReady = m_waveform.count;
      draw_last_column(draw_waveform());
    }
  }
  if (m_type == Waveform && record.complete && record.peaks && m_length > 0) {
    for (int i = 0; i < record.count; ++i) {
      const WaveformPeakPair pair = record.peaks[std::size_t(i)];
      // The stored pairs lie 10 ms apart, so pair 250 belongs to 2.5 s.
      accumulate_type0(i * 0.01, pair.left, pair.right);
    }
    analysis_done();
  }
}

// For the coloured waveform a chunk only moves the count of ready entries; the picture is drawn
// when the analysis is done. For the outline type the chunk carries the peaks themselves, which go
// into the columns.
void songpos_view::take_chunk(const AudioPeak& chunk) {
  if (m_type == WaveformColor) {
    // A total that differs from the current record's count marks a chunk of another analysis.
    if (chunk.total != m_waveform.count || !m_analysisRunning) return;
    m_entriesReady = std::clamp(chunk.lastIndex, 0, m_waveform.count);
    return;
  }
  if (m_type != Waveform || !(m_length > 0)) return;
  // The count comes with the payload and is held to the size of the chunk's arrays before it is
  // used to index them.
  const int n = std::clamp(chunk.count, 0, AudioPeak::kMaxWindows);
  for (int m = 0; m < n; ++m) {
    const double t = chunk.time[std::size_t(m)];
    if (!std::isfinite(t) || t >= m_length) continue;
    accumulate_type0(t, chunk.left[std::size_t(m)], chunk.right[std::size_t(m)]);
  }
}

void songpos_view::analysis_done() {
  if (m_type == Waveform) {
    // The flush stops short of its argument, and accumulate_type0 flushes a column only when a
    // later one begins. The last column is still waiting here, hence the + 1.
    flush_type0_columns(m_currentColumn + 1);
    rebuild_masks();
    update();
  }
  if (m_type == WaveformColor) {
    m_entriesReady = m_waveform.count;
    draw_last_column(draw_waveform());
  }
}

// --- The whole-track waveform (type 2) -----------------------------------------

void songpos_view::reset_accumulators(int width) {
  const std::size_t n = std::size_t(std::max(0, width));
  m_accMin.assign(n, 1.0f);
  m_accMax.assign(n, 0.0f);
}

void songpos_view::draw_column(QPainter& painter, int column, float height, std::uint32_t colour) {
  const int h2 = m_waveformImage.height() / 2;
  const float f = height * float(h2);
  float y1 = float(h2) - f;
  const float y2 = y1 + 2 * f;
  // A silent column would have no height; moving the top up by one leaves a line one pixel high.
  if (y1 == y2) y1 -= 1;
  // One pixel wide, from the row holding y1 to the row holding y2.
  const int top = int(std::floor(y1)), bottom = std::max(top + 1, int(std::ceil(y2)));
  painter.fillRect(QRect(column, top, 1, bottom - top), QColor::fromRgba(colour));
}

// Draws the ready entries from left to right and returns the last colour, or 0 when there was
// nothing to draw. Several entries can share a column: with 1000 entries on 500 pixels, entries 0
// and 1 both fall in column 0. A column is drawn when an entry of a later column arrives, so the
// last one is left to draw_last_column.
std::uint32_t songpos_view::draw_waveform() {
  if (m_type != WaveformColor || m_waveform.count <= 0 || !m_analysisRunning) return 0;
  const int width = m_waveformImage.width();
  if (width <= 0 || m_waveformImage.height() <= 0) return 0;
  if (int(m_accMax.size()) != width) reset_accumulators(width);
  m_waveformImage.fill(0);
  QPainter painter(&m_waveformImage);
  std::uint32_t colour = m_waveform.colourAt(0);
  m_currentColumn = 0;
  int lastDrawn = 0;
  float before = 0.0f;  // the height of the column drawn before the current one
  const int count = m_waveform.count;
  const int ready = std::min(m_entriesReady, count);
  for (int i = 0; i < ready && m_currentColumn < width; ++i) {
    const int k = int(std::trunc(double(i) / count * width));
    const std::uint32_t entry = m_waveform.colourAt(i);
    // An entry without a colour draws nothing, and moving lastDrawn along keeps the gap fill below
    // from painting over its columns.
    if (entry == 0) {
      lastDrawn = k;
      continue;
    }
    float peak = m_waveform.peakAt(i);
    if (!std::isfinite(peak)) peak = 0.0f;
    if (k != m_currentColumn) {
      const float height = m_accMax[std::size_t(m_currentColumn)];
      // The finished column takes its colour from the entry that opens the next one. A deck blends
      // towards it; a pad uses it directly, made fully opaque.
      colour = m_deckView ? blended(colour, entry) : (entry | 0xFF000000u);
      draw_column(painter, m_currentColumn, height, colour);
      // With fewer entries than pixels some columns get no entry. With 100 entries on 400 pixels,
      // entry 1 lands in column 4, and columns 1 to 3 are filled with the height of the column
      // before the one just drawn.
      for (int gap = lastDrawn + 1; gap < k && gap < width; ++gap) {
        if (gap != m_currentColumn) draw_column(painter, gap, before, colour);
      }
      before = height;
      m_currentColumn = lastDrawn = std::min(k, width);
      if (m_currentColumn >= width) break;
    }
    float& acc = m_accMax[std::size_t(m_currentColumn)];
    // A running average in which later entries weigh more, starting from 0: two peaks of 0.8 give
    // 0.4, then 0.6.
    acc = std::clamp(0.5f * (peak + acc), 0.0f, 1.0f);
  }
  return colour;
}

// Draws the column draw_waveform left open. Callers pass that call as the argument, so its painter
// is gone before this one opens on the same image. A colour of 0 draws nothing, but the repaint is
// still requested.
void songpos_view::draw_last_column(std::uint32_t colour) {
  if (colour != 0 && m_currentColumn < m_waveformImage.width() &&
      m_currentColumn < int(m_accMax.size())) {
    QPainter painter(&m_waveformImage);
    draw_column(painter, m_currentColumn, m_accMax[std::size_t(m_currentColumn)], colour);
  }
  update();
}

// --- The chunks' outlines (type 0) ---------------------------------------------

void songpos_view::accumulate_type0(double time, float left, float right) {
  const int w = m_inner.width();
  if (w <= 0 || int(m_accMin.size()) != w) return;
  const int c = columnOf(time, m_length, w);
  if (c < 0 || c >= w) return;
  if (!std::isfinite(left)) left = 0;
  if (!std::isfinite(right)) right = 0;
  if (c > m_currentColumn) {
    flush_type0_columns(c);
    m_currentColumn = c;
  }
  float& lo = m_accMin[std::size_t(c)];
  float& hi = m_accMax[std::size_t(c)];
  // Both channels share one range, the quietest value in lo and the loudest in hi: left 0.2 and
  // right 0.6 in a fresh column give 0.2 and 0.6.
  lo = std::min(lo, std::clamp(std::min(left, right), 0.0f, 1.0f));
  hi = std::max(hi, std::clamp(std::max(left, right), 0.0f, 1.0f));
}

// Paints the columns from the current one up to, but not including, upTo: the quiet extent into
// the inner outline, the loud one into the outer. The white serves as an opaque stencil for
// rebuild_masks.
void songpos_view::flush_type0_columns(int upTo) {
  const int w = m_inner.width();
  const double half = m_inner.height() / 2.0;
  QPainter inner(&m_inner), outer(&m_outer);
  const auto line = [half](QPainter& painter, int x, float extent) {
    const int top = int(std::floor(half - extent * half));
    // At least one row is drawn, even at extent 0. At height 80 an extent of 0.25 covers rows 30
    // to 49.
    const int bottom = std::max(top + 1, int(std::ceil(half + extent * half)));
    painter.fillRect(QRect(x, top, 1, bottom - top), Qt::white);
  };
  for (int x = m_currentColumn; x < upTo && x < w && x < int(m_accMin.size()); ++x) {
    const float lo = m_accMin[std::size_t(x)], hi = m_accMax[std::size_t(x)];
    if (hi < lo) continue;  // nothing accumulated
    line(inner, x, lo);
    line(outer, x, hi);
  }
}

// Cuts the four composites to the waveform's shape. Even places are the quiet pictures and use the
// inner outline, odd places the loud ones and use the outer. It has to run again after either the
// composites or the outlines change.
void songpos_view::rebuild_masks() {
  if (m_type != Waveform) return;
  for (std::size_t i = 0; i < 4; ++i) {
    const QImage& outline = (i % 2 == 0) ? m_inner : m_outer;
    if (m_composites[i].isNull() || outline.isNull()) {
      m_masked[i] = QPixmap();
      continue;
    }
    QImage image = m_composites[i].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // DestinationIn keeps the picture's own colours and takes only the alpha of the outline, so
    // what lies outside the waveform turns transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(image.rect(), outline);
    painter.end();
    m_masked[i] = QPixmap::fromImage(image);
  }
}

// Scales the pictures to the widget and lays each over the coloured mask overlay, if there is one.
// An empty widget keeps the composites it had.
void songpos_view::rebuild_composites() {
  const QSize s = size();
  if (s.isEmpty()) return;
  const auto composite = [&](const QImage& image) {
    if (image.isNull()) return QPixmap();
    QPixmap pixmap(s);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (!m_maskOverlay.isNull()) painter.drawPixmap(pixmap.rect(), m_maskOverlay);
    painter.drawImage(pixmap.rect(), image);
    return pixmap;
  };
  if (m_type == Circular) {
    m_emptyRing = composite(m_ringNormal);
    m_filledRing = composite(m_ringSelected);
  }
  if (m_type == Waveform) {
    // Not played: quiet, loud; played: quiet, loud.
    m_composites = {composite(m_pictures.not_played_min), composite(m_pictures.not_played_max),
                    composite(m_pictures.played_min), composite(m_pictures.played_max)};
  }
}

// --- Settings ------------------------------------------------------------------

void songpos_view::app_settings_changed(SettingsCategory_enum category) {
  if (category == Settings_General) {
    m_alertSeconds = alertSecondsSetting();
    return;
  }
  if (category != Settings_Skin) return;
  if (!m_mask.isNull() && width() > 0 && height() > 0) {
    QBitmap bitmap(size());
    bitmap.clear();
    QPainter painter(&bitmap);
    painter.drawPixmap(rect(), m_mask);
    // The painter has to finish before the bitmap is used as a mask.
    painter.end();
    // Pads, and decks without a valid colour, get a white overlay.
    QColor colour = Qt::white;
    if (m_channel == 1 || m_channel == 2) {
      const QColor deck = app_settings::published()->deck_colors[std::size_t(m_channel - 1)];
      if (deck.isValid()) colour = deck;
    }
    m_maskOverlay = QPixmap(size());
    m_maskOverlay.fill(colour);
    m_maskOverlay.setMask(bitmap);
  }
  rebuild_composites();
  rebuild_masks();
  update();
}

// --- Alert ---------------------------------------------------------------------

void songpos_view::song_end_alert_time_timedout() {
  m_alertOn = true;
  m_alertFlashTimer.start();
  update();
}

void songpos_view::song_end_duration_timedout() {
  m_alertOn = false;
  update();
}

// Starts or stops the end-of-track blink for the outline type on decks 1 and 2. The period timer's
// activity is the record of whether the alert runs, so repeated positions inside the last seconds
// do not start it again.
void songpos_view::check_alert() {
  if (m_type != Waveform || (m_channel != 1 && m_channel != 2)) return;
  const double p = position();
  if (m_notPlaying || !(m_length > 0) || !(p >= 0)) {
    if (m_alertPeriodTimer.isActive()) {
      m_alertPeriodTimer.stop();
      m_alertOn = false;
    }
    return;
  }
  const double remaining = m_length - p;
  // Adding the length's fraction makes the alert begin on a whole second of playing time: with
  // 200.4 s and a setting of 30, the threshold is 30.4 and the alert begins at 170.
  const double threshold = m_alertSeconds + (m_length - std::floor(m_length));
  if (remaining >= 0 && remaining <= threshold) {
    if (!m_alertPeriodTimer.isActive()) {
      m_alertPeriodTimer.start();
      // The period timer first fires after 1500 ms, so the first flash is started by hand.
      m_alertFlashTimer.start();
      m_alertOn = true;
      update();
    }
  } else if (remaining > threshold && m_alertPeriodTimer.isActive()) {
    // The position moved back out of the last seconds, for example by a seek.
    m_alertPeriodTimer.stop();
    m_alertOn = false;
    update();
  }
}

// --- Geometry ------------------------------------------------------------------

void songpos_view::resizeEvent(QResizeEvent*) {
  if (m_type == WaveformColor && !m_fromDescription && width() > 0 && height() > 0)
    m_redrawAtSize.start();
  // The outlines and accumulators have one entry per pixel column of the old width, so they are
  // replaced together and filling starts again at column 0.
  if (m_type == Waveform && !size().isEmpty() && m_inner.size() != size()) {
    m_inner = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_outer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_inner.fill(0);
    m_outer.fill(0);
    reset_accumulators(width());
    m_currentColumn = 0;
    if (!m_pictures.background.isNull())
      m_background = QPixmap::fromImage(m_pictures.background).scaled(size());
  }
  drop_cue_layer();
  app_settings_changed(Settings_Skin);
}

// Takes the window's scale factors and works from the design geometry each time, so rounding does
// not add up over many resizes.
void songpos_view::resize_received(float sx, float sy) {
  const QRect r = m_design.scaled(sx, sy);
  setGeometry(r);
  // From the picture, never from the last scaled copy: a shrink and a grow
  // back would otherwise leave the background blurred.
  if (!m_pictures.background.isNull())
    m_background = QPixmap::fromImage(m_pictures.background).scaled(size());
  drop_cue_layer();
  if (m_type == WaveformColor && r.width() > 0 && r.height() > 0) {
    // Only the height follows the window; the indicator keeps its width.
    if (!m_indicatorUnscaled.isNull())
      m_indicator = m_indicatorUnscaled.scaled(m_indicatorUnscaled.width(),
                                               int(m_indicatorUnscaled.height() * double(sy)));
    m_redrawAtSize.start();
  }
  app_settings_changed(Settings_Skin);
}

// A window resized repaints everything at once; the waveform is drawn again
// at its new width a moment later, in an event of its own, and meanwhile
// the picture of the old width is shown stretched. Several resizes in a row
// draw it once.
void songpos_view::redraw_at_size() {
  if (m_type != WaveformColor || width() <= 0 || height() <= 0) return;
  m_waveformImage = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  m_waveformImage.fill(0);
  reset_accumulators(width());
  if (m_waveform.count > 0) {
    // draw_waveform refuses to draw without this flag. How much appears is still limited by the
    // number of ready entries.
    m_analysisRunning = true;
    draw_last_column(draw_waveform());
  }
  update();
}

// --- Painting ------------------------------------------------------------------

double songpos_view::marker_x() const {
  if (m_dragging && m_type != Circular) return m_dragPoint.x();
  const double p = position();
  if (!(m_length > 0) || !(p >= 0)) return -1.0;
  return p / m_length * width() + (m_deckView ? 0.5 : 0.0);
}

void songpos_view::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  switch (m_type) {
    case Circular:
      if (m_imagesOk && m_deckView && m_length >= 0)
        paint_ring(painter);
      else
        paint_missing(painter);
      break;
    case WaveformColor:
      paint_type2(painter);
      break;
    case Waveform:
      paint_type0(painter);
      break;
    default:
      paint_missing(painter);
      break;
  }
}

void songpos_view::paint_missing(QPainter& painter) {
  painter.fillRect(rect(), Qt::black);
  painter.setPen(Qt::green);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("No skin found for this songpos element"));
}

void songpos_view::paint_type2(QPainter& painter) {
  if (!m_background.isNull()) painter.drawPixmap(rect(), m_background);
  painter.drawImage(rect(), m_waveformImage);
  const double x = marker_x();
  if (x >= 0 && !m_indicator.isNull())
    painter.drawImage(QPointF(x - m_indicator.width() / 2.0, 0), m_indicator);
}

void songpos_view::paint_type0(QPainter& painter) {
  if (!m_background.isNull()) painter.drawPixmap(rect(), m_background);
  const int w = width(), h = height();
  const double x = marker_x();
  // Without a marker the split is at 0, so the whole track shows as not played.
  const int column = x >= 0 ? int(x) : 0;
  // The played pictures under the whole outline, the pictures not played
  // yet over the part right of the marker.
  for (std::size_t i : {std::size_t(3), std::size_t(2)}) {
    // The loud picture goes first and the quiet one on top, since the inner outline lies within
    // the outer.
    if (!m_masked[i].isNull()) painter.drawPixmap(0, 0, m_masked[i]);
  }
  painter.save();
  painter.setClipRect(QRect(column, 0, w - column, h));
  for (std::size_t i : {std::size_t(1), std::size_t(0)}) {
    if (!m_masked[i].isNull()) painter.drawPixmap(0, 0, m_masked[i]);
  }
  painter.restore();
  // On a deck the edge between the two pictures is the marker; a pad also gets the indicator,
  // centred on the position.
  if (!m_deckView && !m_indicator.isNull() && x >= 0)
    painter.drawImage(QPointF(x - m_indicator.width() / 2.0, 0), m_indicator);

  // Hot cues.
  if (m_length > 0) {
    for (int i = 0; i < m_cues.size(); ++i) {
      const AudioCue& cue = m_cues[i];
      const bool hovered = i == m_hoveredCue;
      // A state without a picture of its own falls back: pushed to hover, hover to the normal
      // marker.
      const QImage& picture = hovered && m_pressed && !m_pictures.cue_pushed.isNull()
                                  ? m_pictures.cue_pushed
                              : hovered && !m_pictures.cue_hover.isNull() ? m_pictures.cue_hover
                                                                          : m_hotcue;
      if (picture.isNull()) {
        const QColor colour = !hovered    ? QColor(200, 200, 200, 255)
                              : m_pressed ? QColor(90, 90, 255, 255)
                                          : QColor(90, 90, 128, 255);
        // A bar three pixels wide with the cue in its middle: a cue at 30 s of 120 s on 400 pixels
        // covers 99 to 101.
        painter.fillRect(QRect(int(std::trunc(w * cue.time / m_length - 1)), 0, 3, h), colour);
      } else {
        const QRect r = cue_marker_rect(cue);
        // The marker fills the full height and keeps its proportions: a 40 by 80 picture at height
        // 60 becomes 30 wide.
        painter.drawImage(QRect(r.x(), 0, picture.width() * h / std::max(1, picture.height()), h),
                          picture);
      }
    }
  }
  // The loop band.
  m_loopBand = QRect();
  if (m_length > 0 && m_loop.lengthSeconds > 0 && m_loop.startSeconds >= 0 &&
      std::isfinite(m_loop.startSeconds) && std::isfinite(m_loop.lengthSeconds)) {
    const int x0 = int(std::trunc(w * m_loop.startSeconds / m_length + 0.5));
    // A very short loop is still drawn 8 pixels wide. The band leaves a fifth of the height free
    // above and below: at height 50 it starts at row 10 and is 30 high.
    const int bw = std::max(8, int(std::trunc(w * m_loop.lengthSeconds / m_length)));
    m_loopBand = QRect(x0, h / 5, bw, h - 2 * (h / 5));
    painter.fillRect(m_loopBand, m_loopColour);
  }
  // The end-of-track wash over the played part.
  m_alertArea = QRect();
  if (m_alertOn && !m_notPlaying && x >= 0) {
    m_alertArea = QRect(0, 0, column, h);
    painter.fillRect(m_alertArea, kAlertWash);
  }
}

bool songpos_view::full_turn_at(double angle) const {
  // Only a drag carried round past 6 o'clock reaches 12 o'clock as a full
  // turn; a click there, a drag from the first half and the centre (which
  // has no angle) are the start of the track.
  const QPointF centre(width() / 2.0, height() / 2.0);
  return m_dragging && m_secondHalf && QPointF(m_dragPoint) != centre &&
         (angle == 0.0 || std::fabs(360.0 - angle) < 1e-9);
}

// Turns a counter-clockwise angle into clockwise steps: 3 o'clock is 270 degrees, so 90 * 96 / 360
// = 24. The top is both the start and the end, and full_turn_at decides between 0 and 96.
int songpos_view::ring_step_of(double angle) const {
  const bool atTop = angle == 0.0 || std::fabs(360.0 - angle) < 1e-9;
  if (atTop) return full_turn_at(angle) ? 96 : 0;
  return std::clamp(int(std::trunc(float((360.0 - angle) * 96 / 360))), 0, 96);
}

// Angle of a point around the centre, counter-clockwise from 12 o'clock, at least 0 and below 360.
// At 3 o'clock target is 0 and from is 90 degrees; the difference of -90 becomes 270. The centre
// itself has no direction and gives 0.
double songpos_view::ring_angle(QSizeF size, QPointF point) {
  const QPointF centre(size.width() / 2, size.height() / 2);
  const QPointF up = QPointF(size.width() / 2, 0) - centre;
  const QPointF to = point - centre;
  if (std::hypot(up.x(), up.y()) == 0 || std::hypot(to.x(), to.y()) == 0) return 0.0;
  // Screen y grows downwards: counter-clockwise on the screen is the
  // mathematical positive turn with y flipped.
  const double from = std::atan2(-up.y(), up.x());
  const double target = std::atan2(-to.y(), to.x());
  double a = (target - from) * 180.0 / M_PI;
  while (a < 0) a += 360.0;
  while (a >= 360.0) a -= 360.0;
  // Rounding can leave a point at the top a hair below 360, which would otherwise count as nearly
  // a full turn.
  if (std::fabs(a - 360.0) < 1e-9) a = 0.0;
  return a;
}

// The step to show: the pointer's during a drag, otherwise the position's. With no length, or a
// position at or past the end, the last step stays.
int songpos_view::painted_step() const {
  int s = m_lastStep;
  const double p = position();
  if (m_dragging) {
    s = ring_step_of(ring_angle(size(), m_dragPoint));
  } else if (m_length > 0 && p >= 0 && p < m_length) {
    s = int(std::trunc(p * 96 / m_length));
  }
  return std::clamp(s, 0, 96);
}

void songpos_view::paint_ring(QPainter& painter) {
  const int s = painted_step();
  if (!m_emptyRing.isNull()) painter.drawPixmap(rect(), m_emptyRing);
  if (s > 0 && !m_filledRing.isNull()) {
    QPainterPath pie;
    pie.moveTo(QRectF(rect()).center());
    // Qt counts these angles counter-clockwise from 3 o'clock, so the pie starts at 90, the top,
    // and a negative sweep runs clockwise. arcTo takes degrees, hence the division by 16.
    pie.arcTo(QRectF(rect()), 90.0, -s * kStepAngle / 16.0);
    pie.closeSubpath();
    painter.save();
    painter.setClipPath(pie);
    painter.drawPixmap(rect(), m_filledRing);
    painter.restore();
  }
  paint_ring_cues(painter);
}

void songpos_view::paint_ring_cues(QPainter& painter) {
  if (!(m_length > 0) || m_cues.isEmpty()) return;
  const double w = width(), h = height();
  // The layer is reused as it is, hover and pressed pictures included, so whatever changes those
  // must drop it first.
  if (!m_cueLayer.isNull()) {
    painter.drawImage(rect(), m_cueLayer);
    return;
  }
  if (m_hotcue.isNull()) {
    painter.save();
    for (int i = 0; i < m_cues.size(); ++i) {
      // The dot sits one ring step before its cue, unless that would fall before the start of the
      // track.
      double p = m_cues[i].time - m_length / 96;
      if (p < 0) p = m_cues[i].time;
      // With y growing downwards, cos and sin turn clockwise from 3 o'clock; adding 270 moves the
      // start to the top. A cue at a quarter of the track gives 360, which is 3 o'clock.
      const double t = (p * 360 / m_length + 270) * M_PI / 180;
      const QColor colour = i != m_hoveredCue ? QColor(255, 10, 10, 255)
                            : m_pressed       ? QColor(90, 90, 255, 255)
                                              : QColor(90, 90, 128, 255);
      painter.setBrush(colour);
      // drawPie counts in sixteenths of a degree, so 5760 is the full circle.
      painter.drawPie(
          QRectF(w / 2 + std::cos(t) * (w / 2 - 12), h / 2 + std::sin(t) * (h / 2 - 12), 12, 12), 0,
          5760);
    }
    painter.restore();
    return;
  }
  QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(0);
  QPainter lp(&layer);
  lp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const QSizeF marker(w * m_markerRatioW, h * m_markerRatioH);
  QFont font(QStringLiteral("times new roman,utopia"));
  font.setItalic(true);
  font.setStyleHint(QFont::Serif);
  font.setPointSize(std::max(1, int(marker.width() * 0.5)));
  lp.setFont(font);
  lp.setPen(Qt::white);
  for (int i = 0; i < m_cues.size(); ++i) {
    const double g = m_cues[i].time * 360 / m_length;
    // The marker hangs from its top left corner, so that corner is placed 5 degrees ahead of the
    // cue's own angle.
    const double t = (g + 270 - 5) * M_PI / 180;
    const QPointF at(w / 2 + std::cos(t) * w / 2, h / 2 + std::sin(t) * h / 2);
    const bool hovered = i == m_hoveredCue;
    const QImage& picture = hovered && m_pressed && !m_pictures.cue_pushed.isNull()
                                ? m_pictures.cue_pushed
                            : hovered && !m_pictures.cue_hover.isNull() ? m_pictures.cue_hover
                                                                        : m_hotcue;
    QTransform turn;
    turn.translate(at.x(), at.y());
    turn.rotate(g);
    lp.setTransform(turn);
    lp.drawImage(QRectF(QPointF(0, 0), marker), picture);
    // The number is drawn without the rotation, so it stays upright, centred in the box around the
    // turned marker.
    lp.resetTransform();
    const QRectF box = turn.mapRect(QRectF(QPointF(0, 0), marker));
    lp.drawText(box, Qt::AlignCenter, QString::number(m_cues[i].index));
  }
  // Painting on the layer has to end before it is stored and drawn.
  lp.end();
  m_cueLayer = layer;
  painter.drawImage(rect(), m_cueLayer);
}

}  // namespace dj::view
