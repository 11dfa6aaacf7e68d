/*
 * Draws a skin button and turns mouse and touch gestures on it into actions. A press picks the
 * binding for the mouse button, lets press_step() complete its value, often through a menu or
 * dialog, and passes it to send(), which emits do_action or, in learn mode, hands it to
 * learn_action(). A release or an abandoned gesture sends again only for temporary values. The
 * bindings are members that a press changes in place, so a value chosen once is still there at the
 * next press. m_gesture links press, repeat timer, release and painting.
 */
#include "skin/controls/buttonview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>
#include <QTouchEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/learnaction.h"
#include "app/messageboxprovider.h"
#include "audio/records/enginerecords.h"
#include "library/yplaylistdatabase.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/controls/textzoneview.h"
#include "skin/controls/viewwiring.h"
#include "skin/model/button.h"
#include "skin/model/textzone.h"

namespace dj::view {

namespace {

// Actions a checkable button shows only from the engine: a click does not
// toggle it.
constexpr UIActionEnum kEngineLit[] = {UI_close,
                                       UI_play,
                                       UI_play_n_loop,
                                       UI_pause,
                                       UI_stop,
                                       UI_sync,
                                       UI_play_pause,
                                       UI_cue_play,
                                       UI_select,
                                       UI_mic_start,
                                       UI_mic_stop,
                                       UI_mic_start_stop,
                                       UI_pitch,
                                       UI_pitch_reset,
                                       UI_pitch_bend,
                                       UI_pitch_range,
                                       UI_kill_bass,
                                       UI_bassfader,
                                       UI_kill_medium,
                                       UI_mediumfader,
                                       UI_kill_high,
                                       UI_highfader,
                                       UI_loop,
                                       UI_loop_in,
                                       UI_loop_out,
                                       UI_loop_length,
                                       UI_loop_select,
                                       UI_loop_shift,
                                       UI_loop_half,
                                       UI_loop_double,
                                       UI_set_cue,
                                       UI_goto_cue,
                                       UI_delete_cue,
                                       UI_skip_beat,
                                       UI_zoom,
                                       UI_seek,
                                       UI_show_panel,
                                       UI_hide_panel,
                                       UI_record,
                                       UI_toggle_effect,
                                       UI_toggle_effect_bank,
                                       UI_sample_play,
                                       UI_sample_loop,
                                       UI_sample_record,
                                       UI_toggle_keylock,
                                       UI_hot_cue,
                                       UI_reverse,
                                       UI_arranger_start,
                                       UI_arranger_stop,
                                       UI_arranger_start_stop,
                                       UI_arranger_toggle_beat,
                                       UI_pfl_select,
                                       UI_crossfader_toggle_source_left,
                                       UI_crossfader_toggle_source_right,
                                       UI_moveGrid,
                                       UI_toggle_easy_loop_mode,
                                       UI_reset_first_beat_notPlaying,
                                       UI_shift_cue_panel,
                                       UI_enable_macro_fx_panel,
                                       UI_disable_macro_fx_panel,
                                       UI_toggle_pass_filter,
                                       UI_toggle_key,
                                       UI_BPM_tap_listen_toggle};
// Changing the table means changing this number too, so an entry cannot be lost or added
// unnoticed.
static_assert(std::size(kEngineLit) == 63);

// Actions learn mode ignores: they open file dialogs.
constexpr UIActionEnum kUnlearnable[] = {UI_sample_load, UI_sample_save, UI_arranger_sample_load};

template <size_t N>
bool contains(const UIActionEnum (&table)[N], UIActionEnum action) {
  return std::find(std::begin(table), std::end(table), action) != std::end(table);
}

// Lit from a state, not by its own clicks: the engine's, or the window's
// (maximise while maximised; the gear never stays lit).
bool litByState(UIActionEnum a) {
  return contains(kEngineLit, a) || a == UI_maximize || a == UI_settings;
}

const char* const kPlainMenuStyle =
    "QMenu {background:#1f1c1e;color:white;}QMenu::item{background:#1f1c1e;color:white;}"
    "QMenu::item:selected{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1f1c1e, "
    "stop:1 #b3b3b3);}QMenu::item:disabled{background:gray;}";
const char* const kIndicatorStyle =
    "QMenu::indicator:exclusive:unchecked{image:url(:/sampler/checkbox_normal_settings.png);}"
    "QMenu::indicator:exclusive:unchecked:selected{image:url(:/sampler/"
    "checkbox_normal_settings.png);}"
    "QMenu::indicator:exclusive:checked{image:url(:/sampler/checkbox_selected_settings.png);}"
    "QMenu::indicator:exclusive:checked:selected{image:url(:/sampler/"
    "checkbox_selected_settings.png);}";
const char* const kPopupStyle =
    "QMenu {background:#1f1c1e;color:#c5c5c5;font: 28px "
    "\"OSP-DIN\";}QMenu::item{background:#1f1c1e;"
    "color:#c5c5c5;}QMenu::item:selected{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 "
    "#1f1c1e, stop:1 #b3b3b3);}QMenu::item:disabled{background:gray;}";

// The sample list in the style's colours and size, drawn in the program's
// own face: the family the style names stands for the deck read-outs'
// narrow one.
QString popupStyle() {
  // The family rule is appended last because, of two QMenu rules of equal weight, the later one
  // wins; the size and colours of the first remain.
  return QString::fromLatin1(kPopupStyle) +
         QStringLiteral("QMenu{font-family:\"%1\";}").arg(QApplication::font().family());
}

// A menu text shows "&" as written.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

bool button_view::is_engine_lit(UIActionEnum action) { return contains(kEngineLit, action); }
bool button_view::is_unlearnable(UIActionEnum action) { return contains(kUnlearnable, action); }

// Builds the button from a text definition. Fields 0 to 3 give the picture name, channel, action
// and value, and fields from 4 on describe an optional caption. There is only one action in such a
// text, so all four bindings start as copies of it and then change independently.
button_view::button_view(QWidget* parent, const QString& definition) : QPushButton(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  const DefinitionFields fields(definition);
  if (fields.size() >= 4) {
    const QString image = fields.text(0);
    model::control_action binding;
    binding.channel = fields.channel(1);
    binding.action = fields.action(2);
    binding.value = fields.value(3);
    m_state = m_left = m_right = m_double = binding;
    m_normal = SkinImages::load(image, QStringLiteral("_normal.png"));
    m_hover = SkinImages::load(image, QStringLiteral("_hover.png"));
    // Missing pictures fall back along a chain: hover to normal, pressed to hover. A skin with
    // only "_normal.png" therefore shows that picture in all three states.
    if (m_hover.isNull()) m_hover = m_normal;
    m_pressed = SkinImages::load(image, QStringLiteral("_pressed.png"));
    if (m_pressed.isNull()) m_pressed = m_hover;
    m_selected = SkinImages::load(image, QStringLiteral("_selected.png"));
    m_selectedHover = SkinImages::load(image, QStringLiteral("_selected_hover.png"));
    const bool anySelected = !m_selected.isNull() || !m_selectedHover.isNull();
    if (m_selectedHover.isNull()) m_selectedHover = m_selected;
    m_selectedPressed = SkinImages::load(image, QStringLiteral("_selected_pressed.png"));
    const bool selectedPressed = !m_selectedPressed.isNull();
    if (m_selectedPressed.isNull()) m_selectedPressed = m_selected;
    m_custom = SkinImages::load(image, QStringLiteral("_custom.png"));
    // The normal picture fixes the size; equal minimum and maximum keep a layout from stretching
    // the button.
    const QSize size = m_normal.size();
    setMaximumSize(size);
    setMinimumSize(size);
    setCheckable(anySelected || selectedPressed);
  }
  // These actions need a checked state even when the skin has no selected pictures.
  if (m_state.action == UI_close || m_state.action == UI_reset_first_beat_notPlaying ||
      m_state.action == UI_BPM_tap_listen_toggle)
    setCheckable(true);

  if (!fields.text(4).isEmpty()) {
    // Rearranges the button's fields into the twelve a text zone expects here. Fields 7 and 8 are
    // used twice: inside this text, and below as the width and height of the zone, whose position
    // in the button comes from fields 9 and 10.
    const QString captionDefinition =
        QStringLiteral("0;") + fields.text(1) + QStringLiteral(";1;") + fields.text(4) +
        QLatin1Char(';') + fields.text(5) + QLatin1Char(';') + fields.text(6) +
        QStringLiteral(";1;1;") + fields.text(11) + QLatin1Char(';') + fields.text(7) +
        QLatin1Char(';') + fields.text(8) + QStringLiteral(";0");
    m_caption = new textzone_view(this, captionDefinition);
    m_caption->setGeometry(fields.integer(9), fields.integer(10), fields.integer(7),
                           fields.integer(8));
    m_caption->show();
  }
  setToolTip(DefinitionFields::tool_tip(m_left.action));
  make_timers();
  if (m_state.action == UI_show_popup_sample_select ||
      m_state.action == UI_show_popup_sample_load) {
    // The menu is made once and owned by the button; show_sample_popup() refills it at each
    // opening, so the connection to loadSample() is made only here.
    m_samplePopup = new QMenu(this);
    m_samplePopup->setStyleSheet(popupStyle());
    connect(m_samplePopup, &QMenu::triggered, this, &button_view::loadSample);
  }
  ViewWiring::connect<ViewKind::Button>(this);
}

// Builds the button from a skin record, cutting its pictures out of one shared texture. The
// record's geometry is kept in m_design as the base for later scaling. Without a texture the
// button only takes its place: it gets no pictures, bindings, caption or timers.
button_view::button_view(QWidget* parent, const model::button& record, const QImage& texture)
    : QPushButton(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  if (texture.isNull()) return;

  const QSize size = m_design.size();
  m_normal = cut_picture(texture, record.normal, size);
  m_hover = cut_picture(texture, record.hover, size);
  if (m_hover.isNull()) m_hover = m_normal;
  m_pressed = cut_picture(texture, record.pressed, size);
  if (m_pressed.isNull()) m_pressed = m_hover;
  m_selected = cut_picture(texture, record.selected, size);
  m_selectedHover = cut_picture(texture, record.selected_hover, size);
  m_selectedPressed = cut_picture(texture, record.selected_pressed, size);
  const bool anySelected =
      !m_selected.isNull() || !m_selectedHover.isNull() || !m_selectedPressed.isNull();
  if (m_selectedHover.isNull()) m_selectedHover = m_selected;
  if (m_selectedPressed.isNull()) m_selectedPressed = m_selected;
  m_custom = cut_picture(texture, record.custom, size);

  m_mask = cut_bitmap(texture, record.mask, size);
  const QBitmap colourMask = cut_bitmap(texture, record.deck_mask, size);
  if (!colourMask.isNull()) m_colourMask = colourMask.toImage();
  const QRect& shape = record.mask_rect;
  // An empty rectangle means no shape: a default QRect has left 0 and right -1 and is skipped.
  // Otherwise the shape is painted into the mask cut from the texture, so the clickable area is
  // the two together.
  if (shape.right() >= shape.left() && shape.bottom() >= shape.top() && !size.isEmpty()) {
    if (m_mask.isNull()) {
      m_mask = QBitmap(size);
      // A new QBitmap has undefined contents, so it is cleared before the shape is drawn.
      m_mask.clear();
    }
    QPainter painter(&m_mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::color1, Qt::SolidPattern));
    if (record.elliptic)
      painter.drawEllipse(shape);
    else
      painter.drawRect(shape);
  }

