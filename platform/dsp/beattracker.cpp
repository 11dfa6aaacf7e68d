#include "platform/dsp/beattracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/dsp/decimator.h"
#include "platform/dsp/onsetdetector.h"
#include "platform/dsp/pagedallocator.h"
#include "platform/dsp/qmdsp.h"

namespace dj::dsp {

namespace {

// The onsets are found in the signal decimated to no less than this rate
// (Hz): the hats' energy lies above 11 kHz, and without it a decimated
// signal gives half the tempo of breakbeats (measured on the song corpus).
constexpr double kOnsetRate = 44100.0;
// Steps of 11.6 ms, the resolution qm-dsp's tempo tracker was tuned for,
// over windows of as long rounded up to a power of two (512 frames at
// 44.1 kHz: longer windows cost more and find no more).
constexpr double kOnsetStepSeconds = 128.0 / 11025.0;
constexpr double kOnsetWindowSeconds = 0.0116;
// Tonal changes are looked for below about 5.5 kHz, where the partials
// that mark a change of pitch lie, over windows of at least 40 ms (bins a
// semitone apart from about 400 Hz up), in steps of the same length.
constexpr double kTonalRate = 11025.0;
constexpr double kTonalWindowSeconds = 0.04;
// The tonal onset function is needed only for tracks without a pulse on the
// other; the signal it is made from is kept meanwhile, as 16-bit samples,
// for the first ten minutes (13 MB).
constexpr double kTonalKeptSeconds = 600.0;
// The onset function answers a click this many steps after the step whose
// window starts at the click: kOnsetLagPerWindowStep per window length in
// steps, plus kOnsetLagOffset (measured on the song corpus; 0 for windows
// of two steps, -0.85 for windows of one).
constexpr double kOnsetLagPerWindowStep = 0.85;
constexpr double kOnsetLagOffset = -1.7;
// The tempos a DJ counts: of the candidate tempos, those in this range come
// first; a track whose every candidate lies outside is folded into it. It
// reaches past 170 so that drum and bass, hardcore and fast metal read at
// their own tempo where their pulse says so, not at half.
constexpr double kMinBpm = 60.0;
constexpr double kMaxBpm = 200.0;
// Between grids of similar support the tempo nearer kLikeliestBpm wins,
// with a preference that halves over kTempoSpread * 1.18 octaves.
constexpr double kLikeliestBpm = 120.0;
constexpr double kTempoSpread = 1.0;
// How many standard errors the grid's onsets must stand above a grid laid
// at random before the pulse is trusted. Noise and pads reach about 4; eight
// bars of a plain drum pattern reach far more than this.
constexpr double kMinPulseScore = 8.0;
// A steady sound changes a little from window to window however steady it
// is (a tone beats with its mirror image and with the step), and that
// ripple recurs as regularly as a beat. It lies in the sound's own bins,
// which for a low tone are the lowest; a track has onsets only where its
// strongest rises (the top kOnsetQuantile of them) on the spectral
// difference above kUpperBandHz reach kMinOnsetShare of a window's mean
// magnitude. Tones of 40 Hz to 8 kHz reach 0.009, noise 0.11, real music
// without drums 0.3, legato strings 0.5, notes at random 0.8, drums 10.
constexpr double kOnsetQuantile = 0.99;
constexpr double kUpperBandHz = 200.0;
constexpr double kMinOnsetShare = 0.05;
// A grid on the whole spectrum's onsets may lie on the off-beats rather than
// on the kicks: a hat half a beat after each kick, or swung, up to two thirds
// of a beat after it. The kicks then lie between kFromOffBeat and
// kToOffBeat of a beat after the grid's beats, give or take kOffBeatReach
// steps (a hand's looseness, the bands' different lag).
constexpr double kFromOffBeat = 1.0 / 3.0;
constexpr double kToOffBeat = 0.5;
constexpr double kOffBeatReach = 1.5;
// How much more a phase's low-band onsets (below kUpperBandHz: kicks, bass
// notes) count than its whole-spectrum ones. Measured on the real-music
// corpus (bench_realtempo): at 1.5 a pop song whose snare falls on the
// half-beat keeps its grid there, at 2.5 it leaves it.
constexpr double kLowBandWeight = 2.0;
// Half the width, in steps, of the moving mean the onset function is
// measured against (about 0.2 s).
constexpr int kLocalMeanSteps = 16;
// Each candidate grid is tried within this share of its tempo, in
// kPeriodSearchSteps steps either way, then around the best of those in
// steps a tenth as long.
constexpr double kPeriodSearchSpan = 0.04;
constexpr int kPeriodSearchSteps = 10;
// The grids tried besides the tracker's own, as ratios of its period. On
// tonal changes it also locks on three or four quarters of the tempo, a
// melody's notes grouping in threes where the beats go in fours.
constexpr double kRatios[] = {1.0, 0.5, 2.0, 2.0 / 3.0, 1.5, 1.0 / 3.0, 3.0};
constexpr double kTonalRatios[] = {1.0, 0.5, 2.0, 2.0 / 3.0, 1.5, 1.0 / 3.0, 3.0, 0.75, 4.0 / 3.0};

struct Line {
  double intercept = 0.0;
  double slope = 0.0;
  bool ok = false;
};

// Least squares of times over beat numbers, twice dropping the beats that
// stray more than a quarter beat from the line.
Line fitGrid(const std::vector<double>& times) {
  Line line;
  if (times.size() < 8) return line;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double period = gaps[gaps.size() / 2];
  if (!(period > 0.0)) return line;

  std::vector<double> numbers(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    numbers[i] = std::round((times[i] - times[0]) / period);
  }
  std::vector<bool> use(times.size(), true);
  for (int pass = 0; pass < 3; ++pass) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (!use[i]) continue;
      n += 1, sx += numbers[i], sy += times[i], sxx += numbers[i] * numbers[i],
          sxy += numbers[i] * times[i];
    }
    const double den = n * sxx - sx * sx;
    if (n < 8 || den <= 0) return Line{};
    line.slope = (n * sxy - sx * sy) / den;
    line.intercept = (sy - line.slope * sx) / n;
    line.ok = true;
    for (std::size_t i = 0; i < times.size(); ++i) {
      use[i] = std::fabs(times[i] - (line.intercept + line.slope * numbers[i])) < 0.25 * period;
    }
  }
  return line;
}

}  // namespace

