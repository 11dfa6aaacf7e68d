/*
 * Filters each channel through one second-order section whose coefficients are computed from a
 * type, a cut-off, a Q and a gain. The setters store atomics, update() takes a snapshot of them as
 * the target of a glide, and render() moves the settings in use toward it, redesigning the
 * coefficients piece by piece. The filter memory, two values per channel, carries over between
 * pieces, calls and type changes until clear() zeroes it. response() designs coefficients of its
 * own, so it depends on neither the glide nor that memory.
 */
#include "platform/dsp/parametriceq.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace dj::dsp {

namespace {

// The top frequency stays below half the sample rate: 20000 Hz at a rate of 44100, but 3920 Hz at
// 8000. The default follows it down, to 490 Hz at a rate of 1000, and the inner max keeps the
// upper limit from falling below the lower one.
std::array<EffectKit::ParamRange, 3> rangesFor(float sampleRate) {
  const float maxFc = std::min(20000.0f, 0.49f * sampleRate);
  return {{{20.0f, std::max(20.0f, maxFc), std::min(1000.0f, std::max(20.0f, maxFc))},
           {0.1f, 24.0f, 0.7071f},
           {-24.0f, 24.0f, 0.0f}}};
}

// Parameters are re-designed this often while they glide.
constexpr int kGlideStep = 16;

// These types ignore Q: design() gives them a single pole and leaves b2 and a2 at 0, so the same
// runSection() serves both orders.
bool isFirstOrder(int type) {
  return type == 0 || type == 2 || type == 5 || type == 7 || type == 11;
}

}  // namespace

ParametricEq::ParametricEq(float sampleRate, int channels)
    : EffectKit(sampleRate, channels, rangesFor(sampleRate)),
      m_state(new double[size_t(channels) * 2]()) {}

ParametricEq::~ParametricEq() = default;

std::unique_ptr<EffectKit> ParametricEq::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<ParametricEq>(result, sampleRate, channels);
}

