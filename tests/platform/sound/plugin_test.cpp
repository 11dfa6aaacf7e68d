// The plugin module: scanning a folder of LV2 bundles, which plug-ins it
// accepts, and real plug-ins run as hooks on the null device.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/sound/graphtestbase.h"
#include "tests/platform/sound/lv2fixture.h"

namespace dj::test {
namespace {

// Runs the plug-in module against a temporary folder of LV2 bundles. A scan reports its plug-ins
// through a callback that copies them into Found records; after it, a plug-in is attached by URI
// to a channel and returns a handle for parameters, bypass and removal. Constant streams rendered
// on the null device make the effect audible as plain numbers. The tests scan first, then cover
// parameter scaling, bad output, an editor call during a blocked instantiation, and what becomes
// of handles when a bundle or channel goes away.
struct Found {
  std::string uri, name, bundle, reason;
  uint32_t ins = 0, outs = 0, controls = 0;
  bool accepted = false;
};

// `user` is the vector handed to pluginScan. Strings are copied, so the records do not depend on
// how long the descriptor lives, and they keep the order of the callbacks.
void collect(const snd_plugin_desc* d, void* user) {
  static_cast<std::vector<Found>*>(user)->push_back({d->uri, d->name, d->bundle, d->reason,
                                                     d->audio_ins, d->audio_outs, d->controls,
                                                     d->accepted != 0});
}

class PluginHost : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    // The space in the folder name puts paths with spaces through the scan and the loading as
    // well.
    folder = m_dir.path().toStdString() + "/LV2 Plugins";
    ASSERT_TRUE(linkLv2Bundles(
        folder, {kAmpBundle, kDelayBundle, kOscillatorBundle, ORVATO_TEST_LV2_PROBE}));
  }
  std::vector<Found> scan() {
    std::vector<Found> found;
    // The return value must match the number of callbacks; refused plug-ins are reported and
    // counted too.
    const int32_t count = snd::plugin().pluginScan(folder.c_str(), collect, &found);
    EXPECT_EQ(count, int32_t(found.size()));
    return found;
  }
  // A stereo stream of `value` (left) and 2 x value (right) playing on the null device.
  uint32_t playConstant(float value) {
    // The stream reads from this member through a pointer, so a test can have only one such stream
    // at a time.
    gen = Generator{constantPerChannel, 2, 48000.0};
    gen.value = value;
    const uint32_t s = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &gen);
    EXPECT_NE(s, 0u);
    EXPECT_TRUE(core().channelPlay(s, 0));
    return s;
  }
  std::vector<float> render(uint32_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_TRUE(core().nullDeviceRender(out.data(), frames));
    return out;
  }
  static const snd_plugin_api& plugin() { return snd::plugin(); }

  QTemporaryDir m_dir;
  std::string folder;
  Generator gen;
};

TEST_F(PluginHost, ScansBundlesInNameOrderAndRefusesWhatItCannotRun) {
  const std::vector<Found> found = scan();
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].uri, kAmpUri);
  EXPECT_EQ(found[0].name, "Simple amplifier");
  EXPECT_EQ(found[0].bundle, folder + "/" + kAmpBundle);
  EXPECT_EQ(found[1].uri, kOscillatorUri);
  EXPECT_EQ(found[2].uri, kDelayUri);
  EXPECT_EQ(found[3].uri, kProbeUri);
  EXPECT_TRUE(found[0].accepted);
  // Packs two counts into one number: 11 is one input and one output, and 22 further down is two
  // of each.
  EXPECT_EQ(found[0].ins * 10 + found[0].outs, 11u);
  EXPECT_EQ(found[0].controls, 1u);
  // The oscillator has no audio input to feed, so it is listed but refused, with a reason given.
  EXPECT_FALSE(found[1].accepted);
  EXPECT_EQ(found[1].ins, 0u);
  EXPECT_NE(found[1].reason, "");
  EXPECT_TRUE(found[2].accepted);
  EXPECT_EQ(found[2].ins * 10 + found[2].outs, 22u);
  EXPECT_EQ(found[2].controls, 11u);
  EXPECT_TRUE(found[3].accepted) << found[3].reason;

  // A refused plug-in gets no handle; nor does one never scanned.
  EXPECT_EQ(plugin().pluginChannelSetDSP(0, kOscillatorUri, 0), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLTYPE);
  EXPECT_EQ(plugin().pluginChannelSetDSP(0, "urn:orvato:test:nothing", 0), 0u);
  std::vector<Found> none;
  // A folder that cannot be opened gives -1, which keeps it apart from a count of 0.
  EXPECT_EQ(plugin().pluginScan((folder + "/missing").c_str(), collect, &none), -1);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
}

