// Automix, "mix" and "automix_prepare_next" with fake decks and a fake
// library queue, the crossfade timed on a manual clock.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <memory>

#include "app/enginetimer.h"
#include "enginetest.h"
#include "tests/support/qtprinters.h"

namespace dj::audio {
namespace {

// A library whose automix queue is a list of files, played once in order.
class FakeLibrary : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool requestAnalysis, int deck,
                                   int) override {
    if (requestAnalysis) analysed << QString("%1 %2").arg(QFileInfo(path).fileName()).arg(deck);
    return record(path);
  }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
  AUDIOTrackInfo startAutomix(int) override {
    position = 0;
    return noPlaylist || queue.isEmpty() ? AUDIOTrackInfo{} : record(queue.first());
  }
  AUDIOTrackInfo nextAutomixTrack() override {
    ++asked;
    return ++position < queue.size() ? record(queue.at(position)) : AUDIOTrackInfo{};
  }
  int automixQueueSize() override { return queue.size(); }
  int playlistTrackCount(int) override { return playlistCount < 0 ? queue.size() : playlistCount; }

  static AUDIOTrackInfo record(const QString& path) {
    AUDIOTrackInfo info;
    info.media.path = path;
    return info;
  }

  QStringList queue;
  int position = 0;
  int asked = 0;
  int playlistCount = -1;  // -1: as many as the queue holds
  bool noPlaylist = false;
  QStringList analysed;
};

class AutomixTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The engine's clock is the manual one that drives its timers.
    BassControl::MonitorSources sources;
    sources.timerTicks = false;
    sources.cpuTimes = [] { return platform::CpuTimes{}; };
    sources.batteryPercent = [] { return 100.0f; };
    sources.secondsSinceStart = [this] { return clock.now(); };
    BassControl::setMonitorSources(sources);
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      files << f.fileName();
    }
    start();
    engine->setLibraryLink(&library);
    inEngine([&] {
      for (FakeDeck* d : decks) {
        d->opens = true;
        d->calls.clear();
      }
    });
  }

  void act(UIActionEnum action, int channel, const QString& text = {}, QVariant payload = {},
           int kind = CV_auto) {
    control_value v;
    v.kind = kind;
    v.text = text;
    v.payload = std::move(payload);
    inEngine([&] { engine->received_ui_action(action, channel, v); });
  }
  void setFade(int seconds) {
    act(UI_automix_config, 0, {}, QVariant::fromValue(AutomixOptions{0, seconds}));
  }
  void warning() {
    inEngine([&] { engine->recieved_audio_property_changed(AUDIO_END_WARNING, 0, 0); });
  }
  void trackEnded(int n) {
    inEngine([&] { engine->recieved_audio_property_changed(AUDIO_END_OF_TRACK, 0, n); });
  }
  void advanceTo(double seconds) {
    inEngine([&] { clock.advanceTo(seconds); });
  }
  // The crossfader positions sent since `from` signals were recorded.
  std::vector<double> crossfader(std::size_t from = 0) {
    std::vector<double> out;
    inEngine([&] {
      for (std::size_t i = from; i < sent.size(); ++i) {
        if (sent[i].signal == 0 && sent[i].id == AUDIO_CROSSFADER)
          out.push_back(sent[i].value.value<AudioProp>().value);
      }
    });
    return out;
  }
  std::vector<int> automixStates() {
    std::vector<int> out;
    inEngine([&] {
      for (const Sent& s : of(0, AUDIO_AUTOMIX_STATE)) out.push_back(s.value.toInt());
    });
    return out;
  }
  std::vector<QString> errors() {
    std::vector<QString> out;
    inEngine([&] {
      for (const Sent& s : of(3)) {
        const auto e = s.value.value<UIDJError>();
        out.push_back(QString("%1 %2 %3").arg(s.id).arg(e.code).arg(e.message));
      }
    });
    return out;
  }
  std::size_t mark() {
    std::size_t n = 0;
    inEngine([&] { n = sent.size(); });
    return n;
  }
  QStringList callsOf(int n) {
    QStringList out;
    inEngine([&] { out = deck(n)->calls; });
    return out;
  }
  void clearCalls() {
    inEngine([&] {
      for (FakeDeck* d : decks) d->calls.clear();
    });
  }
  // The decks' tracks open on the engine's loader, as real decks' do.
  void openOnTheLoader() {
    inEngine([&] {
      for (FakeDeck* d : decks) d->prepares = true;
    });
  }
  // Waits, without a time of its own, for what the engine thread sees;
  // false only when it never came.
  bool waitFor(const std::function<bool()>& state) {
    const QDeadlineTimer patience(30000);
    bool reached = false;
    while (!reached && !patience.hasExpired()) inEngine([&] { reached = state(); });
    return reached;
  }
  bool loadsDone() {
    return waitFor([&] { return !engine->loadsPending(); });
  }
  // Starts automix over a, b, c with deck 1 playing a and deck 2 holding b.
  void startOnThree() {
    library.queue = {files[0], files[1], files[2]};
    act(UI_automix, 0);
    ASSERT_EQ(automixStates(), std::vector<int>{1});
  }

  common::ManualTimerClock clock;
  QTemporaryDir dir;
  QStringList files;
  FakeLibrary library;
};

