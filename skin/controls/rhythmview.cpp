/*
 * Draws the scrolling waveforms of up to two decks with their cues, loop and end-of-song alert,
 * and turns mouse drags into scratch actions. Property signals fill a DeckState per deck, while
 * positions arrive from the engine's signal or from a shared animation clock; both end in
 * read_positions, and painting works from what is stored. m_deckOrder holds zero-based deck
 * indices with the front deck last, which is also the painting order. The peak mode paints
 * pictures that render_skin prepares for the current size, so that has to run after a change of
 * size, colours or element pictures.
 */
#include "skin/controls/rhythmview.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/appsettings.h"
#include "app/clock.h"
#include "app/learnaction.h"
#include "audio/engine/basscontrol.h"
#include "skin/controls/animationloopthread.h"
#include "skin/controls/cbg.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/controls/viewwiring.h"
#include "skin/model/childforms.h"
#include "skin/model/rhythm.h"

namespace dj::view {

namespace {

// The clock every view shares while smooth animation is on, and the views
// alive; the last view to go ends the clock.
QPointer<animation_loop_thread> g_clock;
// Both constructors raise this and the destructor lowers it. A further constructor must raise it
// too, or the clock would end under views that still use it.
int g_views = 0;

// Takes the value only when the variant holds exactly T. Another type gives a value-initialised T
// instead of a conversion.
template <class T>
T record(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : T();
}

// The vertical shade over the middle of the waveform, top to bottom.
constexpr unsigned char kShadeAlpha[26] = {4,  8,  12, 16, 18, 22, 26, 30, 32, 36, 36, 38, 40,
                                           40, 38, 36, 36, 32, 30, 26, 22, 18, 16, 12, 8,  4};

// A pixel outside an active loop in the peak mode: 75/255 of each channel.
constexpr float kPeakDim = 0.29411766f;

// The alpha becomes 75 whatever it was, and the colours shrink by the same 75/255 to suit
// premultiplied pixels: an opaque red of 200 becomes 58.
QRgb dimmed(QRgb pixel) {
  return qRgba(int(float(qRed(pixel)) * kPeakDim), int(float(qGreen(pixel)) * kPeakDim),
               int(float(qBlue(pixel)) * kPeakDim), 0x4B);
}

int alertSecondsSetting() { return app_settings::published()->general_options.songEndAlert; }

}  // namespace

// Reads the definition by position: image name, channel, label font, label colour, mode. Both
// decks get the same pictures and label style, and an unknown mode text leaves m_colourMode at its
// default.
rhythm_view::rhythm_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  ++g_views;
  setAcceptDrops(true);
  setMouseTracking(true);
  // Qt does not erase the widget before a paint with this set, so old pixels stay wherever
  // paintEvent draws nothing.
  setAttribute(Qt::WA_OpaquePaintEvent);

  const DefinitionFields fields(definition);
  const QString image = fields.text(0);
  m_channel = fields.channel(1);
  for (DeckState& deck : m_deck) {
    deck.cueImage = SkinImages::load(image, QStringLiteral("_cue.png"));
    deck.labelFont = fields.font(2);
    deck.labelColour = fields.colour(3);
    const QImage mask = SkinImages::load(image, QStringLiteral("_mask.png"));
    if (!mask.isNull()) deck.mask = QBitmap::fromImage(mask);
  }
  m_indicator = m_indicatorUnscaled = SkinImages::load(image, QStringLiteral("_indicator.png"));
  const QString mode = fields.text(4);
  if (mode == QLatin1String("color")) m_colourMode = 0;
  if (mode == QLatin1String("no_color")) m_colourMode = 1;

  // Black with a varying alpha is valid premultiplied data as it stands. One column is enough,
  // since resize_received stretches it to the view's width.
  m_shading = QImage(1, 26, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 26; ++y) m_shading.setPixel(0, y, qRgba(0, 0, 0, kShadeAlpha[y]));

  // Single shot, because repaint_if_needed starts it again whenever a repaint has to wait.
  m_repaintTimer.setSingleShot(true);
  m_repaintTimer.setInterval(33);
  connect(&m_repaintTimer, &common::EngineTimer::timeout, this, &rhythm_view::repaint_if_needed);
  m_lastPaint = common::view_seconds();