  // The bindings are set before the popup, caption and timers below, which are all chosen from
  // them.
  m_state = record.bindings.main;
  m_left = record.bindings.left_click;
  m_right = record.bindings.right_click;
  m_double = record.bindings.double_click;

  setCheckable(anySelected);
  if (m_state.action == UI_close || m_state.action == UI_reset_first_beat_notPlaying ||
      m_state.action == UI_BPM_tap_listen_toggle)
    setCheckable(true);
  if (m_state.action == UI_show_popup_sample_select ||
      m_state.action == UI_show_popup_sample_load) {
    m_samplePopup = new QMenu(this);
    m_samplePopup->setStyleSheet(popupStyle());
    connect(m_samplePopup, &QMenu::triggered, this, &button_view::loadSample);
  }

  if (!record.caption.format.isNull()) {
    // The caption is a text zone of its own record, placed against the
    // button; a width of 0 or less, or one past the button, is the button's.
    model::textzone* zone = new model::textzone;
    zone->formats = {record.caption};
    // The caption's offset counts from the button's corner while the zone uses the record's
    // coordinates: a button at x 100 with dx 5 gives a zone at 105.
    zone->x = record.x + record.caption.dx;
    zone->y = record.y + record.caption.dy;
    zone->width =
        record.caption.width > 0 && record.caption.width < width() ? record.caption.width : width();
    zone->height = height();
    zone->channel = m_state.channel;
    m_caption = new textzone_view(this, *zone, texture);
    m_caption->show();
    // Given up only after the view has been built from it; zone must not be used past this point.
    zone->release();
  }

