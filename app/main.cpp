#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QStyleFactory>
#include <QThreadPool>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

#include "app/appeventfilter.h"
#include "app/crashfilter.h"
#include "app/crashreports.h"
#include "app/embeddedlibrary.h"
#include "app/folders.h"
#include "app/logfile.h"
#include "app/maincontroller.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/splashscreen.h"
#include "app/startupprobe.h"
#include "app/tracescope.h"
#include "audio/engine/ydjmanager.h"
#include "library/filecheck.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/memorylock.h"
#include "platform/system/singleapplication.h"
#include "platform/system/terminationsignals.h"
#include "settings/settingsgeneralui.h"

namespace {

Q_LOGGING_CATEGORY(lcStartup, "orvato.startup", QtInfoMsg)

Q_LOGGING_CATEGORY(lcSound, "orvato.sound", QtInfoMsg)

// The sound modules the program carries, in the order they are loaded. The
// last, the decoder module, is only written here (on a worker), not loaded:
// the core opens it when it first decodes a file that is not WAV, so it and
// FFmpeg's two dozen libraries (about 18 MB resident) stay out of memory
// until a track needs them.
const char* const kEmbeddedLibraries[] = {":/sound/core",       ":/sound/fx",      ":/sound/plugin",
                                          ":/sound/lowlatency", ":/sound/encoder", ":/sound/mix",
                                          ":/sound/decode"};
const int kDecoderLibrary = 6;

void logSound(void*, int level, const char* message) {
  if (level >= SND_LOG_WARNING)
    qCWarning(lcSound) << message;
  else if (level == SND_LOG_INFO)
    qCInfo(lcSound) << message;
  else
    qCDebug(lcSound) << message;
}

// Hands the loaded modules' tables to the sound layer; false when a module
// lacks its entry point or speaks another interface generation.
bool bindSoundModules(const std::vector<std::unique_ptr<dj::EmbeddedLibrary>>& libraries) {
  auto entry = [&](int index, const char* name) { return libraries[index]->resolve(name); };
  dj::snd::ModuleEntries entries;
  entries.core = reinterpret_cast<snd_core_entry_fn>(entry(0, SND_CORE_ENTRY));
  entries.fx = reinterpret_cast<snd_fx_entry_fn>(entry(1, SND_FX_ENTRY));
  entries.plugin = reinterpret_cast<snd_plugin_entry_fn>(entry(2, SND_PLUGIN_ENTRY));
  entries.lowlatency = reinterpret_cast<snd_lowlatency_entry_fn>(entry(3, SND_LOWLATENCY_ENTRY));
  entries.encoder = reinterpret_cast<snd_encoder_entry_fn>(entry(4, SND_ENCODER_ENTRY));
  entries.mix = reinterpret_cast<snd_mix_entry_fn>(entry(5, SND_MIX_ENTRY));
  // A decoder module that could not be written or loaded leaves the program
  // running: each file then fails to open, with the reason in the log.
  const QByteArray decoder = QFile::encodeName(libraries[kDecoderLibrary]->path());
  return dj::snd::bindModules(entries, &logSound, nullptr, &dj::platform::add_signal_stack,
                              decoder.constData());
}

void installTranslator(QTranslator& translator) {
  const QString suffix =
      dj::settings_manager::instance()->value(Settings_General, QStringLiteral("lang-file-sufix"));
  const QString folder = dj::translationsFolder();
  const QString name = dj::translationName(suffix, QLocale::system().name());
  if (name.isEmpty()) return;
  if (translator.load("strings." + name, folder)) QCoreApplication::installTranslator(&translator);
}

void addApplicationFonts() {
  const QDir fonts(dj::application_path() + "/font");
  if (!fonts.exists()) return;
  const QFileInfoList files =
      fonts.entryInfoList({QStringLiteral("*.ttf")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                          QDir::Name | QDir::Reversed | QDir::IgnoreCase);
  for (const QFileInfo& file : files) QFontDatabase::addApplicationFont(file.canonicalFilePath());
}

}  // namespace

int main(int argc, char** argv) {
  dj::platform::set_fatal_signal_filter(&dj::crash_filter);
  // Before any thread is made: each reserves a stack of its own, which
  // locking the process makes resident in full.
  if (!dj::platform::reserveThreadStacks())
    std::fprintf(stderr, "orvato: threads keep the default stack size\n");

  // One instance per data folder: a second start of the same installation
  // for the same user hands over to the first.
  auto* app = new SingleApplication(argc, argv, SingleApplication::keyForFolder(dj::data_folder()));
  // ORVATO_STARTUP_PROBE=<file>: a benchmark's measure of this start.
  std::unique_ptr<dj::main::StartupProbe> probe =
      dj::main::StartupProbe::fromEnvironment(QStringLiteral("resizable_skin"));
  // One style everywhere, whatever the desktop's theme: the skin's layout
  // forms count on its margins.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  QTranslator translator;
  installTranslator(translator);
  QCoreApplication::addLibraryPath(dj::application_path() + "/plugins");

  if (app->isRunning()) {
    app->sendMessage(QString(), 5000);
    return 0;
  }
  // What the program logs goes to standard error and to "orvato.log" in
  // its data folder, where a DJ who started it from the desktop finds it;
  // the trace scopes' lines with it.
  dj::installLogFile(dj::data_folder());

  // The library file the browser's settings name (the default one when
  // none) is checked, and its tracks read, on workers while the sound
  // modules load and the settings, engine and window are built; opening it
  // takes that check's result, and the library's load what was read.
  {
    const QString stored =
        dj::settings_manager::instance()->value(Settings_Browser, QStringLiteral("database-path"));
    const QString path =
        stored.isEmpty() ? dj::dbase::YPlaylistDatabase::defaultFilePath() : stored;
    dj::dbase::FileCheckAhead::start(path);
    dj::dbase::YPlaylistDatabase::readTracksAhead(path);
  }

  // What an earlier run left after a crash is packed now, and this run's
  // own report is made ready.
  dj::pack_crash_reports(dj::data_folder(), QCoreApplication::applicationFilePath(),
                         dj::application_path());
  dj::open_crash_report(dj::data_folder());

  // The sound modules are unpacked and opened on workers, one each, while
  // the fonts and the splash screen are made ready; this thread
  // binds them, in their order, before anything uses them.
  std::vector<std::future<std::unique_ptr<dj::EmbeddedLibrary>>> opening;
  for (const char* resource : kEmbeddedLibraries) {
    const auto load = resource == kEmbeddedLibraries[kDecoderLibrary]
                          ? dj::EmbeddedLibrary::Load::Later
                          : dj::EmbeddedLibrary::Load::Now;
    opening.push_back(std::async(std::launch::async, [resource, load] {
      return std::make_unique<dj::EmbeddedLibrary>(resource, load);
    }));
  }

  QCoreApplication::setApplicationVersion(QStringLiteral("2.0.84"));
  addApplicationFonts();

  auto touchFilter = std::make_unique<AppEventFilter>();
  app->installEventFilter(touchFilter.get());

  auto* splash =
      new dj::common::SplashScreen(nullptr, QPixmap(QStringLiteral(":/main/res/splashscreen.png")));
  splash->show();
  QCoreApplication::processEvents();

  std::vector<std::unique_ptr<dj::EmbeddedLibrary>> libraries;
  bool allLoaded = true;
  {
    TraceScope trace("main: sound modules", TraceScope::Step);
    for (auto& module : opening) {
      libraries.push_back(module.get());
      if (int(libraries.size()) - 1 != kDecoderLibrary)
        allLoaded = allLoaded && libraries.back()->isLoaded();
    }
    allLoaded = allLoaded && bindSoundModules(libraries);
  }
  if (!allLoaded) {
    delete splash;
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    QStringLiteral("Some libraries could not be loaded. \nNot enough space?\nNot "
                                   "enough permissions for Temp folder?\n\nExiting now"));
    box.setStyleSheet(QString::fromLatin1(dj::settings_manager::kDarkDialogStyle));
    dj::MessageBoxProvider::exec(box);
    dj::close_crash_report();
    std::_Exit(-1);
  }

