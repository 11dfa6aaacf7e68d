#include "audio/deck/stretchedcycle.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dsp/cubic.h"
#include "platform/dsp/timestretcher.h"
#include "platform/system/threadpriority.h"

namespace dj::audio {

namespace {

// Blocks of the stretcher off the audio thread: larger ones cost less a frame.
constexpr int kBlock = 1024;

// The stretched output at a fractional frame (linear).
float outputAt(const std::vector<float>& out, double at) {
  const auto i = size_t(at);
  const float t = float(at - double(i));
  return out[i] + (out[i + 1] - out[i]) * t;
}

}  // namespace

void StretchedCycle::frameAt(double position, float* frame) const noexcept {
  const double q = double(kLead) + position * (period / double(inputFrames));
  const auto j = int64_t(q);
  const float t = float(q - double(j));
  const float* y = data.data() + 2 * (j - 1);
  for (int c = 0; c < 2; ++c) frame[c] = dsp::catmullRom(y[c], y[2 + c], y[4 + c], y[6 + c], t);
}

std::unique_ptr<StretchedCycle> StretchedCycle::render(const float* data, int64_t frames,
                                                       int sampleRate, double ratio,
                                                       const std::function<bool()>& cancelled) {
  if (!data || frames <= 0 || sampleRate <= 0 || !std::isfinite(ratio) ||
      ratio < dsp::TimeStretcher::kMinStretch || ratio > dsp::TimeStretcher::kMaxStretch ||
      double(frames) * ratio > double(kMaxFrames))
    return nullptr;
  std::unique_ptr<dsp::TimeStretcher> stretcher =
      dsp::TimeStretcher::create(2, sampleRate, kBlock);
  if (!stretcher || stretcher->blockFrames() != kBlock ||
      !stretcher->prepareStretchPitch(ratio, 1.0))
    return nullptr;
  stretcher->reset();

  const double expected = double(frames) * ratio;
  const int fade = int(std::min(double(kSeamFadeFrames), expected / 4.0));
  // The stretcher starts this far before the loop's start, wrapping: half
  // a second to settle on the loop's end, and at least the fade's frames of
  // stretched sound before the turn.
  const int64_t lead =
      std::max<int64_t>(int64_t(std::ceil(double(fade + 8) / ratio)), sampleRate / 2);
  int64_t read = (frames - lead % frames) % frames;

  std::vector<float> left;
  std::vector<float> right;
  const auto reserve = size_t(double(lead + frames) * ratio) + 4 * kBlock;
  left.reserve(reserve);
  right.reserve(reserve);
  std::vector<float> inLeft(size_t(stretcher->maxFramesNeeded()));
  std::vector<float> inRight(inLeft.size());
  std::vector<float> outLeft(kBlock);
  std::vector<float> outRight(kBlock);
  const float* input[2] = {inLeft.data(), inRight.data()};
  float* output[2] = {outLeft.data(), outRight.data()};

  // Where the loop's start sounds in the output, and where it comes round
  // again: the output frames at which the input heard crosses them.
  double start = -1.0;
  double end = -1.0;
  double heardBefore = 0.0;
  const double last = double(lead + frames);
  for (int blocks = 0;; ++blocks) {
    if (blocks % 16 == 0 && cancelled && cancelled()) return nullptr;
    // A stretcher that stops moving would never get there.
    if (double(left.size()) > 2.0 * (last * ratio) + double(8 * kBlock)) return nullptr;
    const int need = stretcher->framesNeeded();
    for (int i = 0; i < need; ++i) {
      inLeft[size_t(i)] = data[2 * read];
      inRight[size_t(i)] = data[2 * read + 1];
      if (++read == frames) read = 0;
    }
    if (stretcher->process(input, need, output) != 0) return nullptr;
    const double before = double(left.size());
    left.insert(left.end(), outLeft.begin(), outLeft.end());
    right.insert(right.end(), outRight.begin(), outRight.end());
    const double heard = stretcher->renderedInputFrames();
    const auto crossing = [&](double at) {
      return before + double(kBlock) * (at - heardBefore) / (heard - heardBefore);
    };
    if (start < 0.0 && heard >= double(lead) && heard > heardBefore) start = crossing(double(lead));
    if (end < 0.0 && heard >= last && heard > heardBefore) end = crossing(last);
    heardBefore = heard;
    if (end >= 0.0 && double(left.size()) >= end + 8.0) break;
  }

  auto cycle = std::make_unique<StretchedCycle>();
  cycle->ratio = ratio;
  cycle->inputFrames = frames;
  const auto origin = int64_t(std::llround(start));
  cycle->period = end - start;
  if (!(cycle->period > 4.0) || origin < fade + kLead + 1) return nullptr;
  const double period = cycle->period;
  const auto count = int64_t(std::ceil(period)) + 4 + kLead;
  cycle->data.resize(size_t(2 * count));
  for (int64_t k = 0; k < count; ++k) {
    const int64_t j = k - kLead;  // the frame of the turn
    const double at = double(origin + j);
    float l;
    float r;
    if (double(j) < period - double(fade)) {
      l = left[size_t(origin + j)];
      r = right[size_t(origin + j)];
    } else if (double(j) < period) {
      // Into the frames that lead to the turn's start.
      const float w = float((double(j) - (period - double(fade))) / double(fade));
      l = left[size_t(origin + j)] * (1.0f - w) + outputAt(left, at - period) * w;
      r = right[size_t(origin + j)] * (1.0f - w) + outputAt(right, at - period) * w;
    } else {
      // Past the end: the turn's start again, for the interpolation.
      l = outputAt(left, at - period);
      r = outputAt(right, at - period);
    }
    cycle->data[size_t(2 * k)] = l;
    cycle->data[size_t(2 * k + 1)] = r;
  }
  return cycle;
}

CycleMailbox::~CycleMailbox() {
  delete next.exchange(nullptr, std::memory_order_acq_rel);
  delete retired.exchange(nullptr, std::memory_order_acq_rel);
}

void CycleMailbox::collect() { delete retired.exchange(nullptr, std::memory_order_acq_rel); }

void renderCycleLater(std::function<void()> request) {
  // One thread for every pad: a turn takes a while, and a newer request
  // from the same pad makes the older one stop at once. It lives as long as
  // the program, idle between requests.
  struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> requests;
  };
  static Worker* const worker = [] {
    auto* w = new Worker;
    std::thread([w] {
      pthread_setname_np(pthread_self(), "Loop stretcher");
      // Background work, kept out of the way of the start and the GUI, yet
      // ahead of the analysis: a pad plays its own frames until it is done.
      platform::lowerCurrentThreadPriority(QThread::LowPriority);
      for (;;) {
        std::function<void()> next;
        {
          std::unique_lock guard(w->lock);
          w->wake.wait(guard, [w] { return !w->requests.empty(); });
          next = std::move(w->requests.front());
          w->requests.pop_front();
        }
        next();
      }
    }).detach();
    return w;
  }();
  {
    const std::lock_guard guard(worker->lock);
    worker->requests.push_back(std::move(request));
  }
  worker->wake.notify_one();
}

}  // namespace dj::audio
