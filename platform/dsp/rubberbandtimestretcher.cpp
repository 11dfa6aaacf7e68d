#include "platform/dsp/rubberbandtimestretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/system/touchedallocations.h"

namespace dj::dsp {

namespace {

using RubberBand::RubberBandStretcher;

// The largest piece handed to Rubber Band in one process() call; it sizes
// Rubber Band's own buffers at construction so that it never reallocates.
constexpr int kPieceFrames = 4096;
// Output FIFO: one feed at stretch 10 can bring several thousand frames.
constexpr int kFifoFrames = 1 << 16;
// Output kept in the FIFO beyond the block being handed out, so that one
// lump Rubber Band delivers late does not leave a block short.
constexpr int kReserveFrames = 512;
// The shared callbacks' average pieces, in 1/kAverageUnit pieces, follows
// about the last kAverageCallbacks callbacks.
constexpr int kAverageUnit = 1024;
constexpr int kAverageCallbacks = 256;
// Until the first output arrives Rubber Band fills its analysis window; what
// that costs in input grows as the stretch falls (measured over the whole
// range).
double startCushionFrames(double stretch) { return 2048.0 * std::max(1.0, 1.0 / stretch); }

// The highest stretch x pitch an instance made for `ratio` serves. Rubber
// Band sizes its output ring for the highest ratio it has met, at 32 times
// its largest piece (kPieceFrames, or its window where larger) times that
// ratio (at least 1), and never shrinks it; while playing, the ring's write
// position walks all of it. Ready for every ratio up to 40 it held 40 MiB
// per channel; twice the ratio made for (at least 2) keeps it near 1 MiB
// for a deck at its own key. A deck or pad that moves beyond the band (a
// tempo below half the track's at its key) gets an instance of its own,
// made off the audio thread, as for a new key.
double bandTop(double ratio) {
  return std::min(2.0 * std::max(ratio, 1.0),
                  TimeStretcher::kMaxStretch * TimeStretcher::kMaxPitch);
}

// The pitch resampler: a Kaiser-windowed sinc of kZeroCrossings zero
// crossings on each side, tabulated kTableSteps times per crossing and
// interpolated between entries, so that every ratio costs the same and none
// needs a table of its own. The cut-off sits at kRolloff of the lower of the
// two Nyquist frequencies; above 1 the filter widens by the pitch.
constexpr int kZeroCrossings = 16;
constexpr int kTableSteps = 512;
constexpr double kKaiserBeta = 8.0;
constexpr double kRolloff = 0.9;
// Tape frames kept before the next frame out: the filter's half-width at
// the highest pitch.
constexpr int kTapeHistory = int(kZeroCrossings * TimeStretcher::kMaxPitch / kRolloff) + 2;
constexpr int kMaxWeights = 2 * kTapeHistory + 2;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The filter from 0 to kZeroCrossings crossings, with a zero entry at the end
// so that interpolation never reads past it.
const float* sincTable() {
  static const std::vector<float> table = [] {
    constexpr int n = kZeroCrossings * kTableSteps;
    std::vector<float> t(n + 2, 0.0f);
    const double norm = besselI0(kKaiserBeta);
    for (int i = 0; i <= n; ++i) {
      const double x = double(i) / kTableSteps;
      const double r = x / kZeroCrossings;
      const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
      const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      t[size_t(i)] = float(sinc * window);
    }
    t[size_t(n)] = 0.0f;
    return t;
  }();
  return table.data();
}

// Mixed transients. Measured on steady tones with the R2 engine: its default
// ("crisp") detunes a 440 Hz tone by 5 to 22 cents at a stretch of 1/1.08;
// "smooth" keeps the pitch but loses up to 5 dB on a tone that follows
// silence (the start pad is such silence); "mixed" keeps 440 Hz exact and the
// level within 1 dB.
//
// Independent phases. Rubber Band's documentation expects its default
// (laminar phases, locked between neighbouring bins) to sound less phasey,
// but measured against music made again at the new tempo, independent
// phases came nearer in every channel, in the stereo image and in the
// loudness envelope, with the onsets where laminar puts them. Stretched
// there and back (4 % faster, or 6 % slower), ten real recordings came back
// nearer the original in 16 runs of 20 (the other four, all slower, by 0.0
// to 0.8 dB further), their stereo image nearer in 18. They cost a fifth
// less of the mixing thread's time, which is where this runs.
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster |
    RubberBandStretcher::OptionThreadingNever | RubberBandStretcher::OptionPitchHighSpeed |
    RubberBandStretcher::OptionTransientsMixed | RubberBandStretcher::OptionPhaseIndependent;

}  // namespace

// Rubber Band reports on stderr by default; the audio thread must not write
// there. Its messages in real-time mode are warnings that it had to
// allocate; they are counted so that tests can tell none happen.
class CountingLogger : public RubberBand::RubberBandStretcher::Logger {
 public:
  void log(const char*) override { ++messages; }
  void log(const char*, double) override { ++messages; }
  void log(const char*, double, double) override { ++messages; }
  long long messages = 0;
};

std::unique_ptr<TimeStretcher> TimeStretcher::create(int channels, double sampleRate,
                                                     int blockFrames, double pitch) {
  if (channels < 1 || channels > 8 || !(sampleRate > 0.0) || blockFrames < 1 ||
      blockFrames > 8192 || !std::isfinite(pitch)) {
    return nullptr;
  }
  return std::make_unique<RubberBandTimeStretcher>(channels, sampleRate, blockFrames,
                                                   std::clamp(pitch, kMinPitch, kMaxPitch));
}

RubberBandTimeStretcher::RubberBandTimeStretcher(int channels, double sampleRate, int blockFrames,
                                                 double pitch)
    : m_channels(channels), m_blockFrames(blockFrames) {
  m_logger = std::make_shared<CountingLogger>();
  m_rb = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(std::lround(sampleRate)),
                                               static_cast<std::size_t>(channels), m_logger,
                                               kOptions, 1.0, 1.0);
  m_rb->setMaxProcessSize(kPieceFrames);
  m_scratch.assign(channels, std::vector<float>(kPieceFrames, 0.0f));
  m_inPointers.resize(channels);
  m_outPointers.resize(channels);
  m_filter = sincTable();

