/*
 * Runs a delay line whose mean delay can follow the deck's tempo. Outside tempo mode a block goes
 * straight to the base class. In tempo mode processStage cuts it into pieces that fit the dry
 * copies, and transitionPiece compares the wanted delay with the last one set, runs the kit and
 * steers the fades. The fade's position lives on from block to block and belongs to the mixing
 * thread; new dry copies and fade lengths reach that thread through atomics.
 */
#include "audio/effects/zpfilterdelay.h"

#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "audio/effects/oscillatorpane.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "platform/dsp/delay.h"
#include "ui_delay_settings_pane.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kDelayTable[] = {
    {0, 0.0f, 0.0f, 0.0f, false, false},        {1, 0.1f, 0.7f, 10.0f, false, false},
    {2, 0.0f, 4.0f, 8.0f, false, true},         {3, 0.0f, 0.49995f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},        {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.5f, 1.0f, false, false},
    {8, 0.0f, 0.5f, 1.0f, false, false},
};

std::atomic<int> g_transitionMs{ZPFilterDelay::kDefaultTransitionMs};

// The effect chain runs blocks in pieces of at most this many frames; the
// dry copies hold one piece.
int pieceFrames(float sampleRate) { return std::max(2048, static_cast<int>(sampleRate * 0.1f)); }

}  // namespace

ZPFilterDelay::DryCopies::DryCopies(int c, int f)
    : channels(c), frames(f), data(new float[size_t(c) * size_t(f)]()) {}

ZPFilterDelay::ZPFilterDelay(float sampleRate, int channels)
    : ZPFilterDelay(sampleRate, channels, true) {}

// Clones pass false, so copying a filter does not read the setting again. The time must be stored
// before setTransitionLength turns it into frames; filters made earlier keep their length until
// their sample rate is updated.
ZPFilterDelay::ZPFilterDelay(float sampleRate, int channels, bool readSetting)
    : ZPKitFilter(sampleRate, channels, kDelayTable, &dsp::Delay::make) {
  setLfoType(dsp::Lfo::Sine);
  if (readSetting) {
    // A value that is not a whole number of milliseconds in 0..10000 keeps
    // the time as it was (a negative or huge one would make no fade).
    const QString text = settings_manager::instance()->value(
        Settings_Effects, QStringLiteral("delay-transition-duration-in-ms"));
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok, 10);
    if (ok && ms >= 0 && ms <= kMaxTransitionMs) g_transitionMs.store(ms);
  }
  setTransitionLength(sampleRate);
  makeDryCopies(channels, sampleRate);
}

ZPFilterDelay::~ZPFilterDelay() { delete m_dry.exchange(nullptr); }

// Group 1 keeps the record's range 0..0: the kit is made without room to
// modulate the line, so that slider sends 0 wherever it is moved.
QWidget* ZPFilterDelay::makePane(FilterPane& pane) {
  static constexpr float kRanges[9][2] = {{0, 0}, {0.1f, 10},   {0, 8}, {0, 0.9999f}, {0, 1},
                                          {0, 1}, {0, 0.9999f}, {0, 1}, {0, 1}};
  return makeOscillatorPane<Ui::delay_settings_pane>(pane, kRanges);
}

ZPFilterBase* ZPFilterDelay::clone() {
  auto* copy = new ZPFilterDelay(sampleRate(), channelCount(), false);
  copy->cloneFrom(*this);
  return copy;
}

int ZPFilterDelay::transitionTimeMs() { return g_transitionMs.load(); }

void ZPFilterDelay::setTransitionLength(float sampleRate) {
  // At 48000 Hz, 150 ms gives 7200 frames. A time of 0 ms gives length 0, and transitionPiece then
  // switches the delay without a fade.
  m_transitionLength.store(static_cast<int>(double(transitionTimeMs()) * sampleRate / 1000.0));
  const int line = dsp::Delay::lineFrames(sampleRate, dsp::Delay::kMaxDelaySeconds);
  m_maxTempoDelay.store(float(line - 1) / sampleRate, std::memory_order_relaxed);
}

void ZPFilterDelay::makeDryCopies(int channels, float sampleRate) {
  auto* fresh = new DryCopies(channels, pieceFrames(sampleRate));
  // The mixing thread may still be reading the old copies, so they are retired, not deleted here.
  // The exchange pairs with the acquire load in processStage, which thus sees the new ones fully
  // built.
  RenderGuard::retireDelete(m_dry.exchange(fresh, std::memory_order_acq_rel));
}

bool ZPFilterDelay::updateSampleRate(int rate) {
  if (!ZPKitFilter::updateSampleRate(rate)) return false;
  // The mixing thread brings a position beyond the new length back to it.
  setTransitionLength(float(rate));
  // The copies only grow with the rate: going from 44100 to 48000 Hz needs 4800 frames instead of
  // 4410, while going back keeps the larger ones.
  if (m_dry.load()->frames < pieceFrames(float(rate))) makeDryCopies(channelCount(), float(rate));
  return true;
}

