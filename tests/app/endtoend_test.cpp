// The whole program, started in this process as the real start-up does,
// under a real X server and a window manager, playing through a private JACK
// server, driven by real pointer input: a DJ's main road from a folder of
// the library to a tone on the master output.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/folders.h"
#include "app/maincontroller.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/deck.h"
#include "browser/models/browsermodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/tracklistview.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/guiview.h"
#include "mainwindow/resizableskinview.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "skin/controls/catalogue/buttons.h"
#include "skin/controls/catalogue/sliders.h"
#include "skin/controls/catalogue/songposviews.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/dropzoneview.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/textzoneview.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace dj::test {

// A client of the test's server, named outright: the program changes
// JACK_DEFAULT_SERVER for a moment while PortAudio starts (on the engine's
// thread), and a client that took the server from it then would look for
// one that nobody runs.
jack_client_t* openClient(const char* name, const std::string& server) {
  jack_status_t status{};
  return jack_client_open(name, jack_options_t(JackNoStartServer | JackServerName), &status,
                          server.c_str());
}

// Listens to the program's master output through a JACK client of its own
// and tells the tone it hears: the rate of upward zero crossings of the
// left channel over a quarter of a second, once the signal is loud enough.
class JackEar {
 public:
  ~JackEar() { close(); }

  bool open(const std::string& server, std::string* why) {
    m_client = openClient("orvato-test-ear", server);
    if (!m_client) {
      *why = "the ear could not join the JACK server";
      return false;
    }
    m_in = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    m_window = int64_t(jack_get_sample_rate(m_client)) / 4;
    m_rate = double(jack_get_sample_rate(m_client));
    jack_set_process_callback(m_client, &JackEar::process, this);
    if (!m_in || jack_activate(m_client) != 0) {
      *why = "the ear could not start";
      return false;
    }
    return true;
  }
  void close() {
    if (!m_client) return;
    jack_deactivate(m_client);
    jack_client_close(m_client);
    m_client = nullptr;
  }
  // Listens to the first port of the program's master output; again after
  // the program opened its device anew (its ports come back unconnected).
  bool connectToProgram() {
    if (jack_port_connected(m_in) > 0) return true;
    const char** ports =
        jack_get_ports(m_client, "^Orvato[^:]*:out_1$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (!ports) return false;
    const bool connected = jack_connect(m_client, ports[0], jack_port_name(m_in)) == 0;
    jack_free(ports);
    return connected;
  }
  // Every port on the server with its connections, for failure messages.
  std::string ports() const {
    std::string text;
    const char** all = jack_get_ports(m_client, nullptr, nullptr, 0);
    for (int i = 0; all && all[i]; ++i) {
      text += all[i];
      jack_port_t* port = jack_port_by_name(m_client, all[i]);
      if (const char** to = port ? jack_port_get_all_connections(m_client, port) : nullptr) {
        for (int j = 0; to[j]; ++j) text += std::string(" -> ") + to[j];
        jack_free(to);
      }
      text += "\n";
    }
    if (all) jack_free(all);
    return text;
  }
  float peak() const { return m_lastPeak.load(); }
  // The tone of the last quarter second in Hz, 0 while it is quiet.
  double frequency() const { return m_frequency.load(); }
  bool hears(double hz) { return connectToProgram() && std::fabs(frequency() - hz) < hz * 0.03; }
  bool silent() { return connectToProgram() && frequency() == 0.0; }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* ear = static_cast<JackEar*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(ear->m_in, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const float x = in[i];
      ear->m_peak = std::max(ear->m_peak, std::fabs(x));
      // A little hysteresis, so that noise around zero counts nothing.
      if (x > 0.01f && !ear->m_positive) {
        ear->m_positive = true;
        ++ear->m_crossings;
      } else if (x < -0.01f) {
        ear->m_positive = false;
      }
      if (++ear->m_frames < ear->m_window) continue;
      const double hz = ear->m_peak > 0.05f
                            ? double(ear->m_crossings) * ear->m_rate / double(ear->m_frames)
                            : 0.0;
      ear->m_frequency.store(hz);
      ear->m_lastPeak.store(ear->m_peak);
      ear->m_frames = ear->m_crossings = 0;
      ear->m_peak = 0.0f;
    }
    return 0;
  }

