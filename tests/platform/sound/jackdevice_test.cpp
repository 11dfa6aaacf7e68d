// The JACK back end against a private dummy server.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/lowlatency/jackdevice.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/jackconnectfault.h"
#include "tests/platform/sound/jackserver.h"

#ifndef TWO_CLOCKS_SECONDS
#define TWO_CLOCKS_SECONDS 6
#endif

ORVATO_JACK_CONNECT_FAULTS()

// Slow removals: once `s_slowUnmapMs` is set, every thread but the one
// that set it takes that long over each unmapping, as the library's
// threads of a loaded machine take their time over a notification. The
// library unmaps a client's synchro as it is told of that client's
// removal, under the lock it shares between the process's clients. It
// reaches munmap through the dynamic linker, which finds this definition
// first.
namespace {
std::atomic<int> s_slowUnmapMs{0};
thread_local bool t_quickUnmap = false;
}  // namespace

extern "C" int munmap(void* address, size_t length) {
  if (!t_quickUnmap) {
    const int ms = s_slowUnmapMs.load(std::memory_order_relaxed);
    if (ms > 0) ::usleep(static_cast<useconds_t>(ms) * 1000);
  }
  return static_cast<int>(::syscall(SYS_munmap, address, length));
}

namespace {

using Clock = std::chrono::steady_clock;

class JackDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server.start(&why)) ORVATO_JACK_MISSING(why);
    ASSERT_TRUE(dj::snd::bindLinkedModules());
  }
  void TearDown() override {
    if (dj::snd::api().core) dj::snd::unbindModules();
    server.stop();
  }
  static const snd_lowlatency_api& ll() { return dj::snd::lowlatency(); }
  static int error() { return dj::snd::core().errorGetCode(); }

  // Joins our out_<n> to our in_<n> through the server.
  void loopBack(int n) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("orvato-test-patch", JackNoStartServer, &status);
    ASSERT_NE(client, nullptr);
    const std::string out = "Orvato:out_" + std::to_string(n);
    const std::string in = "Orvato:in_" + std::to_string(n);
    EXPECT_EQ(jack_connect(client, out.c_str(), in.c_str()), 0);
    jack_client_close(client);
  }

  dj::test::JackServer server;
};

// An output procedure that counts frames and checks every call's shape.
struct Counter {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint32_t> badLengths{0};
  uint32_t width = 2;
  float value = 0.5f;
  static uint32_t proc(int input, uint32_t, void* buffer, uint32_t length, void* user) {
    auto& c = *static_cast<Counter*>(user);
    if (input || length % (4 * c.width) != 0) c.badLengths.fetch_add(1);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i) out[i] = c.value;
    c.frames.fetch_add(length / (4 * c.width));
    return length;
  }
};

// An input procedure keeping the last sample of each of two channels.
struct Listener {
  std::atomic<uint32_t> calls{0};
  std::atomic<float> left{-1.0f};
  std::atomic<float> right{-1.0f};
  std::atomic<uint32_t> badLengths{0};
  static uint32_t proc(int input, uint32_t, void* buffer, uint32_t length, void* user) {
    auto& l = *static_cast<Listener*>(user);
    if (!input || length % 8 != 0 || length == 0) {
      l.badLengths.fetch_add(1);
      return 0;
    }
    const auto* in = static_cast<const float*>(buffer);
    const uint32_t frames = length / 8;
    l.left.store(in[(frames - 1) * 2]);
    l.right.store(in[(frames - 1) * 2 + 1]);
    l.calls.fetch_add(1);
    return 0;
  }
};

