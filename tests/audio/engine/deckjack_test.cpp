// A real deck playing through the engine's master output on a private JACK
// dummy server, in real time, and what the DJ is told when that server goes
// away under it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/logfile.h"
#include "app/settingsmanager.h"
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

// The server is the default output.
using DeckOnJack = test::OnJackServer;

TEST_F(DeckOnJack, PlaysTwoSecondsWithoutAGap) {
  // The routing is the server's default one.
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

// A log file for one case, in a folder of its own; what it holds once
// removed.
QString installCaseLog(const QString& name) {
  const QString folder = QDir(test::homeDir()).filePath(name);
  QDir().mkpath(folder);
  installLogFile(folder);
  return folder;
}
QString removeCaseLog(const QString& folder) {
  removeLogFile();
  QFile log(LogFile::fileName(folder));
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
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
TEST_F(DeckOnJack, AServerThatGoesAwayPausesTheDeckAndSaysWhatToDo) {
  const QString logFolder = installCaseLog("server-loss-log");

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
  // (The test's server runs its clients without real time, which is said
  // too.)
  EXPECT_EQ(sent.of(DJERROR_NOTICE, "Sound lost"), notice.toStdString());
  EXPECT_EQ(sent.of(DJERROR_AUDIO_DEVICE, "No sound"), alert.toStdString());

  // The engine runs on and says it once.
  for (int i = 0; i < 5; ++i) inEngine(engine, [&] { engine->onMonitorTimer(); });
  EXPECT_EQ(sent.of(DJERROR_NOTICE, "Sound lost"), notice.toStdString());
  EXPECT_EQ(position(), stoppedAt);

  // Played again before the sound is back: the line says so again.
  inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, autoValue); });
  EXPECT_EQ(sent.of(DJERROR_AUDIO_DEVICE, "No sound"), (alert + '\n' + alert).toStdString());

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
  AudioRouting::clear();
  snd::unbindModules();
  EXPECT_TRUE(removeCaseLog(logFolder).contains(notice)) << "the log has no line of it";
}

// The server dies during a cycle stalled in the master (5 s, longer than
// every wait): the tick says the sound was lost at once, and the lost
// client is closed on a later tick, once the cycle has left it (closing it
// earlier cancelled the cycle wherever it was). The cycle ends by itself,
// and the outputs' close finds nothing of it left inside.
TEST_F(DeckOnJack, AServerLostDuringAStalledCycleIsSaidAndTheCycleEndsByItself) {
  using namespace std::chrono_literals;
  BassControl* engine = BassControl::instance();
  SentErrors sent(engine);
  test::LateHook late;
  late.spin = 5000ms;
  uint32_t master = 0;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    for (AudioMixer* output : engine->outputs()) {
      if (output->outputType() == 0 && !master) master = output->stream();
    }
    if (master) snd::core().channelSetDSP(master, &test::LateHook::proc, &late, 0);
  });
  ASSERT_NE(master, 0u) << "no master output on the server";
  // However the case ends, the hook is not called once it is gone.
  const auto gone = qScopeGuard([&] {
    BassControl::deleteInstance();
    (void)QTest::qWaitFor([&] { return !late.inside.load() || late.ended.load(); }, 10000);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return late.inside.load(); }, 10000));
  ASSERT_TRUE(server.crash());
  ASSERT_TRUE(QTest::qWaitFor([] { return !snd::lowlatency().isStarted(); }, 10000))
      << "the device did not see the server go";
  inEngine(engine, [&] { engine->onMonitorTimer(); });
  EXPECT_NE(sent.of(DJERROR_NOTICE, "Sound lost"), "") << "the loss was not said";
  // The ticks go on, as the engine's timer gives them.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        inEngine(engine, [&] { engine->onMonitorTimer(); });
        return late.ended.load();
      },
      10000))
      << "the stalled cycle never ended: the lost client was closed under it";
  // The hook's end is not yet the cycle's: the rest of the cycle follows.
  EXPECT_TRUE(QTest::qWaitFor([] { return snd::lowlatency().cycleInside() == 0; }, 10000))
      << "the cycle never left the client";
  const test::KeptBlockLog kept;
  BassControl::deleteInstance();
  EXPECT_EQ(kept.lines(), 0) << "a cycle was left inside at the outputs' close";
  AudioRouting::clear();
  snd::unbindModules();
}

