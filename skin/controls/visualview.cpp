/*
 * Draws one moving picture of a skin, such as a level bar, a turning platter, a cover or a track's
 * loop, and keeps it in step with the engine. Either constructor settles the display type, the
 * source and the pictures. The received_ methods then keep what the source uses and either go
 * through set_value, where change_test asks for a repaint if something visible moved, or set
 * m_value themselves. paintEvent picks the painter for the display type. Pictures are held twice,
 * as cut and at the view's size, and both copies have to be cleared together.
 */
#include "skin/controls/visualview.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "audio/records/enginerecords.h"
#include "library/coverimagemanager.h"
#include "library/yplaylistdatabase.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/controls/viewwiring.h"
#include "skin/controls/visualangles.h"
#include "skin/model/visual.h"

namespace dj::view {

namespace {

// The cue flags all visual views share; GUI thread only.
std::array<bool, 10> g_cueFlags{};

// Compares the exact type. QVariant::value would hand back a default-made record for a foreign
// type, and that would pass for real data.
template <class T>
bool holds(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<T>();
}

// Indexed by source number, so the order must follow the source names in the definition
// constructor: "cpu" is the seventh name and "CPU usage" the seventh text.
const char* const kSourceTexts[] = {
    QT_TRANSLATE_NOOP("VisualString", "The beat intensity"),
    QT_TRANSLATE_NOOP("VisualString",
                      "The angle of the disc (depends on the position and the RPM speed)"),
    QT_TRANSLATE_NOOP("VisualString",
                      "The position of the turntable's arm (moves on PLAY and PAUSE)"),
    QT_TRANSLATE_NOOP("VisualString",
                      "The volume (depends on the crossfader and the level values)"),
    QT_TRANSLATE_NOOP("VisualString",
                      "The volume (depends on the crossfader and the level values)"),
    QT_TRANSLATE_NOOP("VisualString",
                      "The volume (depends on the crossfader and the level values)"),
    QT_TRANSLATE_NOOP("VisualString", "CPU usage"),
    QT_TRANSLATE_NOOP("VisualString", "The position in the song"),
    QT_TRANSLATE_NOOP("VisualString", "The position in the curent sample"),
    QT_TRANSLATE_NOOP("VisualString", "The progress of analyzing a file"),
    QT_TRANSLATE_NOOP("VisualString", "The position in the curent sequencer"),
    QT_TRANSLATE_NOOP("VisualString", "The album artfor the current song"),
    QT_TRANSLATE_NOOP("VisualString", "system battery level"),
    QT_TRANSLATE_NOOP("VisualString", "Keyboard selected position in aranger"),
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// One platter turn at 33 turns a minute, in seconds.
constexpr double kTurnSeconds = 60.0 / 33.0;

// A null picture passes through unchanged, so callers can still test it with isNull.
QImage premultiplied(const QImage& image) {
  return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Stretches to the size given without keeping proportions. The fill is needed because a new QImage
// holds undefined pixels and the picture may be partly transparent.
QImage rescaled(const QImage& picture, QSize size) {
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(0);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(out.rect(), picture);
  return out;
}

// The engine's values a view of this source follows: levels and other
// visuals, or positions.
void connect_by_source(visual_view* view, int source) {
  // A source not listed here gets nothing directly from the engine. Position sources also need the
  // track or sample length, which arrives through received_audio_property_changed.
  switch (source) {
    case visual_view::Beat:
    case visual_view::Level:
    case visual_view::LevelLeft:
    case visual_view::LevelRight:
    case visual_view::Cpu:
    case visual_view::Battery:
      ViewWiring::connect_visuals(view);
      break;
    case visual_view::RotationSource:
    case visual_view::Position:
    case visual_view::SamplePosition:
      ViewWiring::connect_positions(view);
      break;
    default:
      break;
  }
}

}  // namespace

// An index outside the ten flags counts as not set.
bool visual_view::cue_flag(int index) {
  return index >= 0 && index < int(g_cueFlags.size()) && g_cueFlags[std::size_t(index)];
}

void visual_view::clear_cue_flags() { g_cueFlags.fill(false); }

// Builds the view from a text definition: field 0 is the image, 1 the direction, 2 the channel, 3
// the display type, 4 the source, 5 the factor, 6 the orientation, and 7 and 8 the bar colours.
// Direction and colours are read only for a linear view.
visual_view::visual_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  const DefinitionFields fields(definition);
  const QString image = fields.text(0);
  m_channel = fields.channel(2);
  // The position of a name is the display type's number, so the list and the constants must stay
  // in the same order. For -1 paintEvent draws no picture.
  m_display = fields.enumeration(3,
                                 {"onoff", "transparent", "linear", "rotation", "custom",
                                  "length_in_circles", "length_in_segments"},
                                 -1);
  m_factor = fields.integer(5);
  const auto orientation = [&] {
    // The last matching row wins; none is the progress orientation.
    const char* names[] = {"horizontal", "vertical", "circle",
                           "round",      "progress", "horizontal_double"};
    int found = ProgressBar;
    for (int i = 0; i < 6; ++i) {
      if (fields.text(6) == QLatin1String(names[i])) found = i;
    }
    return found;
  };
  if (m_display == Custom) {
    // Appended even when the load failed, so m_frames.first() below always has an element to read.
    m_frames << SkinImages::load(image, QStringLiteral(".png"));
    m_orientation = orientation();
    if (!m_frames.first().isNull()) {
      setMinimumSize(m_frames.first().size());
      setMaximumSize(m_frames.first().size());
      resize(m_frames.first().size());
      m_design = DesignGeometry{38, 9, m_frames.first().width(), m_frames.first().height()};
    }
  }
  if (m_display == Linear) {
    m_orientation = orientation();
    m_direction = fields.enumeration(1, {"up", "down", "left", "right", "cw", "ccw"}, Up);
  }
  m_source = fields.enumeration(4,
                                {"beat",
                                 "rotation",
                                 "arm",
                                 "level",
                                 "level_left",
                                 "level_right",
                                 "cpu",
                                 "position",
                                 "sample_position",
                                 "progress",
                                 "arranger_position",
                                 "album_art",
                                 "battery",
                                 "arranger_selected_position",
                                 "equalizer_onoff",
                                 "arranger_onoff",
                                 "loop_onoff",
                                 "cue_onoff",
                                 "sampler_onoff",
                                 "sequencer_onoff",
                                 "fx_onoff"},
                                -1);
  // A sample_position visual follows pad channel mod 1000 (1 to 4); any
  // other channel never moves it.
  const int pad = m_channel % 1000;
  m_pad = pad >= 1 && pad <= 4 ? pad : 0;

  if (m_display == LengthInCircles) m_hasPictures = true;
  if (m_display == Linear) {
    // Clicks go through the bar to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_up = SkinImages::load(image, QStringLiteral("_normal.png"));
    m_down = SkinImages::load(image, QStringLiteral("_selected.png"));
    // Without pictures the bar is painted in two colours and kept low; a colour field that is left
    // out keeps the member's own colour.
    if (m_up.isNull() && m_down.isNull()) {
      m_hasPictures = false;
      setMaximumHeight(15);
      if (!fields.text(7).isEmpty()) m_colour1 = fields.colour(7);
      if (!fields.text(8).isEmpty()) m_colour2 = fields.colour(8);
    } else {
      m_hasPictures = true;
      const QSize size = m_up.isNull() ? m_down.size() : m_up.size();
      setMinimumSize(size);
      setMaximumSize(size);
      resize(size);
    }
  }
  if (m_display == Custom) {
    m_hasPictures = true;
    if (m_source == AlbumArt || m_source == Position) {
      // With the same picture twice, a value of 1 picks frame 1 and still shows the same image.
      // keep_first_frame drops the copy before a cover is added.
      m_frames << m_frames.first();
      if (!m_frames.first().isNull()) {
        setMinimumSize(m_frames.first().size());
        setMaximumSize(m_frames.first().size());
      }
    }
  }
  m_up = premultiplied(m_up);
  m_down = premultiplied(m_down);
  m_shownUp = m_up;
  m_shownDown = m_down;
  if (m_source >= 0 && m_source < int(std::size(kSourceTexts)) && *kSourceTexts[m_source])
    setToolTip(QCoreApplication::translate("VisualString", kSourceTexts[m_source]));

  setCursor(Qt::ArrowCursor);
  // Qt no longer clears the widget before painting, so the paint code must cover the whole area.
  if (m_source == Progress) setAttribute(Qt::WA_OpaquePaintEvent);
  view_hub* hub = ViewWiring::find_hub(this);
  // Connected before the hub test, so a view outside a main window still follows the settings.
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &visual_view::app_settings_changed);
  if (!hub) return;  // a view outside a main window works on its own
  connect_by_source(this, m_source);
  if (m_display == Custom && m_source == AlbumArt) {
    connect(dbase::YPlaylistDatabase::instance(), &dbase::YPlaylistDatabase::updateCoverForTrack,
            this, &visual_view::updateCoverForTrack);
  }
  connect(hub, &view_hub::send_audio_property_changed, this,
          &visual_view::received_audio_property_changed);
}

// Builds the view from a skin record and cuts its pictures out of the shared texture. Unlike the
// other constructor, it makes no connection to a hub itself.
visual_view::visual_view(QWidget* parent, const model::visual& record, const QImage& texture)
    : QWidget(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  m_hasPictures = true;
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  m_channel = record.channel;
  m_source = record.source;
  m_factor = record.factor;
  m_display = record.type;
  m_orientation = record.orientation;
  m_direction = record.direction;
  m_circleOffset = record.circle_offset;
  const int pad = m_channel % 1000;
  m_pad = pad >= 1 && pad <= 4 ? pad : 0;

  const QPoint at(record.x, record.y);
  const QSize size = m_design.size();
  const QImage background = premultiplied(cut_picture(texture, at, size));
  if (!background.isNull()) m_background = QPixmap::fromImage(background);
  // The range test needs the on/off sources to be numbered in one run from EqualizerOnOff to
  // FxOnOff. They and the rotating, custom and length displays can leave pixels unpainted, so they
  // do not claim to be opaque.
  const bool onOffSource = m_source >= EqualizerOnOff && m_source <= FxOnOff;
  if ((m_display < Rotation || m_display > LengthInSegments) && !onOffSource)
    setAttribute(Qt::WA_OpaquePaintEvent);

  if (m_display == Custom) {
    if (m_source == AlbumArt) {
      connect(dbase::YPlaylistDatabase::instance(), &dbase::YPlaylistDatabase::updateCoverForTrack,
              this, &visual_view::updateCoverForTrack);
    }
    m_frames =
        cut_frames(texture, record.custom_graphic, size, record.frame_count, record.frames_per_row);
  }
  if (m_display == LengthInCircles || m_display == LengthInSegments) {
    // Both cursor flags start false so that the first move_at sets a cursor whichever way its test
    // goes.
    m_dragArmed = m_arrowShown = m_openHandShown = false;
    m_pressPoint = QPoint(0, 0);
    // Without mouse tracking Qt reports moves only while a button is down, and the open hand over
    // the loop would not appear.
    setAttribute(Qt::WA_MouseTracking);
  }
  if (m_display == LengthInCircles) {
    const QSize frame = held_extent(QSize(record.length_frame_width, record.length_frame_height));
    // A record with no frames per row has all its frames in a single row.
    const auto perRow = [](int given, int count) { return given > 0 ? given : count; };
    m_lengthFrames = cut_frames(texture, record.length_graphic, frame, record.length_frame_count,
                                perRow(record.length_frames_per_row, record.length_frame_count));
    m_loopFrames = cut_frames(texture, record.loop_graphic, frame, record.loop_frame_count,
                              perRow(record.loop_frames_per_row, record.loop_frame_count));
    for (QImage& loopFrame : m_loopFrames) loopFrame = premultiplied(loopFrame);
  } else {
    // Only the circles take mouse input, for the loop drag; other displays let it through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_up = cut_picture(texture, record.up_graphic, size);
    m_down = cut_picture(texture, record.down_graphic, size);
  }
  m_clipMask = cut_bitmap(texture, record.clip_mask, size);
  m_deckMask = cut_bitmap(texture, record.deck_mask, size);
  m_up = premultiplied(m_up);
  m_down = premultiplied(m_down);
  m_shownUp = m_up;
  m_shownDown = m_down;

  setObjectName(QStringLiteral("visual_view"));
  if (m_source >= 0 && m_source < int(std::size(kSourceTexts)) && *kSourceTexts[m_source])
    setToolTip(QCoreApplication::translate("VisualString", kSourceTexts[m_source]));
  setCursor(Qt::ArrowCursor);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &visual_view::app_settings_changed);
  // Called by hand to make the tinted layer for the first paint. It has to come after the channel,
  // the geometry and the deck mask are set, since it reads all three.
  app_settings_changed(Settings_Skin);
  connect_by_source(this, m_source);
}

