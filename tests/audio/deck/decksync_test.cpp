#include <gtest/gtest.h>

#include <QMetaObject>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "app/controlvalue.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

// The sync action on two real decks: the engine brings a 126 BPM track to a
// 128 BPM track's tempo and beat phase. The decks' sound is pulled straight
// from their streams, so both move in step with the test.
namespace dj::audio {
namespace {

constexpr int kRate = 44100;

// Clicks of 5 ms at 1 kHz on every beat from `first` seconds.
test::Sound clickTrack(double bpm, double first, double seconds) {
  const double beat = 60.0 / bpm;
  return test::makeSound(kRate, 2, int64_t(seconds * kRate), [=](int64_t frame, int) {
    const double t = double(frame) / kRate;
    if (t < first) return 0.0f;
    const double since = std::fmod(t - first, beat);
    return since < 0.005 ? 0.8f * float(std::sin(2.0 * M_PI * 1000.0 * since)) : 0.0f;
  });
}

AUDIOTrackInfo gridInfo(const QString& path, double bpm, double first, double seconds) {
  AUDIOTrackInfo info;
  info.media.path = path;
  info.media.bpm = float(bpm);
  info.bpmResults.bpm = bpm;
  for (double t = first; t < seconds; t += 60.0 / bpm)
    info.bpmResults.beats.append(AUDIOBeatInfo{t, float(bpm), 0.0f});
  return info;
}

std::vector<float> pull(BassStream* deck, int frames) {
  std::vector<float> out;
  std::vector<float> buffer(2 * 512);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (int(out.size() / 2) < frames && std::chrono::steady_clock::now() < deadline) {
    const int32_t bytes =
        snd::core().channelGetData(deck->deckStream(), buffer.data(), uint32_t(buffer.size() * 4));
    if (bytes > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + bytes / 4);
    if (bytes < int32_t(buffer.size() * 4))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  out.resize(size_t(frames) * 2);
  return out;
}

// Seconds of the clicks in the left channel: the energy centre of each burst
// that rises out of silence, which the stretcher's smearing leaves in place.
std::vector<double> clickTimes(const std::vector<float>& stereo) {
  std::vector<double> found;
  const int64_t frames = int64_t(stereo.size() / 2);
  int64_t quietSince = 0;
  for (int64_t frame = 0; frame < frames; ++frame) {
    if (std::fabs(stereo[size_t(frame) * 2]) <= 0.1f) continue;
    if (frame - quietSince > kRate / 20) {
      const int64_t from = std::max<int64_t>(0, frame - kRate / 100);
      const int64_t to = std::min<int64_t>(frames, frame + kRate / 25);
      double energy = 0.0, moment = 0.0;
      for (int64_t i = from; i < to; ++i) {
        const double e = double(stereo[size_t(i) * 2]) * stereo[size_t(i) * 2];
        energy += e;
        moment += e * double(i);
      }
      if (to == frames) break;  // cut off: not a whole click
      found.push_back(moment / energy / kRate);
    }
    quietSince = frame;
  }
  return found;
}

TEST(DeckSync, SyncMatchesTempoAndBeatPhase) {
  ASSERT_TRUE(snd::bindLinkedModules());
  ASSERT_TRUE(snd::core().init(SND_DEVICE_NULL, kRate, 0));
  BassControl::MonitorSources sources;
  sources.timerTicks = false;
  BassControl::setMonitorSources(sources);
  std::vector<BassStream*> decks;
  BassControl::setDeckFactory([&](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
    auto* deck = new BassStream(n, recorder, parent);
    decks.push_back(deck);
    return deck;
  });
  BassControl* engine = BassControl::instance();
  const auto inEngine = [engine](const std::function<void()>& f) {
    QMetaObject::invokeMethod(engine, f, Qt::BlockingQueuedConnection);
  };
  ASSERT_EQ(decks.size(), 2u);

  const QString path1 = test::homeDir() + "/128.wav", path2 = test::homeDir() + "/126.wav";
  ASSERT_TRUE(test::writeFloatWav(path1, clickTrack(128.0, 0.1, 12.0)));
  ASSERT_TRUE(test::writeFloatWav(path2, clickTrack(126.0, 0.33, 12.0)));
  bool loaded = false;
  inEngine([&] {
    loaded = decks[0]->OpenStream(path1, gridInfo(path1, 128.0, 0.1, 12.0)) &&
             decks[1]->OpenStream(path2, gridInfo(path2, 126.0, 0.33, 12.0)) && decks[0]->play() &&
             decks[1]->play();
  });
  ASSERT_TRUE(loaded);
  pull(decks[0], kRate);
  pull(decks[1], kRate / 2);  // deck 2 plays half a second behind

  control_value press;
  press.kind = CV_set;
  press.valid = true;
  press.pressed = true;
  double bpm2 = 0.0;
  inEngine([&] {
    engine->received_ui_action(UI_sync, 2, press);
    bpm2 = decks[1]->getCurrentBpm();
  });
  EXPECT_NEAR(bpm2, 128.0, 1e-3);

  // Past the seek's fade, then the clicks of both decks side by side.
  pull(decks[0], kRate / 2);
  pull(decks[1], kRate / 2);
  const auto clicks1 = clickTimes(pull(decks[0], 3 * kRate));
  const auto clicks2 = clickTimes(pull(decks[1], 3 * kRate));
  ASSERT_GE(clicks1.size(), 5u);
  ASSERT_GE(clicks2.size(), 5u);
  EXPECT_NEAR((clicks2.back() - clicks2.front()) / double(clicks2.size() - 1), 60.0 / 128.0,
              0.0005);
  for (double t : clicks2) {
    double nearest = 1e9;
    for (double u : clicks1)
      if (std::fabs(u - t) < std::fabs(nearest)) nearest = u - t;
    EXPECT_LT(std::fabs(nearest), 0.005) << t;
  }

  BassControl::deleteInstance();
  BassControl::setDeckFactory({});
  BassControl::setMonitorSources({});
}

}  // namespace
}  // namespace dj::audio