TEST_F(PluginHost, ParametersAreNormalisedOverThePortRanges) {
  scan();
  // Channel 0 attaches the plug-in without any stream made here; removal has to name the same 0.
  const uint32_t amp = plugin().pluginChannelSetDSP(0, kAmpUri, 0);
  ASSERT_NE(amp, 0u);
  snd_plugin_info info{};
  ASSERT_TRUE(plugin().pluginGetInfo(amp, &info));
  EXPECT_STREQ(info.name, "Simple amplifier");
  EXPECT_EQ(info.has_editor, 0);
  ASSERT_EQ(plugin().pluginGetParamCount(amp), 1u);
  snd_plugin_param_info p{};
  ASSERT_TRUE(plugin().pluginGetParamInfo(amp, 0, &p));
  EXPECT_STREQ(p.name, "Amps gain (dB)");
  EXPECT_FLOAT_EQ(p.default_value, 0.5f);  // 0 dB of -70..70
  EXPECT_FALSE(plugin().pluginGetParamInfo(amp, 1, &p));
  EXPECT_FLOAT_EQ(plugin().pluginGetParam(amp, 0), 0.5f);
  EXPECT_TRUE(plugin().pluginSetParam(amp, 0, 0.25f));
  EXPECT_FLOAT_EQ(plugin().pluginGetParam(amp, 0), 0.25f);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    // Infinities are refused, not clamped as the finite 7 is below, and the earlier 0.25 stays in
    // place.
    EXPECT_FALSE(plugin().pluginSetParam(amp, 0, bad));
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLPARAM);
  }
  EXPECT_FLOAT_EQ(plugin().pluginGetParam(amp, 0), 0.25f);
  EXPECT_TRUE(plugin().pluginSetParam(amp, 0, 7.0f));  // clamped
  EXPECT_FLOAT_EQ(plugin().pluginGetParam(amp, 0), 1.0f);
  EXPECT_FALSE(plugin().pluginSetParam(amp, 1, 0.5f));
  EXPECT_TRUE(plugin().pluginChannelRemoveDSP(0, amp));
  EXPECT_FALSE(plugin().pluginGetInfo(amp, &info));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);

  // Exponential, rounded and toggled ports, heard through the probe.
  const uint32_t s = playConstant(0.5f);
  const uint32_t probe = plugin().pluginChannelSetDSP(s, kProbeUri, 0);
  ASSERT_NE(probe, 0u);
  ASSERT_TRUE(plugin().pluginGetParamInfo(probe, 0, &p));
  EXPECT_NEAR(p.default_value, 0.5f, 1e-6);  // 1 of 0.01..100, logarithmic
  // The first parameter scales the left channel by 0.01 * 10000^level: 0.75 gives 10, and 0.5 * 10
  // = 5. The second scales the right by a whole number from 1 to 5: 0.6 gives 1 + 4 * 0.6 = 3.4,
  // rounded to 3, on an input of 1.
  const struct {
    float level, steps;
    float left, right;
  } cases[] = {{0.5f, 0.0f, 0.5f, 1.0f},
               {0.75f, 0.6f, 5.0f, 3.0f},
               {0.0f, 1.0f, 0.005f, 5.0f},
               {0.25f, 0.1f, 0.05f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.steps);
    ASSERT_TRUE(plugin().pluginSetParam(probe, 0, c.level));
    ASSERT_TRUE(plugin().pluginSetParam(probe, 1, c.steps));
    const std::vector<float> out = render(64);
    // Samples 126 and 127 are the left and right of the last of the 64 frames.
    EXPECT_NEAR(out[126], c.left, 1e-5f);
    EXPECT_NEAR(out[127], c.right, 1e-5f);
  }
  EXPECT_TRUE(plugin().pluginChannelRemoveDSP(s, probe));
  core().streamFree(s);
}