  rebuild_half_image(width(), height());
  // The flash lasts half of the period, so the alert is on for 750 ms and off for 750 ms.
  m_alertPeriodTimer.setInterval(1500);
  m_alertFlashTimer.setInterval(750);
  m_alertFlashTimer.setSingleShot(true);
  connect(&m_alertPeriodTimer, &common::EngineTimer::timeout, this,
          &rhythm_view::song_end_alert_time_timedout);
  connect(&m_alertFlashTimer, &common::EngineTimer::timeout, this,
          &rhythm_view::song_end_duration_timedout);
  const int alert = alertSecondsSetting();
  // A setting from 0 to 120 is taken as it is; one outside, such as 150, gives 30.
  m_alertSeconds = alert >= 0 && alert <= 120 ? alert : 30;

  // A view outside a main window works on its own: no engine, no settings.
  if (ViewWiring::connect<ViewKind::Rhythm>(this)) app_settings_changed(Settings_General);
}

rhythm_view::rhythm_view(QWidget* parent, const model::rhythm& record, const QImage& texture)
    : QWidget(parent) {
  ++g_views;
  setAcceptDrops(true);
  // The unscaled geometry is kept because resize_received works out each new rectangle from it.
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  m_channel = record.channel;
  const QSize size = m_design.size();
  // The peak mode edits pixels as 32-bit premultiplied values and skips pictures in another
  // format, so they are converted once here. A null picture stays null, which later code tests
  // for.
  const auto argb = [](const QImage& image) {
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  // Without a background point of its own, the view cuts its background from the texture at the
  // record's position.
  const QPoint background =
      model::point_present(record.background) ? record.background : QPoint(record.x, record.y);
  m_backgroundPicture = argb(cut_picture(texture, background, size));
  if (!m_backgroundPicture.isNull()) m_backgroundPixmap = QPixmap::fromImage(m_backgroundPicture);
  for (int d = 0; d < 2; ++d) {
    const model::rhythm_deck& source = record.decks[std::size_t(d)];
    DeckState& deck = m_deck[std::size_t(d)];
    // The order matters to paint_peak_mode: 0 is for the active deck, 1 for the other deck, and 2
    // for the area both decks' bars cover. The colours below use the same indices.
    deck.elementImages = {argb(cut_picture(texture, source.graph, size)),
                          argb(cut_picture(texture, source.unselected_graph, size)),
                          argb(cut_picture(texture, source.all_graph, size))};
    deck.elementColours = {source.graph_colour, source.unselected_graph_colour,
                           source.all_graph_colour};
    // An empty arrow area gets no strip, so m_ownedStrips can hold null. The strip is a child of
    // this view's parent, not of the view.
    const QSize area = source.arrows.size;
    if (area.width() >= 1 && area.height() >= 1)
      m_ownedStrips[std::size_t(d)] = new rhythm::cbg(parent, record, texture, d);
    deck.cueImage = argb(cut_picture(texture, source.cue_point, source.cue_size));
    deck.labelFont = source.cue_font;
    deck.labelColour = source.cue_font_colour;
    deck.mask = cut_bitmap(texture, source.deck_mask, size);
  }
  m_indicator = m_indicatorUnscaled =
      cut_picture(texture, record.pos_indicator, record.pos_indicator_size);
  // A type of 1 selects the peak mode in paintEvent; other values paint in colour.
  m_colourMode = record.type;

  m_shading = QImage(1, 26, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 26; ++y) m_shading.setPixel(0, y, qRgba(0, 0, 0, kShadeAlpha[y]));
  m_repaintTimer.setSingleShot(true);
  m_repaintTimer.setInterval(33);
  connect(&m_repaintTimer, &common::EngineTimer::timeout, this, &rhythm_view::repaint_if_needed);
  m_lastPaint = common::view_seconds();
  setMouseTracking(true);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &rhythm_view::app_settings_changed);
  rebuild_half_image(width(), height());
  m_alertPeriodTimer.setInterval(1500);
  m_alertFlashTimer.setInterval(750);
  m_alertFlashTimer.setSingleShot(true);
  connect(&m_alertPeriodTimer, &common::EngineTimer::timeout, this,
          &rhythm_view::song_end_alert_time_timedout);
  connect(&m_alertFlashTimer, &common::EngineTimer::timeout, this,
          &rhythm_view::song_end_duration_timedout);
  const int alert = alertSecondsSetting();
  m_alertSeconds = alert >= 0 && alert <= 120 ? alert : 30;
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Attaches the view to its position source, the shared clock or the engine's signal, as the
  // settings stand now.
  app_settings_changed(Settings_General);
  setObjectName(QStringLiteral("rhythm_view"));
}