struct BeatTracker::Stream {
  // `tonalChanges`: the tonal onset function, worked out only when asked
  // for (most tracks never need it) from the decimated signal kept till
  // then; otherwise the spectral difference, worked out as the input comes.
  Stream(double inputRate, double rate, double windowSeconds, bool tonalChanges)
      : decimator(inputRate, rate) {
    const double low = decimator.outputRate();
    window = 1;
    while (window < static_cast<int>(std::lround(low * windowSeconds))) window *= 2;
    step = std::max(16, static_cast<int>(std::lround(low * kOnsetStepSeconds)));
    if (tonalChanges) {
      tonal = std::make_unique<TonalOnsetDetector>(window, step);
      keepLimit = static_cast<std::size_t>(low * kTonalKeptSeconds);
    } else {
      percussive = std::make_unique<OnsetDetector>(window, step);
      percussive->setUpperBand(static_cast<int>(std::ceil(kUpperBandHz * window / low)));
    }
    pending.assign(window, 0.0f);
  }

  void take(const float* samples, int frames) {
    if (decimator.factor() == 1) {
      cut(samples, frames);
      return;
    }
    const int most = decimator.maxOutput(frames);
    if (static_cast<int>(low.size()) < most) low.resize(most);
    cut(low.data(), decimator.process(samples, frames, low.data()));
  }
  // What the decimating filter still holds of the input's end.
  void finish() {
    if (static_cast<int>(low.size()) < decimator.tailLength()) low.resize(decimator.tailLength());
    cut(low.data(), decimator.finish(low.data()));
  }
  // The onset function; of the tonal kind, worked out from the kept signal
  // on the first call.
  const std::vector<double>& onsetFunction() {
    if (tonal && !kept.empty()) {
      std::vector<float> block(4096);
      for (std::size_t done = 0; done < kept.size(); done += block.size()) {
        const std::size_t n = std::min(block.size(), kept.size() - done);
        for (std::size_t i = 0; i < n; ++i) block[i] = kept[done + i] * (1.0f / 32767.0f);
        slice(block.data(), static_cast<int>(n));
      }
      kept = {};
    }
    return onsets;
  }
  double rate() const { return decimator.outputRate(); }
  int stepFrames() const { return step; }
  // The spectral difference above kUpperBandHz and below it, one value per
  // step, and the windows' mean magnitude over all bins.
  const std::vector<double>& upperOnsets() const { return upper; }
  const std::vector<double>& lowerOnsets() const { return lower; }
  double meanMagnitude() const {
    const double windows = static_cast<double>(std::max<std::size_t>(1, onsets.size()));
    return percussive ? percussive->magnitudeSum() / windows : 0.0;
  }
  double stepSeconds() const { return step / rate(); }
  // Steps from the one whose window starts at a click to the onset value
  // that answers it.
  double lag() const { return kOnsetLagPerWindowStep * window / step + kOnsetLagOffset; }