  // The bound of framesNeeded(): a start at the fastest stretch, where the
  // start delay (output frames) costs the most input. The pitch does not
  // change it, so that a stretcher made for a new key fits the player's
  // buffers.
  m_rb->reset();
  m_rb->setTimeRatio(kMinStretch);
  m_maxFramesNeeded = estimateFramesNeeded(false) + kPieceFrames;
  // Rubber Band builds its windows and sizes its output ring for the ratios
  // it meets: meet those of the band served here, off the audio thread. It
  // always runs at pitch 1, so its own resampler never works.
  measureBand(pitch);
  m_rb->reset();
  m_pitch = pitch;
  m_logger->messages = 0;

  m_stagingCapacity = 2 * m_maxFramesNeeded + kPieceFrames;
  m_fifoCapacity = kFifoFrames;
  m_tapeCapacity = kFifoFrames;
  m_staging.assign(channels, std::vector<float>(m_stagingCapacity, 0.0f));
  m_fifo.assign(channels, std::vector<float>(m_fifoCapacity, 0.0f));
  m_tape.assign(channels, std::vector<float>(m_tapeCapacity, 0.0f));
  reset();
}

long long RubberBandTimeStretcher::allocationWarnings() const { return m_logger->messages; }

std::atomic<uint64_t> RubberBandTimeStretcher::s_pieces{0};
std::atomic<uint64_t> RubberBandTimeStretcher::s_warmUpSteps{0};
std::atomic<int64_t> RubberBandTimeStretcher::s_callbackStart{INT64_MIN};
std::atomic<int> RubberBandTimeStretcher::s_callbackPieces{0};
std::atomic<int> RubberBandTimeStretcher::s_callbackNeeds{0};
std::atomic<int> RubberBandTimeStretcher::s_nextCallbackNeeds{0};
std::atomic<int> RubberBandTimeStretcher::s_piecesPerCallback{0};
std::atomic<int> RubberBandTimeStretcher::s_callbackBudget{1};