  setObjectName(QStringLiteral("button_view leftclick") + action_name(m_left.action) +
                QStringLiteral("rightclick") + action_name(m_right.action) +
                QStringLiteral("dblclick") + action_name(m_double.action));
  setToolTip(DefinitionFields::tool_tip(m_left.action));
  // A change of the skin settings rebuilds the colour overlay.
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &button_view::app_settings_changed);
  make_timers();
}

button_view::~button_view() = default;

// Prepares the timers without starting them. It reads m_state.action to decide whether the lamp
// timer is needed, so both constructors call it after the bindings are set. press_step() starts
// the repeat timer.
void button_view::make_timers() {
  m_repeatTimer.setInterval(100);
  m_repeatTimer.setSingleShot(false);
  connect(&m_repeatTimer, &common::EngineTimer::timeout, this, &button_view::pitch_timer_timedout);
  if (m_state.action == UI_midi_signal) {
    m_lampTimer.setInterval(100);
    m_lampTimer.setSingleShot(true);
    connect(&m_lampTimer, &common::EngineTimer::timeout, this,
            &button_view::midi_signal_timer_timedout);
  }
  // The neutral factor: UI_moveGrid multiplies its step by m_zoom, so 1.0 leaves the step as the
  // skin gives it.
  m_zoom = 1.0;
}

