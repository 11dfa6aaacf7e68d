/*
 * Draws a skin's faders, knobs and two-thumb ranges and turns gestures on them into UI actions.
 * Mouse and touch input both end up in press, drag and release: drag works out a new number, and
 * receive_value_changed stores it in the binding of the pressed button and emits do_action, or
 * hands it to learn_action in learn mode. The pressed, dragging, button and double-click members
 * carry a gesture from one call to the next, while m_mouse and m_touch keep the two kinds of input
 * apart. A drag may hide and move the pointer, so whatever ends it has to bring the pointer back.
 */
#include "skin/controls/sliderview.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "app/appsettings.h"
#include "app/learnaction.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "platform/system/pointer.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/controls/viewwiring.h"
#include "skin/model/slider.h"

namespace dj::view {

namespace {

// Actions whose bindings carry their value's number as a payload: the pad,
// the effect slot or the limit's parameter.
bool carries_payload(UIActionEnum action) {
  // The second test is a range over the enum, so it depends on the order of the enumerators: an
  // action inserted between these two gets a payload as well.
  return action == UI_sample_volume ||
         (action >= UI_set_effect_param1 && action <= UI_set_limits_param2);
}

QPoint centre_of(const QRect& r) {
  return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

}  // namespace

// Truncation toward zero into an int, never out of its range.
int slider_view::truncated(double value) {
  // NaN and the infinities become 0. The clamp has to come before the cast, because converting a
  // double outside the range of int is undefined behaviour.
  if (!std::isfinite(value)) return 0;
  return int(std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
                        double(std::numeric_limits<int>::max())));
}

// Builds the slider from a definition string. Field 0 is the image, 1 the thumb or a knob's frame
// count, 2 the sensitivity, 3 the direction, 4 to 6 the main action, channel and value, 7 the
// relative flag, 8 the type, and 9 to 11 the values for left, right and double click. The type is
// read first because it decides what field 1 means.
slider_view::slider_view(QWidget* parent, const QString& definition) : QAbstractSlider(parent) {
  setRange(0, kTop);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFocusPolicy(Qt::NoFocus);
  const DefinitionFields fields(definition);
  m_type = fields.enumeration(
      8, {"horizontal", "vertical", "circle", "round", "progress", "horizontal_double"},
      Horizontal);
  m_direction = fields.enumeration(3, {"up", "down", "left", "right", "cw", "ccw"}, Up);

  const QString image = fields.text(0);
  if (m_type == Round) {
    bool ok = false;
    const int count = fields.integer(1, &ok);
    // Without a frame count the knob stays as it is: no frames, no
    // bindings, no connections; it draws its placeholder.
    if (!ok) return;
    // The paths carry no extension; SkinImages::loadPath adds ".png" when the bare path does not
    // decode. Numbers below ten are padded, so frame 3 ends in "_03" and frame 12 in "_12".
    for (int i = 1; i <= count; ++i)
      m_framePaths << SkinImages::prefix() + image +
                          (i < 10 ? QStringLiteral("_0") : QStringLiteral("_")) +
                          QString::number(i);
    // A knob shows one frame of its strip at a time: each is decoded when
    // first drawn, the first now, as it gives the knob its size.
    m_frames.resize(m_framePaths.size());
    if (!m_frames.isEmpty()) m_frames.first() = SkinImages::loadPath(m_framePaths.first());
    if (!m_frames.isEmpty() && !m_frames.first().isNull()) {
      // The picture's size becomes the widget's size limits and also the design size that
      // resize_received scales from.
      const QSize size = m_frames.first().size();
      setMaximumSize(size);
      setMinimumSize(size);
      m_design.width = size.width();
      m_design.height = size.height();
    }
  } else {
    m_normal = SkinImages::load(image, QStringLiteral("_normal.png"));
    m_selected = SkinImages::load(image, QStringLiteral("_selected.png"));
    if (!m_normal.isNull()) {
      const QSize size = m_normal.size();
      setMaximumSize(size);
      setMinimumSize(size);
      m_design.width = size.width();
      m_design.height = size.height();
    }
    const QString thumb = fields.text(1);
    m_thumbNormal = SkinImages::load(thumb, QStringLiteral("_normal.png"));
    m_thumbHover = SkinImages::load(thumb, QStringLiteral("_hover.png"));
    if (m_thumbHover.isNull()) m_thumbHover = m_thumbNormal;
    m_thumbPushed = SkinImages::load(thumb, QStringLiteral("_pressed.png"));
    if (m_thumbPushed.isNull()) m_thumbPushed = m_thumbNormal;
    m_thumbSize = m_thumbNormal.size();
    m_thumb1 = QRect(0, 0, m_thumbSize.width(), m_thumbSize.height());
    m_grabbed = 1;
  }

  bool number = false;
  const double sensitivity = fields.text(2).trimmed().toDouble(&number);
  // The field is a percentage offset from normal: 0 gives 1.0, 100 gives 2.0 and -50 gives 0.5.
  // Text that is not a number gives 1.0, and so does -100 or less, through the check on
  // m_sensitivity further down.
  m_sensitivity =
      number && std::isfinite(sensitivity) ? float((sensitivity + 100.0) / 100.0) : 1.0f;

  m_main.action = fields.action(4);
  m_main.channel = fields.channel(5);
  m_main.value = fields.value(6);
  // All four bindings start as copies of the main one, so they share its action and channel.
  // Fields 9 to 11 replace just the value, and an empty field keeps the main value.
  m_left = m_right = m_double = m_main;
  if (!fields.text(9).isEmpty()) m_left.value = fields.value(9);
  if (!fields.text(10).isEmpty()) m_right.value = fields.value(10);
  if (!fields.text(11).isEmpty()) m_double.value = fields.value(11);
  m_lastValue = truncated(m_main.value.value);

  m_relative = fields.integer(7) != 0;
  if (!(m_sensitivity > 0.0f)) m_sensitivity = 1.0f;
  // Dragging, thumb layout and painting all read the direction back through invertedAppearance(),
  // so this flag has to agree with m_direction.
  setInvertedAppearance(m_direction == Down || m_direction == Left ||
                        m_direction == CounterClockwise);
  if (carries_payload(m_main.action)) {
    // Moving the slider overwrites the binding's value with a position or a step. The number that
    // names the pad, slot or parameter would be lost then, so it is copied into the payload first.
    for (model::control_action* binding : {&m_main, &m_left, &m_right, &m_double})
      binding->value.payload = QVariant(binding->value.value);
  }

  // Tracking delivers moves while no button is held, which mouseMoveEvent needs to notice the
  // pointer over the thumb.
  setMouseTracking(true);
  layout_thumbs();
  connect(this, &QAbstractSlider::valueChanged, this, &slider_view::receive_value_changed);
  setToolTip(DefinitionFields::tool_tip(m_left.action));
  ViewWiring::connect<ViewKind::Slider>(this);
}

// Builds the slider from a skin description's record, with its pictures cut from the texture. The
// size comes from the record's geometry rather than from a picture, and the settings signal is
// connected directly instead of going through ViewWiring.
slider_view::slider_view(QWidget* parent, const model::slider& record, const QImage& texture)
    : QAbstractSlider(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFocusPolicy(Qt::NoFocus);
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  setRange(0, kTop);
  m_type = record.orientation;
  m_relative = record.relative;
  m_sensitivity = float((record.thumb_sensibility + 100) / 100.0);
  if (!(m_sensitivity > 0.0f)) m_sensitivity = 1.0f;

  const model::slider_pictures& p = record.pictures;
  const QSize size = m_design.size();
  if (m_type == Round) {
    // A row length of zero or less is replaced by the frame count, which puts the whole strip in
    // one row.
    const auto perRow = [](int given, int count) { return given > 0 ? given : count; };
    m_frames = cut_frames(texture, p.normal, size, record.normal_frames,
                          perRow(record.normal_frames_per_row, record.normal_frames));
    m_hoverFrames = cut_frames(texture, p.selected, size, record.hover_frames,
                               perRow(record.hover_frames_per_row, record.hover_frames));
  } else {
    m_normal = cut_picture(texture, p.normal, size);
    m_selected = cut_picture(texture, p.selected, size);
  }
  m_thumbNormal = cut_picture(texture, p.thumb_normal, p.thumb_size);
  m_thumbHover = cut_picture(texture, p.thumb_hover, p.thumb_size);
  m_thumbPushed = cut_picture(texture, p.thumb_pushed, p.thumb_size);
  // A circle without a thumb turns the picture under it.
  if (m_type == Circle && m_thumbNormal.isNull())
    m_thumbNormal = cut_picture(texture, QPoint(record.x, record.y), size);
  if (!m_thumbNormal.isNull()) {
    if (m_thumbHover.isNull()) m_thumbHover = m_thumbNormal;
    if (m_thumbPushed.isNull()) m_thumbPushed = m_thumbNormal;
    m_thumbSize = m_thumbNormal.size();
  }
  m_thumb1 = QRect(QPoint(0, 0), m_thumbSize);
  m_grabbed = 1;

  m_main = record.bindings.main;
  m_left = record.bindings.left_click;
  m_right = record.bindings.right_click;
  m_double = record.bindings.double_click;
  m_lastValue = truncated(m_main.value.value);
  // A binding of string kind without any text is changed to CV_set; one with text keeps its kind.
  for (model::control_action* binding : {&m_main, &m_left, &m_right, &m_double})
    if (binding->value.kind == CV_string && binding->value.text.isEmpty())
      binding->value.kind = CV_set;
  m_startAngle = float(record.anglemin);
  m_endAngle = float(record.anglemax);
  if (m_type == Horizontal) setOrientation(Qt::Horizontal);
  if (m_type == Vertical) setOrientation(Qt::Vertical);
  m_direction = record.direction;
  setInvertedAppearance(m_direction == Down || m_direction == Left ||
                        m_direction == CounterClockwise);

  m_clickMask = cut_bitmap(texture, p.mask, size);
  m_deckMask = cut_bitmap(texture, p.deck_mask, size);
  // The click mask is the union of the cut bitmap and the record's rectangle or ellipse. If there
  // is no bitmap it starts out cleared, so that only the shape is set. The mask is put on the
  // widget by resize_received, which scales it first.
  if (p.mask_rect.isValid() && !size.isEmpty()) {
    if (m_clickMask.isNull()) {
      m_clickMask = QBitmap(size);
      m_clickMask.clear();
    }
    QPainter painter(&m_clickMask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    if (p.elliptic)
      painter.drawEllipse(p.mask_rect);
    else
      painter.drawRect(p.mask_rect);
  }
  if (carries_payload(m_main.action)) {
    for (model::control_action* binding : {&m_main, &m_left, &m_right, &m_double})
      binding->value.payload = QVariant(binding->value.value);
  }

  setMouseTracking(true);
  layout_thumbs();
  connect(this, &QAbstractSlider::valueChanged, this, &slider_view::receive_value_changed);
  setObjectName(QStringLiteral("slider_view"));
  setToolTip(DefinitionFields::tool_tip(m_left.action));
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &slider_view::app_settings_changed);
}

// A slider deleted in the middle of a drag must not leave the pointer hidden.
slider_view::~slider_view() { show_pointer(); }

const model::control_action& slider_view::binding(int which) const {
  switch (which) {
    case 1:
      return m_left;
    case 2:
      return m_right;
    case 3:
      return m_double;
    default:
      return m_main;
  }
}

bool slider_view::learn_mode() const { return app_settings::published()->learn_mode; }

// Picks the binding that the current gesture writes to and sends. With no button recorded, as on a
// wheel turn outside a drag, that is m_main.
model::control_action& slider_view::gesture_binding() {
  switch (m_pressedButton) {
    case 1:
      return m_doubleClick ? m_double : m_left;
    case 2:
      return m_right;
    default:
      return m_main;
  }
}

// --- The pointer ------------------------------------------------------------------

bool slider_view::warps() const { return !m_touch && platform::Pointer::current().canWarp(); }

// After a warp, an event already on its way still holds the old position, so the platform is asked
// where the pointer really is. For touch, or where the pointer cannot be moved, the event's own
// position is used.
QPoint slider_view::pointer_at(const QMouseEvent* event) const {
  return warps() ? platform::Pointer::current().position() : event->globalPosition().toPoint();
}

// Does nothing for touch or where the platform cannot move the pointer, so callers need no check
// of their own.
void slider_view::warp(QPoint global) {
  if (warps()) platform::Pointer::current().warpTo(global);
}

// m_pointerHidden keeps hides and shows in pairs: a repeated call has no effect, and show_pointer
// does not undo a hide that this slider did not make.
void slider_view::hide_pointer() {
  if (m_pointerHidden) return;
  m_pointerHidden = true;
  platform::Pointer::current().hide();
}

void slider_view::show_pointer() {
  if (!m_pointerHidden) return;
  m_pointerHidden = false;
  platform::Pointer::current().show();
}

// --- Geometry ---------------------------------------------------------------------

void slider_view::layout_thumbs() {
  const int w = width();
  const int h = height();
  const int tw = m_thumbSize.width();
  const int th = m_thumbSize.height();
  const float f = float(double(value()) / kTop);
  const bool inverted = invertedAppearance();
  switch (m_type) {
    case Horizontal: {
      // x is the centre of the thumb and left its edge. With w 100 and tw 20, value 0 gives x 10,
      // so left is 0, or 80 when inverted; at half the range x is 50 and left is 40 either way.
      const int x = truncated(f * (w - tw + 1) + tw / 2);
      const int left = inverted ? tw / 2 + w - tw - x : x - tw / 2;
      m_thumb1 = QRect(QPoint(left, 0), QPoint(left + tw - 1, h - 1));
      break;
    }
    case Vertical: {
      const int y = truncated(f * (h - th + 1) + th / 2);
      // Value 0 belongs at the bottom of an upright fader: with h 100 and th 20, y is 10 and top
      // is 80. Inverted, the same value gives top 0.
      const int top = inverted ? y - th / 2 : th / 2 + h - th - y;
      m_thumb1 = QRect(QPoint(0, top), QPoint(w - 1, top + th - 1));
      break;
    }
    case HorizontalDouble: {
      // The thumbs follow the two limits, not value(). Both thumb widths are taken off the travel
      // and the second thumb is shifted by one width, so equal limits put them side by side
      // instead of on top of each other. With w 200 and tw 20 the travel is 160, and both limits
      // at half give left edges 80 and 100.
      const int travel = w - 2 * tw;
      const int g1 = truncated(std::floor(travel * (float(m_lowLimit) / kTop) + 0.5));
      const int g2 = truncated(std::floor(travel * (float(m_highLimit) / kTop) + 0.5)) + tw;
      const int left1 = inverted ? w - tw - g1 : g1;
      const int left2 = inverted ? w - tw - g2 : g2;
      m_thumb1 = QRect(left1, 0, tw, h);
      m_thumb2 = QRect(left2, 0, tw, h);
      break;
    }
    default:
      // The other types have no separate thumb area, so the hover test covers the whole widget.
      m_thumb1 = QRect(0, 0, w, h);
      break;
  }
}

void slider_view::resize_received(float sx, float sy) {
  setGeometry(m_design.scaled(sx, sy));
  layout_thumbs();
  if (!m_clickMask.isNull()) {
    // The mask is scaled from the unscaled original on each resize, so repeated resizing does not
    // wear it down. The painter has to end before the bitmap is handed to setMask.
    QBitmap scaled(size());
    scaled.clear();
    QPainter painter(&scaled);
    painter.drawPixmap(rect(), m_clickMask);
    painter.end();
    setMask(scaled);
  }
  // The coloured layer is made at the widget's size, so a resize rebuilds it just as a skin change
  // does.
  app_settings_changed(Settings_Skin);
}

// Rebuilds the layer drawn under the pictures: the deck mask, stretched to the widget and filled
// with the deck's colour. White is used when the channel is neither 1 nor 2 or the deck's colour
// is invalid.
void slider_view::app_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_Skin || m_deckMask.isNull()) return;
  QBitmap bitmap(size());
  bitmap.clear();
  {
    QPainter painter(&bitmap);
    painter.drawPixmap(rect(), m_deckMask);
  }
  QColor colour = Qt::white;
  if (m_main.channel == 1 || m_main.channel == 2) {
    const QColor deck = app_settings::published()->deck_colors[m_main.channel - 1];
    if (deck.isValid()) colour = deck;
  }
  QPixmap layer(size());
  layer.fill(colour);
  layer.setMask(bitmap);
  m_underLayer = layer.toImage();
  update();
}