  jack_client_t* m_client = nullptr;
  jack_port_t* m_in = nullptr;
  double m_rate = 48000.0;
  int64_t m_window = 12000;
  // The process thread's own.
  int64_t m_frames = 0;
  int64_t m_crossings = 0;
  float m_peak = 0.0f;
  bool m_positive = false;
  std::atomic<double> m_frequency{0.0};
  std::atomic<float> m_lastPeak{0.0f};
};

// The program started in this process as main() starts it: the sound
// modules bound, the main controller made and initialised in the private
// home, its window on the screen of the test's X server under openbox; the
// JACK server's device the default output; a library folder with two tagged
// MP3 tones, 1 kHz ("Tone 1k") and 440 Hz ("Tone 440"). The steps use real
// X input and wait for states, each with a generous time-out.
class EndToEnd : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 60000;

  void SetUp() override {
    QString wmWhy;
    ASSERT_TRUE(m_manager.start(&wmWhy)) << wmWhy.toStdString();
    ASSERT_TRUE(m_input.isOpen());
    std::string why;
    if (!m_server.start(&why)) ORVATO_JACK_MISSING(why);
    ASSERT_TRUE(snd::bindLinkedModules());
    m_bound = true;
    ASSERT_TRUE(makeJackTheDefault()) << "the routing lists no JACK device";

    m_folder = homeDir() + "/Music/e2e";
    QDir().mkpath(m_folder);
    m_tone1k = writeTone("tone-1k.mp3", 1000.0, "Tone 1k");
    m_tone440 = writeTone("tone-440.mp3", 440.0, "Tone 440");
    ASSERT_FALSE(m_tone1k.isEmpty());
    ASSERT_FALSE(m_tone440.isEmpty());

    // Drags are real here: Qt's own drag loop under the X server.
    MessageBoxProvider::setDragAnswerer({});
    settings_manager::instance()->setValue(Settings_General, "resolution", "1280*800");
    m_controller = new main::MainController(nullptr);
    ASSERT_TRUE(m_controller->init());
    m_window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "resizable_skin")
        m_window = qobject_cast<view::resizable_skin_view*>(widget);
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window, kWaitMs));
    m_input.watchGrabs(m_window);
    QObject::connect(m_window, &view::GUIView::send_ui_action,
                     [this](UIActionEnum a, int c, const control_value& v) {
                       m_sent << QString("%1@%2:%3").arg(a).arg(c).arg(v.pressed);
                     });
    m_panel = m_window->findChild<view::browser_view*>();
    ASSERT_NE(m_panel, nullptr);
    m_tree = m_panel->findChild<view::ExplorerTreeView*>();
    m_table = m_panel->findChild<view::TrackListView*>();
    ASSERT_TRUE(m_tree && m_table);

    ASSERT_TRUE(m_ear.open(m_server.name(), &why)) << why;
    ASSERT_TRUE(waitFor([&] { return m_ear.connectToProgram(); })) << "no master output on JACK";
  }

  void TearDown() override {
    m_ear.close();
    delete m_controller;
    m_controller = nullptr;
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    audio::AudioRouting::clear();
    if (m_bound) snd::unbindModules();
    installBoxAnswerer();
  }

  // The JACK server becomes the audio settings' default output, as its name
  // and an empty id: the routing matches the name first.
  bool makeJackTheDefault() {
    QVector<audio::AudioElement> list;
    audio::AudioRouting::readRouting(list, true);
    QString jack;
    for (const auto& device : audio::AudioRouting::outputDevices())
      if (device->type == 1) jack = device->name;
    if (jack.isEmpty()) return false;
    settings_manager::instance()->setValue(Settings_Audio, "default-output", jack + ";");
    return true;
  }

  QString writeTone(const QString& name, double hz, const QString& title) {
    const int rate = 44100;
    const int seconds = 30;
    std::vector<float> samples(size_t(rate) * seconds * 2);
    for (size_t f = 0; f < samples.size() / 2; ++f) {
      const float v = 0.5f * float(std::sin(2.0 * M_PI * hz * double(f) / rate));
      samples[2 * f] = samples[2 * f + 1] = v;
    }
    const QString path = m_folder + "/" + name;
    AudioFileTags tags;
    tags.fields = {{"title", title.toStdString()}, {"artist", "Test Tones"}};
    const std::string failed = writeAudioFile(path.toStdString(), "mp3", rate, 2, samples, tags);
    EXPECT_EQ(failed, "");
    return failed.empty() ? path : QString();
  }

  static bool waitFor(const std::function<bool()>& done, int ms = kWaitMs) {
    return QTest::qWaitFor(done, ms);
  }

  // A point of a widget on the screen.
  static QPoint onScreen(const QWidget* widget, QPoint local) { return widget->mapToGlobal(local); }
  static QPoint centreOf(const QWidget* widget) {
    return onScreen(widget, widget->rect().center());
  }

  // Real pointer steps, played now.
  bool click(QPoint at) { return m_input.moveTo(at).press().release().play(kWaitMs); }
  bool doubleClick(QPoint at) {
    return m_input.moveTo(at).press().release().press().release().play(kWaitMs);
  }
  // Presses at `from`, moves in small steps to `to` (past the drag
  // distance first) and lets go there; the steps go on inside the drag's
  // own event loop.
  bool drag(QPoint from, QPoint to) {
    m_input.moveTo(from).press().moveBy({12, 6}, 3);
    m_input.moveBy(to - (from + QPoint(12, 6)), 20).moveBy({2, 2}, 1).release();
    return m_input.play(kWaitMs);
  }

  // The library folder as a favourite of the tree, the way a folder the DJ
  // marked earlier comes back.
  QModelIndex favouriteFolder() {
    dbase::YPlaylistDatabase::instance()->addWatchedFolder(m_folder, "e2e");
    m_tree->addFavoriteFolder(m_folder);
    QAbstractItemModel* model = m_tree->model();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(dbase::BrowserModel::FilePathRole).toString() == m_folder) return index;
    }
    return {};
  }
  QModelIndex tableRow(const QString& path) const {
    QAbstractItemModel* model = m_table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 1);
      if (index.data(Qt::UserRole + 1).toString() == path) return index;
    }
    return {};
  }
  QPoint tableCell(const QModelIndex& index) const {
    return onScreen(m_table->viewport(), m_table->visualRect(index).center());
  }

  QString deck1Title() const {
    auto* title = element<view::textzone_song_title_deck1>();
    return title ? title->format_text("%Title") : QString();
  }
  QString deck2Title() const {
    auto* title = element<view::textzone_song_title_deck2>();
    return title ? title->format_text("%Title") : QString();
  }
  // The window's one shown element of a catalogue class (the classes add no
  // meta-object of their own, so they are told apart by their C++ type).
  template <class Element>
  Element* element() const {
    for (QWidget* widget : m_window->findChildren<QWidget*>())
      if (auto* e = dynamic_cast<Element*>(widget); e && e->isVisible()) return e;
    return nullptr;
  }
  // The title zone draws its text in capitals.
  bool showsTitle(const QString& title) const {
    return deck1Title().compare(title, Qt::CaseInsensitive) == 0;
  }
  view::play_button_deck1* deck1Play() const { return element<view::play_button_deck1>(); }
  QWidget* deck1Overview() const { return element<view::deck1_linear_songpos>(); }

  WindowManager m_manager;
  XInput m_input;
  JackServer m_server;
  JackEar m_ear;
  bool m_bound = false;
  main::MainController* m_controller = nullptr;
  view::resizable_skin_view* m_window = nullptr;
  view::browser_view* m_panel = nullptr;
  view::ExplorerTreeView* m_tree = nullptr;
  view::TrackListView* m_table = nullptr;
  QString m_folder;
  QString m_tone1k;
  QString m_tone440;
  QStringList m_sent;
};

