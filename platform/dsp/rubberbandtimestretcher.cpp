#include "platform/dsp/rubberbandtimestretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
// Until the first output arrives Rubber Band fills its analysis window and
// its resampler; what that costs in input grows as the stretch and the pitch
// fall (measured over the whole range of both).
double startCushionFrames(double stretch, double pitch) {
  return 2048.0 * std::max(1.0, 1.0 / stretch) * std::max(1.0, 1.0 / pitch) +
         (pitch != 1.0 ? 2048.0 : 0.0);
}

// Mixed transients. Measured on steady tones with the R2 engine: its default
// ("crisp") detunes a 440 Hz tone by 5 to 22 cents at a stretch of 1/1.08;
// "smooth" keeps the pitch but loses up to 5 dB on a tone that follows
// silence (the start pad is such silence); "mixed" keeps 440 Hz exact and the
// level within 1 dB.
constexpr RubberBandStretcher::Options kOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster |
    RubberBandStretcher::OptionThreadingNever | RubberBandStretcher::OptionPitchHighSpeed |
    RubberBandStretcher::OptionTransientsMixed;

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

  // Rubber Band builds its analysis windows and resampler buffers when it
  // first meets a ratio that needs them; meet them all here, off the audio
  // thread.
  for (int c = 0; c < channels; ++c) {
    m_inPointers[c] = m_scratch[c].data();
    m_outPointers[c] = m_scratch[c].data();
  }
  for (double stretch : {kMinStretch, 0.25, 0.5, 1.0, 2.0, 4.0, kMaxStretch}) {
    for (double pitch : {kMinPitch, 0.5, 0.9, 1.1, 2.0, kMaxPitch}) {
      m_rb->setTimeRatio(stretch);
      m_rb->setPitchScale(pitch);
      m_rb->process(m_inPointers.data(), kPieceFrames / 4, false);
      while (m_rb->available() > 0) m_rb->retrieve(m_outPointers.data(), kPieceFrames);
      m_rb->reset();
    }
  }
  // The bound of framesNeeded(): a start at the fastest stretch, where the
  // start delay (output frames) costs the most input. It is the same for
  // every pitch, so that a stretcher made for a new key fits the player's
  // buffers.
  m_rb->reset();
  m_rb->setTimeRatio(kMinStretch);
  m_rb->setPitchScale(1.0);
  m_maxFramesNeeded = estimateFramesNeeded(false) + kPieceFrames;
  m_rb->setTimeRatio(1.0);
  m_rb->reset();

  // A pitch other than 1 runs through Rubber Band's resampler, which keeps
  // the state of the ratio before the current one and, after a reset,
  // rebuilds the current state from it: that allocates unless the earlier
  // state is already as large. Meeting the highest pitch (the largest
  // state) and then a neighbour of it before the instance's own leaves
  // both states at full size, so later resets and stretch changes at this
  // pitch reuse them (measured with the real-time checker for every
  // semitone from -21 to +24).
  if (pitch != 1.0) {
    meetPitch(kMaxPitch, 2);
    meetPitch(kMaxPitch * 0.975, 2);
    meetPitch(pitch, 2);
    m_rb->reset();
  }
  m_pitch = pitch;
  m_logger->messages = 0;

  m_stagingCapacity = 2 * m_maxFramesNeeded + kPieceFrames;
  m_fifoCapacity = kFifoFrames;
  m_staging.assign(channels, std::vector<float>(m_stagingCapacity, 0.0f));
  m_fifo.assign(channels, std::vector<float>(m_fifoCapacity, 0.0f));
}

// Plays `pieces` pieces of silence at `pitch` (stretch 1), without a reset
// before them.
void RubberBandTimeStretcher::meetPitch(double pitch, int pieces) {
  m_rb->setTimeRatio(1.0);
  m_rb->setPitchScale(pitch);
  for (int c = 0; c < m_channels; ++c) {
    m_inPointers[c] = m_scratch[c].data();
    m_outPointers[c] = m_scratch[c].data();
  }
  for (int i = 0; i < pieces; ++i) {
    m_rb->process(m_inPointers.data(), kPieceFrames / 4, false);
    for (int n; (n = std::min(m_rb->available(), kPieceFrames)) > 0;)
      m_rb->retrieve(m_outPointers.data(), std::size_t(n));
  }
}

