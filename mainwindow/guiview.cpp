/*
 * Builds the main window and stands as the relay between the skin's views, the keyboard and the
 * engine. Actions from views enter at receive_action, which handles window matters itself and
 * passes the rest out through send_ui_action; engine properties and errors come in through the
 * received_ slots and are emitted again for the views. On the way the window keeps a record of
 * visible panels, stored between runs, and of whether each deck plays, which decides the text of
 * the quit question. Keyboard bindings become shortcuts whose presses and releases leave by the
 * same send_ui_action signal.
 */
#include "mainwindow/guiview.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>

#include "app/appsettings.h"
#include "app/keyboardbindings.h"
#include "app/logger.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/splashscreen.h"
#include "app/virtualpanel.h"
#include "app/warningbox.h"
#include "audio/records/enginerecords.h"
#include "browser/models/playliststore.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/pressandhold.h"
#include "mainwindow/skinshortcut.h"

namespace dj::view {

namespace {

const QString kVisiblePanelsKey = QStringLiteral("visible-panels");
constexpr QSize kLargestWindow(2560, 1440);

const char kQuitButtonSheet[] =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}";
const char kQuitBoxSheet[] =
    "QMessageBox{ font-weight=bold;border-width: 4px;background:#000000;}QAbstractButton{font-"
    "weight: bold;text-align: center;color:#E6E6E6}";

}  // namespace

GUIView::GUIView(QWidget* parent) : view_hub(parent) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setWindowTitle(QStringLiteral("Orvato"));
  setWindowIcon(QIcon(QStringLiteral(":/main/res/orvato.svg")));
  // Screens above 2560 x 1440 may be filled; smaller ones limit nothing.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the size is the invalid -1 x -1, which fails both comparisons, so the
  // 2560 x 1440 limit holds. A 1920 x 1080 screen gets that same limit, while 3840 x 2160 becomes
  // its own limit.
  const QSize screenSize = screen ? screen->geometry().size() : QSize();
  setMaximumSize(screenSize.width() >= kLargestWindow.width() &&
                         screenSize.height() >= kLargestWindow.height()
                     ? screenSize
                     : kLargestWindow);
  set_press_and_hold(this, false);
  setStatusBar(new QStatusBar(this));

  const QStringList stored =
      settings_manager::instance()->value(Settings_Skin, kVisiblePanelsKey).split(QLatin1Char(';'));
  // Splitting an empty text gives a list with one empty entry, so first() always has something to
  // read, and an empty first entry means that no panels were stored: the list then stays as it
  // was.
  if (!stored.first().isEmpty()) visible_panels = stored;

  setMouseTracking(true);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &GUIView::app_settings_changed);
  // The signal reports later changes only, so the shortcuts are built once here by a direct call.
  app_settings_changed(Settings_Keyboard);
  settings_manager::instance()->set_main_view(this, this);
}

GUIView::~GUIView() {
  settings_manager* store = settings_manager::instance();
  store->set_main_view(this, nullptr);
  QString stored;
  // Each name is followed by a separator, so A and B are stored as "A;B;". Reading that back gives
  // a third, empty entry, which is skipped here so that it does not add a separator at each run.
  for (const QString& name : std::as_const(visible_panels))
    if (!name.isEmpty()) stored += name + QLatin1Char(';');
  store->setValue(Settings_Skin, kVisiblePanelsKey, stored);
}

dbase::PlaylistStore* GUIView::playlistStore() {
  if (!m_playlistStore)
    m_playlistStore = new dbase::PlaylistStore(dbase::YPlaylistDatabase::instance(), this);
  return m_playlistStore;
}

// Sends a snapshot of the panel state as one UI_show_panel action. Unlike the same action in
// receive_action, it sets no panel name and fills the lists instead.
void GUIView::show_visible_panels() {
  Panel_info info;
  info.visible_panels = visible_panels;
  info.panel_groups = panel_groups;
  // Names and groups only: the widgets stay on this thread.
  for (auto it = panels.cbegin(); it != panels.cend(); ++it) {
    // The subscript creates the entry, so a name whose pointers are all null is still sent, with
    // an empty group list.
    QList<int>& groups = info.panel_groups_by_name[it.key()];
    for (const Virtual_panel* panel : it.value())
      if (panel) groups.append(panel->group());
  }
  control_value value;
  value.payload = QVariant::fromValue(info);
  emit send_ui_action(UI_show_panel, 0, value);
}

// Several objects may share one name. A name enters visible_panels once for each object that is
// not hidden, which matches hidePanels taking one entry out for each object it hides.
void GUIView::registerPanels(const QList<Virtual_panel*>& group) {
  for (Virtual_panel* panel : group)
    if (panel) panels[panel->name()].append(panel);
  // isHidden() asks for the panel's own state. isVisible() would also be false for a panel whose
  // window is not on screen yet.
  for (Virtual_panel* panel : group)
    if (panel && !panel->isHidden()) visible_panels.append(panel->name());
  for (Virtual_panel* panel : group)
    if (panel) panel_groups[panel->group()].append(panel->name());
}

