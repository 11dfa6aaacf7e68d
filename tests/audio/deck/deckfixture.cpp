/*
 * Drives one deck through a null device that advances only when a test renders. Outputs are opened
 * before the deck, which keeps a pointer to their list, and go after it. Each rendered block is
 * followed by a delivery of queued events and sound reports, whose results collect in `emitted`.
 */
#include "tests/audio/deck/deckfixture.h"

#include <QCoreApplication>

namespace dj::audio {

// Hashes frame and channel with wrapping 32-bit arithmetic and keeps no state, so a test can
// recompute any sample by itself. The remainder 0..20000 maps onto the range: 5000 gives -0.25.
float noise(int64_t frame, int channel) {
  uint32_t x = uint32_t(frame * 2 + channel) * 2654435761u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return float(x % 20001) / 20000.0f - 0.5f;
}

void DeckTest::SetUp() {
  GraphTest::SetUp();
  registerEngineMetaTypes();
}

void DeckTest::TearDown() {
  deck.reset();
  closeOutputs();
  GraphTest::TearDown();
}

void DeckTest::openOutputs(uint32_t rate) {
  closeOutputs();
  deviceRate = rate;
  openNullDevice(rate, 2);
  output = std::make_unique<AudioMixer>();
  ASSERT_TRUE(output->openStream(int(rate), false, &masterGain));
  outputList = {output.get()};
}

void DeckTest::closeOutputs() {
  outputList.clear();
  output.reset();
}

BassStream& DeckTest::makeDeck(uint32_t rate) {
  openOutputs(rate);
  deck = std::make_unique<BassStream>(1, recorder);
  QObject::connect(deck.get(), &BassStream::stream_property_changed, deck.get(),
                   [this](AUDIOEnum id, int channel, QVariant value) {
                     emitted.push_back({int(id), channel, value});
                   });
  QObject::connect(
      deck.get(), &BassStream::stream_error, deck.get(),
      [this](DJErrorEnum, int, QVariant value) { errors.push_back(value.value<UIDJError>()); });
  deck->setOutputs(&outputList);
  deck->openDeckMixer(int(rate));
  return *deck;
}

std::vector<float> DeckTest::render(int64_t frames) {
  constexpr int64_t kBlock = 512;
  std::vector<float> out(size_t(frames) * 2);
  for (int64_t done = 0; done < frames; done += kBlock) {
    // The last block may be shorter: 1000 frames render as 512 and 488.
    const int64_t n = std::min(kBlock, frames - done);
    EXPECT_TRUE(core().nullDeviceRender(out.data() + done * 2, uint32_t(n)));
    deliverReports();
  }
  return out;
}

bool DeckTest::renderUntil(int id, double maxSeconds) {
  // Counts from here, so an earlier emission of the same id does not end the wait. One second at
  // 44100 Hz allows 87 blocks.
  const size_t seen = of(id).size();
  const int64_t blocks = int64_t(maxSeconds * deviceRate / 512.0) + 1;
  for (int64_t i = 0; i < blocks; ++i) {
    render(512);
    if (of(id).size() > seen) return true;
  }
  return false;
}

void DeckTest::deliverReports() {
  QCoreApplication::processEvents();
  snd_report report{};
  // Takes every waiting report off the queue; those addressed to something other than the current
  // deck are dropped.
  while (core().reportTake(&report)) {
    if (deck && report.user == deck->reportAddress())
      deck->receiveSoundReport(report.kind, report.channel, report.value, report.number);
  }
}

std::vector<int> DeckTest::ids() const {
  std::vector<int> out;
  for (const Emitted& e : emitted) out.push_back(e.id);
  return out;
}

std::vector<Emitted> DeckTest::of(int id) const {
  std::vector<Emitted> out;
  for (const Emitted& e : emitted) {
    if (e.id == id) out.push_back(e);
  }
  return out;
}

}  // namespace dj::audio