template <typename Fn>
bool waitFor(Fn done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(JackDeviceTest, ListsTheServerAndOpensItAtTheServersRate) {
  snd_device_info info{};
  ASSERT_TRUE(ll().getDeviceInfo(0, &info));
  EXPECT_EQ(std::string(info.name), server.name());
  EXPECT_EQ(std::string(info.driver), "jack");
  EXPECT_FALSE(ll().getDeviceInfo(1, &info));
  EXPECT_EQ(error(), SND_ERROR_DEVICE);

  snd_device_caps caps{};
  ASSERT_TRUE(ll().getDeviceCaps(0, &caps));
  EXPECT_EQ(caps.inputs, 4u);
  EXPECT_EQ(caps.outputs, 4u);
  const uint32_t rate = caps.freq;
  EXPECT_GT(rate, 0u);
  EXPECT_NEAR(caps.latency_ms, 1000.0 * 1024 / rate, 1e-6);

  ASSERT_TRUE(ll().init(0, 0));
  EXPECT_FALSE(ll().init(0, 0));
  EXPECT_EQ(error(), SND_ERROR_ALREADY);
  EXPECT_EQ(ll().getDevice(), 0u);

  snd_lowlatency_info ll_info{};
  ASSERT_TRUE(ll().getInfo(&ll_info));
  EXPECT_EQ(ll_info.inputs, 4u);
  EXPECT_EQ(ll_info.outputs, 4u);
  EXPECT_EQ(ll_info.bufpref, 1024u);
  EXPECT_EQ(ll().getRate(), double(rate));
  // Only the server's own rate.
  EXPECT_TRUE(ll().canSetRate(rate));
  EXPECT_TRUE(ll().setRate(rate));
  const double other = rate == 44100 ? 48000.0 : 44100.0;
  EXPECT_FALSE(ll().canSetRate(other));
  EXPECT_EQ(error(), SND_ERROR_FREQ);
  EXPECT_FALSE(ll().setRate(other));
  EXPECT_FALSE(ll().channelSetRate(0, 0, other));
  EXPECT_TRUE(ll().channelSetRate(0, 0, rate));
  EXPECT_TRUE(ll().channelSetFormat(0, 0, SND_LL_FORMAT_FLOAT));
  EXPECT_FALSE(ll().channelSetFormat(0, 0, 1));
  EXPECT_FALSE(ll().channelEnable(0, 4, Counter::proc, nullptr));  // past the last port
  EXPECT_EQ(error(), SND_ERROR_ILLPARAM);

  ASSERT_TRUE(ll().free());
  EXPECT_FALSE(ll().free());
  EXPECT_EQ(error(), SND_ERROR_INIT);
}

// A server that runs but fails a connection (a loaded machine answering
// late) is asked again, for the listing and for the open alike; a server
// that does not run is asked once; one that keeps failing is given up after
// a few tries.
TEST_F(JackDeviceTest, AConnectionTheServerFailsToAnswerIsTriedAgain) {
  using dj::snd::jackmodule::JackDevice;
  using dj::test::JackConnectFault;
  constexpr int kTries = JackDevice::kConnectTries;
  struct Case {
    const char* what;
    int failures;
    int status;
    bool connects;
    int calls;
  } cases[] = {
      {"one communication error", 1, JackConnectFault::kServerError, true, 2},
      {"errors until the last try", kTries - 1, JackConnectFault::kServerError, true, kTries},
      {"errors on every try", -1, JackConnectFault::kServerError, false, kTries},
      {"no server", 1, JackConnectFault::kNoServer, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The listing keeps its connection for a while: each case starts
    // without one.
    dj::snd::unbindModules();
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    {
      JackConnectFault fault(c.failures, c.status);
      snd_device_info info{};
      EXPECT_EQ(ll().getDeviceInfo(0, &info) != 0, c.connects);
      EXPECT_EQ(fault.calls(), c.calls);
    }
    {
      JackConnectFault fault(c.failures, c.status);
      const bool opened = ll().init(0, 0) != 0;
      EXPECT_EQ(opened, c.connects);
      EXPECT_EQ(fault.calls(), c.calls);
      if (opened) {
        snd_lowlatency_info info{};
        EXPECT_TRUE(ll().getInfo(&info));
        EXPECT_EQ(info.inputs, 4u);
        EXPECT_TRUE(ll().free());
      } else {
        EXPECT_EQ(error(), SND_ERROR_DEVICE);
      }
    }
  }
}

// Listing asks the server several times in a row: one connection answers
// them all, and goes a while after the last question.
TEST_F(JackDeviceTest, TheListingKeepsOneConnectionForAWhile) {
  using dj::snd::jackmodule::JackProbe;
  using dj::snd::jackmodule::JackServerCaps;
  dj::test::JackConnectFault connections(0, 0);
  {
    JackProbe probe(std::chrono::minutes(10));
    for (int i = 0; i < 3; ++i) {
      JackServerCaps caps;
      ASSERT_TRUE(probe.probe(caps));
      EXPECT_EQ(caps.outputs, 4u);
      EXPECT_GT(caps.rate, 0u);
    }
    EXPECT_EQ(connections.calls(), 1);
    EXPECT_TRUE(probe.connected());
  }
  JackProbe probe(std::chrono::milliseconds(50));
  JackServerCaps caps;
  ASSERT_TRUE(probe.probe(caps));
  EXPECT_TRUE(waitFor([&] { return !probe.connected(); }));
  ASSERT_TRUE(probe.probe(caps));  // connects again
  EXPECT_EQ(connections.calls(), 3);
}

// A kept connection does not list a server that stopped; a server started
// again is listed again.
TEST_F(JackDeviceTest, AKeptConnectionDoesNotListAStoppedServer) {
  dj::snd::jackmodule::JackProbe probe(std::chrono::minutes(10));
  dj::snd::jackmodule::JackServerCaps caps;
  ASSERT_TRUE(probe.probe(caps));
  server.stop();
  EXPECT_FALSE(probe.probe(caps));
  EXPECT_FALSE(probe.connected());
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  EXPECT_TRUE(probe.probe(caps));
  EXPECT_EQ(caps.inputs, 4u);
}

// A kept connection is closed as soon as its server goes, not a linger
// later: a client of the old server still open in the process when the
// server comes back crashes the library.
TEST_F(JackDeviceTest, AKeptConnectionClosesWhenTheServerGoes) {
  dj::snd::jackmodule::JackProbe probe(std::chrono::minutes(10));
  dj::snd::jackmodule::JackServerCaps caps;
  ASSERT_TRUE(probe.probe(caps));
  server.stop();
  EXPECT_TRUE(waitFor([&] { return !probe.connected(); }, std::chrono::seconds(10)));
}

TEST_F(JackDeviceTest, FramesFlowInRealTime) {
  ASSERT_TRUE(ll().init(0, 0));
  const double rate = ll().getRate();
  Counter counter;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
  ASSERT_TRUE(ll().channelJoin(0, 1, 0));
  ASSERT_TRUE(ll().start(0, 0));
  EXPECT_TRUE(ll().isStarted());
  EXPECT_FALSE(ll().channelEnable(0, 2, Counter::proc, &counter));  // set-up is fixed while running
  EXPECT_EQ(error(), SND_ERROR_START);
  EXPECT_GE(ll().getLatency(0), 1024u);

  ASSERT_TRUE(waitFor([&] { return counter.frames.load() > 0; }));
  const uint64_t firstFrames = counter.frames.load();
  const auto first = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const uint64_t lastFrames = counter.frames.load();
  const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
  const double measured = double(lastFrames - firstFrames) / seconds;
  // A wall-clock rate: wide enough for a loaded machine, narrow enough to
  // catch a doubled or a dropped period.
  EXPECT_NEAR(measured, rate, rate * 0.1);
  EXPECT_EQ(counter.badLengths.load(), 0u);
  EXPECT_EQ(ll().getFramesProcessed() >= lastFrames, true);

  ASSERT_TRUE(ll().stop());
  EXPECT_FALSE(ll().isStarted());
  const uint64_t stopped = counter.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(counter.frames.load(), stopped);  // no procedure runs once stop returned
  ASSERT_TRUE(ll().free());
}

// Work the compiler cannot see into, and that may throw.
void (*volatile g_work)() = [] {};

// An output procedure one of whose calls (the first unless told) runs long,
// as a cycle does that a busy machine made late. Like the engine's renders
// it may not throw and it calls what may: a cancel that unwinds through it
// ends the program.
struct LateCall {
  uint32_t lateCall = 1;
  std::chrono::milliseconds spin{500};
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> ended{false};
  static uint32_t proc(int, uint32_t, void* buffer, uint32_t length, void* user) noexcept {
    auto& l = *static_cast<LateCall*>(user);
    std::fill_n(static_cast<float*>(buffer), length / 4, 0.0f);
    if (l.calls.fetch_add(1) + 1 != l.lateCall) return length;
    l.inside.store(true);
    const auto until = Clock::now() + l.spin;
    while (Clock::now() < until) g_work();
    l.ended.store(true);
    return length;
  }
};

// Stopping the device while a call is under way lets the call end first:
// the server's library ends a client's process thread by cancelling it,
// which in the middle of a call would unwind (or, through a noexcept
// render, abort) the mixing.
TEST_F(JackDeviceTest, StoppingLetsTheCallUnderWayEnd) {
  ASSERT_TRUE(ll().init(0, 0));
  LateCall late;
  ASSERT_TRUE(ll().channelEnable(0, 0, LateCall::proc, &late));
  ASSERT_TRUE(ll().start(0, 0));
  ASSERT_TRUE(waitFor([&] { return late.inside.load(); }));
  ASSERT_TRUE(ll().stop());
  EXPECT_TRUE(late.ended.load());
  ASSERT_TRUE(ll().free());
}

// A call longer than the stop's wait (2 s) on a server that runs on: the
// stop gives up and says so, but leaves the client active rather than
// deactivate it, which would cancel the call wherever it is (through a
// call that may not throw, the end of the program). A start is refused
// while the call is still inside, since it rebuilds what the call walks;
// the call ends by itself, and the device then starts and plays again.
TEST_F(JackDeviceTest, AStopDuringACallLongerThanItsWaitLetsTheCallEndByItself) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(ll().init(0, 0));
  LateCall late;
  late.lateCall = 21;
  late.spin = 3500ms;
  ASSERT_TRUE(ll().channelEnable(0, 0, LateCall::proc, &late));
  ASSERT_TRUE(ll().start(0, 0));
  ASSERT_TRUE(waitFor([&] { return late.inside.load(); }));
  EXPECT_FALSE(ll().stop());
  EXPECT_EQ(error(), SND_ERROR_BUSY);
  EXPECT_FALSE(late.ended.load());
  EXPECT_EQ(ll().isStarted(), 0);
  EXPECT_FALSE(ll().start(0, 0)) << "started while the call is still inside";
  EXPECT_EQ(error(), SND_ERROR_BUSY);
  EXPECT_TRUE(waitFor([&] { return late.ended.load(); }, 10s));
  EXPECT_TRUE(waitFor([] { return ll().cycleInside() == 0; }, 10s));
  ASSERT_TRUE(ll().start(0, 0));
  const uint32_t calls = late.calls.load();
  EXPECT_TRUE(waitFor([&] { return late.calls.load() > calls; })) << "no cycle after the start";
  EXPECT_TRUE(ll().stop());
  EXPECT_TRUE(ll().free());
}

// The same when the server dies during the call: its library tells of the
// loss at once, from a thread of its own, while the call goes on; closing
// the client would still cancel the call wherever it is.
TEST_F(JackDeviceTest, AServerThatDiesDuringACallStillLetsTheCallEnd) {
  ASSERT_TRUE(ll().init(0, 0));
  LateCall late;
  late.lateCall = 21;  // well into the run, not the first cycles
  late.spin = std::chrono::milliseconds(400);
  ASSERT_TRUE(ll().channelEnable(0, 0, LateCall::proc, &late));
  ASSERT_TRUE(ll().start(0, 0));
  ASSERT_TRUE(waitFor([&] { return late.inside.load(); }));
  ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
  EXPECT_TRUE(waitFor([] { return !ll().isStarted(); }));  // the loss is seen
  EXPECT_TRUE(ll().stop());
  EXPECT_TRUE(late.ended.load());
  EXPECT_TRUE(ll().free());
  EXPECT_TRUE(late.ended.load());
  // A killed server leaves its entry in JACK's registry and its shared
  // memory behind, and our client's too: stop() clears the server's, and
  // our client on the next server takes back what it left.
  server.stop();
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  EXPECT_TRUE(ll().init(0, 0));
  EXPECT_TRUE(ll().free());
}

// A call longer than the stop's wait (2 s) when the server died during it:
// the stop gives up and says so, the device shows the cycle inside until
// the call returns (what the call uses must not be freed meanwhile), and
// freeing the device waits for the call rather than cancel it.
TEST_F(JackDeviceTest, AStopThatGaveUpOnACallSaysSoWhileTheCallGoesOn) {
  ASSERT_TRUE(ll().init(0, 0));
  LateCall late;
  late.lateCall = 21;
  late.spin = std::chrono::milliseconds(3000);
  ASSERT_TRUE(ll().channelEnable(0, 0, LateCall::proc, &late));
  ASSERT_TRUE(ll().start(0, 0));
  ASSERT_TRUE(waitFor([&] { return late.inside.load(); }));
  EXPECT_EQ(ll().cycleInside(), 1);
  ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
  EXPECT_TRUE(waitFor([] { return !ll().isStarted(); }));
  EXPECT_FALSE(ll().stop());
  EXPECT_EQ(error(), SND_ERROR_BUSY);
  EXPECT_FALSE(late.ended.load());
  EXPECT_EQ(ll().cycleInside(), 1);
  EXPECT_TRUE(ll().free());
  EXPECT_TRUE(late.ended.load());
  EXPECT_EQ(ll().cycleInside(), 0);
  server.stop();
}

// The module's log lines. One for the process, so that it outlives every
// binding of the modules, however a case ends.
class ModuleLog {
 public:
  // Emptied, and the modules bound again with it as their log.
  static ModuleLog& bind() {
    static ModuleLog log;
    dj::snd::unbindModules();
    {
      std::lock_guard lock(log.m_mutex);
      log.m_lines.clear();
    }
    EXPECT_TRUE(dj::snd::bindLinkedModules(&ModuleLog::sink, &log));
    return log;
  }
  static void sink(void* user, int, const char* message) {
    auto* log = static_cast<ModuleLog*>(user);
    std::lock_guard lock(log->m_mutex);
    log->m_lines.emplace_back(message);
  }
  // The lines that hold `part`.
  int count(const std::string& part) {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }
  std::string all() {
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const std::string& line : m_lines) out += line + "\n";
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A call longer than every wait of the device's, on a server that died
// during it. Closing the client would cancel the process thread wherever
// it is, which through a call that may not throw ends the program. So the
// engine's tick, asking for the lost client's close, is told "not yet"
// while the call is inside, and asks again until the close is done; a free
// whose wait gave up leaves the client open, says so in the log, and the
// client is closed once the call has left. Each call ends by itself, the
// process lives, and the server started again plays.
TEST_F(JackDeviceTest, ACallLongerThanEveryWaitOnALostServerEndsByItself) {
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    std::chrono::milliseconds spin;
    bool freed;  // freed after a stop that gave up; else released on ticks
    bool restarted = false;  // the server started again during the call
  } cases[] = {{"the tick's release during a 5 s call", 5000ms, false},
               {"a free during a 6 s call after a stop that gave up", 6000ms, true},
               {"a restart and an open during a 10 s call after a free", 10000ms, true, true}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleLog& log = ModuleLog::bind();
    std::string why;
    if (!first) {
      ASSERT_TRUE(server.start(&why)) << why;
    }
    first = false;
    ASSERT_TRUE(ll().init(0, 0));
    LateCall late;
    late.lateCall = 21;
    late.spin = c.spin;
    ASSERT_TRUE(ll().channelEnable(0, 0, LateCall::proc, &late));
    ASSERT_TRUE(ll().start(0, 0));
    ASSERT_TRUE(waitFor([&] { return late.inside.load(); }));
    ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
    ASSERT_TRUE(waitFor([] { return !ll().isStarted(); }));
    if (!c.freed) {
      EXPECT_EQ(ll().releaseLost(), 0) << "closed under the call";
      EXPECT_FALSE(late.ended.load());
      // As the engine's tick does, every 16 ms.
      bool released = false;
      EXPECT_TRUE(waitFor(
          [&] {
            std::this_thread::sleep_for(16ms);
            return released = ll().releaseLost() == 1;
          },
          10s));
      EXPECT_TRUE(released);
      EXPECT_TRUE(late.ended.load()) << "the close came before the call left";
      EXPECT_EQ(ll().releaseLost(), 0);
      EXPECT_TRUE(ll().stop());
      EXPECT_TRUE(ll().free());
    } else {
      EXPECT_FALSE(ll().stop());
      EXPECT_EQ(error(), SND_ERROR_BUSY);
      EXPECT_TRUE(ll().free());
      EXPECT_FALSE(late.ended.load()) << "the free waited for all of the call";
      EXPECT_EQ(log.count("left open"), 1) << log.all();
      if (c.restarted) {
        // A client of the old server is still open: no client of the new
        // one may be opened beside it, by the listing or the open.
        const struct Outside {
          Outside() { dj::test::JackServer::askReadyFromOutside(true); }
          ~Outside() { dj::test::JackServer::askReadyFromOutside(false); }
        } outside;
        server.stop();
        ASSERT_TRUE(server.start(&why)) << why;
        ASSERT_FALSE(late.ended.load()) << "the call ended before the restart (a slow machine)";
        snd_device_info info{};
        EXPECT_FALSE(ll().getDeviceInfo(0, &info));
        EXPECT_EQ(error(), SND_ERROR_BUSY);
        EXPECT_FALSE(ll().init(0, 0));
        EXPECT_EQ(error(), SND_ERROR_BUSY);
        EXPECT_EQ(ll().releaseLost(), 0) << "closed under the call";
      }
      EXPECT_TRUE(waitFor([&] { return late.ended.load(); }, 15s));
      // The tick closes it, before the server can come back.
      EXPECT_TRUE(waitFor([] { return ll().releaseLost() == 1; }, 5s));
      if (c.restarted) {
        // Then the open goes ahead.
        ASSERT_TRUE(ll().init(0, 0));
        Counter counter;
        ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
        ASSERT_TRUE(ll().start(0, 0));
        EXPECT_TRUE(waitFor([&] { return counter.frames.load() > 0; }));
        EXPECT_TRUE(ll().stop());
        EXPECT_TRUE(ll().free());
      }
    }
    EXPECT_EQ(ll().cycleInside(), 0);
    // Back, the server is opened afresh beside nothing of the old one.
    server.stop();
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(ll().init(0, 0));
    Counter counter;
    ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
    ASSERT_TRUE(ll().start(0, 0));
    EXPECT_TRUE(waitFor([&] { return counter.frames.load() > 0; }));
    EXPECT_TRUE(ll().stop());
    EXPECT_TRUE(ll().free());
    server.stop();
  }
}

// A server that stops answering without dying (stopped by a signal, or
// stuck) sends no cycle any more and no word of its end. It still counts
// as started, and once the freeze has lasted the device says so (the tick
// tells the DJ). The audio page's Ok then stops, frees, lists and opens
// again: the stop and the free return without the calls that would wait
// for the server's answer (the client is left open, said in the log), and
// while the server stays frozen the listing and the open answer at once
// that there is no server, without asking it. Each of these held the Ok
// for as long as the server stayed frozen.
TEST_F(JackDeviceTest, AFrozenServerHoldsNeitherTheStopNorTheFreeNorTheListing) {
  using namespace std::chrono_literals;
  ModuleLog& log = ModuleLog::bind();
  ASSERT_TRUE(ll().init(0, 0));
  Counter counter;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
  ASSERT_TRUE(ll().start(0, 0));
  ASSERT_TRUE(waitFor([&] { return counter.frames.load() > 0; }));
  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  dj::test::Thaw thaw(server.pid(), 30s);
  EXPECT_TRUE(waitFor([] { return ll().isFrozen() == 1; }, 15s)) << "the freeze is never said";
  EXPECT_EQ(ll().isStarted(), 1) << "a frozen server is taken for one that went away";
  const auto timed = [](auto&& call) {
    const auto before = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
  };
  // Bounds for a loaded machine: the calls skipped wait for the thaw (30 s).
  const auto stopAndFree = timed([] {
    ll().stop();
    EXPECT_TRUE(ll().free());
  });
  EXPECT_LT(stopAndFree, 10s) << stopAndFree.count() << " ms";
  EXPECT_GE(log.count("stopped answering"), 1) << log.all();
  snd_device_info info{};
  snd_device_caps caps{};
  const auto listing = timed([&] {
    EXPECT_FALSE(ll().getDeviceInfo(0, &info));
    EXPECT_EQ(error(), SND_ERROR_DEVICE);
    EXPECT_FALSE(ll().getDeviceCaps(0, &caps));
    EXPECT_EQ(error(), SND_ERROR_DEVICE);
  });
  EXPECT_LT(listing, 1s) << "the listing waited for the frozen server: " << listing.count()
                         << " ms";
  const auto open = timed([] {
    EXPECT_FALSE(ll().init(0, 0));
    EXPECT_EQ(error(), SND_ERROR_DEVICE);
  });
  EXPECT_LT(open, 1s) << "the open waited for the frozen server: " << open.count() << " ms";
  thaw.now();
  // Running again, the server is opened and plays.
  ASSERT_TRUE(waitFor(
      [&] {
        snd_device_info info{};
        return ll().getDeviceInfo(0, &info) != 0;
      },
      10s));
  ASSERT_TRUE(ll().init(0, 0));
  Counter again;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &again));
  ASSERT_TRUE(ll().start(0, 0));
  EXPECT_TRUE(waitFor([&] { return again.frames.load() > 0; }));
  EXPECT_TRUE(ll().stop());
  EXPECT_TRUE(ll().free());
}