// Numbers 1 to 6 name the pictures in the order below; any other number gives the normal one. The
// image returned may be null when the skin has no such picture.
const QImage& button_view::state_image(int which) const {
  switch (which) {
    case 1:
      return m_hover;
    case 2:
      return m_pressed;
    case 3:
      return m_selected;
    case 4:
      return m_selectedHover;
    case 5:
      return m_selectedPressed;
    case 6:
      return m_custom;
    default:
      return m_normal;
  }
}

// Any number but 1, 2 or 3 gives the state binding, the one that decides how the button looks
// rather than what a click sends.
const model::control_action& button_view::binding(int which) const {
  switch (which) {
    case 1:
      return m_left;
    case 2:
      return m_right;
    case 3:
      return m_double;
    default:
      return m_state;
  }
}

bool button_view::learn_mode() const { return app_settings::published()->learn_mode; }

QPoint button_view::menu_position() const { return QCursor::pos(); }

void button_view::send(const model::control_action& binding) {
  // The mode noted at the press decides, not the current one, so switching learn mode during a
  // gesture cannot turn an action being learned into one that is carried out.
  if (m_gestureLearn) {
    learn_action(binding.action, binding.channel, binding.value);
  } else {
    emit do_action(binding.action, binding.channel, binding.value);
  }
}

// --- Gestures -----------------------------------------------------------------

void button_view::mousePressEvent(QMouseEvent* event) { press(event, false); }
void button_view::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }
void button_view::mouseReleaseEvent(QMouseEvent* event) { release(event); }

// Starts a gesture for a mouse press, a double click or a translated touch. The binding is used
// through a pointer to the member, so the pressed flag and whatever press_step() fills in remain
// stored in the button.
void button_view::press(QMouseEvent* event, bool doubleClick) {
  // One gesture at a time: a second press while one is running changes neither its button nor its
  // learn flag.
  if (m_gesture) return;
  model::control_action* binding = nullptr;
  if (event->button() == Qt::LeftButton) {
    m_gestureButton = 1;
    binding = doubleClick ? &m_double : &m_left;
  } else if (event->button() == Qt::RightButton) {
    m_gestureButton = 2;
    binding = &m_right;
  } else {
    m_gestureButton = 0;
    event->ignore();
    return;
  }
  // Learn mode is read once, when the gesture begins.
  m_gestureLearn = learn_mode();
  // Returning before m_gesture is set makes the matching release do nothing as well.
  if (m_gestureLearn && is_unlearnable(binding->action)) return;
  m_gesture = true;
  // Such a button is only a lamp for incoming signals, so a click on it sends nothing; release()
  // leaves it out in the same way.
  if (binding->action == UI_midi_signal) return;
  // Qt would toggle a checkable button on its own click, but the checked state of these belongs to
  // the engine or the window. So the base class is not told of the press, and the repaint shows
  // the pressed picture through m_gesture. A double click is not passed on either, which keeps Qt
  // from setting the button down for it.
  if (isCheckable() && litByState(binding->action)) {
    repaint();
  } else if (!doubleClick) {
    QPushButton::mousePressEvent(event);
  }
  binding->value.pressed = true;
  // The menu sends its own action with its own channel, so the normal send is skipped. In learn
  // mode no menu opens and the binding itself is learned.
  if (binding->action == UI_panel_select_menu && !m_gestureLearn) {
    deck_type_menu(*binding);
    return;
  }
  // False means the user cancelled, the action is refused, or it will be sent later from a popup.
  if (!press_step(*binding)) return;
  send(*binding);
}