// --- Gestures ---------------------------------------------------------------------

void slider_view::press(QMouseEvent* event, bool double_click) {
  QPoint at = pointer_at(event);
  // drag measures the first thumb by its right edge and the second by its left, so the pointer is
  // put on that edge first. On a slider that is not inverted the press then leaves the limit where
  // it was: with tw 20 and the first thumb at 80, its right edge is 99, and drag gets 99 - 20 + 1
  // = 80.
  if (m_type == HorizontalDouble) {
    const QPoint local = event->position().toPoint();
    if (m_thumb1.contains(local)) {
      m_grabbed = 1;
      warp(mapToGlobal(QPoint(m_thumb1.right(), m_thumb1.top())));
    } else if (m_thumb2.contains(local)) {
      m_grabbed = 2;
      warp(mapToGlobal(QPoint(m_thumb2.left(), m_thumb2.top())));
    } else {
      return;  // between the thumbs: nothing until the release
    }
    at = pointer_at(event);
  }
  if (!double_click && !m_touch) hide_pointer();
  // Kept from before the jump to the middle of the screen, so that release can put the pointer
  // back. The jump gives the drag room in every direction, even for a control at the edge of the
  // screen.
  m_pressPoint = event->globalPosition().toPoint();
  if (m_type != HorizontalDouble && !double_click && warps()) {
    const QScreen* screen = this->screen();
    if (screen) {
      warp(centre_of(screen->geometry()));
      at = pointer_at(event);
    }
  }
  // The reference has to be taken after the warp; otherwise the jump itself would count as
  // movement in the first drag step.
  m_pointerReference = at;
  model::control_action* binding = nullptr;
  if (event->button() == Qt::LeftButton) {
    m_pressedButton = 1;
    binding = double_click ? &m_double : &m_left;
  } else if (event->button() == Qt::RightButton) {
    m_pressedButton = 2;
    binding = &m_right;
  } else {
    // Another button starts no drag, but m_pressed stays set by the caller, so its release still
    // runs and shows the pointer again.
    m_pressedButton = 0;
    return;
  }
  binding->value.pressed = true;
  m_dragging = true;
  // The press counts as the first drag step, so a click without movement can still send the
  // current value, with the pressed flag set.
  drag(event, true);
}

