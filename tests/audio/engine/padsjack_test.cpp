// A looping pad and the running step sequencer through the engine's master
// output on a private JACK dummy server, in real time: every step that
// fired sounds once, and the clicks reach the master. The dummy server is
// not real-time, so the spacing of the onsets is reported, not held (the
// render test holds the timing). On a loaded machine its cycles come late:
// the steps that fell due meanwhile sound together in the next block (a
// hit late plays at once), one click at the master, so each hit is counted
// on the voice that plays it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "audio/deck/arrangerdeck.h"
#include "audio/deck/bassarrangersample.h"
#include "audio/deck/basssample3.h"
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

// Finds the clicks at the master output on the mixing thread: a rise over
// the threshold after at least 20 ms under it.
struct Onsets {
  static constexpr int kMax = 256;
  std::array<int64_t, kMax> at{};
  std::atomic<int> count{0};
  std::atomic<int64_t> frames{0};
  std::atomic<float> peak{0.0f};
  int64_t quietSince = 0;  // mixing thread only
  bool loud = false;
  int channels = 2;
  int rate = 48000;

  static void dsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
    auto* o = static_cast<Onsets*>(user);
    const int64_t n = int64_t(length / 4) / o->channels;
    const int64_t base = o->frames.load(std::memory_order_relaxed);
    for (int64_t f = 0; f < n; ++f) {
      const float level = std::fabs(buffer[f * o->channels]);
      if (level > o->peak.load(std::memory_order_relaxed))
        o->peak.store(level, std::memory_order_relaxed);
      const bool now = level > 0.04f;
      if (now && !o->loud && base + f - o->quietSince > o->rate / 50) {
        const int i = o->count.load(std::memory_order_relaxed);
        if (i < kMax) {
          o->at[size_t(i)] = base + f;
          o->count.store(i + 1, std::memory_order_release);
        }
      }
      if (!now && o->loud) o->quietSince = base + f;
      o->loud = now;
    }
    o->frames.fetch_add(n, std::memory_order_relaxed);
  }
};

// Counts the hits a sequencer voice plays, on the mixing thread: a voice
// plays one hit at a time and is silent between them, so each hit is one
// rise of the click's level.
struct VoiceHits {
  std::atomic<int> count{0};
  bool loud = false;  // mixing thread only

  static void dsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
    auto* v = static_cast<VoiceHits*>(user);
    const uint32_t frames = length / 8;
    for (uint32_t f = 0; f < frames; ++f) {
      const bool now = std::fabs(buffer[2 * f]) > 0.4f;
      if (now && !v->loud) v->count.fetch_add(1, std::memory_order_relaxed);
      v->loud = now;
    }
  }
};

using PadsOnJack = test::OnJackServer;

