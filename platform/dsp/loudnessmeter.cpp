/*
 * Measures the gated loudness of a whole programme. Each channel runs through two biquads, and its
 * weighted squares are summed into sub-blocks of 100 ms; every sub-block from the fourth on closes
 * a 400 ms block made of the last four, so blocks overlap by three quarters. Filter states and the
 * open sub-block carry over between calls, so the caller may cut the signal anywhere.
 * integratedLoudness() works from the stored block energies alone and can be asked at any point
 * without disturbing the measurement.
 */
#include "platform/dsp/loudnessmeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dj::dsp {

namespace {

// The K-weighting filter's two stages as BS.1770 defines them at 48 kHz,
// given here by their analogue parameters so that any rate gets its own
// coefficients: a high shelf of +4 dB around 1.7 kHz (the head), then a
// high-pass at 38 Hz.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;

// The offset belongs to BS.1770: a weighted mean square of 1 reads -0.691 LUFS, and 0.1 reads
// -10.691.
double lufs(double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); }

}  // namespace

LoudnessMeter::LoudnessMeter(double sampleRate, int channels) : m_channels(channels) {
  // Written as a negated comparison so that a NaN rate is refused as well.
  if (channels < 1 || channels > kMaxChannels || !(sampleRate >= 8000.0)) return;
  const double rate = sampleRate;
  {
    // The tangent pre-warps the corner for the bilinear transform, so it lands on the same
    // frequency at any sample rate.
    const double k = std::tan(std::numbers::pi * kShelfHz / rate);
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / kShelfQ + k * k;
    m_shelf = {(vh + vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0,
               (vh - vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
               (1.0 - k / kShelfQ + k * k) / a0};
  }
  {
    const double k = std::tan(std::numbers::pi * kHighPassHz / rate);
    const double a0 = 1.0 + k / kHighPassQ + k * k;
    // The numerator stays at exactly 1, -2, 1 instead of being divided by a0. filter() and
    // filterStereo() leave out the multiplications by b0 and b2, and settleOn() relies on the
    // three summing to 0, so other values here would break all of them.
    m_highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / kHighPassQ + k * k) / a0};
  }
  static constexpr double kSurround = 1.41253754462275;  // +1.5 dB
  static constexpr double kLayout[6] = {1.0, 1.0, 1.0, 0.0, kSurround, kSurround};
  // Channels follow the order left, right, centre, LFE and two surrounds; the LFE and channels
  // past the sixth weigh nothing.
  for (int c = 0; c < channels; ++c) m_weight[c] = c < 6 ? kLayout[c] : 0.0;
  // Mono counts as the same signal on both stereo channels, which reads about 3 dB higher than one
  // channel alone.
  if (channels == 1) m_weight[0] = 2.0;
  m_subBlockFrames = std::max(1, static_cast<int>(std::lround(rate * 0.1)));
  m_blocks.reserve(6000);  // ten minutes without growing
  m_valid = true;
}

LoudnessMeter::~LoudnessMeter() = default;

double LoudnessMeter::filter(int c, const float* samples, int count, int stride) {
  // A weightless channel adds nothing to the sum, so its filter state need not be kept up.
  if (m_weight[c] == 0.0) return 0.0;
  State st = m_state[c];
  const Biquad f = m_shelf, h = m_highPass;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const double x = samples[i * stride];
    // Transposed direct form II, twice.
    const double y = f.b0 * x + st.s1;
    st.s1 = f.b1 * x - f.a1 * y + st.s2;
    st.s2 = f.b2 * x - f.a2 * y;
    const double z = y + st.t1;  // h.b0 == 1
    st.t1 = h.b1 * y - h.a1 * z + st.t2;
    st.t2 = y - h.a2 * z;        // h.b2 == 1
    sum += z * z;
  }
  m_state[c] = st;
  return m_weight[c] * sum;
}

void LoudnessMeter::filterStereo(const float* samples, int count) {
  // Each channel's filter is one long chain of dependent multiplies; run
  // side by side, the two chains overlap in the processor. Every value is
  // computed as the one-channel loop computes it.
  State l = m_state[0], r = m_state[1];
  const Biquad f = m_shelf, h = m_highPass;
  double sumL = 0.0, sumR = 0.0;
  for (int i = 0; i < count; ++i) {
    const double xl = samples[2 * i];
    const double xr = samples[2 * i + 1];
    const double yl = f.b0 * xl + l.s1;
    const double yr = f.b0 * xr + r.s1;
    l.s1 = f.b1 * xl - f.a1 * yl + l.s2;
    r.s1 = f.b1 * xr - f.a1 * yr + r.s2;
    l.s2 = f.b2 * xl - f.a2 * yl;
    r.s2 = f.b2 * xr - f.a2 * yr;
    const double zl = yl + l.t1;
    const double zr = yr + r.t1;
    l.t1 = h.b1 * yl - h.a1 * zl + l.t2;
    r.t1 = h.b1 * yr - h.a1 * zr + r.t2;
    l.t2 = yl - h.a2 * zl;
    r.t2 = yr - h.a2 * zr;
    sumL += zl * zl;
    sumR += zr * zr;
  }
  m_state[0] = l;
  m_state[1] = r;
  // Added in the order the per-channel path adds them.
  m_subBlockSum += m_weight[0] * sumL;
  // Two separate additions: summing the weighted channels first could round differently.
  m_subBlockSum += m_weight[1] * sumR;
}