// Puts the pointer at the end of the track where a wrapped value now sits, one pixel inside it so
// that the next move does not wrap straight back. For a horizontal fader at screen x 500, 200 wide
// with a 20 pixel thumb, the left end is 511 and the right end 689.
void slider_view::warp_to_wrapped(int wrapped, const QMouseEvent* event) {
  if (!warps()) return;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const QPoint global = event->globalPosition().toPoint();
  const int tw = m_thumbSize.width();
  const int th = m_thumbSize.height();
  // The end of the track where the wrapped value sits.
  const bool atStart = (wrapped == 0) != invertedAppearance();
  if (m_type == Horizontal) {
    const int x = atStart ? origin.x() + tw / 2 + 1 : truncated(origin.x() + width() - tw / 2 - 1);
    warp(QPoint(x, global.y()));
  } else {
    // Value 0 at the bottom of an upright fader.
    const int y = atStart ? truncated(origin.y() + height() - th / 2 - 1) : origin.y() + th / 2 + 1;
    warp(QPoint(global.x(), y));
  }
}

void slider_view::drag(QMouseEvent* event, bool first) {
  QPoint at = pointer_at(event);
  // A copy, because the cases below overwrite m_pointerReference before they measure the distance
  // moved.
  const QPoint reference = m_pointerReference;
  model::control_action* binding = nullptr;
  // The binding is looked up here only to drop gestures that have no action; receive_value_changed
  // chooses the one to send through gesture_binding.
  if (m_pressedButton == 1) {
    binding = &m_left;
  } else if (m_pressedButton == 2) {
    binding = &m_right;
  } else {
    m_pressedButton = 0;
    return;
  }
  if (binding->action == UI_nothing) return;

  const int w = width();
  const int h = height();
  const int tw = m_thumbSize.width();
  const int th = m_thumbSize.height();
  const int v = value();
  const bool inverted = invertedAppearance();
  int n = v;
  switch (m_type) {
    case Horizontal:
    case Vertical: {
      // Without m_relative the value follows the distance the pointer moved since the last step.
      // On a fader 200 wide, 50 pixels to the right add a quarter of kTop, or take it away when
      // inverted.
      if (!m_relative) {
        m_pointerReference = at;
        const double moved = m_type == Horizontal ? double(at.x() - reference.x()) / w
                                                  : double(reference.y() - at.y()) / h;
        // The move is truncated, not the sum, so a drag up and back down
        // by the same distance ends where it began, either way round.
        const int delta = truncated(moved * kTop);
        n = inverted ? v - delta : v + delta;
        break;
      }
      const QPoint local = event->position().toPoint();
      // With m_relative the value comes from the pointer's place on the track, counted between the
      // two end positions of the thumb's centre. With w 200 and tw 20, x 100 gives (100 - 10) /
      // 180, which is half.
      const double along =
          m_type == Horizontal
              ? (inverted ? w - tw / 2 - local.x() : local.x() - tw / 2) / double(w - tw)
              : (inverted ? local.y() - th / 2 : h - th / 2 - local.y()) / double(h - th);
      const double wanted = kTop * along;
      // A thumb as long as its track makes the divisor zero; the infinity or NaN that results is
      // dropped.
      if (!std::isfinite(wanted)) return;
      n = truncated(wanted);
      // Past one end the value goes on from the other, so a relative control can be dragged
      // without a stop.
      if (n > kTop || n < 0) {
        n = n > kTop ? 0 : kTop;
        warp_to_wrapped(n, event);
      }
      // Moving the base along at a wrap makes the next difference zero. Otherwise the jump from
      // one end to the other would be sent as a step over almost the whole range.
      if (n == 0 || n == kTop || first) m_lastValue = n;
      break;
    }
    case Circle:
    case Round: {
      // The vertical distance in pixels that covers the whole range. A knob 50 wide with
      // sensitivity 2.0 needs 100 pixels, so 25 pixels up add a quarter of kTop.
      const double span = w * double(m_sensitivity);
      if (!(span > 0.0)) return;
      if (!m_relative) {
        m_pointerReference = at;
        n = v + truncated((reference.y() - at.y()) / span * kTop);
        n = std::clamp(n, m_lowLimit, m_highLimit);
        m_lastValue = n;
        break;
      }
      n = v + truncated(kTop * (reference.y() - at.y()) / span);
      if (n > kTop || n < 0) {
        const bool over = n > kTop;
        n = over ? 0 : kTop;
        // After wrapping over the top the pointer goes a full span below the widget's upper edge,
        // which leaves room for another whole sweep upwards; after wrapping below zero it goes to
        // the upper edge. The reference is then taken from the new place.
        warp(mapToGlobal(QPoint(0, over ? truncated(span) : 0)));
        at = pointer_at(event);
      }
      if (n == 0 || n == kTop || first) m_lastValue = n;
      m_pointerReference = at;
      break;
    }
    case HorizontalDouble: {
      if (m_relative) {
        receive_value_changed(0);
        return;
      }
      const int travel = w - 2 * tw;
      if (travel <= 0) return;
      const bool low = m_grabbed == 1;
      int x = at.x() - mapToGlobal(QPoint(0, 0)).x() - tw + (low ? 1 : 0);
      if (x > travel) {
        x = travel;
        warp(mapToGlobal(QPoint(low ? travel + tw + 1 : travel + tw, 0)));
        at = pointer_at(event);
      } else if (x < 0) {
        x = 0;
        warp(mapToGlobal(QPoint(low ? tw - 1 : tw, 0)));
        at = pointer_at(event);
      }
      m_pointerReference = at;
      // With a travel of 160, x 40 is a share of 0.25, or 0.75 when inverted. The result goes
      // straight to receive_value_changed and leaves value() alone, since this type lays out its
      // thumbs from the limits.
      const double share = inverted ? double(travel - x) / travel : double(x) / travel;
      receive_value_changed(truncated(share * kTop));
      return;
    }
    default:
      return;  // progress: nothing
  }
  // setValue reaches receive_value_changed through valueChanged, which Qt emits only when the
  // value changes, so an unchanged number is passed on directly. setValue also bounds n to the
  // range: pulling further past an end already reached sends nothing.
  if (n == v) {
    receive_value_changed(n);
  } else {
    setValue(n);
  }
  if (m_type == Horizontal || m_type == Vertical) layout_thumbs();
}