visual_view::~visual_view() = default;

// --- Values ---------------------------------------------------------------------

void visual_view::set_value(double value) {
  // A NaN would pass through std::clamp and differ from each later comparison value, so the last
  // good value is kept instead.
  if (!std::isfinite(value)) return;
  m_value = value;
  change_test();
}

// Asks for a repaint only when the picture would change. m_last holds what was last drawn in the
// display type's own unit: an alpha step, a pixel count, an angle in radians or a frame position.
void visual_view::change_test() {
  const double value = std::clamp(m_value, 0.0, 1.0);
  switch (m_display) {
    case Transparent: {
      // Alpha has 256 steps, so a move from 0.500 to 0.501 stays at step 127 and causes no
      // repaint.
      const double t = std::trunc(value * 255);
      if (t != std::trunc(m_last)) update();
      m_last = t;
      break;
    }
    case Linear: {
      const double length = m_orientation == Horizontal || m_orientation == ProgressBar ? width()
                            : m_orientation == Vertical                                 ? height()
                                                                                        : 0;
      // A growing bar repaints whenever it reaches another pixel; one that
      // is full starts over empty.
      if (m_orientation == ProgressBar ||
          (m_orientation == Horizontal && m_source == ArrangerPosition)) {
        // A 200 pixel bar last drawn at 150 that now gets the value 1 has 200 > 150, so it goes
        // back to zero and is drawn empty. m_last is reset too, or the next growth would be
        // compared with the old length.
        if (value >= 1 && value * length > m_last) {
          m_value = 0;
          m_last = 0;
          update();
          return;
        }
      }
      const double n = std::trunc(length * value);
      if (n != std::trunc(m_last)) {
        m_last = n;
        update();
      }
      break;
    }
    case Rotation: {
      // Follows a point on the rim: the platter is redrawn only when that point reaches another
      // whole pixel across or down. A small platter therefore repaints less often than a large one
      // at the same speed.
      const int r = std::max(m_design.width, m_design.height) / 2;
      const double a = 2 * std::numbers::pi * value;
      if (std::trunc(std::cos(m_last) * r) != std::trunc(std::cos(a) * r) ||
          std::trunc(std::sin(m_last) * r) != std::trunc(std::sin(a) * r)) {
        m_last = a;
        update();
      }
      break;
    }
    case Custom: {
      // Five frames give k = 4, so the value 0.5 picks frame 2, and frame 4 is reached only at 1.
      const double k = m_frames.size() - 1;
      if (std::trunc(k * value) != std::trunc(m_last)) {
        m_last = k * value;
        update();
      }
      break;
    }
    default:
      if (value != m_last) {
        m_last = value;
        update();
      }
      break;
  }
}