// Ends the gesture. Most actions were complete at the press; only a temporary value is sent a
// second time, now with pressed false, so the receiver sees on and then off. Without a running
// gesture, for instance after abandon_gesture(), it does nothing.
void button_view::release(QMouseEvent* event) {
  if (!m_gesture) return;
  m_gesture = false;
  const int button = event->button() == Qt::LeftButton    ? 1
                     : event->button() == Qt::RightButton ? 2
                                                          : 0;
  if (button != m_gestureButton || button == 0) return;
  model::control_action& binding = button == 1 ? m_left : m_right;
  if (binding.action == UI_midi_signal) return;
  // This has to be the same test as in press(), so that Qt gets either both halves of a click or
  // neither.
  if (isCheckable() && litByState(binding.action)) {
    repaint();
  } else {
    QPushButton::mouseReleaseEvent(event);
  }
  binding.value.pressed = false;
  if (binding.action == UI_pitch && m_repeatTimer.isActive()) m_repeatTimer.stop();
  if (binding.value.temporary && !m_gestureLearn)
    emit do_action(binding.action, binding.channel, binding.value);
}

// Ends a gesture whose release may not arrive: the pointer left, the focus went or the touch was
// cancelled. It does what release() does for the binding but clears Qt's down state directly, so
// no click and no toggle follow. A release that still comes finds m_gesture false and is ignored.
void button_view::abandon_gesture() {
  if (!m_gesture) return;
  m_gesture = false;
  setDown(false);
  if (m_gestureButton != 1 && m_gestureButton != 2) return;
  model::control_action& binding = m_gestureButton == 1 ? m_left : m_right;
  if (binding.action == UI_midi_signal) return;
  binding.value.pressed = false;
  if (binding.action == UI_pitch) m_repeatTimer.stop();
  // A momentary action (cue preview, pitch bend) must not stay on.
  if (binding.value.temporary && !m_gestureLearn)
    emit do_action(binding.action, binding.channel, binding.value);
}

void button_view::pitch_timer_timedout() {
  // Never while a control is being learned: that would move the real pitch.
  if (m_gestureLearn || learn_mode()) {
    m_repeatTimer.stop();
    return;
  }
  // press() has sent the first step; each timeout adds another with the value of the state binding
  // for as long as the gesture lasts.
  if (m_gesture && m_state.action == UI_pitch)
    emit do_action(m_state.action, m_state.channel, m_state.value);
}

void button_view::midi_signal_timer_timedout() {
  // The lamp goes out by itself when its single-shot timer ends.
  if (isChecked() && m_state.action == UI_midi_signal) setChecked(false);
}

// Translates touches into left-button presses and releases, so both inputs share press() and
// release(). A touch is passed on as a single press, which means the double-click and right-click
// bindings are not reached this way. Accepting the begin makes Qt deliver the rest of the touch
// here and send no mouse events made from it.
bool button_view::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      if (touch->points().isEmpty()) break;
      const QPointF local = touch->points().first().position();
      const QPointF global = touch->points().first().globalPosition();
      if (event->type() == QEvent::TouchBegin) {
        // Published for other views too: the vertical tab bar, for one, sets its labels to 10
        // points once touch has been used.
        app_settings::update([](published_settings& s) { s.touch_used = true; });
        QMouseEvent mouse(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press(&mouse, false);
      } else {
        QMouseEvent mouse(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        release(&mouse);
      }
      event->accept();
      return true;
    }
    case QEvent::TouchCancel:
      abandon_gesture();
      event->accept();
      return true;
    default:
      break;
  }
  return QPushButton::event(event);
}

void button_view::enterEvent(QEnterEvent* event) {
  m_underMouse = true;
  setCursor(Qt::ArrowCursor);
  repaint();
  QPushButton::enterEvent(event);
}

void button_view::leaveEvent(QEvent* event) {
  // Cleared before the repaint, so the button is drawn without its hover picture.
  m_underMouse = false;
  abandon_gesture();
  repaint();
  QPushButton::leaveEvent(event);
}

void button_view::focusOutEvent(QFocusEvent* event) {
  // With the focus gone the release may go elsewhere, and a held action would stay on.
  abandon_gesture();
  QPushButton::focusOutEvent(event);
}

// --- Press steps ----------------------------------------------------------------

