/*
 * Mixes the channels to mono and sends the result through a pre-delay, from which one path feeds
 * the early taps and the other passes four all-passes into an eight-line feedback network. Both
 * paths meet again per channel in a low shelf and the dry/wet mix. The constructor only sizes the
 * delay lines; makeStorage() must then succeed before clear() or render() touches them. update()
 * turns parameters and hold mode into plain members, and render() works from those, gliding the
 * mix levels and the bass boost.
 */
#include "platform/dsp/reverb.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace dj::dsp {

namespace {

// Wetness, pre-delay, bass boost, damping cut-off, damping amount, RT60,
// ER/LR balance, early level, late level, liveness, diffusion, steepness.
constexpr float kReverbPresetTable[Reverb::kPresets][Reverb::kParams] = {
    // Medium sized concert hall
    {0.35f, 0.025f, 1.0f, 6000.0f, 0.4f, 1.8f, 0.0f, 0.0f, 0.0f, 0.5f, 0.7f, 0.5f},
    // Large concert hall
    {0.4f, 0.04f, 2.0f, 5000.0f, 0.45f, 2.8f, 0.2f, -2.0f, 0.0f, 0.45f, 0.8f, 0.4f},
    // Rich plate
    {0.35f, 0.005f, 0.0f, 9000.0f, 0.2f, 2.0f, 0.4f, -6.0f, 1.0f, 0.7f, 0.95f, 0.6f},
    // Large cathedral
    {0.45f, 0.06f, 3.0f, 4000.0f, 0.5f, 6.0f, 0.3f, -3.0f, 0.0f, 0.4f, 0.85f, 0.3f},
    // Small room
    {0.25f, 0.004f, -1.0f, 7000.0f, 0.5f, 0.5f, -0.3f, 2.0f, -2.0f, 0.55f, 0.5f, 0.7f},
    // Alternative room 1
    {0.3f, 0.008f, 0.0f, 8000.0f, 0.35f, 0.8f, -0.2f, 1.0f, -1.0f, 0.6f, 0.6f, 0.6f},
    // Alternative room 2
    {0.3f, 0.012f, -1.0f, 5000.0f, 0.6f, 1.1f, 0.0f, -1.0f, 0.0f, 0.4f, 0.7f, 0.5f},
};

// The third value of each range is where a new kit starts, so it begins as the first preset.
constexpr std::array<EffectKit::ParamRange, Reverb::kParams> kReverbRanges = {{
    {0.0f, 1.0f, kReverbPresetTable[0][0]},
    {0.0f, Reverb::kMaxPreDelay, kReverbPresetTable[0][1]},
    {-18.0f, 18.0f, kReverbPresetTable[0][2]},
    {100.0f, 20000.0f, kReverbPresetTable[0][3]},
    {0.0005f, 0.9995f, kReverbPresetTable[0][4]},
    {1e-10f, 100.0f, kReverbPresetTable[0][5]},
    {-1.0f, 1.0f, kReverbPresetTable[0][6]},
    {-12.0f, 12.0f, kReverbPresetTable[0][7]},
    {-12.0f, 12.0f, kReverbPresetTable[0][8]},
    {0.0f, 1.0f, kReverbPresetTable[0][9]},
    {0.0f, 1.0f, kReverbPresetTable[0][10]},
    {0.0f, 1.0f, kReverbPresetTable[0][11]},
}};

// Delays in milliseconds: the network's lines (mutually prime in frames at
// common rates), the input diffusers, and the early taps per side.
constexpr double kTankMs[Reverb::kLines] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.7, 73.1};
constexpr double kDiffuserMs[4] = {4.77, 3.59, 12.73, 9.31};
constexpr double kTapMs[2][8] = {{4.3, 7.9, 12.1, 17.3, 23.9, 31.1, 41.7, 53.3},
                                 {5.1, 9.7, 13.9, 19.1, 27.7, 35.3, 45.1, 59.9}};
// Must stay longer than the latest early tap, 59.9 ms.
constexpr double kEarlyLineMs = 64.0;
// Output signs of the network's lines per side (orthogonal patterns).
constexpr float kLeftSigns[Reverb::kLines] = {1, -1, 1, -1, 1, -1, 1, -1};
constexpr float kRightSigns[Reverb::kLines] = {1, 1, -1, -1, 1, 1, -1, -1};
constexpr float kInputGain = 0.35f;
constexpr float kLateScale = 0.5f;
constexpr int kReverbStep = 32;
constexpr float kReverbSmoothSeconds = 0.005f;
constexpr double kReverbShelfHz = 200.0;