void GUIView::receive_action(UIActionEnum action, int channel, control_value value) {
  switch (action) {
    case UI_nothing:
      return;
    case UI_close: {
      close_requested_by_action = true;
      QCloseEvent event;
      // The handler is called directly, not through close(), so accepting this local event does
      // not close the window by itself. The outcome travels in the UI_close action that closeEvent
      // sends after a yes.
      closeEvent(&event);
      return;
    }
    case UI_minimize:
      showMinimized();
      return;
    case UI_maximize:
      // Works as a toggle. Leaving the maximised state clears the minimised and full screen bits
      // too, and keeps the other state bits.
      if (isMaximized())
        setWindowState(windowState() &
                       ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
      else
        showMaximized();
      return;
    case UI_about:
      // Made when first asked for: its picture is 768 KB decoded.
      if (!about_splash)
        about_splash = new dj::common::SplashScreen(
            this, QPixmap(QStringLiteral(":/main/res/splashscreen.png")));
      about_splash->show();
      about_splash->showMessage(
          QStringLiteral("Version: %1 \n").arg(QStringLiteral(ORVATO_VERSION)),
          Qt::AlignBottom | Qt::AlignLeft, Qt::white);
      // Lets the splash be painted before returning. Other waiting events run here as well, so
      // this method may be entered again.
      QCoreApplication::processEvents();
      return;
    case UI_settings:
      settings_manager::instance()->show_window(true);
      return;
    case UI_zoom:
      emit send_private_ui_action(UI_zoom, channel, value);
      return;
    case UI_show_panel: {
      // The engine side gets the name wrapped in a Panel_info. visible_panels is left alone here;
      // it changes when an AUDIO_PANEL_REQUEST arrives in received_audio_property_changed.
      Panel_info info;
      info.name = value.text;
      value.payload = QVariant::fromValue(info);
      emit send_ui_action(UI_show_panel, channel, value);
      return;
    }
    case UI_hide_panel:
      hidePanels(value);
      return;
    case UI_browser_error:
      // What a view puts on the status line (a missing file, a playlist not
      // written) is kept in the log too; the views only send it.
      Logger::log(value.text);
      emit send_ui_action(action, channel, value);
      return;
    default:
      emit send_ui_action(action, channel, value);
      return;
  }
}

// Hides every object registered under the text as written: no "^" or ";"
// handling and no groups. Nothing goes to the engine.
void GUIView::hidePanels(const control_value& value) {
  // An unknown name gives an empty list and nothing happens. The list is a copy, so a receiver of
  // the signal below may change the registry during the loop.
  const QList<Virtual_panel*> named = panels.value(value.text);
  for (Virtual_panel* panel : named) {
    if (!panel) continue;
    panel->hide();
    visible_panels.removeOne(panel->name());
    emit send_private_ui_action(UI_hide_panel, 0, value);
  }
}

void GUIView::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value) {
  // Decks 1 and 2 use entries 0 and 1; the check also keeps other channels from indexing outside
  // the array. Properties not listed leave the playing state as it is.
  if (channel == 1 || channel == 2) {
    bool& playing = deck_playing[channel - 1];
    switch (property) {
      case AUDIO_PLAYING:
        playing = true;
        break;
      case AUDIO_FILE_LOADED:
      case AUDIO_PAUSED:
      case AUDIO_STOPPED_AT_START:
      case AUDIO_UNLOADED:
        playing = false;
        break;
      default:
        break;
    }
  }
  // The type is checked first because value<Panel_info>() on any other type would quietly give a
  // default object with no name. The list is replaced before the property is passed on below, so
  // receivers already find the new one.
  if (property == AUDIO_PANEL_REQUEST && value.metaType() == QMetaType::fromType<Panel_info>()) {
    visible_panels =
        switch_panels(visible_panels, value.value<Panel_info>().name, panels, panel_groups, true);
  }
  // The engine's answer to a zoom that reached it from a controller or a
  // key: the views zoom as for the skin's own zoom action.
  if (property == AUDIO_ZOOM && channel >= 0 && channel <= 2 &&
      value.metaType() == QMetaType::fromType<control_value>()) {
    emit send_private_ui_action(UI_zoom, channel, value.value<control_value>());
  }
  emit send_audio_property_changed(property, channel, value);
}

void GUIView::received_error(DJErrorEnum category, int channel, QVariant value) {
  emit send_error(category, channel, value);
}

void GUIView::app_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_Keyboard) return;
  // A key held down now never sees its shortcut again: let it go first, or
  // its momentary action (a cue held, a pitch bend) would stay on.
  releasePressedShortcuts();
  qDeleteAll(shortcuts);
  shortcuts.clear();
  // Bindings with the same key share one shortcut that carries them all. Two QShortcut objects on
  // one key in the same window would be ambiguous to Qt, which then does not emit activated.
  QHash<QKeySequence, SkinShortcut*> byKey;
  for (const keyboard_binding& binding : std::as_const(keyboardMappingStore)) {
    if (binding.key.isEmpty()) continue;
    // A reference into the hash: it is null the first time a key is seen, and assigning through it
    // stores the new shortcut for later bindings.
    SkinShortcut*& shortcut = byKey[binding.key];
    if (!shortcut) {
      shortcut = new SkinShortcut(binding.key, this, nullptr, nullptr, Qt::WindowShortcut);
      // A key held down must count as one press, not a row of them.
      shortcut->setAutoRepeat(false);
      shortcuts.append(shortcut);
      connect(shortcut, &QShortcut::activated, this, &GUIView::receive_keyboard_shortcut_press);
    }
    shortcut->bindings.append(binding);
  }
}

