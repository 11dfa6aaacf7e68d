// A real deck playing through the engine's master output on a private JACK
// dummy server, in real time, and what the DJ is told when that server goes
// away under it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTest>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/logfile.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/audio/engine/jackrouting.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

using test::inEngine;

// Watches the master output on the mixing thread: how much it played and
// the longest run of silence once the tone had begun.
struct Watch {
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> sounding{0};  // frames since the tone began
  std::atomic<int64_t> longestGap{0};
  int64_t gap = 0;  // mixing thread only
  int channels = 2;

  static void dsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
    auto* w = static_cast<Watch*>(user);
    const int64_t n = int64_t(length / 4) / w->channels;
    for (int64_t f = 0; f < n; ++f) {
      const float level = std::fabs(buffer[f * w->channels]);
      const bool quiet = level < 1e-3f;
      // Counted from where the tone is well under way, past the start's fade.
      if (w->sounding.load(std::memory_order_relaxed) == 0 && level < 0.05f) continue;
      w->sounding.fetch_add(1, std::memory_order_relaxed);
      w->gap = quiet ? w->gap + 1 : 0;
      if (w->gap > w->longestGap.load(std::memory_order_relaxed))
        w->longestGap.store(w->gap, std::memory_order_relaxed);
    }
    w->frames.fetch_add(n, std::memory_order_relaxed);
  }
};

TEST(DeckOnJack, PlaysTwoSecondsWithoutAGap) {
  test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(snd::bindLinkedModules());

  // The server becomes the output; the routing is its default one.
  ASSERT_FALSE(test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
  QVector<AudioElement> list;
  AudioRouting::readRouting(list, false);
  list.clear();

  const int rate = 48000;
  const QString track = QDir(test::homeDir()).filePath("tone.wav");
  ASSERT_TRUE(test::writeFloatWav(track, test::makeSound(rate, 2, 10 * rate, [](int64_t f, int) {
                                    return 0.5f *
                                           float(std::sin(2.0 * M_PI * 440.0 * double(f) / rate));
                                  })));

  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  BassControl* engine = BassControl::instance();
  Watch watch;
  bool loaded = false;
  uint32_t dsp = 0;
  uint32_t master = 0;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    for (AudioMixer* output : engine->outputs()) {
      if (output->outputType() != 0 || master) continue;
      master = output->stream();
      watch.channels = output->outChannels();
    }
    if (master) {
      dsp = snd::core().channelSetDSP(master, &Watch::dsp, &watch, -20000);
    }
    loaded = engine->deckAt(0)->OpenStream(track, AUDIOTrackInfo());
  });
  ASSERT_NE(master, 0u) << "no master output on the server";
  ASSERT_TRUE(loaded);

  control_value autoValue;
  autoValue.kind = CV_auto;
  autoValue.valid = true;
  inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, autoValue); });
  QElapsedTimer wall;
  wall.start();
  while (wall.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  bool playing = false;
  inEngine(engine, [&] {
    playing = engine->deckAt(0)->isPlaying();
    snd::core().channelRemoveDSP(master, dsp);
  });

  EXPECT_TRUE(playing);
  EXPECT_GT(watch.frames.load(), int64_t(1.5 * rate));
  EXPECT_GT(watch.sounding.load(), int64_t(1.5 * rate));
  // A 440 Hz tone is never quiet for more than a few samples.
  EXPECT_LT(watch.longestGap.load(), 8);

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
  AudioRouting::clear();
  snd::unbindModules();
}

// The errors the engine sends, as the status line gets them (from the
// engine's thread).
class SentErrors {
 public:
  explicit SentErrors(BassControl* engine) {
    QObject::connect(
        engine, &BassControl::send_error, &m_receiver,
        [this](DJErrorEnum category, int, QVariant value) {
          std::lock_guard lock(m_mutex);
          m_sent.push_back({category, value.value<UIDJError>().message});
        },
        Qt::DirectConnection);
  }
  // The messages of one category that hold `part`, oldest first, one a line.
  std::string of(DJErrorEnum category, const QString& part = QString()) {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const auto& [c, message] : m_sent) {
      if (c == category && message.contains(part)) out << message;
    }
    return out.join('\n').toStdString();
  }

 private:
  QObject m_receiver;
  std::mutex m_mutex;
  std::vector<std::pair<DJErrorEnum, QString>> m_sent;
};