// Stalls of the server shorter than the freeze's bound are waited out: the
// device counts as started all along and no freeze is said; a freeze that
// lasts is said, and taken back once the server runs again, when the
// device plays on by itself.
TEST_F(JackDeviceTest, AStallOfTheServerIsWaitedOutAndAFreezeTakenBackAtTheThaw) {
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    std::chrono::milliseconds stall;
    bool said;
  } cases[] = {{"a stall of 1.3 s", 1300ms, false}, {"a freeze of 6 s", 6000ms, true}};
  ASSERT_TRUE(ll().init(0, 0));
  Counter counter;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
  ASSERT_TRUE(ll().start(0, 0));
  ASSERT_TRUE(waitFor([&] { return counter.frames.load() > 0; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    dj::test::Thaw thaw(server.pid(), c.stall);
    // Sampled as the engine's tick does, every 16 ms, until the thaw.
    bool stopped = false;
    bool said = false;
    const auto thawAt = Clock::now() + c.stall;
    while (Clock::now() < thawAt) {
      stopped = stopped || ll().isStarted() != 1;
      said = said || ll().isFrozen() == 1;
      std::this_thread::sleep_for(16ms);
    }
    thaw.now();
    EXPECT_FALSE(stopped) << "the stall was taken for a lost server";
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(waitFor([] { return ll().isFrozen() == 0; }, 10s)) << "the freeze stays said";
    const uint64_t before = counter.frames.load();
    EXPECT_TRUE(waitFor([&] { return counter.frames.load() > before; }, 10s))
        << "the device does not play on after the thaw";
  }
  EXPECT_TRUE(ll().stop());
  EXPECT_TRUE(ll().free());
}

TEST_F(JackDeviceTest, JoinedChannelsAndVolumesThroughALoopBack) {
  ASSERT_TRUE(ll().init(0, 0));
  Counter out;
  out.value = 0.5f;
  Listener in;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &out));
  ASSERT_TRUE(ll().channelJoin(0, 1, 0));
  ASSERT_TRUE(ll().channelEnable(1, 0, Listener::proc, &in));
  ASSERT_TRUE(ll().channelJoin(1, 1, 0));
  // Output channel 1 at half volume, the input master clamped to 1.
  ASSERT_TRUE(ll().channelSetVolume(0, 1, 0.5f));
  ASSERT_TRUE(ll().channelSetVolume(1, -1, 1.5f));
  EXPECT_EQ(ll().channelGetVolume(1, -1), 1.0f);
  ASSERT_TRUE(ll().start(0, 0));
  loopBack(1);
  loopBack(2);

  ASSERT_TRUE(waitFor([&] { return in.left.load() == 0.5f && in.right.load() == 0.25f; }))
      << in.left.load() << " " << in.right.load();
  // Volumes change while running.
  ASSERT_TRUE(ll().channelSetVolume(0, -1, 0.0f));
  EXPECT_TRUE(waitFor([&] { return in.left.load() == 0.0f && in.right.load() == 0.0f; }));
  EXPECT_EQ(in.badLengths.load(), 0u);
  EXPECT_EQ(out.badLengths.load(), 0u);
  ASSERT_TRUE(ll().stop());
  ASSERT_TRUE(ll().channelReset(0, -1, SND_LL_RESET_ENABLE | SND_LL_RESET_JOIN));
  ASSERT_TRUE(ll().free());
}