void GUIView::receive_keyboard_shortcut_press() {
  // sender() is set only while a signal is being delivered, so a plain call of this slot does
  // nothing.
  auto* shortcut = qobject_cast<SkinShortcut*>(sender());
  if (!shortcut) return;
  // Marked before the first action goes out, since the shortcut may be gone once a receiver has
  // run.
  shortcut->pressed = true;
  // A copy: a receiver may rebuild the shortcuts.
  const QList<keyboard_binding> bindings = shortcut->bindings;
  for (const keyboard_binding& binding : bindings) {
    control_value value = binding.value;
    value.pressed = true;
    emit send_ui_action(binding.action, binding.channel, value);
  }
}

void GUIView::keyReleaseEvent(QKeyEvent* event) {
  // A held key produces repeated release events too; only the real one may end a momentary action.
  if (event->isAutoRepeat()) return;
  // The keypad flag marks where the key sits, not a key held: a keypad
  // shortcut's own release lets it go.
  constexpr Qt::KeyboardModifiers held =
      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  // With Ctrl+A, letting A go while Ctrl is still down ends nothing; the shortcut is let go by a
  // release that leaves no modifier held.
  if (event->modifiers() & held) return;
  releasePressedShortcuts();
}

void GUIView::changeEvent(QEvent* event) {
  // Once another window is active, the key's release goes there and would not reach
  // keyReleaseEvent.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) releasePressedShortcuts();
  // Only a change of the maximised bit counts: minimising a maximised window keeps that bit and
  // sends nothing.
  if (event->type() == QEvent::WindowStateChange &&
      (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMaximized) !=
          (windowState() & Qt::WindowMaximized)) {
    // The maximise buttons light while the window is maximised.
    control_value maximised;
    maximised.kind = CV_set;
    maximised.value = isMaximized() ? 1 : 0;
    emit send_private_ui_action(UI_maximize, 0, maximised);
  }
  view_hub::changeEvent(event);
}

void GUIView::releasePressedShortcuts() {
  // Collected first: a receiver may rebuild the shortcuts.
  QList<keyboard_binding> released;
  for (SkinShortcut* shortcut : std::as_const(shortcuts)) {
    if (!shortcut->pressed) continue;
    // Cleared before anything is sent, so a nested call from a receiver finds nothing pressed and
    // cannot send the same release twice.
    shortcut->pressed = false;
    // Only temporary bindings have an end to report; the others acted fully on the press.
    for (const keyboard_binding& binding : std::as_const(shortcut->bindings))
      if (binding.value.temporary) released.append(binding);
  }
  for (const keyboard_binding& binding : std::as_const(released)) {
    control_value value = binding.value;
    value.pressed = false;
    emit send_ui_action(binding.action, binding.channel, value);
  }
}

void GUIView::closeEvent(QCloseEvent* event) {
  if (!event) return;
  const QString question =
      tr("<center style =\"font-weight: bold;color : #E6E6E6 \">Do you want to quit "
         "Orvato?</center>");
  WarningBoxSpec spec;
  spec.title = tr("Orvato");
  // With a deck playing, the warning takes the main text and the question moves below it;
  // otherwise the question stands alone.
  if (deck_playing[0] || deck_playing[1]) {
    spec.text =
        tr("<center style =\"font-weight: bold;color : #E6E6E6 \">Decks are "
           "playing</center>");
    spec.informativeText = question;
  } else {
    spec.text = question;
  }
  spec.buttons = {{tr("Ok"), QMessageBox::AcceptRole}, {tr("Cancel"), QMessageBox::RejectRole}};
  // Both numbers are positions in the button list above, so they must follow any change of its
  // order.
  spec.defaultButton = 0;
  spec.escapeButton = 1;
  spec.buttonStyleSheet = QString::fromLatin1(kQuitButtonSheet);
  spec.boxStyleSheet = QString::fromLatin1(kQuitBoxSheet);
  // Cancel, Escape, and a box that ended without a button (a termination
  // signal ends the event loops) all keep the window.
  if (!warningBoxAccepted(this, spec)) {
    event->ignore();
    return;
  }
  event->accept();
  // Sent only after the user agreed, and the one place where UI_close leaves this class, as
  // receive_action does not forward it. The value is 1.0 once a UI_close action has come in, and
  // -1.0 otherwise.
  control_value value;
  value.kind = CV_auto;
  value.value = close_requested_by_action ? 1.0 : -1.0;
  emit send_ui_action(UI_close, 0, value);
}

}  // namespace dj::view
