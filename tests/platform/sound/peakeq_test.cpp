// The fx module's peaking EQ: its parameter checks, its response and the
// bands it leaves alone.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/platform/sound/graphtestbase.h"

namespace dj::test {
namespace {

// Reads decoding sine streams through the peaking EQ and measures what comes out, with no device
// rendering involved. A test makes a stream, hangs an effect on it, sets a band and pulls the data
// with channelGetData, which moves the stream on. amplitude() turns the result into a level,
// compared in dB with the sine's 0.5; where a band must do nothing, samples are compared exactly
// instead. The fixture's one generator feeds makeSine's streams, so only one of those should be
// alive at a time.
constexpr uint32_t kPeakEqDecodeFloat = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
constexpr uint32_t kRate = 48000;

class PeakEqTest : public GraphTest {
 protected:
  // A decoding sine stream of `channels` at `frequency`.
  uint32_t makeSine(double frequency, uint32_t channels = 2) {
    // Assigning a fresh generator also puts its frame count back to the start. The stream keeps
    // using `gen` by pointer, so a second call while an earlier stream is alive would disturb that
    // stream's data.
    gen = Generator{sine, channels, double(kRate), frequency};
    return core().streamCreate(kRate, channels, kPeakEqDecodeFloat, Generator::proc, &gen);
  }
  std::vector<float> read(uint32_t handle, uint32_t frames, uint32_t channels = 2) {
    std::vector<float> out(size_t(frames) * channels);
    // Lengths are in bytes, 4 for each float. A short read fails the test but still returns the
    // full vector, with zeros where nothing was written.
    const int32_t got = core().channelGetData(handle, out.data(), uint32_t(out.size() * 4));
    EXPECT_EQ(got, int32_t(out.size() * 4));
    return out;
  }
  // The amplitude of `frequency` in channel `c` of the second half of `x`.
  static double amplitude(const std::vector<float>& x, double frequency, uint32_t c,
                          uint32_t channels = 2) {
    // Skipping the first half leaves the filter time to settle. Of 48000 frames the last 24000 are
    // measured, which is 500 whole periods at 1000 Hz.
    const size_t frames = x.size() / channels, from = frames / 2;
    double re = 0, im = 0;
    for (size_t i = from; i < frames; ++i) {
      const double w = 2.0 * std::numbers::pi * frequency * double(i) / kRate;
      // Correlating with both cosine and sine makes the result independent of the phase shift the
      // filter adds.
      re += x[i * channels + c] * std::cos(w);
      im += x[i * channels + c] * std::sin(w);
    }
    // A sine of amplitude A sums to A * n / 2 over n frames, so 2 / n brings back A: an untouched
    // input measures 0.5.
    return 2.0 * std::hypot(re, im) / double(frames - from);
  }
  Generator gen;
};

// Takes the centre and gain first because the tests vary them most, while the struct wants
// bandwidth and q before them. The default channel, -1, puts the band on all channels.
snd_fx_peakeq band(int32_t number, float centre, float gain, float bandwidth = 1.0f, float q = 0.0f,
                   int32_t channel = -1) {
  return {number, bandwidth, q, centre, gain, channel};
}

TEST_F(PeakEqTest, RefusesBadParametersAndChangesNothing) {
  const uint32_t s = makeSine(1000);
  const uint32_t fx = snd::fx().channelSetFX(s, SND_FX_PEAKEQ, 0);
  ASSERT_NE(fx, 0u);
  const snd_fx_peakeq good = band(3, 1000, -6);
  ASSERT_TRUE(snd::fx().fxSetParameters(fx, &good));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each entry breaks one rule: bands run from 0 to 15, the centre lies above 0 and below half of
  // kRate (24000), and values are finite. A bandwidth of 0 is refused with q at 0 or infinite,
  // though it is accepted with q at 2 in the next test. Channels 2 and -2 lie just outside -1..1
  // for a stereo stream.
  const snd_fx_peakeq bad[] = {
      band(-1, 1000, 3),          band(16, 1000, 3),        band(3, 0, 3),
      band(3, 24000, 3),          band(3, -5, 3),           band(3, nan, 3),
      band(3, 1000, inf),         band(3, 1000, 3, nan),    band(3, 1000, 3, -1),
      band(3, 1000, 3, 0, 0),     band(3, 1000, 3, 0, inf), band(3, 1000, 3, 1, 0, 2),
      band(3, 1000, 3, 1, 0, -2),
  };
  for (const snd_fx_peakeq& p : bad) {
    SCOPED_TRACE(testing::Message() << p.band << " " << p.center << " " << p.gain << " "
                                    << p.bandwidth << " " << p.q << " " << p.channel);
    EXPECT_FALSE(snd::fx().fxSetParameters(fx, &p));
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLPARAM);
    snd_fx_peakeq now{};
    // The band to read is passed in through the struct, so it must be set before the call. Reading
    // band 3 shows that the refused call left the good settings there.
    now.band = 3;
    ASSERT_TRUE(snd::fx().fxGetParameters(fx, &now));
    EXPECT_EQ(now.center, 1000.0f);
    EXPECT_EQ(now.gain, -6.0f);
    EXPECT_EQ(now.bandwidth, 1.0f);
    EXPECT_EQ(now.channel, -1);
  }
  snd_fx_peakeq out{};
  out.band = 16;
  EXPECT_FALSE(snd::fx().fxGetParameters(fx, &out));
  EXPECT_EQ(snd::fx().channelSetFX(s, 0x10005, 0), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLTYPE);
  EXPECT_EQ(snd::fx().channelSetFX(987654, SND_FX_PEAKEQ, 0), 0u);
  core().streamFree(s);
}

TEST_F(PeakEqTest, CutsAndBoostsAtTheCentreAndLeavesFarFrequencies) {
  const struct {
    double frequency;
    snd_fx_peakeq p;
    double expectDb, tolerance;
  } cases[] = {
      {1000, band(0, 1000, 12), 12.0, 0.05},
      {1000, band(5, 1000, -15, 0, 2), -15.0, 0.05},
      {50, band(0, 1000, -15), 0.0, 0.1},
      {12000, band(0, 1000, -15, 0, 2), 0.0, 0.1},
      {16000, band(15, 16000, -15, 1.8f), -15.0, 0.05},
      // Half the gain at half the bandwidth from the centre.
      {1000 * std::pow(2.0, 0.5), band(2, 1000, -12, 1.0f), -6.0, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, band " << c.p.band);
    const uint32_t s = makeSine(c.frequency);
    const uint32_t fx = snd::fx().channelSetFX(s, SND_FX_PEAKEQ, 0);
    ASSERT_TRUE(snd::fx().fxSetParameters(fx, &c.p));
    // One second of data, of which amplitude() uses the later half. A boost of 12 dB lifts 0.5 to
    // about 1.99, so the float data must pass 1.0 unclipped.
    const std::vector<float> out = read(s, kRate);
    for (uint32_t ch = 0; ch < 2; ++ch)
      EXPECT_NEAR(20 * std::log10(amplitude(out, c.frequency, ch) / 0.5), c.expectDb, c.tolerance);
    core().streamFree(s);
  }
}

TEST_F(PeakEqTest, FlatBandsPassBitExactAndAChannelBandCutsOnlyItsChannel) {
  const uint32_t plain = makeSine(700);
  const std::vector<float> reference = read(plain, 4800);
  core().streamFree(plain);

  const uint32_t s = makeSine(700);
  const uint32_t fx = snd::fx().channelSetFX(s, SND_FX_PEAKEQ, 0);
  const snd_fx_peakeq flat = band(4, 700, 0);
  ASSERT_TRUE(snd::fx().fxSetParameters(fx, &flat));
  // Both streams start from a fresh generator, so a band at 0 dB must give the very same floats.
  EXPECT_EQ(read(s, 4800), reference);

  // Sets the same band 4 again, now on channel 1 only. The stream is not restarted, so the next
  // read begins at frame 4800.
  const snd_fx_peakeq right = band(4, 700, -20, 1.0f, 0.0f, 1);
  ASSERT_TRUE(snd::fx().fxSetParameters(fx, &right));
  const std::vector<float> out = read(s, kRate);
  // The left channel is untouched.
  for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], sine(4800 + i / 2, 0, gen)) << i;
  EXPECT_NEAR(20 * std::log10(amplitude(out, 700, 1) / 0.5), -20.0, 0.05);