TEST_F(PadsOnJack, ALoopingPadAndTheSequencerPlayEveryStepOnce) {
  QVector<AudioElement> list;
  AudioRouting::readRouting(list, false);
  list.clear();

  const int rate = 48000;
  const QString home = test::homeDir();
  ASSERT_TRUE(
      test::writeFloatWav(home + "/silence.wav",
                          test::makeSound(rate, 2, 20 * rate, [](int64_t, int) { return 0.0f; })));
  // A quiet loop under the clicks, and a loud 5 ms click for the row.
  ASSERT_TRUE(
      test::writeFloatWav(home + "/loop.wav", test::makeSound(rate, 2, rate, [](int64_t f, int) {
                            return 0.01f * float(std::sin(0.05 * double(f)));
                          })));
  ASSERT_TRUE(
      test::writeFloatWav(home + "/click.wav",
                          test::makeSound(rate, 2, rate / 200, [](int64_t, int) { return 0.8f; })));

  BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    return new BassStream(n, recorder, parent);
  });
  BassControl* engine = BassControl::instance();
  Onsets onsets;
  onsets.rate = rate;
  std::atomic<int> steps{0};
  std::array<VoiceHits, BassArrangerSample::kVoices> voiceHits;
  std::array<uint32_t, BassArrangerSample::kVoices> voiceDsps{};
  std::array<uint32_t, BassArrangerSample::kVoices> voices{};
  uint32_t dsp = 0;
  uint32_t master = 0;
  bool ready = false;
  inEngine(engine, [&] {
    engine->receivePerformRealInit();
    for (AudioMixer* output : engine->outputs()) {
      if (output->outputType() != 0 || master) continue;
      master = output->stream();
      onsets.channels = output->outChannels();
    }
    if (master) dsp = snd::core().channelSetDSP(master, &Onsets::dsp, &onsets, -20000);
    auto* deck = dynamic_cast<BassStream*>(engine->deckAt(0));
    if (!deck || !deck->OpenStream(home + "/silence.wav", AUDIOTrackInfo())) return;
    AUDIOBPMResults grid;
    grid.bpm = 120.0;
    grid.path = home + "/silence.wav";
    for (int i = 0; i < 40; ++i) grid.beats.append(AUDIOBeatInfo{0.5 * i, 120.0f, 0.0f});
    const QVariant value = QVariant::fromValue(grid);
    deck->bpm_results_received(AUDIO_BPM_RESULTS, 1, value);
    deck->beats_results_received(AUDIO_BPM_RESULTS, 1, value);
    QObject::connect(deck, &BassStream::stream_property_changed, deck,
                     [&steps](AUDIOEnum id, int channel, QVariant v) {
                       if (id == AUDIO_ARRANGER_POSITION && channel == 10000 &&
                           v.userType() == QMetaType::Double)
                         steps.fetch_add(1);
                     });
    deck->loadSample(1, home + "/loop.wav");
    deck->pad(1)->setLoop(true);
    deck->loadSequencerSample(0, home + "/click.wav");
    BassArrangerSample* row = deck->sequencer().row(0);
    if (!row) return;
    for (int i = 0; i < BassArrangerSample::kVoices; ++i) {
      voices[size_t(i)] = row->voiceStream(i);
      if (voices[size_t(i)])
        voiceDsps[size_t(i)] =
            snd::core().channelSetDSP(voices[size_t(i)], &VoiceHits::dsp, &voiceHits[size_t(i)], 0);
    }
    for (int s = 0; s < 16; ++s) deck->toggleSequencerStep(0, s);
    deck->play();
    deck->toggleSamplePlay(1);
    deck->startSequencer();
    ready = true;
  });
  ASSERT_NE(master, 0u) << "no master output on the server";
  ASSERT_TRUE(ready);

  // Two bars of steps; on a loaded machine the deck's first whole beat,
  // where the pattern starts, may come seconds late.
  QElapsedTimer wall;
  wall.start();
  while (steps.load() < 32 && wall.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  bool padPlaying = false;
  int waiting = 0;
  inEngine(engine, [&] {
    auto* deck = dynamic_cast<BassStream*>(engine->deckAt(0));
    // The stop silences the hits given and not played yet: one due after
    // the stop, and those that fell due while the server's cycles were late.
    waiting = deck->sequencer().row(0)->voicesBusy();
    deck->stopSequencer();
    padPlaying = deck->isSamplePlaying(1);
  });
  // Whatever fired before the stop has sounded by now.
  wall.restart();
  while (wall.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  inEngine(engine, [&] {
    snd::core().channelRemoveDSP(master, dsp);
    for (size_t i = 0; i < voices.size(); ++i) {
      if (voiceDsps[i]) snd::core().channelRemoveDSP(voices[i], voiceDsps[i]);
    }
  });

  const int heard = onsets.count.load(std::memory_order_acquire);
  int played = 0;
  for (const VoiceHits& v : voiceHits) played += v.count.load(std::memory_order_relaxed);
  EXPECT_TRUE(padPlaying);
  EXPECT_GT(steps.load(), 8);
  // Every step fired is played once, but those the stop silenced; a step
  // may fire between the count of those and the stop.
  EXPECT_GE(played, steps.load() - waiting - 1) << waiting << " waiting at the stop";
  EXPECT_LE(played, steps.load());
  // The clicks reach the master, never more often than they were played.
  EXPECT_GT(heard, 0) << "loudest " << onsets.peak.load();
  EXPECT_LE(heard, played);
  double least = 1e9, most = 0.0, sum = 0.0;
  for (int i = 1; i < heard; ++i) {
    const double gap = double(onsets.at[size_t(i)] - onsets.at[size_t(i - 1)]) / rate * 1000.0;
    least = std::min(least, gap);
    most = std::max(most, gap);
    sum += gap;
  }
  if (heard > 1)
    std::printf(
        "steps %d, played %d, %d waiting at the stop, heard %d, spacing ms: mean %.2f min %.2f "
        "max %.2f (due 125.00)\n",
        steps.load(), played, waiting, heard, sum / (heard - 1), least, most);

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
  AudioRouting::clear();
  snd::unbindModules();
}

}  // namespace
}  // namespace dj::audio
