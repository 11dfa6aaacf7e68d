#include "app/maincontroller.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QTest>
#include <QWheelEvent>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/shutdownprogress.h"
#include "app/splashscreen.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/enginerecords.h"
#include "library/libraryfilelook.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/guiview.h"
#include "platform/sound/soundlinked.h"
#include "settings/settingsbrowser.h"
#include "settings/settingspanelgroup.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/textzoneview.h"
#include "tests/support/heldwritelock.h"
#include "tests/support/nofilegrowth.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/support/withoutfileoverride.h"

namespace {

using dj::main::MainController;

dj::view::GUIView* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "resizable_skin") return qobject_cast<dj::view::GUIView*>(widget);
  }
  return nullptr;
}

// Runs the event loop until something ends it; a watchdog ends it with 99
// so that a missed close never hangs the test.
int runEventLoop() {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  return QApplication::exec();
}

QString storedSetting(const QString& section, const QString& key) {
  QFile file(dj::settings_manager::configPath());
  if (!file.open(QIODevice::ReadOnly)) return "(no config.xml)";
  QDomDocument document;
  if (!document.setContent(&file)) return "(unreadable)";
  return document.documentElement().firstChildElement(section).firstChildElement(key).text();
}

}  // namespace

TEST(MainController, InitShowsEveryStepAndRegistersThePages) {
  dj::common::SplashScreen splash(nullptr, QPixmap(":/main/res/splashscreen.png"));
  splash.show();
  QSignalSpy messages(&splash, &QSplashScreen::messageChanged);
  auto* controller = new MainController(&splash);
  ASSERT_TRUE(controller->init());

  QStringList shown;
  for (const QList<QVariant>& message : messages) shown << message.at(0).toString();
  const QStringList steps{"Loading settings...",          "Loading audio database...",
                          "Creating audio engine...",     "Loading UI...",
                          "Initializing audio engine...", "Loading MIDI controllers...",
                          "Checking for updates..."};
  QStringList expected;
  for (const QString& step : steps) expected << "Version: 2.0.84 \n" + step;
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(splash.isVisible());

  dj::settings_manager* settings = dj::settings_manager::instance();
  EXPECT_EQ(settings->value(Settings_Skin, "use-skinable-ui"), "no");
  for (int category : {0, 4, 5, 9, 10, 11, 12})
    EXPECT_NE(settings->panel(category), nullptr) << category;
  // No separate controller page: the hardware page ("keyboard") holds them.
  EXPECT_EQ(settings->panel(Settings_Midi), nullptr);
  EXPECT_NE(qobject_cast<dj::settings_panel_group*>(settings->panel(Settings_General)), nullptr);

  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->windowModality(), Qt::WindowModal);
  delete controller;
}

TEST(MainController, CloseStoresTheClientSizeAndWritesConfig) {
  dj::settings_manager::instance()->setValue(Settings_General, "resolution", "640*480");
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  window->resize(1100, 700);  // above the window's 1024 x 600 minimum

  // Other actions pass; only "close" ends the loop.
  QTimer::singleShot(0, window, [window] {
    emit window->send_ui_action(dj::UI_minimize, 0, dj::control_value());
    emit window->send_ui_action(dj::UI_close, 0, dj::control_value());
  });
  EXPECT_EQ(runEventLoop(), 0);
  const QSize client = window->size();
  delete controller;  // writes config.xml

  EXPECT_EQ(client, QSize(1100, 700));
  EXPECT_EQ(storedSetting("general", "resolution"), "1100*700");
}

TEST(MainController, ClosingTheWindowClosesTheProgram) {
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  window->showNormal();
  window->resize(1040, 640);
  QTimer::singleShot(0, window, &QWidget::close);
  EXPECT_EQ(runEventLoop(), 0);
  delete controller;
  EXPECT_EQ(storedSetting("general", "resolution"), "1040*640");
}

TEST(MainController, StoredSizeIsCentredOnThePrimaryScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize stored(available.width() / 2, available.height() + 100);
  dj::settings_manager::instance()->setValue(
      Settings_General, "resolution",
      QString::number(stored.width()) + "*" + QString::number(stored.height()));
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);

  EXPECT_FALSE(window->isMaximized());
  // No smaller than the window's own minimum.
  EXPECT_EQ(window->size(),
            QSize(stored.width(), available.height()).expandedTo(window->minimumSize()));
  EXPECT_EQ(window->frameGeometry().center(), available.center());
  delete controller;
}

TEST(MainController, MissingSizeShowsMaximised) {
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isMaximized());
  delete controller;
}

// The mixer's controls show where the mixer stands before the engine has
// opened its outputs (init returns with the engine's answers still queued),
// keep those values once it has, and a control turned meanwhile is applied
// from where it was shown.
TEST(MainController, ControlsShowTheMixerBeforeTheEngineIsReady) {
  dj::settings_manager::instance()->setValue(Settings_Audio, "master-volume", "0.5");
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  const auto slider = [window](const char* name) {
    return window->findChild<dj::view::slider_view*>(name);
  };
  const struct {
    const char* name;
    int low, high;  // the value shown, inclusive
  } controls[] = {
      {"crossfader", 16383, 16383},     {"main_volume_knob", 1, 32765},
      {"deck1_volume_fader", 1, 32766}, {"deck2_volume_fader", 1, 32766},
      {"deck1_high", 16383, 16383},     {"deck2_low", 16383, 16383},
  };
  std::map<std::string, int> shown;
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    dj::view::slider_view* view = slider(c.name);
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->value(), c.low);
    EXPECT_LE(view->value(), c.high);
    shown[c.name] = view->value();
  }

  // The DJ turns the crossfader a little to the right before the engine
  // is ready: the turn starts from the position shown.
  dj::view::slider_view* crossfader = slider("crossfader");
  QWheelEvent wheel(QPointF(5, 5), crossfader->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(crossfader, &wheel);

  // Once the engine is ready and has answered everything sent to it, the
  // controls keep their places, the crossfader where it was turned to.
  dj::audio::BassControl* engine = dj::audio::BassControl::instance();
  ASSERT_TRUE(QTest::qWaitFor([engine] { return engine->initialised(); }, 20000));
  QMetaObject::invokeMethod(
      engine, [] {}, Qt::BlockingQueuedConnection);
  // The turn's answer is the engine's last.
  const int turned = shown["crossfader"] + 120;
  EXPECT_TRUE(QTest::qWaitFor([&] { return crossfader->engine_value() == turned; }, 10000))
      << crossfader->engine_value();
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    const int expected = shown[c.name] + (c.name == std::string("crossfader") ? 120 : 0);
    EXPECT_EQ(slider(c.name)->engine_value(), expected);
    EXPECT_EQ(slider(c.name)->value(), expected);
  }
  delete controller;
}

TEST(MainController, LibraryProgressShowsThePercentage) {
  dj::common::SplashScreen splash(nullptr, QPixmap(":/main/res/splashscreen.png"));
  MainController controller(&splash);
  EXPECT_TRUE(MainController::load_progress(37, &controller));
  EXPECT_EQ(splash.message(), "Version: 2.0.84 \nLoading audio database... 37%");
  EXPECT_TRUE(MainController::load_progress(80, nullptr));
  EXPECT_EQ(splash.message(), "Version: 2.0.84 \nLoading audio database... 37%");

  // The program deletes the splash once the window is up, while the
  // library may still report its load: the report then shows nowhere.
  auto* gone = new dj::common::SplashScreen(nullptr, QPixmap(":/main/res/splashscreen.png"));
  MainController later(gone);
  delete gone;
  EXPECT_TRUE(MainController::load_progress(90, &later));
}

namespace {

QMutex g_warningsMutex;
QStringList g_warnings;

// Keeps what the program logs, from its making to its end, in g_warnings.
class LogCapture {
 public:
  LogCapture() {
    {
      QMutexLocker lock(&g_warningsMutex);
      g_warnings.clear();
    }
    m_previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          QMutexLocker lock(&g_warningsMutex);
          g_warnings << text;
        });
  }
  ~LogCapture() { qInstallMessageHandler(m_previous); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // The lines logged so far that start with start.
  static QStringList startingWith(const QString& start) {
    QMutexLocker lock(&g_warningsMutex);
    QStringList lines;
    for (const QString& line : g_warnings)
      if (line.startsWith(start)) lines << line;
    return lines;
  }

 private:
  QtMessageHandler m_previous = nullptr;
};

// Whether a notice kept beside the library at path for a next start begins
// with start.
bool keptNoticeStartsWith(const QString& path, const QString& start) {
  for (const QString& notice : dj::dbase::keptNoticesOf(path))
    if (notice.startsWith(start)) return true;
  return false;
}

// What the status line shows now: the alert of the window's text zones.
QString statusLine(dj::view::GUIView* window) {
  for (auto* zone : window->findChildren<dj::view::textzone_view*>())
    if (zone->alert_text() != "Ready..." && !zone->alert_text().isEmpty())
      return zone->alert_text();
  return "Ready...";
}

}  // namespace

