// The sound modules loaded the way the program loads them (each its own
// file, dlopen), played on a private JACK dummy server: in the real-time
// tree the server's process thread renders the whole graph, its first
// callbacks included, through the loaded modules under the checker. And
// what runs on after the modules' end, once the program let go of them.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundapi.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

namespace dj::test {
namespace {

struct Module {
  const char* file;
  const char* entry;
};

// A tone at the mixer's rate.
struct Tone {
  double rate = 48000.0;
  uint64_t frame = 0;
  static uint32_t proc(uint32_t, void* buffer, uint32_t length,
                       void* user) noexcept DJ_NONBLOCKING {
    auto& t = *static_cast<Tone*>(user);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t f = 0; f < length / 8; ++f, ++t.frame) {
      const float v = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(t.frame) / t.rate));
      out[2 * f] = out[2 * f + 1] = v;
    }
    return length;
  }
};

// The server's output procedure: the master mixer rendered into its ports.
struct Master {
  const snd_core_api* core = nullptr;
  uint32_t mixer = 0;
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> loud{0};
  static uint32_t proc(int input, uint32_t, void* buffer, uint32_t length,
                       void* user) noexcept DJ_NONBLOCKING {
    auto& m = *static_cast<Master*>(user);
    if (input) return 0;
    auto* out = static_cast<float*>(buffer);
    const int32_t got = m.core->channelGetData(m.mixer, out, length | SND_DATA_FLOAT);
    const uint32_t bytes = got > 0 ? uint32_t(got) : 0u;
    for (uint32_t i = bytes / 4; i < length / 4; ++i) out[i] = 0.0f;
    for (uint32_t i = 0; i < length / 4; ++i)
      if (std::fabs(out[i]) > 0.1f) {
        m.loud.fetch_add(1, std::memory_order_relaxed);
        break;
      }
    m.frames.fetch_add(length / 8, std::memory_order_relaxed);
    return length;
  }
};

// Opens each module from its own file, as the program does, and binds
// them; `handles` gets what dlopen gave, for the case's dlclose. This
// program links the modules too, which keeps the build's files mapped
// after a dlclose; `copies` loads copies of them from the case's home, as
// the program loads the copies it writes, which a dlclose unmaps.
void loadModules(std::vector<void*>& handles, bool copies = false) {
  const Module modules[] = {{ORVATO_SOUND_CORE_MODULE, SND_CORE_ENTRY},
                            {ORVATO_SOUND_MIX_MODULE, SND_MIX_ENTRY},
                            {ORVATO_SOUND_FX_MODULE, SND_FX_ENTRY},
                            {ORVATO_SOUND_PLUGIN_MODULE, SND_PLUGIN_ENTRY},
                            {ORVATO_SOUND_LOWLATENCY_MODULE, SND_LOWLATENCY_ENTRY},
                            {ORVATO_SOUND_ENCODER_MODULE, SND_ENCODER_ENTRY}};
  std::vector<void*> entries;
  for (const Module& m : modules) {
    std::string path = buildFile(m.file).toStdString();
    if (copies) {
      const std::string copy =
          (homeDir() + "/" + QFileInfo(buildFile(m.file)).fileName()).toStdString();
      std::ifstream from(path, std::ios::binary);
      std::ofstream to(copy, std::ios::binary);
      to << from.rdbuf();
      ASSERT_TRUE(from && to) << copy;
      path = copy;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    handles.push_back(handle);
    entries.push_back(dlsym(handle, m.entry));
    ASSERT_NE(entries.back(), nullptr) << m.entry;
  }
  snd::ModuleEntries bound;
  bound.core = reinterpret_cast<snd_core_entry_fn>(entries[0]);
  bound.mix = reinterpret_cast<snd_mix_entry_fn>(entries[1]);
  bound.fx = reinterpret_cast<snd_fx_entry_fn>(entries[2]);
  bound.plugin = reinterpret_cast<snd_plugin_entry_fn>(entries[3]);
  bound.lowlatency = reinterpret_cast<snd_lowlatency_entry_fn>(entries[4]);
  bound.encoder = reinterpret_cast<snd_encoder_entry_fn>(entries[5]);
  ASSERT_TRUE(snd::bindModules(bound, nullptr, nullptr));
}

TEST(LoadedModules, AJackServerPlaysTheGraphThroughTheLoadedModules) {
  JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);

  std::vector<void*> handles;
  loadModules(handles);
  if (HasFatalFailure()) return;

  const snd_core_api& core = snd::core();
  const snd_mix_api& mix = snd::mix();
  const snd_lowlatency_api& ll = snd::lowlatency();
  ASSERT_TRUE(ll.init(0, 0));
  const auto rate = uint32_t(ll.getRate());
  ASSERT_TRUE(core.init(SND_DEVICE_NULL, rate, 0));
  constexpr uint32_t kDecode = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
  Tone tone;
  tone.rate = rate;
  Master master;
  master.core = &core;
  master.mixer = mix.mixerStreamCreate(rate, 2, kDecode | SND_MIXER_NONSTOP);
  const uint32_t track = core.streamCreate(rate, 2, kDecode, Tone::proc, &tone);
  ASSERT_TRUE(master.mixer && track);
  ASSERT_TRUE(mix.mixerStreamAddChannel(master.mixer, track, 0));
  // An effect of the fx module on the way, as a deck's EQ is.
  snd_fx_peakeq band{};
  band.band = 0;
  band.bandwidth = 1.0f;
  band.center = 1000.0f;
  band.gain = -6.0f;
  band.channel = -1;
  const uint32_t eq = snd::fx().channelSetFX(master.mixer, SND_FX_PEAKEQ, 0);
  ASSERT_NE(eq, 0u);
  ASSERT_TRUE(snd::fx().fxSetParameters(eq, &band));

  ASSERT_TRUE(ll.channelEnable(0, 0, Master::proc, &master));
  ASSERT_TRUE(ll.channelJoin(0, 1, 0));
  ASSERT_TRUE(ll.start(0, 0));
  // Half a second of sound heard (a bound for a server that never runs).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (master.frames.load() < rate / 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ll.stop());
  EXPECT_GE(master.frames.load(), rate / 2);
  EXPECT_GT(master.loud.load(), 0u);
  ASSERT_TRUE(ll.free());

  snd::unbindModules();
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) dlclose(*it);
}