// Takes a zero-based index. The result is null for another index, for a deck without a strip and
// for a strip already destroyed.
rhythm::cbg* rhythm_view::owned_strip(int deck) const {
  return deck == 0 || deck == 1 ? m_ownedStrips[std::size_t(deck)].data() : nullptr;
}

rhythm_view::~rhythm_view() {
  // The parent widget may have deleted the strips already. The QPointer is null then, and deleting
  // null does nothing.
  for (const QPointer<rhythm::cbg>& strip : m_ownedStrips) delete strip.data();
  // g_clock is a QPointer and turns null with the delete, so a view made later can start a new
  // clock.
  if (--g_views == 0) delete g_clock;
}

animation_loop_thread* rhythm_view::animation_clock() { return g_clock; }

// Takes deck numbers from 1, unlike owned_strip. The peak pictures built from these change only at
// the next render_skin.
void rhythm_view::set_peak_elements(int deck, const std::array<QImage, 3>& images,
                                    const std::array<QColor, 3>& colours) {
  if (deck < 1 || deck > 2) return;
  m_deck[deck - 1].elementImages = images;
  m_deck[deck - 1].elementColours = colours;
}

double rhythm_view::zoomed(double zoom, int kind, double value) {
  const float v = float(value / 32766.0);
  switch (kind) {
    case CV_set:
      return v < 0.5f ? 1.0 : 1.0 + 9.0 * (2.0 * (double(v) - 0.5));
    case CV_decrement:
      return std::max(zoom - double(v), double(0.8f));
    case CV_increment:
      return std::min(zoom + double(v), 3.0);
    default:
      return zoom;
  }
}

// --- Positions ---------------------------------------------------------------

void rhythm_view::received_audio_position_changed(AUDIOEnum, int, QVariant) { read_positions(); }

void rhythm_view::received_anim_position_changed() { read_positions(); }

// Asks the engine for both decks, whichever signal led here, so the two sources need no separate
// handling.
void rhythm_view::read_positions() {
  const audio::BassControl* engine = audio::BassControl::instance();
  bool moved = false;
  for (int d = 1; d <= 2; ++d) {
    const double p = engine->getDeckPosition(d);
    // Written as a negated comparison so that NaN is skipped along with negative positions; the
    // deck keeps its last good one.
    if (!(p >= 0) || !std::isfinite(p)) continue;
    DeckState& deck = m_deck[d - 1];
    deck.position = p;
    if (shown(d)) {
      // The view repaints only when the whole-column offset changes. At rate 1 and zoom 2 that is
      // about once per 0.02 s of track, however often positions arrive.
      const int offset = RhythmScale::offset(p, scale_of(d));
      if (offset != deck.offset) {
        deck.offset = offset;
        moved = true;
      }
    }
    // The strips get each new position, even when the waveform has not moved by a whole column.
    if (!deck.grid.beats.isEmpty()) feed_strips(d);
  }
  if (moved) update();
}

// Passes deck d's beats to the strip registered for this view's channel and that deck. A view
// without channel 1 or 2 has no row in beat_arrows, so it returns before indexing.
void rhythm_view::feed_strips(int d) {
  if (m_channel != 1 && m_channel != 2) return;
  rhythm::cbg* strip = beat_arrows[m_channel - 1][d - 1];
  if (!strip) return;
  const DeckState& deck = m_deck[d - 1];
  strip->show_beats(deck.grid, deck.position, scale_of(d), m_deckOrder.last() == d - 1, m_synced);
}

// --- State ---------------------------------------------------------------

