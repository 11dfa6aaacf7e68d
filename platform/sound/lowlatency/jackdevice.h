#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundapi.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace dj::snd::jackmodule {

// What a JACK server offers, read without staying connected.
struct JackServerCaps {
  std::string name;
  uint32_t inputs = 0;   // physical capture ports
  uint32_t outputs = 0;  // physical playback ports
  uint32_t rate = 0;
  uint32_t bufferFrames = 0;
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
  // Connects briefly (never starting a server); false when none runs.
  static bool probe(JackServerCaps& caps);
  // Null with `error` (SND_ERROR_*) set when no server runs.
  static std::unique_ptr<JackDevice> open(int& error);
  ~JackDevice();
  JackDevice(const JackDevice&) = delete;
  JackDevice& operator=(const JackDevice&) = delete;

  const JackServerCaps& caps() const { return m_caps; }
  bool serverGone() const { return m_serverGone.load(); }

  // Each returns an SND_ERROR_* code (SND_OK on success).
  int start();
  int stop();
  bool started() const { return m_started; }
  uint32_t latency(bool input) const;
  int enable(bool input, uint32_t channel, snd_lowlatency_proc proc, void* user);
  int join(bool input, uint32_t channel, int32_t target);
  int setFormat(bool input, uint32_t channel, uint32_t format);
  int setChannelRate(bool input, uint32_t channel, double rate);
  int reset(bool input, int32_t channel, uint32_t flags);
  int setVolume(bool input, int32_t channel, float volume);
  float volume(bool input, int32_t channel) const;  // -1 when no such channel
  uint64_t framesProcessed() const { return m_frames.load(); }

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
  static int process(uint32_t frames, void* self) DJ_NONBLOCKING;
  static void serverShutdown(void* self);
  void processChunk(uint32_t offset, uint32_t frames, const std::vector<float*>& in,
                    const std::vector<float*>& out) DJ_NONBLOCKING;

  static constexpr uint32_t kChunkFrames = 4096;

  jack_client_t* m_client = nullptr;
  JackServerCaps m_caps;
  Side m_in;
  Side m_out;
  bool m_started = false;
  std::vector<Group> m_groups;      // read by the process thread while started
  std::vector<float*> m_inBuffers;  // per cycle: the ports' buffers
  std::vector<float*> m_outBuffers;
  std::unique_ptr<float[]> m_scratch;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_serverGone{false};
  std::atomic<uint64_t> m_frames{0};
};

}  // namespace dj::snd::jackmodule