// Every new number passes through here, from valueChanged as well as from drag and the wheel. It
// is written into the active binding first and sent afterwards.
void slider_view::receive_value_changed(int n) {
  model::control_action& binding = gesture_binding();
  layout_thumbs();
  control_value& value = binding.value;
  if (m_type == HorizontalDouble) {
    // The sign left by an earlier step is removed before the new one is set. A payload of 2
    // becomes -2 for the first thumb and 2 for the second, and 0 counts as 1.
    const int number = std::abs(value.payload.toInt());
    // The sign says which limit, the magnitude which parameter.
    if (m_grabbed == 1)
      value.payload = number == 0 ? -1 : -number;
    else
      value.payload = number == 0 ? 1 : number;
  }
  // A relative control sends the distance from the last number, with its direction in the kind.
  // From 1000 to 1300 it sends CV_decrement with 300, and from 1300 to 1200 CV_increment with 100.
  if (m_relative) {
    const int d = n - m_lastValue;
    value.kind = d > 0 ? CV_decrement : CV_increment;
    value.value = std::abs(d);
    m_lastValue = n;
  } else {
    // The number sent before is saved before it is overwritten, as learn mode below measures its
    // step from it.
    m_lastValue = truncated(value.value);
    value.value = n;
  }
  // With the guard set, the thumbs and the binding are still brought up to date, but no action
  // leaves the slider.
  if (m_echoGuard) return;
  if (!learn_mode()) {
    emit do_action(binding.action, binding.channel, value);
    return;
  }
  // Learning works on a copy, so the binding keeps its own kind and number. If the payload
  // converts to an integer, that number replaces the distance, so the pad, slot or parameter is
  // what gets passed on.
  control_value learned = value;
  const int d = n - m_lastValue;
  learned.kind = d > 0 ? CV_decrement : CV_increment;
  learned.value = std::abs(d);
  bool isInt = false;
  const int payload = value.payload.toInt(&isInt);
  if (isInt) learned.value = payload;
  learn_action(binding.action, binding.channel, learned);
}