 private:
  void cut(const float* samples, int count) {
    if (!tonal) {
      slice(samples, count);
      return;
    }
    const auto n = static_cast<std::size_t>(count);
    const std::size_t take = std::min(n, keepLimit - std::min(keepLimit, kept.size()));
    const std::size_t at = kept.size();
    kept.resize(at + take);
    for (std::size_t i = 0; i < take; ++i) {
      kept[at + i] = static_cast<std::int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    }
  }
  // Windows of `window` samples every `step`, each giving one onset value.
  void slice(const float* samples, int count) {
    for (int i = 0; i < count; ++i) {
      pending[filled++] = samples[i];
      if (filled == window) {
        onsets.push_back(percussive ? percussive->process(pending.data())
                                    : tonal->process(pending.data()));
        if (percussive) {
          upper.push_back(percussive->upperChange());
          lower.push_back(percussive->lowerChange());
        }
        std::copy(pending.begin() + step, pending.end(), pending.begin());
        filled = window - step;
      }
    }
  }

  Decimator decimator;
  std::unique_ptr<OnsetDetector> percussive;
  std::unique_ptr<TonalOnsetDetector> tonal;
  int window = 0;
  int step = 0;
  std::vector<float> low;      // the last block decimated
  std::vector<float> pending;  // decimated samples of the next window
  int filled = 0;
  // The decimated signal, for the tonal kind: megabytes for a long track,
  // given back as soon as the analysis is over.
  std::vector<std::int16_t, PagedAllocator<std::int16_t>> kept;
  std::size_t keepLimit = 0;
  std::vector<double> onsets;  // one value per step
  std::vector<double> upper;   // the spectral difference above kUpperBandHz
  std::vector<double> lower;   // and below it
};

BeatTracker::BeatTracker(double sampleRate, int channels)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 44100.0),
      m_channels(channels),
      m_percussive(std::make_unique<Stream>(m_sampleRate, kOnsetRate, kOnsetWindowSeconds, false)),
      m_tonal(std::make_unique<Stream>(m_sampleRate, kTonalRate, kTonalWindowSeconds, true)) {}

BeatTracker::~BeatTracker() = default;

bool BeatTracker::process(const float* const* planes, int frames) {
  if (frames < 0 || m_channels < 1 || (frames > 0 && planes == nullptr)) return false;
  if (static_cast<int>(m_mono.size()) < frames) m_mono.resize(frames);
  const float scale = 1.0f / static_cast<float>(m_channels);
  for (int i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < m_channels; ++c) sum += planes[c][i];
    m_mono[i] = sum * scale;
  }
  return processMono(m_mono.data(), frames);
}

bool BeatTracker::processMono(const float* samples, int frames) {
  if (frames < 0 || (frames > 0 && samples == nullptr)) return false;
  m_percussive->take(samples, frames);
  m_tonal->take(samples, frames);
  m_frames += frames;
  return true;
}

