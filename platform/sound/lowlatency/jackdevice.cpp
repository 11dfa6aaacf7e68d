#include "platform/sound/lowlatency/jackdevice.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace dj::snd::jackmodule {

namespace {

constexpr char kClientName[] = "Orvato";

std::atomic<void (*)(const char*)> g_deviceLog{nullptr};

void logDeviceLine(const char* line) {
  if (auto* log = g_deviceLog.load()) log(line);
}

// The library's threads are made through createLibraryThread. Those made
// on a thread that is opening a client of ours (t_marking set) carry a
// thread-specific value whose destructor marks their end: it runs when the
// thread returns, exits or is cancelled, after the library's own code.
thread_local LibraryThreads* t_marking = nullptr;

struct MarkedStart {
  void* (*routine)(void*);
  void* arg;
  std::shared_ptr<std::atomic<bool>> ended;
};

void markEnd(void* value) {
  auto* start = static_cast<MarkedStart*>(value);
  start->ended->store(true);
  delete start;
}

pthread_key_t endKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    pthread_key_create(&k, &markEnd);
    return k;
  }();
  return key;
}

void* startMarked(void* value) {
  auto* start = static_cast<MarkedStart*>(value);
  // Not a cancellation point: the mark is set before the library's code
  // can be cancelled anywhere.
  pthread_setspecific(endKey(), start);
  return start->routine(start->arg);
}

int createLibraryThread(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                        void* arg) {
  if (!t_marking) return ::pthread_create(thread, attr, routine, arg);
  (void)endKey();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto* start = new MarkedStart{routine, arg, ended};
  const int result = ::pthread_create(thread, attr, &startMarked, start);
  if (result != 0) {
    delete start;
    return result;
  }
  t_marking->lastEnded = std::move(ended);
  return result;
}

// Marks the library's threads made on this thread while it lives.
class MarkThreads {
 public:
  explicit MarkThreads(LibraryThreads& into) { t_marking = &into; }
  ~MarkThreads() { t_marking = nullptr; }
  MarkThreads(const MarkThreads&) = delete;
  MarkThreads& operator=(const MarkThreads&) = delete;
};

// A server that runs but answers late (a loaded machine) can fail one
// connection with a communication error and take the next: tried again
// after a pause, longer each time. A server that does not run fails at once
// (JackServerFailed) and is not asked again, so a machine without JACK
// lists its devices as fast as before. `threads` marks the threads the
// library makes for the client that connects.
jack_client_t* connect(const char* clientName, LibraryThreads& threads) {
  for (int attempt = 1;; ++attempt) {
    jack_status_t status{};
    threads = LibraryThreads{};
    jack_client_t* client = nullptr;
    {
      const MarkThreads marking(threads);
      // Never start a server: a missing one means no device.
      client = jack_client_open(clientName, JackNoStartServer, &status);
    }
    if (client) return client;
    const bool answered = (status & JackServerError) && !(status & JackServerFailed);
    if (!answered || attempt >= JackDevice::kConnectTries) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(25 << attempt));
  }
}

uint32_t countPhysical(jack_client_t* client, unsigned long direction) {
  const char** ports =
      jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | direction);
  uint32_t n = 0;
  while (ports && ports[n]) ++n;
  jack_free(ports);
  return n;
}

void readCaps(jack_client_t* client, JackServerCaps& caps) {
  caps.name = JackDevice::serverName();
  caps.outputs = countPhysical(client, JackPortIsInput);  // the server's playback ports
  caps.inputs = countPhysical(client, JackPortIsOutput);
  caps.rate = jack_get_sample_rate(client);
  caps.bufferFrames = jack_get_buffer_size(client);
  caps.clientPriority =
      jack_is_realtime(client) ? std::max(0, jack_client_real_time_priority(client)) : 0;
}