bool ZPFilterDelay::updateChannelCount(int channels) {
  if (!ZPKitFilter::updateChannelCount(channels)) return false;
  makeDryCopies(channels, sampleRate());
  return true;
}

int ZPFilterDelay::processStage(const float* const* in, float* const* out, int frames) noexcept {
  dsp::EffectKit* kit = kitInRender();
  if (!kit || record(kMeanDelayParam).tempo == false)
    return ZPKitFilter::processStage(in, out, frames);
  // Loaded once, so the whole block uses one set of copies. With room for 4410 frames, a block of
  // 10000 runs as 4410, 4410 and 1180.
  const DryCopies* dry = m_dry.load(std::memory_order_acquire);
  const int channels = std::min(kit->channels(), int(dsp::EffectKit::kMaxChannels));
  const float* inAt[dsp::EffectKit::kMaxChannels];
  float* outAt[dsp::EffectKit::kMaxChannels];
  int status = dsp::kKitOk;
  for (int done = 0; done < frames && status == dsp::kKitOk;) {
    const int n = std::min(frames - done, dry->frames);
    for (int c = 0; c < channels; ++c) {
      inAt[c] = in[c] + done;
      outAt[c] = out[c] + done;
    }
    status = transitionPiece(*kit, inAt, outAt, n, *dry);
    done += n;
  }
  setStatus(status);
  return status;
}

// The position moves before it is used: with a length of 4, fading out weights the dry input 0.25,
// 0.5, 0.75, 1 and fading back 0.75, 0.5, 0.25, 0. The caller limits frames so that the position
// stays within 0..length.
void ZPFilterDelay::fade(float* const* out, const DryCopies& dry, int offset, int frames,
                         int direction) noexcept {
  const int length = transitionLength();
  const int channels = dry.channels;
  for (int i = offset; i < offset + frames; ++i) {
    m_position += direction;
    const float v = float(m_position) / float(length);
    // A cross-fade: the delayed signal gives way to the dry input.
    for (int c = 0; c < channels; ++c) {
      const float delayed = out[c][i];
      out[c][i] = delayed + v * (dry.data[size_t(c) * size_t(dry.frames) + size_t(i)] - delayed);
    }
  }
}

int ZPFilterDelay::transitionPiece(dsp::EffectKit& kit, const float* const* in, float* const* out,
                                   int frames, const DryCopies& dry) noexcept {
  const int length = transitionLength();
  // A position left beyond a shortened length would give the dry input a weight above 1.
  if (m_position > length) m_position = length;
  const int copied = std::min(dry.channels, kit.channels());
  // The input is copied before the kit runs, because out may be the same memory as in.
  for (int c = 0; c < copied; ++c)
    std::memcpy(dry.data.get() + size_t(c) * size_t(dry.frames), in[c],
                sizeof(float) * size_t(frames));

  const std::span<const TempoRow> rows = tempoRows();
  const int row = std::clamp(tempoRow(), 0, int(rows.size()) - 1);
  // Never beyond D, nor beyond what this kit's line holds (a kit re-made
  // for a higher rate holds fewer seconds).
  const float longest = std::min(maxTempoDelay(), kit.paramRange(kMeanDelayParam).max);
  const float target =
      std::clamp(barSeconds(currentBpm()) * rows[size_t(row)].factor, 0.0f, longest);
  int status = dsp::kKitOk;
  int n = 0;
  // With length 7200 and pieces of 4410, the first piece fades out to position 4410. The second
  // takes n = 2790 to reach 7200, switches the delay and fades back over its other 1620 frames to
  // 5580. If the target returns to the cached value during the fade out, this step is skipped and
  // the output fades back from where it stands.
  if (target != m_tempoCache && m_position < length) {
    n = std::min(frames, length - m_position);
    status = kit.process(in, out, n);
    fade(out, dry, 0, n, +1);
  }
  // The delay changes only at full dry. A refused value leaves the cache as it was, so the next
  // piece tries again.
  if (target != m_tempoCache && m_position == length) {
    if (kit.setParam(kMeanDelayParam, target) == dsp::kKitOk) m_tempoCache = target;
  }
  if (n < frames) {
    const float* inRest[dsp::EffectKit::kMaxChannels];
    float* outRest[dsp::EffectKit::kMaxChannels];
    for (int c = 0; c < kit.channels(); ++c) {
      inRest[c] = in[c] + n;
      outRest[c] = out[c] + n;
    }
    const int s = kit.process(inRest, outRest, frames - n);
    if (status == dsp::kKitOk) status = s;
    fade(out, dry, n, std::min(frames - n, m_position), -1);
  }
  return status;
}

}  // namespace dj::audio