// Automix's tracks open on the engine's loader: while the first one opens,
// a crossfader move is answered (and switches automix off, the fader left
// where it was put); once the track is in, the deck plays it and the other
// deck gets the next one, as they would have with the move sent after.
TEST_F(AutomixTest, TracksOpenOnTheLoaderAndTheCrossfaderIsAnsweredMeanwhile) {
  library.queue = {files[0], files[1], files[2]};
  inEngine([&] {
    for (FakeDeck* d : decks) d->prepares = true;
  });
  deck(1)->shutGate();
  act(UI_automix, 0);
  const QDeadlineTimer patience(30000);
  while (deck(1)->preparing.load() == 0 && !patience.hasExpired()) QThread::yieldCurrentThread();
  ASSERT_EQ(deck(1)->preparing.load(), 1);

  const std::size_t before = mark();
  control_value right;
  right.kind = CV_set;
  right.value = 32766;
  inEngine([&] { engine->received_ui_action(UI_crossfader, 0, right); });
  EXPECT_EQ(crossfader(before), std::vector<double>{100.0}) << "answered while the track opens";
  EXPECT_TRUE(callsOf(1).isEmpty());
  EXPECT_EQ(automixStates(), (std::vector<int>{1, 0}));

  deck(1)->openGate();
  bool played = false;
  QStringList other;
  while (!(played && !other.isEmpty()) && !patience.hasExpired()) {
    inEngine([&] {
      played = deck(1)->playing;
      other = deck(2)->calls;
    });
  }
  EXPECT_EQ(callsOf(1), (QStringList{"OpenStream a.mp3 0", "play"}));
  EXPECT_EQ(other, (QStringList{"OpenStream b.mp3 0"}));
  EXPECT_EQ(crossfader(before), std::vector<double>{100.0}) << "the fader stays where it was put";
}

// A short track warns, and may even end, while the next one is still
// opening on the other deck, which holds its previous track until then.
// The warning and the end wait for the open: the old track is never
// started; once the next one is in it plays, the fade moves to it, and the
// deck that played out gets the track after it.
TEST_F(AutomixTest, AWarningWhileTheNextTrackOpensWaitsForItAndNeverStartsTheOldOne) {
  library.queue = {files[0], files[1], files[2], files[3]};
  openOnTheLoader();
  act(UI_automix, 0);
  ASSERT_TRUE(loadsDone());
  advanceTo(10.0);
  warning();
  advanceTo(15.0);
  ASSERT_TRUE(deck(2)->playing);
  ASSERT_EQ(engine->parameter(BassControl::Crossfader).current, 100.0);

  // Deck 1 plays out and opens c, holding a meanwhile.
  clearCalls();
  deck(1)->shutGate();
  trackEnded(1);
  ASSERT_TRUE(deck(1)->loaded);
  // b is short: its warning and its end come before c is in.
  warning();
  trackEnded(2);
  EXPECT_TRUE(callsOf(1).isEmpty()) << "the old track is started";
  EXPECT_TRUE(callsOf(2).isEmpty());
  EXPECT_FALSE(engine->crossfadeRunning());

  deck(1)->openGate();
  ASSERT_TRUE(loadsDone());
  EXPECT_EQ(callsOf(1), (QStringList{"OpenStream c.mp3 0", "play"}));
  EXPECT_EQ(callsOf(2), (QStringList{"OpenStream d.mp3 0"}));
  EXPECT_TRUE(engine->crossfadeRunning());
  advanceTo(20.0);
  EXPECT_EQ(engine->parameter(BassControl::Crossfader).current, 0.0);
  EXPECT_EQ(automixStates(), std::vector<int>{1});
}