// Whether the server still answers a client: a round trip, where the
// port table a client reads could be left over from a server that stopped.
bool answers(jack_client_t* client) {
  char* uuid = jack_get_uuid_for_client_name(client, jack_get_client_name(client));
  if (!uuid) return false;
  jack_free(uuid);
  return true;
}

}  // namespace

void installThreadCreator(bool ours) {
  jack_set_thread_creator(ours ? &createLibraryThread : &::pthread_create);
}

std::string JackDevice::serverName() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name && *name ? name : "default";
}

JackProbe::JackProbe(std::chrono::milliseconds linger) : m_linger(linger) {}

JackProbe::~JackProbe() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_closer.joinable()) m_closer.join();
  std::lock_guard lock(m_mutex);
  closeLocked();
}

bool JackProbe::probe(JackServerCaps& caps) {
  std::unique_lock lock(m_mutex);
  if (m_client && (m_serverGone.load() || !answers(m_client))) closeGoneLocked(lock, kGoneWordWait);
  if (!m_client) {
    m_client = connect("Orvato probe", m_threads);
    if (!m_client) return false;
    m_serverGone.store(false);
    jack_on_shutdown(m_client, &JackProbe::serverShutdown, this);
    if (!m_closer.joinable()) m_closer = std::thread(&JackProbe::closeWhenIdle, this);
  }
  readCaps(m_client, caps);
  m_lastUse = Clock::now();
  m_wake.notify_all();
  return true;
}

bool JackProbe::connected() const {
  std::lock_guard lock(m_mutex);
  return m_client != nullptr;
}

void JackProbe::close(std::chrono::milliseconds wordWait) {
  std::unique_lock lock(m_mutex);
  closeGoneLocked(lock, wordWait);
}

void JackProbe::closeLocked() {
  if (!m_client) return;
  jack_client_close(m_client);
  m_client = nullptr;
  m_wake.notify_all();
}

// Closing a client cancels its notification thread wherever it is. For
// every client the server adds or removes (a server going away removes
// them all, one after the other) that thread takes a lock the library
// shares between all the clients of the process: a close that cuts it off
// in there leaves the lock held for good, and the next open or close in
// the process waits for ever. So a client whose server went away is closed
// once its own notification thread has told of the end and has ended (a
// server that stops cleanly tells its clients first, then removes them).
// A server that froze never tells: its thread waits in a read, where it is
// safely cut off.
void JackProbe::closeGoneLocked(std::unique_lock<std::mutex>& lock,
                                std::chrono::milliseconds wordWait) {
  jack_client_t* const client = m_client;
  if (!client) return;
  // The waits let go of the lock: the client may be closed meanwhile, and
  // another connected.
  const auto giveUp = Clock::now() + wordWait;
  m_wake.wait_until(lock, giveUp, [&] { return m_client != client || m_serverGone.load(); });
  // The end of the thread is marked on that thread, which wakes no one.
  while (m_client == client && m_serverGone.load() && !threadsEnded() && Clock::now() < giveUp)
    m_wake.wait_for(lock, std::chrono::milliseconds(2));
  if (m_client == client) closeLocked();
}

void JackProbe::closeWhenIdle() {
  pthread_setname_np(pthread_self(), "JACK probe");
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (!m_client) {
      m_wake.wait(lock);
    } else if (m_serverGone.load()) {
      closeGoneLocked(lock, kGoneWordWait);
    } else if (Clock::now() >= m_lastUse + m_linger) {
      closeLocked();
    } else {
      m_wake.wait_until(lock, m_lastUse + m_linger);
    }
  }
}

// On JACK's notification thread: the flag, and the closer is woken to
// close the dead client at once, before the server can come back (a client
// of the old server left open beside one of the new crashes the library).
void JackProbe::serverShutdown(void* self) {
  auto* probe = static_cast<JackProbe*>(self);
  probe->m_serverGone.store(true);
  probe->m_wake.notify_all();
}