void visual_view::received_audio_visual_changed(AUDIOEnum, int, QVariant value) {
  if (!holds<VisualsSource>(value)) return;
  const VisualsSource v = value.value<VisualsSource>();
  const bool deck = m_channel == 1 || m_channel == 2;
  // Falls back to 0 off the decks just to keep the index in range; the deck tests below stop it
  // from being used.
  const std::size_t c = std::size_t(deck ? m_channel - 1 : 0);
  switch (m_source) {
    case Beat:  // the deck's beat word (always 0 here)
      if (deck) set_value(v.spare[c]);
      break;
    case Level:
      // The mean of both sides: 0.6 and 0.4 show as 0.5.
      if (deck) set_value((double(v.levelLeft[c]) + double(v.levelRight[c])) / 2);
      break;
    case LevelLeft:
      if (deck) set_value(v.levelLeft[c]);
      break;
    case LevelRight:
      if (deck) set_value(v.levelRight[c]);
      break;
    case Cpu:
      set_value(v.cpuLoad);
      break;
    case Battery:
      set_value(v.battery);
      break;
    default:
      break;
  }
}

void visual_view::received_audio_position_changed(AUDIOEnum, int deck, QVariant value) {
  // The deck argument is only checked to be a deck. The record carries the positions of both, and
  // the view reads the one of its own channel.
  if ((deck != 1 && deck != 2) || (m_channel != 1 && m_channel != 2)) return;
  // These displays show the track's length and its loop, which do not move with the position.
  if (m_display == LengthInCircles || m_display == LengthInSegments) return;
  if (!holds<AudioSongPos>(value)) return;
  const AudioSongPos positions = value.value<AudioSongPos>();
  const double p = positions.deck[std::size_t(m_channel - 1)];
  if (!std::isfinite(p)) return;
  switch (m_source) {
    case RotationSource:
      if (p >= 0 && m_length > 0) {
        // Takes off the whole turns and keeps the fraction. At about 1.818 s a turn, 5 s are 2.75
        // turns, so k is 2 and the value 0.75.
        const double k = std::trunc(p / kTurnSeconds);
        set_value((p - k * kTurnSeconds) / kTurnSeconds);
      }
      break;
    case Position:
      // The length test prevents a division by zero before a track's length is known. The minimum
      // holds a position past the end at 1.
      if (p >= 0 && m_length > 0) set_value(std::min(1.0, p / m_length));
      break;
    case SamplePosition: {
      if (m_samples.entries.isEmpty() || m_pad == 0) break;
      // Entry pad + 1 of the twelve: the pads follow the two decks.
      const double q = positions.sampler[0][std::size_t(m_pad - 1)];
      // The sampler list can be shorter than four, so the pad is checked before its entry is read.
      if (m_pad - 1 >= m_samples.entries.size()) break;
      const double length = m_samples.entries[m_pad - 1].length;
      if (q >= 0 && std::isfinite(q) && length != 0 && std::isfinite(length))
        set_value(std::min(1.0, q / length));
      break;
    }
    default:
      break;
  }
}

