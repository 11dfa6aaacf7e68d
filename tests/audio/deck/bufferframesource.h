/*
 * Serves interleaved stereo floats from memory, so a test knows each frame a reader should get.
 * Reads and seeks share one frame cursor: a read copies from it and moves it on, a seek only
 * places it.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/deck/framesource.h"

namespace dj::audio::test {

// A decoded track held in memory: every frame is there at once, unless the
// test starves it.
class BufferFrameSource : public FrameSource {
 public:
  explicit BufferFrameSource(std::vector<float> stereo, int rate = 44100)
      : m_frames(std::move(stereo)), m_rate(rate) {}

  // Left = f(frame), right = -f(frame).
  static BufferFrameSource generate(int64_t frames, const std::function<float(int64_t)>& f,
                                    int rate = 44100) {
    std::vector<float> s(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
      s[size_t(2 * i)] = f(i);
      s[size_t(2 * i + 1)] = -f(i);
    }
    // Returned unnamed because the atomic member rules out copying and moving; a named local here
    // would not compile.
    return BufferFrameSource(std::move(s), rate);
  }

  int sampleRate() const override { return m_rate; }
  int64_t totalFrames() const override { return int64_t(m_frames.size() / 2); }
  int64_t readPosition() const override { return m_position; }
  int64_t read(float* stereo, int64_t frames) override {
    if (starved.load()) return 0;
    // Reads come up short near the end: with 100 frames and the cursor at 90, asking for 32 gives
    // 10, then 0.
    const int64_t n = std::clamp<int64_t>(totalFrames() - m_position, 0, frames);
    std::memcpy(stereo, m_frames.data() + 2 * m_position, size_t(n) * 2 * sizeof(float));
    m_position += n;
    return n;
  }
  bool seek(int64_t frame) override {
    // The end itself is a valid target; a refused seek leaves the cursor alone.
    if (frame < 0 || frame > totalFrames()) return false;
    m_position = frame;
    return true;
  }

  float left(int64_t frame) const { return m_frames[size_t(2 * frame)]; }

  std::atomic<bool> starved{false};

 private:
  std::vector<float> m_frames;
  int m_rate;
  int64_t m_position = 0;
};

}  // namespace dj::audio::test
