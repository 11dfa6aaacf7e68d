/*
 * Sets up a real deck on the null sound device with a generated tone loaded, and records the
 * property changes it signals. The sound layer is bound first, then the tone is written to a file
 * and opened with the caller's track info.
 */
#include "tests/audio/deck/tempotestdeck.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::test {

namespace {
constexpr int kRate = 44100;
}  // namespace

TempoTestDeck::SoundLayer::SoundLayer() : bound(snd::bindLinkedModules()) {
  if (!bound) return;
  // If the null device can already be selected it is freed first, so that init() sets it up afresh
  // at kRate.
  if (snd::core().setDevice(SND_DEVICE_NULL)) snd::core().free();
  snd::core().init(SND_DEVICE_NULL, kRate, 0);
}

TempoTestDeck::SoundLayer::~SoundLayer() {
  if (bound) snd::unbindModules();
}

TempoTestDeck::TempoTestDeck(double seconds, const AUDIOTrackInfo& info) {
  EXPECT_TRUE(m_sound.bound);
  // The tone ignores the channel argument, so both sides are equal; 2 seconds make 88200 frames.
  const Sound sound = makeSound(kRate, 2, int64_t(seconds * kRate), [](int64_t frame, int) {
    return 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / kRate));
  });
  const QString path = homeDir() + QStringLiteral("/deck.wav");
  EXPECT_TRUE(writeFloatWav(path, sound));

  m_deck = std::make_unique<audio::BassStream>(1, nullptr);
  QObject::connect(m_deck.get(), &audio::BassStream::stream_property_changed, m_deck.get(),
                   [this](AUDIOEnum property, int, const QVariant& value) {
                     m_sent.append({property, value});
                   });
  AUDIOTrackInfo track = info;
  track.media.path = path;
  EXPECT_TRUE(m_deck->OpenStream(path, track));
  // Drops what opening the track signalled, so sent() starts with changes made afterwards.
  m_sent.clear();
}

// Values come in order of arrival, repeats included.
QList<QVariant> TempoTestDeck::sent(AUDIOEnum property) const {
  QList<QVariant> values;
  for (const Sent& s : m_sent)
    if (s.property == property) values.append(s.value);
  return values;
}

}  // namespace dj::test
