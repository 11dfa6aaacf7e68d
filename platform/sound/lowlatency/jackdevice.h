#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundapi.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace dj::snd::jackmodule {

// The JACK library's notification thread of one client: the last thread
// the library makes as it opens the client (the first client of the
// process also brings the library's own, which lives as long as any
// client). Its end is marked through the library's thread creator, which
// installThreadCreator sets for the process, however the thread ends
// (return, exit or cancel).
struct LibraryThreads {
  std::shared_ptr<std::atomic<bool>> lastEnded;
  // Without a mark (a library that makes its threads without the creator)
  // nothing can be told: counted as ended.
  bool notificationEnded() const { return !lastEnded || lastEnded->load(); }
};
// Sets the library's thread creator to ours, or back to its own. The
// module's init and shutdown.
void installThreadCreator(bool ours);

// What a JACK server offers.
struct JackServerCaps {
  std::string name;
  uint32_t inputs = 0;   // physical capture ports
  uint32_t outputs = 0;  // physical playback ports
  uint32_t rate = 0;
  uint32_t bufferFrames = 0;
  // The real-time priority the server gives its clients' process threads;
  // 0 when it runs them without.
  int clientPriority = 0;
};

// Answers whether the server runs and what it offers, for the listing,
// from a client of its own that never starts a server.
//
// Connecting maps the server's port table into the process, and the first
// question about ports then reads a page of it for every port the table
// can hold: 30-40 ms of processor time against a server with the default
// table, and closing takes 10-20 ms more to unmap it. A start asks several
// times within a second or two (a device's name, then its capabilities,
// for the settings page and again for the engine), so the client is kept
// and asked again, and closed `linger` after its last answer, when the
// server goes away, or with the object. A kept client is asked whether the
// server still answers before each use, so a server that stopped is not
// listed.
class JackProbe {
 public:
  static constexpr std::chrono::milliseconds kLinger{5000};
  explicit JackProbe(std::chrono::milliseconds linger = kLinger);
  ~JackProbe();
  JackProbe(const JackProbe&) = delete;
  JackProbe& operator=(const JackProbe&) = delete;

  // False when no server runs.
  bool probe(JackServerCaps& caps);
  // Whether a client is kept now.
  bool connected() const;
  // Closes the kept client of a server that went away, once the library
  // has told this client so (`wordWait` at the most: a frozen server never
  // tells, and its client is closed at once).
  static constexpr std::chrono::milliseconds kGoneWordWait{5000};
  void close(std::chrono::milliseconds wordWait = kGoneWordWait);

 private:
  using Clock = std::chrono::steady_clock;
  void closeLocked();
  bool threadsEnded() const { return m_threads.notificationEnded(); }
  void closeGoneLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wordWait);
  void closeWhenIdle();  // the closer thread
  static void serverShutdown(void* self);

  const std::chrono::milliseconds m_linger;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  jack_client_t* m_client = nullptr;
  LibraryThreads m_threads;  // the kept client's
  std::atomic<bool> m_serverGone{false};
  Clock::time_point m_lastUse;
  bool m_stopping = false;
  std::thread m_closer;  // started with the first connection
};

// A client of one JACK server: one port per physical port of the server on
// each side, connected in order while started. Channel procedures run on
// JACK's process thread; the set-up they see is fixed at start, so set-up
// calls are refused while started (volumes excepted: atomics). Control
// calls come from one thread at a time (the module holds a lock).
class JackDevice {
 public:
  // The server this process talks to: JACK_DEFAULT_SERVER, else "default".
  static std::string serverName();
  // How often a connection is tried when the server answered but the
  // exchange failed (a loaded machine); a server that does not run is
  // asked once.
  static constexpr int kConnectTries = 4;
  // Null with `error` (SND_ERROR_*) set when no server runs.
  static std::unique_ptr<JackDevice> open(int& error);
  ~JackDevice();
  JackDevice(const JackDevice&) = delete;
  JackDevice& operator=(const JackDevice&) = delete;

  // A server that stops answering without dying (stopped by a signal, or
  // stuck) sends no cycle and no word of its end: an active client that
  // had no cycle for this long counts its server as frozen, and the stop
  // and the close skip the calls that would wait for its answer.
  static constexpr std::chrono::milliseconds kFrozenAfter{1000};
  // A freeze that lasts is said (frozenLong): no cycle for this long, and
  // for this many periods of the server's. Shorter stalls (a loaded
  // machine, a card the server restarts after a resume) are waited out.
  static constexpr std::chrono::milliseconds kFreezeSaidAfter{5000};
  static constexpr int kFreezeSaidPeriods = 8;
  // Where the device's own lines go (the module's log); null for none.
  static void setLog(void (*log)(const char* line));