  // Removed, it is gone: the data passes untouched, a second removal fails.
  ASSERT_TRUE(snd::fx().channelRemoveFX(s, fx));
  EXPECT_FALSE(snd::fx().channelRemoveFX(s, fx));
  EXPECT_FALSE(snd::fx().fxSetParameters(fx, &flat));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  // The two reads took 4800 + 48000 frames, so this one starts at frame 52800. Both channels carry
  // the same sine, so channel 0 serves as the reference for odd samples too.
  const std::vector<float> after = read(s, 480);
  for (size_t i = 0; i < after.size(); ++i)
    ASSERT_EQ(after[i], sine(4800 + kRate + i / 2, 0, gen)) << i;
  core().streamFree(s);
}

TEST_F(PeakEqTest, EffectsOnTwoChannelsKeepTheirOwnHandles) {
  const uint32_t a = makeSine(1000);
  // The fixture's generator already feeds `a`; sharing it would make the two streams take frames
  // from each other.
  Generator other{sine, 2, double(kRate), 1000};
  const uint32_t b = core().streamCreate(kRate, 2, kPeakEqDecodeFloat, Generator::proc, &other);
  const uint32_t fxA = snd::fx().channelSetFX(a, SND_FX_PEAKEQ, 0);
  const uint32_t fxB = snd::fx().channelSetFX(b, SND_FX_PEAKEQ, 0);
  ASSERT_TRUE(fxA && fxB);
  EXPECT_NE(fxA, fxB);
  const snd_fx_peakeq cut = band(0, 1000, -12);
  ASSERT_TRUE(snd::fx().fxSetParameters(fxA, &cut));
  ASSERT_TRUE(snd::fx().fxSetParameters(fxB, &cut));
  EXPECT_FALSE(snd::fx().channelRemoveFX(a, fxB));  // not this channel's
  ASSERT_TRUE(snd::fx().channelRemoveFX(b, fxB));
  // The refused removal above must not have harmed `a`, whose own cut still works.
  EXPECT_NEAR(20 * std::log10(amplitude(read(a, kRate), 1000, 0) / 0.5), -12.0, 0.05);
  // A freed channel's effect is released; the other stays.
  core().streamFree(a);
  const uint32_t fxC = snd::fx().channelSetFX(b, SND_FX_PEAKEQ, 0);
  EXPECT_NE(fxC, 0u);
  // Checked after fxC is made, so it also shows that the new effect did not take over the freed
  // handle's number.
  EXPECT_FALSE(snd::fx().fxSetParameters(fxA, &cut));
  EXPECT_TRUE(snd::fx().fxSetParameters(fxC, &cut));
  core().streamFree(b);
}

}  // namespace
}  // namespace dj::test