void rhythm_view::received_audio_property_changed(AUDIOEnum property, int c, QVariant value) {
  if (c != 1 && c != 2) return;
  const int id = property;
  // A view with a channel of 0 or less belongs to no deck and takes the properties of both in
  // full.
  const bool other = m_channel > 0 && c != m_channel;
  // Of the other deck: what its strips show, and which deck is in front.
  if (other && id != AUDIO_FILE_LOADED && id != AUDIO_TEMPO_RATE && id != AUDIO_BPM_RESULTS &&
      id != AUDIO_UNLOADED && id != AUDIO_ACTIVE_DECK)
    return;
  DeckState& deck = m_deck[c - 1];
  switch (id) {
    // The analysis fills the arrays that deck.waveform already points to, so there is nothing to
    // store and a repaint shows the new part.
    case AUDIO_WAVEFORM_CHUNK:
      repaint_if_needed();
      break;
    case AUDIO_LENGTH:
      deck.waveform = record<AUDIOLength>(value);
      // A length that is not finite becomes 0, so the alert's subtraction stays usable.
      deck.length = std::isfinite(deck.waveform.length) ? deck.waveform.length : 0.0;
      deck.hasPeaks = deck.waveform.maxima != nullptr;
      break;
    case AUDIO_CUE_SET: {
      const AudioCue cue = record<AudioCue>(value);
      // Cues are identified by index: a cue set again replaces the stored one, so no index appears
      // twice.
      auto it = std::find_if(deck.cues.begin(), deck.cues.end(),
                             [&](const AudioCue& stored) { return stored.index == cue.index; });
      if (it != deck.cues.end())
        *it = cue;
      else
        deck.cues.append(cue);
      repaint_if_needed();
      break;
    }
    case AUDIO_CUE_REMOVED: {
      const int index = value.toInt();
      deck.cues.removeIf([index](const AudioCue& cue) { return cue.index == index; });
      repaint_if_needed();
      break;
    }
    case AUDIO_FILE_LOADED:
    case AUDIO_UNLOADED:
      // Clearing after the repaint request is fine, because update() only queues a paint and that
      // paint sees the cleared state. A count of 0 stops the bars, while hasPeaks keeps its value
      // until the next AUDIO_LENGTH.
      deck.offset = 0;
      repaint_if_needed();
      deck.cues.clear();
      deck.waveform.count = 0;
      deck.grid.beats.clear();
      m_synced = false;
      // Called without the usual test for beats, since the empty grid is what the strip has to
      // receive. The grid and m_synced must be reset before it.
      feed_strips(c);
      deck.loop = AUDIOLoop{};
      deck.notPlaying = true;
      break;
    case AUDIO_PLAYING:
      deck.notPlaying = false;
      update();
      break;
    case AUDIO_PAUSED:
      deck.notPlaying = true;
      repaint_if_needed();
      break;
    case AUDIO_STOPPED_AT_START:
      deck.position = 0;
      deck.notPlaying = true;
      repaint_if_needed();
      break;
    case AUDIO_ACTIVE_DECK:
      // Moves the deck to the end, so it is painted last and lies in front: [0, 1] becomes [1, 0]
      // when deck 1 turns active. Removing it first keeps each index in the list once.
      m_deckOrder.removeAll(c - 1);
      m_deckOrder.append(c - 1);
      m_activeDeck = c;
      repaint_if_needed();
      break;
    case AUDIO_TEMPO_RATE: {
      bool ok = false;
      const double v = value.toDouble(&ok);
      // A rate of 0 or less would make the scale invalid and the waveform vanish, so the old rate
      // stays.
      if (ok && std::isfinite(v) && v > 0 && v != deck.tempoRate) {
        deck.tempoRate = v;
        repaint_if_needed();
        if (!deck.grid.beats.isEmpty()) feed_strips(c);
      }
      break;
    }
    case AUDIO_BPM_RESULTS:
      deck.grid = record<AUDIOBPMResults>(value);
      if (!deck.grid.beats.isEmpty()) {
        feed_strips(c);
        update();
      }
      break;
    case AUDIO_LOOP:
      deck.loop = record<AUDIOLoop>(value);
      repaint_if_needed();
      break;
    case AUDIO_DECK_SYNCED:
      // Stored without a repaint, because the waveform does not use it; the next feed_strips hands
      // it on.
      m_synced = value.toBool();
      break;
    default:
      break;
  }
}

// Limits repaints to about one per 33 ms. A call that comes too early restarts the timer, which
// calls back here, so the last change of a burst is still drawn. After a repaint at 0 ms, calls at
// 10 and 20 ms lead to one at about 53 ms.
void rhythm_view::repaint_if_needed() {
  const double now = common::view_seconds();
  if (now - m_lastPaint > 0.033) {
    update();
    m_lastPaint = now;
  } else {
    m_repaintTimer.stop();
    m_repaintTimer.start();
  }
}

void rhythm_view::received_private_ui_action(UIActionEnum action, int c, control_value value) {
  if (action != UI_zoom) return;
  // Channel 0 addresses every view. A view that belongs to no deck follows a deck's zoom once that
  // deck has peaks.
  bool taken = c == m_channel || c == 0;
  if (!taken && m_channel <= 0 && (c == 1 || c == 2)) taken = m_deck[c - 1].hasPeaks;
  if (!taken) return;
  const double zoom = zoomed(m_zoom, value.kind, value.value);
  // A step against a limit leaves the zoom as it was and costs no repaint.
  if (!std::isfinite(zoom) || zoom == m_zoom) return;
  m_zoom = zoom;
  repaint_if_needed();
}