bool button_view::press_step(model::control_action& binding) {
  // Completes the value just before it is sent; the result tells press() whether to send at all.
  // The reference leads into the pressed binding, so what is written here lasts beyond this press.
  control_value& value = binding.value;
  switch (binding.action) {
    case UI_pitch:
      if (m_gestureLearn) return true;  // no repeat while learning
      // A timer still running from an earlier press is stopped first, so the repeats count from
      // this one.
      m_repeatTimer.stop();
      m_repeatTimer.start();
      return true;
    case UI_effect_select:
      effect_choice(binding);
      return true;
    case UI_loop_select:
      loop_length_menu(binding);
      return true;
    case UI_sample_load:
    case UI_sample_save:
    case UI_arranger_sample_load:
      return file_dialog(binding);
    case UI_sample_select:
      return sample_menu(binding);
    case UI_show_popup_sample_select:
    case UI_show_popup_sample_load:
      // The list opens later and loadSample() sends the choice, so there is nothing to send now.
      sample_popup();
      return false;
    case UI_resetBPM:
      // The path goes along only for a track with a known tempo; otherwise the text stays as it
      // was.
      if (!m_media.path.isEmpty() && m_media.bpm > 0.0f) value.text = m_media.path;
      return true;
    case UI_double_bpm:
    case UI_divide_bpm:
    case UI_modify_bpm:
      value.text = m_media.path;
      value.payload = QVariant(m_media.bpm);
      return true;
    case UI_moveGrid:
      // The step is taken afresh from m_state, which a press does not change. With a step of 4 and
      // a zoom of 0.5 each press sends 2; scaling the binding's own value would give 2, then 1,
      // then 0.5.
      value.kind = m_state.value.kind;
      value.value = m_state.value.value * m_zoom;
      return true;
    case UI_reset_first_beat_notPlaying: {
      const int deck = binding.channel;
      // The range test comes first because the channel, less one, indexes m_deckPlaying. While
      // that deck plays, an error is shown in place of the action; other channels pass.
      if ((deck == 1 || deck == 2) && m_deckPlaying[deck - 1]) {
        UIDJError error;
        error.code = 8;
        error.message = tr("Playing Deck %1, Stop deck to set First Beat position!").arg(deck);
        error.priority = 95;
        error.deck = deck;
        emit send_error(DJErrorEnum(8), deck, QVariant::fromValue(error));
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// Lets the user choose what a deck shows. The binding's text holds one part per menu item,
// separated by "|", and the item's position picks both the part and the factor for the channel.
// The second item on channel 2 sends part two with channel 2000. A dismissed menu sends nothing.
void button_view::deck_type_menu(const model::control_action& binding) {
  QMenu menu(this);
  menu.setAttribute(Qt::WA_AcceptTouchEvents);
  menu.setStyleSheet(QString::fromLatin1(kPlainMenuStyle) + QString::fromLatin1(kIndicatorStyle));
  const QStringList items = {tr("&Track Player"), tr("&Sampler"), tr("&Sequencer"),
                             tr("&External Source")};
  const int factors[] = {100, 1000, 10000, 100000};
  for (const QString& item : items) menu.addAction(item);
  QAction* chosen = MessageBoxProvider::execMenu(menu, menu_position());
  const int index = chosen ? int(menu.actions().indexOf(chosen)) : -1;
  if (index < 0) return;
  // Empty parts are kept so that positions still match the items: in "a||c" the third item gets
  // "c" and the second an empty text.
  const QStringList parts = binding.value.text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
  control_value value;
  value.kind = CV_string;
  value.text = index < parts.size() ? parts[index] : QString();
  emit do_action(UI_show_panel, binding.channel * factors[index], value);
}

// Fills in the effect for a slot, which the value numbers from 1 while the order list counts from
// 0. CV_set asks with a menu; increment and decrement pass on the selected effect, or 0 when the
// slot is not in the list. Without known effects the value is sent unchanged.
void button_view::effect_choice(model::control_action& binding) {
  control_value& value = binding.value;
  if (m_effects.effects.isEmpty()) return;
  const int slot = int(value.value) - 1;
  const bool validSlot = slot >= 0 && slot < m_effects.order.size();
  if (value.kind == CV_set) {
    const int current = validSlot ? m_effects.order[slot] : 0;
    QMenu menu(this);
    menu.setAttribute(Qt::WA_AcceptTouchEvents);
    menu.setStyleSheet(QString::fromLatin1(kPlainMenuStyle));
    for (int i = 0; i < m_effects.effects.size(); ++i) {
      const QString& name = m_effects.effects[i].name;
      const bool loaded = m_effects.order.mid(0, 3).contains(i);
      // An effect loaded in one of the first three slots is not offered again, except this slot's
      // own and "No Effect". With the order 2, 5, 7 and slot 1, effect 2 is listed while 5 and 7
      // are left out.
      if (loaded && i != current && name != QLatin1String("No Effect")) continue;
      QAction* item = menu.addAction(menuText(name));
      item->setCheckable(true);
      // Skipped effects shift the rows, so each item carries its index in the effect list.
      item->setData(i);
    }
    QAction* chosen = MessageBoxProvider::execMenu(menu, menu_position());
    value.kind = CV_set;
    // Dismissing the menu keeps the effect the slot already has.
    value.payload = chosen ? chosen->data().toInt() : current;
  } else if (value.kind == CV_increment || value.kind == CV_decrement) {
    value.payload = validSlot ? m_effects.selected : 0;
  }
}

// The value counts eighths as powers of two, 2 to the row number: "1/8" in row 0 is 1, "1" in row
// 3 is 8 and "32" in row 8 is 256. The names and the loop have to stay in step with that.
// Dismissing the menu leaves the value alone.
void button_view::loop_length_menu(model::control_action& binding) {
  control_value& value = binding.value;
  QMenu menu(this);
  menu.setAttribute(Qt::WA_AcceptTouchEvents);
  const char* const names[] = {"1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32"};
  for (int i = 0; i < 9; ++i) {
    QAction* item = menu.addAction(QString::fromLatin1(names[i]));
    item->setCheckable(true);
    // Powers of two are exact in floating point, so a plain comparison finds the current row.
    item->setChecked(value.value == std::ldexp(1.0, i));
  }
  QAction* chosen = MessageBoxProvider::execMenu(menu, menu_position());
  const int index = chosen ? int(menu.actions().indexOf(chosen)) : -1;
  if (index >= 0) {
    value.kind = CV_set;
    value.value = std::ldexp(1.0, index);
  }
}

bool button_view::sample_menu(model::control_action& binding) {
  if (m_samples.entries.isEmpty()) return true;
  QMenu menu(this);
  menu.setAttribute(Qt::WA_AcceptTouchEvents);
  for (int i = 0; i < m_samples.entries.size(); ++i) {
    QAction* item = menu.addAction(QString::number(i + 1) + QStringLiteral(": ") +
                                   menuText(m_samples.entries[i].title));
    item->setCheckable(true);
    item->setChecked(m_samples.entries[i].playing);
  }
  QAction* chosen = MessageBoxProvider::execMenu(menu, menu_position());
  const int index = chosen ? int(menu.actions().indexOf(chosen)) : -1;
  // Closing the menu without a choice cancels the whole press.
  if (index < 0) return false;
  binding.value.kind = CV_set;
  // Samples are numbered from 1, as in the menu: the third row sends 3.
  binding.value.value = index + 1;
  return true;
}

// The files are looked at on a worker; the list opens when they are known.
// A second press while they are looked at asks nothing more.
void button_view::sample_popup() {
  if (!m_samplePopup || m_sampleListing) return;
  m_sampleListing = new QFutureWatcher<QStringList>(this);
  // Connected before the future is set, so a listing that finishes at once is not missed. The
  // watcher is a child of the button and goes with it, and then the list is not shown.
  connect(m_sampleListing, &QFutureWatcherBase::finished, this, [this] {
    const QStringList paths = m_sampleListing->result();
    // The watcher is still sending its signal here, so it may only be deleted later. Setting the
    // pointer to null lets the next press start a new listing.
    m_sampleListing->deleteLater();
    m_sampleListing = nullptr;
    show_sample_popup(paths);
  });
  // The recorded paths are fetched here, on the calling thread; the worker gets only that list and
  // checks the files.
  m_sampleListing->setFuture(QtConcurrent::run(
      QThreadPool::globalInstance(), &dbase::YPlaylistDatabase::existingSamplePaths,
      dbase::YPlaylistDatabase::instance()->recordedSamplePaths()));
}

void button_view::show_sample_popup(const QStringList& paths) {
  m_samplePopup->clear();
  for (const QString& path : paths) {
    QAction* item = m_samplePopup->addAction(menuText(path));
    item->setCheckable(true);
    // The item text has "&" doubled for display, so the path is kept as written in the data.
    item->setData(path);
  }
  // With no files left the menu is emptied but not opened.
  if (paths.isEmpty()) return;
  m_samplePopup->popup(menu_position() + QPoint(25, 0));
}

// Sends the path picked in the sample list, long after the press has returned. The left binding
// decides the action: UI_show_popup_sample_load loads a sample, otherwise the sequencer gets it.
void button_view::loadSample(QAction* action) {
  if (!action) return;
  if (m_samplePopup) m_samplePopup->hide();
  const QString path = action->data().isValid() ? action->data().toString() : action->text();
  control_value value;
  value.kind = CV_string;
  value.text = path;
  value.payload = path;
  const UIActionEnum sent =
      m_left.action == UI_show_popup_sample_load ? UI_sample_load : UI_arranger_sample_load;
  emit do_action(sent, m_left.channel, value);
}

// Asks for a file and puts its path in the binding's payload. A cancelled dialog returns false, so
// press() sends nothing and the earlier payload stays.
bool button_view::file_dialog(model::control_action& binding) {
  const bool save = binding.action == UI_sample_save;
  const bool sequencer = binding.action == UI_arranger_sample_load;
  QFileDialog dialog(sequencer ? nullptr : this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowTitle(save        ? tr("Save sample")
                        : sequencer ? tr("Load Sequencer sample")
                                    : tr("Load sample"));
  dialog.setLabelText(QFileDialog::FileType, tr("Type"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving has to accept a name that does not exist yet; loading takes only an existing file.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDirectory(sequencer ? common::sequencer_samples_folder() : common::samples_folder());
  if (save) {
    dialog.setNameFilter(tr("Wave files (*.wav)"));
    // A name typed without an ending gets this one: "kick" becomes "kick.wav".
    dialog.setDefaultSuffix(QStringLiteral(".wav"));
  }
  if (MessageBoxProvider::execDialog(dialog) != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  binding.value.payload = files.first();
  return true;
}

// Rebuilds the white overlay drawn under the picture, for buttons with a deck mask. The mask is
// stretched to the present size and cut out of a white pixmap, so only its set bits stay visible.
// resize_received() calls this too, since the overlay fits one size only.
void button_view::app_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_Skin || m_colourMask.isNull()) return;
  QBitmap bitmap(size());
  bitmap.clear();
  {
    QPainter painter(&bitmap);
    // The inner block ends the painter before the bitmap is used as a mask.
    painter.drawImage(rect(), m_colourMask);
  }
  QPixmap overlay(size());
  overlay.fill(Qt::white);
  overlay.setMask(bitmap);
  m_overlay = overlay;
  repaint();
}

// Places the button for a new window scale. The geometry is worked out from m_design and not from
// the present one, so repeated resizes do not add up. It is set first because the mask, and the
// overlay at the end, are built from size().
void button_view::resize_received(float sx, float sy) {
  setGeometry(m_design.scaled(sx, sy));
  if (!m_mask.isNull()) {
    // m_mask keeps its design size and only a copy is stretched, so its edges do not get coarser
    // with each resize.
    QBitmap scaled(size());
    scaled.clear();
    QPainter painter(&scaled);
    painter.drawPixmap(rect(), m_mask);
    painter.end();
    setMask(scaled);
  }
  if (m_caption) m_caption->resize_received(sx, sy);
  app_settings_changed(Settings_Skin);
}

void button_view::paintEvent(QPaintEvent*) {
  // m_gesture counts as down because buttons lit by state are never set down by Qt.
  const bool down = isDown() || m_gesture;
  const QImage* image = nullptr;
  // The highlight picture comes before all others; after it the checked state picks the set, and
  // within a set down comes before hover.
  if (m_highlight && !m_custom.isNull()) {
    image = &m_custom;
  } else if (isChecked()) {
    image = down ? &m_selectedPressed : m_underMouse ? &m_selectedHover : &m_selected;
  } else {
    image = down ? &m_pressed : m_underMouse ? &m_hover : &m_normal;
  }
  // Without a picture nothing is drawn, neither the overlay nor the learn tint.
  if (image->isNull() || image->width() < 1) return;
  QPainter painter(this);
  // Drawn first, so that the white shows through where the picture is transparent.
  if (!m_overlay.isNull()) painter.drawPixmap(rect(), m_overlay);
  painter.drawImage(rect(), *image);
  // In learn mode a translucent yellow marks the buttons that can be learned; those that open file
  // dialogs stay plain.
  if (learn_mode() && !is_unlearnable(m_state.action))
    painter.fillRect(rect(), QColor(255, 255, 0, 100));
}

}  // namespace dj::view