namespace {

// The onset function measured against its own surroundings: what rises above
// a moving mean of about 0.4 s, so that a steady wash (a pad, noise) counts
// as nothing and a loud passage does not outweigh a quiet one.
std::vector<double> risesAboveLocalMean(const std::vector<double>& onsets) {
  const long n = static_cast<long>(onsets.size());
  std::vector<double> prefix(onsets.size() + 1, 0.0);
  for (long i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + onsets[i];
  std::vector<double> rises(onsets.size());
  for (long i = 0; i < n; ++i) {
    const long lo = std::max(0L, i - kLocalMeanSteps);
    const long hi = std::min(n, i + kLocalMeanSteps + 1);
    const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    rises[i] = std::max(0.0, onsets[i] - mean);
  }
  return rises;
}

// Whether the strongest rises of the spectral difference above
// kUpperBandHz reach kMinOnsetShare of the windows' mean magnitude: false
// for a steady sound (and silence), whose ripple is no onset.
bool hasOnsets(const std::vector<double>& upperOnsets, double meanMagnitude) {
  if (upperOnsets.empty()) return false;
  std::vector<double> rises = risesAboveLocalMean(upperOnsets);
  const auto strong = rises.begin() + static_cast<long>(kOnsetQuantile * (rises.size() - 1));
  std::nth_element(rises.begin(), strong, rises.end());
  return *strong > kMinOnsetShare * meanMagnitude;
}

// The evidence a grid point collects: the strongest rise within one step,
// which allows for the grid's own rounding and for a loose hand.
std::vector<double> widened(const std::vector<double>& rises) {
  std::vector<double> out(rises.size());
  for (std::size_t i = 0; i < rises.size(); ++i) {
    double v = rises[i];
    if (i > 0) v = std::max(v, rises[i - 1]);
    if (i + 1 < rises.size()) v = std::max(v, rises[i + 1]);
    out[i] = std::sqrt(v);
  }
  return out;
}

double interpolated(const std::vector<double>& v, double x) {
  if (x < 0.0) return 0.0;
  const auto i = static_cast<std::size_t>(x);
  if (i + 1 >= v.size()) return i < v.size() ? v[i] : 0.0;
  const double f = x - static_cast<double>(i);
  return v[i] * (1.0 - f) + v[i + 1] * f;
}

// A grid of `period` steps from `phase`, scored by how far the evidence on
// its points stands above the evidence's mean, in standard errors: a grid
// laid at random scores about 0 whatever its tempo, so grids of different
// tempo compare fairly (a faster grid wins only when its extra points carry
// onsets of their own).
struct Grid {
  double period = 0.0;
  double phase = 0.0;
  double score = -1e300;
};

// The evidence a grid collects from the onsets' rises, and its mean and
// standard deviation over the track.
struct Evidence {
  std::vector<double> values;
  double mean = 0.0;
  double deviation = 0.0;
};

Evidence evidenceOf(const std::vector<double>& rises) {
  Evidence e;
  e.values = widened(rises);
  if (e.values.empty()) return e;
  double square = 0.0;
  for (double v : e.values) e.mean += v, square += v * v;
  e.mean /= static_cast<double>(e.values.size());
  e.deviation =
      std::sqrt(std::max(0.0, square / static_cast<double>(e.values.size()) - e.mean * e.mean));
  return e;
}

// The score of one grid (see Grid); -1e300 for a grid without points.
inline double gridScore(const Evidence& e, double period, double phase) {
  const double* evidence = e.values.data();
  const std::size_t size = e.values.size();
  const double length = static_cast<double>(size);
  const double mean = e.mean;
  double sum = 0.0;
  int points = 0;
  for (double x = phase; x < length; x += period, ++points) {
    const auto i = static_cast<std::size_t>(std::lround(x));
    sum += evidence[i < size ? i : size - 1] - mean;
  }
  if (points == 0) return -1e300;
  return sum / (e.deviation * std::sqrt(static_cast<double>(points)));
}

Grid bestPhase(const Evidence& e, double period) {
  Grid best;
  best.period = period;
  if (!(period >= 2.0) || !(e.deviation > 0.0)) return best;
  for (double phase = 0.0; phase < period; phase += 0.5) {
    const double score = gridScore(e, period, phase);
    if (score > best.score) {
      best.phase = phase;
      best.score = score;
    }
  }
  return best;
}

// Tunes a grid's period (within a few tenths of a percent) and phase (to a
// tenth of a step) to the onsets it sits on between steps `from` and `to`.
// The grid turns about a point in the middle of that span, so that a change
// of period does not shift the beats there.
Grid tunedOver(const std::vector<double>& rises, Grid grid, double from, double to) {
  const double pivot =
      grid.phase + std::floor(((from + to) / 2.0 - grid.phase) / grid.period) * grid.period;
  auto fit = [&](double period, double at) {
    double sum = 0.0;
    for (double x = at; x < to; x += period) sum += interpolated(rises, x);
    for (double x = at - period; x >= from; x -= period) sum += interpolated(rises, x);
    return sum;
  };
  double bestPeriod = grid.period;
  double bestAt = pivot;
  double best = fit(bestPeriod, bestAt);
  // The span's beats may lie anywhere between the grid's.
  for (double at = pivot + 0.5; at < pivot + grid.period; at += 0.5) {
    const double f = fit(bestPeriod, at);
    if (f > best) best = f, bestAt = at;
  }
  for (int pass = 0; pass < 2; ++pass) {
    const double spread = pass == 0 ? 0.004 : 0.0004;
    const double reach = pass == 0 ? 1.0 : 0.2;
    const double centrePeriod = bestPeriod;
    const double centreAt = bestAt;
    for (int i = -20; i <= 20; ++i) {
      const double period = centrePeriod * (1.0 + spread * i / 20.0);
      for (int j = -10; j <= 10; ++j) {
        const double at = centreAt + reach * j / 10.0;
        const double f = fit(period, at);
        if (f > best) best = f, bestPeriod = period, bestAt = at;
      }
    }
  }
  grid.period = bestPeriod;
  grid.phase = bestAt - std::floor(bestAt / bestPeriod) * bestPeriod;
  return grid;
}

// The grid tuned over the whole track, unless the track's halves, each tuned
// on its own, both find a period on the same side of it: then the beats
// shift between them (a bar of odd length, a pickup), the whole-track fit
// leans its period to catch both, and the half nearer it gives the tempo and
// the grid (its period is the median of the three).
Grid refined(const std::vector<double>& rises, const Grid& grid) {
  const double length = static_cast<double>(rises.size());
  const Grid whole = tunedOver(rises, grid, 0.0, length);
  const Grid first = tunedOver(rises, whole, 0.0, length / 2.0);
  const Grid second = tunedOver(rises, whole, length / 2.0, length);
  if ((first.period - whole.period) * (second.period - whole.period) <= 0.0) return whole;
  return std::fabs(first.period - whole.period) < std::fabs(second.period - whole.period) ? first
                                                                                          : second;
}

// Where in its period the grid's beats fall, decided by what a DJ hears as
// the beat: the kick and the bass, more than a hat or a snare. On the whole
// spectrum a loud hat on every off-beat scores as well as the kicks between
// (a noise burst changes every bin, a kick only the lowest few), and the
// grid lands on the hats as readily as on the kicks. So the phases where
// the kicks would lie if the grid were on straight or swung off-beats are
// weighed against the grid's own on both bands, in standard errors as the
// grids were, the low band's counted kLowBandWeight times; the best wins.
// The low band counts only where it has a pulse of its own at this tempo:
// without a kick or a bass line it is noise, and the phase stays the whole
// spectrum's. A new phase is tuned to a tenth of a step on the whole
// spectrum's onsets around it, which the kicks' attacks mark as sharply as
// the low band's.
// `full` is the evidence of the whole spectrum's `rises`, `low` the low
// band's.
Grid onTheBeats(const std::vector<double>& rises, const Evidence& full, const Evidence& low,
                Grid grid) {
  if (low.values.size() != full.values.size() || !(grid.period >= 2.0)) return grid;
  if (!(full.deviation > 0.0) || !(low.deviation > 0.0)) return grid;
  double lowBest = -1e300;
  for (double at = 0.0; at < grid.period; at += 0.5) {
    lowBest = std::max(lowBest, gridScore(low, grid.period, at));
  }
  if (!(lowBest >= kMinPulseScore)) return grid;
  auto weighed = [&](double at) {
    at -= std::floor(at / grid.period) * grid.period;
    return gridScore(full, grid.period, at) + kLowBandWeight * gridScore(low, grid.period, at);
  };
  double best = weighed(grid.phase), bestAt = grid.phase;
  bool moved = false;
  const double last = grid.phase + kToOffBeat * grid.period + kOffBeatReach;
  for (double at = grid.phase + kFromOffBeat * grid.period - kOffBeatReach; at <= last; at += 0.5) {
    const double score = weighed(at);
    if (score > best) best = score, bestAt = at, moved = true;
  }
  if (!moved) return grid;
  const double length = static_cast<double>(rises.size());
  auto fit = [&](double at) {
    double sum = 0.0;
    for (double x = at; x < length; x += grid.period) sum += interpolated(rises, x);
    return sum;
  };
  bestAt -= std::floor(bestAt / grid.period) * grid.period;
  double tuned = bestAt, bestFit = fit(bestAt);
  for (int j = -10; j <= 10; ++j) {
    const double at = bestAt + j / 10.0;
    if (at < 0.0) continue;
    const double f = fit(at);
    if (f > bestFit) bestFit = f, tuned = at;
  }
  grid.phase = tuned - std::floor(tuned / grid.period) * grid.period;
  return grid;
}

// A kick on every beat with a hat between reads as a pulse on every onset
// (at 90 BPM, 180), though a DJ counts the kicks. The grid is halved where
// the low band has a pulse on every other beat and nothing on the beats
// between: no more of its onsets there than a grid laid at random finds (a
// standard score of 0 or less). Drum and bass, counted at its full tempo,
// keeps its grid: a snare's body on the beats between reaches the low band.
Grid halvedForTheKicks(const Evidence& low, const Grid& grid, double stepsPerMinute) {
  const double slower = 2.0 * grid.period;
  if (!(stepsPerMinute / slower >= kMinBpm)) return grid;
  if (!(low.deviation > 0.0)) return grid;
  double kept = grid.phase, dropped = grid.phase + grid.period;
  if (gridScore(low, slower, dropped) > gridScore(low, slower, kept)) std::swap(kept, dropped);
  const double lowKept = gridScore(low, slower, kept);
  if (!(lowKept >= kMinPulseScore) || !(gridScore(low, slower, dropped) <= 0.0)) return grid;
  // Where the kept beats hold a kick every other one only (a kick on 1, a
  // snare on 3), the pattern reads as a backbeat at the slower tempo or as
  // half time at the faster one, and the tempo nearer kLikeliestBpm wins.
  const bool everyKeptBeat = gridScore(low, 2.0 * slower, kept) <= lowKept &&
                             gridScore(low, 2.0 * slower, kept + slower) <= lowKept;
  const bool slowerIsLikelier = std::fabs(std::log2(stepsPerMinute / slower / kLikeliestBpm)) <
                                std::fabs(std::log2(stepsPerMinute / grid.period / kLikeliestBpm));
  if (!everyKeptBeat && !slowerIsLikelier) return grid;
  Grid halved = grid;
  halved.period = slower;
  halved.phase = kept - std::floor(kept / slower) * slower;
  return halved;
}

}  // namespace

namespace {

// The grid the onsets support best, and the onsets' rises it was tuned on.
struct Choice {
  Grid grid;
  std::vector<double> rises;
  Evidence evidence;  // of the rises
};

// The tracker's tempo and the grids at each of `ratios` of it, weighed on
// the onsets; the best one a DJ would count wins.
template <std::size_t N>
Choice choose(const std::vector<double>& onsets, double rate, int step, double tempoHint,
              const double (&ratios)[N]) {
  Choice choice;
  const double stepSeconds = step / rate;
  const std::vector<double> found = qm::trackBeats(onsets, rate, step, tempoHint);
  std::vector<double> times;
  times.reserve(found.size());
  for (double b : found) times.push_back(b * stepSeconds);
  const Line line = fitGrid(times);
  if (!line.ok || !(line.slope > 0.0)) return choice;
  const double trackerPeriod = line.slope / stepSeconds;  // in steps

  choice.rises = risesAboveLocalMean(onsets);
  choice.evidence = evidenceOf(choice.rises);
  const Evidence& evidence = choice.evidence;

  const double stepsPerMinute = 60.0 / stepSeconds;
  double bestWeighted = -1e300;
  bool bestInRange = false;
  bool bestStandsOut = false;
  for (double ratio : ratios) {
    const double period = trackerPeriod * ratio;
    const double bpm = stepsPerMinute / period;
    const bool inRange = bpm >= kMinBpm && bpm <= kMaxBpm;
    if (bestInRange && !inRange) continue;
    // The tracker's own tempo drifts a little on syncopated patterns: the
    // grid is looked for within a few percent of each candidate.
    Grid grid;
    for (int i = -kPeriodSearchSteps; i <= kPeriodSearchSteps; ++i) {
      const Grid g =
          bestPhase(evidence, period * (1.0 + kPeriodSearchSpan * i / kPeriodSearchSteps));
      if (g.score > grid.score) grid = g;
    }
    // Then finer, around the best of those.
    const double coarse = grid.period;
    for (int i = -kPeriodSearchSteps / 2; i <= kPeriodSearchSteps / 2; ++i) {
      if (i == 0) continue;
      const Grid g = bestPhase(
          evidence,
          coarse * (1.0 + kPeriodSearchSpan * i / (kPeriodSearchSteps * kPeriodSearchSteps)));
      if (g.score > grid.score) grid = g;
    }
    // Where two grids are about equally well supported (a straight
    // backbeat at 90 is a half-time pattern at 180), the tempo nearer the
    // middle of the range is the one most DJs count. That preference only
    // chooses between grids that stand out, though: slow music whose beats
    // hold a change each and whose off-beats hold little makes the double
    // tempo's grid the nearer one but no pulse, and keeps its own tempo.
    const double octaves = std::log2(stepsPerMinute / grid.period / kLikeliestBpm);
    const double weighted =
        grid.score * std::exp(-0.5 * octaves * octaves / (kTempoSpread * kTempoSpread));
    const bool standsOut = grid.score >= kMinPulseScore;
    const bool better = inRange != bestInRange       ? inRange
                        : standsOut != bestStandsOut ? standsOut
                                                     : weighted > bestWeighted;
    if (better) {
      choice.grid = grid;
      bestWeighted = weighted;
      bestInRange = inRange;
      bestStandsOut = standsOut;
    }
  }
  return choice;
}

}  // namespace

bool BeatTracker::analyse() {
  m_bpm = 0.0;
  m_beats.clear();
  if (!m_finished) {
    m_finished = true;
    m_percussive->finish();
    m_tonal->finish();
  }
  // Percussion and plucked or struck notes first; where they give no
  // pulse, the changes of notes and chords.
  Stream* stream = m_percussive.get();
  if (!hasOnsets(stream->upperOnsets(), stream->meanMagnitude())) return false;
  Choice choice =
      choose(stream->onsetFunction(), stream->rate(), stream->stepFrames(), m_tempoHint, kRatios);
  if (!(choice.grid.score >= kMinPulseScore)) {
    stream = m_tonal.get();
    choice = choose(stream->onsetFunction(), stream->rate(), stream->stepFrames(), m_tempoHint,
                    kTonalRatios);
    if (!(choice.grid.score >= kMinPulseScore)) return false;
  }
  Evidence low;  // the low band's, for percussion
  if (stream == m_percussive.get()) {
    low = evidenceOf(risesAboveLocalMean(stream->lowerOnsets()));
    choice.grid = halvedForTheKicks(low, choice.grid, 60.0 / stream->stepSeconds());
  }
  Grid best = refined(choice.rises, choice.grid);
  if (!low.values.empty()) best = onTheBeats(choice.rises, choice.evidence, low, best);

  const double stepSeconds = stream->stepSeconds();
  double period = best.period * stepSeconds;
  while (60.0 / period < kMinBpm) period /= 2.0;
  while (60.0 / period > kMaxBpm) period *= 2.0;
  double first = (best.phase + stream->lag()) * stepSeconds;
  first -= std::floor(first / period) * period;

  m_bpm = 60.0 / period;
  const double duration = static_cast<double>(m_frames) / m_sampleRate;
  for (double t = first; t < duration; t += period) {
    m_beats.push_back({std::llround(t * m_sampleRate), static_cast<float>(m_bpm), 0.0f});
    if (t + period / 2 < duration) {
      m_beats.push_back(
          {std::llround((t + period / 2) * m_sampleRate), static_cast<float>(m_bpm), 0.5f});
    }
  }
  return !m_beats.empty();
}

BeatTracker::Beat BeatTracker::beat(int index) const {
  if (index < 0 || index >= beatCount()) return Beat{};
  return m_beats[index];
}

}  // namespace dj::dsp