TEST_F(EndToEnd, AFolderATrackOnADeckAndItsTone) {
  QWidget* overview = deck1Overview();
  ASSERT_NE(overview, nullptr);
  ASSERT_NE(deck1Play(), nullptr);
  const QImage emptyOverview = overview->grab().toImage();

  // The folder is clicked in the tree: its two tracks fill the table.
  const QModelIndex folder = favouriteFolder();
  ASSERT_TRUE(folder.isValid());
  m_tree->scrollTo(folder);
  ASSERT_TRUE(click(onScreen(m_tree->viewport(), m_tree->visualRect(folder).center())));
  ASSERT_TRUE(waitFor([&] {
    return tableRow(m_tone1k).isValid() && tableRow(m_tone440).isValid();
  })) << "rows: "
      << m_table->model()->rowCount();

  // A double click on the 1 kHz row: deck 1 shows its title, and plays it.
  ASSERT_TRUE(doubleClick(tableCell(tableRow(m_tone1k))));
  ASSERT_TRUE(waitFor([&] { return showsTitle("Tone 1k"); })) << deck1Title().toStdString();
  auto* zone = m_window->findChild<view::dropzone_view*>("audio_info_panel_deck1");
  ASSERT_NE(zone, nullptr);
  ASSERT_TRUE(click(centreOf(deck1Play())));
  ASSERT_TRUE(waitFor([&] { return zone->deck_playing(); }))
      << "deck 1 does not play; button "
      << describe(QRect(deck1Play()->mapToGlobal(QPoint()), deck1Play()->size())) << " visible "
      << deck1Play()->isVisible() << " sent " << m_sent.join(",").toStdString()
      << (saveScreenshot("endtoend-failure", *m_window).toStdString());
  ASSERT_TRUE(waitFor([&] { return m_ear.hears(1000.0); }))
      << m_ear.frequency() << " Hz, peak " << m_ear.peak() << "\n"
      << m_ear.ports();

  // Paused, the 440 Hz row dragged onto deck 1: a new title and overview.
  ASSERT_TRUE(click(centreOf(deck1Play())));
  ASSERT_TRUE(waitFor([&] { return m_ear.silent(); })) << m_ear.frequency();
  ASSERT_TRUE(waitFor([&] { return !zone->deck_playing(); }));
  m_sent.clear();
  ASSERT_TRUE(drag(tableCell(tableRow(m_tone440)), centreOf(zone)));
  ASSERT_TRUE(waitFor([&] { return showsTitle("Tone 440"); }))
      << deck1Title().toStdString() << " sent " << m_sent.join(",").toStdString() << " zone "
      << describe(QRect(zone->mapToGlobal(QPoint()), zone->size())) << " row "
      << tableRow(m_tone440).row() << " "
      << (saveScreenshot("endtoend-failure", *m_window).toStdString());
  ASSERT_TRUE(waitFor([&] { return overview->grab().toImage() != emptyOverview; }));

  ASSERT_TRUE(click(centreOf(deck1Play())));
  ASSERT_TRUE(waitFor([&] { return m_ear.hears(440.0); })) << m_ear.frequency();
  EXPECT_FALSE(saveScreenshot("main-window-loaded", *m_window).isEmpty());

  // While deck 1 plays, the 1 kHz row dragged onto deck 2: both decks
  // loaded, the window as the README shows it.
  auto* zone2 = m_window->findChild<view::dropzone_view*>("audio_info_panel_deck2");
  ASSERT_NE(zone2, nullptr);
  ASSERT_TRUE(drag(tableCell(tableRow(m_tone1k)), centreOf(zone2)));
  ASSERT_TRUE(waitFor([&] { return deck2Title().compare("Tone 1k", Qt::CaseInsensitive) == 0; }))
      << deck2Title().toStdString() << " "
      << (saveScreenshot("endtoend-failure", *m_window).toStdString());
  EXPECT_TRUE(showsTitle("Tone 440"));
  EXPECT_TRUE(zone->deck_playing());
  EXPECT_FALSE(saveScreenshot("main-window-two-decks", *m_window).isEmpty());
}

}  // namespace dj::test