int ParametricEq::setType(int type) noexcept {
  if (type < 0 || type >= kTypes) return kKitOutOfRange;
  m_type.store(type, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

int ParametricEq::setNoiseAddition(bool on) noexcept {
  m_noise.store(on, std::memory_order_relaxed);
  return kKitOk;
}

void ParametricEq::copySettingsFrom(const EffectKit& other) {
  EffectKit::copySettingsFrom(other);
  if (const auto* eq = dynamic_cast<const ParametricEq*>(&other)) {
    setType(eq->getType());
    setNoiseAddition(eq->getNoiseAddition());
  }
}

ParametricEq::Settings ParametricEq::current() const noexcept {
  return {m_type.load(std::memory_order_relaxed), param(FC), param(Q), param(Gain)};
}

ParametricEq::Coefficients ParametricEq::design(const Settings& s, double sampleRate) noexcept {
  // At 0 Hz the 1 / K below would be infinite, and at half the sample rate tan(w0 / 2) would blow
  // up, so the cut-off is held between the two.
  const double fc = std::clamp(s.fc, 1.0, 0.49 * sampleRate);
  const double w0 = 2.0 * std::numbers::pi * fc / sampleRate;
  Coefficients k;
  if (isFirstOrder(s.type)) {
    // H(s) = (n1 s + n0) / (s + 1) at s normalised to the cut-off, through
    // the bilinear transform prewarped at FC.
    const double g = std::pow(10.0, s.gain / 20.0);
    // n0 is the gain far below the cut-off and n1 the gain far above it. A low shelf of +6 dB has
    // n0 = 1.995 and n1 = 1, so only the lows rise.
    double n1 = 0.0, n0 = 1.0;
    switch (s.type) {
      case 0:
        n1 = 0.0;
        n0 = 1.0;
        break;  // low pass
      case 2:
        n1 = 1.0;
        n0 = 0.0;
        break;  // high pass
      case 5:
        n1 = 1.0;
        n0 = g;
        break;  // low shelf
      case 7:
        n1 = g;
        n0 = 1.0;
        break;  // high shelf
      default:
        // Numerator and denominator, 1 - s and 1 + s, are equally large at every frequency, so
        // only the phase changes.
        n1 = -1.0;
        n0 = 1.0;
        break;  // all pass
    }
    // The transform replaces s by (1 - 1/z) / (K (1 + 1/z)). For a low pass at a quarter of the
    // sample rate K is 1 and a0 is 2, which gives b0 = b1 = 0.5 and a1 = 0.
    const double K = std::tan(w0 / 2.0);
    const double a0 = 1.0 / K + 1.0;
    k.b0 = (n1 / K + n0) / a0;
    k.b1 = (n0 - n1 / K) / a0;
    k.a1 = (1.0 - 1.0 / K) / a0;
    return k;
  }
  const double cw = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * std::max(s.q, 0.01));
  // A is the square root of the linear gain, because the peak multiplies by it above and divides
  // by it below: at the centre the response is A * A. For +12 dB, A is 1.995 and the centre gain
  // 3.98.
  const double A = std::pow(10.0, s.gain / 40.0);
  const double sa = 2.0 * std::sqrt(A) * alpha;
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (s.type) {
    case 1:  // low pass
      b0 = (1 - cw) / 2;
      b1 = 1 - cw;
      b2 = b0;
      a0 = 1 + alpha;
      a1 = -2 * cw;
      a2 = 1 - alpha;
      break;
    case 3:  // high pass
      b0 = (1 + cw) / 2;
      b1 = -(1 + cw);
      b2 = b0;
      a0 = 1 + alpha;
      a1 = -2 * cw;
      a2 = 1 - alpha;
      break;
    case 4:  // band pass, 0 dB at the centre
      b0 = alpha;
      b1 = 0;
      b2 = -alpha;
      a0 = 1 + alpha;
      a1 = -2 * cw;
      a2 = 1 - alpha;
      break;
    case 6:  // low shelf
      b0 = A * ((A + 1) - (A - 1) * cw + sa);
      b1 = 2 * A * ((A - 1) - (A + 1) * cw);
      b2 = A * ((A + 1) - (A - 1) * cw - sa);
      a0 = (A + 1) + (A - 1) * cw + sa;
      a1 = -2 * ((A - 1) + (A + 1) * cw);
      a2 = (A + 1) + (A - 1) * cw - sa;
      break;
    case 8:  // high shelf
      b0 = A * ((A + 1) + (A - 1) * cw + sa);
      b1 = -2 * A * ((A - 1) + (A + 1) * cw);
      b2 = A * ((A + 1) + (A - 1) * cw - sa);
      a0 = (A + 1) - (A - 1) * cw + sa;
      a1 = 2 * ((A - 1) - (A + 1) * cw);
      a2 = (A + 1) - (A - 1) * cw - sa;
      break;
    case 9:  // peak
      b0 = 1 + alpha * A;
      b1 = -2 * cw;
      b2 = 1 - alpha * A;
      a0 = 1 + alpha / A;
      a1 = -2 * cw;
      a2 = 1 - alpha / A;
      break;
    case 10:  // notch
      b0 = 1;
      b1 = -2 * cw;
      b2 = 1;
      a0 = 1 + alpha;
      a1 = -2 * cw;
      a2 = 1 - alpha;
      break;
    default:  // 12: all pass
      b0 = 1 - alpha;
      b1 = -2 * cw;
      b2 = 1 + alpha;
      a0 = 1 + alpha;
      a1 = -2 * cw;
      a2 = 1 - alpha;
      break;
  }
  // runSection() has no a0 term, so the others are scaled to make it 1.
  k.b0 = b0 / a0;
  k.b1 = b1 / a0;
  k.b2 = b2 / a0;
  k.a1 = a1 / a0;
  k.a2 = a2 / a0;
  return k;
}

// Evaluates the transfer function on the unit circle, z1 standing for one sample of delay. It uses
// the settings as stored, which a running glide may not have reached. A peak of +6 dB returns -6
// at its centre, and the 1e-30 floor limits a notch's centre to 600 dB instead of infinity.
double ParametricEq::response(double frequency) const {
  const Coefficients k = design(current(), sampleRate());
  const double w = 2.0 * std::numbers::pi * frequency / sampleRate();
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2);
  return -20.0 * std::log10(std::max(std::abs(h), 1e-30));
}