// A library file damaged on disk is moved aside and a new one started
// while the window is still being made; the DJ reads what happened on the
// status line once the window is up, for its whole time, whatever comes
// after it (no sound device, no MIDI input device), and it is in the
// program's log.
TEST(MainController, ADamagedLibraryIsToldOnTheStatusLineAndInTheLog) {
  const QString path = dj::dbase::YPlaylistDatabase::defaultFilePath();
  const struct {
    const char* name;
    std::function<void(QByteArray&)> damage;
  } cases[] = {
      {"cut to half its size", [](QByteArray& bytes) { bytes.truncate(bytes.size() / 2); }},
      {"a page of zeros",
       [](QByteArray& bytes) { bytes.replace(4096, 4096, QByteArray(4096, '\0')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A real library with tracks in it, closed.
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
      dj::dbase::YPlaylistDatabase* library = dj::dbase::YPlaylistDatabase::instance();
      ASSERT_TRUE(library->changeToLibraryFile(path));
      for (int i = 0; i < 300; ++i)
        library->insertSampleRow(QString("/music/sample %1.wav").arg(i));
      library->unloadDatabase(nullptr, nullptr);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    ASSERT_GT(bytes.size(), 3 * 4096);
    c.damage(bytes);
    ASSERT_TRUE(dj::test::writeFile(path, bytes));
    const QStringList asideBefore =
        QDir(dj::data_folder()).entryList({"Orvato.db.damaged-*"}, QDir::Files);

    {
      QMutexLocker lock(&g_warningsMutex);
      g_warnings.clear();
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          QMutexLocker lock(&g_warningsMutex);
          g_warnings << text;
        });
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    dj::view::GUIView* window = mainWindow();
    ASSERT_NE(window, nullptr);
    // The report comes once the window's event loop runs. Its notice is
    // made to stand for an hour, and the status line's texts are watched
    // until the messages that followed it at every start (no sound device
    // opened, no MIDI input device) have reached the window.
    dj::view::textzone_view* zone = nullptr;
    for (auto* view : window->findChildren<dj::view::textzone_view*>())
      if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
    ASSERT_NE(zone, nullptr);
    zone->set_notice_time_ms(3600 * 1000);
    QStringList texts;
    QObject::connect(zone, &dj::view::textzone_view::alert_shown,
                     [&](const QString& text) { texts << text; });
    bool deviceError = false;
    bool midiAlarm = false;
    QObject::connect(window, &dj::view::GUIView::send_error, zone,
                     [&](dj::DJErrorEnum category, int, const QVariant&) {
                       deviceError = deviceError || category == dj::DJERROR_AUDIO_DEVICE;
                       midiAlarm = midiAlarm || category == dj::DJERROR_CONTROLLER;
                     });
    EXPECT_TRUE(QTest::qWaitFor([&] { return zone->notice_standing(); }, 10000));
    const QString shown = statusLine(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return deviceError && midiAlarm; }, 20000))
        << deviceError << midiAlarm;
    EXPECT_EQ(statusLine(window), shown);
    // Whatever came before it, nothing came after it.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), shown) << texts.join('\n').toStdString();
    EXPECT_EQ(texts.count(shown), 1) << texts.join('\n').toStdString();
    dj::test::saveScreenshot(QString("maincontroller_damaged_library_%1").arg(&c - cases), *zone);
    // Still standing, it is kept for a next start.
    EXPECT_TRUE(QFileInfo::exists(path + ".notice"));
    // Its time up, the line shows what came meanwhile, and it is no longer
    // kept (the file beside the library is rewritten off the GUI thread).
    zone->notice_time_timedout();
    EXPECT_NE(statusLine(window), shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path + ".notice"); }, 10000));
    qInstallMessageHandler(previous);

    QStringList aside = QDir(dj::data_folder()).entryList({"Orvato.db.damaged-*"}, QDir::Files);
    for (const QString& old : asideBefore) aside.removeAll(old);
    ASSERT_EQ(aside.size(), 1);
    const QString movedTo = dj::data_folder() + "/" + aside[0];
    QFile moved(movedTo);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), bytes);
    // The line names the files; the log has the whole paths and the damage.
    EXPECT_EQ(
        shown,
        QString("Library Orvato.db was damaged: moved aside as %1, a new library was started.")
            .arg(aside[0]));
    {
      QMutexLocker lock(&g_warningsMutex);
      const QStringList logged =
          g_warnings.filter(QString("library: Database %1 is damaged (").arg(path));
      ASSERT_EQ(logged.size(), 1) << g_warnings.join('\n').toStdString();
      EXPECT_TRUE(logged[0].endsWith(
          QString("It was moved to %1 and a new library was started.").arg(movedTo)))
          << logged[0].toStdString();
    }
    delete controller;
  }
}

// A rescue's notice that the run's end cuts short (the window was up, the
// notice stood under its time: the run was killed or closed) is told again
// by the next start, and only once it has stood its time is it told no
// more.
TEST(MainController, ANoticeTheRunEndsBeforeItsTimeIsToldAgain) {
  const QString path = dj::dbase::YPlaylistDatabase::defaultFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray bytes("SQLite format 3", 16);
  bytes += QByteArray("no pages here ").repeated(300);
  ASSERT_TRUE(dj::test::writeFile(path, bytes));
  const QString told = "Library Orvato.db was damaged: moved aside as ";
  // Each start: whether the line tells of the rescue, and what is kept
  // beside the library once the run has ended. The notices stand for an
  // hour unless their time is ended here.
  const auto start = [&](bool standItsTime) {
    auto* controller = new MainController(nullptr);
    EXPECT_TRUE(controller->init());
    dj::view::textzone_view* zone = nullptr;
    for (auto* view : mainWindow()->findChildren<dj::view::textzone_view*>())
      if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
    EXPECT_NE(zone, nullptr);
    if (!zone) return false;
    zone->set_notice_time_ms(3600 * 1000);
    const bool shown = QTest::qWaitFor(
        [&] {
          if (zone->notice_standing() && !zone->alert_text().startsWith(told))
            zone->notice_time_timedout();
          return zone->notice_standing() && zone->alert_text().startsWith(told);
        },
        3000);
    if (shown && standItsTime) {
      // Its time ends, once the marquee has shown it whole.
      bool stood = false;
      QObject::connect(zone, &dj::view::textzone_view::notice_stood,
                       [&](const QString& text) { stood = stood || text.startsWith(told); });
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            zone->notice_time_timedout();
            return stood;
          },
          30000));
    }
    delete controller;
    return shown;
  };
  ASSERT_TRUE(start(false));
  EXPECT_TRUE(keptNoticeStartsWith(path, told));
  // Told again, and this time it stands its time.
  EXPECT_TRUE(start(true));
  EXPECT_FALSE(QFileInfo::exists(path + ".notice"));
  EXPECT_FALSE(start(false));
}

namespace {

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Runs statements on the file through a connection of its own.
bool execOn(const QString& path, const QStringList& statements) {
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer-stamp");
    db.setDatabaseName(path);
    ok = db.open();
    for (const QString& statement : statements) ok = ok && QSqlQuery(db).exec(statement);
    db.close();
  }
  QSqlDatabase::removeDatabase("newer-stamp");
  return ok;
}

// A value of the library's key/value table as the file holds it.
QString adminValue(const QString& path, const QString& key) {
  QString value = "(none)";
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "admin-value");
    db.setDatabaseName(path);
    QSqlQuery query(db);
    if (db.open() && query.prepare("SELECT keyval FROM tblAdmin WHERE key = :key")) {
      query.bindValue(":key", key);
      if (query.exec() && query.next()) value = query.value(0).toString();
    }
  }
  QSqlDatabase::removeDatabase("admin-value");
  return value;
}

// The libraries the stored settings keep named beside the one open.
QStringList storedOtherLibraries() {
  QFile file(dj::settings_manager::configPath());
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return {"(unreadable)"};
  QStringList paths;
  const QDomElement list =
      document.documentElement().firstChildElement("browser").firstChildElement("other-libraries");
  for (QDomElement e = list.firstChildElement("library"); !e.isNull();
       e = e.nextSiblingElement("library"))
    paths << e.text();
  paths.sort();
  return paths;
}

QStringList trackPaths() {
  QStringList paths;
  for (const auto& track : dj::dbase::YPlaylistDatabase::instance()->allTracks())
    paths << track->absolutePath();
  paths.sort();
  return paths;
}

}  // namespace

