// The device back ends on a machine that may have no sound card: what they
// list is consistent, what is missing fails with a clear code, and neither
// ALSA nor JACK writes to stderr on the way.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/core/alsadeviceid.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/threadscheduling.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/privileges.h"
#include "tests/support/testenv.h"

namespace {

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  // Redirects at the descriptor level, so text that C libraries write straight to descriptor 2 is
  // caught as well as what goes through stdio. The redirect lasts until finish().
  StderrCapture() {
    // Text buffered before the capture belongs to the real stderr, so it has to leave before
    // descriptor 2 changes its target.
    std::fflush(stderr);
    m_path = std::string(std::getenv("HOME")) + "/stderr.txt";
    m_saved = ::dup(2);
    FILE* file = std::fopen(m_path.c_str(), "w");
    ::dup2(::fileno(file), 2);
    // Closes just the descriptor that fopen made; descriptor 2 is a duplicate of it by now and
    // keeps the file open.
    std::fclose(file);
  }
  // Puts the original stderr back and returns what was caught. Call it once: it closes the saved
  // descriptor, so a second call would have nothing to restore from.
  std::string finish() {
    // Must come before the restore, or text still in stdio's buffer would go to the real stderr
    // and be missing from the result.
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    std::ifstream in(m_path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_path;
  // Duplicate of the original descriptor 2, held so that finish() can restore it.
  int m_saved = -1;
};

class DevicesTest : public dj::test::GraphTest {
 protected:
  static int error() { return core().errorGetCode(); }
};

// Outputs are numbered from 1 and inputs from 0. After the loops, outputs + 1 and inputs are
// therefore the first numbers past each list: with two outputs, device 3 is the missing one. With
// no sound card both loops end at once and the failure checks still run.
TEST_F(DevicesTest, OutputsAndInputsAreListedQuietlyAndMissingOnesFailClearly) {
  StderrCapture capture;
  const std::regex hardwareId("hw:CARD=[^,]+,DEV=[0-9]+");
  uint32_t outputs = 0;
  snd_device_info info{};
  while (core().getDeviceInfo(outputs + 1, &info)) {
    EXPECT_EQ(std::string(info.driver), "alsa");
    // An id is either empty or names a card and a device number in full; regex_match accepts no
    // text before or after the pattern.
    EXPECT_TRUE(*info.id == 0 || std::regex_match(info.id, hardwareId)) << info.id;
    snd_device_caps caps{};
    EXPECT_TRUE(core().getDeviceCaps(outputs + 1, &caps));
    EXPECT_GT(caps.outputs, 0u);
    ++outputs;
  }
  // The loop must have ended because the number was past the list, not through some other failure.
  EXPECT_EQ(error(), SND_ERROR_DEVICE);
  uint32_t inputs = 0;
  while (core().recordGetDeviceInfo(inputs, &info)) {
    snd_device_caps caps{};
    EXPECT_TRUE(core().recordGetDeviceCaps(inputs, &caps));
    EXPECT_GT(caps.inputs, 0u);
    ++inputs;
  }
  EXPECT_EQ(error(), SND_ERROR_DEVICE);

  EXPECT_FALSE(core().init(int(outputs + 1), 48000, 0));
  EXPECT_EQ(error(), SND_ERROR_DEVICE);
  EXPECT_FALSE(core().recordInit(int(inputs)));
  EXPECT_EQ(error(), SND_ERROR_DEVICE);
  snd_device_caps caps{};
  EXPECT_FALSE(core().getDeviceCaps(outputs + 1, &caps));
  // The default device is tried just when the list is empty, so this test opens no real card on a
  // machine that has one.
  if (outputs == 0) {
    EXPECT_FALSE(core().init(SND_DEVICE_DEFAULT, 48000, 0));
    EXPECT_EQ(error(), SND_ERROR_DEVICE);
  }
  if (inputs == 0) {
    EXPECT_FALSE(core().recordInit(SND_DEVICE_DEFAULT));
    EXPECT_EQ(error(), SND_ERROR_DEVICE);
  }
  // Nothing opened, nothing to record from.
  EXPECT_EQ(core().recordGetDevice(), UINT32_MAX);
  EXPECT_EQ(core().recordStart(
                48000, 2, SND_RECORD_PAUSE,
                [](uint32_t, const void*, uint32_t, void*) { return 1; }, nullptr),
            0u);
  EXPECT_EQ(error(), SND_ERROR_INIT);
  snd_record_info recordInfo{};
  EXPECT_FALSE(core().recordGetInfo(&recordInfo));
  EXPECT_EQ(core().recordGetInput(-1, nullptr), -1);
  EXPECT_FALSE(core().recordFree());
  EXPECT_EQ(error(), SND_ERROR_INIT);
  EXPECT_EQ(capture.finish(), "");
}

TEST_F(DevicesTest, NoJackServerListsNothingAndStartsNone) {
  // The process id keeps the name apart from servers of other test runs. The variable is set
  // before the first low-latency call, because libjack takes the default server's name from it.
  const std::string name = "orvato-absent-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  const snd_lowlatency_api& ll = dj::snd::lowlatency();
  StderrCapture capture;
  snd_device_info info{};
  EXPECT_FALSE(ll.getDeviceInfo(0, &info));
  EXPECT_EQ(error(), SND_ERROR_DEVICE);
  snd_device_caps caps{};
  EXPECT_FALSE(ll.getDeviceCaps(0, &caps));
  EXPECT_FALSE(ll.init(0, 0));
  EXPECT_EQ(error(), SND_ERROR_DEVICE);
  EXPECT_FALSE(ll.start(0, 0));
  EXPECT_EQ(error(), SND_ERROR_INIT);
  EXPECT_EQ(ll.getRate(), 0.0);
  EXPECT_EQ(capture.finish(), "");
  // A JACK client library can launch a server when a client connects, so failed calls and a silent
  // stderr do not by themselves show that none was started.
  EXPECT_FALSE(dj::test::processRunningWith(name));
}

TEST_F(DevicesTest, MasterVolumeScalesWhatTheDevicePlays) {
  dj::test::Generator g;
  g.fn = dj::test::constantPerChannel;
  g.value = 0.25f;  // 0.25 left, 0.5 right
  const uint32_t stream =
      core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, dj::test::Generator::proc, &g);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  struct Case {
    float set;
    float expected;
  };
  // Setting succeeds for out-of-range values too, and the stored volume is held to 0 to 1: 1.5
  // becomes 1 and -0.2 becomes 0. NaN needs its own case because comparisons with it are false, so
  // a plain range check can let it through.
  for (const Case c : {Case{0.5f, 0.5f}, Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{NAN, 0.0f}}) {
    ASSERT_TRUE(core().setVolume(c.set));
    EXPECT_EQ(core().getVolume(), c.expected);
    std::vector<float> out(2 * 64);
    ASSERT_TRUE(core().nullDeviceRender(out.data(), 64));
    // The samples are interleaved, so 126 and 127 are the left and right of frame 63, the last of
    // the 64 rendered. At volume 0.5 they must be 0.125 and 0.25.
    EXPECT_FLOAT_EQ(out[126], 0.25f * c.expected) << c.set;
    EXPECT_FLOAT_EQ(out[127], 0.5f * c.expected) << c.set;
  }
  snd_device_caps caps{};
  ASSERT_TRUE(core().getDeviceCaps(SND_DEVICE_NULL, &caps));
  EXPECT_EQ(caps.outputs, 2u);
  ASSERT_TRUE(core().free());
  EXPECT_EQ(core().getVolume(), -1.0f);
  EXPECT_EQ(error(), SND_ERROR_INIT);
}

// An ALSA PCM of the user's own configuration that discards what it plays
// and captures silence: PortAudio lists it like a card's device.
constexpr char kTestPcm[] =
    "pcm.orvatotest {\n"
    "  type null\n"
    "  hint { show on description \"Orvato test device\" }\n"
    "}\n";

// What a device callback saw, written on the device's thread and polled by the test, hence the
// atomics. The callbacks get its address as their user pointer, so it must outlive the playing or
// recording. expectedLength is a plain field because the test sets it before recording starts.
struct Pulls {
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> oddLengths{0};
  std::atomic<pid_t> thread{0};  // the device's callback thread
  uint32_t expectedLength = 0;
  // Plays silence and returns the full length, so the stream does not run short. The thread is
  // stored before the bytes are added: a test that has seen the byte count rise can rely on the
  // thread id.
  static uint32_t play(uint32_t, void* buffer, uint32_t length, void* user) {
    std::memset(buffer, 0, length);
    static_cast<Pulls*>(user)->thread.store(::gettid());
    static_cast<Pulls*>(user)->bytes.fetch_add(length);
    return length;
  }
  // Counts a wrong length instead of asserting on the device's thread, and leaves the verdict to
  // the test. calls is raised last, so a test that sees three calls also sees the thread, bytes
  // and odd lengths of those three.
  static int record(uint32_t, const void*, uint32_t length, void* user) {
    auto& p = *static_cast<Pulls*>(user);
    if (length != p.expectedLength) p.oddLengths.fetch_add(1);
    p.thread.store(::gettid());
    p.bytes.fetch_add(length);
    p.calls.fetch_add(1);
    return 1;
  }
};

// Polls until done() holds or three seconds have passed, and leaves it to the caller to judge a
// false result. The steady clock keeps the limit independent of changes to the system time.
template <typename Fn>
bool waitFor(Fn done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A callback thread announces itself once, for the program to give it
// real-time priority.
void expectAnnouncedAsAudio(const snd_core_api& core, pid_t callbackThread) {
  // Zero means that the callback has not run yet. A failed ASSERT here leaves this helper, not the
  // test that called it.
  ASSERT_NE(callbackThread, 0);
  std::vector<pid_t> announced;
  // Empties the whole queue of announced threads, since the wanted one may stand behind others.
  for (int tid = 0; core.audioThreadTake(&tid);) announced.push_back(pid_t(tid));
  // (Earlier tests' devices may have announced theirs too.)
  ASSERT_EQ(std::count(announced.begin(), announced.end(), callbackThread), 1);
  EXPECT_NE(callbackThread, ::gettid());
}

// Given real-time priority, a callback thread runs on at it.
void expectRunsAtAudioPriority(pid_t callbackThread) {
  ASSERT_NE(callbackThread, 0);
  dj::platform::ThreadScheduler scheduler(dj::platform::ThreadScheduler::Options{{}, false});
  EXPECT_TRUE(scheduler.apply(callbackThread, dj::platform::ThreadRole::Audio).granted);
  // The kernel reports the reset-on-fork flag together with the policy, so it is masked out before
  // comparing. A thread that had ended would give -1, which fails the check as well.
  EXPECT_EQ(sched_getscheduler(callbackThread) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
}

// Asks for one device after another until the listing fails, and returns the number of the first
// exact name match, or -1. first is 1 for outputs and 0 for inputs, matching how each list is
// numbered.
template <typename Describe>
int findByName(Describe describe, int first, const std::string& name) {
  snd_device_info info{};
  for (int device = first; describe(uint32_t(device), &info); ++device)
    if (name == info.name) return device;
  return -1;
}

TEST_F(DevicesTest, AnAlsaDevicePlaysAndRecordsThroughPortAudio) {
  // Written before the first listing, so that the device is already in ALSA's configuration when
  // PortAudio enumerates.
  ASSERT_TRUE(dj::test::writeFile(dj::test::homeDir() + "/.asoundrc", kTestPcm));
  StderrCapture capture;

  const int output = findByName(core().getDeviceInfo, 1, "orvatotest");
  ASSERT_GT(output, 0);
  snd_device_info info{};
  ASSERT_TRUE(core().getDeviceInfo(uint32_t(output), &info));
  EXPECT_STREQ(info.id, "");  // not hardware: found by name
  EXPECT_TRUE(info.flags & SND_DEVICE_ENABLED);
  ASSERT_TRUE(core().init(output, 48000, SND_DEVICE_LATENCY));
  EXPECT_FALSE(core().init(output, 48000, 0));
  EXPECT_EQ(error(), SND_ERROR_ALREADY);
  EXPECT_EQ(core().getDevice(), uint32_t(output));
  snd_info running{};
  ASSERT_TRUE(core().getInfo(&running));
  EXPECT_EQ(running.freq, 48000u);
  EXPECT_EQ(running.speakers, 2u);

  Pulls played;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Pulls::play, &played);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  // A frame is two floats, 8 bytes, so this waits for 4800 frames, a tenth of a second at 48000
  // Hz.
  EXPECT_TRUE(waitFor([&] { return played.bytes.load() >= 4800 * 8; }));
  expectAnnouncedAsAudio(core(), played.thread.load());
  ASSERT_TRUE(core().setDevice(uint32_t(output)));
  ASSERT_TRUE(core().free());
  // Taken after free() has returned: a callback still running would raise the count during the
  // sleep.
  const uint64_t afterFree = played.bytes.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(played.bytes.load(), afterFree);  // the device no longer pulls it
  EXPECT_EQ(core().channelIsActive(stream), SND_ACTIVE_STOPPED);

  const int input = findByName(core().recordGetDeviceInfo, 0, "orvatotest");
  ASSERT_GE(input, 0);
  ASSERT_TRUE(core().recordInit(input));
  EXPECT_FALSE(core().recordInit(input));
  EXPECT_EQ(error(), SND_ERROR_ALREADY);
  snd_record_info recordInfo{};
  ASSERT_TRUE(core().recordGetInfo(&recordInfo));
  // The top byte of formats holds the channel count, which is why asking for three channels below
  // is refused.
  EXPECT_EQ(recordInfo.formats >> 24, 2u);
  EXPECT_EQ(core().recordStart(48000, 3, 0, Pulls::record, nullptr), 0u);  // more than it has
  EXPECT_EQ(error(), SND_ERROR_FORMAT);

  Pulls recorded;
  // 480 frames are 10 ms at 48000 Hz; with two channels of 4-byte samples that makes 3840 bytes a
  // call.
  recorded.expectedLength = 480 * 2 * 4;  // 10 ms periods
  // The upper 16 bits of the flags carry the period in milliseconds, here 10, next to the pause
  // flag in the lower bits.
  const uint32_t recording =
      core().recordStart(48000, 2, SND_RECORD_PAUSE | (10u << 16), Pulls::record, &recorded);
  ASSERT_NE(recording, 0u);
  EXPECT_EQ(core().channelIsActive(recording), SND_ACTIVE_PAUSED);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(recorded.calls.load(), 0u);  // paused: nothing delivered
  ASSERT_TRUE(core().channelPlay(recording, 0));
  EXPECT_EQ(core().channelIsActive(recording), SND_ACTIVE_PLAYING);
  EXPECT_TRUE(waitFor([&] { return recorded.calls.load() >= 3; }));
  EXPECT_EQ(recorded.oddLengths.load(), 0u);
  expectAnnouncedAsAudio(core(), recorded.thread.load());

  float volume = -1.0f;
  ASSERT_TRUE(core().recordSetInput(-1, 0, 0.5f));
  EXPECT_EQ(core().recordGetInput(-1, &volume), 0);
  EXPECT_EQ(volume, 0.5f);
  EXPECT_FALSE(core().recordSetInput(0, 0, 0.5f));  // only the master exists

  ASSERT_TRUE(core().channelStop(recording));
  EXPECT_EQ(core().channelIsActive(recording), SND_ACTIVE_STOPPED);
  EXPECT_EQ(error(), SND_ERROR_HANDLE);  // stopping ended and freed it
  ASSERT_TRUE(core().recordFree());
  EXPECT_EQ(capture.finish(), "");
}

// Kept apart from the test above because real-time scheduling needs a privilege that the machine
// may not grant; without it just this part is skipped.
TEST_F(DevicesTest, AnAlsaDevicesCallbackThreadsTakeRealtimePriority) {
  DJ_SKIP_WITHOUT(dj::test::missingSchedulingPrivilege(8));
  ASSERT_TRUE(dj::test::writeFile(dj::test::homeDir() + "/.asoundrc", kTestPcm));
  const int output = findByName(core().getDeviceInfo, 1, "orvatotest");
  ASSERT_GT(output, 0);
  ASSERT_TRUE(core().init(output, 48000, SND_DEVICE_LATENCY));
  Pulls played;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Pulls::play, &played);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  ASSERT_TRUE(waitFor([&] { return played.thread.load() != 0; }));
  // Has to run before free(), while the callback thread still exists to be scheduled and queried.
  expectRunsAtAudioPriority(played.thread.load());
  ASSERT_TRUE(core().free());

  const int input = findByName(core().recordGetDeviceInfo, 0, "orvatotest");
  ASSERT_GE(input, 0);
  ASSERT_TRUE(core().recordInit(input));
  Pulls recorded;
  recorded.expectedLength = 480 * 2 * 4;
  // Without the pause flag the callbacks begin by themselves, so no channelPlay is needed here.
  const uint32_t recording = core().recordStart(48000, 2, 10u << 16, Pulls::record, &recorded);
  ASSERT_NE(recording, 0u);
  ASSERT_TRUE(waitFor([&] { return recorded.thread.load() != 0; }));
  expectRunsAtAudioPriority(recorded.thread.load());
  ASSERT_TRUE(core().channelStop(recording));
  ASSERT_TRUE(core().recordFree());
}

TEST(AlsaDeviceIdentifier, CardIdAndDeviceNumberFromPortAudiosName) {
  const auto lookup = [](int card) -> std::string {
    return card == 0 ? "PCH" : card == 2 ? "USB" : "";
  };
  struct Case {
    const char* name;
    const char* id;
  };
  // Just a complete "(hw:card,device)" at the very end of the name counts. In the "Weird" case the
  // earlier "(hw:1)" is passed over and "(hw:2,1)" gives card 2, USB, device 1. A missing number,
  // a minus sign, trailing text or a card without an id gives an empty result.
  const Case cases[] = {
      {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "hw:CARD=PCH,DEV=0"},
      {"USB Audio CODEC: USB Audio (hw:2,3)", "hw:CARD=USB,DEV=3"},
      {"Weird (hw:1) name: x (hw:2,1)", "hw:CARD=USB,DEV=1"},
      {"Unknown card: y (hw:5,0)", ""},  // no id for that card
      {"default", ""},
      {"dmix", ""},
      {"Broken (hw:0,)", ""},
      {"Trailing (hw:0,0) text", ""},
      {"Negative (hw:-1,0)", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dj::snd::coremodule::alsaDeviceIdentifier(c.name, lookup), c.id) << c.name;
}

}  // namespace
