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
#include <QImage>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/maincontroller.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "browser/models/browsermodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/tracklistview.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/resizableskinview.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "skin/controls/catalogue/buttons.h"
#include "skin/controls/catalogue/songposviews.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/dropzoneview.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

namespace dj::test {

// Listens to the program's master output through a JACK client of its own
// and tells the tone it hears: the rate of upward zero crossings of the
// left channel over a quarter of a second, once the signal is loud enough.
class JackEar {
 public:
  ~JackEar() { close(); }

  bool open(std::string* why) {
    jack_status_t status{};
    m_client = jack_client_open("orvato-test-ear", JackNoStartServer, &status);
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

    ASSERT_TRUE(m_ear.open(&why)) << why;
    ASSERT_TRUE(waitFor([&] { return m_ear.connectToProgram(); })) << "no master output on JACK";
  }

  void TearDown() override {
    m_ear.close();
    delete m_controller;
    m_controller = nullptr;
    QThreadPool::globalInstance()->waitForDone();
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
  ASSERT_TRUE(waitFor([&] { return zone->deck_playing(); }, 15000))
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
  ASSERT_TRUE(waitFor([&] { return showsTitle("Tone 440"); }, 15000))
      << deck1Title().toStdString() << " sent " << m_sent.join(",").toStdString() << " zone "
      << describe(QRect(zone->mapToGlobal(QPoint()), zone->size())) << " row "
      << tableRow(m_tone440).row() << " " << (saveScreenshot("endtoend-failure", *m_window).toStdString());
  ASSERT_TRUE(waitFor([&] { return overview->grab().toImage() != emptyOverview; }));

  ASSERT_TRUE(click(centreOf(deck1Play())));
  ASSERT_TRUE(waitFor([&] { return m_ear.hears(440.0); })) << m_ear.frequency();
  EXPECT_FALSE(saveScreenshot("main-window-loaded", *m_window).isEmpty());
}

}  // namespace dj::test