// A library file a newer version wrote is never opened, and the program
// never runs on as if a library were open, keeping nothing: at start the DJ
// is asked, in a box that waits, to quit or to start a new library. Quit
// ends the start; a new library is a new file, which the settings name from
// then on, so an import into it is there after a restart. The newer file
// stays as it is, byte for byte, throughout.
TEST(MainController, ALibraryFromANewerVersionIsReplacedOrLeftOnlyAtTheDJsWord) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  const QString created = dj::data_folder() + "/Orvato (new library).db";
  {
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    ASSERT_TRUE(library->changeToLibraryFile(path));
    library->insertSampleRow("/music/kept by the newer version.wav");
    library->unloadDatabase(nullptr, nullptr);
  }
  ASSERT_TRUE(execOn(path, {"UPDATE tblAdmin SET keyval = '0.050' WHERE key = 'DB_VERSION'"}));
  const QByteArray before = bytesOf(path);
  const QStringList filesBefore = QDir(dj::data_folder()).entryList(QDir::Files);
  const QString refusal =
      "Library Orvato.db is from a newer version (0.050): left unchanged, no library opened.";

  // Quit: nothing starts, nothing is made.
  dj::test::setBoxAnswerText("Quit");
  {
    auto* controller = new MainController(nullptr);
    EXPECT_FALSE(controller->init());
    EXPECT_EQ(mainWindow(), nullptr);
    delete controller;
  }
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{refusal});
  EXPECT_EQ(bytesOf(path), before);
  QStringList files = QDir(dj::data_folder()).entryList(QDir::Files);
  files.removeAll("config.xml");
  QStringList expectedFiles = filesBefore;
  expectedFiles.removeAll("config.xml");
  EXPECT_EQ(files, expectedFiles);

  // A new library: the import into it is kept. The question's picture is
  // kept too.
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswerText("Start a new library");
  QString asked;
  dj::MessageBoxProvider::setAnswerer([&asked](QMessageBox& box) {
    asked = box.text();
    box.show();
    dj::test::saveScreenshot("maincontroller_newer_library_question", box);
    for (QAbstractButton* button : box.buttons())
      if (button->text() == "Start a new library") button->click();
    dj::test::installBoxAnswerer();
    return 0;
  });
  const QString music = dj::test::homeDir() + "/music";
  QStringList songs;
  for (int i = 0; i < 3; ++i) {
    songs << QString("%1/song %2.wav").arg(music).arg(i);
    ASSERT_TRUE(dj::test::writeFile(songs.last(), dj::test::sineWav(220.0 * (i + 1), 2.0)));
  }
  {
    {
      QMutexLocker lock(&g_warningsMutex);
      g_warnings.clear();
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          QMutexLocker lock(&g_warningsMutex);
          g_warnings << text;
        });
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    EXPECT_EQ(library->databaseName(), created);
    EXPECT_EQ(dj::settings_manager::instance()->value(Settings_Browser, "database-path"), created);
    // The box answered, the status line says only what is true: the new
    // library, naming the file left as it was, and never the refusal the box
    // showed, which is in the log.
    dj::view::textzone_view* zone = nullptr;
    for (auto* view : mainWindow()->findChildren<dj::view::textzone_view*>())
      if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
    ASSERT_NE(zone, nullptr);
    QStringList texts;
    QObject::connect(zone, &dj::view::textzone_view::alert_shown,
                     [&](const QString& text) { texts << text; });
    const QString started =
        "A new library, Orvato (new library).db, was started; Orvato.db was left unchanged.";
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts.contains(started); }, 20000))
        << texts.join('\n').toStdString();
    EXPECT_FALSE(texts.contains(refusal)) << texts.join('\n').toStdString();
    qInstallMessageHandler(previous);
    {
      QMutexLocker lock(&g_warningsMutex);
      EXPECT_EQ(g_warnings.filter(QString("library: Database %1 is from a newer version").arg(path))
                    .size(),
                1)
          << g_warnings.join('\n').toStdString();
    }
    // Stored already, before this run ends.
    dj::settings_manager::instance()->waitForWrites();
    EXPECT_EQ(storedSetting("browser", "database-path"), created);
    library->scanFolders(music, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == songs; }, 30000))
        << trackPaths().join('\n').toStdString();
    dj::test::saveScreenshot("maincontroller_newer_library_replaced", *mainWindow());
    delete controller;
  }
  EXPECT_EQ(asked, refusal);
  EXPECT_EQ(storedSetting("browser", "database-path"), created);
  // The refused file's name is kept beside the new library's.
  EXPECT_EQ(storedSetting("browser", "refused-database-path"), path);

  // The next start tries the refused file first, which still cannot be
  // opened, and opens the new library without asking, with the import.
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswerText("Quit");
  {
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    EXPECT_EQ(library->databaseName(), created);
    EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == songs; }, 30000))
        << trackPaths().join('\n').toStdString();
    delete controller;
  }
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
  EXPECT_EQ(bytesOf(path), before);
  for (const char* journal : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(QFileInfo::exists(path + journal)) << journal;
  EXPECT_EQ(storedSetting("browser", "refused-database-path"), path);

  // The refused file as this version can open it again (the newer version
  // gone, its file given back this version's stamp, its change time as
  // it was): the new library holds the import, so the next start asks;
  // going back opens the file, with what it held, says so on the status
  // line, and the settings name it again; the new library is left as it
  // is, still named. Later starts open it without asking.
  const QString current = dj::dbase::storedVersion(created);
  ASSERT_FALSE(current.isEmpty());
  const QDateTime stamped = QFileInfo(path).lastModified();
  ASSERT_TRUE(
      execOn(path, {"UPDATE tblAdmin SET keyval = '" + current + "' WHERE key = 'DB_VERSION'"}));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(stamped, QFileDevice::FileModificationTime));
  }
  const QByteArray createdBefore = bytesOf(created);
  const QString again =
      "Library Orvato.db is the library again, as chosen; Orvato (new library).db, started in its "
      "place, was left as it is and stays named in the settings.";
  dj::test::setBoxAnswerText("Go back to Orvato.db");
  // The question's picture is kept; the usual answerer then answers it.
  dj::MessageBoxProvider::setAnswerer([](QMessageBox& box) {
    box.show();
    dj::test::saveScreenshot("maincontroller_library_back_question", box);
    // Each answer is read whole: no button is narrower than its text.
    for (QAbstractButton* button : box.buttons())
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    dj::test::installBoxAnswerer();
    return dj::MessageBoxProvider::exec(box);
  });
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    EXPECT_EQ(library->databaseName(), path);
    dj::view::textzone_view* zone = nullptr;
    for (auto* view : mainWindow()->findChildren<dj::view::textzone_view*>())
      if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
    ASSERT_NE(zone, nullptr);
    zone->set_notice_time_ms(3600 * 1000);
    QStringList texts;
    QObject::connect(zone, &dj::view::textzone_view::alert_shown,
                     [&](const QString& text) { texts << text; });
    const bool told = QTest::qWaitFor(
        [&] {
          if (zone->notice_standing() && zone->alert_text() != again) zone->notice_time_timedout();
          return zone->notice_standing() && zone->alert_text() == again;
        },
        start == 1 ? 20000 : 3000);
    EXPECT_EQ(told, start == 1) << texts.join('\n').toStdString();
    // Read: its time ends, once the marquee has shown it whole.
    bool stood = false;
    QObject::connect(zone, &dj::view::textzone_view::notice_stood,
                     [&](const QString& text) { stood = stood || text == again; });
    if (told) {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            zone->notice_time_timedout();
            return stood;
          },
          30000));
    }
    dj::settings_manager::instance()->waitForWrites();
    EXPECT_EQ(storedSetting("browser", "database-path"), path);
    EXPECT_EQ(storedSetting("browser", "refused-database-path"), "");
    delete controller;
  }
  // Asked once, at the first of the two starts.
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList{"Library Orvato.db can be opened again. Orvato (new library).db, started "
                        "in its place, holds what you did since."});
  EXPECT_EQ(storedOtherLibraries(), QStringList{created});
  EXPECT_EQ(bytesOf(created), createdBefore);
  dj::test::setBoxAnswerText(QString());
}

// A library in a folder the program may not write, where no copy and no
// new library can be made either (the data folder is read-only too): the
// start ends, saying why in boxes that wait; the file stays as it is.
TEST(MainController, WhereNoNewLibraryCanBeMadeTheStartEndsSayingWhy) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  const QString data = dj::data_folder();
  {
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    ASSERT_TRUE(library->changeToLibraryFile(path));
    library->insertSampleRow("/music/kept.wav");
    library->unloadDatabase(nullptr, nullptr);
  }
  const QByteArray before = bytesOf(path);
  const QStringList filesBefore = QDir(data).entryList(QDir::Files);
  const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther;
  const QFileDevice::Permissions dataWas = QFileInfo(data).permissions();
  ASSERT_TRUE(QFile::setPermissions(data, readOnly));
  dj::test::setBoxAnswerText("Start a new library");
  auto* controller = new MainController(nullptr);
  {
    dj::test::WithoutFileOverride asAUser;
    EXPECT_FALSE(controller->init());
  }
  QFile::setPermissions(data, dataWas);
  EXPECT_EQ(mainWindow(), nullptr);
  delete controller;

  const QStringList boxes = dj::test::answeredBoxes();
  ASSERT_EQ(boxes.size(), 2);
  // Why no copy was made, too.
  EXPECT_TRUE(
      boxes[0].startsWith("Library Orvato.db cannot be written and could not be copied "
                          "(Cannot create " +
                          data + "/Orvato (writable copy).db for output: "))
      << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].endsWith("): no library was opened.")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[1].startsWith("No new library could be started: " + data +
                                  "/Orvato (new library).db: "))
      << boxes[1].toStdString();
  EXPECT_EQ(bytesOf(path), before);
  QStringList files = QDir(data).entryList(QDir::Files);
  files.removeAll("config.xml");
  QStringList expectedFiles = filesBefore;
  expectedFiles.removeAll("config.xml");
  EXPECT_EQ(files, expectedFiles);
}

