#pragma once

#include <array>
#include <memory>
#include <utility>

#include "platform/dsp/timestretcher.h"

namespace dj::audio::test {

// A stretcher that plays its input unchanged, one block in, one block out,
// and records the ratios it is given.
class FakeStretcher : public dsp::TimeStretcher {
 public:
  // The ratios are recorded on the mixing thread, so the record never
  // allocates: a ring that keeps the latest calls.
  struct RatioRecord {
    static constexpr int kCapacity = 256;
    std::array<std::pair<double, double>, kCapacity> items{};
    int count = 0;  // every call, also those the ring no longer holds

    void add(double stretch, double pitch) {
      items[count % kCapacity] = {stretch, pitch};
      ++count;
    }
    bool empty() const { return count == 0; }
    std::pair<double, double> back() const { return items[(count - 1) % kCapacity]; }
  };
  struct Log {
    RatioRecord ratios;  // every setStretchPitch()
    int resets = 0;
    int blocks = 0;
  };

  explicit FakeStretcher(std::shared_ptr<Log> log, double pitch = 1.0)
      : m_log(std::move(log)), m_pitch(pitch) {}

  int channels() const override { return 2; }
  int blockFrames() const override { return 128; }
  void reset() override {
    m_rendered = 0.0;
    ++m_log->resets;
  }
  bool setStretchPitch(double stretch, double pitch) override {
    m_log->ratios.add(stretch, pitch);
    m_stretch = stretch;
    m_pitch = pitch;
    return true;
  }
  double stretch() const override { return m_stretch; }
  double pitch() const override { return m_pitch; }
  int framesNeeded() const override { return 128; }
  int maxFramesNeeded() const override { return 1024; }
  int process(const float* const* input, int inputFrames, float* const* output) override {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 128; ++i) output[c][i] = i < inputFrames ? input[c][i] : 0.0f;
    m_rendered += 128;
    ++m_log->blocks;
    return 0;
  }
  double renderedInputFrames() const override { return m_rendered; }
  double latencyFrames() const override { return 0.0; }

 private:
  std::shared_ptr<Log> m_log;
  double m_pitch;
  double m_stretch = 1.0, m_rendered = 0.0;
};

}  // namespace dj::audio::test