long long RubberBandTimeStretcher::allocationWarnings() const { return m_logger->messages; }

RubberBandTimeStretcher::~RubberBandTimeStretcher() = default;

void RubberBandTimeStretcher::reset() {
  m_rb->reset();
  m_stagingStart = m_stagingFrames = 0;
  m_fifoStart = m_fifoFrames = 0;
  m_fifoInputFrames = 0.0;
  m_primed = false;
  m_started = false;
  m_discardFrames = 0;
  m_fedFrames = m_renderedFrames = 0.0;
}

bool RubberBandTimeStretcher::setStretchPitch(double stretch, double pitch) {
  if (!std::isfinite(stretch) || !std::isfinite(pitch) || stretch < kMinStretch ||
      stretch > kMaxStretch || pitch < kMinPitch || pitch > kMaxPitch) {
    return false;
  }
  if (stretch != m_stretch) {
    m_stretch = stretch;
    m_rb->setTimeRatio(stretch);
  }
  if (pitch != m_pitch) {
    m_pitch = pitch;
    m_rb->setPitchScale(pitch);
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
  const double stretch = m_rb->getTimeRatio();
  const double missing =
      static_cast<double>(std::max(0, m_blockFrames + kReserveFrames - m_fifoFrames)) +
      static_cast<double>(discard);
  double frames = 2.0 * static_cast<double>(required) + std::ceil(missing / stretch);
  if (!m_started) frames += startCushionFrames(stretch, m_rb->getPitchScale());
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

void RubberBandTimeStretcher::pullOutput() {
  for (;;) {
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
    if (m_fifoStart + m_fifoFrames == m_fifoCapacity && m_fifoStart > 0) {
      for (int c = 0; c < m_channels; ++c) {
        std::memmove(m_fifo[c].data(), m_fifo[c].data() + m_fifoStart,
                     sizeof(float) * m_fifoFrames);
      }
      m_fifoStart = 0;
    }
    const int space = m_fifoCapacity - m_fifoStart - m_fifoFrames;
    if (space == 0) return;  // the rest waits inside Rubber Band
    const int n = std::min(available, space);
    for (int c = 0; c < m_channels; ++c) {
      m_outPointers[c] = m_fifo[c].data() + m_fifoStart + m_fifoFrames;
    }
    const auto got = static_cast<int>(m_rb->retrieve(m_outPointers.data(), n));
    m_fifoFrames += got;
    m_fifoInputFrames += got / m_stretch;
    m_started = true;
  }
}

void RubberBandTimeStretcher::feedFromStaging(int frames) {
  for (int c = 0; c < m_channels; ++c) m_inPointers[c] = m_staging[c].data() + m_stagingStart;
  m_rb->process(m_inPointers.data(), frames, false);
  m_stagingStart += frames;
  m_stagingFrames -= frames;
  if (m_stagingFrames == 0) m_stagingStart = 0;
}

int RubberBandTimeStretcher::process(const float* const* input, int inputFrames,
                                     float* const* output) {
  if (inputFrames != framesNeeded() || (inputFrames > 0 && input == nullptr)) {
    for (int c = 0; c < m_channels; ++c) std::fill_n(output[c], m_blockFrames, 0.0f);
    return -1;
  }
  if (!m_primed) prime();

  if (inputFrames > 0) {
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

  pullOutput();
  // A whole block leaves every call; the reserve beyond it grows by at most
  // one chunk of Rubber Band's per call. After a reset the start delay and
  // the block take several chunks at once, and the reserve on top of them
  // would take two or three more in the same call: they follow in the next
  // calls instead. The input handed in stays staged until then.
  int chunksBeyondBlock = 0;
  while (m_fifoFrames < m_blockFrames + kReserveFrames && m_stagingFrames > 0) {
    const std::size_t required = m_rb->getSamplesRequired();
    if (required == 0) {
      // Rubber Band holds enough input for a chunk it has not emitted yet;
      // one more frame moves it on.
      feedFromStaging(1);
    } else {
      if (m_fifoFrames >= m_blockFrames && chunksBeyondBlock++ > 0) break;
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
  return 0;
}

}  // namespace dj::dsp