namespace {

// A library made by the library at path with a track row for each path,
// closed again: a file in write-ahead-log mode with nothing beside it.
void makeLibraryWithTracks(const QString& path, const QStringList& tracks) {
  using dj::dbase::YPlaylistDatabase;
  QFile::remove(path);
  ASSERT_TRUE(dj::test::writeFile(path, QByteArray()));
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  ASSERT_TRUE(library->changeDatabase(path));
  library->unloadDatabase(nullptr, nullptr);
  QStringList rows;
  for (const QString& track : tracks)
    rows << QString(
                "INSERT INTO tracks (absolutepath, filepath, filename, filetype, title) "
                "VALUES ('%1', '%2', '%3', 'mp3', '%3')")
                .arg(track, QFileInfo(track).path(), QFileInfo(track).fileName());
  ASSERT_TRUE(execOn(path, rows));
  ASSERT_EQ(bytesOf(path).mid(18, 2), QByteArray("\x02\x02", 2)) << "not in write-ahead-log mode";
  for (const char* journal : {"-wal", "-shm"})
    ASSERT_FALSE(QFileInfo::exists(path + journal)) << journal;
}

// The files of a folder, without the settings and the journals of a
// library that was open.
QStringList filesIn(const QString& folder) {
  QStringList files;
  for (const QString& file : QDir(folder).entryList(QDir::Files))
    if (file != "config.xml" && !file.endsWith("-wal") && !file.endsWith("-shm")) files << file;
  return files;
}

// Waits until text stands on the status line as a notice, letting the
// notices before it have their time at once.
bool standsOnTheStatusLine(dj::view::GUIView* window, const QString& text) {
  dj::view::textzone_view* zone = nullptr;
  for (auto* view : window->findChildren<dj::view::textzone_view*>())
    if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
  if (!zone) return false;
  return QTest::qWaitFor(
      [&] {
        if (zone->notice_standing() && zone->alert_text() != text) zone->notice_time_timedout();
        return zone->notice_standing() && zone->alert_text() == text;
      },
      20000);
}

}  // namespace

// A library file the settings name, other than the default one, is rescued
// as the default one is: a damaged one is moved aside byte for byte and a
// new library started in its place; one the program may not write, or in a
// folder it may not write (a file in write-ahead-log mode, which cannot
// even be read there without a log index beside it), is worked on as a
// writable copy with its tracks, which the settings then name. Only a file
// that is no library at all has the default file opened instead, and the
// line says so. Each is told on the status line and in the log, and the
// next start opens the same library without asking or copying again.
TEST(MainController, ALibraryTheSettingsNameIsRescuedAsTheDefaultOneIs) {
  using dj::dbase::YPlaylistDatabase;
  const QString home = dj::test::homeDir();
  const QString data = dj::data_folder();
  QDir().mkpath(data);
  const QFileDevice::Permissions readOnly =
      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  const QFileDevice::Permissions folderReadOnly =
      readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  // LoggedOnly: in a folder that may not be written, with its last tracks
  // still only in its log (a run that ended without closing it).
  enum Kind { Damaged, ReadOnlyFile, ReadOnlyFolder, LoggedOnly, NoLibrary };
  const QString defaultPath = YPlaylistDatabase::defaultFilePath();
  const struct {
    const char* name;
    Kind kind;
    QString path;    // the file the settings name
    QString opened;  // the library open after both starts
    QString shown;   // what the status line says (for a damaged file: below)
    QString logged;  // the start of the log's line
  } cases[] = {
      {"damaged", Damaged, home + "/damaged/set.db", home + "/damaged/set.db", "",
       QString("library: Database %1/damaged/set.db is damaged (").arg(home)},
      {"read-only file", ReadOnlyFile, home + "/restored/set.db",
       home + "/restored/set (writable copy).db",
       "Library set.db cannot be written: working on a copy, set (writable copy).db.",
       QString("library: Database %1/restored/set.db cannot be written; it was left unchanged. "
               "The library works on a copy, %1/restored/set (writable copy).db,")
           .arg(home)},
      {"read-only folder", ReadOnlyFolder, home + "/locked/wal.db",
       data + "/wal (writable copy).db",
       "Library wal.db cannot be written: working on a copy, wal (writable copy).db.",
       QString("library: Database %1/locked/wal.db cannot be written; it was left unchanged. "
               "The library works on a copy, %2/wal (writable copy).db,")
           .arg(home, data)},
      {"read-only folder, tracks in the log", LoggedOnly, home + "/crashed/log.db",
       data + "/log (writable copy).db",
       "Library log.db cannot be written: working on a copy, log (writable copy).db.",
       QString("library: Database %1/crashed/log.db cannot be written; it was left unchanged. "
               "The library works on a copy, %2/log (writable copy).db,")
           .arg(home, data)},
      {"no library", NoLibrary, home + "/other/notes.db", defaultPath,
       "The file notes.db is not a library; it was left unchanged. Library Orvato.db is open "
       "instead.",
       QString("library: The file %1/other/notes.db is not a library; it was left unchanged. "
               "Library %2 is open instead.")
           .arg(home, defaultPath)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString& path = c.path;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QStringList tracks;
    for (int i = 0; i < 9; ++i) tracks << QString("/music/%1/track %2.mp3").arg(c.name).arg(i);
    if (c.kind == NoLibrary) {
      QFile::remove(path);
      ASSERT_TRUE(execOn(path, {"CREATE TABLE notes (text)", "INSERT INTO notes VALUES ('x')"}));
    } else {
      makeLibraryWithTracks(path, c.kind == LoggedOnly ? tracks.mid(0, 5) : tracks);
    }
    if (c.kind == LoggedOnly) {
      // The rest are written through a connection that never folds its log
      // into the file; the files are taken as they are while it is open.
      const QString running = folder + "/running.db";
      ASSERT_TRUE(QFile::rename(path, running));
      {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "log-only");
        db.setDatabaseName(running);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("PRAGMA wal_autocheckpoint = 0"));
        for (const QString& track : tracks.mid(5))
          ASSERT_TRUE(query.exec(
              QString("INSERT INTO tracks (absolutepath, filepath, filename, filetype, title) "
                      "VALUES ('%1', '%2', '%3', 'mp3', '%3')")
                  .arg(track, QFileInfo(track).path(), QFileInfo(track).fileName())));
        query.finish();
        ASSERT_TRUE(QFile::copy(running, path));
        ASSERT_TRUE(QFile::copy(running + "-wal", path + "-wal"));
        db.close();
      }
      QSqlDatabase::removeDatabase("log-only");
      QFile::remove(running);
      ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
    }
    if (c.kind == Damaged) {
      QStringList samples;
      for (int i = 0; i < 300; ++i)
        samples << QString("INSERT INTO samples (sampleId) VALUES ('/s/%1.wav')").arg(i);
      ASSERT_TRUE(execOn(path, QStringList{"BEGIN"} + samples + QStringList{"COMMIT"}));
      QByteArray bytes = bytesOf(path);
      bytes.truncate(bytes.size() / 2);
      ASSERT_TRUE(dj::test::writeFile(path, bytes));
    }
    const QByteArray before = bytesOf(path), logBefore = bytesOf(path + "-wal");
    const QFileDevice::Permissions fileWas = QFileInfo(path).permissions();
    const QFileDevice::Permissions folderWas = QFileInfo(folder).permissions();
    if (c.kind == ReadOnlyFile) {
      ASSERT_TRUE(QFile::setPermissions(path, readOnly));
    }
    if (c.kind == ReadOnlyFolder || c.kind == LoggedOnly) {
      ASSERT_TRUE(QFile::setPermissions(folder, folderReadOnly));
    }
    dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);
    const QStringList asideBefore = filesIn(folder).filter(".damaged-");

    {
      QMutexLocker lock(&g_warningsMutex);
      g_warnings.clear();
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          QMutexLocker lock(&g_warningsMutex);
          g_warnings << text;
        });
    QString shown = c.shown;
    QString asideName;
    {
      dj::test::WithoutFileOverride asAUser;
      auto* controller = new MainController(nullptr);
      ASSERT_TRUE(controller->init());
      YPlaylistDatabase* library = YPlaylistDatabase::instance();
      EXPECT_EQ(library->databaseName(), c.opened);
      if (c.kind == Damaged) {
        QStringList aside = filesIn(folder).filter(".damaged-");
        for (const QString& old : asideBefore) aside.removeAll(old);
        ASSERT_EQ(aside.size(), 1);
        asideName = aside[0];
        shown = QString("Library set.db was damaged: moved aside as %1, a new library was started.")
                    .arg(asideName);
      }
      EXPECT_TRUE(standsOnTheStatusLine(mainWindow(), shown)) << shown.toStdString();
      if (c.kind != Damaged && c.kind != NoLibrary) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == tracks; }, 30000))
            << trackPaths().join('\n').toStdString();
        EXPECT_EQ(dj::settings_manager::instance()->value(Settings_Browser, "database-path"),
                  c.opened);
        // Stored already, before this run ends.
        dj::settings_manager::instance()->waitForWrites();
        EXPECT_EQ(storedSetting("browser", "database-path"), c.opened);
      }
      delete controller;
    }
    qInstallMessageHandler(previous);
    {
      QMutexLocker lock(&g_warningsMutex);
      EXPECT_EQ(g_warnings.filter(c.logged).size(), 1) << g_warnings.join('\n').toStdString();
      // Said once: the panel, handed the settings that still name the
      // file, does not say it again.
      if (c.kind == NoLibrary) {
        EXPECT_EQ(g_warnings.filter("is not a library").size(), 1)
            << g_warnings.join('\n').toStdString();
      }
    }
    EXPECT_EQ(storedSetting("browser", "database-path"), c.kind == NoLibrary ? path : c.opened);
    if (c.kind == Damaged) {
      EXPECT_EQ(bytesOf(folder + "/" + asideName), before);
    } else {
      EXPECT_EQ(bytesOf(path), before);
      EXPECT_EQ(bytesOf(path + "-wal"), logBefore);
    }
    const QStringList folderAfter = filesIn(folder), dataAfter = filesIn(data);

    // The next start opens the same library, with what was done in it,
    // and asks nothing, copies nothing and moves nothing aside.
    dj::test::clearAnsweredBoxes();
    dj::test::setBoxAnswerText("Quit");
    {
      dj::test::WithoutFileOverride asAUser;
      auto* controller = new MainController(nullptr);
      ASSERT_TRUE(controller->init());
      EXPECT_EQ(YPlaylistDatabase::instance()->databaseName(), c.opened);
      if (c.kind != Damaged && c.kind != NoLibrary) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == tracks; }, 30000))
            << trackPaths().join('\n').toStdString();
      }
      delete controller;
    }
    QFile::setPermissions(folder, folderWas);
    QFile::setPermissions(path, fileWas);
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
    EXPECT_EQ(filesIn(folder), folderAfter);
    EXPECT_EQ(filesIn(data), dataAfter);
    dj::test::setBoxAnswerText(QString());
  }
}