void JackDevice::setLog(void (*log)(const char* line)) { g_deviceLog.store(log); }

int64_t JackDevice::nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<JackDevice> JackDevice::open(int& error) {
  std::unique_ptr<JackDevice> device(new JackDevice);
  device->m_client = connect(kClientName, device->m_threads);
  if (!device->m_client) {
    error = SND_ERROR_DEVICE;
    return nullptr;
  }
  readCaps(device->m_client, device->m_caps);
  for (bool input : {true, false}) {
    Side& s = device->side(input);
    const uint32_t n = input ? device->m_caps.inputs : device->m_caps.outputs;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string name = std::string(input ? "in_" : "out_") + std::to_string(i + 1);
      jack_port_t* port =
          jack_port_register(device->m_client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                             input ? JackPortIsInput : JackPortIsOutput, 0);
      if (!port) {
        error = SND_ERROR_DRIVER;
        return nullptr;
      }
      s.ports.push_back(port);
    }
    s.setup.resize(n);
    s.volumes.reset(new std::atomic<float>[n + 1]);
    for (uint32_t i = 0; i <= n; ++i) s.volumes[i].store(1.0f);
  }
  device->m_inBuffers.resize(device->m_in.ports.size());
  device->m_outBuffers.resize(device->m_out.ports.size());
  const size_t widest =
      std::max<size_t>(1, std::max(device->m_in.ports.size(), device->m_out.ports.size()));
  device->m_scratch.reset(new float[kChunkFrames * widest]());
  jack_set_process_callback(device->m_client, &JackDevice::process, device.get());
  jack_on_shutdown(device->m_client, &JackDevice::serverShutdown, device.get());
  error = SND_OK;
  return device;
}

// The owner closes the device first (close) and keeps an object whose
// client was left open; this is only the last resort.
JackDevice::~JackDevice() { close(true); }

// Deactivating a client ends its process thread with pthread_cancel, and
// the library makes that thread asynchronously cancellable: a cycle still
// under way (late, on a busy machine) would be cut off wherever it is,
// unwinding through the mixing or, through a noexcept render, aborting the
// program. So the callback is told to stop first, and deactivation waits
// until no cycle is inside it. The flag and the mark are both sequentially
// consistent, so a cycle that starts after the wait saw it idle also sees
// the flag cleared and leaves at once. A server that died changes nothing
// here: the library tells of it from another thread while a cycle may still
// be inside, and closing the client cancels that cycle just the same.
bool JackDevice::endCycles() {
  m_running.store(false, std::memory_order_seq_cst);
  // A cycle ends within its own time, with or without a server; the bound
  // only keeps a procedure that never returns from holding the engine for
  // good.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (m_inCycle.load(std::memory_order_seq_cst) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !m_inCycle.load(std::memory_order_seq_cst);
}

// A cycle inside (a late one) is not the server's silence: it is ours.
bool JackDevice::silentFor(int64_t ns) const {
  if (!m_client || !m_active || m_serverGone.load() || m_inCycle.load()) return false;
  return nowNs() - m_lastCycle.load() > ns;
}

bool JackDevice::serverFrozen() const {
  return silentFor(std::chrono::duration_cast<std::chrono::nanoseconds>(kFrozenAfter).count());
}

bool JackDevice::frozenLong() const {
  if (!m_started) return false;
  const int64_t bound =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kFreezeSaidAfter).count();
  const int64_t periods =
      m_caps.rate ? int64_t(kFreezeSaidPeriods) * m_caps.bufferFrames * 1000000000 / m_caps.rate
                  : 0;
  return silentFor(std::max(bound, periods));
}

// On a server that went away, the library's notification thread may still
// be telling of the other clients' removals, under a lock the library
// shares between all the clients of the process; closing the client
// cancels that thread, and cut off in there it leaves the lock held for
// good (the close itself then waits for it). The thread ends by itself
// once its read of the dead server fails, so the close comes after that.
bool JackDevice::closeIfGone() {
  if (!m_client || !m_serverGone.load()) return false;
  m_running.store(false, std::memory_order_seq_cst);
  if (m_inCycle.load(std::memory_order_seq_cst) || !notificationEnded()) return false;
  closeClient();
  return true;
}

