#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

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

namespace dj::audio::test {

// A stretcher that plays its input at the stretched speed by linear
// interpolation (exact on a ramp, so a test can tell every frame's source)
// and, after a reset, starts up in `warmSteps` calls of warmUp(), the first
// taking the input; a process() call made before then does the whole start
// at once, as a costly instance would, and is counted.
class WarmingStretcher : public dsp::TimeStretcher {
 public:
  struct Log {
    int warmSteps = 0;
    int wholeStarts = 0;  // process() calls that found the start-up not done
    int blocks = 0;
  };

  WarmingStretcher(std::shared_ptr<Log> log, int warmSteps)
      : m_log(std::move(log)), m_warmSteps(warmSteps), m_in(size_t(kCapacity) * 2, 0.0f) {
    reset();
  }

  int channels() const override { return 2; }
  int blockFrames() const override { return kBlock; }
  void reset() override {
    m_base = m_held = 0;
    m_next = 0.0;
    m_fed = 0.0;
    m_warmLeft = m_warmSteps;
  }
  bool setStretchPitch(double stretch, double pitch) override {
    m_stretch = stretch;
    m_pitch = pitch;
    return true;
  }
  double stretch() const override { return m_stretch; }
  double pitch() const override { return m_pitch; }
  int framesNeeded() const override {
    const double rate = 1.0 / m_stretch;
    const int64_t last = int64_t(std::floor(m_next + (kBlock - 1) * rate)) + 1;
    return int(std::max<int64_t>(0, last + 1 - (m_base + m_held)));
  }
  int maxFramesNeeded() const override { return 4096; }
  bool needsWarmUp() const override { return m_warmLeft > 0; }
  int warmUpFramesNeeded() const override {
    return m_warmLeft == m_warmSteps && m_warmLeft > 0 ? framesNeeded() : 0;
  }
  bool warmUp(const float* const* input, int inputFrames) override {
    if (m_warmLeft == 0) return inputFrames == 0;
    if (inputFrames != warmUpFramesNeeded()) return false;
    append(input, inputFrames);
    --m_warmLeft;
    ++m_log->warmSteps;
    return true;
  }
  int process(const float* const* input, int inputFrames, float* const* output) override {
    if (inputFrames != framesNeeded()) return -1;
    if (m_warmLeft > 0) {
      m_warmLeft = 0;
      ++m_log->wholeStarts;
    }
    append(input, inputFrames);
    const double rate = 1.0 / m_stretch;
    for (int j = 0; j < kBlock; ++j) {
      const double x = m_next + j * rate;
      const int64_t i = int64_t(std::floor(x));
      const double t = x - double(i);
      for (int c = 0; c < 2; ++c) {
        const double a = m_in[size_t(2 * (i - m_base) + c)];
        const double b = m_in[size_t(2 * (i + 1 - m_base) + c)];
        output[c][j] = float(a + (b - a) * t);
      }
    }
    m_next += kBlock * rate;
    // Keep the frames the next block still reads.
    const int64_t drop = std::min<int64_t>(int64_t(std::floor(m_next)) - m_base, m_held);
    if (drop > 0) {
      std::copy(m_in.begin() + 2 * drop, m_in.begin() + 2 * m_held, m_in.begin());
      m_base += drop;
      m_held -= drop;
    }
    ++m_log->blocks;
    return 0;
  }
  double renderedInputFrames() const override { return m_next; }
  double latencyFrames() const override { return m_fed - m_next; }

 private:
  static constexpr int kBlock = 128;
  static constexpr int kCapacity = 16384;

  void append(const float* const* input, int frames) {
    for (int i = 0; i < frames; ++i) {
      m_in[size_t(2 * (m_held + i))] = input[0][i];
      m_in[size_t(2 * (m_held + i) + 1)] = input[1][i];
    }
    m_held += frames;
    m_fed += frames;
  }

  std::shared_ptr<Log> m_log;
  int m_warmSteps;
  int m_warmLeft = 0;
  std::vector<float> m_in;  // interleaved, frames m_base .. m_base + m_held
  int64_t m_base = 0, m_held = 0;
  double m_next = 0.0, m_fed = 0.0;
  double m_stretch = 1.0, m_pitch = 1.0;
};

}  // namespace dj::audio::test