// Goes back to the skin's own picture by dropping the cover behind it. The disc made from the old
// frame is dropped too, which makes paint_custom build a new one.
void visual_view::keep_first_frame() {
  if (m_frames.size() > 1) m_frames = {m_frames.first()};
  m_coverDiscFrame = -1;
  m_shownCoverDisc = QImage();
}

// A cover that is already at hand becomes the last frame, and the value 1 selects it. Otherwise it
// is requested, and the answer comes in through updateCoverForTrack.
void visual_view::request_cover_at_load() {
  auto* library = dbase::YPlaylistDatabase::instance();
  if (m_path.isEmpty() || !library->containsTrack(m_path)) return;
  const dbase::TrackPtr track = library->getTrack(m_path);
  if (!track) return;
  const QImage cover = CoverImageManager::instance()->getImage(
      track->text(dbase::ColumnCoverimage), track->text(dbase::ColumnAbsolutePath), size());
  if (cover.isNull()) {
    library->requestCover(track, size(), QVariant());
  } else {
    m_frames << cover;
    m_value = 1;
  }
}

void visual_view::received_audio_property_changed(AUDIOEnum property, int c, QVariant value) {
  // A sender must attach a valid value even to a property that has no data to carry: an unload
  // with an empty QVariant is ignored here.
  if (!value.isValid() || value.isNull()) return;
  const bool albumArt = m_display == Custom && m_source == AlbumArt;
  const bool lengthType = m_display == LengthInCircles || m_display == LengthInSegments;
  // The sampler list, analysis progress and arrow counter are handled after this block because
  // they may come with another channel's number.
  if (c == m_channel) {
    switch (property) {
      case AUDIO_LENGTH: {
        if (!holds<AUDIOLength>(value)) break;
        const AUDIOLength record = value.value<AUDIOLength>();
        // Zero stands for an unknown length, which the position code and the circle painter both
        // skip.
        m_length = std::isfinite(record.length) ? record.length : 0.0;
        if (lengthType) {
          // Clearing both copies makes paint_circles draw the minutes again at its next run.
          m_minutes = m_shownMinutes = QImage();
          update_view();
        }
        if (albumArt && record.complete) {
          keep_first_frame();
          m_path = record.path;
          auto* library = dbase::YPlaylistDatabase::instance();
          if (!m_path.isEmpty() && library->containsTrack(m_path)) {
            if (const dbase::TrackPtr track = library->getTrack(m_path))
              library->requestCover(track, size(), QVariant());
          }
        }
        break;
      }
      case AUDIO_CUE_SET:
        if (m_source == CueOnOff && holds<AudioCue>(value)) {
          const int index = value.value<AudioCue>().index;
          // The flags are shared by all visual views, while the value set below belongs to this
          // view alone.
          if (index >= 0 && index < 10) g_cueFlags[std::size_t(index)] = true;
          set_value(1);
        }
        break;
      case AUDIO_CUE_DELETED:
        if (m_source == CueOnOff && holds<AudioCue>(value)) {
          const int index = value.value<AudioCue>().index;
          if (index >= 0 && index < 10) g_cueFlags[std::size_t(index)] = false;
          // Deleting one cue turns the light off only when none of the ten flags is left.
          if (std::none_of(g_cueFlags.begin(), g_cueFlags.end(), [](bool f) { return f; }))
            set_value(0);
        }
        break;
      case AUDIO_FILE_LOADED:
        m_path = value.toString();
        // The old state is cleared before the cover is requested, because request_cover_at_load
        // reads m_path and may set m_value to 1.
        m_length = 0;
        m_value = 0;
        if (lengthType) {
          m_minutes = m_shownMinutes = m_loopArcs = m_shownLoopArcs = QImage();
          m_loop = AUDIOLoop{};
        }
        if (albumArt) {
          keep_first_frame();
          request_cover_at_load();
        }
        update_view();
        break;
      case AUDIO_GAIN:
      case AUDIO_EQ_BASS:
      case AUDIO_EQ_MID:
      case AUDIO_EQ_TREBLE:
        if (m_source == EqualizerOnOff && holds<AudioProp>(value)) {
          const AudioProp prop = value.value<AudioProp>();
          // The subtraction needs gain, bass, mid and treble to be numbered in a row from
          // AUDIO_GAIN. The light is on as soon as one of the four differs from its default.
          m_eqAtDefault[std::size_t(property - AUDIO_GAIN)] = prop.value == prop.defaultValue;
          m_value =
              std::all_of(m_eqAtDefault.begin(), m_eqAtDefault.end(), [](bool f) { return f; }) ? 0
                                                                                                : 1;
          update_view();
        }
        break;
      case AUDIO_EFFECT_LIST:
        if (m_source == FxOnOff && holds<AUDIOEffects>(value)) {
          const AUDIOEffects list = value.value<AUDIOEffects>();
          m_value = std::any_of(list.effects.begin(), list.effects.end(),
                                [](const AUDIOEffectDescriptor& e) { return e.active; })
                        ? 1
                        : 0;
          update_view();
        }
        break;
      case AUDIO_SAMPLER_LIST:
        if (m_source == SamplerOnOff && holds<AUDIOSamples>(value)) {
          m_samples = value.value<AUDIOSamples>();
          m_value = std::any_of(m_samples.entries.begin(), m_samples.entries.end(),
                                [](const AUDIOSampleInfo& e) { return e.playing; })
                        ? 1
                        : 0;
          update_view();
        }
        break;
      case AUDIO_LOOP:
        if (!holds<AUDIOLoop>(value)) break;
        if (lengthType) {
          m_loop = value.value<AUDIOLoop>();
          m_loopArcs = m_shownLoopArcs = QImage();
          update_view();
        } else if (m_source == LoopOnOff) {
          // A start of -1 stands for no loop.
          m_value = value.value<AUDIOLoop>().startSeconds == -1 ? 0 : 1;
          update_view();
        }
        break;
      case AUDIO_UNLOADED:
        m_path.clear();
        m_length = 0;
        m_value = 0;
        if (m_display == LengthInCircles) {
          m_minutes = m_shownMinutes = m_loopArcs = m_shownLoopArcs = QImage();
          m_loop = AUDIOLoop{};
        }
        if (albumArt) keep_first_frame();
        update_view();
        break;
      case AUDIO_ARRANGER_RUNNING:
        if (m_source == ArrangerOnOff) {
          m_value = value.toBool() ? 1 : 0;
          update_view();
        }
        break;
      case AUDIO_ARRANGER_POSITION:
        if (m_source == ArrangerPosition) {
          bool ok = false;
          const double v = value.toDouble(&ok);
          if (ok && v >= 0) set_value(v);
        }
        break;
      default:
        break;
    }
  }
  if (property == AUDIO_SAMPLER_LIST && m_source == SamplePosition && holds<AUDIOSamples>(value))
    m_samples = value.value<AUDIOSamples>();
  if (property == AUDIO_ANALYSIS_PROGRESS && m_source == Progress &&
      holds<AudioAnalyzeData>(value)) {
    const AudioAnalyzeData data = value.value<AudioAnalyzeData>();
    // Status 1 carries a running percentage, so 45 gives 0.45. Status 2 and 3 empty the bar, and
    // m_last goes with it so that the next run is compared with an empty bar.
    if (data.status == 1) {
      set_value(double(data.percent) / 100.0);
    } else if (data.status == 2 || data.status == 3) {
      m_value = 0;
      m_last = 0;
      update();
    }
  }
  if (property == AUDIO_ARROW_COUNTER && m_source == ArrangerSelectedPosition && c == 0 &&
      holds<control_value>(value)) {
    const double row = value.value<control_value>().value;
    // The bound keeps the cast to int defined and the position worked out from the row within
    // reason.
    if (std::isfinite(row) && std::fabs(row) < 1e6) {
      m_selectedRow = int(std::trunc(row));
      move_to_selected_row();
    }
  }
}