void JackDevice::closeClient() {
  jack_client_close(m_client);
  m_client = nullptr;
  m_active = false;
  abandon();
}

bool JackDevice::close(bool wait) {
  if (!m_client) return true;
  m_started = false;
  if (wait)
    endCycles();
  else
    m_running.store(false, std::memory_order_seq_cst);
  if (m_inCycle.load(std::memory_order_seq_cst) || serverFrozen()) return false;
  if (m_serverGone.load() && !notificationEnded()) return false;
  if (m_active && !m_serverGone.load()) jack_deactivate(m_client);
  closeClient();
  return true;
}

bool JackDevice::validChannel(bool input, uint32_t channel) const {
  return channel < side(input).ports.size();
}

void JackDevice::connectPorts() {
  for (bool input : {true, false}) {
    const char** physical =
        jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                       JackPortIsPhysical | (input ? JackPortIsOutput : JackPortIsInput));
    const Side& s = side(input);
    for (size_t i = 0; physical && physical[i] && i < s.ports.size(); ++i) {
      const char* ours = jack_port_name(s.ports[i]);
      if (input)
        jack_connect(m_client, physical[i], ours);
      else
        jack_connect(m_client, ours, physical[i]);
    }
    jack_free(physical);
  }
}

int JackDevice::start() {
  if (m_serverGone.load()) return SND_ERROR_DRIVER;
  if (m_started) return SND_ERROR_ALREADY;
  // A cycle a stop gave up on may still walk the groups.
  if (m_inCycle.load(std::memory_order_seq_cst)) return SND_ERROR_BUSY;
  m_groups.clear();
  for (bool input : {true, false}) {
    const Side& s = side(input);
    for (uint32_t c = 0; c < s.setup.size(); ++c) {
      if (!s.setup[c].proc || s.setup[c].joinedTo >= 0) continue;
      Group g{input, s.setup[c].proc, s.setup[c].user, c, {c}};
      for (uint32_t j = 0; j < s.setup.size(); ++j)
        if (s.setup[j].joinedTo == int32_t(c)) g.members.push_back(j);
      m_groups.push_back(std::move(g));
    }
  }
  m_frames.store(0);
  // A client a stop left active kept its connections, and asks nothing of
  // a server that may not answer.
  const bool wasActive = m_active;
  if (!wasActive) m_lastCycle.store(nowNs());
  m_running.store(true);
  if (!wasActive && jack_activate(m_client) != 0) {
    m_running.store(false);
    return SND_ERROR_START;
  }
  m_active = true;
  m_started = true;
  if (!wasActive) connectPorts();
  return SND_OK;
}

// Deactivating cancels the process thread wherever it is: not while a
// cycle the wait gave up on is still inside (the close deactivates once it
// has left), nor on a frozen server, whose answer it would wait for.
int JackDevice::stop() {
  if (!m_started) return SND_ERROR_NOPLAY;
  const bool ended = endCycles();
  m_started = false;
  if (serverFrozen()) {
    logDeviceLine(
        "The JACK server stopped answering (no cycle for more than a second): its client is "
        "stopped but left active.");
  } else if (!ended) {
    logDeviceLine(
        "A JACK cycle is still inside the device being stopped: its client is stopped but left "
        "active until the cycle has left.");
  } else if (!m_serverGone.load()) {
    jack_deactivate(m_client);
    m_active = false;
  }
  return ended ? SND_OK : SND_ERROR_BUSY;
}