// The server goes away while a deck plays on it: the tick that sees it
// pauses the deck where it was (no lit play button over a clock that
// stands), says what happened and what to do, on the notice queue and in
// the log, and keeps the line saying it; the engine runs on, and a play
// before the sound is back is told that nothing can be heard.
TEST(DeckOnJack, AServerThatGoesAwayPausesTheDeckAndSaysWhatToDo) {
  test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(snd::bindLinkedModules());
  ASSERT_FALSE(test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";
  const QString logFolder = QDir(test::homeDir()).filePath("server-loss-log");
  ASSERT_TRUE(QDir().mkpath(logFolder));
  installLogFile(logFolder);

  const int rate = 48000;
  const QString track = QDir(test::homeDir()).filePath("loss-tone.wav");
  ASSERT_TRUE(test::writeFloatWav(track, test::makeSound(rate, 2, 30 * rate, [](int64_t f, int) {
                                    return 0.5f *
                                           float(std::sin(2.0 * M_PI * 440.0 * double(f) / rate));
                                  })));
  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  BassControl* engine = BassControl::instance();
  SentErrors sent(engine);
  bool loaded = false;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    loaded = engine->deckAt(0)->OpenStream(track, AUDIOTrackInfo());
  });
  ASSERT_TRUE(loaded);
  control_value autoValue;
  autoValue.kind = CV_auto;
  autoValue.valid = true;
  inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, autoValue); });
  const auto position = [&] {
    double seconds = 0.0;
    inEngine(engine, [&] { seconds = engine->deckAt(0)->getPosition(); });
    return seconds;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return position() > 0.2; }, 10000))
      << "the deck does not play on the server";

  server.stop();
  ASSERT_TRUE(QTest::qWaitFor([] { return !snd::lowlatency().isStarted(); }, 10000))
      << "the device did not see the server go";
  // The engine's own timer ticks too; a tick by hand makes sure one ran.
  inEngine(engine, [&] { engine->onMonitorTimer(); });
  bool playing = true;
  inEngine(engine, [&] { playing = engine->deckAt(0)->isPlaying(); });
  EXPECT_FALSE(playing) << "the deck still shows it plays over a server that went away";
  const double stoppedAt = position();
  EXPECT_GT(stoppedAt, 0.2) << "the deck did not stay where it was";

  const QString notice = QStringLiteral(
                             "Sound lost: the JACK server \"%1\" stopped. Start it again, then "
                             "press Ok in Settings > audio. The decks that played are paused "
                             "where they were.")
                             .arg(QString::fromStdString(server.name()));
  const QString alert = QStringLiteral(
                            "No sound: the JACK server \"%1\" stopped. Start it again, then "
                            "press Ok in Settings > audio.")
                            .arg(QString::fromStdString(server.name()));
  EXPECT_EQ(sent.of(DJERROR_NOTICE), notice.toStdString());
  EXPECT_EQ(sent.of(DJERROR_AUDIO_DEVICE, "No sound"), alert.toStdString());

  // The engine runs on and says it once.
  for (int i = 0; i < 5; ++i) inEngine(engine, [&] { engine->onMonitorTimer(); });
  EXPECT_EQ(sent.of(DJERROR_NOTICE), notice.toStdString());
  EXPECT_EQ(position(), stoppedAt);

  // Played again before the sound is back: the line says so again.
  inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, autoValue); });
  EXPECT_EQ(sent.of(DJERROR_AUDIO_DEVICE, "No sound"), (alert + '\n' + alert).toStdString());

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
  AudioRouting::clear();
  snd::unbindModules();
  removeLogFile();
  QFile log(LogFile::fileName(logFolder));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(notice)) << "the log has no line of it";
}

}  // namespace
}  // namespace dj::audio