// One row is the design size less m_factor: with a height of 20 and a factor of 1, row 3 lies 57
// below the start. The zoom is applied to the sum, so rounding errors do not add up from row to
// row.
void visual_view::move_to_selected_row() {
  double x = m_design.x, y = m_design.y;
  if (m_orientation == Horizontal)
    x += double(m_selectedRow) * (m_design.width - m_factor);
  else
    y += double(m_selectedRow) * (m_design.height - m_factor);
  move(int(std::trunc(x * m_zoomX)), int(std::trunc(y * m_zoomY)));
}

void visual_view::updateCoverForTrack(QString track, QSize resolution, QVariant) {
  // A size of 0 by 0 for the current track means there is no cover to show, so the view returns to
  // its first frame.
  if (resolution == QSize(0, 0) && track == m_path) {
    keep_first_frame();
    m_value = 0;
    update_view();
    return;
  }
  // An answer counts only for the current track and at the view's current size. One requested
  // before a resize or for an earlier track is dropped.
  auto* library = dbase::YPlaylistDatabase::instance();
  if (track != m_path || track.isEmpty() || resolution != size() || !library->containsTrack(track))
    return;
  keep_first_frame();
  const dbase::TrackPtr record = library->getTrack(track);
  if (!record) return;
  const QImage cover = CoverImageManager::instance()->getImage(
      record->text(dbase::ColumnCoverimage), record->text(dbase::ColumnAbsolutePath), resolution);
  if (!cover.isNull()) {
    m_frames << cover;
    m_value = 1;
  }
  update_view();
}

// --- Settings and size -------------------------------------------------------------