// At the start the second deck is empty while its track opens: a warning
// of the first track then waits for that open as well, and for the next
// track's when that one does not open. Automix switched off meanwhile
// leaves the track unplayed.
TEST_F(AutomixTest, AWarningAtTheStartWaitsForTheSecondDecksTrack) {
  struct Case {
    const char* name;
    QStringList refused;
    bool switchedOff;
    QStringList calls;  // deck 2's
  };
  const std::vector<Case> cases = {
      {"it opens", {}, false, {"OpenStream b.mp3 0", "play"}},
      {"it is refused", {"b.mp3"}, false, {"OpenStream b.mp3 0", "OpenStream c.mp3 0", "play"}},
      {"automix is switched off", {}, true, {"OpenStream b.mp3 0"}},
  };
  openOnTheLoader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library = FakeLibrary{};
    library.queue = {files[0], files[1], files[2]};
    inEngine([&] {
      for (FakeDeck* d : decks) {
        d->loaded = d->playing = false;
        d->path.clear();
        d->calls.clear();
      }
      deck(2)->refused = c.refused;
    });
    deck(2)->shutGate();
    act(UI_automix, 0);
    ASSERT_TRUE(waitFor([&] { return deck(1)->playing; }));
    warning();
    EXPECT_FALSE(engine->crossfadeRunning());
    if (c.switchedOff) act(UI_automix, 0);

    deck(2)->openGate();
    ASSERT_TRUE(loadsDone());
    EXPECT_EQ(callsOf(2), c.calls);
    EXPECT_EQ(deck(2)->playing, !c.switchedOff);
    EXPECT_EQ(engine->crossfadeRunning(), !c.switchedOff);
    EXPECT_EQ(engine->automixState(), c.switchedOff ? 0 : 1);
    if (!c.switchedOff) act(UI_automix, 0);
  }
}

TEST_F(AutomixTest, TheWarningFadesOverInStepsAndTheEndLoadsTheNextTrack) {
  startOnThree();
  EXPECT_EQ(callsOf(1), (QStringList{"OpenStream a.mp3 0", "play"}));
  EXPECT_EQ(callsOf(2), (QStringList{"OpenStream b.mp3 0"}));
  EXPECT_EQ(deck(1)->endWarning, 4.0);
  EXPECT_EQ(deck(2)->endWarning, 4.0);
  // The library is asked to read the tracks it does not know yet.
  EXPECT_EQ(library.analysed, (QStringList{"a.mp3 1", "b.mp3 2"}));

  advanceTo(10.0);
  const std::size_t before = mark();
  warning();
  EXPECT_TRUE(deck(2)->playing);
  advanceTo(15.0);
  const std::vector<double> steps = crossfader(before);
  // One step every 33 ms for 4 s, rising from deck 1's side to deck 2's.
  ASSERT_EQ(steps.size(), 4000u / 33u + 2u);  // the last tick also puts it on deck 2 first
  for (std::size_t k = 1; k < 5; ++k) EXPECT_NEAR(steps[k - 1], 33.0 * k / 40.0, 1e-6) << k;
  for (std::size_t k = 1; k + 2 < steps.size(); ++k) EXPECT_GT(steps[k], steps[k - 1]);
  EXPECT_EQ(steps.back(), 100.0);
  EXPECT_EQ(engine->parameter(BassControl::Crossfader).current, 100.0);

  // Deck 1 plays out and is then loaded with the third track.
  clearCalls();
  trackEnded(1);
  EXPECT_EQ(callsOf(1), (QStringList{"OpenStream c.mp3 0"}));
  EXPECT_EQ(automixStates(), std::vector<int>{1});

  // Deck 2's warning fades back to deck 1; at deck 2's end nothing follows,
  // so deck 2 is unloaded and automix ends with deck 1's track.
  warning();
  EXPECT_TRUE(deck(1)->playing);
  advanceTo(20.0);
  EXPECT_EQ(engine->parameter(BassControl::Crossfader).current, 0.0);
  trackEnded(2);
  EXPECT_FALSE(deck(2)->loaded);
  trackEnded(1);
  EXPECT_EQ(automixStates(), (std::vector<int>{1, 0}));
}