// Watches one output's channel 0 for silence once the tone has begun:
// runs of exact zeros longer than `block` frames are gaps. One thread only.
struct GapWatch {
  uint32_t block = 0;
  bool begun = false;
  uint64_t zeros = 0;
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> gaps{0};
  std::atomic<uint64_t> longest{0};
  void see(const float* interleaved, uint32_t count, uint32_t width) {
    for (uint32_t f = 0; f < count; ++f) {
      const float v = interleaved[size_t(f) * width];
      if (!begun && v == 0.0f) continue;
      begun = true;
      if (v != 0.0f) {
        zeros = 0;
        continue;
      }
      if (++zeros == uint64_t(block) + 1) gaps.fetch_add(1, std::memory_order_relaxed);
      if (zeros > longest.load(std::memory_order_relaxed))
        longest.store(zeros, std::memory_order_relaxed);
    }
    frames.fetch_add(count, std::memory_order_relaxed);
  }
};

// The server's output pulls the master mixer, as the engine's JACK output
// does.
struct MasterOnJack {
  uint32_t mixer = 0;
  GapWatch watch;
  static uint32_t proc(int input, uint32_t, void* buffer, uint32_t length, void* user) {
    auto& m = *static_cast<MasterOnJack*>(user);
    if (input) return 0;
    auto* out = static_cast<float*>(buffer);
    const int32_t got = dj::snd::core().channelGetData(m.mixer, out, length | SND_DATA_FLOAT);
    const uint32_t bytes = got > 0 ? uint32_t(got) : 0u;
    for (uint32_t i = bytes / 4; i < length / 4; ++i) out[i] = 0.0f;
    m.watch.see(out, length / 8, 2);
    return length;
  }
};