void RubberBandTimeStretcher::beginPeriodAt(double seconds, double periodSeconds) {
  m_periods = true;
  m_periodPieces = 0;
  m_shared = std::isfinite(seconds) && periodSeconds > 0.0;
  m_ownNeed = m_shared && m_announced;
  m_announced = false;
  if (!m_shared) return;
  const auto ns = static_cast<int64_t>(std::llround(seconds * 1e9));
  const auto half = static_cast<int64_t>(std::llround(periodSeconds * 0.5e9));
  const int64_t start = s_callbackStart.load(std::memory_order_relaxed);
  // A clock that went back (another render from its start) begins anew.
  if (ns >= start && ns < start + half) return;
  // So does the average after a pause of the players (or a clock that went
  // back): it is learnt again from the callbacks that follow.
  const bool following = ns >= start && ns <= start + 8 * half;
  // The pieces the callbacks take on average (they are what the players
  // consume, however the work is spread) set the budget of each: work
  // ahead of need fills callbacks up to the average rounded up, never
  // beyond, so that no callback takes every instance's piece at once. Two
  // decks' stretchers take one piece a callback between them: one each.
  const int done = s_callbackPieces.load(std::memory_order_relaxed);
  int average = following ? s_piecesPerCallback.load(std::memory_order_relaxed) : 0;
  if (following) average += (done * kAverageUnit - average) / kAverageCallbacks;
  s_piecesPerCallback.store(average, std::memory_order_relaxed);
  s_callbackBudget.store(
      std::max(1, (average - kAverageUnit / 10 + kAverageUnit - 1) / kAverageUnit),
      std::memory_order_relaxed);
  s_callbackStart.store(ns, std::memory_order_relaxed);
  s_callbackPieces.store(0, std::memory_order_relaxed);
  s_callbackNeeds.store(s_nextCallbackNeeds.exchange(0, std::memory_order_relaxed),
                        std::memory_order_relaxed);
}

bool RubberBandTimeStretcher::othersWork() const {
  if (!m_shared) return false;
  const int othersNeed =
      std::max(0, s_callbackNeeds.load(std::memory_order_relaxed) - (m_ownNeed ? 1 : 0));
  return s_callbackPieces.load(std::memory_order_relaxed) + othersNeed >=
         s_callbackBudget.load(std::memory_order_relaxed);
}

RubberBandTimeStretcher::Work RubberBandTimeStretcher::work() {
  return {s_pieces.load(std::memory_order_relaxed), s_warmUpSteps.load(std::memory_order_relaxed)};
}

RubberBandTimeStretcher::~RubberBandTimeStretcher() = default;

void RubberBandTimeStretcher::reset() {
  m_rb->reset();
  // The tape starts with silence before the first frame out, for the filter.
  for (auto& channel : m_tape) std::fill_n(channel.begin(), kTapeHistory, 0.0f);
  m_tapeEnd = kTapeHistory;
  m_tapePosition = kTapeHistory;
  m_tapeInputFrames = 0.0;
  m_stagingStart = m_stagingFrames = 0;
  m_fifoStart = m_fifoFrames = 0;
  m_fifoInputFrames = 0.0;
  m_primed = false;
  m_started = false;
  m_warming = true;
  m_discardFrames = 0;
  m_fedFrames = m_renderedFrames = 0.0;
}

// Finds the stretch x pitch around `ratio` over which Rubber Band keeps the
// window it picks for `ratio`, up to bandTop(ratio): outwards in steps of
// half a percent, then halving the step where the window changes. Rubber
// Band's output ring grows to the highest ratio met and never shrinks;
// the upper edge is measured last, so that the ring is sized for it with
// the largest window the lower edge met. Leaves Rubber Band at `ratio`.
void RubberBandTimeStretcher::measureBand(double ratio) {
  const auto window = [this](double r) {
    m_rb->setTimeRatio(r);
    return m_rb->getPreferredStartPad();
  };
  const std::size_t at = window(ratio);
  const auto edge = [&](double step, double limit) {
    double inside = ratio;
    for (;;) {
      const double next =
          step < 1.0 ? std::max(inside * step, limit) : std::min(inside * step, limit);
      if (window(next) != at) {
        double outside = next;
        for (int i = 0; i < 40; ++i) {
          const double middle = std::sqrt(inside * outside);
          (window(middle) == at ? inside : outside) = middle;
        }
        return inside;
      }
      if (next == limit) return limit;
      inside = next;
    }
  };
  m_bandLow = edge(0.995, kMinStretch * kMinPitch);
  // The output ring grows with the highest ratio met. Meeting the band's
  // top first makes it once, at its full size, and brings it into memory
  // here, so that the audio thread does not fault it in page by page over
  // a stretcher's first seconds of play where memory is not locked; the
  // search below then meets no higher ratio.
  {
    const platform::TouchedAllocations touched;
    window(bandTop(ratio));
  }
  m_bandHigh = edge(1.005, bandTop(ratio));
  m_rb->setTimeRatio(ratio);
}

bool RubberBandTimeStretcher::serves(double stretch, double pitch) const {
  return TimeStretcher::serves(stretch, pitch) && stretch * pitch >= m_bandLow &&
         stretch * pitch <= m_bandHigh;
}

