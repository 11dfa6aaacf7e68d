// The whole program from the keyboard, in process: the real start-up in the
// test's private home under Xvfb with openbox, a private JACK dummy server
// as the output, the factory shortcut file, and real X keys. A JACK client
// of the test listens to the master ports.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWindow>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

#include "app/maincontroller.h"
#include "app/settingsmanager.h"
#include "audio/deck/deck.h"
#include "audio/engine/basscontrol.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/guiview.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/textzoneview.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace {

using dj::audio::BassControl;
using dj::main::MainController;

constexpr int kWaitMs = 30000;
constexpr double kToneHz = 440.0;

// Listens to the program's master ports (its JACK client's out_1 and
// out_2): the level and the rising zero crossings of out_1 since the last
// reset, counted on the server's thread.
class Ear {
 public:
  ~Ear() {
    if (m_client) jack_client_close(m_client);
  }
  bool open() {
    jack_status_t status{};
    m_client = jack_client_open("orvato-test-ear", JackNoStartServer, &status);
    if (!m_client) return false;
    m_rate = jack_get_sample_rate(m_client);
    for (int i = 0; i < 2; ++i) {
      const std::string name = "in_" + std::to_string(i + 1);
      m_ports[i] =
          jack_port_register(m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (!m_ports[i]) return false;
    }
    jack_set_process_callback(m_client, &Ear::process, this);
    return jack_activate(m_client) == 0;
  }
  // True once the program's master ports are connected to ours.
  bool connect() {
    for (int i = 0; i < 2; ++i) {
      const std::string from = "Orvato:out_" + std::to_string(i + 1);
      const int result = jack_connect(m_client, from.c_str(), jack_port_name(m_ports[i]));
      if (result != 0 && result != EEXIST) return false;
    }
    return true;
  }

  // What a quarter of a second of the master sounds like: its level and
  // its pitch from the zero crossings. Keeps the event loop running.
  struct Heard {
    double rms = 0;
    double hz = 0;
  };
  Heard listen() {
    // The engine may have opened its outputs again since (a settings
    // apply does): connected anew each time.
    connect();
    m_reset.store(true);
    const int64_t wanted = m_rate / 4;
    // Nothing heard at all (the server stalled) is neither tone nor silence.
    if (!QTest::qWaitFor([&] { return !m_reset.load() && m_frames.load() >= wanted; }, 5000))
      return {-1, 0};
    const double frames = double(std::max<int64_t>(1, m_frames.load()));
    return {std::sqrt(m_sumSquares.load() / frames), m_crossings.load() * m_rate / frames};
  }
  bool hearsTone() {
    const Heard h = listen();
    return h.rms > 0.005 && std::fabs(h.hz - kToneHz) < 15.0;
  }
  bool hearsSilence() {
    const Heard h = listen();
    return h.rms >= 0 && h.rms < 1e-3;
  }
  // Waits, listening, until the tone (or silence) is heard.
  bool waitForTone() {
    return QTest::qWaitFor([&] { return hearsTone(); }, kWaitMs);
  }
  bool waitForSilence() {
    return QTest::qWaitFor([&] { return hearsSilence(); }, kWaitMs);
  }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Ear*>(arg);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_ports[0], frames));
    if (self->m_reset.load()) {
      self->m_sumSquares.store(0);
      self->m_crossings.store(0);
      self->m_frames.store(0);
      self->m_last = 0;
      self->m_reset.store(false);
    }
    double sum = 0;
    int64_t crossings = 0;
    for (jack_nframes_t f = 0; f < frames; ++f) {
      sum += double(in[f]) * in[f];
      if (self->m_last < 0 && in[f] >= 0) ++crossings;
      self->m_last = in[f];
    }
    self->m_sumSquares.store(self->m_sumSquares.load() + sum);
    self->m_crossings.fetch_add(crossings);
    self->m_frames.fetch_add(frames);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  int64_t m_rate = 48000;
  std::array<jack_port_t*, 2> m_ports{};
  std::atomic<double> m_sumSquares{0};
  std::atomic<int64_t> m_crossings{0};
  std::atomic<int64_t> m_frames{0};
  std::atomic<bool> m_reset{false};
  float m_last = 0;
};