TEST_F(AutomixTest, AFadeOfZeroJumpsAtTheFirstTickAndLoadsAtOnce) {
  setFade(0);
  startOnThree();
  EXPECT_EQ(deck(1)->endWarning, 0.0);
  clearCalls();
  advanceTo(10.0);
  const std::size_t before = mark();
  warning();
  advanceTo(10.033);
  EXPECT_EQ(crossfader(before), (std::vector<double>{100.0, 100.0}));
  EXPECT_EQ(callsOf(1), (QStringList{"OpenStream c.mp3 0"}));
  // The fade is over: no further tick, and the old deck's end loads nothing.
  advanceTo(12.0);
  trackEnded(1);
  EXPECT_EQ(callsOf(1), (QStringList{"OpenStream c.mp3 0"}));
  EXPECT_EQ(crossfader(before).size(), 2u);
}

TEST_F(AutomixTest, ASecondWarningSwitchesAutomixOffAndTheFadeFinishes) {
  startOnThree();
  advanceTo(10.0);
  warning();
  advanceTo(11.0);
  warning();
  EXPECT_EQ(automixStates(), (std::vector<int>{1, 0}));
  advanceTo(16.0);
  EXPECT_EQ(engine->parameter(BassControl::Crossfader).current, 100.0);
  EXPECT_FALSE(engine->crossfadeRunning());
}

// A negative fade length counts as none: the fade ends at the first tick.
TEST_F(AutomixTest, ANegativeFadeEndsAtTheFirstTick) {
  setFade(-3);
  startOnThree();
  EXPECT_EQ(deck(2)->endWarning, 0.0);
  warning();
  advanceTo(0.033);
  EXPECT_FALSE(engine->crossfadeRunning());
  EXPECT_EQ(engine->parameter(BassControl::Crossfader).current, 100.0);
}

TEST_F(AutomixTest, TheQuestionHoldsEveryActionUntilItsAnswer) {
  library.queue = {files[0], files[1], files[2]};
  inEngine([&] {
    deck(2)->loaded = deck(2)->playing = true;
    deck(2)->path = files[3];
  });
  act(UI_automix, 0);
  EXPECT_TRUE(automixStates().empty());
  // Dropped while the question is open.
  act(UI_stop, 2);
  act(UI_automix, 0);
  EXPECT_TRUE(deck(2)->playing);
  EXPECT_TRUE(callsOf(1).isEmpty());

  // No changes nothing; afterwards actions are heard again.
  inEngine([&] { engine->receive_messageBox_res(QMessageBox::No, 0); });
  EXPECT_TRUE(deck(2)->playing);
  EXPECT_TRUE(automixStates().empty());
  EXPECT_TRUE(callsOf(2).isEmpty());

  // Yes closes the playing deck and starts.
  act(UI_automix, 0);
  inEngine([&] { engine->receive_messageBox_res(QMessageBox::Yes, 0); });
  EXPECT_EQ(callsOf(2), (QStringList{"close", "sendAllProperties", "OpenStream b.mp3 0"}));
  EXPECT_TRUE(deck(1)->playing);
  EXPECT_EQ(automixStates(), std::vector<int>{1});
}