TEST_F(PluginHost, TheAmpGainsBothChannelsAndBypassIsBitExact) {
  scan();
  const uint32_t s = playConstant(0.25f);
  const uint32_t amp = plugin().pluginChannelSetDSP(s, kAmpUri, 0);
  ASSERT_NE(amp, 0u);
  // Maps 6 dB onto the port's -70..70 range: 76 / 140, about 0.543. The gain is then about 1.995,
  // so the left 0.25 comes out near 0.499 and the right 0.5 near 0.998, although the amp has just
  // one input and one output.
  ASSERT_TRUE(plugin().pluginSetParam(amp, 0, (6.0f + 70.0f) / 140.0f));
  const double gain = std::pow(10.0, 6.0 / 20.0);
  std::vector<float> out = render(4096);  // more than one plug-in block
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], 0.25 * double(i % 2 + 1) * gain, 1e-4) << i;

  ASSERT_TRUE(plugin().pluginSetBypass(amp, 1));
  out = render(256);
  // Compared for equality, since bypass must hand the input through and not merely apply a gain
  // close to 1.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.25f * float(i % 2 + 1)) << i;
  ASSERT_TRUE(plugin().pluginSetBypass(amp, 0));
  out = render(16);
  EXPECT_NEAR(out[0], 0.25 * gain, 1e-4);

  // Removed, it runs no more; a second removal fails.
  ASSERT_TRUE(plugin().pluginChannelRemoveDSP(s, amp));
  EXPECT_FALSE(plugin().pluginChannelRemoveDSP(s, amp));
  out = render(16);
  EXPECT_EQ(out[0], 0.25f);
  core().streamFree(s);
}