// A library file picked in the browser settings that the library refuses
// (one from a newer version) leaves the settings naming the library that
// stays open; one it may not write has them name the writable copy it works
// on. Either way the next start opens that library with its tracks and
// asks nothing.
TEST(MainController, ALibraryPickedInTheSettingsAndRefusedIsNotNamedThere) {
  using dj::dbase::YPlaylistDatabase;
  const QString home = dj::test::homeDir();
  const QString defaultPath = YPlaylistDatabase::defaultFilePath();
  QDir().mkpath(dj::data_folder());
  const QStringList kept{"/music/kept.mp3"};
  makeLibraryWithTracks(defaultPath, kept);
  const QStringList picked{"/music/picked 1.mp3", "/music/picked 2.mp3"};
  const struct {
    const char* name;
    bool newer;  // else read-only
    QString named;
    QStringList tracks;
  } cases[] = {
      {"newer", true, defaultPath, kept},
      {"read-only", false, home + "/picked (writable copy).db", picked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home + "/picked.db";
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    makeLibraryWithTracks(path, picked);
    if (c.newer) {
      ASSERT_TRUE(execOn(path, {"UPDATE tblAdmin SET keyval = '0.050' WHERE key = 'DB_VERSION'"}));
    } else {
      ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }
    const QByteArray before = bytesOf(path);
    dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", defaultPath);
    dj::test::clearAnsweredBoxes();
    dj::test::setBoxAnswerText("Quit");
    {
      dj::test::WithoutFileOverride asAUser;
      auto* controller = new MainController(nullptr);
      ASSERT_TRUE(controller->init());
      YPlaylistDatabase* library = YPlaylistDatabase::instance();
      ASSERT_TRUE(QTest::qWaitFor([&] { return trackPaths() == kept; }, 30000));
      auto* page = qobject_cast<dj::settings_browser*>(
          dj::settings_manager::instance()->panel(Settings_Browser));
      ASSERT_NE(page, nullptr);
      dj::MessageBoxProvider::setFileNameAnswerer(
          [path](auto, const QString&, const QString&, const QString&) { return path; });
      page->ImportDatabase();
      ASSERT_TRUE(page->apply_settings());
      page->save_settings();  // Ok
      EXPECT_EQ(library->databaseName(), c.named);
      EXPECT_EQ(dj::settings_manager::instance()->value(Settings_Browser, "database-path"),
                c.named);
      EXPECT_EQ(page->browserSettings().databasePath, c.named);
      EXPECT_EQ(dj::app_settings::published()->browser_options.databasePath, c.named);
      delete controller;
    }
    EXPECT_EQ(storedSetting("browser", "database-path"), c.named);
    {
      dj::test::WithoutFileOverride asAUser;
      auto* controller = new MainController(nullptr);
      ASSERT_TRUE(controller->init());
      EXPECT_EQ(YPlaylistDatabase::instance()->databaseName(), c.named);
      EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == c.tracks; }, 30000))
          << trackPaths().join('\n').toStdString();
      delete controller;
    }
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(QDir(home).entryList({"picked*.db"}, QDir::Files),
              c.newer ? QStringList{"picked.db"}
                      : (QStringList{"picked (writable copy).db", "picked.db"}));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(home + "/picked (writable copy).db");
  }
}

namespace {

// One start of the program, answering its boxes with `answer`: the library
// it opens, after it has shown `notice` on the status line when one is
// given, with the tracks it holds.
struct StartSeen {
  QString opened;
  QStringList tracks;
  bool noticeShown = false;
};
StartSeen startAnswering(const QString& answer, const QString& notice, const QStringList& tracks) {
  StartSeen seen;
  dj::test::setBoxAnswerText(answer);
  auto* controller = new MainController(nullptr);
  if (!controller->init()) {
    delete controller;
    return seen;
  }
  seen.opened = dj::dbase::YPlaylistDatabase::instance()->databaseName();
  seen.noticeShown = notice.isEmpty() || standsOnTheStatusLine(mainWindow(), notice);
  // What it holds once read (or after the wait, when that is not `tracks`).
  const bool read = QTest::qWaitFor([&] { return trackPaths() == tracks; }, 30000);
  seen.tracks = read ? tracks : trackPaths();
  dj::settings_manager::instance()->waitForWrites();
  delete controller;
  return seen;
}

}  // namespace

// A library started in place of a refused file and refused in its turn
// leaves that first file the one tried at every start, and is itself kept
// named in the settings; the DJ's library is never out of the program.
// When the first file opens again, the program goes back to it on its own
// only where the library in its place holds nothing; where that holds work,
// or where the file now at the path is not the one refused (changed or
// replaced since), it asks, saying which, and the file not chosen stays
// named. Later starts open the library chosen without asking.
TEST(MainController, TwoRefusalsInARowNeverLoseTheDJsLibraryAndItsReturnIsAsked) {
  using dj::dbase::YPlaylistDatabase;
  const QString home = dj::test::homeDir();
  QDir().mkpath(dj::data_folder());
  const QStringList years{"/music/years/cued 1.mp3", "/music/years/cued 2.mp3"};
  const QStringList since{"/music/since/imported.mp3"};
  const QStringList foreign{"/music/other/a.mp3", "/music/other/b.mp3", "/music/other/c.mp3"};
  const QString newer = "UPDATE tblAdmin SET keyval = '0.050' WHERE key = 'DB_VERSION'";
  const QString second = "Club (new library) (new library).db";
  const QString goBack = "Go back to Club.db", stay = "Keep working in " + second;
  const struct {
    const char* name;
    bool work;     // an import into the second new library
    bool another;  // another library put at Club.db's path meanwhile
    QString answer;
    QString question;  // empty: none asked
    bool back;         // Club.db is the library afterwards
    QString notice;
  } cases[] = {
      {"stand-in with work, back", true, false, goBack,
       "Library Club.db can be opened again. " + second +
           ", started in its place, holds what you did since.",
       true,
       "Library Club.db is the library again, as chosen; " + second +
           ", started in its place, was left as it is and stays named in the settings."},
      {"stand-in with work, kept", true, false, stay,
       "Library Club.db can be opened again. " + second +
           ", started in its place, holds what you did since.",
       false,
       second + " stays the library, as chosen; Club.db, which opens again, was left as it is "
                "and stays named in the settings."},
      {"stand-in without work", false, false, "Quit", "", true,
       "Library Club.db opens again and is the library from now on; " + second +
           ", started in its place, was left as it is."},
      {"another file at the path", false, true, goBack,
       "Library Club.db can be opened again, but the file now at %1 is not the one that could "
       "not be opened: it was changed or replaced since.",
       true,
       "Library Club.db, another file than the one that could not be opened, is the library "
       "from now on, as chosen; " +
           second + ", started in its place, was left as it is and stays named in the settings."},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = QString("%1/lib%2").arg(home).arg(++row);
    QDir().mkpath(folder);
    const QString club = folder + "/Club.db";
    const QString first = folder + "/Club (new library).db";
    const QString standIn = folder + "/" + second;
    makeLibraryWithTracks(club, years);
    ASSERT_TRUE(execOn(club, {newer}));
    const QDateTime stamped = QFileInfo(club).lastModified();
    dj::settings_manager* settings = dj::settings_manager::instance();
    settings->setValue(Settings_Browser, "database-path", club);
    settings->removeValue(Settings_Browser, "refused-database-path");
    settings->removeValue(Settings_Browser, "other-libraries");

    // Club.db refused: a new library. That refused in its turn: another.
    dj::test::clearAnsweredBoxes();
    EXPECT_EQ(startAnswering("Start a new library", "", {}).opened, first);
    ASSERT_TRUE(execOn(first, {newer}));
    EXPECT_EQ(startAnswering("Start a new library", "", {}).opened, standIn);
    EXPECT_EQ(dj::test::answeredBoxes().size(), 2);
    EXPECT_EQ(storedSetting("browser", "database-path"), standIn);
    EXPECT_EQ(storedSetting("browser", "refused-database-path"), club);
    EXPECT_EQ(storedOtherLibraries(), QStringList{first});

    // Club.db put right (as it was, or another library in its place).
    if (c.work) {
      ASSERT_TRUE(execOn(standIn, {"INSERT INTO tracks (absolutepath, filepath, filename, "
                                   "filetype, title) VALUES ('" +
                                   since[0] + "', '/music/since', 'imported.mp3', 'mp3', 'x')"}));
    }
    if (c.another) {
      makeLibraryWithTracks(club, foreign);
    } else {
      const QString identity = dj::dbase::fileIdentity(club);
      ASSERT_TRUE(execOn(club, {"UPDATE tblAdmin SET keyval = '" +
                                dj::dbase::storedVersion(standIn) + "' WHERE key = 'DB_VERSION'"}));
      QFile file(club);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                  file.setFileTime(stamped, QFileDevice::FileModificationTime));
      file.close();
      ASSERT_EQ(dj::dbase::fileIdentity(club), identity);
    }
    const QStringList backTracks = c.another ? foreign : years;
    const QStringList standInTracks = c.work ? since : QStringList{};
    const QString expected = c.back ? club : standIn;
    dj::test::clearAnsweredBoxes();
    const StartSeen seen = startAnswering(c.answer, c.notice, c.back ? backTracks : standInTracks);
    EXPECT_EQ(seen.opened, expected);
    EXPECT_TRUE(seen.noticeShown) << c.notice.toStdString();
    EXPECT_EQ(seen.tracks, c.back ? backTracks : standInTracks);
    EXPECT_EQ(dj::test::answeredBoxes(),
              c.question.isEmpty() ? QStringList{} : QStringList{QString(c.question).arg(club)});
    EXPECT_EQ(storedSetting("browser", "database-path"), expected);
    EXPECT_EQ(storedSetting("browser", "refused-database-path"), "");
    QStringList others{first};
    if (!c.question.isEmpty()) others << (c.back ? standIn : club);
    others.sort();
    EXPECT_EQ(storedOtherLibraries(), others);

    // Chosen once: the next start opens it and asks nothing.
    dj::test::clearAnsweredBoxes();
    const StartSeen later = startAnswering("Quit", "", seen.tracks);
    EXPECT_EQ(later.opened, expected);
    EXPECT_EQ(later.tracks, seen.tracks);
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
  }
  dj::test::setBoxAnswerText(QString());
}