// The server's setting (jack_is_realtime) is what it asks for: a server
// that could not take real-time scheduling itself runs on with the setting
// on, and its clients' threads at normal priority. So the thread is asked,
// once it has run (the library sets its scheduling as the thread starts);
// the server's setting answers only where the thread cannot be asked.
int JackDevice::threadPriority() const {
  if (!playing() || m_frames.load() == 0) return -1;
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(jack_client_thread_id(m_client), &policy, &param) != 0)
    return m_caps.clientPriority;
  return policy == SCHED_FIFO || policy == SCHED_RR ? std::max(1, param.sched_priority) : 0;
}

uint32_t JackDevice::latency(bool input) const {
  if (!m_client) return m_caps.bufferFrames;  // the ports went with the server
  jack_nframes_t most = 0;
  for (jack_port_t* port : side(input).ports) {
    jack_latency_range_t range{};
    jack_port_get_latency_range(port, input ? JackCaptureLatency : JackPlaybackLatency, &range);
    most = std::max(most, range.max);
  }
  return most ? most : m_caps.bufferFrames;
}

int JackDevice::enable(bool input, uint32_t channel, snd_lowlatency_proc proc, void* user) {
  if (m_started) return SND_ERROR_START;
  if (!validChannel(input, channel)) return SND_ERROR_ILLPARAM;
  Setup& s = side(input).setup[channel];
  s.proc = proc;
  s.user = user;
  if (proc) s.joinedTo = -1;
  return SND_OK;
}

int JackDevice::join(bool input, uint32_t channel, int32_t target) {
  if (m_started) return SND_ERROR_START;
  if (!validChannel(input, channel) || target == int32_t(channel) ||
      (target >= 0 && !validChannel(input, uint32_t(target))))
    return SND_ERROR_ILLPARAM;
  Side& s = side(input);
  // A channel joins an enabled channel that is not itself joined.
  if (target >= 0 && (!s.setup[size_t(target)].proc || s.setup[size_t(target)].joinedTo >= 0))
    return SND_ERROR_ILLPARAM;
  s.setup[channel].joinedTo = target;
  if (target >= 0) s.setup[channel].proc = nullptr;
  return SND_OK;
}

int JackDevice::setFormat(bool input, uint32_t channel, uint32_t format) {
  if (!validChannel(input, channel)) return SND_ERROR_ILLPARAM;
  return format == SND_LL_FORMAT_FLOAT ? SND_OK : SND_ERROR_FORMAT;
}

int JackDevice::setChannelRate(bool input, uint32_t channel, double rate) {
  if (!validChannel(input, channel)) return SND_ERROR_ILLPARAM;
  return std::fabs(rate - double(m_caps.rate)) < 0.5 ? SND_OK : SND_ERROR_FREQ;
}

int JackDevice::reset(bool input, int32_t channel, uint32_t flags) {
  if (m_started && (flags & (SND_LL_RESET_ENABLE | SND_LL_RESET_JOIN))) return SND_ERROR_START;
  Side& s = side(input);
  if (channel >= 0 && !validChannel(input, uint32_t(channel))) return SND_ERROR_ILLPARAM;
  const size_t from = channel < 0 ? 0 : size_t(channel);
  const size_t to = channel < 0 ? s.setup.size() : from + 1;
  for (size_t c = from; c < to; ++c) {
    if (flags & SND_LL_RESET_ENABLE) {
      s.setup[c].proc = nullptr;
      s.setup[c].user = nullptr;
      // Channels joined to it are left without a leader.
      for (auto& other : s.setup)
        if (other.joinedTo == int32_t(c)) other.joinedTo = -1;
    }
    if (flags & SND_LL_RESET_JOIN) s.setup[c].joinedTo = -1;
    if (flags & SND_LL_RESET_VOLUME) s.volumes[c].store(1.0f);
  }
  return SND_OK;
}