// Ends a mouse or a touch gesture: shows the pointer, puts it back, then sends the binding once
// more with pressed false. A two-thumb slider stops earlier and sends nothing here.
void slider_view::release(QMouseEvent* event) {
  m_mouse = false;
  show_pointer();
  const int w = width();
  const int h = height();
  const QPoint local = event->position().toPoint();
  if (m_type == HorizontalDouble) {
    m_dragging = false;
    m_pressed = false;
    m_pressedButton = 0;
    if (m_thumb1.contains(local))
      warp(mapToGlobal(centre_of(m_thumb1)));
    else if (m_thumb2.contains(local))
      warp(mapToGlobal(centre_of(m_thumb2)));
    QAbstractSlider::mouseReleaseEvent(event);
    event->accept();  // not passed on to the parent
    return;
  }
  // A fader's thumb has moved since the press, so the pointer returns to the thumb's new place
  // instead of the pressed point. The other coordinate is kept if it lies inside the widget and
  // replaced by the middle if not. Knobs go back to the pressed point.
  if (m_type == Horizontal) {
    const int y = local.y() < 0 || local.y() > h ? h / 2 : local.y();
    m_pressPoint = mapToGlobal(QPoint(m_thumbSize.width() / 2 + m_thumb1.left(), y));
  } else if (m_type == Vertical) {
    const int x = local.x() < 0 || local.x() > w ? w / 2 : local.x();
    m_pressPoint = mapToGlobal(QPoint(x, m_thumbSize.height() / 2 + m_thumb1.top()));
  }
  if (m_pressPoint.x() > -100000 && m_pressPoint.y() > -100000) warp(m_pressPoint);
  QAbstractSlider::mouseReleaseEvent(event);
  event->accept();
  if (!m_pressed) return;
  m_pressed = false;
  model::control_action* binding = nullptr;
  if (m_pressedButton == 1) {
    binding = m_doubleClick ? &m_double : &m_left;
  } else if (m_pressedButton == 2) {
    binding = &m_right;
  } else {
    m_pressedButton = 0;
    m_dragging = false;
    return;
  }
  binding->value.pressed = false;
  m_dragging = false;
  // The main binding takes over the number the gesture ended with, so a wheel turn after it
  // measures its learned step from there.
  m_main.value.value = binding->value.value;
  if (!learn_mode()) emit do_action(binding->action, binding->channel, binding->value);
  // Cleared only now, because the choice between m_double and m_left above depends on it.
  if (m_pressedButton == 1) m_doubleClick = false;
  m_pressedButton = 0;
}

