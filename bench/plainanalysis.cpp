/*
 * Turns a stream of audio blocks into tempo, beats, a key and a loudness. PlainAnalysis::process
 * gives the interleaved frames to the loudness meter, then mixes them to mono for PlainTempo and
 * for the key detector. Both mono paths keep unfinished windows between calls, so the caller's
 * block size does not shift the windows. The finish methods run after the last block and turn what
 * was gathered into results; a last window that never filled is not counted.
 */
#include "bench/plainanalysis.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <vector>

#include <dsp/keydetection/GetKeyMode.h>
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

namespace {
constexpr int kStep = 512;
constexpr int kWindow = 1024;

DFConfig onsetConfig() {
  DFConfig config{};
  config.stepSize = kStep;
  config.frameLength = kWindow;
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3.0;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1.0;
  config.whiteningFloor = -1.0;
  return config;
}
}  // namespace

struct PlainTempo::Impl {
  explicit Impl(int rate) : rate(rate), df(onsetConfig()) {}
  int rate;
  DetectionFunction df;
  std::vector<double> window;
  std::vector<double> onsets;
  std::vector<double> beats;  // seconds
};

PlainTempo::PlainTempo(int rate) : d(std::make_unique<Impl>(rate)) {}

PlainTempo::~PlainTempo() = default;

void PlainTempo::process(const float* mono, int frames) {
  for (int i = 0; i < frames; ++i) {
    d->window.push_back(mono[i]);
    if (int(d->window.size()) == kWindow) {
      d->onsets.push_back(d->df.processTimeDomain(d->window.data()));
      // Keeps the newer half as the start of the next window, so onset i begins at sample i * 512:
      // 2048 samples give three onsets, at 0, 512 and 1024.
      d->window.erase(d->window.begin(), d->window.begin() + kStep);
    }
  }
}

double PlainTempo::finish() {
  TempoTrackV2 tracker(float(d->rate), kStep);
  std::vector<double> periods(d->onsets.size(), 0.0);
  std::vector<double> tempi;
  std::vector<double> beats;
  // Four onsets take 2560 samples; shorter input leaves beats empty and the tempo 0.
  if (d->onsets.size() >= 4) {
    tracker.calculateBeatPeriod(d->onsets, periods, tempi);
    tracker.calculateBeats(d->onsets, periods, beats);
  }
  d->beats.clear();
  // The tracker counts in onset steps: at 44100 Hz, step 86 is 86 * 512 / 44100, about 0.998 s.
  for (double b : beats) d->beats.push_back(b * kStep / d->rate);
  if (beats.size() < 2) return 0.0;
  const double seconds = (beats.back() - beats.front()) * kStep / d->rate;
  // n beats span n - 1 intervals: five beats over 2 s give 60 * 4 / 2 = 120 BPM.
  return 60.0 * double(beats.size() - 1) / seconds;
}

const std::vector<double>& PlainTempo::beats() const { return d->beats; }

struct PlainAnalysis::Impl {
  Impl(int rate, int channels) : rate(rate), channels(channels), keyMode(rate, 440.0f, 10, 10) {
    meter = ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I);
    keyBlock.resize(keyMode.getBlockSize());
  }
  ~Impl() { ebur128_destroy(&meter); }

  int rate;
  int channels;
  GetKeyMode keyMode;
  ebur128_state* meter = nullptr;
  std::vector<float> mono;
  std::vector<double> keyWindow;
  std::vector<double> keyBlock;
  // Windows counted per key value, 0 to 24.
  std::array<long, 25> keys{};
};

PlainAnalysis::PlainAnalysis(int rate, int channels)
    : d(std::make_unique<Impl>(rate, channels)), m_tempo(std::make_unique<PlainTempo>(rate)) {}

PlainAnalysis::~PlainAnalysis() = default;

void PlainAnalysis::process(const float* interleaved, int frames) {
  ebur128_add_frames_float(d->meter, interleaved, size_t(frames));
  const int block = int(d->keyBlock.size());
  const int hop = int(d->keyMode.getHopSize());
  d->mono.resize(std::size_t(frames));
  for (int i = 0; i < frames; ++i) {
    double sum = 0.0;
    for (int c = 0; c < d->channels; ++c) sum += interleaved[i * d->channels + c];
    d->mono[i] = float(sum / d->channels);
  }
  m_tempo->process(d->mono.data(), frames);
  for (int i = 0; i < frames; ++i) {
    const double mono = d->mono[i];
    d->keyWindow.push_back(mono);
    if (int(d->keyWindow.size()) == block) {
      std::copy(d->keyWindow.begin(), d->keyWindow.end(), d->keyBlock.begin());
      const int key = d->keyMode.process(d->keyBlock.data());
      // The range check keeps the index inside the 25 counters.
      if (key >= 0 && key <= 24) ++d->keys[key];
      d->keyWindow.erase(d->keyWindow.begin(), d->keyWindow.begin() + hop);
    }
  }
}

double PlainAnalysis::finish() {
  // The most frequent key wins; a tie goes to the lower value, and with no full window the result
  // is 0.
  m_key = int(std::max_element(d->keys.begin(), d->keys.end()) - d->keys.begin());
  ebur128_loudness_global(d->meter, &m_loudness);
  return m_tempo->finish();
}
