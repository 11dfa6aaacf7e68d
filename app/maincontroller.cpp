#include "app/maincontroller.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/tracescope.h"
#include "app/updatechecker.h"
#include "app/warningbox.h"
#include "app/windowsize.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/ydjmanager.h"
#include "controllers/midicontroller.h"
#include "effecteditor/settingseffects.h"
#include "library/librarylinkadapter.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/resizableskinview.h"
#include "platform/system/singleapplication.h"
#include "settings/settingsabout.h"
#include "settings/settingsaudio.h"
#include "settings/settingsbrowser.h"
#include "settings/settingsgeneralui.h"
#include "settings/settingshardwarecontrol.h"
#include "settings/settingsmapping.h"
#include "settings/settingsmixerui.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingsrecordui.h"
#include "settings/settingswindow.h"
#include "skin/controls/skinfonts.h"
#include "skin/controls/textzoneview.h"

namespace dj::main {

namespace {

const char kVersion[] = "2.0.84";

// How long after the main window is shown the settings window is prepared:
// past the start's first frame, while the program is idle.
constexpr int kPrepareSettingsMs = 1000;

// How long the GUI thread waits for a library file another program holds
// the write lock of as it opens it: a busy file is then said, and tried
// again at the DJ's word, rather than the start freezing for SQLite's busy
// time-out.
constexpr int kOpenBusyWaitMs = 50;

// How long the quit's store of the library may take before its progress
// shows: one that waits for the file is seen waiting, not an empty screen.
constexpr qint64 kShowStoringAfterMs = 1000;

// The start's questions about the library: dark, as the quit box, with
// buttons as wide as their texts.
const char kLibraryBoxSheet[] =
    "QMessageBox{background:#000000;}QLabel{font-weight: bold;color:#E6E6E6}";
const char kLibraryButtonSheet[] =
    "QPushButton{font-weight: bold;color:#E6E6E6;padding: 0 14px;"
    "border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}";

// One of those questions: the first button the answer at hand, the second
// (when there is one) the answer to Escape.
WarningBoxSpec libraryBox(const QString& title, const QString& text, const QString& informative,
                          const QList<WarningBoxButton>& buttons) {
  WarningBoxSpec spec;
  spec.title = title;
  spec.text = text;
  spec.informativeText = informative;
  spec.buttons = buttons;
  spec.defaultButton = 0;
  spec.escapeButton = buttons.size() > 1 ? 1 : -1;
  spec.boxStyleSheet = QString::fromLatin1(kLibraryBoxSheet);
  spec.buttonStyleSheet = QString::fromLatin1(kLibraryButtonSheet);
  return spec;
}

QString versionLine() { return QStringLiteral("Version: %1 \n").arg(QLatin1String(kVersion)); }

void showOnSplash(QWidget* splash, const QString& text) {
  if (auto* screen = qobject_cast<QSplashScreen*>(splash))
    screen->showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
}

}  // namespace

MainController::MainController(QWidget* splash, QObject* parent)
    : QThread(parent), m_splash(splash), m_updateChecker(new common::updateChecker()) {
  // The storing thread's reports reach the dialog as queued calls.
  connect(this, &MainController::sendShutdownProgress, &m_shutdownProgress,
          &ShutdownProgress::SetProgress);
  connect(this, &MainController::sendDatabaseBeginUnload, this,
          &MainController::databaseBeginUnload);
  connect(this, &MainController::sendDatabaseEndUnload, this, &MainController::databaseEndUnload);
  installSettingsWindow();
  audio::installDeckServices();
}

MainController::~MainController() {
  // Everything that may still send actions or state goes first; the
  // settings store is written last, once every component stored its state.
  delete m_updateChecker;
  m_updateChecker = nullptr;
  audio::BassControl::deleteInstance();
  delete m_mainWindow;
  m_mainWindow = nullptr;
  midi::MidiController::deleteInstance();

  // The library is stored on the controller's thread while this thread
  // keeps the progress dialog alive (and hands the library's own last steps
  // back to it). A close during the start first lets its tracks arrive.
  if (m_library) m_library->finishLoadingTracks();
  m_libraryToStore = m_library.data();
  start(QThread::InheritPriority);
  QElapsedTimer storing;
  storing.start();
  while (!wait(QDeadlineTimer(15))) {
    if (!m_storeEnded.load() && m_shutdownProgress.isHidden() &&
        !m_shutdownProgress.isCancelled() && storing.hasExpired(kShowStoringAfterMs))
      m_shutdownProgress.SetProgress(0.0f);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  m_exit.await(*this);
  // The window is gone: what the library file would not take is said in a
  // box of its own (and was logged).
  if (!m_notStored.isEmpty())
    warningBoxAccepted(
        nullptr, libraryBox(tr("Orvato"), m_notStored + ".",
                            tr("What was imported or changed in them since is not in the library."),
                            {{tr("OK"), QMessageBox::AcceptRole}}));

  settings_manager::instance()->save();
}

void MainController::run() {
  emit sendDatabaseBeginUnload();
  // The library stops its workers, writes what still waits to be saved and
  // deletes itself.
  if (m_libraryToStore)
    m_notStored = m_libraryToStore->unloadDatabase(&MainController::store_progress, this);
  m_storeEnded.store(true);
  emit sendDatabaseEndUnload();
  m_exit.mark();
}

bool MainController::store_progress(int percent, void* context) {
  auto* controller = static_cast<MainController*>(context);
  if (!controller) return true;
  if (controller->m_shutdownProgress.isCancelled()) return false;
  emit controller->sendShutdownProgress(static_cast<float>(percent));
  return true;
}

void MainController::databaseBeginUnload() {}

void MainController::databaseEndUnload() { m_shutdownProgress.close(); }

void MainController::show_splash_message(const QString& text) {
  showOnSplash(m_splash, versionLine() + text);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool MainController::load_progress(int percent, void* context) {
  auto* controller = static_cast<MainController*>(context);
  if (!controller) return true;
  constexpr qint64 kRepaintMs = 33;
  QElapsedTimer& shown = controller->m_progressShown;
  if (shown.isValid() && !shown.hasExpired(kRepaintMs)) return true;
  shown.start();
  showOnSplash(controller->m_splash, versionLine() + tr("Loading audio database...") + " " +
                                         QString::number(percent) + "%");
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return true;
}

bool MainController::init() {
  TraceScope trace("dj::main::MainController::init", TraceScope::Step);
  settings_manager* settings = settings_manager::instance();
  settings->setValue(Settings_Skin, QStringLiteral("use-skinable-ui"), QStringLiteral("no"));
  show_splash_message(tr("Loading settings..."));

  std::optional<TraceScope> step(std::in_place, "init: settings", TraceScope::Step);
  dbase::YPlaylistDatabase::setOpenBusyWait(kOpenBusyWaitMs);
  audio::YDJManager::instance()->init();

  // The browser's page opens the library file. Its tracks are then read on
  // a worker while the other pages, the engine and the window are built,
  // and reach the browser when read: the window never waits for them.
  auto* browserPage =
      new settings_browser(nullptr, [this](const settings_browser::LibraryBackQuestion& question) {
        using Answer = settings_browser::LibraryBackAnswer;
        const bool back =
            askLibraryBack(question.text, question.informative, question.goBack, question.stay);
        return back ? Answer::GoBack : m_startEnded ? Answer::None : Answer::Stay;
      });
  settings->addPanel(Settings_Browser, browserPage);
  m_library = dbase::YPlaylistDatabase::instance();
  if (m_library->databaseName().isEmpty() && !replaceRefusedLibrary(browserPage)) return false;
  connect(m_library, &dbase::YPlaylistDatabase::tracksLoaded, this, &MainController::libraryReady,
          Qt::SingleShotConnection);
  connect(this, &MainController::libraryReady, this, &MainController::startupLoadDone,
          Qt::SingleShotConnection);
  m_library->loadAllTracksInBackground();
  show_splash_message(tr("Loading audio database..."));

  auto* audioPage =
      new audio::settings_audio(nullptr, audio::settings_audio::Reading::InBackground);
  settings->addPanel(Settings_Audio, audioPage);

  auto* generalPage = new settings_general_ui();
  auto* mixerPage = new settings_mixer_ui();
  auto* recordPage = new audio::settings_record_ui();
  auto* generalGroup = new settings_panel_group();
  generalGroup->add_panel(generalPage);
  generalGroup->add_panel(recordPage);
  settings->addPanel(Settings_General, generalGroup);
  settings->addPanel(Settings_Mixer, mixerPage);
  auto* aboutPage = new settings_about(m_updateChecker);
  settings->addPanel(Settings_About, aboutPage);

  connect(aboutPage, &settings_about::set_apply_button_enable, settings->window(),
          &settings_window::receive_apply_button_enable);
  connect(m_updateChecker, &common::updateChecker::new_version_found, aboutPage,
          &settings_about::show_update_button);
  connect(m_updateChecker, &common::updateChecker::setup_downloaded, this,
          &MainController::install_update);
  connect(m_updateChecker, &common::updateChecker::setup_downloaded, aboutPage,
          &settings_about::hide_update_button);
  connect(m_updateChecker, &common::updateChecker::transfer_progress, aboutPage,
          &settings_about::update_progress_bar);
  connect(m_updateChecker, &common::updateChecker::send_error, aboutPage,
          &settings_about::error_received);

  step.reset();
  show_splash_message(tr("Creating audio engine..."));
  step.emplace("init: engine", TraceScope::Step);
  audio::BassControl::setDeckFactory(
      [](int number, audio::BassRecordStream* recorder, QObject* parent) -> audio::Deck* {
        return new audio::BassStream(number, recorder, parent);
      });
  audio::BassControl* engine = audio::BassControl::instance();
  // The effects page, only with "-debug": it edits the engine's presets.
  if (QCoreApplication::arguments().contains(QStringLiteral("-debug")))
    settings->addPanel(Settings_Effects, new audio::settings_effects(engine->effectConfig()));
  connect(engine, &audio::BassControl::realInitDone, this, &MainController::startupLoadDone,
          Qt::SingleShotConnection);
  qRegisterMetaType<cfg_mixer>("cfg_mixer");
  connect(mixerPage, &settings_mixer_ui::MixerValuesChanged, engine,
          &audio::BassControl::receivedMixerValuesChanged);
  emit mixerPage->MixerValuesChanged(cfg_mixer(mixerPage->mixerSettings()));
  connect(audioPage, &audio::settings_audio::settings_audio_changed, engine,
          &audio::BassControl::applyOutputsSettings);

  step.reset();
  show_splash_message(QStringLiteral("Loading UI..."));
  step.emplace("init: window", TraceScope::Step);
  view::installSkinFonts();
  m_mainWindow = new view::resizable_skin_view();
  MessageBoxProvider::instance()->set_parent_widget(m_mainWindow);
  register_core_metatypes();
  qRegisterMetaType<UIActionEnum>("dj::UIActionEnum");
  qRegisterMetaType<control_value>("dj::control_value");
  connect(m_mainWindow, &view::GUIView::send_ui_action, engine,
          &audio::BassControl::received_ui_action);
  connect(engine, &audio::BassControl::send_audio_property_changed, m_mainWindow,
          &view::GUIView::received_audio_property_changed);
  connect(engine, &audio::BassControl::send_error, m_mainWindow, &view::GUIView::received_error);
  // The controls show where the mixer stands from the first paint: opening
  // the outputs may keep the engine busy for seconds.
  for (const audio::BassControl::StartValue& start : engine->startValues())
    m_mainWindow->received_audio_property_changed(start.property, start.channel, start.value);
  m_mainWindow->show_visible_panels();

  step.reset();
  show_splash_message(tr("Initializing audio engine..."));
  // The engine opens its outputs once the audio page has read the routing
  // (and preselected the maker's device on a first start).
  if (audioPage->isRoutingRead())
    emit engine->sendPerformRealInit();
  else
    connect(audioPage, &audio::settings_audio::routingRead, engine,
            &audio::BassControl::sendPerformRealInit, Qt::SingleShotConnection);

  show_splash_message(tr("Loading MIDI controllers..."));
  step.emplace("init: controllers", TraceScope::Step);
  midi::MidiController* hub = midi::MidiController::instance();
  // The hardware page reads the keyboard shortcuts and the chosen
  // controllers; it follows every hot-plug from here on.
  auto* hardwarePage = new settings_hardware_control();
  settings->addPanel(Settings_Keyboard, hardwarePage);
  m_mainWindow->app_settings_changed(Settings_Keyboard);
  connect(hub, &midi::MidiController::midi_device_changed, hardwarePage,
          &settings_hardware_control::update_midi_device_list);
  settings->addPanel(Settings_Mapping, new settings_mapping());
  connect(hub, &midi::MidiController::send_midi_action, engine,
          &audio::BassControl::received_ui_action);
  connect(engine, &audio::BassControl::send_audio_property_changed, hub,
          &midi::MidiController::received_audio_property_changed);
  connect(engine, &audio::BassControl::send_audio_visuals_changed, hub,
          &midi::MidiController::receive_audio_visuals_changed);
  hub->init();
  step.reset();

  show_splash_message(tr("Checking for updates..."));
  m_updateChecker->get_new_version();

  connect(m_mainWindow, &view::GUIView::send_ui_action, this,
          &MainController::receive_test_skin_close, Qt::QueuedConnection);
  m_mainWindow->setWindowModality(Qt::WindowModal);
  step.emplace("init: window shown", TraceScope::Step);
  // Shown before the splash finishes: finishing waits until the window is
  // on the screen, so the splash stays up until the window replaces it.
  showMainWindow();
  if (auto* screen = qobject_cast<QSplashScreen*>(m_splash.data())) screen->finish(m_mainWindow);
  if (auto* app = qobject_cast<SingleApplication*>(QCoreApplication::instance()))
    app->setActivationWindow(m_mainWindow);
  step.reset();
  // A moment after the window is up, the settings window gets its tabs and
  // first page while hidden, so that its first opening only shows it.
  QTimer::singleShot(kPrepareSettingsMs, settings, &settings_manager::prepare_window);

  // A notice the library keeps for the status line is kept until it has
  // stood its time there; connected before the library's held reports are
  // sent.
  for (auto* zone : m_mainWindow->findChildren<view::textzone_view*>())
    connect(zone, &view::textzone_view::notice_stood, m_library,
            &dbase::YPlaylistDatabase::noticeStood);
  connect(m_library, &dbase::YPlaylistDatabase::send_ui_action, engine,
          &audio::BassControl::received_ui_action);
  // The engine has no part in the library's reports: they reach the status
  // line through the window, as the browser's own do.
  connect(m_library, &dbase::YPlaylistDatabase::send_ui_action, m_mainWindow,
          [window = m_mainWindow](UIActionEnum action, int channel, control_value value) {
            if (action == UI_database_error) window->receive_action(action, channel, value);
          });
  // A settings store that failed (one naming a rescued library) is a
  // notice the DJ reads, not only a line in the log.
  connect(
      settings, &settings_manager::store_failed, m_mainWindow,
      [window = m_mainWindow](const QString& text) {
        window->received_error(DJERROR_NOTICE, 0, QVariant::fromValue(UIDJError{8, text, 90, 0}));
      });
  connect(engine, &audio::BassControl::send_audio_property_changed, m_library,
          &dbase::YPlaylistDatabase::received_audio_property_changed);
  m_libraryLink = std::make_unique<dbase::LibraryLinkAdapter>(m_library);
  engine->setLibraryLink(m_libraryLink.get());
  return true;
}

// The library file could not be opened (one from a newer version, one
// that could not be written, copied, opened or prepared): the program does
// not run on without a library, where nothing done would be kept. The DJ
// chooses between a new library, which later starts open, and quitting;
// the refused file is left as it is either way, and the settings keep its
// name beside the new library's, so that later starts try it first. A file
// refused only for the moment (busy, or no room for it) is never offered up
// for a new one: the start waits for it.
bool MainController::replaceRefusedLibrary(settings_browser* browserPage) {
  if (m_library->refusedAsBusy() || m_library->refusedForRoom()) {
    if (!waitForLibrary()) return false;
    if (!m_library->databaseName().isEmpty()) {
      // A file that may not be written is worked on as a copy once there
      // is room for one: the settings name the copy, as when it is made at
      // once, and are stored at once.
      if (!m_library->copiedFrom().isEmpty()) {
        browserPage->useLibraryFile(m_library->databaseName());
        settings_manager::instance()->saveInBackground();
      }
      return true;
    }
  }
  QString refused;
  QString why = m_library->refusal(&refused);
  if (why.isEmpty()) why = tr("No library could be opened.");
  if (refused.isEmpty()) refused = m_library->defaultDatabasePath();
  // The question is not hidden behind the splash.
  const bool splashShown = m_splash && m_splash->isVisible();
  if (splashShown) m_splash->hide();
  const QString quitText = tr("Quit");
  const WarningBoxSpec spec = libraryBox(
      tr("Orvato"), why,
      tr("Without a library nothing you do would be kept. Start a new library (the file above "
         "stays as it is), or quit Orvato?"),
      {{tr("Start a new library"), QMessageBox::AcceptRole}, {quitText, QMessageBox::RejectRole}});
  qInfo().noquote() << "library: The start asks whether to start a new library or quit.";
  if (!acceptedAtStart(spec)) {
    if (m_startEnded)
      qWarning().noquote() << "library: No library opened; the program was closed while it asked.";
    else
      qWarning().noquote() << "library: No library opened; the program quits at the user's word.";
    return false;
  }
  QString failure;
  const QString created = m_library->startNewLibrary(refused, &failure);
  if (created.isEmpty()) {
    acceptedAtStart(libraryBox(tr("Orvato"), tr("No new library could be started: %1").arg(failure),
                               tr("Orvato quits; %1 was left unchanged.").arg(refused),
                               {{quitText, QMessageBox::AcceptRole}}));
    return false;
  }
  browserPage->useLibraryFile(created, refused);
  // Stored at once: a run that ends without storing its settings (a crash)
  // still has the next start open the new library, not ask again.
  settings_manager::instance()->saveInBackground();
  if (splashShown) m_splash->show();
  return true;
}

bool MainController::askLibraryBack(const QString& text, const QString& informative,
                                    const QString& goBack, const QString& stay) {
  // The question is not hidden behind the splash.
  const bool splashShown = m_splash && m_splash->isVisible();
  if (splashShown) m_splash->hide();
  const bool back = acceptedAtStart(
      libraryBox(tr("Orvato"), text, informative,
                 {{goBack, QMessageBox::AcceptRole}, {stay, QMessageBox::RejectRole}}));
  // A close while it asked opens neither file: the start then ends as
  // after "Quit" (replaceRefusedLibrary says so).
  if (splashShown && !m_startEnded) m_splash->show();
  return back;
}

bool MainController::waitForLibrary() {
  // A file another program writes to (a backup), or one a full disk leaves
  // no room to open, is the DJ's library all the same: it is never offered
  // up for a new one here.
  const bool splashShown = m_splash && m_splash->isVisible();
  for (;;) {
    const bool busy = m_library->refusedAsBusy();
    if (!busy && !m_library->refusedForRoom()) break;
    if (m_splash) m_splash->hide();
    const WarningBoxSpec spec = libraryBox(
        tr("Orvato"), m_library->refusal(),
        busy ? tr("Orvato waits for it. Try again once the other program is done with it, or "
                  "quit?")
             : tr("Orvato waits for room. Try again once there is room for it, or quit?"),
        {{tr("Try again"), QMessageBox::AcceptRole}, {tr("Quit"), QMessageBox::RejectRole}});
    qInfo().noquote() << (busy ? "library: The start waits for the busy library file."
                               : "library: The start waits for room to open the library file.");
    if (!acceptedAtStart(spec)) {
      qWarning().noquote() << (busy ? "library: No library opened; the busy file was not waited "
                                      "for."
                                    : "library: No library opened; room for the file was not "
                                      "waited for.");
      return false;
    }
    if (splashShown) m_splash->show();
    show_splash_message(tr("Waiting for the library file..."));
    m_library->retryRefusedLibrary();
  }
  if (splashShown) m_splash->show();
  return true;
}

bool MainController::acceptedAtStart(const WarningBoxSpec& spec) {
  if (m_startEnded) return false;
  return warningBoxAccepted(nullptr, spec, &m_startBox) && !m_startEnded;
}

void MainController::startupLoadDone() {
  if (--m_startupLoadsLeft == 0) releaseStartupHeap();
}

void MainController::releaseStartupHeap() {
#ifdef __GLIBC__
  // The start leaves many MB free inside the heaps (the temporary blocks
  // of the load, the settings and the window, and the engine's decoding of
  // the pads' and sequencer's sounds) that glibc keeps: on its own
  // it gives back only free memory at a heap's top beyond its threshold.
  // They go back to the system once, on a worker, as trimming walks every
  // arena.
  std::thread([] { ::malloc_trim(0); }).detach();
#endif
}

void MainController::showMainWindow() {
  QScreen* primary = QGuiApplication::primaryScreen();
  const QRect available = primary ? primary->availableGeometry() : QRect();
  const QSize desktop = primary ? primary->virtualGeometry().size() : QSize();
  const std::optional<QSize> size = stored_window_size(
      settings_manager::instance()->value(Settings_General, QStringLiteral("resolution")), desktop,
      available.size());
  if (!size) {
    // Maximised, with a smaller size of its own to restore to: the window
    // was made as large as the screen.
    const QSize normal = (available.size() * 3 / 4)
                             .expandedTo(m_mainWindow->minimumSize())
                             .boundedTo(available.size());
    m_mainWindow->resize(normal);
    m_mainWindow->move(centred_position(m_mainWindow->frameGeometry(), available));
    m_mainWindow->showMaximized();
  } else {
    m_mainWindow->resize(*size);
    m_mainWindow->move(centred_position(m_mainWindow->frameGeometry(), available));
    m_mainWindow->show();
  }
  // A later growth (maximised by the window manager, or by the DJ) keeps
  // the window's first backing store.
  if (primary) size_backing_store_for(m_mainWindow, primary->size());
}

void MainController::receive_test_skin_close(UIActionEnum action, int, control_value) {
  if (action != UI_close) return;
  if (!m_mainWindow) {
    // The box's own event loop runs the close: rejecting the box ends it.
    m_startEnded = true;
    if (m_startBox) m_startBox->reject();
    return;
  }
  settings_manager::instance()->setValue(
      Settings_General, QStringLiteral("resolution"),
      QString::number(m_mainWindow->width()) + "*" + QString::number(m_mainWindow->height()));
  QCoreApplication::exit(0);
}

void MainController::install_update(QString setupPath) {
  // The installer is handed to the desktop, which asks the user how to open
  // it; the program never runs it itself.
  QDesktopServices::openUrl(QUrl::fromLocalFile(setupPath));
  settings_manager::instance()->close_window(true);
  receive_test_skin_close(UI_close, 0, control_value());
}

}  // namespace dj::main