namespace {
int button_number(Qt::MouseButton button) {
  return button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 2 : 0;
}
}  // namespace

void slider_view::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (m_touch) return;
  m_mouse = true;
  // A second button pressed during a gesture is ignored; the first one keeps its binding until it
  // is released.
  if (m_pressed) return;
  m_pressed = true;
  press(event, false);
}

void slider_view::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if ((m_touch && !m_doubleClick) || !m_pressed) return;
  // Another button let go during the gesture is not its end: the gesture's
  // own release still comes, and sends the binding released.
  if (m_pressedButton != 0 && button_number(event->button()) != m_pressedButton) return;
  release(event);
}

void slider_view::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_type == HorizontalDouble) {
    QAbstractSlider::mouseDoubleClickEvent(event);  // a press
    return;
  }
  event->accept();
  m_touch = false;
  m_mouse = true;
  m_pressed = true;
  // Set before press, so that gesture_binding already returns m_double for the first value. Qt
  // sends a press and a release ahead of the double click, so the left binding has had its turn by
  // then.
  m_doubleClick = true;
  press(event, true);
}

void slider_view::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (m_touch) return;
  if (!m_pressed) {
    const bool hover = m_thumb1.contains(event->position().toPoint());
    if (hover != m_overThumb) {
      m_overThumb = hover;
      update();
    }
    return;
  }
  const Qt::MouseButton held = m_pressedButton == 1   ? Qt::LeftButton
                               : m_pressedButton == 2 ? Qt::RightButton
                                                      : Qt::NoButton;
  // Only moves with the gesture's own button still down may drag.
  if (held == Qt::NoButton || !(event->buttons() & held)) return;
  if (m_dragging) drag(event, false);
}