// The keyboard, with a fixture of its own: the factory shortcut file, the
// tone imported into the library and loaded as the library panel sends it.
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
  bool open(const std::string& server) {
    m_client = dj::test::openClient("orvato-test-ear", server);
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
    ASSERT_TRUE(ear.open(jack.name()));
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

// The README's first mix followed step by step with real pointer and key
// input, in a window of the screen's full size and of the smallest one: two
// beat tracks in a folder of the music folder, imported through the tree's
// menu and analysed, loaded, played, synced in the order the README gives,
// crossfaded, a band killed, an effect on, the sampler pads shown, the mix
// recorded, and the window closed. Each
// step leaves a picture of the window in build/screenshots/
// (firstmix-<width>x<height>-<step>.png).
namespace {

// A kick on every beat: a falling low sine under a short click, so the
// analysis finds the tempo and the first beat at the start.
std::vector<float> kicks(double bpm, int seconds, int rate) {
  std::vector<float> samples(size_t(rate) * seconds * 2, 0.0f);
  const double beat = 60.0 / bpm;
  for (double at = 0.0; at < seconds; at += beat) {
    const size_t start = size_t(at * rate);
    for (size_t i = 0; i < size_t(0.15 * rate) && start + i < samples.size() / 2; ++i) {
      const double t = double(i) / rate;
      const float v = float(0.8 * std::sin(2.0 * M_PI * (50.0 + 90.0 * std::exp(-t / 0.02)) * t) *
                            std::exp(-t / 0.05));
      samples[2 * (start + i)] = samples[2 * (start + i) + 1] = v;
    }
  }
  return samples;
}

class FirstMix : public dj::test::EndToEnd, public ::testing::WithParamInterface<QSize> {
 protected:
  static constexpr int kAnalysisMs = 180000;

  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const QSize size = GetParam();
    m_window->setGeometry(QRect(QPoint(0, 0), size));
    ASSERT_TRUE(waitFor([&] {
      return m_window->size() == size && m_window->geometry() == m_input.serverGeometry(m_window);
    })) << m_window->width()
        << " x " << m_window->height();
    // Menus open for real here.
    dj::MessageBoxProvider::setMenuAnswerer({});
  }

  QString writeBeats(const QString& name, double bpm, const QString& title) {
    const int rate = 44100;
    const QString path = dj::test::homeDir() + "/Music/First Mix/" + name;
    QDir().mkpath(QFileInfo(path).path());
    dj::test::AudioFileTags tags;
    tags.fields = {{"title", title.toStdString()}, {"artist", "First Mix"}};
    const std::string failed =
        dj::test::writeAudioFile(path.toStdString(), "mp3", rate, 2, kicks(bpm, 90, rate), tags);
    EXPECT_EQ(failed, "");
    return failed.empty() ? path : QString();
  }

  // The window as the screen shows it, with an open pop-up menu whole.
  void shoot(const QString& step) {
    QCoreApplication::processEvents();
    QRect frame = m_window->geometry();
    if (QWidget* popup = QApplication::activePopupWidget()) frame |= popup->geometry();
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                             .toImage();
    EXPECT_FALSE(dj::test::saveScreenshot(QStringLiteral("firstmix-%1x%2-%3")
                                              .arg(GetParam().width())
                                              .arg(GetParam().height())
                                              .arg(step),
                                          image)
                     .isEmpty());
  }

  // Opens the menu a click of `button` at `at` brings up, notes its items in
  // *offered, shows it in the step's picture and takes its second item. A
  // menu left open when the click timed out is closed.
  void takeSecondItem(QPoint at, Qt::MouseButton button, const QString& step,
                      QStringList* offered) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    guard.start(kWaitMs);
    m_input.moveTo(at)
        .press(button)
        .release(button)
        .waitUntil([&] {
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (!menu || !menu->windowHandle() || !menu->windowHandle()->isExposed()) return false;
          for (QAction* action : menu->actions()) *offered << action->text();
          shoot(step);
          return true;
        })
        .keyClicks({"Down", "Down", "Return"});
    ASSERT_TRUE(m_input.play(kWaitMs)) << m_input.failure().toStdString();
  }

  // Opens a tree item as a DJ does, with a double click, and waits for its
  // rows.
  bool open(const QModelIndex& item) {
    m_tree->scrollTo(item);
    if (!m_tree->isExpanded(item) &&
        !doubleClick(onScreen(m_tree->viewport(), m_tree->visualRect(item).center())))
      return false;
    return waitFor([&] { return m_tree->isExpanded(item); });
  }
  QModelIndex childNamed(const QModelIndex& parent, const QString& name) const {
    QAbstractItemModel* model = m_tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row)
      if (model->index(row, 0, parent).data().toString() == name)
        return model->index(row, 0, parent);
    return {};
  }
  QStringList names(const QModelIndex& parent) const {
    QStringList list;
    for (int row = 0; row < m_tree->model()->rowCount(parent); ++row)
      list << m_tree->model()->index(row, 0, parent).data().toString();
    return list;
  }
  QModelIndex section(dj::dbase::CATEGORY category) const {
    return m_tree->browserModel()->sectionIndex(category);
  }

  double deckValue(int deck, double (*read)(dj::audio::Deck*)) {
    double value = 0.0;
    inEngine([&] { value = read(BassControl::instance()->deckAt(deck)); });
    return value;
  }
  // How far deck B's beats stand from deck A's, in beats of deck A.
  double phaseApart() {
    double beats = 1.0;
    inEngine([&] {
      BassControl* engine = BassControl::instance();
      const double bpm = engine->deckAt(0)->getCurrentBpm();
      if (bpm > 0)
        beats = std::fabs(engine->getDistanceBetweenBeats(engine->deckAt(1), engine->deckAt(0))) *
                bpm / 60.0;
    });
    return beats;
  }
};