// --- Settings ------------------------------------------------------------

void rhythm_view::app_settings_changed(SettingsCategory_enum category) {
  if (category == Settings_Skin) {
    render_skin();
    return;
  }
  if (category != Settings_General) return;
  m_alertSeconds = alertSecondsSetting();
  audio::BassControl* engine = audio::BassControl::instance();
  if (app_settings::published()->smooth_animation) {
    disconnect(engine, &audio::BassControl::send_audio_position_changed, this,
               &rhythm_view::received_audio_position_changed);
    // The first view to get here starts the clock and the rest share it.
    if (!g_clock) g_clock = new animation_loop_thread();
    // This handler runs on each general change, so the old connection goes first; a second one
    // would call the slot twice per tick.
    disconnect(g_clock, &animation_loop_thread::update, this,
               &rhythm_view::received_anim_position_changed);
    connect(g_clock, &animation_loop_thread::update, this,
            &rhythm_view::received_anim_position_changed);
  } else {
    // The first view to switch back deletes the clock for all of them, so the later ones find null
    // here.
    if (g_clock)
      disconnect(g_clock, &animation_loop_thread::update, this,
                 &rhythm_view::received_anim_position_changed);
    disconnect(engine, &audio::BassControl::send_audio_position_changed, this,
               &rhythm_view::received_audio_position_changed);
    ViewWiring::connect_positions(this);
    // The clock never waits for the views, so it ends at once even while a
    // tick is on its way to them.
    delete g_clock;
  }
}

// Prepares, at the current size, each deck's coloured mask overlay and its three peak pictures.
// The overlay comes first because the peak pictures are drawn on top of it.
void rhythm_view::render_skin() {
  const auto settings = app_settings::published();
  for (int d = 0; d < 2; ++d) {
    DeckState& deck = m_deck[d];
    if (!deck.mask.isNull() && width() > 0 && height() > 0) {
      QBitmap bitmap(size());
      // A new bitmap has undefined contents, and the mask need not cover all of it.
      bitmap.clear();
      QPainter painter(&bitmap);
      painter.drawPixmap(rect(), deck.mask);
      // Painting has to end before the bitmap is used as a mask.
      painter.end();
      deck.maskOverlay = QPixmap(size());
      deck.maskOverlay.fill(settings->deck_colors[std::size_t(d)]);
      deck.maskOverlay.setMask(bitmap);
      update();
    }
  }
  if (width() <= 0 || height() <= 0) return;
  for (DeckState& deck : m_deck) {
    for (std::size_t i = 0; i < 3; ++i) {
      const QImage& element = deck.elementImages[i];
      // With neither a picture nor a colour the peak picture is left null, which paint_peak_mode
      // takes as nothing to draw.
      if (element.isNull() && !deck.elementColours[i].isValid()) {
        deck.peakImages[i] = QImage();
        continue;
      }
      QImage image(size(),
                   element.isNull() ? QImage::Format_ARGB32_Premultiplied : element.format());
      image.fill(Qt::transparent);
      QPainter painter(&image);
      if (element.isNull()) {
        painter.fillRect(image.rect(), deck.elementColours[i]);
      } else {
        // The overlay lies under the element, so the deck's colour shows through the element's
        // transparent parts.
        if (!deck.maskOverlay.isNull()) painter.drawPixmap(image.rect(), deck.maskOverlay);
        painter.drawImage(image.rect(), element);
      }
      painter.end();
      deck.peakImages[i] = image;
    }
  }
}

// --- Alert ---------------------------------------------------------------

void rhythm_view::song_end_alert_time_timedout() {
  m_alertOn = true;
  m_alertFlashTimer.start();
  update();
}

void rhythm_view::song_end_duration_timedout() {
  m_alertOn = false;
  update();
}