template <class T>
T* child(QWidget* window, const char* name) {
  return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The text a zone draws now.
QString shownText(dj::view::textzone_view* zone) {
  if (!zone || zone->current_line() >= zone->lines().size()) return {};
  return zone->format_text(zone->lines()[zone->current_line()].format);
}

// Whether a widget has drawn something on its background: at least one
// pixel in a hundred differs from its most common colour.
bool hasDrawnPixels(QWidget* widget) {
  if (!widget || widget->width() < 2 || widget->height() < 2) return false;
  const QImage image = widget->grab().toImage();
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  int background = 0;
  for (int n : std::as_const(counts)) background = std::max(background, n);
  return image.width() * image.height() - background >= image.width() * image.height() / 100;
}

template <class F>
void inEngine(F&& f) {
  QMetaObject::invokeMethod(BassControl::instance(), std::forward<F>(f),
                            Qt::BlockingQueuedConnection);
}

// The key's text in config.xml, "(none)" when the file lacks it.
QString stored(const QString& section, const QString& key) {
  QFile file(dj::settings_manager::configPath());
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return "(none)";
  const QDomElement element =
      document.documentElement().firstChildElement(section).firstChildElement(key);
  return element.isNull() ? "(none)" : element.text();
}

class EndToEndKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!jack.start(&why)) ORVATO_JACK_MISSING(why);
    QString wmWhy;
    ASSERT_TRUE(manager.start(&wmWhy)) << wmWhy.toStdString();
    ASSERT_TRUE(input.isOpen());
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    dj::settings_manager::instance()->setValue(0, "default-output",
                                               QString::fromStdString(jack.name()) + ";");
    // Twenty seconds of 440 Hz with a title tag.
    QDir().mkpath(dj::test::homeDir() + "/Music");
    track = dj::test::homeDir() + "/Music/a440.mp3";
    const int rate = 44100;
    std::vector<float> samples(size_t(20 * rate) * 2);
    for (size_t f = 0; f < samples.size() / 2; ++f)
      samples[2 * f] = samples[2 * f + 1] =
          0.5f * float(std::sin(2.0 * M_PI * kToneHz * double(f) / rate));
    dj::test::AudioFileTags tags;
    tags.fields = {{"title", "Concert Pitch"}, {"artist", "Tuning Fork"}};
    ASSERT_EQ(dj::test::writeAudioFile(track.toStdString(), "mp3", rate, 2, samples, tags), "");

    controller = new MainController(nullptr);
    ASSERT_TRUE(controller->init());
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "resizable_skin")
        window = qobject_cast<dj::view::GUIView*>(widget);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, kWaitMs));
    ASSERT_TRUE(ear.open());
    // The engine opens its outputs on its own thread after the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ear.connect(); }, kWaitMs));
  }
  void TearDown() override {
    delete controller;
    controller = nullptr;
    dj::snd::unbindModules();
  }

  void play(const QString& chord) {
    input.keyClick(chord);
    ASSERT_TRUE(input.play()) << input.failure().toStdString();
  }
  double deckPosition() {
    double seconds = -1;
    inEngine([&] { seconds = BassControl::instance()->deckAt(0)->getPosition(); });
    return seconds;
  }
  void screenshot(const QString& name) {
    dj::test::saveScreenshot(name, QGuiApplication::primaryScreen()->grabWindow(0).toImage());
  }

  dj::test::JackServer jack;
  dj::test::WindowManager manager;
  dj::test::XInput input;
  Ear ear;
  QString track;
  MainController* controller = nullptr;
  dj::view::GUIView* window = nullptr;
};

