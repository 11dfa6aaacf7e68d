#include "tests/audio/deck/tempotestdeck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/sound/soundlinked.h"
#include "tests/support/testenv.h"

namespace dj::test {

TempoTestDeck::TempoTestDeck(double seconds, std::function<float(int64_t, int)> sample,
                             const AUDIOTrackInfo& info, int deckNumber, int rate) {
  // Once per process: the sound layer outlives the decks.
  static const bool bound = [rate] {
    const bool ok = snd::bindLinkedModules();
    if (ok) snd::core().init(SND_DEVICE_NULL, uint32_t(rate), 0);
    return ok;
  }();
  EXPECT_TRUE(bound);
  if (!sample) {
    sample = [rate](int64_t frame, int) {
      return 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / rate));
    };
  }
  const Sound sound = makeSound(rate, 2, int64_t(seconds * rate), sample);
  const QString path = homeDir() + QStringLiteral("/deck%1.wav").arg(deckNumber);
  EXPECT_TRUE(writeFloatWav(path, sound));

  m_deck = std::make_unique<audio::BassStream>(deckNumber, nullptr);
  QObject::connect(m_deck.get(), &audio::BassStream::stream_property_changed, m_deck.get(),
                   [this](AUDIOEnum property, int, const QVariant& value) {
                     m_sent.append({property, value});
                   });
  AUDIOTrackInfo track = info;
  track.media.path = path;
  m_loaded = m_deck->OpenStream(path, track);
  EXPECT_TRUE(m_loaded);
  m_sent.clear();
}

QList<QVariant> TempoTestDeck::sent(AUDIOEnum property) const {
  QList<QVariant> values;
  for (const Sent& s : m_sent)
    if (s.property == property) values.append(s.value);
  return values;
}

std::vector<float> TempoTestDeck::render(int frames) {
  std::vector<float> out;
  out.reserve(size_t(frames) * 2);
  std::vector<float> buffer(2 * 1024);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (int(out.size() / 2) < frames && std::chrono::steady_clock::now() < deadline) {
    const int32_t bytes = snd::core().channelGetData(m_deck->deckStream(), buffer.data(),
                                                     uint32_t(buffer.size() * 4));
    if (bytes > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + bytes / 4);
    if (bytes < int32_t(buffer.size() * 4))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  out.resize(size_t(frames) * 2);
  return out;
}

double measureFrequency(const std::vector<float>& stereo, int rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = 2; i < stereo.size(); i += 2) {
    const float a = stereo[i - 2], b = stereo[i];
    if (a < 0.0f && b >= 0.0f) {
      const double t = double(i / 2 - 1) + double(a) / double(a - b);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return double(crossings - 1) / (last - first) * rate;
}

double cents(double frequency, double reference) {
  return 1200.0 * std::log2(frequency / reference);
}

}  // namespace dj::test