bool RubberBandTimeStretcher::prepareStretchPitch(double stretch, double pitch) {
  if (!TimeStretcher::serves(stretch, pitch)) return false;
  // Rubber Band warns of the windows it makes here, off the audio thread.
  const long long warnings = m_logger->messages;
  measureBand(stretch * pitch);
  m_logger->messages = warnings;
  m_stretch = stretch;
  m_pitch = pitch;
  reset();
  return true;
}

bool RubberBandTimeStretcher::setStretchPitch(double stretch, double pitch) {
  if (!std::isfinite(stretch) || !std::isfinite(pitch) || !serves(stretch, pitch)) return false;
  if (stretch != m_stretch || pitch != m_pitch) {
    m_stretch = stretch;
    m_pitch = pitch;
    m_rb->setTimeRatio(stretch * pitch);
  }
  return true;
}

int RubberBandTimeStretcher::estimateFramesNeeded(bool primed) const {
  // Rubber Band's next chunk and one more for the lumps in which it works,
  // then the output still missing (and the start delay still to cut)
  // converted to input at the current stretch, plus the start-up cushion.
  std::size_t required = m_rb->getSamplesRequired();
  std::size_t discard = m_discardFrames;
  if (!primed) {
    const std::size_t pad = m_rb->getPreferredStartPad();
    required = required > pad ? required - pad : 0;
    discard = m_rb->getStartDelay();
  }
  // Output missing from the FIFO is `pitch` tape frames each, and the
  // resampler looks ahead of the last of them.
  const double stretch = m_rb->getTimeRatio();
  const double missingOut =
      static_cast<double>(std::max(0, m_blockFrames + kReserveFrames - m_fifoFrames));
  const double ahead = m_tapeEnd - m_tapePosition;
  const double missing =
      std::max(0.0, missingOut * m_pitch + tapeLookahead() - ahead) + static_cast<double>(discard);
  double frames = 2.0 * static_cast<double>(required) + std::ceil(missing / stretch);
  if (!m_started) frames += startCushionFrames(stretch);
  return static_cast<int>(frames);
}

int RubberBandTimeStretcher::framesNeeded() const {
  if (m_fifoFrames >= m_blockFrames + kReserveFrames) return 0;
  const int want = estimateFramesNeeded(m_primed) - m_stagingFrames;
  return std::clamp(want, 0, std::min(m_maxFramesNeeded, m_stagingCapacity - m_stagingFrames));
}

void RubberBandTimeStretcher::prime() {
  std::size_t pad = m_rb->getPreferredStartPad();
  for (int c = 0; c < m_channels; ++c) {
    std::fill(m_scratch[c].begin(), m_scratch[c].end(), 0.0f);
    m_inPointers[c] = m_scratch[c].data();
  }
  while (pad > 0) {
    const std::size_t n = std::min<std::size_t>(pad, kPieceFrames);
    m_rb->process(m_inPointers.data(), n, false);
    pad -= n;
  }
  m_discardFrames = m_rb->getStartDelay();
  m_primed = true;
}

// Moves Rubber Band's output, after the start delay, onto the tape and
// through the resampler into the FIFO.
void RubberBandTimeStretcher::pullOutput() {
  for (;;) {
    resampleIntoFifo();
    const int available = m_rb->available();
    if (available <= 0) return;
    if (m_discardFrames > 0) {
      const int n = static_cast<int>(
          std::min<std::size_t>({static_cast<std::size_t>(available), m_discardFrames,
                                 static_cast<std::size_t>(kPieceFrames)}));
      for (int c = 0; c < m_channels; ++c) m_outPointers[c] = m_scratch[c].data();
      m_rb->retrieve(m_outPointers.data(), n);
      m_discardFrames -= n;
      continue;
    }
    if (m_tapeEnd == m_tapeCapacity) {
      // Keep what the filter still reads before the next frame out.
      const int keep = static_cast<int>(m_tapePosition) - kTapeHistory;
      if (keep <= 0) return;  // the FIFO is full; the rest waits inside Rubber Band
      for (int c = 0; c < m_channels; ++c) {
        std::memmove(m_tape[c].data(), m_tape[c].data() + keep, sizeof(float) * (m_tapeEnd - keep));
      }
      m_tapeEnd -= keep;
      m_tapePosition -= keep;
    }
    const int n = std::min(available, m_tapeCapacity - m_tapeEnd);
    for (int c = 0; c < m_channels; ++c) m_outPointers[c] = m_tape[c].data() + m_tapeEnd;
    const auto got = static_cast<int>(m_rb->retrieve(m_outPointers.data(), n));
    if (got <= 0) return;
    m_tapeEnd += got;
    m_tapeInputFrames += got / m_rb->getTimeRatio();
    m_started = true;
  }
}