// The recorder's states the engine sends (REC lights on 1, goes out on 0).
class SentRecordStates {
 public:
  explicit SentRecordStates(BassControl* engine) {
    QObject::connect(
        engine, &BassControl::send_audio_property_changed, &m_receiver,
        [this](AUDIOEnum property, int, QVariant value) {
          if (property != AUDIO_RECORDER_STATE) return;
          std::lock_guard lock(m_mutex);
          m_sent.push_back(value.value<AudioRecord>());
        },
        Qt::DirectConnection);
  }
  std::vector<AudioRecord> sent() {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  // The last state sent for a file (not the outputs' own reports).
  int last() {
    std::lock_guard lock(m_mutex);
    for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it)
      if (!it->path.isEmpty()) return it->recording;
    return -1;
  }

 private:
  QObject m_receiver;
  std::mutex m_mutex;
  std::vector<AudioRecord> m_sent;
};

// A recording on the server: stopped by REC it says where its file went;
// the server going away under the next one ends it there and then (REC out,
// the file closed with what was played, the loss's notice naming it), and
// REC while the sound is lost is refused without leaving a file.
TEST_F(DeckOnJack, ARecordingSaysWhereItWentAndEndsWithTheServer) {
  const QString logFolder = installCaseLog("record-loss-log");
  const QString folder = QDir(test::homeDir()).filePath("jack-records");
  ASSERT_TRUE(QDir().mkpath(folder));
  settings_manager::instance()->setValue(Settings_Audio, "record-directory", folder);
  settings_manager::instance()->setValue(Settings_Audio, "record-format", "0");
  settings_manager::instance()->setValue(Settings_Audio, "record-filename", "rec.wav");

  BassControl* engine = BassControl::instance();
  SentErrors sent(engine);
  SentRecordStates states(engine);
  inEngine(engine, [&] { engine->receivePerformRealInit(); });
  control_value press;
  press.kind = CV_auto;
  press.valid = true;
  const auto files = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
  const auto fileBytes = [&](const QString& name) { return QFileInfo(folder + "/" + name).size(); };
  constexpr qint64 kSecondBytes = 48000 * 2 * 4;

  // Stopped by REC: the line and the log say where it went.
  inEngine(engine, [&] { engine->received_ui_action(UI_record, 0, press); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return states.last() == 1; }, 10000)) << "REC did not light";
  ASSERT_EQ(files().size(), 1);
  const QString first = files().front();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(first) > 58 + kSecondBytes / 4; }, 10000));
  inEngine(engine, [&] { engine->received_ui_action(UI_record, 0, press); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return states.last() == 0; }, 10000)) << "REC stayed lit";
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !sent.of(DJERROR_NOTICE, "Recording").empty(); }, 10000));
  EXPECT_EQ(sent.of(DJERROR_NOTICE, "Recording"),
            QStringLiteral("Recording ended: saved as \"%1\".").arg(first).toStdString());

  // The server goes away while recording.
  inEngine(engine, [&] { engine->received_ui_action(UI_record, 0, press); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return states.last() == 1; }, 10000));
  ASSERT_EQ(files().size(), 2);
  const QString second = files().at(files().at(0) == first ? 1 : 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(second) > 58 + kSecondBytes / 4; }, 10000));
  server.stop();
  ASSERT_TRUE(QTest::qWaitFor([] { return !snd::lowlatency().isStarted(); }, 10000))
      << "the device did not see the server go";
  inEngine(engine, [&] { engine->onMonitorTimer(); });
  bool recording = true;
  inEngine(engine, [&] { recording = engine->recorder()->isThreadRunning(); });
  EXPECT_FALSE(recording) << "the recording goes on over a server that went away";
  EXPECT_TRUE(QTest::qWaitFor([&] { return states.last() == 0; }, 10000))
      << "REC stays lit while the sound is lost";
  const QString notice =
      QStringLiteral(
          "Sound lost: the JACK server \"%1\" stopped. Start it again, then press Ok in Settings > "
          "audio. The recording ended with it: \"%2\" keeps what was played until then.")
          .arg(QString::fromStdString(server.name()), second);
  EXPECT_EQ(sent.of(DJERROR_NOTICE, "Sound lost"), notice.toStdString());
  // Said once: no second notice for the same file.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(sent.of(DJERROR_NOTICE, second), notice.toStdString());

  // The file is closed and whole, once the writer that finishes it in the
  // background is done: its header counts what it holds.
  const auto read = [&] {
    QFile wav(folder + "/" + second);
    return wav.open(QIODevice::ReadOnly) ? wav.readAll() : QByteArray();
  };
  const auto whole = [](const QByteArray& b) {
    return b.size() > 58 &&
           qFromLittleEndian<quint32>(b.constData() + 54) == quint32(b.size() - 58);
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return whole(read()); }, 10000)) << "the file was not finished";
  const QByteArray bytes = read();
  ASSERT_GT(bytes.size(), 58 + kSecondBytes / 4);
  ASSERT_TRUE(bytes.startsWith("RIFF"));
  EXPECT_EQ(bytes.mid(50, 4), "data");
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 54), quint32(bytes.size() - 58));

  // REC while the sound is lost, pressed twice: refused each time, and no
  // file (it used to start one that held a header only).
  const size_t statesBefore = states.sent().size();
  for (int n = 0; n < 2; ++n) {
    inEngine(engine, [&] { engine->received_ui_action(UI_record, 0, press); });
    inEngine(engine, [&] { recording = engine->recorder()->isThreadRunning(); });
  }
  EXPECT_FALSE(recording);
  EXPECT_EQ(files().size(), 2) << files().join(", ").toStdString();
  EXPECT_EQ(states.sent().size(), statesBefore);
  const QString refusal = QStringLiteral(
                              "Cannot record: the JACK server \"%1\" stopped. Start it again, "
                              "then press Ok in Settings > audio.")
                              .arg(QString::fromStdString(server.name()));
  EXPECT_EQ(sent.of(DJERROR_RECORDING, "Cannot record"), (refusal + '\n' + refusal).toStdString());

  BassControl::deleteInstance();
  AudioRouting::clear();
  snd::unbindModules();
  const QString logged = removeCaseLog(logFolder);
  EXPECT_TRUE(logged.contains("Recording ended: saved as " + folder + "/" + first)) << "no path";
  EXPECT_TRUE(logged.contains(notice)) << "the log has no line of the loss's notice";
  EXPECT_TRUE(logged.contains(folder + "/" + second)) << "the log does not name the path";
  EXPECT_TRUE(logged.contains("Cannot record: the JACK server")) << "the refusal is not logged";
}