  const JackServerCaps& caps() const { return m_caps; }
  bool serverGone() const { return m_serverGone.load(); }
  // Whether some device's client of a server that went away is still open
  // (a hint, read without the module's lock: the engine asks on each tick).
  static bool anyLostOpen() { return s_lostOpen.load() > 0; }
  // See kFrozenAfter and kFreezeSaidAfter. Control thread.
  bool serverFrozen() const;
  bool frozenLong() const;
  // Whether the client is still open (not closed since the server went).
  bool clientOpen() const { return m_client != nullptr; }
  // Closes the client once its server went away (true when it did): the
  // object stays, start fails and stop and the set-up answer as before.
  // False at once while a cycle is still inside, or the client's
  // notification thread has not ended yet: closing would cancel either
  // wherever it is, so the caller asks again later.
  bool closeIfGone();
  // Ends the client (deactivated first when active), after waiting a while
  // for a cycle still inside when `wait`. False when it is left open: a
  // cycle is still inside, or the server is frozen and would never answer.
  // The object must then stay, since the client's callback may still run
  // into it; the call may be made again later.
  bool close(bool wait);
  // The owner keeps an object whose client it cannot close for the rest of
  // the process: it no longer counts as lost and open (anyLostOpen).
  void abandon() {
    if (m_countedLost.exchange(false)) s_lostOpen.fetch_sub(1);
  }

  // Each returns an SND_ERROR_* code (SND_OK on success). stop answers
  // SND_ERROR_BUSY when its wait for the cycle under way gave up: stopped,
  // but that cycle may still be inside a procedure (see cycleInside), and
  // the client is left active (deactivating it would cancel the cycle);
  // start answers SND_ERROR_BUSY until that cycle has left. On a frozen
  // server stop leaves the client active too (deactivating waits for the
  // server's answer). Either way the callback runs no procedure any more,
  // and a start takes the active client up again.
  int start();
  int stop();
  bool cycleInside() const { return m_inCycle.load(); }
  bool started() const { return m_started; }
  // Started, on a server that did not go away: a stall, however long, is
  // not a loss (see frozenLong).
  bool playing() const { return m_started && !m_serverGone.load(); }
  uint32_t latency(bool input) const;
  int enable(bool input, uint32_t channel, snd_lowlatency_proc proc, void* user);
  int join(bool input, uint32_t channel, int32_t target);
  int setFormat(bool input, uint32_t channel, uint32_t format);
  int setChannelRate(bool input, uint32_t channel, double rate);
  int reset(bool input, int32_t channel, uint32_t flags);
  int setVolume(bool input, int32_t channel, float volume);
  float volume(bool input, int32_t channel) const;  // -1 when no such channel
  uint64_t framesProcessed() const { return m_frames.load(); }
  // See snd_lowlatency_info::threadPriority. Control thread.
  int threadPriority() const;

 private:
  struct Setup {
    snd_lowlatency_proc proc = nullptr;
    void* user = nullptr;
    int32_t joinedTo = -1;
  };
  // A procedure and the channels it sees interleaved, as fixed at start.
  struct Group {
    bool input;
    snd_lowlatency_proc proc;
    void* user;
    uint32_t first;
    std::vector<uint32_t> members;
  };
  struct Side {
    std::vector<jack_port_t*> ports;
    std::vector<Setup> setup;
    std::unique_ptr<std::atomic<float>[]> volumes;  // per channel, then the master
  };

  JackDevice() = default;
  Side& side(bool input) { return input ? m_in : m_out; }
  const Side& side(bool input) const { return input ? m_in : m_out; }
  bool validChannel(bool input, uint32_t channel) const;
  void connectPorts();
  // Control thread, before the client is deactivated: no procedure runs
  // once it returns true; false when its bound passed with a cycle still
  // inside (see the definition).
  bool endCycles();
  // No cycle came in or left for longer than `ns`, on a started client.
  bool silentFor(int64_t ns) const;
  // Whether closing the client of a server that went away can no longer
  // cut off its notification thread.
  bool notificationEnded() const { return m_threads.notificationEnded(); }
  static int64_t nowNs() DJ_NONBLOCKING;
  void closeClient();
  static int process(uint32_t frames, void* self) DJ_NONBLOCKING;
  static void serverShutdown(void* self);
  void processChunk(uint32_t offset, uint32_t frames, const std::vector<float*>& in,
                    const std::vector<float*>& out) DJ_NONBLOCKING;

  static constexpr uint32_t kChunkFrames = 4096;

  jack_client_t* m_client = nullptr;
  LibraryThreads m_threads;  // made in the client's open
  JackServerCaps m_caps;
  Side m_in;
  Side m_out;
  bool m_started = false;
  bool m_active = false;            // activated and not deactivated since
  std::vector<Group> m_groups;      // read by the process thread while started
  std::vector<float*> m_inBuffers;  // per cycle: the ports' buffers
  std::vector<float*> m_outBuffers;
  std::unique_ptr<float[]> m_scratch;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_inCycle{false};  // the process thread is in process()
  // The steady clock (ns) when a cycle last came in or left, or the client
  // was activated.
  std::atomic<int64_t> m_lastCycle{0};
  std::atomic<bool> m_serverGone{false};
  std::atomic<bool> m_countedLost{false};  // counted in s_lostOpen
  std::atomic<uint64_t> m_frames{0};
  static inline std::atomic<int> s_lostOpen{0};
};

}  // namespace dj::snd::jackmodule