  QObject::connect(app, &SingleApplication::messageReceived, app,
                   [] { qCInfo(lcStartup) << "A second start asked for the main window"; });

  auto* controller = new dj::main::MainController(splash, nullptr);
  // The window is usable once the browser can list the library: the probe
  // waits for its tracks too.
  if (probe) {
    probe->hold();
    QObject::connect(controller, &dj::main::MainController::libraryReady, probe.get(),
                     &dj::main::StartupProbe::release);
  }
  // A logout, Ctrl+C or kill closes like the window's close button, so
  // nothing the user did is lost.
  bool terminated = false;
  auto termination = std::make_unique<dj::platform::TerminationSignals>();
  QObject::connect(termination.get(), &dj::platform::TerminationSignals::received, controller,
                   [controller, &terminated](int signal) {
                     qCInfo(lcStartup) << "Closing on signal" << signal;
                     terminated = true;
                     controller->receive_test_skin_close(dj::UI_close, 0, dj::control_value());
                   });
  int code = 0;
  if (controller->init()) {
    qCInfo(lcStartup) << "Main window shown";
    // The engine and its devices are up: what the audio touches from now on
    // stays in memory. Locking faults in every mapped page, so a worker does
    // it, not the window's thread.
    QThreadPool::globalInstance()->start([] {
      const dj::platform::MemoryLockResult memory = dj::platform::lockProcessMemory();
      if (memory.locked)
        qCInfo(lcSound).noquote() << memory.message;
      else
        qCWarning(lcSound).noquote() << memory.message;
    });
    // The window has replaced the splash: its picture and its window's
    // buffer go now, not at exit (the controller holds it by a guarded
    // pointer).
    delete splash;
    splash = nullptr;
    QApplication::setEffectEnabled(Qt::UI_FadeMenu);
    // A signal taken while starting ends the run before the loop begins.
    if (!terminated) code = QApplication::exec();
  }

  probe.reset();
  delete controller;
  termination.reset();
  delete splash;
  delete app;

  dj::snd::unbindModules();
  for (auto& library : libraries) library->free();
  dj::audio::YDJManager::deleteInstance();
  // The loaders go last to first, which removes the copies; the translator
  // goes when main returns.
  touchFilter.reset();
  while (!libraries.empty()) libraries.pop_back();
  dj::close_crash_report();
  dj::removeLogFile();
  return code;
}