// The server stops answering without going away (the machine stalled, the
// server is slow to restart its card after a resume) while a deck plays and
// the mix is recorded. A stall of a second or so is waited out: nothing is
// said, the deck plays on and the recording goes on. A freeze that lasts is
// said as a loss (the deck paused, the recording ended with what it had),
// and taken back by itself once the server runs again: the alert goes, the
// outputs count as open again, and the deck stays paused until the DJ
// plays it, when it is heard again.
TEST_F(DeckOnJack, AStalledServerIsWaitedOutAndAFrozenOneTakenBackAtTheThaw) {
  using namespace std::chrono_literals;
  const QString folder = QDir(test::homeDir()).filePath("freeze-records");
  ASSERT_TRUE(QDir().mkpath(folder));
  settings_manager::instance()->setValue(Settings_Audio, "record-directory", folder);
  settings_manager::instance()->setValue(Settings_Audio, "record-format", "0");
  settings_manager::instance()->setValue(Settings_Audio, "record-filename", "rec.wav");
  const int rate = 48000;
  const QString track = QDir(test::homeDir()).filePath("freeze-tone.wav");
  ASSERT_TRUE(test::writeFloatWav(track, test::makeSound(rate, 2, 60 * rate, [](int64_t f, int) {
                                    return 0.5f *
                                           float(std::sin(2.0 * M_PI * 440.0 * double(f) / rate));
                                  })));
  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  Watch watch;  // outlives the engine, whose master it watches
  const auto done = qScopeGuard([] {
    BassControl::deleteInstance();
    BassControl::setDeckFactory({});
  });
  BassControl* engine = BassControl::instance();
  SentErrors sent(engine);
  SentRecordStates states(engine);
  bool loaded = false;
  uint32_t master = 0;
  uint32_t dsp = 0;
  QSharedPointer<AudioDevice> device;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    for (AudioMixer* output : engine->outputs()) {
      if (output->outputType() != 0 || master) continue;
      master = output->stream();
      device = output->entry().device;
      watch.channels = output->outChannels();
    }
    if (master) dsp = snd::core().channelSetDSP(master, &Watch::dsp, &watch, -20000);
    loaded = engine->deckAt(0)->OpenStream(track, AUDIOTrackInfo());
  });
  ASSERT_NE(master, 0u) << "no master output on the server";
  ASSERT_TRUE(loaded);
  control_value press;
  press.kind = CV_auto;
  press.valid = true;
  const auto playing = [&] {
    bool is = false;
    inEngine(engine, [&] { is = engine->deckAt(0)->isPlaying(); });
    return is;
  };
  const auto recording = [&] {
    bool is = false;
    inEngine(engine, [&] { is = engine->recorder()->isThreadRunning(); });
    return is;
  };
  const auto openOnJack = [&] {
    bool open = false;
    inEngine(engine, [&] { open = AudioRouting::isOpenOutput(*device); });
    return open;
  };
  const auto heard = [&] {
    const int64_t before = watch.frames.load();
    return QTest::qWaitFor([&] { return watch.frames.load() > before + rate / 4; }, 10000);
  };
  inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, press); });
  inEngine(engine, [&] { engine->received_ui_action(UI_record, 0, press); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return states.last() == 1; }, 10000)) << "REC did not light";
  const QStringList files = QDir(folder).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  const QString file = folder + "/" + files.front();
  ASSERT_TRUE(heard()) << "the deck is not heard on the server";

  // A stall of 1.3 s, with the engine's ticks going on.
  {
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    test::Thaw thaw(server.pid(), 1300ms);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 1300) QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    thaw.now();
    EXPECT_TRUE(heard()) << "the deck is not heard after the stall";
    inEngine(engine, [&] { engine->onMonitorTimer(); });
    EXPECT_EQ(sent.of(DJERROR_NOTICE, "Sound lost"), "") << "the stall was said as a loss";
    EXPECT_EQ(sent.of(DJERROR_AUDIO_DEVICE, "No sound"), "");
    EXPECT_TRUE(playing()) << "the stall paused the deck";
    EXPECT_TRUE(recording()) << "the stall ended the recording";
    EXPECT_TRUE(openOnJack());
  }

  // A freeze of 6 s: said after its bound, taken back at the thaw.
  const qint64 beforeFreeze = QFileInfo(file).size();
  {
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    test::Thaw thaw(server.pid(), 20s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sent.of(DJERROR_NOTICE, "Sound lost").empty(); },
                                15000))
        << "the freeze is never said";
    const QString name = QString::fromStdString(server.name());
    const QString what = QStringLiteral(
                             "the JACK server \"%1\" stopped answering. The sound comes back by "
                             "itself once it runs again.")
                             .arg(name);
    EXPECT_EQ(sent.of(DJERROR_NOTICE, "Sound lost"),
              (QStringLiteral("Sound lost: ") + what +
               QStringLiteral(" The decks that played are paused where they were. The recording "
                              "ended with it: \"%1\" keeps what was played until then.")
                   .arg(files.front()))
                  .toStdString());
    EXPECT_EQ(sent.of(DJERROR_AUDIO_DEVICE, "No sound"), ("No sound: " + what).toStdString());
    EXPECT_FALSE(playing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return states.last() == 0; }, 10000)) << "REC stays lit";
    EXPECT_FALSE(openOnJack());
    thaw.now();
  }
  EXPECT_TRUE(QTest::qWaitFor(openOnJack, 10000)) << "the outputs are not taken back at the thaw";
  // The recording holds what came before the freeze, and is finished.
  const auto whole = [&] {
    QFile wav(file);
    const QByteArray b = wav.open(QIODevice::ReadOnly) ? wav.readAll() : QByteArray();
    return b.size() > 58 &&
           qFromLittleEndian<quint32>(b.constData() + 54) == quint32(b.size() - 58);
  };
  EXPECT_TRUE(QTest::qWaitFor(whole, 10000)) << "the recording was not finished";
  EXPECT_GE(QFileInfo(file).size(), beforeFreeze);
  EXPECT_FALSE(playing()) << "the deck burst in at the thaw";
  inEngine(engine, [&] { engine->received_ui_action(UI_play, 1, press); });
  EXPECT_TRUE(playing());
  EXPECT_TRUE(heard()) << "the deck is not heard after the thaw";
  const std::string alerts = sent.of(DJERROR_AUDIO_DEVICE, "No sound");
  EXPECT_EQ(std::count(alerts.begin(), alerts.end(), '\n'), 0)
      << "a play after the thaw is still told there is no sound:\n"
      << alerts;
  inEngine(engine, [&] { snd::core().channelRemoveDSP(master, dsp); });
}

}  // namespace
}  // namespace dj::audio