// The library file the settings name is missing and the default one may
// not be written: the program works on one writable copy of the default
// file, which the settings name at once and the line names, and later
// starts, as an Ok in the settings, open that copy again with what was
// imported into it; no second copy is made.
TEST(MainController, AMissingLibraryWithAReadOnlyDefaultWorksOnOneCopy) {
  using dj::dbase::YPlaylistDatabase;
  const QString data = dj::data_folder();
  QDir().mkpath(data);
  const QString defaultPath = YPlaylistDatabase::defaultFilePath();
  const QString copy = data + "/Orvato (writable copy).db";
  const QStringList kept{"/music/kept.mp3"};
  makeLibraryWithTracks(defaultPath, kept);
  ASSERT_TRUE(QFile::setPermissions(
      defaultPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  const QString missing = dj::test::homeDir() + "/unplugged/set.db";
  dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", missing);
  const QString music = dj::test::homeDir() + "/music";
  QStringList songs;
  for (int i = 0; i < 2; ++i) {
    songs << QString("%1/song %2.wav").arg(music).arg(i);
    ASSERT_TRUE(dj::test::writeFile(songs.last(), dj::test::sineWav(330.0 * (i + 1), 1.0)));
  }
  QStringList withSongs = kept + songs;
  withSongs.sort();
  const auto copies = [&data] {
    return QDir(data).entryList({"Orvato (writable copy*).db"}, QDir::Files);
  };

  dj::test::setBoxAnswerText("Quit");
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    dj::test::WithoutFileOverride asAUser;
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    YPlaylistDatabase* library = YPlaylistDatabase::instance();
    EXPECT_EQ(library->databaseName(), copy);
    if (start == 1) {
      // The line names the file missing and the library worked on.
      EXPECT_TRUE(standsOnTheStatusLine(
          mainWindow(),
          "Library set.db was not found; library Orvato (writable copy).db is open "
          "instead and keeps what is done from now on."));
      EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == kept; }, 30000))
          << trackPaths().join('\n').toStdString();
      dj::settings_manager::instance()->waitForWrites();
      EXPECT_EQ(storedSetting("browser", "database-path"), copy);
      library->scanFolders(music, true);
      // Ok in the settings.
      auto* page = qobject_cast<dj::settings_browser*>(
          dj::settings_manager::instance()->panel(Settings_Browser));
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(page->apply_settings());
      page->save_settings();
      EXPECT_EQ(library->databaseName(), copy);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == withSongs; }, 30000))
        << trackPaths().join('\n').toStdString();
    EXPECT_EQ(copies(), QStringList{"Orvato (writable copy).db"});
    delete controller;
  }
  EXPECT_EQ(storedSetting("browser", "database-path"), copy);
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
  QFile::setPermissions(defaultPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  dj::test::setBoxAnswerText(QString());
}

// A library file refused at the start only for the moment is the DJ's
// library all the same: one another program is writing to (a backup
// holding its write lock), one a full disk leaves no room to open (the
// file-size limit standing for the disk), one the program may not write
// where no writable copy fits, a damaged one moved aside where no new one
// fits. The start says why (for want of room, with the room needed) and
// waits, "Try again" the answer at hand beside Quit, never offering a new
// library; nothing is stored or made meanwhile. Once the fault is gone,
// trying again opens the library that takes the refused file's place at
// once, which the settings name; the next start opens it and asks nothing.
TEST(MainController, ALibraryRefusedForTheMomentIsWaitedForAndNeverReplaced) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  const QString data = dj::data_folder();
  QDir().mkpath(data);
  const QStringList tracks{"/music/one.mp3", "/music/two.mp3"};
  enum Fault { Busy, NoRoom, ReadOnlyNoRoom, DamagedNoRoom };
  const QString noRoom =
      "files may not grow past 0 bytes here (the file-size limit): 64.0 kB needed";
  const struct {
    const char* name;
    Fault fault;
    QString asked;    // the box's text, or its start when it ends with "..."
    QString opened;   // the library open after trying again, and at the next start
    bool withTracks;  // the DJ's tracks in it
  } cases[] = {
      {"busy", Busy, "Library Orvato.db is busy: another program is writing to it.", path, true},
      {"no room", NoRoom, "Database " + path + " could not be opened: " + noRoom + "; ...", path,
       true},
      {"read-only, no room for a copy", ReadOnlyNoRoom,
       "Library Orvato.db cannot be written and could not be copied (files may not grow past "
       "0 bytes here (the file-size limit): ...",
       data + "/Orvato (writable copy).db", true},
      {"damaged, no room for a new library", DamagedNoRoom,
       "Database " + path + " could not be opened: " + noRoom + "; ...", path, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeLibraryWithTracks(path, tracks);
    if (c.fault == DamagedNoRoom) {
      QByteArray bytes = bytesOf(path);
      bytes.truncate(bytes.size() / 2);
      ASSERT_TRUE(dj::test::writeFile(path, bytes));
    }
    if (c.fault == ReadOnlyNoRoom) {
      ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }
    dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);
    ASSERT_TRUE(dj::settings_manager::instance()->save());
    const QStringList filesBefore = filesIn(data);
    const QByteArray configBefore = bytesOf(dj::settings_manager::configPath());

    QSqlDatabase backup = QSqlDatabase::addDatabase("QSQLITE", "backup");
    if (c.fault == Busy) {
      backup.setDatabaseName(path);
      ASSERT_TRUE(backup.open());
      ASSERT_TRUE(QSqlQuery(backup).exec("BEGIN IMMEDIATE"));
    }
    std::optional<dj::test::NoFileGrowth> full;
    if (c.fault != Busy) full.emplace();
    struct Asked {
      QString text;
      QString defaultButton;
      QStringList buttons;
      QStringList files;
      QByteArray config;
    };
    QList<Asked> asked;
    dj::MessageBoxProvider::setAnswerer([&](QMessageBox& box) {
      Asked now{box.text(),
                box.defaultButton() ? box.defaultButton()->text() : QString(),
                {},
                filesIn(data),
                bytesOf(dj::settings_manager::configPath())};
      for (QAbstractButton* button : box.buttons()) now.buttons << button->text();
      asked << now;
      box.show();
      dj::test::saveScreenshot(QString("maincontroller_library_waited_for_%1").arg(&c - cases),
                               box);
      // The fault ends; the DJ takes the answer at hand.
      if (backup.isOpen()) {
        QSqlQuery(backup).exec("ROLLBACK");
        backup.close();
      }
      if (full) full->lift();
      if (box.defaultButton()) box.defaultButton()->click();
      return 0;
    });
    {
      LogCapture log;
      std::optional<dj::test::WithoutFileOverride> asAUser;
      if (c.fault == ReadOnlyNoRoom) asAUser.emplace();
      auto* controller = new MainController(nullptr);
      const bool started = controller->init();
      dj::test::installBoxAnswerer();
      EXPECT_TRUE(started);
      EXPECT_EQ(YPlaylistDatabase::instance()->databaseName(), c.opened);
      const QStringList expected = c.withTracks ? tracks : QStringList();
      EXPECT_TRUE(QTest::qWaitFor([&] { return trackPaths() == expected; }, 30000))
          << trackPaths().join('\n').toStdString();
      if (c.fault == Busy) {
        EXPECT_EQ(LogCapture::startingWith(
                      QString("library: Database %1 is busy: another program holds its write lock")
                          .arg(path))
                      .size(),
                  1);
      }
      if (c.fault == DamagedNoRoom) {
        // What became of the damaged file is told once the window is up.
        EXPECT_TRUE(standsOnTheStatusLine(mainWindow(), [&] {
          const QStringList aside = filesIn(data).filter("Orvato.db.damaged-");
          return aside.isEmpty() ? QString()
                                 : QString(
                                       "Library Orvato.db was damaged: moved aside as %1, a "
                                       "new library was started.")
                                       .arg(aside.last());
        }()));
      }
      dj::settings_manager::instance()->waitForWrites();
      delete controller;
    }
    full.reset();
    backup = QSqlDatabase();
    QSqlDatabase::removeDatabase("backup");
    ASSERT_EQ(asked.size(), 1);
    if (c.asked.endsWith("...")) {
      EXPECT_TRUE(asked[0].text.startsWith(c.asked.chopped(3))) << asked[0].text.toStdString();
    } else {
      EXPECT_EQ(asked[0].text, c.asked) << asked[0].text.toStdString();
    }
    EXPECT_EQ(asked[0].defaultButton, "Try again");
    EXPECT_EQ(asked[0].buttons, (QStringList{"Try again", "Quit"}));
    // Nothing made or stored while it asked; no part of a copy left.
    EXPECT_EQ(asked[0].config, configBefore);
    QStringList made = asked[0].files;
    if (c.fault == DamagedNoRoom) made = made.filter(QRegularExpression("^(?!Orvato.db.damaged-)"));
    EXPECT_EQ(made, filesBefore);
    EXPECT_TRUE(filesIn(data).filter("(new library").isEmpty())
        << filesIn(data).join(", ").toStdString();
    EXPECT_EQ(storedSetting("browser", "database-path"), c.opened);
    EXPECT_EQ(storedSetting("browser", "refused-database-path"), "");

    // The next start opens the same library and asks nothing.
    dj::test::clearAnsweredBoxes();
    dj::test::setBoxAnswerText("Quit");
    {
      auto* controller = new MainController(nullptr);
      EXPECT_TRUE(controller->init());
      EXPECT_EQ(YPlaylistDatabase::instance()->databaseName(), c.opened);
      delete controller;
    }
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
    dj::test::setBoxAnswerText(QString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QString& file : QDir(data).entryList({"Orvato*"}, QDir::Files))
      QFile::remove(data + "/" + file);
  }
}