// Covers the share `pole` of the remaining distance and lands on the target once within 1e-7, so
// that a settled value stops moving.
inline void glide(float& now, float target, float pole) noexcept DJ_NONBLOCKING {
  now += (target - now) * pole;
  if (std::fabs(target - now) < 1e-7f) now = target;
}

// At least 1 frame: the diffusers and the network read a line before writing it, and a delay of 0
// would fetch its oldest sample.
int framesOf(double ms, float rate) { return std::max(1, int(std::lround(ms * rate / 1000.0))); }
// Strictly above `frames`, hence the + 1: a delay of 1024 gets 2048, because in a line of 1024 the
// mask would turn it into a delay of 0.
int powerAbove(int frames) { return int(std::bit_ceil(unsigned(frames) + 1u)); }

inline float dbToGain(float db) noexcept DJ_NONBLOCKING { return std::pow(10.0f, db / 20.0f); }

}  // namespace

Reverb::Reverb(float sampleRate, int channels, int mode)
    : EffectKit(sampleRate, channels, kReverbRanges),
      m_mode(mode),
      m_shelfState(new double[size_t(channels) * 2]()) {
  Line* lines[kAllLines];
  int lengths[kAllLines];
  int count = 0;
  // About 13230 frames at 44.1 kHz, which takes a line of 16384.
  lengths[count++] = powerAbove(int(std::ceil(kMaxPreDelay * sampleRate)));
  lengths[count++] = powerAbove(framesOf(kEarlyLineMs, sampleRate));
  for (int i = 0; i < 4; ++i) {
    m_diffuserDelay[i] = framesOf(kDiffuserMs[i], sampleRate);
    lengths[count++] = powerAbove(m_diffuserDelay[i]);
  }
  for (int i = 0; i < kLines; ++i) {
    m_tankDelay[i] = framesOf(kTankMs[i], sampleRate);
    lengths[count++] = powerAbove(m_tankDelay[i]);
  }
  // `lengths` was filled in the order allLines() lists the lines; a change to one needs the same
  // change in the other.
  allLines(lines);
  for (int i = 0; i < count; ++i) {
    lines[i]->length = lengths[i];
    lines[i]->mask = lengths[i] - 1;
  }
  for (int side = 0; side < 2; ++side)
    for (int t = 0; t < 8; ++t)
      m_tapFrames[side][t] = std::min(framesOf(kTapMs[side][t], sampleRate), m_early.length - 1);
}

Reverb::~Reverb() = default;

// The last tank line must stay last, as clear() takes its end for the end of the block.
void Reverb::allLines(Line** lines) {
  int count = 0;
  lines[count++] = &m_preDelay;
  lines[count++] = &m_early;
  for (Line& line : m_diffusers) lines[count++] = &line;
  for (Line& line : m_tank) lines[count++] = &line;
}

bool Reverb::makeStorage() {
  // One block holds every line.
  Line* lines[kAllLines];
  allLines(lines);
  size_t total = 0;
  for (Line* line : lines) total += size_t(line->length);
  // Zeroed, and null instead of an exception when memory runs out, which the return value reports.
  // At 44.1 kHz the fourteen lines take 47104 floats.
  m_memory.reset(new (std::nothrow) float[total]());
  if (!m_memory) return false;
  size_t at = 0;
  for (Line* line : lines) {
    line->data = m_memory.get() + at;
    at += size_t(line->length);
  }
  return true;
}

std::unique_ptr<EffectKit> Reverb::make(float sampleRate, int channels, int* result) {
  return EffectKitFactory::create<Reverb>(result, sampleRate, channels, 0);
}

// Points into the static table, kParams values in the order of Param; null for an index out of
// range.
const float* Reverb::presetValues(int index) {
  if (index < 0 || index >= kPresets) return nullptr;
  return kReverbPresetTable[index];
}

// The hold mode is not part of a preset and stays as it is.
int Reverb::loadPreset(int index) noexcept {
  if (index < 0 || index >= kPresets) return kKitOutOfRange;
  for (int i = 0; i < kParams; ++i) setParam(i, kReverbPresetTable[index][i]);
  return kKitOk;
}

// render() goes by m_holdNow, so the new mode takes effect with the next update().
int Reverb::setHold(int hold) noexcept {
  if (hold < Freeze || hold > Accumulate) return kKitOutOfRange;
  m_hold.store(hold, std::memory_order_relaxed);
  markChanged();
  return kKitOk;
}