TEST_F(PluginHost, NonFiniteOutputBecomesSilence) {
  scan();
  const uint32_t s = playConstant(0.5f);
  const uint32_t probe = plugin().pluginChannelSetDSP(s, kProbeUri, 0);
  ASSERT_NE(probe, 0u);
  ASSERT_TRUE(plugin().pluginSetParam(probe, 2, 0.49f));  // a toggle is on from 0.5
  std::vector<float> out = render(64);
  EXPECT_EQ(out[0], 0.5f);
  ASSERT_TRUE(plugin().pluginSetParam(probe, 2, 0.5f));
  // With the toggle on, the whole buffer must be exact zeros in both channels, over more than one
  // block.
  out = render(3000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // It plays again from the device's next block.
  ASSERT_TRUE(plugin().pluginSetParam(probe, 2, 0.0f));
  out = render(2048);
  // Only the last frame is checked, as the start of this buffer may still belong to the silenced
  // block.
  EXPECT_EQ(out[out.size() - 2], 0.5f);
  EXPECT_EQ(out.back(), 1.0f);
  EXPECT_TRUE(plugin().pluginChannelRemoveDSP(s, probe));
  core().streamFree(s);
}

TEST_F(PluginHost, AnEditorCallNeverWaitsForAnInstantiation) {
  // The engine (a thread here) instantiates the probe and is held inside
  // the plug-in's instantiate; the GUI's editor idle for another effect,
  // every 30 ms while an editor is open, goes through meanwhile.
  scan();
  const uint32_t s = playConstant(0.5f);
  const uint32_t amp = plugin().pluginChannelSetDSP(s, kAmpUri, 0);
  ASSERT_NE(amp, 0u);
  const std::string gate = m_dir.path().toStdString() + "/gate";
  // A FIFO serves as the gate because a non-blocking open for writing fails until some reader has
  // it open. A successful open therefore proves that the probe has reached its instantiate.
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ::setenv("ORVATO_TEST_PROBE_GATE", gate.c_str(), 1);
  // Atomic because the loop below polls it while the engine thread runs. `probe` is a plain
  // integer and may be read only after the join.
  std::atomic<bool> made{false};
  uint32_t probe = 0;
  std::thread engine([&] {
    probe = plugin().pluginChannelSetDSP(s, kProbeUri, 0);
    made.store(true);
  });
  // Opens once the probe is waiting inside its instantiate.
  int fd = -1;
  // Also ends once the probe has been made, so a probe that ignores the gate fails the check below
  // instead of looping forever.
  while (fd < 0 && !made.load()) {
    fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::this_thread::yield();
  }
  ASSERT_GE(fd, 0) << "the probe was made without its gate";
  // Runs on its own thread so that this one can time the wait and then open the gate.
  auto idle = std::async(std::launch::async, [&] { return plugin().pluginEditorIdle(amp); });
  // Bounded only so that a call that waits fails instead of hanging.
  const bool answered = idle.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Lets the probe go on before `answered` is checked, so both threads can finish even if the
  // editor call was stuck.
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  // The join comes before the environment is changed again, since changing it while another thread
  // reads it is not safe, and before `probe` is read.
  engine.join();
  ::unsetenv("ORVATO_TEST_PROBE_GATE");
  EXPECT_TRUE(answered) << "the editor call waited for the instantiation";
  EXPECT_EQ(idle.get(), 0) << "the amp has no editor open";
  ASSERT_NE(probe, 0u);
  EXPECT_TRUE(plugin().pluginChannelRemoveDSP(s, probe));
  EXPECT_TRUE(plugin().pluginChannelRemoveDSP(s, amp));
  EXPECT_TRUE(core().streamFree(s));
}

TEST_F(PluginHost, ABundleRemovedAfterTheScanGivesNoHandle) {
  scan();
  // Making the amp once first shows that it loads, so the later failure comes from the missing
  // bundle.
  const uint32_t before = plugin().pluginChannelSetDSP(0, kAmpUri, 0);
  ASSERT_NE(before, 0u);
  ASSERT_TRUE(plugin().pluginChannelRemoveDSP(0, before));
  // On a symbolic link this removes the link and leaves its target alone.
  std::filesystem::remove(folder + "/" + kAmpBundle);
  EXPECT_EQ(plugin().pluginChannelSetDSP(0, kAmpUri, 0), 0u);
  // The scan's record of the amp is still there, so the error is a failed creation and not the
  // ILLTYPE of an unknown URI.
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_CREATE);
}

TEST_F(PluginHost, AFreedChannelTakesItsPluginWithIt) {
  scan();
  const uint32_t s = playConstant(0.5f);
  const uint32_t amp = plugin().pluginChannelSetDSP(s, kAmpUri, 0);
  ASSERT_NE(amp, 0u);
  // Runs the plug-in once before its channel is freed; the render after the free must succeed
  // without it.
  render(64);
  ASSERT_TRUE(core().streamFree(s));
  render(64);
  // The next instance made releases the orphan.
  const uint32_t other = plugin().pluginChannelSetDSP(0, kDelayUri, 0);
  ASSERT_NE(other, 0u);
  // The old handle must be refused once the delay has been made, while the delay's own handle
  // still works.
  EXPECT_FALSE(plugin().pluginSetBypass(amp, 1));
  EXPECT_TRUE(plugin().pluginChannelRemoveDSP(0, other));
}

}  // namespace
}  // namespace dj::test