void ParametricEq::update() noexcept {
  const Settings target = current();
  // m_now is all zero before the first settings arrive, and a glide from there would divide by a
  // frequency of 0 in render().
  if (!m_started || target.type != m_now.type) {
    // The first settings, or another type: no glide between shapes.
    m_started = true;
    m_now = m_to = target;
    m_glideLeft = 0;
    m_coefficients = design(m_now, sampleRate());
    return;
  }
  // Starting from m_now rather than the old target lets a change in the middle of a glide go on
  // from the point reached, without a jump; the glide then takes its full length again.
  m_from = m_now;
  m_to = target;
  m_glideLeft = kGlideFrames;
}

int ParametricEq::render(const float* const* in, float* const* out, int frames) noexcept {
  int done = 0;
  while (m_glideLeft > 0 && done < frames) {
    const int n = std::min({kGlideStep, m_glideLeft, frames - done});
    m_glideLeft -= n;
    // m_glideLeft is already reduced, so t is the position at the end of this piece. Halfway from
    // 100 Hz to 400 Hz the cut-off is 200 Hz, not 250.
    const double t = 1.0 - double(m_glideLeft) / double(kGlideFrames);
    // Frequencies and Q glide on a log scale, the gain in dB linearly.
    m_now.fc = m_from.fc * std::pow(m_to.fc / m_from.fc, t);
    m_now.q = m_from.q * std::pow(m_to.q / m_from.q, t);
    m_now.gain = m_from.gain + (m_to.gain - m_from.gain) * t;
    // Lands exactly on the target, free of the rounding in pow().
    if (m_glideLeft == 0) m_now = m_to;
    m_coefficients = design(m_now, sampleRate());
    runSection(m_coefficients, in, out, done, n);
    done += n;
  }
  // With no glide left, the rest of the block runs in one go on the last coefficients.
  if (done < frames) runSection(m_coefficients, in, out, done, frames - done);
  return kKitOk;
}

// Filters frames from `offset` on and leaves the memory ready for the next piece. Each input
// sample is read before the output at its place is written, so a channel can be filtered in place.
void ParametricEq::runSection(const Coefficients& k, const float* const* in, float* const* out,
                              int offset, int frames) noexcept {
  if (channels() == 2) {
    // Both channels in one pass: each recursion waits on its last sample,
    // and two independent ones side by side take hardly longer than one.
    // The same arithmetic per channel as below, so the same output.
    double l1 = m_state[0], l2 = m_state[1], r1 = m_state[2], r2 = m_state[3];
    const float* xl = in[0] + offset;
    const float* xr = in[1] + offset;
    float* yl = out[0] + offset;
    float* yr = out[1] + offset;
    for (int f = 0; f < frames; ++f) {
      const double l = xl[f];
      const double r = xr[f];
      const double ol = k.b0 * l + l1;
      const double orr = k.b0 * r + r1;
      // l1 needs the old l2, so it is set before l2 is overwritten; the same holds on the right.
      // Flushing keeps the decay after the input falls silent from lingering in subnormal numbers.
      l1 = flushTiny(k.b1 * l - k.a1 * ol + l2);
      r1 = flushTiny(k.b1 * r - k.a1 * orr + r2);
      l2 = flushTiny(k.b2 * l - k.a2 * ol);
      r2 = flushTiny(k.b2 * r - k.a2 * orr);
      yl[f] = static_cast<float>(flushTiny(ol));
      yr[f] = static_cast<float>(flushTiny(orr));
    }
    m_state[0] = l1;
    m_state[1] = l2;
    m_state[2] = r1;
    m_state[3] = r2;
    return;
  }
  for (int c = 0; c < channels(); ++c) {
    double z1 = m_state[size_t(c) * 2];
    double z2 = m_state[size_t(c) * 2 + 1];
    const float* x = in[c] + offset;
    float* y = out[c] + offset;
    for (int f = 0; f < frames; ++f) {
      // Transposed direct form II.
      const double xi = x[f];
      const double yi = k.b0 * xi + z1;
      z1 = flushTiny(k.b1 * xi - k.a1 * yi + z2);
      z2 = flushTiny(k.b2 * xi - k.a2 * yi);
      y[f] = static_cast<float>(flushTiny(yi));
    }
    m_state[size_t(c) * 2] = z1;
    m_state[size_t(c) * 2 + 1] = z2;
  }
}

// Only the filter memory goes; the settings, the coefficients and a running glide stay.
void ParametricEq::clear() noexcept {
  for (int i = 0; i < channels() * 2; ++i) m_state[size_t(i)] = 0.0;
}

}  // namespace dj::dsp