// A library the program may not write, where no writable copy fits (the
// file-size limit standing for a full disk): the box and the log say why no
// copy was made, with the room it needed, and no part of a copy is left.
TEST(MainController, ALibraryNoCopyOfWhichFitsSaysWhy) {
  using dj::dbase::YPlaylistDatabase;
  const QString folder = dj::test::homeDir() + "/crate";
  const QString path = folder + "/big.db";
  QDir().mkpath(folder);
  QStringList tracks;
  for (int i = 0; i < 400; ++i) tracks << QString("/music/a long folder name/track %1.mp3").arg(i);
  makeLibraryWithTracks(path, tracks);
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
  const qint64 size = QFileInfo(path).size();
  ASSERT_GT(size, 32 * 1024);
  dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);
  const QStringList dataBefore = filesIn(dj::data_folder());
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswerText("Quit");
  const QString why =
      QString("files may not grow past 16.0 kB here (the file-size limit): %1 needed")
          .arg(QLocale::c().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat));
  {
    LogCapture log;
    dj::test::WithoutFileOverride asAUser;
    dj::test::NoFileGrowth full(16 * 1024);
    auto* controller = new MainController(nullptr);
    EXPECT_FALSE(controller->init());
    delete controller;
    EXPECT_EQ(
        LogCapture::startingWith(
            QString("library: Database %1 cannot be written and no writable copy of it could be "
                    "made (%2). ")
                .arg(path, why))
            .size(),
        1)
        << g_warnings.join('\n').toStdString();
  }
  dj::test::setBoxAnswerText(QString());
  const QStringList boxes = dj::test::answeredBoxes();
  ASSERT_FALSE(boxes.isEmpty());
  EXPECT_EQ(boxes[0],
            QString("Library big.db cannot be written and could not be copied (%1): no library "
                    "was opened.")
                .arg(why));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"big.db"});
  EXPECT_EQ(filesIn(dj::data_folder()), dataBefore);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A damaged library on a full disk (the file-size limit standing for it):
// it is moved aside, and where no new library can be written the box and
// the log say why, never that a file is busy; Quit ends the start.
TEST(MainController, ADamagedLibraryOnAFullDiskSaysTheDiskIsFull) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  QDir().mkpath(dj::data_folder());
  QStringList tracks;
  for (int i = 0; i < 400; ++i) tracks << QString("/music/track %1.mp3").arg(i);
  makeLibraryWithTracks(path, tracks);
  QByteArray bytes = bytesOf(path);
  bytes.truncate(bytes.size() / 2);
  ASSERT_TRUE(dj::test::writeFile(path, bytes));
  dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);
  dj::test::clearAnsweredBoxes();
  dj::test::setBoxAnswerText("Quit");
  {
    LogCapture log;
    dj::test::NoFileGrowth full;
    auto* controller = new MainController(nullptr);
    EXPECT_FALSE(controller->init());
    delete controller;
    QMutexLocker lock(&g_warningsMutex);
    EXPECT_TRUE(g_warnings.filter("busy").isEmpty()) << g_warnings.join('\n').toStdString();
    EXPECT_FALSE(g_warnings.filter("(the file-size limit)").isEmpty())
        << g_warnings.join('\n').toStdString();
  }
  dj::test::setBoxAnswerText(QString());
  const QStringList boxes = dj::test::answeredBoxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains("files may not grow past 0 bytes here (the file-size limit)"))
      << boxes[0].toStdString();
  EXPECT_TRUE(QDir(dj::data_folder()).entryList({"*(new library*"}).isEmpty());
}

// A rescue whose settings cannot be stored (config.xml cannot be replaced):
// the new library opens, and the status line says, as a notice, that the
// settings naming it were not stored, as the log does.
TEST(MainController, ARescueWhoseSettingsCannotBeStoredSaysSoOnTheStatusLine) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  QDir().mkpath(dj::data_folder());
  makeLibraryWithTracks(path, {"/music/kept by the newer version.mp3"});
  ASSERT_TRUE(execOn(path, {"UPDATE tblAdmin SET keyval = '0.050' WHERE key = 'DB_VERSION'"}));
  // The settings are read; then nothing can take config.xml's place.
  dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);
  const QString config = dj::settings_manager::configPath();
  QFile::remove(config);
  ASSERT_TRUE(QDir().mkpath(config + "/in the way"));
  dj::test::setBoxAnswerText("Start a new library");
  {
    LogCapture log;
    auto* controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    EXPECT_EQ(YPlaylistDatabase::instance()->databaseName(),
              dj::data_folder() + "/Orvato (new library).db");
    dj::view::textzone_view* zone = nullptr;
    for (auto* view : mainWindow()->findChildren<dj::view::textzone_view*>())
      if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
    ASSERT_NE(zone, nullptr);
    const QString notStored = "The settings could not be stored (";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (zone->notice_standing() && !zone->alert_text().startsWith(notStored))
            zone->notice_time_timedout();
          return zone->notice_standing() && zone->alert_text().startsWith(notStored);
        },
        20000))
        << zone->alert_text().toStdString();
    EXPECT_EQ(zone->alert_text(),
              "The settings could not be stored (Filename refers to a directory): the next start "
              "may not know what was set now.");
    EXPECT_EQ(LogCapture::startingWith("settings: cannot write " + config).size(), 1);
    delete controller;
  }
  dj::test::setBoxAnswerText(QString());
  QDir(config).removeRecursively();
}