int JackDevice::setVolume(bool input, int32_t channel, float volume) {
  Side& s = side(input);
  if (channel < -1 || (channel >= 0 && !validChannel(input, uint32_t(channel))))
    return SND_ERROR_ILLPARAM;
  const size_t slot = channel < 0 ? s.ports.size() : size_t(channel);
  s.volumes[slot].store(!(volume > 0.0f) ? 0.0f : volume > 1.0f ? 1.0f : volume);
  return SND_OK;
}

float JackDevice::volume(bool input, int32_t channel) const {
  const Side& s = side(input);
  if (channel < -1 || (channel >= 0 && !validChannel(input, uint32_t(channel)))) return -1.0f;
  return s.volumes[channel < 0 ? s.ports.size() : size_t(channel)].load();
}

// JACK's process thread.
int JackDevice::process(uint32_t frames, void* arg) {
  auto* self = static_cast<JackDevice*>(arg);
  self->m_inCycle.store(true, std::memory_order_seq_cst);
  self->m_lastCycle.store(nowNs(), std::memory_order_relaxed);
  for (size_t i = 0; i < self->m_in.ports.size(); ++i)
    self->m_inBuffers[i] = static_cast<float*>(jack_port_get_buffer(self->m_in.ports[i], frames));
  for (size_t i = 0; i < self->m_out.ports.size(); ++i) {
    self->m_outBuffers[i] = static_cast<float*>(jack_port_get_buffer(self->m_out.ports[i], frames));
    std::memset(self->m_outBuffers[i], 0, sizeof(float) * frames);
  }
  if (self->m_running.load(std::memory_order_seq_cst)) {
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(kChunkFrames, frames - done);
      self->processChunk(done, n, self->m_inBuffers, self->m_outBuffers);
      done += n;
    }
    self->m_frames.fetch_add(frames, std::memory_order_relaxed);
  }
  self->m_lastCycle.store(nowNs(), std::memory_order_relaxed);
  self->m_inCycle.store(false, std::memory_order_release);
  return 0;
}

// JACK's process thread.
void JackDevice::processChunk(uint32_t offset, uint32_t frames, const std::vector<float*>& in,
                              const std::vector<float*>& out) {
  float* scratch = m_scratch.get();
  for (const Group& g : m_groups) {
    const Side& s = side(g.input);
    const size_t width = g.members.size();
    const float master = s.volumes[s.ports.size()].load(std::memory_order_relaxed);
    const uint32_t bytes = uint32_t(frames * width * sizeof(float));
    if (g.input) {
      for (size_t m = 0; m < width; ++m) {
        const float gain = master * s.volumes[g.members[m]].load(std::memory_order_relaxed);
        const float* from = in[g.members[m]] + offset;
        for (uint32_t f = 0; f < frames; ++f) scratch[f * width + m] = from[f] * gain;
      }
      g.proc(1, g.first, scratch, bytes, g.user);
    } else {
      uint32_t got = g.proc(0, g.first, scratch, bytes, g.user);
      // The port buffers are the server's shared memory: after a server
      // that went away during a long call, the next server of the user may
      // take that memory over and shrink it, and a write there kills the
      // program (SIGBUS). Nothing more is written into them.
      if (m_serverGone.load(std::memory_order_acquire)) return;
      got = std::min(got, bytes) / uint32_t(sizeof(float));
      std::fill(scratch + got, scratch + frames * width, 0.0f);
      for (size_t m = 0; m < width; ++m) {
        const float gain = master * s.volumes[g.members[m]].load(std::memory_order_relaxed);
        float* to = out[g.members[m]] + offset;
        for (uint32_t f = 0; f < frames; ++f) to[f] = scratch[f * width + m] * gain;
      }
    }
  }
}

void JackDevice::serverShutdown(void* arg) {
  auto* self = static_cast<JackDevice*>(arg);
  self->m_running.store(false);
  self->m_serverGone.store(true);
  if (!self->m_countedLost.exchange(true)) s_lostOpen.fetch_add(1);
}

}  // namespace dj::snd::jackmodule