// Besides drawing, this starts and stops the alert timers, so the alert follows the position at
// each paint. A paused deck returns early and shows none.
void rhythm_view::paint_alert(QPainter& painter) {
  if (m_channel != 1 && m_channel != 2) return;
  const DeckState& deck = m_deck[m_channel - 1];
  if (deck.notPlaying) return;
  const double remaining = deck.length - deck.position;
  // Adding the length's fraction makes the alert start on a whole second of the track: a length of
  // 200.4 s and a setting of 30 give 30.4, so it starts at 170 s. A setting of 0 leaves a
  // threshold of 0.
  const double threshold =
      m_alertSeconds != 0 ? m_alertSeconds + (deck.length - std::floor(deck.length)) : 0.0;
  const bool inside = deck.position > 0 && remaining >= 0 && remaining <= threshold;
  // Starting both timers and setting the flag shows the first flash at once instead of after a
  // full period.
  if (inside && !m_alertPeriodTimer.isActive()) {
    m_alertPeriodTimer.start();
    m_alertFlashTimer.start();
    m_alertOn = true;
  } else if (deck.position > 0 && remaining > threshold && m_alertPeriodTimer.isActive()) {
    // Seeking back out of the last seconds ends the alert, and entering them again starts it
    // afresh.
    m_alertPeriodTimer.stop();
    m_alertOn = false;
  }
  if (m_alertOn && inside) painter.fillRect(rect(), QColor(230, 80, 80, 200));
}

// --- Mouse ---------------------------------------------------------------

void rhythm_view::send_scratch(int kind, double value, bool pressed, bool learn) {
  control_value v;
  v.kind = kind;
  v.value = value;
  v.pressed = pressed;
  v.valid = true;
  v.payload = true;
  if (learn)
    learn_action(UI_scratch, addressed_deck(), v);
  else
    emit do_action(UI_scratch, addressed_deck(), v);
}

void rhythm_view::enterEvent(QEnterEvent*) { setCursor(Qt::OpenHandCursor); }

void rhythm_view::leaveEvent(QEvent*) { unsetCursor(); }

// A scratch is a set with pressed true, then steps from mouseMoveEvent, then a set with pressed
// false on release.
void rhythm_view::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setCursor(Qt::ClosedHandCursor);
  m_mouseHeld = true;
  m_pressPoint = event->position().toPoint();
  if (app_settings::published()->learn_mode)
    send_scratch(CV_auto, 0, true, true);
  else
    send_scratch(CV_set, 0, true, false);
}

void rhythm_view::mouseMoveEvent(QMouseEvent* event) {
  const int d = addressed_deck();
  // The deck number indexes m_deck below, so a view that addresses no single deck ignores the
  // drag.
  if (!m_mouseHeld || d <= 0 || d > 2) return;
  const QPoint at = event->position().toPoint();
  // A drag to the left counts as positive, and zoom and rate scale it because a pixel then covers
  // more track. Ten pixels left at zoom 1 and rate 1 give about 1799.9, sent as an increment.
  const float delta = float(double(m_pressPoint.x() - at.x()) * m_zoom * m_deck[d - 1].tempoRate *
                            22.5 * 7.99951171875);
  send_scratch(delta >= 0 ? CV_increment : CV_decrement, std::fabs(delta), true, false);
  // Moving the reference point makes each event send only the distance since the one before.
  m_pressPoint = at;
}

void rhythm_view::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_mouseHeld) return;
  releaseMouse();
  // The button can be released outside the view, so the pointer's real position decides the
  // cursor.
  if (rect().contains(mapFromGlobal(QCursor::pos())))
    setCursor(Qt::OpenHandCursor);
  else
    unsetCursor();
  m_mouseHeld = false;
  send_scratch(CV_set, 0, false, false);
}

// --- Geometry ------------------------------------------------------------

void rhythm_view::rebuild_half_image(int w, int h) {
  m_half = QImage(std::max(0, w), std::max(0, h / 2), QImage::Format_ARGB32_Premultiplied);
}

void rhythm_view::resizeEvent(QResizeEvent*) { rebuild_half_image(width(), height()); }

void rhythm_view::resize_received(float sx, float sy) {
  const QRect r = m_design.scaled(sx, sy);
  setGeometry(r);
  // From the picture, never from the last scaled copy: a shrink and a grow
  // back would otherwise leave the background blurred.
  if (!m_backgroundPicture.isNull())
    m_backgroundPixmap = QPixmap::fromImage(m_backgroundPicture).scaled(size(), Qt::IgnoreAspectRatio);
  // Has to follow setGeometry, because the pictures are made at size().
  render_skin();
  // The half image follows the size in resizeEvent.
  if (r.width() > 0 && r.height() > 0) {
    // Only the height follows the scale, so the indicator keeps its width: 40 rows at sy = 1.5
    // become 60.
    if (!m_indicatorUnscaled.isNull())
      m_indicator = m_indicatorUnscaled.scaled(m_indicatorUnscaled.width(),
                                               int(m_indicatorUnscaled.height() * double(sy)));
    // Covers half the view's height and is painted from a quarter down, which centres it: 100 rows
    // from row 50 in a view 200 high. At least one row is kept, since a height of 0 would give a
    // null image.
    m_shadingScaled = m_shading.scaled(width(), std::max(1, int(height() * 0.5)));
  }
}