// Tracks the library file still would not take at the close (another
// program holds its write lock throughout) are said in a box once the
// window is gone, with the analyses lost with them: the status line can no
// longer show it.
TEST(MainController, WhatTheLibraryFileWouldNotTakeAtTheCloseIsSaidInABox) {
  using dj::dbase::YPlaylistDatabase;
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  dj::test::clearAnsweredBoxes();
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoadingTracks(); }, 30000));
  const QString path = library->databaseName();
  // Two tones imported and analysed while the file is locked: their
  // analyses are lost with them.
  const QString folder = dj::test::homeDir() + "/imported while locked";
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const char* name : {"a.wav", "b.wav"})
    ASSERT_TRUE(dj::test::writeFile(folder + "/" + name, dj::test::sineWav(440.0, 2.0)));
  int analysed = 0;
  QObject::connect(mainWindow(), &dj::view::GUIView::send_audio_property_changed, mainWindow(),
                   [&](dj::AUDIOEnum property, int, const QVariant& value) {
                     if (property != dj::AUDIO_ANALYSIS_PROGRESS) return;
                     const auto data = value.value<dj::AudioAnalyzeData>();
                     if (data.status == 2 && data.path.startsWith(folder)) ++analysed;
                   });
  {
    QSqlDatabase lock = QSqlDatabase::addDatabase("QSQLITE", "close-lock");
    lock.setDatabaseName(path);
    ASSERT_TRUE(lock.open());
    ASSERT_TRUE(QSqlQuery(lock).exec("BEGIN IMMEDIATE"));
    const QString track = dj::test::homeDir() + "/never kept.wav";
    library->saveTracks(
        {dj::dbase::TrackPtr(new dj::dbase::Track(QFileInfo(track), false, false))});
    library->scanFolders(folder, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysed == 2; }, 30000)) << analysed;
    delete controller;  // the save's tries wait out the busy timeout
    QSqlQuery(lock).exec("ROLLBACK");
    lock.close();
  }
  QSqlDatabase::removeDatabase("close-lock");
  // The start's own analyses (the pads' sounds) may still wait with them.
  const QStringList boxes = dj::test::answeredBoxes();
  ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
  const QRegularExpressionMatch said =
      QRegularExpression(
          "^(\\d+) tracks not saved, with (\\d+) analyses: the library file is "
          "busy\\.$")
          .match(boxes.first());
  ASSERT_TRUE(said.hasMatch()) << boxes.first().toStdString();
  EXPECT_GE(said.captured(2).toInt(), 2);
  EXPECT_GE(said.captured(1).toInt(), said.captured(2).toInt() + 1);
  dj::snd::unbindModules();
}

// A folder of files from elsewhere, imported and analysed on the whole
// program: the import's summary of what it left out takes the status line,
// red, and stands there through the analysis's reports that follow it
// (made to stand for an hour, its end driven by hand); the line is free
// once its time is up.
TEST(MainController, AnImportsSummaryStandsThroughTheAnalysisThatFollowsIt) {
  using dj::dbase::YPlaylistDatabase;
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  dj::view::GUIView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoadingTracks(); }, 30000));
  dj::view::textzone_view* zone = nullptr;
  for (auto* view : window->findChildren<dj::view::textzone_view*>())
    if (view->is_present(dj::view::textzone_view::Alert)) zone = view;
  ASSERT_NE(zone, nullptr);
  zone->set_notice_time_ms(3600 * 1000);
  // What the start said has had its time (no sound device here).
  ASSERT_TRUE(QTest::qWaitFor([&] { return !zone->notice_standing(); }, 10000));
  zone->alert_time_timedout();
  ASSERT_EQ(zone->alert_text(), "Ready...");

  const QString folder = dj::test::homeDir() + "/outside";
  ASSERT_TRUE(QDir().mkpath(folder));
  constexpr int kTracks = 12;
  for (int n = 0; n < kTracks; ++n)
    ASSERT_TRUE(dj::test::writeFile(QString("%1/tone%2.wav").arg(folder).arg(n),
                                    dj::test::sineWav(440.0 + n, 20.0)));
  ASSERT_TRUE(dj::test::writeFile(folder + "/empty.mp3", QByteArray()));
  ASSERT_TRUE(dj::test::writeFile(folder + "/cover.jpg", "jpg"));
  const QString summary =
      "Not imported from " + folder +
      ": empty.mp3 (it is empty); 1 .jpg: Orvato imports mp3, ogg, aac, wav, aiff, aif, aifc, "
      "m4a and wma";
  // Each report of the analysis as it reaches the views, and what the line
  // reads then.
  QStringList readDuringAnalysis;
  int analysed = 0;
  QObject::connect(window, &dj::view::GUIView::send_audio_property_changed, zone,
                   [&](dj::AUDIOEnum property, int, const QVariant& value) {
                     if (property != dj::AUDIO_ANALYSIS_PROGRESS) return;
                     const auto data = value.value<dj::AudioAnalyzeData>();
                     if (data.status == 2) ++analysed;
                     zone->grab();
                     const bool red = zone->autoFillBackground() &&
                                      zone->palette().color(QPalette::Window) == QColor(Qt::red);
                     readDuringAnalysis << zone->alert_text() + (red ? "" : " (not red)");
                   });
  library->scanFolders(folder, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysed == kTracks; }, 60000)) << analysed;
  ASSERT_GE(readDuringAnalysis.size(), kTracks);
  EXPECT_EQ(readDuringAnalysis.count(summary), readDuringAnalysis.size())
      << readDuringAnalysis.join('\n').toStdString();
  EXPECT_EQ(zone->alert_text(), summary);
  // Its time up and the marquee through it, the summary goes. A passing
  // message that came meanwhile waited behind it and has its time now (the
  // controllers' check, 3 s into the start, came during the import on a
  // busy machine); then the line is free again.
  for (int tick = 0; tick < 100000 && zone->notice_standing(); ++tick) {
    zone->scroll_timer_timedout();
    zone->notice_time_timedout();
  }
  EXPECT_NE(zone->alert_text(), summary);
  if (zone->alert_text() != "Ready...") zone->alert_time_timedout();
  EXPECT_EQ(zone->alert_text(), "Ready...");
  delete controller;
  dj::snd::unbindModules();
}

// "Try again" on a library another program still holds asks again at once:
// the retry does not hold the GUI thread for SQLite's busy time-out (the
// screen would stay black meanwhile). Once the file is free it opens.
TEST(MainController, TryAgainOnALibraryStillBusyAsksAgainWithoutStandingStill) {
  using dj::dbase::YPlaylistDatabase;
  const QString path = YPlaylistDatabase::defaultFilePath();
  QDir().mkpath(dj::data_folder());
  makeLibraryWithTracks(path, {"/music/one.mp3"});
  dj::settings_manager::instance()->setValue(Settings_Browser, "database-path", path);
  QSqlDatabase backup = QSqlDatabase::addDatabase("QSQLITE", "backup");
  backup.setDatabaseName(path);
  ASSERT_TRUE(backup.open());
  ASSERT_TRUE(QSqlQuery(backup).exec("BEGIN IMMEDIATE"));
  std::unique_ptr<dj::test::FrameClock> clock;
  qint64 standstill = -1;  // the longest the GUI thread stood still between the boxes
  int boxes = 0;
  dj::MessageBoxProvider::setAnswerer([&](QMessageBox& box) {
    // The second box: the file goes free, and the answer opens it.
    if (++boxes == 2) {
      standstill = clock->longestGapMs();
      QSqlQuery(backup).exec("ROLLBACK");
      backup.close();
    }
    if (boxes == 1) clock = std::make_unique<dj::test::FrameClock>();
    if (box.defaultButton() && boxes <= 2) box.defaultButton()->click();
    return 0;
  });
  auto* controller = new MainController(nullptr);
  const bool started = controller->init();
  dj::test::installBoxAnswerer();
  EXPECT_TRUE(started);
  EXPECT_EQ(boxes, 2);
  EXPECT_GE(standstill, 0);
  EXPECT_LT(standstill, 1000);
  EXPECT_EQ(YPlaylistDatabase::instance()->databaseName(), path);
  delete controller;
  backup = QSqlDatabase();
  QSqlDatabase::removeDatabase("backup");
}

// A quit while another program holds the library file's write lock: the
// GUI thread keeps turning throughout (the window's last writes wait on the
// library's writer, not on the GUI thread) and the store's progress shows
// while it waits, and what the window wrote at its close is in the file
// once the lock ends, with no box.
TEST(MainController, AQuitWhileTheLibraryFileIsLockedKeepsTurningAndItsWritesLand) {
  using dj::dbase::YPlaylistDatabase;
  dj::test::clearAnsweredBoxes();
  auto* controller = new MainController(nullptr);
  ASSERT_TRUE(controller->init());
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoadingTracks(); }, 30000));
  const QString path = library->databaseName();
  // An automix option the panel writes back as the window closes.
  QAction* repeat = nullptr;
  for (QAction* action : mainWindow()->findChildren<QAction*>())
    if (action->text() == "Repeat" && action->isCheckable()) repeat = action;
  ASSERT_NE(repeat, nullptr);
  repeat->toggle();
  const QString expected = repeat->isChecked() ? "1" : "0";
  {
    dj::test::HeldWriteLock lock(path, 3000);
    ASSERT_TRUE(lock.held());
    dj::test::FrameClock clock;
    // While the store waits for the file, its progress is on the screen.
    bool progressShown = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<dj::ShutdownProgress*>(widget) && widget->isVisible())
          progressShown = true;
    });
    look.start(50);
    delete controller;
    EXPECT_LT(clock.longestGapMs(), 1000);
    EXPECT_TRUE(lock.released());
    EXPECT_TRUE(progressShown);
  }
  EXPECT_EQ(adminValue(path, "REPEAT"), expected);
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{});
}