void visual_view::app_settings_changed(SettingsCategory_enum cat) {
  // Makes the layer that tints the deck mask's shape in the deck's colour. Without a mask or a
  // size there is nothing to make, and other settings do not affect it.
  if (cat != Settings_Skin || m_deckMask.isNull() || size().isEmpty()) return;
  QBitmap bitmap(size());
  // A new bitmap's contents are undefined; clearing it makes all that the mask does not cover
  // transparent.
  bitmap.clear();
  QPainter mp(&bitmap);
  mp.drawPixmap(bitmap.rect(), m_deckMask);
  // The painter must let go of the bitmap before setMask uses it.
  mp.end();
  QColor colour = Qt::white;
  // Only the two decks have a colour of their own; other channels, or an invalid colour, keep
  // white.
  if (m_channel == 1 || m_channel == 2) {
    const QColor deck = app_settings::published()->deck_colors[std::size_t(m_channel - 1)];
    if (deck.isValid()) colour = deck;
  }
  QPixmap layer(size());
  layer.fill(colour);
  layer.setMask(bitmap);
  m_underLayer = layer.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  update();
}

// Places the view at the new zoom and makes each scaled picture again from its unscaled one, so
// repeated resizes do not blur it further.
void visual_view::resize_received(float zoom_x, float zoom_y) {
  m_zoomX = zoom_x;
  m_zoomY = zoom_y;
  // This marker's place depends on the selected row; its plain design geometry would put it back
  // at row zero.
  if (m_source == ArrangerSelectedPosition) {
    move_to_selected_row();
    resize(int(zoom_x * m_design.width), int(zoom_y * m_design.height));
  } else {
    setGeometry(m_design.scaled(zoom_x, zoom_y));
  }
  if (size().isEmpty()) return;
  if (m_display != Custom && m_display != LengthInCircles && m_display != LengthInSegments &&
      !m_background.isNull()) {
    m_shownBackground = QPixmap(size());
    m_shownBackground.fill(Qt::transparent);
    QPainter painter(&m_shownBackground);
    painter.drawPixmap(m_shownBackground.rect(), m_background);
  }
  if (!m_up.isNull()) m_shownUp = rescaled(m_up, size());
  if (!m_down.isNull()) m_shownDown = rescaled(m_down, size());
  if (!m_minutes.isNull()) m_shownMinutes = rescaled(m_minutes, size());
  if (!m_loopArcs.isNull()) m_shownLoopArcs = rescaled(m_loopArcs, size());
  // Made again from the frame itself, not from the old disc. This also covers a disc first asked
  // for while the view had no size.
  if (m_coverDiscFrame >= 0 && m_coverDiscFrame < m_frames.size())
    m_shownCoverDisc = rescaled(cover_disc(m_frames[m_coverDiscFrame]), size());
}

// --- Painting ----------------------------------------------------------------------

QImage visual_view::masked(const QImage& picture, int start, int span) const {
  // Returns a picture at the view's size that keeps only what lies inside the pie, with start and
  // span in 1/16 degree. A null picture gives a fully transparent one.
  QImage out(size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(0);
  if (picture.isNull()) return out;
  QPainter painter(&out);
  painter.drawImage(out.rect(), picture);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  // The pie is drawn on a picture of its own first. DestinationIn changes only the pixels that are
  // drawn, so a pie painted straight onto the result would leave everything outside it standing.
  QImage pie(size(), QImage::Format_ARGB32_Premultiplied);
  pie.fill(0);
  {
    QPainter pp(&pie);
    pp.setPen(Qt::NoPen);
    pp.setBrush(Qt::black);
    pp.drawPie(pie.rect(), start, span);
  }
  painter.drawImage(0, 0, pie);
  return out;
}

void visual_view::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect full = rect();
  // Sources from 14 on are the on/off lights, which get no background and let the skin beneath
  // show through.
  if ((m_display == OnOff || m_display == Transparent || m_display == Linear) && m_source < 14) {
    if (!m_shownBackground.isNull())
      painter.drawPixmap(0, 0, m_shownBackground, 0, 0, width(), height());
    else
      painter.fillRect(full, m_backgroundColour);
  }
  switch (m_display) {
    case OnOff:
      painter.fillRect(full, Qt::black);
      painter.setPen(Qt::green);
      painter.drawText(full, Qt::AlignCenter | Qt::TextWordWrap,
                       QStringLiteral("Visual element not yet implemented"));
      break;
    case Transparent: {
      if (!m_underLayer.isNull()) painter.drawImage(full, m_underLayer);
      if (!m_shownDown.isNull()) painter.drawImage(full, m_shownDown);
      if (!m_shownUp.isNull()) {
        const int alpha = int(std::trunc(std::clamp(m_value, 0.0, 1.0) * 255));
        // Premultiplied colours are already scaled by their alpha, so exchanging the alpha byte
        // needs the plain format. The new alpha replaces the picture's own: the value 0.5 gives
        // 127 all over.
        QImage up = m_shownUp.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < up.height(); ++y) {
          auto* row = reinterpret_cast<QRgb*>(up.scanLine(y));
          for (int x = 0; x < up.width(); ++x) row[x] = (row[x] & 0x00FFFFFFu) | QRgb(alpha) << 24;
        }
        painter.drawImage(full, up);
      }
      break;
    }
    case Linear:
      paint_linear(painter);
      break;
    case Rotation:
      paint_rotation(painter);
      break;
    case Custom:
      paint_custom(painter);
      break;
    case LengthInSegments:
      paint_segments(painter);
      break;
    case LengthInCircles:
      paint_circles(painter);
      break;
    default:
      break;
  }
}