// --- Painting ------------------------------------------------------------

bool rhythm_view::any_shown_with_peaks() const {
  for (int index : m_deckOrder) {
    if (shown(index + 1) && m_deck[index].hasPeaks) return true;
  }
  return false;
}

void rhythm_view::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_colourMode == 1) {
    paint_peak_mode(painter);
  } else {
    paint_colour_mode(painter);
  }
}

// Paints the upper half of each shown deck into m_half and draws it twice, the second time upside
// down. Later decks go over earlier ones, with cues, alert and indicator on top of them all.
void rhythm_view::paint_colour_mode(QPainter& painter) {
  if (m_backgroundPixmap.isNull())
    painter.fillRect(rect(), m_background);
  else
    painter.drawPixmap(rect(), m_backgroundPixmap);

  const int w = m_half.width(), e = m_half.height();
  for (int index : m_deckOrder) {
    const int d = index + 1;
    const DeckState& deck = m_deck[index];
    if (!shown(d) || !deck.hasPeaks || w <= 0 || e <= 0) continue;
    const RhythmScale scale = RhythmScale::at(deck.position, deck.tempoRate, m_zoom, w);
    // RhythmColumns takes the picture's width from the vector's size, so this has to come first.
    m_columns.resize(std::size_t(w));
    if (!RhythmColumns(deck.waveform, scale, e, deck.loop, &deck.grid, m_columns)) continue;
    for (int y = 0; y < e; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(m_half.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const RhythmColumn& c = m_columns[std::size_t(x)];
        // Each pixel is overwritten, transparent ones too, so nothing of the previous deck stays
        // in the shared image.
        row[x] = y < c.top ? 0u : c.colour;
      }
    }
    const int half = height() / 2;
    painter.drawImage(QRect(0, 0, width(), half), m_half);
    // Clearing the lowest bit makes the halves meet: a view 101 high mirrors about row 100, and
    // the lower half fills rows 50 to 99, right below the upper one.
    painter.translate(0, height() & ~1);
    painter.scale(1, -1);
    painter.drawImage(QRect(0, 0, width(), half), m_half);
    // The shade and the next deck need the upright coordinates back.
    painter.resetTransform();
    if (!m_shadingScaled.isNull()) painter.drawImage(0, height() / 4, m_shadingScaled);
  }

  paint_cues(painter, false);
  paint_alert(painter);
  if (any_shown_with_peaks() && !m_indicator.isNull())
    painter.drawImage(QPointF(width() / 2.0 - m_indicator.width() / 2.0, 1), m_indicator);
}