// The low end is raised by a squared, hence the division by 40: 6 dB gives a = 1.4125 and a gain
// of 1.995 at 0 Hz. At 0 dB both halves of the filter are equal and the signal passes unchanged.
Reverb::Shelf Reverb::lowShelf(double gainDb, double sampleRate) noexcept {
  // RBJ low shelf, slope 1.
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w = 2.0 * std::numbers::pi * kReverbShelfHz / sampleRate;
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 2.0 * std::numbers::sqrt2;
  const double sa = 2.0 * std::sqrt(a) * alpha;
  const double a0 = (a + 1) + (a - 1) * cw + sa;
  Shelf s;
  s.b0 = a * ((a + 1) - (a - 1) * cw + sa) / a0;
  s.b1 = 2 * a * ((a - 1) - (a + 1) * cw) / a0;
  s.b2 = a * ((a + 1) - (a - 1) * cw - sa) / a0;
  s.a1 = -2 * ((a - 1) + (a + 1) * cw) / a0;
  s.a2 = ((a + 1) + (a - 1) * cw - sa) / a0;
  return s;
}

void Reverb::update() noexcept {
  const float rate = sampleRate();
  // Taken first, since the loop gains and the damping below depend on it.
  m_holdNow = hold();
  m_preDelayFrames = std::min(int(std::lround(param(PreDelay) * rate)), m_preDelay.length - 1);
  const double rt = param(ReverbTime);
  for (int i = 0; i < kLines; ++i) {
    // Each pass round line i loses 60 dB x its delay / RT60; a tiny RT
    // underflows to a silent tail.
    const double g = std::pow(10.0, -3.0 * double(m_tankDelay[i]) / (double(rate) * rt));
    // At 44.1 kHz and an RT60 of 1.8 s the first line, 1310 frames long, gets 0.892.
    m_loopGain[i] = m_holdNow == Normal ? float(g) : 1.0f;
  }
  // Liveness 0 to 1 scales the cut-off from a quarter to four times, 0.5 leaving it alone. At 44.1
  // kHz, 6000 Hz with liveness 1 would be 24000 and is held at 19845.
  const float cutoff = std::clamp(param(LowPassCutOff) * std::exp2((param(Liveness) - 0.5f) * 4.0f),
                                  20.0f, 0.45f * rate);
  m_dampPole = std::exp(-2.0f * std::numbers::pi_v<float> * cutoff / rate);
  m_dampAmount = m_holdNow == Normal ? param(LowPassAmount) : 0.0f;
  // At most 0.7, so the feedback inside each all-pass stays below 1 and dies away.
  m_diffusion = 0.7f * param(Diffusion);
  // The early taps fall faster the steeper the setting.
  const float tau = 0.12f - 0.09f * param(Steepness);
  for (int side = 0; side < 2; ++side)
    for (int t = 0; t < 8; ++t) {
      const float seconds = float(m_tapFrames[side][t]) / rate;
      // With steepness 0.5 tau is 0.075 s: at 44.1 kHz the first left tap gets about 0.57 and the
      // last about -0.29.
      m_tapGain[side][t] = 0.6f * std::exp(-seconds / tau) * ((t & 1) ? -1.0f : 1.0f);
    }
  const float balance = param(Balance);
  m_target[kWet] = param(Wetness);
  // Balance only ever turns one side down: 0.2 scales the early part by 0.8 and leaves the late
  // part alone, -0.3 scales the late part by 0.7.
  m_target[kEarly] = dbToGain(param(EarlyLevel)) * (balance > 0.0f ? 1.0f - balance : 1.0f);
  m_target[kLate] = dbToGain(param(LateLevel)) * (balance < 0.0f ? 1.0f + balance : 1.0f);
  m_target[kBass] = param(BassBoost);
  // The first call skips the glide. The shelf has to be designed here too, because render()
  // redesigns it only when the bass boost moves.
  if (!m_started) {
    m_started = true;
    std::copy(std::begin(m_target), std::end(m_target), std::begin(m_now));
    m_shelf = lowShelf(m_now[kBass], rate);
  }
}

void Reverb::clear() noexcept {
  // The size runs from the start of the block to the end of its last line. Write positions can
  // stay where they are, as a silent ring sounds the same from any of them.
  std::memset(m_memory.get(), 0,
              sizeof(float) * size_t(m_tank[kLines - 1].data + m_tank[kLines - 1].length -
                                     m_memory.get()));
  std::fill(std::begin(m_damp), std::end(m_damp), 0.0f);
  std::fill(m_shelfState.get(), m_shelfState.get() + size_t(channels()) * 2, 0.0);
}