TEST_F(AutomixTest, APlaylistThatCannotStartSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(FakeLibrary&, const QStringList&)> setup;
    QString message;
    int asked;
  };
  const std::vector<Case> cases = {
      {"empty playlist", [](FakeLibrary& l, const QStringList&) { l.playlistCount = 0; },
       "There are no tracks in the playlist.", 0},
      {"empty queue",
       [](FakeLibrary& l, const QStringList&) {
         l.playlistCount = 3;
         l.queue.clear();
       },
       "Playlist items are not found!", 0},
      {"no playlist",
       [](FakeLibrary& l, const QStringList& f) {
         l.queue = f;
         l.noPlaylist = true;
       },
       "Please select a playlist first!", 0},
      // Every file is gone: one pass over the queue, then automix goes off.
      {"all missing",
       [](FakeLibrary& l, const QStringList& f) {
         for (const QString& path : f) l.queue << path + ".gone";
       },
       "Playlist items are not found!", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library = FakeLibrary{};
    c.setup(library, files);
    const std::size_t before = mark();
    act(UI_automix, 0);
    std::vector<QString> got;
    inEngine([&] {
      for (std::size_t i = before; i < sent.size(); ++i) {
        if (sent[i].signal != 3) continue;
        got.push_back(sent[i].value.value<UIDJError>().message);
        EXPECT_EQ(sent[i].id, DJERROR_AUTOMIX);
        EXPECT_EQ(sent[i].value.value<UIDJError>().code, 10);
      }
    });
    EXPECT_EQ(got, std::vector<QString>{c.message});
    EXPECT_EQ(library.asked, c.asked);
    EXPECT_EQ(engine->automixState(), 0);
    EXPECT_FALSE(deck(1)->playing);
  }
}

TEST_F(AutomixTest, AnyTransportActionOrCrossfaderMoveSwitchesAutomixOff) {
  const std::vector<std::pair<UIActionEnum, int>> actions = {
      {UI_play, 1},   {UI_pause, 2},     {UI_stop, 1},         {UI_play_pause, 2},
      {UI_crossfader, 0}, {UI_unload_deck, 2}};
  for (const auto& [action, channel] : actions) {
    SCOPED_TRACE(action);
    library = FakeLibrary{};
    library.queue = {files[0], files[1], files[2]};
    inEngine([&] { sent.clear(); });
    act(UI_automix, 0);
    act(action, channel);
    EXPECT_EQ(automixStates(), (std::vector<int>{1, 0}));
    inEngine([&] {
      for (FakeDeck* d : decks) d->playing = false;
    });
  }
}

TEST_F(AutomixTest, MixCrossfadesTheNewTrackInAndMakesItsDeckActive) {
  inEngine([&] {
    deck(1)->loaded = deck(1)->playing = true;
    deck(1)->path = files[0];
  });
  const std::size_t before = mark();
  act(UI_mix, 2, files[1]);
  EXPECT_EQ(callsOf(2), (QStringList{"OpenStream b.mp3 0", "play"}));
  EXPECT_EQ(engine->activeDeckIndex(), 1);
  EXPECT_EQ(library.analysed, (QStringList{"b.mp3 2"}));
  EXPECT_TRUE(engine->crossfadeRunning());
  // From deck 1's side to deck 2's; at the end the reference deck stops.
  std::vector<double> steps = crossfader(before);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), 0.0);
  advanceTo(2.0);
  EXPECT_NEAR(engine->parameter(BassControl::Crossfader).current, 49.5, 1.0);
  EXPECT_TRUE(deck(1)->playing);
  advanceTo(5.0);
  EXPECT_EQ(engine->parameter(BassControl::Crossfader).current, 100.0);
  EXPECT_FALSE(deck(1)->playing);
  EXPECT_FALSE(engine->crossfadeRunning());
  EXPECT_TRUE(errors().empty());
}

TEST_F(AutomixTest, MixWithoutAFreeDeckOrDuringAnAutomixFadeIsRefused) {
  // Both decks play: the default channel finds no deck for the mix.
  inEngine([&] {
    for (FakeDeck* d : decks) d->loaded = d->playing = true;
  });
  act(UI_mix, kChannelDefault, files[1]);
  EXPECT_EQ(errors(), std::vector<QString>{"10 10 No deck is free for the mix."});

  inEngine([&] {
    for (FakeDeck* d : decks) d->loaded = d->playing = false;
    sent.clear();
  });
  startOnThree();
  warning();
  act(UI_mix, 1, files[3]);
  EXPECT_EQ(errors(), std::vector<QString>{"10 10 Mix already in progress."});
}