// Tape frames the resampler needs beyond the next frame out: none while it
// copies (pitch 1 on a whole frame), else the filter's half-width.
int RubberBandTimeStretcher::tapeLookahead() const {
  if (m_pitch == 1.0 && m_tapePosition == std::floor(m_tapePosition)) return 0;
  return static_cast<int>(kZeroCrossings * std::max(1.0, m_pitch) / kRolloff) + 1;
}

// Fills the FIFO from the tape, `pitch` tape frames per frame out.
void RubberBandTimeStretcher::resampleIntoFifo() {
  if (m_fifoStart + m_fifoFrames == m_fifoCapacity && m_fifoStart > 0) {
    for (int c = 0; c < m_channels; ++c) {
      std::memmove(m_fifo[c].data(), m_fifo[c].data() + m_fifoStart, sizeof(float) * m_fifoFrames);
    }
    m_fifoStart = 0;
  }
  const int space = m_fifoCapacity - m_fifoStart - m_fifoFrames;
  const double ahead = m_tapeEnd - m_tapePosition;
  if (space == 0 || ahead <= 0.0) return;
  const int at = m_fifoStart + m_fifoFrames;
  const double from = m_tapePosition;
  int n = 0;
  if (tapeLookahead() == 0) {
    n = std::min(space, static_cast<int>(ahead));
    for (int c = 0; c < m_channels; ++c) {
      std::memcpy(m_fifo[c].data() + at, m_tape[c].data() + static_cast<std::size_t>(from),
                  sizeof(float) * n);
    }
    m_tapePosition += n;
  } else {
    const double cutoff = kRolloff * std::min(1.0, 1.0 / m_pitch);
    const double half = kZeroCrossings / cutoff;
    float weights[kMaxWeights];
    while (n < space && m_tapePosition + half < m_tapeEnd) {
      const double p = m_tapePosition;
      const int first = static_cast<int>(std::floor(p - half)) + 1;
      const int last = static_cast<int>(std::floor(p + half));
      const int taps = last - first + 1;
      for (int k = 0; k < taps; ++k) {
        const double x = std::fabs(p - (first + k)) * cutoff * kTableSteps;
        const int i = static_cast<int>(x);
        const float f = static_cast<float>(x - i);
        weights[k] =
            static_cast<float>(cutoff) * (m_filter[i] + f * (m_filter[i + 1] - m_filter[i]));
      }
      for (int c = 0; c < m_channels; ++c) {
        const float* tape = m_tape[c].data() + first;
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k) sum += weights[k] * tape[k];
        m_fifo[c][static_cast<std::size_t>(at + n)] = sum;
      }
      m_tapePosition += m_pitch;
      ++n;
    }
    if (n == 0) return;
  }
  // The frames out carry their share of the input the tape stood for.
  const double consumed = m_tapePosition - from;
  const double input = consumed >= ahead ? m_tapeInputFrames : m_tapeInputFrames * consumed / ahead;
  m_tapeInputFrames -= input;
  m_fifoInputFrames += input;
  m_fifoFrames += n;
}

void RubberBandTimeStretcher::feedFromStaging(int frames) {
  for (int c = 0; c < m_channels; ++c) m_inPointers[c] = m_staging[c].data() + m_stagingStart;
  m_rb->process(m_inPointers.data(), frames, false);
  s_pieces.fetch_add(1, std::memory_order_relaxed);
  if (m_shared) s_callbackPieces.fetch_add(1, std::memory_order_relaxed);
  ++m_periodPieces;
  m_stagingStart += frames;
  m_stagingFrames -= frames;
  if (m_stagingFrames == 0) m_stagingStart = 0;
}

void RubberBandTimeStretcher::stage(const float* const* input, int inputFrames) {
  if (inputFrames <= 0) return;
  if (m_stagingStart + m_stagingFrames + inputFrames > m_stagingCapacity) {
    for (int c = 0; c < m_channels; ++c) {
      std::memmove(m_staging[c].data(), m_staging[c].data() + m_stagingStart,
                   sizeof(float) * m_stagingFrames);
    }
    m_stagingStart = 0;
  }
  for (int c = 0; c < m_channels; ++c) {
    std::memcpy(m_staging[c].data() + m_stagingStart + m_stagingFrames, input[c],
                sizeof(float) * inputFrames);
  }
  m_stagingFrames += inputFrames;
  m_fedFrames += inputFrames;
}