void visual_view::paint_linear(QPainter& painter) {
  const int w = width(), h = height();
  const bool across = m_orientation == Horizontal || m_orientation == ProgressBar;
  const int length = across ? w : h;
  // The filled length in pixels: 0.25 of a 200 pixel bar is 50. The outer clamp keeps both
  // rectangles below from getting a negative size.
  const int n = std::clamp(int(std::trunc(length * std::clamp(m_value, 0.0, 1.0))), 0, length);
  const bool forward = m_direction == Up || m_direction == Right;
  QRect valuePart, rest;
  if (across) {
    // The two parts meet without a gap or overlap. With n = 50 of 200, a bar to the right fills
    // columns 0 to 49 and leaves 50 to 199. Going up, it fills from the bottom.
    valuePart = forward ? QRect(0, 0, n, h) : QRect(w - n, 0, n, h);
    rest = forward ? QRect(n, 0, w - n, h) : QRect(0, 0, w - n, h);
  } else {
    valuePart = forward ? QRect(0, h - n, w, n) : QRect(0, 0, w, n);
    rest = forward ? QRect(0, 0, w, h - n) : QRect(0, n, w, h - n);
  }
  if (m_hasPictures) {
    if (!m_underLayer.isNull()) painter.drawImage(rect(), m_underLayer);
    if (!valuePart.isEmpty() && !m_shownDown.isNull())
      painter.drawImage(valuePart.topLeft(), m_shownDown, valuePart);
    // Source and target use the same rectangle, so the pictures must be at the view's size, which
    // resize_received sees to.
    if (!rest.isEmpty() && !m_shownUp.isNull()) painter.drawImage(rest.topLeft(), m_shownUp, rest);
  } else {
    if (!rest.isEmpty()) painter.fillRect(rest, m_colour1);
    if (!valuePart.isEmpty()) painter.fillRect(valuePart, m_colour2);
  }
}

void visual_view::paint_rotation(QPainter& painter) {
  const QRect full = rect();
  if (!m_shownDown.isNull()) {
    if (!m_underLayer.isNull()) painter.drawImage(full, m_underLayer);
    painter.drawImage(full, m_shownDown);
  }
  const int w = width(), h = height();
  const int cx = int(std::trunc(w * 0.5 + 0.5)), cy = int(std::trunc(h * 0.5 + 0.5));
  const double a = m_value * 2 * std::numbers::pi;
  if (m_shownUp.isNull()) {
    // Without a picture a line from the centre shows the angle, a third of the view long.
    painter.drawLine(cx, cy, int(std::trunc(std::cos(a) * w / 3 + cx)),
                     int(std::trunc(std::sin(a) * h / 3 + cy)));
    return;
  }
  // With the design's proportions kept, the painter itself can turn, and the under layer turns
  // with the picture.
  if (m_design.height != 0 && h != 0 &&
      float(m_design.width) / float(m_design.height) == float(w) / float(h)) {
    painter.translate(cx, cy);
    painter.rotate(m_value * 360);
    painter.translate(-cx, -cy);
    if (!m_underLayer.isNull()) painter.drawImage(full, m_underLayer);
    painter.drawImage(full, m_shownUp);
    return;
  }
  const int pw = m_shownUp.width(), ph = m_shownUp.height();
  // With other proportions the picture is turned on a canvas of its own size and then drawn to the
  // view. The under layer stays unturned beneath it.
  QImage canvas(m_shownUp.size(), m_shownUp.format());
  canvas.fill(0);
  {
    QPainter cp(&canvas);
    cp.translate(pw * 0.5 + 0.5, ph * 0.5 + 0.5);
    cp.rotate(m_value * 360);
    cp.translate(0.5 - pw * 0.5, 0.5 - ph * 0.5);
    cp.drawImage(QRect(0, 0, pw, ph), m_shownUp);
  }
  if (!m_underLayer.isNull()) painter.drawImage(full, m_underLayer);
  painter.drawImage(full, canvas);
}

void visual_view::paint_custom(QPainter& painter) {
  const int n = int(m_frames.size());
  const double v = std::clamp(m_value, 0.0, 1.0);
  // An empty list gives n = 0, and the test below then returns before any frame is read.
  const int i = int(std::trunc((n - 1) * v));
  if (i < 0 || i >= n) return;
  if (!m_underLayer.isNull()) painter.drawImage(rect(), m_underLayer);
  if (m_source != AlbumArt) {
    painter.drawImage(rect(), m_frames[i]);
    return;
  }
  if (m_coverDiscFrame < 0) {
    // The disc is made once and kept until keep_first_frame resets the number, so a change of
    // value alone does not exchange it. With no size yet, only the number is noted and
    // resize_received makes the disc.
    m_coverDiscFrame = i;
    if (!size().isEmpty()) m_shownCoverDisc = rescaled(cover_disc(m_frames[i]), size());
  }
  if (!m_shownCoverDisc.isNull()) painter.drawImage(rect(), m_shownCoverDisc);
}

QImage visual_view::cover_disc(const QImage& cover) {
  // The cover through the cache's capped picture, cut to a disc. Only the
  // disc at the view's size is kept: a resize makes it again from here.
  QImage disc(256, 256, QImage::Format_ARGB32_Premultiplied);
  disc.fill(0);
  if (!cover.isNull()) {
    QPainter dp(&disc);
    dp.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 256, 256));
    // The clip must be set before the cover is drawn, or the corners would stay.
    dp.setClipPath(circle);
    dp.drawImage(QRect(0, 0, 256, 256), cover);
  }
  return disc;
}

void visual_view::paint_segments(QPainter& painter) {
  const std::optional<pie_angles> pie =
      loop_segment_pie(m_length, m_loop.startSeconds, m_loop.lengthSeconds);
  // No loop, or a track under a second, gives no pie and nothing is drawn.
  if (!pie || m_shownUp.isNull()) return;
  painter.drawImage(rect(), masked(m_shownUp, pie->start, pie->span));
}