void slider_view::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  // A sideways wheel reports its turn in x alone, so x is used when y is zero.
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  const int n = m_direction == Up ? value() + delta : value() - delta;
  // The number is sent without setValue, so the wheel by itself moves neither value() nor the
  // thumb.
  receive_value_changed(std::clamp(n, 0, kTop));
  event->accept();
}

// Translates touches into mouse events and passes them straight to press, drag and release,
// because the mouse handlers ignore input while m_touch is set. Only the first touch point counts.
// During a mouse gesture everything goes to the base class.
bool slider_view::event(QEvent* event) {
  if (m_mouse) return QAbstractSlider::event(event);
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
      auto* touch = static_cast<QTouchEvent*>(event);
      m_touch = true;
      if (touch->points().isEmpty()) return QAbstractSlider::event(event);
      const QEventPoint& point = touch->points().first();
      const QPointF local = point.position().toPoint();
      const QPointF global = point.globalPosition().toPoint();
      if (event->type() == QEvent::TouchBegin) {
        // Qt delivers the later updates of a touch only to a widget that accepted its beginning.
        event->accept();
        if (m_pressed) return true;
        m_pressed = true;
        QMouseEvent mouse(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          touch->modifiers());
        press(&mouse, false);
        return true;
      }
      if (point.state() != QEventPoint::Stationary && m_dragging) {
        QMouseEvent mouse(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton,
                          touch->modifiers());
        drag(&mouse, false);
      }
      event->accept();
      return true;
    }
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      if (!m_touch) return QAbstractSlider::event(event);
      auto* touch = static_cast<QTouchEvent*>(event);
      // A touch gesture ends as a mouse gesture does: the binding once
      // more, released, so a momentary value does not stay on.
      if (m_pressed) {
        QPointF local, global;
        if (!touch->points().isEmpty()) {
          local = touch->points().first().position().toPoint();
          global = touch->points().first().globalPosition().toPoint();
        }
        QMouseEvent mouse(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                          touch->modifiers());
        release(&mouse);
      }
      // Cleared after release, which must still see a touch gesture; otherwise warps() could allow
      // it to move the mouse pointer.
      m_touch = false;
      m_pressed = false;
      m_dragging = false;
      event->accept();
      return true;
    }
    case QEvent::Gesture:
      m_touch = true;
      return QAbstractSlider::event(event);
    default:
      return QAbstractSlider::event(event);
  }
}

void slider_view::enterEvent(QEnterEvent* event) {
  m_underMouse = true;
  setCursor(Qt::ArrowCursor);
  update();
  QAbstractSlider::enterEvent(event);
}

void slider_view::leaveEvent(QEvent* event) {
  m_underMouse = false;
  // Only the override this slider set; another one (a busy cursor) stays.
  show_pointer();
  update();
  QAbstractSlider::leaveEvent(event);
}

// --- Painting ---------------------------------------------------------------------

void slider_view::paint_placeholder(QPainter& painter, const QString& text) {
  painter.fillRect(QRect(0, 0, width(), height()), QBrush(Qt::black, Qt::SolidPattern));
  painter.setPen(Qt::green);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
}