TEST_F(AutomixTest, MixAndPrepareNextWithABadFileLeaveNoTrackHalfLoaded) {
  QDir(dir.path()).mkdir("folder");
  QFile mov(dir.filePath("clip.MOV"));
  ASSERT_TRUE(mov.open(QIODevice::WriteOnly));
  const QStringList bad = {dir.filePath("missing.mp3"), dir.filePath("folder"), mov.fileName()};
  for (const QString& path : bad) {
    SCOPED_TRACE(path.toStdString());
    clearCalls();
    act(UI_mix, 2, path);
    EXPECT_FALSE(deck(2)->playing);
    EXPECT_FALSE(engine->crossfadeRunning());
  }
  startOnThree();
  for (const QString& path : bad) {
    SCOPED_TRACE(path.toStdString());
    act(UI_automix_prepare_next, 0, path);
    EXPECT_FALSE(deck(2)->loaded);
  }
  // Each refusal switches automix off again.
  EXPECT_EQ(automixStates(), (std::vector<int>{1, 0, 0, 0}));
  for (int n : {1, 2}) EXPECT_EQ(callsOf(n).filter("OpenStream").size(), 1) << n;
}

TEST_F(AutomixTest, PrepareNextLoadsOrUnloadsTheOtherDeck) {
  startOnThree();
  clearCalls();
  AUDIOTrackInfo info = FakeLibrary::record(files[3]);
  info.analysed = true;
  act(UI_automix_prepare_next, 0, files[3], QVariant::fromValue(info));
  EXPECT_EQ(callsOf(2), (QStringList{"OpenStream d.mp3 1"}));
  act(UI_automix_prepare_next, 0, {});
  EXPECT_EQ(callsOf(2), (QStringList{"OpenStream d.mp3 1", "close", "sendAllProperties"}));
  EXPECT_TRUE(callsOf(1).isEmpty());
  EXPECT_EQ(automixStates(), std::vector<int>{1});
  // Without options the configuration is left alone.
  act(UI_automix_config, 0, {}, QVariant(5));
  act(UI_automix_config, 0, {}, QVariant::fromValue(AutomixOptions{1, 7}));
  EXPECT_EQ(deck(1)->endWarning, 7.0);
}

// Nothing next while the next track is still opening: the deck stays empty
// however late the open comes in, and what the dropped open holds (a
// decoder thread to stop, a stretcher) is freed off the engine's thread.
TEST_F(AutomixTest, PrepareNextWithNothingDropsAnOpenUnderWay) {
  startOnThree();
  openOnTheLoader();
  clearCalls();
  deck(2)->shutGate();
  AUDIOTrackInfo info = FakeLibrary::record(files[3]);
  info.analysed = true;
  act(UI_automix_prepare_next, 0, files[3], QVariant::fromValue(info));
  act(UI_automix_prepare_next, 0, {});
  deck(2)->openGate();
  ASSERT_TRUE(loadsDone());
  EXPECT_EQ(callsOf(2), (QStringList{"close", "sendAllProperties"}));
  inEngine([&] { EXPECT_FALSE(deck(2)->loaded); });
  EXPECT_EQ(automixStates(), std::vector<int>{1});
  QThread* engineThread = nullptr;
  inEngine([&] { engineThread = QThread::currentThread(); });
  QThread* freedOn = nullptr;
  const QDeadlineTimer patience(30000);
  while (!freedOn && !patience.hasExpired()) {
    {
      std::lock_guard lock(deck(2)->gateLock);
      freedOn = deck(2)->preparedFreedOn.value(QFileInfo(files[3]).fileName());
    }
    QThread::yieldCurrentThread();
  }
  ASSERT_NE(freedOn, nullptr) << "the dropped open was never freed";
  EXPECT_NE(freedOn, engineThread);
}

}  // namespace
}  // namespace dj::audio