// While staged input is left, a step takes none: it works through what it
// holds, one chunk at a time.
int RubberBandTimeStretcher::warmUpFramesNeeded() const {
  if (!m_warming || (m_primed && m_stagingFrames > 0)) return 0;
  return framesNeeded();
}

bool RubberBandTimeStretcher::warmUp(const float* const* input, int inputFrames) {
  if (!m_warming) return inputFrames == 0;
  if (inputFrames != warmUpFramesNeeded() || (inputFrames > 0 && input == nullptr)) return false;
  s_warmUpSteps.fetch_add(1, std::memory_order_relaxed);
  if (!m_primed) {
    // The first step pads Rubber Band's window with silence.
    prime();
    stage(input, inputFrames);
    return true;
  }
  stage(input, inputFrames);
  pullOutput();
  if (m_fifoFrames < m_blockFrames && m_stagingFrames > 0) {
    const std::size_t required = m_rb->getSamplesRequired();
    // With nothing required, one more frame moves Rubber Band on to the
    // chunk it holds.
    feedFromStaging(required == 0 ? 1
                                  : static_cast<int>(std::min<std::size_t>(
                                        {required, static_cast<std::size_t>(m_stagingFrames),
                                         static_cast<std::size_t>(kPieceFrames)})));
    pullOutput();
  }
  if (m_fifoFrames >= m_blockFrames) m_warming = false;
  return true;
}

int RubberBandTimeStretcher::process(const float* const* input, int inputFrames,
                                     float* const* output) {
  if (inputFrames != framesNeeded() || (inputFrames > 0 && input == nullptr)) {
    for (int c = 0; c < m_channels; ++c) std::fill_n(output[c], m_blockFrames, 0.0f);
    return -1;
  }
  if (!m_primed) prime();
  m_warming = false;
  stage(input, inputFrames);

  pullOutput();
  // A whole block leaves every call; the reserve beyond it grows by at most
  // one chunk of Rubber Band's per call, or per period where the player
  // marks periods, and only in a call or period that did no other chunk.
  // After a reset the start delay and the block take several chunks at
  // once, and the reserve on top of them would take two or three more in
  // the same call: they follow in the next calls instead. The input handed
  // in stays staged until then.
  if (!m_periods) m_periodPieces = 0;
  while (m_fifoFrames < m_blockFrames + kReserveFrames && m_stagingFrames > 0) {
    const std::size_t required = m_rb->getSamplesRequired();
    if (required == 0) {
      // Rubber Band holds enough input for a chunk it has not emitted yet;
      // one more frame moves it on.
      feedFromStaging(1);
    } else {
      if (m_fifoFrames >= m_blockFrames && (m_periodPieces > 0 || othersWork())) break;
      feedFromStaging(static_cast<int>(
          std::min<std::size_t>({required, static_cast<std::size_t>(m_stagingFrames),
                                 static_cast<std::size_t>(kPieceFrames)})));
    }
    pullOutput();
  }

  const int frames = std::min(m_fifoFrames, m_blockFrames);
  for (int c = 0; c < m_channels; ++c) {
    std::memcpy(output[c], m_fifo[c].data() + m_fifoStart, sizeof(float) * frames);
    std::fill(output[c] + frames, output[c] + m_blockFrames, 0.0f);
  }
  // Each frame leaving carries the input it stood for at the stretch it was
  // made with (the FIFO may still hold output of an earlier stretch).
  if (m_fifoFrames > 0) {
    const double input = m_fifoInputFrames * frames / m_fifoFrames;
    m_renderedFrames += input;
    m_fifoInputFrames -= input;
  }
  m_fifoStart += frames;
  m_fifoFrames -= frames;
  if (m_fifoFrames == 0) m_fifoStart = 0, m_fifoInputFrames = 0.0;
  if (frames < m_blockFrames) ++m_shortBlocks;
  // Short of a block, the next callback will take a piece: work ahead of
  // need elsewhere waits for another.
  if (m_shared && !m_announced && m_fifoFrames < m_blockFrames) {
    s_nextCallbackNeeds.fetch_add(1, std::memory_order_relaxed);
    m_announced = true;
  }
  return 0;
}

}  // namespace dj::dsp
