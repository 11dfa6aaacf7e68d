#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTranslator>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/appeventfilter.h"
#include "app/crashfilter.h"
#include "app/embeddedlibrary.h"
#include "app/folders.h"
#include "app/maincontroller.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/splashscreen.h"
#include "audio/engine/ydjmanager.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/singleapplication.h"

namespace {

Q_LOGGING_CATEGORY(lcStartup, "orvato.startup", QtInfoMsg)

// The sound modules the program carries, in the order they are loaded.
const std::vector<const char*> kEmbeddedLibraries{};

void installTranslator(QTranslator& translator) {
  const QString suffix =
      dj::settings_manager::instance()->value(Settings_General, QStringLiteral("lang-file-sufix"));
  const QString folder = dj::application_path() + "/locale";
  const QString name = suffix.isEmpty() ? QLocale::system().name() : suffix;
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

  // One instance per data folder: a second start of the same installation
  // for the same user hands over to the first.
  auto* app = new SingleApplication(argc, argv, SingleApplication::keyForFolder(dj::data_folder()));

  QTranslator translator;
  installTranslator(translator);
  QCoreApplication::addLibraryPath(dj::application_path() + "/plugins");

  if (app->isRunning()) {
    app->sendMessage(QString(), 5000);
    return 0;
  }

  std::vector<std::unique_ptr<dj::EmbeddedLibrary>> libraries;
  bool allLoaded = true;
  for (const char* resource : kEmbeddedLibraries) {
    libraries.push_back(std::make_unique<dj::EmbeddedLibrary>(resource));
    allLoaded = allLoaded && libraries.back()->isLoaded();
  }
  if (!allLoaded) {
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    QStringLiteral("Some libraries could not be loaded. \nNot enough space?\nNot "
                                   "enough permissions for Temp folder?\n\nExiting now"));
    box.setStyleSheet(QString::fromLatin1(dj::settings_manager::kDarkDialogStyle));
    dj::MessageBoxProvider::exec(box);
    std::_Exit(-1);
  }

  QCoreApplication::setApplicationVersion(QStringLiteral("2.0.84"));
  addApplicationFonts();

  auto touchFilter = std::make_unique<AppEventFilter>();
  app->installEventFilter(touchFilter.get());

  auto* splash =
      new dj::common::SplashScreen(nullptr, QPixmap(QStringLiteral(":/main/res/splashscreen.png")));
  splash->show();
  QCoreApplication::processEvents();

  QObject::connect(app, &SingleApplication::messageReceived, app,
                   [] { qCInfo(lcStartup) << "A second start asked for the main window"; });

  auto* controller = new dj::main::MainController(splash, nullptr);
  int code = 0;
  if (controller->init()) {
    qCInfo(lcStartup) << "Main window shown";
    QApplication::setEffectEnabled(Qt::UI_FadeMenu);
    code = QApplication::exec();
  }

  delete controller;
  delete splash;
  delete app;

  for (auto& library : libraries) library->free();
  dj::audio::YDJManager::deleteInstance();
  // The loaders go last to first, which removes the copies; the translator
  // goes when main returns.
  touchFilter.reset();
  while (!libraries.empty()) libraries.pop_back();
  return code;
}