TEST_P(FirstMix, TheReadmesTenStepsWithTheMouseAndKeys) {
  const QString first = writeBeats("midnight-run.mp3", 124.0, "Midnight Run");
  const QString second = writeBeats("harbour-lights.mp3", 128.0, "Harbour Lights");
  ASSERT_FALSE(first.isEmpty() || second.isEmpty());

  // 1. Add a folder: Explorer, down to the music folder, a right-click on
  // the folder and "Import to Library and Analyze".
  dj::dbase::YPlaylistDatabase* library = dj::dbase::YPlaylistDatabase::instance();
  bool analysisOver = false;
  QObject::connect(library, &dj::dbase::YPlaylistDatabase::hide_stop_analyze, m_window,
                   [&] { analysisOver = true; });
  const QModelIndex explorer = section(dj::dbase::ExplorerCategory);
  ASSERT_TRUE(open(explorer));
  const QPersistentModelIndex music(childNamed(explorer, "My Music"));
  ASSERT_TRUE(music.isValid());
  ASSERT_TRUE(open(music));
  QPersistentModelIndex folder;
  ASSERT_TRUE(waitFor([&] {
    folder = childNamed(music, "First Mix");
    return folder.isValid();
  })) << names(music).join(", ").toStdString();
  m_tree->scrollTo(folder);
  QStringList offered;
  ASSERT_NO_FATAL_FAILURE(
      takeSecondItem(onScreen(m_tree->viewport(), m_tree->visualRect(folder).center()),
                     Qt::RightButton, "1-import-menu", &offered));
  EXPECT_EQ(offered, (QStringList{"Import to Song Library", "Import to Library and Analyze"}));
  // The analysis run over.
  ASSERT_TRUE(waitFor(
      [&] {
        const dj::dbase::TrackPtr a = library->getTrack(first);
        const dj::dbase::TrackPtr b = library->getTrack(second);
        return a && b && a->bpm() > 0 && b->bpm() > 0 && analysisOver;
      },
      kAnalysisMs))
      << "tracks not imported and analysed";
  EXPECT_NEAR(library->getTrack(first)->bpm(), 124.0, 0.5);
  EXPECT_NEAR(library->getTrack(second)->bpm(), 128.0, 0.5);
  // The tracks under Sound Libraries, All Songs.
  const QModelIndex libraries = section(dj::dbase::SoundLibrariesCategory);
  ASSERT_TRUE(open(libraries));
  const QModelIndex allSongs = childNamed(libraries, "All Songs");
  ASSERT_TRUE(allSongs.isValid());
  m_tree->scrollTo(allSongs);
  ASSERT_TRUE(click(onScreen(m_tree->viewport(), m_tree->visualRect(allSongs).center())));
  ASSERT_TRUE(waitFor([&] { return tableRow(first).isValid() && tableRow(second).isValid(); }));
  shoot("1-all-songs");

  // 2. Load: a double-click puts each track on the first empty deck.
  m_table->scrollTo(tableRow(first));
  ASSERT_TRUE(doubleClick(tableCell(tableRow(first))));
  ASSERT_TRUE(waitFor([&] { return showsTitle("Midnight Run"); })) << deck1Title().toStdString();
  m_table->scrollTo(tableRow(second));
  ASSERT_TRUE(doubleClick(tableCell(tableRow(second))));
  ASSERT_TRUE(waitFor([&] {
    return deck2Title().compare("Harbour Lights", Qt::CaseInsensitive) == 0;
  })) << deck2Title().toStdString();
  shoot("2-loaded");

  // 3. Play deck A with its play button.
  auto* zoneA = m_window->findChild<dj::view::dropzone_view*>("audio_info_panel_deck1");
  auto* zoneB = m_window->findChild<dj::view::dropzone_view*>("audio_info_panel_deck2");
  ASSERT_TRUE(zoneA && zoneB);
  ASSERT_TRUE(click(centreOf(deck1Play())));
  ASSERT_TRUE(waitFor([&] { return zoneA->deck_playing(); }));
  shoot("3-playing");

  // 4. Sync: deck B started with its play button, then its SYNC while both
  // play: the tempo of A, the beats on A's, SYNC lit.
  auto* playB = element<dj::view::play_button_deck2>();
  auto* syncB = element<dj::view::sync_deck2>();
  ASSERT_TRUE(playB && syncB);
  ASSERT_TRUE(click(centreOf(playB)));
  ASSERT_TRUE(waitFor([&] { return zoneB->deck_playing(); }));
  // Past its first beats, so that its beats can be moved onto A's.
  const auto position = +[](dj::audio::Deck* deck) { return deck->getPosition(); };
  ASSERT_TRUE(waitFor([&] { return deckValue(1, position) > 1.0; }));
  ASSERT_TRUE(click(centreOf(syncB)));
  const auto bpm = +[](dj::audio::Deck* deck) { return deck->getCurrentBpm(); };
  EXPECT_TRUE(waitFor([&] { return std::fabs(deckValue(1, bpm) - deckValue(0, bpm)) < 0.05; }))
      << deckValue(1, bpm) << " against " << deckValue(0, bpm);
  EXPECT_TRUE(waitFor([&] { return syncB->isChecked(); }));
  EXPECT_LT(phaseApart(), 0.05);
  shoot("4-synced");

  // 5. Crossfade from A to B with the keys.
  auto* crossfader = element<dj::view::crossfader_slider>();
  ASSERT_NE(crossfader, nullptr);
  QStringList left, right;
  for (int i = 0; i < 16; ++i) left << "Ctrl+Left", right << "Ctrl+Right";
  m_input.keyClicks(left);
  ASSERT_TRUE(m_input.play(kWaitMs));
  EXPECT_TRUE(waitFor([&] { return crossfader->value() == crossfader->minimum(); }));
  m_input.keyClicks(right);
  ASSERT_TRUE(m_input.play(kWaitMs));
  EXPECT_TRUE(waitFor([&] { return crossfader->value() == crossfader->maximum(); }));
  shoot("5-crossfaded");

  // 6. EQ: the LOW caption under deck B's knobs kills its band.
  auto* killLow = element<dj::view::kill_low_deck2>();
  ASSERT_NE(killLow, nullptr);
  ASSERT_TRUE(click(centreOf(killLow)));
  EXPECT_TRUE(waitFor([&] { return killLow->isChecked(); }));
  shoot("6-low-killed");

  // 7. An effect: the first slot's name on deck B's bank switches it on.
  auto* effect = element<dj::view::effect1_button_deck2>();
  ASSERT_NE(effect, nullptr);
  ASSERT_TRUE(click(centreOf(effect)));
  EXPECT_TRUE(waitFor([&] { return effect->isChecked(); })) << effect->text().toStdString();
  shoot("7-effect-on");

  // 8. A pad: deck A's letter, "Sampler" from its menu, then a pad's play.
  auto* letter = element<dj::view::change_panel_deck1>();
  ASSERT_NE(letter, nullptr);
  QStringList panels;
  ASSERT_NO_FATAL_FAILURE(takeSecondItem(centreOf(letter), Qt::LeftButton, "8-deck-menu", &panels));
  EXPECT_EQ(panels.value(1), "&Sampler") << panels.join(", ").toStdString();
  // The four pads in the deck's place, with the factory sounds.
  EXPECT_TRUE(waitFor([&] {
    return element<dj::view::sample1_play_deck1>() && element<dj::view::sample2_play_deck1>() &&
           element<dj::view::sample3_play_deck1>() && element<dj::view::sample4_play_deck1>();
  }));
  shoot("8-sampler");

  // 9. Record: REC, then REC again; a WAV under Records/Mix.
  auto* rec = element<dj::view::record_button>();
  ASSERT_NE(rec, nullptr);
  ASSERT_TRUE(click(centreOf(rec)));
  ASSERT_TRUE(waitFor([&] { return rec->isChecked(); }));
  // The status line's clock, once what the start had to say (a refused
  // real-time priority, the MIDI alarm) has had its time.
  dj::view::textzone_view* status = nullptr;
  for (auto* zone : m_window->findChildren<dj::view::textzone_view*>())
    if (zone->is_present(dj::view::textzone_view::Alert)) status = zone;
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(waitFor([&] { return status->alert_text().startsWith("Recording... "); }))
      << status->alert_text().toStdString();
  shoot("9-recording");
  const QDir mixes(dj::common::records_folder() + "/Mix");
  ASSERT_TRUE(waitFor([&] {
    const QFileInfoList files = mixes.entryInfoList({"*.wav"}, QDir::Files);
    return !files.isEmpty() && files.first().size() > 100000;
  }));
  ASSERT_TRUE(click(centreOf(rec)));
  EXPECT_TRUE(waitFor([&] { return !rec->isChecked(); }));
  // The line says which file the recording went to.
  const QString recorded = mixes.entryList({"*.wav"}, QDir::Files).value(0);
  EXPECT_TRUE(waitFor([&] {
    return status->alert_text() == QString("Recording ended: saved as \"%1\".").arg(recorded);
  })) << status->alert_text().toStdString();
  shoot("9-recording-saved");

  // 10. Quit with the cross: the box says decks are playing; Ok quits.
  auto* close = element<dj::view::close_button>();
  ASSERT_NE(close, nullptr);
  dj::test::clearAnsweredBoxes();
  m_input.moveTo(centreOf(close)).press().release();
  m_input.start();
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(kWaitMs);
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
  EXPECT_TRUE(dj::test::answeredBoxes()[0].contains("Decks are playing"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FirstMix, ::testing::Values(QSize(1920, 1080), QSize(1024, 600)),
    [](const ::testing::TestParamInfo<QSize>& info) {
      return QStringLiteral("%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString();
    });

}  // namespace