void slider_view::paintEvent(QPaintEvent*) {
  // A zoom slider reports its starting value once, at its first paint; the flag keeps later paints
  // from sending it again.
  if (m_main.action == UI_zoom && !m_zoomAnnounced) {
    m_zoomAnnounced = true;
    emit do_action(UI_zoom, 0, m_main.value);
    m_main.value.value -= 1;
  }
  QPainter painter(this);
  const QRect full = rect();
  const int w = width();
  const int h = height();
  // Frames, angle and fill are drawn from m_engineValue, while the thumb rectangles come from
  // value() through layout_thumbs.
  const float f = float(m_engineValue) / kTop;
  const QImage& shown = m_dragging ? m_thumbPushed : m_overThumb ? m_thumbHover : m_thumbNormal;
  auto under = [&] {
    if (!m_underLayer.isNull()) painter.drawImage(full, m_underLayer);
  };
  switch (m_type) {
    case Round: {
      QList<QImage>& frames = m_underMouse && !m_hoverFrames.isEmpty() ? m_hoverFrames : m_frames;
      const int count = int(frames.size());
      // Truncating means the last frame appears only at the full value: with 64 frames, half the
      // range gives 31.5 and so frame 31.
      const int i = truncated(double(m_engineValue) / kTop * (count - 1));
      // Only m_frames has paths to load from, so hover frames are left out. A picture that is
      // missing costs little on later paints, as SkinImages remembers misses.
      if (count > 0 && i >= 0 && i < count && &frames == &m_frames && frames[i].isNull() &&
          i < m_framePaths.size())
        frames[i] = SkinImages::loadPath(m_framePaths[i]);
      if (count > 0 && i >= 0 && i < count && !frames[i].isNull()) {
        under();
        painter.drawImage(full, frames[i]);
      } else {
        paint_placeholder(painter, QStringLiteral("No skin found for this ROUND slider"));
      }
      break;
    }
    case Circle: {
      const QImage& picture = m_underMouse ? m_thumbHover : m_thumbNormal;
      if (picture.isNull()) {
        under();
        break;
      }
      const int pw = picture.width();
      const int ph = picture.height();
      // The picture is turned at its own size and stretched to the widget afterwards, so a stretch
      // in one direction does not change with the angle. The canvas must be cleared first, since a
      // new QImage holds undefined pixels.
      QImage canvas(pw, ph, QImage::Format_ARGB32_Premultiplied);
      canvas.fill(Qt::transparent);
      {
        QPainter turn(&canvas);
        turn.translate(0.5 * pw + 0.5, 0.5 * ph + 0.5);
        // The angle runs evenly from start to end: with -135 and 135, a quarter of the range gives
        // -67.5 degrees and half gives 0. The translations around it make the picture turn about
        // its centre.
        turn.rotate((m_endAngle - m_startAngle) * f + m_startAngle);
        turn.translate(0.5 - 0.5 * pw, 0.5 - 0.5 * ph);
        turn.drawImage(QRect(0, 0, pw, ph), picture);
      }
      under();
      painter.drawImage(full, canvas);
      break;
    }
    case Horizontal:
    case Vertical: {
      const int tw = m_thumbSize.width();
      const int th = m_thumbSize.height();
      painter.save();
      if (!m_normal.isNull()) {
        under();
        painter.drawImage(full, m_normal);
      }
      const bool inverted = invertedAppearance();
      if (m_type == Vertical) {
        // The selected picture shows below the thumb's centre, whichever way the fader runs. With
        // h 100, th 20 and a quarter of the range p is 30: upright that leaves the lowest 30 rows,
        // inverted everything from row 30 down.
        const int p = truncated((h - th + 1) * f + th / 2);
        painter.setClipRect(inverted ? QRect(0, p, w, h - p) : QRect(0, h - p, w, p));
      } else {
        // The same for a horizontal fader, where the selected picture shows to the right of the
        // thumb's centre.
        const int p = truncated((w - tw + 1) * f + tw / 2);
        painter.setClipRect(inverted ? QRect(w - p, 0, p, h) : QRect(p, 0, w - p, h));
      }
      if (!m_selected.isNull()) {
        under();
        painter.drawImage(full, m_selected);
      }
      painter.restore();
      if (!shown.isNull()) painter.drawImage(m_thumb1, shown);
      break;
    }
    case HorizontalDouble: {
      if (!m_normal.isNull()) {
        under();
        painter.drawImage(full, m_normal);
      }
      painter.save();
      painter.setClipRect(invertedAppearance() ? QRect(w, 0, 0, h) : full);
      if (!m_selected.isNull()) {
        under();
        painter.drawImage(full, m_selected);
      }
      painter.restore();
      if (!shown.isNull()) {
        painter.drawImage(m_thumb1, shown);
        painter.drawImage(m_thumb2, shown);
      }
      break;
    }
    default:
      paint_placeholder(painter, QStringLiteral("Slider orientation not yet implemented"));
      break;
  }
  // Drawn last and half transparent, so the yellow of learn mode tints the finished control
  // without hiding it.
  if (learn_mode()) painter.fillRect(full, QColor(255, 255, 0, 100));
}

}  // namespace dj::view