int Reverb::render(const float* const* in, float* const* out, int frames) noexcept {
  const float rate = sampleRate();
  const float pole = 1.0f - std::exp(-1.0f / (kReverbSmoothSeconds * rate));
  const int channelCount = channels();
  const float inputScale = m_holdNow == Freeze ? 0.0f : 1.0f / float(channelCount);
  const bool clampTank = m_holdNow == Accumulate;
  for (int done = 0; done < frames; done += kReverbStep) {
    const int n = std::min(kReverbStep, frames - done);
    // The bass boost glides per step (its shelf re-designed); the mixes per
    // frame.
    const float bassBefore = m_now[kBass];
    // One glide stands for n frames, about 0.145 of the way for 32 frames at 44.1 kHz; the cap at
    // 1 prevents overshoot at low sample rates.
    glide(m_now[kBass], m_target[kBass], std::min(1.0f, pole * float(n)));
    if (m_now[kBass] != bassBefore) m_shelf = lowShelf(m_now[kBass], rate);
    for (int i = done; i < done + n; ++i) {
      glide(m_now[kWet], m_target[kWet], pole);
      glide(m_now[kEarly], m_target[kEarly], pole);
      glide(m_now[kLate], m_target[kLate], pole);
      float mono = 0.0f;
      // Reads the frame from all channels before any output is written, so a channel may be
      // processed in place.
      for (int c = 0; c < channelCount; ++c) mono += in[c][i];
      mono *= inputScale;

      // Pre-delay, then the early line.
      Line& pd = m_preDelay;
      // Written before it is read, so that a pre-delay of 0 returns this very sample.
      pd.data[pd.write] = mono;
      // The mask also wraps negative positions: in a line of 16384, 2 - 5 = -3 becomes 16381.
      const float delayed = pd.data[(pd.write - m_preDelayFrames) & pd.mask];
      pd.write = (pd.write + 1) & pd.mask;
      Line& er = m_early;
      er.data[er.write] = delayed;
      float early[2] = {0.0f, 0.0f};
      for (int side = 0; side < 2; ++side)
        for (int t = 0; t < 8; ++t)
          early[side] += m_tapGain[side][t] * er.data[(er.write - m_tapFrames[side][t]) & er.mask];
      er.write = (er.write + 1) & er.mask;

      // Input diffusion: four all-passes in series.
      float x = delayed;
      for (int d = 0; d < 4; ++d) {
        Line& ap = m_diffusers[d];
        const float old = ap.data[(ap.write - m_diffuserDelay[d]) & ap.mask];
        const float v = x - m_diffusion * old;
        ap.data[ap.write] = flushTiny(v);
        ap.write = (ap.write + 1) & ap.mask;
        x = old + m_diffusion * v;
      }

      // The network: damp and scale each line's output, mix by the
      // Householder matrix (I - 2/N), feed back with the input.
      float o[kLines], f[kLines];
      float sum = 0.0f;
      for (int l = 0; l < kLines; ++l) {
        Line& line = m_tank[l];
        o[l] = line.data[(line.write - m_tankDelay[l]) & line.mask];
        m_damp[l] = flushTiny(o[l] + m_dampPole * (m_damp[l] - o[l]));
        // An amount of 0.4 gives 0.6 of the plain output plus 0.4 of the low-passed one.
        f[l] = (o[l] + m_dampAmount * (m_damp[l] - o[l])) * m_loopGain[l];
        sum += f[l];
      }
      // Subtracting a quarter of the sum from each line equals the full matrix product and keeps
      // the energy: eight values of 1 have a sum of 8, so each becomes 1 - 2 = -1.
      sum *= 2.0f / float(kLines);
      float late[2] = {0.0f, 0.0f};
      // A second pass, because the mix needs the outputs of all eight lines before the first is
      // written.
      for (int l = 0; l < kLines; ++l) {
        Line& line = m_tank[l];
        float v = f[l] - sum + ((l & 1) ? -kInputGain : kInputGain) * x;
        // Input keeps arriving at loop gain 1 here, so without the limit the level could grow
        // without end.
        if (clampTank) v = std::clamp(v, -kHoldClamp, kHoldClamp);
        line.data[line.write] = flushTiny(v);
        line.write = (line.write + 1) & line.mask;
        // Tapped from o, ahead of damping and loop gain, which therefore shape the sound only from
        // the next pass on.
        late[0] += kLeftSigns[l] * o[l];
        late[1] += kRightSigns[l] * o[l];
      }

      for (int c = 0; c < channelCount; ++c) {
        const int side = c & 1;
        const double w = double(m_now[kEarly] * early[side] + m_now[kLate] * kLateScale * late[side]);
        double* z = m_shelfState.get() + size_t(c) * 2;
        const double y = m_shelf.b0 * w + z[0];
        // z[0] needs the previous frame's z[1], so it has to be updated first.
        z[0] = flushTiny(m_shelf.b1 * w - m_shelf.a1 * y + z[1]);
        z[1] = flushTiny(m_shelf.b2 * w - m_shelf.a2 * y);
        const float dry = in[c][i];
        out[c][i] = dry + m_now[kWet] * (float(y) - dry);
      }
    }
  }
  return kKitOk;
}

}  // namespace dj::dsp