// Cuts each deck's prepared picture down to its bars, which rise from the bottom edge and are not
// mirrored. When both decks have peaks, a third picture then covers the area where the bars
// overlap.
void rhythm_view::paint_peak_mode(QPainter& painter) {
  if (!m_backgroundPixmap.isNull()) painter.drawPixmap(rect(), m_backgroundPixmap);
  const bool both = m_deck[0].hasPeaks && m_deck[1].hasPeaks;
  std::vector<int> tops;
  int front = -1;
  for (int index : m_deckOrder) {
    const int d = index + 1;
    const DeckState& deck = m_deck[index];
    if (!shown(d) || !deck.hasPeaks) continue;
    // Without a second picture for deck 1, both decks use the first.
    const bool first = d == m_activeDeck || m_deck[0].peakImages[1].isNull();
    QImage image = deck.peakImages[first ? 0 : 1];
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) continue;
    // The copy still shares its pixels with the stored picture, which must stay uncut for the next
    // paint.
    image.detach();
    const int w = image.width(), e = image.height();
    const RhythmScale scale = RhythmScale::at(deck.position, deck.tempoRate, m_zoom, w);
    if (!scale.valid() || deck.waveform.count <= 0 || !deck.waveform.maxima) continue;
    const bool looping = deck.loop.lengthSeconds > 0 && std::isfinite(deck.loop.startSeconds);
    const double loopFirst = looping ? std::trunc(scale.columnOf(deck.loop.startSeconds)) : 0.0;
    const double loopLast =
        looping ? loopFirst + std::trunc(deck.loop.lengthSeconds / kRhythmEntrySeconds /
                                         scale.entriesPerColumn)
                : 0.0;
    if (tops.size() != std::size_t(w)) tops.assign(std::size_t(w), 0);
    const bool isFront = index == m_deckOrder.last();
    for (int x = 0; x < w; ++x) {
      const double a = std::trunc(double(x) + double(scale.leftColumn) + 0.5);
      const long long column = std::isfinite(a) ? static_cast<long long>(a) : -1;
      const float peak = rhythmPeak(deck.waveform, scale.entriesPerColumn, column);
      // The first visible row: with e = 100, a peak of 0.25 gives 75. A peak of 0 gives e, so a
      // silent column shows nothing here.
      const int k = std::min(e - static_cast<int>(peak * float(e)), e);
      const bool outside = looping && (x < loopFirst || x > loopLast);
      for (int y = 0; y < e; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (y < k)
          row[x] = 0;
        else if (outside)
          row[x] = dimmed(row[x]);
      }
      int& top = tops[std::size_t(x)];
      // The front deck, painted last, keeps the lower of the two bar tops. Tops at rows 30 and 55
      // give 55, and from there down both bars are present.
      top = isFront ? std::max(top, k) : k;
    }
    painter.drawImage(rect(), image);
    if (isFront) front = index;
  }
  if (both && front >= 0) {
    const DeckState& deck = m_deck[front];
    QImage image = deck.peakImages[2].isNull() ? deck.elementImages[2] : deck.peakImages[2];
    if (!image.isNull()) {
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      // tops has the width of the decks' pictures, so the smaller width keeps the index inside it.
      const int w = std::min(image.width(), int(tops.size())), e = image.height();
      const RhythmScale scale =
          RhythmScale::at(deck.position, deck.tempoRate, m_zoom, image.width());
      // The overlap is dimmed by the front deck's loop alone.
      const bool looping = deck.loop.lengthSeconds > 0 && std::isfinite(deck.loop.startSeconds);
      const double loopFirst = looping ? std::trunc(scale.columnOf(deck.loop.startSeconds)) : 0;
      const double loopLast =
          looping ? loopFirst + std::trunc(deck.loop.lengthSeconds / kRhythmEntrySeconds /
                                           scale.entriesPerColumn)
                  : 0;
      for (int x = 0; x < w; ++x) {
        const bool outside = looping && (x < loopFirst || x > loopLast);
        for (int y = 0; y < e; ++y) {
          auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
          if (y < tops[std::size_t(x)])
            row[x] = 0;
          else if (outside)
            row[x] = dimmed(row[x]);
        }
      }
      painter.drawImage(rect(), image);
    }
  }
  paint_cues(painter, true);
  paint_alert(painter);
}

// Places each deck's cues on the same scale as its waveform, so they scroll with it.
void rhythm_view::paint_cues(QPainter& painter, bool peakMode) {
  for (int d = 1; d <= 2; ++d) {
    const DeckState& deck = m_deck[d - 1];
    if (deck.cues.isEmpty()) continue;
    const RhythmScale scale = RhythmScale::at(deck.position, deck.tempoRate, m_zoom, width());
    if (!scale.valid()) continue;
    const QColor grey(64, 64, 64, 200);
    painter.setBrush(peakMode ? QBrush(Qt::NoBrush) : QBrush(grey));
    painter.setFont(deck.labelFont);
    const int h = QFontMetrics(deck.labelFont).ascent();
    // Half the marker's width, to centre it on its column; it is 0 without a marker picture.
    const int r = deck.cueImage.width() / 2;
    for (const AudioCue& cue : deck.cues) {
      const double u = scale.columnOf(cue.time);
      // Tested as a real number before the conversions to int below, so far-off times never reach
      // them.
      if (!std::isfinite(u) || u < 0 || u >= width()) continue;
      if (!peakMode) {
        painter.setPen(grey);
        // The box starts one pixel left of the label and backs it in colour mode; the peak mode
        // draws the label alone.
        painter.drawRoundedRect(QRect(int(u + 1 + r), 0, 30, h + 1), 5, 5, Qt::AbsoluteSize);
      }
      painter.setPen(deck.labelColour);
      if (deck.cueImage.isNull()) {
        // Without a marker picture, a line over the full height marks the cue.
        painter.drawLine(int(u), 0, int(u), height());
        painter.drawText(int(u + 2), 10, cue.name);
      } else {
        painter.drawImage(int(u - r), 0, deck.cueImage);
        painter.drawText(int(u + 2 + r), h, cue.name);
      }
    }
  }
}

}  // namespace dj::view
