#pragma once

// A deck on the null device: one master output, the deck plugged into it,
// its state values recorded in order, and a render that hands the sound
// layer's reports to the deck as the engine's tick does.

#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "tests/platform/sound/graphtestbase.h"

namespace dj::audio {

// Repeatable noise in -0.5..0.5, different on every frame and channel, so a
// frame found at the output names the file frame it came from.
float noise(int64_t frame, int channel);

struct Emitted {
  int id;
  int channel;
  QVariant value;
};

class DeckTest : public test::GraphTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // (Re)opens the null device and a master output at `rate`.
  void openOutputs(uint32_t rate);
  void closeOutputs();
  // A deck on the open outputs, its deck mixer at `rate`.
  BassStream& makeDeck(uint32_t rate);

  // Renders `frames` device frames in blocks, delivering the reports the
  // deck's callbacks posted after each block. Stereo floats.
  std::vector<float> render(int64_t frames);
  // Renders until `id` was emitted (at most `maxSeconds` of device time).
  bool renderUntil(int id, double maxSeconds);
  void deliverReports();

  std::vector<int> ids() const;
  std::vector<Emitted> of(int id) const;
  // The error payloads sent with stream_error.
  std::vector<UIDJError> errors;

  uint32_t deviceRate = 48000;
  std::atomic<float> masterGain{1.0f};
  std::unique_ptr<AudioMixer> output;
  std::vector<AudioMixer*> outputList;
  BassRecordStream* recorder = nullptr;  // given to the deck makeDeck makes
  std::unique_ptr<BassStream> deck;
  std::vector<Emitted> emitted;
};

}  // namespace dj::audio