void LoudnessMeter::endSubBlock() {
  // A ring of the last four sums; their order is irrelevant, as they are only added up.
  m_lastSubBlocks[m_subBlocks % 4] = m_subBlockSum;
  ++m_subBlocks;
  m_subBlockSum = 0.0;
  m_inSubBlock = 0;
  if (m_subBlocks >= 4) {
    const double sum =
        m_lastSubBlocks[0] + m_lastSubBlocks[1] + m_lastSubBlocks[2] + m_lastSubBlocks[3];
    // Divides by the frames of one channel, not by the channel count: BS.1770 adds the channels'
    // weighted powers.
    m_blocks.push_back(sum / (4.0 * m_subBlockFrames));
  }
}

void LoudnessMeter::settleOn(int c, double x) {
  // The state a constant input x leaves behind: the shelf passes it at
  // its gain at 0 Hz, the high-pass blocks it.
  const Biquad f = m_shelf;
  // The gain of a biquad at 0 Hz is the sum of its b terms over 1 plus the sum of its a terms.
  const double y = x * (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);
  State& st = m_state[c];
  st.s1 = y - f.b0 * x;
  st.s2 = f.b2 * x - f.a2 * y;
  // With the high-pass output at 0, y + t1 must be 0, hence -y; t2 = y then reproduces it, since
  // -2y + y = -y.
  st.t1 = -y;
  st.t2 = y;
}

bool LoudnessMeter::process(const float* const* planes, int frames) {
  if (!m_valid || frames < 0 || (frames > 0 && planes == nullptr)) return false;
  if (!m_started && frames > 0) {
    // Starting from zeroed states, a signal with a constant offset would look like a step, and the
    // high-pass's response to it would count as loudness.
    for (int c = 0; c < m_channels; ++c) settleOn(c, planes[c][0]);
    m_started = true;
  }
  for (int done = 0; done < frames;) {
    // Never runs past the end of a sub-block: with 4410 frames per sub-block and 4000 already in,
    // a call of 1000 frames is split into 410 and 590.
    const int n = std::min(frames - done, m_subBlockFrames - m_inSubBlock);
    for (int c = 0; c < m_channels; ++c) m_subBlockSum += filter(c, planes[c] + done, n, 1);
    done += n;
    m_inSubBlock += n;
    if (m_inSubBlock == m_subBlockFrames) endSubBlock();
  }
  return true;
}

bool LoudnessMeter::processInterleaved(const float* samples, int frames) {
  if (!m_valid || frames < 0 || (frames > 0 && samples == nullptr)) return false;
  if (!m_started && frames > 0) {
    for (int c = 0; c < m_channels; ++c) settleOn(c, samples[c]);
    m_started = true;
  }
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, m_subBlockFrames - m_inSubBlock);
    // Widened before multiplying, so that a long buffer with many channels cannot overflow int.
    const float* at = samples + static_cast<std::size_t>(done) * m_channels;
    if (m_channels == 2 && m_weight[0] != 0.0 && m_weight[1] != 0.0)
      filterStereo(at, n);
    else
      for (int c = 0; c < m_channels; ++c) m_subBlockSum += filter(c, at + c, n, m_channels);
    done += n;
    m_inSubBlock += n;
    if (m_inSubBlock == m_subBlockFrames) endSubBlock();
  }
  return true;
}

double LoudnessMeter::integratedLoudness() const {
  const double none = -std::numeric_limits<double>::infinity();
  if (!m_valid) return none;
  // Turns the gate into a mean square, about 1.17e-7, so blocks are compared without a logarithm
  // for each.
  const double absolute = std::pow(10.0, (kAbsoluteGateLufs + 0.691) / 10.0);
  double sum = 0.0;
  long count = 0;
  for (double z : m_blocks) {
    if (z > absolute) sum += z, ++count;
  }
  if (count == 0) return none;
  // Ten LU down is a factor of 0.1 on the mean energy. Blocks of 0.1, 0.1 and 0.001 average 0.067,
  // so the threshold is 0.0067; the third drops out and the result is the loudness of 0.1.
  const double relative = sum / count * std::pow(10.0, kRelativeGateLu / 10.0);
  sum = 0.0;
  count = 0;
  for (double z : m_blocks) {
    if (z > absolute && z > relative) sum += z, ++count;
  }
  return count > 0 ? lufs(sum / count) : none;
}

}  // namespace dj::dsp