float tone(uint64_t frame, double rate) {
  return float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(frame) / rate));
}

struct Tone {
  double rate = 48000.0;
  uint64_t frame = 0;
  static uint32_t proc(uint32_t, void* buffer, uint32_t length, void* user) {
    auto& t = *static_cast<Tone*>(user);
    auto* out = static_cast<float*>(buffer);
    for (uint32_t f = 0; f < length / 8; ++f, ++t.frame)
      out[2 * f] = out[2 * f + 1] = tone(t.frame, t.rate);
    return length;
  }
};

// One source (a deck's decoding mixer with a tone in it) split onto two
// outputs on two devices with their own clocks: the master on the server,
// the headphones on the null device clocked by this thread once per period.
// For a while (half a minute in the real-time tree, where the callbacks'
// realignments are checked too; a few seconds elsewhere) both hear the tone
// without a gap (a run of zeros longer than a block), except where the
// server reported an xrun; the splitters' moves to stay within reach of
// each other are counted.
TEST_F(JackDeviceTest, MasterOnTheServerAndHeadphonesOnTheNullDeviceBothHearTheDeck) {
  constexpr uint64_t kSeconds = TWO_CLOCKS_SECONDS;
  ASSERT_TRUE(ll().init(0, 0));
  const auto rate = uint32_t(ll().getRate());
  snd_lowlatency_info info{};
  ASSERT_TRUE(ll().getInfo(&info));
  const uint32_t period = info.bufpref;
  const snd_core_api& core = dj::snd::core();
  const snd_mix_api& mix = dj::snd::mix();
  ASSERT_TRUE(core.setConfig(SND_CONFIG_NULL_CHANNELS, 2));
  ASSERT_TRUE(core.init(SND_DEVICE_NULL, rate, 0));

  constexpr uint32_t kDecode = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
  Tone source;
  source.rate = rate;
  const uint32_t deck = mix.mixerStreamCreate(rate, 2, kDecode | SND_MIXER_NONSTOP);
  const uint32_t track = core.streamCreate(rate, 2, kDecode, Tone::proc, &source);
  ASSERT_TRUE(deck && track);
  ASSERT_TRUE(mix.mixerStreamAddChannel(deck, track, 0));
  MasterOnJack master;
  master.watch.block = period;
  master.mixer = mix.mixerStreamCreate(rate, 2, kDecode | SND_MIXER_NONSTOP);
  const uint32_t phones = mix.mixerStreamCreate(rate, 2, SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
  ASSERT_TRUE(master.mixer && phones);
  const uint32_t toMaster = mix.splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
  const uint32_t toPhones = mix.splitStreamCreate(deck, SND_STREAM_DECODE, nullptr);
  ASSERT_TRUE(toMaster && toPhones);
  ASSERT_TRUE(mix.mixerStreamAddChannel(master.mixer, toMaster, 0));
  ASSERT_TRUE(mix.mixerStreamAddChannel(phones, toPhones, 0));
  ASSERT_TRUE(core.channelPlay(phones, 0));

  std::atomic<uint64_t> xruns{0};
  jack_status_t status{};
  jack_client_t* watcher = jack_client_open("orvato-test-xruns", JackNoStartServer, &status);
  ASSERT_NE(watcher, nullptr);
  jack_set_xrun_callback(
      watcher,
      [](void* arg) {
        static_cast<std::atomic<uint64_t>*>(arg)->fetch_add(1);
        return 0;
      },
      &xruns);
  ASSERT_EQ(jack_activate(watcher), 0);

  ASSERT_TRUE(ll().channelEnable(0, 0, MasterOnJack::proc, &master));
  ASSERT_TRUE(ll().channelJoin(0, 1, 0));
  ASSERT_TRUE(ll().start(0, 0));

  GapWatch heard;
  heard.block = period;
  std::vector<float> block(size_t(period) * 2);
  const auto tick = std::chrono::nanoseconds(int64_t(1e9 * period / rate));
  const auto end = Clock::now() + std::chrono::seconds(kSeconds);
  for (auto next = Clock::now(); next < end; next += tick) {
    std::this_thread::sleep_until(next);
    ASSERT_TRUE(core.nullDeviceRender(block.data(), period));
    heard.see(block.data(), period, 2);
  }
  ASSERT_TRUE(ll().stop());
  jack_client_close(watcher);

  const uint64_t realigns = mix.splitStreamRealigns(toMaster);
  RecordProperty("realigns", std::to_string(realigns));
  RecordProperty("xruns", std::to_string(xruns.load()));
  std::printf("realigns %llu, xruns %llu, longest quiet run %llu (master) %llu (headphones)\n",
              static_cast<unsigned long long>(realigns),
              static_cast<unsigned long long>(xruns.load()),
              static_cast<unsigned long long>(master.watch.longest.load()),
              static_cast<unsigned long long>(heard.longest.load()));
  EXPECT_GT(master.watch.frames.load(), kSeconds * rate * 5 / 6);
  EXPECT_GT(heard.frames.load(), kSeconds * rate * 5 / 6);
  EXPECT_LE(master.watch.gaps.load(), xruns.load());
  EXPECT_LE(heard.gaps.load(), xruns.load());
  // Both splitters read one source: one count, answered for either.
  EXPECT_EQ(mix.splitStreamRealigns(toPhones), realigns);
  EXPECT_EQ(mix.splitStreamRealigns(deck), UINT64_MAX);
  EXPECT_EQ(error(), SND_ERROR_HANDLE);
  ASSERT_TRUE(ll().free());
}

TEST_F(JackDeviceTest, AServerThatGoesAwayEndsTheDevice) {
  ASSERT_TRUE(ll().init(0, 0));
  Counter counter;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
  ASSERT_TRUE(ll().start(0, 0));
  server.stop();
  EXPECT_TRUE(waitFor([] { return !ll().isStarted(); }));
  snd_device_info info{};
  EXPECT_FALSE(ll().init(0, 0));  // nothing to reconnect to
  EXPECT_FALSE(ll().getDeviceInfo(0, &info));
}

// The engine's tick closes the connection to a server that went away while
// the device stays open in name; the server started again is listed and
// opened afresh, and plays.
TEST_F(JackDeviceTest, AServerStartedAgainAfterTheLostConnectionWasClosedPlays) {
  ASSERT_TRUE(ll().init(0, 0));
  Counter counter;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &counter));
  ASSERT_TRUE(ll().start(0, 0));
  snd_device_info info{};
  ASSERT_TRUE(ll().getDeviceInfo(0, &info));  // the listing's connection is the device's
  server.stop();
  ASSERT_TRUE(waitFor([] { return !ll().isStarted(); }));
  EXPECT_EQ(ll().releaseLost(), 1);
  EXPECT_EQ(ll().releaseLost(), 0);
  EXPECT_NE(ll().getLatency(0), UINT32_MAX);  // answers without the server
  EXPECT_FALSE(ll().start(0, 0));

  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  EXPECT_TRUE(ll().getDeviceInfo(0, &info));
  ASSERT_TRUE(ll().init(0, 0));  // the dead device is let go, the server opened afresh
  Counter again;
  ASSERT_TRUE(ll().channelEnable(0, 0, Counter::proc, &again));
  ASSERT_TRUE(ll().start(0, 0));
  EXPECT_TRUE(waitFor([&] { return again.frames.load() > 0; }));
  EXPECT_TRUE(ll().stop());
  EXPECT_TRUE(ll().free());
}