void visual_view::paint_circles(QPainter& painter) {
  if (!(m_length > 0) || size().isEmpty()) return;
  if (!m_lengthFrames.isEmpty()) {
    // The circles are drawn once into a canvas and reused until a new length, load or unload
    // clears it.
    if (m_shownMinutes.isNull()) {
      QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
      canvas.fill(0);
      if (const auto circles = minute_circles_of(m_length)) {
        QPainter cp(&canvas);
        // Frame k is the picture of circle k, so 150 s draw frames 0 and 1 whole and then half of
        // frame 2. If the skin has too few frames for the whole circles, none of them is drawn.
        if (m_lengthFrames.size() >= circles->whole) {
          for (int k = 0; k < circles->whole; ++k) cp.drawImage(canvas.rect(), m_lengthFrames[k]);
        }
        if (circles->rest && circles->whole < m_lengthFrames.size())
          cp.drawImage(canvas.rect(), masked(m_lengthFrames[circles->whole], circles->rest->start,
                                             circles->rest->span));
      }
      m_minutes = m_shownMinutes = canvas;
    }
    painter.drawImage(rect(), m_shownMinutes);
  }
  if (m_loop.lengthSeconds > 0 && !m_loopFrames.isEmpty()) {
    if (m_shownLoopArcs.isNull()) {
      if (m_loop.lengthSeconds < 1) m_loop.lengthSeconds = 1;
      QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
      canvas.fill(0);
      QPainter cp(&canvas);
      // The frame count is passed in so that each arc's frame is a valid index into m_loopFrames.
      for (const loop_arc& arc : loop_arcs_of(m_length, m_loop.startSeconds, m_loop.lengthSeconds,
                                              int(m_loopFrames.size()))) {
        const QImage& frame = m_loopFrames[arc.frame];
        if (arc.pie)
          cp.drawImage(canvas.rect(), masked(frame, arc.pie->start, arc.pie->span));
        else
          cp.drawImage(canvas.rect(), frame);
      }
      // Painting ends before the canvas is copied into the members, as the end of the block does
      // for the minutes above.
      cp.end();
      m_loopArcs = m_shownLoopArcs = canvas;
    }
    painter.drawImage(rect(), m_shownLoopArcs);
  }
}

// --- Loop drag, mouse and touch ------------------------------------------------------

void visual_view::press_at(QPoint at) {
  // A press arms a drag only on a drawn pixel of the loop; the transparent parts of the picture do
  // not react.
  if (m_display != LengthInCircles || m_loopArcs.isNull() || !m_loopArcs.rect().contains(at))
    return;
  if (m_loopArcs.pixel(at) != 0) {
    m_dragArmed = true;
    m_pressPoint = at;
  }
}

void visual_view::move_at(QPoint at) {
  if (m_display != LengthInCircles) return;
  const bool inside = !m_loopArcs.isNull() && m_loopArcs.rect().contains(at);
  // The bounds are tested first because QImage::pixel must not be asked for a point outside the
  // picture.
  const bool opaque = inside && m_loop.lengthSeconds > 0 && m_loopArcs.pixel(at) != 0;
  // The two flags remember which cursor is showing, so it is set only when the pointer enters or
  // leaves the loop.
  if (opaque && !m_openHandShown) {
    setCursor(Qt::OpenHandCursor);
    m_openHandShown = true;
    m_arrowShown = false;
  } else if (!opaque && !m_arrowShown) {
    setCursor(Qt::ArrowCursor);
    m_arrowShown = true;
    m_openHandShown = false;
  }
  if (m_dragArmed && opaque &&
      (at - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
    // Disarmed before the drag runs, so later moves cannot start a second drag without a new
    // press.
    m_dragArmed = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The drop target learns only the channel number the loop comes from.
    data->setText(QString::number(m_channel));
    drag->setMimeData(data);
    MessageBoxProvider::execDrag(*drag, Qt::MoveAction);
    drag->deleteLater();
  }
}

void visual_view::release_at() { m_dragArmed = false; }

void visual_view::mousePressEvent(QMouseEvent* event) {
  // Mouse and touch shut each other out: while a touch is active the mouse handlers do nothing,
  // and while the mouse is down event() passes touches on. A press that Qt reports as both is thus
  // handled once.
  if (m_touchActive) return;
  m_mouseActive = true;
  if (event->button() == Qt::LeftButton) press_at(event->position().toPoint());
}

void visual_view::mouseMoveEvent(QMouseEvent* event) {
  if (m_touchActive) return;
  move_at(event->position().toPoint());
}

void visual_view::mouseReleaseEvent(QMouseEvent*) {
  if (m_touchActive) return;
  m_mouseActive = false;
  release_at();
}

bool visual_view::event(QEvent* e) {
  if (m_mouseActive) return QWidget::event(e);
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
      auto* touch = static_cast<QTouchEvent*>(e);
      m_touchActive = true;
      if (!touch->points().isEmpty()) {
        // Only the first finger counts; it takes the same path as the mouse.
        const QPoint at = touch->points().first().position().toPoint();
        if (e->type() == QEvent::TouchBegin)
          press_at(at);
        else
          move_at(at);
      }
      // Qt sends the updates and the end of a touch only to a widget that accepted its begin.
      e->accept();
      return true;
    }
    case QEvent::TouchEnd:
      // An end without a begin seen here goes to the base class.
      if (!m_touchActive) break;
      m_touchActive = false;
      release_at();
      e->accept();
      return true;
    case QEvent::TouchCancel:
      m_touchActive = true;
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

}  // namespace dj::view
