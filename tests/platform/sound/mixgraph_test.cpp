// The audio graph end to end: user streams into a deck mixer with a matrix
// and DSP hooks, split to three output mixers on the null device.

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/platform/sound/graphtestbase.h"

namespace dj::test {
namespace {

constexpr uint32_t kDecodeFloat =
    SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;  // 0x200110
// No decode flag here: these mixers are played on the device, which channelPlay refuses for a
// decoding channel.
constexpr uint32_t kOutputMixer =
    SND_MIXER_NONSTOP | SND_SAMPLE_FLOAT | SND_SAMPLE_SOFTWARE;  // 0x20110
constexpr uint32_t kSplitterIntoOutput = 0x32010;                // matrix, paused, buffered, 0x10

void timesTwo(uint32_t, uint32_t, float* buffer, uint32_t length, void*) {
  for (uint32_t i = 0; i < length / 4; ++i) buffer[i] *= 2.0f;
}
void plusOne(uint32_t, uint32_t, float* buffer, uint32_t length, void*) {
  for (uint32_t i = 0; i < length / 4; ++i) buffer[i] += 1.0f;
}

// Adds three playing output mixers to the graph fixture, each with a record of what it sent to the
// device. The tests build their sources and decks themselves and call makeOutputs() when they need
// the device side.
class MixGraphTest : public GraphTest {
 protected:
  // Three output mixers on the null device, each with a capture hook after
  // every other hook.
  void makeOutputs(size_t captureFloats) {
    for (int i = 0; i < 3; ++i) {
      outputs[i] = mix().mixerStreamCreate(48000, 2, kOutputMixer);
      ASSERT_NE(outputs[i], 0u);
      // The size counts floats, not frames: 4000 hold 2000 stereo frames. A test sizes it for
      // everything it will render.
      captures[i] = std::make_unique<Capture>(captureFloats);
      // Higher priorities run first, so INT_MIN puts the capture behind any other hook and it
      // records the finished block. The hook gets a bare pointer; the fixture's unique_ptr keeps
      // the capture alive while the output renders.
      ASSERT_NE(core().channelSetDSP(outputs[i], Capture::proc, captures[i].get(), INT_MIN), 0u);
      ASSERT_TRUE(core().channelPlay(outputs[i], 0));
    }
  }
  uint32_t outputs[3] = {};
  std::unique_ptr<Capture> captures[3];
};

// One render of 1000 frames checks the whole chain by constant values: the sources are summed in
// the deck, run through its hooks, and split to three outputs that differ in matrix and volume.
TEST_F(MixGraphTest, RendersTheSumsThroughMatrixHooksAndSplitters) {
  Generator stereo{constantPerChannel, 2};
  stereo.value = 0.1f;  // left 0.1, right 0.2
  Generator mono{constantPerChannel, 1};
  mono.value = 0.05f;
  const uint32_t a = core().streamCreate(48000, 2, kDecodeFloat, Generator::proc, &stereo);
  const uint32_t b = core().streamCreate(48000, 1, kDecodeFloat, Generator::proc, &mono);
  const uint32_t deck = mix().mixerStreamCreate(48000, 2, kDecodeFloat | SND_MIXER_NONSTOP);
  ASSERT_TRUE(a && b && deck);

  // a crosses over through its matrix; the mono b goes to both sides.
  ASSERT_TRUE(mix().mixerStreamAddChannel(deck, a, SND_MIXER_CHAN_MATRIX));
  // Swaps the sides, so a's 0.1 left and 0.2 right arrive in the deck as 0.2 left and 0.1 right.
  const float swap[] = {0, 1, 1, 0};
  ASSERT_TRUE(mix().mixerChannelSetMatrix(a, swap));
  ASSERT_TRUE(mix().mixerStreamAddChannel(deck, b, 16));
  EXPECT_EQ(mix().mixerChannelGetMixer(a), deck);

  // Added low first: the higher priority must still run first, (x*2)+1.
  ASSERT_NE(core().channelSetDSP(deck, plusOne, nullptr, 0), 0u);
  ASSERT_NE(core().channelSetDSP(deck, timesTwo, nullptr, 10), 0u);

  makeOutputs(4000);
  uint32_t splitters[3];
  for (int i = 0; i < 3; ++i) {
    // Each output reads the deck through a splitter of its own, so all three get the same frames
    // although the deck is rendered once.
    splitters[i] = mix().splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
    ASSERT_NE(splitters[i], 0u);
    ASSERT_TRUE(
        mix().mixerStreamAddChannel(outputs[i], splitters[i], i == 1 ? SND_MIXER_CHAN_MATRIX : 0u));
  }
  // Only this splitter was added with the matrix flag; without it mixerChannelSetMatrix fails with
  // SND_ERROR_NOTAVAIL.
  const float leftOnly[] = {1, 0, 0, 0};
  ASSERT_TRUE(mix().mixerChannelSetMatrix(splitters[1], leftOnly));
  // Halves the deck's 1.5 and 1.3 to 0.75 and 0.65 on the third output alone.
  ASSERT_TRUE(core().channelSetAttribute(splitters[2], SND_ATTRIB_VOL, 0.5f));

  std::vector<float> device(1000 * 2);
  ASSERT_TRUE(core().nullDeviceRender(device.data(), 1000));

  // deck: left (0.2 + 0.05) * 2 + 1 = 1.5, right (0.1 + 0.05) * 2 + 1 = 1.3
  const float expected[3][2] = {{1.5f, 1.3f}, {1.5f, 0.0f}, {0.75f, 0.65f}};
  for (int i = 0; i < 3; ++i) {
    // 1000 stereo frames make 2000 floats; the exact count also shows that no output was rendered
    // twice.
    ASSERT_EQ(captures[i]->size.load(), 2000u) << "output " << i;
    for (size_t f = 0; f < 1000; ++f) {
      ASSERT_NEAR(captures[i]->data[f * 2], expected[i][0], 1e-6)
          << "output " << i << " frame " << f;
      ASSERT_NEAR(captures[i]->data[f * 2 + 1], expected[i][1], 1e-6)
          << "output " << i << " frame " << f;
    }
  }
  for (size_t f = 0; f < 1000; ++f) {
    // The device sums the outputs without limiting them to 1: left 1.5 + 1.5 + 0.75 = 3.75, right
    // 1.3 + 0 + 0.65 = 1.95.
    ASSERT_NEAR(device[f * 2], 3.75f, 1e-5);
    ASSERT_NEAR(device[f * 2 + 1], 1.95f, 1e-5);
  }
  // The deck was rendered once for the three outputs.
  EXPECT_EQ(stereo.frame, 1000u);
  // Positions count bytes of the channel's own format: two floats, 8 bytes, a frame.
  EXPECT_EQ(core().channelGetPosition(deck, SND_POS_BYTE), 1000u * 8);
  EXPECT_EQ(core().channelGetPosition(outputs[0], SND_POS_BYTE), 1000u * 8);
  // Levels: the last block's peaks, before the volume.
  EXPECT_EQ(core().channelGetLevel(splitters[2]), 32768u | (32768u << 16));
  // The left level is in the low 16 bits, the right in the high ones. The splitter's 1.5 and 1.3
  // above are held at full scale, 32768. The mono b gives 0.05 * 32768 = 1638.4, rounded to 1638,
  // and the factor 0x10001 puts it in both halves.
  EXPECT_EQ(core().channelGetLevel(b), uint32_t(std::lrint(0.05 * 32768)) * 0x10001u);
}

// The splitters are added paused and released one after another while the device runs. Locks on
// all the outputs must make the releases count as one, so each capture shows the source's first
// frame at the same place.
TEST_F(MixGraphTest, StartTogetherPutsTheFirstSampleOnTheSameFrameEverywhere) {
  Generator counting{ramp, 2};
  const uint32_t source = core().streamCreate(48000, 2, kDecodeFloat, Generator::proc, &counting);
  const uint32_t deck = mix().mixerStreamCreate(48000, 2, kDecodeFloat | SND_MIXER_NONSTOP);
  ASSERT_TRUE(mix().mixerStreamAddChannel(deck, source, 16));
  // Two seconds of stereo at 48000 frames a second, 192000 floats.
  makeOutputs(48000 * 2 * 2);
  uint32_t splitters[3];
  const float identity[] = {1, 0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    splitters[i] = mix().splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
    ASSERT_TRUE(mix().mixerStreamAddChannel(outputs[i], splitters[i], kSplitterIntoOutput));
    ASSERT_TRUE(mix().mixerChannelSetMatrix(splitters[i], identity));
  }

  // The device runs on its own thread while the splitters start.
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop.load()) {
      // Small blocks with short pauses give the device many chances to render between two steps of
      // the start below.
      core().nullDeviceRender(nullptr, 64);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // Waits until the device rendered a little more (two seconds at most).
  auto deviceRuns = [&] {
    // 256 floats are 128 stereo frames, two of the device's blocks. Running out of time is not
    // reported here; the checks at the end show it.
    const size_t before = captures[0]->size.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (captures[0]->size.load() < before + 256 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  // Lets silence into the captures first, so that the start falls at a frame later than zero.
  deviceRuns();
  // All three outputs are locked before the first pause is lifted. Otherwise a block rendered
  // between two releases would start one output ahead of the others.
  for (uint32_t output : outputs) ASSERT_TRUE(mix().channelLock(output, 1));
  for (uint32_t s : splitters) {
    // With no flags to set and the pause bit in the mask, the call clears the pause; it returns
    // the flags after the change.
    EXPECT_EQ(mix().mixerChannelFlags(s, 0, SND_MIXER_CHAN_PAUSE) & SND_MIXER_CHAN_PAUSE, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // blocks render meanwhile
  }
  for (uint32_t output : outputs) ASSERT_TRUE(mix().channelLock(output, 0));
  deviceRuns();
  stop.store(true);
  // The captured samples are read only after the join, when no thread writes them any more.
  device.join();

  size_t first[3];
  for (int i = 0; i < 3; ++i) {
    const auto& data = captures[i]->data;
    const size_t size = captures[i]->size.load();
    size_t at = 0;
    while (at < size && data[at] == 0.0f) ++at;
    ASSERT_LT(at, size) << "output " << i << " never started";
    // The scan runs over interleaved floats, so the index is halved to get the frame.
    first[i] = at / 2;
    // The first sound must be the ramp's first value, 1; a larger one would mean that this output
    // missed the beginning.
    EXPECT_EQ(data[at], 1.0f) << "output " << i << " did not start at the source's first frame";
  }
  // A start at frame 0 would prove little: the equal frames below count only if the device was
  // already running.
  EXPECT_GT(first[0], 0u);
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(first[0], first[2]);
}

// Rising zero crossings, interpolated, over the whole block.
double measureFrequency(const std::vector<float>& mono, double rate) {
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0;
  for (size_t i = 1; i < mono.size(); ++i) {
    if (mono[i - 1] < 0.0f && mono[i] >= 0.0f) {
      // Places the crossing on the straight line between the two samples: -0.25 at index 10 and
      // 0.75 at index 11 cross at 10.25. The condition above keeps the divisor above zero.
      const double t = double(i - 1) + double(-mono[i - 1]) / double(mono[i] - mono[i - 1]);
      if (firstCrossing < 0) firstCrossing = t;
      lastCrossing = t;
      ++crossings;
    }
  }
  // n crossings enclose n - 1 periods. With fewer than two the result is not a finite number,
  // which fails the caller's comparison.
  return (crossings - 1) / ((lastCrossing - firstCrossing) / rate);
}

// Plays a 1000 Hz tone through a mixer of another rate, once up and once down, and measures what
// comes out. Passed on without resampling, a 44100 source would sound at about 1088 Hz in a 48000
// mixer.
TEST_F(MixGraphTest, ResamplingKeepsTheFrequency) {
  struct Case {
    uint32_t sourceRate, mixerRate;
  };
  for (const Case c : {Case{44100, 48000}, Case{48000, 44100}}) {
    Generator tone{sine, 1, double(c.sourceRate), 1000.0};
    const uint32_t source =
        core().streamCreate(c.sourceRate, 1, kDecodeFloat, Generator::proc, &tone);
    const uint32_t mixer =
        mix().mixerStreamCreate(c.mixerRate, 2, kDecodeFloat | SND_MIXER_NONSTOP);
    ASSERT_TRUE(mix().mixerStreamAddChannel(mixer, source, 0));
    const size_t frames = size_t(c.mixerRate) * 2;
    std::vector<float> out(frames * 2);
    size_t got = 0;
    while (got < frames) {
      // At most 1000 stereo frames of 8 bytes a call; the last call takes the rest, as 88200
      // frames end with one of 200.
      const auto bytes = uint32_t(std::min<size_t>(frames - got, 1000) * 8);
      const int32_t n = core().channelGetData(mixer, out.data() + got * 2, bytes | SND_DATA_FLOAT);
      // Zero or an error would leave the loop without progress.
      ASSERT_GT(n, 0);
      got += size_t(n) / 8;
    }
    std::vector<float> left(frames);
    float peak = 0;
    for (size_t f = 0; f < frames; ++f) {
      left[f] = out[f * 2];
      // A mono source must reach both sides unchanged, so measuring the left one is enough.
      ASSERT_EQ(out[f * 2], out[f * 2 + 1]);
      peak = std::max(peak, std::fabs(left[f]));
    }
    const double frequency = measureFrequency(left, c.mixerRate);
    // Allows 0.1 Hz either way.
    EXPECT_NEAR(frequency, 1000.0, 1000.0 * 1e-4) << c.sourceRate << " -> " << c.mixerRate;
    EXPECT_NEAR(peak, 0.5f, 0.005f);
    // Consumed at the source's rate.
    EXPECT_NEAR(double(tone.frame), double(c.sourceRate) * 2, 2100.0);
    core().streamFree(mixer);
    // The source holds a pointer to the tone, which ends with this round of the loop.
    core().streamFree(source);
  }
}

// A source of another rate is asked, call by call, for about what the call
// reads, never a large block ahead; the sound does not depend on the size
// of the calls.
TEST_F(MixGraphTest, AResampledSourceIsPulledOnlyAsFarAsEachCallReads) {
  // Passes each request on to the tone and keeps the largest one. The source is mono, so four
  // bytes are one frame.
  struct Counted {
    Generator tone;
    uint32_t largestPull = 0;
    static uint32_t proc(uint32_t handle, void* buffer, uint32_t length, void* user) {
      auto& c = *static_cast<Counted*>(user);
      c.largestPull = std::max(c.largestPull, length / 4);
      return Generator::proc(handle, buffer, length, &c.tone);
    }
  };
  const auto render = [&](uint32_t sourceRate, uint32_t mixerRate, uint32_t call, Counted& counted,
                          std::vector<float>& out) {
    const uint32_t source =
        core().streamCreate(sourceRate, 1, kDecodeFloat, Counted::proc, &counted);
    const uint32_t mixer = mix().mixerStreamCreate(mixerRate, 1, kDecodeFloat | SND_MIXER_NONSTOP);
    ASSERT_TRUE(mix().mixerStreamAddChannel(mixer, source, 0));
    // Source frames used for each mixer frame: 0.91875 from 44100 to 48000.
    const double step = double(sourceRate) / mixerRate;
    // The output's size must be a multiple of the call's, or the last call would write past its
    // end; 24576 frames are 192 calls of 128 or 24 of 1024.
    for (size_t got = 0; got < out.size(); got += call) {
      ASSERT_EQ(core().channelGetData(mixer, out.data() + got, (call * 4) | SND_DATA_FLOAT),
                int32_t(call * 4));
      // The frames read up to here and the two the interpolation reads after them.
      ASSERT_LE(double(counted.tone.frame), std::ceil(double(got + call) * step) + 3.0)
          << sourceRate << " -> " << mixerRate << " after " << got + call;
    }
    // For 128 frames from 44100 to 48000, 117.6 source frames are needed, so the largest pull may
    // be 118 + 3 = 121.
    EXPECT_LE(counted.largestPull, uint32_t(std::ceil(call * step)) + 3);
    core().streamFree(mixer);
    core().streamFree(source);
  };
  for (const auto& [sourceRate, mixerRate] : {std::pair{44100u, 48000u}, {48000u, 44100u}}) {
    SCOPED_TRACE(std::to_string(sourceRate) + " -> " + std::to_string(mixerRate));
    Counted small{{sine, 1, double(sourceRate), 1000.0}};
    Counted large{{sine, 1, double(sourceRate), 1000.0}};
    std::vector<float> bySmall(24 * 1024);  // half a second, mono
    std::vector<float> byLarge(bySmall.size());
    render(sourceRate, mixerRate, 128, small, bySmall);
    render(sourceRate, mixerRate, 1024, large, byLarge);
    // Equal samples from both call sizes show that the resampler carries its place in the source
    // over from call to call.
    for (size_t f = 0; f < bySmall.size(); ++f) ASSERT_NEAR(bySmall[f], byLarge[f], 1e-5f) << f;
  }
}

// A source that gives nothing while it has nothing to play (a sequencer's
// voice between hits) sounds, through a resampling mixer, exactly as one
// that hands out its silence: the bursts come at the same frames, with the
// same shape, whatever the rates and the size of the calls.
TEST_F(MixGraphTest, AResampledSourceThatGivesNothingSoundsAsItsSilenceWould) {
  // Bursts of a sine, 300 frames every 3,000, from frame 700; the rest silence.
  struct Bursts {
    // Chooses how silence is told: false writes zeros, true returns no data for a block that is
    // silent throughout.
    bool idleWhenSilent = false;
    uint64_t frame = 0;
    int idleCalls = 0;
    // Sound falls on frames 700 to 999, 3700 to 3999 and so on. The first test must come first:
    // the numbers are unsigned, and f - 700 would wrap for a smaller f.
    static bool silent(uint64_t f) { return f < 700 || (f - 700) % 3000 >= 300; }
    static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) {
      auto& b = *static_cast<Bursts*>(user);
      const uint32_t frames = length / 8;
      bool allSilent = true;
      // One sounding frame is enough for the block to be handed out whole, its silent part as
      // zeros.
      for (uint32_t f = 0; f < frames; ++f) allSilent = allSilent && silent(b.frame + f);
      if (b.idleWhenSilent && allSilent) {
        // Time runs on: the mixer puts silence in for what it asked.
        b.frame += frames;
        ++b.idleCalls;
        return 0;
      }
      auto* out = static_cast<float*>(buffer);
      for (uint32_t f = 0; f < frames; ++f) {
        const uint64_t at = b.frame + f;
        // The phase follows the absolute frame, so a burst that comes a frame early or late also
        // has other sample values.
        const float v = silent(at) ? 0.0f : float(std::sin(0.05 * double(at)));
        out[2 * f] = v;
        // The right side is the left one negated, which shows sides that were swapped or mixed.
        out[2 * f + 1] = -v;
      }
      b.frame += frames;
      return length;
    }
  };
  const auto render = [&](uint32_t sourceRate, uint32_t mixerRate, uint32_t call, Bursts& source,
                          std::vector<float>& out) {
    const uint32_t stream = core().streamCreate(sourceRate, 2, kDecodeFloat, Bursts::proc, &source);
    const uint32_t mixer = mix().mixerStreamCreate(mixerRate, 2, kDecodeFloat | SND_MIXER_NONSTOP);
    ASSERT_TRUE(mix().mixerStreamAddChannel(mixer, stream, 0));
    // Only whole calls are made. With 333 frames a call, 60 calls fill 19980 of the 20000 frames,
    // and the last 20 stay zero in both outputs.
    for (size_t got = 0; got + call * 2 <= out.size(); got += call * 2)
      ASSERT_EQ(core().channelGetData(mixer, out.data() + got, (call * 8) | SND_DATA_FLOAT),
                int32_t(call * 8));
    core().streamFree(mixer);
    core().streamFree(stream);
  };
  struct Case {
    uint32_t sourceRate, mixerRate, call;
  };
  // Both directions, a large ratio each way, call sizes that do not divide evenly, and single
  // frames, where 48000 calls share 44100 source frames.
  for (const Case& c : {Case{44100, 48000, 128}, Case{48000, 44100, 128}, Case{22050, 48000, 100},
                        Case{96000, 44100, 333}, Case{44100, 48000, 1}}) {
    SCOPED_TRACE(std::to_string(c.sourceRate) + " -> " + std::to_string(c.mixerRate) + " by " +
                 std::to_string(c.call));
    Bursts silence;
    Bursts nothing{true};
    std::vector<float> heard(2 * 20000);
    std::vector<float> expected(heard.size());
    render(c.sourceRate, c.mixerRate, c.call, silence, expected);
    render(c.sourceRate, c.mixerRate, c.call, nothing, heard);
    // Without an idle call the two sources would have behaved alike and the comparison would show
    // nothing.
    EXPECT_GT(nothing.idleCalls, 0);
    // Asked for the same frames, give or take the rounding of a call's end.
    EXPECT_NEAR(double(nothing.frame), double(silence.frame), 2.0);
    float loudest = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i) {
      ASSERT_NEAR(heard[i], expected[i], 1e-6f) << "frame " << i / 2;
      loudest = std::max(loudest, std::fabs(expected[i]));
    }
    // Guards against two outputs that agree because both are silent; a burst covers more than two
    // periods of the sine and so comes close to 1.
    EXPECT_GT(loudest, 0.9f);
  }
}

// Runs a table of calls that must each fail with a given code. All of them share one graph, stream
// into mixer into outer into splitter, and since no call may succeed, no case changes it for the
// next.
TEST_F(MixGraphTest, CallsFailWithTheLastErrorCode) {
  Generator g{constantPerChannel, 2};
  const uint32_t stream = core().streamCreate(48000, 2, kDecodeFloat, Generator::proc, &g);
  // Has no decode flag, so it cannot be read, mixed or split; it is never started, which the pause
  // case relies on.
  const uint32_t playing = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  const uint32_t mixer = mix().mixerStreamCreate(48000, 2, kDecodeFloat);
  const uint32_t outer = mix().mixerStreamCreate(48000, 2, kDecodeFloat);
  ASSERT_TRUE(stream && playing && mixer && outer);
  ASSERT_TRUE(mix().mixerStreamAddChannel(mixer, stream, 0));
  ASSERT_TRUE(mix().mixerStreamAddChannel(outer, mixer, 0));
  const uint32_t splitter = mix().splitStreamCreate(outer, SND_STREAM_DECODE, nullptr);
  ASSERT_NE(splitter, 0u);
  const float matrix[] = {1, 0, 0, 1};
  // -1 ends the list, and a stereo stream has channels 0 and 1, so 2 names a missing one.
  const int badMap[] = {0, 2, -1};
  float buffer[64];

  struct Case {
    const char* what;
    // The functions report failure in different ways, by 0, -1 or UINT32_MAX, so each case
    // compares with the value of its own call.
    std::function<bool()> call;  // true when the call succeeded
    int code;
  };
  const Case cases[] = {
      {"add twice", [&] { return mix().mixerStreamAddChannel(outer, stream, 0) != 0; },
       SND_ERROR_ALREADY},
      {"add to no mixer", [&] { return mix().mixerStreamAddChannel(stream, mixer, 0) != 0; },
       SND_ERROR_HANDLE},
      {"add a playing stream", [&] { return mix().mixerStreamAddChannel(mixer, playing, 0) != 0; },
       SND_ERROR_DECODE},
      {"add into a loop", [&] { return mix().mixerStreamAddChannel(mixer, outer, 0) != 0; },
       SND_ERROR_ILLPARAM},
      {"add own splitter", [&] { return mix().mixerStreamAddChannel(outer, splitter, 0) != 0; },
       SND_ERROR_ILLPARAM},
      {"matrix without the flag", [&] { return mix().mixerChannelSetMatrix(stream, matrix) != 0; },
       SND_ERROR_NOTAVAIL},
      {"flags of no input",
       [&] { return mix().mixerChannelFlags(playing, 0, SND_MIXER_CHAN_PAUSE) != UINT32_MAX; },
       SND_ERROR_HANDLE},
      {"remove no input", [&] { return mix().mixerChannelRemove(playing) != 0; }, SND_ERROR_HANDLE},
      {"split a playing stream",
       [&] { return mix().splitStreamCreate(playing, SND_STREAM_DECODE, nullptr) != 0; },
       SND_ERROR_DECODE},
      {"split to a missing channel",
       [&] { return mix().splitStreamCreate(stream, SND_STREAM_DECODE, badMap) != 0; },
       SND_ERROR_ILLPARAM},
      {"16-bit user stream",
       [&] { return core().streamCreate(48000, 2, SND_STREAM_DECODE, Generator::proc, &g) != 0; },
       SND_ERROR_FORMAT},
      {"no rate", [&] { return core().streamCreate(0, 2, kDecodeFloat, Generator::proc, &g) != 0; },
       SND_ERROR_FREQ},
      {"put into a user stream",
       [&] { return core().streamPutData(stream, buffer, 8) != UINT32_MAX; }, SND_ERROR_NOTAVAIL},
      {"seek a user stream",
       [&] { return core().channelSetPosition(stream, 800, SND_POS_BYTE) != 0; },
       SND_ERROR_NOTAVAIL},
      {"play a decoding channel", [&] { return core().channelPlay(mixer, 0) != 0; },
       SND_ERROR_DECODE},
      {"pause what does not play", [&] { return core().channelPause(playing) != 0; },
       SND_ERROR_NOPLAY},
      {"read a playing stream",
       [&] { return core().channelGetData(playing, buffer, sizeof buffer) != -1; },
       SND_ERROR_DECODE},
      {"lock no channel", [&] { return mix().channelLock(12345, 1) != 0; }, SND_ERROR_HANDLE},
      {"unlock what is not locked", [&] { return mix().channelLock(mixer, 0) != 0; },
       SND_ERROR_NOTAVAIL},
      {"sync on a graph channel",
       [&] {
         return core().channelSetSync(stream, SND_SYNC_END, 0, Generator::syncProc, nullptr) != 0;
       },
       SND_ERROR_ILLTYPE},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so that a code left by the case before cannot pass for this one's.
    core().errorSetCode(SND_OK);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(core().errorGetCode(), c.code) << c.what;
  }

  // A mixer that may stop gives nothing without inputs that play.
  const uint32_t empty = mix().mixerStreamCreate(48000, 2, kDecodeFloat);
  // Having nothing to play is no error: the answer is 0 bytes, not -1, and the code is SND_OK
  // although the last case left SND_ERROR_ILLTYPE.
  EXPECT_EQ(core().channelGetData(empty, buffer, sizeof buffer), 0);
  EXPECT_EQ(core().errorGetCode(), SND_OK);
}

// Takes the graph apart from its source end while the output plays on: first the stream, then the
// deck, with a short render after each step.
TEST_F(MixGraphTest, FreeingASourceUnplugsItAndFreesItsSplitters) {
  Generator g{constantPerChannel, 2};
  g.value = 0.25f;
  const uint32_t stream = core().streamCreate(48000, 2, kDecodeFloat, Generator::proc, &g);
  const uint32_t deck = mix().mixerStreamCreate(48000, 2, kDecodeFloat | SND_MIXER_NONSTOP);
  ASSERT_TRUE(mix().mixerStreamAddChannel(deck, stream, 0));
  makeOutputs(8000);
  const uint32_t splitter = mix().splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
  ASSERT_TRUE(mix().mixerStreamAddChannel(outputs[0], splitter, 0));
  ASSERT_TRUE(core().nullDeviceRender(nullptr, 100));
  EXPECT_FLOAT_EQ(captures[0]->data[0], 0.25f);

  ASSERT_TRUE(core().streamFree(stream));
  EXPECT_EQ(mix().mixerChannelGetMixer(stream), 0u);
  ASSERT_TRUE(core().nullDeviceRender(nullptr, 100));
  // Each render adds 100 frames, 200 floats, so index 200 is the first sample after the stream was
  // freed.
  EXPECT_FLOAT_EQ(captures[0]->data[200], 0.0f);  // the deck plays on, silent

  ASSERT_TRUE(core().streamFree(deck));
  snd_channel_info info{};
  // The splitter was never freed itself; its handle must have ended with the deck it read from.
  EXPECT_FALSE(core().channelGetInfo(splitter, &info));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  ASSERT_TRUE(core().nullDeviceRender(nullptr, 100));
  // Three renders of 200 floats: the output keeps running after it lost its only input.
  EXPECT_EQ(captures[0]->size.load(), 600u);
}

TEST_F(MixGraphTest, AnEndedStreamStopsAndStartsAgainFromZero) {
  Generator g{constantPerChannel, 2};
  g.value = 0.5f;
  // The generator ends after 100 frames, inside the 300 rendered below, so the end falls in the
  // middle of the render.
  g.endAt = 100;
  const uint32_t pad = core().streamCreate(48000, 2, kDecodeFloat, Generator::proc, &g);
  makeOutputs(4000);
  // The splitters' flags without the pause bit, so the pad sounds from the first frame.
  ASSERT_TRUE(mix().mixerStreamAddChannel(outputs[0], pad, 0x32010 & ~SND_MIXER_CHAN_PAUSE));
  ASSERT_TRUE(core().nullDeviceRender(nullptr, 300));
  EXPECT_EQ(core().channelIsActive(pad), SND_ACTIVE_STOPPED);
  // The position counts what the stream gave, not the 200 silent frames the output went on for.
  EXPECT_EQ(core().channelGetPosition(pad, SND_POS_BYTE), 100u * 8);
  EXPECT_FLOAT_EQ(captures[0]->data[99 * 2], 0.5f);
  EXPECT_FLOAT_EQ(captures[0]->data[100 * 2], 0.0f);

  // The generator keeps its own frame count, which the channel's position does not touch, so both
  // are set back.
  g.frame = 0;
  // Zero is the position a user stream accepts here, and it makes the stopped stream play again;
  // seeking to byte 800 fails in the error table above.
  ASSERT_TRUE(core().channelSetPosition(pad, 0, SND_POS_BYTE));
  EXPECT_EQ(core().channelIsActive(pad), SND_ACTIVE_PLAYING);
  ASSERT_TRUE(core().nullDeviceRender(nullptr, 50));
  // The second render starts at frame 300 of the capture, and the pad must sound from its very
  // first frame.
  EXPECT_FLOAT_EQ(captures[0]->data[300 * 2], 0.5f);
  EXPECT_EQ(core().channelGetPosition(pad, SND_POS_BYTE), 50u * 8);
}

TEST_F(MixGraphTest, APausedInputIsNotPulled) {
  Generator g{constantPerChannel, 2};
  g.value = 0.25f;
  const uint32_t stream = core().streamCreate(48000, 2, kDecodeFloat, Generator::proc, &g);
  // Without the float flag the mixer's data comes as 16-bit samples.
  const uint32_t mixer = mix().mixerStreamCreate(48000, 2, SND_STREAM_DECODE | SND_MIXER_NONSTOP);
  EXPECT_EQ(mix().mixerStreamAddChannel(mixer, stream, SND_MIXER_CHAN_PAUSE), 1);
  int16_t out[200];
  // 200 samples are 100 stereo frames. The nonstop mixer fills them all with silence although its
  // only input is paused.
  EXPECT_EQ(core().channelGetData(mixer, out, sizeof out), int32_t(sizeof out));
  EXPECT_EQ(out[0], 0);
  // The source must not run on unheard, or it would have lost its beginning when the pause ends.
  EXPECT_EQ(g.frame, 0u);

  // The pause was the input's only flag, so clearing it leaves 0.
  EXPECT_EQ(mix().mixerChannelFlags(stream, 0, SND_MIXER_CHAN_PAUSE), 0u);
  EXPECT_EQ(core().channelGetData(mixer, out, sizeof out), int32_t(sizeof out));
  // 16-bit samples scale by 32768: 0.25 becomes 8192, and the right side's 0.5 becomes 16384.
  EXPECT_EQ(out[0], 8192);
  EXPECT_EQ(out[1], 16384);
  EXPECT_EQ(g.frame, 100u);

  EXPECT_EQ(mix().mixerChannelFlags(stream, SND_MIXER_CHAN_PAUSE, SND_MIXER_CHAN_PAUSE),
            SND_MIXER_CHAN_PAUSE);
  EXPECT_EQ(core().channelGetData(mixer, out, sizeof out), int32_t(sizeof out));
  // Still the 100 frames of the one call made without the pause: pausing again stops the pulling
  // at once.
  EXPECT_EQ(g.frame, 100u);
}

}  // namespace
}  // namespace dj::test