// A recording still being finished at the modules' end, into an encoder
// that stopped reading, is left to its thread after the end's bound; the
// program then lets go of the modules. That thread runs the encoder
// module's code: when the encoder ends at last, the thread finishes the
// recording (and takes the encoder's exit) in a library still mapped.
TEST(LoadedModules, ARecordingLeftUnfinishedAtTheEndEndsAfterTheModulesAreLetGo) {
  std::vector<void*> handles;
  loadModules(handles, true);
  if (HasFatalFailure()) return;
  const snd_core_api& core = snd::core();
  Tone tone;
  const uint32_t track =
      core.streamCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, Tone::proc, &tone);
  ASSERT_NE(track, 0u);
  const std::string pidFile = (homeDir() + "/encoder.pid").toStdString();
  const std::string script = "echo $$ > '" + pidFile + "'; exec sleep 300";
  const char* stuckEncoder[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  const uint32_t encoder = snd::encoder().encodeStartCommand(track, stuckEncoder, SND_ENCODE_QUEUE);
  ASSERT_NE(encoder, 0u);
  std::vector<float> second(48000 * 2);  // more than a pipe holds
  ASSERT_GT(core.channelGetData(track, second.data(),
                                uint32_t(second.size() * sizeof(float)) | SND_DATA_FLOAT),
            0);
  pid_t pid = 0;
  for (int i = 0; i < 2000 && pid <= 0; ++i) {
    std::ifstream in(pidFile);
    if (!(in >> pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(pid, 0) << "the encoder never started";
  ASSERT_TRUE(snd::encoder().encodeStopEx(encoder, 1));
  snd::unbindModules();
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) dlclose(*it);

  ASSERT_EQ(::kill(pid, 0), 0) << "the encoder did not wait for the end";
  ::kill(pid, SIGKILL);
  // Gone from the process table only once the thread took its exit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(::kill(pid, 0), 0) << "the recording's thread never took the encoder's exit";
}

}  // namespace
}  // namespace dj::test