TEST_F(EndToEndKeys, PlaysCuesAndCrossfadesFromTheKeyboardAndLosesNothingOnQuit) {
  // The music folder imported into the library, tags and all, as a DJ has
  // it before the show; the track goes onto deck 1 as the library panel
  // sends it.
  dj::dbase::YPlaylistDatabase* library = dj::dbase::YPlaylistDatabase::instance();
  library->scanFolders(QFileInfo(track).path(), false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const dj::dbase::TrackPtr record = library->getTrack(track);
        return record && record->title() == "Concert Pitch";
      },
      kWaitMs));
  dj::control_value load;
  load.kind = dj::CV_string;
  load.valid = true;
  load.text = track;
  window->receive_action(dj::UI_load, 1, load);

  auto* title = child<dj::view::textzone_view>(window, "song_title_deck1");
  auto* elapsed = child<dj::view::textzone_view>(window, "remaining_time_text_deck1");
  auto* remaining = child<dj::view::textzone_view>(window, "elapsed_text_deck1");
  auto* overview = child<QWidget>(window, "deck1_waveform_color");
  auto* rhythm = child<QWidget>(window, "rhythm_deck1");
  auto* crossfader = child<dj::view::slider_view>(window, "crossfader");
  ASSERT_TRUE(title && elapsed && remaining && overview && rhythm && crossfader);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shownText(title).contains("Concert Pitch", Qt::CaseInsensitive); }, kWaitMs))
      << shownText(title).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownText(remaining).contains("0:20"); }, kWaitMs))
      << shownText(remaining).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return hasDrawnPixels(overview); }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return hasDrawnPixels(rhythm); }, kWaitMs));

  // X plays: the tone on the master, the elapsed time moving.
  play("x");
  ASSERT_TRUE(ear.waitForTone());
  QStringList times{shownText(elapsed)};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (shownText(elapsed) != times.last()) times << shownText(elapsed);
        return times.size() >= 3;
      },
      kWaitMs))
      << times.join(" | ").toStdString();
  screenshot("e2e-deck1-playing");
  play("x");
  ASSERT_TRUE(ear.waitForSilence());

  // Z tapped while paused sets the cue where the deck stands.
  const double cueAt = deckPosition();
  ASSERT_GT(cueAt, 0.0);
  play("z");
  bool cueSet = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        inEngine([&] { cueSet = BassControl::instance()->deckAt(0)->isCueSet(1); });
        return cueSet;
      },
      kWaitMs));
  // Z held plays while held; released, silence at the cue point.
  input.keyDown("z");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(ear.waitForTone());
  EXPECT_TRUE(QTest::qWaitFor([&] { return deckPosition() > cueAt + 1.0; }, kWaitMs));
  input.keyUp("z");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(ear.waitForSilence());
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::fabs(deckPosition() - cueAt) < 0.05; }, kWaitMs))
      << deckPosition() << " against the cue at " << cueAt;

  // Crossfader from the keyboard while playing: deck A fades out at the
  // right end and comes back in the centre.
  play("x");
  ASSERT_TRUE(ear.waitForTone());
  for (int i = 0; i < 8; ++i) input.keyClick("Ctrl+Right");
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return crossfader->value() == crossfader->maximum(); }, kWaitMs))
      << crossfader->value();
  ASSERT_TRUE(ear.waitForSilence());
  screenshot("e2e-crossfader-right");
  play("Ctrl+Up");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return crossfader->value() == (crossfader->minimum() + crossfader->maximum()) / 2; },
      kWaitMs))
      << crossfader->value();
  ASSERT_TRUE(ear.waitForTone());

  // Bad input: a thousand presses and releases of the shortcut keys, and a
  // hundred resizes; nothing momentary stays on.
  QStringList burst;
  for (int i = 0; i < 250; ++i)
    burst << "z"
          << "Ctrl+Right"
          << "Ctrl+Left"
          << "n";
  input.keyClicks(burst);
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  for (int i = 0; i < 100; ++i) {
    window->resize(1200 + (i % 10) * 40, 800 + (i % 7) * 20);
    QCoreApplication::processEvents();
  }
  bool cueing = true;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        inEngine([&] {
          cueing = BassControl::instance()->deckAt(0)->isCueing() ||
                   BassControl::instance()->deckAt(1)->isCueing();
        });
        return !cueing;
      },
      kWaitMs));
  EXPECT_EQ(crossfader->value(), (crossfader->minimum() + crossfader->maximum()) / 2);

  // Alt+F4 through openbox: the quit box, answered Ok, ends the loop with 0.
  play("x");  // playing again, so the box warns
  dj::test::clearAnsweredBoxes();
  input.keyClick("Alt+F4");
  input.start();
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(kWaitMs);
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
  EXPECT_TRUE(dj::test::answeredBoxes()[0].contains("Decks are playing"));

  const QString libraryFile = library->databaseName();
  delete controller;
  controller = nullptr;
  EXPECT_TRUE(stored("general", "resolution").contains('*'))
      << stored("general", "resolution").toStdString();
  const QString panels = stored("skin", "visible-panels");
  EXPECT_TRUE(panels.contains("A_deck")) << panels.toStdString();
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
  db.setDatabaseName(libraryFile);
  ASSERT_TRUE(db.open());
  QSqlQuery query(db);
  query.prepare("SELECT cuepos FROM trackCues WHERE trackId = :path AND cuenumber = 1");
  query.bindValue(":path", track);
  ASSERT_TRUE(query.exec() && query.next()) << libraryFile.toStdString();
  EXPECT_NEAR(query.value(0).toDouble(), cueAt, 0.05);
}

}  // namespace