// Other programs' clients on the test's server, one process each.
class OtherClients {
 public:
  explicit OtherClients(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "orvato-test-other-" + std::to_string(i);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execlp("jack_metro", "jack_metro", "-n", name.c_str(), "-b", "120", nullptr);
        ::_exit(127);
      }
      if (pid > 0) m_pids.push_back(pid);
    }
  }
  ~OtherClients() {
    for (pid_t pid : m_pids) ::kill(pid, SIGKILL);
    for (pid_t pid : m_pids) ::waitpid(pid, nullptr, 0);
  }
  // Whether every one of them is on the server, asked by a client of this
  // process that is closed again before the server goes.
  bool allJoined() const {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("orvato-test-count", JackNoStartServer, &status);
    if (!client) return false;
    const char** ports = jack_get_ports(client, "orvato-test-other-", nullptr, 0);
    size_t n = 0;
    while (ports && ports[n]) ++n;
    jack_free(ports);
    jack_client_close(client);
    return n >= m_pids.size();
  }

 private:
  std::vector<pid_t> m_pids;
};

// A server that goes away removes its clients one after the other and
// tells each client left of every removal on that client's notification
// thread, under a lock the library shares between all the clients of a
// process. The engine's tick closing the device's and the listing's
// connections while their threads are still told of the others' removals
// (the device may hear of the end first from its process thread) must not
// cut those threads off in there: the lock would stay held, and the close,
// and every later open or close in the process, would wait for ever. Each
// round runs in a child process, so a close that never returns fails the
// case instead of hanging it.
TEST_F(JackDeviceTest, TheConnectionsClosedAsTheirServerGoesLeaveTheLibraryFree) {
  constexpr int kRounds = 3;
  // Told of the others' removals, each thread takes about half a second.
  constexpr int kOthers = 6;
  constexpr int kSlowUnmapMs = 80;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string why;
    if (round > 0) {
      ASSERT_TRUE(server.start(&why)) << why;
    }
    int up[2];
    int down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      t_quickUnmap = true;  // the engine's thread
      ::close(up[0]);
      ::close(down[1]);
      server.stop();  // lets go of this copy's hold on the server's life
      char go = 0;
      // A client holding the lowest free number for the device.
      jack_status_t status{};
      jack_client_t* first = jack_client_open("orvato-test-first", JackNoStartServer, &status);
      if (!first || ::write(up[1], "f", 1) != 1 || ::read(down[0], &go, 1) != 1) ::_exit(2);
      // The listing's connection after the others, the device before them.
      snd_device_info info{};
      Counter counter;
      if (!ll().getDeviceInfo(0, &info)) ::_exit(3);
      jack_client_close(first);
      if (!ll().init(0, 0) || !ll().channelEnable(0, 0, Counter::proc, &counter) ||
          !ll().start(0, 0))
        ::_exit(4);
      s_slowUnmapMs.store(kSlowUnmapMs);
      if (::write(up[1], "r", 1) != 1) ::_exit(5);
      // The tick, as often as it can come.
      while (ll().releaseLost() != 1) {
      }
      // The library still opens and closes a client (none can join: the
      // server is gone, or not yet back).
      jack_client_t* after = jack_client_open("orvato-test-after", JackNoStartServer, &status);
      if (after) jack_client_close(after);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    char byte = 0;
    bool started = ::read(up[0], &byte, 1) == 1;
    {
      OtherClients others(kOthers);
      started = started &&
                waitFor([&] { return others.allJoined(); }, std::chrono::seconds(30)) &&
                ::write(down[1], "g", 1) == 1 && ::read(up[0], &byte, 1) == 1;
      if (started) server.stop();
    }
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                               std::chrono::seconds(30));
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(started) << "the device did not start beside the others (exit "
                         << WEXITSTATUS(status) << ")";
    ASSERT_TRUE(ended) << "the close of the connections to the server that went away never "
                          "returned: the library's lock was left held";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

}  // namespace
